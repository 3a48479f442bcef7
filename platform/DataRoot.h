#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{
// Every per-user file of the program lives under one folder, "Fenmarrow/Orvel"
// in the user application-data folder (~/.config on Linux). The environment
// variable ORVEL_DATA_ROOT replaces that folder: tests point it at a temporary
// folder, and being an environment variable it also reaches a plug-in bundle
// that a test host loads (which has its own copy of every static).
juce::File getUserDataRoot();

inline constexpr const char* dataRootEnvironmentVariable = "ORVEL_DATA_ROOT";
} // namespace orvel::platform
