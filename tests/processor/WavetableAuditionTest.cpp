#include "StateTestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <thread>

namespace
{
using orvel::WavetableAudition;

std::shared_ptr<const orvel::WavetableBank> sineBank()
{
    static const auto bank = [] {
        std::vector<float> frame (2048);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / 2048.0f);
        return orvel::WavetableBank::fromFrames ({ frame }, "Sine");
    }();
    return bank;
}

// Mixes the player into silence, block by block, and returns the mono signal.
std::vector<float> mix (WavetableAudition& player, int numSamples, bool enabled = true, float gain = 1.0f, int blockSize = 512)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        player.mixInto (buffer, enabled, gain);
        EXPECT_EQ (buffer.getSample (0, n - 1), buffer.getSample (1, n - 1));
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

// Output samples until the player falls idle, counted one sample at a time.
int playedLength (WavetableAudition& player)
{
    juce::AudioBuffer<float> one (1, 1);
    int count = 0;
    do
    {
        one.clear();
        player.mixInto (one, true, 1.0f);
        ++count;
    } while (player.isPlaying() && count < 1000000);
    return count;
}

float peakOf (const std::vector<float>& signal, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, signal.size()); ++i)
        peak = std::max (peak, std::abs (signal[i]));
    return peak;
}

double strongestFrequency (const std::vector<float>& signal, size_t offset, double sampleRate)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = signal[offset + (size_t) i] * (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / size));
    fft.performFrequencyOnlyForwardTransform (data.data());
    int best = 1;
    for (int k = 2; k < size / 2; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    const double a = data[(size_t) best - 1], b = data[(size_t) best], c = data[(size_t) best + 1];
    return (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * sampleRate / size;
}

//==============================================================================
TEST (WavetableAudition, APreviewLastsOnePointEightSecondsAtC3AtAnyOutputRate)
{
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        WavetableAudition player;
        player.setSampleRate (rate);
        player.render (*sineBank());
        EXPECT_EQ (playedLength (player), (int) std::ceil (86400.0 * rate / 48000.0)) << rate;

        player.render (*sineBank());
        const auto signal = mix (player, (int) (rate * 1.9));
        EXPECT_NEAR (strongestFrequency (signal, (size_t) (rate * 0.3), rate), 130.81278265, 0.3) << rate;
        // Scaled to a peak of 0.125, starting and ending without a click.
        EXPECT_NEAR (peakOf (signal), 0.125f, 0.002f) << rate;
        EXPECT_LT (std::abs (signal[0]), 1.0e-3f);
        EXPECT_LT (peakOf (signal, 0, 8), 0.01f) << rate;
        EXPECT_LT (peakOf (signal, (size_t) (rate * 1.8) - 8), 0.01f) << rate;
        for (auto v : signal)
            ASSERT_TRUE (std::isfinite (v));
    }

    // The framework's factory bank is louder than 1 at its peak and is brought down to 0.125.
    WavetableAudition player;
    player.render (*orvel::WavetableBank::factoryCore());
    EXPECT_LE (peakOf (mix (player, 90000)), 0.125f + 1.0e-6f);
}

// A newer preview first fades the playing one out over 5 ms, then starts on
// the next sample; nothing else is heard in between.
TEST (WavetableAudition, ANewerPreviewFadesTheOldOneOutThenStartsAtOnce)
{
    const auto first = orvel::WavetableBank::factoryCore();
    const auto second = sineBank();

    WavetableAudition player, firstAlone, secondAlone;
    player.render (*first);
    firstAlone.render (*first);
    secondAlone.render (*second);
    mix (player, 10000);
    mix (firstAlone, 10000);

    player.render (*second);
    const auto out = mix (player, 3000, true, 1.0f, 3000);
    const auto firstGoesOn = mix (firstAlone, 240, true, 1.0f, 240);
    const auto secondFromStart = mix (secondAlone, 2760, true, 1.0f, 2760);

    for (size_t j = 0; j < 240; ++j)
        ASSERT_FLOAT_EQ (out[j], firstGoesOn[j] * ((float) (240 - j) / 240.0f)) << j;
    for (size_t j = 240; j < out.size(); ++j)
        ASSERT_EQ (out[j], secondFromStart[j - 240]) << j;
}

TEST (WavetableAudition, CancelledStaleAndOfflinePreviewsNeverSound)
{
    const auto bank = sineBank();

    // Cancelled after it was published but before the audio thread took it.
    WavetableAudition player;
    player.render (*bank);
    player.cancel();
    EXPECT_EQ (peakOf (mix (player, 20000)), 0.0f);
    EXPECT_FALSE (player.isPlaying());

    // A render after the cancel plays; a cancel while it plays fades it out in 5 ms.
    player.render (*bank);
    EXPECT_GT (peakOf (mix (player, 10000)), 0.1f);
    player.cancel();
    const auto faded = mix (player, 1000);
    EXPECT_EQ (peakOf (faded, 240), 0.0f);
    EXPECT_FALSE (player.isPlaying());

    // Two renders before the audio thread looks: only the newer one plays.
    WavetableAudition reference;
    reference.render (*bank);
    player.render (*orvel::WavetableBank::factoryCore());
    player.render (*bank);
    EXPECT_EQ (mix (player, 5000), mix (reference, 5000));

    // Offline rendering takes and drops whatever is published.
    WavetableAudition offline;
    offline.render (*bank);
    EXPECT_EQ (peakOf (mix (offline, 512, false)), 0.0f);
    EXPECT_EQ (peakOf (mix (offline, 20000, true)), 0.0f);

    // Stopping drops a published preview as well (what prepareToPlay and an engine reset do).
    offline.render (*bank);
    offline.stop();
    EXPECT_EQ (peakOf (mix (offline, 20000)), 0.0f);
}

// The message thread renders while the audio thread mixes: each side only
// ever touches the buffer it owns, so every block is a clean preview.
TEST (WavetableAudition, RenderingWhileMixingNeverCorruptsTheOutput)
{
    WavetableAudition player;
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! done.load())
        {
            buffer.clear();
            player.mixInto (buffer, true, 1.0f);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::abs (buffer.getSample (0, i)) <= 0.13f);
        }
    });
    for (int i = 0; i < 30; ++i)
    {
        player.render (i % 2 == 0 ? *sineBank() : *orvel::WavetableBank::factoryCore());
        if (i % 7 == 0)
            player.cancel();
    }
    done = true;
    audio.join();
}

//==============================================================================
struct AuditionedProcessor
{
    OrvelAudioProcessor p;

    AuditionedProcessor()
    {
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
    }

    std::vector<float> render (int numSamples)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += 512)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    }
};

TEST (WavetableAudition, TheProcessorMixesItAtTheMasterLevelButNeverLouder)
{
    const auto bank = sineBank();
    WavetableAudition reference;
    reference.render (*bank);
    const auto expected = mix (reference, 20480);

    const struct
    {
        float masterDb;
        float gain;
    } cases[] { { 0.0f, 1.0f }, { 6.0f, 1.0f }, { -12.0f, std::pow (10.0f, -12.0f / 20.0f) }, { -100.0f, 0.0f } };
    for (const auto& c : cases)
    {
        AuditionedProcessor a;
        a.p.setParameterValue ("masterGain", c.masterDb);
        a.render (2048); // the engine has nothing to play: silence
        a.p.auditionWavetable (bank);
        const auto out = a.render (20480);
        for (size_t i = 0; i < out.size(); i += 97)
            ASSERT_NEAR (out[i], expected[i] * c.gain, 1.0e-6f) << c.masterDb << " at " << i;
    }
}

TEST (WavetableAudition, TheProcessorPlaysNothingWhenOffSilencedOrOffline)
{
    const auto bank = sineBank();

    AuditionedProcessor switchedOff;
    switchedOff.p.setWavetableAuditionEnabled (false);
    switchedOff.p.auditionWavetable (bank);
    EXPECT_EQ (peakOf (switchedOff.render (8192)), 0.0f);

    // Switching audition off stops the playing preview.
    AuditionedProcessor stopped;
    stopped.p.auditionWavetable (bank);
    EXPECT_GT (peakOf (stopped.render (4096)), 0.05f);
    stopped.p.setWavetableAuditionEnabled (false);
    const auto afterStop = stopped.render (4096);
    EXPECT_EQ (peakOf (afterStop, 512), 0.0f);

    AuditionedProcessor nothing;
    nothing.p.auditionWavetable (nullptr);
    EXPECT_EQ (peakOf (nothing.render (4096)), 0.0f);

    // While the host renders offline nothing is rendered, and a preview
    // published before is dropped by the offline blocks.
    AuditionedProcessor offline;
    offline.p.auditionWavetable (bank);
    offline.p.setNonRealtime (true);
    offline.p.auditionWavetable (bank);
    EXPECT_EQ (peakOf (offline.render (4096)), 0.0f);
    offline.p.setNonRealtime (false);
    EXPECT_EQ (peakOf (offline.render (8192)), 0.0f);

    // Panic resets the engine: the next block plays no preview, even one published just before.
    AuditionedProcessor panicked;
    panicked.p.auditionWavetable (bank);
    panicked.p.panic();
    EXPECT_EQ (peakOf (panicked.render (8192)), 0.0f);

    // A host restore stops a playing preview.
    AuditionedProcessor restored;
    restored.p.auditionWavetable (bank);
    EXPECT_GT (peakOf (restored.render (4096)), 0.05f);
    statetest::restoreState (restored.p, statetest::saveState (restored.p));
    EXPECT_EQ (peakOf (restored.render (4096), 512), 0.0f);
}
} // namespace
