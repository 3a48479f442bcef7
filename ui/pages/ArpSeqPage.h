/*
 * Holds the widgets, the selected step and the array sizes of one editor page; ArpSeqPage.cpp
 * fills, places and refreshes them by index, so the order of the arrays follows the tables there.
 */
#pragma once

#include "ui/pages/PageControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Members of the ARP / SEQ page.
struct ArpSeqPageMembers
{
    static constexpr int stepCount = 32;
    static constexpr int laneCount = 6;
    static constexpr int dialCount = 10;
    static constexpr int choiceCount = 6;
    // Index of LENGTH in arpDialRows; it has to follow that row if the table changes.
    static constexpr int lengthDial = 9;

    int selectedStep = 0; // 0..31
    std::array<PageChoice, choiceCount> choices;
    std::array<PageDial, dialCount> dials;
    std::array<juce::TextButton, stepCount> stepButtons;
    std::array<orvel::ui::ParameterSlider, stepCount * laneCount> laneSliders; // (step - 1) * 6 + lane
    std::array<juce::Label, laneCount> laneTitles;
    // One band for each four of the 16 visible columns.
    std::array<juce::Label, 4> groupShading;
    juce::Label selectionLabel;
    juce::Label stepPageLabel { {}, "STEP PAGE" };
    juce::ComboBox stepPageBox;
    juce::Label bankLabel { {}, "BANK" };
    juce::ComboBox bankBox;
    juce::TextButton copyButton { "COPY" }, pasteButton { "PASTE" }, clearButton { "CLEAR" },
        randomButton { "RANDOM" }, modTargetsButton { "MOD TARGETS" }, rotateLeftButton { "ROT <" },
        rotateRightButton { "> ROT" }, storeButton { "STORE" }, loadButton { "LOAD" };
    juce::Label bankStatus;
};
