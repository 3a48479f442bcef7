// The Tools menu (OPTIONS) and the logo menu.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::showToolsMenu() {}

void OrvelAudioProcessorEditor::showLogoMenu() {}
