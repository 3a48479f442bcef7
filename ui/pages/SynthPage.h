#pragma once

#include "ui/widgets/OrvelFixedVelocityControl.h"
#include "ui/widgets/OrvelNoiseSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the SYNTH page: oscillators, filter, envelope, voice and the keyboard.
struct SynthPageMembers
{
    int oscillatorPair = 0; // 0 = A / B, 1 = C / D
    int selectedFilter = 0; // 0..1
    int selectedEnvelope = 0; // 0 = ENV 1 / AMP .. 3 = ENV 4
    OrvelNoiseSelector noiseSelector;
    juce::Label noiseTitle;
    OrvelFixedVelocityControl fixedVelocity;
};
