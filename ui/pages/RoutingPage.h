/*
 * Holds the ROUTING page's controls, addressed by index, so both counts must match the row tables
 * in RoutingPage.cpp.
 */
#pragma once

#include "ui/pages/PageControls.h"
#include "ui/widgets/OrvelSceneCutoffButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Members of the ROUTING page.
struct RoutingPageMembers
{
    static constexpr int dialCount = 18;
    static constexpr int choiceCount = 18;
    // The two boxes that work without a parameter attachment.
    static constexpr int responseChoice = 0;
    static constexpr int qualityChoice = 7;
    std::array<PageDial, dialCount> dials;
    std::array<PageChoice, choiceCount> choices;
    OrvelSceneCutoffButton sceneCutoff;
};
