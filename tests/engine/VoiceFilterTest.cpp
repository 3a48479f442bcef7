#include "engine/VoiceFilter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace
{
using orvel::VoiceFilter;

constexpr double rate = 48000.0;
constexpr int fftOrder = 16;
constexpr int fftSize = 1 << fftOrder;
constexpr int noDrive = -1; // any style outside 0..3 leaves the input undriven

struct Setup
{
    int model = VoiceFilter::cleanSvf;
    int response = VoiceFilter::lowPass;
    bool slope24 = false;
    float cutoff = 1000.0f;
    float resonance = 0.0f;
    int vowelA = 0;
    int vowelB = 3;
    float morph = 0.0f;
    float shift = 0.0f;
};

// The filter is 33 KB (its comb buffer), so tests keep it on the heap.
std::unique_ptr<VoiceFilter> makeFilter (const Setup& s)
{
    auto filter = std::make_unique<VoiceFilter>();
    filter->prepare (rate);
    filter->setModel (s.model);
    filter->setResponse (s.response);
    filter->setSlope24 (s.slope24);
    filter->setVowel (s.vowelA, s.vowelB, s.morph, s.shift);
    filter->setCutoffAndResonance (s.cutoff, s.resonance);
    return filter;
}

// Magnitude response from the FFT of the impulse response. The impulse is small
// so that the saturating models stay in their small-signal (linear) range.
class MagnitudeResponse
{
public:
    explicit MagnitudeResponse (const Setup& setup)
    {
        constexpr float amplitude = 1.0e-3f;
        auto filter = makeFilter (setup);
        std::vector<float> data (2 * (size_t) fftSize, 0.0f);
        for (int n = 0; n < fftSize; ++n)
            data[(size_t) n] = filter->process (n == 0 ? amplitude : 0.0f, 1.0f, noDrive) / amplitude;

        juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);
        magnitudes.assign (data.begin(), data.begin() + fftSize / 2 + 1);
    }

    double gainDb (double hz) const
    {
        const auto bin = (size_t) std::lround (hz * fftSize / rate);
        return 20.0 * std::log10 (std::max ((double) magnitudes[bin], 1.0e-12));
    }

    double lowestDb (double fromHz, double toHz) const
    {
        double lowest = 1000.0;
        for (double hz = fromHz; hz <= toHz; hz += rate / fftSize)
            lowest = std::min (lowest, gainDb (hz));
        return lowest;
    }

private:
    std::vector<float> magnitudes;
};

uint32_t bitsOf (float x)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

bool isSubnormal (float x)
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}

//==============================================================================
// One table for every model and response: the gain at a frequency, or the
// difference of the gains at two frequencies (slopes, peaks over troughs),
// must lie within [low, high] dB.
struct ResponseCase
{
    const char* name;
    Setup setup;
    double hz;
    double referenceHz; // 0: the gain at hz alone; otherwise gain(hz) - gain(referenceHz)
    double low;
    double high;
};

constexpr int svf = VoiceFilter::cleanSvf;
constexpr int ladder = VoiceFilter::ladder;
constexpr int twoPole = VoiceFilter::twoPole;
constexpr int combModel = VoiceFilter::comb;
constexpr int driven = VoiceFilter::drivenSvf;
constexpr int formant = VoiceFilter::formant;

Setup make (int model, int response, float cutoff, float resonance = 0.0f, bool slope24 = false)
{
    Setup s;
    s.model = model;
    s.response = response;
    s.cutoff = cutoff;
    s.resonance = resonance;
    s.slope24 = slope24;
    return s;
}

Setup vowel (int a, int b, float morph, float shift)
{
    Setup s = make (formant, VoiceFilter::vowelMorph, 1000.0f, 0.5f);
    s.vowelA = a;
    s.vowelB = b;
    s.morph = morph;
    s.shift = shift;
    return s;
}

const ResponseCase responseCases[] = {
    // Clean state-variable: resonance 0 is critically damped (-6 dB at the cutoff), resonance 1 peaks by 1/k = 20.
    { "svf LP pass band", make (svf, 0, 1000), 100, 0, -0.2, 0.1 },
    { "svf LP cutoff", make (svf, 0, 1000), 1000, 0, -6.3, -5.8 },
    { "svf LP 12 dB/oct", make (svf, 0, 250), 4000, 2000, -12.8, -11.4 },
    { "svf LP 24 dB cutoff", make (svf, 0, 1000, 0, true), 1000, 0, -12.4, -11.7 },
    { "svf LP 24 dB/oct", make (svf, 0, 250, 0, true), 4000, 2000, -25.5, -22.8 },
    { "svf LP resonance 1 peak", make (svf, 0, 1000, 1), 1000, 0, 25.7, 26.3 },
    { "svf HP pass band", make (svf, 1, 1000), 10000, 0, -0.2, 0.1 },
    { "svf HP cutoff", make (svf, 1, 1000), 1000, 0, -6.3, -5.8 },
    { "svf HP 12 dB/oct", make (svf, 1, 4000), 500, 250, 11.4, 12.8 },
    { "svf HP 24 dB/oct", make (svf, 1, 4000, 0, true), 500, 250, 22.8, 25.5 },
    { "svf BP cutoff", make (svf, 2, 1000), 1000, 0, -6.3, -5.8 },
    { "svf BP resonance 1", make (svf, 2, 1000, 1), 1000, 0, 25.7, 26.3 },
    { "svf BP stays 12 dB with slope 24", make (svf, 2, 250, 0, true), 4000, 2000, -6.8, -5.4 },
    // (1500 Hz falls exactly on a bin: the resonance-1 notch is only a few bins wide.)
    { "svf notch at cutoff", make (svf, 4, 1500), 1500, 0, -200, -60 },
    { "svf notch resonance 1 at cutoff", make (svf, 4, 1500, 1), 1500, 0, -200, -60 },
    { "svf notch resonance 1 pass band", make (svf, 4, 1500, 1), 375, 0, -0.2, 0.1 },
    { "svf peak resonance 0 is flat", make (svf, 5, 1000), 1000, 0, -0.1, 0.1 },
    { "svf peak resonance 1", make (svf, 5, 1000, 1), 1000, 0, 25.9, 26.5 },
    { "svf peak resonance 1 far away", make (svf, 5, 1000, 1), 100, 0, -0.1, 0.3 },
    { "svf vowel response passes", make (svf, 6, 1000), 3000, 0, -0.01, 0.01 },
    { "svf comb response passes", make (svf, 8, 1000), 3000, 0, -0.01, 0.01 },

    // Ladder: four one-poles; 12 dB takes the second stage, 24 dB the fourth.
    { "ladder LP24 pass band", make (ladder, 0, 250, 0, true), 25, 0, -0.5, 0.1 },
    { "ladder LP24 cutoff", make (ladder, 0, 250, 0, true), 250, 0, -12.7, -11.4 },
    { "ladder LP24 24 dB/oct", make (ladder, 0, 250, 0, true), 4000, 2000, -25.5, -22.5 },
    { "ladder LP12 cutoff", make (ladder, 0, 250), 250, 0, -6.5, -5.6 },
    { "ladder LP12 12 dB/oct", make (ladder, 0, 250), 4000, 2000, -12.8, -11.0 },
    { "ladder HP pass band", make (ladder, 1, 250), 5000, 0, -0.5, 0.5 },
    { "ladder HP stop band", make (ladder, 1, 250), 5, 0, -200, -18 },
    { "ladder BP near cutoff", make (ladder, 2, 250), 250, 0, -5.8, -4.3 },
    { "ladder BP low stop band", make (ladder, 2, 250), 5, 0, -200, -20 },
    { "ladder resonance peaks at the cutoff", make (ladder, 0, 250, 0.7f, true), 250, 25, 6, 30 },
    { "ladder notch passes", make (ladder, 4, 250), 250, 0, -0.01, 0.01 },

    // Two-pole: small-signal gain 1.15 in the low-pass (the saturator's slope).
    { "two-pole LP pass band", make (twoPole, 0, 250), 25, 0, 0.8, 1.5 },
    { "two-pole LP cutoff", make (twoPole, 0, 250), 250, 0, -5.5, -4.1 },
    { "two-pole LP 12 dB/oct", make (twoPole, 0, 250), 4000, 2000, -12.8, -11.0 },
    { "two-pole HP pass band", make (twoPole, 1, 250), 5000, 0, -0.3, 0.3 },
    { "two-pole BP cutoff", make (twoPole, 2, 250), 250, 0, -6.6, -5.2 },
    { "two-pole BP low stop band", make (twoPole, 2, 250), 5, 0, -200, -14 },
    { "two-pole notch pass band high", make (twoPole, 4, 250), 5000, 0, -0.5, 0.5 },
    { "two-pole notch pass band low", make (twoPole, 4, 250), 10, 0, -0.5, 3.0 },
    { "two-pole peak passes", make (twoPole, 5, 250), 250, 0, -0.01, 0.01 },

    // Comb at 1 kHz: a 48-sample delay, peaks and nulls every 1 kHz.
    { "comb + peak", make (combModel, 7, 1000), 2000, 0, -0.1, 0.1 },
    { "comb + null", make (combModel, 7, 1000), 1500, 0, -200, -40 },
    { "comb - null", make (combModel, 8, 1000), 2000, 0, -200, -40 },
    { "comb - peak", make (combModel, 8, 1000), 1500, 0, -0.1, 0.1 },
    { "comb + feedback peak", make (combModel, 7, 1000, 1), 1000, 0, 18.4, 19.4 },
    { "comb + feedback trough", make (combModel, 7, 1000, 1), 500, 0, -12.8, -11.8 },
    { "comb LP is the delayed signal", make (combModel, 0, 1000), 1234, 0, -0.1, 0.1 },
    { "comb HP null", make (combModel, 1, 1000), 3000, 0, -200, -40 },
    { "comb HP peak", make (combModel, 1, 1000), 2500, 0, 5.9, 6.1 },
    { "comb BP is comb +", make (combModel, 2, 1000), 500, 0, -200, -40 },

    // Driven state-variable: small-signal gain 0.98 x 1.08 (+0.49 dB); no 24 dB slope.
    { "driven LP pass band", make (driven, 0, 1000), 100, 0, 0.3, 0.6 },
    { "driven LP cutoff", make (driven, 0, 1000), 1000, 0, -5.8, -5.3 },
    { "driven LP 12 dB/oct with slope 24", make (driven, 0, 250, 0, true), 4000, 2000, -12.8, -11.4 },
    { "driven HP cutoff", make (driven, 1, 1000), 1000, 0, -5.8, -5.3 },
    { "driven notch", make (driven, 4, 1000), 1000, 0, -200, -40 },
    { "driven peak passes", make (driven, 5, 1000), 1000, 0, -0.01, 0.01 },

    // Formant: peaks at the vowel's formants over the troughs between them.
    { "vowel A F1 peak", vowel (0, 3, 0, 0), 800, 500, 6, 60 },
    { "vowel A F2 peak", vowel (0, 3, 0, 0), 1150, 975, 6, 60 },
    { "vowel A F3 peak", vowel (0, 3, 0, 0), 2900, 2000, 6, 60 },
    { "vowel A F3 upper side", vowel (0, 3, 0, 0), 2900, 4500, 6, 60 },
    { "vowel A-O morph F1", vowel (0, 3, 0.5f, 0), 650, 800, 6, 60 },
    { "vowel A-O morph F3", vowel (0, 3, 0.5f, 0), 2650, 3500, 6, 60 },
    { "vowel I F2", vowel (2, 3, 0, 0), 2200, 1500, 6, 60 },
    { "vowel A shift +12 F1", vowel (0, 3, 0, 12), 1600, 800, 6, 60 },
};

TEST (VoiceFilter, MagnitudeResponsePerModelAndResponse)
{
    for (const auto& c : responseCases)
    {
        SCOPED_TRACE (c.name);
        const MagnitudeResponse response (c.setup);
        const double value = c.referenceHz > 0.0 ? response.gainDb (c.hz) - response.gainDb (c.referenceHz)
                                                 : response.gainDb (c.hz);
        EXPECT_GE (value, c.low);
        EXPECT_LE (value, c.high);
    }
}

// The two-pole notch is input minus twice its band-pass: a deep dip near the
// cutoff (where its resonance lies) instead of passing the signal unchanged.
TEST (VoiceFilter, TwoPoleNotchHasADeepDipNearTheCutoff)
{
    for (float resonance : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (resonance);
        const MagnitudeResponse response (make (twoPole, VoiceFilter::notch, 500.0f, resonance));
        EXPECT_LT (response.lowestDb (400.0, 1100.0), -30.0);
    }
}

//==============================================================================
TEST (VoiceFilter, StateVariableDampingAndLimits)
{
    orvel::SvfStage stage;
    stage.prepare (rate);
    stage.setCutoffAndResonance (1000.0f, 0.0f);
    EXPECT_FLOAT_EQ (stage.getDamping(), 2.0f);
    stage.setCutoffAndResonance (1000.0f, 1.0f);
    EXPECT_FLOAT_EQ (stage.getDamping(), 0.05f);
    stage.setCutoffAndResonance (30000.0f, 2.0f);
    EXPECT_FLOAT_EQ (stage.getCutoff(), 21600.0f);
    EXPECT_FLOAT_EQ (stage.getResonance(), 1.0f);
    stage.setCutoffAndResonance (5.0f, -1.0f);
    EXPECT_FLOAT_EQ (stage.getCutoff(), 10.0f);
    EXPECT_FLOAT_EQ (stage.getResonance(), 0.0f);
    stage.setCutoffAndResonance (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (stage.getCutoff(), 10.0f);
    EXPECT_FLOAT_EQ (stage.getResonance(), 0.0f);

    auto filter = makeFilter (make (svf, 0, 30000.0f));
    EXPECT_FLOAT_EQ (filter->getCutoff(), 21600.0f);
    filter->setCutoffAndResonance (5.0f, 0.5f);
    EXPECT_FLOAT_EQ (filter->getCutoff(), 10.0f);
}

// A rate change designs the stages again: the same settings at twice the rate
// keep their cutoff in Hz.
TEST (VoiceFilter, PrepareAtANewRateKeepsTheCutoffInHertz)
{
    auto filter = makeFilter (make (svf, 0, 1000.0f));
    filter->prepare (2.0 * rate);

    std::vector<float> data (2 * (size_t) fftSize, 0.0f);
    for (int n = 0; n < fftSize; ++n)
        data[(size_t) n] = filter->process (n == 0 ? 1.0f : 0.0f, 1.0f, noDrive);
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);

    const auto bin = (size_t) std::lround (1000.0 * fftSize / (2.0 * rate));
    EXPECT_NEAR (20.0 * std::log10 (data[bin]), -6.02, 0.1);
}

TEST (VoiceFilter, CombDelayAndCombMinus)
{
    auto filter = makeFilter (make (combModel, VoiceFilter::combMinus, 100.0f));
    EXPECT_EQ (filter->getCombDelay(), 480);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> input (2000);
    for (auto& x : input)
        x = noise (random);

    for (size_t n = 0; n < input.size(); ++n)
    {
        // The comb stores its saturated input: at resonance 0 that is tanh (input).
        const float delayed = n >= 480 ? std::tanh (input[n - 480]) : 0.0f;
        ASSERT_NEAR (filter->process (input[n], 1.0f, noDrive), (input[n] - delayed) * 0.5f, 1.0e-6f) << n;
    }

    filter->setCutoffAndResonance (1.0f, 0.0f);
    EXPECT_EQ (filter->getCombDelay(), 2400); // the delay reads the cutoff after limiting (10 Hz), against 20 Hz

    auto fast = std::make_unique<VoiceFilter>();
    fast->prepare (384000.0);
    fast->setModel (VoiceFilter::comb);
    fast->setCutoffAndResonance (10.0f, 1.0f);
    EXPECT_EQ (fast->getCombDelay(), 8191);
}

TEST (VoiceFilter, FormantFrequenciesMorphAndShift)
{
    auto filter = makeFilter (vowel (0, 3, 0.5f, 0.0f));
    const float frequencies[] = { 650.0f, 1075.0f, 2650.0f };
    const float gains[] = { 1.0f, 0.63f, 0.35f };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (filter->getFormantFrequency (i), frequencies[i], 0.01f);
        EXPECT_NEAR (filter->getFormantGain (i), gains[i], 1.0e-6f);
    }

    filter->setVowel (0, 3, 0.5f, 12.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (filter->getFormantFrequency (i), 2.0f * frequencies[i], 0.02f);

    // Out-of-range vowels and shift are limited; a shift far down stops at 40 Hz.
    filter->setVowel (-3, 9, 2.0f, -100.0f);
    EXPECT_NEAR (filter->getFormantFrequency (0), 350.0f / 4.0f, 0.01f); // "U" two octaves down
    EXPECT_NEAR (filter->getFormantGain (1), 0.60f, 1.0e-6f);

    filter->prepare (1000.0); // 0.45 x rate lies below some formants
    EXPECT_LE (filter->getFormantFrequency (2), 450.0f);
}

//==============================================================================
// The driven signal is visible through the clean model with a response it does not filter.
TEST (VoiceFilter, DriveStyles)
{
    struct Case
    {
        int style;
        float drive;
        float input;
        float expected;
    };

    const Case cases[] = {
        { VoiceFilter::driveTanh, 1.0f, 0.7f, std::tanh (0.7f) },
        { VoiceFilter::driveTanh, 4.0f, 0.3f, std::tanh (1.2f) / 2.0f },
        { VoiceFilter::driveClean, 4.0f, 0.3f, 0.6f },
        { VoiceFilter::driveClean, 100.0f, 0.1f, 0.1f * std::sqrt (32.0f) }, // drive limited to 32
        { VoiceFilter::driveClean, 0.25f, 0.3f, 0.3f },                       // and to at least 1
        { VoiceFilter::driveSoftClip, 4.0f, 0.5f, 2.0f / 3.0f * 1.25f / 2.0f },
        { VoiceFilter::driveSoftClip, 4.0f, -0.5f, -2.0f / 3.0f * 1.25f / 2.0f },
        { VoiceFilter::driveAsymmetric, 1.0f, 0.5f, std::tanh (0.675f) },
        { VoiceFilter::driveAsymmetric, 1.0f, -0.5f, std::tanh (-0.36f) },
        { 7, 16.0f, 0.5f, 0.5f }, // an unknown style does not drive
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << c.style << " drive " << c.drive << " input " << c.input);
        auto filter = makeFilter (make (svf, VoiceFilter::vowelMorph, 1000.0f));
        EXPECT_NEAR (filter->process (c.input, c.drive, c.style), c.expected, 1.0e-6f);
    }
}

TEST (VoiceFilter, DriveStylesStayBoundedForHugeInputs)
{
    const float huge[] = { 1.0e6f, -1.0e6f, 3.0e38f, -3.0e38f, std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max() };
    const float bounds[] = { 0.0f, 1.25f, 1.0f, 1.0f }; // per style, divided by sqrt (drive); style 0 is linear

    for (int style = 1; style <= 3; ++style)
        for (float drive : { 1.0f, 4.0f, 32.0f })
            for (float x : huge)
            {
                SCOPED_TRACE (testing::Message() << "style " << style << " drive " << drive << " input " << x);
                auto filter = makeFilter (make (svf, VoiceFilter::vowelMorph, 1000.0f));
                const float y = filter->process (x, drive, style);
                EXPECT_TRUE (std::isfinite (y));
                EXPECT_LE (std::abs (y), bounds[style] / std::sqrt (drive) + 1.0e-6f);
                EXPECT_GT (std::abs (y), 0.5f / std::sqrt (drive)); // a huge input clips, it is not silenced
            }
}

// Every model and response at the resonance extremes, driven hard with noise
// and then left to ring out: finite, bounded, never subnormal.
TEST (VoiceFilter, ResonanceExtremesStayFiniteAndNeverSubnormal)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int model = 0; model <= 5; ++model)
        for (int response = 0; response <= 8; ++response)
            for (float cutoff : { 10.0f, 1000.0f, 21600.0f })
                for (int style : { VoiceFilter::driveClean, VoiceFilter::driveTanh })
                {
                    SCOPED_TRACE (testing::Message() << "model " << model << " response " << response << " cutoff "
                                                     << cutoff << " style " << style);
                    auto filter = makeFilter (make (model, response, cutoff, 1.0f, true));
                    float largest = 0.0f;
                    bool finite = true;
                    bool subnormal = false;

                    for (int n = 0; n < 24000; ++n)
                    {
                        const float y = filter->process (n < 12000 ? 4.0f * noise (random) : 0.0f, 32.0f, style);
                        finite = finite && std::isfinite (y);
                        subnormal = subnormal || isSubnormal (y);
                        largest = std::max (largest, std::abs (y));
                    }

                    EXPECT_TRUE (finite);
                    EXPECT_FALSE (subnormal);
                    EXPECT_LT (largest, 1.0e4f);
                }
}

// A decaying filter ends on exact zeros instead of crawling through denormals.
TEST (VoiceFilter, RingOutEndsOnExactZero)
{
    for (int model = 0; model <= 5; ++model)
    {
        SCOPED_TRACE (model);
        const int response = model == VoiceFilter::comb ? VoiceFilter::combPlus
                                                        : (model == VoiceFilter::formant ? VoiceFilter::vowelMorph : 0);
        auto filter = makeFilter (make (model, response, 1000.0f, 0.5f));
        bool subnormal = false;
        float last = 1.0f;
        for (int n = 0; n < 20 * 48000; ++n)
        {
            last = filter->process (n == 0 ? 1.0f : 0.0f, 1.0f, VoiceFilter::driveTanh);
            subnormal = subnormal || isSubnormal (last);
        }

        EXPECT_FALSE (subnormal);
        EXPECT_EQ (last, 0.0f);
    }
}

// A non-finite or subnormal input counts as silence: the output is exactly what
// a zero in its place gives, and the filter's history is not poisoned.
TEST (VoiceFilter, NonFiniteAndSubnormalInputsCountAsZero)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-39f };

    for (int model = 0; model <= 5; ++model)
    {
        SCOPED_TRACE (model);
        const int response = model == VoiceFilter::comb ? VoiceFilter::combMinus : VoiceFilter::bandPass;
        auto clean = makeFilter (make (model, response, 800.0f, 0.8f));
        auto spoilt = makeFilter (make (model, response, 800.0f, 0.8f));

        for (int n = 0; n < 4000; ++n)
        {
            const float x = 0.5f * std::sin (0.05f * (float) n);
            const bool replace = n % 97 == 13;
            const float a = clean->process (replace ? 0.0f : x, 2.0f, VoiceFilter::driveTanh);
            const float b = spoilt->process (replace ? bad[(size_t) (n / 97) % std::size (bad)] : x, 2.0f, VoiceFilter::driveTanh);
            ASSERT_EQ (a, b) << n;
        }
    }
}

//==============================================================================
TEST (VoiceFilter, BypassFadesToTheUndrivenInputIn5ms)
{
    auto filter = makeFilter (make (svf, VoiceFilter::lowPass, 200.0f));
    EXPECT_EQ (filter->getBypassAmount(), 0.0f);

    const auto input = [] (int n) { return 0.4f * std::sin (0.3f * (float) n); };
    int n = 0;
    for (; n < 1000; ++n)
        filter->process (input (n), 8.0f, VoiceFilter::driveTanh);

    filter->setResponse (VoiceFilter::bypass);
    EXPECT_EQ (filter->getResponseInEffect(), VoiceFilter::lowPass); // keeps running with its response
    EXPECT_EQ (filter->getRequestedResponse(), VoiceFilter::bypass);

    for (int i = 0; i < 240; ++i, ++n)
        filter->process (input (n), 8.0f, VoiceFilter::driveTanh);
    EXPECT_NEAR (filter->getBypassAmount(), 1.0f - std::exp (-1.0f), 0.01f);

    float y = 0.0f;
    for (int i = 0; i < 4800; ++i, ++n)
        y = filter->process (input (n), 8.0f, VoiceFilter::driveTanh);
    EXPECT_NEAR (y, input (n - 1), 1.0e-5f);

    // Back to the filter: the fade runs the other way, starting where it stood.
    filter->setResponse (VoiceFilter::highPass);
    EXPECT_EQ (filter->getResponseInEffect(), VoiceFilter::highPass);
    filter->process (input (n++), 8.0f, VoiceFilter::driveTanh);
    EXPECT_GT (filter->getBypassAmount(), 0.99f);
    for (int i = 1; i < 480; ++i, ++n)
        filter->process (input (n), 8.0f, VoiceFilter::driveTanh);
    EXPECT_NEAR (filter->getBypassAmount(), std::exp (-2.0f), 0.01f);
}

TEST (VoiceFilter, FirstResponseAfterPrepareTakesEffectAtOnce)
{
    auto filter = std::make_unique<VoiceFilter>();
    filter->prepare (rate);
    filter->setResponse (VoiceFilter::bypass);
    EXPECT_EQ (filter->getBypassAmount(), 1.0f);
    EXPECT_EQ (filter->process (0.25f, 4.0f, VoiceFilter::driveTanh), 0.25f);

    filter->setResponse (VoiceFilter::lowPass); // the second call fades
    EXPECT_EQ (filter->getBypassAmount(), 1.0f);
    filter->reset();                              // a reset jumps to the target
    EXPECT_EQ (filter->getBypassAmount(), 0.0f);
}

// Switching models starts the new one from silence.
TEST (VoiceFilter, ModelChangeClearsTheHistory)
{
    auto filter = makeFilter (make (combModel, VoiceFilter::lowPass, 1000.0f, 1.0f));
    for (int n = 0; n < 2000; ++n)
        filter->process (std::sin (0.1f * (float) n), 1.0f, VoiceFilter::driveTanh);

    for (int model : { VoiceFilter::ladder, VoiceFilter::comb, VoiceFilter::twoPole, VoiceFilter::cleanSvf, VoiceFilter::comb })
    {
        filter->setModel (model);
        filter->setResponse (VoiceFilter::lowPass);
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ (filter->process (0.0f, 1.0f, VoiceFilter::driveTanh), 0.0f) << "model " << model;
        for (int n = 0; n < 500; ++n)
            filter->process (std::sin (0.1f * (float) n), 1.0f, VoiceFilter::driveTanh);
    }

    filter->setModel (42); // limited to the formant model
    EXPECT_EQ (filter->getModel(), VoiceFilter::formant);
}

// A voice is copied whole; the filter must carry no pointer into itself.
static_assert (std::is_trivially_copyable_v<VoiceFilter>);
} // namespace

// Both channels of a path in one call give, bit for bit, what each channel's
// own sample loop gives: channels tuned apart, every clean response and slope,
// the bypass off, settled, fading and settled again, silence into resting
// filters, non-finite input, and the ladder, two-pole and formant models
// (channels, or formant bands, in lanes) through their responses and the bypass.
TEST (VoiceFilter, StereoBlockMatchesEachChannelsSampleLoop)
{
    struct Case
    {
        const char* name;
        int model, response;
        bool slope24;
        int laterResponse; // set after the second block
        int driveStyle;
    };
    const Case cases[] {
        { "lp12", VoiceFilter::cleanSvf, VoiceFilter::lowPass, false, VoiceFilter::lowPass, VoiceFilter::driveTanh },
        { "lp24-into-bypass", VoiceFilter::cleanSvf, VoiceFilter::lowPass, true, VoiceFilter::bypass, VoiceFilter::driveClean },
        { "hp24-soft", VoiceFilter::cleanSvf, VoiceFilter::highPass, true, VoiceFilter::highPass, VoiceFilter::driveSoftClip },
        { "bp-asym-to-hp", VoiceFilter::cleanSvf, VoiceFilter::bandPass, false, VoiceFilter::highPass, VoiceFilter::driveAsymmetric },
        { "bypassed-back-in", VoiceFilter::cleanSvf, VoiceFilter::bypass, false, VoiceFilter::lowPass, VoiceFilter::driveTanh },
        { "notch", VoiceFilter::cleanSvf, VoiceFilter::notch, false, VoiceFilter::peak, -1 },
        { "ladder", VoiceFilter::ladder, VoiceFilter::lowPass, false, VoiceFilter::bypass, VoiceFilter::driveTanh },
        { "ladder24-to-hp", VoiceFilter::ladder, VoiceFilter::lowPass, true, VoiceFilter::highPass, VoiceFilter::driveClean },
        { "ladder-bp-undriven", VoiceFilter::ladder, VoiceFilter::bandPass, false, VoiceFilter::notch, -1 },
        { "ladder-bypassed-back-in", VoiceFilter::ladder, VoiceFilter::bypass, true, VoiceFilter::lowPass, VoiceFilter::driveAsymmetric },
        { "twopole-lp-to-notch", VoiceFilter::twoPole, VoiceFilter::lowPass, false, VoiceFilter::notch, VoiceFilter::driveTanh },
        { "twopole-hp-into-bypass", VoiceFilter::twoPole, VoiceFilter::highPass, false, VoiceFilter::bypass, VoiceFilter::driveSoftClip },
        { "twopole-bp-to-peak", VoiceFilter::twoPole, VoiceFilter::bandPass, false, VoiceFilter::peak, VoiceFilter::driveClean },
        { "formant", VoiceFilter::formant, VoiceFilter::vowelMorph, false, VoiceFilter::vowelMorph, VoiceFilter::driveTanh },
        { "formant-into-bypass", VoiceFilter::formant, VoiceFilter::lowPass, false, VoiceFilter::bypass, -1 },
        { "formant-bypassed-back-in", VoiceFilter::formant, VoiceFilter::bypass, false, VoiceFilter::highPass, VoiceFilter::driveAsymmetric },
    };

    std::mt19937 random (7);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // [0], [1]: block pair; [2], [3]: sample by sample.
        std::array<VoiceFilter, 4> filters;
        for (size_t f = 0; f < filters.size(); ++f)
        {
            filters[f].prepare (8000.0); // a bypass fade settles within the run
            filters[f].setModel (c.model);
            filters[f].setSlope24 (c.slope24);
            filters[f].setResponse (c.response);
            filters[f].setCutoffAndResonance (f % 2 == 0 ? 700.0f : 2300.0f, f % 2 == 0 ? 0.8f : 0.3f);
            filters[f].setVowel (1, 4, f % 2 == 0 ? 0.25f : 0.8f, f % 2 == 0 ? -5.0f : 3.0f);
        }

        for (int b = 0; b < 8; ++b)
        {
            if (b == 2)
                for (auto& f : filters)
                    f.setResponse (c.laterResponse);
            // Silence first (resting filters), then signal with a broken sample in it.
            const int n = 37 + 41 * b;
            std::array<std::vector<float>, 2> in { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < (size_t) n; ++i)
                    in[ch][i] = b == 0 ? 0.0f : 0.7f * signal (random);
            if (b == 3)
                in[1][5] = std::numeric_limits<float>::quiet_NaN();

            std::array<std::vector<float>, 2> out { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
            VoiceFilter::processStereoBlock (filters[0], filters[1], in[0].data(), in[1].data(), out[0].data(), out[1].data(), n,
                                             4.0f, c.driveStyle);
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < (size_t) n; ++i)
                    ASSERT_EQ (bitsOf (out[ch][i]), bitsOf (filters[2 + ch].process (in[ch][i], 4.0f, c.driveStyle)))
                        << "block " << b << " channel " << ch << " sample " << i;
        }
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (filters[ch].getBypassAmount(), filters[2 + ch].getBypassAmount());
    }
}
