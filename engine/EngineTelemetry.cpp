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
} // namespace orvel
