// What the editor tells the user, checked where the user reads it: effects
// named by their row in the chain (statuses, the matrix, overlays), messages
// that follow a language change, and value texts with one rule per unit,
// including the exact default after a double-click reset.
#include "EditorTestSupport.h"

#include "engine/ModSources.h"
#include "processor/SharedTables.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/LocalisedText.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/pages/ModulationRoutes.h"
#include "ui/widgets/BoundControlRegistry.h"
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
    ASSERT_GE (assigned.route, 0) << assigned.message;
    EXPECT_TRUE (assigned.message.contains ("-> FX 01 Space Reverb / MIX")) << assigned.message;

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
