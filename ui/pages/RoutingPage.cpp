// The ROUTING page: filter routing, source routes, dodeze dazo and vector motion.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupRoutingPage()
{
    pageContainers[2].addAndMakeVisible (pageBackgrounds[2]);
}

void OrvelAudioProcessorEditor::layoutRoutingPage()
{
    auto& background = pageBackgrounds[2];
    background.setBounds (pageContainers[2].getLocalBounds());
    background.setSections ({
        { { 20, 70, 500, 250 }, "FILTER / STEREO", "FILTER 2 + L/R CHARACTER", 1, false },
        { { 530, 70, 500, 250 }, "SOURCE ROUTES", "A / B / C / D / SUB / NOISE -> FILTERS", 0, true },
        { { 1040, 70, 540, 250 }, "CROSS MOD / ENGINE", "SERIAL ROUTING / SYNC / QUALITY", 2, false },
        { { 20, 330, 500, 360 }, "DODEZE DAZO", "BASE POSITION / MORPH", 0, true },
        { { 530, 330, 1050, 360 }, "VECTOR MOTION", "GLOBAL ORBIT / FIGURE 8 / DIAMOND / RANDOM", 1, true },
    });
}

void OrvelAudioProcessorEditor::refreshQualityControl() {}

void OrvelAudioProcessorEditor::refreshRoutingEnabling() {}
