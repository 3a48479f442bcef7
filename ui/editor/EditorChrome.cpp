// The header and footer chrome and the side panels it opens.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "services/UpdateService.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/SidePanels.h"

namespace
{
// Entry i gets combo id i + 1 and selects manualScales[i], so both arrays must keep the same order
// and length.
constexpr const char* scaleTexts[] { "75%", "90%", "100%", "125%", "150%" };

// The id is the page index plus one, because a combo box reserves 0 for no selection.
struct PageMenuItem
{
    const char* text;
    int id;
};

// Listed in menu order, not page order. Wavetable is ninth in the list but has id 2, so it opens
// page index 1; entries can be moved freely as long as each keeps its id.
constexpr PageMenuItem pageMenuItems[] { { "Home", 1 },       { "Synth / Voice", 3 },   { "Tone / Character", 7 },
                                         { "Modulation", 4 }, { "FX Rack", 8 },         { "MSEG", 5 },
                                         { "Vector / Routing", 6 }, { "Macros / MIDI", 9 }, { "Wavetable", 2 },
                                         { "ARP / Sequencer", 10 }, { "Output / Finish", 11 } };

// The two false values are written out so that a role set on the button earlier does not linger
// beside the quiet one.
void setQuietChromeRole (juce::Button& button)
{
    auto& properties = button.getProperties();
    properties.set (orvel::ui::properties::quiet, true);
    properties.set (orvel::ui::properties::primaryAction, false);
    properties.set (orvel::ui::properties::destructiveAction, false);
    properties.set (orvel::ui::properties::chromeControl, true);
}
} // namespace

// Null checks let this run before setupChrome has made all the panels. The update notice is not
// among them and stays as it is.
void OrvelAudioProcessorEditor::closePanels()
{
    for (auto* panel : { static_cast<juce::Component*> (performancePanel.get()),
                         static_cast<juce::Component*> (updatesPanel.get()),
                         static_cast<juce::Component*> (diagnosticsPanel.get()),
                         static_cast<juce::Component*> (midiXYPanel.get()) })
        if (panel != nullptr)
            panel->setVisible (false);
}

// A second click on the same button closes its panel, while a click for another panel replaces the
// one that is open.
void OrvelAudioProcessorEditor::togglePanel (juce::Component* panel, bool withFocus)
{
    if (panel == nullptr)
        return;
    // The panels overlap in the middle of the canvas: one at a time, never one over another.
    const bool show = ! panel->isVisible();
    // Hides the requested panel as well, so its visibility has to be read before this call; read
    // afterwards it would be false each time and the panel could never be toggled shut.
    closePanels();
    panel->setVisible (show);
    panel->toFront (withFocus);
}

// Expects the processor, its preset manager and the update service to exist already, since they
// are dereferenced here. Children added later lie above earlier ones, so moving a step can change
// what covers what as well as what is ready when a callback is wired.
void OrvelAudioProcessorEditor::setupChrome()
{
    logoButton.setComponentID ("chrome.logo");                                                           // 1
    logoButton.setTooltip ("Right-click the Orvel logo for a little break.");
    logoButton.onMenuRequested = [this] (const juce::MouseEvent*) { showLogoMenu(); };
    addAndMakeVisible (logoButton);

    presetDisplayButton.getProperties().set (orvel::ui::properties::transparent, true);                   // 2
    presetDisplayButton.getProperties().set ("orvelLiteralText", true);
    presetDisplayButton.setComponentID ("chrome.preset");
    presetDisplayButton.setTooltip ("Browse factory and user presets");
    // Toggles on the drawer's actual visibility, so it stays right when something else has closed
    // the drawer.
    presetDisplayButton.onClick = [this] { showPresetBrowser (! browserDrawer.container.isVisible()); };
    // Copies the handler, so it must follow the assignment above; earlier it would copy an empty
    // function and Browse would do nothing.
    browseButton.onClick = presetDisplayButton.onClick;
    optionsButton.onClick = [this] { showToolsMenu(); };
    optionsButton.setButtonText ("OPTIONS");
    optionsButton.setComponentID ("chrome.options");
    optionsButton.setTooltip ("Tools menu with language, text size, skin, visual feedback, performance and updates");

    // Metering is switched off while the old peaks are dropped and on again once each slot has
    // been zeroed, so the meter does not open on a level left from earlier.
    orvelProcessor.peakMeteringEnabled = false;                                                            // 3
    for (auto& peak : orvelProcessor.outputPeaks)
        peak.exchange (0.0f);
    orvelProcessor.peakMeteringEnabled = true;

    addAndMakeVisible (outputMeter);                                                                       // 4
    addAndMakeVisible (oledDisplay);

    // Made before the notice, whose callback uses this panel.
    updatesPanel = std::make_unique<OrvelUpdatesPanel> (*updateService);                                   // 5
    addChildComponent (*updatesPanel);
    updateNotice = std::make_unique<OrvelUpdateNotice> (*updateService, [this]
    {
        updatesPanel->refresh();
        // Closes and then shows, instead of calling togglePanel, because the notice must leave the
        // panel open even if it was open already.
        closePanels();
        updatesPanel->setVisible (true);
        updatesPanel->toFront (false);
    });
    addChildComponent (*updateNotice);

    updatesButton.setComponentID ("updates.open");                                                         // 6
    updatesButton.setButtonText ("v" + updateService->configuration.currentVersion + " / UPDATES");
    updatesButton.setTooltip ("Update status, release notes and verified installer download");
    updatesButton.onClick = [this]
    {
        // Refreshed before the toggle, so the panel never appears with stale content.
        updatesPanel->refresh();
        togglePanel (updatesPanel.get(), false);
    };
    addAndMakeVisible (updatesButton);

    // Requested only after the panel and the notice, which share this service, have been built.
    updateService->requestCheck (false, true);                                                             // 7

    performancePanel = std::make_unique<OrvelPerformanceOptionsPanel> (orvelProcessor);                    // 8
    addChildComponent (*performancePanel);
    diagnosticsPanel = std::make_unique<OrvelDiagnosticsPanel> (orvelProcessor);
    addChildComponent (*diagnosticsPanel);

    // The diagnostic service is optional; without it the editor opens with no event logged.
    if (orvelProcessor.diagnosticService != nullptr)                                                       // 9
        orvelProcessor.diagnosticService->logEvent (orvel::services::diagnostics::editorOpened,
                                                    orvelProcessor.getInstanceNumber(), 0.0, 0.0);

    midiXYPanel = std::make_unique<OrvelMidiXYPanel> (orvelProcessor);                                    // 10
    addChildComponent (*midiXYPanel);

    performanceButton.setComponentID ("performance.open");                                                 // 11
    performanceButton.setTooltip ("Open Performance / Options: live DSP timing, polyphony, render quality, preset locks and Panic.");
    performanceButton.onClick = [this]
    {
        performancePanel->refreshStats();
        togglePanel (performancePanel.get(), false);
    };
    addAndMakeVisible (performanceButton);
    addAndMakeVisible (presetDisplayButton);
    addAndMakeVisible (browseButton);
    addAndMakeVisible (optionsButton);

    // The cast gives the list a single pointer type, which the loop needs to deduce its element
    // type. Browse is left out and takes role 3 instead.
    for (auto* button : { &presetToolbar.previous, &presetToolbar.next, &presetToolbar.initButton,                 // 12
                          &presetToolbar.saveButton, &optionsButton, &undoButton, &redoButton,
                          static_cast<juce::TextButton*> (&compareButton) })
        setQuietChromeRole (*button);
    orvel::ui::setButtonRole (browseButton, 3);

    masterDial.bind (orvelProcessor.parameterState, "masterGain", "MASTER", "dB", 0);                    // 13
    masterDial.maximumDiameter = 36;
    // Setting the diameter does not lay the dial out again, so resized() is called by hand to
    // apply it.
    masterDial.resized();
    addAndMakeVisible (masterDial);

    for (const auto& item : pageMenuItems)                                                                 // 14
        pageMenu.addItem (item.text, item.id);
    pageMenu.setComponentID ("nav.editors");
    pageMenu.setTitle ("Current page / all editors");
    pageMenu.setTextWhenNothingSelected ("Select page");
    pageMenu.setTooltip ("Current page. Choose any editor from this menu.");
    // Id 0 means no selection and is ignored; Macros / MIDI with id 9 opens page index 8.
    pageMenu.onChange = [this]
    {
        const auto id = pageMenu.getSelectedId();
        if (id > 0)
            showPage (id - 1);
    };
    addChildComponent (pageMenu);

    undoButton.setComponentID ("history.undo");                                                           // 15
    redoButton.setComponentID ("history.redo");
    compareButton.setComponentID ("history.compare");
    compareButton.setTitle ("Compare A and B");
    // The drawer is built further down, which is fine because this runs only on a click.
    // showCreativePresetDrawer then sets the button's toggle state to match.
    compareButton.onClick = [this] { showCreativePresetDrawer (! creativeDrawer.container.isVisible()); };
    addAndMakeVisible (compareButton);
    syncPageNavigation();

    for (int i = 0; i < 5; ++i)                                                                           // 16
        scaleBox.addItem (scaleTexts[i], i + 1);
    scaleBox.addSeparator();
    // Id 100 stays clear of the ids 1 to 5 of the manual scales, and the handler tests for it
    // first.
    scaleBox.addItem ("FIT TO SCREEN", 100);
    scaleBox.setComponentID ("chrome.scale");
    scaleBox.setTooltip ("Choose a manual scale, or FIT TO SCREEN to follow the current monitor's usable area. "
                         "Windows / host DPI is handled separately.");
    // 125% has id 4 and picks manualScales[3]. The clamp keeps the index valid when nothing is
    // selected: id 0 gives -1, which becomes 0.
    scaleBox.onChange = [this]
    {
        const auto id = scaleBox.getSelectedId();
        if (id == 100)
            setFitToScreen (true);
        else
            setUiScale (manualScales[juce::jlimit (0, 4, id - 1)]);
    };
    addAndMakeVisible (scaleBox);

    undoButton.setVisible (true);                                                                          // 17
    redoButton.setVisible (true);

    setupPresetSaveDrawer();                                                                               // 18
    setupPresetBrowserDrawer();                                                                            // 19
    // Adds its container after the chrome controls above, so the open drawer covers them.
    setupCreativePresetDrawer();
    // Runs last, once all three drawers have been set up.
    installPresetSaveDrawerHandlers();                                                                     // 20
}
