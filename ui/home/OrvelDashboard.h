#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OrvelAudioProcessor;

// The HOME page. Its links reach the editor only through the function objects below.
class OrvelDashboard : public juce::Component
{
public:
    OrvelDashboard (OrvelAudioProcessor& processor, int theme);

    void setTheme (int theme);
    int getTheme() const noexcept { return theme; }
    void openVectorBreak();

    std::function<void (int)> onNavigate;
    std::function<void (int)> onOpenOscillator;
    std::function<void (int)> onOpenFilter;
    std::function<void (int)> onOpenFxSlot;
    std::function<void()> onOpenVectorMotion;
    std::function<void()> onToggleMidiXY;

private:
    OrvelAudioProcessor& processor;
    int theme = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDashboard)
};
