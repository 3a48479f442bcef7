#pragma once

#include "ui/home/FilterResponse.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelNoiseSelector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class OrvelAudioProcessor;

namespace orvel::ui
{
// The HOME page's sections, in canvas units. Sizes are never negative: on a
// page too small for a section it is empty and its painter skips it.
struct HomeLayout
{
    std::array<juce::Rectangle<int>, 4> oscillators;
    juce::Rectangle<int> vectorCore;
    std::array<juce::Rectangle<int>, 2> filters;
    juce::Rectangle<int> soundDna;
    juce::Rectangle<int> scenes;
    juce::Rectangle<int> performance;
    juce::Rectangle<int> fxRack;
};

// Integer arithmetic only, so a given size always gives the same pixels.
HomeLayout computeHomeLayout (int width, int height);

// Integer division rounding half away from zero (den > 0).
int roundDivide (long long numerator, long long denominator) noexcept;

// A target row's value as a proportion 0..1 of its range (log rows in octaves).
float normaliseSceneTargetValue (int row, float value);

// The sculpt waveshaper every view drawing a sculpted oscillator shape applies:
// weights of Sharpen, Round, Flatten and Invert (not normalised) and an amount.
float applyVectorSculpt (float sample, const std::array<float, 4>& weights, float amount) noexcept;

// Four strokes: three soft halos and the line itself.
void strokeWideGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width);
void drawGridLines (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int columns, int rows);

// SceneMetadata: corner names and colours per bank, and the last starting point.
inline constexpr int sceneNameMaxLength = 18;
juce::Identifier sceneMetadataType();
juce::String sceneNameKey (int bank, int corner);
juce::String sceneColourKey (int bank, int corner);
// The first SceneMetadata child of the state tree, or an invalid tree.
juce::ValueTree findSceneMetadata (const juce::ValueTree& state);
// Writes one property, creating the child on first use; both through undo.
void writeSceneMetadata (juce::ValueTree state, const juce::String& key, const juce::var& value,
                         juce::UndoManager* undo);

// One named undo step: earlier changes are flushed out of it, every write is a
// whole change gesture, and the writes end up inside it. Writes skip values
// whose normalised form differs from the current one by no more than `epsilon`.
class NamedUndoStep
{
public:
    // An empty name makes an unnamed step (a single control's write).
    NamedUndoStep (juce::AudioProcessorValueTreeState& state, const juce::String& name);
    ~NamedUndoStep();

    // Plain value; false when the parameter does not exist or nothing changed.
    bool write (const juce::String& parameterId, float plainValue, float epsilon = 0.0f);

private:
    juce::AudioProcessorValueTreeState& state;
    juce::Array<juce::RangedAudioParameter*> open;

    JUCE_DECLARE_NON_COPYABLE (NamedUndoStep)
};
} // namespace orvel::ui

// Shared unison and detune of oscillators A-D in the HOME header.
class OrvelSharedUnisonPanel : public juce::Component
{
public:
    OrvelSharedUnisonPanel();
    void bindControls (juce::AudioProcessorValueTreeState& state);
    void paint (juce::Graphics& g) override;
    void resized() override;

    OrvelDial unisonDial;
    OrvelDial detuneDial;
};

// The overlay on a filter card's curve: drag, arrows and keys edit cutoff and
// resonance, each gesture one undo step "Edit filter response". Its onClick
// (set by the page) pauses or resumes the card's display.
class OrvelFilterGraph : public juce::Button
{
public:
    OrvelFilterGraph();
    ~OrvelFilterGraph() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Point<float> getHandlePosition() const;
    // which: 0 cutoff (Hz), 1 resonance (percent).
    void setEditedParameter (int which, float value);
    void endEdit();

    std::function<orvel::ui::FilterResponseSettings()> getResponseInputs;
    std::function<bool()> canEditCutoff;
    std::function<float()> getDisplayCutoff;
    std::function<void()> onEditStarted;
    std::function<void()> onExactCutoff;

    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    juce::RangedAudioParameter* cutoffParameter = nullptr;
    juce::RangedAudioParameter* resonanceParameter = nullptr;

    bool isDragging() const noexcept { return dragging; }
    juce::TextButton& getPauseButton() noexcept { return pauseButton; }

private:
    float currentCutoff() const;
    float currentResonance() const;
    bool cutoffEditable() const { return ! canEditCutoff || canEditCutoff(); }
    void pauseOrResume();

    float dragStartCutoff = 18000.0f;
    float dragStartResonance = 0.0f;
    bool cutoffGestureOpen = false;
    bool resonanceGestureOpen = false;
    juce::Point<float> lastMouse;
    bool dragging = false;
    bool transactionOpen = false;
    juce::TextButton pauseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFilterGraph)
};

// An oscillator strip's on/off switch.
class OrvelOscillatorPowerButton : public juce::TextButton
{
public:
    OrvelOscillatorPowerButton();
    ~OrvelOscillatorPowerButton() override = default;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    int oscillatorIndex = 0; // picks the accent: A and B, C, D
};

// The sub oscillator and the noise source over the DODUV ERE card. Members
// are declared so that every attachment goes before the control it binds and
// the callbacks go last.
class OrvelSubNoisePanel : public juce::Component
{
public:
    explicit OrvelSubNoisePanel (juce::AudioProcessorValueTreeState& state);
    ~OrvelSubNoisePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Escape closes the panel when the page listens; other keys pass on.
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    std::function<void()> onOpenNebula;

    OrvelDial subLevelDial;
    OrvelDial noiseLevelDial;
    juce::TextButton subEnabledButton { "SUB" };
    juce::TextButton noiseEnabledButton { "NOISE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> subEnabledAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noiseEnabledAttachment;
    juce::TextButton closeButton { "DNA" };
    juce::TextButton nebulaButton { "NEBULA" };
    juce::ComboBox subWaveformBox;
    juce::ComboBox subOctaveBox;
    juce::Label subWaveformLabel;
    juce::Label subOctaveLabel;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subWaveformAttachment;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subOctaveAttachment;
    juce::ComboBox subRouteBox;
    juce::ComboBox noiseRouteBox;
    juce::Label subRouteLabel;
    juce::Label noiseRouteLabel;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subRouteAttachment;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> noiseRouteAttachment;
    OrvelNoiseSelector noiseSelector;
    juce::Label noiseLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelSubNoisePanel)
};

// The granular cloud layer over the DODUV ERE card.
class OrvelNebulaPanel : public juce::Component
{
public:
    explicit OrvelNebulaPanel (juce::AudioProcessorValueTreeState& state);
    ~OrvelNebulaPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    std::function<void()> onOpenSubNoise;

    std::array<OrvelDial, 4> dials;
    juce::TextButton closeButton { "DNA" };
    juce::TextButton subNoiseButton { "SUB / NOISE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelNebulaPanel)
};

namespace orvel::ui
{
class SurfaceLiveTest : public juce::Component
{
public:
    SurfaceLiveTest() = default;
};
} // namespace orvel::ui

// The game panel over the field; paused while it has no focus.
class OrvelVectorBreakPanel : public juce::Component
{
public:
    OrvelVectorBreakPanel() = default;
    void setPaused (bool shouldPause) { paused = shouldPause; }
    bool isPaused() const noexcept { return paused; }
    void updatePauseState() {}

private:
    bool paused = true;
};
