#pragma once

#include "ui/foundation/ParameterAttachments.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace orvel::ui
{
// The slider of every dial (and of the page dials, lane sliders and matrix
// rows): a rotary drag moves ten times more slowly while Shift is held, each
// arrow key is one edit (one change gesture), and the parameter state is
// flushed into its tree when a gesture begins and ends, so the tree is
// current when the gesture's undo transaction opens and closes.
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider() = default;
    ~ParameterSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Value texts follow one rule per unit on every page (formatValueWithUnit
    // with smart units: "18 kHz", "60 %", "250 ms") for the units it knows
    // (the suffix, trimmed); other suffixes keep the slider's own text.
    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;

    // Set by the owner that binds the slider; may stay null.
    juce::AudioProcessorValueTreeState* parameterState = nullptr;

    // For a stepped parameter that is a switch or a choice: the English name
    // of each step from the minimum up ("Off", "On"). The slider's text is
    // then that name (translated where it is painted) and a typed name or
    // number sets the step. Empty: value texts as above. The owner that sets
    // it calls updateText().
    juce::StringArray stateTexts;

    // The text box is remade only when what it is made from changed. A page
    // holder announces a look change to every slider of a page each time the
    // page is shown (and the framework remakes the box twice per
    // announcement): on a page of 200 sliders that was a large part of a
    // page switch.
    void lookAndFeelChanged() override;
    void colourChanged() override;

protected:
    void startedDragging() override;
    void stoppedDragging() override;

private:
    void flushParameterState();

    // A digest of what the text box was last made from: the look and its
    // palette, the language of its font, the slider's own colours, style,
    // text-box settings and tooltip. Zero: not made yet.
    std::uint64_t textBoxSourceKey();
    std::uint64_t textBoxSource = 0;

    bool fineDrag = false;
    juce::Point<float> lastMouse, virtualMouse;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
} // namespace orvel::ui

// The standard rotary control: a knob bound to one parameter, its name, an
// optional value box, a typed-value editor and a tooltip that explains the
// value the sound really uses. The ring, arcs and live markers of the knob
// are drawn by the look-and-feel from the knob's control properties; the dial
// paints the texts, the value box and the focus state.
//
// Message thread only.
class OrvelDial : public juce::Component
{
public:
    OrvelDial();
    ~OrvelDial() override;

    // Binds (or rebinds) the dial. An id that the state lacks leaves the dial
    // unbound and disabled.
    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label,
               const juce::String& unit, int accentRole);

    void setLabelText (const juce::String& text);
    const juce::String& getLabelText() const noexcept { return labelText; }

    // Rebuilds the tooltip (and the value editor's text unless it is being edited).
    void updateTooltip();

    // The effective value with its unit, in smart units.
    juce::String getValueText() const;

    orvel::ui::ParameterSlider& getSlider() noexcept { return slider; }
    juce::Label& getValueEditor() noexcept { return valueEditor; }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // Public settings; an owner that changes one calls resized() or repaint().
    juce::String helpText;           // extra tooltip line (bind sets the release note)
    int maximumDiameter = 74;        // largest knob size in pixels
    bool valueBoxStyle = false;      // name above, value in a box under the knob
    bool compactStyle = false;       // knob at the left, name and value box beside it
    bool readOnlyModTarget = false;  // disabled but still a modulation target, drawn active
    int badgeNumber = 0;             // above 0: the number in a 13 px band above the knob
    juce::String zeroText;           // shown in place of the value when the effective value is exactly 0

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;

private:
    // Hosts the text editor for typed values; draws nothing itself.
    struct ValueEditor : public juce::Label
    {
        void paint (juce::Graphics&) override {}
    };

    void prepareValueEditor();
    void commitValueEditorText();
    bool isActive() const;
    bool isFocused() const;
    juce::String unitSuffix() const;

    orvel::ui::ParameterSlider slider;
    ValueEditor valueEditor;
    juce::String labelText;
    juce::String unit;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<orvel::ui::ParameterSliderAttachment> attachment;
    bool keyboardFocusVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDial)
};
