/*
 * Pins down how preset ids and SHA-256 digests are formed, using plain function calls without a
 * processor or files on disk. The id tests cover slugs made from preset names, hashes made from
 * file paths and random ids, along with the accepted format versions. The digest tests compare
 * whole hex texts with fixed values, then check which texts count as a digest at all.
 */
#include "content/PresetIds.h"
#include "content/Sha256.h"

#include <gtest/gtest.h>

#include <string>

TEST (PresetIds, SlugsKeepAsciiWordsAndJoinThemWithSingleHyphens)
{
    // Each run of other characters becomes one hyphen, with none at either end, and a name with
    // nothing left becomes preset. One literal is split before its last e because a hex escape
    // swallows every hex digit after it; the last case passes its length because a plain C string
    // would end at the null.
    const std::pair<std::string, std::string> cases[] {
        { "Init", "init" },
        { "FNK Wide Saw", "fnk-wide-saw" },
        { "  --Dark   Reactor!!Pad--  ", "dark-reactor-pad" },
        { "One Finger Minor 7", "one-finger-minor-7" },
        { "Caf\xc3\xa9 Noir", "caf-noir" },         // every byte of a non-ASCII letter separates
        { "Stra\xc3\x9f" "e", "stra-e" },           // inside a word too
        { "\xc3\xa9\xc3\xa8", "preset" },           // nothing ASCII left
        { " - ! ", "preset" },
        { "", "preset" },
        { std::string ("a\0b", 3), "a-b" },
    };
    for (const auto& [name, slug] : cases)
        EXPECT_EQ (slugify (name), slug) << name;

    EXPECT_EQ (makeFactoryPresetId ("Init"), "factory:init");
    EXPECT_EQ (factoryPresetIdForName ("Neon Bass"), "factory:neon-bass");
}

TEST (PresetIds, LegacyIdsAreFnv1aOfThePathWithForwardSlashes)
{
    EXPECT_EQ (makeLegacyUserPresetId (""), "user:legacy:cbf29ce484222325"); // the offset basis
    EXPECT_EQ (makeLegacyUserPresetId ("a"), "user:legacy:af63dc4c8601ec8c"); // published FNV-1a vector
    EXPECT_EQ (makeLegacyUserPresetId ("foobar"), "user:legacy:85944171f73967e8");
    EXPECT_EQ (makeLegacyUserPresetId ("aa"), "user:legacy:089c4307b54596b7"); // below 2^60: the leading zero stays

    // Backslashes are hashed as forward slashes, so both spellings of a path give one id. Letter
    // case still counts, as the next check shows.
    EXPECT_EQ (legacyUserPresetIdForFile ("C:\\Presets\\User\\A.orvelpreset"),
               legacyUserPresetIdForFile ("C:/Presets/User/A.orvelpreset"));
    EXPECT_NE (legacyUserPresetIdForFile ("/presets/User/A.orvelpreset"),
               legacyUserPresetIdForFile ("/presets/user/A.orvelpreset"));
}

TEST (PresetIds, RandomUserIdsAreVersion4UuidsInLowerCaseHex)
{
    const auto a = makeRandomUserPresetId();
    const auto b = makeRandomUserPresetId();
    EXPECT_NE (a, b);
    for (const auto& id : { a, b })
    {
        ASSERT_TRUE (id.startsWith ("user:"));
        const auto hex = id.substring (5);
        ASSERT_EQ (hex.length(), 32);
        EXPECT_TRUE (hex.containsOnly ("0123456789abcdef")) << id;
        // With two hex digits per byte, byte 6 starts at index 12 and byte 8 at index 16. Top bits
        // of 10 leave only 8, 9, a or b there.
        EXPECT_EQ (hex[12], '4');                                // version nibble of byte 6
        EXPECT_TRUE (juce::String ("89ab").containsChar (hex[16])) << id; // variant bits 10
    }
}

TEST (PresetIds, OnlyFormatVersionsOneAndTwoAreSupported)
{
    for (int version : { 1, 2 })
        EXPECT_TRUE (isSupportedPresetFormatVersion (version));
    for (int version : { 0, -1, 3, 1000 })
        EXPECT_FALSE (isSupportedPresetFormatVersion (version));
}

//==============================================================================
TEST (Sha256, MatchesTheStandardVectorsAcrossThePaddingBoundaries)
{
    struct Case
    {
        std::string input;
        const char* digest;
    };
    // Padding adds one marker byte and an eight-byte length to fill 64-byte blocks. 55 bytes just
    // fit one block (55 + 1 + 8 = 64), 56 need a second, and 63 to 65 step across the block size
    // itself.
    const Case cases[] {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", // 56 bytes
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { std::string (56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { std::string (63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
        { std::string (64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { std::string (65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sha256Hex (c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";

    // A null pointer is accepted when the length is 0 and gives the digest of empty input.
    EXPECT_EQ (sha256Hex (nullptr, 0), cases[0].digest);
}

TEST (Sha256, HexTextsAreExactly64HexadecimalDigits)
{
    const juce::String lower = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_TRUE (isSha256Hex (lower));
    EXPECT_TRUE (isSha256Hex (lower.toUpperCase()));
    EXPECT_FALSE (isSha256Hex (lower.dropLastCharacters (1)));
    EXPECT_FALSE (isSha256Hex (lower + "0"));
    EXPECT_FALSE (isSha256Hex (lower.replaceSection (10, 1, "g")));
    EXPECT_FALSE (isSha256Hex (lower.replaceSection (10, 1, " ")));
    // Two digits are dropped to make room for the prefix, so the length is still 64 and only the x
    // can cause the refusal.
    EXPECT_FALSE (isSha256Hex ("0x" + lower.dropLastCharacters (2)));
    EXPECT_FALSE (isSha256Hex ({}));
}
