#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OrvelAudioProcessor;

// The OUTPUT page. Output metering runs only while it is visible; hiding it
// also switches mono listening off.
class OrvelOutputFinishPanel : public juce::Component
{
public:
    explicit OrvelOutputFinishPanel (OrvelAudioProcessor& processor);
    ~OrvelOutputFinishPanel() override;

    // Fed by the editor timer with the header meter's sample peaks.
    void updateTelemetry (const std::array<float, 2>& peaks, double timeSeconds);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void followVisibility();

    OrvelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOutputFinishPanel)
};
