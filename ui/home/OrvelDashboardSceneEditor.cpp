// The HOME page's performance controls and its scene editor: set-up, refresh,
// painting, capture, mode switch, own XY, clipboard and the options menu.
#include "engine/ModSources.h"
#include "engine/SceneMorph.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/pages/FxNames.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
// Clamps to 0..3 before adding to 'A', so an index of 5 gives D and -1 gives A. The letter is both
// on-screen text and part of parameter ids such as sceneToneC2, so changing it would break the id
// look-ups as well as the labels.
juce::String cornerLetter (int corner)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + std::clamp (corner, 0, 3)));
}

// Out-of-range rows are clamped to the ends of the table, so a stored target number beyond the
// last row reads the last row instead of running off the array.
const SceneTargetInfo& targetRow (int row)
{
    return sceneTargetInfos[(size_t) std::clamp (row, 0, sceneTargetCount - 1)];
}

// Targets with this unit hold their value as a fraction, while the user reads and types 0..100.
// The lane readout callbacks use this test to decide whether to scale by 100.
bool isPercentUnit (int row)
{
    return juce::String (targetRow (row).unit) == "%";
}

// Flag quiet and clear the other role flags.
void setQuiet (juce::Button& button)
{
    orvel::ui::setButtonRole (button, 1);
}

constexpr const char* sceneOpenTip =
    "Show the scene editor in place of modulation. ENV/LFO selection and settings are preserved.";
// Shared by the POWER XY menu and the STARTING POINTS menu.
constexpr const char* startingPointTip =
    "Replace all eight Custom assignments and their four corner values as one undoable edit. FX bypass states stay "
    "unchanged.";
// The order is the bank number used throughout: 0 OSC MIX, 1 TONE, 2 FX, 3 CUSTOM. The menu index
// goes straight to setSceneMode, so the entries cannot be reordered on their own.
constexpr const char* bankNames[] = { "OSC MIX", "TONE", "FX", "CUSTOM" };
// The index has two uses: it is passed to applySceneTemplate when an item is picked, and the
// powerScene metadata value picks the name that the closed box shows. Both depend on this order.
constexpr const char* powerItems[] = { "DARK TO BRIGHT", "ORBIT PITCH", "CLEAN TO DESTROY",
                                       "FILTER JOURNEY", "NEBULA SPACE", "TIGHT TO SPACE" };
// X and Y per corner in A, B, C, D order, with Y growing upwards: A is top left, B top right, C
// bottom left and D bottom right. The curve arithmetic in refreshSceneControls relies on the same
// arrangement.
constexpr float defaultAnchors[4][2] = { { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f } };
} // namespace

namespace orvel::ui
{
// A lane readout entry as a number: blanks trimmed, a decimal comma read as a
// point, leading plus signs dropped; the whole rest must be one finite number.
std::optional<double> parseSceneReadoutEntry (const juce::String& text)
{
    // For example "+3,5" becomes "3.5" and parses as 3.5. A comma is read as a decimal point and
    // not as a thousands mark, so "1,234" gives 1.234. The plus signs have to go because
    // std::from_chars does not accept one.
    auto cleaned = text.trim().replaceCharacter (',', '.');
    while (cleaned.startsWithChar ('+'))
        cleaned = cleaned.substring (1);
    const auto utf8 = cleaned.toStdString();
    if (utf8.empty())
        return std::nullopt;
    double value = 0.0;
    const auto* end = utf8.data() + utf8.size();
    // std::from_chars ignores the locale, so the point works on systems that use a decimal comma,
    // which is why the comma was replaced first.
    const auto [stop, error] = std::from_chars (utf8.data(), end, value, std::chars_format::general);
    // stop must reach the end, so "12 Hz" is refused instead of being read as 12. The finite test
    // is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// The four corner values mirrored inside their own span (never beyond 0..100).
std::array<float, 4> reverseSceneLaneRange (const std::array<float, 4>& corners)
{
    // Worked example: corners 20, 80, 50, 30 have lo 20 and hi 80, so the result is 80, 20, 50,
    // 70. Mirroring a second time brings the original values back, and four equal corners stay as
    // they are because hi + lo - v is v again.
    const float lo = std::min (100.0f, *std::min_element (corners.begin(), corners.end()));
    const float hi = std::max (0.0f, *std::max_element (corners.begin(), corners.end()));
    std::array<float, 4> out {};
    for (size_t i = 0; i < 4; ++i)
        out[i] = hi + lo - corners[i];
    return out;
}
} // namespace orvel::ui

// The width is fixed at 130 and the height follows the panel: a panel 300 high leaves 90 for the
// field. A panel 240 high would leave 30, so the minimum of 45 applies. paintSceneEditor and
// sceneFieldPictureKey both take the field from here.
juce::Rectangle<float> OrvelDashboard::getSceneFieldBounds() const
{
    // Starts below the scene name label (its backdrop reaches 7 above); the bottom stays put.
    const auto s = layout.scenes;
    return { (float) s.getX() + 25.0f, (float) s.getY() + 106.0f, 130.0f, (float) std::max (s.getHeight() - 210, 45) };
}

juce::Rectangle<int> OrvelDashboard::getSceneColumnTextBounds (int column, bool sourceLine) const
{
    // The 196 taken off is 178 for the pad on the left plus 18 at the right edge. A panel 996 wide
    // gives columns of 200 that start 178, 378, 578 and 778 from its left, each with 192 of text
    // and a gap of 8. paintSceneEditor repeats this arithmetic for its bars and boxes, so the two
    // must change together.
    const auto r = layout.scenes;
    const int cw = (r.getWidth() - 196) / 4;
    const int left = r.getX() + 178 + column * cw;
    const auto source = juce::Rectangle<int> (left, r.getBottom() - 60, cw - 8, 16);
    if (sourceLine)
        return source;
    // Under a dial of at most 102, and never down onto the source line.
    return { left, std::min (r.getY() + 198, source.getY() - 18), cw - 8, 18 };
}

// Set-up --------------------------------------------------------------------

void OrvelDashboard::setupHomePerformance()
{
    // The refresh calls come last because refreshSceneControls reads the lanes through the
    // laneValues pointers that setupSceneEditorControls looks up, and writes into the menus it
    // fills.
    setupSoundDna();
    setupSceneEditorControls();
    refreshSceneControls();
    refreshSceneDepthControl();
}

void OrvelDashboard::setupSceneEditorControls()
{
    // Shared by the three buttons that open or close the editor. They capture it by value, since
    // this local is gone by the time a click arrives.
    const auto sectionRefresh = [this]
    {
        refreshModulationSection();
        refreshSceneControls();
        repaint (layout.scenes);
    };

    // Both buttons write the same flag. Each handler keeps its own copy of the showFx entry, so
    // one click handler serves for both values.
    for (auto [button, text, id, showFx] : { std::tuple { &macrosViewButton, "MACROS", "home.performance.macros", false },
                                             std::tuple { &fxViewButton, "FX", "home.performance.fx", true } })
    {
        button->setButtonText (text);
        button->setComponentID (id);
        setQuiet (*button);
        button->onClick = [this, fx = showFx]
        {
            performanceShowsFx = fx;
            refreshSceneDepthControl();
            repaint (layout.performance);
        };
        button->setVisible (true);
    }

    addEffectButton.setButtonText ("+ ADD EFFECT");
    addEffectButton.onClick = [this] { showFxAddMenu(); };

    openScenesButton.setButtonText ("SCENES");
    openScenesButton.setComponentID ("home.scenes.open");
    openScenesButton.setTooltip (sceneOpenTip);
    // The handler just sets the flag. Which controls appear is decided in refreshSceneControls,
    // which reads sceneEditorVisible, so a new editor control needs its visibility set there and
    // not here.
    openScenesButton.onClick = [this, sectionRefresh]
    {
        sceneEditorVisible = true;
        sectionRefresh();
    };
    closeScenesButton.setButtonText ("ENV / LFO");
    closeScenesButton.setComponentID ("home.scenes.close");
    closeScenesButton.onClick = [this, sectionRefresh]
    {
        sceneEditorVisible = false;
        sectionRefresh();
    };
    captureButton.setButtonText ("CAPTURE");
    captureButton.setComponentID ("home.scenes.capture");
    captureButton.setTooltip ("Copy the base patch controls into this corner. Momentary LFO and envelope movement is "
                              "not recorded.");
    captureButton.onClick = [this] { captureScene(); };
    for (auto* button : { &openScenesButton, &closeScenesButton, &captureButton })
        setQuiet (*button);

    sceneBankBox.setComponentID ("home.scenes.bank");
    // Emptied first so that running the set-up again does not list the items twice. Item ids start
    // at 1 because a ComboBox uses id 0 for "nothing selected".
    sceneBankBox.clear (juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        sceneBankBox.addItem (bankNames[i], i + 1);
    sceneBankBox.setTooltip ("OSC MIX: oscillator crossfade. TONE: wavetable, filter and Sculpt. FX: active effects. "
                             "CUSTOM: eight freely assigned parameter lanes. Each mode can remember its own XY and A-D "
                             "points.");
    sceneBankBox.onChange = [this]
    {
        const int i = sceneBankBox.getSelectedItemIndex();
        // Leaves when the change comes from a refresh and not from the user, and when nothing is
        // selected (index -1).
        if (refreshingScenes || i < 0)
            return;
        if (i == 3)
        {
            // With all eight targets Off, CUSTOM would have nothing to control, so the first POWER
            // XY template is applied and the handler ends there. One assigned lane is enough to go
            // the normal way through setSceneMode.
            bool anyTarget = false;
            for (int n = 1; n <= 8; ++n)
                anyTarget = anyTarget || (int) getParameterValue ("sceneCustom" + juce::String (n) + "Target", 0.0f) > 0;
            if (! anyTarget)
            {
                applySceneTemplate (0);
                return;
            }
        }
        // The menu asks for an undo step of its own, so one undo takes the whole mode change back.
        setSceneMode (i, true);
    };

    vectorPowerBox.setComponentID ("home.vector.power");
    vectorPowerBox.clear (juce::dontSendNotification);
    for (int i = 0; i < 6; ++i)
        vectorPowerBox.addItem (powerItems[i], i + 1);
    vectorPowerBox.setTextWhenNothingSelected ("POWER XY");
    vectorPowerBox.setTooltip (startingPointTip);
    vectorPowerBox.onChange = [this]
    {
        // The index is read before the selection is cleared below; afterwards it would be -1.
        const int i = vectorPowerBox.getSelectedItemIndex();
        if (i >= 0)
            applySceneTemplate (i);
        vectorPowerBox.setSelectedId (0, juce::dontSendNotification); // a menu, never a selection
    };
    vectorPowerBox.setVisible (true);

    vectorScenesButton.setButtonText ("SCENES");
    vectorScenesButton.setComponentID ("home.vector.scenes");
    vectorScenesButton.setTooltip (sceneOpenTip);
    orvel::ui::setButtonRole (vectorScenesButton, 1);
    // Unlike the open and close buttons in the editor section, this one toggles, so it works in
    // both states.
    vectorScenesButton.onClick = [this, sectionRefresh]
    {
        sceneEditorVisible = ! sceneEditorVisible;
        sectionRefresh();
    };
    vectorScenesButton.setVisible (true);

    midiXYButton.setButtonText ("MIDI XY");
    midiXYButton.setComponentID ("home.vector.midiXY");
    midiXYButton.setTooltip ("Connect a hardware XY pad: learn X and Y, calibrate range or invert an axis.");
    orvel::ui::setButtonRole (midiXYButton, 1);
    midiXYButton.onClick = [this]
    {
        // The callback is optional; with none installed a click does nothing.
        if (onToggleMidiXY != nullptr)
            onToggleMidiXY();
    };
    midiXYButton.setVisible (true);

    fixedVelocityControl.bind (processor.parameterState, "home.fixedVelocity");
    fixedVelocityControl.setVisible (true);

    // These indices go to applySceneStartingPoint and do not match powerItems: DARK TO BRIGHT is 5
    // here but 0 there. The two lists cannot be exchanged or share an index.
    static constexpr const char* starterItems[] = { "INIT / EMPTY",   "ORBIT PITCH",    "FILTER JOURNEY",
                                                    "NEBULA SPACE",   "COSMIC CHAOS",   "DARK TO BRIGHT",
                                                    "TIGHT TO SPACE", "CLEAN TO DESTROY" };
    starterBox.setComponentID ("home.scenes.starter");
    starterBox.clear (juce::dontSendNotification);
    for (int i = 0; i < 8; ++i)
        starterBox.addItem (starterItems[i], i + 1);
    starterBox.setTextWhenNothingSelected ("STARTING POINTS");
    starterBox.setTooltip (startingPointTip);
    starterBox.onChange = [this]
    {
        const int i = starterBox.getSelectedItemIndex();
        if (i >= 0)
            applySceneStartingPoint (i);
        // Clearing the selection lets the same starting point be picked twice in a row. A ComboBox
        // reports no change when the chosen id is the one it already has.
        starterBox.setSelectedId (0, juce::dontSendNotification);
    };

    ownXYButton.setButtonText ("OWN XY");
    ownXYButton.setComponentID ("home.scenes.ownXY");
    ownXYButton.setTooltip ("Remember a separate base XY for OSC MIX, TONE, FX and CUSTOM. Switch off to use the "
                            "shared Vector X/Y controls.");
    ownXYButton.onClick = [this]
    {
        // A running drag is ended first, because refreshSceneControls does not swap the base XY
        // parameters while a drag is active and the pad would go on editing the old pair.
        endXYDrag();
        processor.parameterState.copyState(); // earlier edits stay out of this step
        if (auto* undo = processor.parameterState.undoManager)
            undo->beginNewTransaction ("Scene XY memory");
        // Passes the opposite of the current state. setSceneOwnXY opens no undo step itself, which
        // is why the transaction is opened above and closed below.
        setSceneOwnXY (getParameterValue ("sceneOwnXY", 0.0f) < 0.5f);
        // Brings the new parameter values into the state tree while the named transaction is still
        // open. If the next transaction began first, the change would be recorded under that one.
        processor.parameterState.copyState();
        if (auto* undo = processor.parameterState.undoManager)
            undo->beginNewTransaction();
        refreshSceneControls();
    };

    resetPointsButton.setButtonText ("RESET POINTS");
    resetPointsButton.setComponentID ("home.scenes.resetPoints");
    resetPointsButton.setTooltip ("Restore A/B/C/D to the four corners in this mode.");
    resetPointsButton.onClick = [this] { resetScenePoints(); };

    goToAButton.setButtonText ("GO TO A");
    goToAButton.setComponentID ("home.scenes.goTo");
    goToAButton.setTooltip ("Move the current mode's base XY exactly to the selected A-D scene point.");
    goToAButton.onClick = [this] { recallScenePoint(); };

    sceneNameLabel.setComponentID ("home.scenes.name");
    sceneNameLabel.setTooltip ("Double-click to rename this scene. Names and colours are saved with the sound.");
    // Not editable on a single click, editable on a double click, and an entry is kept when the
    // focus moves away. The lane readouts choose the opposite in both respects.
    sceneNameLabel.setEditable (false, true, false);
    sceneNameLabel.getProperties().set ("orvelLiteralText", true); // a user's name, never translated
    sceneNameLabel.onTextChange = [this]
    {
        if (refreshingScenes)
            return;
        // The name is trimmed and cut to 18 characters before it is stored. The refresh that
        // follows puts the stored form into the label, which until then still shows the text as
        // typed.
        editSceneNameAndColour ("name", sceneNameLabel.getText().trim().substring (0, 18));
        refreshSceneControls();
    };

    sceneOptionsButton.setButtonText ("SCENE OPTIONS");
    sceneOptionsButton.setComponentID ("home.scenes.options");
    sceneOptionsButton.onClick = [this] { showSceneOptions(); };

    // Lanes are numbered 1..8 in parameter ids and component ids but 0..7 in the arrays, so n and
    // lane differ by one throughout this loop.
    for (int n = 1; n <= 8; ++n)
    {
        const auto lane = (size_t) (n - 1);
        const auto number = juce::String (n);

        // This order fixes the layout of laneValues: 0 is the target, 1 the curve and 2..5 the
        // corners A..D. refreshSceneControls reads them by these positions. Looking the pointers
        // up once here saves building ids and searching for them at each refresh.
        static constexpr const char* laneSuffixes[] = { "Target", "Curve", "A", "B", "C", "D" };
        for (size_t k = 0; k < 6; ++k)
            laneValues[lane][k] = processor.parameterState.getRawParameterValue ("sceneCustom" + number
                                                                                 + laneSuffixes[k]);

        auto& target = laneTargetBoxes[lane];
        target.setComponentID ("home.scenes.target" + number);
        target.clear (juce::dontSendNotification);
        // The item id must stay row + 1, since the refresh renames the FX rows by that id.
        for (int row = 0; row < sceneTargetCount; ++row)
            target.addItem (sceneTargetInfos[(size_t) row].label, row + 1);
        sceneFxNamingKey = {}; // the FX rows are named again at the next refresh
        target.setTooltip ("Choose the parameter this lane controls. Off disables it. Repeated targets use the last "
                           "lane; All OSC Pitch is a relative offset preserving oscillator intervals.");
        laneTargetAttachments[lane].reset(); // unregistered before the new binding
        laneTargetAttachments[lane] = std::make_unique<orvel::ui::ParameterComboBoxAttachment> (
            processor.parameterState, "sceneCustom" + number + "Target", target);

        auto& slider = laneValueSliders[lane];
        slider.setComponentID ("home.scenes.value" + number);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The value bubble appears both while dragging and on hover, where it goes away after 2000
        // ms.
        slider.setPopupDisplayEnabled (true, true, this, 2000);
        slider.parameterState = &processor.parameterState;

        auto& readout = laneReadoutLabels[lane];
        readout.setComponentID ("home.scenes.readout" + number);
        readout.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
        readout.setBorderSize (juce::BorderSize<int> (0));
        // Opens on a single click, and clicking elsewhere discards the entry. An unfinished number
        // is therefore not written to the scene by accident.
        readout.setEditable (true, false, true);
        readout.setTooltip ("Click to enter the selected scene value in Hz, ms, semitones, dB or percent.");
        readout.getProperties().set ("orvelLiteralText", true); // a number and its unit
        readout.onEditorShow = [this, n] { onLaneReadoutEditorShown (n); };
        readout.onTextChange = [this, n] { onLaneReadoutEntered (n); };

        auto& curve = laneCurveBoxes[lane];
        curve.setComponentID ("home.scenes.curve" + number);
        curve.clear (juce::dontSendNotification);
        // The five curves use ids 1..5, one above the stored curve number. "Reverse range" is an
        // action and not a curve, so it gets the separate id 10, which onLaneCurveChanged tests
        // for first.
        static constexpr const char* curveItems[] = { "LIN", "IN", "OUT", "SMTH", "STEP" };
        for (int c = 0; c < 5; ++c)
            curve.addItem (curveItems[c], c + 1);
        curve.addSeparator();
        curve.addItem ("Reverse range", 10);
        curve.setTooltip ("Morph curve: Linear, Ease In, Ease Out, Smooth or Stepped. Reverse range mirrors all four "
                          "corner values within their existing minimum and maximum.");
        curve.onChange = [this, n] { onLaneCurveChanged (n); };

        auto& result = laneResultLabels[lane];
        result.setComponentID ("home.scenes.result" + number);
        result.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
        result.setBorderSize (juce::BorderSize<int> (0));
        result.getProperties().set ("orvelLiteralText", true); // values and units
    }

    for (int k = 0; k < 4; ++k)
    {
        auto& button = cornerButtons[(size_t) k];
        button.setComponentID ("home.scenes.corner" + juce::String (k));
        button.getProperties().set ("orvelLiteralText", true); // letter and the user's scene name
        // Open readout editors are closed before the corner changes. onLaneReadoutEntered writes
        // to whichever corner is selected at that moment, so a number typed for A would otherwise
        // end up in B.
        button.onClick = [this, k]
        {
            closeLaneReadoutEditors();
            selectedSceneCorner = k;
            refreshSceneControls();
            repaint (layout.scenes);
        };
        auto& dial = cornerDials[(size_t) k];
        dial.maximumDiameter = 68;
        // Called by hand so that the dial lays itself out with the new limit even when its bounds
        // do not change.
        dial.resized();
    }

    hintLabel.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    hintLabel.setBorderSize (juce::BorderSize<int> (0));
}

// Refresh -------------------------------------------------------------------

void OrvelDashboard::refreshSceneControls()
{
    // Holds the flag for the whole refresh and restores its earlier value on the way out. Handlers
    // that test it return at once, so showing a stored value cannot be mistaken for a user edit
    // and written back.
    const juce::ScopedValueSetter<bool> guard (refreshingScenes, true);
    const int b = getActiveSceneBank();
    const int s = std::clamp (selectedSceneCorner, 0, 3);
    const auto L = cornerLetter (s);
    const bool shown = sceneEditorVisible;

    // The FX mix targets are named as the chain shows them (row and effect),
    // renamed when the chain or the language changes; the stored choice stays.
    if (const auto key = orvel::ui::fxModTargetNamingKey (processor); key != sceneFxNamingKey)
    {
        sceneFxNamingKey = key;
        for (int row = 0; row < sceneTargetCount; ++row)
        {
            const juce::String id (sceneTargetInfos[(size_t) row].parameterId);
            if (! (id.startsWith ("fxSlot") && id.endsWith ("Mix")))
                continue;
            // For "fxSlot3Mix" the text after the prefix is "3Mix", which reads as 3, and
            // subtracting 1 gives slot 2. Ids count slots from 1, while the encoded destination
            // counts from 0.
            const auto slot = id.fromFirstOccurrenceOf ("fxSlot", false, false).getIntValue() - 1;
            const auto name = orvel::ui::fxModTargetName (
                processor, orvel::FxModDestination::encode (slot, orvel::FxModDestination::mix, 0));
            for (auto& box : laneTargetBoxes)
                box.changeItemText (row + 1, name);
        }
    }

    // Every write below is skipped when the control already shows it, so a
    // tick with nothing changed sets no text, tooltip or colour.
    const auto setLabel = [this] (juce::Label& label, const juce::String& text)
    {
        // A label that is being edited is left alone, otherwise a refresh would replace what the
        // user is typing.
        if (label.isBeingEdited() || label.getText() == text)
            return;
        label.setText (text, juce::dontSendNotification); // a notification would parse it back
        ++sceneControlWriteCount;
    };
    const auto setButtonText = [this] (juce::Button& button, const juce::String& text)
    {
        if (button.getButtonText() == text)
            return;
        button.setButtonText (text);
        ++sceneControlWriteCount;
    };
    const auto setColour = [this] (juce::Component& c, int colourId, juce::Colour colour)
    {
        // Both tests are needed. findColour also returns inherited or default colours, so an equal
        // result does not prove that this component has the colour set for itself.
        if (c.isColourSpecified (colourId) && c.findColour (colourId) == colour)
            return;
        c.setColour (colourId, colour);
        ++sceneControlWriteCount;
    };
    const auto setTip = [this] (juce::SettableTooltipClient& client, const juce::String& tip)
    {
        if (client.getTooltip() == tip)
            return;
        client.setTooltip (tip);
        ++sceneControlWriteCount;
    };

    // 1. MORPH / DEPTH.
    const juce::String depthLabel = b == 0 ? "MORPH" : "DEPTH";
    if (vectorAmountDial.getLabelText() != depthLabel)
    {
        vectorAmountDial.setLabelText (depthLabel);
        ++sceneControlWriteCount;
    }
    // Double-click, or a click with Alt held, returns to 100 in OSC MIX and to 0 in the other
    // modes. This is set again on each refresh because the same dial serves all four modes.
    vectorAmountDial.getSlider().setDoubleClickReturnValue (true, b == 0 ? 100.0 : 0.0, juce::ModifierKeys::altModifier);

    // 2..4. Corner key, bank, POWER XY text.
    const auto key = juce::String (b) + ":" + juce::String (s);
    if (sceneBankBox.getSelectedItemIndex() != b)
        sceneBankBox.setSelectedItemIndex (b, juce::dontSendNotification);
    const auto metadata = sceneMetadata();
    // A missing entry reads as -1 and fails the range test, so the box falls back to its plain
    // caption. The range test also keeps an unexpected stored number from indexing past
    // powerItems.
    const int power = orvel::ui::readSceneMetadataInteger (metadata, "powerScene", -1);
    const juce::String powerText = b == 3 && power >= 0 && power <= 5 ? powerItems[power] : "POWER XY";
    if (vectorPowerBox.getTextWhenNothingSelected() != powerText)
    {
        vectorPowerBox.setTextWhenNothingSelected (powerText);
        ++sceneControlWriteCount;
    }

    // 5. OWN XY and the base parameters the XY fields edit.
    const bool ownXY = getParameterValue ("sceneOwnXY", 0.0f) >= 0.5f;
    ownXYButton.setToggleState (ownXY, juce::dontSendNotification);
    // During a drag the parameters stay as they are, so the movement ends on the pair it started
    // on. Otherwise TONE with OWN XY on edits scenePosition1X and scenePosition1Y, and with it off
    // vectorX and vectorY.
    if (! dragActive)
    {
        const auto prefix = "scenePosition" + juce::String (b);
        baseXParameter = processor.parameterState.getParameter (ownXY ? prefix + "X" : juce::String ("vectorX"));
        baseYParameter = processor.parameterState.getParameter (ownXY ? prefix + "Y" : juce::String ("vectorY"));
    }

    // 6, 7. Buttons around the pad and the name.
    for (auto* c : std::initializer_list<juce::Component*> { &ownXYButton, &resetPointsButton, &goToAButton,
                                                             &sceneNameLabel, &sceneOptionsButton })
        c->setVisible (shown);
    starterBox.setVisible (shown && b == 3);
    setButtonText (goToAButton, orvel::ui::translateWithArguments ("GO TO %1", { L }));
    setLabel (sceneNameLabel, getSceneName (s, metadata));

    // 8. Corner dials: rebound only when the bank or the corner changes.
    if (key != lastSceneCornerKey)
    {
        // The key is also stored in CUSTOM, where nothing is bound. Coming back to another mode
        // then counts as a change, and the dials are bound again.
        lastSceneCornerKey = key;
        if (b < 3)
        {
            static constexpr const char* toneLabels[] = { "WT POS", "CUTOFF", "SCULPT", "DRIVE" };
            static constexpr const char* toneUnits[] = { "%", "Hz", "%", "dB" };
            static constexpr const char* fxLabels[] = { "DRIVE", "DELAY", "REVERB", "CHORUS" };
            static constexpr const char* fxUnits[] = { "dB", "%", "%", "%" };
            static constexpr const char* levels[] = { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" };
            for (int i = 0; i < 4; ++i)
            {
                auto& dial = cornerDials[(size_t) i];
                const int role = i < 2 ? 0 : 1;
                // The OSC MIX dials are the four oscillator levels, so the selected corner makes
                // no difference to them. In TONE and FX the four dials are the four values of the
                // selected corner: with C selected, the second TONE dial edits sceneToneC2.
                if (b == 0)
                    dial.bind (processor.parameterState, levels[i], "LEVEL " + cornerLetter (i), "dB", role);
                else if (b == 1)
                    dial.bind (processor.parameterState, "sceneTone" + L + juce::String (i + 1), toneLabels[i],
                               toneUnits[i], role);
                else
                    dial.bind (processor.parameterState, "sceneFx" + L + juce::String (i + 1), fxLabels[i], fxUnits[i],
                               role);
            }
        }
    }

    // 9. CUSTOM lanes.
    if (b == 3)
    {
        const auto anchors = readSceneAnchors();
        // computeVectorWeights takes the points as one flat row of X and Y pairs: A at 0 and 1, B
        // at 2 and 3, and so on.
        std::array<float, 8> anchorArray {};
        for (size_t c = 0; c < 4; ++c)
        {
            anchorArray[c * 2] = anchors[c].x;
            anchorArray[c * 2 + 1] = anchors[c].y;
        }
        const auto xId = baseXParameter != nullptr ? baseXParameter->paramID : juce::String ("vectorX");
        const auto yId = baseYParameter != nullptr ? baseYParameter->paramID : juce::String ("vectorY");
        // The weights follow the frame value of X and Y and not the stored base, so the lane
        // results track movement. The base value is the fallback passed to frameValue.
        const float ex = (float) frameValue (xId, getParameterValue ("vectorX", 50.0f), false)
                         / 100.0f;
        const float ey = (float) frameValue (yId, getParameterValue ("vectorY", 50.0f), false)
                         / 100.0f;
        // Computed once for all lanes. A lane with a curve reshapes its own copy further down, so
        // this array must stay unchanged inside the loop.
        const auto baseWeights = orvel::computeVectorWeights (ex, ey, anchorArray);
        // Added to the remembered tooltip range, so switching the language makes the text differ
        // and the tooltip is translated again.
        const auto language = "\n" + orvel::ui::getEffectiveLanguage();
        const float amount
            = (float) frameValue ("vectorAmount", getParameterValue ("vectorAmount", 0.0f), false);

        for (int n = 1; n <= 8; ++n)
        {
            const auto lane = (size_t) (n - 1);
            const auto& raw = laneValues[lane];
            // A parameter that was not found has a null pointer and yields the fallback: 0 for
            // target and curve, 50 for a corner.
            const auto read = [&raw] (size_t k, float fallback) { return raw[k] != nullptr ? raw[k]->load() : fallback; };
            // Target 0 means the lane is Off. The other numbers are rows of the target table,
            // clamped so that a stored number past its end stays inside.
            const int t = (int) read (0, 0.0f);
            const int row = std::clamp (t, 0, sceneTargetCount - 1);

            auto& slider = laneValueSliders[lane];
            // Kept as static strings so that a refresh, which runs often, does not build the id
            // again for each lane just to compare it.
            static const juce::String boundIds[8][4] = {
                { "sceneCustom1A", "sceneCustom1B", "sceneCustom1C", "sceneCustom1D" },
                { "sceneCustom2A", "sceneCustom2B", "sceneCustom2C", "sceneCustom2D" },
                { "sceneCustom3A", "sceneCustom3B", "sceneCustom3C", "sceneCustom3D" },
                { "sceneCustom4A", "sceneCustom4B", "sceneCustom4C", "sceneCustom4D" },
                { "sceneCustom5A", "sceneCustom5B", "sceneCustom5C", "sceneCustom5D" },
                { "sceneCustom6A", "sceneCustom6B", "sceneCustom6C", "sceneCustom6D" },
                { "sceneCustom7A", "sceneCustom7B", "sceneCustom7C", "sceneCustom7D" },
                { "sceneCustom8A", "sceneCustom8B", "sceneCustom8C", "sceneCustom8D" },
            };
            const auto& boundId = boundIds[lane][s];
            // The slider's component name records the parameter it is bound to. The attachment is
            // rebuilt only when the selected corner asks for another id, so renaming the slider
            // elsewhere would cause needless rebinding.
            if (slider.getName() != boundId)
            {
                laneValueAttachments[lane].reset(); // leaves the registry first
                slider.setName (boundId);
                laneValueAttachments[lane] = std::make_unique<orvel::ui::ParameterSliderAttachment> (
                    processor.parameterState, boundId, slider);
                ++sceneControlWriteCount;
            }
            // The formatter captures the row, so it has to be replaced when the lane gets another
            // target. updateText is then called because the number may be unchanged while its unit
            // and scale are not.
            if (laneTextTarget[lane] != t)
            {
                laneTextTarget[lane] = t;
                slider.textFromValueFunction = [row] (double v)
                { return OrvelDashboard::formatSceneTargetProportion (row, (float) v / 100.0f); };
                slider.updateText();
            }
            slider.setEnabled (t > 0);

            auto& curveBox = laneCurveBoxes[lane];
            const int curve = (int) read (1, 0.0f);
            // Also puts the box back on the real curve after "Reverse range" was picked, since
            // that item leaves id 10 selected.
            if (curveBox.getSelectedId() != curve + 1)
                curveBox.setSelectedId (curve + 1, juce::dontSendNotification);

            auto w = baseWeights;
            if (curve >= 1 && curve <= 4)
            {
                // The weights are folded back into a position: B + D is the share of the right
                // side and A + B the share of the top. Each share goes through the curve and four
                // weights are rebuilt from the two. If the curve turned 0.5 and 0.5 into 0.25 and
                // 0.25, the result would be A 0.1875, B 0.0625, C 0.5625 and D 0.1875, which still
                // adds up to 1. Curve 0 keeps the weights untouched.
                const float u = orvel::applySceneLaneCurve (curve, w[1] + w[3]);
                const float v = orvel::applySceneLaneCurve (curve, w[0] + w[1]);
                w = { (1.0f - u) * v, u * v, (1.0f - u) * (1.0f - v), u * (1.0f - v) };
            }
            std::array<float, 4> corners {};
            float blend = 0.0f;
            for (int c = 0; c < 4; ++c)
            {
                corners[(size_t) c] = read ((size_t) c + 2, 50.0f);
                // Corners are stored as 0..100 and the blend is a proportion of 0..1. Corners 0,
                // 100, 0, 100 with four equal weights of 0.25 give 0.5.
                blend += corners[(size_t) c] * w[(size_t) c] / 100.0f;
            }

            auto& readout = laneReadoutLabels[lane];
            readout.setEnabled (t > 0);
            // The readout shows the slider's value, which belongs to the selected corner, with
            // that corner's letter in front. It is not the blended value; that one goes into the
            // result label.
            setLabel (readout, t == 0 ? juce::String ("OFF")
                                      : L + " " + formatSceneTargetProportion (row, (float) slider.getValue() / 100.0f));
            setColour (readout, juce::Label::textColourId, palette.getColourSlot (8));

            auto& result = laneResultLabels[lane];
            juce::String resultText;
            if (t > 0)
            {
                const float base = getSceneTargetProportion (t);
                // The amount moves the target from its base towards the blend: base 0.2, blend 0.8
                // and amount 50 give 0.5. Amount 0 leaves the base, and 100 gives the blend.
                const float effective = base + amount * (blend - base) / 100.0f;
                auto baseText = formatSceneTargetProportion (row, base);
                auto effectiveText = formatSceneTargetProportion (row, effective);
                const auto& info = targetRow (row);
                // A target with a parameter of its own shows the real values instead: its setting
                // on the left and its frame value on the right. Rows with an empty id keep the
                // estimate calculated above.
                if (juce::String (info.parameterId).isNotEmpty())
                {
                    const juce::String unit (info.unit);
                    // The formatter expects percent and pan as fractions while these parameters
                    // count in hundredths, so 35 becomes 0.35. Other units pass through unscaled.
                    const float scale = unit == "%" || unit == "pan" ? 0.01f : 1.0f;
                    const float plain = getParameterValue (info.parameterId, 0.0f);
                    const float live = (float) frameValue (info.parameterId, plain, false);
                    baseText = formatSceneTargetValue (row, plain * scale);
                    effectiveText = formatSceneTargetValue (row, live * scale);
                }
                resultText = baseText + " -> " + effectiveText;
                const float lo = std::min (1.0f, *std::min_element (corners.begin(), corners.end()) / 100.0f);
                const float hi = std::max (0.0f, *std::max_element (corners.begin(), corners.end()) / 100.0f);
                // The tooltip is translated again only when its range changes.
                const auto range = formatSceneTargetProportion (row, lo) + "\n" + formatSceneTargetProportion (row, hi);
                // The property remembers the range and language last written to the tooltip. The
                // two ends are joined by a line break, which is also where they are split again
                // for the %1 and %2 arguments.
                if (result.getProperties()["orvelSceneRange"].toString() != range + language)
                {
                    result.getProperties().set ("orvelSceneRange", range + language);
                    setTip (result, orvel::ui::translateWithArguments (
                                        "Base -> effective value. All OSC groups show OSC 1. Corner range: %1 to %2. "
                                        "Set A/B/C/D values to edit this range; use the curve menu to reverse it.",
                                        { range.upToFirstOccurrenceOf ("\n", false, false),
                                          range.fromFirstOccurrenceOf ("\n", false, false) }));
                }
            }
            // A lane that is Off reaches this point with an empty text, which clears the result of
            // its former target.
            setLabel (result, resultText);
            setColour (result, juce::Label::textColourId, palette.getColourSlot (10));
        }
    }

    // 10, 11. Visibility.
    for (size_t lane = 0; lane < 8; ++lane)
        for (auto* c : std::initializer_list<juce::Component*> { &laneTargetBoxes[lane], &laneValueSliders[lane],
                                                                 &laneReadoutLabels[lane], &laneCurveBoxes[lane],
                                                                 &laneResultLabels[lane] })
            c->setVisible (shown && b == 3);
    sceneBankBox.setVisible (true);
    closeScenesButton.setVisible (shown);
    // Hidden in OSC MIX, where captureScene has nothing to copy.
    captureButton.setVisible (shown && b > 0);

    // 12. Hint.
    static constexpr const char* hints[] = {
        "MORPH 0% preserves all four oscillator levels; 100% uses the Vector crossfade.",
        "DEPTH blends A-D: WT position / logarithmic cutoff / Sculpt / drive.",
        "DEPTH blends active FX: distortion / delay / reverb / chorus. Add effects in FX.",
        "8 CUSTOM lanes | Edit the selected A-D scene. Drag points to shape the field; drag empty space to play.",
    };
    hintLabel.setVisible (shown);
    setColour (hintLabel, juce::Label::textColourId, palette.getColourSlot (8));
    setLabel (hintLabel, hints[b]);

    // 13. Corner buttons and dials.
    for (int i = 0; i < 4; ++i)
    {
        auto& button = cornerButtons[(size_t) i];
        setButtonText (button, cornerLetter (i) + " / " + getSceneName (i, metadata));
        // The scene's colour is used for the text of the pressed state, so it shows on the
        // selected corner's button.
        setColour (button, juce::TextButton::textColourOnId, getSceneColour (i, palette.getColourSlot (10), metadata));
        button.setToggleState (i == s, juce::dontSendNotification);
        button.setVisible (shown);
        cornerDials[(size_t) i].setVisible (shown && b < 3);
    }
}

// Lane callbacks ------------------------------------------------------------

void OrvelDashboard::closeLaneReadoutEditors()
{
    // true discards the typed text, so closing an editor this way does not write a value.
    for (auto& label : laneReadoutLabels)
        label.hideEditor (true);
}

void OrvelDashboard::onLaneReadoutEditorShown (int n)
{
    auto& label = laneReadoutLabels[(size_t) (n - 1)];
    // The label shows text such as a corner letter, a number and a unit, which could not be parsed
    // back. The editor is therefore given the bare number in the unit the user sees, and
    // onLaneReadoutEntered does the reverse conversion.
    auto* editor = label.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    const int t = (int) getParameterValue ("sceneCustom" + juce::String (n) + "Target", 0.0f);
    const int row = std::clamp (t, 0, sceneTargetCount - 1);
    double x = orvel::sceneTargetValueFromProportion (row, (float) laneValueSliders[(size_t) (n - 1)].getValue()
                                                               / 100.0f);
    // A stored fraction of 0.35 is offered as 35.00.
    if (isPercentUnit (row))
        x *= 100.0;
    // Limits typing to 24 characters of digits, signs and decimal marks. Both comma and point are
    // let through because parseSceneReadoutEntry accepts either.
    editor->setInputRestrictions (24, "0123456789.,+-");
    // false keeps the editor from announcing this as a change made by the user.
    editor->setText (juce::String (x, 2), false);
    editor->selectAll();
}

void OrvelDashboard::onLaneReadoutEntered (int n)
{
    if (refreshingScenes)
        return;
    auto& label = laneReadoutLabels[(size_t) (n - 1)];
    const auto prefix = "sceneCustom" + juce::String (n);
    const int t = (int) getParameterValue (prefix + "Target", 0.0f);
    // A lane that is Off has no unit or range to convert with, so nothing is written.
    if (t == 0)
        return;
    if (const auto parsed = orvel::ui::parseSceneReadoutEntry (label.getText()))
    {
        double v = *parsed;
        // Undoes the scaling from onLaneReadoutEditorShown: typing 35 for a percent target gives
        // 0.35. That is then normalised to the target's range and stored as 0..100 in the selected
        // corner, for example in sceneCustom3B for lane 3 and corner B.
        if (isPercentUnit (t))
            v /= 100.0;
        const float p = orvel::ui::normaliseSceneTargetValue (t, (float) v);
        {
            // The inner block limits the life of the undo step, so it is over before the repaint
            // and the refresh run.
            orvel::ui::NamedUndoStep step (processor.parameterState, "Custom scene value");
            step.write (prefix + cornerLetter (selectedSceneCorner), 100.0f * p);
        }
        requestRepaint();
    }
    refreshSceneControls(); // restores the readout text after a bad entry
}

void OrvelDashboard::onLaneCurveChanged (int n)
{
    if (refreshingScenes)
        return;
    const int id = laneCurveBoxes[(size_t) (n - 1)].getSelectedId();
    const auto prefix = "sceneCustom" + juce::String (n);
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, "Scene lane curve / direction");
        // Reversing writes only the four corners and leaves the Curve parameter alone. The refresh
        // at the end then shows the stored curve again in place of the action item.
        if (id == 10)
        {
            std::array<float, 4> corners {};
            // All four corners are read before the first write, since the mirror needs the span of
            // the original values.
            for (int c = 0; c < 4; ++c)
                corners[(size_t) c] = getParameterValue (prefix + cornerLetter (c), 50.0f);
            const auto mirrored = orvel::ui::reverseSceneLaneRange (corners);
            for (int c = 0; c < 4; ++c)
                step.write (prefix + cornerLetter (c), mirrored[(size_t) c]);
        }
        else if (id >= 1 && id <= 5)
        {
            // Item ids start at 1 and stored curves at 0, so SMTH with id 4 is stored as 3.
            step.write (prefix + "Curve", (float) (id - 1));
        }
    }
    refreshSceneControls();
    requestRepaint();
}

void OrvelDashboard::resetScenePoints()
{
    const auto bank = juce::String (getActiveSceneBank());
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, "Reset scene points");
        for (int c = 0; c < 4; ++c)
        {
            // The id is made of bank, corner and axis: corner B in TONE is sceneAnchor11X and
            // sceneAnchor11Y, and both become 100. The points of the other modes are not touched.
            step.write ("sceneAnchor" + bank + juce::String (c) + "X", 100.0f * defaultAnchors[c][0]);
            step.write ("sceneAnchor" + bank + juce::String (c) + "Y", 100.0f * defaultAnchors[c][1]);
        }
    }
    requestRepaint();
}

void OrvelDashboard::recallScenePoint()
{
    // Ends a drag that may still be running, so that this move is recorded as a gesture and undo
    // step separate from it.
    endXYDrag();
    const auto point = readSceneAnchors()[(size_t) std::clamp (selectedSceneCorner, 0, 3)];
    beginXYDrag ("Recall scene point");
    // Built after beginXYDrag, so it takes the parameter pointers as they stand for this gesture.
    // A null one is skipped.
    for (const auto& [parameter, coordinate] : { std::pair { dragXParameter, point.x }, std::pair { dragYParameter, point.y } })
        if (parameter != nullptr)
        {
            // Points are held as 0..1, the parameters run 0..100 and the host wants its normalised
            // value, hence two conversions.
            const float target = parameter->convertTo0to1 (100.0f * coordinate);
            // A parameter already at the point is not written, which spares the host a change that
            // moves nothing.
            if (std::abs (target - parameter->getValue()) >= 1.0e-7f)
                parameter->setValueNotifyingHost (target);
        }
    endXYDrag();
    refreshSceneControls();
    requestRepaint();
}

// Capture, mode and own XY --------------------------------------------------

void OrvelDashboard::captureScene()
{
    // What is copied depends on the mode. CUSTOM takes the present value of each assigned target;
    // TONE and FX collect four values in the order of their dials and write them to the selected
    // corner.
    const int b = getActiveSceneBank();
    const auto L = cornerLetter (selectedSceneCorner);
    if (b == 3)
    {
        {
            orvel::ui::NamedUndoStep step (processor.parameterState, "Capture Custom scene");
            for (int n = 1; n <= 8; ++n)
            {
                const auto prefix = "sceneCustom" + juce::String (n);
                const int t = (int) getParameterValue (prefix + "Target", 0.0f);
                // Lanes that are Off keep the corner value they had, so it is still there when a
                // target is chosen later. The proportion of 0..1 is stored as 0..100.
                if (t > 0)
                    step.write (prefix + L, 100.0f * getSceneTargetProportion (t));
            }
        }
        requestRepaint();
        return;
    }
    if (b == 0)
        return; // the OSC MIX corners are the oscillator levels themselves

    std::array<float, 4> values {};
    if (b == 1)
    {
        // The order must match the dial labels WT POS, CUTOFF, SCULPT and DRIVE, because position
        // v is written to sceneTone, the corner letter and v + 1. Sculpt counts as 0 while its
        // mode is off, whatever its amount is set to.
        values = { getParameterValue ("wavetablePosition", 0.0f), getParameterValue ("filterCutoffHz", 18000.0f),
                   getParameterValue ("vectorSculptMode", 0.0f) > 0.5f ? getParameterValue ("vectorSculptAmount", 0.0f)
                                                                       : 0.0f,
                   getParameterValue ("filterDriveDb", 0.0f) };
    }
    else
    {
        // Drive, delay, reverb and chorus, in dial order. These are the final values without rack
        // mode, and with it the fallback for an effect that no enabled slot provides.
        values = { getParameterValue ("fxDistDriveDb", 0.0f), getParameterValue ("fxDelayMix", 0.0f),
                   getParameterValue ("fxReverbMix", 0.0f), getParameterValue ("fxChorusMix", 0.0f) };
        if (getParameterValue ("fxRackMode", 0.0f) >= 0.5f)
        {
            std::array<bool, 4> found {};
            // Walks the chain in its present order, which need not be the order of the slot
            // numbers. Slots count from 0 here and from 1 in the parameter ids.
            for (int position = 0; position < 16; ++position)
            {
                const int slot = processor.getFxChainSlotAt (position);
                const auto slotPrefix = "fxSlot" + juce::String (slot + 1);
                if (getParameterValue (slotPrefix + "Enabled", 0.0f) < 0.5f)
                    continue;
                int kind = -1;
                // Translates the slot type into the index of the value array: type 1 to drive, 4
                // to delay, 5 to reverb and 2 to chorus. Other types have no scene value and are
                // passed over.
                switch (processor.getEffectiveFxSlotType (slot))
                {
                    case 1: kind = 0; break;
                    case 4: kind = 1; break;
                    case 5: kind = 2; break;
                    case 2: kind = 3; break;
                    default: break;
                }
                // The first enabled slot of a kind wins. With two delays in the chain, the later
                // one does not change the captured value.
                if (kind < 0 || found[(size_t) kind])
                    continue;
                found[(size_t) kind] = true;
                values[(size_t) kind] = getParameterValue (slotPrefix + (kind == 0 ? "DistDriveDb" : "Mix"),
                                                           values[(size_t) kind]);
            }
        }
    }
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, "Capture HOME scene");
        for (int v = 0; v < 4; ++v)
            step.write ((b == 1 ? "sceneTone" : "sceneFx") + L + juce::String (v + 1), values[(size_t) v]);
    }
    requestRepaint();
}

// ownTransaction is false for a caller that has opened an undo step already and wants the mode
// change to be part of it. The order below matters: the old mode's depth is stored before
// vectorAmount is replaced by that of the new mode.
void OrvelDashboard::setSceneMode (int mode, bool ownTransaction)
{
    const int b = getActiveSceneBank();
    if (mode == b)
        return;
    const OrvelAudioProcessor::ScopedParameterBatch batch (processor);
    endXYDrag();
    closeLaneReadoutEditors();
    processor.parameterState.copyState(); // earlier edits stay out of this step
    auto* undo = processor.parameterState.undoManager;
    if (ownTransaction && undo != nullptr)
        undo->beginNewTransaction ("Select scene mode");

    // Switching modes turns OWN XY on, so that each mode can keep its own position. This happens
    // before the position writes below, because setSceneOwnXY copies the current XY into all four
    // modes and would overwrite them.
    if (getParameterValue ("sceneOwnXY", 0.0f) < 0.5f)
        setSceneOwnXY (true);
    // Saves the amount under the mode being left. Going from TONE at 40 to FX with a stored 70
    // sets sceneLayerDepth1 to 40 here, and vectorAmount becomes 70 further down.
    setParameterValue ("sceneLayerDepth" + juce::String (b), getParameterValue ("vectorAmount", 0.0f));

    const auto m = juce::String (mode);
    // Prepares TONE or FX when its depth is 0 and its relative flag is not yet set. The XY goes
    // onto corner A's point and the depth to 100, or stays 0 while vector motion is enabled. The
    // flag makes this a single event: a depth later turned down to 0 is respected.
    if ((mode == 1 || mode == 2) && getParameterValue ("sceneLayerDepth" + m, 0.0f) == 0.0f)
    {
        const auto relative = mode == 1 ? "sceneRelativeTone" : "sceneRelativeFx";
        if (getParameterValue (relative, 0.0f) < 0.5f)
        {
            setParameterValue (relative, 1.0f);
            setParameterValue ("scenePosition" + m + "X", getParameterValue ("sceneAnchor" + m + "0X", 0.0f));
            setParameterValue ("scenePosition" + m + "Y", getParameterValue ("sceneAnchor" + m + "0Y", 100.0f));
            setParameterValue ("sceneLayerDepth" + m,
                               getParameterValue ("vectorMotionEnabled", 0.0f) >= 0.5f ? 0.0f : 100.0f);
        }
    }
    setParameterValue ("sceneLayered", 1.0f);
    setParameterValue ("sceneCustomEnabled", mode == 3 ? 1.0f : 0.0f);
    // CUSTOM has a switch of its own, so homeSceneBank keeps the last of the other three modes.
    if (mode < 3)
        setParameterValue ("homeSceneBank", (float) mode);
    setParameterValue ("vectorAmount", getParameterValue ("sceneLayerDepth" + m, 0.0f));

    processor.parameterState.copyState(); // the writes land in this step
    if (ownTransaction && undo != nullptr)
        undo->beginNewTransaction();
    refreshSceneControls();
    refreshSceneDepthControl();
    requestRepaint();
}

void OrvelDashboard::setSceneOwnXY (bool on)
{
    // Nothing is written when the state already matches, so a repeated call cannot overwrite the
    // remembered positions.
    if (on == (getParameterValue ("sceneOwnXY", 0.0f) >= 0.5f))
        return;
    // The position is read before sceneOwnXY changes and then written to the places that the new
    // setting uses, so that the point does not jump. Switching on gives all four modes the same
    // start, and they part as they are moved. The undo step belongs to the caller.
    const float x = getParameterValue ("vectorX", 50.0f);
    const float y = getParameterValue ("vectorY", 50.0f);
    if (on)
    {
        for (int bank = 0; bank < 4; ++bank)
        {
            setParameterValue ("scenePosition" + juce::String (bank) + "X", x);
            setParameterValue ("scenePosition" + juce::String (bank) + "Y", y);
        }
    }
    else
    {
        setParameterValue ("vectorX", x); // the shared ids themselves, not redirected
        setParameterValue ("vectorY", y);
    }
    setParameterValue ("sceneOwnXY", on ? 1.0f : 0.0f);
    requestRepaint();
}

// Clipboard and options -----------------------------------------------------

namespace
{
// Lists the parameters that make up one corner: one level in OSC MIX, four values in TONE or FX
// and eight lanes in CUSTOM. copyScene and pasteScene both walk this list, so its order is what
// ties a clipboard position to a parameter.
juce::StringArray sceneCornerValueIds (int bank, int corner)
{
    const auto L = cornerLetter (corner);
    static constexpr const char* levels[] = { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" };
    juce::StringArray ids;
    if (bank == 0)
        ids.add (levels[std::clamp (corner, 0, 3)]);
    else if (bank == 1 || bank == 2)
        for (int v = 1; v <= 4; ++v)
            ids.add ((bank == 1 ? "sceneTone" : "sceneFx") + L + juce::String (v));
    else
        for (int n = 1; n <= 8; ++n)
            ids.add ("sceneCustom" + juce::String (n) + L);
    return ids;
}
} // namespace

void OrvelDashboard::copyScene()
{
    const int b = getActiveSceneBank();
    const int s = std::clamp (selectedSceneCorner, 0, 3);
    sceneClipboard.bank = b;
    sceneClipboard.name = getSceneName (s);
    // -1 means that no colour was chosen. It is copied as such, so pasting also carries over the
    // use of the theme colour.
    sceneClipboard.colour = orvel::ui::readSceneMetadataInteger (sceneMetadata(), orvel::ui::sceneColourKey (b, s), -1);
    sceneClipboard.point = readSceneAnchors()[(size_t) s];
    const auto ids = sceneCornerValueIds (b, s);
    // A mode with fewer ids leaves the later clipboard entries from an earlier copy in place. They
    // are not read, because pasting needs the same bank and so the same number of ids.
    for (int v = 0; v < ids.size(); ++v)
        sceneClipboard.values[(size_t) v] = getParameterValue (ids[v], 0.0f);
}

bool OrvelDashboard::pasteScene()
{
    const int b = getActiveSceneBank();
    const int s = std::clamp (selectedSceneCorner, 0, 3);
    // The same position means another parameter in another mode, so a scene from a different bank
    // is refused without writing anything.
    if (sceneClipboard.bank != b)
        return false;
    {
        orvel::ui::NamedUndoStep step (processor.parameterState, "Paste scene");
        const auto ids = sceneCornerValueIds (b, s);
        for (int v = 0; v < ids.size(); ++v)
            step.write (ids[v], sceneClipboard.values[(size_t) v]);
        const auto anchor = "sceneAnchor" + juce::String (b) + juce::String (s);
        step.write (anchor + "X", sceneClipboard.point.x * 100.0f);
        step.write (anchor + "Y", sceneClipboard.point.y * 100.0f);
        auto* undo = processor.parameterState.undoManager;
        // Name and colour live in the state tree and not in parameters. Writing them with the undo
        // manager while the step is alive lets them be undone together with the values and the
        // point.
        orvel::ui::writeSceneMetadata (processor.parameterState.state, orvel::ui::sceneNameKey (b, s),
                                       sceneClipboard.name, undo);
        orvel::ui::writeSceneMetadata (processor.parameterState.state, orvel::ui::sceneColourKey (b, s),
                                       sceneClipboard.colour, undo);
    }
    // Tells the host that state outside the parameters has changed, since it would not learn of
    // the name and colour otherwise.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    refreshSceneControls();
    requestRepaint();
    return true;
}

juce::PopupMenu OrvelDashboard::buildSceneOptionsMenu() const
{
    const int b = getActiveSceneBank();
    juce::PopupMenu menu;
    // The result ids are 1 to 3 for the actions and 10 to 15 for the colours.
    // handleSceneOptionsResult decodes exactly these, so both must change together. Pasting is
    // greyed out under the same condition that makes pasteScene refuse.
    menu.addItem (1, orvel::ui::translateWithArguments ("Copy scene %1", { cornerLetter (selectedSceneCorner) }));
    menu.addItem (2, orvel::ui::translate ("Paste values, point, name and colour"), sceneClipboard.bank == b);
    menu.addItem (3, orvel::ui::translate ("Rename scene"));
    menu.addSeparator();
    static constexpr const char* colours[] = { "Cyan", "Blue", "Purple", "Amber", "Pink", "Use theme colour" };
    for (int i = 0; i < 6; ++i)
        menu.addItem (10 + i, orvel::ui::translate (colours[i]));
    return menu;
}

void OrvelDashboard::showSceneOptions()
{
    const int b = getActiveSceneBank();
    const int s = selectedSceneCorner;
    // The menu answers later, so the bank and corner it was opened for are captured and compared
    // on return. The SafePointer turns null if the dashboard is deleted while the menu is open.
    buildSceneOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sceneOptionsButton),
                                           [page = juce::Component::SafePointer<OrvelDashboard> (this), b, s] (int r)
                                           {
                                               if (page != nullptr)
                                                   page->handleSceneOptionsResult (r, b, s);
                                           });
}

void OrvelDashboard::handleSceneOptionsResult (int r, int bank, int corner)
{
    // An answer for a bank or corner no longer selected would land elsewhere.
    if (getActiveSceneBank() != bank || selectedSceneCorner != corner)
        return;
    if (r == 1)
        copyScene();
    else if (r == 2)
        pasteScene();
    else if (r == 3)
        sceneNameLabel.showEditor();
    else if (r >= 10 && r <= 15)
        editSceneNameAndColour ("colour", r == 15 ? -1 : r - 10);
    refreshSceneControls();
    requestRepaint();
}

void OrvelDashboard::editSceneNameAndColour (const juce::String& property, const juce::var& value)
{
    const int b = getActiveSceneBank();
    const int s = std::clamp (selectedSceneCorner, 0, 3);
    // Parameter changes not yet in the tree would otherwise be recorded into
    // this step, and undoing a rename would revert them.
    processor.parameterState.copyState();
    auto* undo = processor.parameterState.undoManager;
    if (undo != nullptr)
        undo->beginNewTransaction ("Scene name / colour");
    // Any property other than "name" is treated as the colour.
    const auto key = property == "name" ? orvel::ui::sceneNameKey (b, s) : orvel::ui::sceneColourKey (b, s);
    orvel::ui::writeSceneMetadata (processor.parameterState.state, key, value, undo);
    if (undo != nullptr)
        undo->beginNewTransaction(); // later writes start a step of their own
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    requestRepaint();
}

// Painting ------------------------------------------------------------------

void OrvelDashboard::paintSceneEditor (juce::Graphics& g)
{
    const auto F = getSceneFieldBounds();
    const auto r = layout.scenes;
    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const int b = getActiveSceneBank();
    // A scene without a chosen colour gets the fallback given here for its corner.
    const std::array<juce::Colour, 4> colours {
        getSceneColour (0, palette.getColourSlot (10)), getSceneColour (1, juce::Colour (0xff46baff)),
        getSceneColour (2, palette.getColourSlot (11)), getSceneColour (3, palette.getColourSlot (12))
    };

    g.setColour (palette.getColourSlot (4));
    // The backdrop reaches 7 beyond the field on all sides, hence a width of 144 for a field of
    // 130.
    g.fillRoundedRectangle (F.getX() - 7.0f, F.getY() - 7.0f, 144.0f, std::max (F.getHeight() + 14.0f, 0.0f), 4.0f);

    g.setColour (palette.getColourSlot (6).withMultipliedAlpha (0.3f));
    // Five lines in each direction, borders included, divide the field into four by four cells.
    for (int k = 0; k <= 4; ++k)
    {
        const float gx = F.getX() + 130.0f * (float) k / 4.0f;
        const float gy = F.getY() + F.getHeight() * (float) k / 4.0f;
        g.drawLine (gx, F.getY(), gx, F.getBottom());
        g.drawLine (F.getX(), gy, F.getX() + 130.0f, gy);
    }

    // Turns a position of 0..1 into pixels and flips the vertical axis: 1 is the top edge and 0
    // the bottom, so A at 0, 1 lands top left.
    const auto map = [&F] (float px, float py) { return juce::Point<float> (F.getX() + 130.0f * px, F.getBottom() - F.getHeight() * py); };
    // Two positions are used from here on. bx and by are the base that the user sets, and ex and
    // ey the frame value with movement included. The lines and the ring follow the base; the
    // corner weights, the bars and the live dot follow the frame value.
    const float bx = getParameterValue ("vectorX", 50.0f) / 100.0f;
    const float by = getParameterValue ("vectorY", 50.0f) / 100.0f;
    const auto xId = baseXParameter != nullptr ? baseXParameter->paramID : juce::String ("vectorX");
    const auto yId = baseYParameter != nullptr ? baseYParameter->paramID : juce::String ("vectorY");
    const float ex = (float) frameValue (xId, bx * 100.0f, false) / 100.0f;
    const float ey = (float) frameValue (yId, by * 100.0f, false) / 100.0f;
    const auto anchors = readSceneAnchors();
    std::array<float, 8> anchorArray {};
    for (size_t c = 0; c < 4; ++c)
    {
        anchorArray[c * 2] = anchors[c].x;
        anchorArray[c * 2 + 1] = anchors[c].y;
    }
    const auto weights = orvel::computeVectorWeights (ex, ey, anchorArray);
    const auto base = map (bx, by);
    const int cw = (w - 196) / 4;

    for (int i = 0; i < 4; ++i)
    {
        const auto ci = colours[(size_t) i];
        const auto P = map (anchors[(size_t) i].x, anchors[(size_t) i].y);
        const float weight = weights[(size_t) i];
        // The line to the base point gets stronger with the corner's share, from 0.3 opacity at no
        // weight to 0.7 at full weight.
        g.setColour (ci.withAlpha (0.3f + 0.4f * weight));
        g.drawLine ({ P, base }, 1.0f);
        g.setColour (palette.getColourSlot (4));
        g.fillEllipse (P.x - 10.0f, P.y - 10.0f, 20.0f, 20.0f);
        g.setColour (ci);
        g.drawEllipse (P.x - 10.0f, P.y - 10.0f, 20.0f, 20.0f, i == selectedSceneCorner ? 2.0f : 1.0f);
        g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
        orvel::ui::drawLocalisedText (g, cornerLetter (i), juce::Rectangle<float> (P.x - 8.0f, P.y - 8.0f, 16.0f, 16.0f).toNearestInt(),
                                      juce::Justification::centred, 1, 0.72f);
        // A bar above each column shows its corner's weight: with columns of 200 the full length
        // is 192, and a weight of 0.5 fills 96.
        const juce::Rectangle<float> bar ((float) (x + 178 + i * cw), (float) (y + 80), (float) (cw - 8), 3.0f);
        g.setColour (ci.withAlpha (0.14f));
        g.fillRoundedRectangle (bar, 1.0f);
        g.setColour (ci);
        g.fillRoundedRectangle (bar.withWidth (weight * (float) (cw - 8)), 1.0f);
    }

    g.setColour (palette.getColourSlot (7));
    g.drawEllipse (base.x - 4.0f, base.y - 4.0f, 8.0f, 8.0f, 1.8f);
    // The live dot is drawn only with live telemetry and at least one sounding voice.
    // sceneFieldPictureKey includes the same condition, so the two must stay alike.
    if (telemetryLive && telemetry.activeVoiceCount > 0)
    {
        const auto live = map (ex, ey);
        g.setColour (palette.getColourSlot (10));
        g.fillEllipse (live.x - 2.5f, live.y - 2.5f, 5.0f, 5.0f);
    }

    if (b == 3)
    {
        // The lanes sit in two rows, so a panel 324 high gives boxes of 95. Their position comes
        // from the target menus, so the frames follow the layout of the controls.
        const int boxH = std::max ((h - 124) / 2 - 5, 0);
        for (int n = 1; n <= 8; ++n)
        {
            const auto t = laneTargetBoxes[(size_t) (n - 1)].getBounds();
            const juce::Rectangle<float> box ((float) (t.getX() - 5), (float) (t.getY() - 5),
                                              (float) std::max (t.getWidth() + 10, 0), (float) boxH);
            g.setColour (palette.getColourSlot (4).withAlpha (0.55f));
            g.fillRoundedRectangle (box, 4.0f);
            // The four colours repeat after lane 4, so lanes 1 and 5 share one. Here they only set
            // the lanes apart and do not stand for corners.
            g.setColour (colours[(size_t) ((n - 1) % 4)].withAlpha (0.32f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
        }
        // The columns below show the four corner dials, which are hidden in CUSTOM. Leaving here
        // also keeps b within the three rows of the units table.
        return;
    }

    static constexpr const char* units[3][4] = { { "dB", "dB", "dB", "dB" },
                                                 { "%", "Hz", "%", "dB" },
                                                 { "dB", "%", "%", "%" } };
    std::array<float, 4> blended {};
    if (b > 0)
        blended = blendSceneValues (b);
    // Hertz is rounded to a whole number, and other units get one decimal.
    const auto number = [] (float v, const juce::String& unit)
    { return unit == "Hz" ? juce::String (juce::roundToInt (v)) : juce::String (v, 1); };
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    for (int i = 0; i < 4; ++i)
    {
        const int left = x + 178 + i * cw;
        g.setColour (palette.getColourSlot (4).withAlpha (0.55f));
        g.fillRoundedRectangle ((float) left, (float) (y + 90), (float) (cw - 8), (float) (h - 132), 4.0f);
        const juce::String unit = units[b][i];
        const float dialValue = (float) cornerDials[(size_t) i].getSlider().getValue();
        g.setColour (palette.getColourSlot (7));
        orvel::ui::drawTranslatedText (g, number (dialValue, unit) + " " + unit, getSceneColumnTextBounds (i, false),
                                       juce::Justification::centred, 1, 0.72f);
        float value = 0.0f;
        juce::String shownUnit = unit;
        if (b == 0)
        {
            // OSC MIX shows the corner's weight as a percentage, since its dials are levels in dB
            // and there is no blended value to show.
            value = weights[(size_t) i] * 100.0f;
            shownUnit = "%";
        }
        else
        {
            value = blended[(size_t) i];
            // These columns come out of blendSceneValues as fractions: wavetable position and
            // Sculpt in TONE, and the three mixes in FX. Cutoff and the drives already have their
            // display unit and must not be scaled.
            const bool percent = b == 1 ? (i == 0 || i == 2) : i > 0;
            if (percent)
                value *= 100.0f;
        }
        g.setColour (colours[(size_t) i]);
        orvel::ui::drawTranslatedText (g, orvel::ui::translateWithArguments (b == 0 ? "SOURCE %1" : "XY %1",
                                                                           { number (value, shownUnit) + " " + shownUnit }),
                                       getSceneColumnTextBounds (i, true), juce::Justification::centred, 1, 0.72f);
    }
}

std::uint64_t OrvelDashboard::sceneFieldPictureKey() const
{
    // What paintSceneEditor draws inside the field: the grid, the corners with
    // their colours, letters and weights, the base and the live point.
    orvel::ui::PictureKey key;
    key.add (getSceneFieldBounds().getSmallestIntegerContainer()).add (theme);
    key.add (orvel::ui::getLanguageChangeCount()).add (orvel::ui::getTextScale());
    for (int i = 0; i < 4; ++i)
        key.add (getSceneColour (i, juce::Colours::transparentBlack));
    const float bx = getParameterValue ("vectorX", 50.0f);
    const float by = getParameterValue ("vectorY", 50.0f);
    const auto xId = baseXParameter != nullptr ? baseXParameter->paramID : juce::String ("vectorX");
    const auto yId = baseYParameter != nullptr ? baseYParameter->paramID : juce::String ("vectorY");
    // Base and frame position are both included because the ring and the live dot are drawn
    // separately. The weights need no entry, since they follow from the frame position and the
    // points.
    key.add (bx).add (by).add (frameValue (xId, bx, false)).add (frameValue (yId, by, false));
    for (const auto& anchor : readSceneAnchors())
        key.add (anchor);
    key.add (selectedSceneCorner).add (telemetryLive && telemetry.activeVoiceCount > 0);
    return key.get();
}
