// The PERFORMANCE (MACROS) page: macros, their routes, MIDI and MPE.
#include "ui/editor/OrvelAudioProcessorEditor.h"

void OrvelAudioProcessorEditor::setupPerformancePage()
{
    pageContainers[5].addAndMakeVisible (pageBackgrounds[5]);
}

void OrvelAudioProcessorEditor::layoutPerformancePage()
{
    auto& background = pageBackgrounds[5];
    background.setBounds (pageContainers[5].getLocalBounds());
    background.setSections ({
        { { 20, 70, 1000, 565 }, "PLAY MACROS", "EIGHT PERFORMANCE CONTROLS", 0, true },
        { { 1030, 70, 550, 565 }, performancePageMembers.editMode ? "EDIT ASSIGNMENTS" : "MACRO ROUTES",
          "SELECT A MACRO TO INSPECT ITS TARGETS", 1, true },
        { { 20, 645, 430, 210 }, "EXPRESSION", "PITCH BEND RANGE", 2, false },
        { { 460, 645, 1120, 210 }, "MIDI / CONTROLLER LAYER", "MOD WHEEL / SUSTAIN / CHANNEL PRESSURE / POLY PRESSURE", 1, false },
    });
}

void OrvelAudioProcessorEditor::refreshMacroAssignments (bool) {}

void OrvelAudioProcessorEditor::refreshMacroEditMode() {}

void OrvelAudioProcessorEditor::refreshMacroLearnStatus() {}
