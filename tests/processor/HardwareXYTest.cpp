/*
 * Checks how MIDI from an XY controller becomes pad positions and how its mapping is learned,
 * calibrated and stored. The first tests drive HardwareXYControl alone; the later ones send raw
 * MIDI through a processor. There, a mapped message first becomes a pending live value, and a
 * flush then writes it to the parameter of the current row. Mappings reach other instances through
 * MidiXY.xml, which a processor reads on construction, so a test that depends on the file has to
 * write it before creating the reader.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace fxtest;
using namespace statetest;
using orvel::HardwareXYAxis;
using orvel::HardwareXYControl;
using orvel::HardwareXYMapping;

// The event kinds passed to processController. They are not an axis's source numbers: pitch bend
// is kind 1 here but source 3 in a mapping.
constexpr int kindController = 0, kindPitchBend = 1, kindPressure = 2;

// Axes are written in braces as source, controller, channel, minimum, maximum, inverted. Source 0
// is none, 1 a 7-bit controller, 2 a 14-bit pair, 3 pitch bend and 4 channel pressure; channel 0
// accepts any channel.
HardwareXYMapping mappingOf (HardwareXYAxis x, HardwareXYAxis y, bool enabled = true, bool autoDepth = false)
{
    HardwareXYMapping mapping;
    mapping.enabled = enabled;
    mapping.autoDepth = autoDepth;
    mapping.x = x;
    mapping.y = y;
    return mapping;
}

// Packed twice: a mapping read back packs to the same words as the one stored.
void expectSameMapping (const HardwareXYMapping& actual, HardwareXYMapping expected, const juce::String& label)
{
    // Comparing packed words lets a minimum of 0.1 match one that was rounded to 16 bits on its
    // way through the control.
    auto x = actual.x, y = actual.y;
    EXPECT_EQ (HardwareXYControl::packAxis (x), HardwareXYControl::packAxis (expected.x)) << label;
    EXPECT_EQ (HardwareXYControl::packAxis (y), HardwareXYControl::packAxis (expected.y)) << label;
    EXPECT_EQ (actual.enabled, expected.enabled) << label;
    EXPECT_EQ (actual.autoDepth, expected.autoDepth) << label;
}

// What a new instance holds when no usable MidiXY.xml exists.
HardwareXYMapping constructionMapping()
{
    // The tests of refused files use this as the expected result, so it has to match what the
    // constructor leaves behind, controller 16 on both axes included.
    HardwareXYMapping mapping;
    mapping.y.controller = 16;
    return mapping;
}

// Channels count from 1, but the status byte holds them from 0: channel 3 gives 0xb2.
void controller (OrvelAudioProcessor& p, int channel, int number, int value)
{
    const uint8_t message[] { (uint8_t) (0xb0 + channel - 1), (uint8_t) number, (uint8_t) value };
    p.processHardwareXYMidi (message, 3);
}

// The 14-bit value travels as two 7-bit halves, low half first: 8192 is sent as 0 and 64, and 100
// as 100 and 0.
void pitchBend (OrvelAudioProcessor& p, int channel, int value)
{
    const uint8_t message[] { (uint8_t) (0xe0 + channel - 1), (uint8_t) (value & 0x7f), (uint8_t) (value >> 7) };
    p.processHardwareXYMidi (message, 3);
}

// Channel pressure has a single data byte, so the message is two bytes long.
void pressure (OrvelAudioProcessor& p, int channel, int value)
{
    const uint8_t message[] { (uint8_t) (0xd0 + channel - 1), (uint8_t) value };
    p.processHardwareXYMidi (message, 2);
}

// MidiXY.xml is shared by every instance: each test starts and ends without it.
class HardwareXY : public ::testing::Test
{
protected:
    // Deletes recursively because some tests put a folder where the file belongs.
    void SetUp() override { OrvelAudioProcessor::getMidiXYFile().deleteRecursively(); }
    void TearDown() override { OrvelAudioProcessor::getMidiXYFile().deleteRecursively(); }
};

//==============================================================================
TEST (HardwareXYControl, PackingSanitisesEveryField)
{
    // Source, controller and channel are corrected one by one, but an unusable range is replaced
    // as a whole by 0 to 1. In the sliver case 1.2 and 1.5 both clamp to 1, which leaves no width.
    // A 14-bit pair ends at controller 31 because its second half is the controller 32 higher.
    const struct
    {
        const char* label;
        HardwareXYAxis in;
        HardwareXYAxis out;
    } cases[] {
        { "14-bit pair above 31", { 2, 40, 1, 0.0f, 1.0f, false }, { 2, 31, 1, 0.0f, 1.0f, false } },
        { "controller above 127", { 1, 300, 1, 0.0f, 1.0f, true }, { 1, 127, 1, 0.0f, 1.0f, true } },
        { "unknown source", { 9, 5, 1, 0.0f, 1.0f, false }, { 0, 5, 1, 0.0f, 1.0f, false } },
        { "negative source and channel", { -2, -5, -3, 0.0f, 1.0f, false }, { 0, 0, 0, 0.0f, 1.0f, false } },
        { "channel above 16", { 3, 0, 40, 0.0f, 1.0f, false }, { 3, 0, 16, 0.0f, 1.0f, false } },
        { "upside down", { 1, 7, 0, 0.8f, 0.2f, true }, { 1, 7, 0, 0.0f, 1.0f, true } },
        { "narrower than 0.001", { 1, 7, 0, 0.5f, 0.5004f, false }, { 1, 7, 0, 0.0f, 1.0f, false } },
        { "not a number", { 1, 7, 0, std::nanf (""), 0.5f, false }, { 1, 7, 0, 0.0f, 1.0f, false } },
        { "infinite", { 1, 7, 0, 0.2f, INFINITY, false }, { 1, 7, 0, 0.0f, 1.0f, false } },
        { "beyond 0..1", { 1, 7, 0, -0.5f, 1.5f, false }, { 1, 7, 0, 0.0f, 1.0f, false } },
        { "clamped into a sliver", { 1, 7, 0, 1.2f, 1.5f, false }, { 1, 7, 0, 0.0f, 1.0f, false } },
    };
    for (const auto& c : cases)
    {
        auto in = c.in;
        const auto packed = HardwareXYControl::packAxis (in);
        const auto back = HardwareXYControl::unpackAxis (packed);
        EXPECT_EQ (back.source, c.out.source) << c.label;
        EXPECT_EQ (back.controller, c.out.controller) << c.label;
        EXPECT_EQ (back.channel, c.out.channel) << c.label;
        EXPECT_EQ (back.inverted, c.out.inverted) << c.label;
        EXPECT_FLOAT_EQ (back.minimum, c.out.minimum) << c.label;
        EXPECT_FLOAT_EQ (back.maximum, c.out.maximum) << c.label;
        // A packed axis uses the low 48 bits only.
        EXPECT_EQ (packed >> 48, 0u) << c.label;
    }

    // The minimum sits in bits 16 to 31 in steps of 1/65535: 0.3 * 65535 = 19660.5 is rounded to
    // 19661 and reads back as about 0.300008.
    HardwareXYAxis axis { 1, 16, 0, 0.3f, 1.0f, false };
    const auto packed = HardwareXYControl::packAxis (axis);
    EXPECT_EQ ((packed >> 16) & 0xffffu, 19661u);
    EXPECT_EQ (HardwareXYControl::unpackAxis (packed).minimum, 19661.0f / 65535.0f);
}

TEST (HardwareXYControl, EachSourceMapsThroughItsRangeOnItsChannel)
{
    HardwareXYControl control;
    // X follows controller 16 on any channel, using the middle half of its travel. Y follows pitch
    // bend on channel 4 only.
    control.setMapping (mappingOf ({ 1, 16, 0, 0.25f, 0.75f, false }, { 3, 0, 4, 0.0f, 1.0f, false }));

    // Bit 0 of changedMask stands for X and bit 1 for Y. The lambda returns -1 when X did not
    // change, a value no mapped position can have.
    auto x = [&control] (int channel, int number, int value) {
        const auto r = control.processController (kindController, channel, number, value);
        return (r.changedMask & 1u) != 0 ? r.x : -1.0f;
    };
    EXPECT_NEAR (x (1, 16, 32), (32.0f / 127.0f - 0.25f) / 0.5f, 1.0e-4f); // ≈ 0.0039 (the range is kept in 16 bits)
    // Inputs beyond the range stop at the pad's edge: 127 is 1.0, above the maximum of 0.75, and
    // gives 1; 0 lies below 0.25 and gives 0.
    EXPECT_EQ (x (9, 16, 127), 1.0f);
    EXPECT_EQ (x (16, 16, 0), 0.0f);
    EXPECT_EQ (x (1, 17, 127), -1.0f);   // another controller
    EXPECT_EQ (x (0, 16, 127), -1.0f);   // channels outside 1..16 are ignored
    EXPECT_EQ (x (17, 16, 127), -1.0f);
    EXPECT_EQ (x (1, 16 + 128, 127), -1.0f); // controller numbers above 127 too

    // Pitch bend on channel 4 only moves Y.
    auto bend = [&control] (int channel, int value) {
        // Asks for exactly 2, so a bend that also moved X would fail.
        const auto r = control.processController (kindPitchBend, channel, 0, value);
        return r.changedMask == 2u ? r.y : -1.0f;
    };
    EXPECT_EQ (bend (4, 16383), 1.0f);
    EXPECT_EQ (bend (4, 0), 0.0f);
    // The bend's centre is 8192 of 16383 steps, slightly above one half. Values beyond 16383, as
    // in the next check, are limited to full scale.
    EXPECT_EQ (bend (4, 8192), 8192.0f / 16383.0f);
    EXPECT_EQ (bend (4, 99999), 1.0f);
    EXPECT_EQ (bend (3, 16383), -1.0f);

    // Inverted channel pressure on any channel; a disabled control maps nothing.
    control.setMapping (mappingOf ({ 4, 0, 0, 0.0f, 1.0f, true }, { 0, 17, 0, 0.0f, 1.0f, false }));
    // Inversion swaps the ends: full pressure gives 0, and released pressure gives 1.
    auto r = control.processController (kindPressure, 7, 0, 127);
    EXPECT_EQ (r.changedMask, 1u);
    EXPECT_EQ (r.x, 0.0f);
    r = control.processController (kindPressure, 7, 0, 0);
    EXPECT_EQ (r.x, 1.0f);
    control.setMapping (mappingOf ({ 4, 0, 0, 0.0f, 1.0f, true }, {}, false));
    EXPECT_EQ (control.processController (kindPressure, 7, 0, 127).changedMask, 0u);
}

TEST (HardwareXYControl, AFourteenBitPairNeedsBothHalvesOnceOnItsChannel)
{
    HardwareXYControl control;
    // X is the pair of controllers 1 and 33, and Y is the plain controller 1, so one message on
    // controller 1 can concern both axes.
    control.setMapping (mappingOf ({ 2, 1, 0, 0.0f, 1.0f, false }, { 1, 1, 0, 0.0f, 1.0f, false }));

    // Only the MSB so far: the pair is silent, the 7-bit axis on controller 1 moves.
    auto r = control.processController (kindController, 2, 1, 64);
    EXPECT_EQ (r.changedMask, 2u);
    EXPECT_EQ (r.y, 64.0f / 127.0f);

    r = control.processController (kindController, 2, 33, 0);
    // The pair is now complete: 64 * 128 + 0 = 8192. Y does not listen to controller 33, so only X
    // is reported.
    EXPECT_EQ (r.changedMask, 1u);
    EXPECT_EQ (r.x, 8192.0f / 16383.0f);

    // From now on either half gives the 14-bit value with the other's stored half.
    r = control.processController (kindController, 2, 1, 127);
    // Controller 1 moves both axes here. X combines the new upper half with the stored lower half
    // 0, giving 16256; the next message fills the lower half and reaches 16383.
    EXPECT_EQ (r.changedMask, 3u);
    EXPECT_EQ (r.x, (127.0f * 128.0f) / 16383.0f);
    r = control.processController (kindController, 2, 33, 127);
    EXPECT_EQ (r.x, 1.0f);

    // Another channel keeps its own halves.
    r = control.processController (kindController, 3, 1, 127);
    // Channel 3 has only sent its upper half. The lower half stored for channel 2 does not count,
    // so X stays silent.
    EXPECT_EQ (r.changedMask, 2u);
}

TEST (HardwareXYControl, LearnTakesTheFirstFreeInputThatMovesFarEnough)
{
    HardwareXYControl control;
    control.setMapping (mappingOf ({ 0, 16, 0, 0.0f, 1.0f, false }, { 1, 16, 0, 0.0f, 1.0f, false }, false));
    // learnState holds a request number times 4 plus the axis, 1 for X and 2 for Y; getLearnAxis
    // returns that axis part, and 0 when nothing is being learned. Raising the number makes a new
    // request even for the same axis.
    control.learnState = 1u * 4u + 1u; // learn X, request 1

    // Sends a rising run of controller values and stops at the first one that completes the learn,
    // so later values cannot affect the result.
    auto sweep = [&control] (int channel, int number, int from, int to) {
        bool learned = false;
        for (int v = from; v <= to && ! learned; ++v)
            learned = control.processController (kindController, channel, number, v).learnCompleted;
        return learned;
    };

    // What Y already listens to, the reserved controllers and small movements are passed over.
    EXPECT_FALSE (sweep (5, 16, 0, 127));
    int channel = 6; // one channel each, so 0 and 32 do not make up a pair
    for (int reserved : { 0, 32, 64, 98, 99, 100, 101, 120, 123, 127 })
        EXPECT_FALSE (sweep (channel++, reserved, 0, 127)) << reserved;
    EXPECT_FALSE (sweep (5, 17, 0, 5)); // 5 steps: less than 0.04 of the range
    EXPECT_EQ (control.getLearnAxis(), 1);
    // One step more makes 6/127, about 0.047, which passes the limit of 0.04 that 5/127, about
    // 0.039, just missed.
    EXPECT_TRUE (sweep (5, 17, 6, 6));

    auto mapping = control.getMapping();
    // The learned axis takes the channel the message came on, and the mapping, disabled until now,
    // is switched on. Y is left as it was.
    expectSameMapping (mapping, mappingOf ({ 1, 17, 5, 0.0f, 1.0f, false }, { 1, 16, 0, 0.0f, 1.0f, false }, true), "learned");
    EXPECT_EQ (control.getLearnAxis(), 0);

    // A new request starts from fresh ranges: movement seen before it does not count.
    control.learnState = 2u * 4u + 2u; // learn Y
    EXPECT_FALSE (sweep (1, 20, 0, 3));
    // Counting starts again at 3: up to 7 that is 4 steps, and 9 makes the 6 that are needed. Had
    // the earlier values from 0 counted, the sweep to 7 would already have completed the learn.
    control.learnState = 3u * 4u + 2u;
    EXPECT_FALSE (sweep (1, 20, 3, 7));
    EXPECT_TRUE (sweep (1, 20, 8, 9));
    EXPECT_EQ (control.getMapping().y.controller, 20);

    // The reserved bank-select pair is still learnable as a 14-bit pair, and a
    // complete pair is learned as the pair, not as its 7-bit half.
    control.setMapping (mappingOf ({}, {}, false));
    control.learnState = 4u * 4u + 1u;
    // The lower half goes first, so the pair is complete as soon as controller 0 starts to move.
    // Alone, both numbers are reserved and would be passed over.
    control.processController (kindController, 2, 32, 0);
    EXPECT_TRUE (sweep (2, 0, 0, 10));
    EXPECT_EQ (control.getMapping().x.source, 2);
    EXPECT_EQ (control.getMapping().x.controller, 0);

    control.learnState = 5u * 4u + 2u;
    // Controller 37 is the lower half of controller 5. Controller 5 is not reserved, so this shows
    // that a complete pair wins over the 7-bit reading.
    control.processController (kindController, 2, 37, 0);
    EXPECT_TRUE (sweep (2, 5, 0, 10));
    EXPECT_EQ (control.getMapping().y.source, 2);
    EXPECT_EQ (control.getMapping().y.controller, 5);

    // Y on pitch bend: learning X with pitch bend does not take it, pressure does.
    control.setMapping (mappingOf ({}, { 3, 0, 0, 0.0f, 1.0f, false }, false));
    control.learnState = 6u * 4u + 1u;
    // Covers nearly the whole bend range, so movement is not what is lacking; the source is
    // refused because Y uses it.
    for (int v = 0; v <= 16383; v += 512)
        EXPECT_FALSE (control.processController (kindPitchBend, 1, 0, v).learnCompleted);
    bool learned = false;
    for (int v = 0; v <= 20 && ! learned; ++v)
        learned = control.processController (kindPressure, 1, 0, v).learnCompleted;
    EXPECT_TRUE (learned);
    EXPECT_EQ (control.getMapping().x.source, 4);
}

//==============================================================================
TEST_F (HardwareXY, LiveValuesReachTheirParametersOnlyAtTheFlush)
{
    OrvelAudioProcessor p;
    // The last argument tells whether the mapping is also saved to the file.
    p.setHardwareXYMapping (mappingOf ({ 1, 16, 0, 0.0f, 1.0f, false }, { 1, 17, 0, 0.0f, 1.0f, false }, true, false), false);
    p.setParameterValue ("vectorAmount", 0.0f);
    const auto vectorXBefore = valueOf (p, "vectorX");

    // "Linked": the vector row.
    controller (p, 1, 16, 127);
    controller (p, 1, 17, 0);
    // Arguments are the row, the axis (0 for X) and the value returned when nothing is pending.
    // Row 4 is the vector row, and -1 can never be a real position.
    EXPECT_EQ (p.getLiveXYValue (4, 0, -1.0f), 1.0f);
    EXPECT_EQ (p.getLiveXYValue (4, 1, -1.0f), 0.0f);
    EXPECT_EQ (valueOf (p, "vectorX"), vectorXBefore);

    // Saving before the flush stores the moved value, in percent.
    const auto saved = treeFromBlock (saveState (p));
    // The live value 1.0 is saved as 100, although the parameter itself still has its old value at
    // this point.
    EXPECT_EQ ((double) saved.getChildWithProperty ("id", "vectorX").getProperty ("value"), 100.0);
    EXPECT_EQ ((double) saved.getChildWithProperty ("id", "vectorY").getProperty ("value"), 0.0);

    HostNotifications host;
    p.addListener (&host);
    // Called directly, so the test does not depend on a running message loop.
    p.handleAsyncUpdate();
    p.removeListener (&host);
    EXPECT_EQ (valueOf (p, "vectorX"), 100.0f);
    EXPECT_EQ (valueOf (p, "vectorY"), 0.0f);
    EXPECT_EQ (host.changes, 2);
    // Both changes have to arrive between a gesture's begin and end, as the listener counts them.
    EXPECT_FALSE (host.changedOutsideGesture);
    EXPECT_EQ (p.getLiveXYValue (4, 0, -1.0f), -1.0f); // flushed
    EXPECT_EQ (valueOf (p, "vectorAmount"), 0.0f);     // autoDepth off

    // "Per Mode" with the TONE bank: row 1 and its scene position.
    p.setParameterValue ("sceneOwnXY", 1.0f);
    p.setParameterValue ("homeSceneBank", 1.0f);
    controller (p, 3, 16, 0);
    EXPECT_EQ (p.getLiveXYValue (1, 0, -1.0f), 0.0f);
    p.handleAsyncUpdate();
    EXPECT_EQ (valueOf (p, "scenePosition1X"), 0.0f);
    EXPECT_EQ (valueOf (p, "vectorX"), 100.0f);

    // While a batch is open no live value changes, whatever arrives.
    {
        // The batch lasts until the end of this block. Values arriving meanwhile are dropped for
        // the pad, so the save below does not contain them.
        const OrvelAudioProcessor::ScopedParameterBatch batch (p);
        controller (p, 1, 16, 100);
        pressure (p, 1, 100);
        pitchBend (p, 1, 100);
        EXPECT_EQ (p.getLiveXYValue (1, 0, -1.0f), -1.0f);
    }
    const auto beforeTheMove = saveState (p);
    controller (p, 1, 16, 127);
    EXPECT_EQ (p.getLiveXYValue (1, 0, -1.0f), 1.0f);

    // A host restore discards live values that have not been flushed.
    restoreState (p, beforeTheMove);
    // Had the pending 1.0 survived the restore, this flush would have moved scenePosition1X away
    // from 0.
    p.handleAsyncUpdate();
    EXPECT_EQ (valueOf (p, "scenePosition1X"), 0.0f);
}

TEST_F (HardwareXY, MovingTheHardwareOverASilentMorphRaisesItsDepth)
{
    // Each pass uses a new processor, so the depth raised with autoDepth on cannot carry over into
    // the pass with it off.
    for (const bool autoDepth : { true, false })
    {
        OrvelAudioProcessor p;
        p.setHardwareXYMapping (mappingOf ({ 1, 16, 0, 0.0f, 1.0f, false }, {}, true, autoDepth), false);
        p.setParameterValue ("vectorAmount", 0.0f);
        ASSERT_EQ (valueOf (p, "vectorAmount"), 0.0f);
        controller (p, 1, 16, 90);
        p.handleAsyncUpdate();
        EXPECT_EQ (valueOf (p, "vectorAmount"), autoDepth ? 100.0f : 0.0f) << autoDepth;
    }
}

// The flush marks as flushed the word it read: a value the audio thread writes
// while the flush runs stays pending and reaches the parameter next time.
TEST_F (HardwareXY, AValueWrittenDuringTheFlushIsNotLost)
{
    OrvelAudioProcessor p;
    p.setHardwareXYMapping (mappingOf ({ 1, 16, 0, 0.0f, 1.0f, false }, {}, true, false), false);

    struct WriteDuringFlush : juce::AudioProcessorParameter::Listener
    {
        OrvelAudioProcessor& processor;
        bool written = false;
        explicit WriteDuringFlush (OrvelAudioProcessor& proc) : processor (proc) {}
        void parameterValueChanged (int, float) override
        {
            // The exchange lets only the first notification write, so exactly one value arrives
            // during the flush.
            if (! std::exchange (written, true))
                controller (processor, 1, 16, 0); // the audio thread moves on meanwhile
        }
        void parameterGestureChanged (int, bool) override {}
    } writer (p);

    auto* vectorX = p.parameterState.getParameter ("vectorX");
    vectorX->addListener (&writer);
    controller (p, 1, 16, 127);
    p.flushLiveXYToParameters();
    vectorX->removeListener (&writer);

    ASSERT_TRUE (writer.written);
    // The first flush delivers the 127 it had read. The 0 written inside it is still pending and
    // needs the second flush to reach the parameter.
    EXPECT_EQ (valueOf (p, "vectorX"), 100.0f);
    EXPECT_EQ (p.getLiveXYValue (4, 0, -1.0f), 0.0f);
    p.flushLiveXYToParameters();
    EXPECT_EQ (valueOf (p, "vectorX"), 0.0f);
}

// Learned through the audio callback; the hand-back saves the mapping for every instance.
TEST_F (HardwareXY, ALearnCompletedOnTheAudioThreadIsSavedForEveryInstance)
{
    const auto file = OrvelAudioProcessor::getMidiXYFile();
    OrvelAudioProcessor p;
    // Rate and block size are set before prepareToPlay, as a host would do, because the learn has
    // to go through processBlock.
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.beginMacroMidiLearn (2);
    // The axis counts from 0 here, so 1 means Y, whereas getLearnAxis reports X as 1 and Y as 2.
    EXPECT_EQ (p.beginHardwareXYLearn (1), 2);
    EXPECT_EQ (p.getMacroMidiLearnTarget(), -1); // the XY learn disarms the macro learn

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Sends 0, 4, 8 and 12 within one block. The value 8 is 0.063 of the range away from the start
    // and completes the learn.
    for (int v = 0; v <= 12; v += 4)
        midi.addEvent (juce::MidiMessage::controllerEvent (6, 21, v), v);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.hardwareXY.getLearnAxis(), 0);
    EXPECT_FALSE (file.exists()); // the audio thread writes no file
    // Saving is left to the message thread, so messages have to be pumped before the file can
    // appear.
    EXPECT_TRUE (pumpMessagesUntil ([&file] { return file.existsAsFile(); }, 5000));

    OrvelAudioProcessor other;
    // This instance was created after the save and has the learned axis from the file, channel 6
    // included. X still has no source.
    expectSameMapping (other.hardwareXY.getMapping(),
                       mappingOf ({ 0, 16, 0, 0.0f, 1.0f, false }, { 1, 21, 6, 0.0f, 1.0f, false }, true, true), "other instance");

    // Arming the macro learn cancels an armed XY learn.
    p.beginHardwareXYLearn (0);
    p.beginMacroMidiLearn (1);
    EXPECT_EQ (p.hardwareXY.getLearnAxis(), 0);
}

TEST_F (HardwareXY, CalibrationWidensTheRangeWithoutMovingThePadUntilApplied)
{
    const auto file = OrvelAudioProcessor::getMidiXYFile();
    OrvelAudioProcessor p;
    p.beginHardwareXYCalibration(); // neither axis has a source: nothing starts
    EXPECT_FALSE (p.hardwareXY.isCalibrating());
    EXPECT_EQ (p.applyHardwareXYCalibration().kind, orvel::HardwareXYCalibrationResult::notCalibrating);

    // X is inverted from the start to show that calibration replaces the range but keeps the
    // direction.
    p.setHardwareXYMapping (mappingOf ({ 1, 16, 0, 0.0f, 1.0f, true }, { 1, 17, 0, 0.0f, 1.0f, false }), false);
    p.beginHardwareXYCalibration();
    ASSERT_TRUE (p.hardwareXY.isCalibrating());
    for (int v = 20; v <= 100; v += 10)
        controller (p, 1, 16, v);
    controller (p, 1, 17, 50);
    controller (p, 1, 17, 53); // 3 steps: 0.024 of the range
    // While calibrating, movements only widen the measured range; no live value arises, so the pad
    // stays still.
    EXPECT_EQ (p.getLiveXYValue (4, 0, -1.0f), -1.0f);
    EXPECT_EQ (p.getLiveXYValue (4, 1, -1.0f), -1.0f);

    const auto tooSmall = p.applyHardwareXYCalibration();
    EXPECT_FALSE (tooSmall);
    EXPECT_EQ (tooSmall.kind, orvel::HardwareXYCalibrationResult::rangeTooSmall);
    // One axis with too little movement holds back the whole result, although X has moved far
    // enough. Calibration goes on, so the user can simply keep moving.
    EXPECT_TRUE (p.hardwareXY.isCalibrating());
    EXPECT_FALSE (file.exists());

    controller (p, 1, 17, 90);
    // Index 1 is Y. The range still includes the 50 from before the failed attempt, and its ends
    // are raw input positions, not yet rounded to the mapping's 16 bits.
    const auto range = p.hardwareXY.getCalibrationRange (1);
    EXPECT_EQ (range[0], 50.0f / 127.0f);
    EXPECT_EQ (range[1], 90.0f / 127.0f);
    const auto applied = p.applyHardwareXYCalibration();
    EXPECT_TRUE (applied);
    EXPECT_EQ (applied.kind, orvel::HardwareXYCalibrationResult::applied);
    EXPECT_FALSE (p.hardwareXY.isCalibrating());
    EXPECT_TRUE (file.existsAsFile());

    const auto mapping = p.hardwareXY.getMapping();
    EXPECT_NEAR (mapping.x.minimum, 20.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (mapping.x.maximum, 100.0f / 127.0f, 1.0e-4f);
    EXPECT_TRUE (mapping.x.inverted);

    // The calibrated range now maps the hardware's reach onto the whole pad.
    controller (p, 1, 16, 100);
    // With the inverted range of 20 to 100, the highest measured value gives 0 and the lowest
    // gives 1.
    EXPECT_NEAR (p.getLiveXYValue (4, 0, -1.0f), 0.0f, 1.0e-3f);
    controller (p, 1, 16, 20);
    EXPECT_NEAR (p.getLiveXYValue (4, 0, -1.0f), 1.0f, 1.0e-3f);

    // A learn ends a calibration.
    p.beginHardwareXYCalibration();
    p.beginHardwareXYLearn (0);
    EXPECT_FALSE (p.hardwareXY.isCalibrating());
}

// A calibration that is applied but cannot be saved says so: the panel reports
// it differently from a range that is still too small.
TEST_F (HardwareXY, ACalibrationThatCannotBeSavedIsStillApplied)
{
    const auto file = OrvelAudioProcessor::getMidiXYFile();
    OrvelAudioProcessor p;
    // Y has no source, so it cannot be measured and must not stop X from being applied.
    p.setHardwareXYMapping (mappingOf ({ 1, 16, 0, 0.0f, 1.0f, false }, { 0, 17, 0, 0.0f, 1.0f, false }), false);
    ASSERT_TRUE (file.createDirectory()); // a folder in the file's place: the file cannot be written
    p.beginHardwareXYCalibration();
    controller (p, 1, 16, 30);
    controller (p, 1, 16, 90);

    const auto result = p.applyHardwareXYCalibration();
    EXPECT_EQ (result.kind, orvel::HardwareXYCalibrationResult::appliedButNotSaved);
    // The result converts to true only when the calibration was both applied and saved, so a
    // caller needs wasApplied to tell this case from a refused range.
    EXPECT_FALSE (result);
    EXPECT_TRUE (result.wasApplied());
    EXPECT_FALSE (p.hardwareXY.isCalibrating());
    EXPECT_NEAR (p.hardwareXY.getMapping().x.minimum, 30.0f / 127.0f, 1.0e-4f);
    EXPECT_NEAR (p.hardwareXY.getMapping().x.maximum, 90.0f / 127.0f, 1.0e-4f);
    EXPECT_TRUE (file.isDirectory());
    file.deleteRecursively();
}

//==============================================================================
TEST_F (HardwareXY, TheFileIsWrittenWholeWithCrLfAndReadByNewInstances)
{
    const auto file = OrvelAudioProcessor::getMidiXYFile();
    const auto a = mappingOf ({ 2, 7, 3, 0.125f, 0.875f, true }, { 4, 0, 0, 0.25f, 0.5f, false }, true, false);
    const auto b = mappingOf ({ 1, 74, 0, 0.0f, 1.0f, false }, { 3, 0, 12, 0.0f, 1.0f, true }, false, true);

    {
        // The writing instance is gone before the file is read, so the check rests on the file
        // alone.
        OrvelAudioProcessor p;
        EXPECT_TRUE (p.setHardwareXYMapping (a, true));
    }
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs taken out, a remaining line feed would be one written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    // A completed save leaves no temporary file beside the real one.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);

    OrvelAudioProcessor p;
    expectSameMapping (p.hardwareXY.getMapping(), a, "new instance");

    // A reader never sees half a file while another instance saves.
    OrvelAudioProcessor writer;
    std::atomic<bool> done { false };
    std::thread saving ([&] {
        // Alternating between two mappings that differ in nearly every field makes a mix of both
        // recognisable as neither.
        for (int i = 0; i < 150; ++i)
            writer.setHardwareXYMapping (i % 2 == 0 ? a : b, true);
        done = true;
    });
    // Read the way a new instance reads it, into an instance holding a third mapping.
    OrvelAudioProcessor reader;
    const auto other = mappingOf ({ 3, 0, 1, 0.0f, 1.0f, false }, {}, false, false);
    // Takes the mapping by value because its axes are packed from a copy; the two words together
    // identify the axes.
    auto packedOf = [] (HardwareXYMapping m) {
        return std::make_pair (HardwareXYControl::packAxis (m.x), HardwareXYControl::packAxis (m.y));
    };
    int reads = 0, broken = 0;
    // Reads at least once, even if the writer finishes before the loop starts.
    while (! done.load() || reads == 0)
    {
        // Set anew before each read. If a read fails, this third mapping stays in place, matches
        // neither a nor b and is counted as broken.
        reader.setHardwareXYMapping (other, false);
        reader.loadMidiXYFile();
        ++reads;
        const auto read = packedOf (reader.hardwareXY.getMapping());
        if (read != packedOf (a) && read != packedOf (b))
            ++broken;
    }
    // The thread refers to local variables and to the file, so it has to end before the file is
    // replaced below.
    saving.join();
    EXPECT_EQ (broken, 0) << reads << " reads";

    // A save that cannot replace the file reports false; the mapping in memory stays.
    file.deleteFile();
    // Creating a child turns the file's path into a folder that is not empty, which a save cannot
    // replace.
    ASSERT_TRUE (file.getChildFile ("occupied").create().wasOk());
    EXPECT_FALSE (writer.setHardwareXYMapping (a, true));
    expectSameMapping (writer.hardwareXY.getMapping(), a, "after a failed save");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

TEST_F (HardwareXY, DamagedOrForeignFilesAreRefusedOrRepaired)
{
    // The root argument is an opening tag only; the closing tag is added here.
    auto document = [] (const juce::String& root, const juce::String& axes = {}) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root + axes + "</HardwareXY>\r\n";
    };
    const auto header = juce::String ("<HardwareXY version=\"1\" enabled=\"1\" autoDepth=\"0\">");
    const auto axisX = juce::String ("<Axis source=\"1\" controller=\"74\" channel=\"2\" inverted=\"0\" minimum=\"0.1\" maximum=\"0.9\"/>");
    const auto axisY = juce::String ("<Axis source=\"4\" controller=\"0\" channel=\"0\" inverted=\"1\" minimum=\"0.0\" maximum=\"1.0\"/>");
    const auto good = mappingOf ({ 1, 74, 2, 0.1f, 0.9f, false }, { 4, 0, 0, 0.0f, 1.0f, true }, true, false);
    const auto none = constructionMapping();

    auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    // Opens 100000 nested elements without closing one, to test depth rather than content.
    const auto deep = juce::String::repeatedString ("<HardwareXY version=\"1\">", 100000);
    juce::MemoryBlock garbage (4096);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    const auto complete = document (header, axisX + axisY);
    juce::MemoryBlock withMark ("\xef\xbb\xbf", 3);
    withMark.append (complete.toRawUTF8(), complete.getNumBytesAsUTF8());

    // Expecting none means the file is refused as a whole. The others are accepted with each field
    // corrected: source 9 becomes 0, controller 500 becomes 127 and channel 40 becomes 16. A
    // missing axis element leaves controller 16 even for Y, while a Y element without a controller
    // gets 17.
    const struct
    {
        const char* label;
        juce::MemoryBlock content;
        HardwareXYMapping expected;
    } cases[] {
        { "well formed", text (complete), good },
        { "with a byte-order mark", withMark, good },
        { "version 2", text (document (header.replace ("version=\"1\"", "version=\"2\""), axisX + axisY)), none },
        { "no version", text (document ("<HardwareXY enabled=\"1\">", axisX + axisY)), none },
        { "foreign root", text ("<OrvelState version=\"1\" enabled=\"1\"/>"), none },
        { "empty", {}, none },
        { "not XML", text ("version=1 enabled=1"), none },
        { "truncated", text (complete.substring (0, 80)), none },
        { "binary", garbage, none },
        { "entity expansion", text ("<!DOCTYPE h [<!ENTITY a \"aaaa\">]><HardwareXY version=\"1\" enabled=\"&a;\"/>"), none },
        { "deep nesting", text (deep), none },
        { "oversized", text (complete + juce::String::repeatedString (" ", 200000)), none },
        { "hostile values",
          text (document (header, "<Axis source=\"9\" controller=\"500\" channel=\"40\" inverted=\"1\" minimum=\"nan\" maximum=\"abc\"/>"
                                  "<Axis source=\"2\" controller=\"40\" channel=\"-3\" minimum=\"0.8\" maximum=\"0.2\"/>")),
          mappingOf ({ 0, 127, 16, 0.0f, 1.0f, true }, { 2, 31, 0, 0.0f, 1.0f, false }, true, false) },
        { "huge numbers",
          text (document (header, "<Axis source=\"1e300\" controller=\"-1e300\" channel=\"99999999999\" minimum=\"-1e300\" maximum=\"1e300\"/>")),
          mappingOf ({ 0, 0, 16, 0.0f, 1.0f, false }, { 0, 16, 0, 0.0f, 1.0f, false }, true, false) },
        { "no axes", text (document (header)), mappingOf ({ 0, 16, 0, 0.0f, 1.0f, false }, { 0, 16, 0, 0.0f, 1.0f, false }, true, false) },
        { "first child foreign", text (document (header, "<Foo source=\"1\"/>" + axisY)),
          mappingOf ({ 0, 16, 0, 0.0f, 1.0f, false }, { 4, 0, 0, 0.0f, 1.0f, true }, true, false) },
        { "properties missing", text (document ("<HardwareXY version=\"1\">", "<Axis/><Axis source=\"1\"/>")),
          mappingOf ({ 0, 16, 0, 0.0f, 1.0f, false }, { 1, 17, 0, 0.0f, 1.0f, false }, false, true) },
    };

    const auto file = OrvelAudioProcessor::getMidiXYFile();
    for (const auto& c : cases)
    {
        // The folder may not exist yet, and the file has to be in place before the processor is
        // created, because its constructor does the reading.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize())) << c.label;
        OrvelAudioProcessor p;
        expectSameMapping (p.hardwareXY.getMapping(), c.expected, c.label);
        EXPECT_EQ (file.getSize(), (juce::int64) c.content.getSize()) << c.label; // reading never rewrites it

        // A refused file read again leaves a running instance's mapping as it is.
        auto x = c.expected.x, y = c.expected.y, noneX = none.x, noneY = none.y;
        // The table has no column for refusal, so it is recognised by the expected mapping being
        // equal to the construction mapping. A new repaired case must therefore differ from that
        // mapping somewhere.
        const bool refused = HardwareXYControl::packAxis (x) == HardwareXYControl::packAxis (noneX)
                          && HardwareXYControl::packAxis (y) == HardwareXYControl::packAxis (noneY)
                          && c.expected.enabled == none.enabled && c.expected.autoDepth == none.autoDepth;
        if (refused)
        {
            // Starts from a mapping unlike the construction one, so a refused load that fell back
            // to defaults would be noticed.
            p.setHardwareXYMapping (good, false);
            p.loadMidiXYFile();
            expectSameMapping (p.hardwareXY.getMapping(), good, juce::String ("kept after ") + c.label);
        }
    }
}
} // namespace
