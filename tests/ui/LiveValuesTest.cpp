// Effective values, scene queries and the scene cutoff switch on a real
// processor: what each dial shows, what a scene locks, and the cutoff handover.
#include "EditorTestSupport.h"

#include "engine/EngineTelemetry.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/EffectiveValueEngine.h"
#include "ui/widgets/OrvelSceneCutoffButton.h"
#include "ui/widgets/SceneQueries.h"

#include <cmath>

namespace
{
namespace props = orvel::ui::properties;

// Each test gets a fresh processor and binds its own sliders to that processor's parameters. The
// fixture's address is the owner key in the control registry, so one unregister call drops
// whatever a test has bound through it.
class LiveValues : public ::testing::Test
{
public:
    void SetUp() override { processor = std::make_unique<OrvelAudioProcessor>(); }

    // The order matters: the registry entries go first, then the sliders they point at, and last
    // the processor, whose parameterState both refer to.
    void TearDown() override
    {
        orvel::ui::unregisterBoundControl (this);
        sliders.clear();
        processor.reset();
    }

    juce::AudioProcessorValueTreeState& state() { return processor->parameterState; }

    // Takes the value in the parameter's own unit (Hz, dB, percent, choice index) and normalises
    // it, since setValueNotifyingHost expects 0 to 1. An unknown id fails the test, but ASSERT_NE
    // returns from this helper alone, so the calling test carries on.
    void set (const juce::String& id, float value)
    {
        auto* parameter = state().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Returns the value in the parameter's own unit, not 0 to 1. The id must exist: the pointer is
    // dereferenced unchecked.
    float raw (const juce::String& id) { return state().getRawParameterValue (id)->load(); }

    // A slider bound to a parameter the way the attachments bind it.
    juce::Slider& bind (const juce::String& id)
    {
        auto* parameter = state().getParameter (id);
        auto slider = std::make_unique<juce::Slider>();
        const auto& range = parameter->getNormalisableRange();
        // The interval is 0 so the slider doesn't snap. Skew is copied so that slider positions
        // follow the parameter's own curve.
        slider->setNormalisableRange ({ (double) range.start, (double) range.end, 0.0, (double) range.skew });
        // The value is copied once, here. No attachment keeps the two in step, so a test that
        // calls set() later must also move the slider if it needs them equal.
        slider->setValue (raw (id), juce::dontSendNotification);
        slider->getProperties().set (props::parameterId, id);
        orvel::ui::registerBoundControl (this, state(), *slider);
        sliders.push_back (std::move (slider));
        // The vector holds pointers, so a reference returned here stays valid when later binds
        // make the vector grow.
        return *sliders.back();
    }

    // A fully weighted TONE scene whose four corners all ask for `cutoffHz`.
    void toneScene (float amount, float cutoffHz)
    {
        // Bank 1 selects the TONE layer and vectorAmount is its weight in percent; 100 is the full
        // weight that can lock a control. With four equal corners the blend gives cutoffHz
        // wherever the pad position lies.
        set ("homeSceneBank", 1.0f);
        set ("vectorAmount", amount);
        for (auto corner : { "A", "B", "C", "D" })
            set (juce::String ("sceneTone") + corner + "2", cutoffHz);
    }

    // Declared first and so destroyed last: members go in reverse order, which keeps the
    // environment alive beyond the processor and the sliders.
    orvel::test::ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
};

// A block with no voices and no modulation, for tests in which the parameters and scenes alone
// should decide the values.
orvel::EngineTelemetry defaultBlock()
{
    return {};
}
} // namespace

//==============================================================================
// Scene queries.
TEST_F (LiveValues, SceneLockNeedsAFullAbsoluteLayer)
{
    struct Case
    {
        const char* name;
        std::function<void (LiveValues&)> setUp;
        const char* id;
        bool locked;
    };
    // Unlayered, the active bank is weighted by vectorAmount; with sceneLayered on, a layer takes
    // its own sceneLayerDepth instead. A lock needs a weight of exactly 100 (99.9 is not enough)
    // and an absolute layer. Filter cutoffs also need their scene cutoff switch. The row 10
    // release case sets eight custom targets, so that no default target can be what holds the
    // cutoff.
    const std::vector<Case> cases {
        { "tone at 99.9 never locks", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 99.9f); }, "wavetablePosition", false },
        { "tone at 100 locks the wave position", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 100); }, "osc3WavetablePosition", true },
        { "relative tone locks nothing", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 100); t.set ("sceneRelativeTone", 1); }, "wavetablePosition", false },
        { "tone holds cutoff 1 while its switch is on", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 100); t.set ("filter1SceneCutoffEnabled", 1); }, "filterCutoffHz", true },
        { "tone leaves cutoff 1 with the switch off", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 100); t.set ("filter1SceneCutoffEnabled", 0); }, "filterCutoffHz", false },
        { "tone never holds filter 2", [] (LiveValues& t) { t.set ("homeSceneBank", 1); t.set ("vectorAmount", 100); t.set ("filter2SceneCutoffEnabled", 1); }, "filter2CutoffHz", false },
        { "a layer that is not active weighs 0 unlayered", [] (LiveValues& t) { t.set ("homeSceneBank", 0); t.set ("sceneLayerDepth1", 100); t.set ("vectorAmount", 100); }, "wavetablePosition", false },
        { "a layered depth of 100 locks", [] (LiveValues& t) { t.set ("sceneLayered", 1); t.set ("sceneLayerDepth1", 100); }, "wavetablePosition", true },
        { "custom row 10 holds cutoff 1 with its switch", [] (LiveValues& t) { t.set ("sceneCustomEnabled", 1); t.set ("vectorAmount", 100); t.set ("sceneCustom1Target", 10); t.set ("filter1SceneCutoffEnabled", 1); }, "filterCutoffHz", true },
        { "custom row 10 releases it without the switch", [] (LiveValues& t) { t.set ("sceneCustomEnabled", 1); t.set ("vectorAmount", 100); for (int n = 1; n <= 8; ++n) t.set ("sceneCustom" + juce::String (n) + "Target", n == 1 ? 10 : 0); t.set ("filter1SceneCutoffEnabled", 0); }, "filterCutoffHz", false },
        { "custom all-oscillator levels", [] (LiveValues& t) { t.set ("sceneCustomEnabled", 1); t.set ("vectorAmount", 100); t.set ("sceneCustom1Target", 5); }, "osc3Gain", true },
        { "fx layer holds a chorus slot's mix", [] (LiveValues& t) { t.set ("homeSceneBank", 2); t.set ("vectorAmount", 100); t.set ("fxSlot4TypeCode", 3); }, "fxSlot4Mix", true },
        { "fx layer: type code 0 falls back to the old type", [] (LiveValues& t) { t.set ("homeSceneBank", 2); t.set ("vectorAmount", 100); t.set ("fxSlot4TypeCode", 0); t.set ("fxSlot4Type", 1); }, "fxSlot4DistDriveDb", true },
        { "fx layer ignores a drive on a delay", [] (LiveValues& t) { t.set ("homeSceneBank", 2); t.set ("vectorAmount", 100); t.set ("fxSlot4TypeCode", 5); }, "fxSlot4DistDriveDb", false },
        { "fx layer legacy mixes", [] (LiveValues& t) { t.set ("homeSceneBank", 2); t.set ("vectorAmount", 100); }, "fxReverbMix", true },
    };

    for (const auto& c : cases)
    {
        // Replaces the processor, so parameters set by one case can't leak into the next. The
        // fixture has already run SetUp once; the assignment destroys the previous processor, and
        // no slider is bound here that could still refer to it.
        SetUp();
        c.setUp (*this);
        EXPECT_EQ (orvel::ui::isSceneLocked (state(), c.id), c.locked) << c.name;
    }
}

// Filters are counted from 0 in these queries, while the parameter ids count from 1: index 0 goes
// with filter1SceneCutoffEnabled. The steps build on one another, so their order can't be changed
// freely.
TEST_F (LiveValues, SceneCutoffQueriesPerFilter)
{
    // Nothing drives a cutoff at first (the custom layer has no weight).
    EXPECT_FALSE (orvel::ui::sceneTargetsFilterCutoff (state(), 0));
    EXPECT_FALSE (orvel::ui::sceneTargetsFilterCutoff (state(), 1));

    // At 40 percent the scene moves the cutoff without owning it: active is true and locked is
    // false.
    toneScene (40.0f, 3000.0f);
    set ("filter1SceneCutoffEnabled", 1);
    set ("filter2SceneCutoffEnabled", 1);
    EXPECT_TRUE (orvel::ui::isSceneCutoffActive (state(), 0));
    EXPECT_FALSE (orvel::ui::isSceneCutoffActive (state(), 1)) << "the TONE layer drives filter 1 alone";
    EXPECT_FALSE (orvel::ui::isSceneCutoffLocked (state(), 0)) << "a partial weight leaves the manual cutoff usable";

    set ("vectorAmount", 100);
    EXPECT_TRUE (orvel::ui::isSceneCutoffLocked (state(), 0));
    EXPECT_TRUE (orvel::ui::isSceneCutoffAbsolute (state(), 0));
    // The weight is still 100 here, so the switch alone releases the lock.
    set ("filter1SceneCutoffEnabled", 0);
    EXPECT_FALSE (orvel::ui::isSceneCutoffLocked (state(), 0));

    // Filter 2 only through a custom scene aimed at row 14.
    set ("sceneLayered", 1);
    // Layer 3 is the custom layer. The switch for filter 2 is still on from the earlier step, so
    // depth and target are what was missing.
    set ("sceneLayerDepth3", 100);
    set ("sceneCustom2Target", 14);
    EXPECT_TRUE (orvel::ui::isSceneCutoffActive (state(), 1));
    EXPECT_TRUE (orvel::ui::isSceneCutoffLocked (state(), 1));
}

TEST_F (LiveValues, CurrentSceneCutoffAndLogBlend)
{
    toneScene (100.0f, 3000.0f);
    set ("filter1SceneCutoffEnabled", 1);
    // The last two arguments are the pad position. The four corners are equal, so any position
    // would give 3000.
    EXPECT_NEAR (orvel::ui::currentSceneCutoff (state(), 0, 0.0f, 0.0f), 3000.0f, 1.0f);

    // Read as x, y pairs, these are the corners of a unit square, so the pad position 0.5, 0.5
    // used below is equally far from each and weights them equally.
    const std::array<float, 8> square { 0, 1, 1, 1, 0, 0, 1, 0 };
    // Four values per corner, with the cutoff second in each group, hence indices 1, 5, 9 and 13.
    std::array<float, 16> corners {};
    corners[1] = 20.0f;    // A
    corners[5] = 20000.0f; // B
    corners[9] = 5.0f;     // C: counts as 20 Hz
    corners[13] = 20000.0f;
    std::array<float, 4> out {};
    orvel::ui::blendSceneCorners (out, corners, 0.5f, 0.5f, true, square);
    // The logarithmic blend of equal weights is the geometric mean. With C raised to 20 Hz it is
    // the square root of 20 x 20000, about 632.5.
    EXPECT_NEAR (out[1], 632.5f, 1.0f);
    orvel::ui::blendSceneCorners (out, corners, 0.5f, 0.5f, false, square);
    // Without the logarithmic blend this is a plain mean and C keeps its 5 Hz: 40025 / 4 =
    // 10006.25.
    EXPECT_NEAR (out[1], (20.0f + 20000.0f + 5.0f + 20000.0f) / 4.0f, 0.1f);
}

//==============================================================================
// The engine's refresh on bound controls.
TEST_F (LiveValues, PlainStateShowsPlainValues)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    auto& cutoff = bind ("filterCutoffHz");
    auto& level = bind ("osc2Gain");
    set ("vectorAmount", 0.0f); // no vector pad scaling either
    engine.refresh (editor, defaultBlock(), false);

    for (auto* s : { &cutoff, &level })
    {
        // With no scene and no modulation the effective value is the slider's own, and no live
        // marker position is stored.
        EXPECT_NEAR ((double) s->getProperties()[props::effectiveValue], s->getValue(), 1.0e-4);
        EXPECT_FALSE (s->getProperties().contains (props::modLivePosition));
        EXPECT_FALSE ((bool) s->getProperties()[props::sceneLocked]);
    }
    // A refresh leaves three frames on the editor component as dynamic objects, where other
    // widgets can look them up by property.
    for (auto id : { props::staticFrame, props::appliedSceneFrame, props::effectiveFrame })
        EXPECT_NE (editor.getProperties()[id].getDynamicObject(), nullptr);
    EXPECT_EQ ((int) engine.getValue ("qualityMode"), processor->getEffectiveQualityMode());
}

TEST_F (LiveValues, FullToneSceneLocksAndUnlockingOnlyReleasesItsOwn)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    auto& position = bind ("osc2WavetablePosition");
    auto& other = bind ("osc3WavetablePosition");
    // Stands for a control that something other than a scene has switched off; the engine must not
    // switch it back on.
    other.setEnabled (false); // disabled for a reason of its own
    toneScene (100.0f, 3000.0f);
    engine.refresh (editor, defaultBlock(), false);
    EXPECT_FALSE (position.isEnabled());
    EXPECT_TRUE ((bool) position.getProperties()[props::sceneLocked]);

    set ("vectorAmount", 60.0f);
    // The full scene has just marked this slider as locked. Clearing the mark leaves a disabled
    // slider without a scene lock, so the next refresh must leave it disabled, whereas position
    // still carries its mark and is released.
    other.getProperties().set (props::sceneLocked, false); // as if it had never been locked
    engine.refresh (editor, defaultBlock(), false);
    EXPECT_TRUE (position.isEnabled());
    EXPECT_FALSE (other.isEnabled());
}

TEST_F (LiveValues, SceneMovesTheMarkerAndTheAppliedFrame)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    auto& cutoff = bind ("filterCutoffHz");
    set ("filterCutoffHz", 12000.0f);
    // bind() copied the old value, so the slider is moved by hand to match the parameter. The
    // marker then shows a real gap between the manual 12000 Hz and the scene's 3000 Hz.
    cutoff.setValue (12000.0, juce::dontSendNotification);
    toneScene (100.0f, 3000.0f);
    set ("filter1SceneCutoffEnabled", 1);
    engine.refresh (editor, defaultBlock(), false);

    // The applied frame is keyed by parameter id and holds values in the parameter's own unit.
    // getDynamicObject() would be null without a refresh first.
    const auto applied = (double) editor.getProperties()[props::appliedSceneFrame].getDynamicObject()->getProperty ("filterCutoffHz");
    EXPECT_NEAR (applied, 3000.0, 1.0);
    EXPECT_NEAR ((double) cutoff.getProperties()[props::effectiveValue], 3000.0, 1.0);
    EXPECT_TRUE (cutoff.getProperties().contains (props::modLivePosition));
}

TEST_F (LiveValues, LfoRateKeepsItsValueAboveTheSlider)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    auto& rate = bind ("lfo1RateHz");
    auto block = defaultBlock();
    block.sequence = 5;
    // Index 0 is LFO 1. Four times the slider's maximum checks that the value is reported
    // unclamped, while the position used for drawing stops at 1.
    block.lfoRateHz[0] = (float) rate.getMaximum() * 4.0f;
    engine.refresh (editor, block, true);
    EXPECT_NEAR ((double) rate.getProperties()[props::effectiveValue], rate.getMaximum() * 4.0, 1.0e-3);
    EXPECT_NEAR ((double) rate.getProperties()[props::effectivePosition], 1.0, 1.0e-9);
}

TEST_F (LiveValues, EachInstanceTouchesOnlyItsOwnControls)
{
    auto second = std::make_unique<OrvelAudioProcessor>();
    juce::Slider foreign;
    foreign.getProperties().set (props::parameterId, "filterCutoffHz");
    // Same owner and same parameter id as the control below, but another processor's state. The
    // state is therefore the one thing that can tell the engine to leave this slider alone.
    orvel::ui::registerBoundControl (this, second->parameterState, foreign);
    auto& own = bind ("filterCutoffHz");

    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    engine.refresh (editor, defaultBlock(), false);
    EXPECT_TRUE (own.getProperties().contains (props::effectiveValue));
    EXPECT_FALSE (foreign.getProperties().contains (props::effectiveValue));
    // foreign and second are locals that end before TearDown runs, so their entries are removed
    // while both still exist.
    orvel::ui::unregisterBoundControl (this);
}

TEST_F (LiveValues, NonFiniteTelemetryStoresNothingNonFinite)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    auto& cutoff = bind ("filterCutoffHz");
    orvel::EngineTelemetry block;
    block.sequence = 3;
    block.activeVoiceCount = 2;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Fills the slots from 49 to 899 with bad numbers, NaN in even ones and infinity in odd ones,
    // so both kinds reach the telemetry readers.
    for (int w = 49; w < 900; ++w)
        block.setFloat (w, (w % 2) == 0 ? nan : std::numeric_limits<float>::infinity());
    engine.refresh (editor, block, true);
    for (const auto& [id, v] : engine.getValues())
        ASSERT_TRUE (std::isfinite (v)) << id;
    // The published map and the slider properties are separate outputs, so each is checked.
    EXPECT_TRUE (std::isfinite ((double) cutoff.getProperties()[props::effectiveValue]));
}

//==============================================================================
// Telemetry families on a real processor.
TEST_F (LiveValues, PublishTelemetryFamilies)
{
    set ("oscillatorGain", -6.0f);
    set ("lfo2PhaseDegrees", 180.0f);
    set ("filterCutoffHz", 1000.0f);
    // The type code is one above the descriptor index, because code 0 means falling back to the
    // older type parameter. Code 15 therefore pairs with getExtendedFxDescriptor (14) below.
    set ("fxSlot5TypeCode", 15.0f); // type 14, Space
    orvel::ui::EffectiveValueEngine engine (*processor);

    orvel::EngineTelemetry none; // no voice, no modulation: identity
    engine.publishTelemetry (none);
    EXPECT_NEAR (engine.getValue ("oscillatorGain"), -6.0, 1.0e-4);
    EXPECT_NEAR (engine.getValue ("filterCutoffHz"), 1000.0, 1.0e-3);
    EXPECT_NEAR (engine.getValue ("lfo2PhaseDegrees"), 180.0, 1.0e-4);

    orvel::EngineTelemetry t;
    // Levels at or below -1 count as a 100 dB cut, so -1.5 turns the base of -6 dB into -106 dB,
    // not -156.
    t.modulation.oscLevel[0] = -1.5f;            // level -1 or less: base - 100 dB
    // The offset is in semitones: 12 doubles 1000 Hz to 2000 Hz.
    t.modulation.filter1Cutoff = 12.0f;          // an octave up
    // The phase is a fraction of a turn added to the base and wrapped: 180 degrees is 0.5, plus
    // 0.75 gives 1.25, which wraps to 0.25, or 90 degrees.
    t.setFloat (49 + 65, 0.75f);                 // phase of LFO 2
    const auto& space = orvel::getExtendedFxDescriptor (14);
    // Looks for the first parameter measured in Hz, because the offset there acts as a ratio. It
    // stays -1 if the effect has none, and the checks that depend on it are then skipped.
    int hzParameter = -1;
    for (int p = 0; p < space.parameterCount && hzParameter < 0; ++p)
        if (juce::String (space.parameters[(size_t) p].unit) == " Hz")
            hzParameter = p;
    if (hzParameter >= 0)
        t.setFloat (49 + 324 + 16 * 4 + hzParameter, 0.25f);
    // A new engine, so that nothing published from the empty block can satisfy these checks.
    orvel::ui::EffectiveValueEngine modulated (*processor);
    modulated.publishTelemetry (t);
    EXPECT_NEAR (modulated.getValue ("oscillatorGain"), -106.0, 1.0e-3);
    EXPECT_NEAR (modulated.getValue ("filterCutoffHz"), 2000.0, 0.1);
    EXPECT_NEAR (modulated.getValue ("lfo2PhaseDegrees"), 90.0, 1.0e-3);

    int published = 0;
    for (const auto& [id, v] : modulated.getValues())
        if (id.startsWith ("fxSlot5Space"))
            ++published;
    // Each parameter in the descriptor must be published once, whether or not it is modulated.
    EXPECT_EQ (published, space.parameterCount);
    if (hzParameter >= 0)
    {
        const auto id = "fxSlot5SpaceP" + juce::String (hzParameter + 1);
        const auto& d = space.parameters[(size_t) hzParameter];
        // An offset of 0.25 doubles a frequency, and the result is held within the descriptor's
        // range, so the expected value is clamped in the same way.
        EXPECT_NEAR (modulated.getValue (id), juce::jlimit ((double) d.minimum, (double) d.maximum, 2.0 * raw (id)), 1.0e-3);
    }

    orvel::EngineTelemetry voices; // voices: the engine's own level
    voices.activeVoiceCount = 1;
    // With a voice sounding, the level comes from the telemetry as a linear gain and replaces the
    // parameter's value. Index 1 is oscillator 2, and 0.5 becomes about -6.02 dB.
    voices.oscillatorLevels[1] = 0.5f;
    orvel::ui::EffectiveValueEngine live (*processor);
    live.publishTelemetry (voices);
    EXPECT_NEAR (live.getValue ("osc2Gain"), 20.0 * std::log10 (0.5), 1.0e-4);
}

//==============================================================================
// The scene cutoff switch.
TEST_F (LiveValues, CutoffButtonHandsTheSceneCutoffToManualInOneUndoStep)
{
    set ("filterCutoffHz", 12000.0f);
    toneScene (100.0f, 3000.0f);
    set ("filter1SceneCutoffEnabled", 1);
    // Closes the transaction and drops the edits made by the setup, so the undo below can reverse
    // nothing but the click.
    processor->undoManager.beginNewTransaction();
    processor->undoManager.clearUndoHistory();

    OrvelSceneCutoffButton button;
    button.setBounds (0, 0, 80, 24);
    int changes = 0;
    // Attached before bind(), and the count is 1 after the click, so this also checks that binding
    // alone doesn't report a change.
    button.onModeChanged = [&changes] { ++changes; };
    button.bind (*processor, 0);
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "SCENE");

    orvel::test::click (button);
    // The click copies the scene's cutoff into the manual parameter before the scene lets go, so
    // the filter stays at 3000 Hz. The 0.2 percent tolerance allows 6 Hz for the trip through the
    // normalised value.
    EXPECT_NEAR (raw ("filterCutoffHz"), 3000.0f, 3000.0f * 0.002f);
    EXPECT_LT (raw ("filter1SceneCutoffEnabled"), 0.5f);
    EXPECT_EQ (button.getButtonText(), "MANUAL");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Edit filter response");

    // One undo must bring back both the cutoff and the switch, which shows that the click wrote
    // them in a single transaction.
    processor->undoManager.undo();
    EXPECT_NEAR (raw ("filterCutoffHz"), 12000.0f, 12.0f);
    EXPECT_GE (raw ("filter1SceneCutoffEnabled"), 0.5f);
    // Returns to MANUAL with the cutoff at 3000 Hz, the state from which the next click goes back
    // to SCENE.
    processor->undoManager.redo();

    orvel::test::click (button); // back to SCENE: only the switch changes
    EXPECT_GE (raw ("filter1SceneCutoffEnabled"), 0.5f);
    EXPECT_NEAR (raw ("filterCutoffHz"), 3000.0f, 3000.0f * 0.002f);
}

TEST_F (LiveValues, CutoffButtonPrefersTheAppliedFrameAndClamps)
{
    toneScene (100.0f, 3000.0f);
    set ("filter1SceneCutoffEnabled", 1);
    struct Case
    {
        double applied;
        float expected;
    };
    // A usable applied value wins over the scene's own 3000 Hz and is clamped to 20 to 20000 Hz: 5
    // becomes 20 and 50000 becomes 20000. NaN and negative values are rejected, and the button
    // falls back to 3000.
    for (const auto& c : { Case { 5.0, 20.0f }, Case { 50000.0, 20000.0f }, Case { 800.0, 800.0f },
                           Case { std::nan (""), 3000.0f }, Case { -4.0, 3000.0f } })
    {
        // The toggle in the previous pass turned the switch off. Without this the next toggle
        // would go back to SCENE and leave the cutoff as it was.
        set ("filter1SceneCutoffEnabled", 1);
        // The frame sits on the page and the button two levels below it, so the lookup has to
        // climb past the direct parent. Both are declared before the button and so outlive it.
        juce::Component page, holder;
        auto* frame = new juce::DynamicObject();
        frame->setProperty ("filterCutoffHz", c.applied);
        // The var holds a counted reference to the frame and frees it with the last one, so there
        // is no delete here.
        page.getProperties().set (props::appliedSceneFrame, juce::var (frame));
        page.addAndMakeVisible (holder);
        OrvelSceneCutoffButton button;
        holder.addAndMakeVisible (button);
        button.bind (*processor, 0);
        button.toggle();
        EXPECT_NEAR (raw ("filterCutoffHz"), c.expected, c.expected * 0.002f) << c.applied;
    }
}

TEST_F (LiveValues, CutoffButtonVisibility)
{
    OrvelSceneCutoffButton one, two;
    one.bind (*processor, 0);
    two.bind (*processor, 1);
    EXPECT_FALSE (one.isVisible());
    toneScene (30.0f, 3000.0f);
    // The weight has changed since bind(), so the buttons are told to re-read the scene state
    // before their visibility is checked.
    one.refresh();
    two.refresh();
    EXPECT_TRUE (one.isVisible());
    EXPECT_FALSE (two.isVisible()) << "the TONE layer alone does not drive filter 2";
    set ("sceneLayered", 1);
    set ("sceneLayerDepth3", 50);
    // Row 14 is filter 2's cutoff. Half depth is enough, since visibility needs a scene that
    // drives the filter, not one that locks it.
    set ("sceneCustom2Target", 14);
    two.refresh();
    EXPECT_TRUE (two.isVisible());
}

TEST_F (LiveValues, DeadEntriesAndMissingParametersAreSkipped)
{
    juce::Component editor;
    orvel::ui::EffectiveValueEngine engine (*processor);
    {
        auto gone = std::make_unique<juce::Slider>();
        gone->getProperties().set (props::parameterId, "filterCutoffHz");
        orvel::ui::registerBoundControl (this, state(), *gone);
    } // destroyed while still registered
    juce::Slider unknown;
    unknown.setRange (0.0, 10.0);
    // A value other than 0, so that the check below can tell the missing parameter's 0 from the
    // slider's own reading.
    unknown.setValue (4.0, juce::dontSendNotification);
    unknown.getProperties().set (props::parameterId, "noSuchParameter");
    orvel::ui::registerBoundControl (this, state(), unknown);
    // No item is selected. The missing parameter reads 0, which as a choice index names the first
    // item, "LP".
    juce::ComboBox box;
    box.addItemList ({ "LP", "HP", "BP" }, 1);
    box.getProperties().set (props::parameterId, "noSuchChoice");
    orvel::ui::registerBoundControl (this, state(), box);

    engine.refresh (editor, defaultBlock(), false);
    EXPECT_EQ ((double) unknown.getProperties()[props::effectiveValue], 0.0) << "a missing parameter reads 0";
    EXPECT_EQ (engine.getValue ("noSuchParameter"), 0.0);
    EXPECT_EQ (box.getProperties()[props::effectiveChoiceText].toString(), "LP");
    engine.setValue ("", 3.0);
    // setValue must drop a non-finite value instead of storing it, so the map gains no entry for
    // this id.
    engine.setValue ("x", std::numeric_limits<double>::infinity());
    EXPECT_EQ (engine.getValues().count (""), 0u);
    EXPECT_EQ (engine.getValues().count ("x"), 0u);
}

TEST_F (LiveValues, TheEditorsTimerReachesItsDials)
{
    // Fixes the saved scale before the editor is built; the null undo manager keeps this out of
    // the undo history.
    processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    set ("vectorAmount", 0.0f);
    set ("masterGain", -6.0f);
    {
        // The inner scope destroys the editor before TearDown destroys the processor that it
        // refers to.
        OrvelAudioProcessorEditor editor (*processor);
        // Called directly, so one refresh takes place without a running message loop or any wait
        // for the timer.
        editor.timerCallback();
        auto& slider = OrvelEditorTestAccess::masterDial (editor).getSlider();
        EXPECT_NEAR ((double) slider.getProperties()[props::effectiveValue], -6.0, 1.0e-3);
        for (auto id : { props::staticFrame, props::appliedSceneFrame, props::effectiveFrame })
            EXPECT_NE (editor.getProperties()[id].getDynamicObject(), nullptr);
    }
}
