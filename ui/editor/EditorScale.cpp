// Manual scales and FIT TO SCREEN.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>

void OrvelAudioProcessorEditor::setUiScale (float scale)
{
    auto& state = orvelProcessor.parameterState.state;
    fitToScreen = false;
    state.setProperty ("uiFitToScreen", false, nullptr);

    const auto index = orvel::ui::nearestUiScaleIndex (scale);
    currentScale = manualScales[index];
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
    setSize ((int) std::lround (canvasWidth * (double) currentScale), (int) std::lround (canvasHeight * (double) currentScale));
}
