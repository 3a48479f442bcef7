/*
 * Tests the chain that decides whether an update offer is accepted: version text, Base64, SHA-256,
 * P-256 signatures, download addresses, and the signed document that joins them. The lower pieces
 * come first, mostly as tables of good and refused input. The document fixture then creates a
 * signing key, puts its public half into the configuration and builds a valid release, so that a
 * test can spoil one thing and expect one error text. Payload edits come before signing where a
 * payload rule is tested, and after it where the signature must fail. Hosts come from the build
 * configuration.
 */
#include "UpdateTestSupport.h"

#include "services/UpdateBuildConfiguration.h"
#include "services/UpdateCrypto.h"
#include "services/UpdateInfo.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>

namespace
{
using namespace orvel::services::distribution;
using orvel::testing::TestSigningKey;

// The configured host includes the scheme and has no closing slash, so a path starting with "/"
// can be joined to it directly.
juce::String releaseHost() { return getUpdateBuildConfiguration().releaseHost; }
juce::String gatewayHost() { return getUpdateBuildConfiguration().gatewayHost; }

TEST (UpdateVersion, ParsesOnlyCanonicalTriples)
{
    struct Case { const char* text; bool valid; uint32_t major, minor, patch; };
    // A part has no sign, space or leading zero and is at most 65535, so a version has one
    // spelling. The numbers in refused rows are fillers, since they are compared for accepted
    // versions alone.
    const Case cases[] = {
        { "1.0.19", true, 1, 0, 19 },
        { "0.0.0", true, 0, 0, 0 },
        { "65535.65535.65535", true, 65535, 65535, 65535 },
        { "10.200.3000", true, 10, 200, 3000 },
        { "1.0", false, 0, 0, 0 },
        { "1.0.0.0", false, 0, 0, 0 },
        { "01.0.0", false, 0, 0, 0 },
        { "1.00.0", false, 0, 0, 0 },
        { "1.0.65536", false, 0, 0, 0 },
        { "1.0.-1", false, 0, 0, 0 },
        { "1.0.+1", false, 0, 0, 0 },
        { "1..0", false, 0, 0, 0 },
        { "1.0.", false, 0, 0, 0 },
        { " 1.0.0", false, 0, 0, 0 },
        { "1.0.0 ", false, 0, 0, 0 },
        { "1.0.0a", false, 0, 0, 0 },
        { "1.0.000001", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseVersion (c.text);
        EXPECT_EQ (parsed.valid, c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ (parsed.major, c.major) << c.text;
            EXPECT_EQ (parsed.minor, c.minor) << c.text;
            EXPECT_EQ (parsed.patch, c.patch) << c.text;
        }
    }
}

TEST (UpdateVersion, OrdersNumericallyAndRanksValidAboveInvalid)
{
    // The checks use the sign of the result, not its size. Text order would put 1.10.0 before
    // 1.9.99. Invalid text ranks below even 0.0.0, and two invalid texts are equal, so neither
    // counts as newer.
    EXPECT_GT (compareVersions ("1.0.20", "1.0.19"), 0);
    EXPECT_GT (compareVersions ("1.10.0", "1.9.99"), 0);   // numbers, not text
    EXPECT_GT (compareVersions ("2.0.0", "1.65535.65535"), 0);
    EXPECT_EQ (compareVersions ("1.0.19", "1.0.19"), 0);
    EXPECT_LT (compareVersions ("1.0.19", "1.1.0"), 0);
    EXPECT_GT (compareVersions ("0.0.1", "banana"), 0);
    EXPECT_LT (compareVersions ("1.0", "0.0.0"), 0);
    EXPECT_EQ (compareVersions ("x", "1.0"), 0);
    EXPECT_TRUE (isNewerVersion ("1.0.20", "1.0.19"));
    EXPECT_FALSE (isNewerVersion ("1.0.19", "1.0.19"));
}

TEST (UpdateBase64, DecodesCanonicalEncodingsOnly)
{
    struct Case { const char* text; const char* decoded; }; // decoded nullptr: refused
    // Q is 16, binary 010000, so TQ== leaves its four unused bits clear. R is 17, binary 010001,
    // and would decode to the same M with a stray bit set. TWF= fails likewise: F is 000101, and
    // its last two bits are unused. Refusing these leaves one encoding per byte string.
    const Case cases[] = {
        { "TWFu", "Man" },
        { "TWE=", "Ma" },
        { "TQ==", "M" },
        { "+/+/", "\xfb\xff\xbf" },
        { "", nullptr },
        { "TWF", nullptr },               // not a multiple of 4
        { "TW\nFu", nullptr },            // line break
        { "TWFu ", nullptr },
        { "TQ=A", nullptr },              // "=" before the end
        { "TQ==TWFu", nullptr },          // padding in a group that is not the last
        { "T===", nullptr },
        { "====", nullptr },
        { "TR==", nullptr },              // unused bits set (two "=")
        { "TWF=", nullptr },              // unused bits set (one "=")
        { "TW-_", nullptr },              // URL-safe alphabet
    };

    for (const auto& c : cases)
    {
        const auto decoded = decodeBase64 (juce::String (c.text));
        ASSERT_EQ (decoded.has_value(), c.decoded != nullptr) << c.text;
        if (c.decoded != nullptr)
        {
            EXPECT_EQ (std::string (decoded->begin(), decoded->end()), std::string (c.decoded)) << c.text;
        }
    }
}

TEST (UpdateCrypto, Sha256MatchesKnownDigestsAndTheFrameworks)
{
    EXPECT_EQ (toLowerHex (*sha256 ("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (toLowerHex (*sha256 (nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const auto bytes = orvel::testing::makeInstallerBytes (200001, 7);
    Sha256Stream stream;
    // 200001 bytes in steps of 4099 make 49 updates, the last of 3249 bytes. 4099 is 64 * 64 + 3,
    // so pieces end inside SHA-256's 64-byte blocks and the stream has to carry the rest over.
    for (size_t offset = 0; offset < bytes.getSize(); offset += 4099)
        stream.update (static_cast<const char*> (bytes.getData()) + offset, std::min<size_t> (4099, bytes.getSize() - offset));
    const auto streamed = toLowerHex (*stream.finish());

    EXPECT_EQ (streamed, toLowerHex (*sha256 (bytes.getData(), bytes.getSize())));
    EXPECT_EQ (streamed, juce::SHA256 (bytes).toHexString());
    EXPECT_FALSE (stream.finish().has_value()); // finished once
}

// Two hexadecimal digits make one byte. Nothing is checked here: the text must be hexadecimal and
// long enough for the whole key.
P256PublicKey keyBytes (const juce::String& hex)
{
    P256PublicKey key {};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (uint8_t) hex.substring ((int) i * 2, (int) i * 2 + 2).getHexValue32();
    return key;
}

// For signatures made by the tests: the text must be canonical Base64, as the decoded value is
// used without a test, and must not decode to more bytes than a signature holds.
P256Signature signatureBytes (const juce::String& base64)
{
    const auto decoded = decodeBase64 (base64);
    P256Signature signature {};
    std::copy (decoded->begin(), decoded->end(), signature.begin());
    return signature;
}

TEST (UpdateCrypto, VerifiesP256SignaturesMadeAtRunTime)
{
    // The two keys must differ, since the second one's public half has to refuse the first one's
    // signature.
    const TestSigningKey key, otherKey;
    const juce::String message ("the release payload");
    const auto publicKey = keyBytes (key.publicKeyHex());
    const auto signature = signatureBytes (key.sign (message));

    EXPECT_TRUE (verifyEcdsaP256 (publicKey, message.toRawUTF8(), message.getNumBytesAsUTF8(), signature));

    const juce::String altered ("the release payloaD");
    EXPECT_FALSE (verifyEcdsaP256 (publicKey, altered.toRawUTF8(), altered.getNumBytesAsUTF8(), signature));
    EXPECT_FALSE (verifyEcdsaP256 (keyBytes (otherKey.publicKeyHex()), message.toRawUTF8(), message.getNumBytesAsUTF8(), signature));

    auto flipped = signature;
    flipped[40] ^= 1;
    EXPECT_FALSE (verifyEcdsaP256 (publicKey, message.toRawUTF8(), message.getNumBytesAsUTF8(), flipped));

    // Zero is outside the range allowed for both numbers of an ECDSA signature, so it has to be
    // refused whatever the message.
    P256Signature zero {};
    EXPECT_FALSE (verifyEcdsaP256 (publicKey, message.toRawUTF8(), message.getNumBytesAsUTF8(), zero));

    // One x has just two y values on the curve, so altering the lowest bit of the last byte moves
    // the point off it.
    auto offCurve = publicKey;
    offCurve[63] ^= 1; // a point off the curve is refused, not trusted
    EXPECT_FALSE (verifyEcdsaP256 (offCurve, message.toRawUTF8(), message.getNumBytesAsUTF8(), signature));
}

#if ! defined(_WIN32)
// The Linux build asks for the Linux release and stores its package, never the Windows installer.
TEST (UpdateAddresses, TheLinuxBuildAsksForTheLinuxRelease)
{
    EXPECT_STREQ (updatePlatformName, "linux-x64");
    EXPECT_EQ (getManifestUrl ("stable"), releaseHost() + "/orvel/updates/r2/linux-x64.json");
    EXPECT_EQ (getManifestUrl ("beta"), releaseHost() + "/orvel/updates/beta/linux-x64.json");
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "stable", false), releaseHost() + "/orvel/releases/stable/1.2.3/Orvel-1.2.3-Linux-x64.tar.gz");
    // Addresses of the other platform are refused even on the right host.
    EXPECT_FALSE (isAllowedUpdateUrl (releaseHost() + "/orvel/updates/r2/windows-x64.json"));
    EXPECT_FALSE (isAllowedUpdateUrl (releaseHost() + "/orvel/releases/stable/1.2.3/Orvel-1.2.3-Windows-x64.exe"));
}
#endif

TEST (UpdateAddresses, InstallerAddressesFollowChannelAndHost)
{
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "stable", false),
               releaseHost() + "/orvel/releases/stable/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding));
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "beta", false),
               releaseHost() + "/orvel/releases/beta/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding));
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "beta", true),
               gatewayHost() + "/orvel/releases/beta/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding));
    // An empty text stands for refusal: the gateway has no stable releases, the version must be a
    // full triple, and the channel must be known.
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "stable", true), "");
    EXPECT_EQ (makeInstallerUrl ("1.2", "stable", false), "");
    EXPECT_EQ (makeInstallerUrl ("1.2.3", "nightly", false), "");

    // The stable manifest lies under r2, not under the channel's name, while beta uses its own
    // name.
    EXPECT_EQ (getManifestUrl ("stable"), releaseHost() + "/orvel/updates/r2/" + juce::String (updatePlatformName) + ".json");
    EXPECT_EQ (getManifestUrl ("beta"), releaseHost() + "/orvel/updates/beta/" + juce::String (updatePlatformName) + ".json");
    EXPECT_EQ (getManifestUrl ("alpha"), "");
}

TEST (UpdateAddresses, OnlyManifestsAndCanonicalInstallersAreAllowed)
{
    const auto stableInstaller = makeInstallerUrl ("1.2.3", "stable", false);
    const auto betaGateway = makeInstallerUrl ("1.2.3", "beta", true);
    struct Case { juce::String url; bool allowed; };
    // Most refused rows change one part of a good address. The version in the folder must equal
    // the one in the file name, and letter case, scheme, query and fragment count. The stable
    // manifest path with the channel's name passes as well, although getManifestUrl does not give
    // it.
    const Case cases[] = {
        { releaseHost() + "/orvel/updates/r2/" + juce::String (updatePlatformName) + ".json", true },
        { releaseHost() + "/orvel/updates/beta/" + juce::String (updatePlatformName) + ".json", true },
        { releaseHost() + "/orvel/updates/stable/" + juce::String (updatePlatformName) + ".json", true },   // older stable manifest
        { gatewayHost() + "/orvel/updates/r2/" + juce::String (updatePlatformName) + ".json", false },
        { releaseHost() + "/orvel/updates/r2/" + juce::String (updatePlatformName) + ".json?x=1", false },
        { stableInstaller, true },
        { betaGateway, true },
        { gatewayHost() + "/orvel/releases/stable/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding), false },
        { stableInstaller + "?download=1", false },
        { stableInstaller + "#top", false },
        { releaseHost() + "/orvel/releases/stable/1.2.3/Orvel-1.2.4" + juce::String (installerNameEnding), false },
        { releaseHost() + "/orvel/releases/stable/1.2/Orvel-1.2" + juce::String (installerNameEnding), false },
        { releaseHost() + "/orvel/releases/stable/1.2.3/extra/Orvel-1.2.3" + juce::String (installerNameEnding), false },
        { releaseHost() + "/orvel/releases/nightly/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding), false },
        { releaseHost() + "/Orvel/releases/stable/1.2.3/Orvel-1.2.3" + juce::String (installerNameEnding), false },
        { stableInstaller.replace ("https://", "http://"), false },
        { "https://127.0.0.1/orvel/updates/r2/" + juce::String (updatePlatformName) + ".json", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAllowedUpdateUrl (c.url), c.allowed) << c.url;
}

//==============================================================================
class SignedDocumentTest : public ::testing::Test
{
protected:
    SignedDocumentTest()
    {
        // Members are initialised before this body runs, so the key is already made when its
        // public half is copied.
        configuration.currentVersion = "1.0.19";
        configuration.keyId = orvel::testing::testKeyId;
        configuration.publicKey = key.publicKeyHex();
        configuration.channel = "stable";
    }

    juce::DynamicObject::Ptr release (const juce::String& channel = "stable")
    {
        return orvel::testing::makeReleaseObject ("1.2.0", channel, installer);
    }

    // Signs exactly the text that goes into the document. Edits to the payload must be made before
    // this call, or the signature would not cover them.
    juce::String signedDocument (const juce::DynamicObject::Ptr& payload)
    {
        return orvel::testing::signedDocument (key, orvel::testing::toPayloadText (payload));
    }

    std::optional<UpdateInfo> parse (const juce::String& text)
    {
        // A marker, so a test can tell an error text that was cleared on success from one that was
        // not written at all.
        error = "untouched";
        return parseSignedUpdateInfo (text, configuration, error);
    }

    const TestSigningKey key;
    const juce::MemoryBlock installer = orvel::testing::makeInstallerBytes (1000);
    UpdateConfiguration configuration;
    juce::String error;
};

TEST_F (SignedDocumentTest, AValidDocumentGivesTheRelease)
{
    const auto info = parse (signedDocument (release()));
    ASSERT_TRUE (info.has_value()) << error;
    EXPECT_EQ (error, "");
    EXPECT_EQ (info->version, "1.2.0");
    EXPECT_EQ (info->channel, "stable");
    EXPECT_EQ (info->installerUrl, makeInstallerUrl ("1.2.0", "stable", false));
    EXPECT_EQ (info->sha256, orvel::testing::sha256Hex (installer));
    EXPECT_EQ (info->size, 1000);
    EXPECT_EQ (info->notes, "Fixes and improvements.");

    // The key may be written in either case.
    configuration.publicKey = configuration.publicKey.toUpperCase();
    EXPECT_TRUE (parse (signedDocument (release())).has_value()) << error;
}

TEST_F (SignedDocumentTest, EveryBrokenRuleGivesItsText)
{
    using Edit = std::function<void (juce::DynamicObject&)>;
    // Edits the payload before signing, so the signature is good and the edited rule alone can
    // cause the refusal. Starting from a fresh release keeps the rows apart.
    const auto signedWith = [this] (Edit edit) {
        auto payload = release();
        edit (*payload);
        return signedDocument (payload);
    };
    const auto set = [signedWith] (const char* name, juce::var value) {
        return signedWith ([name, value] (juce::DynamicObject& o) { o.setProperty (name, value); });
    };
    const auto removed = [signedWith] (const char* name) {
        return signedWith ([name] (juce::DynamicObject& o) { o.removeProperty (name); });
    };

    const auto payloadText = orvel::testing::toPayloadText (release());
    const auto goodSignature = key.sign (payloadText);
    const TestSigningKey otherKey;

    // A non-canonical encoding of the very same signature bytes: the padding bits are set.
    auto looseSignature = goodSignature;
    // 64 signature bytes give 86 data characters and "==", 88 in all, so the last data character
    // is at 88 - 3 = 85. It carries two real bits and four unused zeros; setting the lowest turns,
    // for example, Q into R and leaves the bytes the same.
    const auto lastData = looseSignature.length() - 3;
    const juce::String alphabet ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    looseSignature = looseSignature.substring (0, lastData)
                   + alphabet[alphabet.indexOfChar (looseSignature[lastData]) | 1] + "==";

    using namespace updateInfoErrors;
    // The rows stand in groups by error text: envelope and key id, signature, target of the
    // payload, release details. The last group has nullptr, which marks documents that must pass
    // because they sit exactly on a limit or carry unknown keys.
    struct Case { const char* name; juce::String document; const char* expected; };
    // 60000 brackets stay below the size limit of 65536 bytes, so the nesting is refused and not
    // the length. Schema 1.0 fails because the value must be an integer by type. The re-serialised
    // payload holds the same data as different text, and the signature covers the text. The
    // platform row picks whichever name this build does not use.
    const Case cases[] = {
        { "not JSON", "update", unrecognised },
        { "array", "[1, 2]", unrecognised },
        { "schema 2", orvel::testing::makeDocument (payloadText, goodSignature, orvel::testing::testKeyId, 2), unrecognised },
        { "schema as text", orvel::testing::makeDocument (payloadText, goodSignature, orvel::testing::testKeyId, "1"), unrecognised },
        { "schema 1.0", orvel::testing::makeDocument (payloadText, goodSignature, orvel::testing::testKeyId, 1.0), unrecognised },
        { "other key id", orvel::testing::makeDocument (payloadText, goodSignature, "another-key"), unrecognised },
        { "payload not text", "{\"schema\":1,\"keyId\":\"orvel-test-key\",\"payload\":{},\"signature\":\"" + goodSignature + "\"}", unrecognised },
        { "signature not text", "{\"schema\":1,\"keyId\":\"orvel-test-key\",\"payload\":\"{}\",\"signature\":5}", unrecognised },
        { "deeply nested", juce::String::repeatedString ("[", 60000), unrecognised },

        { "other signer", orvel::testing::makeDocument (payloadText, otherKey.sign (payloadText)), badSignature },
        { "signature with line break", orvel::testing::makeDocument (payloadText, goodSignature.substring (0, 40) + "\n" + goodSignature.substring (40)), badSignature },
        { "non-canonical padding", orvel::testing::makeDocument (payloadText, looseSignature), badSignature },
        { "short signature", orvel::testing::makeDocument (payloadText, juce::Base64::toBase64 (std::string (63, '\x5a').data(), 63)), badSignature },
        { "tampered payload", orvel::testing::makeDocument (payloadText.replace ("improvements.", "improvements!"), goodSignature), badSignature },
        { "re-serialised payload", orvel::testing::makeDocument (juce::JSON::toString (juce::JSON::parse (payloadText), false), goodSignature), badSignature },

        { "payload not JSON", orvel::testing::signedDocument (key, "release 1.2.0"), otherTarget },
        { "payload array", orvel::testing::signedDocument (key, "[]"), otherTarget },
        { "payload schema 2", set ("schema", 2), otherTarget },
        { "other product", set ("product", "Orvel Pro"), otherTarget },
        { "other platform", set ("platform", juce::String (updatePlatformName) == "linux-x64" ? "windows-x64" : "linux-x64"), otherTarget },
        { "other channel", set ("channel", "beta"), otherTarget },
        { "channel missing", removed ("channel"), otherTarget },

        { "version 1.2", set ("version", "1.2"), invalidDetails },
        { "version as number", set ("version", 2), invalidDetails },
        { "address of another version", set ("installerUrl", makeInstallerUrl ("1.2.1", "stable", false)), invalidDetails },
        { "gateway for stable", set ("installerUrl", gatewayHost() + "/orvel/releases/stable/1.2.0/Orvel-1.2.0" + juce::String (installerNameEnding)), invalidDetails },
        { "address with query", set ("installerUrl", makeInstallerUrl ("1.2.0", "stable", false) + "?a=b"), invalidDetails },
        { "foreign address", set ("installerUrl", "https://example.org/orvel/releases/stable/1.2.0/Orvel-1.2.0" + juce::String (installerNameEnding)), invalidDetails },
        { "upper-case digest", set ("sha256", orvel::testing::sha256Hex (installer).toUpperCase()), invalidDetails },
        { "short digest", set ("sha256", orvel::testing::sha256Hex (installer).dropLastCharacters (1)), invalidDetails },
        { "size 0", set ("size", 0), invalidDetails },
        { "size above 1 GiB", set ("size", (juce::int64) 1073741825), invalidDetails },
        { "fractional size", set ("size", 12.5), invalidDetails },
        { "size as text", set ("size", "1000"), invalidDetails },
        { "notes missing", removed ("notes"), invalidDetails },
        { "notes too long", set ("notes", juce::String::repeatedString ("n", 8001)), invalidDetails },
        { "notes not text", set ("notes", 3), invalidDetails },

        { "size of exactly 1 GiB", set ("size", (juce::int64) 1073741824), nullptr },
        { "empty notes", set ("notes", ""), nullptr },
        { "notes of 8000", set ("notes", juce::String::repeatedString ("n", 8000)), nullptr },
        { "unknown keys", set ("mirror", "elsewhere"), nullptr },
    };

    for (const auto& c : cases)
    {
        const auto info = parse (c.document);
        EXPECT_EQ (info.has_value(), c.expected == nullptr) << c.name;
        // An accepted document has to empty the error text, which parse filled beforehand.
        EXPECT_EQ (error, c.expected == nullptr ? juce::String() : juce::String (c.expected)) << c.name;
    }
}

TEST_F (SignedDocumentTest, TheGatewayServesBetaInstallersOnly)
{
    // The configured channel must match the payload's, so both switch to beta; the gateway address
    // would be refused for stable.
    configuration.channel = "beta";
    auto payload = release ("beta");
    payload->setProperty ("installerUrl", makeInstallerUrl ("1.2.0", "beta", true));
    const auto info = parse (signedDocument (payload));
    ASSERT_TRUE (info.has_value()) << error;
    EXPECT_EQ (info->installerUrl, gatewayHost() + "/orvel/releases/beta/1.2.0/Orvel-1.2.0" + juce::String (installerNameEnding));
}

TEST_F (SignedDocumentTest, NoUsableKeyVerifiesNothing)
{
    const auto document = signedDocument (release());

    auto shortKey = configuration;
    // One digit short here, and below the right length with a character that is not hexadecimal.
    // Both are reported as a bad signature, not as a separate key error.
    shortKey.publicKey = shortKey.publicKey.dropLastCharacters (1);
    auto notHex = configuration;
    notHex.publicKey = notHex.publicKey.replaceSection (0, 1, "g");

    for (const auto& broken : { shortKey, notHex })
    {
        EXPECT_FALSE (parseSignedUpdateInfo (document, broken, error).has_value());
        EXPECT_EQ (error, updateInfoErrors::badSignature);
    }

    // An empty key id refuses even a correct signature with the right key. The function needs some
    // id but is given no expected one to compare it with, so "k" passes.
    EXPECT_FALSE (verifyUpdateSignature ("{}", key.sign ("{}"), "", configuration.publicKey));
    EXPECT_TRUE (verifyUpdateSignature ("{}", key.sign ("{}"), "k", configuration.publicKey));
}

TEST_F (SignedDocumentTest, SizeLimitIsOnUtf8Bytes)
{
    const auto document = signedDocument (release());
    // Spaces take one byte each and are ignored after the JSON value, so the padding changes the
    // size and nothing else.
    const auto padded = [&document] (int bytes) {
        return document + juce::String::repeatedString (" ", bytes - (int) document.getNumBytesAsUTF8());
    };

    EXPECT_TRUE (parse (padded (65536)).has_value()) << error;
    EXPECT_FALSE (parse (padded (65537)).has_value());
    EXPECT_EQ (error, updateInfoErrors::tooLarge);

    // 30000 two-byte characters: 60000 characters of text would pass a count of characters.
    EXPECT_FALSE (parse (document + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 33000)).has_value());
    EXPECT_EQ (error, updateInfoErrors::tooLarge);
}

TEST_F (SignedDocumentTest, CharactersBeyondTheBasicPlaneVerify)
{
    // The signature covers the real characters; the document writer escapes
    // them as surrogate pairs, which must be joined again before verifying.
    const auto smile = juce::String::fromUTF8 ("\xf0\x9f\x98\x80");
    auto payload = release();
    payload->setProperty ("notes", "PLACEHOLDER");
    // The character goes into the finished payload text, so the signed bytes hold it unescaped
    // whatever the JSON writer does with it.
    const auto payloadText = orvel::testing::toPayloadText (payload).replace ("PLACEHOLDER", "New " + smile);
    const auto document = orvel::testing::signedDocument (key, payloadText);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give d83d and its lower ten,
    // 0x200, give de00. Without these escapes in the document, the test would prove nothing about
    // joining the pair.
    ASSERT_TRUE (document.contains ("\\ud83d\\ude00"));

    const auto info = parse (document);
    ASSERT_TRUE (info.has_value()) << error;
    EXPECT_EQ (info->notes, "New " + smile);
}
} // namespace
