#pragma once

#include "engine/EngineSettings.h"
#include "engine/EngineTelemetry.h"
#include "engine/FinishStage.h"
#include "engine/GlobalModulation.h"
#include "engine/Lfo.h"
#include "engine/ModMatrix.h"
#include "engine/ModSources.h"
#include "engine/ModulationValues.h"
#include "engine/MsegPlayer.h"
#include "engine/NoteEvent.h"
#include "engine/NoteEventProcessor.h"
#include "engine/SceneMorph.h"
#include "engine/SynthVoice.h"
#include "engine/VectorMotion.h"
#include "engine/WavetableBank.h"
#include "fx/FxRack.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace orvel
{
// One LFO block of the settings onto an LFO, in the order its setters depend on
// each other. The engine's global LFOs and every voice's LFOs use it.
void applyLfoSettings (Lfo& lfo, const LfoSettings& settings) noexcept;

//==============================================================================
// Zero-filled storage of `bytes` aligned to at least `alignment`. The first
// pool of a few megabytes in a process is laid on 2 MB boundaries and offered
// to the kernel for huge pages: the pool is touched whole at construction, and
// on fresh memory 2 MB pages take a handful of page faults instead of
// thousands (and fewer TLB misses while the voices render).
void* allocateVoicePool (std::size_t bytes, std::size_t alignment);
void freeVoicePool (void* memory, std::size_t bytes, std::size_t alignment) noexcept;

// Storage for the voice pool: aligned to 32 bytes and zero-filled before the
// voices are constructed in it, so no byte of a voice record is ever left
// undefined (two engines fed the same events stay bit-identical).
template <typename T>
struct ZeroedVoiceAllocator
{
    using value_type = T;
    static constexpr std::size_t alignment = alignof (T) > 32 ? alignof (T) : 32;

    ZeroedVoiceAllocator() noexcept = default;
    template <typename U>
    ZeroedVoiceAllocator (const ZeroedVoiceAllocator<U>&) noexcept {}

    T* allocate (std::size_t n);
    void deallocate (T* p, std::size_t n) noexcept { freeVoicePool (p, n * sizeof (T), alignment); }

    template <typename U>
    bool operator== (const ZeroedVoiceAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const ZeroedVoiceAllocator<U>&) const noexcept { return false; }
};

// The racks are built on zero-filled memory too; this deleter undoes that.
struct ZeroedRackDeleter
{
    void operator() (FxRack* rack) const noexcept;
};

using FxRackPointer = std::unique_ptr<FxRack, ZeroedRackDeleter>;

//==============================================================================
// The whole sound engine of one plug-in instance, held in place by the
// processor: 64 voices, the global LFOs, MSEGs and modulation matrix, the note
// processor in front of the voices, vector motion, two effects racks (the one in
// use and one ringing out after a sound change), the finish stage, the master
// gain ramp, click suppression and the telemetry the editor reads.
//
// Per audio block the processor calls, in this order: setWavetableBanks;
// setTransport, or clearTransport and setTempo; startFxTail when a hand-over is
// pending; applySettings; reset or resetFx when requested; setMasterGain; render.
//
// Everything but the constructor, destructor and prepare runs on the audio
// thread (prepare and reset with the audio thread idle) and allocates nothing,
// takes no lock and makes no system call. The message thread only calls
// setTelemetryEnabled, readTelemetry, getFinishGainMatchDb and reads the active
// rack's meters.
class SynthEngine
{
public:
    static constexpr int voiceCount = 64;
    static constexpr int channelCount = 16;
    static constexpr int controllerCount = 128;
    static constexpr int keyCount = 128;
    static constexpr int globalLfoCount = 4;
    static constexpr int globalMsegCount = 2;
    static constexpr int maximumBlockSize = 16384;
    static constexpr int scopeLength = EngineTelemetry::scopeLength;
    static constexpr double tailSeconds = 30.0;
    static constexpr double tailFadeSeconds = 0.2;
    static constexpr double masterRampSeconds = 0.01;
    static constexpr double clickSeconds = 0.002;

    using BankSet = SynthVoice::BankSet;

    SynthEngine();
    ~SynthEngine();

    //==============================================================================
    // Lifecycle.
    void prepare (double newSampleRate, int maximumBlockSamples);
    // The same, with the effects of the FX settings the next block brings (a
    // sound loaded before the prepare), so the rack holds those and no other.
    void prepare (double newSampleRate, int maximumBlockSamples, const FxRackSettings& upcomingFx);

    // Where slot effects pass between the message thread and the racks.
    fx::FxEffectExchange& getFxEffects() noexcept { return fxEffects; }
    void reset() noexcept;

    //==============================================================================
    // Per-block inputs.
    void applySettings (const EngineSettings& newSettings) noexcept;
    void startFxTail (bool preserveTails) noexcept;
    void resetFx() noexcept;
    void setTempo (double bpm) noexcept;
    void setTransport (double bpm, double positionInQuarterNotes, bool playing) noexcept;
    void clearTransport() noexcept;
    void setWavetableBanks (const WavetableBank* a, const WavetableBank* b, const WavetableBank* c,
                            const WavetableBank* d) noexcept;
    void setMasterGain (float linearGain) noexcept;

    // One block: the events must be in ascending sample-offset order. The right
    // buffer may be null (mono output); a null left buffer or no samples renders nothing.
    void render (float* left, float* right, int numSamples, const NoteEvent* events, int numEvents) noexcept;

    //==============================================================================
    // Notes and controllers: the render loop feeds every event through here.
    void handleEvent (const NoteEvent& event) noexcept;
    int getActiveVoiceCount() const noexcept;

    //==============================================================================
    // Telemetry: the switch is the editor's; reading is safe on any thread.
    void setTelemetryEnabled (bool enabled) noexcept { telemetryEnabled.store (enabled, std::memory_order_relaxed); }
    bool isTelemetryEnabled() const noexcept { return telemetryEnabled.load (std::memory_order_relaxed); }
    // A copy of the published block (word 900 = the sequence it was read under),
    // or a default block while publication is off or no clean copy was had in
    // three attempts.
    EngineTelemetry readTelemetry() const noexcept;
    const EngineTelemetry& readTelemetry (EngineTelemetry& out) const noexcept;
    uint32_t getTelemetrySequence() const noexcept { return telemetry.getSequence(); }

    //==============================================================================
    // Read-backs.
    // The finish stage's gain-match gain in dB after the last block (any thread).
    float getFinishGainMatchDb() const noexcept { return finishGainMatchDb.load (std::memory_order_relaxed); }
    float getFinishGainCompensationDb() const noexcept { return getFinishGainMatchDb(); }
    FxRack& getActiveFxRack() noexcept { return *activeFxRack; }
    const FxRack& getActiveFxRack() const noexcept { return *activeFxRack; }
    const FxRack& getTailFxRack() const noexcept { return *tailFxRack; }
    // Audio thread: bit t set when an effect of type t runs in the slot, in
    // the playing rack or the one ringing out.
    uint32_t getFxTypesRunning (int slot) const noexcept;
    // The global modulation sums of the last sample rendered.
    const ModulationValues& getGlobalModulation() const noexcept { return sampleModulation; }
    // For the message thread: the held meters of the rack that plays now (the
    // audio thread swaps the two racks when a sound change leaves a tail).
    void readFxMeters (FxMeterSnapshot& out) const noexcept
    {
        playingFxRack.load (std::memory_order_acquire)->readMeters (out);
    }
    // The active rack's latency in samples, read by the audio callback after applySettings.
    int32_t getFxLatencySamples() const noexcept { return activeFxRack->latencySamples(); }

    // The vector motion's outputs at the last rendered sample; the audio
    // callback reads them after render (same thread).
    float motionX = 0.0f;
    float motionY = 0.0f;
    float motionPhase = 0.0f;

    // Inspection (editor previews and tests).
    double getSampleRate() const noexcept { return sampleRate; }
    int getScratchSize() const noexcept { return (int) scratchLeft.size(); }
    const EngineSettings& getSettings() const noexcept { return settings; }
    const SceneMorphState& getSceneSourceState() const noexcept { return sceneSourceState; }
    const GlobalModulationState& getGlobalModulationState() const noexcept { return globalMod; }
    const SynthVoice& getVoice (int index) const noexcept { return voices[(size_t) (index & (voiceCount - 1))]; }
    const WavetableBank* getOscillatorBank (int slot) const noexcept { return oscillatorBanks[(size_t) (slot & 3)]; }
    const Lfo& getGlobalLfo (int index) const noexcept { return lfos[(size_t) (index & 3)]; }
    const ModMatrix& getGlobalModMatrix() const noexcept { return modMatrix; }
    const NoteEventProcessor& getNoteProcessor() const noexcept { return noteProcessor; }
    bool isClickPending() const noexcept { return clickPending; }
    bool hasRenderedSinceReset() const noexcept { return hasRendered; }
    // Whether the last block was rendered as silence without the sample loop
    // (nothing sounding or about to, effects at rest).
    bool renderedLastBlockAsSilence() const noexcept { return lastBlockSilent; }
    int32_t getTailSamplesRemaining() const noexcept { return tailSamplesRemaining; }
    float getMasterGainCurrent() const noexcept { return masterGainCurrent; }
    float getMasterGainTarget() const noexcept { return masterGainTarget; }
    int32_t getMasterGainRampRemaining() const noexcept { return masterGainRampRemaining; }
    float getClickOffsetLeft() const noexcept { return clickOffsetLeft; }
    float getClickOffsetRight() const noexcept { return clickOffsetRight; }
    const std::array<float, macroCount>& getMacros() const noexcept { return macros; }
    float getGlobalModWheel() const noexcept { return globalModWheel; }
    float getChannelPitchBend (int channel) const noexcept { return pitchBend[channelIndex (channel)]; }
    bool isSustainDown (int channel) const noexcept { return sustain[channelIndex (channel)]; }
    float getController (int channel, int controller) const noexcept;
    bool isKeyHeldInMemory (int key) const noexcept { return key >= 0 && key < keyCount && heldKeys[(size_t) key]; }
    uint64_t getNoteCounter() const noexcept { return noteCounter; }
    bool isTransportPlaying() const noexcept { return transportPlaying; }

private:
    void setVoiceTempo (double bpm) noexcept;
    // Settings application.
    bool isStructuralChange (const EngineSettings& previous, const EngineSettings& next) const noexcept;
    void shrinkPool (int newPolyphony) noexcept;
    void compileGlobalModRoutes() noexcept;
    void configureGlobalModulators() noexcept;
    void applyGlobalModulation (const ModulationValues& values) noexcept;

    // Rendering.
    // One sample after the effects and the finish stage: the master gain
    // (with its ramp) and the click suppression's offset.
    std::pair<float, float> masterOutput (float sampleLeft, float sampleRight, float clickDecay) noexcept;
    // The global sources of one sample, from the global modulators' values and the motion.
    void setGlobalSources (const std::array<float, globalLfoCount>& lfoValues,
                           const std::array<float, globalMsegCount>& msegValues) noexcept;
    // Whether the sample loop's modulation steps would leave the sums, the
    // global LFOs and the rack as they are for a whole block of silence.
    bool globalModulationRests() const noexcept;
    // A block in which every sample would be the same silence, rendered
    // without the sample loop: false, having done nothing, for any other block.
    bool renderSilentBlock (float* left, float* right, int n, int numEvents, bool telemetryOn) noexcept;
    // What every block ends with: the meters, and the telemetry while it is on.
    void endBlock (int n, float blockPeak, bool telemetryOn) noexcept;

    // Notes.
    void handlePolyNote (const NoteEvent& event) noexcept;
    void handleMonoNote (const NoteEvent& event) noexcept;
    void monoTransition (int note, float velocity, int channel) noexcept;
    int findLastHeldNote() const noexcept;
    void clearHeldNotes() noexcept;
    void pushChannelControllers (int channel) noexcept;
    void pushVoiceControllers (SynthVoice& voice) noexcept;
    void releaseSustainedNotes (int channel) noexcept;
    float bendForChannel (int channel) const noexcept;
    void startVoice (SynthVoice& voice, int note, float velocity, int channel) noexcept;

    // Telemetry.
    void buildTelemetry() noexcept;
    void publishDefaultTelemetry() noexcept;

    static size_t channelIndex (int channel) noexcept { return (size_t) (channel < 1 ? 0 : (channel > 16 ? 15 : channel - 1)); }

    //==============================================================================
    std::vector<SynthVoice, ZeroedVoiceAllocator<SynthVoice>> voices;
    std::vector<float> scratchLeft, scratchRight;
    // Per sample of a block: vector motion x, y and phase, global LFO 1-4, MSEG 1-2.
    static constexpr int engineValueColumns = 9;
    std::vector<float> engineValueScratch;
    bool globalRoutesReachLfos = false; // an active global route writes an LFO rate or phase
    BankSet oscillatorBanks {};
    const WavetableBank* factoryBank = nullptr;

    EngineSettings settings;
    SceneMorphState sceneSourceState;
    GlobalModulationState globalMod; // cache, countdown and was-active flag of the global re-morph

    NoteEventProcessor noteProcessor;
    VectorMotion vectorMotion;
    std::array<Lfo, globalLfoCount> lfos {};
    std::array<MsegPlayer, globalMsegCount> msegs {};
    ModMatrix modMatrix;

    fx::FxEffectExchange fxEffects;
    FxRackPointer activeFxRack;
    FxRackPointer tailFxRack;
    std::atomic<const FxRack*> playingFxRack { nullptr };
    FinishStage finishStage;
    std::atomic<float> finishGainMatchDb { 0.0f };
    int32_t tailSamplesRemaining = 0;

    float lastOutputLeft = 0.0f, lastOutputRight = 0.0f;
    float clickOffsetLeft = 0.0f, clickOffsetRight = 0.0f;
    bool clickPending = false;
    bool hasRendered = false;
    bool lastBlockSilent = false;

    double sampleRate = 44100.0;
    bool transportPlaying = false;
    // The tempo last handed to every voice's modulators; none before the first.
    double voiceTempoBpm = std::numeric_limits<double>::quiet_NaN();
    uint64_t noteCounter = 0;

    std::array<bool, keyCount> heldKeys {};
    std::array<float, keyCount> heldVelocity {};
    std::array<int32_t, keyCount> heldChannel {};
    std::array<uint64_t, keyCount> heldStamp {};
    uint64_t heldStampCounter = 0;

    std::array<float, channelCount> modWheel {};
    float globalModWheel = 0.0f;
    std::array<float, channelCount> channelPressure {};
    std::array<float, channelCount> pitchBend {};
    std::array<float, channelCount> timbre {};
    float masterPitchBend = 0.0f;
    std::array<bool, channelCount> sustain {};
    std::array<std::array<float, controllerCount>, channelCount> controllers {};
    std::array<float, macroCount> macros {};

    float masterGainCurrent = 1.0f;
    float masterGainTarget = 1.0f;
    float masterGainStep = 0.0f;
    int32_t masterGainRampRemaining = 0;

    std::atomic<bool> telemetryEnabled { false };
    PublishedTelemetry telemetry;
    std::array<float, scopeLength> scopeRing {};
    uint64_t scopeWriteIndex = 0;
    int32_t scopeCount = 0;
    float scopeSum = 0.0f;
    float scopePeakHold = 0.0f;
    bool telemetryWasEnabled = false;

    // Working records of the audio thread, kept here so that nothing this large
    // lives on its stack: the incoming scene state and the previous block's
    // modulated one, the morph's output, the engine-wide route table, the FX
    // settings handed to a ringing-out rack, one sample's note list and
    // modulation, the telemetry inputs of a block's last sample and the block
    // being built.
    SceneMorphState incomingSceneState;
    SceneMorphState modulatedSceneState;
    SceneMorphState morphedSceneState;
    std::array<ModRoute, modRouteCount> globalRoutes {};
    FxRackSettings tailFxSettings;
    NoteEventList sampleEvents;
    ModSourceValues sampleSources {};
    ModulationValues sampleModulation {};
    bool sampleModulationIsZero = false; // sampleModulation holds only zeros
    bool rackModulationIsZero = false;   // the active rack last received only zeros
    bool rackModulationFollows = false;  // the active rack holds sampleModulation as it was after the last sample
    bool lfoModulationIsZero = false;    // the global LFOs last received only zeros
    ModSourceValues telemetrySources {};
    ModulationValues telemetryModulation {};
    EngineTelemetry telemetryBlock;

    JUCE_DECLARE_NON_COPYABLE (SynthEngine)
};

template <typename T>
T* ZeroedVoiceAllocator<T>::allocate (std::size_t n)
{
    return static_cast<T*> (allocateVoicePool (n * sizeof (T), alignment));
}
} // namespace orvel
