#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "content/OrvelWavetableLibrary.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/foundation/ParameterAttachments.h"
#include "ui/views/PageWorker.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/TimerWhileShowing.h"
#include "ui/widgets/WakeOnActivity.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class OrvelAudioProcessor;

// The WAVETABLE page's audition buttons: a speaker toggle or a play glyph.
class OrvelAuditionButton : public juce::TextButton
{
public:
    explicit OrvelAuditionButton (bool replay) : replayStyle (replay) {}
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    const bool replayStyle;
};

// The WAVETABLE page: lists the wavetable library by source and search text,
// previews and auditions the selected table, loads it into an oscillator,
// imports WAVs, saves regions of a user WAV and deletes user WAVs.
// Message thread; rescans, banks not built yet, imports and regions are made
// by the page's worker and their results applied here when they arrive.
class OrvelWavetableBrowser : public juce::Component, private juce::ListBoxModel
{
public:
    explicit OrvelWavetableBrowser (OrvelAudioProcessor& processor);
    ~OrvelWavetableBrowser() override;

    void setTargetOscillator (int oscillator);
    int getTargetOscillator() const;
    void refreshAuditionState();

    // The bodies of the page's dialogs, called by their callbacks.
    void importFromFile (const juce::File& file);
    juce::String buildDeleteMessage (const juce::String& id) const;
    void deleteConfirmed (const juce::String& id, const juce::String& displayName);
    void createRegionFromSelection();

    const juce::String& getSelectedId() const noexcept { return selectedId; }
    const std::vector<juce::String>& getRows() const noexcept { return rows; }
    // The status line in English, as set (the label shows its translation).
    const juce::String& getStatusText() const noexcept { return statusText; }
    void rescan();

    // Waits until the page's worker has nothing queued or running (tests and
    // benchmarks); its results still wait for the message thread.
    bool waitForWorker (int timeoutMs) { return worker->waitUntilIdle (timeoutMs); }
    // Tests: holds the worker's next job before it starts, as a slow one would.
    void holdWorker (bool held) { worker->setHeld (held); }
    bool waitForHeldWork (int timeoutMs) { return worker->waitUntilHolding (timeoutMs); }

    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    bool isPageShowing() const;
    void refreshList();
    void selectLoadedWavetable();
    void refreshPreview();
    void loadSelectedToOscillator();
    void beginImport();
    void confirmDeleteUser();
    void updateRegionHint();
    void setStatus (const juce::String& pattern, const juce::StringArray& arguments = {});
    bool isRowId (const juce::String& id) const;

    using Bank = std::shared_ptr<const orvel::WavetableBank>;
    // Runs work on the worker; the function it returns is applied on the
    // message thread, unless the page has gone by then.
    void runInBackground (std::function<std::function<void (OrvelWavetableBrowser&)>()> work);
    void showPreview (const juce::String& error);
    void bankArrived (const juce::String& id, Bank bank, const juce::String& error);
    void auditionSelection();
    // What a worker's result was asked for. It is applied only while the page
    // still shows that selection (and, when the result loads a sound, that
    // target); otherwise the user has moved on and it must not pull them back.
    struct Request
    {
        juce::String id;
        int target = -1; // -1: any target
    };
    Request currentRequest (bool withTarget) const;
    bool isCurrent (const Request& request) const;
    void refreshListKeepingSelection();
    void loadArrived (const Request& request, const Bank& bank, const juce::String& error);
    void importFinished (const OrvelWavetableLibrary::ImportResult& result, const Request& request);
    void regionFinished (const OrvelWavetableLibrary::ImportResult& result, const Request& request);
    void paintStackedFrames (juce::Graphics& g, const OrvelPalette& palette) const;

    // The id whose bank the page waits for; a queued build of any other id is skipped.
    struct WantedBank
    {
        std::mutex lock;
        juce::String id;
    };

    OrvelAudioProcessor& processor;
    juce::ComboBox targetBox, sourceBox;
    orvel::ui::TextField searchEditor;
    juce::TextButton importButton { "IMPORT WAV" }, rescanButton { "RESCAN" }, clearButton { "RESET FILTERS" },
        loadButton { "LOAD TO OSC" }, deleteButton { "DELETE USER" }, regionButton { "CREATE REGION" };
    OrvelAuditionButton autoAuditionButton { false }, replayButton { true };
    juce::Slider startSlider, endSlider;
    juce::Label startLabel, endLabel, statusLabel;
    juce::ListBox listBox;
    std::vector<juce::String> rows;
    juce::String selectedId;
    bool updatingList = false;
    std::shared_ptr<const orvel::WavetableBank> previewBank;
    std::unique_ptr<juce::FileChooser> chooser;
    OrvelWavetableLibrary::SourceOverview sourceOverview;
    juce::String overviewId;
    juce::Rectangle<int> listArea, detailArea, previewArea, sourceArea, infoArea, regionTextArea;
    juce::String statusText;
    std::shared_ptr<WantedBank> wantedBank = std::make_shared<WantedBank>();
    juce::String pendingBankId;      // built on the worker for the preview
    juce::String auditionWantedFor;  // heard as soon as its bank arrives
    orvel::ui::PaintedLayerCache previewLayers { 2 * 1600 * 1000 };
    Bank paintedBank;
    std::uint32_t paintedBankSerial = 0;
    // Declared last, so it is joined before anything its results would reach.
    std::unique_ptr<orvel::ui::PageWorker> worker = std::make_unique<orvel::ui::PageWorker>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelWavetableBrowser)
};

// The MSEG page: the generator settings of MSEG 1 or 2, the curve graph and
// the selected point and segment. Owns no sound state: reads raw parameter
// values on each refresh and writes parameters, each edit a named undo step.
class OrvelMsegEditor : public juce::Component, private juce::Timer
{
public:
    explicit OrvelMsegEditor (OrvelAudioProcessor& processor);
    ~OrvelMsegEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // One tick of the 20 Hz refresh.
    void refreshControls();

    // While the editor around it rests, this view's timer stops too: the
    // editor's resting tick notices changes from other threads and wakes it.
    void setResting (bool editorResting);

    // The curve editor of one MSEG. Keeps no copy of the envelope: it reads the
    // parameters' raw values and writes parameters, one undo step and one
    // change gesture per parameter for each interaction.
    class Graph : public juce::Component
    {
    public:
        explicit Graph (juce::AudioProcessorValueTreeState& state);
        ~Graph() override;

        std::function<void (int point, int segment)> onSelectionChanged;

        void setMsegIndex (int index);
        int getMsegIndex() const noexcept { return msegIndex; }
        void setSelection (int point, int segment);
        int getSelectedPoint() const noexcept { return selectedPoint; }
        int getSelectedSegment() const noexcept { return selectedSegment; }

        int getPointCount() const;
        float getPointValue (int index) const;
        bool usesCustomPointTimes() const;
        float getStoredPointTime (int index) const;
        int getGridDivisions() const;
        int getSegmentType (int segment) const;
        float getSegmentCurve (int segment) const;
        juce::String getParameterPrefix() const;
        // Effective time 0..1: rising by at least 0.0005 from point to point, whatever is stored.
        float getPointTime (int index) const;
        juce::Point<float> getPointPosition (int index, juce::Rectangle<float> plot) const;
        juce::Rectangle<float> getPlotArea() const;

        void beginEdit (const juce::String& name, bool startTransaction);
        void setParameterInEdit (const juce::String& id, float value);
        void endGestures();

        void setPointValue (int index, float value);
        void setPointTime (int index, float time);
        void useEqualPointTimes();
        void setSelectedPointTime (float percent);
        void repairPointTimes (int count);

        static float shapeCurve (float t, float curve);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void visibilityChanged() override;

    private:
        float raw (const juce::String& suffix, float fallback) const;
        bool hasParameter (const juce::String& suffix) const;

        juce::AudioProcessorValueTreeState& parameterState;
        int msegIndex = 0;
        int dragPoint = -1;
        int selectedPoint = 0;
        int selectedSegment = 0;
        bool editOpen = false;
        std::vector<juce::RangedAudioParameter*> gestureParameters;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Graph)
    };

    Graph& getGraph() noexcept { return graph; }
    int getSelectedPoint() const noexcept { return selectedPoint; }
    int getSelectedSegment() const noexcept { return selectedSegment; }

private:
    void timerCallback() override;
    void bindSelectedMseg();
    void bindSelectedSegment();
    void bindSelectedPoint();
    void setParameterValue (const juce::String& id, float value);
    float raw (const juce::String& suffix) const;
    juce::String prefix() const;
    bool isSliderTextBeingEdited (const juce::Component& slider) const;
    void runCommand (const juce::String& name, const std::function<void()>& writes);
    void applyPointCount();
    void applyMode();
    void applyTrigger();
    void applySyncRate();

    // The owning pointers name the derived types: releasing one must run their unregistering destructors.
    using SliderSlot = std::unique_ptr<orvel::ui::ParameterSliderAttachment>;
    using ComboSlot = std::unique_ptr<orvel::ui::ParameterComboBoxAttachment>;

    OrvelAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterState;
    juce::ComboBox msegSelector;
    juce::ComboBox modeBox, rateModeBox, syncRateBox, triggerBox, scopeBox, polarityBox, pointCountBox, gridBox,
        loopStartBox, loopEndBox, sustainBox, segmentBox, segmentTypeBox;
    std::array<juce::Label, 13> captionLabels;
    orvel::ui::ParameterSlider durationSlider;
    juce::Label durationLabel;
    orvel::ui::ParameterSlider curveSlider;
    juce::Label curveLabel;
    juce::ComboBox pointSelector;
    juce::Label selectedPointLabel;
    orvel::ui::ParameterSlider pointTimeSlider, pointValueSlider;
    juce::Label timeLabel, valueLabel, selectionLabel;
    Graph graph;
    SliderSlot curveAttachment, pointValueAttachment;
    ComboSlot rateModeAttachment, scopeAttachment, polarityAttachment, gridAttachment, loopStartAttachment,
        loopEndAttachment, sustainAttachment, segmentTypeAttachment;
    int msegIndex = 0;
    int selectedSegment = 0;
    int selectedPoint = 0;
    bool updatingControls = false;
    bool pointValueDragging = false;
    bool curveDragging = false;

    // What the page showed at the last refresh: the values of the shown MSEG's
    // parameters, the selection and the language. A tick with all of them
    // unchanged neither refreshes nor repaints.
    bool shownPictureChanged();
    std::vector<std::atomic<float>*> shownParameters; // of the shown MSEG, in the processor's order
    std::vector<float> shownValues;
    int shownMseg = -1, shownPoint = -1, shownSegment = -1, shownLanguage = -1;

    void wakeFromRest();
    static constexpr int liveIntervalMs = 50;
    double lastChangeMs = 0.0;
    std::unique_ptr<orvel::ui::WakeOnActivity> wakeOnActivity;

    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelMsegEditor)
};
