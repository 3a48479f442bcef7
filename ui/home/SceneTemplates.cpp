/*
 * Builds sets of eight scene lanes, each giving one target a proportion at four corners. A
 * template looks up its target rows, takes corner A from the sound's base proportion, works out B
 * to D in the target's own unit and converts them back to proportions. The chaos set instead
 * spreads a fixed pattern over its lanes and ignores the sound.
 */
#include "ui/home/SceneTemplates.h"

#include "engine/SceneMorph.h"
#include "processor/SharedTables.h"
#include "ui/home/HomePanels.h"

#include <algorithm>

namespace orvel::ui
{
namespace
{
// The tables and cases below name targets by bare row number. This catches a change in the count
// but not a reordering, which would need every number checked by hand.
static_assert (sceneTargetCount == 59);

// Each row listed here has a case in templateCorners; one without it would give a lane that stays
// flat at the base.
constexpr int templateTargets[sceneTemplateCount][8] = {
    { 10, 2, 11, 12, 18, 6, 7, 20 },   // DARK TO BRIGHT
    { 1, 2, 4, 19, 20, 22, 18, 6 },    // ORBIT PITCH
    { 12, 16, 6, 7, 18, 1, 2, 4 },     // CLEAN TO DESTROY
    { 10, 14, 11, 15, 12, 16, 18, 2 }, // FILTER JOURNEY
    { 23, 24, 25, 26, 22, 20, 18, 1 }, // NEBULA SPACE
    { 21, 22, 23, 24, 25, 26, 2, 18 }, // TIGHT TO SPACE
};

constexpr int smoothCurve = 3;

// B, C and D of a target in its own unit, from the value c at the base
// proportion; false for targets whose corners all stay at the base.
bool templateCorners (int row, int templateIndex, float c, std::array<float, 3>& out) noexcept
{
    const auto at = [&out] (float b, float cc, float d)
    {
        out = { b, cc, d };
        return true;
    };
    const auto unit = [] (float v) { return std::clamp (v, 0.0f, 1.0f); };
    switch (row)
    {
        case 1:
            return templateIndex == 1 ? at (7.0f, 12.0f, -12.0f) : at (-12.0f, 7.0f, 12.0f);
        // Offsets from the base, held to 0..1: c = 0.5 gives 0.95, 0.15 and 1.
        case 2: return at (unit (c + 0.45f), unit (c - 0.35f), unit (c + 0.7f));
        case 4: return at (-0.8f, 0.8f, 0.0f);
        // The max means no corner falls below the sound's own value: c = 0.6 gives 0.6, 0.6 and
        // 0.75.
        case 6: return at (std::max (0.25f, c), std::max (0.5f, c), std::max (0.75f, c));
        case 7: return at (std::max (0.15f, c), std::max (0.4f, c), std::max (0.65f, c));
        case 10: return at (2000.0f, 180.0f, 16000.0f);
        case 11:
        case 15: return at (0.38f, 0.55f, 0.12f);
        case 12:
        // Adds 6, 12 and 18 to the base up to a ceiling of 30, so c = 20 gives 26, 30 and 30.
        case 16: return at (std::min (30.0f, c + 6.0f), std::min (30.0f, c + 12.0f), std::min (30.0f, c + 18.0f));
        case 14: return at (160.0f, 1600.0f, 8000.0f);
        case 18: return at (std::max (0.4f, c), std::max (0.75f, c), 1.0f);
        case 19: return at (12.0f, 28.0f, 45.0f);
        case 20: return at (0.4f, 1.0f, 0.8f);
        case 21: return at (5.0f, 180.0f, 1200.0f);
        case 22: return at (500.0f, 2200.0f, 7000.0f);
        case 23: return at (std::min (1.0f, c + 0.35f), std::min (1.0f, c + 0.65f), 1.0f);
        case 24: return at (60.0f, 120.0f, 220.0f);
        case 25: return at (0.4f, 0.75f, 1.0f);
        case 26: return at (0.2f, 0.6f, 0.9f);
        default: return false;
    }
}
} // namespace

SceneSettings buildSceneTemplate (int templateIndex, const std::array<float, 59>& baseProportions) noexcept
{
    const int t = std::clamp (templateIndex, 0, sceneTemplateCount - 1);
    SceneSettings settings;
    for (int i = 0; i < 8; ++i)
    {
        auto& lane = settings.sceneCustomLanes[(size_t) i];
        const int row = templateTargets[t][i];
        lane.target = row;
        lane.curve = smoothCurve;
        const float p = std::clamp (baseProportions[(size_t) row], 0.0f, 1.0f);
        // The flat default, kept if the target has no corners. Corner A otherwise stays at p
        // itself, with no round trip through the target's unit that could shift it.
        lane.corners = { p, p, p, p };

        std::array<float, 3> corners {};
        if (! templateCorners (row, t, orvel::sceneTargetValueFromProportion (row, p), corners))
            continue;
        if (row == 1) // a relative offset: A is no shift at all
            lane.corners[0] = normaliseSceneTargetValue (row, 0.0f);
        for (size_t k = 0; k < 3; ++k)
            lane.corners[k + 1] = normaliseSceneTargetValue (row, corners[k]);
    }
    return settings;
}

std::array<SceneCustomLane, 8> cosmicChaosLanes() noexcept
{
    static constexpr int targets[8] = { 1, 2, 3, 6, 7, 18, 23, 26 };
    static constexpr float pattern[4] = { 0.0f, 0.65f, 0.3f, 1.0f };
    static constexpr float pitchSemitones[4] = { -24.0f, 12.0f, -7.0f, 24.0f };
    std::array<SceneCustomLane, 8> lanes {};
    for (int i = 0; i < 8; ++i)
    {
        auto& lane = lanes[(size_t) i];
        lane.target = targets[i];
        lane.curve = 0;
        for (int j = 0; j < 4; ++j)
        {
            // Adding the lane number rotates the pattern, so neighbouring lanes peak at different
            // corners. The scaling keeps proportions within 0.12..0.82: lane 1 gets 0.575, 0.33,
            // 0.82 and 0.12.
            float p = std::clamp (pattern[(i + j) % 4] * 0.7f + 0.12f, 0.0f, 1.0f);
            // These two rows are held lower, at 0.451 at most.
            if (lane.target == 6 || lane.target == 7)
                p *= 0.55f;
            // Replaces the pattern value altogether, and is indexed by corner alone, without the
            // rotation.
            if (lane.target == 1)
                p = normaliseSceneTargetValue (1, pitchSemitones[j]);
            lane.corners[(size_t) j] = p;
        }
    }
    return lanes;
}
} // namespace orvel::ui
