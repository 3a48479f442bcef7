// The MODULATION page: the LFO, ENV and matrix views.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupModPage()
{
    pageContainers[1].addAndMakeVisible (pageBackgrounds[1]);
}

void OrvelAudioProcessorEditor::layoutModulationPage()
{
    auto& background = pageBackgrounds[1];
    background.setBounds (pageContainers[1].getLocalBounds());

    std::vector<OrvelSectionFrame> frames;
    switch (modulationPageMembers.view)
    {
        case 1:
            frames = { { { 20, 110, 510, 770 }, "ENV 2", {}, 4, true },
                       { { 545, 110, 510, 770 }, "ENV 3", {}, 5, true },
                       { { 1070, 110, 510, 770 }, "ENV 4", {}, 0, true } };
            break;
        case 2:
            frames = { { { 20, 110, 1560, 710 }, "MODULATION MATRIX", "SOURCE > DESTINATION > AMOUNT", 1, true } };
            break;
        default:
            frames = { { { 20, 110, 770, 350 }, "LFO 1", {}, 1, true },
                       { { 810, 110, 770, 350 }, "LFO 2", {}, 3, true },
                       { { 20, 480, 770, 350 }, "LFO 3", {}, 7, true },
                       { { 810, 480, 770, 350 }, "LFO 4", {}, 2, true } };
            break;
    }
    background.setSections (std::move (frames));
}

void OrvelAudioProcessorEditor::refreshLfoRateControls() {}

void OrvelAudioProcessorEditor::refreshMatrixRows() {}

void OrvelAudioProcessorEditor::refreshMatrixRouteStatus() {}

void OrvelAudioProcessorEditor::showModulationView (int view)
{
    modulationPageMembers.view = view < 0 ? 0 : juce::jmin (view, 2);
    resized();
}
