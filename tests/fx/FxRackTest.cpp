/*
 * Drives an FX rack sample by sample and compares its sound, latency and meters with values worked
 * out by hand or taken from a second rack. Most cases fill a settings struct through the helpers,
 * get a rack from makeRack that is prepared, configured and reset, and push a signal through it
 * with run. Meter checks need a fixed order around that: beginBlock clears the peaks, process
 * collects them, updateMeters publishes them and readMeters returns them. A flat three-band EQ
 * serves as a unity effect, so slot levels and routing alone decide the expected gain. Type
 * changes go through prepareEffects, or the exchange's service, before the configure that takes
 * the new effect; skipping that step is itself under test.
 */
#include "fx/FxRack.h"

#include "engine/ModMatrix.h"
#include "engine/ModSources.h"
#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using orvel::FxMeterSnapshot;
using orvel::FxRack;
using orvel::FxRackSettings;
using orvel::ModulationValues;
namespace fx = orvel::fx;

// The sine source and the ramp lengths below assume this rate. A rack prepared at another rate
// needs its own expected sample counts.
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// Values for FxRackSettings::routing. The range test relies on sendReturn being the highest valid
// one, since 7 is clamped to it.
constexpr int linear = 0;
constexpr int parallel = 1;
constexpr int sendReturn = 2;
// Values for slotBranches; branchPost is the highest valid one.
constexpr int branchA = 0;
constexpr int branchB = 1;
constexpr int branchPost = 2;

// Ramp lengths at 48 kHz.
constexpr int slotLevelRamp = 480;  // 10 ms
constexpr int slotMixRamp = 720;    // 15 ms
constexpr int slotEnableRamp = 576; // 12 ms
constexpr int rackLevelRamp = 720;  // 15 ms
constexpr int parallelRamp = 960;   // 20 ms

// Level in dB to linear amplitude: +6 dB gives about 1.9953 and -6 dB about 0.5012, so the two
// cancel only to rounding.
float gainOf (float db)
{
    return (float) std::pow (10.0, db / 20.0);
}

// Inverse of gainOf for positive gains. A gain of 0 gives minus infinity, so a caller expecting
// silence has to compare with the meter floor of -72 instead.
float dbOf (float gain)
{
    return 20.0f * std::log10 (gain);
}

FxRackSettings slotsSettings (int routing = linear)
{
    FxRackSettings s;
    s.slotsMode = true;
    s.routing = routing;
    return s;
}

// Sets type, input level and branch of one slot and leaves its other fields as they were. The
// returned reference points into s, so a caller can chain one more setting, such as .mix = 0.5f,
// as long as s is alive.
orvel::FxSlotSettings& setEffect (FxRackSettings& s, int slot, int type, float inputDb = 0.0f, int branch = branchA)
{
    auto& settings = s.slots[(size_t) slot];
    settings.type = type;
    settings.inputDb = inputDb;
    s.slotBranches[(size_t) slot] = branch;
    return settings;
}

// Prepared, configured and reset, as the engine leaves a rack before its first block.
std::unique_ptr<FxRack> makeRack (const FxRackSettings& s, double sampleRate = rate)
{
    auto rack = std::make_unique<FxRack>();
    // prepare receives the settings as well as the rate, so the effects they name are in their
    // slots by the time configure runs; the type-change test finds the delay there right after
    // makeRack.
    rack->prepare (sampleRate, s);
    rack->configure (s);
    // reset also moves the ramped levels to their targets. Without it the first samples would
    // still be gliding, and the checks that start at sample 0 would fail.
    rack->reset();
    return rack;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Feeds the source to both channels, the right one scaled, and collects the output. The index
// passed to the source starts at 0 on each call, so a sine restarts its phase between runs while
// the rack keeps its state. It neither begins a block nor updates the meters; a test that reads
// meters does both around it.
Stereo run (FxRack& rack, const std::function<float (int)>& source, int samples, float rightScale = 1.0f)
{
    Stereo out;
    for (int i = 0; i < samples; ++i)
    {
        // process overwrites its arguments with the output, so each sample needs fresh copies.
        auto l = source (i);
        auto r = l * rightScale;
        rack.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

std::function<float (int)> constant (float value)
{
    return [value] (int) { return value; };
}

// One full-scale sample at index 0 of the run, then silence.
std::function<float (int)> impulse()
{
    return [] (int i) { return i == 0 ? 1.0f : 0.0f; };
}

std::function<float (int)> sine (double hz, float amplitude)
{
    return [hz, amplitude] (int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
}

// Level of x from index from to the end. from must be below x.size(): an equal value divides zero
// by zero, and a larger one wraps the unsigned difference.
float rms (const std::vector<float>& x, size_t from = 0)
{
    // Summed in double because the runs reach hundreds of thousands of samples, where a float sum
    // would lose the small squares.
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}

// One block the way the engine runs it: clear the peaks, process, update.
void meterBlock (FxRack& rack, float value, int samples)
{
    rack.beginBlock();
    run (rack, constant (value), samples);
    rack.updateMeters (samples);
}

// Accepts zero and normal floats, and rejects NaN, infinities and subnormals. Zero needs its own
// test because fpclassify puts it in a class of its own, not in FP_NORMAL.
bool isCleanSample (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}
} // namespace

//==============================================================================
// Slots with different input gains on A, B and POST make each topology's path
// visible in the output level.
TEST (FxRackRouting, TopologiesTakeTheirPaths)
{
    const float gA = gainOf (6.0f), gB = gainOf (-12.0f), gPost = gainOf (3.0f);
    const float send = gainOf (-6.0f), ret = gainOf (-3.0f), dry = gainOf (-1.0f);
    const float bSlotMix = 0.5f;
    // With B 12 dB down and half mixed this is 0.5 + 0.5 * 0.2512 = 0.6256. It applies where B
    // runs in line or as a parallel branch; on the send bus B counts as fully wet, so gB is used
    // there unmixed.
    const float bInline = (1.0f - bSlotMix) + bSlotMix * gB; // B slot at its own mix

    struct Case
    {
        const char* name;
        int routing;
        float expectedGain;
    };

    // Worked through: LINEAR gives 1.9953 * 0.6256 * 1.4125 = 1.763. PARALLEL gives (0.75 * 1.9953
    // + 0.25 * 0.6256) * 1.4125 = 2.335. SEND / RETURN gives (1.7784 + 0.1778) * 1.4125 = 2.763,
    // where the bus is tapped after the A slot and therefore carries gA too. The three results lie
    // far apart, so a wrong path cannot pass for another.
    const Case cases[] = {
        { "LINEAR runs A and B in chain order, then POST", linear, gA * bInline * gPost },
        { "PARALLEL crossfades A and B at 25 %", parallel, (0.75f * gA + 0.25f * bInline) * gPost },
        { "SEND / RETURN adds the fully wet bus to the dry main path", sendReturn, (gA * dry + gA * send * gB * ret) * gPost },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = slotsSettings (c.routing);
        s.parallelMix = 0.25f;
        s.sendDb = -6.0f;
        s.returnDb = -3.0f;
        s.dryDb = -1.0f;
        setEffect (s, 0, fx::threeBandEqType, 6.0f, branchA);
        // Flat EQs pass audio unchanged, so only the slots' levels and the routing show.
        setEffect (s, 1, fx::threeBandEqType, -12.0f, branchB).mix = bSlotMix;
        setEffect (s, 2, fx::threeBandEqType, 3.0f, branchPost);
        // The POST slot is listed first and B before A. Plain gains multiply to the same product
        // in either order, so this test shows which path a slot sits on, not the sequence; the
        // input meters show that in ChainOrderDecidesWhatEachSlotReceives.
        s.chainOrder = { 2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

        auto rack = makeRack (s);
        // The right channel gets 0.25 * -0.4 = -0.1. A different size and sign reveal channels
        // that are swapped or share a value.
        const auto out = run (*rack, constant (0.25f), 64, -0.4f);

        // Steps of 21 hit samples 0, 21, 42 and 63, so the first and the last of the 64 are both
        // checked; sample 0 shows that no level is still ramping in.
        for (size_t i = 0; i < out.left.size(); i += 21)
        {
            EXPECT_NEAR (out.left[i], 0.25f * c.expectedGain, 1.0e-6f);
            EXPECT_NEAR (out.right[i], -0.1f * c.expectedGain, 1.0e-6f);
        }
    }
}

// With no effect in a slot the rack must be bit-exact, not merely close. SEND / RETURN is handled
// apart because its dry level scales the main path even when there is nothing on the bus.
TEST (FxRackRouting, EmptyRackPassesTheInput)
{
    for (int routing : { linear, parallel })
    {
        SCOPED_TRACE (routing);
        auto rack = makeRack (slotsSettings (routing));
        const auto source = sine (997.0, 0.7f);
        const auto out = run (*rack, source, 500);

        // The source depends on its index alone, so calling it again gives the very float that
        // went in.
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (out.left[(size_t) i], source (i));
    }

    // SEND / RETURN without a B slot: main times dry, no return.
    auto s = slotsSettings (sendReturn);
    s.dryDb = -6.0f;
    auto rack = makeRack (s);
    const auto out = run (*rack, constant (0.5f), 10);
    // Expected is 0.5 * 0.5012 = 0.2506. A return fed by an empty bus would add to it.
    EXPECT_FLOAT_EQ (out.left.back(), 0.5f * gainOf (-6.0f));
}

// A rack of empty, settled slots lets silence and signal through without
// visiting them. Sample for sample it must give what the full path gives, also
// when a slot takes an effect in the middle of a block and when the slots empty
// again; its meters still show the signal that passed.
TEST (FxRackRouting, SilenceThroughRestingSlotsMatchesTheFullPath)
{
    auto s = slotsSettings();
    s.levelMatch = true;
    auto resting = makeRack (s);
    auto full = makeRack (s); // never begins a block, so it never rests
    constexpr int blockSize = 512;

    std::vector<float> restingOut, fullOut;
    // Counts samples across all calls of play, so blocks stay on one grid of 512 while the sources
    // and the type changes begin anywhere inside a block.
    int sample = 0;
    const auto play = [&] (const std::function<float (int)>& source, int samples)
    {
        for (int i = 0; i < samples; ++i, ++sample)
        {
            // Only the rack under test begins blocks here, which is what lets it rest; the
            // reference keeps going through its slots.
            if (sample % blockSize == 0)
                resting->beginBlock();
            float l = source (i), r = 0.5f * source (i);
            float fl = l, fr = r;
            resting->process (l, r);
            full->process (fl, fr);
            // Output is stored interleaved, two floats per sample, so an index into these vectors
            // is twice the sample number.
            restingOut.insert (restingOut.end(), { l, r });
            fullOut.insert (fullOut.end(), { fl, fr });
        }
    };
    const auto change = [&] (int type)
    {
        s.slots[0].type = type;
        for (auto* rack : { resting.get(), full.get() })
        {
            // prepareEffects has to come first so that configure finds the new effect waiting.
            // Otherwise the slot would play dry and the echo expected below would be missing.
            rack->prepareEffects (s);
            rack->configure (s);
        }
    };

    // 4 * 512 + 100 = 2148 samples, which puts the change to the delay 100 samples into the fifth
    // block, after the rack has been resting.
    play (constant (0.0f), 4 * blockSize + 100);
    change (fx::delayType); // within a block
    play (impulse(), 48000);
    const auto echoStart = restingOut.size();
    change (fx::emptyType);
    play (sine (440.0, 0.5f), 3000);
    // By now 53148 samples have played, 412 of them since the last beginBlock at 52736. That is
    // more than three periods of 440 Hz, so the block peak reaches the amplitude of 0.5, or -6.02
    // dB.
    resting->updateMeters (blockSize);
    const auto rackMeters = resting->readMeters().entries[(size_t) FxMeterSnapshot::rackEntry];
    EXPECT_NEAR (rackMeters[0], -6.02f, 0.3f); // main path
    EXPECT_NEAR (rackMeters[2], -6.02f, 0.3f); // output
    // The rack gets time to settle after the signal, so the comparison also covers the way back
    // into silence.
    play (constant (0.0f), 20000);

    ASSERT_EQ (restingOut.size(), fullOut.size());
    for (size_t i = 0; i < restingOut.size(); ++i)
        ASSERT_EQ (restingOut[i], fullOut[i]) << i;

    // The delay was heard: its echo follows the impulse.
    float echo = 0.0f;
    // The impulse is sample 2148, so the search begins at the left channel of sample 2149 and
    // stops where the delay was removed. Including the impulse itself would make the check pass
    // without an echo.
    for (size_t i = 2 * (4 * blockSize + 101); i < echoStart; ++i)
        echo = std::max (echo, std::abs (restingOut[i]));
    EXPECT_GT (echo, 0.01f);
}

// The order is visible in the input meters: each slot sees the gains of the
// slots before it.
TEST (FxRackRouting, ChainOrderDecidesWhatEachSlotReceives)
{
    auto s = slotsSettings();
    const float g = gainOf (6.0f);
    // With equal gains on three slots, a slot's input level tells how many slots ran before it.
    for (int slot : { 0, 1, 2 })
        setEffect (s, slot, fx::threeBandEqType, 6.0f);
    s.chainOrder = { 2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

    auto rack = makeRack (s);
    meterBlock (*rack, 0.5f, 256);
    const auto meters = rack->readMeters();

    // Slot 2 runs first and reads -6.02 + 6 = -0.02 dB, slot 0 then reads 5.98 dB and slot 1 reads
    // 11.98 dB. The meter is taken after the slot's own input gain, hence one g already for the
    // first slot.
    EXPECT_NEAR (meters.entries[2][0], dbOf (0.5f * g), 1.0e-3f);
    EXPECT_NEAR (meters.entries[0][0], dbOf (0.5f * g * g), 1.0e-3f);
    EXPECT_NEAR (meters.entries[1][0], dbOf (0.5f * g * g * g), 1.0e-3f);
}

// Whatever order comes in, each of the 16 slots must end up in it exactly once, so no slot is
// skipped or run twice.
TEST (FxRackRouting, ChainOrderIsRepairedIntoAPermutation)
{
    struct Case
    {
        std::array<int32_t, 16> given, repaired;
    };

    // The expected orders follow from a walk from left to right that keeps an entry if it is in
    // range and not yet used, and otherwise takes the lowest unused slot. In the second case 5
    // stays, then 5, -1 and 20 become 0, 1 and 2, and 3 and 4 stay. The following 0 is taken by
    // now and becomes 6, and so on up to 15. A valid permutation, as in the third case, is left
    // alone.
    const Case cases[] = {
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { { 5, 5, -1, 20, 3, 4, 0, 1, 2, 6, 7, 8, 9, 10, 11, 12 },
          { 5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 },
          { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 } },
    };

    // One rack serves all cases without being prepared: configure must repair the settings on its
    // own, and an earlier order must not leak into the next.
    FxRack rack;
    for (const auto& c : cases)
    {
        auto s = slotsSettings();
        s.chainOrder = c.given;
        rack.configure (s);
        EXPECT_EQ (rack.getSettings().chainOrder, c.repaired);
    }
}

// configure stores a corrected copy of the settings, and getSettings returns that copy. Numeric
// levels and mixes go to the nearest limit, but two inputs have no nearest value: a NaN level
// becomes 0 dB, and an unknown effect type becomes the empty type.
TEST (FxRackRouting, SettingsOutOfRangeAreClamped)
{
    auto s = slotsSettings (7);
    s.parallelMix = 3.0f;
    s.sendDb = 40.0f;
    s.returnDb = -200.0f;
    // A NaN fails both comparisons of an ordinary range check, so it needs handling of its own or
    // it would pass through.
    s.dryDb = notANumber;
    s.slotBranches[3] = -4;
    s.slotBranches[4] = 9;
    s.slots[0].type = 31;
    s.slots[1].inputDb = 30.0f;
    s.slots[2].outputDb = 30.0f;
    s.slots[3].mix = -2.0f;

    FxRack rack;
    rack.configure (s);
    const auto& c = rack.getSettings();

    EXPECT_EQ (c.routing, sendReturn);
    EXPECT_EQ (c.parallelMix, 1.0f);
    EXPECT_EQ (c.sendDb, 12.0f);
    EXPECT_EQ (c.returnDb, -60.0f);
    EXPECT_EQ (c.dryDb, 0.0f);
    EXPECT_EQ (c.slotBranches[3], branchA);
    EXPECT_EQ (c.slotBranches[4], branchPost);
    EXPECT_EQ (c.slots[0].type, fx::emptyType);
    EXPECT_EQ (c.slots[1].inputDb, 24.0f);
    EXPECT_EQ (c.slots[2].outputDb, 12.0f);
    EXPECT_EQ (c.slots[3].mix, 0.0f);
}

//==============================================================================
TEST (FxRackLatency, FollowsTheRoutingRule)
{
    struct Slot
    {
        int type, branch;
    };

    struct Case
    {
        const char* name;
        bool slotsMode;
        int routing;
        double sampleRate;
        std::vector<Slot> slots;
        int32_t expected;
    };

    // Type 22 adds 1024 samples and type 29 adds 5 ms, which is 240 samples at 48 kHz. Serial
    // slots add up, so 1024 + 240 = 1264, while parallel branches count as the larger of the two
    // sums: 1024 + 1024 = 2048 against 240. At 44.1 kHz 5 ms is 220.5 samples and must become 221,
    // because a lookahead rounded down would be too short.
    const Case cases[] = {
        { "LINEAR sums every slot", true, linear, rate, { { 22, branchA }, { 29, branchA } }, 1264 },
        { "LINEAR counts B slots too", true, linear, rate, { { 29, branchB } }, 240 },
        { "PARALLEL takes the slower branch", true, parallel, rate, { { 22, branchA }, { 29, branchB } }, 1024 },
        { "PARALLEL adds POST", true, parallel, rate, { { 22, branchA }, { 29, branchB }, { 29, branchPost } }, 1264 },
        { "PARALLEL sums within a branch", true, parallel, rate, { { 22, branchA }, { 22, branchA }, { 29, branchB } }, 2048 },
        { "SEND / RETURN sums every slot", true, sendReturn, rate, { { 22, branchA }, { 29, branchB } }, 1264 },
        { "Lookahead rounds its 5 ms up", true, linear, 44100.0, { { 29, branchA } }, 221 },
        { "other types add nothing", true, linear, rate, { { 4, branchA }, { 14, branchA }, { 21, branchA }, { 28, branchA } }, 0 },
        { "Legacy mode has none", false, linear, rate, { { 22, branchA }, { 29, branchA } }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = slotsSettings (c.routing);
        s.slotsMode = c.slotsMode;
        for (size_t i = 0; i < c.slots.size(); ++i)
            setEffect (s, (int) i, c.slots[i].type, 0.0f, c.slots[i].branch);

        auto rack = makeRack (s, c.sampleRate);
        EXPECT_EQ (rack->latencySamples(), c.expected);
    }
}

// The reported latency must be right as soon as configure returns, with no effect prepared
// beforehand and no audio run in between.
TEST (FxRackLatency, FollowsTypeAndRackModeChanges)
{
    auto s = slotsSettings();
    setEffect (s, 4, fx::spectralFormantType);
    auto rack = makeRack (s);
    EXPECT_EQ (rack->latencySamples(), 1024);

    // The steps build on each other because they alter the same settings. In the last two slot 4
    // keeps its type, so leaving slots mode hides its 1024 samples and coming back restores them.
    const std::pair<std::function<void (FxRackSettings&)>, int32_t> steps[] = {
        { [] (FxRackSettings& x) { x.slots[4].type = fx::delayType; }, 0 },
        { [] (FxRackSettings& x) { x.slots[4].type = fx::lookaheadLimiterType; }, 240 },
        { [] (FxRackSettings& x) { x.slots[4].type = fx::emptyType; }, 0 },
        { [] (FxRackSettings& x) { x.slots[4].type = fx::spectralFormantType; }, 1024 },
        { [] (FxRackSettings& x) { x.slotsMode = false; }, 0 },
        { [] (FxRackSettings& x) { x.slotsMode = true; }, 1024 },
    };

    for (const auto& [change, expected] : steps)
    {
        change (s);
        rack->configure (s);
        EXPECT_EQ (rack->latencySamples(), expected);
    }
}

// An impulse must come out once, whole, at the rack's latency: a branch or a
// dry path out of time would split it.
TEST (FxRackLatency, BranchesAndDryPathsStayAligned)
{
    struct Case
    {
        const char* name;
        std::function<void (FxRackSettings&)> build;
        int expectedIndex;
        float expectedAmplitude;
    };

    // Where aligned copies meet in a crossfade their weights add up to 1, so the mix does not
    // alter the result: 0.7 + 0.3 = 1 for the 30 % case. SEND / RETURN adds instead of
    // crossfading, so main path and bus at 0 dB give 1 + 1 = 2. Paths out of step would leave two
    // smaller impulses at different samples.
    const Case cases[] = {
        { "PARALLEL: dry B waits for a latent A",
          [] (FxRackSettings& s) {
              s.routing = parallel;
              setEffect (s, 0, fx::spectralFormantType);
          },
          1024, 1.0f },
        { "PARALLEL at B only: dry input delayed by A's latency",
          [] (FxRackSettings& s) {
              // At full B with no slot there, the output is the plain input, yet it must still
              // arrive 1024 samples late. The rack reports that latency whatever the mix, and
              // moving the mix must not shift the signal in time.
              s.routing = parallel;
              s.parallelMix = 1.0f;
              setEffect (s, 0, fx::spectralFormantType);
          },
          1024, 1.0f },
        { "PARALLEL: the faster latent branch waits for the slower",
          [] (FxRackSettings& s) {
              s.routing = parallel;
              setEffect (s, 0, fx::spectralFormantType, 0.0f, branchA);
              setEffect (s, 1, fx::lookaheadLimiterType, 0.0f, branchB);
          },
          1024, 1.0f },
        { "PARALLEL: a latent A waits for a slower B",
          [] (FxRackSettings& s) {
              s.routing = parallel;
              s.parallelMix = 0.3f;
              setEffect (s, 0, fx::lookaheadLimiterType, 0.0f, branchA);
              setEffect (s, 1, fx::spectralFormantType, 0.0f, branchB);
          },
          1024, 1.0f },
        { "slot mix: the dry path waits for the effect",
          [] (FxRackSettings& s) { setEffect (s, 0, fx::lookaheadLimiterType).mix = 0.5f; },
          240, 1.0f },
        { "SEND / RETURN: the main path waits for the bus",
          [] (FxRackSettings& s) {
              s.routing = sendReturn;
              s.returnDb = 0.0f;
              setEffect (s, 0, fx::lookaheadLimiterType, 0.0f, branchB);
          },
          240, 2.0f },
        { "POST after PARALLEL adds its latency",
          [] (FxRackSettings& s) {
              // The A branch and the delayed B branch meet at 1024, then the POST slot delays its
              // wet and its dry share by another 240.
              s.routing = parallel;
              setEffect (s, 0, fx::spectralFormantType, 0.0f, branchA);
              setEffect (s, 1, fx::lookaheadLimiterType, 0.0f, branchPost).mix = 0.3f;
          },
          1264, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = slotsSettings();
        c.build (s);

        // A Lookahead Limiter with THRESHOLD and CEILING at 0 dB neither drives
        // nor limits a full-scale impulse: a pure delay of its lookahead.
        for (auto& slot : s.slots)
        {
            // Applied after the build so that it reaches a limiter in whichever slot a case put
            // it.
            if (slot.type == fx::lookaheadLimiterType)
            {
                auto& limiter = slot.extended[fx::extendedIndex (fx::lookaheadLimiterType)];
                limiter.params[0] = 0.0f;
                limiter.params[1] = 0.0f;
            }
        }

        auto rack = makeRack (s);
        ASSERT_EQ (rack->latencySamples(), c.expectedIndex);

        // The impulse comes after the first 1024 samples: Spectral / Formant's
        // phase vocoder rebuilds a sample whole only where four windows overlap.
        constexpr int start = 1024;
        // The latest impulse is due at 1024 + 1264 = 2288, within the 2524 samples of this run.
        const auto out = run (*rack, [] (int i) { return i == start ? 1.0f : 0.0f; }, start + 1500);
        // Checking the whole run, not just the expected index, catches a second copy that is
        // early, late or only partly cancelled.
        for (int i = 0; i < start + 1500; ++i)
            ASSERT_NEAR (out.left[(size_t) i], i == start + c.expectedIndex ? c.expectedAmplitude : 0.0f, 1.0e-6f) << "sample " << i;
    }
}

//==============================================================================
// Every level moves as a straight ramp of its stated length, never jumps, and
// lands exactly on the value a rack set up that way from the start plays.
TEST (FxRackRamps, LevelsAndSwitchesRampExactlyWithoutClicks)
{
    struct Case
    {
        const char* name;
        std::function<void (FxRackSettings&)> before, after;
        int rampSamples;
    };

    // The 12 dB boost makes wet and dry differ. At 0 dB a flat EQ sounds the same either way, and
    // a change of mix or of the on switch could not be heard.
    const auto boostedSlot = [] (FxRackSettings& s) { setEffect (s, 0, fx::threeBandEqType, 12.0f); };

    const Case cases[] = {
        { "slot input level", boostedSlot, [] (FxRackSettings& s) { s.slots[0].inputDb = -6.0f; }, slotLevelRamp },
        { "slot output level", boostedSlot, [] (FxRackSettings& s) { s.slots[0].outputDb = -12.0f; }, slotLevelRamp },
        { "slot mix", boostedSlot, [] (FxRackSettings& s) { s.slots[0].mix = 0.2f; }, slotMixRamp },
        { "slot switched off", boostedSlot, [] (FxRackSettings& s) { s.slots[0].enabled = false; }, slotEnableRamp },
        { "slot switched on",
          [] (FxRackSettings& s) { setEffect (s, 0, fx::threeBandEqType, 12.0f).enabled = false; },
          [] (FxRackSettings& s) { s.slots[0].enabled = true; }, slotEnableRamp },
        { "latent slot switched off",
          [] (FxRackSettings& s) { setEffect (s, 0, fx::lookaheadLimiterType, 12.0f); },
          [] (FxRackSettings& s) { s.slots[0].enabled = false; }, slotEnableRamp },
        { "parallel mix",
          [] (FxRackSettings& s) {
              s.routing = parallel;
              s.parallelMix = 0.0f;
              setEffect (s, 0, fx::threeBandEqType, 12.0f);
          },
          [] (FxRackSettings& s) { s.parallelMix = 1.0f; }, parallelRamp },
        { "dry level",
          [] (FxRackSettings& s) {
              s.routing = sendReturn;
              setEffect (s, 0, fx::threeBandEqType, 6.0f, branchB);
          },
          [] (FxRackSettings& s) { s.dryDb = -20.0f; }, rackLevelRamp },
        { "return level",
          [] (FxRackSettings& s) {
              s.routing = sendReturn;
              setEffect (s, 0, fx::threeBandEqType, 6.0f, branchB);
          },
          [] (FxRackSettings& s) { s.returnDb = 6.0f; }, rackLevelRamp },
        { "send level",
          [] (FxRackSettings& s) {
              s.routing = sendReturn;
              setEffect (s, 0, fx::threeBandEqType, 6.0f, branchB);
          },
          [] (FxRackSettings& s) { s.sendDb = -30.0f; }, rackLevelRamp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto first = slotsSettings();
        c.before (first);
        // The target is a copy of the start with one control changed, so a single ramp is under
        // way at a time.
        auto second = first;
        c.after (second);

        // A latent slot needs its delay line filled before the levels are compared.
        const int settle = 400;
        const float input = 0.3f;

        // Start and end values come from racks built directly in those states. The end can
        // therefore be compared exactly instead of against a formula with its own rounding.
        const auto startValue = run (*makeRack (first), constant (input), settle).left.back();
        const auto endValue = run (*makeRack (second), constant (input), settle).left.back();
        // Guards the test itself: if the control did nothing, the step limit below would be close
        // to zero and prove little.
        ASSERT_GT (std::abs (endValue - startValue), 0.05f);

        auto rack = makeRack (first);
        run (*rack, constant (input), settle);
        rack->configure (second);
        const auto out = run (*rack, constant (input), c.rampSamples + 50).left;

        // A straight ramp moves by the same amount at each sample. For the slot input level that
        // is from 1.194 to 0.150 in 480 samples, about 0.0022 a step. One per cent plus a tiny
        // constant leaves room for float rounding, and a jump would be hundreds of times larger.
        const float largestStep = std::abs (endValue - startValue) / (float) c.rampSamples * 1.01f + 1.0e-6f;
        // Starting from the settled value puts the very first sample after configure under the
        // click check too.
        float previous = startValue;
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_LE (std::abs (out[i] - previous), largestStep) << "click at sample " << i;
            previous = out[i];
        }

        // The ramp already moves on the first sample, so its last step is at index rampSamples -
        // 1. One sample earlier the value must still differ, which pins the length from both
        // sides: neither shorter nor longer.
        EXPECT_NE (out[(size_t) c.rampSamples - 2], endValue);
        for (size_t i = (size_t) c.rampSamples - 1; i < out.size(); ++i)
            ASSERT_EQ (out[i], endValue) << "sample " << i;
    }
}

// applyLevels and reset are two ways to skip the ramps after a configure. Both must make the very
// next sample exactly what a rack built with the new levels plays.
TEST (FxRackRamps, ApplyLevelsAndResetJumpToTargets)
{
    auto s = slotsSettings (sendReturn);
    setEffect (s, 0, fx::threeBandEqType, 0.0f, branchA);
    setEffect (s, 1, fx::threeBandEqType, 0.0f, branchB);
    auto changed = s;
    changed.slots[0].inputDb = 12.0f;
    changed.slots[1].outputDb = -6.0f;
    changed.returnDb = 0.0f;
    changed.dryDb = -3.0f;

    // Four samples are enough, as makeRack leaves no ramp running and the EQ slots add no latency.
    const auto steady = run (*makeRack (changed), constant (0.5f), 4).left.back();

    for (const bool viaReset : { false, true })
    {
        SCOPED_TRACE (viaReset ? "reset" : "applyLevels");
        auto rack = makeRack (s);
        // Running first at the old levels gives the rack something to ramp away from.
        run (*rack, constant (0.5f), 10);
        rack->configure (changed);

        if (viaReset)
            rack->reset();
        else
            rack->applyLevels();

        EXPECT_EQ (run (*rack, constant (0.5f), 1).left[0], steady);
    }
}

//==============================================================================
TEST (FxRackSlot, SwitchedOffShimmerWithTailsReturnsTheDryInputInFull)
{
    auto s = slotsSettings();
    auto& slot = setEffect (s, 0, fx::spaceReverbType, 12.0f);
    // Shimmer mode with tails makes the slot keep ringing after it is switched off, while its
    // input is cut.
    slot.extended[0].mode = fx::shimmerMode;
    slot.extended[0].shimmerTails = true;
    slot.mix = 0.5f;

    // Two racks with the same history; once the slot is off and its fade has
    // ended, one keeps receiving the signal and the other silence.
    auto fed = makeRack (s);
    auto silent = makeRack (s);
    for (auto* rack : { fed.get(), silent.get() })
        run (*rack, constant (0.25f), 4800);

    s.slots[0].enabled = false;
    for (auto* rack : { fed.get(), silent.get() })
    {
        rack->configure (s);
        // Both racks get the same input through the 576 samples of the fade and a few more, so
        // their reverb states are still identical when the inputs part.
        run (*rack, constant (0.25f), slotEnableRamp + 10);
    }
    const auto withInput = run (*fed, constant (0.25f), 64).left;
    const auto withoutInput = run (*silent, constant (0.0f), 64).left;

    // Off: the whole dry signal plus a ringing tail that no longer depends on the input.
    EXPECT_GT (std::abs (withoutInput.back()), 0.0f);
    // The fed rack plays 0.25 plus tail and the silent one the tail alone, so subtracting cancels
    // the tail. A remainder other than 0.25 would mean that the dry share is still scaled by the
    // mix or that input still enters the reverb.
    for (size_t i = 0; i < withInput.size(); ++i)
        EXPECT_NEAR (withInput[i] - withoutInput[i], 0.25f, 1.0e-6f) << i;
}

// A slot holds the effect of its type only. A type change takes the effect
// the message thread offered (fresh: no old echoes) and gives the old one back
// to be freed there; an empty slot holds nothing.
TEST (FxRackSlot, TypeChangesTakeAFreshEffectAndGiveTheOldOneBack)
{
    auto s = slotsSettings();
    setEffect (s, 0, fx::delayType);
    auto rack = makeRack (s);
    // The slot object stays in place while its effect is exchanged, so this reference remains
    // usable through the type changes below.
    const auto& slot = rack->getSlot (0);
    auto& exchange = rack->getExchange();
    ASSERT_NE (slot.getEffect(), nullptr);
    EXPECT_EQ (slot.getEffect()->getType(), fx::delayType);
    for (int other = 1; other < 16; ++other)
        EXPECT_EQ (rack->getSlot (other).getEffect(), nullptr);

    // Puts an impulse into the delay, which would come back as an echo if its state survived the
    // changes.
    run (*rack, impulse(), 4);
    EXPECT_TRUE (slot.wasUsed (fx::delayType));

    for (const auto type : { fx::chorusType, fx::delayType })
    {
        s.slots[0].type = type;
        // The new effect is created here and only taken in configure. With the offer ready the
        // slot switches at once and is not left waiting.
        rack->prepareEffects (s);
        rack->configure (s);
        ASSERT_NE (slot.getEffect(), nullptr);
        EXPECT_EQ (slot.getEffect()->getType(), type);
        EXPECT_FALSE (slot.isWaitingForEffect());
        // The replaced effect is parked rather than destroyed in configure, since freeing memory
        // does not belong on the audio thread; service does it later.
        EXPECT_EQ (exchange.retiredCount(), 1);
        exchange.service(); // frees the old effect
        EXPECT_EQ (exchange.retiredCount(), 0);
    }
    // This is a new delay that has not processed anything yet, so the use of the first one must
    // not be remembered.
    EXPECT_FALSE (slot.wasUsed (fx::delayType));

    // Back to the delay: the echo of the first impulse is gone.
    const auto out = run (*rack, constant (0.0f), 48000);
    for (const auto x : out.left)
        ASSERT_EQ (x, 0.0f);

    s.slots[0].type = fx::emptyType;
    // Emptying a slot needs no offered effect, so configure alone clears it, and the delay waits
    // in the exchange to be freed.
    rack->configure (s);
    EXPECT_EQ (slot.getEffect(), nullptr);
    EXPECT_EQ (exchange.retiredCount(), 1);
}

// A type change nobody prepared (a host automating the type on the audio
// thread) allocates nothing: the old effect fades to dry with the switch ramp
// and goes back, the slot plays dry and asks for the new effect, and once the
// message thread has prepared it the effect fades in with the same ramp.
TEST (FxRackSlot, AnUnpreparedTypeChangePlaysDryThenFadesTheEffectIn)
{
    auto s = slotsSettings();
    auto& settings = setEffect (s, 0, fx::distortionType);
    settings.distortion.driveDb = 30.0f;
    auto rack = makeRack (s);
    // A twin that keeps the distortion supplies the wet signal the fade should be leaving.
    auto unchanged = makeRack (s);
    const auto& slot = rack->getSlot (0);
    auto& exchange = rack->getExchange();
    const auto input = sine (440.0, 0.3f);
    run (*rack, input, 2000);
    run (*unchanged, input, 2000);
    // run starts its index at 0 again, so the offset of 2000 keeps the sine in phase with what the
    // rack has already heard.
    const auto distorted = run (*unchanged, [&input] (int i) { return input (2000 + i); }, 2000);

    s.slots[0].type = fx::chorusType;
    // Allocated ahead of the counter, which must see only what the rack does.
    std::vector<float> out (2000);
    {
        orvel::test::AllocationCounter counter;
        rack->configure (s);
        // Written out instead of calling run, whose vectors would allocate as they grow.
        for (int i = 0; i < 2000; ++i)
        {
            auto l = input (2000 + i), r = l;
            rack->process (l, r);
            out[(size_t) i] = l;
        }
        // The first configure could only start the fade because the old effect was still sounding.
        // This one finds it finished and moves the effect to the exchange.
        rack->configure (s); // the old effect has faded out: it goes back
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_TRUE (slot.isWaitingForEffect());
    EXPECT_EQ (slot.getEffect(), nullptr);
    EXPECT_EQ (exchange.retiredCount(), 1);

    // The distortion crossfades to dry over 12 ms, then the slot is exactly dry.
    for (int i = 0; i < 2000; ++i)
    {
        // Share of the distortion left after sample i: 575/576 at i = 0, about one half at i = 287
        // and 0 from i = 575 on. It reaches zero on the last sample of the ramp, as with the other
        // switches.
        const auto f = std::max (0.0f, 1.0f - (float) (i + 1) / (float) slotEnableRamp);
        const auto dry = input (2000 + i);
        ASSERT_NEAR (out[(size_t) i], (1.0f - f) * dry + f * distorted.left[(size_t) i], 2.0e-3f) << i;
        if (i >= slotEnableRamp)
        {
            ASSERT_EQ (out[(size_t) i], dry) << i;
        }
    }
    // Shows that the distortion clearly differs from the dry input, without which the crossfade
    // check would hold for no fade at all.
    EXPECT_GT (std::abs (distorted.left[100] - input (2100)), 0.05f);

    // The message thread prepares the chorus; the next configure takes it and
    // the chorus fades in.
    exchange.service();
    EXPECT_EQ (exchange.retiredCount(), 0);
    EXPECT_EQ (exchange.offeredCount(), 1);
    rack->configure (s);
    EXPECT_FALSE (slot.isWaitingForEffect());
    ASSERT_NE (slot.getEffect(), nullptr);
    EXPECT_EQ (slot.getEffect()->getType(), fx::chorusType);

    auto chorusSettings = s;
    // This rack has the chorus from the start. Both chorus effects are fresh and receive the same
    // input from sample 0, so after the fade their outputs must coincide.
    auto reference = makeRack (chorusSettings);
    const auto fadedIn = run (*rack, input, 4000);
    const auto chorus = run (*reference, input, 4000);
    // At sample 10 the chorus has only about 11/576, or 2 %, of the mix.
    EXPECT_NEAR (fadedIn.left[10], input (10), 0.05f); // still mostly dry
    for (int i = slotEnableRamp; i < 4000; ++i)
        ASSERT_NEAR (fadedIn.left[(size_t) i], chorus.left[(size_t) i], 1.0e-6f) << i;
}

//==============================================================================
TEST (FxRackSendReturn, FeedAndReturnFollowTheBusSlots)
{
    const float send = gainOf (-2.0f), ret = gainOf (-6.0f), dry = gainOf (-3.0f);
    const float in = 0.5f;

    struct Case
    {
        const char* name;
        std::function<void (FxRackSettings&)> bus;
        float expectedOut, expectedBusPeak;
    };

    // Builds the bus slot for the three shimmer and tail situations; on and tails together decide
    // whether the bus is still fed.
    const auto shimmer = [] (FxRackSettings& s, bool on, bool tails) {
        auto& slot = setEffect (s, 1, fx::spaceReverbType, 0.0f, branchB);
        slot.extended[0].mode = fx::shimmerMode;
        slot.extended[0].shimmerTails = tails;
        slot.enabled = on;
    };

    // The feed is 0.5 * 0.7943 = 0.397, the return adds 0.397 * 0.5012 = 0.199, and the dry path
    // gives 0.354, so an active bus makes 0.553. The bus meter sits after the send level and
    // before the return, so it can show a feed although nothing is returned. The shimmer with
    // tails has a live return but adds nothing here, because it never received input that could
    // ring.
    const Case cases[] = {
        { "no B slot: no return", [] (FxRackSettings&) {}, in * dry, in * send },
        { "an active B slot returns, fully wet", [] (FxRackSettings& s) { setEffect (s, 1, fx::threeBandEqType, 0.0f, branchB).mix = 0.2f; },
          in * dry + in * send * ret, in * send },
        { "a switched-off B slot: fed, no return",
          [] (FxRackSettings& s) { setEffect (s, 1, fx::threeBandEqType, 0.0f, branchB).enabled = false; }, in * dry, in * send },
        { "a switched-off shimmer with tails: no feed, return still live",
          [shimmer] (FxRackSettings& s) { shimmer (s, false, true); }, in * dry, 0.0f },
        { "a switched-off shimmer without tails: fed, no return",
          [shimmer] (FxRackSettings& s) { shimmer (s, false, false); }, in * dry, in * send },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = slotsSettings (sendReturn);
        s.sendDb = -2.0f;
        s.returnDb = -6.0f;
        s.dryDb = -3.0f;
        c.bus (s);

        auto rack = makeRack (s);
        rack->beginBlock();
        const auto out = run (*rack, constant (in), 100);
        rack->updateMeters (100);

        EXPECT_NEAR (out.left.back(), c.expectedOut, 1.0e-6f);
        const auto busDb = rack->readMeters().entries[FxMeterSnapshot::rackEntry][1];
        // A bus without signal has no finite level in dB, so the meter's floor of -72 is expected
        // in its place.
        EXPECT_NEAR (busDb, c.expectedBusPeak > 0.0f ? dbOf (c.expectedBusPeak) : -72.0f, 1.0e-3f);
    }
}

//==============================================================================
TEST (FxRackMeters, TakeBlockPeaksAndDecay)
{
    auto s = slotsSettings();
    setEffect (s, 0, fx::threeBandEqType, 6.0f);
    s.slots[0].outputDb = -6.0f;
    auto rack = makeRack (s);

    const float g = gainOf (6.0f);
    meterBlock (*rack, 0.5f, 480);
    auto m = rack->readMeters();
    // The input meter reads -6.02 + 6 = -0.02 dB. The output meter adds the slot's -6 dB and reads
    // -6.02 dB, which is also what leaves the rack, since the two levels cancel.
    EXPECT_NEAR (m.entries[0][0], dbOf (0.5f * g), 1.0e-3f);
    EXPECT_NEAR (m.entries[0][1], dbOf (0.5f * g * gainOf (-6.0f)), 1.0e-3f);
    EXPECT_EQ (m.entries[0][2], 0.0f);
    EXPECT_EQ (m.entries[1][0], -72.0f); // an empty slot measures nothing
    EXPECT_NEAR (m.entries[FxMeterSnapshot::rackEntry][0], dbOf (0.5f), 1.0e-3f);
    // The middle value of the rack entry belongs to the send bus, which LINEAR does not use.
    EXPECT_EQ (m.entries[FxMeterSnapshot::rackEntry][1], -72.0f);
    EXPECT_NEAR (m.entries[FxMeterSnapshot::rackEntry][2], dbOf (0.5f), 1.0e-3f);

    // A silent block: held values fall by exp(-n / (0.35 rate)).
    const int n = 4800;
    // The factor is exp(-4800 / 16800) = 0.751, so fall is about -2.48 dB and is added to the old
    // reading. The exponent uses the block's length, so the speed of the fall does not depend on
    // the block size.
    const float fall = dbOf ((float) std::exp (-n / (0.35 * rate)));
    meterBlock (*rack, 0.0f, n);
    const auto decayed = rack->readMeters();
    EXPECT_NEAR (decayed.entries[0][0], m.entries[0][0] + fall, 1.0e-3f);
    EXPECT_NEAR (decayed.entries[FxMeterSnapshot::rackEntry][2], m.entries[FxMeterSnapshot::rackEntry][2] + fall, 1.0e-3f);

    // A louder block replaces the held value at once.
    meterBlock (*rack, 0.9f, 16);
    // Rising needs no smoothing: even a block of 16 samples brings the reading straight to -0.92 +
    // 6 = 5.08 dB.
    EXPECT_NEAR (rack->readMeters().entries[0][0], dbOf (0.9f * g), 1.0e-3f);

    // Levels clamp to +24 dB; a reset clears everything to -72.
    s.slots[0].inputDb = 24.0f;
    rack->configure (s);
    rack->applyLevels();
    // The level here is 18.06 + 24 = 42.06 dB, well past the top of the scale.
    meterBlock (*rack, 8.0f, 16);
    EXPECT_EQ (rack->readMeters().entries[0][0], 24.0f);

    rack->reset();
    for (const auto& entry : rack->readMeters().entries)
    {
        EXPECT_EQ (entry[0], -72.0f);
        EXPECT_EQ (entry[1], -72.0f);
    }
}

// In legacy mode the slots and the bus do not run, so their readings stay frozen at the last
// value, neither cleared nor falling. The output meter keeps working in both modes.
TEST (FxRackMeters, LegacyModeMovesOnlyTheOutputMeter)
{
    auto s = slotsSettings (parallel);
    setEffect (s, 0, fx::threeBandEqType, 6.0f);
    auto rack = makeRack (s);
    meterBlock (*rack, 0.5f, 480);
    const auto before = rack->readMeters();

    s.slotsMode = false;
    rack->configure (s);
    meterBlock (*rack, 0.0f, 4800);
    const auto after = rack->readMeters();

    EXPECT_EQ (after.entries[0], before.entries[0]);
    EXPECT_EQ (after.entries[FxMeterSnapshot::rackEntry][0], before.entries[FxMeterSnapshot::rackEntry][0]);
    EXPECT_EQ (after.entries[FxMeterSnapshot::rackEntry][1], before.entries[FxMeterSnapshot::rackEntry][1]);
    // A silent block of 4800 samples lowers a reading by about 2.48 dB, so a drop of more than 2
    // dB shows that this meter really moved.
    EXPECT_LT (after.entries[FxMeterSnapshot::rackEntry][2], before.entries[FxMeterSnapshot::rackEntry][2] - 2.0f);
}

//==============================================================================
// Slot 0 at mix 0.5 and +6 dB input, so dry and wet differ and every control shows.
TEST (FxRackModulation, FxTargetsMoveSlotLevels)
{
    const float g = gainOf (6.0f), in = 0.5f;

    struct Case
    {
        const char* name;
        std::function<void (ModulationValues&)> set;
        float expectedOut, expectedInputPeak;
    };

    // Worked through with g = 1.9953: unmodulated output is 0.5 * (0.5 + 0.9976) = 0.749, +6 dB of
    // input makes it 1.245 and -12 dB of output 0.375. Modulation is added to the setting and the
    // sum is then held in range, so a mix of 0.5 - 2 ends at 0 and the dry input comes out. The
    // input meter still reads in * g in that case.
    const Case cases[] = {
        { "none", [] (ModulationValues&) {}, in * (0.5f + 0.5f * g), in * g },
        { "Input +6 dB doubles what reaches the effect", [] (ModulationValues& m) { m.fxInputDb[0] = 6.0f; },
          in * (0.5f + 0.5f * g * g), in * g * g },
        { "Output -12 dB lowers the wet only", [] (ModulationValues& m) { m.fxOutputDb[0] = -12.0f; },
          in * (0.5f + 0.5f * g * gainOf (-12.0f)), in * g },
        { "Mix +0.5 makes it fully wet", [] (ModulationValues& m) { m.fxMix[0] = 0.5f; }, in * g, in * g },
        { "Mix -2 is held at dry", [] (ModulationValues& m) { m.fxMix[0] = -2.0f; }, in, in * g },
        { "another slot's targets leave it alone", [] (ModulationValues& m) {
              m.fxInputDb[1] = 12.0f;
              m.fxMix[1] = 1.0f;
              m.fxParam[0][0] = 1.0f;
          },
          in * (0.5f + 0.5f * g), in * g },
        { "a broken value counts as 0", [] (ModulationValues& m) {
              m.fxInputDb[0] = notANumber;
              // Infinity must be ignored, not clamped: clamping would turn the mix fully wet.
              m.fxMix[0] = inf;
          },
          in * (0.5f + 0.5f * g), in * g },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = slotsSettings();
        setEffect (s, 0, fx::threeBandEqType, 6.0f).mix = 0.5f;
        auto rack = makeRack (s);

        ModulationValues mod;
        c.set (mod);
        rack->beginBlock();
        float l = in, r = in;
        for (int i = 0; i < 8; ++i)
        {
            // process leaves its output in l and r, so the input is set again each time. Eight
            // samples are far fewer than the 480 of a slot level ramp, which means modulation has
            // to act without that ramp.
            l = r = in;
            rack->setModulation (mod);
            rack->process (l, r);
        }
        rack->updateMeters (8);

        EXPECT_NEAR (l, c.expectedOut, 1.0e-6f);
        EXPECT_NEAR (rack->readMeters().entries[0][0], dbOf (c.expectedInputPeak), 1.0e-3f);
    }
}

// From a modulation route to the sound: the matrix writes the slot's FX target
// and the rack reads the same word.
TEST (FxRackModulation, MatrixRouteReachesItsSlot)
{
    using orvel::FxModDestination;
    using orvel::ModSource;

    std::array<orvel::ModRoute, orvel::modRouteCount> routes {};
    routes[0].source = ModSource::macro1;
    routes[0].amount = 0.25f; // of the 24 dB input range: +6 dB
    routes[0].fxTarget = FxModDestination::encode (11, FxModDestination::input, 0);
    routes[1].source = ModSource::macro1;
    routes[1].amount = -0.5f; // of the 12 dB output range: -6 dB
    routes[1].fxTarget = FxModDestination::encode (11, FxModDestination::output, 0);

    orvel::ModMatrix matrix;
    matrix.prepare (rate);
    matrix.compile (routes);
    orvel::ModSourceValues sources;
    // With the macro at its maximum the route amounts apply in full: 0.25 * 24 = +6 dB and -0.5 *
    // 12 = -6 dB.
    sources.set (ModSource::macro1, 1.0f);
    const auto mod = matrix.evaluate (sources);

    auto s = slotsSettings();
    setEffect (s, 11, fx::threeBandEqType);
    auto rack = makeRack (s);
    rack->beginBlock();
    rack->setModulation (mod);
    float l = 0.25f, r = 0.25f;
    rack->process (l, r);
    rack->updateMeters (1);

    EXPECT_NEAR (l, 0.25f * gainOf (6.0f) * gainOf (-6.0f), 1.0e-6f);
    // The two gains cancel in the output, which would also be 0.25 if neither route arrived. The
    // input meter settles it by reading -12.04 + 6 = -6.04 dB.
    EXPECT_NEAR (rack->readMeters().entries[11][0], dbOf (0.25f * gainOf (6.0f)), 1.0e-3f);
}

//==============================================================================
TEST (FxRackLevelMatch, BringsTheOutputBackToTheInputLevel)
{
    auto s = slotsSettings();
    s.levelMatch = true;
    // +12 dB needs a correction of about 0.251, just inside the limit of 1/4 that the last part of
    // this test reaches.
    setEffect (s, 0, fx::threeBandEqType, 12.0f);
    auto rack = makeRack (s);

    const auto tone = sine (220.0, 0.25f);
    const float inputRms = 0.25f / std::sqrt (2.0f);
    const int seconds5 = (int) (5 * rate);

    auto out = run (*rack, tone, seconds5).left;
    // The match needs time to settle, so only the last 4800 samples count. They hold 22 whole
    // periods of 220 Hz, which keeps the measured level free of a partial cycle.
    EXPECT_NEAR (rms (out, out.size() - 4800) / inputRms, 1.0f, 0.02f);

    // Silence holds the gain: the tone comes back at the matched level.
    run (*rack, constant (0.0f), (int) rate);
    // Measured from the first sample after the silence. If the gain had drifted towards 1
    // meanwhile, the tone would return too loud.
    out = run (*rack, tone, 4800).left;
    EXPECT_NEAR (rms (out) / inputRms, 1.0f, 0.02f);

    // Switched off, the gain returns to 1.
    s.levelMatch = false;
    rack->configure (s);
    out = run (*rack, tone, seconds5).left;
    EXPECT_NEAR (rms (out, out.size() - 4800) / inputRms, gainOf (12.0f), 0.02f);

    // The correction stops at a factor of 4.
    s.levelMatch = true;
    s.slots[0].inputDb = 24.0f;
    rack->configure (s);
    out = run (*rack, tone, 2 * seconds5).left;
    // A boost of 24 dB is a factor of 15.85. Dividing by at most 4 leaves the output at 3.96 times
    // the input, not matched.
    EXPECT_NEAR (rms (out, out.size() - 4800) / inputRms, gainOf (24.0f) / 4.0f, 0.02f);
}

// Compares processSilence, which handles a whole block in one call, with a twin rack that
// processes the same zeros one by one. Output and the hidden state of level match must agree bit
// for bit, otherwise the next note would start at a different level.
TEST (FxRackLevelMatch, SilenceInOneGoMovesTheMatchAsSampleBySample)
{
    // The match gain left below 1 by a loud slot, then the slot emptied:
    // matching holds the gain through silence, switched off it glides to 1.
    // Over a minute and a half of silence the match's powers and gain come to
    // rest, after which a block is silence without a step (also with denormals
    // flushed, as a host's audio thread runs); a match switched off after its
    // powers rest must still glide.
    struct Variant
    {
        const char* name;
        bool matching;
        double switchedOffAfterSeconds;
    };
    for (const auto& variant : { Variant { "matching", true, -1.0 }, Variant { "switched off", false, 0.0 },
                                 Variant { "switched off in the silence", false, 60.0 } })
    {
        for (const bool flushDenormals : { false, true })
        {
            SCOPED_TRACE (variant.name);
            SCOPED_TRACE (flushDenormals ? "denormals flushed" : "denormals kept");
            // Held in an optional so that flushing can be switched on by condition and still lasts
            // to the end of this pass of the loop, where the previous floating-point mode is
            // restored.
            std::optional<juce::ScopedNoDenormals> flushed;
            if (flushDenormals)
                flushed.emplace();

            auto s = slotsSettings();
            s.levelMatch = true;
            setEffect (s, 0, fx::threeBandEqType, 12.0f);
            auto inOneGo = makeRack (s);
            auto bySample = makeRack (s);
            // One second of a tone boosted by 12 dB pulls the match gain well below 1, which gives
            // the silence a gain to hold or to release.
            for (auto* rack : { inOneGo.get(), bySample.get() })
                run (*rack, sine (220.0, 0.25f), (int) rate);

            s.slots[0].type = fx::emptyType;
            // Until the emptied slot has faded out, its blocks take the sample path.
            constexpr int block = 512;
            std::vector<float> left (block), right (block);
            int quickBlocks = 0;
            const int blocks = (int) (90.0 * rate) / block;
            // Block in which matching is switched off: 0 at once, or 2880000 / 512 = 5625 after a
            // minute. -1 is never reached, so matching stays on.
            const int switchBlock = variant.matching ? -1 : (int) (variant.switchedOffAfterSeconds * rate) / block;
            for (int b = 0; b < blocks; ++b)
            {
                for (auto* rack : { inOneGo.get(), bySample.get() })
                {
                    if (b == 0)
                        rack->prepareEffects (s);
                    if (b == 0 || b == switchBlock)
                    {
                        // True before the switch block, or throughout when there is none. With
                        // switch block 0 it is already false in the first configure.
                        s.levelMatch = b < switchBlock || switchBlock < 0;
                        rack->configure (s);
                    }
                    rack->beginBlock();
                }
                const auto silence = run (*bySample, constant (0.0f), block);
                if (! inOneGo->processSilence (left.data(), right.data(), block))
                {
                    // A refusal is acceptable only before the first block done in one go. Once the
                    // rack rests, even the later switch of level match must not send it back to
                    // the sample path.
                    EXPECT_EQ (quickBlocks, 0);
                    run (*inOneGo, constant (0.0f), block);
                    continue;
                }
                ++quickBlocks;
                // Comparing bytes is stricter than comparing floats, as it also tells -0 from +0.
                ASSERT_EQ (std::memcmp (left.data(), silence.left.data(), sizeof (float) * block), 0);
                ASSERT_EQ (std::memcmp (right.data(), silence.right.data(), sizeof (float) * block), 0);
            }
            // Up to nine blocks may go sample by sample. The slot's fade of 576 samples takes two
            // of them, so most of the run has to be done in one go.
            EXPECT_GT (quickBlocks, blocks - 10);

            // What the silence left shows in the level of the next tone.
            const auto a = run (*inOneGo, sine (330.0, 0.25f), 4800);
            const auto b = run (*bySample, sine (330.0, 0.25f), 4800);
            EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), sizeof (float) * a.left.size()), 0);
            // The matched tone has a level of about 0.177 * 0.25 = 0.044, so this bound rules out
            // two racks that agree only because both are mute.
            EXPECT_GT (rms (a.left), 0.03f);
        }
    }

    // A slot that is not at rest keeps the sample path: nothing is done.
    auto s = slotsSettings();
    setEffect (s, 0, fx::delayType);
    auto rack = makeRack (s);
    rack->beginBlock();
    // Filled with ones to show that a refused call writes nothing and leaves the buffers to the
    // caller.
    std::vector<float> left (64, 1.0f), right (64, 1.0f);
    EXPECT_FALSE (rack->processSilence (left.data(), right.data(), 64));
    EXPECT_EQ (left[0], 1.0f);
}

//==============================================================================
TEST (FxRackSafety, NothingBrokenOrDenormalLeavesTheRack)
{
    // NaN, both infinities, two subnormals below the smallest normal float of about 1.18e-38, and
    // values whose squares overflow a float, which matters to code that measures power.
    const float garbage[] = { notANumber, inf, -inf, 1.0e-40f, -3.0e-39f, 1.0e30f, -1.0e30f };

    // Modes 0 to 2 are the three routings, and mode 3 is the legacy chain.
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE (mode);
        auto s = slotsSettings (mode < 3 ? mode : linear);
        s.slotsMode = mode < 3;
        s.levelMatch = true;
        setEffect (s, 0, fx::threeBandEqType, 12.0f, branchA);
        setEffect (s, 1, fx::spectralFormantType, 0.0f, branchB).mix = 0.5f;
        setEffect (s, 2, fx::threeBandEqType, -6.0f, branchPost);
        auto rack = makeRack (s);

        // Pairs each bad value on the left with each on the right, 49 combinations, repeated 50
        // times so that damage building up in filters, delay lines or the level match has time to
        // show. l and r are copies, so process can overwrite them without altering the list.
        for (int round = 0; round < 50; ++round)
            for (float l : garbage)
                for (float r : garbage)
                {
                    rack->process (l, r);
                    ASSERT_TRUE (isCleanSample (l) && isCleanSample (r)) << l << " " << r;
                }

        // Afterwards the rack still plays, and level match still works.
        const auto out = run (*rack, sine (220.0, 0.25f), (int) (5 * rate)).left;
        const float level = rms (out, out.size() - 4800) / (0.25f / std::sqrt (2.0f));
        if (mode < 3)
            EXPECT_NEAR (level, 1.0f, 0.05f);
        else
            EXPECT_NEAR (level, 1.0f, 1.0e-5f); // legacy chain, placeholders pass through
    }
}

// Anything that allocates, such as building the racks, settings and modulation values, happens
// before the counter starts. From there on the calls made on the audio thread run back to back and
// must leave the count at 0.
TEST (FxRackSafety, AudioThreadCallsDoNotAllocate)
{
    auto s = slotsSettings();
    setEffect (s, 0, fx::spectralFormantType);
    auto rack = makeRack (s);

    auto other = slotsSettings (parallel);
    // The formula takes 7 * slot modulo 29 and adds 1, so the types stay between 1 and 29, never
    // empty, and no two of the 16 slots share one: slots 0, 1, 4 and 5 get 1, 8, 29 and 7. The
    // branches cycle through A, B and POST.
    for (int slot = 0; slot < 16; ++slot)
        setEffect (other, slot, 1 + slot * 7 % 29, (float) slot, slot % 3);
    other.levelMatch = true;
    ModulationValues mod;
    mod.fxInputDb[3] = 3.0f;

    orvel::test::AllocationCounter counter;
    for (int routing = 0; routing < 3; ++routing)
    {
        other.routing = routing;
        // Nothing was prepared for these types, so this also covers a change of type in every slot
        // for which no effect is on offer.
        rack->configure (other);
        rack->applyLevels();
        rack->beginBlock();
        for (int i = 0; i < 256; ++i)
        {
            float l = 0.1f, r = -0.1f;
            rack->setModulation (mod);
            rack->process (l, r);
        }
        rack->updateMeters (256);
        rack->readMeters();
    }
    rack->configureAsTail (s);
    rack->reset();
    EXPECT_EQ (counter.count(), 0);
}

//==============================================================================
TEST (FxRackLifecycle, ResetClearsEffectStateAndDelayLines)
{
    auto s = slotsSettings (parallel);
    setEffect (s, 0, fx::spectralFormantType);
    auto rack = makeRack (s);
    // The impulse is still inside when the rack is reset: in the effect on branch A and in the
    // delay line that keeps branch B in step.
    run (*rack, impulse(), 100);

    rack->reset();
    // The impulse would appear 1024 - 100 = 924 samples into this run, so 1200 samples are long
    // enough to catch it.
    const auto out = run (*rack, constant (0.0f), 1200).left;
    for (float x : out)
        ASSERT_EQ (x, 0.0f);
}

// The slots carry a loud EQ and a latent effect, but slots mode is off. Either one taking part
// would show as gain, as delay, as reported latency or as a reading on the slot's meter.
TEST (FxRackLifecycle, LegacyModeRunsTheFixedChainOnly)
{
    FxRackSettings s; // Legacy, with every effect of the fixed chain off
    setEffect (s, 0, fx::threeBandEqType, 12.0f);
    setEffect (s, 1, fx::spectralFormantType);
    auto rack = makeRack (s);

    EXPECT_EQ (rack->latencySamples(), 0);
    const auto source = sine (440.0, 0.5f);
    rack->beginBlock();
    const auto out = run (*rack, source, 256);
    rack->updateMeters (256);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (out.left[(size_t) i], source (i)); // no slot ran
    EXPECT_EQ (rack->readMeters().entries[0][0], -72.0f);
}

// Covers what a rack does when it is replaced and left to ring out: canRingOut decides from the
// settings alone whether there can be a tail, and configureAsTail turns the active rack into one
// without resetting it.
TEST (FxRackTail, RackSideOfTheHandOver)
{
    struct Case
    {
        const char* name;
        std::function<void (FxRackSettings&)> build;
        bool rings;
    };

    // Only effects of the current mode count, and only when switched on. An enabled legacy delay
    // is ignored in slots mode, just like a slot whose effect is off.
    const Case cases[] = {
        { "Legacy, everything off", [] (FxRackSettings&) {}, false },
        { "Legacy, reverb on", [] (FxRackSettings& s) { s.reverb.enabled = true; }, true },
        { "Slots, legacy effects do not count", [] (FxRackSettings& s) { s.slotsMode = true; s.delay.enabled = true; }, false },
        { "Slots, an effect switched on", [] (FxRackSettings& s) { s.slotsMode = true; s.slots[7].type = 5; }, true },
        { "Slots, the only effect switched off", [] (FxRackSettings& s) {
              s.slotsMode = true;
              s.slots[7].type = 5;
              s.slots[7].enabled = false;
          },
          false },
    };

    for (const auto& c : cases)
    {
        FxRackSettings s;
        c.build (s);
        EXPECT_EQ (FxRack::canRingOut (s), c.rings) << c.name;
    }

    // The tail keeps the state it had as the active rack, and its copy has the
    // holds released.
    auto s = slotsSettings();
    setEffect (s, 0, fx::spectralFormantType);
    // The parameters are set in all slots, although only slot 0 holds an effect. A slot stores
    // parameters for effect types it is not using, and the holds must be released there as well.
    // The value 40 is not a hold and has to survive.
    for (auto& slot : s.slots)
    {
        slot.extended[fx::extendedIndex (fx::spaceReverbType)].params[6] = 1.0f;
        slot.extended[fx::extendedIndex (fx::granularGlitchType)].params[5] = 1.0f;
        slot.extended[fx::extendedIndex (fx::spectralFormantType)].params[0] = 1.0f;
        slot.extended[fx::extendedIndex (fx::spectralFormantType)].params[1] = 40.0f;
    }

    // Spectral / Formant holds a tone as the active rack; as the tail it plays
    // the held tone on (its state is kept), then lets go once its HOLD has
    // glided below 0.5, and falls silent.
    auto rack = makeRack (s);
    // 4096 samples are four times the effect's latency of 1024, so the held tone is established
    // before the hand-over.
    run (*rack, sine (440.0, 0.5f), 4096);
    rack->configureAsTail (s);
    const auto out = run (*rack, constant (0.0f), 6000).left;
    // A reset during the hand-over would leave these first 600 samples silent.
    EXPECT_GT (rms (std::vector<float> (out.begin(), out.begin() + 600)), 0.1f);
    // From sample 4000 on the output must be exactly zero, not just quiet; a hold left on would
    // keep the tone sounding without end.
    EXPECT_EQ (rms (out, 4000), 0.0f);

    for (const auto& slot : rack->getSettings().slots)
    {
        EXPECT_EQ (slot.extended[fx::extendedIndex (fx::spaceReverbType)].params[6], 0.0f);
        EXPECT_EQ (slot.extended[fx::extendedIndex (fx::granularGlitchType)].params[5], 0.0f);
        EXPECT_EQ (slot.extended[fx::extendedIndex (fx::spectralFormantType)].params[0], 0.0f);
        EXPECT_EQ (slot.extended[fx::extendedIndex (fx::spectralFormantType)].params[1], 40.0f);
    }
}
