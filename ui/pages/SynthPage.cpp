// The SYNTH page: oscillators, unison, sub and noise, filter, envelope, voice
// and the keyboard.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"

void OrvelAudioProcessorEditor::setupMainPage()
{
    pageContainers[0].addAndMakeVisible (pageBackgrounds[0]);

    auto& page = synthPageMembers;
    page.fixedVelocity.bind (orvelProcessor.parameterState, "synth.fixedVelocity");
    pageContainers[0].addAndMakeVisible (page.fixedVelocity);
    page.noiseSelector.bind (orvelProcessor.parameterState);
    page.noiseSelector.setComponentID ("detail.synth.noiseType");
    pageContainers[0].addAndMakeVisible (page.noiseSelector);
    page.noiseTitle.setText ("NOISE TEXTURE", juce::dontSendNotification);
    page.noiseTitle.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    pageContainers[0].addAndMakeVisible (page.noiseTitle);
}

void OrvelAudioProcessorEditor::layoutSynthPage()
{
    const auto& page = synthPageMembers;
    const bool pairCD = page.oscillatorPair == 1;
    auto& background = pageBackgrounds[0];
    background.setBounds (pageContainers[0].getLocalBounds());
    background.setSections ({
        { { 20, 70, 770, 230 }, pairCD ? "OSC C" : "OSC A", {}, 0, true },
        { { 810, 70, 770, 230 }, pairCD ? "OSC D" : "OSC B", "OSCILLATOR SOURCE", 0, true },
        { { 20, 310, 500, 210 }, "UNISON / STEREO", "SHARED OSCILLATOR STACK", 1, false },
        { { 530, 310, 360, 210 }, "SUB / NOISE", "FOUNDATION LAYERS", 2, false },
        { { 900, 310, 680, 210 }, page.selectedFilter == 1 ? "FILTER 2" : "FILTER 1", {}, 0, false },
        { { 20, 530, 930, 235 }, "ENVELOPE " + juce::String (juce::jlimit (0, 3, page.selectedEnvelope) + 1), {}, 1, false },
        { { 960, 530, 620, 235 }, "VOICE / OUTPUT", "MODE / GLIDE / MASTER", 2, false },
    });
    sourceEnginesButton.setBounds (472, 75, 140, 24);
    synthPageMembers.noiseTitle.setBounds (714, 350, 160, 16);
    synthPageMembers.noiseSelector.setBounds (714, 370, 160, 27);
    synthPageMembers.fixedVelocity.setBounds (974, 680, 296, 28);
}

void OrvelAudioProcessorEditor::refreshFilterControls() {}

void OrvelAudioProcessorEditor::bindOscillatorControls() {}
