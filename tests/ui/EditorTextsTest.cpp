// What the editor tells the user, checked where the user reads it: effects
// named by their row in the chain (statuses, the matrix, overlays), messages
// that follow a language change, value texts with one rule per unit
// (including the exact default after a double-click reset), and the FX
// page's words, switches and summaries in other languages, right to left too.
#include "EditorTestSupport.h"

#include "engine/ModSources.h"
#include "processor/SharedTables.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/LocalisedText.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/pages/ModulationRoutes.h"
#include "ui/foundation/TextShaping.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/FxPerformancePanel.h"
#include "ui/widgets/FxTypes.h"
#include "ui/widgets/ModulationDragDrop.h"
#include "ui/widgets/TextSizePreference.h"

using Access = OrvelEditorTestAccess;
using orvel::FxModDestination;

namespace
{
constexpr int delayId = 4, chorusId = 2, hallId = 1449;

class EditorTexts : public orvel::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        processor->clearFxRack();
        set ("fxRackMode", 1.0f);
        Access::refreshFxRack (*editor);
    }

    FxPageMembers& page() { return Access::fxPage (*editor); }
    int add (int menuId)
    {
        Access::addFxEffectFromMenu (*editor, menuId);
        processor->parameterState.copyState();
        return page().selectedSlot;
    }

    juce::StringArray chainRows()
    {
        return orvel::test::fxChainRowTexts (page());
    }

    OrvelModulationTargetOverlay* overlayFor (int code)
    {
        for (auto& overlay : Access::modulationOverlays (*editor))
            if (overlay->fxModDestination == code)
                return overlay.get();
        return nullptr;
    }
};
} // namespace

TEST_F (EditorTexts, EffectsAreNamedByTheirChainRowInStatusesMatrixAndOverlays)
{
    const auto delay = add (delayId);
    const auto chorus = add (chorusId);
    const auto reverb = add (hallId);
    EXPECT_EQ (page().status.getText(), "ADDED 03 Space Reverb");

    // The reverb moves to the top: every name follows the rows, not the stored slots.
    Access::dropFxSlotRow (*editor, reverb, delay, false);
    EXPECT_EQ (chainRows(), juce::StringArray ({ "01  Space Reverb", "02  Delay", "03  Chorus" }));
    EXPECT_EQ (page().status.getText(), "MOVED Space Reverb TO ROW 01");

    struct Case { int slot, kind, control; juce::String name; };
    for (const auto& c : { Case { reverb, FxModDestination::mix, 0, "FX 01 Space Reverb / MIX" },
                           Case { delay, FxModDestination::input, 0, "FX 02 Delay / WET IN" },
                           Case { chorus, FxModDestination::output, 0, "FX 03 Chorus / WET OUT" },
                           Case { reverb, FxModDestination::parameter, 1, "FX 01 Space Reverb / SIZE" },
                           Case { 12, FxModDestination::mix, 0, "FX -- Empty / MIX" } })
        EXPECT_EQ (orvel::ui::fxModTargetName (*processor, FxModDestination::encode (c.slot, c.kind, c.control)), c.name)
            << c.name;

    // A route to the reverb's MIX: its message, its row in the matrix and the overlay on the FX page.
    const auto mix = FxModDestination::encode (reverb, FxModDestination::mix, 0);
    const auto assigned = orvel::ui::assignModulationRoute (*processor, 6, 0, mix);
    ASSERT_GE (assigned.route, 0) << assigned.message.render();
    EXPECT_TRUE (assigned.message.render().contains ("-> FX 01 Space Reverb / MIX")) << assigned.message.render();

    Access::revealMatrixRoute (*editor, assigned.route, true);
    auto& matrix = Access::matrix (*editor);
    const auto rowOf = [&] () -> MatrixRowControls*
    {
        for (auto& row : matrix.rows)
            if (row.route == assigned.route)
                return &row;
        return nullptr;
    };
    ASSERT_NE (rowOf(), nullptr);
    EXPECT_EQ (rowOf()->destination.getText(), "FX 01 Space Reverb / MIX");

    Access::setModulationAssignArmed (*editor, true);
    ASSERT_NE (overlayFor (mix), nullptr);
    EXPECT_EQ (overlayFor (mix)->label, "FX 01 Space Reverb / MIX");
    Access::setModulationAssignArmed (*editor, false);

    // Moving the reverb to the end renames the route's target everywhere; its stored target stays.
    Access::dropFxSlotRow (*editor, reverb, chorus, true);
    EXPECT_EQ (chainRows(), juce::StringArray ({ "01  Delay", "02  Chorus", "03  Space Reverb" }));
    Access::refreshMatrixRouteStatus (*editor);
    EXPECT_EQ (rowOf()->destination.getText(), "FX 03 Space Reverb / MIX");
    EXPECT_EQ (orvel::ui::decodeRouteFxTarget (processor->parameterState, orvel::ui::routePrefix (assigned.route)), mix);
    Access::setModulationAssignArmed (*editor, true);
    EXPECT_EQ (overlayFor (mix)->label, "FX 03 Space Reverb / MIX");
    Access::setModulationAssignArmed (*editor, false);

    // The HOME scene lanes offer the same effect under the same name.
    auto& home = Access::dashboard (*editor);
    home.tick (juce::Time::getMillisecondCounterHiRes());
    auto* lane = dynamic_cast<juce::ComboBox*> (orvel::test::findById (home, "home.scenes.target1"));
    ASSERT_NE (lane, nullptr);
    const auto laneRow = [] (int slot)
    {
        const auto id = "fxSlot" + juce::String (slot + 1) + "Mix";
        for (int row = 0; row < sceneTargetCount; ++row)
            if (id == sceneTargetInfos[(size_t) row].parameterId)
                return row;
        return -1;
    };
    ASSERT_GE (laneRow (reverb), 0);
    EXPECT_EQ (lane->getItemText (laneRow (reverb)), "FX 03 Space Reverb / MIX");
    EXPECT_EQ (lane->getItemText (laneRow (12)), "FX -- Empty / MIX");

    // Commands on the selected effect name its row.
    Access::selectFxSlot (*editor, chorus);
    page().copy.onClick();
    EXPECT_EQ (page().status.getText(), "COPIED 02 Chorus");
    orvel::test::click (page().slots[(size_t) chorus].power);
    EXPECT_EQ (page().status.getText(), "02 Chorus BYPASSED");
    page().remove.onClick();
    EXPECT_EQ (page().status.getText(), "REMOVED 02 Chorus");
}

TEST_F (EditorTexts, StatusMessagesFollowALanguageChange)
{
    add (delayId);
    EXPECT_EQ (page().status.getText(), "ADDED 01 Delay");

    {
        const orvel::test::ScopedInterfaceSettings german ("de", orvel::ui::getTextSizeIndex());
        Access::refreshFxRack (*editor);
        const auto expected = orvel::ui::translateWithArguments ("ADDED %1 %2", { "01", orvel::ui::translate ("Delay") });
        EXPECT_EQ (page().status.getText(), expected);
        EXPECT_TRUE (expected.contains ("HINZUGEFÜGT")) << expected;

        // The editor's language pass renders labels that hold a message again.
        juce::Label label;
        orvel::ui::setLocalisedText (label, { "Preview ready: %1 frames.", { "4" } });
        EXPECT_EQ (label.getText(), "Vorschau bereit: 4 Frames.");
        orvel::ui::setInterfaceLanguage ("fr", false);
        orvel::ui::translateComponentTree (label);
        EXPECT_EQ (label.getText(), orvel::ui::translateWithArguments ("Preview ready: %1 frames.", { "4" }));
        EXPECT_NE (label.getText(), "Preview ready: 4 frames.");
        orvel::ui::setInterfaceLanguage ("en", false);
        orvel::ui::translateComponentTree (label);
        EXPECT_EQ (label.getText(), "Preview ready: 4 frames.");
    }
    Access::refreshFxRack (*editor);
    EXPECT_EQ (page().status.getText(), "ADDED 01 Delay");
}

TEST (EditorValueTexts, OneRulePerUnit)
{
    struct Case { const char* suffix; double minimum, maximum, interval, value; const char* text; };
    const Case cases[] {
        { " Hz", 20.0, 20000.0, 0.01, 18000.0, "18 kHz" },    // filter cutoff default
        { " Hz", 20.0, 20000.0, 0.01, 18000.01, "18 kHz" },
        { " Hz", 200.0, 18000.0, 0.001, 7500.0, "7.5 kHz" },  // reverb damping
        { " Hz", 20.0, 20000.0, 0.01, 440.0, "440 Hz" },
        { " Hz", 0.01, 10.0, 0.001, 0.2, "0.2 Hz" },
        { " %", 0.0, 100.0, 0.001, 60.0, "60 %" },             // reverb size
        { " %", 0.0, 100.0, 0.001, 0.0, "0 %" },               // MSEG point time
        { " %", 0.0, 100.0, 0.001, 33.333, "33.3 %" },
        { " ms", 1.0, 3000.0, 0.1, 360.0, "360 ms" },
        { " ms", 10.0, 60000.0, 0.1, 2500.0, "2.5 s" },
        { " dB", -24.0, 24.0, 0.01, -3.5, "-3.5 dB" },
        { " s", 0.1, 30.0, 0.001, 3.0, "3 s" },                // reverb decay
        { " s", 0.1, 30.0, 0.001, 2.35, "2.35 s" },
        { " deg", -180.0, 180.0, 0.01, 0.0, "0 deg" },         // oscillator phase
        { " deg", -180.0, 180.0, 0.01, 12.5, "12.5 deg" },
        { " st", -24.0, 24.0, 1.0, 7.0, "7 st" },              // a suffix the rule leaves alone
    };
    for (const auto& c : cases)
    {
        orvel::ui::ParameterSlider slider;
        slider.setRange (c.minimum, c.maximum, c.interval);
        slider.setTextValueSuffix (c.suffix);
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value << c.suffix;
        // What the text box shows reads back as the value it stands for.
        EXPECT_EQ (slider.getTextFromValue (slider.getValueFromText (c.text)), c.text);
    }
}

TEST_F (EditorTexts, FxDialsShowTheRuleAndADoubleClickRestoresTheExactDefault)
{
    add (hallId);
    struct Case { int dial; const char* shown; };
    for (const auto& c : { Case { 1, "60 %" }, Case { 2, "7.5 kHz" } })
    {
        auto& slider = page().values[(size_t) c.dial].slider;
        const auto exact = slider.getValue();
        EXPECT_EQ (slider.getTextFromValue (exact), c.shown);

        slider.setValue (slider.getMinimum() + 0.37 * (slider.getMaximum() - slider.getMinimum()), juce::sendNotificationSync);
        ASSERT_NE (slider.getTextFromValue (slider.getValue()), c.shown);
        slider.mouseDoubleClick (orvel::test::mouseEventAt (slider, slider.getLocalBounds().getCentre().toFloat()));
        EXPECT_EQ (slider.getValue(), exact) << c.shown;
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.shown);
    }
}

TEST_F (EditorTexts, ADoubleClickSetsTheCutoffToExactly18000Hz)
{
    juce::Slider* cutoff = nullptr;
    for (const auto& entry : orvel::ui::boundControls())
        if (auto* s = dynamic_cast<juce::Slider*> (entry.component.get()))
            if (s->getProperties()[orvel::ui::properties::parameterId].toString() == "filterCutoffHz")
                cutoff = s;
    ASSERT_NE (cutoff, nullptr);

    cutoff->setValue (250.0, juce::sendNotificationSync);
    ASSERT_EQ (raw ("filterCutoffHz"), 250.0f);
    cutoff->mouseDoubleClick (orvel::test::mouseEventAt (*cutoff, cutoff->getLocalBounds().getCentre().toFloat()));
    EXPECT_EQ (raw ("filterCutoffHz"), 18000.0f);
    EXPECT_EQ (cutoff->getValue(), 18000.0);
}

TEST (ParameterDefaults, EveryFloatParameterReadsItsValueBackFromItsNormalisedForm)
{
    // A reset (and every host or slider write) goes through the normalised form: a new
    // sound's values, the defaults among them, must come back from it as they were.
    OrvelAudioProcessor processor;
    juce::StringArray off;
    for (auto* p : processor.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
        {
            const auto& range = f->getNormalisableRange();
            const auto exact = range.snapToLegalValue (f->get());
            const auto back = f->convertFrom0to1 (f->convertTo0to1 (exact));
            // Within half an interval of a float ulp: what the value text can show differs nowhere.
            if (std::abs (back - exact) > 0.5f * range.interval + std::abs (exact) * 1.0e-6f)
                off.add (f->getParameterID() + " " + juce::String (exact) + " -> " + juce::String (back));
        }
    EXPECT_TRUE (off.isEmpty()) << off.joinIntoString ("\n");
}

//==============================================================================
namespace
{
// Where each character of a line lands, left to right (0 the leftmost), as the
// interface's shaping orders a line of a right-to-left interface.
std::vector<int> visualPlaces (const juce::String& line)
{
    orvel::ui::FontFaceSet faces;
    faces.faces.push_back (orvel::ui::FontFace::findInstalled ("DejaVu Sans", false, false));
    faces.faces.push_back (orvel::ui::FontFace::findInstalled ("Noto Sans Arabic", false, false));
    faces.arabicFace = 1;
    const auto text = orvel::ui::toUtf32 (line);
    std::vector<int> places (text.size(), -1);
    int next = 0;
    for (const auto& run : orvel::ui::shapeLine (faces, text, true))
        for (const auto& glyph : run.glyphs)
            if (places[(size_t) glyph.cluster] < 0)
                places[(size_t) glyph.cluster] = next++;
    return places;
}

// True when the pieces, found in the line in this logical order, stand from
// right to left on the screen.
bool readsRightToLeft (const juce::String& line, const juce::StringArray& pieces)
{
    const auto places = visualPlaces (line);
    int from = 0, previous = std::numeric_limits<int>::max();
    for (const auto& piece : pieces)
    {
        const auto at = line.indexOf (from, piece);
        if (at < 0)
            return false;
        // Code points, as the shaping counts them.
        const auto index = (int) orvel::ui::toUtf32 (line.substring (0, at)).size();
        const auto place = places[(size_t) index];
        if (place < 0 || place >= previous)
            return false;
        previous = place;
        from = at + piece.length();
    }
    return true;
}
} // namespace

TEST_F (EditorTexts, FxSignalLineSpeaksTheLanguageAndFlowsInItsReadingDirection)
{
    const auto delay = add (delayId);
    add (chorusId);
    processor->setFxSlotBranch (delay, 2);
    Access::refreshFxRack (*editor);
    EXPECT_EQ (page().summary.getText(), "IN > 02\nPOST: 01 > OUT");

    {
        const orvel::test::ScopedInterfaceSettings german ("de", orvel::ui::getTextSizeIndex());
        Access::refreshFxRack (*editor);
        EXPECT_EQ (page().summary.getText(), juce::CharPointer_UTF8 ("EINGANG > 02\nPOST: 01 > AUSGANG"));
    }
    {
        const orvel::test::ScopedInterfaceSettings arabic ("ar", orvel::ui::getTextSizeIndex());
        processor->setFxSlotBranch (delay, 0);
        Access::refreshFxRack (*editor);
        const auto lines = juce::StringArray::fromLines (page().summary.getText());
        ASSERT_EQ (lines.size(), 2);
        const auto in = orvel::ui::translate ("INPUT"), out = orvel::ui::translate ("OUTPUT");
        // Input first on the right, then the rows in chain order towards the left.
        EXPECT_TRUE (readsRightToLeft (lines[0], { in, "01", "02" })) << lines[0];
        EXPECT_TRUE (readsRightToLeft (lines[1], { orvel::ui::translate ("DRY"), out })) << lines[1];

        // Parallel: each Latin branch letter stays before its rows in the reading order.
        processor->setFxRoutingTopology (1);
        processor->setFxSlotBranch (delay, 1);
        add (delayId);
        Access::refreshFxRack (*editor);
        const auto parallel = juce::StringArray::fromLines (page().summary.getText());
        ASSERT_EQ (parallel.size(), 2);
        EXPECT_TRUE (readsRightToLeft (parallel[0], { "A", "02", "03", "B", "01" })) << parallel[0];

        processor->setFxSlotBranch (delay, 0);
        Access::refreshFxRack (*editor);
        const auto empty = juce::StringArray::fromLines (page().summary.getText());
        EXPECT_TRUE (readsRightToLeft (empty[0], { "A", "01", "02", "03", "B", orvel::ui::translate ("DRY") })) << empty[0];
    }
    processor->setFxRoutingTopology (0);
    Access::refreshFxRack (*editor);
    EXPECT_EQ (page().summary.getText(), "IN > 01 > 02 > 03\nPOST: DRY > OUT");
}

// Every label the effect editor shows has its language's word; the Space
// Reverb's German ones as a German musician reads them (the glossary keeps DECAY).
TEST_F (EditorTexts, EffectEditorLabelsAreTranslatedForEveryEffect)
{
    juce::StringArray labels;
    std::map<juce::String, juce::StringArray> reverbLabels;
    const auto collect = [&] (juce::StringArray* into)
    {
        auto& p = page();
        for (auto* title : { &p.mode.title, &p.options[0].title, &p.options[1].title, &p.options[2].title })
            if (title->isVisible())
                labels.addIfNotAlreadyThere (title->getText());
        for (auto& dial : p.values)
            if (dial.title.isVisible())
            {
                labels.addIfNotAlreadyThere (dial.title.getText());
                if (into != nullptr)
                    into->add (dial.title.getText());
            }
    };
    juce::StringArray spaceReverb;
    for (int type = 1; type <= orvel::lastExtendedFxType; ++type)
    {
        if (type == 5)
            continue; // not offered any more; its editor is the built-in table's like the others
        processor->clearFxRack();
        add (orvel::ui::fxMenuItemId (type, 0));
        collect (type == orvel::firstExtendedFxType ? &spaceReverb : nullptr);
        if (type == orvel::firstExtendedFxType)
        {
            add (orvel::ui::fxMenuItemId (type, 6)); // Shimmer shows sixteen dials and its own options
            collect (nullptr);
        }
    }
    ASSERT_GT (labels.size(), 60);

    struct Miss
    {
        juce::StringArray pieces;
        static void observe (void* context, const juce::String&, const juce::String& piece)
        {
            static_cast<Miss*> (context)->pieces.addIfNotAlreadyThere (piece);
        }
    } miss;
    for (const auto* language : { "de", "ar", "ja", "fr" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
        miss.pieces.clear();
        orvel::ui::setMissingTranslationObserver (&Miss::observe, &miss);
        for (const auto& label : labels)
            orvel::ui::translate (label);
        orvel::ui::setMissingTranslationObserver (nullptr, nullptr);
        EXPECT_TRUE (miss.pieces.isEmpty()) << language << ": " << miss.pieces.joinIntoString (", ");

        if (juce::String (language) == "de")
        {
            juce::StringArray shown;
            for (const auto& label : spaceReverb)
                shown.add (orvel::ui::translate (label));
            EXPECT_EQ (shown.joinIntoString (" | "),
                       juce::CharPointer_UTF8 ("DECAY | GR\xc3\x96SSE | D\xc3\x84MPFUNG | DIFFUSION | BREITE | PRE-DELAY | "
                                               "EINFRIEREN | TIEFENSPERRE | DUCKING"));
        }
    }
}

// FREEZE, HOLD and the band switches show their state, SHAPE its wave, in the
// language in force; the typed name sets the step.
TEST_F (EditorTexts, SwitchAndChoiceDialsShowTheirStateText)
{
    struct Case { int menuId, dial; double value; const char* english; };
    const Case cases[] {
        { hallId, 6, 0.0, "Off" },                            // Space Reverb FREEZE
        { hallId, 6, 1.0, "On" },
        { orvel::ui::fxMenuItemId (21, 0), 5, 1.0, "On" },    // Granular / Glitch HOLD
        { orvel::ui::fxMenuItemId (26, 0), 12, 0.0, "Off" },  // EQ band 1 ON
        { orvel::ui::fxMenuItemId (18, 0), 4, 0.0, "Sine" },  // Motion / Ring SHAPE
        { orvel::ui::fxMenuItemId (18, 0), 4, 3.0, "Saw" },
        { orvel::ui::fxMenuItemId (23, 0), 6, 1.0, "Triangle" },
    };
    for (const auto& c : cases)
    {
        processor->clearFxRack();
        add (c.menuId);
        auto& slider = page().values[(size_t) c.dial].slider;
        slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.english) << c.menuId << "/" << c.dial;
        for (const auto* language : { "de", "ar" })
        {
            const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
            const auto shown = orvel::ui::translate (slider.getTextFromValue (slider.getValue()));
            EXPECT_NE (shown, c.english) << language << " " << c.english;
            // Typing what the dial shows, or its English, comes back to the same step.
            EXPECT_EQ (slider.getValueFromText (shown), c.value) << language << " " << c.english;
        }
        EXPECT_EQ (slider.getValueFromText (c.english), c.value) << c.english;
    }

    // A dial bound next to a value with a unit keeps the usual rule.
    processor->clearFxRack();
    add (hallId);
    EXPECT_EQ (page().values[2].slider.getTextFromValue (page().values[2].slider.getValue()), "7.5 kHz");
}

// The reverb card: its title never says one word twice, its values follow the
// dials' rule, and right to left each number stays before its unit.
TEST (ReverbCardTexts, TitlesValuesAndReadingOrderInEveryLanguage)
{
    FxPerformancePanel::ReverbSpaceInfo info;
    info.classic = false;
    info.decaySeconds = 3.0f;
    info.size = 0.6f;
    info.dampingHz = 7500.0f;
    info.preDelayMs = 12.0f;
    info.lowCutHz = 80.0f;
    info.duck = 0.5f;
    info.width = 0.9f;
    info.mix = 0.2f;
    OrvelPalette palette;
    juce::Image image (juce::Image::ARGB, 1047, 198, true);

    const auto paint = [&] (const FxPerformancePanel::ReverbSpaceInfo& shown)
    {
        orvel::test::DrawnTexts drawn;
        juce::Graphics g (image);
        FxPerformancePanel::drawReverbSpace (g, { 0.0f, 0.0f, 1047.0f, 198.0f }, palette, shown, 0.0f);
        return drawn.texts;
    };

    const auto english = paint (info).joinIntoString ("\n");
    EXPECT_TRUE (english.contains ("DECAY 3 s    SIZE 60 %    PRE 12 ms    DIFF 70 %")) << english;
    EXPECT_TRUE (english.contains ("DAMP 7.5 kHz    LOW CUT 80 Hz    DUCK 50 %")) << english;

    for (const auto& locale : orvel::ui::getTranslationCatalogue().locales)
    {
        const orvel::test::ScopedInterfaceSettings settings (locale.code, orvel::ui::getTextSizeIndex());
        for (int mode = 0; mode < 12; ++mode)
        {
            auto shown = info;
            shown.mode = mode;
            for (const auto& text : paint (shown))
            {
                const auto halves = juce::StringArray::fromTokens (text, "/", "");
                if (halves.size() == 2)
                {
                    EXPECT_NE (halves[0].trim(), halves[1].trim()) << locale.code << " mode " << mode << ": " << text;
                }
            }
        }
    }

    // Number, then unit, next to each other left to right on the screen.
    const auto numberThenUnit = [] (const juce::String& text, const juce::String& pair)
    {
        const auto number = pair.upToFirstOccurrenceOf (" ", false, false);
        const auto places = visualPlaces (text);
        const auto at = text.indexOf (pair);
        const auto lastDigit = places[(size_t) (at + number.length() - 1)], unit = places[(size_t) (at + number.length() + 1)];
        return places[(size_t) at] < unit && unit - lastDigit <= 2;
    };
    {
        const orvel::test::ScopedInterfaceSettings arabic ("ar", orvel::ui::getTextSizeIndex());
        // What the card drew before: a bare pair in an Arabic line shows its unit first.
        EXPECT_FALSE (numberThenUnit (orvel::ui::translate ("LOW CUT") + " 80 Hz", "80 Hz"));
    }

    for (const auto* language : { "de", "ar" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
        const auto texts = paint (info);
        const auto all = texts.joinIntoString ("\n");
        EXPECT_TRUE (all.contains ("7.5 kHz") && ! all.contains ("7500")) << language << ": " << all;
        int pairs = 0;
        for (const auto& text : texts)
            for (const auto* pair : { "7.5 kHz", "80 Hz", "12 ms", "3 s", "60 %" })
                if (text.contains (pair))
                {
                    ++pairs;
                    EXPECT_TRUE (numberThenUnit (text, pair)) << language << ": " << pair << " in " << text;
                }
        EXPECT_EQ (pairs, 5) << language << ": " << all;
    }
}

// A route made by dragging reports it on the MOD page and in the footer; the
// language changes while it shows (from another instance: the editor's timer
// notices): both say it again in the new language, the effect named by its row.
TEST_F (EditorTexts, ARouteAssignmentMessageFollowsALanguageChangeOnThePageAndInTheFooter)
{
    const auto reverb = add (hallId);
    const auto mix = FxModDestination::encode (reverb, FxModDestination::mix, 0);
    editor->assignModulationRoute (6, 0, mix);
    auto& status = Access::matrix (*editor).status;
    auto& footer = Access::statusLine (*editor);
    const auto nextHeavyPass = [this]
    {
        environment.now += 300.0; // the messages stay up for 3 s
        editor->timerCallback();
    };
    const auto english = status.getText();
    ASSERT_TRUE (english.startsWith ("MOD 1: ") && english.contains ("-> FX 01 Space Reverb / MIX")) << english;
    EXPECT_EQ (footer.getText(), english);

    for (const auto* language : { "de", "ar" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
        nextHeavyPass();
        const auto target = orvel::ui::translateWithArguments (
            "FX %1 %2 / %3", { "01", orvel::ui::translate ("Space Reverb"), orvel::ui::translate ("MIX") });
        EXPECT_NE (status.getText(), english) << language;
        EXPECT_TRUE (status.getText().contains (target)) << language << ": " << status.getText() << " / " << target;
        EXPECT_EQ (footer.getText(), status.getText()) << language;
        EXPECT_TRUE ((bool) footer.getProperties()[orvel::ui::properties::literalText]) << "drawn as rendered, not translated again";
    }
    nextHeavyPass();
    EXPECT_EQ (status.getText(), english);
    EXPECT_EQ (footer.getText(), english);

    // A refused assignment's reason is a message of its own and follows the language as well.
    processor->parameterState.getParameter ("lfo2Scope")->setValueNotifyingHost (0.0f); // LFO 2 Global
    editor->assignModulationRoute (5, 62, 0); // Velocity (Poly) -> LFO 2 Rate while LFO 2 is Global
    const auto refused = status.getText();
    ASSERT_TRUE (refused.startsWith ("ROUTE BLOCKED")) << refused;
    const orvel::test::ScopedInterfaceSettings german ("de", orvel::ui::getTextSizeIndex());
    nextHeavyPass();
    EXPECT_TRUE (status.getText().contains (orvel::ui::lfoScopeLabel (62))) << status.getText();
    EXPECT_EQ (footer.getText(), status.getText());
}

TEST_F (EditorTexts, MatrixStatusFollowsALanguageChange)
{
    auto& status = Access::matrix (*editor).status;
    Access::matrixMenuAction (*editor, 0, 1); // Copy route on MOD 1
    EXPECT_EQ (status.getText(), "COPIED MOD 1");
    for (const auto* language : { "de", "ar" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
        Access::refreshMatrixRouteStatus (*editor);
        const auto expected = orvel::ui::translateWithArguments ("COPIED MOD %1", { "1" });
        EXPECT_NE (expected, "COPIED MOD 1") << language;
        EXPECT_EQ (status.getText(), expected) << language;
    }
    Access::refreshMatrixRouteStatus (*editor);
    EXPECT_EQ (status.getText(), "COPIED MOD 1");
}
