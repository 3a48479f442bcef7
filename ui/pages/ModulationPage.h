#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the MODULATION page: the LFO, ENV and matrix views.
struct ModulationPageMembers
{
    int view = 0; // 0 LFO, 1 ENV, 2 matrix
    int visualQuality = -1; // the rate the editor timer was last set for
};
