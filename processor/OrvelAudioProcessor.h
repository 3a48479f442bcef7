#pragma once

#include "processor/BackgroundJobs.h"

#include "content/OrvelPresetManager.h"
#include "content/OrvelWavetableLibrary.h"
#include "engine/EngineSettingsFill.h"
#include "engine/LinearSmoother.h"
#include "engine/NoteEvent.h"
#include "engine/SynthEngine.h"
#include "engine/WavetableBank.h"
#include "processor/FxSlotSnapshot.h"
#include "processor/HardwareXY.h"
#include "processor/OrvelKeyboardLatch.h"
#include "processor/OrvelParameterState.h"
#include "processor/OscillatorWavetableSlots.h"
#include "processor/OutputMeter.h"
#include "processor/ParameterLayout.h"
#include "processor/WavetableAudition.h"
#include "services/DiagnosticService.h"
#include "services/UpdateService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The plug-in instance: owns the engine, the parameter state and everything the
// audio callback and the editor's commands need, for the instance's whole life.
class OrvelAudioProcessor : public juce::AudioProcessor, public juce::AsyncUpdater
{
public:
    OrvelAudioProcessor();
    ~OrvelAudioProcessor() override;

    const juce::String getName() const override { return "Orvel"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program carries the current preset's name ("Init" when there is none).
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    // The process-wide update service, taken on the first request and kept until destruction.
    orvel::services::distribution::UpdateService& getUpdateService();

    // The one way a command writes a parameter: a real value, skipped when its
    // normalised form is within 1e-6 of the current one, else set inside a gesture.
    void setParameterValue (const juce::String& parameterId, float realValue);

    // Effect type code 0..29 of slot 0..15 from its three type parameters (newest set encoding wins).
    int getEffectiveFxSlotType (int slot) const noexcept;

    //==============================================================================
    // FX rack structure. Slot, position and route arguments are clamped into range.
    // The lookups take no lock and allocate nothing (the audio callback uses some).
    int getFxChainSlotAt (int position) const noexcept;
    int findFxChainPosition (int slot) const noexcept;
    int countActiveFxSlots() const noexcept;
    // Slot of the n-th active slot in chain order, or -1 when there are not that many.
    int getActiveFxSlot (int n) const noexcept;
    int getFxRoutingTopology() const noexcept;
    int getFxSlotBranch (int slot) const noexcept;
    int getModRouteFxTarget (int route) const noexcept;
    // A route outside 0..63 gives 0 (not clamped).
    int getModRouteSynthTarget (int route) const noexcept;
    float getFxSlotReverbPreDelayMs (int slot) const noexcept;

    // FX rack commands: each change is one named undo transaction (message thread).
    void changeFxSlotType (int slot, int typeCode);
    void setFxRoutingTopology (int mode);
    void setFxSlotBranch (int slot, int branch);
    void moveFxSlot (int slot, int delta);
    void reorderFxChain (int slot, int newIndex);
    // Puts the effect into the first empty slot in chain order; -1 when every slot is active.
    int addFxEffect (int typeCode, int mode);
    void removeFxSlot (int slot);
    void clearFxRack();
    // Writes Type, TypeV2 and TypeCode for a code 0..29; opens no transaction.
    void setFxSlotTypeParameters (int slot, int typeCode);

    // Around message-thread writes that may change slot types (a command, a
    // preset load, a state restore): the audio thread keeps playing the types
    // it had until the end, which first prepares the effects of the changed
    // types (and, when tails ring out, of every slot for the rack that takes
    // over) and offers them, so a slot switches without a gap. A type change
    // the audio thread sees without this (host automation) plays dry until
    // the effect is ready. Calls nest.
    void beginFxTypeChanges();
    void endFxTypeChanges();
    juce::ValueTree getOrCreateFxRackState();

    // FX presets: trees of type OrvelFxPreset, kind "effect" (one slot) or "rack".
    juce::ValueTree createFxPresetTree (int slot, bool isRack);
    // All or nothing: false, with nothing changed, when the tree is refused; the
    // reason, when asked for, says which check failed.
    bool applyFxPresetTree (const juce::ValueTree& tree, int slot, juce::String* refusal = nullptr);
    void applyFactoryFxEffect (int slot, int typeCode, int mode);
    void loadFactoryFxRack (int layout);
    // Reads an ".ovfx" file of the expected kind and applies it; false with the
    // reason when the file or its tree is refused, and then nothing changes.
    bool loadFxPresetFile (const juce::File& file, int slot, bool isRack, juce::String* refusal = nullptr);

    // Slot clipboard, A/B compare and slot reset.
    void copyFxSlot (int slot);
    bool pasteFxSlot (int slot);
    void storeFxSlotCompareA (int slot);
    void swapFxSlotCompare (int slot);
    bool hasFxSlotCompareA (int slot) const noexcept;
    void resetFxSlotParameters (int slot);
    // Rebuilds the enabled effects of the fixed legacy chain as rack slots.
    void convertLegacyFxToRack();
    // Every effect parameter of the slot back to its default; opens no transaction.
    void resetFxSlotEffectParameters (int slot);
    // Copies the fixed legacy chain's values into every slot's matching parameters.
    void seedFxSlotsFromLegacyFx();

    // The voice count: the polyphony override when set, else the Polyphony parameter.
    int getEffectivePolyphony() const noexcept;
    // Fills a block's engine settings (all but the finish stage) from the parameters and runtime
    // copies; tempoBpm is the block's tempo before the engine's own limits.
    void fillEngineSettings (orvel::EngineSettings& settings, bool offlineRender, double tempoBpm = 120.0) noexcept;
    // `blockSettings` from the parameters, the finish stage included, in its preallocated storage.
    void fillBlockSettings (bool offlineRender, double tempoBpm) noexcept;
    // A level in dB as a gain; -100 dB and below is silence.
    static float gainOfDecibels (float db) noexcept;

    // The state-loaded callback run by the preset manager after every load.
    void applyLoadedSoundState();

    //==============================================================================
    // Host state. Both calls may come from any thread: off the message thread
    // they are handed to it and waited for (see HostState.cpp).
    // Re-reads renderQualityOverride, polyphonyOverride and preserveFxTails.
    void applyRuntimeOverridesFromState();
    // Re-reads the runtime copies derived from non-parameter state (after undo or redo).
    void syncRuntimeStateFromTree();
    // How long a host thread waits for the message thread to take a state call.
    static int handOffTimeoutMilliseconds;

    //==============================================================================
    // Macros: names, colours, route macro ranges and MIDI learn (message thread).
    // Macro indices are clamped to 0..7, route indices to 0..63.
    juce::String getMacroName (int macro) const;
    void setMacroName (int macro, const juce::String& name);
    int getMacroColour (int macro) const;
    void setMacroColour (int macro, int colour);
    orvel::ModRouteMacroRange getModRouteMacroRange (int route) const noexcept;
    void setModRouteMacroRange (int route, float minimum, float maximum, bool enabled);
    void clearModRouteMacroRange (int route);
    juce::ValueTree getOrCreateMacro2State();
    // Completes the Macro2State child and reloads the runtime route ranges.
    void loadMacro2State();
    void beginMacroMidiLearn (int macro);
    void cancelMacroMidiLearn() noexcept;
    int getMacroMidiLearnTarget() const noexcept;
    // The controller number, or -1 for none.
    int getMacroMidiCc (int macro) const noexcept;
    void clearMacroMidiCc (int macro);
    // Both return the learn flag's previous value.
    bool beginModCcMidiLearn();
    bool cancelModCcMidiLearn() noexcept;
    bool isModCcMidiLearnActive() const noexcept;
    int getModMidiCcNumber() const noexcept;

    //==============================================================================
    // Sequencer pattern commands (message thread); bank indices are clamped to 0..7.
    juce::ValueTree createPatternSnapshot() const;
    void applyPatternSnapshot (const juce::ValueTree& snapshot, const juce::String& transactionName);
    void copySequencerPattern();
    bool pasteSequencerPattern();
    void clearSequencerPattern();
    void randomizeSequencerPattern();
    void rotateSequencerPattern (int direction);
    void storeSequencerBank (int bank);
    bool loadSequencerBank (int bank);
    bool hasSequencerBank (int bank) const;
    juce::ValueTree getOrCreatePatternBanks();

    //==============================================================================
    // Hardware MIDI XY control.
    // Audio thread: one incoming MIDI message, before the input filter.
    void processHardwareXYMidi (const uint8_t* data, int numBytes) noexcept;
    // The live value of (row, slot) when newer than its last flush, else fallback.
    float getLiveXYValue (int row, int slot, float fallback) const noexcept;
    // Every flushed copy := its live word: pending live values are dropped.
    void markLiveXYFlushed() noexcept;
    // Message thread: writes newer live values into their parameters.
    void flushLiveXYToParameters();
    // Writes newer live values into a copy of the state tree's PARAM children.
    void writeLiveXYIntoState (juce::ValueTree& stateCopy) const;
    // Nestable; while a batch is open the audio thread writes no live value.
    void beginParameterBatch();
    void endParameterBatch();
    juce::ValueTree createHardwareXYTree() const;
    void applyHardwareXYTree (const juce::ValueTree& tree);
    static juce::File getMidiXYFile();
    bool saveMidiXYFile() const;
    void loadMidiXYFile();
    bool setHardwareXYMapping (const orvel::HardwareXYMapping& mapping, bool save);
    // Returns the axis (clamped to 0..1) plus one.
    int beginHardwareXYLearn (int axis);
    void cancelHardwareXYLearn() noexcept;
    void cancelHardwareXYCalibration() noexcept;
    void beginHardwareXYCalibration();
    orvel::HardwareXYCalibrationResult applyHardwareXYCalibration();

    // Opens a parameter batch for its lifetime.
    class ScopedParameterBatch
    {
    public:
        explicit ScopedParameterBatch (OrvelAudioProcessor& p) : processor (p) { processor.beginParameterBatch(); }
        ~ScopedParameterBatch() { processor.endParameterBatch(); }

    private:
        OrvelAudioProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (ScopedParameterBatch)
    };

    //==============================================================================
    // Interface settings, engine overrides and lock flags (message thread).
    int getUiSkin() const;
    void setUiSkin (int skin);
    int getUiVisualQuality() const;
    void setUiVisualQuality (int quality);
    bool isWavetableAuditionEnabled() const;
    void setWavetableAuditionEnabled (bool enabled);
    void auditionWavetable (std::shared_ptr<const orvel::WavetableBank> bank);
    void stopWavetableAudition() noexcept;
    int getVectorAtmosphere() const;
    void setVectorAtmosphere (int atmosphere);
    int getVectorSurfaceStyle() const;
    void setVectorSurfaceStyle (int style);
    int getEngineQualityOverride() const noexcept;
    void setEngineQualityOverride (int quality);
    void setRenderQualityOverride (int quality);
    int getEffectiveQualityMode() const noexcept;
    void setQualityMode (int quality);
    void setPolyphonyOverride (int voices);
    void setPolyphony (int voices);
    bool getStateFlag (const juce::String& propertyName) const;
    void setLockFlag (const juce::String& propertyName, bool value);
    void panic();
    void resetFxHoldControls();

    //==============================================================================
    // Oscillator wavetable slots and FM banks (message thread); slots clamp to 0..3.
    bool setOscillatorWavetable (int slot, const juce::String& wavetableId, juce::String& errorText, bool withUndo);
    juce::String getOscillatorWavetableId (int slot) const;
    juce::String getOscillatorWavetableName (int slot) const;
    std::shared_ptr<const orvel::WavetableBank> getOscillatorWavetable (int slot) const;
    void loadOscillatorWavetableFromState (int slot, const juce::String& propertyName);
    void reloadOscillatorWavetablesFromState();
    // After undo or redo: reloads the slot when the tree names another wavetable; writes no property.
    void syncOscillatorWavetableFromTree (const juce::String& propertyName, int slot);
    // Gives the oscillator slots random wavetables; returns the number of slots changed.
    int randomizeOscillatorWavetables (uint32_t seed, float amount, bool mutate);
    bool isOscillatorFmOwn (int oscillator) const noexcept;
    juce::String getOscillatorFmPrefix (int oscillator) const;
    void setOscillatorFmOwn (int oscillator, bool own);
    void copySharedFmToOscillator (int oscillator);

    // Reads FxRackState into the runtime copies, repairing and migrating it.
    void loadFxRackState();

    int getInstanceNumber() const noexcept { return instanceNumber; }
    bool isPrepared() const noexcept { return prepared; }
    int getReportedLatency() const noexcept { return reportedLatency; }

    static constexpr int liveXYWordCount = 15;
    static constexpr int routeCount = 64;
    static constexpr int macroCount = 8;
    static constexpr int32_t RequestEngineReset = 1 << 0;
    static constexpr int32_t RequestFxReset = 1 << 1;

    // Members in this order: the destructor releases them in reverse.
    std::shared_ptr<orvel::services::diagnostics::DiagnosticService> diagnosticService;
    int32_t instanceNumber = 0;
    std::atomic<bool> peakMeteringEnabled { false };
    std::array<std::atomic<float>, 2> outputPeaks {};
    orvel::OutputMeter outputMeter;
    std::atomic<bool> monoListening { false };
    orvel::LinearSmoother monoBlend;
    orvel::SynthEngine engine;
    std::unique_ptr<orvel::WavetableAudition> audition;
    std::atomic<bool> hostTransportRunning { false };
    bool prepared = false;
    std::unique_ptr<std::shared_ptr<orvel::services::distribution::UpdateService>> updateService;
    juce::UndoManager undoManager;
    orvel::OrvelParameterState parameterState;
    OrvelWavetableLibrary wavetableLibrary;
    orvel::OscillatorWavetableSlots oscillatorWavetables;
    std::array<juce::String, 4> oscillatorWavetableIds;
    std::unique_ptr<OrvelPresetManager> presetManager;
    // Every parameter value the audio callback reads, looked up once.
    orvel::EngineParameterPointers parameterPointers;
    orvel::FmSnapshot fmSnapshot;
    std::atomic<int32_t> engineQualityOverride { -1 };
    std::atomic<int32_t> renderQualityOverride { -1 };
    std::atomic<int32_t> polyphonyOverride { -1 };
    std::atomic<bool> preserveFxTailsFlag { false };
    std::atomic<bool> fxHandoverPending { false };
    // The slot types the audio thread keeps while begin/endFxTypeChanges brackets writes.
    int fxTypeChangeDepth = 0;
    std::atomic<bool> fxTypesHeld { false };
    std::array<std::atomic<int32_t>, 16> heldFxTypes {};
    std::atomic<int32_t> requestFlags { 0 };
    orvel::PerformanceStats performanceStats;
    orvel::HardwareXYControl hardwareXY;
    // Set by the audio thread when a hardware XY learn completed: the hand-back saves MidiXY.xml.
    std::atomic<bool> hardwareXYSavePending { false };
    std::array<std::atomic<uint64_t>, liveXYWordCount> liveXYWords {};
    std::array<std::atomic<uint64_t>, liveXYWordCount> flushedXYWords {};
    std::atomic<uint64_t> parameterBatchGeneration { 0 };
    std::atomic<int32_t> parameterBatchDepth { 0 };
    // Tags each live XY write (audio thread only; never 0).
    uint32_t liveXYSequence = 0;
    orvel::SceneSnapshot sceneSnapshot;
    // The block's settings live here, not on the audio thread's stack (they are large).
    orvel::EngineSettings blockSettings;
    const orvel::EngineSettings defaultSettings;
    // Read back by the interface after each block.
    std::array<std::atomic<float>, 2> liveVectorPosition { 0.5f, 0.5f };
    std::array<std::atomic<float>, 2> vectorMotionOffset { 0.0f, 0.0f };
    std::atomic<float> vectorMotionPhase { 0.0f };
    std::atomic<int32_t> pendingLatency { -1 };
    int32_t reportedLatency = 0;
    std::array<std::atomic<int32_t>, orvel::fxSlotCount> fxChainOrder {};
    std::atomic<int32_t> fxRoutingTopology { 0 };
    std::array<std::atomic<int32_t>, orvel::fxSlotCount> fxSlotBranches {};
    // Not saved: they live as long as the processor.
    orvel::FxSlotSnapshot fxSlotClipboard;
    std::array<orvel::FxSlotSnapshot, orvel::fxSlotCount> fxSlotCompareSnapshots {};
    std::array<std::atomic<int32_t>, orvel::fxSlotCount> fxHoldStates {};
    std::array<std::atomic<bool>, orvel::fxSlotCount> fxHoldCcDown {};
    std::array<std::atomic<float>, macroCount> macroValues {};
    std::atomic<int32_t> midiMacroMask { 0 };
    std::atomic<int32_t> macroLearnTarget { -1 };
    std::atomic<int32_t> learnedMacroIndex { -1 };
    std::atomic<int32_t> learnedMacroCc { -1 };
    std::atomic<int32_t> learnedModCc { -1 };
    std::atomic<bool> controllerNumberLearn { false };
    std::array<std::atomic<bool>, routeCount> routeMacroRangeEnabled {};
    std::array<std::atomic<float>, routeCount> routeMacroRangeMinimum {};
    std::array<std::atomic<float>, routeCount> routeMacroRangeMaximum {};
    std::atomic<double> blockTempoBpm { 120.0 };
    juce::MidiKeyboardState keyboardState;
    OrvelKeyboardLatch keyboardLatch { keyboardState };
    orvel::BlockNoteEvents noteEvents {};
    int32_t noteEventCount = 0;
    juce::ValueTree patternClipboard { "PatternClipboard" };

private:
    // Keeps the runtime route macro ranges equal to the Macro2State child's
    // route properties, so undo and redo of a range reach the audio thread.
    struct MacroRangeFollower : juce::ValueTree::Listener
    {
        explicit MacroRangeFollower (OrvelAudioProcessor& p) : owner (p) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        OrvelAudioProcessor& owner;
    };
    MacroRangeFollower macroRangeFollower { *this };

    // Steps of the audio callback.
    void convertMidiToNoteEvents (juce::MidiBuffer& midi, int numSamples) noexcept;
    void scanFxHoldControllers (int controller, int value) noexcept;
    void handleControllerLearnsAndMacros (const orvel::MidiInputMessage& message) noexcept;
    void applyMonoListening (juce::AudioBuffer<float>& buffer, bool offline) noexcept;
    void updateSamplePeaks (const juce::AudioBuffer<float>& buffer) noexcept;

    void logEvent (orvel::services::diagnostics::EventId id, double a = 0.0, double b = 0.0) noexcept;

    // FX rack helpers (message thread).
    void writeFxChainOrder (const std::array<int, orvel::fxSlotCount>& order);
    void writeFxSlotBranch (int slot, int branch);
    void readFxRackStructure (const juce::ValueTree& rackState);
    void setParameterToDefault (const juce::String& parameterId);
    bool checkFxPresetTree (const juce::ValueTree& tree, int slot,
                            juce::Array<std::pair<juce::String, float>>& values, juce::String& refusal) const;
    void setInitialSoundValues();

    // Host state (HostState.cpp).
    void restoreStateNow (const void* data, int sizeInBytes);
    void saveStateNow (juce::MemoryBlock& destData);
    // One pass over a restored tree's parameter children: drops duplicates, repairs
    // values that are not numbers, fills what an older state lacks, and returns
    // the value each parameter is to read back.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> prepareRestoredParameters (juce::ValueTree& restored) const;
    void makeRestoredValuesExact (const std::vector<std::pair<juce::RangedAudioParameter*, float>>& savedValues);
    enum class HandOffResult
    {
        done,
        timedOut,
        notPosted
    };
    HandOffResult runOnMessageThread (std::function<void (OrvelAudioProcessor&)> work, bool mayBeAbandoned);
    static bool isOnMessageThreadOrAlone();
    int activeXYRow() const noexcept;
    juce::String liveXYParameterId (int row, int slot, int activeRow) const;
    void tellHostNonParameterStateChanged();
    void mirrorParametersIntoTree();
    static void writeNormalisedValue (juce::RangedAudioParameter& parameter, float normalised);

    // Hands host-state work from a host thread to the message thread. The gate
    // keeps a posted job from touching a processor that has been destroyed.
    struct HandOffGate
    {
        std::mutex mutex;
        OrvelAudioProcessor* owner = nullptr;
    };
    std::shared_ptr<HandOffGate> handOffGate;
    // Restores are numbered so that an older one that reaches the message
    // thread late never overwrites a newer one; a restore not yet applied is
    // what getStateInformation answers with.
    juce::CriticalSection restoreLock;
    uint64_t restoresRequested = 0;           // guarded by restoreLock
    uint64_t restoresApplied = 0;             // guarded by restoreLock
    std::shared_ptr<juce::MemoryBlock> pendingRestore; // guarded by restoreLock
    bool wavetableSyncRescanned = false;
    // The program name as last read on the message thread, for hosts that ask from another thread.
    void refreshProgramName();
    std::mutex programNameMutex;
    juce::String programName { "Init" }; // guarded by programNameMutex

public:
    // Package and folder-walk jobs of the editors; last member, so it stops and joins them before anything else goes.
    BackgroundJobs backgroundJobs;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelAudioProcessor)
};
