/*
 * Works out the per-user folder afresh on each call without creating it; an empty or relative
 * override is ignored in favour of the application-data folder.
 */
#include "platform/DataRoot.h"

namespace orvel::platform
{
juce::File getUserDataRoot()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable (dataRootEnvironmentVariable, {});
    if (overridden.isNotEmpty() && juce::File::isAbsolutePath (overridden))
        return juce::File (overridden);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Fenmarrow")
        .getChildFile ("Orvel");
}
} // namespace orvel::platform
