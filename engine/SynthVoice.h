#pragma once

#include "engine/EngineSettings.h"
#include "engine/EngineTelemetry.h"
#include "engine/Envelope.h"
#include "engine/FilterSection.h"
#include "engine/Lfo.h"
#include "engine/ModMatrix.h"
#include "engine/ModSources.h"
#include "engine/ModulationValues.h"
#include "engine/MsegPlayer.h"
#include "engine/Oversampler.h"
#include "engine/SceneMorph.h"
#include "engine/VoiceOscillatorSection.h"
#include "engine/WavetableBank.h"

#include <array>
#include <cstdint>

namespace orvel
{
// The 64 routes as one voice evaluates them: FX targets cleared (a voice never
// drives effects), and per-voice Vector X / Y / Morph routes switched off while
// the scene bank in use morphs only the effects (the FX bank, or a custom bank
// whose lanes drive FX slot mixes and no synth row).
std::array<ModRoute, modRouteCount> filterVoiceRoutes (const std::array<ModRoute, modRouteCount>& routes,
                                                       const EngineSettings& settings) noexcept;

//==============================================================================
// One note of the instrument: four oscillator slots of up to eight unison
// members, sub, noise and granular layers, two stereo filter paths, four
// envelopes (AMP ENV and ENV 2-4), four LFOs, two MSEG players and its own
// modulation matrix, all running at 1, 2 or 4 times the engine rate and brought
// back to it through an anti-alias low-pass.
//
// The engine owns 64 of these in one array and drives them on the audio thread:
// prepare and applySettings, note starts and releases, and one
// renderStereoSample per output sample. A voice is a fixed-size plain record:
// every buffer is a member and every pointer it holds (banks, the engine's scene
// morph state) is non-owning, so the engine may copy it or swap two whole.
// Nothing here allocates, locks, makes a system call or dispatches virtually.
class SynthVoice
{
public:
    static constexpr int slotCount = VoiceOscillatorSection::slotCount;
    static constexpr int maxUnison = VoiceOscillatorSection::maxUnison;
    static constexpr int envelopeCount = 4; // AMP ENV, ENV 2, ENV 3, ENV 4
    static constexpr int lfoCount = 4;
    static constexpr int msegCount = 2;
    static constexpr int controlIntervalOutputSamples = 8;

    using BankSet = std::array<const WavetableBank*, slotCount>;

    SynthVoice() noexcept;

    // Engine prepare: the sample rate (at least 1) and the four slot banks (null
    // means the Factory Core bank). Everything is prepared at the voice's inner
    // rate; the engine follows with applySettings.
    void prepare (double newSampleRate, const BankSet& newBanks) noexcept;
    void prepare (double newSampleRate) noexcept { prepare (newSampleRate, BankSet {}); }

    // A block's settings: copied into the voice (limited; of the arpeggiator and
    // the effects only what a voice reads), smoothers, envelopes, LFOs, routes,
    // pans, frequencies and filters follow.
    void applySettings (const EngineSettings& newSettings) noexcept;

    // 0 "ECO 1x", 2 "HIGH 4x", anything else "NORMAL 2x": re-prepares every part
    // at the new inner rate.
    void setQuality (int quality) noexcept;

    // Silent and idle at once (all notes off, mono takeover, engine reset).
    void reset() noexcept;
    void kill() noexcept { reset(); }

    // Poly note start (also a steal). A voice that still sounds restarts in
    // place without a step in its output.
    void startNote (int newNote, float newVelocity, int newChannel, uint64_t newAge) noexcept;

    // Mono and legato: moves the voice to a new note, gliding over glideSeconds
    // (0..5); the flags choose whether envelopes and oscillators restart.
    void legatoNote (int newNote, float newVelocity, int newChannel, uint64_t newAge, float glideSeconds,
                     bool retriggerEnvelopes, bool retriggerOscillators) noexcept;
    void startLegatoNote (int newNote, float newVelocity, int newChannel, uint64_t newAge, float glideSeconds,
                          bool retriggerEnvelopes, bool retriggerOscillators) noexcept
    {
        legatoNote (newNote, newVelocity, newChannel, newAge, glideSeconds, retriggerEnvelopes, retriggerOscillators);
    }

    // Note-off: envelopes and operator envelopes release.
    void release() noexcept;
    // Note-off under the sustain pedal: the key is up, the sound holds.
    void keyUp() noexcept;
    void releaseGateOnly() noexcept { keyUp(); }

    // Controller values, each limited to 0..1 (a value that is not finite keeps the old one).
    void setControllers (float newModWheel, float newChannelPressure, float newTimbre, float newMidiCc,
                         const std::array<float, macroCount>& newMacros) noexcept;
    void setPolyPressure (float value) noexcept;
    void setReleaseVelocity (float value) noexcept;
    void setMpePressure (float value) noexcept;

    // Semitones, -96..96; a sounding voice is retuned at once.
    void setPitchBend (float semitones) noexcept;

    // The engine's vector motion offsets of this sample, each -0.5..0.5.
    void setVectorMotion (float x, float y) noexcept;

    // The engine's LFO 1-4 and MSEG 1-2 of this sample, for modulators whose scope is Global.
    void setGlobalModulators (float lfo1, float lfo2, float lfo3, float lfo4, float mseg1, float mseg2) noexcept;
    void setGlobalModulatorValues (float lfo1, float lfo2, float lfo3, float lfo4, float mseg1, float mseg2) noexcept
    {
        setGlobalModulators (lfo1, lfo2, lfo3, lfo4, mseg1, mseg2);
    }

    void setTempo (double bpm) noexcept;
    void transportRetrigger() noexcept;

    // New slot banks (null means Factory Core); a sounding note restarts its unison phases.
    void setWavetableBanks (const BankSet& newBanks) noexcept;

    // The engine's unmodulated scene morph fields, read (never written) by the
    // per-voice morph; null switches the per-voice morph off. A new pointer
    // clears the morph countdown and input cache, as does invalidateSceneMorphCache.
    void setSceneMorphContext (const SceneMorphState* context) noexcept;
    void invalidateSceneMorphCache() noexcept;

    // One output sample added to the accumulators; `captureTelemetry` fills the
    // voice's telemetry record on its last inner sample.
    void renderStereoSample (float& left, float& right, bool captureTelemetry) noexcept;

    // `numSamples` output samples added to the accumulators, the same as that
    // many renderStereoSample calls (stopping once the voice ends) with the
    // capture on the last one. Stretches between control-rate updates render
    // stage by stage: sources, then filters, then amp, then the anti-alias
    // low-pass. For the engine's fast path, when nothing outside the voice
    // changes during the block.
    void renderBlock (float* left, float* right, int numSamples, bool captureTelemetry) noexcept;

    // What the engine hands a voice each output sample: vector motion and the
    // global LFO 1-4 and MSEG 1-2, as setVectorMotion and setGlobalModulators
    // take them, one entry per sample of the block.
    struct EngineSampleValues
    {
        const float* motionX = nullptr;
        const float* motionY = nullptr;
        std::array<const float*, lfoCount> lfos {};
        std::array<const float*, msegCount> msegs {};
    };

    // renderBlock while those values move: the same as setting each sample's
    // values before its renderStereoSample call. Sources render a sample at a
    // time then (no stretches); filters, amp and the anti-alias low-pass still
    // run over chunks.
    void renderBlock (float* left, float* right, int numSamples, bool captureTelemetry,
                      const EngineSampleValues& values) noexcept;

    // The telemetry record of the last capture with the voice's current note,
    // velocity, envelope states and member-0 phases written in.
    EngineTelemetry copyTelemetry() const noexcept;
    void copyTelemetry (EngineTelemetry& out) const noexcept;

    // Exchanges the two whole records.
    void swapWith (SynthVoice& other) noexcept;

    // Queries.
    bool isActive() const noexcept { return envelopes[0].isActive(); }
    bool isReleasing() const noexcept { return envelopes[0].isReleasing(); }
    float getLevel() const noexcept { return envelopes[0].getValue(); }
    float getAmpLevel() const noexcept { return getLevel(); }
    bool isKeyHeld() const noexcept { return gate; }
    bool isGateOn() const noexcept { return gate; }
    uint64_t getAge() const noexcept { return age; }
    int getNote() const noexcept { return note; }
    int getChannel() const noexcept { return channel; }
    float getVelocity() const noexcept { return velocity; }

    // Inspection (editor previews and tests). Of the arpeggiator and the effects,
    // which the engine runs, only what the voice reads is kept.
    const EngineSettings& getSettings() const noexcept { return settings; }
    int getOversamplingFactor() const noexcept { return factor; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getInnerSampleRate() const noexcept { return innerRate; }
    int getControlInterval() const noexcept { return controlInterval; }
    double getPitch() const noexcept { return pitch; }
    float getNoteRandom() const noexcept { return noteRandom; }
    float getPitchBend() const noexcept { return pitchBend; }
    const VoiceOscillatorSection& getOscillatorSection() const noexcept { return section; }
    const FilterSection& getFilterSection() const noexcept { return filterSection; }
    const Envelope& getEnvelope (int index) const noexcept { return envelopes[(size_t) index]; }
    const Lfo& getLfo (int index) const noexcept { return lfos[(size_t) index]; }
    const ModMatrix& getModMatrix() const noexcept { return matrix; }
    const ModulationValues& getModulation() const noexcept { return modulation; }
    const ModulationValues& getModulationInEffect() const noexcept { return modulationInEffect; }
    const std::array<float, slotCount>& getFmModulation() const noexcept { return slotFmModulation; }
    float getSharedFmModulation() const noexcept { return sharedFmModulation; }
    bool isLfoInUse (int index) const noexcept { return lfoInUse[(size_t) index]; }
    bool isSceneMorphActive() const noexcept { return voiceMorphActive; }
    const WavetableBank* getBank (int slot) const noexcept { return banks[(size_t) slot]; }

private:
    // Settings and modulation.
    void limitSettings (EngineSettings& s) const noexcept;
    bool slotFmChanged (const EngineSettings& oldSettings, const EngineSettings& newSettings, int slot) const noexcept;
    void updateSmootherTargets() noexcept;
    void advanceSmoothers() noexcept;
    void updateSmootherCountdown() noexcept;
    void configureEnvelopes() noexcept;
    void configureEnvelope (int index) noexcept;
    void configureModulators() noexcept;
    void compileRoutes() noexcept;
    void updateLfoUsage() noexcept;
    // Modulation source `source` (1..33) as the voice has it now.
    float sourceValue (int source) const noexcept;
    void evaluateModulation() noexcept;
    void applyVoiceSceneMorph (const ModulationValues& values) noexcept;
    // `filtersChange` false: updateChanges has just found the filters' inputs as
    // the last update took them, so their update would latch the same state.
    void controlRateUpdate (bool filtersChange = true) noexcept;
    float fmSourceValue (int source) const noexcept;

    // Oscillator and filter sections.
    void updateUnisonPans() noexcept;
    void updateOscillatorFrequencies() noexcept;
    void resetUnisonPhases() noexcept;
    void updateFilters() noexcept;

    // Per sample.
    StereoSamplePair renderInnerSample() noexcept;

    // Block rendering: the gathered inner samples and where their output goes.
    struct Chunk;
    struct BlockTarget;
    void gatherInnerSample (Chunk& chunk, BlockTarget& target) noexcept;
    void flushChunk (Chunk& chunk, BlockTarget& target) noexcept;
    bool stretchAllowed() const noexcept;
    int gatherStretch (Chunk& chunk, BlockTarget& target, int samples) noexcept;
    bool modulatorStretchAllowed() const noexcept;
    int advanceModulatorStretch (int most, float* levels, const std::array<float*, slotCount>& fm, bool& ended) noexcept;
    void renderBlockWith (float* left, float* right, int numSamples, bool captureTelemetry,
                          const EngineSampleValues* values) noexcept;
    void takeEngineValues (const EngineSampleValues& values, int sample) noexcept;
    void captureTelemetryValues() noexcept;

    void storeBanks (const BankSet& newBanks) noexcept;

    // Header: flags, counters and small values.
    bool restartPending = false;
    bool captureFlag = false;
    bool smoothersInitialised = false;
    bool voiceMorphActive = false;
    bool sceneMorphCacheValid = false;
    const SceneMorphState* sceneMorphContext = nullptr;
    int32_t sceneMorphCountdown = 0;
    std::array<float, 5> sceneMorphCache {};
    int32_t factor = 2;
    int32_t controlInterval = 16;
    int32_t controlCountdown = 0;
    int32_t smootherCountdown = 0;
    int32_t glideSamplesLeft = 0;
    double glideStep = 0.0;
    float restartDecay = 0.999f;
    float fmCoefficient = 0.0f;
    std::array<float, 2> lastOutput {};
    std::array<float, 2> restartOffset {};
    std::array<bool, lfoCount> lfoInUse {};
    std::array<bool, msegCount> msegInUse {};
    std::array<bool, envelopeCount - 1> envelopeInUse {}; // ENV 2-4
    bool perSampleRoutes = false; // an active route writes a word the sources read per inner sample

    // Sound sources.
    VoiceOscillatorSection section;

    // Filter paths and the anti-alias low-pass.
    FilterSection filterSection;
    std::array<Oversampler, 2> oversamplers {};

    // Modulators.
    std::array<Envelope, envelopeCount> envelopes {};
    std::array<Lfo, lfoCount> lfos {};
    std::array<MsegPlayer, msegCount> msegs {};
    ModMatrix matrix;

    // Modulation state.
    ModSourceValues sources {};
    ModulationValues modulation {};         // this sample's
    ModulationValues modulationInEffect {}; // taken over at the last control-rate update
    bool modulationCleared = false;          // `modulation` is all zeros and no route is active
    float sharedFmModulation = 0.0f;
    std::array<float, slotCount> slotFmModulation {};
    std::array<float, lfoCount> lfoValues {};
    std::array<float, 3> envelopeValues {};
    std::array<float, msegCount> msegValues {};

    // Per-voice controller values.
    float modWheel = 0.0f;
    float channelPressure = 0.0f;
    float polyPressure = 0.0f;
    float mpeTimbre = 0.0f;
    float midiCcValue = 0.0f;
    float releaseVelocity = 0.0f;
    float mpePressure = 0.0f;
    float pitchBend = 0.0f;
    std::array<float, macroCount> macros {};
    float motionX = 0.0f;
    float motionY = 0.0f;
    std::array<float, lfoCount> globalLfoValues {};
    std::array<float, msegCount> globalMsegValues {};

    EngineTelemetry telemetry;

    EngineSettings settings;

    // Banks and note state.
    BankSet banks {};
    double sampleRate = 44100.0;
    double innerRate = 88200.0;
    int32_t note = -1;
    int32_t channel = 1;
    float velocity = 0.0f;
    uint64_t age = 0;
    bool gate = false;
    double pitch = 69.0;
    double targetPitch = 69.0;
    float noteRandom = 0.0f;
};
} // namespace orvel
