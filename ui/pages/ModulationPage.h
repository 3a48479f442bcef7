#pragma once

#include "ui/pages/ModulationMatrix.h"
#include "ui/pages/PageControls.h"
#include "ui/widgets/OrvelModuleVisual.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Members of the MODULATION page: the LFO, ENV and matrix views.
struct ModulationPageMembers
{
    // LFO n (1..4) takes dials 5 (n - 1) .. + 4 and choices 6 (n - 1) .. + 5;
    // ENV n (2..4) takes dials 20 + 9 (n - 2) .. + 8 and choice 22 + n.
    static constexpr int dialCount = 47;
    static constexpr int choiceCount = 27;
    static constexpr int lfoDialCount = 20;
    static constexpr int lfoChoiceCount = 24;

    int view = 0; // 0 LFO, 1 ENV, 2 matrix
    int visualQuality = -1; // the rate the editor timer was last set for
    std::array<PageDial, dialCount> dials;
    std::array<PageChoice, choiceCount> choices;
    std::array<juce::Component, 3> views; // LFO, ENV, MOD MATRIX
    std::array<juce::TextButton, 3> viewButtons;
    juce::TextButton msegButton { "DRAW SHAPE / MSEG" };
    // LOOP toggles of the AMP envelope (on the SYNTH page) and of ENV 2-4.
    std::array<juce::TextButton, 4> loopButtons;
    std::array<OrvelEnvelopeActivity, 4> envelopeActivity;
    std::array<bool, 4> lfoRateDragActive {};
    ModulationMatrixMembers matrix;
};
