/*
 * Tests for the stored text size step: how it is read from a JSON file, set and written back, and
 * applied to a tree of components. The first two tests work on a preference object of their own
 * and a file under a temporary path. The third goes through the shared preference, because
 * applyTextSize takes its scale from there. Throughout, a step index from 0 to 3 stands for 100,
 * 110, 120 or 130 percent.
 */
#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"
#include "ui/widgets/TextSizePreference.h"

#include <gtest/gtest.h>

namespace
{
using orvel::ui::TextSizePreference;

// GoogleTest builds a new fixture for each test, so every test starts with its own path and no
// preference file.
class TextSizePreferenceTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    // Built from folder, so it must stay declared after it: members are initialised in declaration
    // order.
    juce::File file = folder.getFile().getChildFile ("Preferences/text-size.json");

    // Overwrites the file on each call, so one test can run many contents in a row.
    TextSizePreference loadFrom (const juce::String& text)
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText (text));
        return TextSizePreference::load (file);
    }
};

TEST_F (TextSizePreferenceTest, ReadsOnlyTheFourIntegerPercentages)
{
    // Nothing has created the file yet, so this reads a missing one: step 0, with the counter
    // already at 1.
    const auto missing = TextSizePreference::load (file);
    EXPECT_EQ (missing.index, 0);
    EXPECT_EQ (missing.changeCounter, 1);
    EXPECT_FLOAT_EQ (missing.getScale(), 1.0f);

    // The value must be an integer and exactly one of the steps: 115 is not rounded to a
    // neighbour, and 120.0 and 1.2e2 are refused although they equal 120.
    const std::pair<const char*, int> cases[] {
        { R"({"version": 1, "percentage": 110})", 1 },
        { R"({"percentage": 130})", 3 },
        { R"({"percentage": 100})", 0 },
        { R"({"percentage": 115})", 0 },
        { R"({"percentage": "120"})", 0 },
        { R"({"percentage": 120.0})", 0 },
        { R"({"percentage": 1.2e2})", 0 },
        { R"({"percentage": true})", 0 },
        { R"({"percentage": -120})", 0 },
        { R"({"percentage": 99999999999999})", 0 },
        { R"({"version": 1})", 0 },
        { R"([120])", 0 },
        { "120", 0 },
        { "garbage", 0 },
        { "", 0 },
    };

    for (const auto& [text, index] : cases)
    {
        const auto preference = loadFrom (text);
        EXPECT_EQ (preference.index, index) << text;
        EXPECT_EQ (preference.changeCounter, 1);
    }

    // Hostile files read as nothing, without harm.
    EXPECT_EQ (loadFrom (juce::String::repeatedString ("[", 300000)).index, 0);
    // The percentage alone would give index 2; the broken nesting after it discards the whole
    // file.
    EXPECT_EQ (loadFrom ("{\"percentage\": 120, \"x\": " + juce::String::repeatedString ("[", 5000) + "]}").index, 0);
    // This one is well-formed JSON, so only its length can be the reason it is refused.
    EXPECT_EQ (loadFrom ("{\"percentage\": 120, \"pad\": \"" + juce::String::repeatedString ("x", 100000) + "\"}").index, 0);
}

TEST_F (TextSizePreferenceTest, SettingClampsCountsChangesAndWritesAtomically)
{
    auto preference = TextSizePreference::load (file);

    // -3 clamps to 0, the step already in force, so the call succeeds without counting a change.
    EXPECT_TRUE (preference.setIndex (-3, false, file));
    EXPECT_EQ (preference.index, 0);
    EXPECT_EQ (preference.changeCounter, 1); // no change
    // 9 clamps to 3, a real change, so the counter goes from 1 to 2.
    EXPECT_TRUE (preference.setIndex (9, false, file));
    EXPECT_EQ (preference.index, 3);
    EXPECT_EQ (preference.changeCounter, 2);
    EXPECT_FALSE (file.exists());

    // Persisting the current step writes the file and leaves the counter.
    EXPECT_TRUE (preference.setIndex (3, true, file));
    EXPECT_EQ (preference.changeCounter, 2);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_LT (text.indexOf ("\"version\""), text.indexOf ("\"percentage\""));
    EXPECT_EQ ((int) orvel::platform::readSettingsFile (file)["percentage"], 130);
    EXPECT_EQ (TextSizePreference::load (file).index, 3);

    // A failed write keeps the new step in force and the old file on disk.
    const auto blocked = folder.getFile().getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    // The parent of this path is a plain file, so the write must fail. The result reports only the
    // write: the step still moves from 3 to 1 and is counted.
    EXPECT_FALSE (preference.setIndex (1, true, blocked.getChildFile ("text-size.json")));
    EXPECT_EQ (preference.index, 1);
    EXPECT_EQ (preference.changeCounter, 3);
    EXPECT_EQ (TextSizePreference::load (file).index, 3);
}

TEST_F (TextSizePreferenceTest, ApplyingScalesFromTheNominalHeightAndNeverCompounds)
{
    auto& preference = orvel::ui::textSizePreference();
    // The preference outlives this test, so its step is put back at the end.
    const auto savedIndex = preference.index;

    juce::Component root;
    juce::TextEditor editor;
    juce::Label label ("l", "text");
    editor.setFont (juce::Font (20.0f));
    editor.setText ("abc");
    label.setFont (juce::Font (11.0f));
    label.setEditable (true);
    root.addAndMakeVisible (editor);
    root.addAndMakeVisible (label);
    root.setBounds (0, 0, 200, 100);
    label.setBounds (0, 0, 100, 20);

    ASSERT_TRUE (orvel::ui::setTextSizeIndex (2, false));
    EXPECT_FLOAT_EQ (orvel::ui::getTextScale(), 1.2f);
    orvel::ui::applyTextSize (root);
    // The second pass must change nothing: 20 * 1.2 = 24, whereas scaling the current height again
    // would give 28.8.
    orvel::ui::applyTextSize (root);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f * 1.2f);
    EXPECT_DOUBLE_EQ ((double) editor.getProperties()[orvel::ui::properties::nominalTextHeight], 20.0);

    ASSERT_TRUE (orvel::ui::setTextSizeIndex (0, false));
    orvel::ui::applyTextSize (root);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f);

    // A label's editing box takes the label's font, whatever its nominal height says.
    label.showEditor();
    auto* box = label.getCurrentTextEditor();
    ASSERT_NE (box, nullptr);
    // If this value were used, the box would be 40 * 1.3 = 52 high instead of matching the label's
    // font.
    box->getProperties().set (orvel::ui::properties::nominalTextHeight, 40.0);
    ASSERT_TRUE (orvel::ui::setTextSizeIndex (3, false));
    orvel::ui::applyTextSize (root);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), label.getLookAndFeel().getLabelFont (label).getHeight());
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f * 1.3f);
    label.hideEditor (true);

    orvel::ui::setTextSizeIndex (savedIndex, false);
}

TEST (TextSizePreferenceFile, LivesInThePreferencesFolderOfTheDataRoot)
{
    EXPECT_EQ (orvel::ui::getTextSizePreferenceFile(),
               orvel::platform::getUserDataRoot().getChildFile ("Preferences").getChildFile ("text-size.json"));
}
} // namespace
