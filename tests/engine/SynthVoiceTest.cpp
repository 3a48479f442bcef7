/*
 * Renders single voices into buffers and checks what comes out: pitch and level through spectra,
 * silence and equality sample by sample, and some state through getters. The path through
 * playSteady is to build settings, prepare a voice, apply the settings, start a note, throw away
 * the first 0.3 s and measure what follows. The builders and measuring helpers at the top keep no
 * state between calls. Comparison tests feed two voices the same calls in the same order and
 * expect equal samples, so a call added on one side has to be added on the other. The last tests
 * drive the oscillator section directly, without a voice around it.
 */
#include "engine/SynthVoice.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using orvel::EngineSettings;
using orvel::ModRoute;
using orvel::SynthVoice;

// The measuring helpers turn bins into Hz with this rate, so they fit voices prepared at 48 kHz. A
// test that runs at another host rate has to do its own conversion.
constexpr double rate = 48000.0;
// 2^15 = 32768 samples last 0.68 s at 48 kHz and give bins 48000 / 32768 = 1.465 Hz wide. The
// frequency tolerances in the tests rest on this width.
constexpr int fftOrder = 15;
constexpr int fftSize = 1 << fftOrder;

// One take of both channels. render gives both vectors the same length, and index n in either
// belongs to the same moment.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// A voice playing a clean sine on slot A: every other source silent, and the
// filters' drive clean, so levels and spectra are the sources' own.
EngineSettings sineSettings (int quality)
{
    EngineSettings s;
    s.qualityMode = quality;
    s.filter1.driveStyle = 0;
    s.filter2.driveStyle = 0;
    s.oscillatorGain = 0.5f;
    s.wavetablePosition = 0.0f; // Factory Core sine
    return s;
}

// Only the given slot sounds, at gain 1.
EngineSettings soloSlot (int slot, int quality = 0)
{
    auto s = sineSettings (quality);
    // Overrides the 0.5 that sineSettings gave slot A, so a slot tested alone has gain 1 whichever
    // slot it is.
    s.oscillatorGain = slot == 0 ? 1.0f : 0.0f;
    s.osc2.gain = slot == 1 ? 1.0f : 0.0f;
    s.osc3.gain = slot == 2 ? 1.0f : 0.0f;
    s.osc4.gain = slot == 3 ? 1.0f : 0.0f;
    // B, C and D move to table position 0, where A already is. Any soloed slot then plays the same
    // sine, and a test can swap slots without changing what it expects.
    s.osc2.wavetablePosition = s.osc3.wavetablePosition = s.osc4.wavetablePosition = 0.0f;
    return s;
}

EngineSettings silentSlots (int quality = 0)
{
    // Soloing A first sets B, C and D to gain 0, and the next line takes A down too. No slot is
    // disabled here, only turned down: the ring test relies on this, since it hears the product of
    // A and B while their own levels are 0.
    auto s = soloSlot (0, quality);
    s.oscillatorGain = 0.0f;
    return s;
}

ModRoute route (int source, int destination, float amount)
{
    // Starts from a default ModRoute, so the via source, curve, smoothing and FX target keep their
    // defaults unless a test sets them on the result.
    ModRoute r;
    r.source = source;
    r.destination = destination;
    r.amount = amount;
    return r;
}

std::unique_ptr<SynthVoice> makeVoice (const EngineSettings& s)
{
    auto voice = std::make_unique<SynthVoice>();
    // The order matters to the tests: the rate is known before the settings arrive, and
    // applySettings is what picks the oversampling factor for the chosen quality. A note may start
    // only after both.
    voice->prepare (rate);
    voice->applySettings (s);
    return voice;
}

Stereo render (SynthVoice& voice, int samples, bool capture = false)
{
    Stereo out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    for (size_t n = 0; n < (size_t) samples; ++n)
    {
        // The voice works on l and r as running sums, so both must start from 0 for every sample.
        // Left over values would be carried into the next sample and the take would no longer be
        // the voice alone.
        float l = 0.0f, r = 0.0f;
        voice.renderStereoSample (l, r, capture);
        out.left[n] = l;
        out.right[n] = r;
    }
    return out;
}

// A voice playing a note through its attack and decay, then the steady part.
Stereo playSteady (const EngineSettings& s, int note = 69, float velocity = 1.0f, int samples = fftSize)
{
    // The discarded take is (int) (0.3 x 48000) = 14400 samples, after which the envelope is taken
    // to sit at its sustain. The returned part begins there, so its length can match an FFT
    // exactly. Each call uses a fresh voice, which makes two calls with equal arguments comparable
    // sample for sample.
    auto voice = makeVoice (s);
    voice->startNote (note, velocity, 1, 1);
    render (*voice, (int) (0.3 * rate));
    return render (*voice, samples);
}

std::vector<float> tail (const std::vector<float>& x, size_t count)
{
    // The count is limited to the vector's size, so a short take comes back whole and the start
    // iterator cannot move ahead of begin(). An empty input gives an empty result.
    return { x.end() - (std::ptrdiff_t) std::min (count, x.size()), x.end() };
}

// Hann-windowed magnitude spectrum of the last fftSize samples, scaled so a
// sine exactly on a bin reads its amplitude.
std::vector<float> spectrum (const std::vector<float>& x)
{
    // Twice fftSize floats, because the JUCE transform works in place and needs the extra half as
    // room. A take shorter than fftSize leaves zeros behind its samples, so its peaks read lower
    // than the true amplitude.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    const auto t = tail (x, (size_t) fftSize);
    for (size_t n = 0; n < t.size(); ++n)
        data[n] = t[n] * 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) n / (float) fftSize));
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);
    // A sine of amplitude A gives a bin of A x N / 2, and the Hann window's mean of 0.5 halves
    // that to A x N / 4. Multiplying by 4 / N brings back A.
    for (auto& v : data)
        v *= 4.0f / (float) fftSize;
    // Keeps bins 0 to N / 2 - 1, which is everything below half the sample rate. Bin k then stands
    // for k x binHz().
    data.resize ((size_t) fftSize / 2);
    return data;
}

double binHz() { return rate / fftSize; }

// The strongest peak above minHz, refined by parabolic interpolation.
double peakFrequency (const std::vector<float>& x, double minHz = 20.0)
{
    // The interpolation is needed, not a refinement for its own sake. 440 Hz falls at bin 300.37,
    // so the bare peak bin 300 would read 439.45 Hz, 0.55 Hz off, and miss the 0.5 Hz tolerance
    // used in the tests.
    const auto mag = spectrum (x);
    // The default of 20 Hz starts the search at bin 13, which keeps DC out. minHz must be at least
    // one bin (1.47 Hz), since the interpolation reads mag[best - 1]. The loop stops one short of
    // the end so that mag[best + 1] exists as well.
    size_t best = (size_t) (minHz / binHz());
    for (size_t k = best; k + 1 < mag.size(); ++k)
        if (mag[k] > mag[best])
            best = k;
    // Fits a parabola through the logs of the peak and its neighbours and takes its top; equal
    // neighbours give a shift of 0. The 1e-12 keeps the logs finite. On pure silence all three are
    // equal and the shift becomes 0 / 0, a NaN, which fails any EXPECT_NEAR, so a silent voice
    // cannot pass a pitch test.
    const double a = std::log (mag[best - 1] + 1e-12), b = std::log (mag[best] + 1e-12), c = std::log (mag[best + 1] + 1e-12);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) best + shift) * binHz();
}

// Amplitude of the component near hz (largest bin within two bins).
double amplitudeAt (const std::vector<float>& x, double hz)
{
    const auto mag = spectrum (x);
    // hz has to lie at bin 2 or above, because centre is unsigned and centre - 2 would wrap. The
    // reading can fall below the true amplitude when the tone lies between bins: a Hann window
    // loses up to about 15 % there. Tests therefore compare two readings or allow some room.
    const auto centre = (size_t) std::lround (hz / binHz());
    float best = 0.0f;
    for (size_t k = centre - 2; k <= centre + 2; ++k)
        best = std::max (best, mag[k]);
    return best;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;
    // The divisor is at least 1, so an empty vector gives 0 instead of 0 / 0.
    return std::sqrt (sum / (double) std::max<size_t> (x.size(), 1));
}

float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    // The largest jump between neighbouring samples in [from, to), the measure of a click. The
    // index starts at 1 or later because x[n - 1] is read, and to must not exceed the size.
    for (size_t n = std::max<size_t> (from, 1); n < to; ++n)
        step = std::max (step, std::abs (x[n] - x[n - 1]));
    return step;
}

bool allZero (const Stereo& s)
{
    // An exact comparison, with no tolerance: a leftover as small as a denormal makes it fail.
    // Negative zero still counts as zero.
    return std::all_of (s.left.begin(), s.left.end(), [] (float v) { return v == 0.0f; })
        && std::all_of (s.right.begin(), s.right.end(), [] (float v) { return v == 0.0f; });
}

// Mean power per bin (dB) of a band, averaged over Hann-windowed 4096-sample segments.
double bandPowerDb (const std::vector<float>& x, double lowHz, double highHz)
{
    constexpr int order = 12;
    constexpr size_t size = 1u << order;
    juce::dsp::FFT fft (order);
    std::vector<double> power (size / 2, 0.0);
    std::vector<float> data (size * 2);
    int segments = 0;
    // Segments overlap by half, with starts 2048 samples apart: 96000 samples give 45 segments.
    // Averaging them steadies a noise spectrum that would be ragged in a single transform. x must
    // hold at least 4096 samples, since the sum below divides by the number of segments.
    for (size_t start = 0; start + size <= x.size(); start += size / 2, ++segments)
    {
        // The transform overwrites the buffer in place, so the whole of it is cleared before the
        // next segment is loaded, including the half that takes no samples.
        std::fill (data.begin(), data.end(), 0.0f);
        for (size_t n = 0; n < size; ++n)
            data[n] = x[start + n] * 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) n / (float) size));
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        for (size_t k = 0; k < size / 2; ++k)
            power[k] += (double) data[k] * data[k];
    }
    double sum = 0.0;
    int bins = 0;
    // Bins here are 48000 / 4096 = 11.7 Hz wide, so 200 to 400 Hz covers bins 17 to 34. Dividing
    // by the number of bins makes bands of different width comparable: white noise reads the same
    // in both.
    for (size_t k = (size_t) (lowHz * size / rate); k <= (size_t) (highHz * size / rate); ++k, ++bins)
        sum += power[k] / segments;
    // The magnitudes are not scaled to amplitude, so the dB value means something only against
    // another from this function. The 1e-30 keeps silence at a finite -300 dB.
    return 10.0 * std::log10 (sum / bins + 1e-30);
}

//==============================================================================
TEST (SynthVoice, PlaysNote69At440HzAtEveryQuality)
{
    for (int quality : { 0, 1, 2 })
    {
        SCOPED_TRACE (quality);
        auto voice = makeVoice (sineSettings (quality));
        // Quality 0, 1 and 2 give factors 1, 2 and 4, hence inner rates of 48, 96 and 192 kHz.
        EXPECT_EQ (voice->getOversamplingFactor(), quality == 0 ? 1 : quality * 2);
        EXPECT_DOUBLE_EQ (voice->getInnerSampleRate(), rate * voice->getOversamplingFactor());

        voice->startNote (69, 1.0f, 1, 1);
        EXPECT_EQ (voice->getNote(), 69);
        render (*voice, (int) (0.3 * rate));
        const auto out = render (*voice, fftSize);
        EXPECT_NEAR (peakFrequency (out.left), 440.0, 0.5);
        EXPECT_NEAR (peakFrequency (out.right), 440.0, 0.5);

        // A bend of an octave retunes the sounding voice at once.
        voice->setPitchBend (12.0f);
        // Another 0.1 s is thrown away so that the measured take holds the bent pitch alone and
        // nothing of the moment of change.
        render (*voice, 4800);
        EXPECT_NEAR (peakFrequency (render (*voice, fftSize).left), 880.0, 1.0);
    }
}

// Above 48 kHz the oversampled rate stops at what the quality gives at 48 kHz
// and the control update keeps its rate per second; the note keeps its pitch.
TEST (SynthVoice, HighHostRatesCapTheInnerRateAndKeepTheControlRate)
{
    // controlOutputSamples counts output samples between control updates, while getControlInterval
    // counts inner ones, hence the product with the factor below. At 96 kHz and quality 2 that is
    // 16 x 2 = 32. The spacing grows with the host rate: 96000 / 16 and 192000 / 32 both make 6000
    // updates a second. The factor shrinks instead: quality 2 is 4x at 48 kHz, but 2x at 96 kHz
    // and 1x at 192 kHz, an inner rate of 192 kHz in all three.
    struct Case { double hostRate; int quality; int factor; int controlOutputSamples; };
    for (const auto& c : { Case { 44100.0, 1, 2, 8 }, Case { 96000.0, 0, 1, 16 }, Case { 96000.0, 1, 1, 16 },
                           Case { 96000.0, 2, 2, 16 }, Case { 192000.0, 1, 1, 32 }, Case { 192000.0, 2, 1, 32 } })
    {
        SCOPED_TRACE (testing::Message() << c.hostRate << " Hz, quality " << c.quality);
        auto voice = std::make_unique<SynthVoice>();
        voice->prepare (c.hostRate);
        voice->applySettings (sineSettings (c.quality));
        EXPECT_EQ (voice->getOversamplingFactor(), c.factor);
        EXPECT_EQ (voice->getControlInterval(), c.controlOutputSamples * c.factor);

        voice->startNote (69, 1.0f, 1, 1);
        const int size = 1 << 15;
        std::vector<float> left ((size_t) size);
        // One loop runs through the settling time and the take, storing samples only after the
        // first 0.3 s. makeVoice and playSteady cannot be used, as they are tied to 48 kHz.
        for (int i = 0; i < (int) (0.3 * c.hostRate) + size; ++i)
        {
            float l = 0.0f, r = 0.0f;
            voice->renderStereoSample (l, r, false);
            if (i >= (int) (0.3 * c.hostRate))
                left[(size_t) (i - (int) (0.3 * c.hostRate))] = l;
        }
        juce::dsp::FFT fft (15);
        std::vector<float> buffer ((size_t) size * 2, 0.0f);
        std::copy (left.begin(), left.end(), buffer.begin());
        fft.performFrequencyOnlyForwardTransform (buffer.data());
        const auto peak = std::max_element (buffer.begin() + 1, buffer.begin() + size / 2) - buffer.begin();
        // Without window or interpolation the answer is a whole bin, so the tolerance is one bin:
        // 1.35 Hz at 44.1 kHz and 5.9 Hz at 192 kHz. The search starts at bin 1 to leave out DC.
        EXPECT_NEAR ((double) peak * c.hostRate / size, 440.0, c.hostRate / size);
    }
}

TEST (SynthVoice, ReleasesToExactSilenceAndReportsNoNote)
{
    auto s = sineSettings (1);
    s.ampEnvelope.releaseSeconds = 0.05f;
    auto voice = makeVoice (s);
    // Channel 3 and age 7 differ from each other and from the values used elsewhere, so getters
    // that mixed up the two arguments would be noticed.
    voice->startNote (60, 0.8f, 3, 7);
    render (*voice, 4800);
    EXPECT_TRUE (voice->isActive());
    EXPECT_FALSE (voice->isReleasing());
    EXPECT_EQ (voice->getChannel(), 3);
    EXPECT_EQ (voice->getAge(), 7u);

    voice->release();
    EXPECT_TRUE (voice->isReleasing());
    EXPECT_FALSE (voice->isKeyHeld());

    // The release takes 50 ms; well within 100 ms the voice is idle.
    const auto out = render (*voice, 4800);
    EXPECT_FALSE (voice->isActive());
    EXPECT_EQ (voice->getNote(), -1);
    EXPECT_LT (peak (tail (out.left, 200)), 1.0e-6f);

    // Rendering an idle voice is allowed and must add nothing at all, which the exact zero check
    // shows. The check just before it permits 1e-6 because that take still contains the end of the
    // fade.
    const auto after = render (*voice, 1000);
    EXPECT_TRUE (allZero (after));
}

TEST (SynthVoice, KillSilencesAtOnce)
{
    auto voice = makeVoice (sineSettings (0));
    voice->startNote (64, 1.0f, 1, 1);
    render (*voice, 2000);
    // Unlike release, kill leaves no fade: the note number is gone before another sample is
    // rendered, and the following take has to be exact zeros.
    voice->kill();
    EXPECT_FALSE (voice->isActive());
    EXPECT_EQ (voice->getNote(), -1);
    EXPECT_TRUE (allZero (render (*voice, 100)));
}

// A restart on a sounding voice (retrigger or steal) must not step: the new
// attack starts from 0, so without the restart offset the output would jump.
TEST (SynthVoice, RetriggerAndStealHaveNoClick)
{
    // The same note covers the retrigger and a different one the steal. A new pitch also has
    // steeper steps of its own, which is why the limit below takes a fresh attack of the new note
    // into account.
    for (int newNote : { 69, 76 })
    {
        SCOPED_TRACE (newNote);
        auto voice = makeVoice (sineSettings (1));
        voice->startNote (69, 1.0f, 1, 1);
        const auto before = render (*voice, (int) (0.3 * rate));
        // Reads the last 2000 samples only, clear of the attack. A steady 440 Hz sine moves at
        // most 2 pi x 440 / 48000 = 0.058 of its amplitude per sample. With an amplitude near
        // 0.042 that is about 0.0024, above the 0.001 asserted next, so a silent voice cannot slip
        // through with a limit of zero.
        const float steadyStep = largestStep (before.left, before.left.size() - 2000, before.left.size());
        ASSERT_GT (steadyStep, 1.0e-3f);

        // Restart where the sine is near its peak: the worst case for a step.
        int guard = 0;
        float l = 0.0f, r = 0.0f;
        std::vector<float> joined;
        while (guard++ < 200)
        {
            l = r = 0.0f;
            voice->renderStereoSample (l, r, false);
            joined.push_back (l);
            if (std::abs (l) > 0.9f * peak (before.left))
                break;
        }
        voice->startNote (newNote, 1.0f, 1, 2);
        const auto after = render (*voice, 2400);
        joined.insert (joined.end(), after.left.begin(), after.left.end());

        // The same note started on an idle voice: the steps its attack makes anyway.
        auto fresh = makeVoice (sineSettings (1));
        fresh->startNote (newNote, 1.0f, 1, 2);
        const auto freshAttack = render (*fresh, 2400);
        // The limit is 1.5 times the steepest step the signal makes by itself. Falling from the
        // top of a 440 Hz sine to 0 in one sample would be about 17 such steps, so a missing
        // restart offset stands out clearly.
        const float allowed = 1.5f * std::max (steadyStep, largestStep (freshAttack.left, 1, freshAttack.left.size()));

        EXPECT_LE (largestStep (joined, 1, joined.size()), allowed);
        // Makes sure the restarted note is heard at all; a voice that went silent would also have
        // small steps.
        EXPECT_GT (peak (tail (after.left, 500)), 0.0f);
    }
}

// One row of the velocity table. Without fixed velocity the expected factors fit 1 - amount x (1 -
// velocity): velocity 0.5 at amount 0.5 gives 1 - 0.5 x 0.5 = 0.75, and amount 0 gives 1. With
// fixedVelocity the expected factor is the bare velocity whatever the amount is.
struct LevelCase
{
    float velocity;
    float velocityAmount;
    bool fixedVelocity;
    float expected; // velocity factor
};

TEST (SynthVoice, VelocityAndLevelFollowTheTable)
{
    // Steady peak = sustain x velocity factor x headroom 0.16 x slot gain x centre pan.
    const LevelCase cases[] { { 1.0f, 1.0f, false, 1.0f }, { 0.5f, 1.0f, false, 0.5f }, { 0.5f, 0.0f, false, 1.0f },
                              { 0.5f, 0.5f, false, 0.75f }, { 0.5f, 0.0f, true, 0.5f }, { 0.25f, 1.0f, true, 0.25f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.velocity << " " << c.velocityAmount << " " << c.fixedVelocity);
        auto s = sineSettings (0);
        s.ampEnvelope.velocityAmount = c.velocityAmount;
        s.fixedVelocityEnabled = c.fixedVelocity;
        const auto out = playSteady (s, 69, c.velocity, 9600);
        // For factor 1 this is 0.75 x 0.16 x 0.5 x 0.7071 = 0.0424 on each side. The centre pan is
        // equal power, so a channel gets cos (pi / 4) and not a half. The 2 % allowance covers the
        // sampled peak missing the sine's true top.
        const float expected = 0.75f * c.expected * 0.16f * 0.5f * std::cos (juce::MathConstants<float>::pi / 4.0f);
        EXPECT_NEAR (peak (out.left), expected, expected * 0.02f);
        EXPECT_NEAR (peak (out.right), expected, expected * 0.02f);
    }
}

TEST (SynthVoice, HeadroomFollowsSlotsCAndDUnlessThePadIsEngaged)
{
    // Slot A at 440 Hz; C and D an octave and two above, so A's component can be read alone.
    const auto aLevel = [] (float gainC, float gainD, float morph)
    {
        auto s = sineSettings (0);
        // The fourth value of a tone is its coarse pitch in semitones and the sixth its gain. C
        // then sounds at 880 Hz and D at 1760 Hz, far from the bins read at 440 Hz, so a change
        // there can come only from the common headroom.
        s.osc3 = { 0.0f, 0.0f, 0.0f, 12, 0.0f, gainC };
        s.osc4 = { 0.0f, 0.0f, 0.0f, 24, 0.0f, gainD };
        s.vectorAmount = morph;
        return amplitudeAt (playSteady (s).left, 440.0);
    };

    const double alone = aLevel (0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (aLevel (0.5f, 0.0f, 0.0f) / alone, 0.135 / 0.16, 0.005);
    EXPECT_NEAR (aLevel (0.5f, 0.5f, 0.0f) / alone, 0.12 / 0.16, 0.005);
    // Part way up the smooth step between gains 0.001 and 0.01.
    const double t = (0.005 - 0.001) / 0.009;
    // Here t = 0.444 and the smooth step t x t x (3 - 2t) = 0.417, so the headroom is 0.16 - 0.025
    // x 0.417 = 0.1496 and the ratio 0.935. The gain of 0.005 is chosen between the ends, where a
    // plain on/off switch would give 1 or 0.844 and fail.
    EXPECT_NEAR (aLevel (0.005f, 0.0f, 0.0f) / alone, (0.16 - 0.025 * t * t * (3.0 - 2.0 * t)) / 0.16, 0.005);
    // A fully engaged pad keeps 0.16 whatever C and D do (A's corner gain at the centre is 0.5).
    EXPECT_NEAR (aLevel (0.5f, 0.5f, 1.0f) / aLevel (0.0f, 0.0f, 1.0f), 1.0, 0.005);
    EXPECT_NEAR (aLevel (0.0f, 0.0f, 1.0f) / alone, 0.5, 0.005);
}

TEST (SynthVoice, AmpLevelModulationScalesTheOutput)
{
    const auto levelWith = [] (float amount)
    {
        auto s = sineSettings (0);
        s.modRoutes[0] = route (orvel::ModSource::macro1, orvel::ModDestination::ampLevel, amount);
        auto voice = makeVoice (s);
        voice->startNote (69, 1.0f, 1, 1);
        // The last argument is the list of macros: a single 1 turns macro 1 fully up and leaves
        // the others at 0. The route's amount is then the whole modulation.
        voice->setControllers (0.0f, 0.0f, 0.0f, 0.0f, { 1.0f });
        render (*voice, (int) (0.3 * rate));
        return peak (render (*voice, 4800).left);
    };

    const float plain = levelWith (0.0f);
    EXPECT_NEAR (levelWith (0.5f) / plain, 1.5f, 0.01f);
    EXPECT_NEAR (levelWith (2.0f) / plain, 2.0f, 0.01f); // the route amount itself stops at 1: level x2
    // An amount of -1 has to take the factor 1 + amount to exactly 0, not merely to something
    // quiet.
    EXPECT_EQ (levelWith (-1.0f), 0.0f);
}

//==============================================================================
TEST (SynthVoice, EverySlotIsAudibleWhenOnAndSilentWhenOff)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        for (int unison : { 1, 8 })
        {
            SCOPED_TRACE (testing::Message() << "slot " << slot << " unison " << unison);
            auto s = soloSlot (slot);
            // Detune is kept at 4 cents, about 1 Hz at 440 Hz, so the eight members stay inside
            // the 3 Hz tolerance however they add up.
            s.unisonVoices = unison;
            s.detuneCents = 4.0f;
            const auto on = playSteady (s);
            EXPECT_GT (rms (on.left), 0.01);
            EXPECT_NEAR (peakFrequency (on.left), 440.0, 3.0);

            // The gain is still 1 here, so the switch alone has to silence the slot, down to exact
            // zeros.
            s.oscillatorEnabled[(size_t) slot] = false;
            EXPECT_TRUE (allZero (playSteady (s, 69, 1.0f, 4800)));
        }
    }
}

// A slot at a level of 0 is not read, only moved on; raised again it must
// sound where it would have been. The reference keeps the same slots at a
// level far below anything that reaches the output, so it reads them all
// along: every engine, drifting, unison 3, with the slots coming back on their
// own and in the ring. An FM slot's feedback and DC follower took silence
// while it was away, so it may differ for a moment; nothing else may.
TEST (SynthVoice, SlotsAtLevelZeroComeBackWhereTheyWouldHaveBeen)
{
    for (const bool ring : { false, true })
    {
        SCOPED_TRACE (ring ? "into the ring" : "on their own");
        const auto settingsWith = [ring] (float away)
        {
            auto s = sineSettings (1);
            s.unisonVoices = 3;
            s.detuneCents = 9.0f;
            using orvel::OscillatorEngineSettings;
            // The values are engine, source shape, character and drift. The four slots run engines
            // 3, 0, 4 and 1, so one test covers different kinds of phase keeping; slot C, with
            // engine 4, is the FM slot that may differ for a moment. D keeps a gain of 0.4 and
            // sounds throughout, while the other three go away.
            s.oscillatorEngines = { OscillatorEngineSettings { 3, 1, 0.6f, 4.0f }, OscillatorEngineSettings { 0, 0, 0.35f, 6.0f },
                                    OscillatorEngineSettings { 4, 0, 0.35f, 2.0f }, OscillatorEngineSettings { 1, 2, 0.5f, 0.0f } };
            s.wavetablePosition = 0.3f;
            s.oscillatorWave = { 0.3f, 0.5f, 0.4f, 0.7f };
            s.osc2.wavetablePosition = 0.5f;
            s.fm.algorithm = 2;
            s.fm.index = 0.5f;
            s.oscillatorGain = away;
            s.osc2.gain = away;
            s.osc3.gain = away;
            s.osc4.gain = 0.4f;
            return s;
        };
        auto skipped = makeVoice (settingsWith (0.0f));
        // A gain of 1e-30 is not 0, so the slots are read and move on in the normal way, yet their
        // sound lies far below the 1e-6 tolerance of the comparison. Both voices therefore agree
        // while the slots are away if D is untouched by the skipping.
        auto reference = makeVoice (settingsWith (1.0e-30f));
        skipped->startNote (57, 0.8f, 1, 1);
        reference->startNote (57, 0.8f, 1, 1);
        const auto a = render (*skipped, 9000), b = render (*reference, 9000);
        for (size_t i = 0; i < a.left.size(); ++i)
            ASSERT_NEAR (a.left[i], b.left[i], 1.0e-6f) << "while away, sample " << i;

        for (auto* voice : { skipped.get(), reference.get() })
        {
            // In the ring case all three gains stay at 0 and A and B return through the ring
            // amount instead. That checks that being needed by the ring is enough to wake a slot
            // whose own level is 0.
            auto back = settingsWith (ring ? 0.0f : 0.5f);
            back.ringAmount = ring ? 0.8f : 0.0f;
            voice->applySettings (back);
        }
        const auto x = render (*skipped, 24000), y = render (*reference, 24000);
        EXPECT_GT (rms (x.left), 0.005);
        float late = 0.0f;
        for (size_t i = 0; i < x.left.size(); ++i)
        {
            // Two limits in one loop: 0.02 from the first sample, which leaves room for the FM
            // slot to settle, and 1e-4 from sample 12000 on, a quarter of a second later. A slot
            // with a wrong phase would not converge and so would fail the second limit.
            ASSERT_NEAR (x.left[i], y.left[i], 0.02f) << "sample " << i;
            if (i >= 12000)
                late = std::max (late, std::abs (x.left[i] - y.left[i]));
        }
        EXPECT_LT (late, 1.0e-4f);
    }
}

TEST (SynthVoice, SubPlaysAnOctaveOrTwoBelowWhenOn)
{
    for (int octave : { -1, -2 })
    {
        for (int waveform : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << octave << " " << waveform);
            // With the slots turned down the sub is the strongest tone. It must read 220 Hz for
            // octave -1 and 110 Hz for octave -2; both waveforms keep the fundamental as their
            // highest peak.
            auto s = silentSlots();
            s.subGain = 1.0f;
            s.subOctave = octave;
            s.subWaveform = waveform;
            const auto on = playSteady (s);
            EXPECT_GT (rms (on.left), 0.01);
            EXPECT_NEAR (peakFrequency (on.left), 440.0 * std::exp2 (octave), 1.0);

            s.subEnabled = false;
            EXPECT_TRUE (allZero (playSteady (s, 69, 1.0f, 4800)));
        }
    }
}

TEST (SynthVoice, EveryNoiseTypeIsAudibleWhenOnAndSilentWhenOff)
{
    for (int type = 0; type < 15; ++type)
    {
        SCOPED_TRACE (type);
        auto s = silentSlots();
        s.noiseGain = 1.0f;
        s.noiseType = type;
        // A whole second is rendered because some types are sparse: type 8, for example, clicks
        // about twelve times a second, and a short take could fall between clicks.
        const auto on = playSteady (s, 60, 1.0f, 48000);
        EXPECT_GT (rms (on.left), 1.0e-3);
        EXPECT_FALSE (std::equal (on.left.begin(), on.left.begin() + 1000, on.left.begin() + 1)); // not a constant

        s.noiseEnabled = false;
        EXPECT_TRUE (allZero (playSteady (s, 60, 1.0f, 4800)));
    }
}

struct ColourCase
{
    int type;
    double minSlope; // dB per octave between 200-400 Hz and 3.2-6.4 kHz
    double maxSlope;
};

TEST (SynthVoice, NoiseTypesHaveTheirColour)
{
    const ColourCase cases[] { { 0, -0.7, 0.7 },  // White: flat
                               { 1, -4.0, -2.0 }, // Pink: -3 dB per octave
                               { 2, -6.8, -5.2 }, // Brown: -6 dB per octave above its 20 Hz corner
                               { 3, 5.0, 7.0 },   // Blue: a first difference
                               { 4, 10.0, 13.0 }, // Violet: a second difference
                               { 5, 3.5, 40.0 },  // Air: above 3.5 kHz
                               { 6, -40.0, -3.0 } }; // Dark: below 650 Hz
    for (int quality : { 0, 1 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "type " << c.type << " quality " << quality);
            auto s = silentSlots (quality);
            s.noiseGain = 1.0f;
            s.noiseType = c.type;
            const auto out = playSteady (s, 60, 1.0f, 96000);
            // From 200-400 Hz to 3200-6400 Hz is a factor of 16, or four octaves, hence the
            // division by 4. Pink noise that falls 3 dB per octave shows a difference of -12 dB
            // and so a slope of -3. Running at qualities 0 and 1 checks that the colour does not
            // shift with the inner rate.
            const double slope = (bandPowerDb (out.left, 3200.0, 6400.0) - bandPowerDb (out.left, 200.0, 400.0)) / 4.0;
            EXPECT_GE (slope, c.minSlope);
            EXPECT_LE (slope, c.maxSlope);
        }
    }
}

TEST (SynthVoice, GeigerClicksAboutTwelveTimesASecond)
{
    for (int quality : { 0, 2 })
    {
        SCOPED_TRACE (quality);
        auto s = silentSlots (quality);
        s.noiseGain = 1.0f;
        s.noiseType = 8;
        const auto out = playSteady (s, 60, 1.0f, (int) (10.0 * rate));
        // A click: the output rises above a third of its top after 10 ms below it.
        const float top = peak (out.left);
        int clicks = 0;
        size_t quietSince = 0;
        for (size_t n = 0; n < out.left.size(); ++n)
        {
            if (std::abs (out.left[n]) > top / 3.0f)
            {
                // quietSince holds the index of the last loud sample. A loud sample counts as a
                // new click when more than 480 samples, 10 ms, have passed since then. Loud
                // samples at 1000, 1100 and 1700 make two clicks: 1000 and 1700, with 1100
                // belonging to the first. Clicks closer than 10 ms merge, which the wide limits
                // around the expected 120 in ten seconds allow for.
                if (n - quietSince > 480)
                    ++clicks;
                quietSince = n;
            }
        }
        EXPECT_GT (clicks, 60);
        EXPECT_LT (clicks, 200);
    }
}

TEST (SynthVoice, VarezaCloudReplacesTheSlotWhenOnAndLeavesItAloneWhenOff)
{
    auto s = soloSlot (0);
    s.wavetablePosition = 2.0f / 3.0f; // saw
    const auto plain = playSteady (s);

    s.nebulaAmount = 0.0f;
    s.nebulaSize = 40.0f;
    // Compared sample for sample: at amount 0 the cloud must not alter the slot in any bit, even
    // though its size was changed.
    EXPECT_EQ (playSteady (s).left, plain.left);

    s.nebulaAmount = 1.0f;
    s.nebulaSpread = 1.0f;
    const auto cloud = playSteady (s);
    EXPECT_GT (rms (cloud.left), 0.005);
    double difference = 0.0;
    for (size_t n = 0; n < plain.left.size(); ++n)
        difference += std::abs ((double) cloud.left[n] - plain.left[n]);
    // The mean difference must exceed a tenth of the plain level. Loudness alone would not prove
    // that the cloud took over, as the untouched saw is loud as well.
    EXPECT_GT (difference / (double) plain.left.size(), 0.1 * rms (plain.left));
    // Grains stay near the slot's pitch: most energy below 2 kHz, the fundamental region present.
    EXPECT_GT (bandPowerDb (cloud.left, 300.0, 600.0), bandPowerDb (cloud.left, 8000.0, 16000.0));

    // No slot, no cloud.
    s.oscillatorEnabled[0] = false;
    EXPECT_TRUE (allZero (playSteady (s, 69, 1.0f, 4800)));
}

//==============================================================================
TEST (SynthVoice, HardSyncLocksBToAAndLeavesAAlone)
{
    // B a fourth above A, heard alone; A silent but running.
    auto s = soloSlot (1);
    s.osc2.coarseSemitones = 5;
    const double bHz = 440.0 * std::exp2 (5.0 / 12.0);

    // Confirms first that B sounds at its own 587.3 Hz while free. Without this the later absence
    // of that tone would prove nothing.
    EXPECT_NEAR (peakFrequency (playSteady (s).left), bHz, 1.0);

    s.syncMode = 1;
    const auto synced = playSteady (s);
    // Every component is now a harmonic of A; B's own pitch is gone.
    const double f = peakFrequency (synced.left);
    // A signal restarted by A repeats with A's period, so its partials are multiples of 440 Hz.
    // Which one is strongest is left open; the ratio only has to be whole to within 0.01. B's free
    // pitch would give 1.335.
    EXPECT_NEAR (f / 440.0, std::round (f / 440.0), 0.01);
    EXPECT_LT (amplitudeAt (synced.left, bHz), 0.1 * amplitudeAt (synced.left, 440.0 * std::round (f / 440.0)));

    // A is never reset by the sync.
    auto a = soloSlot (0);
    a.osc2.coarseSemitones = 5;
    const auto freeA = playSteady (a);
    a.syncMode = 1;
    // Equality of every sample, so even a tiny disturbance of A by the sync shows.
    EXPECT_EQ (playSteady (a).left, freeA.left);
}

TEST (SynthVoice, RingModulationGivesSumAndDifferenceOnly)
{
    auto s = silentSlots();
    s.osc2.coarseSemitones = 7;
    const double bHz = 440.0 * std::exp2 (7.0 / 12.0);

    // With both levels at 0 and no ring the voice is exactly silent, so what appears in the next
    // take comes from the ring alone.
    EXPECT_TRUE (allZero (playSteady (s, 69, 1.0f, 4800)));

    s.ringAmount = 1.0f;
    const auto ring = playSteady (s);
    const double sum = amplitudeAt (ring.left, bHz + 440.0);
    const double difference = amplitudeAt (ring.left, bHz - 440.0);
    EXPECT_GT (sum, 0.005);
    // Multiplying two sines gives half the cosine of the difference minus half the cosine of the
    // sum, so 219.3 Hz and 1099.3 Hz must be equally strong. The 10 % allowance covers the two
    // tones lying differently between their bins. The original pitches may be no more than a
    // hundredth of that.
    EXPECT_NEAR (difference / sum, 1.0, 0.1);
    EXPECT_LT (amplitudeAt (ring.left, 440.0), 0.01 * sum);
    EXPECT_LT (amplitudeAt (ring.left, bHz), 0.01 * sum);
}

TEST (SynthVoice, PhaseModulationBendsAOnlyByB)
{
    // B an octave above A modulates A's phase: sidebands at 440 + 880 appear.
    auto s = soloSlot (0);
    s.osc2.coarseSemitones = 12;
    const auto plain = playSteady (s);
    EXPECT_LT (amplitudeAt (plain.left, 1320.0), 1.0e-4 * amplitudeAt (plain.left, 440.0));

    s.fmAmount = 1.0f;
    const auto modulated = playSteady (s);
    // B's own level is 0 in these settings, so it has to act as a modulator without being heard.
    // The plain take checked before shows that 1320 Hz is practically empty otherwise.
    EXPECT_GT (amplitudeAt (modulated.left, 1320.0), 0.1 * amplitudeAt (modulated.left, 440.0));
    EXPECT_NEAR (peakFrequency (modulated.left), 440.0, 1.0);

    // B itself is not modulated.
    auto b = soloSlot (1);
    b.osc2.coarseSemitones = 12;
    const auto freeB = playSteady (b);
    b.fmAmount = 1.0f;
    // Modulation runs one way, from B to A. B soloed with the amount fully up has to equal the
    // free take in every sample.
    EXPECT_EQ (playSteady (b).left, freeB.left);
}

TEST (SynthVoice, PerSlotModulationMovesOnlyItsSlot)
{
    // A at 440 Hz, B at 660 Hz; macro 1 moves A's pitch up an octave and pans A hard right.
    auto s = soloSlot (0);
    s.osc2 = { 0.0f, 0.0f, 0.0f, 7, 0.0f, 1.0f };
    s.modRoutes[0] = route (orvel::ModSource::macro1, orvel::ModDestination::osc1Pitch, 0.5f); // 24 st x 0.5
    s.modRoutes[1] = route (orvel::ModSource::macro1, orvel::ModDestination::osc1Pan, 1.0f);
    const double bHz = 440.0 * std::exp2 (7.0 / 12.0);

    auto voice = makeVoice (s);
    voice->startNote (69, 1.0f, 1, 1);
    voice->setControllers (0.0f, 0.0f, 0.0f, 0.0f, { 1.0f });
    render (*voice, (int) (0.3 * rate));
    const auto out = render (*voice, fftSize);

    // The four checks separate the slots: A appears at 880 Hz on the right, is missing there on
    // the left, has left 440 Hz altogether, and B stays equally loud on both sides. B is tuned 7
    // semitones up, 659.3 Hz, so its bins do not mix with A's.
    EXPECT_GT (amplitudeAt (out.right, 880.0), 0.02);
    EXPECT_LT (amplitudeAt (out.left, 880.0), 1.0e-3 * amplitudeAt (out.right, 880.0));
    EXPECT_LT (amplitudeAt (out.right, 440.0), 1.0e-3 * amplitudeAt (out.right, 880.0));
    EXPECT_NEAR (amplitudeAt (out.left, bHz), amplitudeAt (out.right, bHz), 1.0e-3);
}

TEST (SynthVoice, VectorPadGainsAndSculptFollowTheCorners)
{
    // Pad fully engaged at corner A (0, 1): A plays, B is gone.
    auto a = soloSlot (0);
    a.vectorAmount = 1.0f;
    a.vectorX = 0.0f;
    a.vectorY = 1.0f;
    EXPECT_GT (rms (playSteady (a, 69, 1.0f, 4800).left), 0.01);
    auto b = a;
    b.oscillatorGain = 0.0f;
    b.osc2.gain = 1.0f;
    // The pad still stands at corner A while the loud slot is now B, so B's corner gain has to be
    // 0.
    EXPECT_LT (rms (playSteady (b, 69, 1.0f, 4800).left), 1.0e-7);

    // "Invert" at full weight turns slot A upside down at corner A and leaves it alone at corner B.
    auto plain = soloSlot (0);
    plain.vectorX = 0.0f;
    plain.vectorY = 1.0f;
    auto inverted = plain;
    inverted.vectorSculptMode = 4;
    inverted.vectorSculptAmount = 1.0f;
    const auto x = playSteady (plain, 69, 1.0f, 4800).left;
    const auto y = playSteady (inverted, 69, 1.0f, 4800).left;
    // Checks every seventh sample, 686 of the 4800. The tolerance of 1e-6 permits rounding between
    // the two renders, whereas the comparison at corner B further down asks for equality.
    for (size_t n = 0; n < x.size(); n += 7)
        ASSERT_NEAR (y[n], -x[n], 1.0e-6f) << n;

    inverted.vectorX = plain.vectorX = 1.0f;
    EXPECT_EQ (playSteady (inverted, 69, 1.0f, 4800).left, playSteady (plain, 69, 1.0f, 4800).left);
}

TEST (SynthVoice, DoduvEreMotionSwaysTheTablePositions)
{
    auto s = soloSlot (0);
    s.wavetablePosition = 0.5f;
    s.osc2.wavetablePosition = 0.5f;
    s.scene.soundDnaMotion = 1.0f;
    auto voice = makeVoice (s);
    voice->startNote (60, 1.0f, 1, 1);

    // Depth 1: 0.5 cycles a second, A by +-0.28, B the other way by 0.83 of that.
    float lowA = 1.0f, highA = 0.0f, lowB = 1.0f, highB = 0.0f;
    for (int n = 0; n < (int) (2.5 * rate); ++n)
    {
        float l = 0.0f, r = 0.0f;
        voice->renderStereoSample (l, r, false);
        // Reads the positions the oscillators are really using, as the sway cannot be told from
        // the settings. The lows start at 1 and the highs at 0, so the first position read
        // replaces them. One cycle takes 2 s and the loop runs 2.5 s, so both turning points of
        // either slot are met.
        const auto& positions = voice->getOscillatorSection().effectivePositions;
        lowA = std::min (lowA, positions[0]);
        highA = std::max (highA, positions[0]);
        lowB = std::min (lowB, positions[1]);
        highB = std::max (highB, positions[1]);
    }
    EXPECT_NEAR (highA - 0.5f, 0.28f, 0.005f);
    EXPECT_NEAR (0.5f - lowA, 0.28f, 0.005f);
    // Compares B's full swing: 0.83 x 2 x 0.28 = 0.465. Around a centre of 0.5 neither slot
    // reaches the ends of the table, so no limit cuts the measured extremes.
    EXPECT_NEAR (highB - lowB, 0.83f * 0.56f, 0.01f);

    s.scene.soundDnaMotion = 0.0f;
    auto still = makeVoice (s);
    still->startNote (60, 1.0f, 1, 1);
    render (*still, 4800);
    EXPECT_EQ (still->getOscillatorSection().effectivePositions[0], 0.5f);
}

// Blocks that bring the same slot settings leave the members alone; the next
// change (character, drift, shape, engine, into FM and out again) reaches
// every member of the slot, sounding or not.
TEST (SynthVoice, SlotSettingsReachEveryMemberAfterBlocksThatKeptThem)
{
    auto s = soloSlot (0);
    s.unisonVoices = 3;
    auto voice = makeVoice (s);
    voice->startNote (60, 1.0f, 1, 1);
    // Repeats equal settings first, to bring the voice into the state where unchanged blocks may
    // be skipped. A change that came straight after startNote would not test that the skipping
    // ends again.
    for (int b = 0; b < 3; ++b)
    {
        voice->applySettings (s);
        render (*voice, 64);
    }
    const orvel::OscillatorEngineSettings changes[] = { { 0, 0, 0.8f, 0.0f }, { 0, 2, 0.8f, 5.0f }, { 3, 2, 0.8f, 5.0f },
                                                        { 4, 2, 0.8f, 5.0f }, { 1, 1, 0.1f, 0.0f } };
    for (const auto& change : changes)
    {
        s.oscillatorEngines[0] = change;
        voice->applySettings (s);
        render (*voice, 64);
        // Applies the change a second time before looking. The members have to hold the new values
        // after a block that brought nothing new as well.
        voice->applySettings (s);
        const auto& section = voice->getOscillatorSection();
        // Goes through all members, though only three sound. Those beyond the unison count must be
        // up to date too, or they would start with old settings when the count is raised.
        for (int m = 0; m < SynthVoice::maxUnison; ++m)
        {
            const auto& osc = section.getOscillator (0, m);
            EXPECT_EQ (osc.engine, change.engine) << "member " << m;
            EXPECT_EQ (osc.sourceShape, change.sourceShape) << "member " << m;
            EXPECT_EQ (osc.character, change.character) << "member " << m;
            EXPECT_EQ (osc.drift, change.drift) << "member " << m;
        }
    }
    voice->release();
    render (*voice, 48000);
    ASSERT_FALSE (voice->isActive());
    s.oscillatorEngines[0] = { 2, 3, 0.6f, 1.0f };
    voice->applySettings (s);
    // The voice is idle by now, so settings have to reach the members without a note. Member 7 is
    // one of those that a unison of three leaves silent.
    EXPECT_EQ (voice->getOscillatorSection().getOscillator (0, 7).engine, 2);
    EXPECT_EQ (voice->getOscillatorSection().getOscillator (0, 7).character, 0.6f);
}

TEST (SynthVoice, UnisonDetunesMembersSymmetrically)
{
    // Two members at curve 0 sit at +-detune cents.
    auto s = soloSlot (0);
    s.unisonVoices = 2;
    s.detuneCents = 50.0f;
    s.stereoSpread = 0.0f;
    auto voice = makeVoice (s);
    voice->startNote (69, 1.0f, 1, 1);
    render (*voice, 100);
    const auto& section = voice->getOscillatorSection();
    // 50 cents is half a semitone, so the two members stand at 427.47 Hz and 452.89 Hz around 440
    // Hz. The norm of 1 / sqrt (2) keeps the summed power of two members at that of one.
    EXPECT_NEAR (section.getOscillator (0, 0).frequency, 440.0 * std::exp2 (-0.5 / 12.0), 1.0e-6);
    EXPECT_NEAR (section.getOscillator (0, 1).frequency, 440.0 * std::exp2 (0.5 / 12.0), 1.0e-6);
    EXPECT_FLOAT_EQ (section.unisonNorm, 1.0f / std::sqrt (2.0f));

    // Three members: the middle one stays on pitch.
    s.unisonVoices = 3;
    // The reference taken above still views the same voice's section, so it shows the new unison
    // after this change. The note is started again so that the members are laid out for three.
    voice->applySettings (s);
    voice->startNote (69, 1.0f, 1, 2);
    render (*voice, 100);
    EXPECT_NEAR (section.getOscillator (0, 1).frequency, 440.0, 1.0e-9);
}

TEST (SynthVoice, LegatoGlidesOverTheGlideTime)
{
    auto s = sineSettings (1);
    auto voice = makeVoice (s);
    voice->startNote (60, 1.0f, 1, 1);
    render (*voice, 100);

    // 0.1 s at 48 kHz and 2x: 9600 inner samples, 4800 output samples.
    voice->legatoNote (72, 1.0f, 1, 2, 0.1f, false, false);
    EXPECT_EQ (voice->getNote(), 72);
    // One output sample before the end, 9598 of the 9600 inner samples have passed. A straight
    // glide over 12 semitones would then lack 0.0025, so the pitch is close to 72 but must still
    // be below it.
    render (*voice, 4799);
    EXPECT_LT (voice->getPitch(), 72.0);
    EXPECT_GT (voice->getPitch(), 71.9);
    render (*voice, 1);
    // An exact comparison: the last step has to land on the target itself, without a rounding rest
    // that would leave the note slightly out of tune.
    EXPECT_EQ (voice->getPitch(), 72.0);

    voice->legatoNote (48, 1.0f, 1, 3, 0.0f, false, false);
    // A glide time of 0 takes effect inside the call, before another sample is rendered.
    EXPECT_EQ (voice->getPitch(), 48.0);
    render (*voice, 4800);
    EXPECT_NEAR (peakFrequency (render (*voice, fftSize).left), 440.0 * std::exp2 ((48 - 69) / 12.0), 0.5);
}

//==============================================================================
TEST (SynthVoice, PerVoiceRoutesFollowEachNote)
{
    auto s = sineSettings (0);
    s.modRoutes[0] = route (orvel::ModSource::velocity, orvel::ModDestination::osc1Pitch, 0.5f);
    EXPECT_NEAR (peakFrequency (playSteady (s, 69, 1.0f).left), 880.0, 1.0);
    // Velocity 0.5 x amount 0.5 x 24 semitones = 6 semitones, or 622.3 Hz, while full velocity
    // gives 12 semitones and 880 Hz. The source is thus read from the note itself.
    EXPECT_NEAR (peakFrequency (playSteady (s, 69, 0.5f).left), 440.0 * std::exp2 (0.5), 1.0);
}

TEST (SynthVoice, FxTargetsAreIgnoredByTheVoice)
{
    auto s = sineSettings (0);
    auto fxRoute = route (orvel::ModSource::macro1, 0, 1.0f);
    fxRoute.fxTarget = 3; // slot 1 mix
    s.modRoutes[0] = fxRoute;
    const auto filtered = orvel::filterVoiceRoutes (s.modRoutes, s);
    // The filter for voice routes clears the FX target, so such a route becomes an ordinary one
    // aimed at destination 0. The rest of the test shows that this leads nowhere: no active route,
    // every modulation word 0 and the same samples as a voice without a route.
    EXPECT_EQ (filtered[0].fxTarget, 0);

    auto voice = makeVoice (s);
    voice->startNote (69, 1.0f, 1, 1);
    voice->setControllers (0.0f, 0.0f, 0.0f, 0.0f, { 1.0f });
    const auto out = render (*voice, 4800);
    EXPECT_EQ (voice->getModMatrix().getActiveRouteCount(), 0);
    for (int w = 0; w < orvel::ModulationValues::wordCount; ++w)
        EXPECT_EQ (voice->getModulation().getWord (w), 0.0f);

    auto plain = makeVoice (sineSettings (0));
    plain->startNote (69, 1.0f, 1, 1);
    EXPECT_EQ (out.left, render (*plain, 4800).left);
}

TEST (SynthVoice, VectorRoutesArePerVoiceOnlyWhereTheSceneMovesSound)
{
    auto s = sineSettings (0);
    s.modRoutes[0] = route (orvel::ModSource::velocity, orvel::ModDestination::vectorX, 0.5f);  // per voice
    s.modRoutes[1] = route (orvel::ModSource::modWheel, orvel::ModDestination::vectorY, 0.5f);  // global
    s.modRoutes[2] = route (orvel::ModSource::velocity, orvel::ModDestination::osc1Pitch, 0.5f); // not a vector route

    // Captures s by reference, so the changes made to the routes and LFO scope further down take
    // effect in later calls. Each call copies s into t before it sets the bank and lanes, which
    // keeps the calls independent of one another.
    const auto enabled = [&] (int bank, std::initializer_list<int> laneTargets)
    {
        auto t = s;
        t.scene.sceneBank = bank;
        size_t lane = 0;
        for (int target : laneTargets)
            t.scene.sceneCustomLanes[lane++].target = target;
        const auto r = orvel::filterVoiceRoutes (t.modRoutes, t);
        return std::vector<bool> { r[0].enabled, r[1].enabled, r[2].enabled };
    };

    EXPECT_EQ (enabled (0, {}), (std::vector<bool> { true, true, true }));
    EXPECT_EQ (enabled (1, {}), (std::vector<bool> { true, true, true }));
    // Only the first route is switched off: it is both per voice and aimed at the vector. The
    // second has a global source and the third another destination, so both stay on in every bank
    // tested.
    EXPECT_EQ (enabled (2, {}), (std::vector<bool> { false, true, true }));
    // In bank 3 the custom lanes decide. Targets 43 and 50 alone give the same result as bank 2,
    // while a single lane with target 5 keeps the route, as does having no lanes set.
    EXPECT_EQ (enabled (3, { 43, 50 }), (std::vector<bool> { false, true, true }));
    EXPECT_EQ (enabled (3, { 43, 5 }), (std::vector<bool> { true, true, true }));
    EXPECT_EQ (enabled (3, {}), (std::vector<bool> { true, true, true }));

    // An LFO source counts as per voice only with scope Poly.
    s.modRoutes[0].source = orvel::ModSource::lfo1;
    s.lfos[0].scope = 0;
    EXPECT_EQ (enabled (2, {}), (std::vector<bool> { true, true, true }));
    s.lfos[0].scope = 1;
    EXPECT_EQ (enabled (2, {}), (std::vector<bool> { false, true, true }));
}

TEST (SynthVoice, PerVoiceSceneMorphFollowsEachVoicesVectorModulation)
{
    // TONE bank fully in: the vector position picks the wavetable position per voice.
    auto s = sineSettings (0);
    s.scene.sceneBank = 1;
    s.scene.sceneAmount = 1.0f;
    s.modRoutes[0] = route (orvel::ModSource::velocity, orvel::ModDestination::vectorX, 0.5f);
    // Captured once outside the lambda, so the context outlives every voice that is handed its
    // address.
    const auto context = orvel::captureSceneMorphBase (s);

    const auto positionAfter = [&] (float velocity, const orvel::SceneMorphState* ctx)
    {
        auto voice = makeVoice (s);
        voice->setSceneMorphContext (ctx);
        voice->startNote (69, velocity, 1, 1);
        render (*voice, 480);
        return std::make_pair (voice->getSettings().wavetablePosition, voice->isSceneMorphActive());
    };

    // Centre (0.5, 0.5) blends all four corners: 0.5375; x = 1 blends B and D: 0.775.
    const auto full = positionAfter (1.0f, &context);
    EXPECT_NEAR (full.first, 0.775f, 1.0e-5f);
    EXPECT_TRUE (full.second);
    EXPECT_EQ (positionAfter (0.0f, &context).first, 0.0f); // nothing moves without modulation
    // Velocity 0.5 moves x by 0.25, from 0.5 to 0.75. That is halfway between the centre blend
    // 0.5375 and the right edge blend 0.775, hence 0.65625.
    EXPECT_NEAR (positionAfter (0.5f, &context).first, 0.65625f, 1.0e-5f);
    EXPECT_EQ (positionAfter (1.0f, nullptr).first, 0.0f);

    // In the OSC MIX bank the same route moves the pad directly, not a scene.
    s.scene.sceneBank = 0;
    const auto oscMix = orvel::captureSceneMorphBase (s);
    EXPECT_FALSE (positionAfter (1.0f, &oscMix).second);
}

TEST (SynthVoice, RepeatedSettingsChangeNothingAudible)
{
    auto s = sineSettings (1);
    s.osc3 = { 0.3f, 0.0f, 0.2f, 7, 0.0f, 0.4f };
    s.oscillatorEngines[2].engine = 4; // FM Operators on slot C
    s.oscillatorOwnFm[2] = true;
    s.oscillatorFm[2].modSource = 1;
    s.oscillatorFm[2].modDepth = 0.5f;
    s.unisonVoices = 3;
    s.noiseGain = 0.2f;
    s.noiseType = 1;

    auto once = makeVoice (s);
    auto twice = makeVoice (s);
    for (auto* v : { once.get(), twice.get() })
    {
        v->startNote (62, 0.9f, 1, 4);
        render (*v, 1000);
    }
    // Only one of two equal voices gets its settings again, in the middle of a note. An FM slot
    // with its own modulated bank is included because FM settings glide and can flag a jump, so a
    // careless repeat would show there first.
    twice->applySettings (s);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (twice->getOscillatorSection().getOscillator (k, 0).jumpPending);
    EXPECT_EQ (render (*once, 4800).left, render (*twice, 4800).left);
}

TEST (SynthVoice, FmChangesUnderANoteGlideAndFlagAJump)
{
    auto s = sineSettings (0);
    s.oscillatorEngines[2].engine = 4;
    s.osc3.gain = 0.5f;
    auto voice = makeVoice (s);
    voice->startNote (60, 1.0f, 1, 1);
    render (*voice, 500);

    // Own FM with the shared bank's values and an equal modulation value: no jump.
    auto own = s;
    own.oscillatorOwnFm[2] = true;
    own.oscillatorFm[2] = own.fm;
    voice->applySettings (own);
    // Switching to a bank of its own is no change if the bank holds the same values. The flag must
    // follow the values and not the switch.
    EXPECT_FALSE (voice->getOscillatorSection().getOscillator (2, 0).jumpPending);

    own.oscillatorFm[2].index = 0.9f;
    voice->applySettings (own);
    EXPECT_TRUE (voice->getOscillatorSection().getOscillator (2, 0).jumpPending);
    // The change concerned slot C's own bank, so slot A must not be flagged along with it.
    EXPECT_FALSE (voice->getOscillatorSection().getOscillator (0, 0).jumpPending);

    // FM amount 0 -> 1 ramps over 12 ms (576 samples at 48 kHz, 1x).
    own.fmAmount = 1.0f;
    voice->applySettings (own);
    // Refers to the live smoother, so the values read after each render are current. The ramp
    // lasts 0.012 x 48000 = 576 samples at 1x; after 575 it must be just short of 1 and after one
    // more exactly there.
    const auto& fm = voice->getOscillatorSection().fmAmount;
    render (*voice, 575);
    EXPECT_GT (fm.current, 0.99f);
    EXPECT_LT (fm.current, 1.0f);
    render (*voice, 1);
    EXPECT_EQ (fm.current, 1.0f);
}

TEST (SynthVoice, EnvelopeTimeModulationActsInOctaves)
{
    auto s = sineSettings (0);
    s.ampEnvelope.attackSeconds = 0.5f;
    s.modRoutes[0] = route (orvel::ModSource::macro1, orvel::ModDestination::env1Attack, 0.25f); // 4 octaves x 0.25
    s.modRoutes[1] = route (orvel::ModSource::macro1, orvel::ModDestination::env2Decay, 1.0f);
    s.envelopes[0].decaySeconds = 8.0f;
    auto voice = makeVoice (s);
    voice->startNote (60, 1.0f, 1, 1);
    voice->setControllers (0.0f, 0.0f, 0.0f, 0.0f, { 1.0f });
    // Renders a few samples first, so that the modulation has been evaluated and passed on to the
    // envelopes before they are read.
    render (*voice, 16);
    // A quarter of four octaves is one octave, which doubles the attack from 0.5 s to 1 s.
    // Envelope 0 is the amplitude envelope; envelope 1 is the one set through s.envelopes[0], so
    // the two indexes differ by one.
    EXPECT_FLOAT_EQ (voice->getEnvelope (0).getSettings().attack, 1.0f);
    EXPECT_FLOAT_EQ (voice->getEnvelope (1).getSettings().decay, 60.0f); // 2^4 x 8 s, limited to 60 s
    // The attack route must leave the decay of the same envelope as it was set.
    EXPECT_FLOAT_EQ (voice->getEnvelope (0).getSettings().decay, s.ampEnvelope.decaySeconds);
}

TEST (SynthVoice, UnusedPolyLfosKeepTimeWithoutFeedingTheMatrix)
{
    auto s = sineSettings (0);
    s.lfos[0].rateHz = 5.0f;
    auto voice = makeVoice (s);
    EXPECT_FALSE (voice->isLfoInUse (0));
    voice->startNote (60, 1.0f, 1, 1);
    const double before = voice->getLfo (0).getPhase();
    render (*voice, 1000);
    // At 5 Hz, 1000 samples cover about a tenth of a cycle, so the phase cannot have come round to
    // where it started.
    EXPECT_NE (voice->getLfo (0).getPhase(), before);

    // A route or an FM source puts it to use.
    s.modRoutes[0] = route (orvel::ModSource::lfo1, orvel::ModDestination::osc1Pan, 0.5f);
    voice->applySettings (s);
    EXPECT_TRUE (voice->isLfoInUse (0));
    s.modRoutes[0] = {};
    s.fm.modSource = 4;
    s.fm.modDepth = 0.3f;
    voice->applySettings (s);
    // FM source 4 means the fourth LFO, index 3. The route was cleared before, so the first LFO
    // must also be reported as unused again.
    EXPECT_TRUE (voice->isLfoInUse (3));
    EXPECT_FALSE (voice->isLfoInUse (0));
}

TEST (SynthVoice, QualityChangeUnderANoteKeepsPitch)
{
    auto s = sineSettings (1);
    auto voice = makeVoice (s);
    voice->startNote (69, 1.0f, 1, 1);
    render (*voice, 4800);
    s.qualityMode = 2;
    voice->applySettings (s);
    EXPECT_EQ (voice->getOversamplingFactor(), 4);
    // The change from 2x to 4x happens under a held note. The voice has to carry on without a
    // restart and, since its steps per inner sample are now half as long, retune to the new rate.
    EXPECT_TRUE (voice->isActive());
    render (*voice, 4800);
    EXPECT_NEAR (peakFrequency (render (*voice, fftSize).left), 440.0, 0.5);
}

//==============================================================================
// Settings with every field the voice reads drawn from its range, with a
// quarter of them replaced by NaN, infinities, huge, tiny or out-of-range values.
struct WildSettings
{
    // A fixed seed makes a failing trial repeatable on the same build. The values depend on the
    // order of the draws, so adding a field to make() changes everything drawn after it. Other
    // standard libraries may map the generator's numbers to floats differently and get other
    // trials.
    std::mt19937 rng { 1234 };
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };

    float wild (float lo, float hi)
    {
        static constexpr float specials[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 1.0e-40f, 0.0f, -5.0f, 5.0f };
        // 8.999 times a value in 0 to 1 cuts down to an index from 0 to 8, the nine entries of the
        // list, and cannot run past the end.
        if (unit (rng) < 0.25f)
            return specials[(size_t) (unit (rng) * 8.999f)];
        return lo + (hi - lo) * unit (rng);
    }

    int wildInt (int lo, int hi)
    {
        // Widens the range by 3 at both ends so that whole numbers just outside it occur. Values
        // such as 1e30 are limited to +-1000 before the cast, and NaN and infinity become lo,
        // because casting a float that does not fit into int is undefined in C++.
        const float v = wild ((float) lo - 3.0f, (float) hi + 3.0f);
        return std::isfinite (v) ? (int) std::clamp (v, -1000.0f, 1000.0f) : lo;
    }

    bool coin() { return unit (rng) < 0.5f; }

    EngineSettings make()
    {
        EngineSettings s;
        s.qualityMode = wildInt (0, 2);
        s.oscillatorGain = wild (0.0f, 2.0f);
        for (auto* tone : { &s.osc2, &s.osc3, &s.osc4 })
            *tone = { wild (0, 1), wild (0, 1), wild (-1, 1), wildInt (-24, 24), wild (-100, 100), wild (0, 2), wildInt (0, 5), wild (0, 1) };
        for (size_t k = 0; k < 4; ++k)
        {
            // Two coins leave a slot on in three trials out of four, so that the slots usually
            // have something to render.
            s.oscillatorEnabled[k] = coin() || coin();
            s.oscillatorEngines[k] = { wildInt (0, 4), wildInt (0, 3), wild (0, 1), wild (0, 12) };
            s.oscillatorWave[k] = wild (0, 1);
            s.oscillatorFilterRoute[k] = wildInt (0, 3);
            s.oscillatorOwnFm[k] = coin();
            s.oscillatorFm[k].algorithm = wildInt (0, 5);
            s.oscillatorFm[k].index = wild (0, 1);
            s.oscillatorFm[k].feedback = wild (0, 1);
            s.oscillatorFm[k].modSource = wildInt (0, 16);
            s.oscillatorFm[k].modDepth = wild (-1, 1);
        }
        s.fm.modSource = wildInt (0, 16);
        s.fm.modDepth = wild (-1, 1);
        s.wavetablePosition = wild (0, 1);
        s.phaseDegrees = wild (0, 1);
        s.randomPhase = wild (0, 1);
        s.unisonPhaseSpread = wild (0, 1);
        s.unisonVoices = wildInt (1, 8);
        s.detuneCents = wild (0, 100);
        s.stereoSpread = wild (0, 1);
        s.pan = wild (-1, 1);
        s.coarseSemitones = wildInt (-24, 24);
        s.fineCents = wild (-100, 100);
        s.osc1WarpMode = wildInt (0, 5);
        s.osc1WarpAmount = wild (0, 1);
        s.syncMode = wildInt (0, 1);
        s.fmAmount = wild (0, 1);
        s.ringAmount = wild (0, 1);
        s.unisonCurve = wild (0, 1);
        s.unisonRandomDetune = wild (0, 50);
        s.unisonRandomPan = wild (0, 1);
        s.vectorX = wild (0, 1);
        s.vectorY = wild (0, 1);
        s.vectorAmount = wild (0, 1);
        s.vectorSculptMode = wildInt (0, 4);
        s.vectorSculptAmount = wild (0, 1);
        s.sceneGlobalSculptAmount = wild (0, 1);
        s.sceneSculptOffset = wild (-1, 1);
        // The clamp keeps this one field within 0 to 3, whereas the other choices may stray
        // outside their range.
        s.scene.sceneBank = std::clamp (wildInt (0, 3), 0, 3);
        s.scene.sceneAmount = wild (0, 1);
        s.scene.sceneLayered = coin();
        s.scene.sceneGlobalSculpt = coin();
        s.scene.sceneLayerDepth = { wild (0, 1), wild (0, 1), wild (0, 1), wild (0, 1) };
        s.scene.scenePosition[1] = { wild (0, 1), wild (0, 1) };
        s.scene.activeSceneAnchors[1] = { wild (0, 1), wild (0, 1) };
        s.scene.sceneCustomLanes[0].target = wildInt (0, 58);
        s.scene.soundDnaMotion = wild (0, 1);
        s.vectorMotion.enabled = coin();
        s.nebulaAmount = wild (0, 1);
        s.nebulaSize = wild (15, 250);
        s.nebulaSpread = wild (0, 1);
        s.nebulaTravel = wild (0, 1);
        s.subEnabled = coin();
        s.subGain = wild (0, 2);
        s.subOctave = wildInt (-2, -1);
        s.subWaveform = wildInt (0, 1);
        s.subFilterRoute = wildInt (0, 3);
        s.noiseGain = wild (0, 2);
        s.noiseType = wildInt (0, 14);
        s.noiseFilterRoute = wildInt (0, 3);
        s.filterRouting = wildInt (0, 3);
        for (auto* f : { &s.filter1, &s.filter2 })
        {
            f->model = wildInt (0, 5);
            f->mode = wildInt (0, 8);
            f->driveStyle = wildInt (0, 3);
            f->cutoffHz = wild (10, 20000);
            f->resonance = wild (0, 1);
            f->drive = wild (1, 32);
            f->keyTracking = wild (0, 2);
            f->mix = wild (0, 1);
            f->vowelMorph = wild (0, 1);
            f->formantShift = wild (-24, 24);
        }
        s.filterStereoSpread = wild (-1, 1);
        s.filter1CutoffSpread = wild (-24, 24);
        s.filter2CutoffSpread = wild (-24, 24);
        s.filterBalance = wild (0, 1);
        // Attack and release are kept to a few milliseconds where the draw is in range. The 1500
        // samples of a trial last 31 ms, and the release at sample 1000 leaves about 10 ms for the
        // fade.
        s.ampEnvelope.attackSeconds = wild (0, 0.01f);
        s.ampEnvelope.releaseSeconds = wild (0, 0.05f);
        s.ampEnvelope.velocityAmount = wild (0, 1);
        s.envelopes[0].velocity = wild (0, 1);
        s.glideSeconds = wild (0, 0.05f);
        s.pitchBendRange = wild (0, 96);
        // Route amounts and curves reach the engine limited by the processor; the
        // sources and destinations of the routes may be anything.
        for (size_t r = 0; r < 10; ++r)
        {
            s.modRoutes[r] = route (wildInt (1, 33), wildInt (1, 84), 2.0f * unit (rng) - 1.0f);
            s.modRoutes[r].via = wildInt (0, 33);
            s.modRoutes[r].curve = 2.0f * unit (rng) - 1.0f;
        }
        s.lfos[0].rateHz = wild (0.01f, 40.0f);
        s.lfos[1].scope = wildInt (0, 1);
        return s;
    }
};

TEST (SynthVoice, ExtremeSettingsNeverProduceNaNInfOrDenormals)
{
    WildSettings w;
    for (int trial = 0; trial < 100; ++trial)
    {
        SCOPED_TRACE (trial);
        // Three independent draws per trial: the starting settings, a scene context that does not
        // match them, and the settings switched to later. The mismatch is wanted, since the voice
        // has to stay finite with any pairing.
        const auto first = w.make();
        const auto context = orvel::captureSceneMorphBase (w.make());
        const auto second = w.make();

        auto voice = makeVoice (first);
        voice->setSceneMorphContext (&context);
        voice->startNote (w.wildInt (0, 127), w.wild (0, 1), w.wildInt (1, 16), (uint64_t) trial);
        voice->setControllers (w.wild (0, 1), w.wild (0, 1), w.wild (0, 1), w.wild (0, 1), { w.wild (0, 1), w.wild (0, 1) });
        voice->setPitchBend (w.wild (-96, 96));
        voice->setPolyPressure (w.wild (0, 1));
        voice->setGlobalModulators (w.wild (-1, 1), w.wild (-1, 1), 0.0f, 0.0f, w.wild (-1, 1), 0.0f);

        for (int n = 0; n < 1500; ++n)
        {
            // The motion changes with every sample and may be NaN or infinite, so bad values also
            // arrive in the middle of a note and not just at its start. The second settings come
            // at sample 500, and a legato note followed directly by the release at 1000.
            voice->setVectorMotion (w.wild (-0.5f, 0.5f), 0.25f);
            if (n == 500)
                voice->applySettings (second);
            if (n == 1000)
            {
                voice->legatoNote (w.wildInt (0, 127), w.wild (0, 1), 1, 99, w.wild (0, 0.01f), w.coin(), w.coin());
                voice->release();
            }
            float l = 0.0f, r = 0.0f;
            voice->renderStereoSample (l, r, n % 300 == 0);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << n;
            // A sample is either exactly 0 or at least the smallest normal float, about 1.18e-38.
            // Denormals between the two slow down many processors, so they count as a failure
            // here.
            ASSERT_TRUE (l == 0.0f || std::abs (l) >= std::numeric_limits<float>::min()) << n;
            ASSERT_TRUE (r == 0.0f || std::abs (r) >= std::numeric_limits<float>::min()) << n;
        }
        const auto t = voice->copyTelemetry();
        // Words 0, 1, 6, 9, 12, 15, 732 and 900 are integers. Their bits need not form a finite
        // float: a note of -1 has all bits set, which reads as NaN. They are left out of the check
        // for that reason.
        const auto isIntWord = [] (int word) { return word <= 1 || (word >= 4 && word <= 15 && word % 3 == 0) || word == 732 || word == 900; };
        for (int word = 0; word < orvel::EngineTelemetry::wordCount; ++word)
            EXPECT_TRUE (isIntWord (word) || std::isfinite (t.getFloat (word))) << word;
    }
}

TEST (SynthVoice, AccumulatorsThatTurnInfiniteBecomeZero)
{
    auto voice = makeVoice (sineSettings (0));
    voice->startNote (69, 1.0f, 1, 1);
    render (*voice, 100);
    float l = std::numeric_limits<float>::infinity(), r = std::numeric_limits<float>::quiet_NaN();
    voice->renderStereoSample (l, r, false);
    // Exactly 0, though the voice is sounding: the input took part in the sum, and a sum that is
    // not finite is replaced as a whole. The healthy voice signal is dropped along with it.
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

// Everything random in a voice (note random, unison randoms, noise, grains) is seeded.
EngineSettings busySettings()
{
    auto s = sineSettings (1);
    s.unisonVoices = 8;
    s.unisonRandomDetune = 20.0f;
    s.unisonRandomPan = 1.0f;
    s.randomPhase = 1.0f;
    s.noiseGain = 0.5f;
    s.noiseType = 1;
    s.nebulaAmount = 0.5f;
    s.osc2.gain = 0.4f;
    s.osc2.coarseSemitones = 7;
    s.ringAmount = 0.3f;
    return s;
}

TEST (SynthVoice, OutputIsDeterministic)
{
    const auto run = [] (uint64_t age)
    {
        auto voice = makeVoice (busySettings());
        voice->startNote (57, 0.7f, 1, age);
        auto first = render (*voice, 4000);
        // The second note starts over the first without a release, so the restart of a sounding
        // voice has to be repeatable as well.
        voice->startNote (64, 0.9f, 1, age + 1);
        auto second = render (*voice, 4000);
        first.left.insert (first.left.end(), second.left.begin(), second.left.end());
        return first.left;
    };

    EXPECT_EQ (run (5), run (5));
    // The age goes into the seeds: the same notes with another age must sound different, or
    // successive equal notes would be identical copies.
    EXPECT_NE (run (5), run (6));
}

TEST (SynthVoice, SwappedVoicesCarryOnAsEachOther)
{
    auto a = makeVoice (busySettings());
    auto b = makeVoice (sineSettings (0));
    a->startNote (60, 1.0f, 2, 10);
    b->startNote (72, 0.5f, 3, 11);
    render (*a, 300);
    render (*b, 300);

    // Copies made before the swap keep both states as they were in mid-note. After it, a must
    // continue like the copy of b and the other way round. The voices differ in quality, unison
    // and noise, so state left behind in the wrong object would be heard.
    auto copyOfA = std::make_unique<SynthVoice> (*a);
    auto copyOfB = std::make_unique<SynthVoice> (*b);
    a->swapWith (*b);

    EXPECT_EQ (a->getNote(), 72);
    EXPECT_EQ (b->getNote(), 60);
    EXPECT_EQ (render (*a, 2000).left, render (*copyOfB, 2000).left);
    EXPECT_EQ (render (*b, 2000).left, render (*copyOfA, 2000).left);
}

//==============================================================================
TEST (SynthVoice, TelemetryShowsTheVoice)
{
    // A fresh record already describes an idle voice: note -1 and default values in the words read
    // here. reset() has to bring a used voice back to the same picture, as the end of the test
    // checks.
    EXPECT_EQ (orvel::EngineTelemetry {}.note, -1);
    EXPECT_EQ (orvel::EngineTelemetry {}.getFloat (641), 18000.0f);
    EXPECT_EQ (orvel::EngineTelemetry {}.getFloat (754), 0.5f);

    auto s = sineSettings (1);
    s.filter1.cutoffHz = 1000.0f;
    s.wavetablePosition = 0.25f;
    s.coarseSemitones = -7;
    auto voice = makeVoice (s);
    voice->startNote (69, 0.8f, 1, 1);

    // In the attack: stage 1, progress rising.
    render (*voice, 100, true);
    const auto early = voice->copyTelemetry();
    EXPECT_EQ (early.getInt (1), 69);
    EXPECT_FLOAT_EQ (early.getFloat (2), 0.8f);
    EXPECT_EQ (early.getInt (6), 1);
    EXPECT_GT (early.getFloat (5), 0.0f);
    EXPECT_LT (early.getFloat (5), 1.0f);
    EXPECT_FLOAT_EQ (early.getFloat (15 + orvel::ModSource::velocity), 0.8f);
    EXPECT_FLOAT_EQ (early.getFloat (15 + orvel::ModSource::gate), 1.0f);
    EXPECT_NEAR (early.getFloat (641), 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ (early.getFloat (633), 0.25f);
    EXPECT_FLOAT_EQ (early.getFloat (704), -7.0f);
    EXPECT_FLOAT_EQ (early.getFloat (753), 0.5f);
    EXPECT_GE (early.getFloat (637), 0.0f);
    EXPECT_LT (early.getFloat (637), 1.0f);

    // The phase word follows the live oscillator, not the capture.
    render (*voice, 7);
    // Seven samples without a capture move slot A by 0.043 of a cycle: note 69 lowered by 7
    // semitones is 293.7 Hz. That is far from a full turn, so the phase word must have changed
    // although the rest of the capture is old.
    EXPECT_NE (voice->copyTelemetry().getFloat (637), early.getFloat (637));

    voice->reset();
    EXPECT_EQ (voice->copyTelemetry().getInt (1), -1);
    EXPECT_EQ (voice->copyTelemetry().getFloat (642), 18000.0f);
}

TEST (SynthVoice, SceneBankTelemetryShowsThePadInPlainMode)
{
    EngineSettings s;
    s.scene.sceneBank = 1;
    s.scene.sceneAmount = 0.7f;
    s.vectorX = 0.2f;
    s.vectorY = 0.9f;
    s.scene.scenePosition[2] = { 0.3f, 0.4f };
    s.scene.sceneLayerDepth[2] = 0.6f;
    orvel::EngineTelemetry t;
    // Calls the filling function directly, without a voice. The selected bank 1 takes its depth
    // from sceneAmount and its position from the pad, while bank 2 uses its own stored depth and
    // position.
    t.fillSceneBanks (s, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ (t.getFloat (755), 0.7f);
    EXPECT_FLOAT_EQ (t.getFloat (757), 0.7f);
    EXPECT_FLOAT_EQ (t.getFloat (758), 0.6f);
    // The offsets of 0.25 are added and the result limited to 1: x is 0.2 + 0.25 = 0.45, y would
    // be 1.15 and becomes 1, and bank 2 gets 0.3 + 0.25 = 0.55.
    EXPECT_FLOAT_EQ (t.getFloat (762), 0.45f);
    EXPECT_FLOAT_EQ (t.getFloat (763), 1.0f);
    EXPECT_FLOAT_EQ (t.getFloat (764), 0.55f);
}
} // namespace

//==============================================================================
// The engine's fast path renders each voice a block at a time, stage by stage;
// that must be sample for sample what the one-sample path makes, through a
// settings change (moving smoothers), the release and the voice's end inside a block.
// The character and drift modulation reaches every unison member of its slot,
// and again after a reset cleared it, even when it is the value they had.
TEST (SynthVoice, EveryMemberTakesItsSlotsModulationAgainAfterAReset)
{
    // A bare pointer that owns nothing, so the factory bank has to be kept alive elsewhere for as
    // long as the section reads it.
    const orvel::WavetableBank* core = &*orvel::WavetableBank::factoryCore();
    orvel::VoiceOscillatorSection section;
    section.prepare (96000.0, 1, { core, core, core, core }, core, sineSettings (1));
    orvel::ModulationValues modulation;
    // The lists differ between the slots, so a value sent to the wrong one is found. A 0 occurs in
    // both, which equals what a cleared member may already hold.
    modulation.oscCharacter = { 0.25f, -0.5f, 0.0f, 0.125f };
    modulation.oscDrift = { 0.0f, 0.75f, -0.25f, 0.5f };
    const auto expectTaken = [&] (const char* when)
    {
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < orvel::VoiceOscillatorSection::maxUnison; ++m)
            {
                const auto& osc = section.getOscillator (k, m);
                ASSERT_EQ (osc.characterModulation, modulation.oscCharacter[(size_t) k]) << when << " slot " << k << " member " << m;
                ASSERT_EQ (osc.driftModulation, modulation.oscDrift[(size_t) k]) << when << " slot " << k << " member " << m;
            }
    };
    section.updateCharacterAndDrift (modulation);
    expectTaken ("first");
    section.reset();
    // The same values as before the reset. A shortcut that skips unchanged modulation must forget
    // its last values in reset(), or the cleared members would stay without their modulation here.
    section.updateCharacterAndDrift (modulation);
    expectTaken ("after the reset");
    // Only slot C's character changes. The check still reads all slots, so the others must have
    // kept their values.
    modulation.oscCharacter[2] = 0.5f;
    section.updateCharacterAndDrift (modulation);
    expectTaken ("after a change");
}

TEST (SynthVoice, BlockRenderMatchesTheSamplePath)
{
    // One sound for the comparison. change edits the common starting settings, and later, if
    // given, edits the settings applied in mid-note. An empty later is skipped, so a case without
    // one still gets the general cutoff and gain move.
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&)> change;
        std::function<void (EngineSettings&)> later {}; // applied with the settings change
        bool oneFrameBank = false;
        bool engineValuesMove = false; // vector motion and global modulators change every sample
    };
    // A saw-like single frame: the oscillators' reads of a bank with one frame.
    std::vector<float> ramp (256);
    // Over 256 points the first sine makes almost exactly one cycle (0.0245 x 256 = 6.27) and the
    // second three, so the frame loops nearly without a seam.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::sin (0.0245f * (float) i) + 0.4f * std::sin (0.0736f * (float) i);
    // The voices are handed bare pointers from this owner, so it has to live until the last case
    // is done.
    const auto oneFrame = orvel::WavetableBank::fromFrames ({ ramp }, "One");
    const std::vector<Case> cases {
        { "svf-tanh-2x", [] (EngineSettings& s) { s.qualityMode = 1; s.filter1.driveStyle = 2; s.filter1.drive = 6.0f; } },
        { "ladder-asym-4x", [] (EngineSettings& s) { s.qualityMode = 2; s.filter1.model = 1; s.filter1.driveStyle = 3; s.filter1.resonance = 0.9f; s.filter1.cutoffHz = 900.0f; } },
        { "ota-soft-1x", [] (EngineSettings& s) { s.qualityMode = 0; s.filter1.model = 2; s.filter1.driveStyle = 1; s.filter1.mode = 4; } },
        { "comb", [] (EngineSettings& s) { s.filter1.model = 3; s.filter1.mode = 7; s.filter1.resonance = 0.8f; s.filter1.cutoffHz = 300.0f; } },
        { "formant", [] (EngineSettings& s) { s.filter1.model = 5; s.filter1.mode = 6; s.filter1.vowelMorph = 0.4f; } },
        { "serial-1-2", [] (EngineSettings& s) { s.filterRouting = 1; s.filter2.mode = 1; s.filter2.model = 4; s.filter2.cutoffHz = 400.0f; s.osc2.gain = 0.5f; } },
        { "serial-2-1-mixed", [] (EngineSettings& s) { s.filterRouting = 2; s.filter2.mode = 2; s.filter1.mix = 0.5f; s.filter2.drive = 3.0f; s.osc2.gain = 0.5f; } },
        { "busy", [] (EngineSettings& s) { s = busySettings(); s.ampEnvelope.releaseSeconds = 0.013f; s.filter1.cutoffHz = 2000.0f; s.filter1.resonance = 0.7f; } },
        // Every source at once: four slots of eight members on all routes, phase and ring
        // modulation, sculpt, a drifting warped A, analytic and FM engines, sub and noise.
        { "four-slots-unison-8", [] (EngineSettings& s)
          {
              s = busySettings();
              s.nebulaAmount = 0.0f;
              // busySettings builds its settings from scratch and wipes out the short release that
              // the loop below had set. It is set again here, or the voice might not end within
              // the blocks that expect it to.
              s.ampEnvelope.releaseSeconds = 0.013f;
              s.unisonPhaseSpread = 0.5f;
              s.osc3.gain = 0.3f;
              s.osc4.gain = 0.25f;
              // One slot on each of the four filter routes, so every way through the filters
              // carries sound in the same case.
              s.oscillatorFilterRoute = { 0, 1, 2, 3 };
              s.fmAmount = 0.4f;
              s.vectorSculptMode = 2;
              s.osc1WarpMode = 1;
              s.osc1WarpAmount = 0.4f;
              s.oscillatorEngines[0].drift = 6.0f;
              s.oscillatorEngines[2].engine = 1;
              s.osc3.warpMode = 2;
              s.osc3.warpAmount = 0.8f;
              s.oscillatorEngines[3].engine = 4;
              s.osc4.warpMode = 5;
              s.osc4.warpAmount = 0.5f;
              s.subGain = 0.3f;
              s.subWaveform = 1;
              s.noiseType = 2;
              s.subFilterRoute = 0;
          } },
        // Both channels of a clean SVF path run side by side: 24 dB high-pass into a
        // band-pass, read between two frames, then a crossfade into bypass on path 1.
        { "svf-pairs-into-bypass", [] (EngineSettings& s)
          {
              s.filterRouting = 1;
              s.filter1.mode = 1;
              s.filter1.slope24 = true;
              s.filter1.cutoffHz = 700.0f;
              s.filter1.resonance = 0.6f;
              s.filter2.mode = 2;
              s.filter2.cutoffHz = 1200.0f;
              s.wavetablePosition = 0.45f;
              s.osc2.gain = 0.5f;
              s.osc2.wavetablePosition = 0.8f;
          },
          [] (EngineSettings& s) { s.filter1.mode = 3; } },
        // A second path held in bypass under quiet noise (the initial sound's), then faded in.
        { "svf-bypassed-second-path", [] (EngineSettings& s)
          {
              s.filter2.mode = 3;
              s.filter2.cutoffHz = 500.0f;
              s.noiseGain = 0.01f;
              s.noiseFilterRoute = 2;
          },
          [] (EngineSettings& s) { s.filter2.mode = 0; } },
        // Clean SVF paths in series with Tanh / Asymmetric drives at 2x and 4x, the
        // two paths side by side in long chunks. The later changes start a routing
        // crossfade and a fade into bypass.
        { "serial-svf-2x-into-the-other-order", [] (EngineSettings& s)
          {
              s.qualityMode = 1;
              s.filterRouting = 1;
              s.filter1.driveStyle = 2;
              s.filter1.drive = 3.0f;
              s.filter2.driveStyle = 3;
              s.filter2.drive = 2.0f;
              s.filter2.mode = 2;
              s.filter2.cutoffHz = 1500.0f;
              s.osc2.gain = 0.5f;
          },
          [] (EngineSettings& s) { s.filterRouting = 2; } },
        { "serial-svf-4x-mixed-into-bypass", [] (EngineSettings& s)
          {
              s.qualityMode = 2;
              s.filterRouting = 2;
              s.filter1.driveStyle = 3;
              s.filter1.mix = 0.6f;
              s.filter1.slope24 = true;
              s.filter2.driveStyle = 2;
              s.filter2.slope24 = true;
              s.filter2.cutoffHz = 2500.0f;
              s.osc2.gain = 0.5f;
          },
          [] (EngineSettings& s) { s.filter2.mode = 3; } },
        // Slots at a level of 0 only move on through stretches (an FM and an analytic
        // one, a disabled wavetable B), then come back.
        { "silent-slots-raised", [] (EngineSettings& s)
          {
              s.unisonVoices = 2;
              s.oscillatorEngines[0].engine = 4;
              s.oscillatorEngines[0].drift = 3.0f;
              s.oscillatorEngines[2].engine = 2;
              s.oscillatorEngines[3].engine = 4;
              s.oscillatorGain = 0.0f;
              s.osc2.gain = 0.5f;
              s.oscillatorEnabled[1] = false;
              s.osc3.gain = 0.0f;
              s.osc4.gain = 0.0f;
              s.noiseGain = 0.2f;
          },
          [] (EngineSettings& s) { s.oscillatorGain = 0.5f; s.oscillatorEnabled[1] = true; s.osc4.gain = 0.4f; } },
        // White noise held at a gain of 0 through stretches, then raised: its generator
        // must have moved on by every draw the silent samples skipped.
        { "white-noise-raised-from-silence", [] (EngineSettings& s) { s.noiseType = 0; s.noiseGain = 0.0f; },
          [] (EngineSettings& s) { s.noiseGain = 0.3f; } },
        { "svf-24-lowpass-one-frame-bank", [] (EngineSettings& s) { s.filter1.slope24 = true; s.filter1.cutoffHz = 900.0f; s.osc2.gain = 0.5f; },
          {}, true },
        { "comb-minus-beside-ladder-band", [] (EngineSettings& s)
          {
              s.filter1.model = 3; s.filter1.mode = 8; s.filter1.cutoffHz = 180.0f; s.filter1.resonance = 0.95f;
              s.filter2.model = 1; s.filter2.mode = 2; s.filter2.driveStyle = 2; s.filter2.drive = 4.0f;
              s.osc2.gain = 0.6f; s.oscillatorFilterRoute = { 0, 1, 0, 0 };
          } },
        { "hard-sync-4x", [] (EngineSettings& s) { s.qualityMode = 2; s.syncMode = 1; s.osc2.gain = 0.5f; s.osc2.coarseSemitones = 5; } },
        // A high master wraps every 13.6 samples: on the first and the last sample of
        // stretches as well as inside them, for three members with their own restarts.
        { "hard-sync-wraps-everywhere", [] (EngineSettings& s)
          {
              // Note 57 is 220 Hz, and 48 semitones up make it 3520 Hz. At quality 0 that is 48000
              // / 3520 = 13.6 samples from one wrap to the next.
              s.qualityMode = 0; s.syncMode = 1; s.coarseSemitones = 48; s.osc2.gain = 0.5f; s.osc2.coarseSemitones = 5;
              s.osc2.phase = 0.3f; s.unisonVoices = 3; s.detuneCents = 10.0f; s.randomPhase = 0.5f; s.unisonPhaseSpread = 0.7f;
          } },
        { "hard-sync-phase-modulated-warped-slave", [] (EngineSettings& s)
          {
              s.qualityMode = 2; s.syncMode = 1; s.fmAmount = 0.6f; s.coarseSemitones = 12; s.oscillatorEngines[0].engine = 2;
              s.osc1WarpMode = 5; s.osc1WarpAmount = 0.7f;
              s.osc2.gain = 0.5f; s.osc2.coarseSemitones = 19; s.osc2.warpMode = 1; s.osc2.warpAmount = 0.5f;
          } },
        // Drift moves both pitches sample by sample while B follows A's wraps.
        { "hard-sync-drifting-pitches", [] (EngineSettings& s)
          {
              s.syncMode = 1; s.fmAmount = 0.3f; s.coarseSemitones = 24; s.oscillatorEngines[0].drift = 8.0f;
              s.oscillatorEngines[1].drift = 3.0f; s.osc2.gain = 0.5f; s.osc2.coarseSemitones = 7; s.unisonVoices = 2;
              s.detuneCents = 15.0f;
          } },
        // FM operators on A, phase-modulated by B, drifting and warped by the position,
        // their envelopes running through every stage; new operator settings glide in.
        { "fm-operators-modulated-drifting", [] (EngineSettings& s)
          {
              s.fmAmount = 0.5f; s.oscillatorEngines[0].engine = 4; s.oscillatorEngines[0].drift = 5.0f;
              s.wavetablePosition = 0.4f; s.osc2.gain = 0.5f; s.unisonVoices = 3; s.detuneCents = 12.0f;
              s.fm.algorithm = 1; s.fm.feedback = 0.5f; s.fm.index = 0.6f;
              for (auto& op : s.fm.operators)
              {
                  // Attack and decay together take 6 ms, 288 samples, so all stages up to the
                  // sustain are passed within the first block of 500.
                  op.attackSeconds = 0.002f;
                  op.decaySeconds = 0.004f;
                  op.sustain = 0.5f;
                  op.releaseSeconds = 0.003f;
              }
          },
          [] (EngineSettings& s) { s.fm.algorithm = 4; s.fm.operators[1].ratio = 3.5f; s.fm.operators[2].level = 0.2f; } },
        // The grain cloud at its extremes, fading out and in again after the change.
        { "cloud-full-short-grains", [] (EngineSettings& s)
          {
              s.nebulaAmount = 1.0f; s.nebulaSize = 15.0f; s.nebulaSpread = 1.0f; s.nebulaTravel = 1.0f; s.unisonVoices = 2;
              s.osc2.gain = 0.5f; s.vectorSculptMode = 3; s.vectorSculptAmount = 0.7f;
          },
          [] (EngineSettings& s) { s.nebulaAmount = 0.0f; } },
        { "cloud-faint-long-grains", [] (EngineSettings& s)
          {
              // An amount this close to 0 is hardly audible but not off, so the cloud has to be
              // rendered all the same in both paths.
              s.qualityMode = 2; s.nebulaAmount = 0.0001f; s.nebulaSize = 250.0f; s.nebulaSpread = 0.0f; s.nebulaTravel = 0.0f;
              s.syncMode = 1; s.osc2.gain = 0.5f; s.oscillatorFilterRoute = { 1, 2, 0, 0 };
          },
          [] (EngineSettings& s) { s.nebulaAmount = 1.0f; } },
        // Slots whose members all run FM render them side by side: B's six members on their
        // own algorithm and drifting, A's modulated by them through the sculpt, C's warped
        // by their position; then a change takes C to Hard Digital and the unison to five.
        { "fm-unison-groups", [] (EngineSettings& s)
          {
              s.unisonVoices = 6;
              s.detuneCents = 14.0f;
              s.fmAmount = 0.45f;
              s.vectorSculptMode = 2;
              s.fm.algorithm = 1;
              s.fm.feedback = 0.4f;
              s.wavetablePosition = 0.3f;
              s.oscillatorEngines[0].engine = 4;
              s.osc2.gain = 0.5f;
              s.oscillatorEngines[1].engine = 4;
              s.oscillatorEngines[1].drift = 4.0f;
              s.oscillatorOwnFm[1] = true;
              s.oscillatorFm[1].algorithm = 4;
              s.oscillatorFm[1].index = 0.7f;
              s.osc3.gain = 0.4f;
              s.osc3.wavetablePosition = 0.8f;
              s.oscillatorEngines[2].engine = 4;
          },
          [] (EngineSettings& s) { s.unisonVoices = 5; s.oscillatorEngines[2].engine = 2; } },
        // Modulators stepped a stretch at a time: FM glides reading a curved envelope and a
        // delayed sample-and-hold LFO, an unread curved envelope and a looping MSEG.
        { "fm-from-modulators", [] (EngineSettings& s)
          {
              s.oscillatorEngines[0].engine = 4;
              s.fm.modSource = 5;
              s.fm.modDepth = 0.8f;
              s.envelopes[0] = { 0.004f, 0.03f, 0.3f, 0.01f, 0.0f, -0.5f, 0.7f, 0.2f, 0.6f };
              s.envelopes[1] = { 0.002f, 0.05f, 0.2f, 0.02f, 0.001f, 0.4f, -0.8f, 0.5f };
              s.osc2.gain = 0.5f;
              s.oscillatorEngines[1].engine = 4;
              s.oscillatorOwnFm[1] = true;
              s.oscillatorFm[1].modSource = 2;
              s.oscillatorFm[1].modDepth = -0.6f;
              s.lfos[1].shape = 5;
              s.lfos[1].rateHz = 40.0f;
              // A delay of 10 ms is 480 samples, so the LFO begins 20 samples before the end of
              // the first block, inside a stretch and not on its edge.
              s.lfos[1].delaySeconds = 0.01f;
              s.msegs[0].mode = 1;
          } },
        // The engine's motion and global LFO / MSEG values of each sample, read through
        // routes, an FM glide and the vector pad.
        { "engine-values-routed", [] (EngineSettings& s)
          {
              // Scope 0 makes LFO 1 and MSEG 2 take the engine's values, which change with each
              // sample, in place of the voice's own modulators. FM source 1 then reads the same
              // LFO as the cutoff route.
              s.lfos[0].scope = 0;
              s.msegs[1].scope = 0;
              s.modRoutes[0] = route (orvel::ModSource::lfo1, orvel::ModDestination::filter1Cutoff, 0.6f);
              s.modRoutes[1] = route (orvel::ModSource::mseg2, orvel::ModDestination::osc1Pitch, 0.2f);
              s.modRoutes[2] = route (orvel::ModSource::vectorMotionX, orvel::ModDestination::allOscWave, 0.5f);
              s.oscillatorEngines[1].engine = 4;
              s.osc2.gain = 0.5f;
              s.fm.modSource = 1;
              s.fm.modDepth = 0.7f;
              s.qualityMode = 2;
              s.filter1.model = 1;
          }, {}, false, true },
        // Routes that act only at control updates (cutoff, pitch, pan, LFO rate, envelope
        // time), smoothed and curved, from per-voice modulators: stretches with the matrix
        // run every sample. A second change adds a route to a per-sample word.
        { "control-rate-routes", [] (EngineSettings& s)
          {
              s.modRoutes[0] = route (orvel::ModSource::lfo1, orvel::ModDestination::bothFilterCutoff, 0.7f);
              s.modRoutes[0].smoothingSeconds = 0.02f;
              s.modRoutes[1] = route (orvel::ModSource::env2, orvel::ModDestination::osc1Pitch, -0.3f);
              s.modRoutes[1].curve = 0.6f;
              s.modRoutes[2] = route (orvel::ModSource::lfo2, orvel::ModDestination::osc1Pan, 0.5f);
              s.modRoutes[3] = route (orvel::ModSource::mseg1, orvel::ModDestination::lfo1Rate, 0.4f);
              // This route moves the rate of the LFO that drives the first route, so modulators
              // depend on one another and the order of their updates must agree in both paths.
              s.modRoutes[4] = route (orvel::ModSource::velocity, orvel::ModDestination::env2Decay, 0.5f);
              s.lfos[0].rateHz = 7.0f;
              s.filter1.model = 1;
              s.filter1.resonance = 0.6f;
              s.oscillatorEngines[1].engine = 4;
              s.osc2.gain = 0.5f;
          },
          [] (EngineSettings& s) { s.modRoutes[5] = route (orvel::ModSource::lfo1, orvel::ModDestination::ampLevel, -0.4f); } },
        // No route: a block that could go in stretches, but the FM glide reads the global LFO.
        { "engine-values-fm-only", [] (EngineSettings& s)
          {
              s.lfos[3].scope = 0;
              s.oscillatorEngines[0].engine = 4;
              s.fm.modSource = 4;
              s.fm.modDepth = -0.9f;
              s.filter1.model = 2;
          }, {}, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = sineSettings (1);
        // 0.013 s is 624 samples, more than one block of 500 and less than two. A release at the
        // start of a block therefore ends about 124 samples into the next one, which puts the end
        // of the voice inside a block.
        s.ampEnvelope.releaseSeconds = 0.013f;
        c.change (s);
        auto byBlock = makeVoice (s);
        auto bySample = makeVoice (s);
        if (c.oneFrameBank)
        {
            byBlock->setWavetableBanks ({ oneFrame.get(), oneFrame.get(), oneFrame.get(), oneFrame.get() });
            bySample->setWavetableBanks ({ oneFrame.get(), oneFrame.get(), oneFrame.get(), oneFrame.get() });
        }
        byBlock->startNote (57, 0.8f, 1, 3);
        bySample->startNote (57, 0.8f, 1, 3);

        std::vector<float> blockLeft, blockRight, sampleLeft, sampleRight;
        constexpr int block = 500;
        // 14 blocks hold two notes. The first starts at block 0, gets new settings at 3, is
        // released at 6 and ends in 7; the second starts at 8, is released at 10 and ends in 11.
        // The last two blocks are rendered with the voice idle.
        for (int b = 0; b < 14; ++b)
        {
            if (b == 3)
            {
                auto moved = s;
                // Every case moves cutoff and gain, so smoothers run during the following blocks.
                // later comes after these lines and may override them: scaling would leave a slot
                // with gain 0 silent, so the cases that raise slot A set its gain outright.
                moved.filter1.cutoffHz *= 0.5f;
                moved.oscillatorGain *= 0.7f;
                if (c.later)
                    c.later (moved);
                byBlock->applySettings (moved);
                bySample->applySettings (moved);
            }
            if (b == 6 || b == 10)
            {
                byBlock->release();
                bySample->release();
            }
            // A second note on the ended voice: nothing may have run on past the first one's end.
            if (b == 8)
            {
                byBlock->startNote (62, 0.6f, 1, 4);
                bySample->startNote (62, 0.6f, 1, 4);
            }
            std::vector<float> left (block, 0.0f), right (block, 0.0f);
            // Eight slow sines of different speed: two for the vector motion, four for the LFOs
            // and two for the MSEGs. The phase comes from the absolute sample number b x 500 + i,
            // so they run on smoothly over the block edges. The different speeds expose values
            // that were mixed up.
            std::array<std::vector<float>, 8> engineValues;
            for (size_t v = 0; v < engineValues.size(); ++v)
                for (int i = 0; i < block; ++i)
                    engineValues[v].push_back (0.45f * std::sin (0.01f * (float) ((b * block + i) * (int) (v + 1))));
            // Holds pointers into engineValues, which lives as long as this block's render. The
            // order of the groups must match the arguments given to the one-sample voice below.
            const SynthVoice::EngineSampleValues values { engineValues[0].data(), engineValues[1].data(),
                                                          { engineValues[2].data(), engineValues[3].data(), engineValues[4].data(), engineValues[5].data() },
                                                          { engineValues[6].data(), engineValues[7].data() } };
            if (c.engineValuesMove)
                byBlock->renderBlock (left.data(), right.data(), block, false, values);
            else
                byBlock->renderBlock (left.data(), right.data(), block, false);
            blockLeft.insert (blockLeft.end(), left.begin(), left.end());
            blockRight.insert (blockRight.end(), right.begin(), right.end());

            for (int i = 0; i < block; ++i)
            {
                // The one-sample side leaves a 0 once its voice has ended. The block side must do
                // the same by leaving the rest of its zeroed buffer alone, even when the end falls
                // inside the block.
                float l = 0.0f, r = 0.0f;
                if (bySample->isActive() && c.engineValuesMove)
                {
                    const auto j = (size_t) i;
                    // Motion and global modulators are set before the sample is rendered, so
                    // sample i uses the values with index i, as the block path reads them from its
                    // arrays.
                    bySample->setVectorMotion (engineValues[0][j], engineValues[1][j]);
                    bySample->setGlobalModulators (engineValues[2][j], engineValues[3][j], engineValues[4][j], engineValues[5][j],
                                                   engineValues[6][j], engineValues[7][j]);
                }
                if (bySample->isActive())
                    bySample->renderStereoSample (l, r, false);
                sampleLeft.push_back (l);
                sampleRight.push_back (r);
            }
        }

        EXPECT_FALSE (byBlock->isActive());
        // Guards against agreement by silence: two voices that render nothing would pass the
        // comparison below.
        EXPECT_GT (*std::max_element (blockLeft.begin(), blockLeft.end()), 0.01f);
        for (size_t i = 0; i < blockLeft.size(); ++i)
        {
            // No tolerance: the two paths must agree to the last bit of value. The assertion stops
            // at the first difference, and its number shows the block, such as sample 3600 in
            // block 7.
            ASSERT_EQ (blockLeft[i], sampleLeft[i]) << "sample " << i;
            ASSERT_EQ (blockRight[i], sampleRight[i]) << "sample " << i;
        }
    }
}

// Each member's character and drift targets follow the modulation in effect and
// the slot's base values, including a modulation that returns to an old value.
TEST (VoiceOscillatorSection, CharacterAndDriftTargetsFollowTheirModulation)
{
    using namespace orvel;
    VoiceOscillatorSection section;
    OscillatorEngineSettings engine;
    engine.character = 0.3f;
    engine.drift = 2.0f;
    for (int m = 0; m < VoiceOscillatorSection::maxUnison; ++m)
        section.getOscillator (1, m).configure (engine, FmSettings {});

    const auto expectTargets = [&] (float character, float drift)
    {
        for (int m = 0; m < VoiceOscillatorSection::maxUnison; ++m)
        {
            EXPECT_FLOAT_EQ (section.getOscillator (1, m).targetCharacter, character) << "member " << m;
            EXPECT_FLOAT_EQ (section.getOscillator (1, m).targetDrift, drift) << "member " << m;
        }
    };

    ModulationValues modulation {};
    // The base is character 0.3 and drift 2. Adding 0.2 and 3 gives 0.5 and 5; adding 0.9 and -5
    // is limited to 1 and 0; NaN and infinity count as no modulation and leave the base. Two steps
    // are repeated to pass through any shortcut for unchanged values, and the NaN step matters
    // most there, since NaN does not equal itself.
    const struct
    {
        float character, drift, expectedCharacter, expectedDrift;
    } steps[] { { 0.2f, 3.0f, 0.5f, 5.0f },
                { 0.2f, 3.0f, 0.5f, 5.0f },
                { 0.9f, -5.0f, 1.0f, 0.0f },
                { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.3f, 2.0f },
                { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.3f, 2.0f },
                { 0.2f, 3.0f, 0.5f, 5.0f } };
    for (const auto& step : steps)
    {
        modulation.oscCharacter[1] = step.character;
        modulation.oscDrift[1] = step.drift;
        section.updateCharacterAndDrift (modulation);
        expectTargets (step.expectedCharacter, step.expectedDrift);
    }

    // A new base with the same modulation.
    engine.character = 0.1f;
    for (int m = 0; m < VoiceOscillatorSection::maxUnison; ++m)
        section.getOscillator (1, m).configure (engine, FmSettings {});
    // The modulation is the one from the last step, so a check of that alone would find nothing to
    // do. The changed base must still move the target to 0.1 + 0.2 = 0.3, while the drift stays at
    // 5.
    section.updateCharacterAndDrift (modulation);
    expectTargets (0.3f, 5.0f);
}

// The members' sculpt gives each value sculpt's own bits for every member
// count, weight and gain set, values past the clip points, signed zeros, tiny,
// infinite and NaN values included, and leaves the values past the count alone.
TEST (VoiceOscillatorSection, SculptOfTheMembersMatchesSculptOfEachValue)
{
    using orvel::VoiceOscillatorSection;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const std::array<float, 16> values { 0.0f, -0.0f, 0.3f, -0.7f, 0.999f, -1.0f, 1.0f, 1.7f, -2.5f, 0.55556f,
                                         1.0e-20f, -3.0e-39f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 42.0f };
    const std::array<std::array<float, 4>, 4> gainSets { { { 1.0f, 0.0f, 0.0f, 0.0f },
                                                           { 0.0f, 0.4f, 0.6f, 0.0f },
                                                           { 0.2f, 0.3f, 0.1f, 0.9f },
                                                           { 0.0f, 0.0f, 0.0f, 1.0f } } };
    // Compares bit patterns instead of floats. As floats, 0 and -0 would pass as equal, and a NaN
    // would fail against the very same NaN.
    const auto bits = [] (float v) { uint32_t b = 0; std::memcpy (&b, &v, sizeof b); return b; };
    for (const float weight : { 1.0f, 0.37f, 1.0e-6f, 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
        for (const auto& gains : gainSets)
            for (int count = 0; count <= VoiceOscillatorSection::maxUnison; ++count)
                for (size_t shift = 0; shift < values.size(); shift += 3)
                {
                    // A window over the value list that wraps at its end. Moving its start by 3
                    // brings a value to different members, so a fault tied to one position in the
                    // group does not stay hidden.
                    std::array<float, VoiceOscillatorSection::maxUnison> y {};
                    for (size_t m = 0; m < y.size(); ++m)
                        y[m] = values[(m + shift) % values.size()];
                    // sculptMembers works in place, so the inputs are kept for calculating the
                    // expected values. Members from count on are expected to equal their input,
                    // and a count of 0 must change nothing.
                    const auto before = y;
                    VoiceOscillatorSection::sculptMembers (y, count, weight, gains);
                    for (size_t m = 0; m < y.size(); ++m)
                    {
                        const float want = (int) m < count ? VoiceOscillatorSection::sculpt (before[m], weight, gains) : before[m];
                        ASSERT_EQ (bits (y[m]), bits (want)) << "weight " << weight << ", count " << count << ", member " << m
                                                             << ", value " << before[m];
                    }
                }
}
