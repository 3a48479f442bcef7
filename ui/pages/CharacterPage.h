#pragma once

#include "ui/pages/PageControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Members of the CHARACTER (TONE) page.
struct CharacterPageMembers
{
    static constexpr int dialCount = 11;
    static constexpr int choiceCount = 16;
    std::array<PageDial, dialCount> dials;
    std::array<PageChoice, choiceCount> choices; // the model boxes are 0 (F1) and 6 (F2)
    juce::Label unisonCaption;
};
