// POWER XY templates and the STARTING POINTS of the CUSTOM scene bank.
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/SceneTemplates.h"

namespace
{
constexpr const char* startingPointStep = "Custom scene starting point";
constexpr const char* cornerLetters[] = { "A", "B", "C", "D" };

void writeLanes (orvel::ui::NamedUndoStep& step, const std::array<orvel::SceneCustomLane, 8>& lanes)
{
    for (int n = 1; n <= 8; ++n)
    {
        const auto& lane = lanes[(size_t) n - 1];
        const auto prefix = "sceneCustom" + juce::String (n);
        step.write (prefix + "Target", (float) lane.target);
        step.write (prefix + "Curve", (float) lane.curve);
        for (int c = 0; c < 4; ++c)
            step.write (prefix + cornerLetters[c], lane.corners[(size_t) c] * 100.0f);
    }
}
} // namespace

void OrvelDashboard::applySceneTemplate (int templateIndex)
{
    const int t = std::clamp (templateIndex, 0, orvel::ui::sceneTemplateCount - 1);
    // Hardware XY input must not overwrite the position and depth set below.
    OrvelAudioProcessor::ScopedParameterBatch batch (processor);
    endXYDrag();
    for (auto& label : laneReadoutLabels)
        label.hideEditor (true);
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, startingPointStep);
        setSceneMode (3, false);
        step.write ("sceneLayered", 1.0f);

        std::array<float, sceneTargetCount> base {};
        for (int row = 1; row < sceneTargetCount; ++row)
            base[(size_t) row] = getSceneTargetProportion (row);
        const auto lanes = orvel::ui::buildSceneTemplate (t, base).sceneCustomLanes;

        if (getParameterValue ("sceneOwnXY", 0.0f) < 0.5f)
            setSceneOwnXY (true);
        for (const auto* id : { "sceneCustomEnabled", "sceneCustomRelativeControls", "sceneGlobalSculpt",
                                "filter1SceneCutoffEnabled", "filter2SceneCutoffEnabled" })
            step.write (id, 1.0f);
        step.write ("vectorAmount", 100.0f);
        writeLanes (step, lanes);

        static constexpr float points[4][2] = { { 0.0f, 100.0f }, { 100.0f, 100.0f }, { 0.0f, 0.0f }, { 100.0f, 0.0f } };
        for (int c = 0; c < 4; ++c)
        {
            step.write ("sceneAnchor3" + juce::String (c) + "X", points[c][0]);
            step.write ("sceneAnchor3" + juce::String (c) + "Y", points[c][1]);
        }
        step.write ("scenePosition3X", 0.0f);
        step.write ("scenePosition3Y", 100.0f);
        selectedSceneCorner = 0;
        orvel::ui::writeSceneMetadata (processor.parameterState.state, "powerScene", t,
                                       processor.parameterState.undoManager);
    }
    refreshSceneControls();
    refreshSceneDepthControl();
    requestRepaint();
}

void OrvelDashboard::applySceneStartingPoint (int itemIndex)
{
    static constexpr int templateOfItem[] = { -1, 1, 3, 4, -1, 0, 5, 2 };
    if (itemIndex < 0 || itemIndex > 7)
        return;
    if (templateOfItem[itemIndex] >= 0)
    {
        applySceneTemplate (templateOfItem[itemIndex]);
        return;
    }

    const bool chaos = itemIndex == 4;
    // These write vectorAmount too, so they hold the batch as the templates do.
    OrvelAudioProcessor::ScopedParameterBatch batch (processor);
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, startingPointStep);
        if (getParameterValue ("sceneOwnXY", 0.0f) < 0.5f)
            setSceneOwnXY (true);
        step.write ("sceneCustomEnabled", 1.0f);
        step.write ("sceneCustomRelativeControls", 0.0f);
        step.write ("sceneGlobalSculpt", 0.0f);
        step.write ("vectorAmount", chaos ? 100.0f : 0.0f);

        // INIT / EMPTY: every lane Off, linear, all corners at 50 %.
        writeLanes (step, chaos ? orvel::ui::cosmicChaosLanes() : std::array<orvel::SceneCustomLane, 8> {});
    }
    refreshSceneControls();
    requestRepaint();
}
