#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the FX page: rack rows and the slot editor.
struct FxPageMembers
{
    int selectedSlot = 0;
};
