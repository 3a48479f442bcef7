#pragma once

#include "engine/EngineTelemetry.h"
#include "engine/WavetableBank.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/home/HomePanels.h"
#include "ui/home/LineCoverage.h"
#include "ui/home/ParameterWriteCounter.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelFixedVelocityControl.h"
#include "ui/widgets/OrvelPageBackground.h"
#include "ui/widgets/OrvelSceneCutoffButton.h"
#include "ui/widgets/TimerWhileShowing.h"
#include "ui/widgets/WakeOnActivity.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class OrvelAudioProcessor;

namespace orvel::ui
{
// Refresh interval of the animated views by visual quality (clamped to 0..4).
int homeTimerIntervalMs (int visualQuality) noexcept;
// Low, mid and high energy 0..1 of the output trace (one value per
// sampleRate / 12000 samples, averaged).
// Whether a filter of that model part offers the response (0 LP .. 8 Comb -).
bool isFilterResponseOffered (const FilterResponseInputs& model, int response) noexcept;
// MASS, GRAIN and MOTION in percent from one random word.
std::array<float, 3> evolveSoundDnaTargets (uint32_t randomWord) noexcept;
// The synthetic DNA curve at t (0..1) from the three values (0..1).
float soundDnaPreviewValue (float t, float mass, float grain, float motion) noexcept;
// Replaces the dial's help line and rebuilds its tooltip, only when the text differs.
void setDialHelp (OrvelDial& dial, const juce::String& help);
std::array<float, 3> computeOutputBandTargets (const std::array<float, EngineTelemetry::scopeLength>& trace,
                                               double sampleRate) noexcept;
// The bend of an envelope or MSEG segment at u (0..1) for a curve -1..1.
float modulationCurveShape (float curve, float u) noexcept;
// Two cycles of an LFO shape (0 Sine .. 5 Sample & Hold) at 250 points, -1..1.
std::array<float, 250> lfoPreviewValues (int shape, float phaseDegrees) noexcept;
// The MSEG point times 0..1; custom times come in percent by 1-based point.
std::vector<float> msegPointTimes (int count, bool custom, const std::function<float (int)>& timePercent);
// A scene lane readout entry: trimmed, "," read as ".", leading "+" dropped;
// nothing unless the whole rest is one finite number.
std::optional<double> parseSceneReadoutEntry (const juce::String& text);
// Four corner values mirrored inside their own minimum and maximum.
std::array<float, 4> reverseSceneLaneRange (const std::array<float, 4>& corners);
}

// The HOME page. Its links reach the editor only through the function objects below.
class OrvelDashboard : public juce::Component, private juce::Timer
{
public:
    OrvelDashboard (OrvelAudioProcessor& processor, int theme);
    ~OrvelDashboard() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setTheme (int theme);
    int getTheme() const noexcept { return theme; }
    void openVectorBreak();
    juce::Component* getSubNoiseLevelDial (bool noise);
    // The PERFORMANCE page's macro names reach the macro dials here.
    void setMacroDialName (int macro, const juce::String& name);
    void setNebulaVisible (bool show);
    void setSubNoiseVisible (bool show);
    // The dials the editor covers with modulation target overlays (nullptr
    // outside these numbers): oscillator 0..3 with dial 0..5 WAVE, TUNE,
    // LEVEL, FINE, DRIFT, PAN; filter 0..1 with dial 0..5 CUTOFF, RESONANCE,
    // DRIVE, KEYTRACK, L/R SPREAD, MIX; the modulation generator's dial 0..5.
    juce::Slider* getOscillatorDial (int oscillator, int dial);
    juce::Slider* getFilterDial (int filter, int dial);
    juce::Slider* getVectorMorphDial();
    juce::Slider* getSharedDetuneDial();
    juce::Slider* getGeneratorDial (int dial);

    // The page's one way to write and read a parameter by its plain value.
    void setParameterValue (const juce::String& parameterId, float value);
    float getParameterValue (const juce::String& parameterId, float fallback) const;

    // A single control's write, as an unnamed undo step of its own.
    void setParameterValueAsOwnStep (const juce::String& parameterId, float value);

    void paintSectionFrame (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                            juce::Colour accent, bool active);

    // DODUV ERE: one undo step with new MASS (unless KEEP LOW), GRAIN and MOTION.
    void evolveSoundDna();
    void evolveSoundDna (uint32_t randomWord);
    bool isSoundDnaPreviewLive() const;

    // The model part of filter k (0, 1) from its model and response parameters.
    orvel::ui::FilterResponseInputs getFilterResponseInputs (int k) const;

    // Scene model.
    int getActiveSceneBank() const;
    std::array<juce::Point<float>, 4> readSceneAnchors() const;
    juce::String getSceneName (int corner) const;
    juce::Colour getSceneColour (int corner, juce::Colour fallback) const;
    float getSceneTargetProportion (int row) const;
    static juce::String formatSceneTargetValue (int row, float value);
    static juce::String formatSceneTargetProportion (int row, float proportion);
    std::array<float, 4> blendSceneValues (int bank) const;

    // Oscillator strips: the shape box, the displayed and base wavetable
    // position 0..1, the brightness 0.42..1 the routed filters give, and one
    // sample of the shape the views draw (the cached cycle for other engines).
    juce::Rectangle<int> getOscillatorShapeBounds (int oscillator) const;
    float getEffectiveWavetablePosition (int oscillator) const;
    float getBaseWavetablePosition (int oscillator) const;
    float getOscillatorFilterBrightness (int oscillator) const;
    float sampleOscillatorShape (int oscillator, const orvel::WavetableBank& bank, int mipLevel, double phase,
                                 float tablePosition) const;
    void toggleOscillatorPreviewPause (int oscillator);
    // The sculpt weights and the four corner weights the last paint computed.
    const std::array<float, 4>& getSculptWeights() const noexcept { return sculptWeights; }
    const std::array<float, 4>& getCornerWeights() const noexcept { return cornerWeights; }

    // The SCOPE and VIZER views of the output, drawn into `field`.
    void paintOutputScope (juce::Graphics& g, juce::Rectangle<int> field);
    void paintColourOrgan (juce::Graphics& g, juce::Rectangle<int> field);

    // One refresh tick at `nowMs` (the timer passes the editor clock); it sets
    // the timer's rate: the visual quality's while anything moves, the resting
    // one after a second without a repaint or a parameter write.
    void tick (double nowMs);
    // Back to the visual quality's rate at once.
    void wakeFromRest();
    // Replaces the engine as the telemetry source (tests, the surface lab).
    std::function<void (orvel::EngineTelemetry&)> telemetrySource;

    const orvel::ui::HomeLayout& getHomeLayout() const noexcept { return layout; }
    const OrvelPalette& getPalette() const noexcept { return palette; }
    int getRepaintCount() const noexcept { return repaintCount; }
    int getAreaRepaintCount() const noexcept { return areaRepaintCount; }
    // Told of every partial repaint a tick asks for (benchmarks measure painting just those).
    std::function<void (juce::Rectangle<int>)> onAreaRepaint;

    // 1. Navigation callbacks, empty until the editor sets them.
    std::function<void (int)> onNavigate;
    std::function<void (int)> onOpenOscillator;
    std::function<void (int)> onOpenFilter;
    std::function<void()> onOpenVectorMotion;
    std::function<void()> onToggleMidiXY;
    std::function<void (int)> onOpenFxSlot;

    // ENV / LFO / MSEG section: the shown source (clamped to 0..9) and the
    // "+ ADD SOURCE" menu of hidden sources, item id = source + 1.
    void selectModulationSource (int index);
    juce::PopupMenu buildAddSourceMenu() const;
    void handleAddSourceResult (int result);

    class OscillatorPreviewButton : public juce::Button
    {
    public:
        OscillatorPreviewButton() : juce::Button ("preview") {}
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    // DODEZE DAZO surface: renders the chosen style for a field of width x
    // height into the cached surface and glow images (nothing for an empty size).
    void paintSurfaceView (int width, int height);
    juce::Colour surfaceColourAt (float x) const;
    float getSurfacePulse() const;
    static juce::Image blurGlowImage (const juce::Image& image);
    const juce::Image& getSurfaceImage() const noexcept { return vectorCoreImage; }
    const juce::Image& getSurfaceGlowImage() const noexcept { return vectorCoreOverlay; }
    int getSurfaceRowCount() const noexcept { return surfaceFieldRows; }
    juce::int64 getSurfaceRenderCount() const noexcept { return surfaceRenderCount; }
    double getSurfaceRenderMs() const noexcept { return surfaceRenderTotalMs; }
    // The DODEZE DAZO field and its mapping square (Y grows upwards inside it).
    juce::Rectangle<int> getVectorFieldBounds() const;
    juce::Rectangle<int> getVectorMappingSquare() const;

private:
    void timerCallback() override;
    void tickParts (double nowMs);
    void requestRepaint();
    void repaintArea (juce::Rectangle<int> area);
    juce::Rectangle<int> outputStripArea() const;
    void readTelemetryInto (orvel::EngineTelemetry& out) const;
    void watchParameter (const juce::String& parameterId);
    void placeChildren();
    void endXYDrag();

    // Set-up, refreshes and painting of the page's sections.
    void setup();
    void setupHomePerformance();
    void refreshOscillatorControls();
    void refreshFilterControls();
    void setupFilterCards();
    void onFilterResponseChosen (int filter);
    void toggleFilterDisplayPause (int filter);
    void refreshModulationSection();
    void refreshSceneDepthControl();
    void layoutModulationSourceList();
    void layoutModulationControls();
    void layoutFxRack();
    void paintOscillatorStrips (juce::Graphics& g, int oscillator);
    void setupOscillatorStrips();
    void setupSoundDna();
    void updateSurfaceInputs (bool needed, juce::Rectangle<int> clip);
    float getFilterBrightnessAtNote (int filter) const;
    void paintVectorCore (juce::Graphics& g);
    void paintFilterSection (juce::Graphics& g, int filter);
    void paintSoundDna (juce::Graphics& g);
    void paintSceneEditor (juce::Graphics& g);
    void paintModulationVisual (juce::Graphics& g);
    void paintFxRackHeader (juce::Graphics& g);

    // Scene editor, clipboard and options.
    void refreshSceneControls();
    void captureScene();
    void setSceneMode (int mode, bool ownTransaction);
    void setSceneOwnXY (bool on);
    void copyScene();
    bool pasteScene();
    void showSceneOptions();
    void editSceneNameAndColour (const juce::String& property, const juce::var& value);

    // Scene starting points.
    void applySceneTemplate (int templateIndex);
    void applySceneStartingPoint (int itemIndex);

    // Compact FX rack.
    void refreshFxRack();
    void showFxAddMenu();

    // 2. The game panel.
    OrvelVectorBreakPanel vectorBreakPanel;

    // 3. Processor, theme and palette copy.
    OrvelAudioProcessor& processor;
    int theme = 0;
    OrvelPalette palette;

    // 4. Section rectangles.
    orvel::ui::HomeLayout layout;

    // 5. Page background.
    OrvelPageBackground pageBackground;

    // 6. Oscillator controls.
    std::array<OrvelDial, 24> oscillatorDials;
    OrvelSharedUnisonPanel sharedUnisonPanel;

    // 7. Filter controls.
    std::array<OrvelDial, 8> filterDials;
    std::array<OrvelDial, 2> filterSpreadDials;
    std::array<OrvelDial, 2> filterMixDials;
    std::array<juce::TextButton, 2> filterStereoButtons;
    std::array<OrvelSceneCutoffButton, 2> sceneCutoffButtons;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 2> filterStereoAttachments;

    // 8. Performance and ENV / LFO dials.
    std::array<OrvelDial, 8> performanceDials;
    std::array<OrvelDial, 6> envLfoDials;

    // 9. Modulation source list.
    juce::ComboBox modulationSourceBox;
    OrvelFixedVelocityControl fixedVelocityControl;
    juce::TextButton addSourceButton;
    juce::Viewport sourceListViewport;
    juce::Component sourceListContent;
    std::array<juce::TextButton, 10> sourceHideButtons;
    std::array<bool, 10> sourceVisible {};
    std::array<int, 10> sourceOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };

    // 10. DODUV ERE.
    std::array<OrvelDial, 3> dnaDials;
    juce::TextButton evolveButton;
    juce::ToggleButton keepLowButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> keepLowAttachment;
    juce::TextButton macrosViewButton;
    juce::TextButton fxViewButton;
    bool performanceShowsFx = true;

    // 11. Scenes and vector base.
    juce::TextButton openScenesButton;
    juce::TextButton closeScenesButton;
    juce::TextButton captureButton;
    juce::ComboBox sceneBankBox;
    juce::ComboBox vectorPowerBox;
    juce::TextButton vectorScenesButton;
    juce::TextButton midiXYButton;
    std::array<juce::TextButton, 4> cornerButtons;
    std::array<OrvelDial, 4> cornerDials;
    juce::ComboBox starterBox;
    juce::TextButton ownXYButton;
    juce::TextButton resetPointsButton;
    juce::TextButton goToAButton;
    juce::Label sceneNameLabel;
    juce::TextButton sceneOptionsButton;
    std::array<juce::ComboBox, 8> laneCurveBoxes;
    std::array<juce::Label, 8> laneResultLabels;
    struct SceneClipboard
    {
        int bank = -1;
        std::array<float, 8> values {};
        juce::Point<float> point;
        juce::String name;
        int colour = -1;
    } sceneClipboard;
    std::array<juce::ComboBox, 8> laneTargetBoxes;
    std::array<orvel::ui::ParameterSlider, 8> laneValueSliders;
    std::array<juce::Label, 8> laneReadoutLabels;
    std::array<std::unique_ptr<orvel::ui::ParameterComboBoxAttachment>, 8> laneTargetAttachments;
    std::array<std::unique_ptr<orvel::ui::ParameterSliderAttachment>, 8> laneValueAttachments;
    int dragCorner = -1;
    bool dragOnScenePad = false;
    juce::RangedAudioParameter* dragXParameter = nullptr;
    juce::RangedAudioParameter* dragYParameter = nullptr;
    juce::Label hintLabel;
    bool sceneEditorVisible = false;
    int selectedSceneCorner = 0;
    juce::TextButton detailsButton;
    bool vectorDetailsVisible = false;

    // 12. Oscillator strip buttons.
    std::array<juce::TextButton, 4> oscillatorEditButtons;
    std::array<juce::TextButton, 4> oscillatorEngineButtons;
    std::array<OrvelOscillatorPowerButton, 4> oscillatorPowerButtons;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 4> oscillatorPowerAttachments;
    std::array<int, 4> refreshedEngine { -1, -1, -1, -1 };
    juce::TextButton subNoiseButton;
    std::unique_ptr<OrvelSubNoisePanel> subNoisePanel;
    juce::TextButton nebulaButton;
    std::unique_ptr<OrvelNebulaPanel> nebulaPanel;
    std::array<OscillatorPreviewButton, 4> oscillatorPreviewButtons;
    std::array<bool, 4> oscillatorPaused {};
    struct PausedShape
    {
        float phase = 0.0f;
        float positionOffset = 0.0f;
        float level = 0.0f;
        float brightness = 1.0f;
        std::array<float, 256> cycle {};
    };
    std::array<PausedShape, 4> pausedShapeSnapshot {};

    // 13. Filter sections.
    std::array<juce::TextButton, 2> filterDetailsButtons;
    std::array<OrvelFilterGraph, 2> filterGraphs;
    std::array<bool, 2> filterDisplayPaused {};
    std::array<double, 2> pausedFilterCutoff { 18000.0, 18000.0 };
    std::array<double, 2> pausedFilterResonance {};
    std::array<double, 2> pausedFilterSpread {};
    bool refreshingFilters = false;
    std::array<juce::ComboBox, 2> filterModelBoxes;
    std::array<juce::ComboBox, 2> filterResponseBoxes;

    // 14. ENV / LFO / MSEG section.
    std::array<juce::TextButton, 10> modulationSourceButtons;
    juce::ComboBox modulationWaveBox;
    juce::ComboBox modulationRetriggerBox;
    juce::ComboBox modulationRateModeBox;
    juce::ComboBox modulationScopeBox;
    juce::ComboBox modulationSyncRateBox;
    juce::Label modulationText;
    juce::TextButton matrixButton;
    juce::TextButton loopButton;

    // 15. DODEZE DAZO.
    std::array<juce::TextButton, 6> vectorViewButtons;
    juce::TextButton motionButton;
    juce::TextButton surfaceButton;
    juce::TextButton zudovEredButton;
    std::unique_ptr<orvel::ui::SurfaceLiveTest> surfaceLiveTest;
    int surfaceViewIndex = 0;
    juce::Label coordinatesLabel;
    juce::Label weightsLabel;
    juce::Label statusLabel;
    OrvelDial vectorAmountDial;
    juce::Label sculptLabel;
    juce::ComboBox sculptModeBox;
    juce::Slider sculptAmountSlider;
    std::array<juce::TextButton, 3> atmosphereButtons;
    juce::RangedAudioParameter* baseXParameter = nullptr;
    juce::RangedAudioParameter* baseYParameter = nullptr;
    bool dragActive = false;

    // 16. Compact FX rack.
    juce::Component fxRackContent;
    juce::Viewport fxRackViewport;
    std::array<juce::TextButton, 16> fxRowButtons;
    std::array<juce::TextButton, 16> fxRowActionButtons;
    std::array<int, 16> fxRowSlots { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    juce::TextButton addEffectButton;
    juce::TextButton rackOffButton;
    juce::TextButton routingButton;

    // 17. Runtime state.
    int selectedModulationSource = 0;
    int vectorViewMode = 0;
    orvel::EngineTelemetry telemetry;
    orvel::EngineTelemetry snapshot;
    int lastVisualQuality = 2;
    float smoothedOutputLevel = 0.0f;
    double lastTickMs = 0.0;
    double lastMotionMs = 0.0;
    double lastSnapshotMs = 0.0;
    bool telemetryLive = false;
    std::array<float, 3> bandEnergies {};
    juce::Image vectorCoreImage;
    juce::Image vectorCoreOverlay;
    bool zudovEred = false;
    int atmosphereMask = 7;
    double plasmaPhase = 0.0;
    float plasmaEnergy = 0.0f;
    juce::Point<float> lastLiveVector { 0.5f, 0.5f };
    std::array<juce::String, 4> surfaceBankIds;
    std::array<std::shared_ptr<const orvel::WavetableBank>, 4> surfaceBanks;
    std::array<juce::String, 4> timerBankIds;
    std::array<std::shared_ptr<const orvel::WavetableBank>, 4> timerBanks;
    std::array<std::array<float, 256>, 4> stripCycle {};
    std::array<int, 4> stripEngine {};
    bool surfaceDirty = true;
    std::array<float, 4> sculptWeights {};
    std::array<float, 4> cornerWeights {};
    std::vector<std::atomic<float>*> watchedParameters;
    std::vector<float> watchedValues;

    // DODEZE DAZO surface renderer and XY field (kept after the members above).
    void buildSurfaceField (juce::Graphics& surface, juce::Graphics& glow, int width, int height);
    bool surfaceRenderDue (juce::Rectangle<int> field);
    float sculptedSample (int oscillator, double phase) const;
    void beginXYDrag (const juce::String& transactionName);
    void dragXYTo (juce::Point<float> position);
    bool pressStartsDrag (juce::Point<float> position);
    void writeFieldLabel (juce::Label& label, const juce::String& text);
    struct SurfaceRecord
    {
        bool dream = false;
        bool glow = false;
        int sculptMode = 0;
        float sculptAmount = 0.0f;
        std::array<float, 4> sculpt {};
        juce::Point<float> position;
        std::array<float, 4> basePosition {};
        std::array<float, 4> effectivePosition {};
        float pulse = 0.0f;
        int quality = -1; // rows, strokes and glow details differ by quality
    } surfaceRecord;
    std::vector<float> surfaceHeightField;
    int surfaceFieldRows = 0;
    double surfaceLastRenderMs = -1.0e9;
    juce::int64 surfaceRenderCount = 0;
    double surfaceRenderTotalMs = 0.0;
    juce::Image surfaceGlowScratch;
    std::array<std::array<float, 513>, 4> surfaceWaves {};
    // Per-frame paint reuses: the section's static backdrop and the surface and
    // glow resampled to the field at the screen's pixel scale.
    void drawFieldImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, float opacity);
    juce::Image vectorBackdrop;
    juce::String vectorBackdropKey;
    juce::Image surfaceDisplay;
    juce::Image glowDisplay;
    juce::int64 surfaceDisplayRender = -1;
    float surfaceDisplayScale = 0.0f;
    // The field's layers composed over the backdrop once per change of their
    // images or opacities, drawn as one opaque image.
    juce::Image fieldComposite;
    std::array<juce::int64, 6> fieldCompositeKey {};
    juce::int64 vectorBackdropGeneration = 0;

    int repaintCount = 0;
    int areaRepaintCount = 0;

    // 18. HOME controls and the ENV / LFO / MSEG section.
    void setupSidePanels();
    void setupMacroDials();
    void setupModulationControls();
    void setupVectorControls();
    void watchCatalogueParameters();
    void hideModulationSource (int source);
    void setModulationSourceVisible (int source, bool visible);
    void onModulationBoxChanged (juce::ComboBox& box);
    void onLoopClicked();
    void selectVectorView (int button);
    void cycleSurfaceView();
    void toggleZudovEred();
    void toggleAtmosphere (int bit);
    bool refreshingModulation = false;
    juce::String modulationBindingKey;
    juce::String modulationLayoutKey;
    bool rateDialTempoSynced = false;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> sculptModeAttachment;
    std::unique_ptr<orvel::ui::ParameterSliderAttachment> sculptAmountAttachment;
    // Seams: how often the section re-bound its dials, refilled the sync box and laid itself out.
    int modulationRebindCount = 0;
    int modulationMenuFillCount = 0;
    int modulationLayoutCount = 0;

public:
    // Compact FX rack: the ADD EFFECT menu and what its answer does.
    juce::PopupMenu buildFxAddMenu() const;
    void handleFxAddResult (int result);

private:
    // 19. Compact FX rack (kept after the members above).
    void setupFxRack();
    void toggleFxRow (int row);
    void openFxRow (int row);
    // The menu's answer, dropped when the page is gone by then.
    std::function<void (int)> makeFxAddMenuCallback();
    // What the rows show; a tick with the same picture touches no row.
    struct FxRackPicture
    {
        bool rackOn = false;
        bool showsFx = false;
        int topology = 0;
        int activeCount = 0;
        int rowCount = 0;
        std::array<int, 16> slots {};
        std::array<int, 16> types {};
        std::array<int, 16> branches {};
        std::array<bool, 16> enabled {};
        juce::String language;
        bool operator== (const FxRackPicture& other) const;
    };
    FxRackPicture fxRackPicture;
    bool fxRackBuilt = false;
    int fxRowCount = 0;
    std::array<std::atomic<float>*, 16> fxSlotEnabledValues {};
    // Seam: how often the rows were rewritten.
    int fxRackRebuildCount = 0;
    // Surface style: the ridges' coverage, drawn in one colour and tinted by
    // the ridge ramp once per render instead of a gradient per stroke.
    juce::Image surfaceRidgeMask;
    void tintSurfaceRidges (const juce::ColourGradient& ramp, float scale);
    // 19. Scene editor: the corner key the corner dials were last bound for,
    // the refresh guard, the lane and button callbacks and the options menu.
    juce::Rectangle<float> getSceneFieldBounds() const;
    // The painted value line (under the dial) or source line of column i.
    juce::Rectangle<int> getSceneColumnTextBounds (int column, bool sourceLine) const;
    void setupSceneEditorControls();
    void closeLaneReadoutEditors();
    void onLaneReadoutEditorShown (int lane);
    void onLaneReadoutEntered (int lane);
    void onLaneCurveChanged (int lane);
    void resetScenePoints();
    void recallScenePoint();
    juce::PopupMenu buildSceneOptionsMenu() const;
    void handleSceneOptionsResult (int result, int bank, int corner);
    // The model's name and colour read from a SceneMetadata child found once.
    juce::String getSceneName (int corner, const juce::ValueTree& metadata) const;
    juce::Colour getSceneColour (int corner, juce::Colour fallback, const juce::ValueTree& metadata) const;
    // Per lane: target, curve and the corners A..D (looked up once; null when missing).
    std::array<std::array<std::atomic<float>*, 6>, 8> laneValues {};
    juce::String lastSceneCornerKey;
    std::array<int, 8> laneTextTarget { -1, -1, -1, -1, -1, -1, -1, -1 };
    bool refreshingScenes = false;
    juce::String sceneFxNamingKey; // what the lanes' FX target names were made for
    // Seam: texts, tooltips, colours and bounds the scene refresh changed.
    int sceneControlWriteCount = 0;
    // Zudov Ered: the lines of the surface and of the glow image, drawn as
    // coverage and blended per stroke, and that stroke's colour per column.
    orvel::ui::LineCoverage surfaceLines, glowLines;
    // The strokes' colours per column, kept by stroke order: the same
    // gradients come back every render, and building them costs as much as
    // drawing a thin line.
    struct SurfaceLineColours
    {
        juce::ColourGradient gradient;
        float scaleX = 0.0f;
        std::vector<juce::PixelARGB> columns;
    };
    std::vector<SurfaceLineColours> surfaceLineColours;
    size_t surfaceLineStroke = 0;
    void blendSurfaceLines (orvel::ui::LineCoverage& lines, juce::Image& image, const juce::ColourGradient& gradient, float scaleX);
    // The cards' fills are the same every tick: kept as painted layers.
    orvel::ui::PaintedLayerCache cardFillLayers { 4 * 1600 * 1000 };
    void paintCardFill (juce::Graphics& g, juce::Rectangle<float> card, juce::Colour accent, bool active, bool headerBand);

    // What the animated parts show, as picture keys: a playing tick repaints a
    // part only when the key it computes differs from the one it last asked
    // to show. A zero key is never shown, so a cleared key repaints.
    struct ShownPictures
    {
        std::array<std::uint64_t, 4> strips {};
        std::array<std::uint64_t, 2> filters {};
        std::uint64_t modulation = 0;
        std::uint64_t output = 0;
        std::uint64_t sceneField = 0;
        std::uint64_t fieldCorners = 0;
    } shownPictures;
    void forgetShownPictures() noexcept { shownPictures = {}; }
    bool repaintIfChanged (std::uint64_t& shown, std::uint64_t key, juce::Rectangle<int> area);
    // The inputs of a strip's shape box, the same for its paint and its key.
    struct StripShape
    {
        bool enabled = true;
        int engine = 0;
        bool paused = false;
        bool liveVoices = false;
        float position = 0.0f, phase = 0.0f, level = 0.0f, brightness = 1.0f;
        std::array<float, 256> cycle {};
    };
    StripShape getStripShape (int oscillator, const std::array<float, 2>* filterBrightnessAtNote = nullptr) const;
    float getOscillatorFilterBrightness (int oscillator, const std::array<float, 2>* filterBrightnessAtNote) const;
    // The sculpt and corner weights from the telemetry, parameters and frame.
    void computeVectorWeights (std::array<float, 4>& sculpt, std::array<float, 4>& corners) const;
    // The curve inputs of filter card k, the same for its paint and its key.
    struct FilterCurve
    {
        orvel::ui::FilterResponseSettings settings;
        double left = 0.0, right = 0.0;
        bool paused = false;
        bool liveVoices = false;
    };
    FilterCurve getFilterCurve (int filter) const;
    std::array<std::uint64_t, 4> stripPictureKeys() const;
    std::uint64_t filterPictureKey (int filter) const;
    std::uint64_t modulationPictureKey() const;
    std::uint64_t outputPictureKey() const;
    std::uint64_t sceneFieldPictureKey() const;
    // The modulation box under its playhead, kept while its curve stays the same.
    orvel::ui::PaintedLayerCache modulationCurveLayers { 4 * 1600 * 300 };
    // The filter plots' fill, glow and grid under their curves.
    orvel::ui::PaintedLayerCache plotBackdropLayers { 4 * 2 * 300 * 200 * 4 };

    // Parameter and frame reads by id, through the parameter's value and the
    // frame's name looked up once: the tick reads a few hundred of them, and a
    // lookup by text costs more than everything else it does.
    std::atomic<float>* findRawParameter (const juce::String& parameterId) const;
    [[gnu::noinline]] std::atomic<float>* bindRawParameter (const juce::String& parameterId) const;
    // What orvel::ui::findFrameValue gives, without building a name while no
    // ancestor publishes a frame.
    double frameValue (const juce::String& parameterId, double fallback, bool staticFrame) const;
    // Ids hashed and compared by their bytes, several times cheaper than by characters.
    struct IdBytesHash
    {
        size_t operator() (const juce::String& id) const noexcept
        {
            return std::hash<std::string_view> {}(std::string_view (id.toRawUTF8()));
        }
    };
    struct IdBytesEqual
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
        }
    };
    mutable std::unordered_map<juce::String, std::atomic<float>*, IdBytesHash, IdBytesEqual> rawParameterCache;
    mutable std::unordered_map<juce::String, juce::Identifier, IdBytesHash, IdBytesEqual> frameNameCache;
    // A digest of every value the ancestors' effective frames publish, taken
    // at the start of each tick.
    std::uint64_t readEffectiveFrameKey() const;
    std::uint64_t effectiveFrameKey = 0;
    // Strip k's oscillator preview, rendered again only when one of the
    // parameters it may read (its own oscillator's, the shared FM's), the
    // effective frame or its bank changed; reading it by id costs more than
    // the tick's whole budget.
    const std::array<float, 256>& stripPreviewCycle (int oscillator) const;
    // One-time look-ups, kept out of the tick's own code.
    [[gnu::noinline]] void bindStripPreviewInputs (int oscillator) const;
    struct StripPreviewInputs
    {
        std::vector<std::atomic<float>*> parameters;
        std::vector<std::uint32_t> bits;
        std::shared_ptr<const orvel::WavetableBank> bank; // held, so its address is never a new bank's
        std::uint64_t frameKey = 0;
        bool valid = false;
        std::array<float, 256> cycle {};
        std::uint64_t cycleKey = 0; // the cycle's digest, for the strip's key
    };
    mutable std::array<StripPreviewInputs, 4> stripPreviews;
    // The state's SceneMetadata child, found again only when the state tree is
    // replaced or gains, loses or reorders children: the state holds a child
    // per parameter, so a search by type walks thousands of them.
    juce::ValueTree sceneMetadata() const;
    struct SceneMetadataLookup : juce::ValueTree::Listener
    {
        juce::ValueTree state, found;
        bool valid = false;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { valid = false; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { valid = false; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { valid = false; }
        void valueTreeRedirected (juce::ValueTree&) override { valid = false; }
        ~SceneMetadataLookup() override { state.removeListener (this); }
    };
    mutable SceneMetadataLookup sceneMetadataLookup;
    // Set during a tick that found no parameter written since the last one,
    // so parts that read only parameters can skip their work.
    bool tickSeesParametersStill = false;
    std::uint64_t parameterWritesSeen = ~std::uint64_t {};

    orvel::ui::ParameterWriteCounter parameterWrites;

    friend struct OrvelDashboardTestAccess;
    friend struct OrvelDashboardFieldTestAccess;
    friend struct OrvelDashboardControlsAccess;
    friend struct OrvelDashboardRackAccess;
    friend struct OrvelDashboardScenesAccess;

    std::unique_ptr<orvel::ui::WakeOnActivity> wakeOnActivity;
    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDashboard)
};

namespace orvel::ui
{
// One oscillator of the page and its bank (the built-in bank when empty).
struct WaveHarmonicsInput
{
    const OrvelDashboard& dashboard;
    int oscillator = 0;
    std::shared_ptr<const orvel::WavetableBank> bank;
};

// The first 24 harmonics of one cycle of the sculpted shape (index k - 1),
// its RMS and the gain that shows the resynthesised wave at a peak of 0.85.
struct WaveHarmonics
{
    std::array<float, 24> cosine {};
    std::array<float, 24> sine {};
    float rms = 0.0f;
    float displayScale = 1.0f;
};

WaveHarmonics analyseWaveHarmonics (const WaveHarmonicsInput& input);
// The series at `phase` (one cycle per unit) with harmonic k weighted by
// 1 / sqrt(k); the display scale is not applied.
float evaluateWaveHarmonics (const WaveHarmonics& harmonics, float phase) noexcept;
// The analysis of 256 samples of one cycle, sample i at phase i / 256.
WaveHarmonics analyseWaveCycle (const std::array<float, 256>& cycle) noexcept;
} // namespace orvel::ui

namespace orvel::ui
{
// The DODEZE DAZO surface's hand-drawn height profiles: the base profile and
// profiles 0..5 (0 is the base), smooth through their breakpoints.
float sampleSurfaceProfileBase (float x) noexcept;
float sampleSurfaceProfile (float x, int profile) noexcept;
// Surface image scale: 1 for Zudov Ered or a visual quality above 2, else 2.
int surfaceImageScale (bool zudovEred, int visualQuality) noexcept;
// Zudov Ered rows: 28 at quality 1, 44 at 3 and 4, 64 at 0 and 2.
int surfaceRowCount (int visualQuality) noexcept;
// Shortest time between two surface renders a changed input may ask for.
int surfaceMinimumIntervalMs (int visualQuality) noexcept;
} // namespace orvel::ui
