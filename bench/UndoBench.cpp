// What the message thread pays to mirror parameter changes into the state
// tree: a control's gesture, which becomes one undo step, and a block of a
// host's automation outside any gesture, which must leave the history alone.
// Both flush through the parameter state's copyState, so each figure includes
// one copy of the state tree.
#include "processor/OrvelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace
{
std::vector<juce::RangedAudioParameter*> floatParameters (OrvelAudioProcessor& processor, size_t count)
{
    std::vector<juce::RangedAudioParameter*> found;
    for (auto* parameter : processor.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter); floatParameter != nullptr && found.size() < count)
            found.push_back (floatParameter);
    return found;
}

// One drag of one control: its gesture, a new value, the flush into the tree
// and the transaction closed, as the editor does on mouse up.
void undoStepOneGesture (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    auto* parameter = floatParameters (processor, 1).front();
    int step = 0;
    for (auto _ : state)
    {
        processor.undoManager.beginNewTransaction ("Drag");
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost ((float) (++step % 100) / 100.0f);
        parameter->endChangeGesture();
        benchmark::DoNotOptimize (processor.parameterState.copyState());
    }
    state.counters["undoable"] = processor.undoManager.canUndo() ? 1.0 : 0.0;
}
BENCHMARK (undoStepOneGesture)->Unit (benchmark::kMicrosecond);

// One block of a host's automation on 64 parameters and the flush that follows.
// "actionsInTransaction" shows what the run left in the open undo transaction.
void hostAutomationBlockNoUndoStep (benchmark::State& state)
{
    OrvelAudioProcessor processor;
    const auto parameters = floatParameters (processor, 64);
    int block = 0;
    for (auto _ : state)
    {
        ++block;
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost ((float) ((block * 7 + (int) i * 13) % 1000) / 1000.0f);
        benchmark::DoNotOptimize (processor.parameterState.copyState());
    }
    state.counters["actionsInTransaction"] = (double) processor.undoManager.getNumActionsInCurrentTransaction();
}
BENCHMARK (hostAutomationBlockNoUndoStep)->Unit (benchmark::kMicrosecond);
} // namespace
