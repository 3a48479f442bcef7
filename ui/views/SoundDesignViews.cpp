/*
 * Builds the MSEG page around its curve graph and sizes the graph.
 */
#include "ui/views/SoundDesignViews.h"

#include "processor/OrvelAudioProcessor.h"

OrvelMsegEditor::OrvelMsegEditor (OrvelAudioProcessor& owner) : processor (owner), graph (owner.parameterState)
{
    addAndMakeVisible (graph);
}

OrvelMsegEditor::~OrvelMsegEditor() = default;

void OrvelMsegEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    // Page heights up to 467 leave the graph none; 600 gives it 133.
    graph.setBounds (40, 316, juce::jmax (0, W - 80), H - 350 < 105 ? 0 : juce::jmax (0, H - 467));
}
