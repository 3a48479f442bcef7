// Construction, painting and destruction of the editor.
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/widgets/WakeOnActivity.h"

#include "processor/FxRackCommands.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxPerformancePanel.h"
#include "ui/widgets/OrvelFxTelemetryPanel.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "ui/widgets/OrvelOutputFinishPanel.h"
#include "ui/widgets/SidePanels.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cmath>

namespace
{
// Refresh rates in Hz, indexed by the visual quality 0 to 4; quality 2 gives 30.
constexpr int timerRates[] { 8, 15, 30, 60, 120 };

// In tab index order. The constructor pairs each name with the same entry of its contents array,
// so both must keep one order.
constexpr const char* tabNames[editorPageCount] { "HOME", "WAVETABLE", "SYNTH", "MODULATION", "MSEG", "ROUTING",
                                                  "CHARACTER", "FX", "PERFORMANCE", "ARP / SEQ", "OUTPUT" };
} // namespace

// Builds pages and chrome first, then moves them onto the canvas, and only then applies theme,
// scale, text size and translation, which act on the finished component tree.
OrvelAudioProcessorEditor::OrvelAudioProcessorEditor (OrvelAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), orvelProcessor (owner)
{
    outputMeter.setComponentID ("chrome.outputMeter");
    outputMeter.setTitle ("Stereo output sample peak meter");
    outputMeter.setDescription ("Left and right output after Master. Click to clear overload indicators.");
    outputMeter.setWantsKeyboardFocus (true);
    oledDisplay.setComponentID ("chrome.oled");
    updateService = &orvelProcessor.getUpdateService();

    orvel::ui::initialiseLocalisation();                                                  // 1
    // The change counts are noted now so that later changes can be told by comparison, as
    // resizeToScale() does for the text size.
    languageChangeCount = orvel::ui::getLanguageChangeCount();                            // 2
    textSizeChangeCount = orvel::ui::textSizePreference().changeCounter;
    // Holds the stored value unclamped until applyTheme() limits it, which is why the uses before
    // that clamp it themselves.
    themeShown = orvelProcessor.getUiSkin();                                              // 3
    lookAndFeel.setTheme (orvel::ui::clampThemeIndex (themeShown));
    setLookAndFeel (&lookAndFeel);

    dashboard = std::make_unique<OrvelDashboard> (orvelProcessor, orvel::ui::clampThemeIndex (themeShown)); // 4
    wavetableBrowser = std::make_unique<OrvelWavetableBrowser> (orvelProcessor);         // 5
    msegEditor = std::make_unique<OrvelMsegEditor> (orvelProcessor);                     // 6
    setupPresetToolbar();                                                                 // 7
    outputFinishPanel = std::make_unique<OrvelOutputFinishPanel> (orvelProcessor);       // 8
    setupMainPage();                                                                      // 9, 10
    setupModPage();                                                                       // 11
    setupRoutingPage();
    setupCharacterPage();
    setupFxPage();
    setupPerformancePage();
    setupArpSeqPage();
    createModuleVisuals();                                                                // 12

    oscillatorLabPanel = std::make_unique<OrvelOscillatorLabPanel> (orvelProcessor);     // 13
    // Added hidden. Container 3 is the CHARACTER page, although its tab index is 6.
    pageContainers[3].addChildComponent (*oscillatorLabPanel);

    static constexpr const char* toneIds[] { "tone.view.filters", "tone.view.engines", "tone.view.fm" };
    static constexpr const char* toneTexts[] { "FILTERS / WARP", "OSC ENGINES", "FM OPERATORS" };
    // k doubles as the view number for setCharacterToneView(), so IDs and texts must stay in the
    // order filters, engines, FM.
    for (int k = 0; k < 3; ++k)                                                           // 14
    {
        auto& button = toneViewButtons[(size_t) k];
        button.setComponentID (toneIds[k]);
        button.setButtonText (toneTexts[k]);
        button.onClick = [this, k] { setCharacterToneView (k); };
        pageContainers[3].addAndMakeVisible (button);
    }

    sourceEnginesButton.setComponentID ("synth.sourceEngines");                          // 15
    sourceEnginesButton.setTooltip ("Choose the independent A-D source engines and edit four FM operators on TONE.");
    sourceEnginesButton.onClick = [this]
    {
        setCharacterToneView (1);
        showPage (characterPage);
    };
    pageContainers[0].addAndMakeVisible (sourceEnginesButton);

    refreshCharacterPageHeader();                                                         // 16

    // The tab bar takes no room and stays hidden; pages are changed through the strip and the page
    // menu.
    pageTabs.setTabBarDepth (0);                                                          // 17
    pageTabs.setOutline (0);
    pageTabs.getTabbedButtonBar().setVisible (false);

    const auto tabColour = lookAndFeel.getPalette().getColourSlot (2);                   // 18
    // Maps tab indices to components. The seven containers fill tabs 2, 3 and 5 to 9, so a
    // container index is not a page index.
    const std::array<juce::Component*, editorPageCount> contents {
        dashboard.get(), wavetableBrowser.get(), &pageContainers[0], &pageContainers[1], msegEditor.get(),
        &pageContainers[2], &pageContainers[3], &pageContainers[4], &pageContainers[5], &pageContainers[6],
        outputFinishPanel.get()
    };
    // The final false leaves ownership with the editor's members; with true, pageTabs would delete
    // them as well.
    for (int page = 0; page < editorPageCount; ++page)
        pageTabs.addTab (tabNames[page], tabColour, contents[(size_t) page], false);
    addAndMakeVisible (pageTabs);

    setupChrome();                                                                        // 19
    setupDetailNavigation();                                                              // 20
    setupModulationInteraction();                                                         // 21
    refreshMacroAssignments (true);                                                       // 22
    installHomeLinks();                                                                   // 23-25
    // Moves only the children that exist at this point. A component added straight to the editor
    // later would miss the canvas transform.
    assembleCanvas();                                                                     // 26

    tooltips = std::make_unique<orvel::ui::TooltipsWhilePointerInside> (*this, 550);     // 27
    applyTheme (themeShown);                                                              // 28
    // Sets the editor's size and so runs resized(), which needs every page and control to be
    // built.
    readStoredScale();                                                                    // 29, 30
    // resizeToScale() applies the text size only when its change count has moved, so this call
    // covers the case where it has not.
    orvel::ui::applyTextSize (*this);                                                     // 31
    refreshPresetStatus (false);                                                          // 32
    // Comes after the setup code has filled in its texts, so that those are translated too.
    orvel::ui::translateComponentTree (*this);                                            // 33

    // Quality 0 turns engine telemetry off but still leaves the timer running at 8 Hz.
    const auto quality = orvelProcessor.getUiVisualQuality();                             // 34
    modulationPageMembers.visualQuality = quality;
    orvelProcessor.engine.setTelemetryEnabled (quality > 0);
    startTimerHz (timerRates[juce::jlimit (0, 4, quality)]);                              // 35
    refreshLiveStatus();                                                                  // 36
    wakeOnActivity = std::make_unique<orvel::ui::WakeOnActivity> (orvelProcessor, orvelProcessor.parameterState.state,
                                                                  *this, [this] { wakeFromRest(); });
    windowEventPump = std::make_unique<orvel::platform::WindowEventPump> (*this);
}

// The processor outlives the editor, so whatever was switched on for display has to be switched
// off here. The helpers holding a reference to the editor go first.
OrvelAudioProcessorEditor::~OrvelAudioProcessorEditor()
{
    windowEventPump.reset();
    wakeOnActivity.reset();
    orvel::ui::unregisterBoundControl (this);
    if (orvelProcessor.diagnosticService != nullptr)
        orvelProcessor.diagnosticService->logEvent (orvel::services::diagnostics::editorClosed,
                                                    orvelProcessor.getInstanceNumber(), 0.0, 0.0);
    orvelProcessor.keyboardLatch.setEnabled (false);
    orvel::ui::setMinimumTextSizeIndex (this, 0); // the small window's larger text goes with it
    orvelProcessor.peakMeteringEnabled = false;
    // Cleared so that the next editor does not start from peaks left by this one.
    for (auto& peak : orvelProcessor.outputPeaks)
        peak.exchange (0.0f);
    orvelProcessor.outputMeter.meteringEnabled = false;
    orvelProcessor.monoListening = false;
    orvelProcessor.engine.setTelemetryEnabled (false);
    stopTimer();
    tooltips.reset();
    // The tabs point to components owned by other members, so they are detached while those still
    // exist.
    pageTabs.clearTabs();
    // The look-and-feel is a member too, and must not be in use when it is destroyed.
    setLookAndFeel (nullptr);
}

// With nothing stored, the editor starts at 0.9 and then fits to the screen. A stored scale
// without a fit flag counts as a manual choice; when the flag exists, it decides.
void OrvelAudioProcessorEditor::readStoredScale()
{
    const auto& state = orvelProcessor.parameterState.state;
    const bool hasScale = state.hasProperty ("uiScale");
    // A restored state holds the number as text; text that is no number gives
    // not-a-number, which the scale snapping turns into 0.9.
    auto stored = orvel::readNumberProperty (state.getProperty ("uiScale")).value_or (std::nan (""));
    if (std::isfinite (stored))
        stored = std::clamp (stored, -100.0, 100.0); // beyond float's range before it snaps
    const auto scale = hasScale ? (float) stored : 0.9f;
    // Must be read before setUiScale(), which can write false to this same property.
    const bool fit = state.hasProperty ("uiFitToScreen") ? (bool) state.getProperty ("uiFitToScreen") : ! hasScale;
    // Runs even when the fit follows: if no display area is known, the fit returns early and this
    // scale stays in use.
    setUiScale (scale);
    // A manual scale too large for every step of this screen has switched to the fit already.
    if (fit)
        setFitToScreen (true);
}

// Keeps the stacking order, because children are listed back to front and each is added on top of
// the last.
void OrvelAudioProcessorEditor::assembleCanvas()
{
    // Works on a copy, since moving a child to the canvas removes it from the editor's own list
    // during the loop.
    juce::Array<juce::Component*> children;
    for (auto* child : getChildren())
        children.add (child);

    for (auto* child : children)
    {
        // Panels and drawers that setup left hidden must still be hidden after the move.
        const bool visible = child->isVisible();
        canvas.addChildComponent (child);
        child->setVisible (visible);
    }

    // The canvas itself lets clicks through to the editor below, while its children still receive
    // them.
    canvas.setInterceptsMouseClicks (false, true);
    // Added only after the loop; otherwise the canvas would be in the list and be added to itself.
    addAndMakeVisible (canvas);
}

// The index follows tabNames and is what pageOrder stores. It is -1 while there are no tabs.
int OrvelAudioProcessorEditor::getCurrentPage() const
{
    return pageTabs.getCurrentTabIndex();
}

// Draws the header and footer beneath the canvas children. The positions repeat those in
// layoutChrome(), so moving a control there may need a matching change here.
void OrvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& palette = lookAndFeel.getPalette();
    // Filled before the transform, so the whole window is covered even where rounding the scaled
    // size leaves an edge.
    g.fillAll (palette.getColourSlot (0));
    // The same scale as the canvas, so the numbers below are canvas units too.
    g.addTransform (juce::AffineTransform::scale (currentScale));

    g.setGradientFill (juce::ColourGradient (palette.getColourSlot (1).brighter (0.06f), 0.0f, 0.0f,
                                             palette.getColourSlot (0), 1600.0f, 60.0f, false));
    g.fillRect (0, 0, 1600, 60);

    g.setColour (palette.getColourSlot (5));
    // The last row of the header, directly above pageTabs at y 60.
    g.drawHorizontalLine (59, 0.0f, 1600.0f);
    g.setColour (palette.getColourSlot (6).withAlpha (0.55f));
    // Stands in the gap between the logo, which ends at 202, and the display, which starts at 214.
    g.drawVerticalLine (204, 16.0f, 43.0f);

    // Has the same bounds as presetDisplayButton, which lies over it.
    const juce::Rectangle<float> presetFrame (598.0f, 5.0f, 260.0f, 49.0f);
    g.setColour (palette.getColourSlot (4));
    g.fillRoundedRectangle (presetFrame, 4.0f);
    g.setColour (palette.getColourSlot (5).withAlpha (0.7f));
    g.drawRoundedRectangle (presetFrame, 4.0f, 0.8f);
    g.setColour (palette.getColourSlot (10).withAlpha (0.68f));
    g.fillRoundedRectangle (599.0f, 6.0f, 3.0f, 47.0f, 1.5f);

    // Encloses the master dial and the output meter, and shares the meter's right edge at 1580.
    const juce::Rectangle<float> rightFrame (1338.0f, 5.0f, 242.0f, 49.0f);
    g.setColour (palette.getColourSlot (4).withAlpha (0.48f));
    g.fillRoundedRectangle (rightFrame, 4.0f);
    g.setColour (palette.getColourSlot (5).withAlpha (0.42f));
    g.drawRoundedRectangle (rightFrame, 4.0f, 0.8f);

    // Read on each paint, so a new preset name shows only after a repaint. The text boxes sit 12
    // in from both sides of the preset frame.
    const auto identity = orvelProcessor.presetManager->getCurrentIdentity();
    g.setColour (palette.getColourSlot (7));
    g.setFont (orvel::ui::makeFont (16.0f, juce::Font::bold));
    orvel::ui::drawScaledText (g, identity.name, { 610, 9, 236, 24 }, juce::Justification::centred, 1, 0.72f);

    const auto source = identity.source == OrvelPresetManager::SourceKind::factory ? "Factory"
                        : identity.source == OrvelPresetManager::SourceKind::user  ? "User"
                                                                                   : "Project";
    // Only the source word is translated; the category is shown as stored.
    const auto sourceLine = orvel::ui::translate (source) + "  /  " + identity.category;
    g.setColour (palette.getColourSlot (8));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawScaledText (g, sourceLine, { 610, 32, 236, 15 },
                               orvel::ui::justificationForText (sourceLine, juce::Justification::centred), 1, 0.72f);

    g.setColour (palette.getColourSlot (5));
    // Meets the bottom of the pages, 60 + 915.
    g.drawHorizontalLine (975, 0.0f, 1600.0f);

    g.setColour (palette.getColourSlot (9));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    // Right-aligned to end at 1462, 6 before the scale box.
    orvel::ui::drawLocalisedLine (g, "UI SCALE", { 1370, 977, 92, 20 }, juce::Justification::centredRight);
}
