#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the PERFORMANCE (MACROS) page.
struct PerformancePageMembers
{
    bool editMode = false;
    int clearAssignmentsCountdown = 0;
};
