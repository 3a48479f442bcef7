#pragma once

#include "ui/foundation/LocalisedText.h"
#include "ui/widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The preset buttons of the header, the status line of the footer and the
// two fields that the save drawer shows.
struct PresetToolbarMembers
{
    juce::TextButton previous { "<" };
    juce::TextButton next { ">" };
    juce::Label statusLine;
    orvel::ui::TextField nameField;
    juce::ComboBox typeChoice;
    juce::TextButton initButton { "INIT" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton deleteButton { "DELETE" };
};

// The line's transient message over the preset manager's status text.
struct TransientStatus
{
    orvel::ui::LocalisedText message; // rendered each time it is shown, so it follows a language change
    juce::String baseline;
    double expiryMs = 0.0;
    bool isError = false;
};
