#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace orvel::services::distribution
{
// What an update service instance trusts and where it keeps its files.
struct UpdateConfiguration
{
    juce::String currentVersion; // the program version
    juce::String keyId;          // names the update-signing key
    juce::String publicKey;      // 128 hexadecimal digits: X then Y of the P-256 point
    juce::String channel;        // "stable" or "beta"
    juce::File folder;           // the "Updates" folder
};

// The program version, the build's key and channel, and "Updates" under the user data root.
UpdateConfiguration makeDefaultUpdateConfiguration();

// A verified release.
struct UpdateInfo
{
    juce::String version;
    juce::String channel;
    juce::String installerUrl;
    juce::String sha256;   // 64 lower-case hexadecimal digits
    juce::String notes;
    juce::int64 size = 0;  // bytes

    bool operator== (const UpdateInfo& other) const
    {
        return version == other.version && channel == other.channel && installerUrl == other.installerUrl
            && sha256 == other.sha256 && notes == other.notes && size == other.size;
    }
};

struct ParsedVersion
{
    uint32_t major = 0, minor = 0, patch = 0;
    bool valid = false;
};

// "major.minor.patch": three decimal numbers of 1 to 5 digits, each at most
// 65535, no leading zero on a number longer than one digit, at most 17
// characters in all. Anything else is invalid.
ParsedVersion parseVersion (const juce::String& text);

// Version order: two valid versions by major, minor, patch; a valid version is
// above an invalid one; two invalid ones are equal. Negative, 0 or positive.
int compareVersions (const juce::String& a, const juce::String& b);

// Strictly higher in version order.
bool isNewerVersion (const juce::String& candidate, const juce::String& than);

// Failure texts of parseSignedUpdateInfo.
namespace updateInfoErrors
{
    inline constexpr const char* tooLarge = "Update information is too large.";
    inline constexpr const char* unrecognised = "Unrecognised update information.";
    inline constexpr const char* badSignature = "Update signature could not be verified. Nothing was downloaded.";
    inline constexpr const char* otherTarget = "This update is for a different product, platform or release channel.";
    inline constexpr const char* invalidDetails = "Update information contains invalid release details.";
} // namespace updateInfoErrors

inline constexpr int maximumUpdateDocumentBytes = 65536;
inline constexpr juce::int64 maximumInstallerBytes = 0x40000000;
inline constexpr int maximumNotesLength = 8000;

// Parses and verifies a signed update document against the configuration's
// key and channel. On success `error` is cleared; on failure the result is
// empty and `error` holds the failure text of the first rule broken.
std::optional<UpdateInfo> parseSignedUpdateInfo (const juce::String& text,
                                                 const UpdateConfiguration& configuration,
                                                 juce::String& error);

// Whether the payload's UTF-8 bytes carry a valid signature (Base64 of r || s)
// under the key; false for an empty key id or a public key that is not 128
// hexadecimal digits (either case).
bool verifyUpdateSignature (const juce::String& payload,
                            const juce::String& signatureBase64,
                            const juce::String& keyId,
                            const juce::String& publicKey);

// The build this program asks updates for: its platform name in the manifest
// addresses and the signed payload, and the name ending of its installer
// package. Chosen when compiling, so a Linux build never takes a Windows release.
#if defined(_WIN32)
inline constexpr const char* updatePlatformName = "windows-x64";
inline constexpr const char* installerNameEnding = "-Windows-x64.exe";
#else
inline constexpr const char* updatePlatformName = "linux-x64";
inline constexpr const char* installerNameEnding = "-Linux-x64.tar.gz";
#endif

// The release host's manifest address of a channel; empty for another channel.
juce::String getManifestUrl (const juce::String& channel);

// host + "/orvel/releases/" + channel + "/" + version + "/Orvel-" + version +
// installerNameEnding with the release host, or with the download gateway host
// for "beta" only. Empty when the version does not parse, the channel is
// neither "stable" nor "beta", or the gateway is asked for "stable".
juce::String makeInstallerUrl (const juce::String& version, const juce::String& channel, bool useGateway);

// The only addresses the program contacts: the three manifest addresses and
// the canonical installer addresses of makeInstallerUrl.
bool isAllowedUpdateUrl (const juce::String& url);
} // namespace orvel::services::distribution
