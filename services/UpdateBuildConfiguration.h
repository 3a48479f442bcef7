#pragma once

#include <juce_core/juce_core.h>

namespace orvel::services::distribution
{
// Values the release build fixes (CMake cache variables ORVEL_UPDATE_*): the
// update-signing key, the channel, the two HTTPS origins the program may
// contact and the maker's web address. A build without a key carries empty
// key values and its update service reports that it is not configured.
struct UpdateBuildConfiguration
{
    juce::String keyId;
    juce::String publicKey;     // 128 hexadecimal digits, or empty
    juce::String channel;       // "stable" or "beta"
    juce::String releaseHost;   // "https://host[:port]", no trailing slash
    juce::String gatewayHost;   // the second origin, allowed for beta installers only
    juce::String makerWebsite;
};

const UpdateBuildConfiguration& getUpdateBuildConfiguration();
} // namespace orvel::services::distribution
