#include "ui/home/OrvelDashboard.h"

void OrvelDashboard::refreshSceneControls() {}
void OrvelDashboard::captureScene() {}
void OrvelDashboard::setSceneMode (int, bool) {}
void OrvelDashboard::setSceneOwnXY (bool) {}
void OrvelDashboard::copyScene() {}
bool OrvelDashboard::pasteScene() { return false; }
void OrvelDashboard::showSceneOptions() {}
void OrvelDashboard::editSceneNameAndColour (const juce::String&, const juce::var&) {}
