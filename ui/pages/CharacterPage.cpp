// The CHARACTER (TONE) page: filter models, warp, unison character and the
// oscillator engine and FM views.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"

void OrvelAudioProcessorEditor::setupCharacterPage()
{
    pageContainers[3].addAndMakeVisible (pageBackgrounds[3]);
}

void OrvelAudioProcessorEditor::layoutCharacterPage()
{
    auto& background = pageBackgrounds[3];
    background.setBounds (pageContainers[3].getLocalBounds());
    background.setSections ({
        { { 20, 110, 760, 210 }, "FILTER 1 CHARACTER", "MODEL / DRIVE TOPOLOGY", 0, false },
        { { 820, 110, 760, 210 }, "FILTER 2 CHARACTER", "MODEL / DRIVE TOPOLOGY", 1, false },
        { { 20, 330, 1560, 330 }, "OSCILLATOR WARP", "INDEPENDENT A / B / C / D PHASE-DOMAIN SHAPING", 2, true },
        { { 20, 670, 1560, 220 }, "UNISON CHARACTER", "CURVE / RANDOM DETUNE / RANDOM PAN", 0, false },
    });

    for (int k = 0; k < 3; ++k)
        toneViewButtons[(size_t) k].setBounds (20 + 158 * k, 70, 150, 28);
    if (oscillatorLabPanel != nullptr)
        oscillatorLabPanel->setBounds (20, 110, 1560, 790);
}

void OrvelAudioProcessorEditor::refreshCharacterPageHeader()
{
    // Views 1 and 2 give the page to the oscillator lab: the page's own diagrams
    // and cards make way for it.
    const bool ownView = toneView == 0;
    for (auto& visual : moduleVisuals)
        if (visual != nullptr && visual->getParentComponent() == &pageContainers[3])
            visual->setVisible (ownView);
    if (! ownView)
        pageBackgrounds[3].setSections ({});
    if (oscillatorLabPanel != nullptr)
        oscillatorLabPanel->setVisible (! ownView);
    for (int i = 0; i < 3; ++i)
        toneViewButtons[(size_t) i].setToggleState (i == toneView, juce::dontSendNotification);
}

void OrvelAudioProcessorEditor::refreshEngineEnabling() {}
