// The CHARACTER (TONE) page: filter models, warp, unison character and the
// oscillator engine and FM views.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"

namespace
{
// The dials are addressed by index elsewhere: 0 to 3 are two per filter, 4 to 7 the warp amounts
// of A to D, and 8 to 10 the unison controls. refreshEngineEnabling also relies on the warp dials
// starting at 4.
const DialControlSpec characterDialRows[CharacterPageMembers::dialCount] {
    { "F1 VOWEL MORPH", " %", "filter1VowelMorph" },
    { "F1 FORMANT SHIFT", " st", "filter1FormantShift" },
    { "F2 VOWEL MORPH", " %", "filter2VowelMorph" },
    { "F2 FORMANT SHIFT", " st", "filter2FormantShift" },
    { "OSC A WARP", " %", "osc1WarpAmount" },
    { "OSC B WARP", " %", "osc2WarpAmount" },
    { "OSC C WARP", " %", "osc3WarpAmount" },
    { "OSC D WARP", " %", "osc4WarpAmount" },
    { "UNISON CURVE", " %", "unisonCurve" },
    { "RANDOM DETUNE", " ct", "unisonRandomDetune" },
    { "RANDOM PAN", " %", "unisonRandomPan" },
};

const char* const toneViewSubtitles[3] {
    "Filter models, oscillator Warp and shared unison character.",
    "Choose independent source engines for A-D; blend their characters through Dodeze Dazo.",
    "Shape four operators with ratios, envelopes, feedback and index modulation.",
};
} // namespace

void OrvelAudioProcessorEditor::setupCharacterPage()
{
    auto& page = characterPageMembers;
    auto& container = pageContainers[3];
    auto& state = orvelProcessor.parameterState;

    auto& background = pageBackgrounds[3];                                                               // 1
    background.setTitle ("TONE / CHARACTER", "Choose filter character, shape each oscillator and adjust unison variation.");
    background.repaint();
    container.addAndMakeVisible (background);

    // The position in this list is the parameter value, Legacy being 0; the model boxes are
    // refilled below without it.
    const juce::StringArray models { "Legacy", "Clean / Multi", "Ladder", "State Variable", "Formant", "Comb" };
    const juce::StringArray responses { "Model default", "LP", "HP", "BP", "Notch", "Peak", "Vowel Morph", "Comb +", "Comb -", "Bypass" };
    const juce::StringArray slopes { "12 dB/oct", "24 dB/oct" };
    const juce::StringArray drives { "Clean", "Soft Clip", "Tanh", "Asymmetric" };
    const juce::StringArray vowels { "A", "E", "I", "O", "U" };
    const juce::StringArray warps { "Off", "Bend +", "Bend -", "Asym", "PWM", "Fold" };
    // The loops give six rows for each filter and four warp rows, 16 in total: filter 1 takes 0 to
    // 5, filter 2 takes 6 to 11 and the oscillators 12 to 15. Other methods compute 6 * filter and
    // 12 + o from this order, and choiceCount must not exceed the number of rows.
    std::vector<ChoiceControlSpec> rows;
    for (int f = 1; f <= 2; ++f)
    {
        const juce::String title = "F" + juce::String (f) + " ";
        const juce::String id = "filter" + juce::String (f);
        rows.push_back ({ title + "MODEL", id + "ModelV2", models });
        rows.push_back ({ title + "RESPONSE", id + "ResponseV2", responses });
        rows.push_back ({ title + "SLOPE", id + "SlopeV2", slopes });
        rows.push_back ({ title + "DRIVE", id + "DriveStyle", drives });
        rows.push_back ({ title + "VOWEL A", id + "VowelA", vowels });
        rows.push_back ({ title + "VOWEL B", id + "VowelB", vowels });
    }
    // The sum 'A' + o is an int and has to be cast back to a character. For o = 2 the row is OSC C
    // WARP with osc3WarpMode.
    for (int o = 0; o < 4; ++o)
        rows.push_back ({ juce::String ("OSC ") + (char) ('A' + o) + " WARP", "osc" + juce::String (o + 1) + "WarpMode", warps });

    for (int i = 0; i < CharacterPageMembers::choiceCount; ++i)                                          // 2
    {
        auto& choice = page.choices[(size_t) i];
        addChoiceControl (container, choice.box, choice.title, rows[(size_t) i].title, rows[(size_t) i].choices);
        pageAttachments.characterChoices[(size_t) i] = orvel::ui::makeComboAttachment (state, rows[(size_t) i].parameterId, choice.box);
    }

    // The model boxes leave out Legacy, so their item positions no longer line up with the
    // parameter values and the attachment has to go. From here on applyFilterModelChoice writes
    // the parameter and refreshCharacterModelBoxes reads it back.
    for (int filter = 0; filter < 2; ++filter)                                                           // 3
    {
        auto& box = page.choices[(size_t) (6 * filter)].box;
        // Detached before the box is emptied, so that clearing and refilling cannot reach the
        // parameter through it.
        pageAttachments.characterChoices[(size_t) (6 * filter)].reset();
        box.clear (juce::dontSendNotification);
        // The ID is the parameter value plus one: Ladder is model 2 and gets ID 3.
        for (int model = 1; model < models.size(); ++model)
            box.addItem (models[model], model + 1);
        // The ID of the first box also tells refreshEngineEnabling that setup has come this far.
        box.setComponentID (filter == 0 ? "detail.filter1.model" : "detail.filter2.model");
        box.onChange = [this, filter] { applyFilterModelChoice (filter); };
    }

    for (int i = 0; i < CharacterPageMembers::dialCount; ++i)                                            // 4
    {
        auto& dial = page.dials[(size_t) i];
        addDialControl (container, dial.slider, dial.title, characterDialRows[i].title, characterDialRows[i].suffix);
        pageAttachments.characterDials[(size_t) i] = orvel::ui::makeSliderAttachment (state, characterDialRows[i].parameterId, dial.slider);
        // The IDs count the oscillators from 0, so dial 6, OSC C, becomes tone.warp.amount.2.
        if (i >= 4 && i <= 7)
            dial.slider.setComponentID ("tone.warp.amount." + juce::String (i - 4));
    }

    for (int filter = 0; filter < 2; ++filter)                                                           // 5
    {
        page.choices[(size_t) (6 * filter)].box.setTooltip ("Choose the filter model. Saved models retain their sound "
                                                            "until you select a new model.");
        page.choices[(size_t) (6 * filter + 1)].box.setTooltip ("Response is validated against the selected model: Clean "
                                                                "supports LP/HP/BP/Notch/Peak; Ladder LP; State Variable "
                                                                "LP/HP/BP/Notch; Formant Vowel Morph; Comb +/-.");
    }

    page.unisonCaption.setText ("Unison Field: pitch vertically, stereo horizontally. Halos show the configured random "  // 6
                                "range.",
                                juce::dontSendNotification);
    page.unisonCaption.setJustificationType (juce::Justification::centred);
    page.unisonCaption.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    // A scale of 1 stops the label from squeezing the text horizontally to fit.
    page.unisonCaption.setMinimumHorizontalScale (1.0f);
    page.unisonCaption.setColour (juce::Label::textColourId, lookAndFeel.findColour (juce::Label::textColourId));
    container.addAndMakeVisible (page.unisonCaption);
    // Stays hidden until refreshCharacterPageHeader shows it with view 0.
    page.unisonCaption.setVisible (false);
}

// Runs when a model box changes and writes the choice as a parameter value: State Variable has ID
// 4 and is written as 3.
void OrvelAudioProcessorEditor::applyFilterModelChoice (int filter)
{
    const int item = characterPageMembers.choices[(size_t) (6 * filter)].box.getSelectedId();
    // ID 0 means that no list item is selected, as when the box shows Saved model, and ID 1 would
    // be Legacy. Neither is written, so this method cannot set a filter to Legacy.
    if (item <= 1)
        return;
    // Its own named step: never merged into a dial drag or a preset load.
    writeWithUndo ("Change filter model", "filter" + juce::String (filter + 1) + "ModelV2", (float) (item - 1));
    refreshFilterControls();
}

// Shows the parameter in the two model boxes, in place of the attachments removed in setup. The
// boxes are changed without notification, as onChange would write the value back as a new undo
// step.
void OrvelAudioProcessorEditor::refreshCharacterModelBoxes()
{
    auto& state = orvelProcessor.parameterState;
    for (int filter = 0; filter < 2; ++filter)
    {
        auto& box = characterPageMembers.choices[(size_t) (6 * filter)].box;
        // Five items is the list without Legacy. With another count, setup has not refilled the
        // box yet and the IDs used below would not fit.
        if (box.getNumItems() != 5)
            continue;
        const auto* model = state.getRawParameterValue ("filter" + juce::String (filter + 1) + "ModelV2");
        // A missing parameter is treated like Legacy and also shows Saved model.
        const int value = model != nullptr ? (int) model->load() : 0;
        if (value > 0)
        {
            box.setSelectedId (value + 1, juce::dontSendNotification);
        }
        else if (box.getSelectedId() != 0 || box.getText() != "Saved model")
        {
            // Both calls repaint even when nothing changes, and this runs on
            // every resting tick.
            box.setSelectedId (0, juce::dontSendNotification);
            // Comes after the ID is cleared, because clearing the selection empties the text. The
            // words match no list item, so the box remains without a selection.
            box.setText ("Saved model", juce::dontSendNotification);
        }
    }
}

void OrvelAudioProcessorEditor::layoutCharacterPage()
{
    auto& page = characterPageMembers;
    auto& background = pageBackgrounds[3];
    background.setBounds (pageContainers[3].getLocalBounds());
    background.setSections ({
        { { 20, 110, 760, 210 }, "FILTER 1 CHARACTER", "MODEL / DRIVE TOPOLOGY", 0, false },
        { { 820, 110, 760, 210 }, "FILTER 2 CHARACTER", "MODEL / DRIVE TOPOLOGY", 1, false },
        { { 20, 330, 1560, 330 }, "OSCILLATOR WARP", "INDEPENDENT A / B / C / D PHASE-DOMAIN SHAPING", 2, true },
        { { 20, 670, 1560, 220 }, "UNISON CHARACTER", "CURVE / RANDOM DETUNE / RANDOM PAN", 0, false },
    });

    for (int k = 0; k < 3; ++k)
        toneViewButtons[(size_t) k].setBounds (20 + 158 * k, 70, 150, 28);
    // The lab takes the area from y = 110 down, over the cards and controls;
    // refreshCharacterPageHeader shows one or the other.
    if (oscillatorLabPanel != nullptr)
        oscillatorLabPanel->setBounds (20, 110, 1560, 790);
    page.unisonCaption.setBounds (1140, 842, 405, 36);

    auto dial = [&page] (int index, juce::Rectangle<int> cell)
    {
        placeDialCell (page.dials[(size_t) index].slider, page.dials[(size_t) index].title, cell);
    };
    // The same rectangles as the first two sections above; change them together, or the controls
    // drift out of their cards.
    const juce::Rectangle<int> frames[2] { { 20, 110, 760, 210 }, { 820, 110, 760, 210 } };
    for (int filter = 0; filter < 2; ++filter)
    {
        const auto frame = frames[filter];
        // For a width of 760, c is 185 and g is 165. The four boxes of filter 1 start at 38, 223,
        // 408 and 593, and the last ends at 758, inside the card that ends at 780.
        const int c = (frame.getWidth() - 20) / 4;
        const int g = juce::jmax (c - 20, 0);
        for (int k = 0; k < 4; ++k)
        {
            auto& choice = page.choices[(size_t) (6 * filter + k)];
            choice.title.setBounds (frame.getX() + 18 + k * c, frame.getY() + 40, g, 18);
            choice.box.setBounds (frame.getX() + 18 + k * c, frame.getY() + 62, g, 28);
        }
        for (int k = 0; k < 2; ++k)
        {
            auto& choice = page.choices[(size_t) (6 * filter + 4 + k)];
            choice.title.setBounds (frame.getX() + 20 + 138 * k, frame.getY() + 120, 116, 18);
            choice.box.setBounds (frame.getX() + 20 + 138 * k, frame.getY() + 142, 116, 28);
        }
        dial (2 * filter, { frame.getX() + 300, frame.getY() + 112, 200, 86 });
        dial (2 * filter + 1, { frame.getX() + 510, frame.getY() + 112, 200, 86 });
    }
    // Mode and amount of one oscillator share a column: k = 2 places choice 14 and dial 6 at x =
    // 800.
    for (int k = 0; k < 4; ++k)
    {
        placeLabelledControl (page.choices[(size_t) (12 + k)].box, page.choices[(size_t) (12 + k)].title,
                              { 40 + 380 * k, 380, 330, 98 });
        dial (4 + k, { 40 + 380 * k, 478, 125, 160 });
    }
    // The last dial ends at 72 + 720 + 250 = 1042, which leaves room for the caption from 1140.
    for (int i = 0; i < 3; ++i)
        dial (8 + i, { 72 + 360 * i, 716, 250, 155 });
}

void OrvelAudioProcessorEditor::refreshCharacterPageHeader()
{
    // Views 1 and 2 give the page to the oscillator lab: the page's own
    // controls, diagrams and cards make way for it.
    auto& page = characterPageMembers;
    // The clamp keeps the index within the three subtitles.
    const int view = juce::jlimit (0, 2, toneView);
    const bool ownView = view == 0;
    for (auto& dial : page.dials)
    {
        dial.slider.setVisible (ownView);
        dial.title.setVisible (ownView);
    }
    for (auto& choice : page.choices)
    {
        choice.box.setVisible (ownView);
        choice.title.setVisible (ownView);
    }
    page.unisonCaption.setVisible (ownView);
    // The parent check limits this to diagrams placed on this page, and empty entries are skipped.
    for (auto& visual : moduleVisuals)
        if (visual != nullptr && visual->getParentComponent() == &pageContainers[3])
            visual->setVisible (ownView);
    pageBackgrounds[3].setTitle ("TONE / CHARACTER", toneViewSubtitles[view]);
    pageBackgrounds[3].repaint();
    // Layout sets the cards whatever the view, so in views 1 and 2 this has to run after
    // layoutCharacterPage. Nothing in this method restores them; a return to view 0 needs a layout
    // for that.
    if (! ownView)
        pageBackgrounds[3].setSections ({});
    if (oscillatorLabPanel != nullptr)
        oscillatorLabPanel->setVisible (! ownView);
    for (int i = 0; i < 3; ++i)
        toneViewButtons[(size_t) i].setToggleState (i == view, juce::dontSendNotification);
}

// Warp bends a single-cycle wave; the FM Operators engine (4) has none to bend.
void OrvelAudioProcessorEditor::refreshEngineEnabling()
{
    auto& page = characterPageMembers;
    if (page.choices[0].box.getComponentID() != "detail.filter1.model")
        return; // not set up yet

    for (int o = 0; o < 4; ++o)
    {
        const auto engine = orvel::ui::rawParameter (orvelProcessor.parameterState, "osc" + juce::String (o + 1) + "Engine");
        // The engine number is read as a float; a limit halfway between 3 and 4 separates the two
        // without an exact comparison: 3.0 keeps the controls on, 4.0 turns them off.
        const bool enabled = engine < 3.5f;
        auto& mode = page.choices[(size_t) (12 + o)];
        auto& amount = page.dials[(size_t) (4 + o)];
        // The pointers are cast to the common base class because the list needs a single element
        // type.
        for (juce::Component* control : { (juce::Component*) &mode.box, (juce::Component*) &mode.title,
                                          (juce::Component*) &amount.slider, (juce::Component*) &amount.title })
            control->setEnabled (enabled);
    }
}
