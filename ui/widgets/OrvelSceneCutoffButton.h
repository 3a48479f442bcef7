#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class OrvelAudioProcessor;

// SCENE / MANUAL switch of one filter's cutoff, shown only while scenes drive
// that cutoff. Going to MANUAL copies the cutoff the scene produces now into
// the manual cutoff, so the sound does not jump. The state is the filter's
// switch parameter; the button keeps nothing but its binding.
class OrvelSceneCutoffButton : public juce::TextButton
{
public:
    OrvelSceneCutoffButton();
    ~OrvelSceneCutoffButton() override;

    std::function<void()> onModeChanged;

    // Binds to filter 0 or 1, makes a click toggle, then refreshes.
    void bind (OrvelAudioProcessor& processor, int filterIndex);
    void refresh();
    void toggle();


private:
    OrvelAudioProcessor* processor = nullptr;
    int filterIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelSceneCutoffButton)
};
