/*
 * Works out the value every bound control should show once scene morphing and modulation are
 * applied, and hands it to the controls as component properties. A refresh fills one map of values
 * by parameter id: first the scene morph, then publishTelemetry() adds modulation on top, then
 * layer positions and corner gains finish it, so the order of these steps matters. The map is then
 * limited to the parameter ranges, published on the editor as a frame and applied to each bound
 * control of this state. While nothing plays, a key built from a change counter and a few runtime
 * choices lets an unchanged refresh return early.
 */
#include "ui/widgets/EffectiveValueEngine.h"

#include "engine/EditorSnapshots.h"
#include "engine/EngineTelemetry.h"
#include "engine/SceneMorph.h"
#include "engine/VectorMotion.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/SceneQueries.h"

#include <atomic>
#include <cmath>

namespace orvel::ui
{
namespace
{
// The same offset publishTelemetry() uses to find the modulation values; the two must stay equal.
constexpr int modulationFirstWord = 49;

float word (const orvel::EngineTelemetry& t, int index)
{
    return t.getFloat (index);
}

// Undoes the power of ten in the corner gain step, with a floor of -100 for zero or negative
// gains.
double gainToDb (double g)
{
    return g > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (g)) : -100.0;
}

double sceneUnitFactor (const SceneTargetInfo& info)
{
    const juce::String unit (info.unit);
    return unit == "%" || unit == "pan" ? 100.0 : 1.0;
}

const char* const cornerLetters = "ABCD";
} // namespace

// The index counts from 0 but the ids count from 1: index 2 with suffix "WavetablePosition" gives
// "osc3WavetablePosition", while index 0 returns the older id without a prefix.
juce::String oscillatorParameterId (int index, const juce::String& legacyId, const juce::String& suffix)
{
    return index == 0 ? legacyId : "osc" + juce::String (index + 1) + suffix;
}

// Listens to the processor (parameter values, host-visible changes) and to its
// state tree (everything else a refresh reads), counting each change.
struct EffectiveValueEngine::InputWatch final : private juce::AudioProcessorListener, private juce::ValueTree::Listener
{
    // The watch keeps its own ValueTree handle because JUCE registers tree listeners on the
    // handle, not on the shared data. The listener must be removed through that same member, which
    // therefore has to live as long as the watch.
    explicit InputWatch (OrvelAudioProcessor& p) : processor (p), state (p.parameterState.state)
    {
        processor.addListener (this);
        state.addListener (this);
    }
    ~InputWatch() override
    {
        state.removeListener (this);
        processor.removeListener (this);
    }

    // Atomic because parameter callbacks may arrive on a thread other than the one that refreshes.
    // Only a difference between two readings matters, not the number itself.
    std::atomic<std::uint64_t> changes { 0 };

private:
    void count() { changes.fetch_add (1, std::memory_order_acq_rel); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { count(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { count(); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { count(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { count(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { count(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { count(); }
    void valueTreeRedirected (juce::ValueTree&) override { count(); }

    juce::AudioProcessor& processor;
    juce::ValueTree state;
};

// The four settings objects are allocated once and overwritten in each full refresh. The watch
// registers itself with the processor here, so the processor must outlive this engine.
EffectiveValueEngine::EffectiveValueEngine (OrvelAudioProcessor& p)
    : processor (&p),
      base (std::make_unique<orvel::EngineSettings>()),
      staticMorph (std::make_unique<orvel::EngineSettings>()),
      morphed (std::make_unique<orvel::EngineSettings>()),
      modulated (std::make_unique<orvel::EngineSettings>()),
      inputs (std::make_unique<InputWatch> (p))
{
}

// Defined here because the watch is a complete type only in this file, and its unique_ptr needs
// that to delete it.
EffectiveValueEngine::~EffectiveValueEngine() = default;

std::uint64_t EffectiveValueEngine::inputChangeCount() const noexcept
{
    return inputs->changes.load (std::memory_order_acquire);
}

// The plain parameter value, untouched by scene or modulation. An unknown id gives 0.
double EffectiveValueEngine::rawValue (const juce::String& id) const
{
    if (const auto* value = processor->parameterState.getRawParameterValue (id))
        return (double) value->load (std::memory_order_relaxed);
    return 0.0;
}

// A value computed in this pass hides the parameter, which is what lets later steps build on
// earlier ones.
double EffectiveValueEngine::getValue (const juce::String& id) const
{
    if (const auto found = values.find (id); found != values.end())
        return found->second;
    return rawValue (id);
}

// Keeps the map finite: an empty id or a value that is NaN or infinite is ignored, leaving the
// earlier entry or the plain parameter in force.
void EffectiveValueEngine::setValue (const juce::String& id, double value)
{
    if (id.isNotEmpty() && std::isfinite (value))
        values[id] = value;
}

// The matching ids are exempt from range limiting in refresh() and applyToComponent(), so an
// effective rate may lie outside the slider's range.
bool EffectiveValueEngine::isLfoRateId (const juce::String& id) const
{
    return id.startsWith ("lfo") && (id.endsWith ("RateHz") || id.endsWith ("RateHz2"));
}

//==============================================================================
void EffectiveValueEngine::refresh (juce::Component& editor, const orvel::EngineTelemetry& block, bool live)
{
    // Takes the live values from the telemetry block when live is set, and otherwise from the
    // settings and a modulation snapshot computed here. The numbered steps depend on their order.
    auto& state = processor->parameterState;
    const auto read = [this] (const juce::String& id) { return (float) rawValue (id); };

    // While nothing plays, the values follow only from what the watch counts and
    // from the few runtime choices below: unchanged, this tick would find what the
    // last one found.
    if (! live)
    {
        PictureKey key;
        const auto changes = inputChangeCount();
        key.addBytes (&changes, sizeof (changes));
        // The window's presence is part of the key because controls that are not showing are
        // skipped once the editor has one. The bound components are part of it so that a newly
        // bound control receives its values even if no parameter moved.
        key.add ((const void*) &editor).add (editor.getPeer() != nullptr).add (processor->getEffectiveQualityMode());
        for (int n = 0; n < 16; ++n)
            key.add (processor->getEffectiveFxSlotType (n));
        for (const auto& entry : boundControls())
            key.add ((const void*) entry.component.get());
        // Returning before the map is cleared leaves the values and properties of the last full
        // pass in place.
        if (key.get() == restingKey)
            return;
        restingKey = key.get();
    }
    else
    {
        // Forgets the resting key so that the first idle tick after playing does a full pass
        // instead of matching a key from before.
        restingKey = 0;
    }

    editorOnScreen = editor.getPeer() != nullptr;                                                 // 1
    // Must come before the first setValue(), since publishTelemetry() adds to what it finds and
    // would otherwise pile up modulation from tick to tick.
    values.clear();

    setValue ("qualityMode", processor->getEffectiveQualityMode());                                // 2

    // 3: the morph snapshot, with what the capture leaves to its caller.
    auto& s = *base;
    s = orvel::EngineSettings {};
    orvel::captureMorphSnapshot (s, state);
    // The custom scene takes bank 3 whatever the bank parameter says; otherwise the parameter is
    // limited to 0..2. The bank can therefore index the four layers directly.
    const int bank = read ("sceneCustomEnabled") >= 0.5f ? 3 : juce::jlimit (0, 2, (int) read ("homeSceneBank"));
    const auto bankText = juce::String (bank);
    s.scene.sceneBank = bank;
    float x = read ("vectorX") / 100.0f, y = read ("vectorY") / 100.0f;
    // With its own position switched on, the bank reads its own pair of parameters, for bank 2
    // "scenePosition2X" and "scenePosition2Y", instead of the shared pad.
    if (read ("sceneOwnXY") >= 0.5f)
    {
        x = read ("scenePosition" + bankText + "X") / 100.0f;
        y = read ("scenePosition" + bankText + "Y") / 100.0f;
    }
    s.vectorX = x;
    s.vectorY = y;
    s.vectorAmount = read ("vectorAmount") / 100.0f;
    s.scene.sceneAmount = s.vectorAmount;
    // The pad amount also becomes the depth of the active bank's layer, so the two agree when the
    // morph is evaluated.
    s.scene.sceneLayerDepth[(size_t) bank] = s.vectorAmount;
    s.vectorSculptMode = (int) read ("vectorSculptMode");
    s.scene.soundDnaMass = read ("soundDnaMass") / 100.0f;
    s.scene.soundDnaGrain = read ("soundDnaGrain") / 100.0f;
    for (size_t c = 0; c < 4; ++c)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            const auto suffix = juce::String::charToString (cornerLetters[c]) + juce::String ((int) i + 1);
            const auto tone = read ("sceneTone" + suffix);
            // The first and third tone values are percentages and become fractions; the second and
            // fourth keep their units. For the effect values below, only the first keeps its unit.
            s.scene.sceneTone[c][i] = (i == 0 || i == 2) ? tone / 100.0f : tone;
            const auto fx = read ("sceneFx" + suffix);
            s.scene.sceneFx[c][i] = i == 0 ? fx : fx / 100.0f;
        }
        const auto anchor = "sceneAnchor" + bankText + juce::String ((int) c);
        s.scene.sceneAnchors[(size_t) bank][c] = { read (anchor + "X") / 100.0f, read (anchor + "Y") / 100.0f };
    }
    s.scene.activeSceneAnchors = s.scene.sceneAnchors[(size_t) bank];
    for (int n = 1; n <= 8; ++n)
    {
        auto& lane = s.scene.sceneCustomLanes[(size_t) n - 1];
        const auto prefix = "sceneCustom" + juce::String (n);
        const auto target = read (prefix + "Target"), curve = read (prefix + "Curve");
        // Checked before the cast because converting NaN or infinity to int is undefined in C++.
        lane.target = std::isfinite (target) ? (int) target : 0;
        lane.curve = std::isfinite (curve) ? (int) curve : 0;
        for (size_t c = 0; c < 4; ++c)
            lane.corners[c] = read (prefix + cornerLetters[c]) / 100.0f;
    }
    s.coarseSemitones = (int) read ("coarseSemitones");
    s.fineCents = read ("fineCents");
    // The first oscillator's tuning sits directly in the settings and the others in their own
    // structures, so upper[j - 1] stands for oscillator j + 1.
    orvel::OscillatorToneSettings* upper[3] { &s.osc2, &s.osc3, &s.osc4 };
    for (int j = 1; j < 4; ++j)
    {
        const auto prefix = "osc" + juce::String (j + 1);
        upper[j - 1]->coarseSemitones = (int) read (prefix + "CoarseSemitones");
        upper[j - 1]->fineCents = read (prefix + "FineCents");
    }
    s.fx.distortion.driveDb = read ("fxDistDriveDb");
    s.fx.delay.mix = read ("fxDelayMix") / 100.0f;
    s.fx.reverb.mix = read ("fxReverbMix") / 100.0f;
    s.fx.chorus.mix = read ("fxChorusMix") / 100.0f;
    for (int n = 0; n < 16; ++n)
    {
        s.fx.slots[(size_t) n].type = processor->getEffectiveFxSlotType (n);
        s.fx.slots[(size_t) n].distortion.driveDb = read ("fxSlot" + juce::String (n + 1) + "DistDriveDb");
    }

    // The scene without modulation, kept apart from the modulated copies because the static frame
    // is built from it.
    auto& m0 = *staticMorph;                                                                      // 4
    m0 = s;
    orvel::evaluateSceneMorph (m0, s, 0.0f, 0.0f);

    const bool voices = block.activeVoiceCount != 0;                                               // 5
    orvel::ModulationValues mv {};
    // With live voices the block's own modulation is used further down, so the snapshot is not
    // needed and stays at its defaults.
    if (! (live && voices))
        orvel::captureModulationSnapshot (*processor, mv);

    auto& m2 = *modulated;                                                                         // 6
    auto& m1 = *morphed;
    m2 = s;
    m1 = m0;
    // Moving the pad changes the morph itself, so a modulated position or morph needs a second
    // evaluation from the changed settings. Live values come from the block instead, and without
    // such modulation the static result already fits.
    if (! live && (mv.vectorX != 0.0f || mv.vectorY != 0.0f || mv.vectorMorph != 0.0f))
    {
        orvel::applyVectorModulation (m2, mv);
        m1 = m2;
        orvel::evaluateSceneMorph (m1, m2, 0.0f, 0.0f);
    }

    auto staticFrame = std::make_unique<juce::DynamicObject>();                                    // 7
    auto appliedFrame = std::make_unique<juce::DynamicObject>();                                   // 8
    for (int k = 2; k < sceneTargetCount; ++k)
    {
        const auto& info = sceneTargetInfos[(size_t) k];
        const juce::Identifier id (info.parameterId);
        const auto f = sceneUnitFactor (info);
        staticFrame->setProperty (id, (double) orvel::readDestinationBaseValue (m0, k) * f);
        // Live values start at word 645 + k, so the first target handled here, k = 2, reads word
        // 647.
        const double v = (live ? word (block, 645 + k) : orvel::readDestinationBaseValue (m1, k)) * f;
        // The frame stores 0 for a value that is not finite, whereas setValue() skips it, so the
        // control falls back to its parameter.
        appliedFrame->setProperty (id, std::isfinite (v) ? v : 0.0);
        setValue (info.parameterId, v);
    }
    // The var takes over the released object and counts references to it, so the frame lives on
    // after this function.
    editor.getProperties().set (properties::staticFrame, juce::var (staticFrame.release()));
    editor.getProperties().set (properties::appliedSceneFrame, juce::var (appliedFrame.release()));

    const orvel::OscillatorToneSettings* upperM1[3] { &m1.osc2, &m1.osc3, &m1.osc4 };             // 9
    for (int j = 0; j < 4; ++j)
    {
        const double coarse = live ? word (block, 704 + j) : (j == 0 ? m1.coarseSemitones : upperM1[j - 1]->coarseSemitones);
        const double fine = live ? word (block, 708 + j) : (j == 0 ? m1.fineCents : upperM1[j - 1]->fineCents);
        setValue (j == 0 ? juce::String ("coarseSemitones") : "osc" + juce::String (j + 1) + "CoarseSemitones", coarse);
        setValue (j == 0 ? juce::String ("fineCents") : "osc" + juce::String (j + 1) + "FineCents", fine);
    }

    setValue ("fxDistDriveDb", live ? word (block, 712) : m1.fx.distortion.driveDb);             // 10
    setValue ("fxDelayMix", 100.0 * (live ? word (block, 713) : m1.fx.delay.mix));
    setValue ("fxReverbMix", 100.0 * (live ? word (block, 714) : m1.fx.reverb.mix));
    setValue ("fxChorusMix", 100.0 * (live ? word (block, 715) : m1.fx.chorus.mix));
    setValue ("vectorSculptMode", live ? (double) block.vectorSculptMode : (double) m1.vectorSculptMode);

    // The position before modulation. The layer loop below replaces it with the active bank's
    // effective position if that is finite.
    setValue ("vectorX", x * 100.0);                                                               // 11
    setValue ("vectorY", y * 100.0);

    {                                                                                              // 12
        orvel::EngineTelemetry t;
        if (live)
        {
            t = block;
            if (! voices)
            {
                // Without voices the snapshot replaces the block's modulation, so the words to be
                // kept from the block have to be copied back after this assignment and not before.
                t.modulation = mv;
                // Word 133 is 49 + 84, the first effect slot's input, and word 628 is 49 + 579,
                // the last parameter an extended effect can have in slot 16. The effect slots thus
                // keep the block's values.
                for (int w = 133; w <= 628; ++w)
                    t.setWord (w, block.getWord (w));
                // For an LFO whose scope is below 0.5, the rate and phase offsets also come from
                // the block: words 109 and 113 for the first LFO.
                for (int n = 1; n <= 4; ++n)
                    if (read ("lfo" + juce::String (n) + "Scope") < 0.5f)
                    {
                        t.setWord (modulationFirstWord + 60 + n - 1, block.getWord (modulationFirstWord + 60 + n - 1));
                        t.setWord (modulationFirstWord + 64 + n - 1, block.getWord (modulationFirstWord + 64 + n - 1));
                    }
            }
        }
        else
        {
            t.modulation = mv;
        }
        // Needs the scene values written above as its base, and must precede the corner gains,
        // which scale the oscillator levels it leaves behind.
        publishTelemetry (t);
    }

    const double a = live ? word (block, 755) : m2.vectorAmount;                                  // 13
    setValue ("vectorAmount", a * 100.0);

    for (int layer = 0; layer < 4; ++layer)                                                        // 14
    {
        const auto l = (size_t) layer;
        // Without layering, the active bank follows the shared amount and pad position; the other
        // layers, and all of them when layered, use their own.
        const bool own = m2.scene.sceneLayered || layer != bank;
        const double depth = live ? word (block, 756 + layer) : (own ? m2.scene.sceneLayerDepth[l] : a);
        setValue ("sceneLayerDepth" + juce::String (layer), depth * 100.0);
        double px = own ? m2.scene.scenePosition[l].x : m2.vectorX;
        double py = own ? m2.scene.scenePosition[l].y : m2.vectorY;
        if (live)
        {
            // Positions are stored as pairs, so layer 0 reads words 760 and 761 and layer 3 reads
            // 766 and 767.
            px = word (block, 760 + 2 * layer);
            py = word (block, 761 + 2 * layer);
        }
        setValue ("scenePosition" + juce::String (layer) + "X", px * 100.0);
        setValue ("scenePosition" + juce::String (layer) + "Y", py * 100.0);
        if (layer == bank)
        {
            setValue ("vectorX", px * 100.0);
            setValue ("vectorY", py * 100.0);
        }
    }

    // Scales the four oscillator levels by the pad's corner gains. With live voices this is
    // skipped and the levels publishTelemetry() took from the voices stand.
    if (! (live && voices))                                                                        // 15
    {
        float padX = m1.vectorX, padY = m1.vectorY, depth = m1.vectorAmount;
        if (live)
        {
            padX = word (block, 760);
            padY = word (block, 761);
            // The position words read here belong to layer 0, so its depth counts only when the
            // scene is layered or bank 0 is active. Otherwise the depth is 0.
            depth = (s.scene.sceneLayered || bank == 0) ? word (block, 756) : 0.0f;
        }
        const auto& anchors = m1.scene.sceneLayered ? m1.scene.sceneAnchors[0] : s.scene.sceneAnchors[(size_t) bank];
        std::array<float, 4> gains {};
        bool square = true;
        // An exact comparison: a single corner moved by the smallest step switches from the
        // fixed-square formula to the weights for free anchors.
        for (size_t c = 0; c < 4; ++c)
            square = square && anchors[c].x == orvel::defaultSceneAnchors[c].x
                     && anchors[c].y == orvel::defaultSceneAnchors[c].y;
        if (square)
        {
            gains = orvel::vectorCornerGains (padX, padY, depth);
        }
        else
        {
            const auto w = orvel::computeVectorWeights (padX, padY, anchors);
            // Blends from no change at depth 0 to the square root of the weight at depth 1. A
            // weight of 0.25 with depth 0.5 gives (0.5 - 1) * 0.5 + 1 = 0.75.
            for (size_t c = 0; c < 4; ++c)
                gains[c] = (std::sqrt (w[c]) - 1.0f) * juce::jlimit (0.0f, 1.0f, depth) + 1.0f;
        }
        for (int j = 0; j < 4; ++j)
        {
            const auto id = j == 0 ? juce::String ("oscillatorGain") : "osc" + juce::String (j + 1) + "Gain";
            // The gain must multiply a linear level, so the decibels are converted there and back:
            // 0 dB with a gain of 0.5 becomes about -6.02 dB. Corner j acts on oscillator j + 1.
            setValue (id, gainToDb (std::pow (10.0, getValue (id) / 20.0) * gains[(size_t) j]));
        }
    }

    for (int n = 1; n <= 16; ++n)                                                                  // 16
        setValue ("fxSlot" + juce::String (n) + "DistDriveDb",
                  live ? word (block, 715 + n) : m1.fx.slots[(size_t) n - 1].distortion.driveDb);

    auto effective = std::make_unique<juce::DynamicObject>();                                      // 17
    const auto* previous = editor.getProperties().getVarPointer (properties::effectiveFrame);
    // Points into the frame of the previous pass, so it may be used only until the property is
    // replaced after the loop.
    const auto* previousObject = previous != nullptr ? previous->getDynamicObject() : nullptr;
    bool changed = false;
    // Limits by reference, so the map itself changes and the controls updated below see the
    // limited values. Ids without a parameter, and LFO rates, keep what was computed.
    for (auto& [id, v] : values)
    {
        if (! isLfoRateId (id))
            if (auto* parameter = state.getParameter (id))
            {
                const auto& range = parameter->getNormalisableRange();
                v = juce::jlimit ((double) range.start, (double) range.end, v);
            }
        const juce::Identifier key (id);
        effective->setProperty (key, v);
        if (! live && ! changed)
        {
            // A value missing from the previous frame counts as a change, as does a difference
            // above 0.000001. Live passes skip this test and so do not repaint the whole editor
            // here.
            if (previousObject == nullptr || ! previousObject->hasProperty (key))
                changed = true;
            else if (std::abs ((double) previousObject->getProperty (key) - v) > 1.0e-6)
                changed = true;
        }
    }
    editor.getProperties().set (properties::effectiveFrame, juce::var (effective.release()));      // 18

    // Settles once per pass whether a scene lock can exist, so that the per-slider check is
    // skipped unless one of layers 1 to 3 has a weight of at least 100. It is set back to true
    // after the loop so that a call from elsewhere does the full check.
    sceneLockPossible = sceneLayerWeight (state, 1) >= 100.0f || sceneLayerWeight (state, 2) >= 100.0f  // 19
                        || sceneLayerWeight (state, 3) >= 100.0f;
    for (const auto& entry : boundControls())
        if (entry.parameterState == &state)
            if (auto* component = entry.component.get())
                applyToComponent (*component);
    sceneLockPossible = true;

    if (changed)                                                                                   // 20
        editor.repaint();
}

//==============================================================================
void EffectiveValueEngine::applyToComponent (juce::Component& c)
{
    // While the editor has a window, hidden controls are skipped and keep their old properties.
    // Without a window nothing is showing, so every control passed in is updated.
    if (editorOnScreen && ! c.isShowing())
        return;

    const auto id = c.getProperties()[properties::parameterId].toString();
    if (id.isEmpty())
        return;

    auto& props = c.getProperties();
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
    {
        const bool locked = sceneLockPossible && isSceneLocked (processor->parameterState, id);
        const bool wasLocked = (bool) props.getWithDefault (properties::sceneLocked, false);
        props.set (properties::sceneLocked, locked);
        // A slider is enabled again only when it changes from locked to unlocked, so one disabled
        // elsewhere without a lock stays disabled.
        if (locked)
            c.setEnabled (false);
        else if (wasLocked)
            c.setEnabled (true);

        const auto minimum = slider->getMinimum(), maximum = slider->getMaximum();
        auto v = getValue (id);
        if (! isLfoRateId (id))
            v = juce::jlimit (minimum, maximum, v);
        const auto* oldVar = props.getVarPointer (properties::effectiveValue);
        // A slider without an earlier value gets one that differs by 1, which forces its first
        // repaint.
        const double old = oldVar != nullptr ? (double) *oldVar : v + 1.0;
        // The position is limited even for LFO rates, whose stored value may lie outside the
        // slider's range. An empty range gives 0 and avoids dividing by its length.
        const double p = maximum > minimum ? slider->valueToProportionOfLength (juce::jlimit (minimum, maximum, v)) : 0.0;
        props.set (properties::effectiveValue, v);
        props.set (properties::effectivePosition, p);
        // The live position exists only while the effective value differs from the slider's own
        // setting; removing it marks the control as unmodulated.
        if (std::abs (v - slider->getValue()) > 1.0e-5)
            props.set (properties::modLivePosition, p);
        else
            props.remove (properties::modLivePosition);

        // The parent is repainted too, and a dial parent refreshes its tooltip, because both can
        // depend on the value stored just above.
        if (std::abs (v - old) > 1.0e-6)
        {
            c.repaint();
            if (auto* parent = c.getParentComponent())
            {
                parent->repaint();
                if (auto* dial = dynamic_cast<OrvelDial*> (parent))
                    dial->updateTooltip();
            }
        }
        return;
    }

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        const auto v = getValue (id);
        // Limited before rounding so that the result fits an int. A value that is not finite
        // becomes -1, which fails the index test and falls back to the box's current text.
        const auto n = std::isfinite (v) ? (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, v)) : -1;
        const auto text = n >= 0 && n < box->getNumItems() ? box->getItemText (n) : box->getText();
        // Comparing the text rather than the number avoids a repaint while modulation moves within
        // the same choice: 1.6 and 2.4 both show item 2, counted from 0.
        if (text != props[properties::effectiveChoiceText].toString())
        {
            props.set (properties::effectiveChoiceText, text);
            c.repaint();
            for (auto* child : c.getChildren())
                child->repaint();
        }
    }
}
} // namespace orvel::ui
