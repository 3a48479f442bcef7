// The live module diagrams on the detail pages.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/widgets/OrvelModuleVisual.h"

void OrvelAudioProcessorEditor::createModuleVisuals() {}

void OrvelAudioProcessorEditor::layoutModuleVisuals() {}
