#include "engine/EngineTelemetry.h"

#include <algorithm>

namespace orvel
{
namespace
{
// NaN goes to the lower bound, so a broken offset can never reach a display.
float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
} // namespace

void EngineTelemetry::fillSceneBanks (const EngineSettings& settings, float motionX, float motionY) noexcept
{
    const auto& scene = settings.scene;
    const auto k = (size_t) std::clamp (scene.sceneBank, 0, 3);

    for (size_t b = 0; b < 4; ++b)
        sceneBankDepths[b] = clamp01 (scene.sceneLayerDepth[b]);
    for (size_t b = 0; b < 4; ++b)
    {
        sceneBankPositions[2 * b] = scene.scenePosition[b].x;
        sceneBankPositions[2 * b + 1] = scene.scenePosition[b].y;
    }

    if (! scene.sceneLayered)
    {
        sceneBankDepths[k] = clamp01 (k == 0 ? settings.vectorAmount : scene.sceneAmount);
        sceneBankPositions[2 * k] = settings.vectorX;
        sceneBankPositions[2 * k + 1] = settings.vectorY;
    }

    for (size_t b = 0; b < 4; ++b)
    {
        sceneBankPositions[2 * b] = clamp01 (sceneBankPositions[2 * b] + motionX);
        sceneBankPositions[2 * b + 1] = clamp01 (sceneBankPositions[2 * b + 1] + motionY);
    }

    sceneDepth = sceneBankDepths[k];
}

//==============================================================================
PublishedTelemetry::PublishedTelemetry() noexcept
{
    for (auto& word : words)
        word.store (0, std::memory_order_relaxed);
}

void PublishedTelemetry::beginWrite() noexcept
{
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
}

void PublishedTelemetry::writeWords (const EngineTelemetry& block) noexcept
{
    // Release stores: a reader that sees any new word also sees the odd
    // counter stored before it, so its second counter read cannot match.
    for (int w = 0; w < EngineTelemetry::wordCount - 1; ++w)
        words[(size_t) w].store (block.getWord (w), std::memory_order_release);
    words[(size_t) EngineTelemetry::wordCount - 1].store (0, std::memory_order_release);
}

void PublishedTelemetry::endWrite() noexcept
{
    // Rounds an odd counter up to the next even value: old + 2 after beginWrite.
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store ((s + 1) & ~uint32_t { 1 }, std::memory_order_release);
}

bool PublishedTelemetry::read (EngineTelemetry& out) const noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            continue;

        // Acquire loads: the second counter read cannot move above any word read.
        for (int w = 0; w < EngineTelemetry::wordCount; ++w)
            out.setWord (w, words[(size_t) w].load (std::memory_order_acquire));

        if (sequence.load (std::memory_order_acquire) == before)
        {
            out.sequence = before;
            return true;
        }
    }

    out = EngineTelemetry {};
    return false;
}
} // namespace orvel
