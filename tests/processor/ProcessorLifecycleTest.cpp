/*
 * Checks the processor from construction to teardown as a host would see it: initial sound,
 * program name, bus layouts, tail length, latency, saved state and the level of the first rendered
 * block. Most tests build their own processor, write parameters by id and read the effect through
 * its public calls. Effect slots are written through setSlotType, which fills three parallel
 * encodings of the type. Values that decide latency or level are set before prepareToPlay, because
 * the tests examine what preparing makes of them.
 */
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Returns the value in the parameter's own units, such as Hz or dB, rather than the normalised 0
// to 1. The id must exist, since getParameter returns null for an unknown one.
float valueOf (OrvelAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameterState.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

TEST (ProcessorLifecycle, NewInstanceStartsWithTheInitialSound)
{
    OrvelAudioProcessor p;
    const std::pair<const char*, float> expected[] {
        { "fxRackMode", 1 },       { "vectorAmount", 100 },  { "filterRouting", 1 }, { "masterGain", 0 },
        { "subFilterRoute", 0 },   { "noiseFilterRoute", 0 }, { "osc1Enabled", 1 },   { "oscillatorGain", -6 },
        { "osc2Enabled", 1 },      { "osc2Gain", -6 },        { "osc3Enabled", 1 },   { "osc3Gain", -6 },
        { "osc4Enabled", 1 },      { "osc4Gain", -6 },
        // Untouched parameters keep their defaults.
        { "voiceLimit", 2 },       { "qualityMode", 1 },      { "subGain", -100 },    { "filter2Mode", 3 },
    };
    // The tolerance covers rounding on the way through the normalised value.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (p, id), value, 1.0e-4f) << id;

    const auto factoryCore = orvel::WavetableBank::factoryCore();
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ (p.oscillatorWavetables.get (slot), factoryCore);
        EXPECT_EQ (p.oscillatorWavetableIds[(size_t) slot], "factory:core");
    }
    // The wavetable ids are held twice, in the processor's array by slot number and in the state
    // tree under the letters A to D, and both must agree.
    for (const char* property : { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" })
        EXPECT_EQ (p.parameterState.state.getProperty (property).toString(), "factory:core") << property;

    EXPECT_FALSE (p.isPrepared());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getName(), "Orvel");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Init"); // a host's program list never shows an empty name
    EXPECT_NE (p.presetManager, nullptr);
    EXPECT_EQ (p.presetManager->getCurrentIdentity().name, "Init");
}

// The parameter state mirrors values into its tree through the undo manager; the
// initial sound must not become the first undo step of a new instance.
TEST (ProcessorLifecycle, NewInstanceHasNothingToUndo)
{
    OrvelAudioProcessor p;
    p.parameterState.copyState(); // what the parameter state's timer does
    EXPECT_FALSE (p.undoManager.canUndo());
    // Shows that the initial values did reach the tree, so the empty history above is not merely
    // the result of nothing having been written.
    EXPECT_NEAR ((float) p.parameterState.state.getChildWithProperty ("id", "oscillatorGain").getProperty ("value"), -6.0f, 1.0e-4f);
}

// The inner scope matters: both processors must be gone before the third is built, or the shared
// service would live on and the count would not restart.
TEST (ProcessorLifecycle, InstanceNumbersCountFromOneWhileTheServiceLives)
{
    {
        OrvelAudioProcessor first;
        OrvelAudioProcessor second;
        EXPECT_EQ (first.getInstanceNumber(), 1);
        EXPECT_EQ (second.getInstanceNumber(), 2);
        EXPECT_EQ (first.diagnosticService, second.diagnosticService);
    }
    // The service ended with its last holder, so a new one counts from 1 again.
    OrvelAudioProcessor later;
    EXPECT_EQ (later.getInstanceNumber(), 1);
}

TEST (ProcessorLifecycle, UpdateServiceIsTakenOnceAndKept)
{
    OrvelAudioProcessor p;
    auto& first = p.getUpdateService();
    auto& second = p.getUpdateService();
    EXPECT_EQ (&first, &second);
    // The shared accessor must hand out the very object the processor holds, hence the comparison
    // of addresses.
    EXPECT_EQ (orvel::services::distribution::getSharedUpdateService().get(), &first);
}

// Writes a slot's effect type as a command does: all three encodings.
void setSlotType (OrvelAudioProcessor& p, int slot, int code)
{
    // Type holds the code itself up to 5, TypeV2 holds code + 1 up to 7, and TypeCode holds code +
    // 1 for every code. An encoding that cannot express the code gets 0, meaning not set: code 14
    // writes 0, 0, 15 and code 5 writes 5, 6, 6.
    const auto prefix = "fxSlot" + juce::String (slot + 1);
    p.setParameterValue (prefix + "Type", code <= 5 ? (float) code : 0.0f);
    p.setParameterValue (prefix + "TypeV2", code <= 7 ? (float) code + 1.0f : 0.0f);
    p.setParameterValue (prefix + "TypeCode", (float) code + 1.0f);
}

TEST (ProcessorLifecycle, EffectiveSlotTypeTakesTheNewestEncodingThatIsSet)
{
    OrvelAudioProcessor p;
    struct Case { float type, typeV2, typeCode; int expected; };
    // TypeCode wins over TypeV2, which wins over Type, and 0 passes the choice on to the older
    // one. { 2, 8, 0 } gives 8 - 1 = 7. A TypeCode that is set decides even when it yields no
    // effect: in { 4, 5, 1 } the 1 means an empty slot, and 31 is out of range, yet neither falls
    // back to the older values.
    const Case cases[] {
        { 0, 0, 0, 0 },  { 3, 0, 0, 3 },   { 5, 0, 0, 5 },  { 2, 8, 0, 7 },  { 2, 3, 0, 2 },
        { 1, 2, 27, 26 }, { 1, 2, 30, 29 }, { 1, 2, 31, 0 }, { 4, 5, 1, 0 }, { 0, 0, 255, 0 },
    };
    for (const auto& c : cases)
    {
        // All three encodings are written for each case, so nothing carries over from the case
        // before.
        p.setParameterValue ("fxSlot3Type", c.type);
        p.setParameterValue ("fxSlot3TypeV2", c.typeV2);
        p.setParameterValue ("fxSlot3TypeCode", c.typeCode);
        EXPECT_EQ (p.getEffectiveFxSlotType (2), c.expected) << c.type << " " << c.typeV2 << " " << c.typeCode;
    }
}

TEST (ProcessorLifecycle, TheProgramIsNamedAfterTheCurrentPreset)
{
    OrvelAudioProcessor p;
    ASSERT_TRUE (p.presetManager->loadFactoryPreset (3));
    const auto name = p.presetManager->getCurrentIdentity().name;
    // An empty preset name would make the comparison below say little about the program name.
    ASSERT_TRUE (name.isNotEmpty());
    EXPECT_EQ (p.getProgramName (0), name);
}

TEST (ProcessorLifecycle, TailLengthCountsOnlySlotsThatCanSound)
{
    // Slots are given by index from 0 but parameter ids count from 1, so { 9, 14 } belongs with
    // the ids that start with "fxSlot10".
    struct Case
    {
        const char* name;
        bool rackOn;
        std::vector<std::pair<int, int>> slots; // slot index, effect type code
        std::vector<std::pair<const char*, float>> values;
        double expected;
    };
    // The result is the longest tail among the enabled slots, not their sum: pitch (120) with a
    // delay (600) gives 600. The floor is 30 s, which also applies when the rack or the slot is
    // off, even if its effect is frozen. A held or frozen effect gives 3600. For granular either
    // the hold value or buffer mode 5 is enough, while for spectral the hold counts in mode 0 but
    // not in mode 1.
    const Case cases[] {
        { "rack off", false, { { 0, 14 } }, { { "fxSlot1SpaceP7", 1.0f } }, 30.0 },
        { "empty rack", true, {}, {}, 30.0 },
        { "character delay", true, { { 1, 15 } }, {}, 600.0 },
        { "pitch and delay", true, { { 0, 16 }, { 4, 15 } }, {}, 600.0 },
        { "pitch", true, { { 0, 16 } }, {}, 120.0 },
        { "space reverb fades", true, { { 9, 14 } }, {}, 120.0 },
        { "space reverb frozen", true, { { 9, 14 } }, { { "fxSlot10SpaceP7", 1.0f } }, 3600.0 },
        { "shimmer hold", true, { { 9, 14 } }, { { "fxSlot10SpaceMode", 6.0f }, { "fxSlot10SpaceP7", 1.0f } }, 3600.0 },
        { "frozen but off", true, { { 9, 14 } }, { { "fxSlot10SpaceP7", 1.0f }, { "fxSlot10Enabled", 0.0f } }, 30.0 },
        { "delay but off", true, { { 1, 15 } }, { { "fxSlot2Enabled", 0.0f } }, 30.0 },
        { "granular fades", true, { { 15, 21 } }, {}, 120.0 },
        { "granular hold", true, { { 15, 21 } }, { { "fxSlot16BufferP6", 1.0f } }, 3600.0 },
        { "granular buffer freeze", true, { { 15, 21 } }, { { "fxSlot16BufferMode", 5.0f } }, 3600.0 },
        { "spectral fades", true, { { 3, 22 }, { 4, 15 } }, {}, 600.0 },
        { "spectral hold", true, { { 3, 22 } }, { { "fxSlot4SpectralMode", 0.0f }, { "fxSlot4SpectralP1", 1.0f } }, 3600.0 },
        { "formant ignores hold", true, { { 3, 22 } }, { { "fxSlot4SpectralMode", 1.0f }, { "fxSlot4SpectralP1", 1.0f } }, 120.0 },
        { "frozen reverb in a rack switched off", false, { { 9, 14 } }, { { "fxSlot10SpaceP7", 1.0f } }, 30.0 },
        { "plain reverb", true, { { 2, 5 } }, {}, 30.0 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case keeps a frozen or disabled slot from leaking into the
        // next one.
        OrvelAudioProcessor p;
        p.setParameterValue ("fxRackMode", c.rackOn ? 1.0f : 0.0f);
        for (const auto& [slot, code] : c.slots)
            setSlotType (p, slot, code);
        for (const auto& [id, value] : c.values)
            p.setParameterValue (id, value);
        EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), c.expected) << c.name;
    }

    // A type code above 30 is not an effect and is ignored.
    OrvelAudioProcessor p;
    // The rack is on in the initial sound, so the 30 s here comes from the ignored type and not
    // from a rack that is off.
    p.setParameterValue ("fxSlot1TypeCode", 31.0f);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 30.0);
}

TEST (ProcessorLifecycle, LatencyIsReportedFromTheRackWhenPrepared)
{
    struct Case
    {
        bool rackOn;
        int topology;
        int branchOfSlot1, branchOfSlot2;
        int expected;
    };
    // Slot 1 holds Spectral / Formant (1024 samples), slot 2 the Lookahead Limiter (5 ms = 240 at 48 kHz).
    const Case cases[] {
        { true, 0, 0, 0, 1264 },  // serial: the sum
        { true, 1, 0, 1, 1024 },  // parallel A/B: the longer branch
        { true, 1, 0, 2, 1264 },  // parallel with the limiter on POST: branch plus POST
        { true, 2, 0, 1, 1264 },  // send / return: the sum
        { false, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        OrvelAudioProcessor p;
        p.setParameterValue ("fxRackMode", c.rackOn ? 1.0f : 0.0f);
        setSlotType (p, 0, 22);
        setSlotType (p, 1, 29);
        // Topology and branches are atomics on the processor, not parameters written by id. They
        // are stored before prepareToPlay so that the latency it reports already takes them into
        // account.
        p.fxRoutingTopology.store (c.topology);
        p.fxSlotBranches[0].store (c.branchOfSlot1);
        p.fxSlotBranches[1].store (c.branchOfSlot2);
        p.prepareToPlay (48000.0, 256);
        EXPECT_EQ (p.getLatencySamples(), c.expected) << c.topology;
        EXPECT_EQ (p.getReportedLatency(), c.expected);
        // Nothing is left pending after prepareToPlay: the host's figure and the processor's own
        // already agree.
        EXPECT_EQ (p.pendingLatency.load(), -1);
        EXPECT_TRUE (p.isPrepared());
        p.releaseResources();
        EXPECT_FALSE (p.isPrepared());
    }

    // The limiter's look-ahead rounds up to whole samples.
    OrvelAudioProcessor p;
    setSlotType (p, 5, 29);
    p.prepareToPlay (44100.0, 512);
    // 44100 * 0.005 is 220.5, so 221 samples are expected; at 48 kHz the product is whole and
    // would not show the rounding.
    EXPECT_EQ (p.getLatencySamples(), (int) std::ceil (44100.0 * 0.005));
}

TEST (ProcessorLifecycle, AcceptsMonoAndStereoOutputsOnly)
{
    OrvelAudioProcessor p;
    // Builds a layout with output buses only. An empty list therefore means no output bus at all,
    // which is refused.
    auto layoutWith = [] (std::initializer_list<juce::AudioChannelSet> outputs) {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& set : outputs)
            layout.outputBuses.add (set);
        return layout;
    };
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith ({ juce::AudioChannelSet::stereo() })));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith ({ juce::AudioChannelSet::mono() })));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith ({ juce::AudioChannelSet::create5point1() })));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith ({})));

    auto withInput = layoutWith ({ juce::AudioChannelSet::stereo() });
    withInput.inputBuses.add (juce::AudioChannelSet::create7point1());
    EXPECT_TRUE (p.isBusesLayoutSupported (withInput)); // inputs are not examined
}

// Counts the notifications of one parameter, so a test can tell a write that was skipped from one
// that set the same value again. A complete write shows as one begin, one change and one end.
class GestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional yields the counter itself, not a copy, so the increment lands on whichever
    // one was chosen.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int changes = 0, begins = 0, ends = 0;
};

TEST (ProcessorLifecycle, SetParameterValueWritesInsideOneGestureAndSkipsTinyChanges)
{
    OrvelAudioProcessor p;
    auto* cutoff = p.parameterState.getParameter ("filterCutoffHz");
    GestureCounter counter;
    cutoff->addListener (&counter);

    p.setParameterValue ("filterCutoffHz", 1000.0f);
    EXPECT_NEAR (valueOf (p, "filterCutoffHz"), 1000.0f, 0.01f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);

    // Less than a millionth of the normalised range: no gesture, no notification.
    p.setParameterValue ("filterCutoffHz", 1000.0f + 0.001f);
    // NaN and infinity are dropped rather than limited: the value stays at 1000 and no listener is
    // called. Compare the finite 1.0e9 further down, which is limited to the top of the range.
    p.setParameterValue ("filterCutoffHz", std::nanf (""));
    p.setParameterValue ("filterCutoffHz", std::numeric_limits<float>::infinity());
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_NEAR (valueOf (p, "filterCutoffHz"), 1000.0f, 0.01f);

    // Out-of-range values are limited to the range.
    p.setParameterValue ("filterCutoffHz", 1.0e9f);
    EXPECT_FLOAT_EQ (valueOf (p, "filterCutoffHz"), 20000.0f);
    // The parameter keeps a plain pointer to the counter, and the counter is destroyed before the
    // processor, so it has to be unregistered first.
    cutoff->removeListener (&counter);

    p.setParameterValue ("noSuchParameter", 1.0f); // ignored
}

TEST (ProcessorLifecycle, StateRoundTripsAndBadBlocksChangeNothing)
{
    juce::MemoryBlock saved;
    {
        // The source is destroyed at the end of this scope, so the target can take its values only
        // from the saved block.
        OrvelAudioProcessor source;
        // A filter value, a late effect slot and a late modulation slot are saved, so a state that
        // covered only the first slots would fail.
        source.setParameterValue ("filterCutoffHz", 2345.0f);
        source.setParameterValue ("fxSlot12DelayFeedback", 61.0f);
        source.setParameterValue ("mod40Source", 7.0f);
        source.getStateInformation (saved);
    }
    ASSERT_GT (saved.getSize(), 8u);

    OrvelAudioProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (valueOf (target, "filterCutoffHz"), 2345.0f, 0.01f);
    EXPECT_NEAR (valueOf (target, "fxSlot12DelayFeedback"), 61.0f, 0.01f);
    EXPECT_EQ (juce::roundToInt (valueOf (target, "mod40Source")), 7);
    // Restoring a state is not an undoable edit, and it renames the current preset identity to
    // "Project State".
    EXPECT_FALSE (target.undoManager.canUndo());
    EXPECT_EQ (target.presetManager->getCurrentIdentity().name, "Project State");

    // Too short, wrong magic, or another plug-in's tree: nothing changes.
    const char shortBlock[] { 'V', 'C', '2', '!', 1, 0, 0, 0 };
    target.setStateInformation (shortBlock, (int) sizeof (shortBlock));
    auto wrongMagic = saved;
    // Altering one byte of a copy leaves length and content intact, so the magic number alone must
    // cause the refusal.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x55;
    target.setStateInformation (wrongMagic.getData(), (int) wrongMagic.getSize());
    juce::MemoryBlock foreign;
    // This block is well formed and only its root tag differs, so it must be turned away by the
    // tag and not by the header.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherState"), foreign);
    target.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_NEAR (valueOf (target, "filterCutoffHz"), 2345.0f, 0.01f);
}
} // namespace

namespace
{
// The peak of the first block that holds a chord, played right after prepare or
// after `silentBlocks` empty blocks.
float firstChordBlockPeak (float masterDb, int silentBlocks)
{
    // The gain is written before prepareToPlay, as the point is whether preparing picks up the
    // current value. The MIDI buffer stays empty through the silent blocks, so in both uses the
    // chord starts at sample 0 of the measured block. The peak is taken from the left channel
    // alone.
    OrvelAudioProcessor p;
    auto* master = p.parameterState.getParameter ("masterGain");
    master->setValueNotifyingHost (master->convertTo0to1 (masterDb));
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < silentBlocks; ++i)
    {
        block.clear();
        p.processBlock (block, midi);
    }
    for (int note : { 48, 55, 60 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    block.clear();
    p.processBlock (block, midi);
    return block.getMagnitude (0, 0, 512);
}
} // namespace

// A sound loaded before prepare plays at its own level from the first sample,
// not after a glide from the engine's defaults (a host may render a note in the
// very first block).
TEST (ProcessorLifecycle, FirstBlockAfterPreparePlaysAtTheCurrentLevel)
{
    // One level lies below the initial master gain of 0 dB and one above it, so a glide from 0 dB
    // would show as too loud in one case and too quiet in the other.
    for (const float masterDb : { -12.0f, 6.0f })
    {
        const auto immediate = firstChordBlockPeak (masterDb, 0);
        const auto settled = firstChordBlockPeak (masterDb, 1);
        // Silence in the reference block would make the ratio below meaningless, so the test stops
        // here instead of dividing by zero.
        ASSERT_GT (settled, 0.0f);
        EXPECT_NEAR (immediate / settled, 1.0f, 0.02f) << masterDb << " dB";
    }
}
