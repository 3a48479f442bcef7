#pragma once

#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelFmEnvelopeEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class OrvelAudioProcessor;

// The oscillator lab of the CHARACTER page. The engines view gives each of
// the oscillators A-D its engine, base wave, WAVE / CHARACTER / DRIFT dials
// and a live preview; the FM view edits the FM bank (shared or the selected
// oscillator's own) with the algorithm diagram, operator dials and envelope
// editors, and switches FM on or off per oscillator, remembering the engine
// to return to.
class OrvelOscillatorLabPanel : public juce::Component,
                                private juce::AudioProcessorValueTreeState::Listener,
                                private juce::AsyncUpdater
{
public:
    explicit OrvelOscillatorLabPanel (OrvelAudioProcessor& processor);
    ~OrvelOscillatorLabPanel() override;

    // Swaps between the engines view and the FM view; sets "fmMode".
    void setFmMode (bool on);
    bool isFmMode() const noexcept { return fmMode; }

    void refresh();
    // Renders the four previews and repaints the areas whose samples changed;
    // nothing while hidden or in the FM view.
    void refreshPreview();
    // Rebinds the FM controls when the selected oscillator's bank changed.
    void refreshFmBankControls();
    // Switches oscillator 0..3 to the FM engine or back to its return engine, as one undo step.
    void toggleFmForOscillator (int oscillator);
    // Opens the FM bank of an oscillator (the editor's "edit this oscillator's FM").
    void selectOscillator (int oscillator);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    void drawSourcePreview (juce::Graphics&, const OrvelPalette&, int oscillator, juce::Rectangle<int> area);
    void drawAlgorithmDiagram (juce::Graphics&, const OrvelPalette&, juce::Rectangle<int> area);

    // What the algorithm diagram draws for a code: modulations (from, to; operators 1..4) and carriers.
    struct AlgorithmShape
    {
        std::vector<std::pair<int, int>> modulations;
        std::vector<int> carriers;
    };
    static AlgorithmShape algorithmShape (int code);

    int getSelectedOscillator() const noexcept { return selectedOscillator; }
    const juce::String& getFmPrefix() const noexcept { return fmPrefix; }
    const juce::String& getWaveParameterId (int oscillator) const { return waveParameterIds[(size_t) juce::jlimit (0, 3, oscillator)]; }
    int getPreviewRepaints (int oscillator) const { return previewRepaints[(size_t) juce::jlimit (0, 3, oscillator)]; }

    // Oscillator o's (0..3) WAVE, CHARACTER and DRIFT dials are 3 o, 3 o + 1 and 3 o + 2.
    OrvelDial& getSourceDial (int index) { return sourceDials[(size_t) juce::jlimit (0, 11, index)]; }

private:
    friend struct OrvelOscillatorLabTestAccess;

    void parameterChanged (const juce::String&, float) override;
    void handleAsyncUpdate() override;
    int engineOf (int oscillator) const;
    int readReturnEngine (int oscillator) const;
    juce::Rectangle<int> previewArea (int oscillator) const;
    int columnWidth() const { return (getWidth() - 36) / 4; }

    OrvelAudioProcessor& processor;
    bool fmMode = false;
    std::array<juce::ComboBox, 8> sourceBoxes;
    std::array<OrvelDial, 12> sourceDials;
    std::array<juce::String, 4> waveParameterIds;
    std::array<OrvelDial, 27> fmDials;
    juce::ComboBox algorithmBox, modSourceBox, editOscillatorBox;
    juce::TextButton ownBankButton, copySharedButton;
    int selectedOscillator = 0;
    juce::String fmPrefix;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> algorithmAttachment, modSourceAttachment;
    std::array<juce::TextButton, 4> fmOscillatorButtons;
    juce::Label fmStatusLabel;
    juce::TextButton helpButton;
    std::array<std::unique_ptr<OrvelFmEnvelopeEditor>, 4> envelopeEditors;
    std::array<int, 4> returnEngines {};
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> sourceAttachments;
    juce::StringArray listenedParameterIds;
    std::array<std::array<float, 256>, 4> previews {};
    std::array<bool, 4> previewValid {};
    std::array<int, 4> previewRepaints {};
    // Each preview's box, grid and stroked wave: blitted while its samples and colours stay.
    orvel::ui::PaintedLayerCache previewLayers { 1024 * 1024 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelOscillatorLabPanel)
};
