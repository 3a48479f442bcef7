#pragma once

#include "ui/foundation/PaintedLayerCache.h"
#include "ui/widgets/TimerWhileShowing.h"
#include "ui/widgets/WakeOnActivity.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OrvelAudioProcessor;
struct OrvelPalette;

// The performance panel of the selected FX slot: a row of controls (A/B,
// hold / freeze with latch and a MIDI controller, key and scale, quality,
// presets, level match) over a live picture of the effect, which for the
// 4-band parametric EQ is an editor of its bands. Every write the user makes
// here is one named undo step. Message thread only.
class FxPerformancePanel : public juce::Component, private juce::Timer
{
public:
    explicit FxPerformancePanel (OrvelAudioProcessor& processor);
    ~FxPerformancePanel() override;

    OrvelAudioProcessor& processor;
    int selectedSlot = 0;
    int shownType = 0;
    int draggedBand = -1;
    bool holdWasDown = false;

    juce::ComboBox keyBox, scaleBox, qualityBox;
    juce::TextButton holdButton { "HOLD" }, latchButton { "LATCH" }, midiCcButton { "MIDI CC" },
        storeAButton { "STORE A" }, compareButton { "A / B" }, presetsButton { "PRESETS" }, matchButton { "MATCH" };
    std::unique_ptr<juce::FileChooser> fileChooser;

    // "fxSlot" + (selectedSlot + 1) + suffix.
    juce::String slotParameterId (const juce::String& suffix) const;
    double getSlotParameterValue (const juce::String& suffix) const;
    // The value the live-value display shows (the nearest frame holding the
    // id), else the parameter's value.
    double getEffectiveSlotValue (const juce::String& suffix) const;
    // Writes inside a change gesture; nothing for an empty suffix or a missing parameter.
    void setSlotParameterValue (const juce::String& suffix, double value);
    juce::RangedAudioParameter* getEqParameter (int k) const;

    // The hold parameter's suffix for an effect type, empty when it has none.
    static juce::String holdSuffixFor (int type);

    // The FX page's selection change: releases a momentary hold, ends an EQ
    // drag, then shows the slot at once.
    void selectSlot (int slot);

    // The timer routine: follows the slot's type and re-reads every control.
    void refresh();

    // Ends a running EQ band drag, closing both gestures and its undo step.
    void endEqDrag();

    // The PRESETS menu and its result handler.
    juce::PopupMenu createPresetsMenu() const;
    void handlePresetsMenuResult (int result);
    void showPresets();

    // The controller menu of MIDI CC and its result handler.
    void handleControllerMenuResult (int result);

    // How often the timer routine asked for the picture to be redrawn.
    int pictureRepaints = 0;

    // The picture area: the panel without its 35-pixel control row.
    juce::Rectangle<float> getPictureArea() const;

    // Position of an EQ band's handle (0..3), from its effective values.
    juce::Point<float> getEqHandle (int band) const;

    struct ReverbSpaceInfo
    {
        int mode = 0;
        bool classic = true;
        bool freeze = false;
        float decaySeconds = 1.0f;
        float size = 0.5f;
        float damping = 0.5f;
        float dampingHz = 7500.0f;
        float diffusion = 0.7f;
        float width = 1.0f;
        float preDelayMs = 0.0f;
        float lowCutHz = 0.0f;
        float duck = 0.0f;
        float mix = 0.0f;
    };

    ReverbSpaceInfo makeReverbSpaceInfo() const;

    // The per-effect picture of any type code 0..29 in an area.
    static void drawEffectVisual (juce::Graphics&, juce::Rectangle<float> area, const OrvelPalette&, int type,
                                  const FxPerformancePanel& panel, float phase);

    // Early reflections and decay tails of the reverbs.
    static void drawReverbSpace (juce::Graphics&, juce::Rectangle<float> area, const OrvelPalette&,
                                 const ReverbSpaceInfo&, float phase);

    // The animation phase per millisecond, or 0 with the visual quality Off.
    float animationPhase (double perMillisecond) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override;
    void wakeFromRest();
    static constexpr int liveIntervalMs = 50;
    double lastMotionMs = 0.0;
    std::unique_ptr<orvel::ui::WakeOnActivity> wakeOnActivity;
    void layoutControls();
    void applyHoldRule();
    void showControllerMenu();
    void drawEqEditor (juce::Graphics&, const OrvelPalette&, juce::Colour accent);

    // One user action as one named undo step: flush, begin the named
    // transaction, write, flush, begin an unnamed one.
    void beginUndoStep (const juce::String& name);
    void endUndoStep();
    bool undoStepOpen = false;

    // With the visual quality Off, or while no voice sounds, nothing moves:
    // the picture is redrawn only when a value it shows changed. The slot's parameter suffixes are listed
    // once per slot; the signature hashes their effective values.
    juce::int64 shownSignature();
    juce::StringArray slotSuffixes;
    int slotSuffixesFor = -1;
    juce::int64 lastSignature = 0;
    bool signatureValid = false;

    // The picture's card is static between size, theme and type changes and
    // costs more than everything drawn over it: it is kept as an image.
    juce::Image cardImage, cardInteriorImage;
    orvel::ui::LayerRuns cardRuns;
    juce::Rectangle<int> cardInterior;
    juce::String cardKey;

    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPerformancePanel)
};

namespace orvel::ui::fxpicture
{
// The transfer family's curve: the plot height fraction (0 at the top) of
// input fraction t for effect type 1, 12, 13 or 19 in its shape mode.
struct TransferShape
{
    int type = 1;
    int mode = 1;
    float driveGain = 1.0f;
    float bias = 0.0f;
    float outputGain = 1.0f; // type 1 only
    float raw = 0.0f;        // type 12 only
};
float transferCurveAt (const TransferShape& shape, float t);

// Seconds the tail view spans: whole 5 s steps, at least 6 s.
float tailSpanSeconds (float decaySeconds);

// Fraction of the tail view before the tails start, at most 0.3.
float preDelayFraction (float preDelayMs, float spanSeconds);
} // namespace orvel::ui::fxpicture

namespace orvel::ui
{
// A band that holds a leading text (left-aligned) and a trailing one
// (right-aligned). Right to left the leading text moves to the right edge, so
// the band is split: the leading text keeps the right 58 %, the trailing one
// the left 42 %. Left to right both keep the whole band.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> splitBandForReadingOrder (juce::Rectangle<float> band,
                                                                                    const juce::String& leadingText);

// The file step of an FX preset save or load: writes the tree, or reads the
// file (refusing a wrong kind) and applies it to the slot. False on any
// failure; a failed load changes nothing.
bool runFxPresetFileStep (OrvelAudioProcessor& processor, const juce::File& file, bool save, bool rack,
                          const juce::ValueTree& tree, int slot);
} // namespace orvel::ui
