#pragma once

#include "engine/EngineSettings.h"

#include <array>

namespace orvel::ui
{
// The six POWER XY templates, in list order.
inline constexpr int sceneTemplateCount = 6;

// The eight CUSTOM lanes of template t (clamped to 0..5) for a sound whose
// targets have these base proportions (0..1, by target row): corner A sits
// at the sound's own value, B-D at values fixed per target. Only the
// record's custom lanes are filled.
SceneSettings buildSceneTemplate (int templateIndex, const std::array<float, 59>& baseProportions) noexcept;

// COSMIC CHAOS: eight linear lanes whose corner proportions do not depend on
// the sound.
std::array<SceneCustomLane, 8> cosmicChaosLanes() noexcept;
} // namespace orvel::ui
