/*
 * Drives the file-writing functions against a real folder and the byte-limiting helper on plain
 * strings. Each fixture test gets a fresh folder, writes targets in it, then checks the target's
 * content and often the folder's listing too, since a stray temporary shows only in the listing.
 * One test sets a reader thread against repeated replacement, so that a half-written or briefly
 * absent target would be caught. The byte-limit test needs no folder and so stands outside the
 * fixture.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace
{
using orvel::platform::writeTextFileAtomically;

struct AtomicFileTest : ::testing::Test
{
    // Supplies only an unused path in the temporary folder; SetUp makes a directory there.
    juce::TemporaryFile folderHolder;
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    // Runs before the members are destroyed, so the path is already gone when folderHolder cleans
    // up after itself.
    void TearDown() override { folder.deleteRecursively(); }

};

TEST_F (AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporary)
{
    // "Sub" does not exist yet, so the first write has to create the parent folder as well.
    const auto target = folder.getChildFile ("Sub/settings.json");
    ASSERT_TRUE (writeTextFileAtomically (target, "first version, longer than the second"));
    // Shorter than the first text on purpose: overwriting in place without truncating would leave
    // the old tail behind "second".
    ASSERT_TRUE (writeTextFileAtomically (target, "second"));
    EXPECT_EQ (target.loadFileAsString(), "second");
    // The search does not ask to ignore hidden files, so a leftover whose name starts with a dot
    // would be counted too.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (AtomicFileTest, FailureKeepsWhatWasThere)
{
    // A folder in the target's place: refused, folder and its content untouched.
    const auto blocked = folder.getChildFile ("blocked");
    // create() makes missing parents first, so this one line turns "blocked" into a folder that is
    // not empty.
    ASSERT_TRUE (blocked.getChildFile ("inner").create().wasOk());
    EXPECT_FALSE (writeTextFileAtomically (blocked, "x"));
    EXPECT_TRUE (blocked.getChildFile ("inner").existsAsFile());

    // An empty folder too (a delete-then-move would have removed it).
    const auto empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    EXPECT_FALSE (writeTextFileAtomically (empty, "x"));
    EXPECT_TRUE (empty.isDirectory());

    // A parent that is a file cannot hold the target.
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("keep"));
    EXPECT_FALSE (writeTextFileAtomically (plain.getChildFile ("below"), "x"));
    EXPECT_EQ (plain.loadFileAsString(), "keep");

    // No temporary file is left behind by any of the failures.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*.tmp"), 0);
}

TEST_F (AtomicFileTest, ConcurrentReaderSeesOneWholeVersion)
{
    const auto target = folder.getChildFile ("shared.xml");
    // The versions differ in length and in every character, so neither a cut-off text nor a mix of
    // the two can equal a or b. Both are far longer than the reader's 4096-byte buffer, so each
    // pass needs several reads, which gives a replacement time to happen in between.
    const juce::String a = juce::String::repeatedString ("a", 40000);
    const juce::String b = juce::String::repeatedString ("b", 30000);
    // The file has to exist before the reader starts, because the reader counts a failed open as
    // an error.
    ASSERT_TRUE (writeTextFileAtomically (target, a));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread reader ([&] {
        while (! done.load())
        {
            juce::MemoryBlock data;
            juce::FileInputStream in (target);
            // The name must lead to a file at every moment; deleting the target before moving the
            // new one in would show up here.
            if (! in.openedOk())
            {
                torn++;
                continue;
            }
            // Read the open file to its end: its size by path may already be the next version's.
            char buffer[4096];
            for (int got; (got = in.read (buffer, (int) sizeof (buffer))) > 0;)
                data.append (buffer, (size_t) got);
            const auto text = data.toString();
            if (text != a && text != b)
                torn++;
        }
    });

    // Starts with b because the file already holds a; that way each of the 200 writes changes the
    // content.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (writeTextFileAtomically (target, (i % 2) == 0 ? b : a));

    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST_F (AtomicFileTest, AnyNameTheFolderCanHoldCanBeWritten)
{
    // 63 four-byte characters plus the extension: 255 bytes, the most a file
    // name may have. A temporary named after the target would not fit.
    juce::String name;
    for (int i = 0; i < 63; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (0x1F3B9 + (i % 4)));
    name += ".x";
    // 63 characters of 4 bytes make 252, and ".x" brings that to 254. The "y" added to the
    // target's name below is the 255th byte.
    ASSERT_EQ (name.getNumBytesAsUTF8(), 254u);
    const auto target = folder.getChildFile (name + "y");
    ASSERT_TRUE (writeTextFileAtomically (target, "long"));
    EXPECT_EQ (target.loadFileAsString(), "long");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (AtomicFileTest, KeepingAnExistingTargetRefusesItsNameAndReportsWhy)
{
    using orvel::platform::ExistingTarget;
    using orvel::platform::writeFileAtomicallyWithError;

    const auto target = folder.getChildFile ("first.xml");
    // With a free name, keep behaves like an ordinary write. The result is 0 on success and an
    // errno value otherwise.
    EXPECT_EQ (writeFileAtomicallyWithError (target, "one", 3, ExistingTarget::keep), 0);
    EXPECT_EQ (writeFileAtomicallyWithError (target, "two", 3, ExistingTarget::keep), EEXIST);
    EXPECT_EQ (target.loadFileAsString(), "one");
    EXPECT_EQ (writeFileAtomicallyWithError (target, "three", 5, ExistingTarget::replace), 0);
    EXPECT_EQ (target.loadFileAsString(), "three");

    // A dangling link takes the name too.
    const auto link = folder.getChildFile ("dangling.xml");
    // The link points to "nowhere", which is never created. A check that follows links would call
    // the name free, although the folder already has an entry for it.
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (link, true));
    EXPECT_EQ (writeFileAtomicallyWithError (link, "x", 1, ExistingTarget::keep), EEXIST);

    // What failed is told apart: a folder in the target's place, a file in the folder's.
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("keep"));
    EXPECT_EQ (writeFileAtomicallyWithError (plain.getChildFile ("below"), "x", 1), ENOTDIR);
    EXPECT_EQ (writeFileAtomicallyWithError (folder, "x", 1), EISDIR);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*.tmp"), 0);
}

TEST (Utf8ByteLimit, CutsBetweenWholeCharacters)
{
    using orvel::platform::limitUtf8Bytes;
    const juce::String emoji = juce::String::charToString ((juce::juce_wchar) 0x1F3B9); // 4 bytes
    const juce::String kanji = juce::String::charToString ((juce::juce_wchar) 0x97F3);  // 3 bytes
    const juce::String accent = juce::String::charToString ((juce::juce_wchar) 0xE9);   // 2 bytes
    struct Case
    {
        juce::String text;
        size_t limit;
        juce::String expected;
    };
    // The limit counts bytes, but a character is kept whole or dropped. Two kanji at limit 5: the
    // first ends at byte 3, the second would end at 6, so one remains. Two accents and "x" at
    // limit 3: the second accent would end at 4, and the cut stops there instead of skipping ahead
    // to the "x" that would still fit.
    const Case cases[] {
        { "abc", 3, "abc" },
        { "abcd", 3, "abc" },
        { "a" + emoji, 4, "a" },
        { "a" + emoji, 5, "a" + emoji },
        { kanji + kanji, 5, kanji },
        { accent + accent + "x", 3, accent },
        { emoji, 3, {} },
        { {}, 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto cut = limitUtf8Bytes (c.text, c.limit);
        EXPECT_EQ (cut, c.expected) << c.text << " / " << c.limit;
        EXPECT_LE (cut.getNumBytesAsUTF8(), c.limit);
    }
}
} // namespace
