/*
 * Checks the preset file format from both sides: the XML that createPresetXml() builds and
 * writeXmlAtomically() puts on disk, and the header that readPresetHeader() takes out of a file.
 * The writing half fixes attribute and child order, clamping and line ends, and shows that a
 * failed write changes nothing. The reading half plants files by hand and looks at the identity,
 * metadata and wavetable ids that come back. Header reads share one cache across the process, so
 * the cache tests set file times themselves, work with differences of the parse counter and need
 * the cache to be empty when they begin.
 */
#include "PresetTestSupport.h"

#include "content/PresetIds.h"
#include "platform/DataRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace orvel::test;

namespace
{
using PresetFormat = PresetFolderTest;

// Names come in document order, so comparing them with a list checks the order and the absence of
// extras as well as presence. childTags() does the same for child elements.
std::vector<juce::String> attributeNames (const juce::XmlElement& element)
{
    std::vector<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.push_back (element.getAttributeName (i));
    return names;
}

std::vector<juce::String> childTags (const juce::XmlElement& element)
{
    std::vector<juce::String> tags;
    for (const auto* child : element.getChildIterator())
        tags.push_back (child->getTagName());
    return tags;
}

// In the pattern, d stands for any digit and every other character for itself; after those 23
// characters comes Z or a six-character offset such as +01:00. Only the shape is checked, not the
// calendar, so a month of 13 would pass.
bool isTimeText (const juce::String& text)
{
    // 2025-01-15T12:00:00.000+01:00 or ...Z
    const auto pattern = juce::String ("dddd-dd-ddTdd:dd:dd.ddd");
    // At least one zone character has to follow the pattern. Returning early also keeps text[i]
    // inside the string in the loop below.
    if (text.length() < pattern.length() + 1)
        return false;
    for (int i = 0; i < pattern.length(); ++i)
        if (pattern[i] == 'd' ? ! juce::CharacterFunctions::isDigit (text[i]) : text[i] != pattern[i])
            return false;
    const auto zone = text.substring (pattern.length());
    return zone == "Z" || (zone.length() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':');
}

// Sets a file's modification time to the nanosecond.
void setModificationTime (const juce::File& file, time_t seconds, long nanoseconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const struct timespec times[2] { { 0, UTIME_OMIT }, { seconds, nanoseconds } };
    // A failed ASSERT in a helper returns from the helper only: the failure is recorded, but the
    // calling test carries on.
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

// Loads raw bytes instead of text, so CR, LF and a byte-order mark are seen exactly as they are on
// disk.
std::string readFileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}
} // namespace

TEST_F (PresetFormat, WrittenDocumentsHaveTheFixedLayoutAndLineEnds)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    auto& state = processor.parameterState.state;
    state.setProperty ("oscBWavetableId", "user:Table.wav", nullptr);
    for (const auto* type : { "FxRackState", "Macro2State", "PatternBanks" }) // deliberately out of order
        state.appendChild (juce::ValueTree (type).setProperty ("marker", type, nullptr), nullptr);
    setNormalised (processor, "filterCutoffHz", 0.3f);

    OrvelPresetManager::PresetInfo metadata;
    metadata.bank = "My Bank";
    metadata.tags = "dark wide";
    // Both ratings lie outside 0 to 100 on purpose: 150 has to be written as 100 and -4 as 0.
    metadata.brightness = 150;
    metadata.motion = -4;
    metadata.mpe = true;
    // The id and creation time are handed in and must come out unchanged. The modification time is
    // not an argument, so only its shape can be checked.
    const auto document = manager.createPresetXml ("user:0123", "2020-01-02T03:04:05.006Z", "Name", "Bass", "Me", "Text", &metadata);
    ASSERT_NE (document, nullptr);

    EXPECT_EQ (attributeNames (*document),
               (std::vector<juce::String> { "formatVersion", "minimumReaderVersion", "stateSchemaVersion", "dependencySchemaVersion",
                                            "pluginVersion", "presetId", "createdUtc", "modifiedUtc", "name", "category", "author",
                                            "description", "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" }));
    EXPECT_EQ (document->getStringAttribute ("formatVersion"), "2");
    EXPECT_EQ (document->getStringAttribute ("pluginVersion"), "1.0.19");
    EXPECT_EQ (document->getStringAttribute ("createdUtc"), "2020-01-02T03:04:05.006Z");
    EXPECT_TRUE (isTimeText (document->getStringAttribute ("modifiedUtc"))) << document->getStringAttribute ("modifiedUtc");
    EXPECT_EQ (document->getStringAttribute ("oscBWavetableId"), "user:Table.wav");

    // State children in their fixed order whatever the tree's order; no SceneMetadata when the sound has none.
    EXPECT_EQ (childTags (*document), (std::vector<juce::String> { "Metadata", "Dependencies", "Parameters", "PatternBanks", "Macro2State", "FxRackState" }));

    const auto* meta = document->getChildByName ("Metadata");
    EXPECT_EQ (attributeNames (*meta), (std::vector<juce::String> { "bank", "author", "description", "type", "character", "genre",
                                                                     "tags", "brightness", "motion", "mpe", "cpu" }));
    EXPECT_EQ (meta->getStringAttribute ("bank"), "My Bank");
    // The type comes from the category argument, as the metadata record sets no category here.
    EXPECT_EQ (meta->getStringAttribute ("type"), "Bass");
    EXPECT_EQ (meta->getIntAttribute ("brightness"), 100);
    EXPECT_EQ (meta->getIntAttribute ("motion"), 0);
    EXPECT_EQ (meta->getStringAttribute ("mpe"), "1");

    const auto* dependencies = document->getChildByName ("Dependencies");
    EXPECT_EQ (dependencies->getStringAttribute ("schemaVersion"), "1");
    int oscillator = 0;
    for (const auto* wavetable : dependencies->getChildIterator())
    {
        EXPECT_EQ (attributeNames (*wavetable), (std::vector<juce::String> { "oscillator", "id", "policy" }));
        // Index 0 gives A and index 3 gives D, so the entries must follow oscillator order. The
        // loop alone would not notice a missing entry at the end; the count after it does.
        EXPECT_EQ (wavetable->getStringAttribute ("oscillator"), juce::String::charToString ((juce::juce_wchar) ('A' + oscillator)));
        EXPECT_EQ (wavetable->getStringAttribute ("policy"), "reference");
        ++oscillator;
    }
    EXPECT_EQ (oscillator, 4);

    // Every parameter but the eight macro controller numbers, in catalogue order.
    const auto* parameters = document->getChildByName ("Parameters");
    std::vector<juce::String> written;
    for (const auto* parameter : parameters->getChildIterator())
    {
        EXPECT_EQ (attributeNames (*parameter), (std::vector<juce::String> { "id", "value", "group", "name" }));
        written.push_back (parameter->getStringAttribute ("id"));
    }
    std::vector<juce::String> expected;
    for (const auto& entry : manager.catalogue)
        if (! (entry.id.startsWith ("macro") && entry.id.endsWith ("CC")))
            expected.push_back (entry.id);
    // Together with the list comparison below, this pins the macro...CC filter to exactly eight
    // ids.
    EXPECT_EQ (written.size(), (size_t) orvel::parameterCount - 8);
    EXPECT_EQ (written, expected);
    const auto* cutoff = parameters->getChildByAttribute ("id", "filterCutoffHz");
    // The attribute is held as text, so an exact match means that enough decimal digits were
    // written to give the same float back.
    EXPECT_EQ ((float) cutoff->getDoubleAttribute ("value"), normalisedValue (processor, "filterCutoffHz"));
    EXPECT_EQ (cutoff->getStringAttribute ("group"), "Filter 1");

    // On disk: the XML declaration first, no byte-order mark, every line end CR LF.
    const auto file = userPresetFile ("Layout.orvelpreset");
    ASSERT_TRUE (writeXmlAtomically (file, *document));
    const auto bytes = readFileBytes (file);
    // With position 0, rfind() can match only at the very start, which makes this a starts-with
    // test. A byte-order mark in front would fail it.
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    size_t lines = 0;
    // The two checks work in opposite directions: each LF needs a CR before it and each CR needs
    // an LF after it. CR LF CR LF passes, while CR CR LF fails at its first byte.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
            ++lines;
        }
        if (bytes[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    // Guards against a document written on one line, which would pass the loop with hardly a line
    // end to look at.
    EXPECT_GT (lines, (size_t) orvel::parameterCount);
}

TEST_F (PresetFormat, AFailedWriteLeavesTheTargetAsItWas)
{
    juce::XmlElement document ("OrvelPreset");
    document.setAttribute ("name", "new");

    const auto folder = userPresetFile ("Atomic");
    folder.createDirectory();
    const auto target = folder.getChildFile ("Target.orvelpreset");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    ASSERT_TRUE (writeXmlAtomically (target, document));
    EXPECT_TRUE (target.loadFileAsString().contains ("name=\"new\""));

    // A target that cannot be replaced: the write fails and the folder keeps what it had.
    const auto blocked = folder.getChildFile ("Blocked.orvelpreset");
    // A folder that is not empty stands where the file should go, so the final replacement step
    // cannot succeed.
    blocked.createDirectory();
    blocked.getChildFile ("inside").replaceWithText ("kept");
    EXPECT_FALSE (writeXmlAtomically (blocked, document));
    EXPECT_EQ (blocked.getChildFile ("inside").loadFileAsString(), "kept");

    // A folder that cannot exist: nothing is created.
    EXPECT_FALSE (writeXmlAtomically (target.getChildFile ("Below a file.orvelpreset"), document));

    // No temporary file is left behind in any case.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST_F (PresetFormat, HeaderReaderAppliesIdentityMetadataAndWavetableRules)
{
    OrvelAudioProcessor processor; // installs the starter content under the data root
    const auto root = orvel::platform::getUserDataRoot();

    struct Case
    {
        const char* label;
        juce::File file;
        std::string text;
        // When false, the id in the file is refused or absent and the reader must derive one from
        // the file's path.
        bool keepsId;
    };
    // Leaves out formatVersion, so a case that does not add it is read as format 1.
    const auto plain = std::string ("name=\"N\" ");
    // Whether an id is kept depends on format, prefix and place: the user: ids shown are kept in a
    // format 2 file, a factory:starter: id only under FactoryContent, and the other ids give way
    // to the path's id.
    const Case cases[] {
        { "format 1 ignores its id", userPresetFile ("F1.orvelpreset"), presetDocument (plain + "presetId=\"user:abc\"", ""), false },
        { "user id kept", userPresetFile ("U.orvelpreset"), presetDocument (plain + "formatVersion=\"2\" presetId=\"user:abc\"", ""), true },
        { "legacy id kept", userPresetFile ("L.orvelpreset"), presetDocument (plain + "formatVersion=\"2\" presetId=\"user:legacy:0000000000000001\"", ""), true },
        { "no id", userPresetFile ("N.orvelpreset"), presetDocument (plain + "formatVersion=\"2\"", ""), false },
        { "factory id", userPresetFile ("Fa.orvelpreset"), presetDocument (plain + "formatVersion=\"2\" presetId=\"factory:init\"", ""), false },
        { "starter id outside", userPresetFile ("S.orvelpreset"), presetDocument (plain + "formatVersion=\"2\" presetId=\"factory:starter:v1:X\"", ""), false },
        { "starter id inside", root.getChildFile ("FactoryContent/Test/S.orvelpreset"),
          presetDocument (plain + "formatVersion=\"2\" presetId=\"factory:starter:v1:X\"", ""), true },
        { "path-like id", userPresetFile ("P.orvelpreset"), presetDocument (plain + "formatVersion=\"2\" presetId=\"../../etc/passwd\"", ""), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeBytes (c.file, c.text);
        OrvelPresetManager::PresetInfo info;
        ASSERT_TRUE (OrvelPresetManager::readPresetHeader (c.file, info));
        const auto written = juce::parseXML (juce::String (c.text))->getStringAttribute ("presetId");
        EXPECT_EQ (info.id, c.keepsId ? written : legacyUserPresetIdForFile (c.file.getFullPathName()));
        // Even the file under FactoryContent comes back as a user preset. The library scan is what
        // lists starter files with the factory source, so code calling this reader directly must
        // not rely on the field for that.
        EXPECT_EQ (info.source, OrvelPresetManager::SourceKind::user);
        EXPECT_EQ (info.factoryIndex, -1);
        EXPECT_EQ (info.file, c.file);
    }
    root.getChildFile ("FactoryContent/Test").deleteRecursively();

    // Defaults of a bare file, and a format 1 file is a legacy preset.
    OrvelPresetManager::PresetInfo bare;
    // The root has no attributes, so the checks below see nothing but defaults: the name is the
    // file name without its extension, and both times must be filled in although the file gives
    // none.
    const auto bareFile = writeBytes (userPresetFile ("Bare Name.orvelpreset"), "<OrvelPreset/>");
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (bareFile, bare));
    EXPECT_EQ (bare.name, "Bare Name");
    EXPECT_EQ (bare.category, "User");
    EXPECT_EQ (bare.author, "Fenmarrow");
    EXPECT_EQ (bare.bank, "User");
    EXPECT_EQ (bare.formatVersion, 1);
    EXPECT_TRUE (bare.legacy);
    EXPECT_EQ (bare.brightness, 50);
    EXPECT_EQ (bare.cpu, 50);
    EXPECT_FALSE (bare.mpe);
    EXPECT_TRUE (isTimeText (bare.createdUtc)) << bare.createdUtc;
    EXPECT_TRUE (isTimeText (bare.modifiedUtc)) << bare.modifiedUtc;
    for (const auto& id : bare.wavetableIds)
        EXPECT_EQ (id, "factory:core");

    // Metadata wins over the root; ratings are clamped; Dependencies win over the root's
    // wavetable ids, later over earlier, and only exact oscillator letters count.
    const auto rich = writeBytes (userPresetFile ("Rich.orvelpreset"), presetDocument (
        "formatVersion=\"2\" presetId=\"user:r\" name=\"Rich\" category=\"Lead\" author=\"Root\" oscAWavetableId=\"user:a.wav\" "
        "oscBWavetableId=\"user:b.wav\"",
        "<Metadata bank=\"Imported\" author=\"Meta\" type=\"Pad\" tags=\"x y\" brightness=\"150\" motion=\"-5\" cpu=\"7abc\" mpe=\" yes\"/>"
        "<Dependencies schemaVersion=\"1\">"
        "<Wavetable oscillator=\"B\" id=\"user:first.wav\"/><Wavetable oscillator=\"B\" id=\"user:second.wav\"/>"
        "<Wavetable oscillator=\"c\" id=\"user:lower.wav\"/><Wavetable oscillator=\"D\" id=\"\"/>"
        "</Dependencies>"));
    OrvelPresetManager::PresetInfo info;
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (rich, info));
    EXPECT_EQ (info.bank, "Imported");
    EXPECT_EQ (info.author, "Meta");
    EXPECT_EQ (info.category, "Pad");
    EXPECT_EQ (info.tags, "x y");
    EXPECT_EQ (info.brightness, 100);
    EXPECT_EQ (info.motion, 0);
    // Numbers and flags are read as leniently as JUCE reads attributes: 7abc gives its leading 7,
    // and a flag is true when its first non-blank character is a y.
    EXPECT_EQ (info.cpu, 7);
    EXPECT_TRUE (info.mpe);
    EXPECT_FALSE (info.legacy);
    // By slot: A has no entry under Dependencies, so the root's id stays; B takes the second of
    // its two entries over the first and over the root; the lower-case c is ignored and D's id is
    // empty, so C and D both fall back to the default.
    EXPECT_EQ (info.wavetableIds[0], "user:a.wav");
    EXPECT_EQ (info.wavetableIds[1], "user:second.wav");
    EXPECT_EQ (info.wavetableIds[2], "factory:core");
    EXPECT_EQ (info.wavetableIds[3], "factory:core");
}

TEST_F (PresetFormat, HeaderCacheAnswersUnchangedFilesAndNoticesEveryChange)
{
    const auto file = writeBytes (userPresetFile ("Cached.orvelpreset"),
                                  presetDocument ("formatVersion=\"2\" presetId=\"user:c\" name=\"One\"", ""));
    // Setting the time by hand gives the file a known stamp, so each later version can differ from
    // it in one chosen detail.
    setModificationTime (file, 1700000000, 100);

    OrvelPresetManager::PresetInfo info;
    // The counter runs on for the whole process, so only its increase from here means anything.
    const auto parsesBefore = orvel::presets::headerParseCount();
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
    EXPECT_EQ (orvel::presets::headerParseCount() - parsesBefore, 1u);
    EXPECT_EQ (orvel::presets::cachedHeaderCount(), 1u);

    // Same size, same second, other content: the nanoseconds tell it apart.
    writeBytes (file, presetDocument ("formatVersion=\"2\" presetId=\"user:c\" name=\"Two\"", ""));
    // One and Two have the same length, so size and whole second match the cached entry. Only the
    // step from 100 to 200 nanoseconds is left to reveal the change.
    setModificationTime (file, 1700000000, 200);
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
    EXPECT_EQ (info.name, "Two");

    // Touching only the time is enough to read it again.
    setModificationTime (file, 1700000001, 200);
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
    // Three parses for four reads: the first read, the nanosecond change and the new second. The
    // content was the same the last time, so the cache goes by the file's stamp and not by what is
    // in it.
    EXPECT_EQ (orvel::presets::headerParseCount() - parsesBefore, 3u);

    // A vanished file misses and drops its entry; the record stays as it was.
    file.deleteFile();
    EXPECT_FALSE (OrvelPresetManager::readPresetHeader (file, info));
    EXPECT_EQ (info.name, "Two");
    EXPECT_EQ (orvel::presets::cachedHeaderCount(), 0u);
}

TEST_F (PresetFormat, HeaderCacheIsEmptiedWholeAtItsBound)
{
    const auto folder = userPresetFile ("Many");
    const auto text = presetDocument ("formatVersion=\"2\"", "");
    // Runs one file past the bound on purpose, so that the last read finds the cache full.
    for (size_t i = 0; i <= orvel::presets::maximumCachedHeaders; ++i)
    {
        const auto file = writeBytes (folder.getChildFile (juce::String ((int) i) + ".orvelpreset"), text);
        OrvelPresetManager::PresetInfo info;
        ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
        // For a bound of N, the count climbs to N at index N - 1. The read at index N empties the
        // cache and stores its own header, which leaves 1 instead of N + 1.
        EXPECT_EQ (orvel::presets::cachedHeaderCount(), i < orvel::presets::maximumCachedHeaders ? i + 1 : 1u);
    }
}

// A file full of names this version never uses (a later version's parameters,
// or anything) still gives its header exactly.
TEST_F (PresetFormat, HeaderOfAFileFullOfUnknownNamesIsReadExactly)
{
    std::string parameters = "<Parameters";
    for (int i = 0; i < 15000; ++i)
        parameters += " headerScanName" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    parameters += "/>";
    // Metadata and Dependencies follow the crowded Parameters element, so the reader has to get
    // past all 15000 names before it finds them.
    const auto file = writeBytes (userPresetFile ("Crowded.orvelpreset"), presetDocument (
        "formatVersion=\"2\" presetId=\"user:crowded\" name=\"Crowded &amp; Co\" category=\"Keys\" oscCWavetableId=\"user:c.wav\"",
        parameters + "<Metadata bank=\"Far\" genre=\"Ambient\" brightness=\"70\"/>"
        "<Dependencies schemaVersion=\"1\"><Wavetable oscillator=\"A\" id=\"user:a.wav\"/></Dependencies>"));

    OrvelPresetManager::PresetInfo info;
    ASSERT_TRUE (OrvelPresetManager::readPresetHeader (file, info));
    EXPECT_EQ (info.id, "user:crowded");
    EXPECT_EQ (info.name, "Crowded & Co");
    EXPECT_EQ (info.category, "Keys");
    EXPECT_EQ (info.bank, "Far");
    EXPECT_EQ (info.genre, "Ambient");
    EXPECT_EQ (info.brightness, 70);
    EXPECT_EQ (info.wavetableIds[0], "user:a.wav");
    // No Dependencies entry names oscillator C, so the root attribute still counts, whereas A was
    // set by its entry.
    EXPECT_EQ (info.wavetableIds[2], "user:c.wav");

    // A body that does not parse keeps the file out, as before.
    const auto broken = writeBytes (userPresetFile ("Broken.orvelpreset"),
                                    presetDocument ("formatVersion=\"2\" name=\"Broken\"", "<Parameters a=\"1/><Metadata/>"));
    EXPECT_FALSE (OrvelPresetManager::readPresetHeader (broken, info));
}
