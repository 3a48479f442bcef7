#pragma once

#include "engine/WavetableBank.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The frame view of one oscillator: seven stacked frames of its bank, the
// waveform at the effective table position and a position bar; or, while the
// owner supplies a caption and a live frame, the oscillator's live output as a
// reference wave. Reads nothing from the processor itself. Message thread.
class WavetableDisplay : public juce::Component, private juce::Timer
{
public:
    using BankProvider = std::function<std::shared_ptr<const orvel::WavetableBank>()>;

    WavetableDisplay (juce::Slider* positionSlider, BankProvider bankProvider);
    ~WavetableDisplay() override;

    // Empty while the oscillator plays its wavetable, else its engine's name.
    std::function<juce::String()> captionProvider;
    // Two consecutive cycles of 128 samples of the oscillator's output.
    std::function<std::array<float, 256>()> liveFrameProvider;

    // One tick of the repaint rule; true when it asked for a repaint. The
    // timer calls it 30 times a second while the display shows, and 8 times
    // once nothing has changed for a second.
    bool refreshFromProviders();

    bool isInReferenceMode() const;

    // While the editor around it rests, this display's timer stops: the
    // editor's resting tick calls refreshFromProviders, and its wake restarts
    // the timer at the live rate.
    void setResting (bool editorResting);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void paintReference (juce::Graphics& g, juce::Rectangle<float> plot, juce::Rectangle<int> captionRow,
                         const juce::String& caption, juce::Colour line, juce::Colour accent);
    void paintWavetable (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> plot,
                         juce::Rectangle<int> captionRow, juce::Colour line, juce::Colour accent);

    juce::Slider* positionSlider = nullptr;
    BankProvider bankProvider;
    double lastPosition = -1.0;
    std::shared_ptr<const orvel::WavetableBank> lastBank;
    juce::String lastCaption;
    std::array<float, 256> lastLiveFrame {};
    bool hasLiveFrame = false;
    int stillTicks = 0; // timer ticks in a row that changed nothing

    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavetableDisplay)
};

namespace orvel::ui
{
// The caption of oscillator 0..3's display: empty while its engine is the
// wavetable (raw "oscNEngine" below 1), else the engine's name.
juce::String oscillatorEngineCaption (const juce::AudioProcessorValueTreeState& state, int oscillator);
} // namespace orvel::ui
