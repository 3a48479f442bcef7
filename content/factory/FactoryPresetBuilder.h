#pragma once

#include "content/OrvelPresetManager.h"

// The writing operations and layers that assemble one built-in preset. A
// record's value list keeps the order of first writes: writing an id that is
// already present replaces its value in place.
namespace orvel::factory
{
using FactoryPreset = OrvelPresetManager::FactoryPreset;

void setOrAppendValue (FactoryPreset& preset, const juce::String& parameterId, float value);

// Route `route` (1..8) driven by Macro `route`, with the macro's knob at 0.
void addMacroRoute (FactoryPreset& preset, int route, int destination, float amount, int fxTarget);

// Each layer tests the preset's name (exact, case-sensitive) and does nothing
// for a name it does not know.
void applyVoicingLayer (FactoryPreset& preset);
void applyShowcaseLayer (FactoryPreset& preset);
void applyVibratoLayer (FactoryPreset& preset);

bool isShowcasePreset (const char* name);
// The first of the two vibrato route numbers of a preset; 0 when it has none.
int vibratoRouteFor (const char* name);
} // namespace orvel::factory
