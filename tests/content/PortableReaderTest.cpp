#include "PortableTestSupport.h"

#include <unistd.h>

using namespace orvel::portable;
using namespace orvel::test;

namespace
{
const std::string unsafe = "Unsafe, linked, duplicated or case-colliding archive path.";
const std::string entryCount = "Invalid portable archive entry count.";

juce::MemoryBlock small (const char* text = "x") { return bytesOf (text); }

RawEntry manifestEntry() { return { "manifest.json", small ("{}") }; }

std::string readFile (const juce::File& file)
{
    return failureOf ([&] { openVerifiedArchive (file); });
}

juce::File sparseFile (juce::int64 size)
{
    // In this test process's own temporary folder, removed with it.
    const auto file = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("archive", ".orvelpack");
    file.create();
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
    return file;
}

// Edits the central directory header of entry `index` (fields at their
// standard offsets) in a crafted archive.
juce::MemoryBlock withCentralField (juce::MemoryBlock archive, int index, int fieldOffset, uint32_t value, int width)
{
    auto* data = static_cast<uint8_t*> (archive.getData());
    const auto size = archive.getSize();
    const auto directory = juce::ByteOrder::littleEndianInt (data + size - 6);
    size_t at = directory;
    for (int i = 0; i < index; ++i)
        at += 46u + juce::ByteOrder::littleEndianShort (data + at + 28) + juce::ByteOrder::littleEndianShort (data + at + 30)
            + juce::ByteOrder::littleEndianShort (data + at + 32);
    for (int b = 0; b < width; ++b)
        data[at + (size_t) fieldOffset + (size_t) b] = (uint8_t) (value >> (8 * b));
    return archive;
}
} // namespace

TEST (PortableReader, ArchiveSizeAndEntryCountAreBounded)
{
    const std::string missing = "The portable archive is missing or exceeds 256 MiB.";
    EXPECT_EQ (readFile (juce::File ("/nonexistent/x.orvelpack")), missing);

    const auto tiny = sparseFile (21);
    EXPECT_EQ (readFile (tiny), missing);
    const auto emptyZip = craftZip ({});
    ASSERT_EQ (emptyZip.getSize(), 22u);
    tiny.replaceWithData (emptyZip.getData(), emptyZip.getSize());
    EXPECT_EQ (readFile (tiny), entryCount); // 22 bytes pass the size test
    tiny.deleteFile();

    const auto largest = sparseFile (268435456);
    EXPECT_EQ (readFile (largest), entryCount);
    ASSERT_EQ (::truncate (largest.getFullPathName().toRawUTF8(), 268435457), 0);
    EXPECT_EQ (readFile (largest), missing);
    largest.deleteFile();

    EXPECT_EQ (readerSentence (bytesOf (std::string (4000, 'z'))), entryCount); // not a ZIP at all

    const auto entries = [] (int count)
    {
        std::vector<RawEntry> list;
        for (int i = 0; i < count; ++i)
            list.push_back ({ "Wavetables/" + std::to_string (i) + ".wav", small() });
        return craftZip (list);
    };
    EXPECT_EQ (readerSentence (entries (1)), entryCount);
    EXPECT_EQ (readerSentence (entries (13)), entryCount);
    EXPECT_EQ (readerSentence (entries (2)), "Portable manifest is missing.");
    EXPECT_EQ (readerSentence (entries (12)), "Portable manifest is missing.");
}

TEST (PortableReader, HostilePathsAndHeadersAreRefusedBeforeReading)
{
    std::vector<RawEntry> hostile = {
        { "../evil.wav", small() },
        { "/etc/evil.wav", small() },
        { "C:/evil.wav", small() },
        { "Wavetables\\evil.wav", small() },
        { "Wavetables/../Preset.orvelpreset", small() },
        { "Wavetables/sub/evil.wav", small() },
        { "wavetables/evil.wav", small() },
        { "Manifest.json", small() },
        { "Preset.ORVELPRESET", small() },
        { std::string ("Wavetables/\xc0\xafx.wav"), small() },     // not UTF-8
    };
    RawEntry link { "Wavetables/Pad.wav", small ("/etc/passwd") };
    link.externalAttributes = 0xa1ff0000u;
    hostile.push_back (link);
    RawEntry folder { "Wavetables/Pad.wav", small() };
    folder.externalAttributes = 0x41ed0010u;
    hostile.push_back (folder);
    RawEntry encrypted { "Wavetables/Pad.wav", small() };
    encrypted.flags = 0x0801;
    hostile.push_back (encrypted);
    RawEntry descriptor { "Wavetables/Pad.wav", small() };
    descriptor.flags = 0x0808;
    hostile.push_back (descriptor);
    RawEntry twoNames { "Wavetables/Pad.wav", small() };
    twoNames.localName = "../../../evil.wav"; // what the local header would extract
    hostile.push_back (twoNames);

    for (const auto& entry : hostile)
        EXPECT_EQ (readerSentence (craftZip ({ entry, manifestEntry() })), unsafe) << entry.name;

    EXPECT_EQ (readerSentence (craftZip ({ { "Wavetables/Pad.wav", small() }, { "Wavetables/pad.wav", small() }, manifestEntry() })), unsafe);

    // Two central entries sharing one local header and its data.
    const auto shared = craftZip ({ { "Wavetables/a.wav", small() }, { "Wavetables/b.wav", small() }, manifestEntry() });
    EXPECT_EQ (readerSentence (withCentralField (shared, 1, 42, 0, 4)), unsafe);
    // An unknown compression method.
    EXPECT_EQ (readerSentence (withCentralField (shared, 0, 10, 12, 2)), unsafe);
}

TEST (PortableReader, SizeLimitsHoldAtTheirBoundaries)
{
    const std::string limit = "An archive file exceeds its declared portable limit.";
    const std::string ratio = "Archive expansion or compression-ratio limit exceeded.";
    const auto claiming = [] (const std::string& name, juce::int64 size, const std::string& comment = "")
    {
        RawEntry entry { name, small() };
        entry.claimedSize = size;
        return craftZip ({ entry, manifestEntry() }, comment);
    };

    const auto settings = "Wavetables/Pad.orvelwt";
    // Within every limit, the reader goes on to the manifest ("{}").
    const std::string passed = "Unsupported portable manifest.";
    EXPECT_EQ (readerSentence (claiming (settings, 65536)), passed);
    EXPECT_EQ (readerSentence (claiming (settings, 65537)), limit);
    EXPECT_EQ (readerSentence (claiming ("manifest.json", 65537)), limit);
    EXPECT_EQ (readerSentence (claiming ("Preset.orvelpreset", 4194305)), limit);
    EXPECT_EQ (readerSentence (claiming ("Wavetables/Pad.wav", 0)), limit);

    // 64 MiB for a WAV is within its own limit; a long comment keeps the ratio in range.
    const std::string longComment (65535, 'c');
    EXPECT_EQ (readerSentence (claiming ("Wavetables/Pad.wav", 67108864, longComment)), passed);
    EXPECT_EQ (readerSentence (claiming ("Wavetables/Pad.wav", 67108865, longComment)), limit);

    // Ratio: the declared sizes may add up to exactly 1024 times the archive size.
    const auto archiveSize = (juce::int64) claiming ("Wavetables/Pad.wav", 1).getSize();
    const auto atRatio = 1024 * archiveSize - 2; // the manifest's two bytes
    EXPECT_EQ (readerSentence (claiming ("Wavetables/Pad.wav", atRatio)), passed);
    EXPECT_EQ (readerSentence (claiming ("Wavetables/Pad.wav", atRatio + 1)), ratio);

    // Total: exactly 256 MiB passes, one byte more fails, with the ratio out of the way.
    const auto totalOf = [] (juce::int64 last)
    {
        std::vector<RawEntry> entries;
        for (int i = 0; i < 4; ++i)
        {
            RawEntry e { "Wavetables/" + std::to_string (i) + ".wav", small() };
            e.claimedSize = i < 3 ? 67108864 : last;
            e.gapBefore = i == 0 ? 300000 : 0;
            entries.push_back (e);
        }
        entries.push_back (manifestEntry());
        return craftZip (entries);
    };
    EXPECT_EQ (readerSentence (totalOf (67108864 - 2)), passed);
    EXPECT_EQ (readerSentence (totalOf (67108864 - 1)), ratio);
}

TEST (PortableReader, ManifestIsCheckedBeforeAnyAsset)
{
    const auto files = presetWithPad (makeWav (1, 1024, 48000.0));
    EXPECT_EQ (readerSentence (craftPackage (files)), "");

    const struct { std::string manifest; std::string sentence; } cases[] = {
        { manifestJson (files, "OrvelPortablePresets"), "Unsupported portable manifest." },
        { manifestJson (files, "OrvelPortablePreset", "2"), "Unsupported portable manifest." },
        { manifestJson (files, "OrvelPortablePreset", "\"1\""), "Unsupported portable manifest." },
        { manifestJson (files, "OrvelPortablePreset", "1.0"), "" },
        { "[1,2,3]", "Unsupported portable manifest." },
        { "not json", "Unsupported portable manifest." },
        { std::string (20000, '[') + std::string (20000, ']'), "Unsupported portable manifest." },
        { "{\"format\":\"OrvelPortablePreset\",\"schemaVersion\":1,\"presetPath\":\"preset.orvelpreset\",\"files\":[]}", "Unsupported portable manifest." },
        { "{\"format\":\"OrvelPortablePreset\",\"schemaVersion\":1,\"presetPath\":\"Preset.orvelpreset\",\"files\":{}}",
          "Manifest inventory does not match archive contents." },
        { manifestJson ({ files[0], files[1] }), "Manifest inventory does not match archive contents." },
        { "\xef\xbb\xbf" + manifestJson (files), "Unsupported portable manifest." }, // a byte-order mark is not JSON
        // An unread member, but the parser would overflow on it.
        { manifestJson (files, "OrvelPortablePreset", "1,\"extra\":" + std::string (19, '7')), "Unsupported portable manifest." },
        { manifestJson (files, "OrvelPortablePreset", "1,\"extra\":" + std::string (18, '7')), "" },
        { manifestJson (files, "OrvelPortablePreset", "1,\"extra\":6e55490892710"), "Unsupported portable manifest." },
        { manifestJson (files, "OrvelPortablePreset", "1,\"extra\":6.5E-300"), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readerSentence (craftPackage (files, c.manifest)), c.sentence) << c.manifest.substr (0, 120);

    EXPECT_EQ (readerSentence (craftPackage (files, "\xff{}")), "The package contains invalid UTF-8 text.");
    EXPECT_EQ (readerSentence (craftZip ({ { "Preset.orvelpreset", small() }, { "Wavetables/a.wav", small() } })),
               "Portable manifest is missing.");
}

TEST (PortableReader, EveryListedFileIsCheckedAgainstItsEntry)
{
    const auto files = presetWithPad (makeWav (1, 1024, 48000.0));
    const auto listing = manifestJson (files);
    const auto edited = [&] (const std::string& from, const std::string& to)
    {
        auto text = listing;
        text.replace (text.find (from), from.size(), to);
        return craftPackage (files, text);
    };

    const std::string inventory = "Invalid portable manifest inventory.";
    EXPECT_EQ (readerSentence (edited ("\"path\":\"Wavetables/Pad.orvelwt\"", "\"path\":\"preset.orvelpreset\"")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"path\":\"Wavetables/Pad.orvelwt\"", "\"path\":\"manifest.json\"")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"path\":\"Wavetables/Pad.orvelwt\"", "\"path\":\"Wavetables/Other.orvelwt\"")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"path\":\"Wavetables/Pad.orvelwt\"", "\"path\":\"Wavetables/pad.orvelwt\"")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"path\":\"Wavetables/Pad.orvelwt\"", "\"path\":\"../Pad.orvelwt\"")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"bytes\":", "\"bytes\":1")), inventory);
    EXPECT_EQ (readerSentence (edited ("\"sha256\":\"", "\"sha256\":\"0")), inventory);

    const auto presetDigest = sha256Hex (files[0].bytes.getData(), files[0].bytes.getSize()).toStdString();
    EXPECT_EQ (readerSentence (edited (presetDigest, juce::String (presetDigest).toUpperCase().toStdString())), "");
    auto wrong = presetDigest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_EQ (readerSentence (edited (presetDigest, wrong)), "Portable asset SHA-256 verification failed: Preset.orvelpreset");
}

TEST (PortableReader, LyingSizesAndChecksumsStopTheRead)
{
    const auto files = presetWithPad (makeWav (1, 1024, 48000.0));
    const auto packageWith = [&] (const std::function<void (RawEntry&)>& edit, juce::int64 listedSize)
    {
        std::vector<RawEntry> entries;
        auto listed = files;
        for (auto& f : listed)
            entries.push_back ({ f.path, f.bytes });
        edit (entries[1]);
        auto manifest = manifestJson (listed);
        const auto truth = "\"bytes\":" + std::to_string (files[1].bytes.getSize());
        manifest.replace (manifest.find (truth), truth.size(), "\"bytes\":" + std::to_string (listedSize));
        entries.push_back ({ "manifest.json", bytesOf (manifest) });
        return craftZip (entries);
    };
    const auto wavSize = (juce::int64) files[1].bytes.getSize();

    EXPECT_EQ (readerSentence (packageWith ([&] (RawEntry& e) { e.claimedSize = wavSize - 1; }, wavSize - 1)),
               "An archive entry expands beyond its declared size.");
    EXPECT_EQ (readerSentence (packageWith ([&] (RawEntry& e) { e.claimedSize = wavSize + 1; }, wavSize + 1)),
               "A package file is truncated or cannot be decompressed.");
    EXPECT_EQ (readerSentence (packageWith ([] (RawEntry& e) { e.claimedCrc = 1234; }, wavSize)),
               "A package file is truncated or cannot be decompressed.");
    EXPECT_EQ (readerSentence (packageWith ([] (RawEntry& e) { e.deflate = false; e.claimedCrc = 99; }, wavSize)),
               "A package file is truncated or cannot be decompressed.");

    // Garbage in place of the deflated data.
    auto archive = craftPackage (files);
    const auto* data = static_cast<uint8_t*> (archive.getData());
    const auto wavHeader = juce::ByteOrder::littleEndianInt (data + archive.getSize() - 6) + 46 + 18 + 42; // second central header
    const auto offset = juce::ByteOrder::littleEndianInt (data + wavHeader);
    static_cast<uint8_t*> (archive.getData())[offset + 30 + 18] = 0xff;
    EXPECT_EQ (readerSentence (archive), "A package file is truncated or cannot be decompressed.");
}

TEST (PortableReader, InventoryPairsWavetablesWithReferencedIds)
{
    const auto wav = makeWav (1, 1024, 48000.0);
    const auto inventory = [] (const std::vector<Listed>& files)
    {
        return failureOf ([&] {
            Package package;
            for (const auto& f : files)
                package.entries.push_back ({ f.path, f.kind, f.dependencyId, f.bytes });
            package.checkInventory();
            EXPECT_NE (package.presetDocument, nullptr);
        });
    };

    const auto files = presetWithPad (wav);
    EXPECT_EQ (inventory (files), "");
    EXPECT_EQ (inventory ({ files[1], files[2] }), "Portable preset entry is missing.");

    auto wrongKind = files;
    wrongKind[0].kind = "wavetable";
    EXPECT_EQ (inventory (wrongKind), "Portable preset entry is missing.");

    auto extra = files;
    extra.push_back ({ "Wavetables/Other.wav", "wavetable", "user:Other.wav", wav });
    EXPECT_EQ (inventory (extra), "The archive contains an unreferenced wavetable.");

    auto secondWav = files;
    secondWav.push_back (files[1]);
    EXPECT_EQ (inventory (secondWav), "Invalid wavetable inventory entry.");

    auto settingsKind = files;
    settingsKind[2].kind = "settings";
    EXPECT_EQ (inventory (settingsKind), "Invalid wavetable settings inventory entry.");

    EXPECT_EQ (inventory ({ files[0], files[1] }), "A referenced wavetable or its frame settings is missing from the archive.");
    EXPECT_EQ (inventory ({ files[0], files[2] }), "A referenced wavetable or its frame settings is missing from the archive.");

    auto badSettings = files;
    badSettings[2].bytes = bytesOf (settingsXml ("version=\"2\" frameSize=\"3000\""));
    EXPECT_EQ (inventory (badSettings), "Invalid wavetable import settings.");

    auto badWav = files;
    badWav[1].bytes = makeWav (1, 16, 4000.0);
    EXPECT_EQ (inventory (badWav), "Invalid or oversized WAV dependency.");

    const std::vector<Listed> builtInOnly { { "Preset.orvelpreset", "preset", "", bytesOf (portablePreset (factoryIds())) } };
    EXPECT_EQ (inventory (builtInOnly), "");
}
