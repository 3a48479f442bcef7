#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrvelAudioProcessor;

// The WAVETABLE page: browser, audition and import.
class OrvelWavetableBrowser : public juce::Component
{
public:
    explicit OrvelWavetableBrowser (OrvelAudioProcessor& processor);

    void setTargetOscillator (int oscillator);
    int getTargetOscillator() const noexcept { return targetOscillator; }
    void refreshAuditionState();

private:
    OrvelAudioProcessor& processor;
    int targetOscillator = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelWavetableBrowser)
};

// The MSEG page.
class OrvelMsegEditor : public juce::Component
{
public:
    explicit OrvelMsegEditor (OrvelAudioProcessor& processor);

private:
    OrvelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelMsegEditor)
};
