/*
 * Drives a complete processor object and checks where each command's effect lands: the state tree,
 * the atomics shared with the audio thread, the parameters, or the notices the host receives. The
 * settings tests call setters and compare the stored value with the getter and the notice count.
 * The panic test needs prepared audio, since it compares a sounding block with the one after the
 * panic. The hand-back tests play the audio thread themselves: they store results in the atomics,
 * then let the asynchronous update on the message thread turn them into parameter writes.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace fxtest;

// Counts what the host is told about state that is not a parameter.
struct NonParameterNotices : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A change that also carries parameter info or a program change does not count, so the
        // exact totals below stand for pure state notices.
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged)
            ++count;
    }
};

struct Watched
{
    OrvelAudioProcessor p;
    NonParameterNotices notices;
    Watched()
    {
        // Settling comes before the listener is added, so a notice raised while it runs stays out
        // of the count and each test starts from zero.
        settle (p);
        p.addListener (&notices);
    }
    // The destructor body runs before the members are destroyed, so the processor never holds a
    // pointer to a dead listener.
    ~Watched() { p.removeListener (&notices); }
    // The fallback of -99 matches none of the expected values, so a property that was never
    // written fails the comparison instead of passing as 0 or -1.
    int property (const char* name) const { return (int) p.parameterState.state.getProperty (name, -99); }
};

TEST (InterfaceSettings, VisualSettingsAreClampedOrMaskedWithoutUndoOrHostNotice)
{
    Watched w;
    auto& p = w.p;
    EXPECT_EQ (p.getUiVisualQuality(), 2);
    EXPECT_EQ (p.getVectorAtmosphere(), 7);
    EXPECT_TRUE (p.isWavetableAuditionEnabled());

    // Each row passes value to the setter and expects stored from both the tree and the getter.
    // Skin and visual quality are clamped, so 13 becomes 12 and 9 becomes 4. Atmosphere keeps its
    // low three bits instead: 8 & 7 is 0 and -1 & 7 is 7, where a clamp would give 7 and 0.
    const struct
    {
        std::function<void (int)> set;
        std::function<int()> get;
        const char* property;
        int value, stored;
    } cases[] {
        { [&] (int v) { p.setUiSkin (v); }, [&] { return p.getUiSkin(); }, "uiSkin", 13, 12 },
        { [&] (int v) { p.setUiSkin (v); }, [&] { return p.getUiSkin(); }, "uiSkin", -4, 0 },
        { [&] (int v) { p.setUiVisualQuality (v); }, [&] { return p.getUiVisualQuality(); }, "uiVisualQuality", 9, 4 },
        { [&] (int v) { p.setVectorAtmosphere (v); }, [&] { return p.getVectorAtmosphere(); }, "uiVectorAtmosphere", 8, 0 },
        { [&] (int v) { p.setVectorAtmosphere (v); }, [&] { return p.getVectorAtmosphere(); }, "uiVectorAtmosphere", -1, 7 },
        { [&] (int v) { p.setVectorAtmosphere (v); }, [&] { return p.getVectorAtmosphere(); }, "uiVectorAtmosphere", 5, 5 },
        { [&] (int v) { p.setVectorSurfaceStyle (v); }, [&] { return p.getVectorSurfaceStyle(); }, "uiVectorSurfaceStyle", 3, 1 },
    };
    for (const auto& c : cases)
    {
        // The rows share one processor and run in order. The first atmosphere row moves the value
        // from its initial 7 to 0, so the next row's 7 has to come from a real write.
        c.set (c.value);
        EXPECT_EQ (w.property (c.property), c.stored) << c.property << " " << c.value;
        EXPECT_EQ (c.get(), c.stored) << c.property << " " << c.value;
    }
    EXPECT_EQ (w.notices.count, 0);
    EXPECT_FALSE (p.undoManager.canUndo());

    // Values that reach the tree from elsewhere are limited when read.
    p.parameterState.state.setProperty ("uiSkin", 40, nullptr);
    // Text that is no number falls back to the initial quality of 2, although a plain conversion
    // to int would give 0 and the last stored value was 4.
    p.parameterState.state.setProperty ("uiVisualQuality", "many", nullptr);
    p.parameterState.state.setProperty ("uiVectorAtmosphere", 15, nullptr);
    EXPECT_EQ (p.getUiSkin(), 12);
    EXPECT_EQ (p.getUiVisualQuality(), 2);
    EXPECT_EQ (p.getVectorAtmosphere(), 7);

    // The audition switch is per-project state the host hears about, once per change.
    p.setWavetableAuditionEnabled (false);
    p.setWavetableAuditionEnabled (false);
    EXPECT_FALSE (p.isWavetableAuditionEnabled());
    EXPECT_EQ (w.notices.count, 1);
}

TEST (InterfaceSettings, OverridesAreNormalisedAndOutrankTheParameters)
{
    Watched w;
    auto& p = w.p;

    p.setEngineQualityOverride (3); // not allowed: −1, which it already is
    EXPECT_EQ (w.notices.count, 0);
    p.setEngineQualityOverride (1);
    p.setEngineQualityOverride (1);
    EXPECT_EQ (w.notices.count, 1);
    EXPECT_EQ (w.property ("engineQualityOverride"), 1);
    // Going from 1 to -7 is stored as -1, which is a real change and raises the second notice.
    // Only the normalised value is compared, which is why the 3 above raised none.
    p.setEngineQualityOverride (-7);
    EXPECT_EQ (p.getEngineQualityOverride(), -1);
    EXPECT_EQ (w.notices.count, 2);

    p.setRenderQualityOverride (3);
    EXPECT_EQ (w.property ("renderQualityOverride"), -1);
    EXPECT_EQ (w.notices.count, 3); // the render override always tells the host
    // Twelve is not an accepted voice count, so the override ends at -1, and the host is still
    // told.
    p.setPolyphonyOverride (12);
    EXPECT_EQ (p.polyphonyOverride.load(), -1);
    EXPECT_EQ (w.notices.count, 4);

    // Quality: offline render override, then live override, then the parameter.
    EXPECT_EQ (p.getEffectiveQualityMode(), 1);
    // The parameter gives 1, the live override 0 and the render override 2, so each result below
    // shows which source won. The render override counts only while the processor is non-realtime.
    p.setEngineQualityOverride (0);
    p.setRenderQualityOverride (2);
    EXPECT_EQ (p.getEffectiveQualityMode(), 0);
    p.setNonRealtime (true);
    EXPECT_EQ (p.getEffectiveQualityMode(), 2);
    p.setNonRealtime (false);

    const auto qualityBefore = valueOf (p, "qualityMode");
    // While a live override is active, the setter changes that override and leaves the parameter
    // alone.
    p.setQualityMode (2);
    EXPECT_EQ (p.getEngineQualityOverride(), 2);
    EXPECT_EQ (valueOf (p, "qualityMode"), qualityBefore);
    p.setEngineQualityOverride (-1);
    // With the live override gone the same setter writes the parameter, clamping 7 to 2. The
    // render override is also 2 but has no say here, since the processor is back in real time.
    p.setQualityMode (7);
    EXPECT_EQ (valueOf (p, "qualityMode"), 2.0f);
    EXPECT_EQ (p.getEffectiveQualityMode(), 2);

    // Polyphony: only the five voice counts.
    const auto voicesBefore = valueOf (p, "voiceLimit");
    p.setPolyphony (12);
    EXPECT_EQ (valueOf (p, "voiceLimit"), voicesBefore);
    // The parameter holds a choice index and not a count: 32 voices are stored as 3.
    p.setPolyphony (32);
    EXPECT_EQ (valueOf (p, "voiceLimit"), 3.0f);
    EXPECT_EQ (p.getEffectivePolyphony(), 32);
    p.setPolyphonyOverride (8);
    // An active override of 8 takes the new count, so the parameter stays at index 3 and can act
    // again later.
    p.setPolyphony (64);
    EXPECT_EQ (p.polyphonyOverride.load(), 64);
    EXPECT_EQ (valueOf (p, "voiceLimit"), 3.0f);
    p.setPolyphonyOverride (-1);
    EXPECT_EQ (p.getEffectivePolyphony(), 32); // the parameter acts again with its last value
}

TEST (InterfaceSettings, OnlyTheSixFlagsCanBeSet)
{
    Watched w;
    auto& p = w.p;
    for (const auto* name : { "lockMaster", "lockQuality", "lockPolyphony", "lockMidi", "lockFx", "preserveFxTails" })
    {
        const auto before = w.notices.count;
        p.setLockFlag (name, true);
        EXPECT_TRUE (p.getStateFlag (name)) << name;
        EXPECT_EQ (w.notices.count, before + 1) << name;
    }
    // This flag also has an atomic copy, which must follow the tree in both directions; the loop's
    // last name switched it on.
    EXPECT_TRUE (p.preserveFxTailsFlag.load());
    p.setLockFlag ("preserveFxTails", false);
    EXPECT_FALSE (p.preserveFxTailsFlag.load());

    // The copy is deep. A second handle to the same tree would change along with it and the
    // comparison could never fail.
    const auto tree = p.parameterState.state.createCopy();
    const auto before = w.notices.count;
    // Among these are a property that exists but is no flag, and a flag name in the wrong case.
    // Neither may change the tree or reach the host.
    for (const auto* name : { "lockEverything", "uiSkin", "", "LOCKFX" })
        p.setLockFlag (name, true);
    EXPECT_TRUE (p.parameterState.state.isEquivalentTo (tree));
    EXPECT_EQ (w.notices.count, before);
    EXPECT_FALSE (p.getStateFlag ("lockEverything"));
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (InterfaceSettings, PanicReleasesEverythingAndTheNextBlockStartsFromAResetEngine)
{
    OrvelAudioProcessor p;
    // The base class learns rate and block size from this call; prepareToPlay alone does not store
    // them there.
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    const juce::String holds[] { "fxSlot3SpaceP7", "fxSlot5BufferP6", "fxSlot16SpectralP1" };
    for (const auto& id : holds)
    {
        ASSERT_NE (p.parameterState.getParameter (id), nullptr) << id;
        p.setParameterValue (id, 1.0f);
    }
    // Array indices start at 0 and slot names at 1, so index 2 belongs to slot 3 and index 4 to
    // slot 5.
    p.fxHoldCcDown[2] = true;
    p.fxHoldStates[4] = 43;
    // Enabling has to come first, because toggling a note does nothing while the latch is off.
    p.keyboardLatch.setEnabled (true);
    p.keyboardLatch.toggleNote (1, 64, 0.9f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, 1.0f), 0);
    float sounding = 0.0f;
    // The note goes out with the first block only. Eight blocks are 4096 samples, about 85 ms at
    // 48 kHz, which gives a slow attack time to become audible.
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        midi.clear();
        sounding = std::max (sounding, buffer.getMagnitude (0, 512));
    }
    // Without proof of sound here, the silence expected after the panic would show nothing.
    ASSERT_GT (sounding, 0.01f);

    p.panic();
    EXPECT_FALSE (p.keyboardLatch.isEnabled());
    EXPECT_EQ (p.keyboardLatch.latchedCount(), 0);
    EXPECT_FALSE (p.keyboardState.isNoteOn (1, 64));
    for (const auto& id : holds)
        EXPECT_EQ (valueOf (p, id), 0.0f) << id;
    for (size_t slot = 0; slot < 16; ++slot)
    {
        EXPECT_FALSE (p.fxHoldCcDown[slot].load());
        EXPECT_EQ (p.fxHoldStates[slot].load(), 0);
    }

    // The next block drops its own events too.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    buffer.clear();
    p.processBlock (buffer, midi);
    // Exact zero rules out a release tail of the old notes as well as the new note 60.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    // No request remains after the block, so the reset is not repeated in the following one.
    EXPECT_EQ (p.requestFlags.load(), 0);
}

//==============================================================================
// Parameter writes of the hand-back, counted per parameter.
struct ParameterWrites : juce::AudioProcessorListener
{
    // Keyed by parameter index, with the normalised values in order of arrival, so a repeated
    // write shows up as a longer vector.
    std::map<int, std::vector<float>> writes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { writes[index].push_back (value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST (HandBack, EveryAudioThreadRequestIsCarriedOutOnceInOneUpdate)
{
    OrvelAudioProcessor p;
    auto indexOf = [&p] (const juce::String& id) { return p.parameterState.getParameter (id)->getParameterIndex(); };
    // Starting from 0 makes the later write of 1 a real change. It happens before the listener is
    // added and so is not recorded.
    p.setParameterValue ("fxSlot3SpaceP7", 0.0f);

    // What the audio thread leaves before the message thread runs.
    p.fxHoldStates[2] = 29; // Space Reverb freeze on ...
    p.fxHoldStates[2] = 28; // ... off ...
    p.fxHoldStates[2] = 29; // ... and on again: one write of the last state
    p.fxHoldStates[6] = 43; // Granular hold on
    p.fxHoldStates[9] = 45; // Spectral hold on
    // A value of -1 means that nothing is pending, which is what the wait below looks for; 0 is a
    // valid latency.
    p.pendingLatency = 512;
    p.learnedMacroIndex = 2;
    p.learnedMacroCc = 1;
    p.learnedModCc = 74;
    p.macroValues[1] = 0.25f;
    // Bit 1 marks index 1, which is macro2. Its 0.25 arrives as 25 on the parameter's scale.
    p.midiMacroMask = 1 << 1;
    // Triggers that arrive before the callback has run are merged into one.
    p.triggerAsyncUpdate();
    p.triggerAsyncUpdate();

    ParameterWrites host;
    p.addListener (&host);
    statetest::pumpMessagesUntil ([&p] { return p.pendingLatency.load() == -1; }, 5000);
    // The condition is never true, so this pumps for the full 50 ms and gives an unwanted second
    // update the chance to add a write.
    statetest::pumpMessagesUntil ([] { return false; }, 50);
    p.removeListener (&host);

    EXPECT_EQ (host.writes[indexOf ("fxSlot3SpaceP7")], std::vector<float> { 1.0f });
    EXPECT_EQ (valueOf (p, "fxSlot7BufferP6"), 1.0f);
    EXPECT_EQ (valueOf (p, "fxSlot10SpectralP1"), 1.0f);
    EXPECT_EQ (p.getLatencySamples(), 512);
    EXPECT_EQ (valueOf (p, "macro3CC"), 2.0f); // controller 1
    EXPECT_EQ (p.getMacroMidiCc (2), 1);
    EXPECT_EQ (p.getModMidiCcNumber(), 74);
    EXPECT_EQ (valueOf (p, "macro2"), 25.0f);
    for (size_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ (p.fxHoldStates[slot].load(), 0);
    EXPECT_EQ (p.learnedMacroIndex.load(), -1);
    EXPECT_EQ (p.midiMacroMask.load(), 0);

    // A latency back to 0 is reported as 0; results out of range are consumed and dropped.
    p.pendingLatency = 0;
    // Macro index 9 lies past the last macro and controller 128 past 127. Both must still be
    // cleared, or they would stay pending.
    p.learnedMacroIndex = 9;
    p.learnedMacroCc = 5;
    p.learnedModCc = 128;
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (valueOf (p, "macro3CC"), 2.0f);
    EXPECT_EQ (p.getModMidiCcNumber(), 74);
    EXPECT_EQ (p.learnedMacroCc.load(), -1);
    EXPECT_EQ (p.learnedModCc.load(), -1);
}

// A hold state the audio thread stores while the hand-back writes the older
// one stays pending for the next update.
TEST (HandBack, AHoldStateStoredDuringTheWriteIsNotLost)
{
    OrvelAudioProcessor p;
    struct StoreDuringWrite : juce::AudioProcessorParameter::Listener
    {
        OrvelAudioProcessor& processor;
        explicit StoreDuringWrite (OrvelAudioProcessor& proc) : processor (proc) {}
        // Parameter listeners run inside the write itself, so this store lands exactly between the
        // hand-back reading 29 and finishing with the slot.
        void parameterValueChanged (int, float) override { processor.fxHoldStates[0] = 28; }
        void parameterGestureChanged (int, bool) override {}
    } audioThread (p);

    auto* freeze = p.parameterState.getParameter ("fxSlot1SpaceP7");
    freeze->addListener (&audioThread);
    p.fxHoldStates[0] = 29;
    p.handleAsyncUpdate();
    // The second update also changes the parameter. A listener still attached would store 28 again
    // and the slot would not end at 0.
    freeze->removeListener (&audioThread);
    EXPECT_EQ (valueOf (p, "fxSlot1SpaceP7"), 1.0f);
    // The newer 28 survives; resetting the slot to 0 unconditionally after the write would have
    // lost it.
    EXPECT_EQ (p.fxHoldStates[0].load(), 28);

    p.handleAsyncUpdate();
    EXPECT_EQ (valueOf (p, "fxSlot1SpaceP7"), 0.0f);
    EXPECT_EQ (p.fxHoldStates[0].load(), 0);
}
} // namespace
