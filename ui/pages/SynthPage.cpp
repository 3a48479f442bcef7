// The SYNTH page: oscillators, unison, sub and noise, filter, envelope, voice
// and the keyboard. Its 35 dials stay put; choosing another oscillator pair,
// filter or envelope moves them to that module's parameters.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DragInteraction.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OscillatorPreview.h"
#include "ui/widgets/SceneQueries.h"

namespace
{
// The row number is the dial index used throughout the page, and each row gives the binding at
// start: OSC A and B, Filter 1 and ENV 1. Related dials are not always neighbours. HOLD is 30, the
// curves are 31 to 33 and the filter MIX is 34, which is why the slot tables below name their
// dials by number. Reordering rows means changing those tables and layoutSynthPage too.
const DialControlSpec synthDialRows[SynthPageMembers::dialCount] {
    { "WT POS", " %", "wavetablePosition" },      { "PHASE", " deg", "phaseDegrees" },
    { "RANDOM", " %", "randomPhase" },            { "PHASE SPREAD", " %", "unisonPhaseSpread" },
    { "VOICES", "", "unisonVoices" },             { "DETUNE", " ct", "detuneCents" },
    { "STEREO", " %", "stereoSpread" },           { "PAN", " %", "pan" },
    { "COARSE", " st", "coarseSemitones" },       { "FINE", " ct", "fineCents" },
    { "LEVEL", " dB", "oscillatorGain" },         { "WT POS", " %", "osc2WavetablePosition" },
    { "PHASE", " deg", "osc2PhaseDegrees" },      { "PAN", " %", "osc2Pan" },
    { "COARSE", " st", "osc2CoarseSemitones" },   { "FINE", " ct", "osc2FineCents" },
    { "LEVEL", " dB", "osc2Gain" },               { "SUB LEVEL", " dB", "subGain" },
    { "NOISE", " dB", "noiseGain" },              { "CUTOFF", " Hz", "filterCutoffHz" },
    { "RESONANCE", " %", "filterResonance" },     { "DRIVE", " dB", "filterDriveDb" },
    { "KEY TRACK", " %", "filterKeyTracking" },   { "ATTACK", " ms", "attackMs" },
    { "DECAY", " ms", "decayMs" },                { "SUSTAIN", " %", "sustainPercent" },
    { "RELEASE", " ms", "releaseMs" },            { "VELOCITY", " %", "velocityAmount" },
    { "GLIDE", " ms", "glideMs" },                { "MASTER", " dB", "masterGain" },
    { "HOLD", " ms", "ampEnvHoldMs" },            { "A CURVE", " %", "ampEnvAttackCurve" },
    { "D CURVE", " %", "ampEnvDecayCurve" },      { "R CURVE", " %", "ampEnvReleaseCurve" },
    { "MIX", " %", "filter1Mix" },
};

// The position is the value of filterMode or filter2Mode. The list is used at setup and again
// whenever refreshFilterControls returns to a filter in legacy mode.
const juce::StringArray legacyResponseItems { "LP", "HP", "BP", "Bypass" };

// One oscillator slot: its left and right dial, overlay title, the parameter
// per oscillator A..D and the modulation destination code per oscillator.
struct OscillatorSlot
{
    int leftDial, rightDial;
    const char* title;
    const char* parameters[4];
    int codes[4];
};

// WT must stay the first entry, because bindOscillatorControls takes oscillatorSlots[0].codes when
// it binds the wave dial of another engine. A code of 0, as for PHASE and FINE, means that the
// dial is no modulation destination.
const OscillatorSlot oscillatorSlots[] {
    { 0, 11, "WT", { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition", "osc4WavetablePosition" }, { 1, 2, 17, 18 } },
    { 1, 12, "PHASE", { "phaseDegrees", "osc2PhaseDegrees", "osc3PhaseDegrees", "osc4PhaseDegrees" }, { 0, 0, 0, 0 } },
    { 7, 13, "PAN", { "pan", "osc2Pan", "osc3Pan", "osc4Pan" }, { 7, 8, 21, 22 } },
    { 8, 14, "PITCH", { "coarseSemitones", "osc2CoarseSemitones", "osc3CoarseSemitones", "osc4CoarseSemitones" }, { 5, 6, 19, 20 } },
    { 9, 15, "FINE", { "fineCents", "osc2FineCents", "osc3FineCents", "osc4FineCents" }, { 0, 0, 0, 0 } },
    { 10, 16, "LEVEL", { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" }, { 9, 10, 23, 24 } },
};

// One filter dial with its parameter and modulation code for each filter. Both arrays are indexed
// by selectedFilter, 0 for Filter 1 and 1 for Filter 2.
struct FilterSlot
{
    int dial;
    const char* title;
    const char* parameters[2];
    int codes[2];
};

const FilterSlot filterSlots[] {
    { 19, "CUTOFF", { "filterCutoffHz", "filter2CutoffHz" }, { 3, 11 } },
    { 20, "RES", { "filterResonance", "filter2Resonance" }, { 4, 12 } },
    { 21, "DRIVE", { "filterDriveDb", "filter2DriveDb" }, { 38, 41 } },
    { 22, "KEY TRACK", { "filterKeyTracking", "filter2KeyTracking" }, { 40, 43 } },
    { 34, "MIX", { "filter1Mix", "filter2Mix" }, { 39, 42 } },
};

// Envelope dials: ENV 1 parameter, suffix for ENV 2..4, overlay title and the
// ENV 1 code (ENV n adds 3 (n - 1)); 0 = no overlay.
struct EnvelopeSlot
{
    int dial;
    const char* ampParameter;
    const char* suffix;
    const char* title;
    int code;
};

// ENV 1 uses full parameter names because they follow no common pattern, such as attackMs beside
// ampEnvHoldMs, while the others are "env", the number and the suffix. Three codes per envelope
// run in the order attack, decay, release, so ENV 2 takes 68 to 70.
const EnvelopeSlot envelopeSlots[] {
    { 23, "attackMs", "AttackMs", "ATTACK", 65 },           { 30, "ampEnvHoldMs", "HoldMs", nullptr, 0 },
    { 24, "decayMs", "DecayMs", "DECAY", 66 },              { 25, "sustainPercent", "Sustain", nullptr, 0 },
    { 26, "releaseMs", "ReleaseMs", "RELEASE", 67 },        { 31, "ampEnvAttackCurve", "AttackCurve", nullptr, 0 },
    { 32, "ampEnvDecayCurve", "DecayCurve", nullptr, 0 },   { 33, "ampEnvReleaseCurve", "ReleaseCurve", nullptr, 0 },
    { 27, "velocityAmount", "Velocity", nullptr, 0 },
};

// Dials the page never rebinds that still stand for a modulation destination.
struct FixedDialTarget
{
    int dial, code;
    const char* name;
};

// DETUNE and STEREO are shared by the oscillators and there is one sub and one noise source, so
// these four keep their code whichever pair, filter or envelope is chosen. setupMainPage records
// them once; the bind methods leave them alone.
const FixedDialTarget fixedDialTargets[] {
    { 17, 34, "SUB LEVEL" }, { 18, 35, "NOISE LEVEL" }, { 5, 48, "SHARED DETUNE" }, { 6, 49, "SHARED STEREO" },
};

// Indexed by model number, the same numbering that isRoutingResponseOffered switches on.
const char* const filterModelNames[] { "Clean SVF", "Ladder", "OTA", "Comb", "State Variable", "Formant" };
// Indexed by the effective response, with Bypass at 3. This is not the order of
// modelResponseItems(), where Bypass comes last, so the two lists can't share an index.
const char* const filterResponseNames[] { "LP", "HP", "BP", "Bypass", "Notch", "Peak", "Vowel", "Comb +", "Comb -" };

int readInt (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return (int) orvel::ui::rawParameter (state, id);
}
} // namespace

namespace orvel::ui
{
// The position in this list is the value stored in filter1ResponseV2 or filter2ResponseV2, and the
// table in routingResponseValue depends on that order. The list is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const juce::StringArray& modelResponseItems()
{
    static const juce::StringArray items { "Model default", "LP", "HP", "BP", "Notch", "Peak", "Vowel Morph",
                                           "Comb +", "Comb -", "Bypass" };
    return items;
}

// Collects the old mode parameter and the newer model, response and slope parameters of one
// filter, and leaves it to makeFilterResponseInputs to work out which apply. Callers then read
// legacy, model and response from the result and need not look at the parameters themselves.
FilterResponseInputs readFilterResponse (const juce::AudioProcessorValueTreeState& state, int filter)
{
    const juce::String prefix = "filter" + juce::String (filter + 1);
    const bool steep = rawParameter (state, prefix + "SlopeV2") >= 0.5f;
    // The old mode is the one name that breaks the pattern: Filter 1 uses filterMode, without a
    // number, so it can't be built from the prefix.
    return makeFilterResponseInputs (readInt (state, prefix + "Model"), readInt (state, filter == 0 ? "filterMode" : "filter2Mode"),
                                     readInt (state, prefix + "ModelV2"), readInt (state, prefix + "ResponseV2"), steep);
}

juce::String filterSummaryText (const FilterResponseInputs& inputs)
{
    // Both values index the name arrays directly, so the clamps keep an unexpected number from
    // reading past their ends.
    const int model = juce::jlimit (0, 5, inputs.model);
    const int response = juce::jlimit (0, 8, inputs.response);
    juce::String text = juce::String (filterModelNames[model]) + " / " + filterResponseNames[response];
    // The slope is named only for LP and HP of model 0 and for LP of model 1. Model 0 with
    // response 1 and steep set reads "Clean SVF / HP / 24 dB", while response 2 gives just "Clean
    // SVF / BP".
    if ((model == 0 && (response == 0 || response == 1)) || (model == 1 && response == 0))
        text << (inputs.steep ? " / 24 dB" : " / 12 dB");
    return text;
}
} // namespace orvel::ui

// Builds the page in its starting state, with OSC A / B, Filter 1 and ENV 1, directly from the
// tables. The three selector boxes then get handlers that store the choice and call
// bindOscillatorControls or bindEnvelopeControls, which move the existing dials to other
// parameters instead of creating new ones.
void OrvelAudioProcessorEditor::setupMainPage()
{
    auto& page = synthPageMembers;
    auto& container = pageContainers[0];
    auto& state = orvelProcessor.parameterState;

    auto& background = pageBackgrounds[0];                                                               // 1
    background.setTitle ("SYNTH / VOICE",
                         "Oscillators A-D, shared unison, sub/noise, Filters 1-2, amp envelope and voice behaviour.");
    background.repaint();
    container.addAndMakeVisible (background);

    for (int i = 0; i < SynthPageMembers::dialCount; ++i)                                                // 2
    {
        const auto& row = synthDialRows[i];
        auto& dial = page.dials[(size_t) i];
        addDialControl (container, dial.slider, dial.title, row.title, row.suffix);
        pageAttachments.synthDials[(size_t) i] = orvel::ui::makeSliderAttachment (state, row.parameterId, dial.slider);
        // The component id is tied to the dial's position and never changes, while the name and
        // the parameterId property follow the parameter and are rewritten by rebindSynthDial. Code
        // that looks for a particular parameter must therefore not go by the id.
        dial.slider.setComponentID ("detail.synth.control." + juce::String (i));
        dial.slider.setName (row.parameterId);
        dial.slider.getProperties().set ("parameterId", row.parameterId);
        orvel::ui::configureTimeInteraction (dial.slider, row.parameterId);
        orvel::ui::configureLevelInteraction (dial.slider, row.parameterId);
    }

    for (const auto& target : fixedDialTargets)
    {
        page.modDestinations[(size_t) target.dial] = target.code;
        page.modDestinationNames[(size_t) target.dial] = target.name;
        page.dials[(size_t) target.dial].slider.getProperties().set ("modDestination", target.code);
    }
    // JUCE returns a pointer to the parameter's live value, owned by the state, or null for an
    // unknown id. It can be read repeatedly without another lookup, but only while the processor
    // exists.
    page.fixedVelocityEnabled = state.getRawParameterValue ("fixedVelocityEnabled");

    page.fixedVelocity.bind (state, "synth.fixedVelocity");                                            // 3
    container.addAndMakeVisible (page.fixedVelocity);

    // RESPONSE and ENV RETRIG start on Filter 1 and ENV 1; refreshFilterControls and
    // bindEnvelopeControls move them later. The other four rows keep their parameter.
    const ChoiceControlSpec choiceRows[SynthPageMembers::choiceCount] {                                   // 4
        { "WAVE", "subWaveform", { "Sine", "Square" } },
        { "OCTAVE", "subOctave", { "-1", "-2" } },
        { "RESPONSE", "filterMode", legacyResponseItems },
        { "MODE", "voiceMode", { "Poly", "Mono", "Legato" } },
        { "RETRIGGER", "retriggerMode", { "Full", "Envelope", "Legato" } },
        { "ENV RETRIG", "ampEnvRetrigger", { "From Zero", "From Current" } },
    };
    for (int i = 0; i < SynthPageMembers::choiceCount; ++i)
    {
        auto& choice = page.choices[(size_t) i];
        addChoiceControl (container, choice.box, choice.title, choiceRows[i].title, choiceRows[i].choices);
        pageAttachments.synthChoices[(size_t) i] = orvel::ui::makeComboAttachment (state, choiceRows[i].parameterId, choice.box);
    }
    // Notes which parameter the box is attached to. refreshFilterControls compares against it and
    // rebuilds the list only when it differs, so it has to match the attachment made in the loop
    // above.
    page.choices[SynthPageMembers::responseChoice].box.getProperties().set ("responseBinding", "filterMode");

    page.noiseSelector.bind (state);                                                                     // 5
    page.noiseSelector.setComponentID ("detail.synth.noiseType");
    container.addAndMakeVisible (page.noiseSelector);
    page.noiseTitle.setText ("NOISE TEXTURE", juce::dontSendNotification);
    page.noiseTitle.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    container.addAndMakeVisible (page.noiseTitle);

    page.choices[1].box.setTooltip ("Sub oscillator octave. Noise is unpitched and has its own texture selector."); // 6
    page.choices[SynthPageMembers::responseChoice].box.setComponentID ("detail.synth.filter.response");

    page.filterSummary.setComponentID ("detail.synth.filter.summary");                                   // 7
    page.filterSummary.setJustificationType (juce::Justification::centredLeft);
    page.filterSummary.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    container.addAndMakeVisible (page.filterSummary);

    page.characterButton.setComponentID ("detail.synth.filter.character");                              // 8
    page.characterButton.setTooltip ("Edit the selected filter's active model and response on Tone / Character.");
    orvel::ui::setButtonRole (page.characterButton, 1);
    // The page is switched first, because a component can take keyboard focus only once it is on
    // screen. Choice 0 of the character page is used for Filter 1 and choice 6 for Filter 2.
    page.characterButton.onClick = [this]
    {
        showPage (characterPage);
        auto& model = characterPageMembers.choices[synthPageMembers.selectedFilter == 1 ? 6 : 0].box;
        if (model.isShowing() || model.isVisible())
            model.grabKeyboardFocus();
    };
    container.addAndMakeVisible (page.characterButton);

    // Not bound to a filter here: the call to refreshFilterControls below does that, and does it
    // again after each change of filter.
    container.addChildComponent (page.sceneCutoff);                                                      // 9
    page.sceneCutoff.setComponentID ("detail.synth.sceneCutoff");
    page.sceneCutoff.onModeChanged = [this]
    {
        refreshFilterControls();
        refreshLiveStatus();
    };

    // Has to follow the noted response binding and the creation of the summary and scene button,
    // since it uses them all. If Filter 1 is not in legacy mode, this call already swaps the
    // RESPONSE list and its attachment.
    refreshFilterControls();                                                                             // 10

    page.pairBox.addItem ("OSC A / B", 1);                                                               // 12
    page.pairBox.addItem ("OSC C / D", 2);
    page.pairBox.setSelectedId (1, juce::dontSendNotification);
    page.pairBox.setComponentID ("detail.synth.oscillatorPair");
    page.pairBox.setTooltip ("Choose which oscillator pair to edit here. All four oscillators keep playing.");
    // Item ids are one above the pair number. The clamp also turns id 0, no selection, into the
    // first pair, so the later table lookups always get 0 or 1.
    page.pairBox.onChange = [this]
    {
        synthPageMembers.oscillatorPair = juce::jlimit (0, 1, synthPageMembers.pairBox.getSelectedId() - 1);
        bindOscillatorControls();
    };
    container.addAndMakeVisible (page.pairBox);

    page.envelopeBox.setComponentID ("synth.envelope");                                                  // 13
    page.envelopeBox.addItemList ({ "ENV 1 / AMP", "ENV 2", "ENV 3", "ENV 4" }, 1);
    page.envelopeBox.setSelectedId (1, juce::dontSendNotification);
    page.envelopeBox.setTooltip ("Choose the envelope to edit. All envelopes retain their settings; ENV 1 controls amplitude.");
    // Stores 0 for ENV 1 up to 3 for ENV 4, the number that bindEnvelopeControls uses to build
    // parameter names and codes.
    page.envelopeBox.onChange = [this]
    {
        synthPageMembers.selectedEnvelope = juce::jlimit (0, 3, synthPageMembers.envelopeBox.getSelectedId() - 1);
        bindEnvelopeControls();
    };
    container.addAndMakeVisible (page.envelopeBox);

    page.filterBox.addItem ("FILTER 1", 1);                                                              // 14
    page.filterBox.addItem ("FILTER 2", 2);
    page.filterBox.setSelectedId (1, juce::dontSendNotification);
    page.filterBox.setComponentID ("detail.synth.filter");
    page.filterBox.setTooltip ("Choose the filter to edit. Full model and response settings are on Tone / Character.");
    // Despite its name, bindOscillatorControls also rebinds the five filter dials, so this is the
    // right call for a filter change. The oscillator dials are bound again to the parameters they
    // already had.
    page.filterBox.onChange = [this]
    {
        synthPageMembers.selectedFilter = juce::jlimit (0, 1, synthPageMembers.filterBox.getSelectedId() - 1);
        bindOscillatorControls();
    };
    container.addAndMakeVisible (page.filterBox);

    page.keyboard = std::make_unique<OrvelLatchKeyboard> (orvelProcessor.keyboardState,                  // 15
                                                          juce::MidiKeyboardComponent::horizontalKeyboard,
                                                          orvelProcessor.keyboardLatch);
    page.keyboard->setKeyWidth (25.0f);
    page.keyboard->onKeysPlayed = [this] { wakeFromRest(); };
    container.addAndMakeVisible (*page.keyboard);

    page.latchButton.setComponentID ("synth.keyboard.latch");                                            // 16
    // The button flips its state before onClick runs, so the handler reads the new state rather
    // than the old one.
    page.latchButton.setClickingTogglesState (true);
    page.latchButton.setTooltip ("Hold notes clicked on this keyboard while editing any page. Click the same key again "
                                 "to release it. MIDI and QWERTY remain momentary.");
    page.latchButton.onClick = [this]
    {
        const bool on = synthPageMembers.latchButton.getToggleState();
        auto& latch = orvelProcessor.keyboardLatch;
        {
            // The inner block ends the lock before refreshLiveStatus, so it is held only for the
            // change itself and not during the status update.
            const juce::ScopedLock scope (latch.lock);
            latch.setEnabled (on); // releases every latched note when turned off
        }
        refreshLiveStatus();
    };

    page.releaseButton.setComponentID ("synth.keyboard.release");                                        // 17
    page.releaseButton.setTooltip ("Release all on-screen latched notes. LATCH stays enabled; other MIDI notes and "
                                   "effect tails are preserved.");
    // Releases the notes without touching the button's toggle state, so latching carries on with
    // the next key.
    page.releaseButton.onClick = [this]
    {
        orvelProcessor.keyboardLatch.releaseAll();
        refreshLiveStatus();
    };

    page.keyboardStatus.setComponentID ("synth.keyboard.status");                                        // 18
    page.keyboardStatus.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    page.keyboardStatus.setColour (juce::Label::textColourId, lookAndFeel.findColour (juce::Label::textColourId));
    page.keyboardStatus.setInterceptsMouseClicks (false, false);
    container.addAndMakeVisible (page.latchButton);
    container.addAndMakeVisible (page.releaseButton);
    container.addAndMakeVisible (page.keyboardStatus);

    // k is the side, 0 left and 1 right. With pair C / D the right side gives 2 * 1 + 1 = 3, which
    // is OSC D.
    for (int k = 0; k < 2; ++k)                                                                          // 19
    {
        // The pair is read at every call, so the same two displays follow a pair change.
        auto oscillatorOf = [this, k] { return 2 * juce::jlimit (0, 1, synthPageMembers.oscillatorPair) + k; };
        auto& display = page.wavetableDisplays[(size_t) k];
        // The display is given the WT POS dial of its side, 0 or 11. That component stays the same
        // when another pair is chosen, because only the parameter behind it changes.
        display = std::make_unique<WavetableDisplay> (&page.dials[k == 0 ? 0 : 11].slider,
                                                      [this, oscillatorOf] { return orvelProcessor.getOscillatorWavetable (oscillatorOf()); });
        display->setComponentID (k == 0 ? "detail.synth.oscLeft.preview" : "detail.synth.oscRight.preview");
        display->captionProvider = [this, oscillatorOf]
        { return orvel::ui::oscillatorEngineCaption (orvelProcessor.parameterState, oscillatorOf()); };
        auto* displayPointer = display.get();
        // The function is kept in the display it points to, so it can't outlive that object and a
        // plain pointer is enough.
        display->liveFrameProvider = [this, oscillatorOf, displayPointer]
        { return orvel::ui::renderOscillatorPreview (orvelProcessor, oscillatorOf(), displayPointer, true); };
        container.addAndMakeVisible (*display);
    }
}

// Runs again after every rebinding, not only when sizes change, because the section headings carry
// the chosen oscillators, filter and envelope.
void OrvelAudioProcessorEditor::layoutSynthPage()
{
    auto& page = synthPageMembers;
    const bool pairCD = page.oscillatorPair == 1;
    auto& background = pageBackgrounds[0];
    background.setBounds (pageContainers[0].getLocalBounds());
    background.setSections ({
        { { 20, 70, 770, 230 }, pairCD ? "OSC C" : "OSC A", {}, 0, true },
        { { 810, 70, 770, 230 }, pairCD ? "OSC D" : "OSC B", "OSCILLATOR SOURCE", 0, true },
        { { 20, 310, 500, 210 }, "UNISON / STEREO", "SHARED OSCILLATOR STACK", 1, false },
        { { 530, 310, 360, 210 }, "SUB / NOISE", "FOUNDATION LAYERS", 2, false },
        { { 900, 310, 680, 210 }, page.selectedFilter == 1 ? "FILTER 2" : "FILTER 1", {}, 0, false },
        { { 20, 530, 930, 235 }, "ENVELOPE " + juce::String (juce::jlimit (0, 3, page.selectedEnvelope) + 1), {}, 1, false },
        { { 960, 530, 620, 235 }, "VOICE / OUTPUT", "MODE / GLIDE / MASTER", 2, false },
    });
    // This button belongs to the editor rather than to the page members, but it shares the header
    // of the left oscillator and so is placed here.
    sourceEnginesButton.setBounds (472, 75, 140, 24);
    page.pairBox.setBounds (622, 75, 154, 24);

    auto dial = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeDialCell (page.dials[(size_t) index].slider, page.dials[(size_t) index].title, cell);
    };
    // Left oscillator: WT POS, PHASE, PAN / COARSE, FINE, LEVEL; the right one mirrors it.
    const int leftDials[6] { 0, 1, 7, 8, 9, 10 };
    const int rightDials[6] { 11, 12, 13, 14, 15, 16 };
    // Two rows of three per side. FINE (k = 4) lands in column 1 of row 1, at x 294 + 161 = 455
    // and y 113 + 88 = 201 on the left, and at x 1245 on the right.
    for (int k = 0; k < 6; ++k)
    {
        dial (leftDials[k], { 294 + 161 * (k % 3), 113 + 88 * (k / 3), 161, 88 });
        dial (rightDials[k], { 1084 + 161 * (k % 3), 113 + 88 * (k / 3), 161, 88 });
    }
    const int unisonDials[5] { 2, 3, 4, 5, 6 };
    for (int i = 0; i < 5; ++i)
        dial (unisonDials[i], { 31 + 95 * i, 354, 95, 150 });

    placeLabelledControl (page.choices[0].box, page.choices[0].title, { 544, 345, 156, 46 });
    // Replaces the plain WAVE title from the setup table, as the OCTAVE title is replaced below.
    // Changing either text in choiceRows has no lasting effect, since each layout writes it again.
    page.choices[0].title.setText ("SUB WAVE", juce::dontSendNotification);
    placeLabelledControl (page.choices[1].box, page.choices[1].title, { 544, 388, 156, 46 });
    page.choices[1].title.setText ("SUB OCTAVE", juce::dontSendNotification);
    page.noiseTitle.setBounds (714, 350, 160, 16);
    page.noiseSelector.setBounds (714, 370, 160, 27);
    dial (17, { 552, 433, 140, 83 });
    dial (18, { 726, 433, 140, 83 });

    page.sceneCutoff.setBounds (1236, 315, 82, 24);
    page.filterSummary.setBounds (1032, 315, 190, 24);
    page.characterButton.setBounds (1326, 315, 96, 24);
    page.filterBox.setBounds (1432, 315, 134, 24);
    placeLabelledControl (page.choices[2].box, page.choices[2].title, { 912, 358, 142, 100 });
    // MIX is dial 34 but stands last in the row, at x 1066 + 400 = 1466.
    const int filterDials[5] { 19, 20, 21, 22, 34 };
    for (int i = 0; i < 5; ++i)
        dial (filterDials[i], { 1066 + 100 * i, 356, 100, 150 });

    page.envelopeBox.setBounds (666, 536, 190, 24);
    // Listed in the order the envelope runs, attack, hold, decay, sustain, release, which is why
    // dial 30 comes second.
    const int envelopeDials[5] { 23, 30, 24, 25, 26 };
    for (int i = 0; i < 5; ++i)
        dial (envelopeDials[i], { 330 + 121 * i, 572, 121, 88 });
    // The three curves and then VELOCITY. The last cell ends at 330 + 96 * 4 = 714, exactly where
    // the retrigger choice begins.
    const int curveDials[4] { 31, 32, 33, 27 };
    for (int i = 0; i < 4; ++i)
        dial (curveDials[i], { 330 + 96 * i, 665, 96, 82 });
    placeLabelledControl (page.choices[5].box, page.choices[5].title, { 714, 672, 224, 72 });

    placeLabelledControl (page.choices[3].box, page.choices[3].title, { 974, 578, 140, 92 });
    placeLabelledControl (page.choices[4].box, page.choices[4].title, { 1120, 578, 150, 92 });
    dial (28, { 1286, 578, 132, 160 });
    dial (29, { 1426, 578, 132, 160 });
    page.fixedVelocity.setBounds (974, 680, 296, 28);

    // The keyboard and both wavetable displays are created in setupMainPage and are null until
    // then, so a layout before that skips them.
    if (page.keyboard != nullptr)
        page.keyboard->setBounds (20, 780, 1560, 90);
    page.latchButton.setBounds (20, 880, 84, 26);
    page.releaseButton.setBounds (112, 880, 96, 26);
    page.keyboardStatus.setBounds (220, 880, 1360, 26);
    if (page.wavetableDisplays[0] != nullptr)
        page.wavetableDisplays[0]->setBounds (32, 112, 250, 172);
    if (page.wavetableDisplays[1] != nullptr)
        page.wavetableDisplays[1]->setBounds (822, 112, 250, 172);
}

// Moves one dial to another parameter while the slider component stays the same. The attachment,
// the interaction setup, the name and properties, the stored modulation target and the overlays
// all describe that parameter, so they are changed together here; updating one alone would leave
// the dial editing one parameter and showing the modulation of another.
void OrvelAudioProcessorEditor::rebindSynthDial (int index, const juce::String& parameterId, int modDestination,
                                                 const juce::String& displayName, bool levelInteraction)
{
    auto& page = synthPageMembers;
    auto& slider = page.dials[(size_t) index].slider;
    orvel::ui::rebindSlot (pageAttachments.synthDials[(size_t) index], orvelProcessor.parameterState, parameterId, slider);
    orvel::ui::configureTimeInteraction (slider, parameterId);
    // True for the oscillator and filter dials, false for the envelope dials.
    if (levelInteraction)
        orvel::ui::configureLevelInteraction (slider, parameterId);
    slider.setName (parameterId);
    slider.getProperties().set ("parameterId", parameterId);
    // The live position belongs to the previous destination and must not be shown on the new
    // parameter.
    slider.getProperties().remove (orvel::ui::properties::modLivePosition);
    page.modDestinations[(size_t) index] = modDestination;
    // A destination of 0 means none, so the name is emptied as well. OSC A PHASE has code 0 and
    // ends up without a name, although the caller passes one.
    page.modDestinationNames[(size_t) index] = modDestination > 0 ? displayName : juce::String();
    slider.getProperties().set ("modDestination", modDestination);
    retargetModulationOverlays (slider, modDestination, page.modDestinationNames[(size_t) index]);
    slider.repaint();
}

// Points the twelve oscillator dials at the chosen pair and the five filter dials at the chosen
// filter, then refreshes what depends on them. It reads the choices from the page members, so a
// handler must store its selection before calling.
void OrvelAudioProcessorEditor::bindOscillatorControls()
{
    auto& page = synthPageMembers;
    auto& state = orvelProcessor.parameterState;

    for (int side = 0; side < 2; ++side)
    {
        // Pair 1 gives oscillator 2 (OSC C) on the left and 3 (OSC D) on the right. The number
        // indexes tables of four without a clamp, so oscillatorPair must be 0 or 1, as the pair
        // box handler makes sure.
        const int oscillator = side + 2 * page.oscillatorPair;
        const juce::String prefix = juce::String ("OSC ") + (char) ('A' + oscillator);
        for (const auto& slot : oscillatorSlots)
        {
            const int index = side == 0 ? slot.leftDial : slot.rightDial;
            rebindSynthDial (index, slot.parameters[oscillator], slot.codes[oscillator], prefix + " " + slot.title, true);
        }

        const int wtDial = side == 0 ? 0 : 11;
        const bool wavetable = orvel::ui::rawParameter (state, "osc" + juce::String (oscillator + 1) + "Engine") < 0.5f;
        // The slot loop has already bound this dial to the wavetable position; for any other
        // engine that is replaced here. OSC C gets osc3Wave but keeps code 17, so a route to its
        // wave position still belongs to this dial after an engine change.
        if (! wavetable)
            rebindSynthDial (wtDial, "osc" + juce::String (oscillator + 1) + "Wave", oscillatorSlots[0].codes[oscillator],
                             prefix + " WAVE", true);

        auto& wt = page.dials[(size_t) wtDial];
        wt.slider.setEnabled (true);
        wt.title.setEnabled (true);
        wt.title.setText (wavetable ? "WT POS" : "WAVE", juce::dontSendNotification);
        wt.slider.setTooltip ("Continuous wave selection. Assign LFO, envelope or Macro with DRAG MOD. Each sound engine "
                              "has its own wave range.");
    }

    const int filter = juce::jlimit (0, 1, page.selectedFilter);
    for (const auto& slot : filterSlots)
        rebindSynthDial (slot.dial, slot.parameters[filter], slot.codes[filter],
                         "FILTER " + juce::String (filter + 1) + " " + slot.title, true);

    // These refreshes come after all dials have their new parameters and modulation targets, so
    // that none of them works from a half-changed page.
    refreshFilterControls();
    refreshModulationRanges();
    refreshModulationTargets();
    refreshLiveStatus();
    // Updates the headings, for instance from OSC A to OSC C or from FILTER 1 to FILTER 2.
    layoutSynthPage();
    pageContainers[0].repaint();
}

// Points the nine envelope dials, the retrigger choice, the LOOP toggle and this page's diagram at
// the chosen envelope. As with the oscillators, the choice is read from the page members and must
// be stored first.
void OrvelAudioProcessorEditor::bindEnvelopeControls()
{
    auto& page = synthPageMembers;
    auto& state = orvelProcessor.parameterState;
    const int envelope = juce::jlimit (0, 3, page.selectedEnvelope);
    const juce::String prefix = "env" + juce::String (envelope + 1);

    for (const auto& slot : envelopeSlots)
    {
        const juce::String id = envelope == 0 ? juce::String (slot.ampParameter) : prefix + slot.suffix;
        // For the attack of ENV 3, envelope is 2, so the id is env3AttackMs and the code 65 + 3 *
        // 2 = 71. Dials without a code stay at 0 and must not get the offset, or they would claim
        // another dial's destination.
        const int code = slot.code > 0 ? slot.code + 3 * envelope : 0;
        rebindSynthDial (slot.dial, id, code, "ENV " + juce::String (envelope + 1) + " " + (slot.title != nullptr ? slot.title : ""),
                         false);
    }

    auto& retrigger = page.choices[SynthPageMembers::envelopeRetriggerChoice].box;
    // Only the parameter changes; the two items From Zero and From Current are kept for all
    // envelopes.
    orvel::ui::rebindSlot (pageAttachments.synthChoices[SynthPageMembers::envelopeRetriggerChoice], state,
                           envelope == 0 ? juce::String ("ampEnvRetrigger") : prefix + "Retrigger", retrigger);

    // The LOOP toggle beside these dials edits the shown envelope as well.
    auto& loop = pageAttachments.envelopeLoops[0];
    // The old attachment has to go before the new one is made. A new attachment sets the button to
    // its parameter's value and notifies listeners, so an old one still listening would write that
    // value into the previous envelope's loop parameter.
    loop.reset();
    const juce::String loopId = envelope == 0 ? juce::String ("ampEnvLoop") : prefix + "Loop";
    // If the parameter doesn't exist, the slot stays empty and the toggle is attached to nothing.
    if (state.getParameter (loopId) != nullptr)
        loop = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, loopId,
                                                                                       modulationPageMembers.loopButtons[0]);

    // Only this page's diagram follows the choice; the MODULATION page's show their own envelopes.
    if (auto& visual = moduleVisuals[synthEnvelopeVisualSlot]; visual != nullptr)
        visual->setEnvelopeIndex (envelope);

    refreshModulationRanges();
    refreshModulationTargets();
    refreshLiveStatus();
    layoutSynthPage();
}

// Brings everything that depends on the selected filter's model and response up to date: summary,
// scene button, cutoff dial and RESPONSE box, then the character and ROUTING pages. It is called
// at setup, from both scene cutoff buttons and after each rebinding, so it must cope with being
// run when nothing has changed.
void OrvelAudioProcessorEditor::refreshFilterControls()
{
    auto& page = synthPageMembers;
    auto& state = orvelProcessor.parameterState;
    const int filter = juce::jlimit (0, 1, page.selectedFilter);
    const juce::String prefix = "filter" + juce::String (filter + 1);

    const auto inputs = orvel::ui::readFilterResponse (state, filter);                                   // 1, 2
    page.filterSummary.setText (orvel::ui::filterSummaryText (inputs), juce::dontSendNotification);      // 3

    // Bound on each call, because the selected filter may be a different one since the last.
    page.sceneCutoff.bind (orvelProcessor, filter);                                                      // 4

    auto& cutoff = page.dials[SynthPageMembers::cutoffDial];                                             // 5
    // The cutoff is disabled for model 5 (Formant) and while the scenes hold it. Slider and title
    // are set together so that they look alike.
    const bool cutoffEnabled = inputs.model != 5 && ! orvel::ui::isSceneCutoffLocked (state, filter);
    cutoff.slider.setEnabled (cutoffEnabled);
    cutoff.title.setEnabled (cutoffEnabled);

    // 6: the ROUTING page's Filter 2 cutoff follows the scenes whatever this page shows.

    auto& response = page.choices[SynthPageMembers::responseChoice];                                     // 7
    // Filter 2 in legacy mode gives filter2Mode, and Filter 1 with a newer model gives
    // filter1ResponseV2.
    const juce::String binding = inputs.legacy ? (filter == 0 ? juce::String ("filterMode") : juce::String ("filter2Mode"))
                                               : prefix + "ResponseV2";
    // Rebuilds only when the parameter behind the box has changed. Other refreshes leave the list
    // and its attachment in place, and the attachment keeps the selection current.
    if (response.box.getProperties()["responseBinding"].toString() != binding)
    {
        // The order matters: the old attachment is dropped first so that emptying the list can't
        // reach its parameter, and the new one comes after the items, because it needs them to
        // select the current value.
        pageAttachments.synthChoices[SynthPageMembers::responseChoice].reset();
        response.box.clear (juce::dontSendNotification);
        response.box.addItemList (inputs.legacy ? legacyResponseItems : orvel::ui::modelResponseItems(), 1);
        pageAttachments.synthChoices[SynthPageMembers::responseChoice] = orvel::ui::makeComboAttachment (state, binding, response.box);
        response.box.getProperties().set ("responseBinding", binding);
    }

    response.box.setEnabled (true);                                                                      // 8
    response.title.setEnabled (true);
    response.box.setTooltip ("Response of the active filter. Choose the model and slope on TONE.");

    refreshCharacterModelBoxes();                                                                        // 9

    // Filter 2's controls on the ROUTING page are refreshed whichever filter is selected here. The
    // call returns at once while that page has not been set up.
    refreshRoutingFilter2Response();                                                                     // 10
}
