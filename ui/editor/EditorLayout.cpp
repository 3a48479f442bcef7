// The layout pass: every bound on the 1600 x 1000 canvas, from the current state.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/SidePanels.h"

namespace
{
// Pairs a component with its target bounds in the coordinates of its parent. The pointer may be
// null.
struct Placement
{
    juce::Component* component;
    juce::Rectangle<int> bounds;
};

// Skips null components, so panels held by smart pointers can be listed through get() whether or
// not they exist.
void place (std::initializer_list<Placement> placements)
{
    for (const auto& p : placements)
        if (p.component != nullptr)
            p.component->setBounds (p.bounds);
}
} // namespace

// The label takes its height first and the dial gets what is left, at most 90 x 100. A 100 x 120
// cell gives a 92 x 18 label at (4, 4) and a 90 x 94 dial at (5, 22), both relative to the cell.
void OrvelAudioProcessorEditor::placeDialCell (juce::Component& dial, juce::Component& label, juce::Rectangle<int> cell)
{
    const bool compact = cell.getHeight() < 100;
    const int innerWidth = juce::jmax (cell.getWidth() - 8, 0);
    // The floor of zero keeps tiny cells from producing negative sizes. A cell 10 high leaves 6,
    // all of it for the label, and the dial gets zero height.
    const int available = juce::jmax (cell.getHeight() - (compact ? 4 : 8), 0);
    const int labelHeight = juce::jmin (available, compact ? 16 : 18);
    label.setBounds (cell.getX() + 4, cell.getY() + (compact ? 2 : 4), innerWidth, labelHeight);

    const int dialWidth = juce::jmin (innerWidth, 90);
    const int dialHeight = juce::jmin (available - labelHeight, 100);
    dial.setBounds (cell.getX() + 4 + (innerWidth - dialWidth) / 2, label.getBottom(), dialWidth, dialHeight);
}

// Stacks label, gap and control inside the padding, giving up the control first when height runs
// short. A cell 60 high gives 18 + 4 + 28; one 24 high gives a 16 high label and no control
// height.
void OrvelAudioProcessorEditor::placeLabelledControl (juce::Component& control, juce::Component& label, juce::Rectangle<int> cell)
{
    const int width = juce::jmax (cell.getWidth() - 16, 0);
    const int labelHeight = juce::jmin (juce::jmax (cell.getHeight() - 8, 0), 18);
    label.setBounds (cell.getX() + 8, cell.getY() + 4, width, labelHeight);
    const int rest = juce::jmax (cell.getHeight() - 8, 0) - labelHeight;
    const int gap = juce::jmin (rest, 4);
    control.setBounds (cell.getX() + 8, cell.getY() + 4 + labelHeight + gap, width, juce::jmin (rest - gap, 28));
}

// Also called directly by page and tone view changes, so it must give a full layout even when the
// size has not changed.
void OrvelAudioProcessorEditor::resized()
{
    // Child bounds stay in canvas units at every scale; only this transform changes. At 0.9 the
    // canvas covers 1440 x 900 of the window, the size resizeToScale() asks for.
    canvas.setBounds (0, 0, canvasWidth, canvasHeight);                                       // 1
    canvas.setTransform (juce::AffineTransform::scale (currentScale));

    layoutChrome();                                                                           // 2

    // Starts under the 60 high header and ends at 975, where paint() draws the footer line.
    pageTabs.setBounds (0, 60, 1600, 915);                                                    // 3
    if (wavetableBrowser != nullptr)
        wavetableBrowser->setSize (1600, 915);
    for (auto& container : pageContainers)
        container.setSize (1600, 915);

    layoutDrawers();                                                                          // 4

    layoutSynthPage();                                                                        // 5
    layoutModulationPage();
    layoutRoutingPage();
    layoutCharacterPage();
    refreshCharacterPageHeader();
    layoutFxPage();
    layoutPerformancePage();
    refreshMacroEditMode();
    layoutArpSeqPage();
    refreshSequencerStepDetails();
    refreshPatternBankStatus();

    layoutModuleVisuals();                                                                    // 6
    layoutModulationOverlays();                                                               // 7
}

void OrvelAudioProcessorEditor::layoutChrome()
{
    // The page strip at y 67 lies over the top of pageTabs, so it relies on syncPageNavigation()
    // bringing it to the front.
    place ({ { &logoButton, { 14, 8, 188, 42 } },
             { &oledDisplay, { 214, 7, 336, 46 } },
             { &presetToolbar.previous, { 566, 14, 26, 31 } },
             { &presetDisplayButton, { 598, 5, 260, 49 } },
             { &presetToolbar.next, { 864, 14, 26, 31 } },
             { &browseButton, { 904, 15, 60, 30 } },
             { &presetToolbar.initButton, { 970, 15, 44, 30 } },
             { &presetToolbar.saveButton, { 1020, 15, 54, 30 } },
             { &undoButton, { 1078, 15, 52, 30 } },
             { &redoButton, { 1136, 15, 52, 30 } },
             { &compareButton, { 1194, 15, 64, 30 } },
             { &optionsButton, { 1266, 15, 68, 30 } },
             { &masterDial, { 1344, 4, 43, 54 } },
             { &outputMeter, { 1398, 7, 182, 46 } },
             { &pageStrip.container, { 326, 67, 808, 26 } } });

    place ({ { &updatesButton, { 20, 976, 200, 22 } },
             { &presetToolbar.statusLine, { 235, 977, 380, 20 } },
             { &performanceButton, { 625, 976, 318, 22 } },
             { &scaleBox, { 1468, 976, 112, 22 } } });

    // Each x is (1600 - width) / 2, so a changed width needs a new x to stay centred.
    place ({ { updatesPanel.get(), { 420, 120, 760, 592 } },
             { updateNotice.get(), { 510, 240, 580, 190 } },
             { performancePanel.get(), { 455, 95, 690, 435 } },
             { diagnosticsPanel.get(), { 470, 150, 660, 450 } },
             { midiXYPanel.get(), { 480, 180, 640, 420 } } });
}

// Backgrounds use their container's coordinates, so they start at 0, 0 and must repeat its size.
void OrvelAudioProcessorEditor::layoutDrawers()
{
    saveDrawer.container.setBounds (820, 78, 760, 720);
    saveDrawer.background.setBounds (0, 0, 760, 720);
    layoutPresetSaveDrawer();
    browserDrawer.container.setBounds (145, 78, 1310, 790);
    browserDrawer.background.setBounds (0, 0, 1310, 790);
    layoutPresetBrowserDrawer();
    creativeDrawer.container.setBounds (330, 215, 940, 480);
    creativeDrawer.background.setBounds (0, 0, 940, 480);
    layoutCreativePresetDrawer();
}
