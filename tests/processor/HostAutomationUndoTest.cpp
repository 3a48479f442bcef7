// A host's automation moves parameters without any change gesture, from its own
// thread or the message thread. None of it may enter the undo history: a song
// playing for minutes would otherwise fill one open transaction without end,
// and an undo would take the automation pass back.
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int automatedCount = 64;

std::vector<juce::RangedAudioParameter*> automatedParameters (OrvelAudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> found;
    for (auto* parameter : p.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            if (found.size() < (size_t) automatedCount)
                found.push_back (floatParameter);
    return found;
}

// One block of a host's automation: every parameter on its own slow ramp.
void automateBlock (const std::vector<juce::RangedAudioParameter*>& parameters, int block)
{
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((block * 7 + (int) i * 13) % 1000) / 1000.0f);
}

float treeValue (OrvelAudioProcessor& p, const juce::RangedAudioParameter& parameter)
{
    return (float) p.parameterState.state.getChildWithProperty ("id", parameter.paramID).getProperty ("value");
}

size_t liveHeapBytes()
{
    return mallinfo2().uordblks;
}
} // namespace

TEST (HostAutomationUndo, AutomationFromAHostThreadMakesNoUndoStepAndReachesTheTree)
{
    OrvelAudioProcessor p;
    const auto parameters = automatedParameters (p);
    ASSERT_EQ (parameters.size(), (size_t) automatedCount);
    ASSERT_FALSE (p.undoManager.canUndo());

    // The host thread runs its blocks while the message thread mirrors values on
    // the parameter state's timer and a state copy now and then.
    std::atomic<bool> hostDone { false };
    std::thread host ([&] {
        for (int block = 0; block < 3000; ++block)
            automateBlock (parameters, block);
        hostDone = true;
    });
    int copies = 0;
    ASSERT_TRUE (statetest::pumpMessagesUntil ([&] {
        if (++copies % 16 == 0)
            p.parameterState.copyState();
        return hostDone.load();
    }));
    host.join();
    p.parameterState.copyState();

    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (p.undoManager.getNumActionsInCurrentTransaction(), 0);
    for (auto* parameter : parameters)
        EXPECT_EQ (treeValue (p, *parameter), parameter->convertFrom0to1 (parameter->getValue())) << parameter->paramID;
}

TEST (HostAutomationUndo, AutomationOnTheMessageThreadKeepsTheHeapAndHistoryFlat)
{
    OrvelAudioProcessor p;
    const auto parameters = automatedParameters (p);
    ASSERT_EQ (parameters.size(), (size_t) automatedCount);

    for (int block = 0; block < 50; ++block) // warm-up: caches and first writes
    {
        automateBlock (parameters, block);
        p.parameterState.copyState();
    }
    const auto before = liveHeapBytes();
    for (int block = 50; block < 1050; ++block)
    {
        automateBlock (parameters, block);
        juce::ignoreUnused (p.parameterState.copyState());
    }
    const auto after = liveHeapBytes();

    EXPECT_FALSE (p.undoManager.canUndo());
    // 1000 blocks of 64 changes recorded would hold some 5 MB.
    EXPECT_LT (after > before ? after - before : 0, (size_t) 512 * 1024);
}

TEST (HostAutomationUndo, UndoAfterAutomationTakesBackTheEditOnlyAndEditsStillUndo)
{
    OrvelAudioProcessor p;
    const auto parameters = automatedParameters (p);
    ASSERT_EQ (parameters.size(), (size_t) automatedCount);
    auto* edited = parameters.front();
    const float before = edited->getValue();
    const float editedTo = before < 0.5f ? 0.9f : 0.1f;

    // The user's edit: one gesture, as an editor control makes it.
    p.undoManager.beginNewTransaction ("Edit");
    edited->beginChangeGesture();
    edited->setValueNotifyingHost (editedTo);
    edited->endChangeGesture();
    p.parameterState.copyState();
    ASSERT_TRUE (p.undoManager.canUndo());

    // Then the host automates the other parameters on both threads.
    const std::vector<juce::RangedAudioParameter*> others (parameters.begin() + 1, parameters.end());
    std::thread host ([&] {
        for (int block = 0; block < 500; ++block)
            automateBlock (others, block);
    });
    host.join();
    for (int block = 500; block < 1000; ++block)
    {
        automateBlock (others, block);
        p.parameterState.copyState();
    }
    std::vector<float> automated;
    for (auto* parameter : parameters)
        automated.push_back (parameter->getValue());

    EXPECT_EQ (p.undoManager.getUndoDescription(), "Edit");
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_NEAR (edited->getValue(), before, 1.0e-5f);
    for (size_t i = 1; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getValue(), automated[i]) << parameters[i]->paramID;
    EXPECT_FALSE (p.undoManager.canUndo());

    ASSERT_TRUE (p.undoManager.redo());
    EXPECT_NEAR (edited->getValue(), editedTo, 1.0e-5f);
}
