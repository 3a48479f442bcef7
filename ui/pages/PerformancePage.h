#pragma once

#include "ui/pages/PageControls.h"
#include "ui/widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Members of the PERFORMANCE (MACROS) page: the eight macro dials with MIDI
// Learn, the editor of the selected macro's name, colour and matrix routes,
// and the MIDI / MPE settings.
struct PerformancePageMembers
{
    static constexpr int macroCount = 8;

    bool editMode = false;
    int clearAssignmentsCountdown = 0; // heavy passes left in which CLEAR confirms
    int selectedMacro = 0;
    int selectedRoute = -1; // matrix route 0..63 chosen in the route list, or -1
    // A MIN / MAX / CURVE drag is one undo step, opened when it starts.
    bool rangeDragActive = false;

    struct MacroControls
    {
        PageDial dial;
        juce::TextButton learn { "LEARN" };
        juce::TextButton clearCc { "CLEAR CC" };
        juce::Label midiStatus;
    };
    std::array<MacroControls, macroCount> macros;

    juce::Label macroLabel, nameLabel, colourLabel, routeLabel, minLabel, maxLabel, curveTypeLabel, curveLabel;
    juce::ComboBox selector, colourBox, routeList, curveTypeBox;
    orvel::ui::TextField nameEditor;
    juce::Slider minSlider, maxSlider, curveSlider;
    juce::TextButton assignTarget { "ASSIGN TARGET" }, showInMatrix { "SHOW SELECTED IN MATRIX" },
        removeRoute { "REMOVE SELECTED ROUTE" }, resetValue { "RESET VALUE" }, clearAssignments { "CLEAR ASSIGNMENTS" };
    juce::Label routeStatus;
    juce::TextEditor summary;
    juce::TextButton editToggle { "EDIT ASSIGNMENTS" };

    // MIDI and MPE: PITCH BEND, MEMBER BEND, MASTER BEND; MIDI MODE, CHANNEL, MPE MEMBERS.
    std::array<PageDial, 3> midiDials;
    std::array<PageChoice, 3> midiChoices;
    juce::TextButton learnModCc { "LEARN MOD CC" };
    juce::Label modCcStatus;
    juce::Label mpeNote;
};

namespace orvel::ui
{
// The curve type a route shows: 2 S-Curve when its curve mode is 1, else
// 0 Linear for a curve of (about) 0, else 1 Exponential.
int macroCurveType (float curveMode, float curve);

// The summary of a macro's routes: its name, the count, up to eight route
// texts and how many more, then the hints (translated).
juce::String macroSummaryText (const juce::String& name, const juce::StringArray& routeTexts);
} // namespace orvel::ui
