// Every text of the editor in every language: the whole-editor sweep for
// missing, cut and glyph-less texts, and the faults it must catch.
#include "EditorTestSupport.h"
#include "ImageCompare.h"
#include "TextSweep.h"

#include "platform/DataRoot.h"
#include "ui/pages/ModulationRoutes.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/TranslationCatalogue.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <chrono>
#include <tuple>

using orvel::test::ScopedInterfaceSettings;
using orvel::test::TextSweep;

namespace
{
const juce::File translationsFolder { ORVEL_TRANSLATIONS_DIR };

juce::String lines (const juce::StringArray& list)
{
    return list.isEmpty() ? juce::String() : "\n" + list.joinIntoString ("\n");
}

// The MOD MATRIX with routes of every status, their details, each filter
// and a numbered status: every source, destination and status text shows.
void sweepModulationMatrix (OrvelAudioProcessorEditor& editor, TextSweep& sweep, const juce::String& name)
{
    auto& processor = dynamic_cast<OrvelAudioProcessor&> (*editor.getAudioProcessor());
    auto& matrix = OrvelEditorTestAccess::modulationPage (editor).matrix;
    auto& page = *editor.getPageTabs().getCurrentContentComponent();
    const auto set = [&processor] (const juce::String& id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    orvel::ui::assignModulationRoute (processor, 1, 3, 0);   // LFO 1 -> Filter1 Cutoff
    orvel::ui::assignModulationRoute (processor, 22, 31, 0); // Pitch Bend -> All OSC Pitch: a warning
    orvel::ui::assignModulationRoute (processor, 10, 85, 0); // Macro 3 in Min/Max mode
    orvel::ui::assignModulationRoute (processor, 6, 0, 9);   // Mod Wheel -> FX Slot 3 Mix
    set ("mod4Source", 1.0f);                                // ... from a Poly LFO 1: a conflict
    set ("lfo1Scope", 1.0f);
    orvel::ui::assignModulationRoute (processor, 5, 48, 0);  // Velocity via Mod Wheel, switched off
    set ("mod5Via", 6.0f);
    set ("mod5Polarity", 1.0f);
    set ("mod5Enabled", 0.0f);
    orvel::ui::assignModulationRoute (processor, 2, 9, 0);   // LFO 2 at zero depth
    set ("mod6Amount", 0.0f);
    set ("mod7Destination", 3.0f);                           // no source: incomplete

    for (const bool details : { false, true })
    {
        matrix.detailsButton.setToggleState (details, juce::sendNotificationSync);
        editor.resized();
        OrvelEditorTestAccess::refreshMatrixRows (editor);
        sweep.visit (page, name + " matrix details " + juce::String ((int) details));
    }
    for (const int filter : { 2, 3 })
    {
        matrix.viewFilter.setSelectedId (filter, juce::sendNotificationSync);
        sweep.visit (page, name + " matrix filter " + juce::String (filter));
    }
    matrix.sourceFilter.setSelectedId (34, juce::sendNotificationSync); // MPE Pressure: no matches
    sweep.visit (page, name + " matrix no matches");
    matrix.sourceFilter.setSelectedId (1, juce::sendNotificationSync);
    matrix.viewFilter.setSelectedId (1, juce::sendNotificationSync);
    matrix.detailsButton.setToggleState (false, juce::sendNotificationSync);

    for (const int item : { 1, 3 }) // COPIED MOD 1, DUPLICATED -> MOD 8
    {
        OrvelEditorTestAccess::matrixMenuAction (editor, 0, item);
        sweep.visit (page, name + " matrix status " + juce::String (item));
    }
    for (int route = 0; route < 8; ++route)
        OrvelEditorTestAccess::matrixMenuAction (editor, route, 4); // remove
    matrix.statusExpiryMs = 0.0; // the statuses above expire, as after their 3 s
    set ("lfo1Scope", 0.0f);
    OrvelEditorTestAccess::refreshMatrixRows (editor);
}

// Click-to-assign armed with a per-voice source: the overlays of the LFO and
// ENV views (LFO 1 in Poly takes it, the Global LFOs name their SCOPE), the
// SELECT TARGET status, then the status of a drop that an LFO's scope refuses.
void sweepModulationAssignment (OrvelAudioProcessorEditor& editor, TextSweep& sweep, const juce::String& name)
{
    auto& processor = dynamic_cast<OrvelAudioProcessor&> (*editor.getAudioProcessor());
    auto& page = *editor.getPageTabs().getCurrentContentComponent();
    auto& status = OrvelEditorTestAccess::statusLine (editor);
    const auto setScope = [&processor] (float value)
    {
        auto* parameter = processor.parameterState.getParameter ("lfo1Scope");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    setScope (1.0f);
    OrvelEditorTestAccess::modSourceBox (editor).setSelectedId (6, juce::sendNotificationSync); // Velocity
    orvel::test::click (OrvelEditorTestAccess::dragModButton (editor));
    sweep.visit (status, name + " assignment armed");
    for (const int view : { 0, 1 })
    {
        editor.showModulationView (view);
        sweep.visit (page, name + " assignment armed view " + juce::String (view));
    }
    for (auto& overlay : OrvelEditorTestAccess::overlays (editor))
        if (overlay->modDestination == 62) // LFO 2 RATE, its LFO Global
        {
            overlay->itemDropped ({ orvel::ui::modulationSourceDescription (5), nullptr, {} });
            break;
        }
    sweep.visit (status, name + " assignment blocked");

    setScope (0.0f);
    OrvelEditorTestAccess::modSourceBox (editor).setSelectedId (2, juce::sendNotificationSync);
}

// Shows every state of the editor a user can reach and visits each: every
// page (the CHARACTER page in each tone view), every drawer, and every other
// panel on the canvas (side panels, the update notice), each on its own.
void sweepEditor (OrvelAudioProcessorEditor& editor, TextSweep& sweep)
{
    auto& tabs = editor.getPageTabs();

    for (int page = 0; page < tabs.getNumTabs(); ++page)
    {
        editor.showPage (page);
        const auto name = "page " + tabs.getTabNames()[page];

        const auto pageName = tabs.getTabNames()[page];

        if (pageName == "CHARACTER") // its tone views: filters and envelopes, oscillators, FM
        {
            for (int view = 0; view < 3; ++view)
            {
                editor.setCharacterToneView (view);
                sweep.visit (editor, name + " view " + juce::String (view));
            }
            editor.setCharacterToneView (0);
        }
        else if (pageName == "SYNTH") // each oscillator pair, filter and envelope at least once
        {
            auto& synth = OrvelEditorTestAccess::synthPage (editor);
            for (const auto& [pair, filter, envelope] : { std::tuple { 1, 1, 1 }, { 0, 0, 2 }, { 1, 1, 3 }, { 0, 0, 0 } })
            {
                synth.oscillatorPair = pair;
                synth.selectedFilter = filter;
                synth.selectedEnvelope = envelope;
                editor.resized();
                sweep.visit (editor, name + " pair " + juce::String (pair) + " filter " + juce::String (filter)
                                         + " envelope " + juce::String (envelope));
            }
        }
        else if (pageName == "MODULATION") // LFO, ENV and matrix views
        {
            for (const int view : { 1, 2 })
            {
                editor.showModulationView (view);
                // What every timer step does: the matrix rows and header in the current language.
                OrvelEditorTestAccess::modulationPage (editor).matrix.statusExpiryMs = 0.0;
                OrvelEditorTestAccess::refreshMatrixRouteStatus (editor);
                sweep.visit (editor, name + " view " + juce::String (view));
            }
            sweepModulationMatrix (editor, sweep, name);
            sweepModulationAssignment (editor, sweep, name);
            editor.showModulationView (0);
            editor.resized();
        }
        else if (pageName == "FX") // empty, then a few effects with their editors, a status and A/B routing
        {
            sweep.visit (editor, name + " empty");
            auto& processor = dynamic_cast<OrvelAudioProcessor&> (*editor.getAudioProcessor());
            auto& fx = OrvelEditorTestAccess::fxPage (editor);
            // Past the empty page only the page itself changes: the editor's frame was swept already.
            auto& fxPage = *tabs.getCurrentContentComponent();
            // Delay, Space Reverb Shimmer, Vidozi, Character Delay, Pitch Shift, Compressor,
            // Distortion, Reverb, Durer Ovavori, Ruzuzudi: the menu adds each one and selects
            // it, so its slot editor shows.
            for (const int menuId : { 4, 1454, 12, 1480, 1512, 9, 1, 5, 11, 13 })
            {
                OrvelEditorTestAccess::addFxEffectFromMenu (editor, menuId);
                editor.resized();
                sweep.visit (fxPage, name + " effect " + juce::String (menuId));
            }
            fx.routing.box.setSelectedId (2, juce::sendNotificationSync); // PARALLEL A/B, with its status
            editor.resized();
            sweep.visit (fxPage, name + " parallel");
            processor.clearFxRack();
            // The other extended effects, each in its first mode, in a rack of their own.
            for (int type = 17; type <= 29; ++type)
            {
                OrvelEditorTestAccess::addFxEffectFromMenu (editor, 1000 + 32 * type);
                editor.resized();
                sweep.visit (fxPage, name + " effect type " + juce::String (type));
            }
            processor.clearFxRack();
            fx.routing.box.setSelectedId (1, juce::sendNotificationSync);
            OrvelEditorTestAccess::refreshFxRack (editor);
            editor.resized();
        }
        else if (pageName == "PERFORMANCE") // play mode, then edit mode with one macro route and CLEAR armed
        {
            sweep.visit (editor, name + " play");
            auto& processor = dynamic_cast<OrvelAudioProcessor&> (*editor.getAudioProcessor());
            auto& performance = OrvelEditorTestAccess::performancePage (editor);
            orvel::ui::assignModulationRoute (processor, 8, 3, 0);
            performance.editToggle.setToggleState (true, juce::sendNotificationSync);
            OrvelEditorTestAccess::refreshMacroLearnStatus (editor);
            sweep.visit (*tabs.getCurrentContentComponent(), name + " edit");
            orvel::test::click (performance.clearAssignments);
            sweep.visit (*tabs.getCurrentContentComponent(), name + " confirm clear");
            orvel::test::click (performance.clearAssignments);
            performance.editToggle.setToggleState (false, juce::sendNotificationSync);
            editor.resized();
        }
        else if (pageName == "HOME") // the page, then the scene editor in OSC MIX and CUSTOM
        {
            sweep.visit (editor, name);
            auto& home = *tabs.getCurrentContentComponent();
            orvel::test::click (*dynamic_cast<juce::Button*> (orvel::test::findById (home, "home.scenes.open")));
            auto& bank = *dynamic_cast<juce::ComboBox*> (orvel::test::findById (home, "home.scenes.bank"));
            for (const int item : { 0, 3 })
            {
                bank.setSelectedItemIndex (item, juce::sendNotificationSync);
                sweep.visit (home, name + " scenes " + juce::String (item));
            }
            bank.setSelectedItemIndex (0, juce::sendNotificationSync);
            orvel::test::click (*dynamic_cast<juce::Button*> (orvel::test::findById (home, "home.scenes.close")));
        }
        else
        {
            sweep.visit (editor, name);
        }
    }

    editor.showPage (0);

    const auto drawer = [&] (const juce::String& name, std::function<void()> open)
    {
        open();
        sweep.visit (editor, "drawer " + name);
        editor.showPage (0);
    };
    drawer ("preset browser", [&] { editor.showPresetBrowser (true); });
    drawer ("save preset (new)", [&] { editor.showPresetSaveDrawer (true); });
    drawer ("save preset", [&] { editor.showPresetSaveDrawer (false); });
    drawer ("creative presets", [&] { editor.showCreativePresetDrawer (true); });

    // Whatever else the canvas holds hidden: side panels, the notice, and what later work adds.
    auto& canvas = editor.getCanvas();
    for (auto* child : canvas.getChildren())
    {
        if (child->isVisible() || child == &tabs)
            continue;

        child->setVisible (true);
        sweep.visit (*child, "panel " + TextSweep::describe (*child, &canvas));
        child->setVisible (false);
    }
}

//==============================================================================
// A small tree with one planted fault of each kind, swept like the editor.
struct PlantedFaults
{
    struct Painter final : public juce::Component
    {
        std::function<void (juce::Graphics&)> draw;
        void paint (juce::Graphics& g) override { draw (g); }
    };

    PlantedFaults()
    {
        root.setLookAndFeel (&lookAndFeel);
        root.setSize (800, 300);

        for (auto* c : std::initializer_list<juce::Component*> { &untranslatedLabel, &composed, &withTooltip, &longLabel, &bareFont })
            root.addAndMakeVisible (c);

        untranslatedLabel.setBounds (10, 10, 300, 24);
        composed.setBounds (10, 40, 300, 24);
        composed.draw = [] (juce::Graphics& g)
        {
            g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
            orvel::ui::drawLocalisedLine (g, "UNDO  /  Planted count 12", { 0, 0, 300, 24 }, juce::Justification::centredLeft);
        };
        withTooltip.setBounds (10, 70, 120, 30);
        withTooltip.setTooltip ("Planted tooltip text");
        longLabel.setFont (orvel::ui::makeFont (13.0f, juce::Font::plain));
        longLabel.setBounds (10, 110, 90, 20); // "FIT TO SCREEN": fits in English, not in German
        bareFont.setBounds (10, 140, 300, 24);
        bareFont.draw = [] (juce::Graphics& g)
        {
            g.setFont (juce::Font (14.0f)); // not makeFont(): no glyphs for Thai
            g.drawText (orvel::ui::translate ("UNDO"), 0, 0, 300, 24, juce::Justification::centredLeft);
        };
    }

    ~PlantedFaults() { root.setLookAndFeel (nullptr); }

    juce::StringArray sweep (const juce::String& language, const juce::String& kind)
    {
        ScopedInterfaceSettings settings (language, 0);
        TextSweep sweep;
        sweep.language = language;
        sweep.visit (root, "planted");
        return sweep.lines (kind);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component root;
    juce::Label untranslatedLabel { "plant.label", "Planted label without an entry" };
    Painter composed;
    juce::TextButton withTooltip { "UNDO" };
    juce::Label longLabel { "plant.long", "FIT TO SCREEN" };
    Painter bareFont;
};

TEST (TextSweepFaults, EachPlantedFaultIsReportedWithItsComponentAndLanguage)
{
    PlantedFaults planted;

    const auto missing = planted.sweep ("de", "missing").joinIntoString ("\n");
    EXPECT_TRUE (missing.contains ("plant.label (juce::Label) | no translation of \"Planted label without an entry\" | first in: de | planted"))
        << missing;
    EXPECT_TRUE (missing.contains ("no translation of \"Planted count 12\" in \"UNDO  /  Planted count 12\"")) << missing;
    EXPECT_TRUE (missing.contains ("(juce::TextButton) tooltip | no translation of \"Planted tooltip text\"")) << missing;
    EXPECT_FALSE (missing.contains ("\"UNDO\" |")) << "translated texts are not reported";
    EXPECT_EQ (planted.sweep ("en", "missing").size(), 0) << "English needs no catalogue entry";

    const auto cut = planted.sweep ("de", "cut").joinIntoString ("\n");
    EXPECT_TRUE (cut.startsWith ("cut | juce::Component > plant.long (juce::Label) | \"AN BILDSCHIRM ANPASSEN\" needs ")) << cut;
    EXPECT_EQ (planted.sweep ("en", "cut").size(), 0) << planted.sweep ("en", "cut").joinIntoString ("\n");

    const auto glyphs = planted.sweep ("th", "glyphs").joinIntoString ("\n");
    EXPECT_TRUE (glyphs.contains ("the bare font")) << glyphs;
    EXPECT_EQ (planted.sweep ("de", "glyphs").size(), 0) << "German letters are in the bare font";
}

TEST (TextSweepFaults, ArabicDrawnFromTheLeftOrATooltipLaidOutLeftToRightIsReported)
{
    // Tooltips through TextLayout, which keeps the words of a right-to-left line in logical order.
    struct LeftToRightTooltips final : public OrvelLookAndFeel
    {
        void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override
        {
            orvel::ui::layoutTooltipText (orvel::ui::translate (text), juce::Colours::white)
                .draw (g, juce::Rectangle<int> (width, height).toFloat());
        }
    };

    for (const bool faulty : { false, true })
    {
        OrvelLookAndFeel good;
        LeftToRightTooltips bad;
        juce::Component root;
        root.setLookAndFeel (faulty ? static_cast<juce::LookAndFeel*> (&bad) : &good);
        root.setSize (400, 100);

        PlantedFaults::Painter painter;
        painter.draw = [faulty] (juce::Graphics& g)
        {
            g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
            const auto text = orvel::ui::translate ("Browse factory and user presets");
            if (faulty)
                orvel::ui::drawScaledText (g, text, { 0, 0, 380, 24 }, juce::Justification::centredLeft, 1, 0.72f);
            else
                orvel::ui::drawLocalisedLine (g, "Browse factory and user presets", { 0, 0, 380, 24 }, juce::Justification::centredLeft);
        };
        juce::TextButton button { "UNDO" };
        button.setTooltip ("Browse factory and user presets");
        root.addAndMakeVisible (painter);
        root.addAndMakeVisible (button);
        painter.setBounds (0, 0, 380, 24);
        button.setBounds (0, 40, 100, 30);

        ScopedInterfaceSettings settings ("ar", 0);
        TextSweep sweep;
        sweep.language = "ar";
        sweep.visit (root, "planted");
        const auto rtl = sweep.lines ("rtl").joinIntoString ("\n");
        root.setLookAndFeel (nullptr);

        if (! faulty)
        {
            EXPECT_EQ (rtl, "");
            continue;
        }

        EXPECT_TRUE (rtl.contains ("Painter | \"") && rtl.contains ("is drawn left-justified")) << rtl;
        EXPECT_TRUE (rtl.contains ("(juce::TextButton) tooltip | the tooltip \"") && rtl.contains ("is laid out left to right")) << rtl;
    }
}

// Right to left, a caption pair whose second caption is mirrored again lands
// on the first, a card title flipped to the right runs under the card's
// button, and a text reaching out of its clip is cut; drawn as the painters
// draw them now, none is reported.
TEST (TextSweepFaults, TextsOverEachOtherOverAControlOrOutOfTheirClipAreReported)
{
    for (const bool faulty : { false, true })
    {
        OrvelLookAndFeel lookAndFeel;
        juce::Component root;
        root.setLookAndFeel (&lookAndFeel);
        root.setSize (400, 120);

        PlantedFaults::Painter pair, card, clipped;
        pair.draw = [faulty] (juce::Graphics& g)
        {
            g.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
            if (faulty) // each caption mirrored on its own: both end up at the right
            {
                orvel::ui::drawLocalisedLine (g, "ENVELOPE", { 0, 0, 300, 20 }, juce::Justification::centredLeft);
                orvel::ui::drawLocalisedLine (g, "DRAG TO SHAPE", { 0, 0, 300, 20 }, juce::Justification::centredLeft);
            }
            else
            {
                orvel::ui::drawLeadingText (g, "ENVELOPE", { 0, 0, 300, 20 });
                orvel::ui::drawLocalisedLine (g, "DRAG TO SHAPE", { 0, 0, 300, 20 }, juce::Justification::centredRight);
            }
        };
        card.draw = [faulty] (juce::Graphics& g)
        {
            g.setFont (orvel::ui::makeFont (13.0f, juce::Font::bold));
            if (faulty)
                orvel::ui::drawLocalisedLine (g, "FILTER", { 10, 0, 380, 30 }, juce::Justification::centredLeft);
            else
                orvel::ui::drawLeadingText (g, "FILTER", { 10, 0, 380, 30 });
        };
        clipped.draw = [faulty] (juce::Graphics& g)
        {
            g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
            g.reduceClipRegion (0, 0, faulty ? 40 : 300, 20);
            orvel::ui::drawLocalisedLine (g, "UNDO", { 0, 0, 300, 20 }, juce::Justification::centredLeft);
        };
        juce::TextButton button { "LOOP" };
        root.addAndMakeVisible (pair);
        root.addAndMakeVisible (card);
        root.addAndMakeVisible (clipped);
        card.addAndMakeVisible (button);
        pair.setBounds (0, 0, 300, 20);
        card.setBounds (0, 30, 400, 30);
        button.setBounds (300, 4, 90, 22);
        clipped.setBounds (0, 70, 300, 20);

        ScopedInterfaceSettings settings ("ar", 0);
        TextSweep sweep;
        sweep.language = "ar";
        sweep.visit (root, "planted");
        const auto overlap = sweep.lines ("overlap").joinIntoString ("\n");
        const auto cut = sweep.lines ("cut").joinIntoString ("\n");
        root.setLookAndFeel (nullptr);

        if (! faulty)
        {
            EXPECT_EQ (overlap + cut, "");
            continue;
        }
        EXPECT_TRUE (overlap.contains ("cover each other")) << overlap;
        EXPECT_TRUE (overlap.contains ("lies over the control") && overlap.contains ("(juce::TextButton)")) << overlap;
        EXPECT_TRUE (cut.contains ("outside the clip")) << cut;
    }
}

TEST (TextSweepFaults, AllowlistLinesNeedAReasonAndLetTheirTextsThrough)
{
    const auto file = orvel::platform::getUserDataRoot().getParentDirectory().getNonexistentChildFile ("allowlist", ".txt");
    ASSERT_TRUE (file.replaceWithText ("# comment\n\"Planted label without an entry\"  a test\n\"Planted tooltip text\"\n"));

    PlantedFaults planted;
    ScopedInterfaceSettings settings ("de", 0);
    TextSweep sweep;
    sweep.loadAllowlist (file);
    file.deleteFile();
    sweep.language = "de";
    sweep.visit (planted.root, "planted");

    EXPECT_EQ (sweep.allowlistProblems.joinIntoString ("\n"),
               file.getFileName() + ": \"\"Planted tooltip text\"\" is not a text in double quotes followed by the reason it is left untranslated");
    const auto missing = sweep.lines ("missing").joinIntoString ("\n");
    EXPECT_FALSE (missing.contains ("Planted label")) << missing;
    EXPECT_TRUE (missing.contains ("Planted tooltip text")) << missing;
}

TEST (TextSweepFaults, TheObserverSeesOnlyPiecesWithoutAnEntry)
{
    struct Seen
    {
        juce::StringArray pieces;
    } seen;

    ScopedInterfaceSettings settings ("de", 0);
    orvel::ui::setMissingTranslationObserver ([] (void* context, const juce::String& text, const juce::String& piece)
                                              { static_cast<Seen*> (context)->pieces.add (text + " -> " + piece); },
                                              &seen);
    for (const auto* text : { "UNDO", "MIDI", "12.5 dB", "Deutsch", "OSC A", "Planted", "UNDO / Planted", "Planted head: value" })
        orvel::ui::translate (text);
    orvel::ui::setMissingTranslationObserver (nullptr, nullptr);

    EXPECT_EQ (seen.pieces.joinIntoString ("|"),
               "Planted -> Planted|UNDO / Planted -> Planted|Planted head: value -> Planted head");
}

//==============================================================================
class EditorTextSweep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
        editor->setUiScale (1.0f);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// The languages to sweep: all 25, or those named in ORVEL_SWEEP_LANGUAGES
// ("de ja"), to look at one language while fixing it.
std::vector<juce::String> sweptLanguages()
{
    juce::StringArray codes;
    codes.addTokens (juce::SystemStats::getEnvironmentVariable ("ORVEL_SWEEP_LANGUAGES", {}), " ,", {});
    codes.removeEmptyStrings();

    if (codes.isEmpty())
        for (const auto& locale : orvel::ui::getTranslationCatalogue().locales)
            codes.add (locale.code);

    return { codes.begin(), codes.end() };
}

// One case per language: each is a whole editor sweep, and an instrumented
// run spreads them over its processes instead of running 25 in one.
class EditorTextSweepInOneLanguage : public EditorTextSweep,
                                     public ::testing::WithParamInterface<juce::String>
{
};

TEST_P (EditorTextSweepInOneLanguage, EveryPageDrawerAndPanelIsTranslatedFitsAndHasItsGlyphs)
{
    TextSweep sweep;
    sweep.loadAllowlist (translationsFolder.getChildFile ("untranslated-allowlist.txt"));
    EXPECT_TRUE (sweep.allowlistProblems.isEmpty()) << lines (sweep.allowlistProblems);
    sweep.layersUnder = &editor->getCanvas();

    const auto started = std::chrono::steady_clock::now();
    const auto code = GetParam();

    for (const int textSize : { 0, 3 })
    {
        ScopedInterfaceSettings settings (code, textSize);
        editor->timerCallback(); // the tick that re-translates the tree and applies the text size
        sweep.fitFails = textSize == 0;
        sweep.language = code + (textSize == 0 ? "" : " 130%");
        sweepEditor (*editor, sweep);
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto cut130 = sweep.lines ("cut130");
    const auto shrunk = sweep.lines ("shrunk");
    std::cout << "[ sweep        ] " << sweep.componentsVisited << " component visits in " << juce::String (seconds, 1)
              << " s; " << cut130.size() << " texts cut at 130 % text size:" << lines (cut130) << "\n[ sweep        ] "
              << shrunk.size() << " button texts drawn in a smaller font:" << lines (shrunk) << std::endl;

    for (const auto* kind : { "missing", "cut", "glyphs", "rtl", "overlap" })
    {
        const auto found = sweep.lines (kind);
        EXPECT_TRUE (found.isEmpty()) << found.size() << " findings of the kind \"" << kind << "\":" << lines (found);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryLanguage, EditorTextSweepInOneLanguage, ::testing::ValuesIn (sweptLanguages()),
                          [] (const ::testing::TestParamInfo<juce::String>& language)
                          { return language.param.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString(); });
} // namespace

namespace
{
juce::Image drawn (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image drawnTooltip (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    juce::Graphics g (image);
    auto* client = dynamic_cast<juce::TooltipClient*> (&component);
    component.getLookAndFeel().drawTooltip (g, client != nullptr ? client->getTooltip() : juce::String(), 400, 80);
    return image;
}

using orvel::test::samePixels;
} // namespace

// What OPTIONS > Language does (setInterfaceLanguage) reaches the open editor
// at its next tick: visible texts, tooltips and accessibility titles, with
// nothing reopened. The standalone and the VST3 editor are this same editor.
TEST_F (EditorTextSweep, ALanguageChosenWhileOpenShowsEverywhereAtTheNextTick)
{
    ScopedInterfaceSettings english ("en", 0);
    editor->timerCallback();

    auto* browse = orvel::test::findById (*editor, "preset.browse");
    ASSERT_NE (browse, nullptr);
    EXPECT_EQ (browse->getTitle(), "BROWSE");
    const auto englishButton = drawn (*browse);
    auto* logo = orvel::test::findById (*editor, "chrome.logo");
    ASSERT_NE (logo, nullptr);
    const auto englishTooltip = drawnTooltip (*logo);

    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("de", false));
    environment.now += 130.0; // the next tick with the heavy pass (every 125 ms)
    editor->timerCallback();

    EXPECT_EQ (browse->getTitle(), "SUCHEN");
    EXPECT_FALSE (samePixels (drawn (*browse), englishButton)) << "the button shows its German text";
    EXPECT_FALSE (samePixels (drawnTooltip (*logo), englishTooltip)) << "the tooltip is German";

    TextSweep sweep;
    sweep.loadAllowlist (translationsFolder.getChildFile ("untranslated-allowlist.txt"));
    sweep.language = "de";
    sweep.visit (*editor, "after switching");
    EXPECT_TRUE (sweep.lines ("missing").isEmpty()) << lines (sweep.lines ("missing"));

    // And back: English again at the next tick.
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("en", false));
    environment.now += 130.0;
    editor->timerCallback();
    EXPECT_EQ (browse->getTitle(), "BROWSE");
    EXPECT_TRUE (samePixels (drawn (*browse), englishButton));
}
