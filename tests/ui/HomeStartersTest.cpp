// The CUSTOM scene bank's starting points: the POWER XY template tables,
// COSMIC CHAOS, and applying them on a real processor as one undo step
// inside the parameter batch.
#include "HomeRackAccess.h"
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/SceneTemplates.h"

#include <gtest/gtest.h>

using Access = OrvelDashboardRackAccess;


namespace
{
std::array<float, 59> neutralBase()
{
    std::array<float, 59> base {};
    base.fill (0.5f);
    return base;
}

// Corners in percent, to one decimal.
void expectCorners (const orvel::SceneCustomLane& lane, std::array<float, 4> percent)
{
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR (lane.corners[c] * 100.0f, percent[c], 0.05f) << "corner " << c;
}

TEST (SceneTemplates, EveryTemplateTargetsItsEightRowsWithSmoothCurves)
{
    const int targets[6][8] = {
        { 10, 2, 11, 12, 18, 6, 7, 20 }, { 1, 2, 4, 19, 20, 22, 18, 6 },    { 12, 16, 6, 7, 18, 1, 2, 4 },
        { 10, 14, 11, 15, 12, 16, 18, 2 }, { 23, 24, 25, 26, 22, 20, 18, 1 }, { 21, 22, 23, 24, 25, 26, 2, 18 },
    };
    for (int t = -1; t <= 7; ++t) // indices outside 0..5 are clamped
    {
        const auto lanes = orvel::ui::buildSceneTemplate (t, neutralBase()).sceneCustomLanes;
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ (lanes[i].target, targets[std::clamp (t, 0, 5)][i]) << "template " << t << " lane " << i;
            EXPECT_EQ (lanes[i].curve, 3);
        }
    }
}

TEST (SceneTemplates, CornersFollowTheSoundsValueAndTheFixedTargets)
{
    const struct
    {
        int templateIndex, lane, row;
        float base; // the row's base proportion
        std::array<float, 4> percent;
    } cases[] = {
        // Filter 1 Cutoff at 632.5 Hz: 632.5, 2000, 180, 16000 Hz on the log 20..20000 range.
        { 0, 0, 10, orvel::ui::normaliseSceneTargetValue (10, 632.5f), { 50.0f, 66.7f, 31.8f, 96.8f } },
        // All OSC Pitch: 0, +7, +12, -12 st in ORBIT PITCH, 0, -12, +7, +12 elsewhere, whatever the base.
        { 1, 0, 1, 0.9f, { 50.0f, 64.6f, 75.0f, 25.0f } },
        { 2, 5, 1, 0.1f, { 50.0f, 25.0f, 64.6f, 75.0f } },
        // Filter 1 Drive 20 dB: 26, 30, 30 dB.
        { 0, 3, 12, 20.0f / 30.0f, { 66.7f, 86.7f, 100.0f, 100.0f } },
        // FM 60 %: B and C stay at the sound's 60 %, D rises to 75 %.
        { 0, 5, 6, 0.6f, { 60.0f, 60.0f, 60.0f, 75.0f } },
        // WT position 40 %: +45, -35, +70 clamped into 0..100.
        { 0, 1, 2, 0.4f, { 40.0f, 85.0f, 5.0f, 100.0f } },
        // Pan corners are fixed at -0.8, 0.8, 0.
        { 1, 2, 4, 0.5f, { 50.0f, 10.0f, 90.0f, 50.0f } },
        // Sculpt at 90 % keeps B and C at the sound's value.
        { 0, 4, 18, 0.9f, { 90.0f, 90.0f, 90.0f, 100.0f } },
        // Vareza Amount 50 %: +35, +65 capped at 100, D 100.
        { 4, 0, 23, 0.5f, { 50.0f, 85.0f, 100.0f, 100.0f } },
        // A base outside 0..1 is clamped.
        { 4, 2, 25, 1.7f, { 100.0f, 40.0f, 75.0f, 100.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "template " << c.templateIndex << " row " << c.row);
        auto base = neutralBase();
        base[(size_t) c.row] = c.base;
        const auto lane = orvel::ui::buildSceneTemplate (c.templateIndex, base).sceneCustomLanes[(size_t) c.lane];
        ASSERT_EQ (lane.target, c.row);
        expectCorners (lane, c.percent);
    }
}

TEST (SceneTemplates, CosmicChaosIsItsFixedTable)
{
    const struct
    {
        int row;
        std::array<float, 4> percent;
    } lanes[] = {
        { 1, { 0.0f, 75.0f, 1700.0f / 48.0f, 100.0f } }, { 2, { 57.5f, 33.0f, 82.0f, 12.0f } },
        { 3, { 33.0f, 82.0f, 12.0f, 57.5f } },          { 6, { 45.1f, 6.6f, 31.625f, 18.15f } },
        { 7, { 6.6f, 31.625f, 18.15f, 45.1f } },        { 18, { 57.5f, 33.0f, 82.0f, 12.0f } },
        { 23, { 33.0f, 82.0f, 12.0f, 57.5f } },         { 26, { 82.0f, 12.0f, 57.5f, 33.0f } },
    };
    const auto chaos = orvel::ui::cosmicChaosLanes();
    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (chaos[i].target, lanes[i].row);
        EXPECT_EQ (chaos[i].curve, 0);
        expectCorners (chaos[i], lanes[i].percent);
    }
}

// Tells whether the parameter batch was open each time the parameter changed.
struct BatchWatch : juce::AudioProcessorParameter::Listener
{
    BatchWatch (OrvelAudioProcessor& p, const juce::String& id) : processor (p), parameter (*p.parameterState.getParameter (id))
    {
        parameter.addListener (this);
    }
    ~BatchWatch() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override
    {
        ++changes;
        if ((processor.parameterBatchGeneration.load() & 1u) == 0)
            ++outsideBatch;
    }
    void parameterGestureChanged (int, bool) override {}
    OrvelAudioProcessor& processor;
    juce::RangedAudioParameter& parameter;
    int changes = 0, outsideBatch = 0;
};

class SceneStartingPoints : public ::testing::Test
{
protected:
    SceneStartingPoints()
    {
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        page = std::make_unique<OrvelDashboard> (processor, 0);
        page->setSize (1600, 915);
    }

    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }
    juce::var powerScene() { return orvel::ui::findSceneMetadata (processor.parameterState.state)["powerScene"]; }

    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    void expectSameValues (const std::vector<float>& before)
    {
        const auto after = allValues();
        ASSERT_EQ (after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR (after[i], before[i], 1.0e-5f) << processor.getParameters()[(int) i]->getName (64);
    }

    // A sound away from the defaults, recorded before the step under test.
    void prepareSound()
    {
        set ("filterCutoffHz", 632.5f);
        set ("vectorAmount", 40.0f);
        set ("sceneAnchor30X", 30.0f);
        set ("scenePosition3Y", 20.0f);
        set ("sceneCustom3Curve", 2.0f);
        Access::selectedCorner (*page) = 2;
        processor.parameterState.copyState();
        processor.undoManager.clearUndoHistory();
    }

    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelDashboard> page;
};

TEST_F (SceneStartingPoints, ATemplateWritesLanesPointsAndMorphAsOneUndoStepInsideTheBatch)
{
    prepareSound();
    const auto before = allValues();
    BatchWatch morph (processor, "vectorAmount");
    BatchWatch lane (processor, "sceneCustom1B");

    Access::applyTemplate (*page, 0);

    EXPECT_EQ (value ("sceneCustom1Target"), 10.0f);
    EXPECT_EQ (value ("sceneCustom1Curve"), 3.0f);
    EXPECT_NEAR (value ("sceneCustom1A"), 50.0f, 0.1f);
    EXPECT_NEAR (value ("sceneCustom1B"), 66.7f, 0.1f);
    EXPECT_NEAR (value ("sceneCustom1C"), 31.8f, 0.1f);
    EXPECT_NEAR (value ("sceneCustom1D"), 96.8f, 0.1f);
    EXPECT_EQ (value ("sceneCustom8Target"), 20.0f);
    for (const auto* id : { "sceneCustomEnabled", "sceneCustomRelativeControls", "sceneGlobalSculpt", "sceneLayered",
                            "filter1SceneCutoffEnabled", "filter2SceneCutoffEnabled" })
        EXPECT_EQ (value (id), 1.0f) << id;
    EXPECT_EQ (value ("vectorAmount"), 100.0f);
    EXPECT_EQ (value ("sceneAnchor30X"), 0.0f);
    EXPECT_EQ (value ("sceneAnchor31X"), 100.0f);
    EXPECT_EQ (value ("scenePosition3X"), 0.0f);
    EXPECT_EQ (value ("scenePosition3Y"), 100.0f);
    EXPECT_EQ (Access::selectedCorner (*page), 0);
    EXPECT_EQ (powerScene(), juce::var (0));
    EXPECT_EQ (page->getActiveSceneBank(), 3);

    // Hardware XY input cannot slip in while the morph and lanes are written.
    // The mode switch restores CUSTOM's stored depth before the template sets full morph.
    EXPECT_GE (morph.changes, 1);
    EXPECT_EQ (morph.outsideBatch, 0);
    EXPECT_EQ (lane.outsideBatch, 0);
    EXPECT_EQ (processor.parameterBatchGeneration.load() % 2, 0u);
    EXPECT_EQ (processor.parameterBatchDepth.load(), 0);

    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Custom scene starting point");

    // A later single write is a step of its own, not part of the template's.
    page->setParameterValue ("filterResonance", 70.0f);
    processor.parameterState.copyState();
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (value ("vectorAmount"), 100.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Custom scene starting point");

    ASSERT_TRUE (processor.undoManager.undo());
    expectSameValues (before);
    EXPECT_TRUE (powerScene().isVoid());
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (SceneStartingPoints, StartingPointItemsApplyTheirTemplates)
{
    // item -> template, seen through its first lane's target and the recorded starting point
    const struct
    {
        int item, templateIndex, firstTarget;
    } items[] = { { 1, 1, 1 }, { 2, 3, 10 }, { 3, 4, 23 }, { 5, 0, 10 }, { 6, 5, 21 }, { 7, 2, 12 } };
    for (const auto& c : items)
    {
        SCOPED_TRACE (c.item);
        Access::applyStartingPoint (*page, c.item);
        EXPECT_EQ (powerScene(), juce::var (c.templateIndex));
        EXPECT_EQ (value ("sceneCustom1Target"), (float) c.firstTarget);
        // Applying the same entry again applies it again.
        set ("sceneCustom1Target", 0.0f);
        Access::applyStartingPoint (*page, c.item);
        EXPECT_EQ (value ("sceneCustom1Target"), (float) c.firstTarget);
    }
    // FILTER JOURNEY's second lane is Filter 2 Cutoff.
    Access::applyStartingPoint (*page, 2);
    EXPECT_EQ (value ("sceneCustom2Target"), 14.0f);
}

TEST_F (SceneStartingPoints, InitAndCosmicChaosWriteTheMorphInsideTheBatchAsOneUndoStep)
{
    for (const int item : { 0, 4 })
    {
        SCOPED_TRACE (item);
        Access::applyTemplate (*page, 1); // a recorded starting point that both leave alone
        prepareSound();
        const auto before = allValues();
        BatchWatch morph (processor, "vectorAmount");

        Access::applyStartingPoint (*page, item);

        const bool chaos = item == 4;
        EXPECT_EQ (morph.changes, 1);
        EXPECT_EQ (morph.outsideBatch, 0);
        EXPECT_EQ (processor.parameterBatchGeneration.load() % 2, 0u);
        EXPECT_EQ (value ("vectorAmount"), chaos ? 100.0f : 0.0f);
        EXPECT_EQ (value ("sceneCustomEnabled"), 1.0f);
        EXPECT_EQ (value ("sceneCustomRelativeControls"), 0.0f);
        EXPECT_EQ (value ("sceneGlobalSculpt"), 0.0f);
        EXPECT_EQ (value ("sceneCustom1Target"), chaos ? 1.0f : 0.0f);
        EXPECT_EQ (value ("sceneCustom3Curve"), 0.0f);
        EXPECT_NEAR (value ("sceneCustom8A"), chaos ? 82.0f : 50.0f, 0.01f);
        EXPECT_NEAR (value ("sceneCustom4C"), chaos ? 31.625f : 50.0f, 0.01f);
        // Points, position, the selected corner and the recorded template stay.
        EXPECT_EQ (value ("sceneAnchor30X"), 30.0f);
        EXPECT_EQ (value ("scenePosition3Y"), 20.0f);
        EXPECT_EQ (Access::selectedCorner (*page), 2);
        EXPECT_EQ (powerScene(), juce::var (1));

        EXPECT_EQ (processor.undoManager.getUndoDescription(), "Custom scene starting point");
        ASSERT_TRUE (processor.undoManager.undo());
        expectSameValues (before);
        EXPECT_FALSE (processor.undoManager.canUndo());
    }
}
} // namespace
