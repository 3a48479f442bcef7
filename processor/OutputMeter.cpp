/*
 * Meters the finished output and the load of the audio callback without locks. process feeds
 * one-pole means of the squared sides and of their product, derives the readings at the end of the
 * block and hands them to publish, whose counter lets read spot a copy torn by a write.
 * PerformanceStats::update folds one block's time into atomics that stand alone, with no such
 * counter around them.
 */
#include "processor/OutputMeter.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
void OutputMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (! meteringEnabled.load (std::memory_order_relaxed))
    {
        // The last readings stay published while metering is off; only the running means start
        // over.
        running = false;
        return;
    }
    if (! running)
    {
        // A new measuring run starts from silence.
        running = true;
        meanSquareLeft = meanSquareRight = meanProduct = 0.0;
    }
    if (left == nullptr)
        return;

    const auto c = coefficient;
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = left[i];
        const double r = right != nullptr ? right[i] : l;
        meanSquareLeft += (l * l - meanSquareLeft) * c;
        meanSquareRight += (r * r - meanSquareRight) * c;
        meanProduct += (l * r - meanProduct) * c;
    }

    const auto L = meanSquareLeft, R = meanSquareRight, P = meanProduct;
    Readings readings;
    readings.rmsLeft = (float) std::sqrt (std::max (L, 0.0));
    readings.rmsRight = (float) std::sqrt (std::max (R, 0.0));
    const auto d = std::sqrt (std::max (L * R, 0.0));
    readings.correlation = d > 1.0e-16 ? (float) std::clamp (P / d, -1.0, 1.0) : 0.0f;
    const auto m = (L + R) * 0.5;
    if (m > 1.0e-16)
    {
        // Mean square of (l + r) / 2 against the mean of both sides: equal sides give 1 or 0 dB,
        // unrelated ones of the same level 0.5 or about -3 dB, opposite ones the -60 floor.
        const auto s = std::max ((L + R + 2.0 * P) * 0.25, 0.0) / m;
        readings.monoSumDb = (float) std::max (10.0 * std::log10 (std::max (s, 1.0e-16)), -60.0);
    }
    publish (readings);
}

void OutputMeter::reset (double sampleRate) noexcept
{
    // At 48000 Hz this is 1 - exp(-1 / 19200), about 0.000052 per sample.
    coefficient = 1.0 - std::exp (-1.0 / (std::max (sampleRate, 1.0) * 0.4));
    running = false;
    meanSquareLeft = meanSquareRight = meanProduct = 0.0;
    publish ({});
}

void OutputMeter::publish (const Readings& readings) noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    rmsLeft.store (readings.rmsLeft, std::memory_order_relaxed);
    rmsRight.store (readings.rmsRight, std::memory_order_relaxed);
    correlation.store (readings.correlation, std::memory_order_relaxed);
    monoSumDb.store (readings.monoSumDb, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_release);
}

OutputMeter::Readings OutputMeter::read() const noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        // Acquire loads keep the second counter read after the readings.
        Readings copy { rmsLeft.load (std::memory_order_acquire), rmsRight.load (std::memory_order_acquire),
                        correlation.load (std::memory_order_acquire), monoSumDb.load (std::memory_order_acquire), before };
        if ((before & 1) == 0 && sequence.load (std::memory_order_relaxed) == before)
            return copy;
    }
    return {};
}

void PerformanceStats::update (int numSamples, double sampleRate, double elapsedSeconds, int voices, int voiceLimit) noexcept
{
    // Taken before the empty-block return below, so a reset request is served even by a block
    // without samples.
    if (resetRequested.exchange (false))
    {
        smoothedLoadPercent.store (0.0f);
        peakLoadPercent.store (0.0f);
        overloadCount.store (0);
    }

    const auto blockSeconds = numSamples / std::max (sampleRate, 1.0);
    if (blockSeconds <= 0.0)
        return;

    const auto load = (float) (elapsedSeconds * 100.0 / blockSeconds);
    // A half-second time constant whatever the block size: 480 samples at 48000 Hz last 0.01 s and
    // give about 0.02.
    const auto a = (float) (1.0 - std::exp (-2.0 * blockSeconds));
    const auto smoothed = smoothedLoadPercent.load (std::memory_order_relaxed);
    smoothedLoadPercent.exchange (smoothed + (load - smoothed) * a);
    peakLoadPercent.exchange (std::max (load, peakLoadPercent.load (std::memory_order_relaxed)));
    activeVoices.exchange (voices);
    polyphony.exchange (voiceLimit);
    if (load > 100.0f)
        overloadCount.fetch_add (1);
}
} // namespace orvel
