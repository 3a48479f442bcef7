/*
 * Decides which release details the updater will believe. A signed document goes through
 * parseSignedUpdateInfo in a fixed order: size, outer object, key id, signature over the payload
 * text, then the payload's target and its details, so no payload field is parsed before the
 * signature has held. The version and address helpers serve the last stage, where an installer
 * address passes only if makeInstallerUrl builds the very same string. Nothing here changes shared
 * state; hosts come from the build configuration, and the key and channel from the caller's
 * UpdateConfiguration.
 */
#include "services/UpdateInfo.h"

#include "services/UpdateBuildConfiguration.h"
#include "services/UpdateCrypto.h"

#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"

namespace orvel::services::distribution
{
namespace
{
// These strings are built during static initialisation, so the functions using them must not be
// called from another source file's static initialiser. On Linux this one reads
// "/orvel/updates/r2/linux-x64.json".
const juce::String stableManifestPath = juce::String ("/orvel/updates/r2/") + updatePlatformName + ".json";
const juce::String betaManifestPath = juce::String ("/orvel/updates/beta/") + updatePlatformName + ".json";
const juce::String olderStableManifestPath = juce::String ("/orvel/updates/stable/") + updatePlatformName + ".json";
constexpr const char* releasesPath = "/orvel/releases/";
// Exclusive limit: an installer address of 511 characters is still examined, one of 512 is not.
constexpr int maximumUrlLength = 512;

// A var converts strings, doubles and booleans to numbers silently, so the type is tested before
// any cast: 1 passes, while 1.0, "1" and true do not.
bool isJsonInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// Empty pieces are kept, so n separators give n + 1 pieces: "1..2" gives "1", "" and "2", and an
// empty text gives one empty piece. Callers rely on this when they check the count.
juce::StringArray splitAtEvery (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const int next = text.indexOfChar (start, separator);
        if (next < 0)
        {
            pieces.add (text.substring (start));
            return pieces;
        }
        pieces.add (text.substring (start, next));
        start = next + 1;
    }
}

// The framework's JSON parser turns "\ud83d\ude00" into two surrogate code
// points, whose UTF-8 differs from the character's. The signature covers the
// real characters, so escaped pairs are joined before anything else looks at
// the text.
juce::String joinSurrogatePairs (const juce::String& text)
{
    const auto isSurrogate = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdfff; };

    // A first pass only looks, so the usual text without surrogates is returned without being
    // rebuilt.
    bool found = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! found;)
        found = isSurrogate (p.getAndAdvance());
    if (! found)
        return text;

    juce::MemoryOutputStream joined ((size_t) text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff)
        {
            // Looks ahead on a copy; p moves past the second half only when it really completes a
            // pair. A lone half is written as it is, and at the end of the text low reads as the
            // terminating null, which never matches.
            auto following = p;
            const auto low = following.getAndAdvance();
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                // For d83d de00: 0x3d << 10 is 0xf400, the low half adds 0x200, and with 0x10000
                // the result is 0x1f600.
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                p = following;
            }
        }
        joined.appendUTF8Char (c);
    }
    return joined.toUTF8();
}

// Parsed with the settings reader's guard against deep nesting and overlong
// integers, so a hostile document cannot exhaust the update thread's stack.
juce::DynamicObject* parseObject (const juce::String& text, juce::var& holder)
{
    // The returned pointer borrows from holder, which must outlive every use of it. It is null
    // when the text does not hold an object.
    holder = platform::parseSettingsText (text);
    return holder.getDynamicObject();
}

std::optional<UpdateInfo> fail (juce::String& error, const char* text)
{
    error = text;
    return std::nullopt;
}
} // namespace

UpdateConfiguration makeDefaultUpdateConfiguration()
{
    const auto& build = getUpdateBuildConfiguration();
    // The values follow the field order of UpdateConfiguration. The first four are all text, so a
    // swap would still compile.
    return { JucePlugin_VersionString, build.keyId, build.publicKey, build.channel,
             platform::getUserDataRoot().getChildFile ("Updates") };
}

//==============================================================================
ParsedVersion parseVersion (const juce::String& text)
{
    // Three numbers of five digits and two points make 17, as in "65535.65535.65535".
    if (text.length() > 17)
        return {};

    const auto pieces = splitAtEvery (text, '.');
    if (pieces.size() != 3)
        return {};

    uint32_t numbers[3] {};
    for (int i = 0; i < 3; ++i)
    {
        const auto& piece = pieces[i];
        // The digit limit comes before the conversion, so getIntValue cannot overflow. Refusing
        // "01" but not "0" leaves each version a single spelling.
        if (piece.isEmpty() || piece.length() > 5 || ! piece.containsOnly ("0123456789")
            || (piece.length() > 1 && piece[0] == '0'))
            return {};

        const auto value = piece.getIntValue();
        // Five digits still allow values up to 99999.
        if (value > 65535)
            return {};
        numbers[i] = (uint32_t) value;
    }

    return { numbers[0], numbers[1], numbers[2], true };
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto x = parseVersion (a);
    const auto y = parseVersion (b);

    if (x.valid != y.valid)
        return x.valid ? 1 : -1;
    if (! x.valid)
        return 0;

    // Compares instead of subtracting, because an unsigned 1 - 2 would wrap to a large positive
    // number.
    const auto order = [] (uint32_t p, uint32_t q) { return p < q ? -1 : (p > q ? 1 : 0); };
    // The first part that differs decides, by number and not by text: 1.10.0 is above 1.9.9.
    if (const int major = order (x.major, y.major))
        return major;
    if (const int minor = order (x.minor, y.minor))
        return minor;
    return order (x.patch, y.patch);
}

bool isNewerVersion (const juce::String& candidate, const juce::String& than)
{
    return compareVersions (candidate, than) > 0;
}

//==============================================================================
juce::String getManifestUrl (const juce::String& channel)
{
    const auto& host = getUpdateBuildConfiguration().releaseHost;
    if (channel == "stable")
        return host + stableManifestPath;
    if (channel == "beta")
        return host + betaManifestPath;
    return {};
}

juce::String makeInstallerUrl (const juce::String& version, const juce::String& channel, bool useGateway)
{
    // Requiring a parsed version also keeps slashes and other path characters out of the address.
    if (! parseVersion (version).valid || (channel != "stable" && channel != "beta") || (useGateway && channel == "stable"))
        return {};

    const auto& build = getUpdateBuildConfiguration();
    return (useGateway ? build.gatewayHost : build.releaseHost) + releasesPath + channel + "/" + version
         + "/Orvel-" + version + installerNameEnding;
}

bool isAllowedUpdateUrl (const juce::String& url)
{
    const auto& build = getUpdateBuildConfiguration();

    // Manifest addresses must match whole, so an added query or suffix is refused.
    for (const auto& path : { stableManifestPath, betaManifestPath, olderStableManifestPath })
        if (url == build.releaseHost + path)
            return true;

    for (const bool gateway : { false, true })
    {
        const auto prefix = (gateway ? build.gatewayHost : build.releaseHost) + releasesPath;
        if (! url.startsWith (prefix) || url.length() >= maximumUrlLength)
            continue;

        // The pieces are channel, version and file name. The name is not inspected by itself: the
        // address is rebuilt from the first two and compared whole. A "stable" address on the
        // gateway fails because makeInstallerUrl then returns an empty text.
        const auto pieces = splitAtEvery (url.substring (prefix.length()), '/');
        if (pieces.size() == 3 && url == makeInstallerUrl (pieces[1], pieces[0], gateway))
            return true;
    }

    return false;
}

//==============================================================================
bool verifyUpdateSignature (const juce::String& payload,
                            const juce::String& signatureBase64,
                            const juce::String& keyId,
                            const juce::String& publicKey)
{
    // The digits are checked first because getHexValue32 skips characters that are not hexadecimal
    // instead of failing.
    if (keyId.isEmpty() || publicKey.length() != 128 || ! publicKey.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    const auto signatureBytes = decodeBase64 (signatureBase64);
    if (! signatureBytes.has_value() || signatureBytes->size() != 64)
        return false;

    P256PublicKey key {};
    // Two digits make one byte: i = 1 reads digits 2 and 3.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (uint8_t) publicKey.substring ((int) i * 2, (int) i * 2 + 2).getHexValue32();

    P256Signature signature {};
    std::copy (signatureBytes->begin(), signatureBytes->end(), signature.begin());

    return verifyEcdsaP256 (key, payload.toRawUTF8(), payload.getNumBytesAsUTF8(), signature);
}

std::optional<UpdateInfo> parseSignedUpdateInfo (const juce::String& text,
                                                 const UpdateConfiguration& configuration,
                                                 juce::String& error)
{
    // Bounds the work before the parser sees the text.
    if (text.getNumBytesAsUTF8() > (size_t) maximumUpdateDocumentBytes)
        return fail (error, updateInfoErrors::tooLarge);

    juce::var documentHolder;
    const auto* document = parseObject (text, documentHolder);
    if (document == nullptr)
        return fail (error, updateInfoErrors::unrecognised);

    const auto& schema = document->getProperty ("schema");
    const auto& keyId = document->getProperty ("keyId");
    const auto& payloadValue = document->getProperty ("payload");
    const auto& signature = document->getProperty ("signature");
    if (! isJsonInteger (schema) || (juce::int64) schema != 1 || ! keyId.isString() || keyId.toString() != configuration.keyId
        || ! payloadValue.isString() || ! signature.isString())
        return fail (error, updateInfoErrors::unrecognised);

    // This one joined text is both verified and parsed below, so the signature covers exactly what
    // is read.
    const auto payload = joinSurrogatePairs (payloadValue.toString());
    if (! verifyUpdateSignature (payload, signature.toString(), configuration.keyId, configuration.publicKey))
        return fail (error, updateInfoErrors::badSignature);

    juce::var payloadHolder;
    const auto* release = parseObject (payload, payloadHolder);
    if (release == nullptr)
        return fail (error, updateInfoErrors::otherTarget);

    const auto isText = [release] (const char* key, const juce::String& expected) {
        const auto& value = release->getProperty (key);
        return value.isString() && value.toString() == expected;
    };
    const auto& payloadSchema = release->getProperty ("schema");
    // A good signature is not enough: a release signed with the same key for another platform or
    // channel stops here.
    if (! isJsonInteger (payloadSchema) || (juce::int64) payloadSchema != 1 || ! isText ("product", "Orvel")
        || ! isText ("platform", updatePlatformName) || ! isText ("channel", configuration.channel))
        return fail (error, updateInfoErrors::otherTarget);

    const auto& version = release->getProperty ("version");
    const auto& installerUrl = release->getProperty ("installerUrl");
    const auto& digest = release->getProperty ("sha256");
    const auto& size = release->getProperty ("size");
    const auto& notes = release->getProperty ("notes");

    UpdateInfo info;
    info.version = version.toString();
    info.channel = configuration.channel;
    info.installerUrl = installerUrl.toString();
    info.sha256 = digest.toString();
    // The payload is JSON inside a JSON string, so its own escapes are decoded only by the second
    // parse and can bring new surrogate pairs.
    info.notes = joinSurrogatePairs (notes.toString());
    // Any other type becomes 0, which the lower bound of 1 below refuses.
    info.size = isJsonInteger (size) ? (juce::int64) size : 0;

    // toString above accepts any type, hence the isString tests. The allowed list alone would also
    // admit a manifest address or another version's installer, so the address must equal one built
    // from this very version and channel.
    const bool valid = version.isString() && parseVersion (info.version).valid
                    && installerUrl.isString() && isAllowedUpdateUrl (info.installerUrl)
                    && (info.installerUrl == makeInstallerUrl (info.version, info.channel, false)
                        || info.installerUrl == makeInstallerUrl (info.version, info.channel, true))
                    && digest.isString() && info.sha256.length() == 64 && info.sha256.containsOnly ("0123456789abcdef")
                    && isJsonInteger (size) && info.size >= 1 && info.size <= maximumInstallerBytes
                    && notes.isString() && info.notes.length() <= maximumNotesLength;
    if (! valid)
        return fail (error, updateInfoErrors::invalidDetails);

    error.clear();
    return info;
}
} // namespace orvel::services::distribution
