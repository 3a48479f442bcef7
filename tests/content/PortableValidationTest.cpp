/*
 * Checks the portable package rules layer by layer: names, UTF-8 text, XML limits, settings and
 * preset documents, WAV decoding and the bounded reading of one entry. Tables of inputs run
 * through one function, and failureOf turns the outcome into the exact sentence thrown, where an
 * empty string means that the input was accepted. The document tests parse with checkPortableXml
 * first, so the expected sentence also shows which layer refused the text. The tests share no data
 * and can run in any order.
 */
#include "PortableTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace orvel::portable;
using namespace orvel::test;

namespace
{
juce::MemoryBlock rawBytes (std::initializer_list<int> values)
{
    // The values arrive as int because a braced list of char would not compile with values such as
    // 0xff. Each one is appended with an explicit length of 1, so zero bytes stay in the block.
    juce::MemoryBlock block;
    for (auto v : values)
    {
        const auto byte = (char) (uint8_t) v;
        block.append (&byte, 1);
    }
    return block;
}

std::string nested (int depth)
{
    // Gives balanced markup whose deepest element lies at the given depth. The XML declaration at
    // the front does not count as a level: nested (32) passes the scanner's limit and nested (33)
    // does not.
    std::string text = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (PortableNames, BankNamesFollowEveryRuleInOrder)
{
    // The length limit is 160 characters: 160 times U+00E9 takes 320 bytes in UTF-8 and still
    // passes. Device names are refused in any letter case and by the part before the first dot, so
    // Lpt9.backup.wav fails although its last extension is harmless. The whole part must match,
    // which is why COM10, CONSOLE and NULL pass, and COM0 is not on the list.
    const struct { juce::String name; bool valid; } cases[] = {
        { juce::String::repeatedString ("a", 160), true },
        { juce::String::repeatedString ("a", 161), false },
        { juce::String::repeatedString (juce::String::charToString (0x00e9), 160), true }, // code points, not bytes
        { "", false },
        { " Pad", false },
        { "Pad ", false },
        { ".", false },
        { "..", false },
        { "Pad.", false },
        { "a/b", false },
        { "a\\b", false },
        { "C:pad", false },
        { "a<b", false }, { "a>b", false }, { "a\"b", false }, { "a|b", false }, { "a?b", false }, { "a*b", false },
        { "a\tb", false },
        { juce::String ("a") + juce::String::charToString (0x7f), false },
        { "CON.wav", false }, { "con", false }, { "com1.wav", false }, { "Lpt9.backup.wav", false }, { "nul.orvelwt", false },
        { "COM10.wav", true }, { "CONSOLE.wav", true }, { "NULL.wav", true }, { "COM0.wav", true },
        { "Glass Pad 2", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidBankName (c.name), c.valid) << c.name;
}

TEST (PortableNames, EntryNamesHaveOneFixedFolderLevel)
{
    // The two fixed names and the folder name must match in exact letter case, while the
    // extensions wav and orvelwt may have any case. The part after the folder also has to be a
    // valid bank name, so Wavetables/CON.wav and Wavetables/C:Pad.wav fail even though their
    // folder and extension are right.
    const struct { const char* name; bool allowed; } cases[] = {
        { "manifest.json", true },
        { "Preset.orvelpreset", true },
        { "Wavetables/Pad.wav", true },
        { "Wavetables/Pad.WAV", true },
        { "Wavetables/Pad.ORVELWT", true },
        { "Manifest.json", false },
        { "Preset.ORVELPRESET", false },
        { "wavetables/Pad.wav", false },
        { "Wavetables/sub/Pad.wav", false },
        { "Wavetables/../Pad.wav", false },
        { "Wavetables/..", false },
        { "../Preset.orvelpreset", false },
        { "/etc/passwd", false },
        { "C:/Pad.wav", false },
        { "Wavetables\\Pad.wav", false },
        { "Wavetables/C:Pad.wav", false },
        { "Wavetables/Pad.txt", false },
        { "Wavetables/", false },
        { "Wavetables/CON.wav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isAllowedEntryName (c.name), c.allowed) << c.name;

    // The limit follows from the name: 64 KiB for the manifest and for settings, 4 MiB for the
    // preset and 64 MiB for a WAV. The extension is compared without regard to case here as well,
    // otherwise x.OrvelWT would miss its 64 KiB limit.
    EXPECT_EQ (entryLimitFor ("manifest.json"), 65536);
    EXPECT_EQ (entryLimitFor ("Preset.orvelpreset"), 4194304);
    EXPECT_EQ (entryLimitFor ("Wavetables/x.OrvelWT"), 65536);
    EXPECT_EQ (entryLimitFor ("Wavetables/x.wav"), 67108864);
}

TEST (PortableText, Utf8IsStrictAndEndsAtZero)
{
    const std::string bad = "The package contains invalid UTF-8 text.";
    // Overlong forms have to fail because they spell an ordinary character in a second way: 0xc0
    // 0xaf carries the bits of 0x2f, the slash, and would slip past a check on the bytes. 0xed
    // 0xa0 0x80 would be U+D800, the first surrogate. In the last row 0xff is invalid, but it
    // comes after the zero byte and is not looked at.
    const struct { juce::MemoryBlock bytes; bool ok; } cases[] = {
        { rawBytes ({ 'a', 'b' }), true },
        { rawBytes ({ 0xc3, 0xa9 }), true },
        { rawBytes ({ 0xf4, 0x8f, 0xbf, 0xbf }), true },        // U+10FFFF
        { rawBytes ({ 0xf4, 0x90, 0x80, 0x80 }), false },       // U+110000
        { rawBytes ({ 0xc0, 0xaf }), false },                   // overlong '/'
        { rawBytes ({ 0xe0, 0x80, 0xaf }), false },             // overlong, three bytes
        { rawBytes ({ 0xed, 0xa0, 0x80 }), false },             // surrogate
        { rawBytes ({ 0xc3 }), false },                         // missing continuation
        { rawBytes ({ 0xc3, 0x41 }), false },                   // bad continuation
        { rawBytes ({ 0x80 }), false },
        { rawBytes ({ 0xf5, 0x80, 0x80, 0x80 }), false },
        { rawBytes ({ 'a', 0, 0xff }), true },                  // text ends at the zero byte
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { decodeUtf8Text (c.bytes); }), c.ok ? "" : bad) << c.bytes.toBase64Encoding();

    // Not only the check but also the result stops at the zero byte: the b is dropped.
    EXPECT_EQ (decodeUtf8Text (rawBytes ({ 'a', 0, 'b' })), "a");
}

TEST (PortableXml, ScannerEnforcesEveryLimit)
{
    // The maximum is inclusive: the 4 bytes of <a/> pass with 4 and fail with 3, and empty text
    // gets the same sentence as text that is too long. A > inside quotes does not end a tag. The
    // row </a><a> has as many end tags as start tags, yet it fails with the nesting sentence
    // because the end tag comes while nothing is open. Comments are refused with the same sentence
    // as a DOCTYPE.
    const struct { std::string text; std::string sentence; juce::int64 maximum; } cases[] = {
        { nested (32), "", 65536 },
        { nested (33), "Portable XML nesting or element limit exceeded.", 65536 },
        { "<?xml version=\"1.0\"?><a b=\"x>y\" c='1>2'/>", "", 65536 },
        { "<a b=\"x>y/>", "Malformed portable XML.", 65536 },
        { "<a", "Malformed portable XML.", 65536 },
        { "<a><!-- note --></a>", "XML declarations/entities are not allowed in portable presets.", 65536 },
        { "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "XML declarations/entities are not allowed in portable presets.", 65536 },
        { "<a><b></a>", "Unbalanced portable XML.", 65536 },
        { "</a><a>", "Portable XML nesting or element limit exceeded.", 65536 },
        { "no markup", "Cannot parse portable XML.", 65536 },
        { "<a/>", "XML exceeds the portable preset limit.", 3 },
        { "", "XML exceeds the portable preset limit.", 65536 },
        { "<a/>", "", 4 },
        // The parser would loop forever on an instruction followed by text.
        { "<?xml version=\"1.0\"?><a><?pi?>x</a>", "Cannot parse portable XML.", 65536 },
        { "<a/><?pi?>", "Cannot parse portable XML.", 65536 },
        { "<a><b\x02 c=\"<?pi?>x\"></b></a>", "Cannot parse portable XML.", 65536 }, // hidden in a malformed tag
        { "<?pi a=\"?>\r\n<a/>", "", 65536 },                                     // quotes mean nothing in an instruction
        { "<?pi <a/>", "Malformed portable XML.", 65536 },
        // Only the text before a zero byte is parsed, so only it is scanned.
        { std::string ("<a><b>\0</b></a>", 15), "Unbalanced portable XML.", 65536 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { checkPortableXml (bytesOf (c.text), c.maximum); }), c.sentence) << c.text;

    // 25,000 tags pass (the root's start and end tags count), 25,001 fail.
    auto tags = [] (int children)
    {
        // Each child is self-closing and counts as one tag, so the total is children + 2.
        std::string text = "<r>";
        for (int i = 0; i < children; ++i)
            text += "<c/>";
        return text + "</r>";
    };
    // 24,998 children and the root's 2 tags make 25,000. The text is 3 + 24,998 * 4 + 4 = 99,999
    // bytes long, so a maximum of 65536 would stop it for its size before the tag limit is
    // reached.
    EXPECT_EQ (failureOf ([&] { checkPortableXml (bytesOf (tags (24998)), 4194304); }), "");
    EXPECT_EQ (failureOf ([&] { checkPortableXml (bytesOf (tags (24999)), 4194304); }), "Portable XML nesting or element limit exceeded.");
}

TEST (PortableXml, SettingsDocumentsAreChecked)
{
    const std::string bad = "Invalid wavetable import settings.";
    // Version 2 must state a sample rate, while version 1 may leave out the rate, the confidence
    // and sampledAudio; when one of them is present it is still checked. The frame size 3000 is
    // refused although 2048 and 32 are accepted, and 16 and 131072 are out of range. The table may
    // have 1 to 256 frames, and sourceFrames must not be smaller than frames, as 3 against 4
    // shows.
    const struct { std::string attributes; bool ok; } cases[] = {
        { "version=\"2\" frameSize=\"2048\" sourceFrames=\"8\" frames=\"8\" sampleRate=\"44100\" confidence=\"1\" sampledAudio=\"1\"", true },
        { "version=\"1\" frameSize=\"2048\" sourceFrames=\"8\" frames=\"8\"", true },
        { "version=\"2\" frameSize=\"2048\" sourceFrames=\"8\" frames=\"8\" confidence=\"1\" sampledAudio=\"1\"", false },
        { "version=\"3\" frameSize=\"2048\" sourceFrames=\"8\" frames=\"8\"", false },
        { "version=\"1\" frameSize=\"3000\" sourceFrames=\"8\" frames=\"8\"", false },
        { "version=\"1\" frameSize=\"131072\" sourceFrames=\"8\" frames=\"8\"", false },
        { "version=\"1\" frameSize=\"16\" sourceFrames=\"8\" frames=\"8\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"256\" frames=\"256\"", true },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"257\" frames=\"257\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"0\" frames=\"0\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"3\" frames=\"4\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"16777217\" frames=\"4\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"4\" frames=\"4\" confidence=\"1.5\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"4\" frames=\"4\" sampleRate=\"7999\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"4\" frames=\"4\" sampleRate=\"384001\"", false },
        { "version=\"1\" frameSize=\"32\" sourceFrames=\"4\" frames=\"4\" sampledAudio=\"yes\"", false },
    };
    // The parsed document is a temporary that lives until the check returns, so passing it by
    // reference is valid. A text refused by the scanner would give another sentence than the one
    // expected, so these rows also prove that their XML is well formed.
    for (const auto& c : cases)
        EXPECT_EQ (failureOf ([&] { checkWavetableSettingsDocument (*checkPortableXml (bytesOf (settingsXml (c.attributes)), 65536)); }),
                   c.ok ? "" : bad) << c.attributes;

    // Another root element is well-formed XML and gets past the scanner; the settings check
    // refuses it with the same sentence as a bad attribute.
    EXPECT_EQ (failureOf ([&] { checkWavetableSettingsDocument (*checkPortableXml (bytesOf ("<Other version=\"1\"/>"), 65536)); }), bad);
}

TEST (PortablePreset, DocumentChecksGiveTheirSentences)
{
    const auto ids = factoryIds();
    const auto check = [] (const std::string& text)
    {
        // Uses 4194304, the limit that entryLimitFor gives for the preset entry.
        return failureOf ([&] { validatePresetDocument (*checkPortableXml (bytesOf (text), 4194304)); });
    };
    const auto replaced = [&] (const std::string& from, const std::string& to)
    {
        // Only the first match is replaced. value="1" therefore hits cutoff, since masterVolume
        // has 0.5. A pattern that is not in the text makes find return npos, and replace then
        // throws std::out_of_range, so an outdated row fails loudly instead of testing the
        // unchanged preset.
        auto text = portablePreset (ids);
        text.replace (text.find (from), from.size(), to);
        return text;
    };

    EXPECT_EQ (check (portablePreset (ids)), "");
    // Two oscillators may name the same user bank; the rule against duplicates is about the
    // oscillator letter, not the id.
    const std::array<std::string, 4> mixed { "user:Pad.wav", "factory:core", "user:Pad.wav", "factory:extra" };
    EXPECT_EQ (check (portablePreset (mixed)), "");

    // Each row breaks one thing, and the sentence shows which check comes first. Changing
    // oscAWavetableId leaves the old id in Dependencies, so both places differ, yet the expected
    // sentence is the one about an unsafe id: the id is checked before the comparison. Turning
    // oscillator B into A keeps four entries with equal ids, so neither the count nor the
    // comparison objects and the repeated letter is reported. Values must lie in 0 to 1; 1e-0001
    // is 0.1 and passes.
    const struct { std::string text; std::string sentence; } cases[] = {
        { replaced ("formatVersion=\"2\"", "formatVersion=\"1\""), "Unsupported portable preset format." },
        { replaced ("formatVersion=\"2\"", "formatVersion=\"2\" minimumReaderVersion=\"3\""), "Unsupported portable preset format." },
        { replaced ("formatVersion=\"2\"", "formatVersion=\"2\" stateSchemaVersion=\"2\""), "Unsupported portable preset format." },
        { replaced ("value=\"1\"", "value=\"1.0001\""), "Invalid or duplicated preset parameter." },
        { replaced ("value=\"1\"", "value=\"-0.1\""), "Invalid or duplicated preset parameter." },
        { replaced ("value=\"1\"", "value=\"nan\""), "Invalid or duplicated preset parameter." },
        { replaced ("value=\"1\"", "value=\"1e99999999999\""), "Invalid or duplicated preset parameter." },
        { replaced ("value=\"1\"", "value=\"1e-0001\""), "" },
        { replaced ("id=\"cutoff\" value=\"1\"", "id=\"cutoff\""), "Invalid or duplicated preset parameter." },
        { replaced ("id=\"cutoff\"", "id=\"masterVolume\""), "Invalid or duplicated preset parameter." },
        { replaced ("id=\"cutoff\"", "id=\"\""), "Invalid or duplicated preset parameter." },
        { replaced ("<Parameter id=\"cutoff\"", "<Param id=\"cutoff\""), "Invalid or duplicated preset parameter." },
        { replaced ("<Metadata", "<FxRackState/><FxRackState/><Metadata"), "Unexpected or duplicated data in portable preset." },
        { replaced ("<Metadata", "<Extra/><Metadata"), "Unexpected or duplicated data in portable preset." },
        { replaced ("<Metadata", "<Metadata/><Metadata"), "Unexpected or duplicated data in portable preset." },
        { replaced ("<Wavetable oscillator=\"D\" id=\"factory:core\" policy=\"reference\"/>", ""),
          "The portable preset must declare all four oscillator dependencies." },
        { replaced ("oscAWavetableId=\"factory:core\"", "oscAWavetableId=\"user:../Pad.wav\""), "Unsafe or unsupported wavetable dependency." },
        { replaced ("oscAWavetableId=\"factory:core\"", "oscAWavetableId=\"user:a/Pad.wav\""), "Unsafe or unsupported wavetable dependency." },
        { replaced ("oscAWavetableId=\"factory:core\"", "oscAWavetableId=\"user:Pad.aif\""), "Unsafe or unsupported wavetable dependency." },
        { replaced ("oscAWavetableId=\"factory:core\"", "oscAWavetableId=\"http://x/Pad.wav\""), "Unsafe or unsupported wavetable dependency." },
        { replaced ("oscAWavetableId=\"factory:core\"", ""), "Unsafe or unsupported wavetable dependency." },
        { replaced ("oscillator=\"B\" id=\"factory:core\"", "oscillator=\"B\" id=\"factory:other\""), "Conflicting wavetable dependency references." },
        { replaced ("oscillator=\"B\" id=\"factory:core\" policy=\"reference\"", "oscillator=\"B\" id=\"factory:core\" policy=\"embed\""),
          "Conflicting wavetable dependency references." },
        { replaced ("oscillator=\"B\"", "oscillator=\"A\""), "Duplicated or missing oscillator dependency." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (check (c.text), c.sentence) << c.text;

    EXPECT_EQ (check (replaced ("<Parameters><Parameter id=\"masterVolume\" value=\"0.5\"/><Parameter id=\"cutoff\" value=\"1\"/></Parameters>",
                                "<Parameters/>")),
               "The portable preset has no valid parameter data.");
    // An id may have 256 characters: "factory:" has 8, and 248 more reach the limit. One more x
    // makes 257 and fails. portablePreset writes the id in both places, so no conflict can hide
    // the result.
    const auto longFactory = "factory:" + std::string (248, 'x');
    EXPECT_EQ (check (portablePreset ({ longFactory, "factory:core", "factory:core", "factory:core" })), "");
    EXPECT_EQ (check (portablePreset ({ longFactory + "x", "factory:core", "factory:core", "factory:core" })),
               "Unsafe or unsupported wavetable dependency.");
}

TEST (PortableWav, DecodingRefusesWhatABankCannotUse)
{
    // The accepted cases sit on the edges: one or two channels, a single frame, and rates of 8000
    // and 384000. The refused ones below go one step past them, with 3 channels, no frames, and
    // rates of 7999 and 384001.
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (2, 1024, 48000.0)); }), "");
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (1, 1, 8000.0)); }), "");
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (1, 16, 384000.0)); }), "");

    const std::string invalid = "Invalid or oversized WAV dependency.";
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (3, 64, 48000.0)); }), invalid);
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (1, 64, 7999.0)); }), invalid);
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (1, 64, 384001.0)); }), invalid);
    EXPECT_EQ (failureOf ([] { decodeWavDependency (makeWav (1, 0, 48000.0)); }), invalid);
    EXPECT_EQ (failureOf ([] { decodeWavDependency (bytesOf ("RIFF not really")); }), invalid);

    // Chunk sizes must be honest before the framework's reader sees them.
    const auto withChunk = [] (const juce::MemoryBlock& wav, const char* type, uint32_t claimed, size_t present)
    {
        // Appends one chunk whose header claims a size that may differ from the zero bytes that
        // follow it.
        juce::MemoryOutputStream out;
        out.write (wav.getData(), wav.getSize());
        out.write (type, 4);
        out.writeInt ((int) claimed);
        out.writeRepeatedByte (0, present);
        auto block = out.getMemoryBlock();
        // The RIFF size is the file length without the first 8 bytes. It is corrected after the
        // append so that the chunk's own claim is the only thing that can be false.
        const auto riffSize = (uint32_t) block.getSize() - 8;
        std::memcpy (static_cast<char*> (block.getData()) + 4, &riffSize, 4); // little-endian host
        return block;
    };
    const auto wav = makeWav (1, 64, 48000.0);
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (withChunk (wav, "cue ", 4, 4)); }), "");
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (withChunk (wav, "cue ", 0xfffffff0u, 4)); }), invalid);
    // 1 << 20 bytes, 1 MiB, is the largest cue chunk accepted. The next case adds 2 bytes and not
    // 1, because RIFF chunks are padded to an even length and an odd size would bring in a second
    // reason to fail.
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (withChunk (wav, "cue ", 1 << 20, 1 << 20)); }), "");
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (withChunk (wav, "cue ", (1 << 20) + 2, (1 << 20) + 2)); }), invalid);
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (withChunk (wav, "data", 1 << 24, 16)); }), invalid); // claims more than it holds
    auto riffTooLong = wav;
    // The true value is the length minus 8, so minus 7 claims exactly one byte more than the file
    // has: 93 instead of 92 for a file of 100 bytes.
    const auto claimed = (uint32_t) riffTooLong.getSize() - 7;
    std::memcpy (static_cast<char*> (riffTooLong.getData()) + 4, &claimed, 4);
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (riffTooLong); }), invalid);

    // A NaN in the right channel, past the first block.
    const auto nan = makeWav (2, 5000, 48000.0, [] (int c, int f) { return c == 1 && f == 4500 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; });
    EXPECT_EQ (failureOf ([&] { decodeWavDependency (nan); }), "WAV dependency contains non-finite samples.");
    // Goes through deriveWavetableSettings to show that it refuses non-finite samples with the
    // same sentence as decoding does.
    const auto inf = makeWav (1, 64, 48000.0, [] (int, int f) { return f == 3 ? std::numeric_limits<float>::infinity() : 0.0f; });
    EXPECT_EQ (failureOf ([&] { deriveWavetableSettings (inf); }), "WAV dependency contains non-finite samples.");
}

TEST (PortableWav, DerivedSettingsPassTheSettingsCheck)
{
    // Four single cycles of 256 samples, stereo: the settings must describe a
    // table the library accepts, with the file's own rate.
    const auto wav = makeWav (2, 1024, 44100.0);
    // The result is bytes in the form of a settings file, so it can be fed straight back into the
    // scanner and the settings check that imported files go through.
    const auto bytes = deriveWavetableSettings (wav);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));

    // Not wrapped in failureOf: if the scanner threw here, the test would end with that exception,
    // and there would be no document to look at.
    const auto settings = checkPortableXml (bytes, 65536);
    EXPECT_EQ (failureOf ([&] { checkWavetableSettingsDocument (*settings); }), "");
    EXPECT_EQ (settings->getIntAttribute ("version"), 2);
    EXPECT_DOUBLE_EQ (settings->getDoubleAttribute ("sampleRate"), 44100.0);
    // The split into frames is left open, but the table must not need more samples than one
    // channel has: 4 frames of 256 give exactly 1024, while 5 would give 1280 and fail.
    EXPECT_EQ (settings->getIntAttribute ("frames") * settings->getIntAttribute ("frameSize") <= 1024, true);
}

TEST (PortableSupport, EntryReadingTakesExactlyTheDeclaredBytes)
{
    const auto block = bytesOf ("0123456789");
    const auto read = [&] (juce::int64 declared, juce::int64 limit)
    {
        return failureOf ([&] {
            // A new stream for each call, so reading starts at the first of the 10 bytes again.
            juce::MemoryInputStream in (block, false);
            const auto bytes = readEntryFully (in, declared, limit);
            // Reached only when nothing was thrown, so it adds a check to the accepted case and
            // leaves the failing ones alone.
            EXPECT_EQ ((juce::int64) bytes.getSize(), declared);
        });
    };
    EXPECT_EQ (read (10, 10), "");
    // One byte is left after the 9 declared ones, which counts as an entry that expands too far;
    // in the next case the stream ends one byte before the declared 11.
    EXPECT_EQ (read (9, 10), "An archive entry expands beyond its declared size.");
    EXPECT_EQ (read (11, 11), "A package file is truncated or cannot be decompressed.");
    // The declared size is held against the limit, although the stream does have the 10 bytes. A
    // negative size gets the same sentence and is not taken as zero or as a huge count.
    EXPECT_EQ (read (10, 9), "A package file exceeds its size limit.");
    EXPECT_EQ (read (-1, 10), "A package file exceeds its size limit.");

    // Zero bytes under a limit of zero is valid and gives an empty block. The block is declared
    // before the stream because the stream refers to it without a copy.
    juce::MemoryBlock empty;
    juce::MemoryInputStream none (empty, false);
    EXPECT_EQ (readEntryFully (none, 0, 0).getSize(), 0u);
}
