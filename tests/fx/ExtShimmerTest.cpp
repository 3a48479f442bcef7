#include "fx/ExtendedFx.h"
#include "fx/FxRack.h"
#include "fx/extended/Shimmer.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
using orvel::fx::Shimmer;
namespace fx = orvel::fx;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

enum Param : size_t
{
    decay = 0,
    size = 1,
    damping = 2,
    diffusion = 3,
    width = 4,
    preDelay = 5,
    hold = 6,
    lowCut = 7,
    duck = 8,
    pitch = 9,
    shiftMix = 10,
    modDepth = 11,
    modRate = 12,
    gateThreshold = 13,
    gateAttack = 14,
    gateRelease = 15
};

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

int samples (double seconds)
{
    return (int) std::lround (seconds * rate);
}

ExtendedFxSettings shimmerSettings()
{
    auto s = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::spaceReverbType)];
    s.mode = fx::shimmerMode;
    return s;
}

std::unique_ptr<ExtendedFx> makeFrame (const ExtendedFxSettings& s)
{
    auto frame = std::make_unique<ExtendedFx>();
    frame->prepare (rate);
    frame->configure (fx::spaceReverbType, s);
    frame->reset();
    return frame;
}

std::unique_ptr<Shimmer> makeShimmer (const ExtendedFxSettings& s)
{
    auto shimmer = std::make_unique<Shimmer>();
    shimmer->configure (s);
    shimmer->prepare (rate);
    return shimmer;
}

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

Stereo sine (int n, double hz, float amplitude)
{
    Stereo s ((size_t) n);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto phase = twoPi * hz * (double) i / rate;
        s.left[i] = amplitude * (float) std::sin (phase);
        s.right[i] = amplitude * (float) std::cos (phase);
    }
    return s;
}

// Runs any processor with a process (float&, float&) member into buffers of the input's length.
template <typename Processor>
void processInto (Processor& p, const Stereo& input, Stereo& out)
{
    for (size_t i = 0; i < input.size(); ++i)
    {
        auto l = input.left[i];
        auto r = input.right[i];
        p.process (l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
}

template <typename Processor>
Stereo process (Processor& p, const Stereo& input)
{
    Stereo out (input.size());
    processInto (p, input, out);
    return out;
}

double rmsDb (const Stereo& x, int from, int to)
{
    double sum = 0.0;
    for (auto i = (size_t) from; i < (size_t) to; ++i)
        sum += (double) x.left[i] * x.left[i] + (double) x.right[i] * x.right[i];
    return 10.0 * std::log10 (std::max (sum / (2.0 * (to - from)), 1.0e-30));
}

float peakOf (const Stereo& x)
{
    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        peak = std::max ({ peak, std::abs (x.left[i]), std::abs (x.right[i]) });
    return peak;
}

// The magnitude spectrum of the last 2^15 samples (Hann window) and, from it,
// the strongest frequency and the level near a frequency relative to that peak.
struct Spectrum
{
    static constexpr int order = 15;
    std::vector<float> magnitude;

    explicit Spectrum (const std::vector<float>& x)
    {
        const auto n = (size_t) 1 << order;
        magnitude.assign (2 * n, 0.0f);
        const auto start = x.size() - n;
        for (size_t i = 0; i < n; ++i)
            magnitude[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (magnitude.data(), true);
        magnitude.resize (n / 2);
    }

    static double binHz() { return rate / (double) (1 << order); }

    double strongestHz() const
    {
        return (double) std::distance (magnitude.begin(), std::max_element (magnitude.begin() + 1, magnitude.end())) * binHz();
    }

    // dB of the strongest bin within +-1.5 % of hz, relative to the strongest bin overall.
    double levelDb (double hz) const
    {
        float near = 0.0f;
        for (auto i = (size_t) (hz * 0.985 / binHz()); i <= (size_t) (hz * 1.015 / binHz()) + 1; ++i)
            near = std::max (near, magnitude[i]);
        const auto top = *std::max_element (magnitude.begin() + 1, magnitude.end());
        return 20.0 * std::log10 (std::max (near, 1.0e-20f) / top);
    }
};

// Energy decay time in the band around 500 Hz (Schroeder curve, -5..-35 dB).
double measureRt60 (const Stereo& ir)
{
    const auto w = twoPi * 500.0 / rate;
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

    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0, count = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto db = 10.0 * std::log10 (std::max (curve[i] / curve[0], 1.0e-30));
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

    return -60.0 / ((count * sty - st * sy) / (count * stt - st * st));
}

//==============================================================================
// Through the slot's frame: the reverb carries the input shifted by PITCH; at
// SHIFT MIX 100 the original pitch is gone, at 50 both sound.
TEST (ExtShimmer, PitchShiftsTheReverb)
{
    struct Case
    {
        const char* name;
        float semitones, mixPercent;
        bool highQuality;
        double expectedHz;
    };

    const Case cases[] = {
        { "+12 ECO", 12.0f, 100.0f, false, 880.0 },
        { "+12 HIGH", 12.0f, 100.0f, true, 880.0 },
        { "-12 HIGH", -12.0f, 100.0f, true, 220.0 },
        { "+7 ECO", 7.0f, 100.0f, false, 440.0 * std::exp2 (7.0 / 12.0) },
        { "0: no shift", 0.0f, 100.0f, false, 440.0 },
        { "+12 half mixed", 12.0f, 50.0f, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = shimmerSettings();
        s.params[pitch] = c.semitones;
        s.params[shiftMix] = c.mixPercent;
        s.highQuality = c.highQuality;
        auto frame = makeFrame (s);

        const auto out = process (*frame, sine (samples (2.0), 440.0, 0.25f));
        const Spectrum spectrum (out.left);

        if (c.expectedHz > 0.0)
        {
            EXPECT_NEAR (spectrum.strongestHz(), c.expectedHz, c.expectedHz * 0.015);
            if (c.semitones != 0.0f)
            {
                EXPECT_LT (spectrum.levelDb (440.0), -20.0);
            }
        }
        else
        {
            EXPECT_GT (spectrum.levelDb (440.0), -12.0);
            EXPECT_GT (spectrum.levelDb (880.0), -12.0);
        }
    }
}

// The cascade feeds the network's own sound back an octave up, so each pass
// climbs another octave: 1760 Hz and 3520 Hz rise far above what the input
// shifter alone leaves there.
TEST (ExtShimmer, CascadeStacksOctaves)
{
    double withoutCascade1760 = 0.0, withoutCascade3520 = 0.0;

    for (const bool cascadeOn : { false, true })
    {
        SCOPED_TRACE (cascadeOn ? "cascade" : "no cascade");
        auto s = shimmerSettings();
        s.params[pitch] = 12.0f;
        s.params[shiftMix] = 100.0f;
        s.shimmerCascade = cascadeOn;
        auto frame = makeFrame (s);

        const Spectrum spectrum (process (*frame, sine (samples (3.0), 440.0, 0.25f)).left);
        EXPECT_NEAR (spectrum.levelDb (880.0), 0.0, 6.0);

        if (! cascadeOn)
        {
            withoutCascade1760 = spectrum.levelDb (1760.0);
            withoutCascade3520 = spectrum.levelDb (3520.0);
        }
        else
        {
            EXPECT_GT (spectrum.levelDb (1760.0), withoutCascade1760 + 15.0);
            EXPECT_GT (spectrum.levelDb (3520.0), withoutCascade3520 + 10.0);
            EXPECT_GT (spectrum.levelDb (1760.0), -20.0);
        }
    }
}

// Whatever the shift, with the feedback at its strongest and the longest
// decay, a loud input never drives the network beyond twice its peak: the
// output stays within a few units and never grows once the input stops; with
// a finite decay the cascade dies away.
TEST (ExtShimmer, FeedbackCascadeStaysBounded)
{
    for (const bool hq : { false, true })
    {
        for (const float semitones : { 12.0f, -12.0f, 7.0f, 0.05f })
        {
            SCOPED_TRACE (std::to_string (semitones) + (hq ? " HIGH" : " ECO"));
            auto s = shimmerSettings();
            s.params[pitch] = semitones;
            s.params[shiftMix] = 100.0f;
            s.params[decay] = 30.0f;
            s.params[damping] = 18000.0f;
            s.params[lowCut] = 20.0f;
            s.params[diffusion] = 100.0f;
            s.params[duck] = 0.0f; // the tail would rise as the ducking lets go
            s.params[size] = hq ? 100.0f : 0.0f;
            s.shimmerCascade = true;
            s.highQuality = hq;
            auto frame = makeFrame (s);

            const auto drivenOut = process (*frame, noise (samples (1.5), 1.0f));
            const auto tail = process (*frame, Stereo ((size_t) samples (3.0)));
            EXPECT_LT (peakOf (drivenOut), 8.0f);
            EXPECT_LT (peakOf (tail), 8.0f);

            // At DECAY 30 the tail holds nearly still (2 dB/s at most): it may
            // waver, never climb.
            const auto driven = rmsDb (drivenOut, samples (1.0), samples (1.5));
            for (double t = 0.0; t < 3.0; t += 0.5)
                EXPECT_LT (rmsDb (tail, samples (t), samples (t + 0.5)), driven + 3.0) << t;
            EXPECT_LT (rmsDb (tail, samples (2.5), samples (3.0)), rmsDb (tail, 0, samples (0.5)) + 1.0);
        }
    }

    auto s = shimmerSettings();
    s.params[shiftMix] = 100.0f;
    s.params[decay] = 1.0f;
    s.shimmerCascade = true;
    auto frame = makeFrame (s);
    process (*frame, noise (samples (1.0), 1.0f));
    const auto tail = process (*frame, Stereo ((size_t) samples (2.0)));
    EXPECT_LT (rmsDb (tail, samples (1.5), samples (2.0)), rmsDb (tail, 0, samples (0.5)) - 60.0);
}

// Without shift or cascade the network's energy falls by 60 dB in DECAY seconds.
TEST (ExtShimmer, RingsOutInDecaySeconds)
{
    for (const float seconds : { 0.8f, 2.5f })
    {
        SCOPED_TRACE (seconds);
        auto s = shimmerSettings();
        s.params[decay] = seconds;
        s.params[pitch] = 0.0f;
        auto frame = makeFrame (s);

        Stereo impulse ((size_t) samples (1.6 * seconds + 0.4));
        impulse.left[0] = 0.05f;
        impulse.right[0] = 0.03f;
        EXPECT_NEAR (measureRt60 (process (*frame, impulse)), seconds, 0.05 * seconds);
    }
}

//==============================================================================
// HOLD on a silent input: the 150 ms capture finds nothing, the output fades
// out over 10 ms and the reverb's memory is emptied, so nothing is left when
// HOLD lets go.
TEST (ExtShimmer, HoldOfSilenceFadesOutAndEmptiesTheReverb)
{
    auto s = shimmerSettings();
    auto held = makeFrame (s);
    auto free = makeFrame (s);

    auto burst = noise (samples (0.5), 0.5f);
    std::fill (burst.left.begin() + samples (0.3), burst.left.end(), 0.0f);
    std::fill (burst.right.begin() + samples (0.3), burst.right.end(), 0.0f);
    process (*held, burst);
    process (*free, burst);

    s.params[hold] = 1.0f;
    held->configure (fx::spaceReverbType, s);
    const Stereo silence ((size_t) samples (0.6));
    const auto outHeld = process (*held, silence);
    const auto outFree = process (*free, silence);

    // The capture ends on its 7200th sample; the fade takes 480 more.
    const int captured = 7199, faded = captured + 479;
    EXPECT_GT (rmsDb (outHeld, 0, captured), -50.0);
    for (int i = captured; i < faded; ++i)
        ASSERT_LE (std::abs (outHeld.left[(size_t) i]), std::abs (outFree.left[(size_t) i]) * (float) (faded - i) / 479.0f + 1.0e-6f) << i;
    for (auto i = (size_t) faded; i < outHeld.size(); ++i)
        ASSERT_EQ (outHeld.left[i], 0.0f) << i;

    s.params[hold] = 0.0f;
    held->configure (fx::spaceReverbType, s);
    const auto released = process (*held, silence);
    EXPECT_EQ (rmsDb (released, 0, (int) released.size()), -300.0);
    EXPECT_GT (rmsDb (outFree, faded, (int) outFree.size()), -60.0);
}

// HOLD on a sound loops its last 150 ms (the seam eased, so no step) and keeps
// feeding the reverb; let go, the live input is back within 8 ms.
TEST (ExtShimmer, HoldLoopsTheLast150MsSeamlessly)
{
    auto s = shimmerSettings();
    auto shimmer = makeShimmer (s);
    const auto tone = sine (samples (0.3), 450.0, 0.5f); // 67.5 cycles in 150 ms: the loop ends mid-cycle
    const auto before = process (*shimmer, tone);

    s.params[hold] = 1.0f;
    shimmer->configure (s);
    const int loopLength = samples (0.15);
    const auto captureTone = sine (samples (0.3) + loopLength, 450.0, 0.5f);
    Stereo capture ((size_t) loopLength);
    for (size_t i = 0; i < capture.size(); ++i)
    {
        capture.left[i] = captureTone.left[(size_t) samples (0.3) + i];
        capture.right[i] = captureTone.right[(size_t) samples (0.3) + i];
    }
    process (*shimmer, capture);
    EXPECT_TRUE (shimmer->isHoldPlaying());

    // The live input goes silent: what the reverb hears is the loop alone.
    const int silentLength = samples (1.5);
    Stereo heldInput ((size_t) silentLength);
    Stereo out ((size_t) silentLength);
    for (size_t i = 0; i < (size_t) silentLength; ++i)
    {
        float l = 0.0f, r = 0.0f;
        shimmer->process (l, r);
        out.left[i] = l;
        out.right[i] = r;
        heldInput.left[i] = shimmer->getHeldInput (0);
        heldInput.right[i] = shimmer->getHeldInput (1);
    }

    // The right channel (a cosine) jumps from -0.5 to +0.5 where the loop
    // wraps, unless the seam is eased.
    const auto seam = samples (0.006);
    const auto fastestSine = 0.5f * (float) (twoPi * 450.0 / rate);
    for (const auto* channel : { &heldInput.left, &heldInput.right })
    {
        float largestStep = 0.0f;
        for (size_t i = 1; i < channel->size(); ++i)
            largestStep = std::max (largestStep, std::abs ((*channel)[i] - (*channel)[i - 1]));
        EXPECT_LT (largestStep, 1.2f * fastestSine);
    }

    // Once the 8 ms crossfade is done, past the seam of each pass, the loop is
    // the captured input sample for sample (playback began on the capture's
    // last sample, with index 0).
    for (auto i = (size_t) samples (0.008); i < heldInput.size(); ++i)
    {
        const auto index = (i + 1) % (size_t) loopLength;
        if (index >= (size_t) seam)
        {
            ASSERT_EQ (heldInput.left[i], capture.left[index]) << i;
            ASSERT_EQ (heldInput.right[i], capture.right[index]) << i;
        }
    }

    EXPECT_GT (rmsDb (out, samples (1.0), silentLength), rmsDb (before, samples (0.2), samples (0.3)) - 3.0);

    s.params[hold] = 0.0f;
    shimmer->configure (s);
    for (int i = 0; i < samples (0.008); ++i)
    {
        float l = 0.0f, r = 0.0f;
        shimmer->process (l, r);
    }
    EXPECT_EQ (shimmer->getHeldInput (0), 0.0f);
    EXPECT_FALSE (shimmer->isHoldPlaying());
}

//==============================================================================
// The gate starts closed, opens with GATE ATTACK while the input is above
// GATE THRESH and closes with GATE RELEASE once it falls below; it scales the
// output only, so the gated reverb is the open one times the gate.
TEST (ExtShimmer, GateOpensAndClosesWithTheInput)
{
    auto s = shimmerSettings();
    s.params[gateAttack] = 10.0f;
    s.params[gateRelease] = 50.0f;
    s.params[gateThreshold] = -45.0f;
    auto open = makeShimmer (s);
    s.shimmerGate = true;
    auto gated = makeShimmer (s);

    EXPECT_EQ (open->getGateGain(), 1.0f);
    EXPECT_EQ (gated->getGateGain(), 0.0f);

    auto input = noise (samples (1.4), 0.3f);
    std::fill (input.left.begin() + samples (0.4), input.left.end(), 0.0f);
    std::fill (input.right.begin() + samples (0.4), input.right.end(), 0.0f);

    std::vector<float> gate (input.size());
    Stereo outOpen (input.size()), outGated (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input.left[i], r = input.right[i];
        open->process (l, r);
        outOpen.left[i] = l;
        outOpen.right[i] = r;
        EXPECT_EQ (open->getGateGain(), 1.0f);

        l = input.left[i];
        r = input.right[i];
        gated->process (l, r);
        outGated.left[i] = l;
        outGated.right[i] = r;
        gate[i] = gated->getGateGain();
        ASSERT_NEAR (l, outOpen.left[i] * gate[i], 1.0e-6f + 1.0e-5f * std::abs (l)) << i;
    }

    // Attack: 1 - 1/e after 10 ms.
    EXPECT_NEAR (gate[(size_t) samples (0.01)], 1.0f - std::exp (-1.0f), 0.03f);
    EXPECT_GT (gate[(size_t) samples (0.39)], 0.999f);

    // Release: once the gate starts to fall it loses 1 - 1/e in 50 ms.
    auto closing = (size_t) samples (0.4);
    while (gate[closing + 1] >= gate[closing])
        ++closing;
    EXPECT_LT (closing, (size_t) samples (0.55));
    EXPECT_NEAR (gate[closing + (size_t) samples (0.05)] / gate[closing], std::exp (-1.0f), 0.02f);
    EXPECT_LT (rmsDb (outGated, samples (1.0), samples (1.4)), rmsDb (outOpen, samples (1.0), samples (1.4)) - 60.0);
}

// A switched-off slot feeds the shimmer silence. With its tails switch on, the
// slot returns the dry input at full level and lets the wet tail ring out at
// the mix level; with it off, the slot becomes the dry input alone.
TEST (ExtShimmer, SwitchedOffSlotLetsTheTailRingOut)
{
    // The engine itself: while disabled, no input and no HOLD reach it.
    {
        auto s = shimmerSettings();
        s.params[hold] = 1.0f;
        auto fed = makeShimmer (s);
        auto quiet = makeShimmer (s);
        fed->setSlotDisabled (true);
        quiet->setSlotDisabled (true);
        const auto a = process (*fed, noise (4000, 0.8f));
        const auto b = process (*quiet, Stereo (4000));
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (rmsDb (a, 0, 4000), -300.0);
        EXPECT_FALSE (fed->isHoldPlaying());
    }

    for (const bool tails : { true, false })
    {
        SCOPED_TRACE (tails ? "tails" : "no tails");
        orvel::FxRackSettings settings;
        settings.slotsMode = true;
        auto& slot = settings.slots[0];
        slot.type = fx::spaceReverbType;
        slot.mix = 0.5f;
        auto& block = slot.extended[fx::extendedIndex (fx::spaceReverbType)];
        block.mode = fx::shimmerMode;
        block.shimmerTails = tails;

        std::array<std::unique_ptr<orvel::FxRack>, 2> racks;
        for (auto& rack : racks)
        {
            rack = std::make_unique<orvel::FxRack>();
            rack->prepare (rate, settings);
            rack->configure (settings);
            rack->reset();
            process (*rack, sine (samples (0.8), 440.0, 0.3f));
        }

        // Switched off: one rack hears noise, the other silence.
        slot.enabled = false;
        for (auto& rack : racks)
            rack->configure (settings);

        const auto newInput = noise (samples (0.6), 0.3f, 3u);
        const auto outFed = process (*racks[0], newInput);
        const auto outQuiet = process (*racks[1], Stereo (newInput.size()));

        Stereo residual (newInput.size());
        for (size_t i = 0; i < newInput.size(); ++i)
        {
            residual.left[i] = outFed.left[i] - newInput.left[i];
            residual.right[i] = outFed.right[i] - newInput.right[i];
        }

        const auto rampEnd = 576; // 12 ms
        if (tails)
        {
            for (auto i = (size_t) rampEnd; i < residual.size(); ++i)
                ASSERT_NEAR (residual.left[i], outQuiet.left[i], 1.0e-6f) << i;
            EXPECT_GT (rmsDb (residual, rampEnd, samples (0.6)), -50.0);
        }
        else
        {
            for (auto i = (size_t) rampEnd; i < residual.size(); ++i)
                ASSERT_EQ (outFed.left[i], newInput.left[i]) << i;
            EXPECT_EQ (rmsDb (outQuiet, rampEnd, samples (0.6)), -300.0);
        }
    }
}

// The shimmer proper runs only with the cascade on: switched on, the feedback
// ramps in over 30 ms; switched off, it ramps out and the feedback shifter is
// cleared.
TEST (ExtShimmer, CascadeSwitchRampsTheFeedback)
{
    auto s = shimmerSettings();
    auto shimmer = makeShimmer (s);
    const auto input = noise (samples (0.5), 0.3f);

    process (*shimmer, input);
    EXPECT_FALSE (shimmer->isFeedbackActive());
    EXPECT_EQ (shimmer->getFeedbackShifter().getFillCount(), 0);

    s.shimmerCascade = true;
    shimmer->configure (s);
    const int ramp = samples (0.03);
    for (int i = 1; i <= ramp; ++i)
    {
        float l = input.left[(size_t) i], r = input.right[(size_t) i];
        shimmer->process (l, r);
        ASSERT_NEAR (shimmer->getCascadeAmount(), (float) i / (float) ramp, 1.0e-5f) << i;
        ASSERT_TRUE (shimmer->isFeedbackActive());
    }
    process (*shimmer, input);
    EXPECT_GT (shimmer->getFeedbackShifter().getFillCount(), ramp);
    EXPECT_GT (shimmer->getFeedbackPeakHold(), 0.0f);

    s.shimmerCascade = false;
    shimmer->configure (s);
    process (*shimmer, Stereo ((size_t) ramp - 1));
    EXPECT_TRUE (shimmer->isFeedbackActive());
    process (*shimmer, Stereo (1));
    EXPECT_FALSE (shimmer->isFeedbackActive());
    EXPECT_EQ (shimmer->getFeedbackShifter().getFillCount(), 0);
    EXPECT_EQ (shimmer->getFeedbackPeakHold(), 0.0f);

    // Switched on in a tail with no input, the feedback's level limit starts
    // from the network's own level: the tail carries on instead of being cut.
    s.shimmerCascade = false;
    auto plain = makeShimmer (s);
    auto cascading = makeShimmer (s);
    for (auto* p : { plain.get(), cascading.get() })
    {
        process (*p, input);
        process (*p, Stereo ((size_t) samples (0.2)));
    }

    s.shimmerCascade = true;
    cascading->configure (s);
    const auto plainTail = process (*plain, Stereo ((size_t) samples (0.4)));
    const auto cascadingTail = process (*cascading, Stereo ((size_t) samples (0.4)));
    EXPECT_NEAR (rmsDb (cascadingTail, samples (0.1), samples (0.4)), rmsDb (plainTail, samples (0.1), samples (0.4)), 6.0);
}

// Network delays are the line times scaled by SIZE (0.45..3.0), on whole
// samples while MOD S&H / TRI is 0; a modulation swings them within a quarter
// of the size range either side, off the sample grid.
TEST (ExtShimmer, NetworkFollowsSizeAndModulation)
{
    for (const float sizePercent : { 0.0f, 60.0f, 100.0f })
    {
        SCOPED_TRACE (sizePercent);
        auto s = shimmerSettings();
        s.params[size] = sizePercent;
        s.params[decay] = 2.0f;
        auto shimmer = makeShimmer (s);
        process (*shimmer, Stereo (1));

        const auto h = sizePercent / 100.0 * 2.55 + 0.45;
        for (int k = 0; k < 8; ++k)
        {
            const auto expected = std::round (rate * Shimmer::lineSeconds[(size_t) k] * h);
            EXPECT_EQ (shimmer->getNetworkDelay (k), expected) << k;
            EXPECT_NEAR (shimmer->getNetworkGain (k), std::pow (0.001, expected / (2.0 * rate)), 1.0e-6) << k;
        }

        process (*shimmer, noise (samples (0.3), 0.2f));
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (shimmer->getNetworkDelay (k), std::round (shimmer->getNetworkDelay (k))) << k;
    }

    for (const float depth : { 50.0f, -50.0f })
    {
        SCOPED_TRACE (depth);
        auto s = shimmerSettings();
        s.params[size] = 50.0f;
        s.params[modDepth] = depth;
        s.params[modRate] = 10.0f;
        auto shimmer = makeShimmer (s);

        const auto low = rate * Shimmer::lineSeconds[7] * (0.25 * 2.55 + 0.45);
        const auto high = rate * Shimmer::lineSeconds[7] * (0.75 * 2.55 + 0.45);
        double smallest = 1.0e9, largest = 0.0;
        bool fractional = false;
        for (int i = 0; i < samples (1.0); ++i)
        {
            float l = 0.0f, r = 0.0f;
            shimmer->process (l, r);
            const auto d = shimmer->getNetworkDelay (7);
            smallest = std::min (smallest, d);
            largest = std::max (largest, d);
            fractional = fractional || d != std::round (d);
        }

        EXPECT_TRUE (fractional);
        EXPECT_GE (smallest, low - 1.0);
        EXPECT_LE (largest, high + 1.0);
        EXPECT_GT (largest - smallest, 0.25 * (high - low));
    }
}

// Settings given before the first prepare are in place from the first sample;
// later ones glide for 30 ms. Modulation moves " Hz" parameters in octaves and
// the others across their range, HOLD without a glide; a sum beyond +-1 counts
// as +-1 and one that is not finite as 0.
TEST (ExtShimmer, ParametersGlideAndModulate)
{
    auto s = shimmerSettings();
    s.params[decay] = 7.0f;
    s.params[size] = 20.0f;
    s.params[width] = notANumber;
    auto shimmer = makeShimmer (s);
    process (*shimmer, Stereo (1));
    EXPECT_EQ (shimmer->getParameter ((int32_t) decay), 7.0f);
    EXPECT_EQ (shimmer->getParameter ((int32_t) width), 90.0f); // the default
    EXPECT_EQ (shimmer->getNetworkDelay (0), std::round (rate * 0.0297 * (0.2 * 2.55 + 0.45)));

    s.params[decay] = 10.0f;
    shimmer->configure (s);
    process (*shimmer, Stereo ((size_t) samples (0.015)));
    EXPECT_NEAR (shimmer->getParameter ((int32_t) decay), 8.5f, 0.01f);
    process (*shimmer, Stereo ((size_t) samples (0.015)));
    EXPECT_EQ (shimmer->getParameter ((int32_t) decay), 10.0f);

    struct Case
    {
        const char* name;
        Param parameter;
        float modulation, expected;
    };

    const Case cases[] = {
        { "DAMPING up an octave", damping, 0.25f, 15000.0f },
        { "LOW CUT down two octaves, held to 20", lowCut, -0.5f, 20.0f },
        { "MOD RATE up four octaves", modRate, 1.0f, 3.2f },
        { "SHIFT MIX down a quarter", shiftMix, -0.25f, 25.0f },
        { "PITCH beyond +-1", pitch, -3.0f, -12.0f },
        { "HOLD at once", hold, 0.6f, 0.6f },
        { "not finite", gateThreshold, notANumber, -45.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::array<float, 16> sums {};
        sums[c.parameter] = c.modulation;
        shimmer->setModulation (sums);
        process (*shimmer, Stereo (1));
        EXPECT_NEAR (shimmer->getParameter ((int32_t) c.parameter), c.expected, std::abs (c.expected) * 1.0e-6f);
    }
}

//==============================================================================
// Through the frame, every feature at once: nothing allocates, a reset brings
// back exactly the same output, and the memory counts both shifters.
TEST (ExtShimmer, AudioPathAllocatesNothingAndRepeatsAfterReset)
{
    auto s = shimmerSettings();
    s.shimmerCascade = true;
    s.shimmerGate = true;
    s.highQuality = true;
    s.params[modDepth] = -40.0f;
    s.params[modRate] = 5.0f;
    auto frame = makeFrame (s);

    const auto input = noise (samples (0.5), 0.4f);
    Stereo first (input.size()), second (input.size());
    {
        orvel::test::AllocationCounter counter;
        frame->modulation[(size_t) pitch] = 0.1f;
        processInto (*frame, input, first);
        frame->reset();
        processInto (*frame, input, second);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
    EXPECT_GT (rmsDb (first, samples (0.3), samples (0.5)), -60.0);

    for (const double r : { 48000.0, 96000.0 })
    {
        Shimmer shimmer;
        shimmer.prepare (r);
        fx::GrainPitchShifter shifter;
        shifter.prepare (r);
        // Network lines, plus pre-delay, HOLD and diffusion lines (0.755 s of samples).
        const auto floats = 3.02 * 0.4044 * r + 0.755 * r;
        const auto shifters = 2.0 * (double) shifter.getMemoryBytes();
        EXPECT_GT ((double) shimmer.getMemoryBytes(), shifters + 4.0 * floats * 0.98);
        EXPECT_LT ((double) shimmer.getMemoryBytes(), shifters + 4.0 * floats * 1.02);
    }
}
} // namespace
