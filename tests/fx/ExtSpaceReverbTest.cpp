#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"
#include "fx/extended/SpaceReverb.h"

#include "tests/fx/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
using orvel::fx::SpaceReverb;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;

enum Param : size_t
{
    decay = 0,
    size = 1,
    damping = 2,
    diffusion = 3,
    width = 4,
    preDelay = 5,
    freeze = 6,
    lowCut = 7,
    duck = 8
};

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

ExtendedFxSettings spaceSettings (int32_t mode)
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::spaceReverbType)];
    s.mode = mode;
    return s;
}

std::unique_ptr<ExtendedFx> makeReverb (const ExtendedFxSettings& s)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (rate);
    frame->configure (fx::spaceReverbType, s);
    frame->reset();
    return frame;
}

int samples (double seconds)
{
    return (int) std::lround (seconds * rate);
}

// White noise in -amplitude..amplitude from a fixed seed, independent per channel.
Stereo noise (int n, float amplitude, uint32_t seed = 1u)
{
    Stereo s ((size_t) n);
    for (size_t i = 0; i < s.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = amplitude * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = amplitude * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

Stereo impulse (int n, float left, float right)
{
    Stereo s ((size_t) n);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

// Into buffers of the input's length, so the audio path can be checked for allocations.
void processInto (ExtendedFx& frame, const Stereo& input, Stereo& out)
{
    for (size_t i = 0; i < input.size(); ++i)
    {
        auto l = input.left[i];
        auto r = input.right[i];
        frame.process (l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
}

Stereo process (ExtendedFx& frame, const Stereo& input)
{
    Stereo out (input.size());
    processInto (frame, input, out);
    return out;
}

double rmsDb (const Stereo& x, int from, int to)
{
    double sum = 0.0;
    for (auto i = (size_t) from; i < (size_t) to; ++i)
        sum += (double) x.left[i] * x.left[i] + (double) x.right[i] * x.right[i];
    return 10.0 * std::log10 (std::max (sum / (2.0 * (to - from)), 1.0e-30));
}

float largestStep (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;
    for (auto i = (size_t) from + 1; i < (size_t) to; ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

// The time in seconds for the energy of an impulse response to fall by 60 dB
// in the octave around 500 Hz, where DAMPING takes nothing: the slope of the
// Schroeder decay curve (backward-integrated energy) fitted between -5 and
// -35 dB, which leaves out the early reflections and the truncation at the end.
double measureRt60 (const Stereo& ir)
{
    // A band-pass biquad (constant 0 dB peak, Q 1.4) at 500 Hz on both channels.
    const auto w = 2.0 * M_PI * 500.0 / rate;
    const auto alpha = std::sin (w) / (2.0 * 1.4);
    const auto a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    const auto n = ir.size();
    std::vector<double> energy (n, 0.0);
    for (const auto* channel : { &ir.left, &ir.right })
    {
        double z1 = 0.0, z2 = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const auto x = (double) (*channel)[i];
            const auto y = b0 * x + z1;
            z1 = -a1 * y + z2;
            z2 = b2 * x - a2 * y;
            energy[i] += y * y;
        }
    }

    std::vector<double> curve (n);
    double sum = 0.0;
    for (size_t i = n; i-- > 0;)
    {
        sum += energy[i];
        curve[i] = sum;
    }

    const auto total = curve[0];
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0, count = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto db = 10.0 * std::log10 (std::max (curve[i] / total, 1.0e-30));
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;

        const auto t = (double) i / rate;
        st += t;
        sy += db;
        stt += t * t;
        sty += t * db;
        count += 1.0;
    }

    const auto slope = (count * sty - st * sy) / (count * stt - st * st);
    return -60.0 / slope;
}

//==============================================================================
// The energy of the impulse response decays by 60 dB in DECAY seconds (1.8 x
// DECAY in "Cosmic"), whatever the mode's line scale, diffusion or mixing.
TEST (ExtSpaceReverb, ImpulseResponseDecaysIn60DbPerDecaySetting)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        float decaySeconds;
        bool highQuality;
        double expected;
    };

    const Case cases[] = {
        { "Room", SpaceReverb::room, 1.0f, false, 1.0 },
        { "Hall", SpaceReverb::hall, 2.5f, false, 2.5 },
        { "Plate HIGH", SpaceReverb::plate, 1.5f, true, 1.5 },
        { "Spring HIGH", SpaceReverb::spring, 1.0f, true, 1.0 },
        { "Cave", SpaceReverb::cave, 2.0f, false, 2.0 },
        { "Cosmic", SpaceReverb::cosmic, 1.0f, false, 1.8 },
        { "Dual", SpaceReverb::dual, 2.0f, false, 2.0 },
        { "Distorted, low level", SpaceReverb::distorted, 1.5f, false, 1.5 },
        { "Ducked, no duck", SpaceReverb::ducked, 0.5f, false, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = spaceSettings (c.mode);
        s.params[decay] = c.decaySeconds;
        s.params[duck] = 0.0f;
        s.highQuality = c.highQuality;
        auto frame = makeReverb (s);

        const auto ir = process (*frame, impulse (samples (1.6 * c.expected + 0.4), 0.05f, 0.03f));
        EXPECT_NEAR (measureRt60 (ir), c.expected, 0.05 * c.expected);
    }
}

// The tank answers after its shortest line (line 0: 0.0297 s x rate x size
// factor x mode scale) plus the pre-delay; "Room" and "Cave" answer earlier
// with their first reflection, at 6 ms or 61 ms times the size factor.
TEST (ExtSpaceReverb, FirstArrivalFollowsModeScaleAndPreDelay)
{
    const double e = 0.35 + 0.013 * 60.0; // SIZE 60
    const auto tank = [e] (double scale) { return (int) (0.0297 * rate * e * scale); };
    const auto reflection = [e] (double ms) { return (int) std::ceil (ms * 48.0 * e); };

    struct Case
    {
        const char* name;
        int32_t mode;
        float preDelayMs;
        int expected;
    };

    const Case cases[] = {
        { "Ducked", SpaceReverb::ducked, 0.0f, tank (1.4) },
        { "Ducked, 10 ms pre-delay", SpaceReverb::ducked, 10.0f, tank (1.4) + 480 },
        { "Plate", SpaceReverb::plate, 0.0f, tank (0.85) },
        { "Spring (tank before its reflection)", SpaceReverb::spring, 0.0f, tank (0.43) },
        { "Room (first reflection)", SpaceReverb::room, 0.0f, reflection (6.0) },
        { "Room, 5 ms pre-delay", SpaceReverb::room, 5.0f, reflection (6.0) + 240 },
        { "Cave (first reflection)", SpaceReverb::cave, 0.0f, reflection (61.0) },
        { "Gated", SpaceReverb::gated, 0.0f, tank (1.4) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = spaceSettings (c.mode);
        s.params[preDelay] = c.preDelayMs;
        auto frame = makeReverb (s);

        // A steady input keeps the gate open; the step reaches the output at the same time.
        auto input = impulse (c.expected + 50, 0.5f, 0.5f);
        if (c.mode == SpaceReverb::gated)
            std::fill (input.left.begin(), input.left.end(), 0.5f);

        const auto out = process (*frame, input);
        int first = -1;
        for (size_t i = 0; i < out.size() && first < 0; ++i)
            if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                first = (int) i;

        EXPECT_EQ (first, c.expected);
    }
}

// WIDTH 0 is mono; "Dual" keeps a left-only input in the left network; the
// other modes spread it to both sides.
TEST (ExtSpaceReverb, WidthAndDualChannelSeparation)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        float widthPercent;
        bool leftOnly;
    };

    const Case cases[] = {
        { "Room, width 0", SpaceReverb::room, 0.0f, false },
        { "Cosmic, width 0", SpaceReverb::cosmic, 0.0f, false },
        { "Dual, width 100", SpaceReverb::dual, 100.0f, true },
        { "Hall, width 100", SpaceReverb::hall, 100.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = spaceSettings (c.mode);
        s.params[width] = c.widthPercent;
        auto frame = makeReverb (s);

        auto input = noise (samples (0.8), 0.4f);
        if (c.leftOnly)
            std::fill (input.right.begin(), input.right.end(), 0.0f);

        const auto out = process (*frame, input);
        const auto leftDb = rmsDb (out, samples (0.3), samples (0.8));
        double rightEnergy = 0.0, difference = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            rightEnergy += (double) out.right[i] * out.right[i];
            difference += std::abs ((double) out.left[i] - out.right[i]);
        }

        EXPECT_GT (leftDb, -40.0);
        if (c.widthPercent == 0.0f)
        {
            EXPECT_EQ (difference, 0.0);
        }
        else if (c.mode == SpaceReverb::dual)
        {
            EXPECT_EQ (rightEnergy, 0.0);
        }
        else
        {
            EXPECT_GT (rightEnergy, 1.0);
        }
    }
}

//==============================================================================
// FREEZE: the tail holds its level and takes no input; released, it decays at
// the DECAY rate without a click and takes input again.
TEST (ExtSpaceReverb, FreezeHoldsThenReleasesCleanly)
{
    // "Hall" swings its line lengths, which moves the frozen level a little.
    for (const auto mode : { SpaceReverb::plate, SpaceReverb::hall })
    {
        SCOPED_TRACE (mode == SpaceReverb::plate ? "Plate" : "Hall");
        const auto holdToleranceDb = mode == SpaceReverb::plate ? 0.25 : 1.0;
        auto s = spaceSettings (mode);
        s.params[decay] = 3.0f;
        auto fed = makeReverb (s);
        auto silent = makeReverb (s);

        auto burst = noise (samples (0.6), 0.5f);
        std::fill (burst.left.begin() + samples (0.3), burst.left.end(), 0.0f);
        std::fill (burst.right.begin() + samples (0.3), burst.right.end(), 0.0f);
        process (*fed, burst);
        process (*silent, burst);

        // Frozen for 2.1 s (FREEZE glides for 30 ms): then one reverb gets loud
        // noise, the other silence.
        s.params[freeze] = 1.0f;
        fed->configure (fx::spaceReverbType, s);
        silent->configure (fx::spaceReverbType, s);
        auto loud = noise (samples (2.1), 0.9f, 77u);
        std::fill (loud.left.begin(), loud.left.begin() + samples (0.05), 0.0f);
        std::fill (loud.right.begin(), loud.right.begin() + samples (0.05), 0.0f);
        const Stereo quiet ((size_t) samples (2.1));
        const auto frozenFed = process (*fed, loud);
        const auto frozenSilent = process (*silent, quiet);

        // The input no longer reaches the tank (no early reflections in these modes).
        for (size_t i = 0; i < frozenFed.size(); ++i)
            ASSERT_EQ (frozenFed.left[i], frozenSilent.left[i]) << i;

        const auto heldDb = rmsDb (frozenSilent, samples (0.1), samples (0.35));
        for (double t = 0.35; t < 2.0; t += 0.25)
            EXPECT_NEAR (rmsDb (frozenSilent, samples (t), samples (t + 0.25)), heldDb, holdToleranceDb) << t;

        // Released.
        s.params[freeze] = 0.0f;
        fed->configure (fx::spaceReverbType, s);
        silent->configure (fx::spaceReverbType, s);
        const auto releasedSilent = process (*silent, Stereo ((size_t) samples (1.5)));
        const auto releasedFed = process (*fed, noise (samples (1.5), 0.5f, 99u));

        const auto frozenStep = largestStep (frozenSilent.left, samples (1.6), samples (2.1));
        EXPECT_LT (largestStep (releasedSilent.left, 0, samples (0.1)), 1.2f * frozenStep);
        EXPECT_NEAR (releasedSilent.left[0], frozenSilent.left.back(), 1.2f * frozenStep);

        // 60 dB in 3 s is 5 dB per 0.25 s; the damping takes a little more at first.
        const auto first = rmsDb (releasedSilent, samples (0.25), samples (0.5));
        const auto second = rmsDb (releasedSilent, samples (0.75), samples (1.0));
        EXPECT_NEAR (first - second, 10.0, 2.5);
        EXPECT_GT (rmsDb (releasedFed, samples (0.75), samples (1.0)), second + 10.0);
    }
}

// "Gated" multiplies the reverb by the gate of the level follower (open from
// 0.006, closed below 0.002) and "Ducked" by 1 / (1 + 0.16 x follower x DUCK);
// the tank underneath is the same as "Ducked" with DUCK 0.
TEST (ExtSpaceReverb, GatedAndDuckedShapeTheSameTank)
{
    auto plainSettings = spaceSettings (SpaceReverb::ducked);
    plainSettings.params[duck] = 0.0f;
    auto duckedSettings = spaceSettings (SpaceReverb::ducked);
    duckedSettings.params[duck] = 50.0f;

    auto plain = makeReverb (plainSettings);
    auto ducked = makeReverb (duckedSettings);
    auto gated = makeReverb (spaceSettings (SpaceReverb::gated));

    // A loud burst, a long silence, then a quiet burst that keeps the gate half open.
    auto input = noise (samples (2.2), 0.3f);
    for (auto i = (size_t) samples (0.4); i < input.size(); ++i)
    {
        const auto scale = i < (size_t) samples (1.6) ? 0.0f : 0.004f / 0.3f;
        input.left[i] *= scale;
        input.right[i] *= scale;
    }

    Stereo outPlain (input.size()), outGated (input.size()), outDucked (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input.left[i], r = input.right[i];
        plain->process (l, r);
        outPlain.left[i] = l;
        outPlain.right[i] = r;

        l = input.left[i];
        r = input.right[i];
        gated->process (l, r);
        outGated.left[i] = l;
        outGated.right[i] = r;
        const auto follower = gated->getState().levelFollower;
        const auto open = std::clamp ((follower - 0.002f) * 250.0f, 0.0f, 1.0f);
        ASSERT_NEAR (l, outPlain.left[i] * open, 1.0e-6f + 1.0e-5f * std::abs (l)) << i;

        l = input.left[i];
        r = input.right[i];
        ducked->process (l, r);
        outDucked.left[i] = l;
        outDucked.right[i] = r;
        const auto gain = 1.0f / (1.0f + 0.16f * ducked->getState().levelFollower * 50.0f);
        ASSERT_NEAR (r, outPlain.right[i] * gain, 1.0e-6f + 1.0e-5f * std::abs (r)) << i;
    }

    // What a listener hears: the gated tail stops dead once the burst has gone
    // while the plain tail rings; the ducked reverb is well down under the
    // burst and comes back up after it.
    EXPECT_GT (rmsDb (outPlain, samples (1.05), samples (1.35)), -65.0);
    EXPECT_EQ (rmsDb (outGated, samples (1.05), samples (1.35)), -300.0);
    EXPECT_LT (rmsDb (outDucked, samples (0.2), samples (0.4)), rmsDb (outPlain, samples (0.2), samples (0.4)) - 6.0);
    EXPECT_NEAR (rmsDb (outDucked, samples (1.2), samples (1.5)), rmsDb (outPlain, samples (1.2), samples (1.5)), 1.0);
}

// "Reverse" plays each 180..380 ms segment of the input backwards under a
// half-sine window: a hit that decays arrives one segment late, swelling up.
TEST (ExtSpaceReverb, ReverseSwellsAfterTheHit)
{
    const int segment = samples (0.18); // SIZE 0
    const auto hit = [segment] {
        auto x = noise (3 * segment, 0.5f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto envelope = (float) std::exp (-(double) i / (0.02 * rate));
            x.left[i] *= envelope;
            x.right[i] *= envelope;
        }
        return x;
    }();

    for (const auto mode : { SpaceReverb::reverse, SpaceReverb::ducked })
    {
        const bool reversed = mode == SpaceReverb::reverse;
        SCOPED_TRACE (reversed ? "Reverse" : "Ducked");
        auto s = spaceSettings (mode);
        s.params[size] = 0.0f;
        s.params[decay] = 0.1f;
        s.params[preDelay] = 0.0f;
        s.params[duck] = 0.0f;
        auto frame = makeReverb (s);
        const auto out = process (*frame, hit);

        const auto early = rmsDb (out, segment + segment / 20, segment + segment * 2 / 5);
        const auto late = rmsDb (out, segment + segment * 11 / 20, segment + segment * 9 / 10);

        if (reversed)
        {
            // Nothing before the segment ends, then a rise toward its end.
            EXPECT_EQ (rmsDb (out, 0, segment), -300.0);
            EXPECT_GT (late, early + 10.0);
        }
        else
        {
            EXPECT_GT (rmsDb (out, 0, segment), -60.0);
            EXPECT_LT (late, early - 10.0);
        }
    }
}

// "Distorted" saturates each tap at 0.5 tanh (2 w): a loud input stays near
// the level limit, a quiet one sounds like the clean tank of the same scale.
TEST (ExtSpaceReverb, DistortedSaturatesLoudInputOnly)
{
    auto clean = spaceSettings (SpaceReverb::ducked);
    clean.params[duck] = 0.0f;
    const auto distorted = spaceSettings (SpaceReverb::distorted);

    const auto quiet = noise (samples (0.5), 0.002f);
    const auto a = process (*makeReverb (clean), quiet);
    const auto b = process (*makeReverb (distorted), quiet);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (b.left[i], a.left[i], 1.0e-3f * 0.002f) << i;

    const auto loud = process (*makeReverb (distorted), noise (samples (1.0), 30.0f));
    float peak = 0.0f;
    for (size_t i = 0; i < loud.size(); ++i)
        peak = std::max ({ peak, std::abs (loud.left[i]), std::abs (loud.right[i]) });
    EXPECT_LE (peak, 0.5f);
    EXPECT_GT (peak, 0.2f);
}

//==============================================================================
// In a real rack slot: no latency, mix 0 passes the input, and every mode
// runs a fixed input to the same result twice without allocating.
TEST (ExtSpaceReverb, InASlotAllocationFreeAndRepeatable)
{
    orvel::FxRackSettings rackSettings;
    rackSettings.slotsMode = true;
    auto& slot = rackSettings.slots[0];
    slot.type = fx::spaceReverbType;
    slot.mix = 0.0f;

    auto rack = std::make_unique<orvel::FxRack>();
    rack->prepare (rate, rackSettings);
    rack->configure (rackSettings);
    rack->reset();
    EXPECT_EQ (rack->latencySamples(), 0);

    const auto input = noise (2000, 0.5f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input.left[i], r = input.right[i];
        rack->process (l, r);
        ASSERT_EQ (l, input.left[i]);
        ASSERT_EQ (r, input.right[i]);
    }

    auto frame = makeReverb (spaceSettings (0));
    const auto burst = noise (samples (0.7), 0.7f, 5u);

    for (int32_t mode = 0; mode < 12; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto s = spaceSettings (mode);
        s.highQuality = mode % 2 == 1;
        s.params[freeze] = mode == SpaceReverb::room ? 1.0f : 0.0f; // frozen empty: reflections only
        frame->configure (fx::spaceReverbType, s);
        frame->reset();

        Stereo first (burst.size()), second (burst.size());
        {
            orvel::test::AllocationCounter counter;
            processInto (*frame, burst, first);
            frame->reset();
            processInto (*frame, burst, second);
            EXPECT_EQ (counter.count(), 0);
        }

        EXPECT_EQ (first.left, second.left);
        EXPECT_EQ (first.right, second.right);
        EXPECT_GT (rmsDb (first, samples (0.5), samples (0.7)), -60.0);
    }
}
} // namespace
