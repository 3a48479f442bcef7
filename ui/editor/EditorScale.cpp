// Manual scales and FIT TO SCREEN.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>

int OrvelAudioProcessorEditor::largestFittingScaleIndex() const
{
    const auto area = orvel::ui::editorEnvironment().usableDisplayArea (*this);
    if (! area.has_value())
        return 4;

    // What the window around the editor adds (the standalone's title bar and
    // border, a native frame); nothing while the editor has no window.
    int frameWidth = 0, frameHeight = 0;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        frameWidth = juce::jmax (0, top->getWidth() - getWidth());
        frameHeight = juce::jmax (0, top->getHeight() - getHeight());
    }
    if (auto* top = getTopLevelComponent(); top != nullptr)
        if (auto* peer = top->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
            {
                frameWidth += frame->getLeftAndRight();
                frameHeight += frame->getTopAndBottom();
            }

    for (int index = 4; index >= 0; --index)
    {
        const auto width = (int) std::lround (canvasWidth * (double) manualScales[index]) + frameWidth;
        const auto height = (int) std::lround (canvasHeight * (double) manualScales[index]) + frameHeight;
        if (width <= area->getWidth() && height <= area->getHeight())
            return index;
    }
    return -1;
}

void OrvelAudioProcessorEditor::refreshScaleSteps()
{
    // A step whose window would reach past the screen is not offered: its
    // footer (and this box) would be out of reach.
    const auto largest = largestFittingScaleIndex();
    for (int index = 0; index < 5; ++index)
        scaleBox.setItemEnabled (index + 1, index <= largest);
}

void OrvelAudioProcessorEditor::setUiScale (float scale)
{
    auto& state = orvelProcessor.parameterState.state;
    const auto largest = largestFittingScaleIndex();
    if (largest < 0)
    {
        // Not even the smallest step fits this screen: only the fit does.
        setFitToScreen (true);
        return;
    }

    fitToScreen = false;
    state.setProperty ("uiFitToScreen", false, nullptr);

    // A scale chosen on a larger screen opens at the largest step that fits this one.
    const auto index = juce::jmin (orvel::ui::nearestUiScaleIndex (scale), largest);
    currentScale = manualScales[index];
    refreshScaleSteps();
    scaleBox.setSelectedId (index + 1, juce::dontSendNotification);
    state.setProperty ("uiScale", (double) currentScale, nullptr);

    resizeToScale();
    resized();
    repaint();
}

void OrvelAudioProcessorEditor::setFitToScreen (bool on)
{
    fitToScreen = on;
    orvelProcessor.parameterState.state.setProperty ("uiFitToScreen", on, nullptr);
    if (on)
        applyFitToScreen();
}

void OrvelAudioProcessorEditor::applyFitToScreen()
{
    if (! fitToScreen)
        return;

    const auto area = orvel::ui::editorEnvironment().usableDisplayArea (*this);
    if (! area.has_value())
        return;

    refreshScaleSteps(); // the window may have moved to another monitor
    const auto width = (juce::int64) area->getWidth() - 40;
    const auto height = (juce::int64) area->getHeight() - 90;
    if (width <= 0 || height <= 0)
        return;

    // In whole thousandths, so the fit is exact and never rounds up.
    const auto thousandths = juce::jmax ((juce::int64) 1, juce::jmin ((juce::int64) 1000, width * 1000 / 1600, height));
    applyFitScale ((float) thousandths / 1000.0f);
}

void OrvelAudioProcessorEditor::applyFitScale (float scale)
{
    if (! std::isfinite (scale) || scale <= 0.0f)
        return;

    const auto percent = (int) std::nearbyint ((double) scale * 100.0);
    scaleBox.changeItemText (100, "FIT " + juce::String (percent) + "%");
    scaleBox.setSelectedId (100, juce::dontSendNotification);

    if (std::abs (currentScale - scale) < 0.0005f)
        return;

    currentScale = scale;
    resizeToScale();
    resized();
    repaint();
}

void OrvelAudioProcessorEditor::resizeToScale()
{
    // A small window raises the text size so that the labels that matter stay readable.
    auto& textSize = orvel::ui::textSizePreference();
    textSize.setMinimumIndex (this, orvel::ui::minimumTextSizeIndexForScale (currentScale));
    if (textSize.changeCounter != textSizeChangeCount)
    {
        textSizeChangeCount = textSize.changeCounter;
        orvel::ui::applyTextSize (*this);
    }
    setSize ((int) std::lround (canvasWidth * (double) currentScale), (int) std::lround (canvasHeight * (double) currentScale));
}
