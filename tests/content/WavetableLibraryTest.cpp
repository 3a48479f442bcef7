/*
 * Drives the wavetable library against real files: listing, loading, importing, decoding and
 * deleting. A test puts WAVs into the user folder or a scratch folder, calls the library, then
 * checks the returned result and often the files left on disk as well. A decoded WAV has its
 * layout stored in a description file beside it, which a later scan reads in place of decoding;
 * several tests delete, damage or compare that file to learn which path was taken. Broken WAVs are
 * assembled from raw bytes, so that header and data can disagree. Fork, FIFOs and sparse files tie
 * these tests to a POSIX system.
 */
#include "WavetableTestSupport.h"

#include "content/StarterContent.h"
#include "content/WavetableFiles.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using orvel::test::cycles;
using orvel::test::writeTable;
using orvel::test::writeWav;
using Library = OrvelWavetableLibrary;

// Gives these tests a suite name of their own; userFolder, scratch and userFileNames are
// inherited.
class WavetableLibraryTest : public orvel::test::WavetableLibraryFixture
{
};

// A canonical 44-byte WAV header followed by dataBytes bytes of data, whatever
// the header says the data holds.
juce::MemoryBlock rawWav (int channels, int bits, int formatTag, juce::uint32 declaredDataBytes, size_t dataBytes,
                          juce::uint32 sampleRate = 48000, int declaredBlockAlign = -1)
{
    // The stream writes integers in little-endian order, as RIFF requires, so the fields can be
    // written one after another without swapping.
    juce::MemoryOutputStream out;
    // A negative argument means the block size is derived: 16-bit stereo gives 2 * 16 / 8 = 4. The
    // division drops fractions, so 12-bit mono gives 1 and 4-bit mono gives 0. Passing a value
    // makes the header contradict its own channels and depth.
    const auto blockAlign = (juce::uint16) (declaredBlockAlign >= 0 ? declaredBlockAlign : channels * bits / 8);
    out.write ("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36 bytes of header, plus the data the
    // header claims.
    out.writeInt ((int) (36 + declaredDataBytes));
    out.write ("WAVEfmt ", 8);
    // Length of the plain format chunk, without the extension that other formats may append.
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    // Bytes per second, in unsigned arithmetic, so the 2^31 Hz case wraps around instead of
    // overflowing a signed integer.
    out.writeInt ((int) (sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);
    // The real amount of data, independent of the declared one above. Repeating one byte makes a
    // 16-bit sample 0x4040, or 16448 / 32768, in whichever channel it falls.
    out.writeRepeatedByte (0x40, dataBytes);
    return out.getMemoryBlock();
}

// Takes the bytes as they stand, so carriage returns survive for the exact comparison of a
// description file.
juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}

// Keeps the library's order, so comparing two results checks the sorting as well as the contents.
std::vector<juce::String> listedIds (const Library& library)
{
    std::vector<juce::String> ids;
    for (const auto& entry : library.getEntries())
        ids.push_back (entry.id);
    return ids;
}
} // namespace

//==============================================================================
TEST_F (WavetableLibraryTest, RescanListsFactoryCoreThenStarterAndUserInNaturalOrder)
{
    userFolder.createDirectory();
    // These names tell natural order from plain character order: 2 has to come before 10, and
    // upper and lower case have to mix. Analog Morph also collides with a starter table's name.
    for (const char* name : { "Table 10.wav", "table 2.wav", "Table 1.WAV", "Analog Morph.wav" })
        ASSERT_TRUE (writeTable (userFolder.getChildFile (name), 1));
    // Two decoys that must not be listed: a file with another extension, and a directory whose
    // name ends like a WAV's.
    userFolder.getChildFile ("notes.txt").replaceWithText ("not a wavetable");
    userFolder.getChildFile ("folder.wav").createDirectory();

    Library library;
    const auto& entries = library.getEntries();
    ASSERT_FALSE (entries.empty());

    // The core comes first whatever its name, which is why the sorted names below are gathered
    // from index 1. It lives in memory, so its file is empty.
    const auto& core = entries.front();
    EXPECT_EQ (core.id, "factory:core");
    EXPECT_EQ (core.name, "Factory Core");
    EXPECT_EQ (core.kind, Library::factoryKind);
    EXPECT_EQ (core.file, juce::File());
    EXPECT_EQ (core.frames, 4);
    EXPECT_EQ (core.sourceFrames, 4);

    juce::StringArray names;
    // The suffix tells the two Analog Morph entries apart; with equal names, the factory one comes
    // before the user's.
    for (size_t i = 1; i < entries.size(); ++i)
        names.add (entries[i].name + (entries[i].kind == Library::userKind ? " (user)" : ""));
    EXPECT_EQ (names.joinIntoString (", "),
               "Analog Morph, Analog Morph (user), Breath Texture, Digital Fold, Glass Harmonics, Harmonic Sweep, "
               "Pulse Width, Sync Sweep, Table 1 (user), table 2 (user), Table 10 (user), Vowel Formants");

    const auto upper = library.findEntry ("user:Table 1.WAV");
    ASSERT_NE (upper, nullptr);
    EXPECT_FALSE (upper->analysed); // no description file yet
    EXPECT_EQ (upper->confidence, 0.0f);
    // Together with the frame count below, this is the default of an entry not yet analysed, not a
    // measurement of the WAV.
    EXPECT_EQ (upper->frameSize, 2048);
    EXPECT_EQ (upper->frames, 1);
    EXPECT_EQ (library.findEntry ("user:table 1.WAV"), nullptr); // ids compare exactly

    const auto starter = library.findEntry ("factory:starter:v1:Analog Morph.wav");
    ASSERT_NE (starter, nullptr);
    EXPECT_EQ (starter->kind, Library::factoryKind);
    // Unlike the user's table, the starter is already described before anything is loaded.
    EXPECT_TRUE (starter->analysed);
    EXPECT_EQ (starter->frames, 64);
    EXPECT_EQ (starter->sampleRate, 48000.0);
}

TEST_F (WavetableLibraryTest, WithoutStarterContentOnlyTheCoreAndUserTablesAreListed)
{
    userFolder.createDirectory();
    ASSERT_TRUE (writeTable (userFolder.getChildFile ("Mine.wav"), 2));

    // A file where the factory folder belongs makes every installation fail.
    const auto factoryRoot = orvel::platform::getUserDataRoot().getChildFile ("FactoryContent");
    const auto setAside = factoryRoot.getSiblingFile ("FactoryContent-aside");
    // Passes when the folder was moved aside and also when there was none to move. Either way the
    // name is free for the blocking file.
    ASSERT_TRUE (factoryRoot.moveFileTo (setAside) || ! factoryRoot.exists());
    ASSERT_TRUE (factoryRoot.replaceWithText ("blocked"));

    Library library;
    // A failed installation costs the starter tables and nothing else: the core and the user's own
    // WAV are still listed.
    EXPECT_EQ (listedIds (library), (std::vector<juce::String> { "factory:core", "user:Mine.wav" }));

    // Clears the blocking file before the real folder returns to its name, so that later users of
    // this data root find the starter content again.
    factoryRoot.deleteFile();
    if (setAside.exists())
        setAside.moveFileTo (factoryRoot);
}

//==============================================================================
TEST_F (WavetableLibraryTest, FactoryCoreIsOneSharedBankThatNeedsNoDisk)
{
    Library first, second;
    // A value no load would produce, so the last check proves that a successful load leaves the
    // caller's error text alone.
    juce::String error = "untouched";
    const auto a = first.loadBank ("factory:core", error, true);
    const auto b = first.loadBank ("factory:core", error, true);
    // The same pointer from a second library shows that the core bank is shared across instances,
    // not cached per library.
    const auto c = second.loadBank ("factory:core", error, true);
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);
    EXPECT_EQ (a, c);
    EXPECT_EQ (a, orvel::WavetableBank::factoryCore());
    EXPECT_EQ (a->getNumFrames(), 4);
    EXPECT_EQ (error, "untouched");
}

TEST_F (WavetableLibraryTest, BanksAreSharedWhileHeldAndDecodedAgainAfterRelease)
{
    userFolder.createDirectory();
    const auto wav = userFolder.getChildFile ("Pad.wav");
    ASSERT_TRUE (writeTable (wav, 8));
    // Used as a probe throughout: a decode writes this file, so its presence or absence tells
    // whether one took place.
    const auto sidecar = sidecarFileFor (wav);

    Library library;
    juce::String error;
    auto bank = library.loadBank ("user:Pad.wav", error, true);
    ASSERT_NE (bank, nullptr) << error;
    EXPECT_EQ (bank->getName(), "Pad");
    EXPECT_EQ (bank->getNumFrames(), 8);
    EXPECT_TRUE (sidecar.existsAsFile());

    // Looked up after the load, because it is the load that replaces the default layout with the
    // analysed one.
    const auto entry = library.findEntry ("user:Pad.wav");
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (entry->analysed);
    EXPECT_EQ (entry->frames, 8);
    EXPECT_EQ (entry->frameSize, 2048);
    EXPECT_EQ (entry->sampleRate, 48000.0);
    EXPECT_GT (entry->confidence, 0.5f);

    // While held, a load is answered from the cache: nothing is decoded or written.
    sidecar.deleteFile();
    // The description was just deleted, so if it stayed missing after this load, nothing was
    // decoded.
    EXPECT_EQ (library.loadBank ("user:Pad.wav", error, true), bank);
    EXPECT_FALSE (sidecar.existsAsFile());

    // Watches the bank without owning it. Here bank is the one strong reference the test has, so
    // if the watch fails to expire, something inside the library owns the bank too.
    const std::weak_ptr<const orvel::WavetableBank> watch = bank;
    bank.reset();
    EXPECT_TRUE (watch.expired()); // the cache never keeps a bank alive

    bank = library.loadBank ("user:Pad.wav", error, true);
    ASSERT_NE (bank, nullptr);
    EXPECT_TRUE (sidecar.existsAsFile()); // decoded again, description refreshed

    // Another library finds the description and lists the layout without decoding.
    Library other;
    const auto listed = other.findEntry ("user:Pad.wav");
    ASSERT_NE (listed, nullptr);
    EXPECT_TRUE (listed->analysed);
    EXPECT_EQ (listed->frames, 8);
}

TEST_F (WavetableLibraryTest, StarterTablesLoadWithoutTouchingTheirDescriptionFiles)
{
    Library library;
    const auto entry = library.findEntry ("factory:starter:v1:Glass Harmonics.wav");
    ASSERT_NE (entry, nullptr);
    const auto sidecar = sidecarFileFor (entry->file);
    const auto before = fileText (sidecar);
    // Needed besides the text: rewriting the file with identical contents would leave the text
    // equal but move this time.
    const auto modified = sidecar.getLastModificationTime();

    juce::String error;
    const auto bank = library.loadBank (entry->id, error, true);
    ASSERT_NE (bank, nullptr) << error;
    EXPECT_EQ (bank->getNumFrames(), 32);
    EXPECT_EQ (fileText (sidecar), before);
    EXPECT_EQ (sidecar.getLastModificationTime(), modified);
}

TEST_F (WavetableLibraryTest, FailedLoadsNameTheReasonAndChangeNothing)
{
    userFolder.createDirectory();
    const auto gone = userFolder.getChildFile ("Gone.wav");
    ASSERT_TRUE (writeTable (gone, 1));
    // Carries a WAV's name, so the scan lists it; the failure shows up only when it is decoded.
    userFolder.getChildFile ("Noise.wav").replaceWithText ("this is not audio at all");

    Library library;
    const auto before = listedIds (library);
    // Removed after the library has listed it. The entry is then stale, and loading it must report
    // the same message as an id that was never listed.
    ASSERT_TRUE (gone.deleteFile());

    struct Case
    {
        const char* id;
        const char* message;
    };
    for (const auto& c : { Case { "user:Missing.wav", "Wavetable is not present in the library." },
                           Case { "user:Gone.wav", "Wavetable is not present in the library." },
                           Case { "user:Noise.wav", "WAV decoder could not open the file." } })
    {
        juce::String error;
        EXPECT_EQ (library.loadBank (c.id, error, true), nullptr) << c.id;
        EXPECT_EQ (error, c.message) << c.id;
    }

    // A failed load does not edit the list: even Gone.wav, whose file no longer exists, keeps its
    // entry until something rescans.
    EXPECT_EQ (listedIds (library), before);
    EXPECT_FALSE (library.findEntry ("user:Noise.wav")->analysed);
    // No description may be written for a file that could not be decoded, or a later scan would
    // list it as analysed.
    EXPECT_FALSE (sidecarFileFor (userFolder.getChildFile ("Noise.wav")).exists());
}

//==============================================================================
TEST_F (WavetableLibraryTest, DescriptionFileHasTheExactText)
{
    userFolder.createDirectory();
    const auto wav = userFolder.getChildFile ("Cycle.wav");
    ASSERT_TRUE (writeWav (wav, { cycles (1) }));

    juce::String error;
    // Success is recognised by the id; the error text is printed if it does not match.
    const auto entry = Library::analyseUserWav (wav, true, error);
    ASSERT_EQ (entry.id, "user:Cycle.wav") << error;

    // Pins attribute order, line wrapping and carriage returns. The long confidence is the float
    // 0.92 widened to double: the nearest float is slightly above 0.92, and the extra digits show
    // it.
    EXPECT_EQ (fileText (sidecarFileFor (wav)),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<OrvelWavetable version=\"2\" frameSize=\"2048\" sourceFrames=\"1\" frames=\"1\" sampleRate=\"48000.0\"\r\n"
               "                confidence=\"0.9200000166893005\" sampledAudio=\"0\"/>\r\n");
}

TEST_F (WavetableLibraryTest, DescriptionFileReaderRules)
{
    userFolder.createDirectory();
    const auto wav = userFolder.getChildFile ("Described.wav");
    const auto sidecar = sidecarFileFor (wav);
    EXPECT_EQ (sidecar.getFileName(), "Described.orvelwt");

    // The layout fields are compared only where read is true; rows that must be refused fill them
    // with zeros.
    struct Case
    {
        const char* text;
        bool read;
        int frameSize, sourceFrames, frames;
        bool sampledAudio;
    };
    // The third row shows how lenient the reader is: the tag's case is ignored, " +512abc" reads
    // as 512, " yes" as true, and absent frame counts become 1. Versions 1 and 2 and a missing
    // version are read, while 3 is refused. Numbers out of range refuse the whole description
    // instead of being clamped.
    const Case cases[] {
        { R"(<OrvelWavetable version="2" frameSize="256" sourceFrames="40" frames="40" sampleRate="44100.0" confidence="0.5" sampledAudio="0"/>)", true, 256, 40, 40, false },
        { R"(<OrvelWavetable frameSize="1024" sourceFrames="3" frames="3"/>)", true, 1024, 3, 3, false }, // no version: read
        { R"(<orvelWAVETABLE version="1" frameSize=" +512abc" sampledAudio=" yes"/>)", true, 512, 1, 1, true },
        { R"(<OrvelWavetable version="3" frameSize="256"/>)", false, 0, 0, 0, false },
        { R"(<Wavetable version="2" frameSize="256"/>)", false, 0, 0, 0, false },
        { R"(not xml at all)", false, 0, 0, 0, false },
        // Layouts no analysis produces: a view would divide by them.
        { R"(<OrvelWavetable version="2" frameSize="0" frames="1"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" frameSize="-2048"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" frames="0"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" sourceFrames="-4"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" frames="100000" sourceFrames="100000"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" sampleRate="-48000"/>)", false, 0, 0, 0, false },
        { R"(<OrvelWavetable version="2" confidence="nan"/>)", false, 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (sidecar.replaceWithText (c.text));
        Library::Entry entry;
        // A marker that no row contains. If a refused description had been copied in part before
        // the refusal, the 7 would be gone.
        entry.frameSize = 7;
        entry.analysed = false;
        EXPECT_EQ (readWavetableSidecar (wav, entry), c.read);
        if (c.read)
        {
            EXPECT_TRUE (entry.analysed);
            EXPECT_EQ (entry.frameSize, c.frameSize);
            EXPECT_EQ (entry.sourceFrames, c.sourceFrames);
            EXPECT_EQ (entry.frames, c.frames);
            EXPECT_EQ (entry.sampledAudio, c.sampledAudio);
        }
        else
        {
            EXPECT_FALSE (entry.analysed);
            EXPECT_EQ (entry.frameSize, 7);
        }
    }

    // A rejected description leaves the WAV listed on its defaults; loading it writes a good one.
    ASSERT_TRUE (writeTable (wav, 4));
    // The WAV now exists and has 4 frames, but its description claims none, so the two disagree
    // until a load repairs it.
    ASSERT_TRUE (sidecar.replaceWithText (R"(<OrvelWavetable version="2" frameSize="0" frames="0"/>)"));
    Library library;
    ASSERT_NE (library.findEntry ("user:Described.wav"), nullptr);
    EXPECT_FALSE (library.findEntry ("user:Described.wav")->analysed);
    juce::String error;
    ASSERT_NE (library.loadBank ("user:Described.wav", error, true), nullptr);
    // Reads the file directly into a fresh entry, so the check covers what is on disk and not what
    // the library remembers.
    Library::Entry reread;
    ASSERT_TRUE (readWavetableSidecar (wav, reread));
    EXPECT_EQ (reread.frames, 4);
    EXPECT_EQ (reread.frameSize, 2048);
}

//==============================================================================
TEST_F (WavetableLibraryTest, DeletingTakesOnlyUserTables)
{
    userFolder.createDirectory();
    const auto wav = userFolder.getChildFile ("Old.wav");
    ASSERT_TRUE (writeTable (wav, 2));
    Library library;
    juce::String error;
    // Loading first creates the description file, so the deletion below has two files to deal
    // with.
    ASSERT_NE (library.loadBank ("user:Old.wav", error, true), nullptr);
    ASSERT_TRUE (sidecarFileFor (wav).existsAsFile());

    // Factory tables and unknown user ids are refused with the same text.
    for (const char* id : { "factory:core", "factory:starter:v1:Pulse Width.wav", "user:Unknown.wav" })
    {
        // Without this, the message of the previous id could satisfy the next comparison.
        error.clear();
        EXPECT_FALSE (library.deleteUserWavetable (id, error)) << id;
        EXPECT_EQ (error, "Only user wavetables can be deleted.");
    }

    // A WAV already gone from disk still deletes, with its description.
    ASSERT_TRUE (wav.deleteFile());
    EXPECT_TRUE (library.deleteUserWavetable ("user:Old.wav", error));
    EXPECT_FALSE (sidecarFileFor (wav).exists());
    EXPECT_EQ (library.findEntry ("user:Old.wav"), nullptr);
}

TEST_F (WavetableLibraryTest, DeletedTableIsNotServedFromTheCacheToANewFileOfTheSameName)
{
    userFolder.createDirectory();
    ASSERT_TRUE (writeTable (userFolder.getChildFile ("Swap.wav"), 3));
    Library library;
    juce::String error;
    // Must stay held to the end. The cache does not keep banks alive, so without this reference
    // the old bank would be gone and the test would prove nothing.
    const auto held = library.loadBank ("user:Swap.wav", error, true);
    ASSERT_NE (held, nullptr);

    ASSERT_TRUE (library.deleteUserWavetable ("user:Swap.wav", error));
    ASSERT_TRUE (writeTable (scratch.getChildFile ("Swap.wav"), 5));
    // Deleting freed the name, so the import gets the same id again. The frame counts, 3 before
    // and 5 after, tell the banks apart.
    ASSERT_TRUE (library.importWav (scratch.getChildFile ("Swap.wav")).ok);

    const auto fresh = library.loadBank ("user:Swap.wav", error, true);
    ASSERT_NE (fresh, nullptr);
    EXPECT_NE (fresh, held);
    EXPECT_EQ (fresh->getNumFrames(), 5);
    EXPECT_EQ (held->getNumFrames(), 3); // the old holder keeps playing its bank
}

//==============================================================================
TEST_F (WavetableLibraryTest, ImportCopiesUnderAFreeNameAndNeverReplaces)
{
    const auto pad = scratch.getChildFile ("Pad.wav");
    ASSERT_TRUE (writeWav (pad, { cycles (1) }));

    Library library;
    const auto first = library.importWav (pad);
    ASSERT_TRUE (first.ok) << first.message;
    EXPECT_EQ (first.id, "user:Pad.wav");
    // The stored confidence of 0.92 is shown as a whole percentage.
    EXPECT_EQ (first.message, "Imported Pad - 1 frames x 2048 samples (confidence 92%).");

    // The same source again, while its first copy exists: a number starting at 2 is added to the
    // name, and the first entry stays.
    const auto second = library.importWav (pad);
    ASSERT_TRUE (second.ok);
    EXPECT_EQ (second.id, "user:Pad2.wav");
    EXPECT_NE (library.findEntry ("user:Pad.wav"), nullptr);
    EXPECT_NE (library.findEntry ("user:Pad2.wav"), nullptr);

    // A name ending in a digit gets an underscore; an upper-case extension is accepted.
    const auto numbered = scratch.getChildFile ("Pad 1.WAV");
    ASSERT_TRUE (writeTable (numbered, 3));
    ASSERT_TRUE (library.importWav (numbered).ok);
    // Without the underscore, a 2 appended to "Pad 1" would read as "Pad 12".
    const auto again = library.importWav (numbered);
    ASSERT_TRUE (again.ok);
    EXPECT_EQ (again.id, "user:Pad 1_2.wav");

    // Also shows that the copy of "Pad 1.WAV" gets a lower-case extension, and that no staging
    // file remains after a finished import.
    EXPECT_EQ (userFileNames().joinIntoString ("|"),
               "Pad 1.orvelwt|Pad 1.wav|Pad 1_2.orvelwt|Pad 1_2.wav|Pad.orvelwt|Pad.wav|Pad2.orvelwt|Pad2.wav");
    EXPECT_TRUE (pad.existsAsFile()); // the source is left alone
}

TEST_F (WavetableLibraryTest, ImportingAFileOfTheLibraryRefreshesItInPlace)
{
    userFolder.createDirectory();
    const auto wav = userFolder.getChildFile ("Here.wav");
    ASSERT_TRUE (writeTable (wav, 4));

    Library library;
    // The source already lies in the user folder. Treating it as foreign would leave a second copy
    // named Here2.wav; what is wanted is a description beside the original.
    const auto result = library.importWav (wav);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.id, "user:Here.wav");
    EXPECT_EQ (userFileNames().joinIntoString ("|"), "Here.orvelwt|Here.wav");
    EXPECT_TRUE (library.findEntry ("user:Here.wav")->analysed);
}

TEST_F (WavetableLibraryTest, ImportMessagesAndCleanUp)
{
    Library library;
    userFolder.createDirectory();

    EXPECT_EQ (library.importWav (scratch.getChildFile ("Absent.wav")).message, "File does not exist.");
    const auto text = scratch.getChildFile ("table.aif");
    // The extension is judged before the contents, so this one-byte file gets the advice about
    // file type, not a decoder error.
    text.replaceWithText ("x");
    EXPECT_EQ (library.importWav (text).message, "Choose a WAV file to import a wavetable or create a source region.");

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    };
    // The sizes set the message. Truncated.wav declares 20000 bytes, or 10000 samples, and holds
    // 600 bytes. Huge.wav declares 2^24 + 1 samples with 64 bytes present, so its length has to be
    // judged from the header. The 19 for NotAudio.wav is the text's length without the terminator.
    const Case cases[] {
        { "NotAudio.wav", juce::MemoryBlock ("plain text, no RIFF", 19), "WAV decoder could not open the file." },
        { "Empty.wav", rawWav (1, 16, 1, 0, 0), "WAV file contains no audio samples." },
        { "Truncated.wav", rawWav (1, 16, 1, 20000, 600), "Could not decode WAV audio data." },
        { "Huge.wav", rawWav (1, 8, 1, (1u << 24) + 1u, 64), "WAV is too long for the wavetable importer (maximum about 16 million samples)." },
        { "NoChannels.wav", rawWav (0, 16, 1, 4096, 4096), "WAV file declares no audio channels." },
        { "Adpcm.wav", rawWav (1, 4, 2, 4096, 4096), "WAV format not supported: Microsoft ADPCM. Use 8, 16, 24 or 32-bit PCM, or 32-bit float." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = scratch.getChildFile (c.name);
        ASSERT_TRUE (source.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto result = library.importWav (source);
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.id.isEmpty());
        EXPECT_EQ (result.message, c.message);
        // Checked after every case, so a leftover copy or description is blamed on the file that
        // caused it.
        EXPECT_TRUE (userFileNames().isEmpty()) << userFileNames().joinIntoString ("|");
    }
    // Compares the list in memory with that of a new library scanning the disk, which would expose
    // an entry left behind by a failed import.
    EXPECT_EQ (listedIds (library).size(), Library().getEntries().size());
}

// The framework's reader never finishes a frame larger than its buffer, and
// passes depths it cannot decode as silence or as uninitialised memory. The
// header check refuses them, whether the WAV is imported or named by a state.
TEST_F (WavetableLibraryTest, WavsTheReaderCannotDecodeAreRefusedByTheirHeader)
{
    // The ending shared by the messages about unsupported formats.
    const juce::String use (". Use 8, 16, 24 or 32-bit PCM, or 32-bit float.");
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        juce::String message;
    };
    // The channel limits share one bound of 5760 bytes per frame: 2880 * 2, 1920 * 3 and 1440 * 4.
    // Each of the first three rows has one channel too many; 2881 * 2 is 5762. The last row passes
    // a block size of 2 where 16-bit stereo needs 4.
    const Case cases[] {
        { "16-bit, 2881 channels", rawWav (2881, 16, 1, 2881 * 2 * 4, 2881 * 2 * 4),
          "WAV file has too many channels: 2881 at 16 bits; at most 2880 can be read." },
        { "24-bit, 1921 channels", rawWav (1921, 24, 1, 1921 * 3 * 4, 1921 * 3 * 4),
          "WAV file has too many channels: 1921 at 24 bits; at most 1920 can be read." },
        { "32-bit float, 1441 channels", rawWav (1441, 32, 3, 1441 * 4 * 4, 1441 * 4 * 4),
          "WAV file has too many channels: 1441 at 32 bits; at most 1440 can be read." },
        { "12-bit PCM", rawWav (1, 12, 1, 4096, 4096), "WAV format not supported: 12-bit PCM" + use },
        { "20-bit PCM", rawWav (2, 20, 1, 4000, 4000), "WAV format not supported: 20-bit PCM" + use },
        { "64-bit float", rawWav (1, 64, 3, 4096, 4096), "WAV format not supported: 64-bit float" + use },
        { "16-bit float", rawWav (1, 16, 3, 4096, 4096), "WAV format not supported: 16-bit float" + use },
        { "mu-law", rawWav (1, 8, 7, 4096, 4096), "WAV format not supported: mu-law" + use },
        { "unknown tag", rawWav (1, 16, 0x1234, 4096, 4096), "WAV format not supported: format tag 0x1234" + use },
        { "1 Hz", rawWav (1, 16, 1, 4096, 4096, 1), "WAV sample rate of 1 Hz is outside the readable range of 1,000 to 1,536,000 Hz." },
        { "999 Hz", rawWav (1, 16, 1, 4096, 4096, 999), "WAV sample rate of 999 Hz is outside the readable range of 1,000 to 1,536,000 Hz." },
        { "1536001 Hz", rawWav (1, 16, 1, 4096, 4096, 1536001),
          "WAV sample rate of 1536001 Hz is outside the readable range of 1,000 to 1,536,000 Hz." },
        { "2^31 Hz", rawWav (1, 16, 1, 4096, 4096, 0x80000000u),
          "WAV sample rate of 2147483648 Hz is outside the readable range of 1,000 to 1,536,000 Hz." },
        { "block size that lies", rawWav (2, 16, 1, 4096, 4096, 48000, 2),
          "WAV file is damaged: its block size does not match its channels and bit depth." },
    };

    userFolder.createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto source = scratch.getChildFile ("Evil.wav");
        ASSERT_TRUE (source.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // A new library for each row, so nothing remembered about the previous Evil.wav can affect
        // this one.
        Library library;
        const auto result = library.importWav (source);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.message, c.message);
        EXPECT_TRUE (userFileNames().isEmpty()) << userFileNames().joinIntoString ("|");

        // The same file named by a saved state or a preset.
        ASSERT_TRUE (source.copyFileTo (userFolder.getChildFile ("Evil.wav")));
        // The copy bypassed the importer, so the library has to scan before it knows the id.
        // Otherwise the load would fail as not present and never reach the header check.
        library.rescan();
        juce::String error;
        EXPECT_EQ (library.loadBank ("user:Evil.wav", error, true), nullptr);
        EXPECT_EQ (error, c.message);
        // The next row expects an empty user folder after its import.
        userFolder.getChildFile ("Evil.wav").deleteFile();
    }
}

// The counterpart of the refusals above: values exactly on a limit must still decode.
TEST_F (WavetableLibraryTest, HeaderCheckAcceptsTheLimitsItself)
{
    // The most channels a 16-bit frame may have; all but the first two are ignored.
    const auto widest = scratch.getChildFile ("Widest.wav");
    // 64 frames of 5760 bytes, the widest frame allowed at this depth.
    const auto bytes = rawWav (2880, 16, 1, 2880 * 2 * 64, 2880 * 2 * 64);
    ASSERT_TRUE (widest.replaceWithData (bytes.getData(), bytes.getSize()));
    std::vector<float> samples;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (Library::decodeWav (widest, samples, rate, error)) << error;
    // One value per frame whatever the channel count: the output is mono.
    ASSERT_EQ (samples.size(), 64u);
    // Both mixed channels hold 0x4040, so their average is that same value, about 0.502.
    for (const auto sample : samples)
        EXPECT_EQ (sample, (float) 0x4040 / 32768.0f);

    // Both ends of the readable range belong to it.
    for (const juce::uint32 edgeRate : { 1000u, 1536000u })
    {
        const auto file = scratch.getChildFile ("rate.wav");
        const auto wav = rawWav (1, 16, 1, 4096, 4096, edgeRate);
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
        EXPECT_TRUE (Library::decodeWav (file, samples, rate, error)) << error;
        EXPECT_EQ (rate, (double) edgeRate);
    }
}

// An import cut short (the host killed while it runs) must leave nothing the
// library would list: the copy is analysed under a name that is not a WAV's.
TEST_F (WavetableLibraryTest, AnInterruptedImportLeavesNoTable)
{
    const auto source = scratch.getChildFile ("Long.wav");
    {
        // 2^24 one-byte samples are also the most the importer takes. The enclosing block frees
        // this buffer before the process is forked.
        const auto bytes = rawWav (1, 8, 1, 1u << 24, 1u << 24); // long enough to be caught half-way
        ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    userFolder.createDirectory();
    Library library;

    // The child gets its own copy of the library and works on the same folder, so killing it stops
    // an import at an arbitrary point without harming the test process.
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child then leaves through _exit, which skips destructors and exit handlers;
        // otherwise the fixture's clean-up and the rest of the test run would happen twice.
        library.importWav (source);
        ::_exit (0);
    }

    bool sawFile = false;
    // Waits until the import has created something, looking every 200 microseconds. 20000 rounds
    // make at least 4 seconds before it gives up.
    for (int i = 0; i < 20000 && ! sawFile; ++i)
    {
        sawFile = ! userFolder.findChildFiles (juce::File::findFiles, false, "*").isEmpty();
        if (! sawFile)
            ::usleep (200);
    }
    ::kill (child, SIGKILL);
    // Collects the killed child, so it can no longer write to the folder while the test reads it.
    int status = 0;
    ::waitpid (child, &status, 0);
    // Asserted only now, so that a failure cannot leave the child running.
    ASSERT_TRUE (sawFile);

    // Whatever the child left must bear a staging name, since that is what keeps the scan from
    // listing half a table.
    for (const auto& name : userFileNames())
        EXPECT_TRUE (orvel::content::StagedFile::isStagedName (name)) << name;
    library.rescan();
    for (const auto& entry : library.getEntries())
        EXPECT_NE (entry.kind, Library::userKind) << entry.id;
}

// What a killed import leaves goes at the next import or scan of the folder;
// a staging that still lives, one only just made, and every file that is
// not a staged file stay, whatever they are called.
TEST_F (WavetableLibraryTest, StagedFilesLeftBehindAreRemovedAndNothingElse)
{
    using orvel::content::StagedFile;
    userFolder.createDirectory();
    // Old enough to count as abandoned; a file only just made has to survive because another
    // import may still be using it.
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);
    // Creates a file with the given name and, if old is set, moves its time back so that its age
    // no longer protects it.
    const auto leave = [&] (const juce::String& name, bool old) {
        const auto file = userFolder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("left"));
        if (old)
        {
            EXPECT_TRUE (file.setLastModificationTime (longAgo));
        }
        return file;
    };

    // A staging still in progress. Its file is made old on purpose, so that only its being alive
    // can save it.
    auto live = std::make_unique<StagedFile> (userFolder);
    ASSERT_TRUE (live->isValid());
    EXPECT_TRUE (StagedFile::isStagedName (live->getFile().getFileName())) << live->getFile().getFileName();
    ASSERT_TRUE (live->getFile().setLastModificationTime (longAgo));

    // An old table outside the folder, reached through a link with a fitting staging name. Neither
    // the link nor its target may be removed.
    const auto outside = scratch.getChildFile ("kept.wav");
    ASSERT_TRUE (writeTable (outside, 1));
    ASSERT_TRUE (outside.createSymbolicLink (userFolder.getChildFile (".staging_temp1234.partial"), false));
    ASSERT_TRUE (outside.setLastModificationTime (longAgo));
    // A directory whose name fits as well; the clean-up must take files alone.
    ASSERT_TRUE (userFolder.getChildFile (".staging_tempab.partial").createDirectory());

    // This and the next are the two to be removed: old, regular files with lower-case hexadecimal
    // digits between prefix and extension.
    leave (".staging_tempdeadbeef.partial", true);
    leave (".staging_temp3.partial", true);
    // After the first, each name misses the pattern in one way or more: upper-case digits, no
    // digits, a letter that is not hexadecimal, no leading dot, a further extension, or no prefix
    // at all.
    const juce::StringArray kept { ".staging_temp77.partial", // only just made
                                   ".staging_tempDEAD.partial", ".staging_temp.partial", ".staging_temp12x.partial",
                                   "staging_temp12.partial", ".staging_temp12.partial.wav", "Mine.partial" };
    // Index 0 alone stays new. The others are made old, so it is their names that have to protect
    // them.
    for (int i = 0; i < kept.size(); ++i)
        leave (kept[i], i > 0);

    const auto source = scratch.getChildFile ("New.wav");
    ASSERT_TRUE (writeTable (source, 2));
    Library library;
    ASSERT_TRUE (library.importWav (source).ok);

    // The two removed names are absent by design, and the directory is absent because
    // userFileNames lists files. Sorting by case matches the order that function returns.
    auto expected = kept;
    expected.addArray ({ live->getFile().getFileName(), ".staging_temp1234.partial", "New.wav", "New.orvelwt" });
    expected.sort (false);
    EXPECT_EQ (userFileNames(), expected);
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (userFolder.getChildFile (".staging_tempab.partial").isDirectory());

    // Once its staging ends, the live one's file is gone with it; a file left
    // since then goes at the next scan.
    const auto liveName = live->getFile().getFileName();
    // The name was copied first, because the object that knows it ends here and takes its file
    // along.
    live.reset();
    leave (".staging_temp5.partial", true);
    library.rescan();
    library.getEntries();
    // The file made two steps earlier needs no removal here: it was never added, and the scan must
    // already have deleted it.
    expected.removeString (liveName);
    EXPECT_EQ (userFileNames(), expected);
}

// Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does here,
// so code that trusted the name would hang the host.
TEST_F (WavetableLibraryTest, AFifoNamedLikeAWavIsRefusedWithoutBlocking)
{
    const auto fifo = scratch.getChildFile ("Pipe.wav");
    ASSERT_TRUE (orvel::test::makeFifo (fifo));
    Library library;
    // The import runs inside the helper, which reports whether it came back without waiting on the
    // pipe.
    EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (fifo, [&] { EXPECT_FALSE (library.importWav (fifo).ok); }));
    EXPECT_TRUE (userFileNames().isEmpty()) << userFileNames().joinIntoString ("|");

    std::vector<float> samples;
    double rate = 0.0;
    juce::String error;
    // The decoder is tried on its own too, since it can be called without the importer's checks in
    // front of it.
    EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (fifo, [&] {
        EXPECT_FALSE (Library::decodeWav (fifo, samples, rate, error));
    }));

    // In the user folder, in place of a description file.
    userFolder.createDirectory();
    ASSERT_TRUE (writeTable (userFolder.getChildFile ("Pad.wav"), 2));
    const auto sidecar = userFolder.getChildFile ("Pad.orvelwt");
    ASSERT_TRUE (orvel::test::makeFifo (sidecar));
    // A scan reads descriptions, so this path has to refuse the pipe by itself.
    EXPECT_TRUE (orvel::test::returnsWithoutWaitingOnFifo (sidecar, [&] { library.rescan(); }));
    // The unusable description costs the WAV its layout, not its place in the list.
    ASSERT_NE (library.findEntry ("user:Pad.wav"), nullptr);
    EXPECT_FALSE (library.findEntry ("user:Pad.wav")->analysed);
}

TEST_F (WavetableLibraryTest, ImportOfARecordingSaysItIsScanned)
{
    const auto source = scratch.getChildFile ("Take.wav");
    // 6000 samples is the length that the layout analysis takes for a recording, as no frame size
    // divides it suitably.
    std::vector<float> take (6000);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = (float) std::sin (0.05 * (double) i);
    ASSERT_TRUE (writeWav (source, { take }));

    Library library;
    const auto result = library.importWav (source);
    ASSERT_TRUE (result.ok);
    // For a recording the message explains the scan in place of a confidence, which would be zero.
    EXPECT_EQ (result.message, "Imported Take - 3 frames x 2048 samples (audio scan; WT POS scans the recording).");
    EXPECT_TRUE (library.findEntry ("user:Take.wav")->sampledAudio);
}

//==============================================================================
TEST_F (WavetableLibraryTest, DecoderMixesTheFirstTwoChannelsAndReadsEverySampleFormat)
{
    // Averaged with the right channel, these give (0.5 + 0.25) / 2 = 0.375, then 0, 0 and 0.25.
    const std::vector<float> left { 0.5f, -0.25f, 1.0f, 0.0f };
    const std::vector<float> right { 0.25f, 0.25f, -1.0f, 0.5f };
    // Loud enough to show up if mixed in: averaging four channels would turn the first sample into
    // 0.6875.
    const std::vector<float> loud { 1.0f, 1.0f, 1.0f, 1.0f };

    struct Case
    {
        std::vector<std::vector<float>> channels;
        int bits;
        std::vector<float> expected;
        float tolerance;
    };
    // The tolerance is one step of the sample format, since 1.0 lies just beyond the largest
    // integer sample. The 32-bit row is floating point and must match exactly.
    const Case cases[] {
        { { left }, 16, left, 1.0f / 32768.0f },
        { { left, right }, 16, { 0.375f, 0.0f, 0.0f, 0.25f }, 1.0f / 32768.0f },
        { { left, right, loud, loud }, 24, { 0.375f, 0.0f, 0.0f, 0.25f }, 1.0f / 8388608.0f }, // channels 3 and 4 ignored
        { { left, right }, 32, { 0.375f, 0.0f, 0.0f, 0.25f }, 0.0f },                       // floating point
        { { left }, 8, left, 1.0f / 128.0f },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        const auto file = scratch.getChildFile ("decode" + juce::String (n++) + ".wav");
        ASSERT_TRUE (writeWav (file, c.channels, 44100.0, c.bits));
        std::vector<float> samples;
        double rate = 0.0;
        juce::String error;
        ASSERT_TRUE (Library::decodeWav (file, samples, rate, error)) << error;
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (samples.size(), c.expected.size());
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR (samples[i], c.expected[i], c.tolerance) << i;
    }
}

// The bad values are replaced one by one: neighbours keep their values and the length does not
// change. A NaN left in place would fail the comparison, as it equals nothing.
TEST_F (WavetableLibraryTest, DecoderTurnsNonFiniteFloatSamplesIntoSilence)
{
    const auto file = scratch.getChildFile ("nan.wav");
    const std::vector<float> bad { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f };
    ASSERT_TRUE (writeWav (file, { bad }, 48000.0, 32));

    std::vector<float> samples;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (Library::decodeWav (file, samples, rate, error));
    EXPECT_EQ (samples, (std::vector<float> { 0.5f, 0.0f, 0.0f, -0.5f }));
}

// The framework's WAV reader allocates whatever a metadata chunk claims; a WAV
// whose chunk sizes lie is refused before it reads anything.
TEST_F (WavetableLibraryTest, DecoderRefusesWavsWhoseChunkSizesLie)
{
    // A valid file as the base, so that a refusal below can come only from what is added to it.
    const auto honest = scratch.getChildFile ("honest.wav");
    ASSERT_TRUE (writeWav (honest, { std::vector<float> (64, 0.25f) }, 48000.0, 16));
    juce::MemoryBlock base;
    ASSERT_TRUE (honest.loadFileAsData (base));

    // Appends a chunk that claims one size and holds another. With fixRiff the outer size grows to
    // cover it; without, the chunk lies beyond the declared end of the file.
    const auto withChunk = [&base] (const char* tag, uint32_t claimed, size_t present, bool fixRiff) {
        juce::MemoryBlock bytes (base);
        bytes.append (tag, 4);
        const auto length = juce::ByteOrder::swapIfBigEndian (claimed);
        bytes.append (&length, 4);
        juce::MemoryBlock body (present, true);
        bytes.append (body.getData(), body.getSize());
        if (fixRiff)
        {
            // The outer size excludes the 8 bytes of its own tag and length, and is stored at
            // offset 4.
            const auto riff = juce::ByteOrder::swapIfBigEndian ((uint32_t) (bytes.getSize() - 8));
            bytes.copyFrom (&riff, 4, 4);
        }
        return bytes;
    };

    // The LIST chunk is really present in full, 2 bytes over 1 MiB, so it is refused for its size
    // alone. The same small cue chunk is accepted inside and outside the RIFF, while one claiming
    // 100 bytes with 16 present is refused.
    const struct
    {
        const char* label;
        juce::MemoryBlock bytes;
        bool accepted;
    } cases[] {
        { "small cue chunk", withChunk ("cue ", 4, 4, true), true },
        { "cue chunk claiming 2 GB", withChunk ("cue ", 0x7fffffffu, 16, true), false },
        { "metadata chunk over 1 MiB", withChunk ("LIST", (1u << 20) + 2u, (1u << 20) + 2u, true), false },
        { "bytes after the RIFF end", withChunk ("cue ", 4, 4, false), true },
        { "metadata chunk cut off", withChunk ("cue ", 100, 16, true), false },
        // A recording cut short: the decoder reads what is there.
        { "RIFF size past the end", [&base] {
              juce::MemoryBlock bytes (base);
              // The true value would be the file size minus 8, so adding 92 claims 100 bytes that
              // are not there.
              const auto riff = juce::ByteOrder::swapIfBigEndian ((uint32_t) (bytes.getSize() + 92));
              bytes.copyFrom (&riff, 4, 4);
              return bytes;
          }(), true },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.getChildFile ("case.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        std::vector<float> samples;
        double rate = 0.0;
        juce::String error;
        EXPECT_EQ (Library::decodeWav (file, samples, rate, error), c.accepted) << c.label;
        if (! c.accepted)
        {
            // A lying chunk gives the same message as a file that is not audio.
            EXPECT_EQ (error, "WAV decoder could not open the file.") << c.label;
        }
    }
}

TEST_F (WavetableLibraryTest, DecoderTakesExactlyTheLargestInput)
{
    // 8-bit mono keeps the file at 16 MiB.
    const auto largest = scratch.getChildFile ("largest.wav");
    {
        // One byte per sample, so 2^24 samples, or 16,777,216; the limit itself is still allowed.
        const auto bytes = rawWav (1, 8, 1, 1u << 24, 1u << 24);
        ASSERT_TRUE (largest.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    std::vector<float> samples;
    double rate = 0.0;
    juce::String error;
    ASSERT_TRUE (Library::decodeWav (largest, samples, rate, error)) << error;
    EXPECT_EQ (samples.size(), (size_t) 1 << 24);

    const auto tooLong = scratch.getChildFile ("too long.wav");
    {
        // One sample more, this time with the data fully present, so the refusal cannot be put
        // down to a short file.
        const auto bytes = rawWav (1, 8, 1, (1u << 24) + 1u, (1u << 24) + 1u);
        ASSERT_TRUE (tooLong.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    Library library;
    const auto result = library.importWav (tooLong);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "WAV is too long for the wavetable importer (maximum about 16 million samples).");
    EXPECT_TRUE (userFileNames().isEmpty());
}

TEST (WavetableIds, UserIdsAndFileNameMatching)
{
    // The name is compared only for valid ids; the other rows carry an empty one as filler.
    struct Case
    {
        const char* id;
        bool valid;
        const char* fileName;
    };
    // The prefix must match exactly, while the extension may be in any case and a bare ".wav" is
    // enough. Both kinds of slash are refused, so an id names a file directly in the user folder
    // and cannot lead out of it.
    for (const auto& c : { Case { "user:Pad.wav", true, "Pad.wav" }, Case { "user:Pad.WaV", true, "Pad.WaV" },
                           Case { "user:.wav", true, ".wav" }, Case { "user:", false, "" }, Case { "user:wav", false, "" },
                           Case { "user:sub/Pad.wav", false, "" }, Case { "user:sub\\Pad.wav", false, "" },
                           Case { "user:Pad.aif", false, "" }, Case { "User:Pad.wav", false, "" },
                           Case { "factory:core", false, "" } })
    {
        juce::String name;
        EXPECT_EQ (parseUserWavetableId (c.id, name), c.valid) << c.id;
        if (c.valid)
        {
            EXPECT_EQ (name, c.fileName);
        }
    }

    // This match ignores ASCII case, unlike the library's own lookup of ids. It still demands a
    // valid id and a plain file name.
    EXPECT_TRUE (userWavetableFileNameMatches ("user:pad.wav", "PAD.WAV"));
    EXPECT_FALSE (userWavetableFileNameMatches ("user:pad.wav", "pad2.wav"));
    EXPECT_FALSE (userWavetableFileNameMatches ("user:pad.wav", "x/pad.wav"));
    EXPECT_FALSE (userWavetableFileNameMatches ("user:pad.wav", ""));
    EXPECT_FALSE (userWavetableFileNameMatches ("user:pad.aif", "pad.aif"));
    // Only ASCII letters fold.
    EXPECT_FALSE (userWavetableFileNameMatches (juce::String (juce::CharPointer_UTF8 ("user:\xc3\xa9.wav")),
                                                juce::String (juce::CharPointer_UTF8 ("\xc3\x89.wav"))));
    // The directory is dropped and the extension keeps its case, so the id names the file as it is
    // on disk.
    EXPECT_EQ (userWavetableIdFor (juce::File ("/a/b/Pad 2.WAV")), "user:Pad 2.WAV");
}

namespace
{
// A WAV the decoder refuses from its header is refused before the library is
// touched: nothing of a gigabyte-sized file is copied first.
TEST_F (WavetableLibraryTest, AFileRefusedByItsHeaderIsNeverCopied)
{
    // A sparse 1 GiB WAV whose header declares far more samples than the limit.
    const auto huge = scratch.getChildFile ("Huge Recording.wav");
    {
        constexpr juce::int64 size = (juce::int64) 1 << 30;
        // Declares 2^30 - 44 bytes, about 537 million 16-bit samples against a limit of about 16.8
        // million. Only the header is written here.
        const auto header = rawWav (1, 16, 1, (juce::uint32) (size - 44), 0);
        ASSERT_TRUE (huge.replaceWithData (header.getData(), header.getSize()));
        // Extending the file this way makes its size agree with the header without writing a
        // gigabyte; the gap reads as zeros.
        ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) size), 0);
    }
    // The user folder cannot be made: an import that went as far as copying
    // would say so instead of naming what is wrong with the file.
    userFolder.deleteRecursively();
    // An ordinary file now holds the folder's name, so creating the directory has to fail.
    ASSERT_TRUE (userFolder.replaceWithText ("in the way"));

    Library library;
    const auto result = library.importWav (huge);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "WAV is too long for the wavetable importer (maximum about 16 million samples).");
    // The obstacle is unchanged, so the refused import did not try to clear the way.
    EXPECT_EQ (userFolder.loadFileAsString(), "in the way");

    // A file whose header passes still goes as far as the folder.
    const auto fine = scratch.getChildFile ("Fine.wav");
    // The control case: 2048 samples with a good header. It reaches the blocked folder and reports
    // it, which proves that the obstacle would have shown in the first import too.
    const auto bytes = rawWav (1, 16, 1, 4096, 4096);
    ASSERT_TRUE (fine.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (library.importWav (fine).message, "Cannot create the user wavetable directory.");
}
} // namespace
