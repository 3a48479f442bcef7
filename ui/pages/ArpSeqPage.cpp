// The ARP / SEQ page: arpeggiator, chord memory and the 32-step sequencer.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupArpSeqPage()
{
    pageContainers[6].addAndMakeVisible (pageBackgrounds[6]);
}

void OrvelAudioProcessorEditor::layoutArpSeqPage()
{
    auto& background = pageBackgrounds[6];
    background.setBounds (pageContainers[6].getLocalBounds());
    background.setSections ({
        { { 20, 70, 840, 180 }, "ARPEGGIATOR", "MODE / RATE / OCTAVES / GATE / SWING", 0, true },
        { { 870, 70, 710, 180 }, "CHORD MEMORY", "ONE-FINGER CHORD / TRANSPOSE / INTERVALS", 2, false },
        { { 20, 260, 1560, 105 }, "PATTERN / BANK", "PAGE / STORE / LOAD / COPY / RANDOM / ROTATE", 1, false },
        { { 20, 375, 1560, 460 }, "32-STEP SEQUENCER", "PITCH / VELOCITY / GATE / PROBABILITY / RATCHET / MOD->MACRO 8", 0, true },
    });
}

void OrvelAudioProcessorEditor::refreshSequencerStepDetails() {}

void OrvelAudioProcessorEditor::refreshPatternBankStatus() {}
