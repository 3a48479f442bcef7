#pragma once

#include "ui/pages/PageControls.h"

#include <array>

// The attachment slots of the pages' bound controls, grouped by page. They
// are the editor's last members, so they are destroyed (and leave the
// bound-control registry) before the controls.
struct PageAttachmentMembers
{
    std::array<SliderSlot, 35> synthDials;
    std::array<ComboSlot, 6> synthChoices;
    std::array<SliderSlot, 18> routingDials;
    std::array<ComboSlot, 18> routingChoices;
    std::array<SliderSlot, 11> characterDials;
    std::array<ComboSlot, 16> characterChoices;
    std::array<SliderSlot, 10> arpDials;
    std::array<ComboSlot, 6> arpChoices;
    std::array<SliderSlot, 192> laneSliders; // step-major: (step - 1) * 6 + lane
    ComboSlot fxRackMode;
    std::array<SliderSlot, 4> fxBusDials;    // SEND, RETURN, DRY, A / B MIX
    std::array<SliderSlot, 48> fxLevelDials; // slot-major: slot * 3 + (WET IN, WET OUT, MIX)
    ComboSlot fxMode;
    std::array<ComboSlot, 3> fxOptions;
    std::array<SliderSlot, 16> fxValues;
    std::array<SliderSlot, 47> modulationDials;
    std::array<ComboSlot, 27> modulationChoices;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 4> envelopeLoops;
    std::array<SliderSlot, 11> performanceDials;  // macro 1..8, PITCH BEND, MEMBER BEND, MASTER BEND
    std::array<ComboSlot, 3> performanceChoices;  // MIDI MODE, CHANNEL, MPE MEMBERS
};
