#pragma once

#include "content/OrvelPresetManager.h"
#include "platform/WindowEventPump.h"
#include "ui/editor/PageNavigation.h"
#include "ui/editor/PresetDrawers.h"
#include "ui/editor/PresetToolbar.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/pages/ArpSeqPage.h"
#include "ui/pages/CharacterPage.h"
#include "ui/pages/FxPage.h"
#include "ui/pages/ModulationInteraction.h"
#include "ui/pages/ModulationPage.h"
#include "ui/pages/ParameterAttachments.h"
#include "ui/pages/PerformancePage.h"
#include "ui/pages/RoutingPage.h"
#include "ui/pages/SynthPage.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/EffectiveValueEngine.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelPageBackground.h"
#include "ui/widgets/TooltipsWhilePointerInside.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class OrvelAudioProcessor;
class OrvelDashboard;
class OrvelWavetableBrowser;
class OrvelMsegEditor;
class OrvelOutputFinishPanel;
class OrvelOscillatorLabPanel;
class OrvelModuleVisual;
class OrvelPerformanceOptionsPanel;
class OrvelDiagnosticsPanel;
class OrvelMidiXYPanel;
class OrvelUpdatesPanel;
class OrvelUpdateNotice;

namespace orvel::services::distribution
{
class UpdateService;
}
namespace orvel::ui
{
class WakeOnActivity;
}

// The plug-in window: one canvas of 1600 x 1000 units shown at a scale, with
// the header and footer chrome, eleven pages as the tabs of a tab component
// whose bar is hidden, the preset drawers and the side panels. Everything is
// built in the constructor and only shown and hidden afterwards.
//
// The shell's methods live in ui/editor/ (one file per area), the pages' in
// ui/pages/ (one file per page, plus the timer). Message thread only.
class OrvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::DragAndDropContainer,
                                  public juce::Timer
{
public:
    explicit OrvelAudioProcessorEditor (OrvelAudioProcessor& processor);
    ~OrvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    void timerCallback() override;

    static constexpr int canvasWidth = 1600;
    static constexpr int canvasHeight = 1000;
    static constexpr float manualScales[5] { 0.75f, 0.9f, 1.0f, 1.25f, 1.5f };

    //==============================================================================
    // Scale and fit-to-screen.
    void setUiScale (float scale);
    void setFitToScreen (bool on);
    void applyFitToScreen();
    float getCurrentScale() const noexcept { return currentScale; }
    bool isFitToScreen() const noexcept { return fitToScreen; }
    // The largest manual scale (index 0..4) whose window, with the frame
    // around it, fits the usable area of the monitor; 4 when no monitor is
    // known, -1 when not even 75 % fits.
    int largestFittingScaleIndex() const;

    // Navigation.
    void showPage (int page);
    void syncPageNavigation();
    void setCharacterToneView (int view);
    int getCurrentPage() const;
    int getCharacterToneView() const noexcept { return toneView; }

    // Theme.
    void applyTheme (int theme);
    void syncTheme();
    int getThemeShown() const noexcept { return themeShown; }

    // Status line.
    void showTransientStatus (const orvel::ui::LocalisedText& message, bool isError);
    void refreshPresetStatus (bool keepTransient);
    void refreshPresetList();

    // Timer and live status.
    void applyVisualQuality();
    void refreshLiveStatus();
    // The timer's rate: the visual quality's while anything moves, the resting
    // one once everything has been still for a second (returns true then).
    bool followRestRate (double now);
    // Back to the visual quality's rate at once (something on the message
    // thread changed or the pointer came in).
    void wakeFromRest();
    void restViews (bool resting);
    void refreshQualityControl();

    // One complete host gesture that writes a real (unnormalised) value,
    // snapped and clamped to the parameter's range; unknown ids do nothing.
    void setParameterValue (const juce::String& parameterId, float value);

    // Drawers and menus (filled by their own work).
    void showPresetBrowser (bool show);
    void showPresetSaveDrawer (bool show);
    void openPresetManageDrawer (const juce::String& presetId);
    void populatePresetSaveDrawer();
    OrvelPresetManager::PresetInfo readPresetSaveDrawer() const;
    void commitPresetSaveDrawer();
    void duplicateManagedPreset();
    std::array<juce::String, 4> getPresetDependencyIds() const;
    void refreshPresetDependencyStatus();
    void repairNextMissingPresetDependency();
    void repairPresetDependenciesFromFolder();
    void showCreativePresetDrawer (bool show);
    void showToolsMenu();
    void showLogoMenu();
    // The menus as they would open now, and what choosing an item does
    // (0 = dismissed); the shown menus hand their result to these.
    juce::PopupMenu buildToolsMenu();
    void handleToolsMenuResult (int id);
    juce::PopupMenu buildLogoMenu();
    void handleLogoMenuResult (int id);
    void stepPreset (int delta);
    void confirmDeleteUserPreset();
    void refreshCompareStatus();
    void runControlledVariation (bool randomize);
    void exportPortablePreset();
    void startPackageExport (std::shared_ptr<juce::XmlElement> document, const juce::File& target, bool replaceExisting);
    void importPortablePreset();
    void refreshPresetBrowserFilterChoices();
    void refreshPresetBrowserList (bool keepRecentOrder);
    void refreshPresetBrowserDetails();
    int getSelectedBrowserPresetIndex() const;
    void loadSelectedBrowserPreset();
    void toggleSelectedBrowserFavorite();

    // MODULATION page: 0 LFO, 1 ENV, 2 MOD MATRIX (clamped).
    void showModulationView (int view);

    // Drag-to-modulate, shared by every page that carries target overlays.
    // Creates or reuses a matrix route as one undo step and reports it.
    void assignModulationRoute (int source, int modDestination, int fxModDestination);
    // Click-to-assign mode.
    void setModulationAssignArmed (bool armed);
    // Brings every overlay's visibility, highlight and tooltip up to date.
    void refreshModulationTargets();
    // Puts an overlay over a control (nothing when it has no parent); false when none was made.
    bool addModulationTargetOverlay (juce::Slider& control, int modDestination, const juce::String& name,
                                     int fxModDestination);
    // The matrix status: also shown in the preset status line for 3 s.
    void showMatrixStatus (const orvel::ui::LocalisedText& message, bool isError);
    // The source chosen in the MOD SOURCE box, 0 for none.
    int selectedModulationSource() const;

    // The canvas that holds every child; its transform carries the scale.
    juce::Component& getCanvas() noexcept { return canvas; }
    juce::TabbedComponent& getPageTabs() noexcept { return pageTabs; }

    // The FX page's selected slot (0..15), as the home page's links ask for it.
    void selectFxSlot (int slot);

private:
    friend struct OrvelEditorTestAccess;

    //==============================================================================
    // Construction steps of other areas.
    void setupPresetToolbar();
    void setupMainPage();
    void addDialControl (juce::Component& page, orvel::ui::ParameterSlider& dial, juce::Label& title,
                         const juce::String& name, const juce::String& suffix);
    static void addChoiceControl (juce::Component& page, juce::ComboBox& box, juce::Label& title,
                                  const juce::String& name, const juce::StringArray& items);
    void bindEnvelopeControls();
    // The LATCH and RELEASE buttons and the keyboard status follow the processor's latch.
    void refreshKeyboardLatchStatus();
    void rebindSynthDial (int dial, const juce::String& parameterId, int modDestination,
                          const juce::String& displayName, bool levelInteraction);
    void refreshRoutingFilter2Response();
    void applyRoutingFilter2Response();
    void applyFilterModelChoice (int filter);
    void refreshCharacterModelBoxes();
    // Flushes the state, opens a named undo step and writes one parameter.
    void writeWithUndo (const juce::String& transactionName, const juce::String& parameterId, float value);
    void setupModPage();
    void setupRoutingPage();
    void setupCharacterPage();
    void setupFxPage();
    void setupPerformancePage();
    void setupArpSeqPage();
    void createModuleVisuals();
    void refreshCharacterPageHeader();
    void setupChrome();
    void setupPresetSaveDrawer();
    void setupPresetBrowserDrawer();
    void setupCreativePresetDrawer();
    void installPresetSaveDrawerHandlers();
    void setupDetailNavigation();
    void setupModulationInteraction();
    void refreshMacroAssignments (bool rebuildRouteList);
    void assembleCanvas();
    void readStoredScale();

    // Layout.
    static void placeDialCell (juce::Component& dial, juce::Component& label, juce::Rectangle<int> cell);
    static void placeLabelledControl (juce::Component& control, juce::Component& label, juce::Rectangle<int> cell);
    void layoutChrome();
    void layoutDrawers();
    void layoutPresetBrowserDrawer();
    void layoutPresetSaveDrawer();
    void layoutCreativePresetDrawer();
    void layoutSynthPage();
    void layoutModulationPage();
    void layoutRoutingPage();
    void layoutCharacterPage();
    void layoutFxPage();
    void layoutPerformancePage();
    void layoutArpSeqPage();
    void layoutModuleVisuals();
    void layoutModulationOverlays();
    void refreshMacroEditMode();
    void refreshSequencerStepDetails();
    void refreshPatternBankStatus();

    // Scale.
    void applyFitScale (float scale);
    void resizeToScale();
    void refreshScaleSteps();

    // Navigation.
    void stepDetailPage (int delta);
    void closeDrawers();

    // Theme.
    void applyDrawerPlaceholders (juce::Colour placeholderColour);
    void refreshPresetBrowserCaptions();
    void resetPresetBrowserFilters();
    void selectBrowserRow (int row);
    void closePresetSaveDrawer();

    // Heavy refreshes of the timer.
    void runHeavyPass (double now);
    void refreshUpdateStatus();
    void triggerUpdateNotice (double now);
    void refreshMacroLearnStatus();
    void refreshLfoRateControls();
    void refreshMatrixRows();
    void refreshModulationRanges();
    void refreshMatrixRouteStatus();
    void refreshFxRack();
    void refreshFilterControls();
    void bindOscillatorControls();
    void refreshFxMeters();
    // The FX page.
    void showFxRackStatus (const orvel::ui::LocalisedText& message, bool isError);
    int selectedFxChainPosition() const;
    void toggleFxSlotPower (int slot);
    void refreshFxSlotEditor();
    void refreshFxSyncControls();
    void unbindFxSlotEditor();
    void hideFxSlotEditor();
    int fxSlotModeValue (int slot, int type) const;
    void bindFxSlotChoice (PageChoice& control, ComboSlot& attachment, const juce::String& label,
                           const juce::StringArray& items, const juce::String& field, const juce::String& tooltip);
    void bindFxSlotControl (int dial, const juce::String& label, const juce::String& suffix, const juce::String& field);
    void showFxAddEffectMenu();
    void addFxEffectFromMenu (int menuResult);
    void showFxReplaceMenu (int slot);
    void replaceFxSlotFromMenu (int slot, int menuResult);
    void moveFxSlot (int slot, int newPosition);
    void dropFxSlotRow (int draggedSlot, int targetSlot, bool insertAfter);
    void refreshRoutingEnabling();
    void refreshEngineEnabling();

    void togglePanel (juce::Component* panel, bool withFocus);
    void closePanels();

    // The home page's links (ui/editor/HomeLinks.cpp).
    void installHomeLinks();
    void selectPageFromMenu (int itemId);
    void openOscillatorFromHome (int oscillator);
    // MODULATION page.
    void setupModulationViews();
    void createModulationVisuals();
    // Each is one named undo step; a position below 0 writes nothing.
    void applyLfoWaveChoice (int lfo, int position);
    void applyLfoTriggerChoice (int lfo, int position);
    void writeLfoRate (int lfo);
    void handleModulationDropOnControl (juce::Slider& control, int source, int modDestination, int fxModDestination);
    // PERFORMANCE page.
    juce::Colour getMacroDisplayColour (int colourIndex) const;
    // A macro edit is one named undo step: the state is flushed, the step
    // opened, and after the writes closed again.
    void beginMacroEdit (const juce::String& transactionName);
    void endMacroEdit();
    void refreshMacroRouteList();
    void applyMacroRouteRange();
    void setMacroRouteCurve (int curveType);
    void clearMacroRoutes (bool confirmed);
    void tickMacroClearCountdown();
    // FX page overlays: the rows' levels and the slot editor's dials, whose
    // targets follow the selected slot and its effect type.
    void addFxModulationOverlays();
    void retargetFxSlotEditorOverlays();
    // Gives the overlays over a control that was rebound its new code and name.
    void retargetModulationOverlays (const juce::Slider& control, int modDestination, const juce::String& displayName);
    bool fxSlotEditorOverlayShows (const OrvelModulationTargetOverlay& overlay) const;
    void addHomeModulationOverlays();
    void refreshLfoModDestinations();
    // MOD MATRIX view.
    void setupMatrixView();
    void layoutMatrixView();
    std::vector<int> collectVisibleMatrixRoutes() const;
    void revealMatrixRoute (int route, bool showMatrixView);
    // Each is one undo step.
    void pasteMatrixRoute (int route, const MatrixRouteSnapshot& snapshot);
    void removeMatrixRoute (int route);
    void showMatrixRouteMenu (int row);
    void handleModRouteClipboardAction (int route, int item);
    void changeMatrixDestination (int row);
    bool isMatrixRowEditing() const;
    int visibleMatrixRouteAt (int row) const;
    int findFirstEmptyMatrixRoute (int skip) const;

    //==============================================================================
    // Members in the order they are built; the destructor releases them in reverse.
    OrvelAudioProcessor& orvelProcessor;
    orvel::ui::EffectiveValueEngine effectiveValues { orvelProcessor };
    juce::Component canvas;
    float currentScale = 0.9f;
    bool fitToScreen = false;
    double lastFitCheckMs = 0.0;
    OrvelLookAndFeel lookAndFeel;
    int languageChangeCount = 0;
    int textSizeChangeCount = 0;
    std::array<std::unique_ptr<OrvelModuleVisual>, 19> moduleVisuals;
    // The SYNTH page's envelope diagram, which follows the envelope shown there.
    static constexpr size_t synthEnvelopeVisualSlot = 15;
    std::unique_ptr<orvel::ui::TooltipsWhilePointerInside> tooltips;
    OrvelLogoButton logoButton;
    juce::TextButton presetDisplayButton;
    juce::TextButton browseButton { "BROWSE" };
    juce::TextButton optionsButton { "..." };
    juce::TextButton performanceButton { "DSP / VOICES" };
    std::unique_ptr<OrvelPerformanceOptionsPanel> performancePanel;
    std::unique_ptr<OrvelDiagnosticsPanel> diagnosticsPanel;
    std::unique_ptr<OrvelMidiXYPanel> midiXYPanel;
    orvel::services::distribution::UpdateService* updateService = nullptr;
    std::unique_ptr<OrvelUpdatesPanel> updatesPanel;
    std::unique_ptr<OrvelUpdateNotice> updateNotice;
    juce::TextButton updatesButton;
    juce::TextButton compareButton { "A/B" };
    juce::ComboBox pageMenu;
    juce::ComboBox scaleBox;
    OrvelDial masterDial;
    OrvelStereoOutputMeter outputMeter;
    OrvelOledDisplay oledDisplay;
    PresetSaveDrawerMembers saveDrawer;
    std::unique_ptr<OrvelDashboard> dashboard;
    std::unique_ptr<OrvelWavetableBrowser> wavetableBrowser;
    std::unique_ptr<OrvelMsegEditor> msegEditor;
    std::unique_ptr<OrvelOutputFinishPanel> outputFinishPanel;
    std::unique_ptr<OrvelOscillatorLabPanel> oscillatorLabPanel;
    std::array<juce::TextButton, 3> toneViewButtons;
    juce::TextButton sourceEnginesButton { "ENGINES / FM" };
    int toneView = 0;
    int themeShown = 0;
    juce::TabbedComponent pageTabs { juce::TabbedButtonBar::TabsAtTop };
    // SYNTH, MODULATION, ROUTING, CHARACTER, FX, PERFORMANCE, ARP / SEQ.
    std::array<juce::Component, 7> pageContainers;
    std::array<OrvelPageBackground, 7> pageBackgrounds;
    PresetToolbarMembers presetToolbar;
    TransientStatus transientStatus;
    PresetBrowserDrawerMembers browserDrawer;
    CreativePresetDrawerMembers creativeDrawer;
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    PageStripMembers pageStrip;
    SynthPageMembers synthPageMembers;
    ModulationPageMembers modulationPageMembers;
    ModulationInteractionMembers modulationInteraction;
    RoutingPageMembers routingPageMembers;
    CharacterPageMembers characterPageMembers;
    FxPageMembers fxPageMembers;
    PerformancePageMembers performancePageMembers;
    ArpSeqPageMembers arpSeqPageMembers;
    // Timer state.
    double lastHeavyPassMs = 0.0;
    juce::String engineSignature;
    double lastBusyMs = 0.0;
    uint32_t lastTelemetryCounter = 0;
    double lastTelemetryChangeMs = -1.0e9;
    // At rest: when something shown last moved or an input last changed.
    double lastMotionMs = 0.0;
    std::uint64_t motionInputCount = 0, motionTelemetryKey = 0;
    std::uint64_t restingPassKey = 0; // what the heavy pass followed when it last ran at rest
    bool restingPassDue (double now);
    std::unique_ptr<orvel::ui::WakeOnActivity> wakeOnActivity;
    std::unique_ptr<orvel::platform::WindowEventPump> windowEventPump; // clicks made while the editor paints
    PageAttachmentMembers pageAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelAudioProcessorEditor)
};

namespace orvel::ui
{
// Labels lose any text colour of their own (they take the look-and-feel's),
// except those given a palette slot by setLabelColourSlot, which take that
// slot of the new palette; text editors re-colour all their text with palette
// colour 7. Depth first.
void restyleTextComponents (juce::Component& component, const OrvelPalette& palette);

// Gives a label palette colour `slot` as its text colour, kept by name so that
// every theme change gives it the same slot of the new palette.
void setLabelColourSlot (juce::Label& label, const OrvelPalette& palette, int slot);
} // namespace orvel::ui
