#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Drag editor of one FM operator's envelope: handles A, D, S and R on a
// square-root time axis. A drag or an arrow press is one undo transaction
// ("Shape operator n envelope") with change gestures on the parameters it
// moves; the time scale stays frozen while a drag lasts; Escape restores the
// values from the mouse down. Double click or Return asks the owner for an
// exact-value entry.
class OrvelFmEnvelopeEditor : public juce::Component,
                              public juce::SettableTooltipClient,
                              private juce::AudioProcessorValueTreeState::Listener,
                              private juce::AsyncUpdater
{
public:
    OrvelFmEnvelopeEditor (juce::AudioProcessorValueTreeState& state, juce::UndoManager& undoManager, int operatorIndex);
    ~OrvelFmEnvelopeEditor() override;

    std::function<void (int)> onHandleDoubleClicked;

    // Rebinds to the four envelope parameters of that FM bank ("fm4", "osc2Fm4", ...).
    void setParameterPrefix (const juce::String& prefix);
    const juce::String& getParameterPrefix() const noexcept { return parameterPrefix; }

    void beginEdit (int first, int second);
    void endEdit();

    int getSelectedHandle() const noexcept { return selectedHandle; }
    bool isDragging() const noexcept { return dragging; }
    // Handle positions in local coordinates (A, D, S, R) for the current values.
    std::array<juce::Point<float>, 4> getHandlePositions() const;
    int hitTestHandle (juce::Point<float> position) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    void parameterChanged (const juce::String&, float) override;
    void handleAsyncUpdate() override;

    juce::Rectangle<float> plotArea() const;
    std::array<float, 4> currentValues() const;
    static float totalScale (const std::array<float, 4>& values);
    juce::Point<float> handlePosition (int handle, const std::array<float, 4>& values, float scale) const;
    void setRealValue (int parameter, float value);
    void flushState();

    juce::AudioProcessorValueTreeState& state;
    juce::UndoManager& undoManager;
    const int operatorIndex;
    juce::String parameterPrefix;
    std::array<juce::String, 4> parameterIds;
    std::array<juce::RangedAudioParameter*, 4> parameters {};
    std::array<float, 4> startValues {};
    std::array<int, 2> openParameters { -1, -1 };
    juce::Point<float> lastDragPosition;
    int selectedHandle = 0;
    int hoverHandle = -1;
    float dragScale = 1.0f;
    bool dragging = false;
    bool editing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFmEnvelopeEditor)
};
