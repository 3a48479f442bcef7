/*
 * Renders short signals from the oscillator and checks them three ways: against measured spectra,
 * against formulas worked out beside the engine, and against a second oscillator fed the same
 * calls. playing() builds a sounding oscillator, renderFull() collects its samples, and
 * hannSpectrum() turns them into magnitudes for the pitch and aliasing checks. The later tests
 * hold two or three identical copies, drive one through renderSample and the others through a
 * faster route (skip, group or stretch), and compare samples and public state after each step.
 * Because rendering moves phase, glides and envelopes on, both sides of such a comparison must
 * receive the same calls in the same order.
 */
#include "engine/Oscillator.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using orvel::FmSettings;
using orvel::Oscillator;
using orvel::OscillatorEngineSettings;
using orvel::WavetableBank;

constexpr auto nanF = std::numeric_limits<float>::quiet_NaN();
constexpr auto infF = std::numeric_limits<float>::infinity();
constexpr auto nanD = std::numeric_limits<double>::quiet_NaN();
constexpr auto infD = std::numeric_limits<double>::infinity();

// Factory Core frames: sine, triangle, saw, square.
constexpr float sinePosition = 0.0f;
// Four frames spread evenly over 0..1 sit at 0, 1/3, 2/3 and 1, so the third one, the saw, is read
// without any blend of its neighbours.
constexpr float sawPosition = 2.0f / 3.0f;

// Drift is 0 by default, so a test that does not ask for it gets a steady pitch and can compare
// phases and spectra exactly.
OscillatorEngineSettings engineSettings (int engine, int shape = 0, float character = 0.35f, float drift = 0.0f)
{
    OscillatorEngineSettings s;
    s.engine = engine;
    s.sourceShape = shape;
    s.character = character;
    s.drift = drift;
    return s;
}

// An oscillator that plays a held note.
Oscillator playing (int engine, double sampleRate, double frequency, int shape = 0, float character = 0.35f, float drift = 0.0f)
{
    // Returned by value, so a test may copy the result and get two oscillators that start from the
    // same state.
    Oscillator osc;
    osc.prepare (sampleRate, WavetableBank::factoryCore());
    // Default FM settings go in here. A test that needs its own calls configure() again afterwards
    // with the same engine settings.
    osc.configure (engineSettings (engine, shape, character, drift), FmSettings {});
    osc.setFrequency (frequency);
    osc.resetPhase (0.0);
    osc.noteOn (true);
    return osc;
}

// Calls next once per element, from the first to the last, so a generator with state yields its
// samples in time order.
std::vector<float> renderN (int count, const std::function<float()>& next)
{
    std::vector<float> out ((size_t) count);
    for (auto& v : out)
        v = next();
    return out;
}

// Carries on from the oscillator's present state. Two calls in a row give one unbroken signal,
// which is how tests let a glide or envelope settle before they measure.
std::vector<float> renderFull (Oscillator& osc, int count, float position, int warpMode = 0, float warpAmount = 0.0f)
{
    return renderN (count, [&] { return osc.renderSample (position, 0.0, warpMode, warpAmount, 0.0f); });
}

// Hann-windowed magnitude spectrum of the first 2^order samples.
std::vector<float> hannSpectrum (const std::vector<float>& signal, int order)
{
    // The signal must hold at least n samples, as the loop below reads that many without a check:
    // order 16 needs 65536.
    const int n = 1 << order;
    // JUCE's frequency-only transform works in place and needs room for twice the transform size.
    // The input fills the first half and the rest starts at zero.
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = signal[(size_t) i] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    // Keeps bins 0 to n/2, from DC up to and including Nyquist. Callers rely on this size as the
    // end of the usable spectrum.
    data.resize ((size_t) (n / 2 + 1));
    return data;
}

// Frequency of the strongest spectral peak, interpolated on log magnitudes.
double peakFrequency (const std::vector<float>& signal, double sampleRate, int order = 16)
{
    const auto spectrum = hannSpectrum (signal, order);
    // Starts at bin 4 to step over DC and the window's spread around it, which could otherwise
    // pass for the peak.
    size_t k = 4;
    // Stops one bin before the end so that the right-hand neighbour read below exists. The left
    // one exists because k is at least 4.
    for (size_t i = 4; i + 1 < spectrum.size(); ++i)
        if (spectrum[i] > spectrum[k])
            k = i;
    // The tiny addend keeps the logarithm finite when a bin is exactly zero.
    const double a = std::log (spectrum[k - 1] + 1e-20), b = std::log (spectrum[k] + 1e-20), c = std::log (spectrum[k + 1] + 1e-20);
    // Vertex of the parabola through three log magnitudes, as an offset in bins from k. With a =
    // -1, b = 0, c = -3 it is 0.5 * 2 / -4 = -0.25: the peak leans towards the louder left
    // neighbour. Three equal values, as silence gives, make 0/0, and the NaN then fails the
    // caller's EXPECT_NEAR.
    const double delta = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) k + delta) * sampleRate / (double) (1 << order);
}

// Largest jump between neighbouring samples for indices from..to-1, used as a measure of clicks.
// The start is raised to 1 because every step looks back one sample, the end is cut to the
// signal's length, and an empty range gives 0.
float largestStep (const std::vector<float>& s, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, s.size()); ++i)
        step = std::max (step, std::abs (s[i] - s[i - 1]));
    return step;
}

double db (double ratio)
{
    // The floor turns a ratio of zero into -600 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (ratio, 1e-30));
}

//==============================================================================
struct PitchCase
{
    int engine;
    int shape;
    // Oversampling factor: the oscillator is prepared at 48 kHz times this, while the frequency
    // stays in Hz and must come out unchanged.
    int factor;
    double frequency;
};

// Holds no state of its own. It is there to give TEST_P its parameter type.
class OscillatorPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (OscillatorPitch, FundamentalIsAtTheSetFrequency)
{
    const auto c = GetParam();
    const double rate = 48000.0 * c.factor;
    auto osc = playing (c.engine, rate, c.frequency, c.shape);
    // The wavetable engine takes its waveform from the position, so it is sent to the saw, whose
    // fundamental is its strongest partial. The other engines stay at 0, where the shape in the
    // case decides.
    const float position = c.engine == 0 ? sawPosition : 0.0f;
    // 2^17 samples, exactly what the order 17 analysis below reads.
    const auto out = renderFull (osc, 1 << 17, position);
    const double measured = peakFrequency (out, rate, 17);
    // The tolerance is relative: 0.055 Hz at 110 Hz, under one cent. An analysis bin at 4x is
    // 192000 / 131072 = 1.46 Hz wide, so the check depends on the interpolation between bins in
    // peakFrequency.
    EXPECT_NEAR (measured, c.frequency, c.frequency * 5e-4) << "engine " << c.engine << " at " << c.factor << "x";
}

// Three factors times three frequencies times six engine and shape pairs give 54 cases. Every
// engine from 0 to 4 appears, and engine 1 appears with two shapes.
std::vector<PitchCase> pitchCases()
{
    std::vector<PitchCase> cases;
    for (int factor : { 1, 2, 4 })
        for (double f : { 110.0, 1234.5, 5000.0 })
        {
            cases.push_back ({ 0, 0, factor, f });
            cases.push_back ({ 1, 0, factor, f });
            cases.push_back ({ 1, 1, factor, f });
            cases.push_back ({ 2, 3, factor, f });
            cases.push_back ({ 3, 2, factor, f });
            cases.push_back ({ 4, 0, factor, f });
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EnginesAndOversampling, OscillatorPitch, ::testing::ValuesIn (pitchCases()));

//==============================================================================
// Everything farther than 32 bins (23 Hz at order 16 and 48 kHz, past the Hann
// window's skirt) from a harmonic is aliasing or interpolation noise; report
// its strongest bin relative to the fundamental.
double worstInharmonicDb (const std::vector<float>& signal, double rate, double fundamental, int order)
{
    const auto spectrum = hannSpectrum (signal, order);
    const double binHz = rate / (double) (1 << order);
    // Must come out at 3 or more, since the loop below subtracts 3 from an unsigned value. The
    // tests' 4186 Hz lands near bin 5715 at 48 kHz.
    const auto fundamentalBin = (size_t) std::lround (fundamental / binHz);
    float reference = 0.0f;
    // Takes the strongest of seven bins, because a fundamental that falls between two bins spreads
    // its level over its neighbours.
    for (size_t i = fundamentalBin - 3; i <= fundamentalBin + 3; ++i)
        reference = std::max (reference, spectrum[i]);

    float worst = 0.0f;
    // The first eight bins are left out so that DC and its window spread do not count as noise.
    for (size_t i = 8; i < spectrum.size(); ++i)
    {
        const double hz = (double) i * binHz;
        // Example at 4186 Hz and 48 kHz: partial 6 lies at 25116 Hz and folds to 22884 Hz. That is
        // 5.47 fundamentals, so the nearest harmonic is 5 at 20930 Hz, 1954 Hz away, and the bin
        // counts as inharmonic.
        const double nearestHarmonic = std::round (hz / fundamental) * fundamental;
        // Harmonic 0 is not accepted as a neighbour, so low-frequency noise below half the
        // fundamental is measured too.
        if (nearestHarmonic > 0.0 && std::abs (hz - nearestHarmonic) < 32.0 * binHz)
            continue;
        worst = std::max (worst, spectrum[i]);
    }
    return db ((double) worst / (double) reference);
}

TEST (OscillatorAliasing, WavetableSawAtAHighNoteFoldsNothingBack)
{
    for (int factor : { 1, 2 })
    {
        // The note stays the same while the rate doubles, so the table level must suit the ratio
        // of the two and not the frequency alone.
        const double rate = 48000.0 * factor;
        const double f = 4186.0; // C8
        auto osc = playing (0, rate, f);
        const auto out = renderFull (osc, 1 << 16, sawPosition);
        EXPECT_LT (worstInharmonicDb (out, rate, f, 16), -70.0) << factor << "x";
    }

    // The measure itself sees folding: the full-band level of the same saw aliases.
    auto naive = playing (0, 48000.0, 4186.0);
    // Overrides the level after playing() has set the frequency. The check counts on rendering to
    // leave the level where it was put.
    naive.mipLevel = WavetableBank::kMipLevelCount - 1;
    const auto folded = renderFull (naive, 1 << 16, sawPosition);
    // A lower limit on purpose: if the measure missed folded partials, the -70 dB checks above
    // would pass for no reason.
    EXPECT_GT (worstInharmonicDb (folded, 48000.0, 4186.0, 16), -40.0);
}

TEST (OscillatorAliasing, AnalyticEnginesLeaveOutPartialsNearNyquist)
{
    // Electric with Sine: partials 2, 3 and 7 must drop out, not fold, at 5 kHz.
    auto osc = playing (3, 48000.0, 5000.0, 3, 1.0f);
    const auto out = renderFull (osc, 1 << 16, 0.0f);
    EXPECT_LT (worstInharmonicDb (out, 48000.0, 5000.0, 16), -70.0);
}

//==============================================================================
TEST (OscillatorWarp, PhaseMapsPerModeAndAmount)
{
    struct Row
    {
        int mode;
        float amount;
        double t;
        double expected;
    };
    // Bend + raises t to the power 1 + 4 * amount: 0.5^5 = 0.03125 at full amount, 0.5^3 = 0.125
    // at half. Bend - mirrors it: 1 - 0.5^5 = 0.96875. Mode 3 at full amount puts the middle of
    // the cycle at t = 0.95, so 0.475 gives 0.25 and 0.975 gives 0.75. Fold stretches t by 1 + 3 *
    // amount and reflects: 0.3 * 4 = 1.2 comes back as 0.8. A NaN amount acts as 0 and an infinite
    // one as 1.
    const Row rows[] = {
        { 0, 1.0f, 0.3, 0.3 },
        { 1, 1.0f, 0.5, 0.03125 },
        { 1, 0.5f, 0.5, 0.125 },
        { 1, 0.0000005f, 0.5, 0.5 },
        { 1, 0.0f, 0.7, 0.7 },
        { 2, 1.0f, 0.5, 0.96875 },
        { 2, 0.25f, 0.75, 0.9375 },
        { 3, 1.0f, 0.475, 0.25 },
        { 3, 1.0f, 0.975, 0.75 },
        { 3, 0.0f, 0.2, 0.2 },
        { 4, 1.0f, 0.475, 0.25 },
        { 4, 1.0f, 0.95, 0.5 },
        { 5, 1.0f, 0.3, 0.8 },
        { 5, 1.0f, 0.5, 0.0 },
        { 5, 1.0f, 0.25, 1.0 },
        { 5, 1.0f / 3.0f, 0.6, 0.8 },
        { 6, 1.0f, 0.3, 0.3 },   // unknown modes are Off
        { -1, 1.0f, 0.3, 0.3 },
        { 1, 7.0f, 0.5, 0.03125 }, // amount limited to 1
        { 1, -2.0f, 0.5, 0.5 },
        { 1, nanF, 0.5, 0.5 },
        { 5, infF, 0.3, 0.8 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (orvel::warpPhaseMap (r.t, r.mode, r.amount), r.expected, 1e-6)
            << "mode " << r.mode << " amount " << r.amount << " t " << r.t;
}

// Bend's power goes through exp2 and log2 instead of pow: across the cycle and
// every exponent it stays within 1e-13 of pow (relative), and the ends of the
// cycle are exact.
TEST (OscillatorWarp, BendStaysWithinAHairOfThePower)
{
    double worst = 0.0;
    for (const float amount : { 0.00001f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f })
    {
        // Runs from just above 1 up to 5. Of the amounts listed, 0.5 and 1.0 give whole exponents,
        // 3 and 5.
        const double exponent = 1.0 + 4.0 * (double) amount;
        for (int i = 0; i <= 100000; ++i)
        {
            // Dividing by a power of two from 2^0 to 2^39 sends many points close to zero, where a
            // logarithm is stretched most. i = 50000 gives 0.5, while i = 50039 gives about
            // 9.1e-13.
            const double t = std::ldexp ((double) i / 100000.0, -(i % 40));
            const double up = std::pow (t, exponent);
            const double down = 1.0 - std::pow (1.0 - t, exponent);
            const double gotUp = orvel::warpPhaseMap (t, 1, amount);
            const double gotDown = orvel::warpPhaseMap (t, 2, amount);
            // Skips t = 0, where the power is 0 and a relative error has no meaning. The ends of
            // the cycle are checked for exact equality further down.
            if (up > 1.0e-300)
                worst = std::max (worst, std::abs (gotUp - up) / up);
            // Absolute here, not relative: near t = 0 this value is the small difference of two
            // numbers close to 1, so the reference itself has few correct digits left.
            ASSERT_LE (std::abs (gotDown - down), 1.0e-13) << "amount " << amount << " t " << t;
        }
        EXPECT_EQ (orvel::warpPhaseMap (0.0, 1, amount), 0.0);
        EXPECT_EQ (orvel::warpPhaseMap (1.0, 1, amount), 1.0);
        EXPECT_EQ (orvel::warpPhaseMap (0.0, 2, amount), 0.0);
        EXPECT_EQ (orvel::warpPhaseMap (1.0, 2, amount), 1.0);
        const double negative = std::pow (-0.25, exponent); // NaN unless the exponent is whole
        const double gotNegative = orvel::warpPhaseMap (-0.25, 1, amount);
        // NaN is unequal to itself, so the case where both sides are NaN is accepted separately.
        // Amount 0.5 gives exponent 3 and (-0.25)^3 = -0.015625, which must match exactly.
        EXPECT_TRUE (gotNegative == negative || (std::isnan (gotNegative) && std::isnan (negative))) << amount;
    }
    EXPECT_LE (worst, 1.0e-13);
}

// Fold takes the remainder of t * stretch by 2 without the library call while
// the product lies in 0..4: every bit must still be the library remainder's,
// at the edges of that range, its both sides of 2, signed zero and outside it.
TEST (OscillatorWarp, FoldGivesTheLibraryRemaindersBits)
{
    // Comparing bits tells -0.0 from 0.0 and lets a NaN equal the same NaN, neither of which == on
    // doubles does. memcpy is the defined way to read them.
    const auto bitsOf = [] (double v)
    {
        uint64_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    // Spells out Fold with std::fmod, which keeps the sign of its first argument, hence the added
    // 2 for negative results. At amount 1, t = 0.6 gives 2.4, remainder 0.4, output 0.4. t = -0.3
    // gives -1.2, then 0.8, output 0.8. NaN and infinite t end as NaN.
    const auto reference = [] (double t, float amount)
    {
        const double stretch = 1.0 + 3.0 * (double) std::min (amount, 1.0f);
        double w = std::fmod (t * stretch, 2.0);
        if (w < 0.0)
            w += 2.0;
        return w <= 1.0 ? w : 2.0 - w;
    };
    // The neighbouring doubles on either side of a value, so that an edge is tested one
    // representable step before and after it.
    const auto below = [] (double v) { return std::nextafter (v, -1.0e300); };
    const auto above = [] (double v) { return std::nextafter (v, 1.0e300); };
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const float amount : { 0.00001f, 0.25f, 1.0f / 3.0f, 0.5f, 0.999f, 1.0f })
    {
        const double stretch = 1.0 + 3.0 * (double) amount;
        // The quotients by stretch put the product at 1, 2 and 4: the fold's turning point, the
        // wrap of the remainder and the end of the range handled without the library. The
        // negative, huge and non-finite entries lie outside that range.
        std::vector<double> ts { 0.0, -0.0, 4.9e-324, 0.25, 0.5, 1.0 / stretch, 2.0 / stretch, below (2.0 / stretch),
                                 above (2.0 / stretch), 4.0 / stretch, below (4.0 / stretch), above (4.0 / stretch),
                                 below (1.0), 1.0, 1.5, -0.3, -4.9e-324, 7.9, 1.0e300, -1.0e300, inf, -inf,
                                 std::numeric_limits<double>::quiet_NaN() };
        // An even grid over the cycle, nudged by 0 to 6e-7 so that many points are not short
        // binary fractions, whose products would round too kindly.
        for (int k = 0; k < 4096; ++k)
            ts.push_back ((double) k / 4096.0 + 1.0e-7 * (double) (k % 7));
        // Built once per amount and applied to many phases. The free function is checked beside
        // it, so that both ways in give the same bits.
        const orvel::PhaseWarp warp (5, amount);
        for (const double t : ts)
        {
            const double want = reference (t, amount);
            ASSERT_EQ (bitsOf (warp.apply (t)), bitsOf (want)) << "amount " << amount << " t " << t;
            ASSERT_EQ (bitsOf (orvel::warpPhaseMap (t, 5, amount)), bitsOf (want)) << "amount " << amount << " t " << t;
        }
    }
}

TEST (OscillatorWarp, WavetableReadsAtTheWarpedPhaseButFmIgnoresWarp)
{
    const auto bank = WavetableBank::factoryCore();
    auto osc = playing (0, 48000.0, 300.0);
    for (int i = 0; i < 500; ++i)
    {
        // Read before rendering, because renderSample moves the phase on and the sample belongs to
        // the phase before that step.
        const double t = osc.phase;
        const float y = osc.renderSample (sawPosition, 0.0, 1, 0.6f, 0.0f);
        // Rebuilds the sample from the bank by hand, with the warp applied to the phase first.
        // This fixes the order: warp, then table read.
        const float expected = bank->sample (osc.mipLevel, orvel::warpPhaseMap (t, 1, 0.6f), sawPosition);
        ASSERT_NEAR (y, expected, 1e-6f) << i;
    }

    // Two equal FM oscillators, one given Fold at full amount. Exact equality shows that the warp
    // arguments have no effect on this engine.
    auto plain = playing (4, 48000.0, 300.0);
    auto warped = playing (4, 48000.0, 300.0);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (plain.renderSample (0.3f, 0.0, 0, 0.0f, 0.0f), warped.renderSample (0.3f, 0.0, 5, 1.0f, 0.0f)) << i;
}

//==============================================================================
TEST (OscillatorDrift, IncrementStaysWithinTheDriftAndUsesIt)
{
    constexpr double rate = 48000.0;
    constexpr double f = 440.0;
    const double base = f / rate;

    for (float drift : { 0.0f, 3.0f, 12.0f })
    {
        auto osc = playing (1, rate, f, 3, 0.35f, drift);
        // Bound on the relative change of the phase increment. A drift of 12 gives 0.00693, so a
        // step may range from about 0.99307 to 1.00693 times the base.
        const double bound = (double) drift * 0.00057762265;
        double worst = 0.0;
        // A full minute of samples, because the drift moves slowly and the lower limit below needs
        // it to come near its extremes.
        for (int i = 0; i < 60 * 48000; ++i)
        {
            const double before = osc.phase;
            osc.renderSample (0.0f, 0.0, 0, 0.0f, 0.0f);
            double step = osc.phase - before;
            // Undoes the wrap at the end of a cycle: from 0.995 to 0.004 the difference is -0.991,
            // and adding 1 gives the true step of 0.009.
            if (step < 0.0)
                step += 1.0;
            worst = std::max (worst, std::abs (step / base - 1.0));
        }
        EXPECT_LE (worst, bound + 1e-9) << drift;
        // Without this lower limit an oscillator that ignored drift would pass. For a drift of 0
        // both limits collapse to about zero, so the pitch must be steady.
        EXPECT_GE (worst, 0.7 * bound) << drift;
    }
}

TEST (OscillatorDrift, ModulationIsClampedToTwelveCentsAndFallsBackOnNaN)
{
    auto osc = playing (0, 48000.0, 440.0, 0, 0.35f, 10.0f);
    // The configured drift of 10 plus 5 passes the upper limit and must stop at 12. Character 0.35
    // minus 2 passes the lower limit and must stop at 0.
    osc.driftModulation = 5.0f;
    osc.characterModulation = -2.0f;
    osc.updateModulationTargets();
    EXPECT_FLOAT_EQ (osc.targetDrift, 12.0f);
    EXPECT_FLOAT_EQ (osc.targetCharacter, 0.0f);

    // With modulation that is not finite, the targets must return to the configured 10 and 0.35,
    // not stay at the limits reached above.
    osc.driftModulation = nanF;
    osc.characterModulation = infF;
    osc.updateModulationTargets();
    EXPECT_FLOAT_EQ (osc.targetDrift, 10.0f);
    EXPECT_FLOAT_EQ (osc.targetCharacter, 0.35f);
}

TEST (OscillatorDrift, GlideToNoDriftEndsExactlyAtZero)
{
    // The voice takes its cheap plain read only once the drift is exactly 0.
    auto osc = playing (0, 48000.0, 440.0, 0, 0.35f, 12.0f);
    // Configuring a sounding oscillator moves the target while the current drift still has to
    // travel from 12 down to 0.
    osc.configure (engineSettings (0, 0, 0.35f, 0.0f), FmSettings {});
    renderFull (osc, 48000, sinePosition);
    // Exact equality is intended. A glide that just kept coming closer to zero would fail here.
    EXPECT_EQ (osc.currentDrift, 0.0f);
}

//==============================================================================
TEST (OscillatorEngineSwitch, OutputContinuesAndConvergesWithoutAClick)
{
    constexpr double rate = 48000.0;
    constexpr double f = 220.0;
    // At 220 Hz, sample 4855 is 22.25 cycles in, a quarter of a cycle past a zero crossing.
    const int switchAt = 4800 + 55; // near a peak of the sine: the largest gap

    // Before: Electric playing a sine. After: the Wavetable sine half a cycle
    // away, so the two engines disagree by up to ~1.7 at the switch.
    auto osc = playing (3, rate, f, 3, 0.0f);
    auto reference = playing (0, rate, f);
    std::vector<float> out, ref;
    for (int i = 0; i < 30000; ++i)
    {
        if (i == switchAt)
            osc.configure (engineSettings (0), FmSettings {});
        // Half a cycle of offset starts with the switch. The reference has it from the first
        // sample, so from the switch on it shows what the new engine would play with no
        // transition.
        const double offset = i >= switchAt ? 0.5 : 0.0;
        out.push_back (osc.renderSample (sinePosition, offset, 0, 0.0f, 0.0f));
        ref.push_back (reference.renderSample (sinePosition, 0.5, 0, 0.0f, 0.0f));
    }

    // The steepest step either sine makes on its own. The first 100 samples are left out to keep
    // the start of the note from raising the limit.
    const float steadyStep = std::max (largestStep (out, 100, (size_t) switchAt), largestStep (ref, 100, 30000));
    const float gapAtSwitch = std::abs (out[(size_t) switchAt - 1] - ref[(size_t) switchAt]);
    // Makes sure there is a real gap to hide. With a small one the click check below would prove
    // nothing.
    ASSERT_GT (gapAtSwitch, 1.0f);
    EXPECT_LT (largestStep (out, (size_t) switchAt - 100, (size_t) switchAt + 4800), 1.5f * steadyStep);

    // The remaining offset decays with a 15 ms time constant.
    const float d0 = out[(size_t) switchAt] - ref[(size_t) switchAt];
    // 15 ms at 48 kHz is 720 samples, after which e^-1 = 0.368 of the first difference should
    // remain.
    const float d15 = out[(size_t) switchAt + 720] - ref[(size_t) switchAt + 720];
    EXPECT_NEAR (d15 / d0, std::exp (-1.0f), 0.02f);
    // The render ends 25145 samples after the switch, about 35 time constants, so the transition
    // has faded far below this tolerance.
    EXPECT_NEAR (out.back(), ref.back(), 1e-6f);
}

TEST (OscillatorEngineSwitch, EnteringFmPlaysWhileHeldAndReleasesWhenNot)
{
    for (bool held : { true, false })
    {
        auto osc = playing (1, 48000.0, 220.0);
        // Released while another engine plays. The oscillator has to remember this, since the
        // switch into FM comes afterwards and must not start a sounding note.
        if (! held)
            osc.noteOff();
        osc.configure (engineSettings (4), FmSettings {});
        // One second passes before measuring, so that a released note's envelopes and the switch's
        // own transition have died away.
        renderFull (osc, 48000, 0.0f);
        const auto tail = renderFull (osc, 4800, 0.0f);
        float peak = 0.0f;
        for (float v : tail)
            peak = std::max (peak, std::abs (v));
        if (held)
            EXPECT_GT (peak, 0.3f);
        else
            EXPECT_LT (peak, 1e-6f);
    }
}

//==============================================================================
TEST (OscillatorCharacter, PositionMorphsThroughTheFourShapesInOrder)
{
    // Vintage with Character 0 plays 0.92 x the morphed shape. 187.5 Hz is a whole
    // FFT bin at 48 kHz, so harmonic magnitudes read off exactly.
    struct Row
    {
        int shape;
        float position;
        // The ratios make the second and third harmonic independent of level, so they identify the
        // shape while h1 checks the gain.
        double h1, h2, h3; // h1 absolute, h2 and h3 relative to it
    };
    constexpr double pi = juce::MathConstants<double>::pi;
    const double pulseWidth = 0.1; // Character 0
    // Fourier amplitude of harmonic n for a pulse between -1 and 1. At width 0.1: 4/pi * sin(18
    // degrees) = 0.393 for the first and 0.374 for the second, a ratio of 0.951.
    const auto pulseHarmonic = [&] (int n) { return 4.0 / (pi * n) * std::sin (pi * n * pulseWidth); };
    // Each third of the position moves one shape onward and wraps after the last. From shape 3,
    // position 1/3 reaches shape 0, the saw, and 2/3 reaches shape 1, the pulse. From shape 1, 1/3
    // reaches the triangle.
    const Row rows[] = {
        { 0, 0.0f, 2.0 / pi, 0.5, 1.0 / 3.0 },        // saw
        { 3, 1.0f / 3.0f, 2.0 / pi, 0.5, 1.0 / 3.0 }, // the shape after Sine wraps to saw
        { 3, 2.0f / 3.0f, pulseHarmonic (1), pulseHarmonic (2) / pulseHarmonic (1), pulseHarmonic (3) / pulseHarmonic (1) },
        { 1, 1.0f / 3.0f, 8.0 / (pi * pi), 0.0, 1.0 / 9.0 }, // triangle
        { 0, 1.0f, 1.0, 0.0, 0.0 },                          // the fourth shape: sine
    };
    constexpr int order = 16;
    constexpr int n = 1 << order;
    // 48000 / 65536 = 0.732 Hz per bin, and 187.5 / 0.732421875 = 256 exactly. Harmonics then sit
    // at whole multiples of this index and no window is needed.
    const size_t bin = 256; // 187.5 Hz
    for (const auto& r : rows)
    {
        auto osc = playing (1, 48000.0, 187.5, r.shape, 0.0f);
        renderFull (osc, 48000, r.position); // lets the position glide settle
        const auto signal = renderFull (osc, n, r.position);
        std::vector<float> data ((size_t) (2 * n), 0.0f);
        std::copy (signal.begin(), signal.end(), data.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        const double h1 = data[bin];
        // A sine of amplitude A shows up as A * n / 2 in this transform, so dividing by n / 2
        // gives back the amplitude. For the saw that is 0.92 * 2/pi = 0.586.
        EXPECT_NEAR (h1 / (n / 2.0), 0.92 * r.h1, 0.01) << r.shape << " @ " << r.position;
        EXPECT_NEAR (data[2 * bin] / h1, r.h2, 0.01) << r.shape << " @ " << r.position;
        EXPECT_NEAR (data[3 * bin] / h1, r.h3, 0.01) << r.shape << " @ " << r.position;
    }
}

//==============================================================================
TEST (OscillatorPaths, PlainAndWarpedReadsMatchTheFullPath)
{
    // Two pairs, each starting equal: one with drift and a warp, one with neither. In each pair
    // one member takes renderSample and the other the shorter route.
    auto full = playing (0, 48000.0, 330.0, 0, 0.35f, 7.0f);
    auto warped = playing (0, 48000.0, 330.0, 0, 0.35f, 7.0f);
    auto plainFull = playing (0, 48000.0, 330.0);
    auto plain = playing (0, 48000.0, 330.0);
    for (int i = 0; i < 20000; ++i)
    {
        // The position rests at 0.4, jumps to 0.5 at sample 10000 and then climbs towards 1, which
        // covers a settled position, a sudden change and a continuing glide.
        const float position = i < 10000 ? 0.4f : (float) i / 20000.0f;
        ASSERT_EQ (full.renderSample (position, 0.1, 3, 0.4f, 0.0f), warped.renderWarpedWavetableSample (position, 0.1, 3, 0.4f));
        ASSERT_EQ (plainFull.renderSample (position, 0.2, 0, 0.0f, 0.0f), plain.renderWavetableSample (position, 0.2));
    }
}

TEST (OscillatorPaths, WithoutABankTheWavetableIsSilentAndStill)
{
    Oscillator osc;
    osc.prepare (48000.0, nullptr);
    osc.setFrequency (440.0);
    osc.resetPhase (0.25);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (osc.renderSample (0.5f, 0.0, 1, 1.0f, 0.0f), 0.0f);
    // The phase must not move without a bank, so it is still exactly where resetPhase put it.
    EXPECT_EQ (osc.phase, 0.25);
}

TEST (OscillatorPaths, ANewBankIsReadAtOnceAtAnUnchangedPosition)
{
    // Fewer frames than Factory Core: a stale location would read past this bank.
    std::vector<float> third (2048);
    for (size_t i = 0; i < third.size(); ++i)
        third[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 3.0 * (double) i / 2048.0);
    const auto thirds = WavetableBank::fromFrames ({ third }, "Thirds");
    // An ASSERT, because the pointer is used below and a null one has to end the test here.
    ASSERT_NE (thirds, nullptr);

    auto osc = playing (0, 48000.0, 100.0);
    renderFull (osc, 100, 1.0f); // caches the square at the end of the table
    osc.prepare (48000.0, thirds.get());
    for (int i = 0; i < 100; ++i)
    {
        // The phase carries on across prepare(), so the expected value is taken at the phase the
        // oscillator has now.
        const double t = osc.phase;
        ASSERT_EQ (osc.renderWavetableSample (1.0f, 0.0), thirds->sample (osc.mipLevel, t, 1.0f)) << i;
    }
}

//==============================================================================
TEST (OscillatorRobustness, NonFiniteFrequencyNeverReachesThePhase)
{
    struct Row
    {
        double in;
        double frequency;
    };
    // NaN, infinities and negative values become 0, a huge finite value stops at the maximum, and
    // an ordinary one passes through unchanged.
    const Row rows[] = { { nanD, 0.0 }, { infD, 0.0 }, { -infD, 0.0 }, { -5.0, 0.0 }, { 1e300, Oscillator::maximumFrequency }, { 261.5, 261.5 } };
    for (const auto& r : rows)
    {
        for (int engine = 0; engine <= 4; ++engine)
        {
            // Full drift is on, so a bad frequency would also meet the drift's calculation on its
            // way to the phase.
            auto osc = playing (engine, 48000.0, 440.0, 0, 0.35f, 12.0f);
            osc.setFrequency (r.in);
            EXPECT_EQ (osc.frequency, r.frequency);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (osc.renderSample (0.5f, 0.0, 5, 0.5f, 0.0f)));
            EXPECT_TRUE (osc.phase >= 0.0 && osc.phase < 1.0) << engine;
        }
    }

    Oscillator osc;
    // A rate that is not a number is replaced by 44100, while a finite one that is too low is
    // raised to 1.
    osc.prepare (nanD, WavetableBank::factoryCore());
    EXPECT_EQ (osc.sampleRate, 44100.0);
    osc.prepare (-3.0, WavetableBank::factoryCore());
    EXPECT_EQ (osc.sampleRate, 1.0);
    // A phase that is not finite becomes 0. A finite one is wrapped into the cycle, so -0.25 lands
    // on 0.75.
    osc.resetPhase (infD);
    EXPECT_EQ (osc.phase, 0.0);
    osc.resetPhase (-0.25);
    EXPECT_EQ (osc.phase, 0.75);
}

TEST (OscillatorRobustness, FuzzedSettingsAndInputsGiveFiniteBoundedOutput)
{
    // A fixed seed, so that a failing round number can be reached again. One oscillator lives
    // through every round, so odd states build up from round to round.
    std::mt19937 random (20240611);
    const float specials[] = { nanF, infF, -infF, 0.0f, -1.0f, 1.0e30f, -1.0e30f, 1.0e-40f, 0.5f, 3.0f };
    // One draw in three is an ordinary value from -2 to 20, the others come from the list of
    // special ones. 1.0e-40f is a subnormal float.
    const auto anyFloat = [&]
    {
        if (random() % 3 == 0)
            return std::uniform_real_distribution<float> (-2.0f, 20.0f) (random);
        return specials[random() % std::size (specials)];
    };
    const int ints[] = { std::numeric_limits<int>::min(), -1, 0, 1, 2, 3, 4, 5, 6, std::numeric_limits<int>::max() };
    const auto anyInt = [&] { return ints[random() % std::size (ints)]; };
    const auto bank = WavetableBank::factoryCore();

    Oscillator osc;
    osc.prepare (48000.0, bank);
    for (int round = 0; round < 3000; ++round)
    {
        // Changes one thing per round, or resets through the default case. Several rounds together
        // bring about call orders no normal caller would use.
        switch (random() % 8)
        {
            case 0:
            {
                const double rates[] = { nanD, infD, 0.0, 44100.0, 192000.0, 1.0e12 };
                // One prepare in four takes the bank away, so later rounds also run without one
                // until another prepare brings it back.
                osc.prepare (rates[random() % std::size (rates)], random() % 4 == 0 ? nullptr : bank.get());
                break;
            }
            case 1:
            {
                FmSettings fm;
                fm.algorithm = anyInt();
                fm.index = anyFloat();
                fm.feedback = anyFloat();
                for (auto& op : fm.operators)
                    op = { anyFloat(), anyFloat(), anyFloat(), anyFloat(), anyFloat(), anyFloat() };
                osc.configure (engineSettings (anyInt(), anyInt(), anyFloat(), anyFloat()), fm);
                break;
            }
            case 2: osc.setFrequency ((double) anyFloat() * 1000.0); break;
            case 3: osc.noteOn (random() % 2 == 0); break;
            case 4: osc.noteOff(); break;
            case 5:
                // The voice writes these directly.
                osc.characterModulation = anyFloat();
                osc.driftModulation = anyFloat();
                osc.updateModulationTargets();
                // Written after updateModulationTargets(), so these raw values stay in place for
                // the render below instead of being replaced by limited ones.
                osc.targetCharacter = anyFloat();
                osc.targetDrift = anyFloat();
                break;
            case 6: osc.resetPhase ((double) anyFloat()); break;
            default: osc.reset(); break;
        }

        const float position = anyFloat();
        const double offset = (double) anyFloat();
        const int warpMode = anyInt();
        const float warpAmount = anyFloat();
        const float fmModulation = anyFloat();
        for (int i = 0; i < 64; ++i)
        {
            // Both routes take turns on one oscillator, whatever engine is set, so the second must
            // cope with engines other than the wavetable and leave state the first can continue
            // from.
            const float y = (i & 1) != 0 ? osc.renderSample (position, offset, warpMode, warpAmount, fmModulation)
                                         : osc.renderWarpedWavetableSample (position, offset, warpMode, warpAmount, fmModulation);
            ASSERT_TRUE (std::isfinite (y)) << "round " << round;
            ASSERT_LT (std::abs (y), 8.0f) << "round " << round;
            // Decaying filters and envelopes tend to drift into subnormal numbers, which many
            // processors handle very slowly.
            ASSERT_NE (std::fpclassify (y), FP_SUBNORMAL) << "round " << round;
        }
        ASSERT_TRUE (osc.phase >= 0.0 && osc.phase < 1.0) << "round " << round;
    }
}

TEST (OscillatorDeterminism, SameCallsGiveTheSameSamples)
{
    FmSettings fm;
    fm.algorithm = 0;
    fm.feedback = 0.6f;
    // Builds a fresh oscillator on each call, so equal results mean that no state is shared
    // between instances or left over from an earlier run.
    const auto run = [&] (int engine)
    {
        Oscillator osc;
        osc.prepare (96000.0, WavetableBank::factoryCore());
        osc.configure (engineSettings (engine, 1, 0.7f, 9.0f), fm);
        osc.setFrequency (523.25);
        osc.resetPhase (0.37);
        osc.noteOn (true);
        return renderN (20000, [&] { return osc.renderSample (0.45f, 0.01, 2, 0.3f, 0.2f); });
    };
    // Compares whole vectors by value, so a NaN in the output would fail as well.
    for (int engine = 0; engine <= 4; ++engine)
        EXPECT_EQ (run (engine), run (engine)) << engine;
}

TEST (OscillatorTables, SineTableIsOneCycleWithAGuardEntry)
{
    for (size_t k = 0; k < 2048; ++k)
        ASSERT_NEAR (orvel::sineTable[k], std::sin (juce::MathConstants<double>::twoPi * (double) k / 2048.0), 1e-7) << k;
    // 512 is a quarter of 2048, where the sine must be exactly 1. Entry 2048 repeats entry 0, so
    // interpolation from the last entry can read its neighbour without wrapping the index.
    EXPECT_EQ (orvel::sineTable[512], 1.0f);
    EXPECT_EQ (orvel::sineTable[2048], 0.0f);
    EXPECT_NEAR (orvel::tableSine (0.125), std::sqrt (0.5), 1e-6);
    // The argument counts cycles and may be negative: -0.75 is the same place as 0.25, the top of
    // the sine.
    EXPECT_NEAR (orvel::tableSine (-0.75), 1.0, 1e-6);
    EXPECT_EQ (orvel::tableSine (nanD), 0.0f);
    EXPECT_EQ (orvel::tableSine (infD), 0.0f);
}
} // namespace

// A silent sub only advances; when it is heard again it must be in the phase
// and drift a rendering oscillator would have reached.
TEST (OscillatorSkip, SkippedSamplesLeaveTheSameStateAsRenderedOnes)
{
    for (const float drift : { 0.0f, 7.5f })
    {
        SCOPED_TRACE (drift);
        auto rendered = playing (Oscillator::engineWavetable, 96000.0, 329.6, 0, 0.35f, drift);
        auto skipped = playing (Oscillator::engineWavetable, 96000.0, 329.6, 0, 0.35f, drift);
        for (int i = 0; i < 50000; ++i)
        {
            const float value = rendered.renderWavetableSample (sawPosition, 0.0);
            // Renders on both at samples 0, 1009, 2018 and so on, 50 times in all. The exact match
            // there proves that the skips in between kept phase, drift and position in step.
            if (i % 1009 == 0)
            {
                ASSERT_EQ (skipped.renderWavetableSample (sawPosition, 0.0), value) << "sample " << i;
            }
            else
            {
                skipped.skipWavetableSample (sawPosition);
                ASSERT_EQ (skipped.wrapped, rendered.wrapped) << "sample " << i;
            }
        }
    }
}

// Any engine skipped while nobody hears it: drift, glides, phase and the FM
// operators' envelopes, glides and phases move on exactly as renders move
// them, so that reads resume in step. Only the FM chain's memory (its
// feedback and DC follower) took silence; it settles back within a moment.
TEST (OscillatorSkip, EveryEngineSkipsIntoTheStateARenderReaches)
{
    for (int engine = 0; engine <= Oscillator::engineFm; ++engine)
    {
        SCOPED_TRACE (engine);
        FmSettings fm;
        fm.feedback = 0.3f;
        // A slow attack keeps this operator's envelope moving for the first 2400 samples, so a
        // skip that did not advance it would show.
        fm.operators[1].attackSeconds = 0.05f;
        auto rendered = playing (engine, 48000.0, 220.0, 1, 0.5f, 6.0f);
        auto skipped = playing (engine, 48000.0, 220.0, 1, 0.5f, 6.0f);
        for (auto* osc : { &rendered, &skipped })
        {
            // playing() used default FM settings, so these go in now, on both oscillators alike.
            osc->configure (engineSettings (engine, 1, 0.5f, 6.0f), fm);
            osc->noteOn (true);
            osc->characterModulation = 0.3f; // the character glides
            osc->updateModulationTargets();
        }
        for (int i = 0; i < 20000; ++i)
        {
            // Integer division makes the position step through 0.2, 0.3, 0.4, 0.5 and 0.6, with a
            // new step every 4000 samples.
            const float position = 0.2f + 0.5f * (float) (i / 4000) / 5.0f; // moves in steps: the position glides
            rendered.renderSample (position, 0.1, 1, 0.4f, 0.2f);
            skipped.skipSample (position, 1, 0.4f, 0.2f);
            if (i == 15000) // released in the middle of a decay: it starts from the level reached
            {
                rendered.noteOff();
                skipped.noteOff();
            }
        }
        ASSERT_EQ (skipped.phase, rendered.phase);
        ASSERT_EQ (skipped.wrapped, rendered.wrapped);
        ASSERT_EQ (skipped.driftPhaseA, rendered.driftPhaseA);
        ASSERT_EQ (skipped.currentCharacter, rendered.currentCharacter);
        ASSERT_EQ (skipped.currentDrift, rendered.currentDrift);
        ASSERT_EQ (skipped.smoothedPosition, rendered.smoothedPosition);
        // A skipped sample counts as silence, so the stored output is 0 even though the rendered
        // twin has a real one.
        ASSERT_EQ (skipped.lastOutput, 0.0f);
        if (engine == Oscillator::engineFm)
        {
            ASSERT_EQ (skipped.fm.operatorPhase, rendered.fm.operatorPhase);
            ASSERT_EQ (skipped.fm.amount, rendered.fm.amount);
            ASSERT_EQ (skipped.fm.level, rendered.fm.level);
            // process() moves an envelope on by one sample. It is called on both sides, so the two
            // stay in step for the renders below.
            for (size_t k = 0; k < 4; ++k)
                ASSERT_EQ (skipped.fm.envelopes[k].process(), rendered.fm.envelopes[k].process());
            ASSERT_EQ (skipped.fm.operatorOutput, (std::array<float, 4> {}));
        }

        float late = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float d = std::abs (skipped.renderSample (0.7f, 0.1, 1, 0.4f, 0.2f) - rendered.renderSample (0.7f, 0.1, 1, 0.4f, 0.2f));
            if (engine != Oscillator::engineFm)
            {
                // Engines other than FM must match exactly from the first sample after the skips.
                // FM is given half a second, and then the difference must be inaudibly small.
                ASSERT_EQ (d, 0.0f) << "sample " << i;
            }
            if (i >= 24000)
                late = std::max (late, d);
        }
        EXPECT_LT (late, 1.0e-4f);
    }
}

// An FM group gives each member renderSample's samples and leaves it in the
// same state: members at different pitches, phases and drifts, with phase
// offsets (one not finite), a moving position, a member that switches into FM
// (its click-free jump pending), and a group with a member of another engine.
TEST (OscillatorFmGroup, EachMemberMatchesItsOwnRenderSample)
{
    struct Case
    {
        const char* name;
        int otherEngine; // the last member's engine
        bool withOffsets;
    };
    for (const Case c : { Case { "all FM, offsets", Oscillator::engineFm, true },
                          Case { "all FM, no offsets", Oscillator::engineFm, false },
                          Case { "one Electric", Oscillator::engineElectric, true } })
    {
        SCOPED_TRACE (c.name);
        constexpr int size = 6;
        FmSettings fm;
        fm.algorithm = 3;
        fm.index = 0.6f;
        fm.feedback = 0.4f;
        std::vector<Oscillator> alone, grouped;
        for (int k = 0; k < size; ++k)
        {
            const int engine = k == size - 1 ? c.otherEngine : Oscillator::engineFm;
            // Member 2 starts as Vintage and is configured to FM two lines down, which leaves its
            // transition pending when the group first renders.
            auto osc = playing (k == 2 ? Oscillator::engineVintage : engine, 96000.0, 110.0 * (double) (k + 1), 0, 0.5f,
                                k % 3 == 0 ? 0.0f : 6.0f);
            osc.configure (engineSettings (engine, 0, 0.5f, k % 3 == 0 ? 0.0f : 6.0f), fm);
            osc.resetPhase (0.13 * (double) k);
            // Both lists receive copies of the same prepared oscillator, so a later difference can
            // come from the rendering alone.
            alone.push_back (osc);
            grouped.push_back (osc);
        }
        // Pointers are taken after the vector is full, because push_back may move its elements and
        // leave earlier pointers dangling.
        std::vector<Oscillator*> members;
        for (auto& osc : grouped)
            members.push_back (&osc);

        for (int i = 0; i < 5000; ++i)
        {
            const float position = (float) (i % 1000) / 1000.0f;
            // Switches between no modulation and 0.2 during the run, so the index has to change in
            // both directions.
            const float modulation = i % 700 < 200 ? 0.0f : 0.2f;
            std::array<double, size> offsets {};
            for (size_t k = 0; k < offsets.size(); ++k)
                offsets[k] = 0.3 * std::sin (0.002 * (double) i + (double) k);
            if (i == 2000)
                offsets[1] = nanD;
            std::array<float, size> got {};
            // A null offsets pointer stands for no offsets and must give what an offset of 0.0
            // gives in the single call below.
            Oscillator::renderFmGroup (members.data(), size, position, c.withOffsets ? offsets.data() : nullptr, 4, 0.5f,
                                       modulation, got.data());
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                const float want = alone[k].renderSample (position, c.withOffsets ? offsets[k] : 0.0, 4, 0.5f, modulation);
                // Compares bytes, so a sample that differs in the last bit or in the sign of zero
                // fails.
                ASSERT_EQ (std::memcmp (&got[k], &want, sizeof want), 0) << "member " << k << ", sample " << i;
                ASSERT_EQ (grouped[k].phase, alone[k].phase);
                ASSERT_EQ (grouped[k].wrapped, alone[k].wrapped);
            }
        }
    }
}

// Members of several slots in one FM group: each with its slot's own bank
// settings (algorithms that differ, so no one algorithm serves the group, or
// the same one), its own position, phase offset and FM index modulation. Each
// gives renderSample's samples, and a group larger than one slot's unison is
// taken whole.
TEST (OscillatorFmGroup, MembersOfSeveralSlotsMatchTheirOwnRenderSample)
{
    for (const bool oneAlgorithm : { false, true })
    {
        SCOPED_TRACE (oneAlgorithm ? "one algorithm" : "three algorithms");
        constexpr int slots = 3;
        constexpr int unison = 7;
        constexpr int size = slots * unison;
        // 3 slots of 7 make 21 members, which must fit the FM bank's largest group.
        static_assert (size <= orvel::FmOperatorBank::maxGroup);
        std::vector<Oscillator> alone, grouped;
        for (int k = 0; k < size; ++k)
        {
            const int slot = k / unison;
            FmSettings fm;
            // Either algorithm 1 for everyone, or 0, 2 and 4 for the three slots.
            fm.algorithm = oneAlgorithm ? 1 : 2 * slot;
            fm.index = 0.3f + 0.2f * (float) slot;
            fm.feedback = 0.25f * (float) slot;
            fm.operators[2].ratio = 1.5f + (float) slot;
            fm.operators[1].attackSeconds = 0.002f * (float) (slot + 1);
            auto osc = playing (Oscillator::engineFm, 96000.0, 90.0 * (double) (slot + 1) * (1.0 + 0.01 * (double) k),
                                0, 0.5f, k % 2 == 0 ? 0.0f : 5.0f);
            osc.configure (engineSettings (Oscillator::engineFm, 0, 0.5f, k % 2 == 0 ? 0.0f : 5.0f), fm);
            osc.resetPhase (0.07 * (double) k);
            alone.push_back (osc);
            grouped.push_back (osc);
        }
        std::vector<Oscillator*> members;
        for (auto& osc : grouped)
            members.push_back (&osc);

        for (int i = 0; i < 3000; ++i)
        {
            std::array<float, size> positions {}, modulations {}, got {};
            std::array<double, size> offsets {};
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                const auto slot = (double) (k / unison);
                positions[k] = (float) (0.5 + 0.5 * std::sin (0.001 * (double) i + slot));
                // Each member is shifted by 50 samples against the one before, so a single call
                // often holds some members with modulation and some without.
                modulations[k] = (i + (int) k * 50) % 800 < 300 ? 0.0f : 0.3f - 0.1f * (float) slot;
                // Members of the first slot have phase offsets and the rest pass 0.0, so both
                // kinds meet in one call.
                offsets[k] = slot == 0.0 ? 0.2 * std::sin (0.003 * (double) i + (double) k) : 0.0;
            }
            if (i == 1200)
            {
                // One bad offset and one bad modulation, in different members and for one sample.
                // The others must come through untouched.
                offsets[3] = nanD;
                modulations[size - 1] = std::numeric_limits<float>::quiet_NaN();
            }
            Oscillator::renderFmMembers (members.data(), size, positions.data(), offsets.data(), modulations.data(), got.data());
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                // The group call takes no warp, and this call passes none. FM ignores warp anyway.
                const float want = alone[k].renderSample (positions[k], offsets[k], 0, 0.0f, modulations[k]);
                ASSERT_EQ (std::memcmp (&got[k], &want, sizeof want), 0) << "member " << k << ", sample " << i;
                ASSERT_EQ (grouped[k].phase, alone[k].phase);
            }
        }
    }
}

// An analytic group gives each member renderSample's samples and leaves it in
// the same state, for each analytic engine under each warp: members at
// different pitches, phases, shapes, characters and drifts, a character glide
// under way, phase offsets (one not finite), a moving position, a member whose
// engine changes mid-run (its click-free jump), and a group with a Wavetable
// member, which renders as renderSample does.
TEST (OscillatorCharacterGroup, EachMemberMatchesItsOwnRenderSample)
{
    struct Case
    {
        const char* name;
        int engine;
        int warpMode;
        float warpAmount;
        bool withOffsets;
        int lastEngine; // the last member's engine
    };
    for (const Case c : { Case { "Vintage, no warp", Oscillator::engineVintage, 0, 0.0f, true, Oscillator::engineVintage },
                          Case { "Vintage, Bend +", Oscillator::engineVintage, 1, 0.6f, false, Oscillator::engineVintage },
                          Case { "Hard Digital, Asym", Oscillator::engineHardDigital, 3, 0.4f, true, Oscillator::engineHardDigital },
                          Case { "Hard Digital, Bend -", Oscillator::engineHardDigital, 2, 0.8f, true, Oscillator::engineHardDigital },
                          Case { "Electric, Fold", Oscillator::engineElectric, 5, 0.7f, true, Oscillator::engineElectric },
                          Case { "Electric, PWM", Oscillator::engineElectric, 4, 0.3f, false, Oscillator::engineElectric },
                          Case { "one Wavetable", Oscillator::engineElectric, 1, 0.5f, true, Oscillator::engineWavetable } })
    {
        SCOPED_TRACE (c.name);
        constexpr int size = 6;
        std::vector<Oscillator> alone, grouped;
        for (int k = 0; k < size; ++k)
        {
            const int engine = k == size - 1 ? c.lastEngine : c.engine;
            const float drift = k % 3 == 0 ? 0.0f : 6.0f;
            // Pitches run from 58 to 333 Hz, shapes go round all four and characters rise from 0
            // to 1 in steps of 0.2.
            auto osc = playing (engine, 96000.0, 55.0 * (double) (k + 1) + 3.0, k % 4, 0.2f * (float) k, drift);
            osc.resetPhase (0.17 * (double) k);
            alone.push_back (osc);
            grouped.push_back (osc);
        }
        std::vector<Oscillator*> members;
        for (auto& osc : grouped)
            members.push_back (&osc);

        double energy = 0.0;
        for (int i = 0; i < 6000; ++i)
        {
            // Applied to both lists before the same sample, so the glide starts together. Member 1
            // heads for a character of 0.7.
            if (i == 1000)
                for (auto* list : { &alone, &grouped })
                {
                    (*list)[1].characterModulation = 0.5f;
                    (*list)[1].updateModulationTargets();
                }
            if (i == 2500)
                for (auto* list : { &alone, &grouped })
                    (*list)[2].configure (engineSettings (c.engine == Oscillator::engineVintage ? Oscillator::engineElectric
                                                                                                : Oscillator::engineVintage,
                                                          1, 0.6f, 2.0f),
                                          FmSettings {});
            const float position = (float) (i % 1500) / 1500.0f;
            std::array<double, size> offsets {};
            for (size_t k = 0; k < offsets.size(); ++k)
                offsets[k] = 0.4 * std::sin (0.003 * (double) i + (double) k);
            if (i == 3000)
                offsets[3] = nanD;
            std::array<float, size> got {};
            Oscillator::renderCharacterGroup (members.data(), size, position, c.withOffsets ? offsets.data() : nullptr,
                                              c.warpMode, c.warpAmount, 0.0f, got.data());
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                const float want = alone[k].renderSample (position, c.withOffsets ? offsets[k] : 0.0, c.warpMode,
                                                          c.warpAmount, 0.0f);
                ASSERT_EQ (std::memcmp (&got[k], &want, sizeof want), 0) << "member " << k << ", sample " << i;
                ASSERT_EQ (grouped[k].phase, alone[k].phase);
                ASSERT_EQ (grouped[k].wrapped, alone[k].wrapped);
                ASSERT_EQ (grouped[k].smoothedPosition, alone[k].smoothedPosition);
                ASSERT_EQ (grouped[k].currentCharacter, alone[k].currentCharacter);
                energy += (double) got[k] * (double) got[k];
            }
        }
        // Two silent sides would match as well. Over 36000 samples this asks for a mean square of
        // about 0.028.
        EXPECT_GT (energy, 1000.0); // the members sound
    }
}

// The analytic engines side by side, in a group of members or over a
// stretch of samples, give renderSample's bits: high notes whose triangle
// harmonics stop at different counts lane by lane, drift, warps, a phase
// modulator, character glides and stretches crossing the passes' chunks.
TEST (OscillatorCharacterStretch, GroupsAndStretchesMatchRenderSample)
{
    // Compares with == on purpose: the states must be equal to the bit, apart from the sign of
    // zero, and a NaN fails.
    const auto same = [] (const Oscillator& a, const Oscillator& b)
    {
        return a.phase == b.phase && a.wrapped == b.wrapped && a.smoothedPosition == b.smoothedPosition
            && a.currentCharacter == b.currentCharacter && a.lastOutput == b.lastOutput && a.jumpOffset == b.jumpOffset;
    };
    // Below 24 kHz a 110 Hz note has 218 harmonics, 7900 Hz has three and 21000 Hz has just its
    // fundamental. Low and high notes alternate, so neighbours in the group stop at very different
    // counts.
    const std::array<double, 8> notes { 110.0, 7900.0, 15800.0, 2500.0, 21000.0, 440.0, 5200.0, 12000.0 };
    for (const int engine : { Oscillator::engineVintage, Oscillator::engineHardDigital, Oscillator::engineElectric })
        for (const auto& [warpMode, warpAmount] : { std::pair { 0, 0.0f }, std::pair { 1, 0.6f }, std::pair { 5, 0.4f } })
        {
            SCOPED_TRACE ("engine " + std::to_string (engine) + ", warp " + std::to_string (warpMode));
            std::vector<Oscillator> alone, grouped, stretched;
            for (size_t k = 0; k < notes.size(); ++k)
            {
                auto osc = playing (engine, 48000.0, notes[k], (int) k % 4, 0.15f * (float) k, k % 3 == 0 ? 0.0f : 8.0f);
                osc.resetPhase (0.11 * (double) k);
                alone.push_back (osc);
                grouped.push_back (osc);
                stretched.push_back (osc);
            }
            std::vector<Oscillator*> members;
            for (auto& osc : grouped)
                members.push_back (&osc);

            // 200 is the longest stretch below, so these buffers fit every length. The FM
            // modulation stays zero.
            std::vector<float> modulator (200), fm (200, 0.0f), got (200);
            std::vector<std::vector<float>> expected (notes.size(), std::vector<float> (200));
            int sample = 0;
            // The stretches start at samples 0, 1, 8, 72, 202, 205, 405 and 470, which puts the
            // position at 0, 0.25, 0.75, 0.5, 0.5, 0, 0 and 0.
            for (const int length : { 1, 7, 64, 130, 3, 200, 65, 90 })
            {
                // A character glide starts between two stretches.
                for (auto* list : { &alone, &grouped, &stretched })
                    for (auto& osc : *list)
                    {
                        // The stretch of 200 starts a glide up and the next one of 65 starts the
                        // glide back. The other calls leave the target as it was.
                        osc.characterModulation = length == 200 ? 0.4f : 0.0f;
                        osc.updateModulationTargets();
                    }
                const float position = (float) (sample % 5) / 4.0f; // every shape, the triangle's included
                // The running sample count keeps the modulator continuous from one stretch to the
                // next.
                for (int i = 0; i < length; ++i)
                    modulator[(size_t) i] = 0.3f * std::sin (0.05f * (float) (sample + i));

                for (size_t k = 0; k < notes.size(); ++k)
                {
                    // Odd members take the modulator, scaled by 0.5. Even ones pass a null
                    // pointer, which must equal an offset of 0.
                    const bool modulated = k % 2 == 1;
                    stretched[k].renderEngineStretch (position, modulated ? modulator.data() : nullptr, 0.5, warpMode, warpAmount,
                                                      fm.data(), got.data(), length);
                    for (int i = 0; i < length; ++i)
                    {
                        const double offset = modulated ? (double) modulator[(size_t) i] * 0.5 : 0.0;
                        const float want = alone[k].renderSample (position, offset, warpMode, warpAmount, 0.0f);
                        expected[k][(size_t) i] = want;
                        ASSERT_EQ (std::memcmp (&got[(size_t) i], &want, sizeof want), 0)
                            << "member " << k << ", sample " << sample + i;
                    }
                    // Checks the state after the whole stretch, which the next stretch then starts
                    // from.
                    ASSERT_TRUE (same (stretched[k], alone[k])) << "member " << k;
                }

                // The group, sample by sample, against the stretch's results.
                for (int i = 0; i < length; ++i)
                {
                    std::array<double, notes.size()> offsets {};
                    for (size_t k = 0; k < offsets.size(); ++k)
                        offsets[k] = k % 2 == 1 ? (double) modulator[(size_t) i] * 0.5 : 0.0;
                    std::array<float, notes.size()> row {};
                    // Uses the samples saved above instead of rendering again, because a second
                    // render would move the single oscillators on once more.
                    Oscillator::renderCharacterGroup (members.data(), (int) members.size(), position, offsets.data(), warpMode,
                                                      warpAmount, 0.0f, row.data());
                    for (size_t k = 0; k < notes.size(); ++k)
                        ASSERT_EQ (std::memcmp (&row[k], &expected[k][(size_t) i], sizeof (float)), 0)
                            << "member " << k << " in the group, sample " << sample + i;
                }
                for (size_t k = 0; k < notes.size(); ++k)
                    ASSERT_TRUE (same (grouped[k], alone[k])) << "member " << k;
                sample += length;
            }
        }
}

// A Wavetable group gives each member renderSample's samples and leaves it in
// the same state: with and without warp, still and moving positions, drifting
// and steady members, phase offsets (one not finite), a member without a bank,
// and a member of another engine that switches to Wavetable mid-run.
TEST (OscillatorWavetableGroup, EachMemberMatchesItsOwnRenderSample)
{
    struct Case
    {
        const char* name;
        int warpMode;
        float warpAmount;
        bool movingPosition;
        bool withOffsets;
    };
    for (const Case c : { Case { "no warp, still", 0, 0.0f, false, true },
                          Case { "no warp, moving", 0, 0.0f, true, false },
                          Case { "warp amount under the threshold", 1, 1.0e-7f, true, true },
                          Case { "Bend -, moving", 2, 0.7f, true, true },
                          Case { "Asym, still", 3, 0.5f, false, false },
                          Case { "Fold, moving", 5, 0.9f, true, true } })
    {
        SCOPED_TRACE (c.name);
        constexpr int size = 6;
        std::vector<Oscillator> alone, grouped;
        for (int k = 0; k < size; ++k)
        {
            // Member 4 begins in another engine and moves to Wavetable at sample 2000, so the
            // group has to handle a mixed set, a transition and then a uniform set.
            const int engine = k == 4 ? Oscillator::engineHardDigital : Oscillator::engineWavetable;
            auto osc = playing (engine, 88200.0, 70.0 * (double) (k + 1) + 1.0, 0, 0.35f, k % 2 == 0 ? 0.0f : 9.0f);
            // Takes the bank away from the last member. It must stay silent and still beside
            // members that play.
            if (k == 5)
                osc.prepare (88200.0, nullptr);
            osc.resetPhase (0.11 * (double) k);
            alone.push_back (osc);
            grouped.push_back (osc);
        }
        std::vector<Oscillator*> members;
        for (auto& osc : grouped)
            members.push_back (&osc);

        double energy = 0.0;
        for (int i = 0; i < 6000; ++i)
        {
            if (i == 2000)
                for (auto* list : { &alone, &grouped })
                    (*list)[4].configure (engineSettings (Oscillator::engineWavetable), FmSettings {});
            // The still position rests exactly on the saw frame, while the moving one climbs from
            // 0 and falls back every 1200 samples.
            const float position = c.movingPosition ? (float) (i % 1200) / 1200.0f : sawPosition;
            std::array<double, size> offsets {};
            for (size_t k = 0; k < offsets.size(); ++k)
                offsets[k] = 0.25 * std::sin (0.004 * (double) i + (double) k);
            if (i == 3000)
                offsets[2] = nanD;
            std::array<float, size> got {};
            Oscillator::renderWavetableGroup (members.data(), size, position, c.withOffsets ? offsets.data() : nullptr,
                                              c.warpMode, c.warpAmount, 0.0f, got.data());
            for (size_t k = 0; k < (size_t) size; ++k)
            {
                const float want = alone[k].renderSample (position, c.withOffsets ? offsets[k] : 0.0, c.warpMode,
                                                          c.warpAmount, 0.0f);
                ASSERT_EQ (std::memcmp (&got[k], &want, sizeof want), 0) << "member " << k << ", sample " << i;
                ASSERT_EQ (grouped[k].phase, alone[k].phase);
                ASSERT_EQ (grouped[k].wrapped, alone[k].wrapped);
                // The cached position must agree too, or a later single render could treat the
                // position as changed when it was not.
                ASSERT_EQ (grouped[k].cachedPosition, alone[k].cachedPosition);
                energy += (double) got[k] * (double) got[k];
            }
        }
        // The member without a bank adds nothing here, so the others have to supply all of this
        // energy.
        EXPECT_GT (energy, 1000.0); // the members sound
    }
}
