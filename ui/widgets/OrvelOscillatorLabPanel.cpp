/*
 * Builds a panel with two views over the same four columns: per-oscillator engine choice with wave
 * previews, and editing of an FM operator bank. User edits reach the parameters through
 * attachments and bound dials; changes come back through parameterChanged(), which queues one
 * asynchronous refresh() that re-reads the state and updates labels, bindings, toggles and
 * previews. Three things decide what the controls show: fmMode, selectedOscillator and fmPrefix,
 * the prefix of the bank the FM controls are currently bound to. The envelope editors have to
 * exist before the first setFmMode(), because it dereferences each of them.
 */
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OscillatorPreview.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The texts for one engine: the entry in the engine box, the caption painted at the foot of the
// column, the label of the middle dial and the tooltip of the engine box.
struct EngineText
{
    const char* item;
    const char* painted;
    const char* characterLabel;
    const char* tooltip;
};

// The index is the engine code returned by engineOf(), and the combo box id is that index plus
// one. refresh() relies on the order too: 0 reads a wavetable position, 1 to 3 use the base wave
// and character, and 4 is FM. Reordering or adding rows means changing those tests and the clamps.
const EngineText engineTexts[] {
    { "Wavetable", "WAVETABLE", "CHARACTER", "Wavetable: your selected library bank. WT POS and Warp remain active." },
    { "Vintage", "VINTAGE", "BODY",
      "Vintage: classic band-limited waves. Character adds body; Drift adds slow pitch movement." },
    { "Hard Digital", "HARD DIGITAL", "PHASE MIX",
      "Hard Digital: two phase-offset wave layers. Character changes their phase and balance." },
    { "Electric", "ELECTRIC", "BRIGHTNESS",
      "Electric: original harmonic engine. Character moves from rounded to bright metallic partials." },
    { "FM Operators", "FM OPERATORS", "CHARACTER",
      "FM: four sine operators with phase modulation. Open FM OPERATORS to edit their ratios and envelopes." },
};

// Indexed by a return engine, 0 to 3. FM is left out because it is the engine being switched off;
// readReturnEngine() clamps to this range, so the lookup in refresh() stays in bounds.
const char* const returnEngineNames[] { "Wavetable", "Vintage", "Hard Digital", "Electric" };

constexpr const char* waveHelp = "Continuous wave selection across this engine. Drop an LFO, envelope or Macro to animate it.";
constexpr const char* characterHelp = "Engine-specific timbre: body in Vintage, phase balance in Hard Digital, harmonic "
                                      "brightness in Electric. Inactive for Wavetable and FM.";
constexpr const char* driftHelp = "Slow pitch drift in cents for every engine. Hold a note for a few seconds to hear the "
                                  "movement; zero gives stable tuning.";
constexpr const char* baseWaveHelp = "Base waveform for Vintage, Hard Digital and Electric. FM uses its four operators; "
                                     "Wavetable uses the library.";
constexpr const char* helpTooltip =
    "OSC A-D select engines independently. Unison remains shared. Select EDIT OSC A-D to edit its linked SHARED bank or "
    "its independent OWN bank. First OWN activation copies SHARED; COPY SHARED > OWN replaces that private bank "
    "explicitly. The AMP envelope limits note lifetime. Drag operator envelope points or press Enter for exact entry; "
    "Shift makes fine adjustments.";
constexpr const char* envelopeHelp = "This operator envelope belongs to the displayed bank. The main AMP envelope still "
                                     "limits voice lifetime.";

// Describes one FM dial. The suffix is joined to the bank prefix, and for operator dials also to
// "Op" and the operator number, to form the parameter id.
struct FmDialSpec
{
    const char* suffix;
    const char* label;
    const char* unit;
    const char* help;
};

// Row order is slot order: these fill fmDials 0 to 2.
const FmDialSpec bankDials[] {
    { "Index", "INDEX", "%", "Phase modulation depth for the displayed bank. Higher values add sidebands." },
    { "Feedback", "FEEDBACK 4", "%", "Operator 4 feedback for the displayed bank. Increase gently for rougher harmonics." },
    { "ModDepth", "MOD DEPTH", "%",
      "Contribution from this bank's INDEX MOD SOURCE. OWN banks keep their modulation independent." },
};

// Six rows per operator, filling fmDials from slot 3 + 6 * k for operator index k. Attack must
// stay at row 2 with Decay, Sustain and Release after it, since the envelope editors' double-click
// handler counts handles from there.
const FmDialSpec operatorDials[] {
    { "Ratio", "RATIO", "x",
      "Frequency ratio relative to the played note; integer ratios are harmonic, fractional ratios are inharmonic." },
    { "Level", "LEVEL", "%",
      "Carrier level changes amplitude; modulator level changes harmonic complexity according to the selected algorithm." },
    { "Attack", "ATTACK", "ms", envelopeHelp },
    { "Decay", "DECAY", "ms", envelopeHelp },
    { "Sustain", "SUSTAIN", "%", envelopeHelp },
    { "Release", "RELEASE", "ms", envelopeHelp },
};

// Turns 0 to 3 into "A" to "D". The index is not clamped here, so callers pass one already in
// range.
juce::String letter (int oscillator)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + oscillator));
}

// Returns early when the text is unchanged, so repeated refreshes do not rebuild the tooltip.
void setHelp (OrvelDial& dial, const juce::String& help)
{
    if (dial.helpText == help)
        return;
    dial.helpText = help;
    dial.updateTooltip();
}

// Clamps the column, so an index outside 0 to 3 takes the nearest end colour instead of reading
// past the array.
juce::Colour columnAccent (const OrvelPalette& palette, int column)
{
    const juce::Colour accents[] { palette.accent, palette.accentRole1, palette.accentRole2, palette.accentRole3 };
    return accents[juce::jlimit (0, 3, column)];
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour, float height,
               bool bold)
{
    g.setColour (colour);
    g.setFont (orvel::ui::makeFont (height, bold ? juce::Font::bold : juce::Font::plain));
    orvel::ui::drawLocalisedText (g, text, area, juce::Justification::centredLeft, 1, 0.72f);
}

// Chooses which parameters trigger a refresh, by case-sensitive id. Oscillator A's table position
// has no "osc" prefix, hence the separate first test. "Wave" and "WavetablePosition" are both
// listed because the test looks at the end of the id: "osc2WavetablePosition" does not end in
// "Wave".
bool listensTo (const juce::String& id)
{
    if (id == "wavetablePosition" || id.startsWith ("fm4"))
        return true;
    if (! id.startsWith ("osc"))
        return false;
    if (id.contains ("Fm"))
        return true;
    for (const char* suffix : { "Engine", "SourceShape", "Character", "Drift", "Wave", "WavetablePosition" })
        if (id.endsWith (suffix))
            return true;
    return false;
}
} // namespace

// Creates and binds the controls, then enters the engines view, and registers the parameter
// listeners last. Controls whose parameter depends on the engine or the bank are left unbound here
// and get bound by the first refresh, which setFmMode() runs.
OrvelOscillatorLabPanel::OrvelOscillatorLabPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    auto& state = processor.parameterState;
    setComponentID ("tone.sourceLab");
    getProperties().set ("focusedOscillator", 0);

    for (int o = 0; o < 4; ++o)
    {
        const auto n = juce::String (o + 1);
        auto& engineBox = sourceBoxes[(size_t) (2 * o)];
        auto& shapeBox = sourceBoxes[(size_t) (2 * o + 1)];
        // Ids start at 1 because a ComboBox uses id 0 for "nothing selected". The items go in
        // before the attachment is made, as the attachment picks the initial item from the
        // parameter value and the number of items.
        for (int e = 0; e < 5; ++e)
            engineBox.addItem (engineTexts[e].item, e + 1);
        shapeBox.addItemList ({ "Saw", "Pulse", "Triangle", "Sine" }, 1);
        engineBox.setComponentID ("tone.source.osc" + n + "Engine");
        shapeBox.setComponentID ("tone.source.osc" + n + "SourceShape");
        addAndMakeVisible (engineBox);
        addAndMakeVisible (shapeBox);
        for (auto* box : { &engineBox, &shapeBox })
        {
            const auto id = box == &engineBox ? "osc" + n + "Engine" : "osc" + n + "SourceShape";
            // An id the state does not know leaves the box unattached instead of building an
            // attachment on a null parameter.
            if (state.getParameter (id) != nullptr)
                sourceAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, id, *box));
        }

        // Slots 3 * o to 3 * o + 2 belong to oscillator o. Only character and drift are bound
        // here; the wave dial's parameter changes with the engine, so refresh() binds it.
        auto& wave = sourceDials[(size_t) (3 * o)];
        auto& character = sourceDials[(size_t) (3 * o + 1)];
        auto& drift = sourceDials[(size_t) (3 * o + 2)];
        wave.setComponentID ("tone.source.wave" + n);
        addAndMakeVisible (wave);
        character.bind (state, "osc" + n + "Character", "CHARACTER", "%", o);
        drift.bind (state, "osc" + n + "Drift", "DRIFT", "ct", o);
        addAndMakeVisible (character);
        addAndMakeVisible (drift);
        for (auto* dial : { &wave, &character, &drift })
        {
            dial->valueBoxStyle = true;
            // Called by hand so that the dial lays itself out again with valueBoxStyle already
            // set.
            dial->resized();
        }
        setHelp (character, characterHelp);
        setHelp (drift, driftHelp);
        shapeBox.setTooltip (baseWaveHelp);
    }

    // FM view controls.
    algorithmBox.addItemList ({ "4 > 3 > 2 > 1", "4 + 3 + 2 > 1", "4 > 3 / 2 > 1", "4 > 3 + 2 > 1", "4 + 3 > 2 > 1",
                                "1 + 2 + 3 + 4" }, 1);
    // Neither this box nor the algorithm box gets an attachment yet: their parameters belong to a
    // bank, so refreshFmBankControls() attaches them once the prefix is known.
    modSourceBox.addItemList ({ "Off", "LFO 1", "LFO 2", "LFO 3", "LFO 4", "ENV 2", "ENV 3", "ENV 4", "Macro 1", "Macro 2",
                                "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8", "Velocity" }, 1);
    algorithmBox.setComponentID ("tone.source.fm4Algorithm");
    modSourceBox.setComponentID ("tone.source.fm4ModSource");
    addAndMakeVisible (algorithmBox);
    addAndMakeVisible (modSourceBox);

    editOscillatorBox.addItemList ({ "EDIT OSC A", "EDIT OSC B", "EDIT OSC C", "EDIT OSC D" }, 1);
    editOscillatorBox.setSelectedId (1, juce::dontSendNotification);
    editOscillatorBox.setComponentID ("tone.fm.editOscillator");
    editOscillatorBox.setTooltip ("Select the oscillator whose FM bank is being edited. SHARED edits still affect every linked oscillator.");
    // With nothing selected the id is 0, which gives -1 and is clamped to oscillator A.
    editOscillatorBox.onChange = [this]
    {
        selectedOscillator = juce::jlimit (0, 3, editOscillatorBox.getSelectedId() - 1);
        refresh();
    };
    addAndMakeVisible (editOscillatorBox);

    ownBankButton.setComponentID ("tone.fm.ownBank");
    ownBankButton.setClickingTogglesState (true);
    ownBankButton.setTooltip ("OWN: independent operator ratios, levels, envelopes, algorithm and modulation for the selected "
                              "oscillator. First activation copies SHARED; later toggles retain the saved OWN bank. SHARED "
                              "restores the linked bank.");
    // The click has already flipped the toggle, so getToggleState() is the requested state. The
    // refresh then sets the button from what the processor reports.
    ownBankButton.onClick = [this]
    {
        processor.setOscillatorFmOwn (selectedOscillator, ownBankButton.getToggleState());
        refresh();
    };
    orvel::ui::setButtonRole (ownBankButton, 1);
    addAndMakeVisible (ownBankButton);
    copySharedButton.setComponentID ("tone.fm.copyShared");
    copySharedButton.setButtonText ("COPY SHARED > OWN");
    copySharedButton.setTooltip ("Replace the selected oscillator's OWN operator settings with SHARED, then use that "
                                 "independent bank. One Undo restores the complete previous bank.");
    copySharedButton.onClick = [this]
    {
        processor.copySharedFmToOscillator (selectedOscillator);
        refresh();
    };
    orvel::ui::setButtonRole (copySharedButton, 1);
    addAndMakeVisible (copySharedButton);

    for (auto& dial : fmDials)
    {
        addAndMakeVisible (dial);
        dial.valueBoxStyle = true;
        dial.resized();
    }

    // One envelope editor per operator, sharing the processor's undo manager with the rest of the
    // panel.
    for (int k = 0; k < 4; ++k)
    {
        auto editor = std::make_unique<OrvelFmEnvelopeEditor> (state, processor.undoManager, k);
        editor->onHandleDoubleClicked = [this, k] (int handle)
        {
            // Maps an envelope handle to its dial: 3 bank dials, 6 per operator, then 2 to skip
            // Ratio and Level. Handle 1 of the second operator (k = 1) gives 3 + 6 + 2 + 1 = 12,
            // its Decay dial.
            auto& dial = fmDials[(size_t) (3 + 6 * k + 2 + juce::jlimit (0, 3, handle))];
            dial.getSlider().grabKeyboardFocus();
            // Hands the dial a Return key press, so a double-click on a handle takes the same
            // route as pressing Enter on the focused dial.
            dial.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        };
        addAndMakeVisible (*editor);
        envelopeEditors[(size_t) k] = std::move (editor);
    }

    helpButton.setComponentID ("tone.source.help");
    helpButton.setButtonText ("?");
    helpButton.setTooltip (helpTooltip);
    orvel::ui::setButtonRole (helpButton, 1);
    helpButton.onClick = [this]
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, orvel::ui::translate ("Oscillators and FM"),
                                                orvel::ui::translate (helpTooltip), orvel::ui::translate ("OK"), this);
    };
    addAndMakeVisible (helpButton);

    for (int o = 0; o < 4; ++o)
    {
        auto& button = fmOscillatorButtons[(size_t) o];
        button.setComponentID ("tone.fm.osc" + juce::String (o + 1));
        button.setClickingTogglesState (true);
        auto& props = button.getProperties();
        props.set ("accentRole", o);
        props.set ("quiet", true);
        props.set ("primaryAction", false);
        props.set ("destructiveAction", false);
        props.set ("chromeControl", false);
        // The oscillator index is captured by value, since the loop variable is gone by the time
        // the button is clicked.
        button.onClick = [this, o] { toggleFmForOscillator (o); };
        addAndMakeVisible (button);
    }
    fmStatusLabel.setComponentID ("tone.fm.status");
    fmStatusLabel.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    fmStatusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (fmStatusLabel);

    // Has to come after the envelope editors are created. It also runs the first refresh(), which
    // makes the bindings that depend on engine and bank.
    setFmMode (false);

    // The ids are remembered as they are registered, so the destructor removes exactly the same
    // set without repeating the filter.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (listensTo (withId->paramID))
            {
                state.addParameterListener (withId->paramID, this);
                listenedParameterIds.add (withId->paramID);
            }
}

// Listeners go first and the pending update second. In the other order, a parameter change
// arriving in between could queue a new update for a panel that is being destroyed.
OrvelOscillatorLabPanel::~OrvelOscillatorLabPanel()
{
    for (const auto& id : listenedParameterIds)
        processor.parameterState.removeParameterListener (id, this);
    cancelPendingUpdate();
}

// Reads the engine code, falling back to 0 for a missing parameter or a non-finite value. The
// value is clamped as a float before the cast, because converting a float outside the range of int
// is undefined: 7.0 becomes 5.0, then 5, then 4. Fractions are truncated, so 3.9 reads as 3.
int OrvelOscillatorLabPanel::engineOf (int oscillator) const
{
    const auto* raw = processor.parameterState.getRawParameterValue ("osc" + juce::String (oscillator + 1) + "Engine");
    const auto v = raw != nullptr ? raw->load() : 0.0f;
    return std::isfinite (v) ? juce::jlimit (0, 4, (int) juce::jlimit (-1.0f, 5.0f, v)) : 0;
}

// The return engine is a property of the state tree, not a parameter. It defaults to 0
// (Wavetable), and the clamp to 3 ensures that leaving FM cannot lead straight back to engine 4.
int OrvelOscillatorLabPanel::readReturnEngine (int oscillator) const
{
    const auto v = processor.parameterState.state.getProperty ("fmReturnEngine" + juce::String (oscillator + 1), 0);
    return juce::jlimit (0, 3, (int) v);
}

// fmMode is stored before anything else because refreshPreview(), reached through refresh(), and
// paint() both branch on it. The controls of both views exist all the time and are only shown or
// hidden here; the help button stays visible in both.
void OrvelOscillatorLabPanel::setFmMode (bool fm)
{
    fmMode = fm;
    getProperties().set ("fmMode", fm);

    for (auto& box : sourceBoxes)
        box.setVisible (! fm);
    for (auto& dial : sourceDials)
        dial.setVisible (! fm);
    for (auto& dial : fmDials)
        dial.setVisible (fm);
    algorithmBox.setVisible (fm);
    modSourceBox.setVisible (fm);
    for (auto& editor : envelopeEditors)
        editor->setVisible (fm);
    for (auto& button : fmOscillatorButtons)
        button.setVisible (fm);
    fmStatusLabel.setVisible (fm);

    refresh();
    resized();

    editOscillatorBox.setVisible (fm);
    ownBankButton.setVisible (fm);
    copySharedButton.setVisible (fm);
    helpButton.setVisible (true);
}

// Sets the box silently, so its onChange and the full refresh there do not run; only the bank
// controls are brought up to date. Keyboard focus then moves to the engine box of that oscillator.
void OrvelOscillatorLabPanel::selectOscillator (int oscillator)
{
    selectedOscillator = juce::jlimit (0, 3, oscillator);
    editOscillatorBox.setSelectedId (selectedOscillator + 1, juce::dontSendNotification);
    refreshFmBankControls();
    sourceBoxes[(size_t) (2 * selectedOscillator)].grabKeyboardFocus();
}

// Compares the bank prefix of the selected oscillator with the one in use and rebinds when they
// differ. Oscillators that report the same prefix therefore share the existing bindings, and
// moving between them changes just the bank button.
void OrvelOscillatorLabPanel::refreshFmBankControls()
{
    auto& state = processor.parameterState;
    const auto prefix = processor.getOscillatorFmPrefix (selectedOscillator);
    const auto own = processor.isOscillatorFmOwn (selectedOscillator);
    // Done before the early return, since the button has to follow the selected oscillator even
    // when the prefix is unchanged. It is silent so that onClick does not write the state back to
    // the processor.
    ownBankButton.setToggleState (own, juce::dontSendNotification);
    ownBankButton.setButtonText (own ? "OWN BANK" : "SHARED BANK");

    if (prefix == fmPrefix)
        return;
    // drawAlgorithmDiagram() reads this prefix as well, so the diagram follows the same bank as
    // the controls.
    fmPrefix = prefix;

    // The old attachments must be destroyed before new ones are made. A new attachment selects its
    // parameter's item in the box at once; an old one still listening would take that as a user
    // choice and write it into the previous bank.
    algorithmAttachment.reset();
    modSourceAttachment.reset();
    if (state.getParameter (prefix + "Algorithm") != nullptr)
        algorithmAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, prefix + "Algorithm", algorithmBox);
    if (state.getParameter (prefix + "ModSource") != nullptr)
        modSourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, prefix + "ModSource", modSourceBox);

    for (size_t i = 0; i < 3; ++i)
    {
        fmDials[i].bind (state, prefix + bankDials[i].suffix, bankDials[i].label, bankDials[i].unit, 2);
        setHelp (fmDials[i], bankDials[i].help);
    }
    for (int k = 0; k < 4; ++k)
    {
        auto& editor = *envelopeEditors[(size_t) k];
        if (editor.getParameterPrefix() != prefix)
            editor.setParameterPrefix (prefix);
        for (int f = 0; f < 6; ++f)
        {
            // For operator index k = 1 and row f = 0 this is slot 9, bound to the prefix followed
            // by "Op2Ratio".
            auto& dial = fmDials[(size_t) (3 + 6 * k + f)];
            dial.bind (state, prefix + "Op" + juce::String (k + 1) + operatorDials[f].suffix, operatorDials[f].label,
                       operatorDials[f].unit, k);
            setHelp (dial, operatorDials[f].help);
        }
    }
}

// Brings every control into line with the current state; it can be called at any time after
// construction, as its toggles, texts and bindings are set without acting as user edits. Bindings
// and labels are touched only when they differ, which keeps frequent calls from parameter changes
// cheap.
void OrvelOscillatorLabPanel::refresh()
{
    refreshFmBankControls();
    auto& state = processor.parameterState;
    juce::StringArray activeLetters;

    for (int o = 0; o < 4; ++o)
    {
        const auto n = juce::String (o + 1);
        const auto e = engineOf (o);
        const auto& texts = engineTexts[e];
        auto& engineBox = sourceBoxes[(size_t) (2 * o)];
        engineBox.setTooltip (texts.tooltip);

        // Engines 1 to 3 use the base wave and character; for Wavetable (0) and FM (4) both
        // controls are disabled but keep their values. Drift stays enabled for all five.
        const bool characterEngine = e >= 1 && e <= 3;
        sourceBoxes[(size_t) (2 * o + 1)].setEnabled (characterEngine);
        auto& character = sourceDials[(size_t) (3 * o + 1)];
        character.setEnabled (characterEngine);
        sourceDials[(size_t) (3 * o + 2)].setEnabled (true);
        if (character.getLabelText() != texts.characterLabel)
        {
            character.setLabelText (texts.characterLabel);
            character.updateTooltip();
            character.repaint();
        }

        // Picks the parameter behind the WAVE dial. With Wavetable selected, oscillator A uses
        // "wavetablePosition" and B uses "osc2WavetablePosition"; with another engine B uses
        // "osc2Wave".
        const juce::String waveId = e == 0 ? (o == 0 ? juce::String ("wavetablePosition") : "osc" + n + "WavetablePosition")
                                           : "osc" + n + "Wave";
        // The remembered ids start out empty, so the first refresh binds each wave dial; after
        // that a dial is rebound only when its engine change leads to a different parameter.
        if (waveId != waveParameterIds[(size_t) o])
        {
            waveParameterIds[(size_t) o] = waveId;
            auto& wave = sourceDials[(size_t) (3 * o)];
            wave.bind (state, waveId, "WAVE", "%", o);
            setHelp (wave, waveHelp);
        }

        // FM state of the oscillator.
        returnEngines[(size_t) o] = readReturnEngine (o);
        // While FM is on, the stored property says where to return. Otherwise the current engine
        // is what switching FM on would remember, so the tooltip names that one; it is not written
        // to the state until toggleFmForOscillator() runs.
        if (e == 4)
            activeLetters.add (letter (o));
        else
            returnEngines[(size_t) o] = e;
        auto& button = fmOscillatorButtons[(size_t) o];
        // Silent, so updating the button cannot itself toggle FM.
        button.setToggleState (e == 4, juce::dontSendNotification);
        button.setButtonText ("OSC " + letter (o) + (e == 4 ? " / FM ON" : " / FM OFF"));
        const auto returnName = orvel::ui::translate (returnEngineNames[returnEngines[(size_t) o]]);
        button.setTooltip (e == 4 ? orvel::ui::translateWithArguments (
                                        "Turn FM off on OSC %1 and return to %2. Operator settings are retained.",
                                        { letter (o), returnName })
                                  : orvel::ui::translateWithArguments (
                                        "Turn FM on for OSC %1. Turning it off returns to %2; levels, tables and filters are retained.",
                                        { letter (o), returnName }));
    }

    // The label colours are set only under the panel's own look and feel; with another one the
    // label keeps its colours.
    const bool orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel()) != nullptr;
    const auto palette = orvel::ui::getPaletteFor (*this);
    if (activeLetters.isEmpty())
    {
        fmStatusLabel.setText ("FM OFF / Select an oscillator above to use the operators.", juce::dontSendNotification);
        if (orvelLook)
            fmStatusLabel.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    }
    else
    {
        fmStatusLabel.setText ("FM ACTIVE / OSC " + activeLetters.joinIntoString (", "), juce::dontSendNotification);
        if (orvelLook)
            fmStatusLabel.setColour (juce::Label::textColourId, palette.text);
    }

    for (auto& editor : envelopeEditors)
        editor->repaint();
    refreshPreview();
    repaint();
}

// Stores the return engine and changes the engine parameter inside one undo transaction. With
// oscillator B on engine 2, the first call stores 2 in "fmReturnEngine2" and selects 4; the next
// reads that 2 and selects it again.
void OrvelOscillatorLabPanel::toggleFmForOscillator (int oscillator)
{
    const auto o = juce::jlimit (0, 3, oscillator);
    const auto n = juce::String (o + 1);
    const auto e = engineOf (o);
    int target = 4;
    if (e == 4)
    {
        returnEngines[(size_t) o] = readReturnEngine (o);
        target = returnEngines[(size_t) o];
    }
    else
    {
        returnEngines[(size_t) o] = e;
    }

    auto& state = processor.parameterState;
    // Edits still waiting to reach the state tree are flushed before the transaction opens, so
    // they do not become part of this undo step.
    orvel::flushParameterEdits (state);
    processor.undoManager.beginNewTransaction ((e == 4 ? "Disable FM on OSC " : "Enable FM on OSC ") + letter (o));
    // Written through the undo manager, so one undo takes back the remembered engine together with
    // the switch.
    state.state.setProperty ("fmReturnEngine" + n, returnEngines[(size_t) o], &processor.undoManager);
    if (auto* engine = state.getParameter ("osc" + n + "Engine"))
    {
        // The gesture brackets tell the host that this is one complete user edit. The host call
        // takes a normalised value, hence the conversion from the engine code.
        engine->beginChangeGesture();
        engine->setValueNotifyingHost (engine->convertTo0to1 ((float) target));
        engine->endChangeGesture();
    }
    // The engine change has to reach the tree before the next transaction begins; otherwise it
    // would fall into a later undo step, apart from the property set above.
    orvel::flushParameterEdits (state);
    // Later edits open their own step.
    processor.undoManager.beginNewTransaction();
    refresh();
}

// Used for painting, clipping and partial repaints alike, so the three agree. At a width of 1236 a
// column is 300 wide, and oscillator 1 gets x = 312 + 18 = 330 and a width of 264.
juce::Rectangle<int> OrvelOscillatorLabPanel::previewArea (int oscillator) const
{
    const auto cw = columnWidth();
    return { (cw + 12) * oscillator + 18, 174, cw - 36, 165 };
}

void OrvelOscillatorLabPanel::refreshPreview()
{
    if (fmMode || ! orvel::ui::editorEnvironment().isShowing (*this))
        return;
    for (int o = 0; o < 4; ++o)
    {
        const auto samples = orvel::ui::renderOscillatorPreview (processor, o, this, true);
        auto& shown = previews[(size_t) o];
        // The stored samples start as zeros, so a silent first render would compare equal; the
        // valid flag makes the first one count as changed.
        bool differs = ! previewValid[(size_t) o];
        // Stops at the first difference. NaN is not equal to itself, so a preview containing one
        // counts as changed each time.
        for (size_t i = 0; i < samples.size() && ! differs; ++i)
            differs = ! (samples[i] == shown[i]);
        if (! differs)
            continue;
        shown = samples;
        previewValid[(size_t) o] = true;
        ++previewRepaints[(size_t) o];
        repaint (previewArea (o));
    }
}

// Can be called on the audio thread, so it touches no component and only queues an update. Several
// changes before the message thread runs collapse into a single refresh.
void OrvelOscillatorLabPanel::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

// Updates that arrive while the panel is not showing are dropped; visibilityChanged() refreshes
// when the panel's visible flag changes.
void OrvelOscillatorLabPanel::handleAsyncUpdate()
{
    if (orvel::ui::editorEnvironment().isShowing (*this))
        refresh();
}

void OrvelOscillatorLabPanel::visibilityChanged()
{
    refresh();
}

// Places the controls of both views whatever the mode, since they occupy the same four columns and
// setFmMode() decides which are visible.
void OrvelOscillatorLabPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto cw = columnWidth();
    const auto g = cw - 24;
    for (int o = 0; o < 4; ++o)
    {
        const auto x = (cw + 12) * o + 18, inner = (cw + 12) * o + 12;
        sourceBoxes[(size_t) (2 * o)].setBounds (x, 50, cw - 36, 32);
        sourceBoxes[(size_t) (2 * o + 1)].setBounds (x, 114, cw - 36, 32);
        // Multiplying before dividing keeps rounding from adding up across the dials. With cw =
        // 300, g is 276 and the offsets are 0, 92 and 184.
        for (int j = 0; j < 3; ++j)
            sourceDials[(size_t) (3 * o + j)].setBounds (inner + g * j / 3, 365, g / 3, 160);
        envelopeEditors[(size_t) o]->setBounds (x, 592, cw - 36, 140);
        // Two columns by three rows: f % 2 picks the column and f / 2 the row. Decay (f = 3) goes
        // right at y = 379. The last row ends at 485 + 102 = 587, just above the envelope editor
        // at 592.
        for (int f = 0; f < 6; ++f)
            fmDials[(size_t) (3 + 6 * o + f)].setBounds (inner + (f % 2 == 1 ? g / 2 : 0), 273 + 106 * (f / 2), g / 2, 102);
        // Placed from the right edge: the fourth button ends at w - 604 + 438 + 138 = w - 28.
        fmOscillatorButtons[(size_t) o].setBounds (w - 604 + 146 * o, 36, 138, 32);
    }
    helpButton.setBounds (w - 32, h - 30, 28, 24);
    algorithmBox.setBounds (18, 36, 315, 32);
    modSourceBox.setBounds (351, 36, 225, 32);
    fmStatusLabel.setBounds (w - 604, 69, 584, 16);
    editOscillatorBox.setBounds (18, 76, 166, 26);
    ownBankButton.setBounds (194, 76, 130, 26);
    copySharedButton.setBounds (334, 76, 210, 26);
    for (int i = 0; i < 3; ++i)
        fmDials[(size_t) i].setBounds (815 + 170 * i, 92, 145, 124); // below the status line
}

// Draws the cards first and the captions, diagram and previews over them. The palette belongs to
// the panel's own look and feel, so under another one nothing is painted here.
void OrvelOscillatorLabPanel::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& palette = orvelLookAndFeel->getPalette();
    const auto w = getWidth(), h = getHeight();
    const auto cw = columnWidth();

    if (fmMode)
    {
        orvel::ui::drawPanelCard (g, { 0.0f, 0.0f, (float) w, 220.0f }, palette, palette.accentRole7, false, false);
        const auto colour8 = palette.getColourSlot (8);
        drawLine (g, "ALGORITHM", { 18, 12, 310, 18 }, colour8, 11.0f, false);
        drawLine (g, "INDEX MODULATION", { 351, 12, 230, 18 }, colour8, 11.0f, false);
        drawLine (g, "FM ENGINE / OSCILLATORS", { w - 604, 12, 584, 18 }, colour8, 11.0f, false);
        drawAlgorithmDiagram (g, palette, { 30, 112, 715, 48 });
        const auto own = processor.isOscillatorFmOwn (selectedOscillator);
        drawLine (g, orvel::ui::translateWithArguments (own ? "Four operators / OWN OSC %1" : "Four operators / SHARED / selected OSC %1",
                                                        { letter (selectedOscillator) }),
                  { 18, 199, 730, 18 }, palette.getColourSlot (9), 11.0f, false);
    }

    // bottom is top + 40 in both modes, so the cards end at h - 40 either way and leave room for
    // the hint line at h - 28.
    const auto top = fmMode ? 236.0f : 0.0f, bottom = fmMode ? 276.0f : 40.0f;
    for (int o = 0; o < 4; ++o)
    {
        const auto accent = columnAccent (palette, o);
        {
            // An opaque preview box covers its part of the card: that part
            // of the card, a fifth of it, is not copied only to be painted over.
            juce::Graphics::ScopedSaveState saved (g);
            // The hole is 4 px smaller than the preview box on each side because the box has 4 px
            // rounded corners, where the card must still show. A translucent background needs the
            // card beneath it, so nothing is excluded then. The saved state ends with this scope,
            // leaving the preview itself unclipped.
            if (! fmMode && palette.widgetBackground.isOpaque())
                g.excludeClipRegion (previewArea (o).reduced (4));
            orvel::ui::drawPanelCard (g, { (float) ((cw + 12) * o), top, (float) cw, juce::jmax (0.0f, (float) h - bottom) },
                                      palette, accent, false, false);
        }
        const auto x = (cw + 12) * o + 18;
        drawLine (g, fmMode ? "OPERATOR " + juce::String (o + 1) : "OSC " + letter (o), { x, fmMode ? 246 : 12, cw - 36, 22 },
                  palette.text, 14.0f, true);
        if (! fmMode)
        {
            drawLine (g, "ENGINE", { x, 32, cw - 36, 16 }, palette.secondaryText, 11.0f, false);
            drawLine (g, "BASE WAVE", { x, 96, cw - 36, 16 }, palette.secondaryText, 11.0f, false);
            drawSourcePreview (g, palette, o, previewArea (o));
            drawLine (g, engineTexts[engineOf (o)].painted, { x, 548, cw - 36, 24 }, palette.secondaryText, 12.0f, true);
        }
    }
    drawLine (g, fmMode ? "Drag the envelope points. Enter: exact value. Shift: fine. Escape: cancel."
                        : "Mix engines freely. Hover a control for its role.",
              { 18, h - 28, w - 80, 24 }, palette.dimText, 11.0f, false);
}

// Draws the box, grid and wave through the layer cache and the caption directly. The caption's
// text and colour are therefore not part of the cache key and need no new layer when they change.
void OrvelOscillatorLabPanel::drawSourcePreview (juce::Graphics& g, const OrvelPalette& palette, int o, juce::Rectangle<int> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // refreshPreview() does nothing while the panel is not showing, so a paint can come before any
    // samples were rendered; they are then made here.
    if (! previewValid[(size_t) o])
    {
        previews[(size_t) o] = orvel::ui::renderOscillatorPreview (processor, o, this, true);
        previewValid[(size_t) o] = true;
    }
    const auto& samples = previews[(size_t) o];
    const auto accent = columnAccent (palette, o);

    // Stroking two 256-point paths is most of a preview's cost: the box, its
    // grid and the wave are kept as one layer, keyed by the samples' bits.
    std::uint64_t hash = 14695981039346656037ull;
    // Folds the samples in order, by xor and multiply as in FNV-1a but a 32-bit word at a time, so
    // a change of value or position changes the key with near certainty.
    for (const auto v : samples)
    {
        std::uint32_t bits = 0;
        // Copying the bytes reads the float's bit pattern without breaking the aliasing rules.
        std::memcpy (&bits, &v, sizeof (bits));
        hash = (hash ^ bits) * 1099511628211ull;
    }
    // The hash goes in as two 32-bit halves. Each colour used inside the drawing lambda is in the
    // key; one added there must be added here too, or the cache keeps showing the old layer.
    orvel::ui::LayerKey key;
    key.add ((std::uint32_t) hash).add ((std::uint32_t) (hash >> 32)).add (palette.widgetBackground)
        .add (palette.getColourSlot (19)).add (accent);
    // The 5 px glow's mitred corners may reach a little past the box.
    previewLayers.draw (g, area.toFloat().expanded (8.0f), key, [&] (juce::Graphics& layer)
    {
        layer.setColour (palette.widgetBackground);
        layer.fillRoundedRectangle (area.toFloat(), 4.0f);
        layer.setColour (palette.getColourSlot (19).withAlpha (0.5f));
        // Lines at the quarters of the height: for h = 165 they lie 41, 82 and 123 px below the
        // top.
        for (int i = 1; i <= 3; ++i)
            layer.drawHorizontalLine (y + i * h / 4, (float) x, (float) (x + w));

        juce::Path path;
        for (int i = 0; i < 256; ++i)
        {
            auto v = samples[(size_t) i];
            // A non-finite sample is drawn on the centre line. With the limit of 1.2 and the scale
            // of 0.34 the wave moves at most 0.408 of the height from the centre, so it stays
            // inside the box.
            v = std::isfinite (v) ? juce::jlimit (-1.2f, 1.2f, v) : 0.0f;
            // Dividing by 255 rather than 256 puts the last point exactly on the right edge.
            const juce::Point<float> p ((float) x + (float) w * (float) i / 255.0f, (float) (y + h / 2) - (float) h * v * 0.34f);
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        // The wide, faint glow goes down first so that the thin line stays crisp on top of it.
        layer.setColour (accent.withAlpha (0.12f));
        layer.strokePath (path, juce::PathStrokeType (5.0f));
        layer.setColour (accent);
        layer.strokePath (path, juce::PathStrokeType (1.4f));
    }, area.toFloat().reduced (4.0f));
    drawLine (g, "SOURCE PREVIEW / REFERENCE NOTE", { x + 9, y + 9, juce::jmax (w - 18, 0), 15 }, palette.dimText, 10.0f, false);
}

// Case numbers follow the item order of algorithmBox, so the two have to change together. Carriers
// are the operators that modulate no other: in code 2, 4 feeds 3 and 2 feeds 1, which leaves 1 and
// 3 as outputs.
OrvelOscillatorLabPanel::AlgorithmShape OrvelOscillatorLabPanel::algorithmShape (int code)
{
    switch (code)
    {
        case 0: return { { { 4, 3 }, { 3, 2 }, { 2, 1 } }, { 1 } };
        case 1: return { { { 4, 1 }, { 3, 1 }, { 2, 1 } }, { 1 } };
        case 2: return { { { 4, 3 }, { 2, 1 } }, { 1, 3 } };
        case 3: return { { { 4, 3 }, { 3, 1 }, { 2, 1 } }, { 1 } };
        case 4: return { { { 4, 2 }, { 3, 2 }, { 2, 1 } }, { 1 } };
        case 5: return { {}, { 1, 2, 3, 4 } };
        default: return { {}, { 1 } }; // operator 1 always reaches the output
    }
}

// Lays the four operators out in a row, with modulation arcs above and output arrows below, for
// the algorithm of the bank named by fmPrefix.
void OrvelOscillatorLabPanel::drawAlgorithmDiagram (juce::Graphics& g, const OrvelPalette& palette, juce::Rectangle<int> area)
{
    const auto x = area.getX(), y = area.getY(), h = area.getHeight();
    // Takes a zero-based operator, while the shape lists count from 1; hence the subtractions at
    // the calls.
    const auto centre = [x, y, h] (int op) { return juce::Point<float> ((float) (x + 50 + 175 * op), (float) (y + h / 2)); };
    const auto* raw = processor.parameterState.getRawParameterValue (fmPrefix + "Algorithm");
    const auto value = raw != nullptr ? raw->load() : 0.0f;
    // The limits lie one step outside the known codes on purpose to the effect that 9 becomes 6
    // and reaches the default shape instead of passing for code 5. A non-finite value is drawn as
    // code 0.
    const auto code = std::isfinite (value) ? (int) juce::jlimit (-1.0f, 6.0f, value) : 0;

    // The shape is a temporary, but looping directly over its member keeps the whole object alive
    // until the loop ends.
    for (const auto& [from, to] : algorithmShape (code).modulations)
    {
        const auto f = centre (from - 1), t = centre (to - 1);
        g.setColour (palette.secondaryText.withAlpha (0.6f));
        juce::Path curve;
        curve.startNewSubPath (f.x, f.y - 16.0f);
        // The control point above the row lifts the arc over operators in between. With h = 48 an
        // arc starts at y + 8 and peaks at y, while the circles begin at y + 6.
        curve.quadraticTo ((f.x + t.x) / 2.0f, (float) y - 8.0f, t.x, t.y - 16.0f);
        g.strokePath (curve, juce::PathStrokeType (1.3f));
        g.drawArrow ({ t.x, t.y - 29.0f, t.x, t.y - 16.0f }, 1.3f, 5.0f, 5.0f);
    }
    for (int i = 0; i < 4; ++i)
    {
        const auto accent = palette.getColourSlot (10 + i);
        const auto c = centre (i);
        g.setColour (accent.withAlpha (0.12f));
        g.fillEllipse (c.x - 18.0f, c.y - 18.0f, 36.0f, 36.0f);
        g.setColour (accent);
        g.drawEllipse (c.x - 18.0f, c.y - 18.0f, 36.0f, 36.0f, 1.2f);
        g.setFont (orvel::ui::makeFont (14.0f, juce::Font::bold));
        orvel::ui::drawScaledText (g, juce::String (i + 1), juce::Rectangle<float> (c.x - 5.0f, c.y - 9.0f, 14.0f, 18.0f).toNearestInt(),
                                   juce::Justification::centredLeft, 1, 0.72f);
    }

    // Each carrier's output: an arrow down to "OUT".
    g.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
    // The arrow starts 19 px below the centre, just outside the circle's radius of 18.
    for (const auto carrier : algorithmShape (code).carriers)
    {
        const auto c = centre (carrier - 1);
        g.setColour (palette.secondaryText);
        g.drawArrow ({ c.x, c.y + 19.0f, c.x, c.y + 35.0f }, 1.0f, 4.0f, 4.0f);
        orvel::ui::drawLocalisedText (g, "OUT", juce::Rectangle<float> (c.x - 17.0f, c.y + 36.0f, 34.0f, 16.0f).toNearestInt(),
                                      juce::Justification::centred, 1, 0.72f);
    }
}
