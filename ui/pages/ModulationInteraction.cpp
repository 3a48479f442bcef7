// Drag-to-modulate across every page and the modulation range display.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupModulationInteraction() {}

void OrvelAudioProcessorEditor::layoutModulationOverlays() {}

void OrvelAudioProcessorEditor::refreshModulationTargets() {}

void OrvelAudioProcessorEditor::refreshModulationRanges() {}

void OrvelAudioProcessorEditor::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) {}

void OrvelAudioProcessorEditor::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) {}
