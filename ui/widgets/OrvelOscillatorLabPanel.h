#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelAudioProcessor;

// The oscillator engine and FM operator panel of the CHARACTER page.
class OrvelOscillatorLabPanel : public juce::Component
{
public:
    explicit OrvelOscillatorLabPanel (OrvelAudioProcessor& processor);

    // Swaps between the engine view and the FM operator view; sets "fmMode".
    void setFmMode (bool on);
    bool isFmMode() const noexcept { return fmMode; }
    void refreshPreview();
    void refreshFmBankControls();

private:
    OrvelAudioProcessor& processor;
    bool fmMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOscillatorLabPanel)
};
