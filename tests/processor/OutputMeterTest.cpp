/*
 * Checks a stereo level meter and an audio load counter with input whose results can be worked out
 * by hand. Sine blocks go through a fresh meter for three seconds by default, so its running means
 * settle before they are read. The load counter gets its block sizes and times as plain numbers,
 * so no clock is involved.
 */
#include "processor/OutputMeter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
orvel::OutputMeter::Readings measure (const std::vector<float>& left, const std::vector<float>* right, double seconds = 3.0)
{
    orvel::OutputMeter meter;
    meter.reset (48000.0);
    meter.meteringEnabled = true;
    // 480 samples at 48 kHz last 10 ms, so the default three seconds make 300 blocks. The cast
    // drops a part block.
    const auto blocks = (int) (seconds * 48000.0 / (double) left.size());
    for (int b = 0; b < blocks; ++b)
        meter.process (left.data(), right != nullptr ? right->data() : nullptr, (int) left.size());
    return meter.read();
}

std::vector<float> sine (float amplitude, float sign = 1.0f)
{
    // Whole cycles join up when the same block is repeated, so the meter sees one unbroken sine.
    std::vector<float> block (480); // ten whole cycles of 1 kHz at 48 kHz
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = sign * amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0);
    return block;
}

TEST (OutputMeter, ReadsLevelCorrelationAndMonoSum)
{
    const auto full = sine (1.0f);
    const auto inverted = sine (1.0f, -1.0f);
    const std::vector<float> silence (480, 0.0f);

    const auto inPhase = measure (full, &full);
    EXPECT_NEAR (inPhase.rmsLeft, 0.7071f, 1e-3f);
    EXPECT_NEAR (inPhase.rmsRight, 0.7071f, 1e-3f);
    EXPECT_NEAR (inPhase.correlation, 1.0f, 1e-4f);
    EXPECT_NEAR (inPhase.monoSumDb, 0.0f, 1e-3f);

    const auto opposed = measure (full, &inverted);
    EXPECT_NEAR (opposed.correlation, -1.0f, 1e-4f);
    // Opposite sides cancel in mono; the reading stops at -60 dB instead of running towards minus
    // infinity.
    EXPECT_FLOAT_EQ (opposed.monoSumDb, -60.0f);

    const auto quiet = measure (silence, &silence);
    // Silence has no power to divide by, so both readings must be a neutral zero rather than NaN.
    EXPECT_EQ (quiet.correlation, 0.0f);
    EXPECT_EQ (quiet.monoSumDb, 0.0f);

    // One channel stands for both sides.
    const auto mono = measure (full, nullptr);
    EXPECT_NEAR (mono.correlation, 1.0f, 1e-4f);
    EXPECT_NEAR (mono.rmsRight, mono.rmsLeft, 1e-6f);
}

TEST (OutputMeter, MeasuresOnlyWhileEnabledAndRestartsFromSilence)
{
    orvel::OutputMeter meter;
    meter.reset (48000.0);
    const auto full = sine (1.0f);
    meter.process (full.data(), full.data(), (int) full.size());
    EXPECT_EQ (meter.read().rmsLeft, 0.0f);

    meter.meteringEnabled = true;
    for (int b = 0; b < 300; ++b)
        meter.process (full.data(), full.data(), (int) full.size());
    const auto settled = meter.read().rmsLeft;
    EXPECT_GT (settled, 0.6f);

    // Hidden: readings stay; shown again: the run starts from zero means.
    meter.meteringEnabled = false;
    meter.process (full.data(), full.data(), (int) full.size());
    EXPECT_EQ (meter.read().rmsLeft, settled);
    meter.meteringEnabled = true;
    meter.process (full.data(), full.data(), 1);
    // The block was one sample long, and that sample is sin (0) = 0, so means kept from the
    // earlier run would show as a level near settled.
    EXPECT_LT (meter.read().rmsLeft, 0.1f);

    meter.reset (48000.0);
    EXPECT_EQ (meter.read().rmsLeft, 0.0f);
}

TEST (PerformanceStats, LoadSmoothingPeakAndOverloads)
{
    orvel::PerformanceStats stats;
    const double blockSeconds = 512.0 / 48000.0;
    stats.update (512, 48000.0, 0.016, 5, 16); // 16 ms for a 10.7 ms block: 150 %
    EXPECT_NEAR (stats.peakLoadPercent.load(), 150.0f, 0.01f);
    EXPECT_EQ (stats.overloadCount.load(), 1);
    // One step of a smoother with a 0.5 s time constant: 1 - exp (-2 * 0.010667) is about 0.0211,
    // so a 150 % load lifts it from 0 to about 3.17 %.
    EXPECT_NEAR (stats.smoothedLoadPercent.load(), 150.0f * (float) (1.0 - std::exp (-2.0 * blockSeconds)), 1e-3f);
    EXPECT_EQ (stats.activeVoices.load(), 5);
    EXPECT_EQ (stats.polyphony.load(), 16);

    // 1 ms of 10.7 ms is about 9.4 %: no new overload, and the peak holds its 150 %.
    stats.update (512, 48000.0, 0.001, 2, 8);
    EXPECT_EQ (stats.overloadCount.load(), 1);
    EXPECT_NEAR (stats.peakLoadPercent.load(), 150.0f, 0.01f);

    stats.resetRequested = true;
    stats.update (0, 48000.0, 0.0, 0, 16); // an empty block only takes the reset
    EXPECT_EQ (stats.peakLoadPercent.load(), 0.0f);
    EXPECT_EQ (stats.overloadCount.load(), 0);
    EXPECT_EQ (stats.activeVoices.load(), 2);
}
} // namespace
