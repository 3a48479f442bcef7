// The HOME page's controls outside the oscillator strips and filter cards:
// the side-panel switches, macro dials, the ENV / LFO / MSEG section's
// controls, the DODEZE DAZO buttons and the watched parameters, with the
// callbacks they run.
#include "content/OrvelPresetManager.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>

namespace
{
// Indexed by source number, the numbering used throughout these controls: the visibility property
// keys, the loop parameter table, the combo ids and the number handed to selectModulationSource
// all rely on it. ENV 4 is 7 and LFO 3 and LFO 4 are 8 and 9, so a source's kind can't be told
// from a simple range. Reordering this array would put names on the wrong sources and disagree
// with visibility flags already stored in the state.
constexpr const char* sourceNames[] = { "ENV 1", "ENV 2", "ENV 3", "LFO 1", "LFO 2",
                                        "MSEG 1", "MSEG 2", "ENV 4", "LFO 3", "LFO 4" };
// Parallel to sourceNames, one accent role per source number. Roles may repeat: ENV 1 and ENV 4
// share 0, MSEG 2 and LFO 4 share 2.
constexpr int sourceAccents[] = { 0, 4, 5, 1, 3, 6, 2, 0, 7, 2 };
// Source numbers in the order the user reads them: ENV 1 to 4, LFO 1 to 4, MSEG 1 and 2. It has to
// stay a permutation of 0 to 9, because the source box and the add menu are filled from it and a
// number left out could not be chosen there.
constexpr int sourceDisplayOrder[] = { 0, 1, 2, 7, 3, 4, 8, 9, 5, 6 };
// View buttons SURFACE, ORBIT, WAVE, SHAPE, SCOPE, VIZER and the view each shows.
constexpr const char* viewTexts[] = { "SURFACE", "ORBIT", "WAVE", "SHAPE", "SCOPE", "VIZER" };
// Button index and view mode are different numbers: button 1, ORBIT, gives mode 3, and button 2,
// WAVE, gives mode 1. Toggle states and tooltips go by button index, while vectorViewMode holds
// the mode.
constexpr int viewModes[] = { 0, 3, 1, 2, 4, 5 };
// These must match the entries of viewModes for SURFACE and ORBIT, since the visibility rules
// compare vectorViewMode with them.
constexpr int surfaceMode = 0, orbitMode = 3;
constexpr const char* surfaceTexts[] = { "1 / SURFACE", "2 / SOURCE", "3 / OUTPUT" };

// Role 1 written property by property, as the view and atmosphere buttons have it.
void setQuietRole (juce::Button& button)
{
    auto& p = button.getProperties();
    p.set ("quiet", true);
    p.set ("primaryAction", false);
    p.set ("destructiveAction", false);
    p.set ("chromeControl", false);
}

// Shared set-up for the three Vector read-outs. The border is zero so that the text starts right
// at the label's bounds.
void setupVectorLabel (juce::Label& label, const juce::String& id, const juce::String& title,
                       const juce::String& tooltip, juce::Justification justification)
{
    label.setComponentID (id);
    label.setTitle (title);
    label.setTooltip (tooltip);
    label.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setJustificationType (justification);
    label.setVisible (true);
}
} // namespace

void OrvelDashboard::setupSidePanels()
{
    auto& state = processor.parameterState;
    // The old panels are destroyed before the new ones are built. Assigning the result of
    // make_unique alone would construct the new panel first, leaving two alive on the same state
    // for a moment.
    subNoisePanel.reset();
    nebulaPanel.reset();
    subNoisePanel = std::make_unique<OrvelSubNoisePanel> (state);
    nebulaPanel = std::make_unique<OrvelNebulaPanel> (state);

    // addChildComponent does not make the panel visible, so showing it is left to
    // setNebulaVisible.
    addChildComponent (*nebulaPanel);
    nebulaButton.setButtonText ("NEBULA");
    nebulaButton.setComponentID ("home.nebula.toggle");
    nebulaButton.setTooltip ("Granular wavetable cloud. Open controls without changing the sound.");
    orvel::ui::setButtonRole (nebulaButton, 1);
    // This button only opens; a second click does not close the panel, unlike the SUB / NOISE
    // button below.
    nebulaButton.onClick = [this]
    {
        setNebulaVisible (true);
        // JUCE expects a component to be showing when it grabs the keyboard focus, and it may not
        // be if the page itself is hidden. The same test guards each focus change in this method.
        if (nebulaPanel->isShowing())
            nebulaPanel->grabKeyboardFocus();
    };
    // Focus goes back to the button that opens the panel, so a keyboard user is not left on a
    // component that has just been hidden.
    nebulaPanel->onClose = [this]
    {
        setNebulaVisible (false);
        if (nebulaButton.isShowing())
            nebulaButton.grabKeyboardFocus();
    };
    // Lets one panel open the other without going back to the page's buttons. toFront (false)
    // raises Sub / Noise above its siblings without taking focus; focus is then asked for
    // separately, once the panel is known to be showing.
    nebulaPanel->onOpenSubNoise = [this]
    {
        setSubNoiseVisible (true);
        subNoisePanel->toFront (false);
        if (subNoisePanel->isShowing())
            subNoisePanel->grabKeyboardFocus();
    };
    nebulaButton.setVisible (true);

    addChildComponent (*subNoisePanel);
    subNoiseButton.setButtonText ("SUB / NOISE");
    subNoiseButton.setComponentID ("home.subNoise.toggle");
    subNoiseButton.setTooltip ("Show Sub / Noise controls in DODUV ERE. OSC A stays available.");
    orvel::ui::setButtonRole (subNoiseButton, 1);
    // The choice between opening and closing reads the panel's own visibility, not the button's
    // state, so a panel closed through onClose is opened again by the next click.
    subNoiseButton.onClick = [this]
    {
        if (subNoisePanel->isVisible())
        {
            setSubNoiseVisible (false);
            return;
        }
        setSubNoiseVisible (true);
        subNoisePanel->toFront (false);
        if (subNoisePanel->isShowing())
            subNoisePanel->grabKeyboardFocus();
    };
    subNoisePanel->onClose = [this]
    {
        setSubNoiseVisible (false);
        if (subNoiseButton.isShowing())
            subNoiseButton.grabKeyboardFocus();
    };
    subNoisePanel->onOpenNebula = [this]
    {
        setNebulaVisible (true);
        if (nebulaPanel->isShowing())
            nebulaPanel->grabKeyboardFocus();
    };
    subNoiseButton.setVisible (true);
}

// Dial n - 1 is bound to parameter "macro" + n, so performanceDials needs at least eight entries.
// The last bind argument changes every two dials: macros 1 and 2 get 0, 3 and 4 get 1, 5 and 6 get
// 0, 7 and 8 get 1.
void OrvelDashboard::setupMacroDials()
{
    for (int n = 1; n <= 8; ++n)
    {
        auto& dial = performanceDials[(size_t) (n - 1)];
        dial.bind (processor.parameterState, "macro" + juce::String (n), "MACRO " + juce::String (n), "%",
                   ((n - 1) >> 1) & 1);
        dial.badgeNumber = n;
        // Assigning the diameter does not lay the dial out by itself, so resized() is called by
        // hand afterwards. The envelope and LFO dials and the MORPH dial are handled the same way.
        dial.maximumDiameter = 62;
        dial.resized();
        orvel::ui::setDialHelp (dial, "Routing is defined by this preset's modulation matrix; the number does not "
                                      "imply a fixed destination.");
        dial.repaint();
        dial.setVisible (true);
    }
}

// The macro index is zero-based, while the label counts from one. A name that matches the default
// apart from case is replaced by the default, so "macro 1" for index 0 shows as "MACRO 1".
void OrvelDashboard::setMacroDialName (int macro, const juce::String& name)
{
    // An index outside the dial array is ignored, so a caller may pass more names than there are
    // dials.
    if (macro < 0 || macro >= (int) performanceDials.size())
        return;
    // An unnamed macro keeps the page's own "MACRO n" label.
    const auto label = "MACRO " + juce::String (macro + 1);
    performanceDials[(size_t) macro].setLabelText (name.equalsIgnoreCase (label) ? label : name);
}

// Wires the source list and the editors for the selected source. The box, the list rows and the
// add menu all end in selectModulationSource, while the combo boxes and LOOP write parameters of
// whichever source is selected at the time.
void OrvelDashboard::setupModulationControls()
{
    modulationSourceBox.setComponentID ("home.modulation.source");
    // Cleared without notification so that running the set-up again does not fire the onChange
    // left from the previous run.
    modulationSourceBox.clear (juce::dontSendNotification);
    // Item ids are the source number plus one, because JUCE keeps id 0 for "nothing selected". ENV
    // 4 is therefore the fourth row but has id 8, and onChange takes the one off again.
    for (const int p : sourceDisplayOrder)
        modulationSourceBox.addItem (sourceNames[p], p + 1);
    modulationSourceBox.onChange = [this]
    {
        // Changes made while refreshingModulation is set are not user choices and must not select
        // a source. Id 0 means no selection and would otherwise become source -1.
        if (! refreshingModulation && modulationSourceBox.getSelectedId() > 0)
            selectModulationSource (modulationSourceBox.getSelectedId() - 1);
    };
    modulationSourceBox.setTooltip ("Select any of the four envelopes, four LFOs or two MSEGs. The source list "
                                    "scrolls; X hides a shortcut without removing its modulation routes.");
    modulationSourceBox.setVisible (true);

    addSourceButton.setButtonText ("+ ADD SOURCE");
    addSourceButton.setComponentID ("home.modulation.pin");
    addSourceButton.setTooltip ("Restore a hidden modulation source to the list. Audio routes are preserved.");
    addSourceButton.onClick = [this]
    {
        // The menu answers later, possibly after the page has been deleted. The SafePointer then
        // reads as null and the result is dropped, where a captured this would dangle.
        juce::Component::SafePointer<OrvelDashboard> page (this);
        // Built anew on each click, so it lists the sources hidden at that moment.
        buildAddSourceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addSourceButton),
                                            [page] (int result)
                                            {
                                                if (page != nullptr)
                                                    page->handleAddSourceResult (result);
                                            });
    };
    addSourceButton.setVisible (true);

    sourceListViewport.setComponentID ("home.modulation.sourcesViewport");
    sourceListViewport.setScrollBarsShown (true, false);
    sourceListViewport.setScrollBarThickness (8);
    sourceListViewport.setVisible (true);

    auto& tree = processor.parameterState.state;
    for (int p = 0; p < 10; ++p)
    {
        // Visibility is kept in the state tree, and a missing property counts as visible. The key
        // uses the zero-based number while the component ids count from one: source 0 reads
        // uiHomeModVisible0 and its button is homeModSource1.
        sourceVisible[(size_t) p] = (bool) tree.getProperty ("uiHomeModVisible" + juce::String (p), true);
        sourceOrder[(size_t) p] = p;

        auto& source = modulationSourceButtons[(size_t) p];
        source.setComponentID ("homeModSource" + juce::String (p + 1));
        source.setButtonText (sourceNames[p]);
        source.getProperties().set ("accentRole", sourceAccents[p]);
        source.getProperties().set ("sourceRow", true);
        // p is captured by value, since the loop variable is gone by the time of a click.
        source.onClick = [this, p] { selectModulationSource (p); };
        source.setTooltip ("Select this source. Scroll to reveal the remaining envelopes, LFOs and MSEGs.");
        // Rows and their X buttons are children of the scrolled content, not of the page, and are
        // added without being shown.
        sourceListContent.addChildComponent (source);

        auto& hide = sourceHideButtons[(size_t) p];
        hide.setComponentID ("home.modulation.hide" + juce::String (p + 1));
        hide.setButtonText ("X");
        hide.setTooltip ("Hide this shortcut. Its sound and modulation routes remain active. Use + ADD SOURCE to "
                         "restore it.");
        orvel::ui::setButtonRole (hide, 1);
        hide.onClick = [this, p] { hideModulationSource (p); };
        sourceListContent.addChildComponent (hide);
    }

    for (auto& dial : envLfoDials)
    {
        dial.maximumDiameter = 47;
        dial.resized();
        dial.setVisible (true);
    }

    // The lambda keeps a reference to the box, so only boxes that live as long as their own
    // callback, such as the page's members, may be passed. All five boxes share one handler, which
    // tells them apart by address. They start hidden.
    const auto setupBox = [this] (juce::ComboBox& box, const juce::String& id, const juce::StringArray& items,
                                  const juce::String& tooltip)
    {
        box.setComponentID (id);
        box.clear (juce::dontSendNotification);
        box.addItemList (items, 1);
        box.setTooltip (tooltip);
        box.onChange = [this, &box] { onModulationBoxChanged (box); };
        box.setVisible (false);
    };
    // The item order is a contract with onModulationBoxChanged: the first four items become Wave 0
    // to 3 and the last two WaveExtension 1 and 2. A new item in the middle would shift what is
    // written.
    setupBox (modulationWaveBox, "home.modulation.wave",
              { "Sine", "Triangle", "Saw Up", "Square", "Saw Down", "Sample & Hold" },
              "Effective LFO waveform, including extended Saw Down and Sample & Hold.");
    // Also read by position: Off and Note go to Retrigger, Transport goes to a parameter of its
    // own.
    setupBox (modulationRetriggerBox, "home.modulation.retrigger", { "Off", "Note", "Transport" },
              "Effective LFO trigger: Off, Note or Transport.");
    setupBox (modulationRateModeBox, "home.modulation.rateMode", { "Free", "Sync" },
              "Free edits the active Hz rate. Sync edits the tempo division.");
    setupBox (modulationScopeBox, "home.modulation.scope", { "Global", "Poly" }, "SCOPE");
    modulationScopeBox.setTitle ("SCOPE");
    // Starts without items. LFOs and MSEGs read its index differently, so the list has to suit the
    // selected source.
    setupBox (modulationSyncRateBox, "home.modulation.syncRate", {},
              "Active tempo division. Free rate is inactive while Sync is selected.");

    matrixButton.setButtonText ("MATRIX");
    orvel::ui::setButtonRole (matrixButton, 1);
    matrixButton.onClick = [this]
    {
        if (onNavigate)
            onNavigate (2);
    };
    matrixButton.setVisible (true);

    loopButton.setButtonText ("LOOP");
    loopButton.setComponentID ("home.envelope.loop");
    // JUCE flips the toggle before it calls onClick, so onLoopClicked reads the new state from the
    // button.
    loopButton.setClickingTogglesState (true);
    orvel::ui::setButtonRole (loopButton, 1);
    loopButton.setTooltip ("Repeat attack, hold and decay while the key is held. Note-off always starts release.");
    loopButton.onClick = [this] { onLoopClicked(); };
    loopButton.setVisible (true);
}

// Sets up the DODEZE DAZO controls. Stored choices, such as the surface style and the atmosphere
// bits, are read back from the processor so that the buttons start in step with it.
void OrvelDashboard::setupVectorControls()
{
    routingButton.setButtonText ("ROUTING");
    orvel::ui::setButtonRole (routingButton, 1);
    routingButton.setTooltip ("Open oscillator-to-filter routing, cross-modulation and Vector controls.");
    routingButton.onClick = [this]
    {
        if (onNavigate)
            onNavigate (3);
    };
    routingButton.setVisible (true);

    motionButton.setButtonText ("MOTION");
    motionButton.setComponentID ("home.vector.motion");
    motionButton.setTitle ("Vector Motion controls");
    orvel::ui::setButtonRole (motionButton, 1);
    motionButton.setTooltip ("Open Vector Motion controls: enable, shape, rate, depth, phase and retrigger.");
    motionButton.onClick = [this]
    {
        if (onOpenVectorMotion)
            onOpenVectorMotion();
    };
    motionButton.setVisible (true);

    surfaceButton.setButtonText (surfaceTexts[0]);
    surfaceButton.setComponentID ("home.vector.liveTest");
    orvel::ui::setButtonRole (surfaceButton, 1);
    surfaceButton.setTooltip ("Cycle Surface views: 1 wavetable mesh, 2 live source waves, 3 live output after "
                              "filters and FX.");
    surfaceButton.onClick = [this] { cycleSurfaceView(); };
    surfaceButton.setVisible (true);

    // On a repeated call the previous live view is taken out of the child list before it is
    // replaced; on the first call the pointer is null.
    if (surfaceLiveTest != nullptr)
        removeChildComponent (surfaceLiveTest.get());
    surfaceLiveTest = std::make_unique<orvel::ui::SurfaceLiveTest> (processor);
    surfaceLiveTest->setComponentID ("home.vector.liveSurface");
    addChildComponent (*surfaceLiveTest);
    // This property mirrors surfaceViewIndex. cycleSurfaceView and toggleZudovEred write it again
    // whenever they change the index.
    getProperties().set ("surfaceMode", 0);

    zudovEredButton.setButtonText ("ZUDOV ERED");
    zudovEredButton.setComponentID ("home.vector.dreamWave");
    zudovEredButton.setTooltip ("Zudov Ered: flowing reference-inspired terrain shaped by the selected wavetables. "
                                "Click again for the original Surface.");
    orvel::ui::setButtonRole (zudovEredButton, 1);
    // Style 1 counts as on and any other value as off.
    zudovEred = processor.getVectorSurfaceStyle() == 1;
    zudovEredButton.setToggleState (zudovEred, juce::dontSendNotification);
    zudovEredButton.onClick = [this] { toggleZudovEred(); };
    zudovEredButton.setVisible (true);

    vectorBreakPanel.setVisible (false);
    vectorBreakPanel.onClose = [this] { repaint (layout.vectorCore); };

    sculptLabel.setText ("SCULPT", juce::dontSendNotification);
    sculptLabel.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    sculptLabel.setBorderSize (juce::BorderSize<int> (0));
    sculptLabel.setVisible (true);

    sculptModeBox.setComponentID ("home.vector.sculpt.mode");
    sculptModeBox.clear (juce::dontSendNotification);
    sculptModeBox.addItemList ({ "Off", "Sharpen", "Round", "Flatten", "Invert" }, 1);
    sculptModeBox.setTooltip ("Shape the actual A-D oscillator samples. Moving toward a corner increases that "
                              "source's shaping. Invert reverses polarity.");
    sculptModeBox.setVisible (true);
    // The old attachment goes first, so that two are never tied to the same box at once. The items
    // are added before this point so that the new attachment finds its entries in place.
    sculptModeAttachment.reset();
    sculptModeAttachment = std::make_unique<orvel::ui::ParameterComboBoxAttachment> (processor.parameterState,
                                                                                     "vectorSculptMode", sculptModeBox);

    sculptAmountSlider.setComponentID ("home.vector.sculpt.amount");
    sculptAmountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    sculptAmountSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 22);
    sculptAmountSlider.setTextValueSuffix (" %");
    sculptAmountSlider.setTooltip ("Sculpt strength; nearest corner receives the most shaping. Audio changes are "
                                   "smoothed.");
    sculptAmountSlider.setName ("Sculpt amount");
    sculptAmountSlider.setVisible (true);
    // Released before the new one is made, for the same reason as the mode attachment.
    sculptAmountAttachment.reset();
    sculptAmountAttachment = std::make_unique<orvel::ui::ParameterSliderAttachment> (
        processor.parameterState, "vectorSculptAmount", sculptAmountSlider);

    static constexpr const char* atmosphereTexts[] = { "MIST", "HALOS", "PLASMA" };
    static constexpr const char* atmosphereTips[] = { "Soft coloured mist around wave crests",
                                                      "Slow moving light around A-D",
                                                      "Electric tendrils while the Vector cursor moves" };
    // One bit per atmosphere: 1 for MIST, 2 for HALOS, 4 for PLASMA. A mask of 5 lights MIST and
    // PLASMA, and bits above the third are dropped.
    atmosphereMask = processor.getVectorAtmosphere() & 7;
    for (int k = 0; k < 3; ++k)
    {
        auto& button = atmosphereButtons[(size_t) k];
        button.setButtonText (atmosphereTexts[k]);
        button.setComponentID ("home.vector.atmosphere." + juce::String (k));
        button.setTooltip (atmosphereTips[k]);
        button.setToggleState ((atmosphereMask & (1 << k)) != 0, juce::dontSendNotification);
        setQuietRole (button);
        button.onClick = [this, k] { toggleAtmosphere (k); };
        button.setVisible (true);
    }

    static constexpr const char* dragTip =
        "Display mode. Drag the Dodeze Dazo graph to edit the base Vector X/Y audio morph position.";
    // Ordered by button like viewTexts, not by view mode. SURFACE and WAVE share the drag hint.
    static constexpr const char* viewTips[] = {
        dragTip,
        "Orbit view: displays the Vector Motion path and position. Use MOTION above to edit it.",
        dragTip,
        "Combined wavetable shape at the current Vector position. Drag to edit the base X/Y position.",
        "Live output waveform after filters, effects and master gain. Visuals can be disabled in Tools.",
        "Colour organ driven by the output's low, mid and high frequency energy. Visuals can be disabled in Tools.",
    };
    for (int v = 0; v < 6; ++v)
    {
        auto& button = vectorViewButtons[(size_t) v];
        button.setButtonText (viewTexts[v]);
        button.setComponentID ("home.vector.view." + juce::String (viewTexts[v]).toLowerCase());
        setQuietRole (button);
        button.setTooltip (viewTips[v]);
        button.onClick = [this, v] { selectVectorView (v); };
        button.setVisible (true);
    }
    // Lights SURFACE without a notification, so selectVectorView does not run during set-up.
    vectorViewButtons[0].setToggleState (true, juce::dontSendNotification);

    static constexpr const char* baseTip =
        "Base is the stored X/Y position of the selected layer. Orbit follows its applied modulation and Vector "
        "Motion. Polyphonic modulation follows the newest active voice; shared effects follow Global sources. This "
        "is not an audio meter.";
    // The label is made visible here, but refreshSceneDepthControl hides it and the weights label
    // again.
    setupVectorLabel (coordinatesLabel, "home.vector.coordinates", "Vector base and motion position", baseTip,
                      juce::Justification::centredLeft);
    setupVectorLabel (weightsLabel, "home.vector.weights", "Vector source gain preview",
                      "Gain multipliers for the displayed position and Morph, before each oscillator's own level. "
                      "Morph 0% keeps all gains at 1.00; full Morph uses equal-power gains, not percentages that sum "
                      "to 100. The preview excludes per-voice modulation and smoothing.",
                      juce::Justification::centredLeft);
    setupVectorLabel (statusLabel, "home.vector.status", "Global Vector Motion preview", baseTip,
                      juce::Justification::centredRight);

    // MORPH is only the starting label. refreshSceneDepthControl changes it to DEPTH for banks
    // other than 0 and replaces the help text as well.
    vectorAmountDial.bind (processor.parameterState, "vectorAmount", "MORPH", "%", 1);
    vectorAmountDial.maximumDiameter = 38;
    vectorAmountDial.resized();
    orvel::ui::setDialHelp (vectorAmountDial, "0% keeps the independent A/B/C/D mixer. 100% enables the full "
                                              "equal-power Dodeze Dazo crossfade.");
    vectorAmountDial.setVisible (true);
    // Both pointers are cached to avoid repeated lookups by id. The parameters belong to the
    // processor's state, so the page must not delete them, and JUCE returns null for an unknown
    // id.
    baseXParameter = processor.parameterState.getParameter ("vectorX");
    baseYParameter = processor.parameterState.getParameter ("vectorY");

    detailsButton.setButtonText ("DETAILS");
    detailsButton.setComponentID ("home.vector.details");
    detailsButton.setTooltip ("Show or hide Sculpt and optional visual effects.");
    orvel::ui::setButtonRole (detailsButton, 1);
    // Only the flag is flipped here; refreshSceneDepthControl turns it into the visibility of the
    // Sculpt and atmosphere controls and the button's lit state.
    detailsButton.onClick = [this]
    {
        vectorDetailsVisible = ! vectorDetailsVisible;
        refreshSceneDepthControl();
        requestRepaint();
    };
    detailsButton.setVisible (true);
}

void OrvelDashboard::watchCatalogueParameters()
{
    // Both lists are emptied together, so a second call neither watches a parameter twice nor
    // leaves values without their parameters. With no preset manager there is no catalogue and the
    // lists stay empty.
    watchedParameters.clear();
    watchedValues.clear();
    if (processor.presetManager == nullptr)
        return;
    for (const auto& entry : processor.presetManager->catalogue)
        watchParameter (entry.id);
}

// Callbacks.

void OrvelDashboard::setModulationSourceVisible (int source, bool visible)
{
    // The source number is not checked here, so callers must pass 0 to 9. The flag, the stored
    // property and the list layout change together, which keeps the page and the saved state in
    // agreement.
    sourceVisible[(size_t) source] = visible;
    // The null undo manager keeps showing and hiding a row out of the undo history.
    processor.parameterState.state.setProperty ("uiHomeModVisible" + juce::String (source), visible, nullptr);
    layoutModulationSourceList();
}

void OrvelDashboard::hideModulationSource (int source)
{
    // The selection is not touched here, and no route or parameter is written.
    setModulationSourceVisible (source, false);
}

// Ids are offset by one because a JUCE menu reports 0 when it is dismissed; handleAddSourceResult
// undoes the offset.
juce::PopupMenu OrvelDashboard::buildAddSourceMenu() const
{
    juce::PopupMenu menu;
    for (const int p : sourceDisplayOrder)
        if (! sourceVisible[(size_t) p])
            menu.addItem (p + 1, sourceNames[p]);
    return menu;
}

void OrvelDashboard::handleAddSourceResult (int result)
{
    // Covers a dismissed menu, which gives 0, and keeps the array index valid below. A result of 8
    // restores and selects source 7, ENV 4.
    if (result < 1 || result > 10)
        return;
    setModulationSourceVisible (result - 1, true);
    selectModulationSource (result - 1);
}

void OrvelDashboard::onLoopClicked()
{
    // Indexed by source number. LFOs and MSEGs have no loop parameter, so their entries are null
    // and a click writes nothing for them.
    static constexpr const char* loopIds[] = { "ampEnvLoop", "env2Loop", "env3Loop", nullptr, nullptr,
                                               nullptr,      nullptr,    "env4Loop", nullptr, nullptr };
    if (refreshingModulation)
        return;
    if (const char* id = loopIds[std::clamp (selectedModulationSource, 0, 9)])
        setParameterValueAsOwnStep (id, loopButton.getToggleState() ? 1.0f : 0.0f);
}

// Turns a choice in one of the five boxes into parameter writes for the selected source. Some
// lists are spread over a base parameter and an extension parameter: an extension of 0 goes with a
// base choice, and a higher value stands for one of the later items.
void OrvelDashboard::onModulationBoxChanged (juce::ComboBox& box)
{
    if (refreshingModulation)
        return;
    const int p = std::clamp (selectedModulationSource, 0, 9);
    const bool lfo = p == 3 || p == 4 || p == 8 || p == 9;
    const bool mseg = p == 5 || p == 6;
    const int b = box.getSelectedItemIndex();
    // Undoes the gaps in the source numbering: 3 and 4 become lfo1 and lfo2, 8 and 9 become lfo3
    // and lfo4, 5 and 6 become mseg1 and mseg2. For an envelope the result is meaningless, but
    // both branches below return before it is used.
    const auto prefix = lfo ? "lfo" + juce::String (p <= 4 ? p - 2 : p - 5) : "mseg" + juce::String (p - 4);
    // A choice that writes two parameters is still one undo step.
    const auto write = [this] (std::initializer_list<std::pair<juce::String, float>> values)
    {
        {
            // The inner block ends the life of the step object before the repaint is requested.
            orvel::ui::NamedUndoStep step (processor.parameterState, {});
            for (const auto& value : values)
                step.write (value.first, value.second);
        }
        requestRepaint();
    };

    // Handled first because it is the one box here that serves MSEGs as well as LFOs.
    if (&box == &modulationSyncRateBox)
    {
        // An index of -1 means that nothing is selected, which also happens while a list is empty.
        if (b < 0 || ! (lfo || mseg))
            return;
        // An LFO stores the index as it is. An MSEG splits it: index 8 writes SyncRate 8 and
        // SyncExtension 0, index 9 writes SyncExtension 1 and leaves SyncRate alone. Without the
        // zero, an earlier extension would remain beside the new base rate.
        if (lfo)
            write ({ { prefix + "SyncDivision", (float) b } });
        else if (b <= 8)
            write ({ { prefix + "SyncRate", (float) b }, { prefix + "SyncExtension", 0.0f } });
        else
            write ({ { prefix + "SyncExtension", (float) (b - 8) } });
        refreshModulationSection();
        return;
    }
    // The remaining boxes edit LFO parameters only.
    if (! lfo)
        return;
    if (&box == &modulationWaveBox)
    {
        if (b < 0)
            return;
        // Square, index 3, writes Wave 3 and clears the extension; Saw Down, index 4, writes
        // WaveExtension 1, and Sample & Hold writes 2. The base wave keeps its old value in the
        // last two cases.
        if (b <= 3)
            write ({ { prefix + "Wave", (float) b }, { prefix + "WaveExtension", 0.0f } });
        else
            write ({ { prefix + "WaveExtension", (float) (b - 3) } });
    }
    else if (&box == &modulationRetriggerBox)
    {
        if (b < 0)
            return;
        // Off and Note also clear TransportRetrigger, so the transport choice does not linger.
        // Transport leaves the stored Retrigger value as it was.
        if (b <= 1)
            write ({ { prefix + "Retrigger", (float) b }, { prefix + "TransportRetrigger", 0.0f } });
        else
            write ({ { prefix + "TransportRetrigger", 1.0f } });
    }
    else if (&box == &modulationRateModeBox)
    {
        write ({ { prefix + "TempoSync", (float) b } });
    }
    else if (&box == &modulationScopeBox)
    {
        if (b < 0)
            return;
        write ({ { prefix + "Scope", (float) b } });
    }
    refreshModulationSection();
}

void OrvelDashboard::selectVectorView (int button)
{
    const int v = std::clamp (button, 0, 5);
    // Everything below depends on the mode, so it is set first. The live view shows only in
    // SURFACE and only for sub-views 1 and 2, the surface button only in SURFACE, and ZUDOV ERED
    // in SURFACE and ORBIT.
    vectorViewMode = viewModes[v];
    if (surfaceLiveTest != nullptr)
        surfaceLiveTest->setVisible (vectorViewMode == surfaceMode && surfaceViewIndex != 0);
    surfaceButton.setVisible (vectorViewMode == surfaceMode);
    zudovEredButton.setVisible (vectorViewMode == surfaceMode || vectorViewMode == orbitMode);
    // The six buttons act as a radio group by hand: exactly one is lit, and no notification is
    // sent that could run their callbacks.
    for (int j = 0; j < 6; ++j)
        vectorViewButtons[(size_t) j].setToggleState (j == v, juce::dontSendNotification);
    repaint (layout.vectorCore);
}

void OrvelDashboard::cycleSurfaceView()
{
    // Steps 0, 1, 2 and back to 0: mesh, source waves, output.
    surfaceViewIndex = (surfaceViewIndex + 1) % 3;
    getProperties().set ("surfaceMode", surfaceViewIndex);
    surfaceButton.setButtonText (surfaceTexts[surfaceViewIndex]);
    if (surfaceLiveTest != nullptr)
    {
        // Sub-view 1 uses mode 0 and sub-view 2 uses mode 1. Sub-view 0 also passes 1, which does
        // not show because the next line hides the live view.
        surfaceLiveTest->setMode (surfaceViewIndex == 1 ? 0 : 1);
        surfaceLiveTest->setVisible (vectorViewMode == surfaceMode && surfaceViewIndex != 0);
        surfaceLiveTest->repaint();
    }
    repaint (layout.vectorCore);
}

void OrvelDashboard::toggleZudovEred()
{
    // From the live source or output views a click returns to the terrain
    // instead of switching it off.
    const bool on = ! zudovEred || (vectorViewMode != orbitMode && surfaceViewIndex != 0);
    // With the style on and sub-view 2 open in SURFACE, the value stays on and just the sub-view
    // is reset. In ORBIT the sub-view is ignored, so a click there simply flips the style.
    processor.setVectorSurfaceStyle (on ? 1 : 0);
    // Read back from the processor, so the button shows the style that is really stored.
    zudovEred = processor.getVectorSurfaceStyle() == 1;
    // Either outcome ends on the terrain, so the index, the property, the button text and the live
    // view are all reset together.
    surfaceViewIndex = 0;
    getProperties().set ("surfaceMode", 0);
    surfaceButton.setButtonText (surfaceTexts[0]);
    if (surfaceLiveTest != nullptr)
        surfaceLiveTest->setVisible (false);
    zudovEredButton.setToggleState (zudovEred, juce::dontSendNotification);
    // Drops the cached picture, which was drawn for the previous style.
    vectorCoreImage = {};
    repaint (layout.vectorCore);
}

void OrvelDashboard::toggleAtmosphere (int bit)
{
    // Exclusive or flips one bit and leaves the others: a mask of 5 with bit 0 becomes 4, so MIST
    // goes off and PLASMA stays.
    processor.setVectorAtmosphere (processor.getVectorAtmosphere() ^ (1 << std::clamp (bit, 0, 2)));
    repaint (layout.vectorCore);
}

// Brings the visibility, lit states, labels and help of this group in line with the page's flags
// and the active scene bank. Callers change a flag first and then call this, as the DETAILS button
// does.
void OrvelDashboard::refreshSceneDepthControl()
{
    // The light shows whether the nebula amount is above zero, not whether its panel is open.
    nebulaButton.setToggleState (getParameterValue ("nebulaAmount", 0.0f) > 0.0f, juce::dontSendNotification);

    // The macro dials give way to the compact rack while it is shown.
    for (auto& dial : performanceDials)
        dial.setVisible (! performanceShowsFx);
    macrosViewButton.setToggleState (! performanceShowsFx, juce::dontSendNotification);
    fxViewButton.setToggleState (performanceShowsFx, juce::dontSendNotification);
    addEffectButton.setVisible (performanceShowsFx);
    fxRackViewport.setVisible (performanceShowsFx);
    rackOffButton.setVisible (false);
    refreshFxRack();

    detailsButton.setToggleState (vectorDetailsVisible, juce::dontSendNotification);
    sculptLabel.setVisible (vectorDetailsVisible);
    sculptModeBox.setVisible (vectorDetailsVisible);
    sculptAmountSlider.setVisible (vectorDetailsVisible);
    for (auto& button : atmosphereButtons)
        button.setVisible (vectorDetailsVisible);
    // These two stay hidden whether or not the details are open.
    coordinatesLabel.setVisible (false);
    weightsLabel.setVisible (false);

    const int bank = getActiveSceneBank();
    const juce::String label = bank == 0 ? "MORPH" : "DEPTH";
    // Compared first so that an unchanged label is not set again on each refresh.
    if (vectorAmountDial.getLabelText() != label)
        vectorAmountDial.setLabelText (label);
    static constexpr const char* bankNames[] = { "OSC MIX", "TONE", "FX", "CUSTOM" };
    // Indexed by bank like bankNames. The non-empty entries begin with a space because they are
    // appended directly to a finished sentence.
    static constexpr const char* suffixes[] = { "", "", " Shared effects require a Global source.",
                                                " Poly sources affect synth lanes; shared effects follow Global "
                                                "sources." };
    // Keeps the index inside both four-entry tables. Bank 2, for example, gives "FX scene depth.",
    // the shared sentence and then the note on Global sources.
    const int b = std::clamp (bank, 0, 3);
    const juce::String help = b == 0 ? juce::String ("OSC MIX Morph. 0% preserves the independent A-D mixer; 100% "
                                                     "uses the Vector crossfade. Modulation follows this selected "
                                                     "layer.")
                                     : juce::String (bankNames[b])
                                           + " scene depth. Modulation changes this layer's blend of A-D values "
                                             "while preserving the other layers."
                                           + suffixes[b];
    orvel::ui::setDialHelp (vectorAmountDial, help);

    refreshSceneControls();
}
