#include "engine/SynthEngine.h"

#include "engine/EditorSnapshots.h"
#include "engine/FlushToZero.h"
#include "engine/PrefaultedMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace orvel
{
namespace
{
constexpr int extendedTypeFirst = 14;
constexpr int extendedTypeLast = 29;
constexpr int spaceReverbType = 14;
constexpr int granularGlitchType = 21;
// The words of the global LFOs' rate and phase modulation.
constexpr int lfoModulationFirstWord = (int) (offsetof (ModulationValues, lfoRate) / sizeof (float));
constexpr int lfoModulationLastWord = (int) (offsetof (ModulationValues, lfoPhase) / sizeof (float)) + 3;
constexpr int spectralFormantType = 22;

// A value that is not finite becomes 0; anything else is limited to lo..hi.
inline float clampEventValue (float v, float lo, float hi) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : 0.0f;
}

inline float clamp01 (float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Whether anything in these effect settings can still ring after a sound change.
bool canRingOut (const FxRackSettings& fx) noexcept
{
    if (! fx.slotsMode)
        return fx.distortion.enabled || fx.chorus.enabled || fx.phaser.enabled || fx.delay.enabled || fx.reverb.enabled;

    for (const auto& slot : fx.slots)
        if (slot.enabled && slot.type != 0)
            return true;
    return false;
}

// A ringing-out rack must decay: a frozen or held effect would sustain for the
// whole 30 s tail otherwise.
void releaseHeldEffects (FxRackSettings& fx) noexcept
{
    for (auto& slot : fx.slots)
    {
        slot.extended[(size_t) (spaceReverbType - extendedTypeFirst)].params[6] = 0.0f;     // FREEZE
        slot.extended[(size_t) (granularGlitchType - extendedTypeFirst)].params[5] = 0.0f;  // HOLD
        slot.extended[(size_t) (spectralFormantType - extendedTypeFirst)].params[0] = 0.0f; // HOLD
    }
}

// Scope argument of a route's source or via: the LFO's or MSEG's scope field,
// 0 for every other source.
int sourceScope (const EngineSettings& s, int source) noexcept
{
    switch (source)
    {
        case ModSource::lfo1: return s.lfos[0].scope;
        case ModSource::lfo2: return s.lfos[1].scope;
        case ModSource::lfo3: return s.lfos[2].scope;
        case ModSource::lfo4: return s.lfos[3].scope;
        case ModSource::mseg1: return s.msegs[0].scope;
        case ModSource::mseg2: return s.msegs[1].scope;
        default: return 0;
    }
}

bool isGlobalSynthDestination (int destination) noexcept
{
    return (destination >= ModDestination::vectorX && destination <= ModDestination::vectorMorph)
           || (destination >= ModDestination::lfo1Rate && destination <= ModDestination::lfo4Rate)
           || (destination >= ModDestination::lfo1Phase && destination <= ModDestination::lfo4Phase);
}
} // namespace

//==============================================================================
void applyLfoSettings (Lfo& lfo, const LfoSettings& s) noexcept
{
    lfo.setShape (s.shape);
    lfo.setRateHz (s.rateHz);
    lfo.setTempoSync (s.tempoSync);
    lfo.setSyncLength (s.syncBeats);
    lfo.setStartPhase ((double) s.startPhase);
    lfo.setRetriggerMode (std::clamp (s.retriggerMode, 0, 2));
    lfo.setPolarity (s.unipolar ? 1 : 0);
    lfo.setDelaySeconds (s.delaySeconds);
    lfo.setFadeSeconds (s.fadeInSeconds);
    lfo.setSlewSeconds (s.slewSeconds);
}

#if JUCE_LINUX
namespace
{
constexpr std::size_t hugePageBytes = (std::size_t) 2 << 20;

// The pool that holds huge pages, if any. Only the first pool of a process
// asks for them: it lands on memory the process has never touched, where
// thousands of small page faults are most of what the first instance waits
// for. Later pools mostly reuse memory the allocator already holds, and a
// huge-page pool kept apart from the allocator would leave that memory to be
// given back and faulted in again.
std::atomic<void*> hugePagePool { nullptr };
std::atomic<bool> hugePagesOffered { false };

std::size_t hugePagePoolLength (std::size_t bytes) noexcept
{
    return (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1);
}

// Fresh anonymous memory on a 2 MB boundary, offered for huge pages and
// faulted in whole by one call: it reads as zeros already, so it needs no
// clearing pass of its own. Null when the mapping fails.
void* mapHugePagePool (std::size_t bytes) noexcept
{
    const auto length = hugePagePoolLength (bytes);
    auto* region = static_cast<char*> (::mmap (nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (region == MAP_FAILED)
        return nullptr;

    // Only the aligned part is kept.
    const auto start = reinterpret_cast<std::uintptr_t> (region);
    auto* aligned = region + (((start + hugePageBytes - 1) & ~(std::uintptr_t) (hugePageBytes - 1)) - start);
    if (aligned != region)
        ::munmap (region, (std::size_t) (aligned - region));
    ::munmap (aligned + length, (std::size_t) (region + hugePageBytes - aligned));

   #ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are switched off the pool keeps small ones.
    ::madvise (aligned, length, MADV_HUGEPAGE);
   #endif
    // Every page is faulted in here, never later by the audio thread; a kernel
    // without the populate request gets the same from a clearing pass.
    if (! prefaultForWriting (aligned, length))
        std::memset (aligned, 0, bytes);
    return aligned;
}
} // namespace
#endif

void* allocateVoicePool (std::size_t bytes, std::size_t alignment)
{
#if JUCE_LINUX
    if (bytes >= hugePageBytes && alignment <= hugePageBytes && ! hugePagesOffered.exchange (true))
    {
        if (void* memory = mapHugePagePool (bytes))
        {
            hugePagePool.store (memory);
            return memory;
        }
    }
#endif

    // Fresh memory from the system is faulted in by one call, not page by page
    // as the clearing pass reaches it; memory the allocator reuses is already in.
    void* memory = ::operator new (bytes, std::align_val_t (alignment));
    prefaultForWriting (memory, bytes);
    std::memset (memory, 0, bytes);
    return memory;
}

void freeVoicePool (void* memory, [[maybe_unused]] std::size_t bytes, std::size_t alignment) noexcept
{
#if JUCE_LINUX
    auto expected = memory;
    if (memory != nullptr && hugePagePool.compare_exchange_strong (expected, nullptr))
    {
        ::munmap (memory, hugePagePoolLength (bytes));
        return;
    }
#endif
    ::operator delete (memory, std::align_val_t (alignment));
}

void ZeroedRackDeleter::operator() (FxRack* rack) const noexcept
{
    if (rack == nullptr)
        return;
    rack->~FxRack();
    ::operator delete (rack, std::align_val_t (alignof (FxRack)));
}

namespace
{
FxRackPointer makeZeroedRack()
{
    void* memory = ::operator new (sizeof (FxRack), std::align_val_t (alignof (FxRack)));
    std::memset (memory, 0, sizeof (FxRack));
    try
    {
        return FxRackPointer (new (memory) FxRack());
    }
    catch (...)
    {
        ::operator delete (memory, std::align_val_t (alignof (FxRack)));
        throw;
    }
}
} // namespace

//==============================================================================
SynthEngine::SynthEngine()
{
    voices.reserve ((size_t) voiceCount);
    for (int k = 0; k < voiceCount; ++k)
        voices.emplace_back();

    factoryBank = WavetableBank::factoryCore().get();
    activeFxRack = makeZeroedRack();
    tailFxRack = makeZeroedRack();
    activeFxRack->attachExchange (fxEffects);
    tailFxRack->attachExchange (fxEffects);
    playingFxRack.store (activeFxRack.get(), std::memory_order_release);
}

SynthEngine::~SynthEngine() = default;

//==============================================================================
void SynthEngine::prepare (double newSampleRate, int maximumBlockSamples)
{
    prepare (newSampleRate, maximumBlockSamples, settings.fx);
}

void SynthEngine::prepare (double newSampleRate, int maximumBlockSamples, const FxRackSettings& upcomingFx)
{
    sampleRate = std::isfinite (newSampleRate) ? std::max (newSampleRate, 1.0) : 44100.0;

    const auto blockSize = (size_t) std::clamp (maximumBlockSamples, 0, maximumBlockSize);
    scratchLeft.resize (blockSize, 0.0f);
    scratchRight.resize (blockSize, 0.0f);
    engineValueScratch.resize (blockSize * (size_t) engineValueColumns, 0.0f);

    oscillatorBanks.fill (factoryBank);

    for (auto& voice : voices)
    {
        voice.prepare (sampleRate, oscillatorBanks);
        voice.applySettings (settings);
    }

    noteProcessor.prepare (sampleRate);
    noteProcessor.configure (settings.arpeggiator);
    vectorMotion.prepare (sampleRate);
    vectorMotion.configure (settings.vectorMotion);
    for (auto& lfo : lfos)
        lfo.prepare (sampleRate);
    for (auto& mseg : msegs)
        mseg.prepare (sampleRate);
    modMatrix.prepare (sampleRate);
    configureGlobalModulators();
    compileGlobalModRoutes();

    // Only the active rack holds effects, those of the upcoming settings; the
    // tail rack gets its own at a hand-over. Nothing plays now, so what the
    // exchange held can go.
    fxEffects.clear();
    static const FxRackSettings emptyRack;
    tailFxRack->prepare (sampleRate, emptyRack, false);
    activeFxRack->prepare (sampleRate, upcomingFx);
    finishStage.prepare (sampleRate);
    finishStage.configure (settings.finish);
    if (&upcomingFx != &settings.fx)
        settings.fx = upcomingFx;
    activeFxRack->configure (settings.fx);

    reset();
}

void SynthEngine::reset() noexcept
{
    globalMod.reset();

    for (auto& voice : voices)
        voice.reset();

    tailSamplesRemaining = 0;
    tailFxRack->retireEffects();
    tailFxRack->reset();

    clickOffsetLeft = clickOffsetRight = 0.0f;
    lastOutputLeft = lastOutputRight = 0.0f;
    clickPending = false;
    hasRendered = false;

    noteProcessor.reset();
    vectorMotion.reset();
    motionX = motionY = motionPhase = 0.0f;
    for (auto& lfo : lfos)
        lfo.reset();
    transportPlaying = false;
    for (auto& mseg : msegs)
        mseg.reset();
    modMatrix.reset();
    activeFxRack->reset();
    // Whatever the rack held before, it is sent again at the next sample.
    rackModulationIsZero = false;
    rackModulationFollows = false;
    finishStage.reset();
    finishGainMatchDb.store (0.0f, std::memory_order_relaxed);

    clearHeldNotes();
    noteCounter = 0;
    heldStampCounter = 0;
    modWheel.fill (0.0f);
    globalModWheel = 0.0f;
    channelPressure.fill (0.0f);
    pitchBend.fill (0.0f);
    timbre.fill (0.0f);
    masterPitchBend = 0.0f;
    sustain.fill (false);
    for (auto& channel : controllers)
        channel.fill (0.0f);
    macros = settings.macros;

    masterGainCurrent = masterGainTarget;
    masterGainStep = 0.0f;
    masterGainRampRemaining = 0;

    scopeRing.fill (0.0f);
    scopeWriteIndex = 0;
    scopeCount = 0;
    scopeSum = 0.0f;
    scopePeakHold = 0.0f;
    telemetryWasEnabled = false;

    if (telemetryEnabled.load (std::memory_order_relaxed))
        publishDefaultTelemetry();
}

//==============================================================================
bool SynthEngine::isStructuralChange (const EngineSettings& previous, const EngineSettings& next) const noexcept
{
    // The engine's copy holds the polyphony limited to 1..64; compare like with
    // like, or an out-of-range request would count as a change at every block.
    if (previous.polyphony != std::clamp (next.polyphony, 1, voiceCount))
        return true;
    if (previous.qualityMode != next.qualityMode)
        return true;
    if (previous.fx.routing != next.fx.routing)
        return true;

    for (size_t n = 0; n < (size_t) fxRackSlotCount; ++n)
    {
        const auto& a = previous.fx.slots[n];
        const auto& b = next.fx.slots[n];
        if (a.type != b.type || a.distortion.highQuality != b.distortion.highQuality || a.distortion.mode != b.distortion.mode)
            return true;

        if (a.type >= extendedTypeFirst && a.type <= extendedTypeLast)
        {
            const auto e = (size_t) (a.type - extendedTypeFirst);
            if (a.extended[e].mode != b.extended[e].mode || a.extended[e].highQuality != b.extended[e].highQuality)
                return true;
        }
    }

    return false;
}

void SynthEngine::applySettings (const EngineSettings& next) noexcept
{
    // 1-2: the incoming scene fields and, while global modulation was moving
    // them, the modulated result of the previous block.
    incomingSceneState.capture (next);
    const bool sceneUnchanged = incomingSceneState == sceneSourceState;
    const bool keepModulated = globalMod.globalModWasActive;
    if (keepModulated)
        modulatedSceneState.capture (settings);

    // 3
    const auto oldVoiceMode = settings.voiceMode;
    const auto oldInputMode = settings.midiInputMode;
    const auto oldInputChannel = settings.midiInputChannel;
    const auto oldMemberChannels = settings.mpeMemberChannels;

    // 4: nothing clicks before the first block was heard.
    if (isStructuralChange (settings, next))
        clickPending = true;
    if (! hasRendered)
        clickPending = false;

    // 5-6
    const int oldPolyphony = settings.polyphony;
    settings = next;
    finishStage.configure (settings.finish);
    if (! hasRendered)
        finishStage.reset();

    // 7-8
    const int polyphony = std::clamp (next.polyphony, 1, voiceCount);
    settings.polyphony = polyphony;
    if (polyphony < oldPolyphony)
        shrinkPool (polyphony);
    for (int k = polyphony; k < voiceCount; ++k)
        if (voices[(size_t) k].isActive())
            voices[(size_t) k].kill();

    // 9-12: the block's morph, with the previous modulated result kept in place
    // until global modulation next evaluates.
    sceneSourceState = incomingSceneState;
    if (! sceneUnchanged)
        globalMod.invalidate();

    morphedSceneState.capture (settings);
    evaluateSceneMorph (morphedSceneState, sceneSourceState, motionX, motionY);
    morphedSceneState.storeInto (settings);
    morphedSceneState.storeFxInto (settings);

    if (keepModulated && sceneUnchanged)
    {
        modulatedSceneState.storeInto (settings);
        modulatedSceneState.storeFxInto (settings);
    }

    // 13
    settings.pitchBendRange = std::isfinite (settings.pitchBendRange) ? std::clamp (settings.pitchBendRange, 1.0f, 96.0f) : 2.0f;
    settings.mpeMemberBendRange = std::isfinite (settings.mpeMemberBendRange) ? std::clamp (settings.mpeMemberBendRange, 0.0f, 96.0f) : 48.0f;
    settings.mpeMasterBendRange = std::isfinite (settings.mpeMasterBendRange) ? std::clamp (settings.mpeMasterBendRange, 0.0f, 24.0f) : 2.0f;
    settings.midiInputMode = std::clamp (settings.midiInputMode, 0, 3);
    settings.midiInputChannel = std::clamp (settings.midiInputChannel, 1, 16);
    settings.mpeMemberChannels = std::clamp (settings.mpeMemberChannels, 1, 15);
    for (auto& macro : settings.macros)
        macro = clampEventValue (macro, 0.0f, 1.0f);
    macros = settings.macros;

    // 14: a different voice or input mode leaves nothing sounding.
    if (settings.voiceMode != oldVoiceMode || settings.midiInputMode != oldInputMode
        || settings.midiInputChannel != oldInputChannel || settings.mpeMemberChannels != oldMemberChannels)
    {
        for (auto& voice : voices)
            voice.kill();
        clearHeldNotes();
    }

    // 15
    for (auto& voice : voices)
    {
        if (! sceneUnchanged)
            voice.invalidateSceneMorphCache();
        voice.setSceneMorphContext (&sceneSourceState);

        if (voice.isActive())
            voice.applySettings (settings);

        if (voice.isActive())
        {
            pushVoiceControllers (voice);
            voice.setPitchBend (bendForChannel (voice.getChannel()));
        }
    }

    // 16-21
    noteProcessor.configure (settings.arpeggiator);
    vectorMotion.configure (settings.vectorMotion);
    configureGlobalModulators();
    compileGlobalModRoutes();
    activeFxRack->configure (settings.fx);
    if (! hasRendered)
        activeFxRack->applyLevels();
}

void SynthEngine::shrinkPool (int newPolyphony) noexcept
{
    int active = 0;
    for (const auto& voice : voices)
        active += voice.isActive() ? 1 : 0;

    while (active > newPolyphony)
    {
        // The quietest releasing voice first, else the oldest note; the lower index on a tie.
        int pick = -1;
        float lowest = std::numeric_limits<float>::infinity();
        for (int k = 0; k < voiceCount; ++k)
        {
            const auto& voice = voices[(size_t) k];
            if (voice.isActive() && voice.isReleasing() && (pick < 0 || voice.getLevel() < lowest))
            {
                pick = k;
                lowest = voice.getLevel();
            }
        }

        if (pick < 0)
        {
            uint64_t oldest = 0;
            for (int k = 0; k < voiceCount; ++k)
            {
                const auto& voice = voices[(size_t) k];
                if (voice.isActive() && (pick < 0 || voice.getAge() < oldest))
                {
                    pick = k;
                    oldest = voice.getAge();
                }
            }
        }

        if (pick < 0)
            break;

        voices[(size_t) pick].kill();
        --active;
    }

    // The survivors move below the limit without a restart.
    int search = newPolyphony;
    for (int k = 0; k < newPolyphony; ++k)
    {
        if (voices[(size_t) k].isActive())
            continue;

        while (search < voiceCount && ! voices[(size_t) search].isActive())
            ++search;
        if (search >= voiceCount)
            break;

        voices[(size_t) k].swapWith (voices[(size_t) search]);
    }
}

void SynthEngine::startFxTail (bool preserveTails) noexcept
{
    if (! hasRendered)
        return;

    clickPending = true;
    if (! preserveTails || ! canRingOut (settings.fx))
        return;

    std::swap (activeFxRack, tailFxRack);
    playingFxRack.store (activeFxRack.get(), std::memory_order_release);
    activeFxRack->reset();
    rackModulationIsZero = false;
    rackModulationFollows = false;

    tailFxSettings = settings.fx;
    releaseHeldEffects (tailFxSettings);
    tailFxRack->configure (tailFxSettings);
    tailSamplesRemaining = (int32_t) (sampleRate * tailSeconds);
}

uint32_t SynthEngine::getFxTypesRunning (int slot) const noexcept
{
    uint32_t types = 0;
    for (const auto* rack : { activeFxRack.get(), tailFxRack.get() })
        if (const auto* effect = rack->getSlot (slot).getEffect(); effect != nullptr)
            types |= fx::typeBit (effect->getType());
    return types;
}

void SynthEngine::resetFx() noexcept
{
    activeFxRack->reset();
    tailFxRack->retireEffects();
    tailFxRack->reset();
    rackModulationIsZero = false;
    rackModulationFollows = false;
    tailSamplesRemaining = 0;
    clickPending = true;
}

void SynthEngine::setTempo (double bpm) noexcept
{
    noteProcessor.setTempo (bpm);
    vectorMotion.setTempo (bpm);
    for (auto& lfo : lfos)
        lfo.setTempo (bpm);
    for (auto& mseg : msegs)
        mseg.setTempo (bpm);
    setVoiceTempo (bpm);
}

void SynthEngine::setVoiceTempo (double bpm) noexcept
{
    // Each block hands the tempo on: a tempo the voices already have would
    // change nothing in them, and walking the whole pool for it costs a cache
    // miss or more per voice, every block, playing or idle.
    if (bpm == voiceTempoBpm)
        return;
    voiceTempoBpm = bpm;
    for (auto& voice : voices)
        voice.setTempo (bpm);
}

void SynthEngine::setTransport (double bpm, double positionInQuarterNotes, bool playing) noexcept
{
    const bool start = playing && ! transportPlaying;
    transportPlaying = playing;

    noteProcessor.setTransport (bpm, positionInQuarterNotes, playing);
    vectorMotion.setTempo (bpm);
    for (auto& lfo : lfos)
        lfo.setTempo (bpm);
    for (auto& mseg : msegs)
        mseg.setTempo (bpm);
    setVoiceTempo (bpm);

    if (start)
    {
        for (auto& lfo : lfos)
            lfo.transportRetrigger();
        for (auto& mseg : msegs)
            mseg.transportRetrigger();
        for (auto& voice : voices)
            voice.transportRetrigger();
    }
}

void SynthEngine::clearTransport() noexcept
{
    noteProcessor.clearTransport();
    transportPlaying = false;
}

void SynthEngine::setWavetableBanks (const WavetableBank* a, const WavetableBank* b, const WavetableBank* c,
                                     const WavetableBank* d) noexcept
{
    const BankSet next { a != nullptr ? a : factoryBank, b != nullptr ? b : factoryBank,
                         c != nullptr ? c : factoryBank, d != nullptr ? d : factoryBank };
    if (next == oscillatorBanks)
        return;

    oscillatorBanks = next;
    for (auto& voice : voices)
        voice.setWavetableBanks (oscillatorBanks);
}

void SynthEngine::setMasterGain (float linearGain) noexcept
{
    if (std::isnan (linearGain))
        return;

    const float target = std::clamp (linearGain, 0.0f, 4.0f);
    if (std::abs (target - masterGainTarget) < 1.0e-6f)
        return;

    const int32_t n = std::max (1, (int32_t) (sampleRate * masterRampSeconds));
    masterGainTarget = target;
    masterGainStep = (target - masterGainCurrent) / (float) n;
    masterGainRampRemaining = n;
}

void SynthEngine::compileGlobalModRoutes() noexcept
{
    globalRoutes = settings.modRoutes;

    for (auto& route : globalRoutes)
    {
        const bool perVoice = isPerVoiceModRoute (route.source, sourceScope (settings, route.source), route.via,
                                                  sourceScope (settings, route.via));
        if (route.fxTarget != 0)
        {
            route.enabled = route.enabled && isGlobalFxModRoute (route.fxTarget, perVoice);
            route.destination = ModDestination::none;
        }
        else
        {
            route.enabled = route.enabled && isGlobalSynthDestination (route.destination) && ! perVoice;
        }
    }

    // The same routes as the last block's (the usual case) keep their compilation.
    if (! modMatrix.compileIfChanged (globalRoutes))
        return;

    globalRoutesReachLfos = false;
    for (const auto& route : globalRoutes)
    {
        const int word = getModDestinationWord (route.destination).index;
        if (ModMatrix::isRouteActive (route) && word >= lfoModulationFirstWord && word <= lfoModulationLastWord)
            globalRoutesReachLfos = true;
    }
}

void SynthEngine::configureGlobalModulators() noexcept
{
    for (size_t n = 0; n < (size_t) globalLfoCount; ++n)
        applyLfoSettings (lfos[n], settings.lfos[n]);
    for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
        msegs[m].configure (settings.msegs[m]);
}

void SynthEngine::applyGlobalModulation (const ModulationValues& values) noexcept
{
    if (applyGlobalSceneModulation (globalMod, sceneSourceState, settings, values, motionX, motionY, sampleRate).fxChanged)
        activeFxRack->configure (settings.fx);
}

// Inlined into both sample loops.
[[gnu::always_inline]] inline std::pair<float, float> SynthEngine::masterOutput (float sampleLeft, float sampleRight, float clickDecay) noexcept
{
    if (masterGainRampRemaining > 0)
    {
        masterGainCurrent += masterGainStep;
        if (--masterGainRampRemaining == 0)
            masterGainCurrent = masterGainTarget;
    }
    float outLeft = flushToZero (masterGainCurrent * sampleLeft);
    float outRight = flushToZero (masterGainCurrent * sampleRight);

    // A structural change continues from the last output and glides to the
    // new signal with a 2 ms time constant.
    if (clickPending)
    {
        clickOffsetLeft = lastOutputLeft - outLeft;
        clickOffsetRight = lastOutputRight - outRight;
        clickPending = false;
    }
    outLeft = flushToZero (outLeft + clickOffsetLeft);
    outRight = flushToZero (outRight + clickOffsetRight);
    clickOffsetLeft *= clickDecay;
    clickOffsetRight *= clickDecay;
    if (std::abs (clickOffsetLeft) < 1.0e-12f)
        clickOffsetLeft = 0.0f;
    if (std::abs (clickOffsetRight) < 1.0e-12f)
        clickOffsetRight = 0.0f;
    lastOutputLeft = outLeft;
    lastOutputRight = outRight;
    return { outLeft, outRight };
}

void SynthEngine::setGlobalSources (const std::array<float, globalLfoCount>& lfoValues,
                                    const std::array<float, globalMsegCount>& msegValues) noexcept
{
    sampleSources.set (ModSource::lfo1, lfoValues[0]);
    sampleSources.set (ModSource::lfo2, lfoValues[1]);
    sampleSources.set (ModSource::lfo3, lfoValues[2]);
    sampleSources.set (ModSource::lfo4, lfoValues[3]);
    sampleSources.set (ModSource::modWheel, globalModWheel);
    for (int m = 0; m < macroCount; ++m)
        sampleSources.set (ModSource::macro1 + m, macros[(size_t) m]);
    sampleSources.set (ModSource::mseg1, msegValues[0]);
    sampleSources.set (ModSource::mseg2, msegValues[1]);
    sampleSources.set (ModSource::vectorMotionX, std::clamp (2.0f * motionX, -1.0f, 1.0f));
    sampleSources.set (ModSource::vectorMotionY, std::clamp (2.0f * motionY, -1.0f, 1.0f));
}

bool SynthEngine::globalModulationRests() const noexcept
{
    if (modMatrix.getActiveRouteCount() == 0)
        return sampleModulationIsZero && lfoModulationIsZero && rackModulationIsZero;

    // Routes the loop has run: the sums, the LFOs and the rack hold what its
    // last sample left. Each sample would give them the same again when the
    // routes repeat their sums, none of which reaches the LFOs or the scenes.
    if (sampleModulationIsZero || rackModulationIsZero || ! rackModulationFollows || globalRoutesReachLfos)
        return false;
    const auto& m = sampleModulation;
    if (m.vectorX != 0.0f || m.vectorY != 0.0f || m.vectorMorph != 0.0f)
        return false;
    for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
        if (m.lfoRate[k] != 0.0f || m.lfoPhase[k] != 0.0f || ! lfos[k].holdsNoModulation())
            return false;

    // The macros and the mod wheel hold still through a block without
    // events; the modulators move on every sample.
    auto sources = sampleSources;
    sources.set (ModSource::modWheel, globalModWheel);
    uint64_t steady = uint64_t { 1 } << ModSource::modWheel;
    for (int k = 0; k < macroCount; ++k)
    {
        sources.set (ModSource::macro1 + k, macros[(size_t) k]);
        steady |= uint64_t { 1 } << (ModSource::macro1 + k);
    }
    return modMatrix.repeatsLastSums (sources, steady);
}

bool SynthEngine::renderSilentBlock (float* left, float* right, int n, int numEvents, bool telemetryOn) noexcept
{
    // Every condition below keeps a step of the sample loop from doing more
    // than running the modulators' phases, the note generator's clock, a
    // TONE morph and the effects' level match on silence: no event, nothing
    // sounding or about to (a voice, a held or generated note, the previous
    // sound's tail), no modulation that would change anything, no scene
    // morph following the vector motion that could move the effects (routes
    // from the motion are the modulation's to judge) and the finish stage off.
    // The telemetry's scope follows every sample, so it keeps the loop too.
    const bool motionMorphs = vectorMotion.getSettings().enabled && sceneSourceState.vectorMotionEnabled
                              && hasActiveScene (sceneSourceState);
    const bool morphing = motionMorphs || globalMod.globalModWasActive;
    // A single TONE bank morphs only synth settings, which nothing sounding reads.
    const bool morphLeavesEffects = ! sceneSourceState.scene.sceneLayered && sceneSourceState.scene.sceneBank == sceneBankTone;
    if (numEvents > 0 || telemetryOn || noteProcessor.hasPendingFlush()
        || (noteProcessor.isActive() && ! noteProcessor.idlesWithoutNotes()) || ! globalModulationRests()
        || (morphing && ! morphLeavesEffects) || tailSamplesRemaining > 0 || ! finishStage.isBypassed()
        || scratchLeft.size() < (size_t) n || scratchRight.size() < (size_t) n)
        return false;
    for (const auto& voice : voices)
        if (voice.isActive())
            return false;
    // Silence through effects at rest; anything else takes the loop.
    if (! activeFxRack->processSilence (scratchLeft.data(), scratchRight.data(), n))
        return false;

    // A mono voice is asked for its sample even when silent, which only
    // clears its note: once is as good as every sample.
    if (settings.voiceMode != 0)
    {
        float voiceLeft = 0.0f, voiceRight = 0.0f;
        voices[0].renderStereoSample (voiceLeft, voiceRight, false);
    }

    // The phases and the clock run on as the loop would run them, and the
    // sources keep the last sample's values.
    sampleEvents.count = 0;
    if (noteProcessor.isActive())
        noteProcessor.advanceIdle (n);
    const auto takeMotion = [this] (const VectorMotion::Output& motion) noexcept
    {
        motionX = motion.x;
        motionY = motion.y;
        motionPhase = motion.phase;
    };
    if (morphing)
    {
        // The morph follows the motion as the loop's global modulation does
        // (the route sums it also reads hold still), working out the settings
        // once a millisecond. While it was active, the samples before its next
        // evaluation only count down: through them only the motion's phase
        // moves.
        for (int i = 0; i < n;)
        {
            const int countingDown = globalMod.globalModWasActive ? std::min (globalMod.globalModCountdown - 1, n - i) : 0;
            if (countingDown > 0)
            {
                takeMotion (vectorMotion.advance (countingDown));
                globalMod.globalModCountdown -= countingDown;
                i += countingDown;
                continue;
            }
            takeMotion (vectorMotion.process());
            applyGlobalModulation (sampleModulation);
            ++i;
        }
    }
    else
        takeMotion (vectorMotion.advance (n));
    // Only the last sample's values are kept, so the modulators step without
    // working out the ones before it.
    std::array<float, globalLfoCount> lfoValues {};
    std::array<float, globalMsegCount> msegValues {};
    std::array<Lfo*, globalLfoCount> globalLfos {};
    int globalLfoTotal = 0;
    for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
        if (settings.lfos[k].scope == 0)
            globalLfos[(size_t) globalLfoTotal++] = &lfos[k];
    Lfo::advanceTogether (globalLfos.data(), globalLfoTotal, n);
    for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
        if (settings.lfos[k].scope == 0)
        {
            lfos[k].resolvePending();
            lfoValues[k] = lfos[k].getOutput();
        }
    for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
        if (settings.msegs[m].scope == 0)
        {
            msegs[m].advance (n - 1);
            msegValues[m] = msegs[m].process();
        }
    setGlobalSources (lfoValues, msegValues);

    // The loop's steps after the effects (the finish stage is off: it leaves
    // every sample as it is). Once no ramp or click offset is left, the same
    // sample from the effects gives the same output and changes nothing.
    const auto clickDecay = (float) std::exp (-1.0 / (clickSeconds * sampleRate));
    const auto bits = [] (float x) { uint32_t b; std::memcpy (&b, &x, sizeof b); return b; };
    for (int i = 0; i < n; ++i)
    {
        const auto s = (size_t) i;
        const auto [outLeft, outRight] = masterOutput (scratchLeft[s], scratchRight[s], clickDecay);
        left[i] = outLeft;
        if (right != nullptr)
            right[i] = outRight;

        const bool settled = masterGainRampRemaining == 0 && ! clickPending && bits (clickOffsetLeft) == 0
                          && bits (clickOffsetRight) == 0;
        int same = i + 1;
        while (settled && same < n && bits (scratchLeft[(size_t) same]) == bits (scratchLeft[s])
               && bits (scratchRight[(size_t) same]) == bits (scratchRight[s]))
            ++same;
        std::fill (left + i + 1, left + same, outLeft);
        if (right != nullptr)
            std::fill (right + i + 1, right + same, outRight);
        i = same - 1;
    }
    return true;
}

void SynthEngine::endBlock (int n, float blockPeak, bool telemetryOn) noexcept
{
    activeFxRack->updateMeters (n);
    finishGainMatchDb.store (finishStage.getGainMatchDb(), std::memory_order_relaxed);
    hasRendered = true;

    if (telemetryOn)
    {
        scopePeakHold = std::max ((float) std::exp (-(double) n / (0.12 * sampleRate)) * scopePeakHold, blockPeak);
        buildTelemetry();
        telemetry.publish (telemetryBlock);
    }
}

//==============================================================================
void SynthEngine::render (float* left, float* right, int numSamples, const NoteEvent* events, int numEvents) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const int n = numSamples;
    if (events == nullptr || numEvents < 0)
        numEvents = 0;

    std::fill (left, left + n, 0.0f);
    if (right != nullptr)
        std::fill (right, right + n, 0.0f);

    activeFxRack->beginBlock();

    const bool telemetryOn = telemetryEnabled.load (std::memory_order_relaxed);
    if (telemetryOn && ! telemetryWasEnabled)
    {
        scopeRing.fill (0.0f);
        scopeWriteIndex = 0;
        scopeCount = 0;
        scopeSum = 0.0f;
        scopePeakHold = 0.0f;
    }
    telemetryWasEnabled = telemetryOn;

    lastBlockSilent = renderSilentBlock (left, right, n, numEvents, telemetryOn);
    if (lastBlockSilent)
    {
        endBlock (n, 0.0f, telemetryOn);
        return;
    }

    const int polyphony = std::clamp (settings.polyphony, 1, voiceCount);
    const bool polyMode = settings.voiceMode == 0;
    const std::array<bool, globalLfoCount> lfoGlobal { settings.lfos[0].scope == 0, settings.lfos[1].scope == 0,
                                                       settings.lfos[2].scope == 0, settings.lfos[3].scope == 0 };
    const std::array<bool, globalMsegCount> msegGlobal { settings.msegs[0].scope == 0, settings.msegs[1].scope == 0 };

    bool allModulatorsPerVoice = true;
    for (const auto& lfo : settings.lfos)
        allModulatorsPerVoice = allModulatorsPerVoice && lfo.scope == 1;
    for (const auto& mseg : settings.msegs)
        allModulatorsPerVoice = allModulatorsPerVoice && mseg.scope == 1;

    // Each voice renders in stretches when nothing from the engine reaches the
    // voices sample by sample: the whole block at once, or, with note events in
    // the block, from one event's sample to the next, the loop below handling
    // the events in between just as it would sample by sample. A block that
    // starts notes then costs little more than one that holds them.
    const bool voicesInStretches = scratchLeft.size() >= (size_t) n && scratchRight.size() >= (size_t) n
                                   && polyMode && ! settings.vectorMotion.enabled && allModulatorsPerVoice
                                   && ! globalMod.globalModWasActive && modMatrix.getActiveRouteCount() == 0
                                   && ! noteProcessor.isActive() && ! noteProcessor.hasPendingFlush();
    const bool fastPath = voicesInStretches && numEvents == 0;

    // The voices' sum of samples [from, to) into the scratch buffers.
    int voicesRenderedTo = 0;
    const auto renderVoicesAhead = [&] (int from, int to)
    {
        std::fill (scratchLeft.begin() + from, scratchLeft.begin() + to, 0.0f);
        std::fill (scratchRight.begin() + from, scratchRight.begin() + to, 0.0f);

        for (int k = 0; k < polyphony; ++k)
        {
            auto& voice = voices[(size_t) k];
            if (! voice.isActive())
                continue;

            voice.setVectorMotion (0.0f, 0.0f);
            voice.setGlobalModulators (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            voice.renderBlock (scratchLeft.data() + from, scratchRight.data() + from, to - from, telemetryOn && to == n);
        }
        voicesRenderedTo = to;
    };

    if (fastPath)
        renderVoicesAhead (0, n);

    // Vector motion, global modulators and global routes reach the voices only
    // through each sample's motion, LFO and MSEG values. Unless a global route
    // feeds back into the global LFOs, nothing the loop below does moves those,
    // so they are worked out for the whole block first and each voice renders
    // its block with them.
    const bool valuesAhead = ! fastPath && numEvents == 0 && polyMode && ! globalRoutesReachLfos
                             && scratchLeft.size() >= (size_t) n && scratchRight.size() >= (size_t) n
                             && engineValueScratch.size() >= (size_t) n * (size_t) engineValueColumns
                             && ! noteProcessor.isActive() && ! noteProcessor.hasPendingFlush();
    const auto column = [this, n] (int c) { return engineValueScratch.data() + (size_t) c * (size_t) n; };
    if (valuesAhead)
    {
        // The LFOs' modulation as the loop below would set it: no route writes
        // it, so each evaluation of the matrix gives them +0.
        const bool modulationZero = modMatrix.getActiveRouteCount() == 0;
        vectorMotion.processStretch (column (0), column (1), column (2), n);
        for (int i = 0; i < n; ++i)
        {
            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                column (3 + (int) k)[i] = lfoGlobal[k] ? lfos[k].process() : 0.0f;
            for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
                column (7 + (int) m)[i] = msegGlobal[m] ? msegs[m].process() : 0.0f;

            if (! (modulationZero && lfoModulationIsZero))
            {
                for (auto& lfo : lfos)
                    lfo.setRateModulation (0.0f);
                for (auto& lfo : lfos)
                    lfo.setPhaseModulation (0.0f);
                lfoModulationIsZero = modulationZero;
            }
        }

        std::fill (scratchLeft.begin(), scratchLeft.begin() + n, 0.0f);
        std::fill (scratchRight.begin(), scratchRight.begin() + n, 0.0f);
        const SynthVoice::EngineSampleValues values { column (0), column (1), { column (3), column (4), column (5), column (6) },
                                                      { column (7), column (8) } };
        for (int k = 0; k < polyphony; ++k)
        {
            auto& voice = voices[(size_t) k];
            if (voice.isActive())
                voice.renderBlock (scratchLeft.data(), scratchRight.data(), n, telemetryOn, values);
        }
        voicesRenderedTo = n;
    }

    const int scopeDecimation = std::max (1, (int) (sampleRate / 12000.0));
    const auto clickDecay = (float) std::exp (-1.0 / (clickSeconds * sampleRate));
    const auto tailFadeLength = (float) (tailFadeSeconds * sampleRate);
    float blockPeak = 0.0f;
    int e = 0;

    for (int i = 0; i < n; ++i)
    {
        const bool capture = telemetryOn && i == n - 1;

        // Events due now, through the note processor, then to the voices.
        sampleEvents.count = 0;
        noteProcessor.flushPendingReset (sampleEvents);
        while (e < numEvents && events[e].sampleOffset <= i)
            noteProcessor.processEvent (events[e++], sampleEvents);
        noteProcessor.tick (sampleEvents);
        for (int j = 0; j < sampleEvents.count; ++j)
            handleEvent (sampleEvents.events[(size_t) j]);

        // Between note events the voices go on in a stretch up to the next
        // event's sample, unless an event set the note processor generating
        // notes of its own: then the rest of the block goes sample by sample.
        if (voicesInStretches && i == voicesRenderedTo && ! noteProcessor.isActive() && ! noteProcessor.hasPendingFlush())
            renderVoicesAhead (i, e < numEvents ? std::min (events[e].sampleOffset, n) : n);

        std::array<float, globalLfoCount> lfoValues {};
        std::array<float, globalMsegCount> msegValues {};
        if (valuesAhead)
        {
            const auto j = (size_t) i;
            motionX = column (0)[j];
            motionY = column (1)[j];
            motionPhase = column (2)[j];
            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                lfoValues[k] = column (3 + (int) k)[j];
            for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
                msegValues[m] = column (7 + (int) m)[j];
        }
        else
        {
            const auto motion = vectorMotion.process();
            motionX = motion.x;
            motionY = motion.y;
            motionPhase = motion.phase;

            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                lfoValues[k] = lfoGlobal[k] ? lfos[k].process() : 0.0f;
            for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
                msegValues[m] = msegGlobal[m] ? msegs[m].process() : 0.0f;
        }

        float sampleLeft = 0.0f, sampleRight = 0.0f;
        if (i < voicesRenderedTo)
        {
            sampleLeft = scratchLeft[(size_t) i];
            sampleRight = scratchRight[(size_t) i];
        }
        else if (! polyMode)
        {
            for (auto& voice : voices)
            {
                if (! voice.isActive())
                    continue;
                voice.setVectorMotion (motionX, motionY);
                voice.setGlobalModulators (lfoValues[0], lfoValues[1], lfoValues[2], lfoValues[3], msegValues[0], msegValues[1]);
            }
            voices[0].renderStereoSample (sampleLeft, sampleRight, capture);
        }
        else
        {
            for (int k = 0; k < polyphony; ++k)
            {
                auto& voice = voices[(size_t) k];
                if (! voice.isActive())
                    continue;
                voice.setVectorMotion (motionX, motionY);
                voice.setGlobalModulators (lfoValues[0], lfoValues[1], lfoValues[2], lfoValues[3], msegValues[0], msegValues[1]);
                voice.renderStereoSample (sampleLeft, sampleRight, capture);
            }
        }

        // Global modulation sources and sums.
        setGlobalSources (lfoValues, msegValues);

        // Without a route every sum is 0; one evaluation of that is enough.
        bool modulationRewritten = false;
        if (modMatrix.getActiveRouteCount() > 0 || ! sampleModulationIsZero)
        {
            modulationRewritten = modMatrix.evaluateInPlace (sampleSources, sampleModulation);
            sampleModulationIsZero = modMatrix.getActiveRouteCount() == 0;
        }

        applyGlobalModulation (sampleModulation);

        // The LFOs keep a modulation of 0 once they have it (a reset gives them 0 too).
        if (! valuesAhead && ! (sampleModulationIsZero && lfoModulationIsZero))
        {
            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                lfos[k].setRateModulation (sampleModulation.lfoRate[k]);
            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                lfos[k].setPhaseModulation (sampleModulation.lfoPhase[k]);
            lfoModulationIsZero = sampleModulationIsZero;
        }

        if (! (sampleModulationIsZero && rackModulationIsZero))
        {
            // A rack that took the last record differs from this one only in the
            // words the routes write, unless the matrix rewrote them all.
            if (rackModulationFollows && ! modulationRewritten)
                activeFxRack->setModulationWords (sampleModulation, modMatrix.getWrittenWords(), modMatrix.getWrittenWordCount());
            else
                activeFxRack->setModulation (sampleModulation);
            rackModulationIsZero = sampleModulationIsZero;
            rackModulationFollows = true;
        }

        if (capture)
        {
            telemetrySources = sampleSources;
            telemetryModulation = sampleModulation;
        }

        activeFxRack->process (sampleLeft, sampleRight);

        // The rack of the previous sound rings out on silence, fading over its last 0.2 s.
        if (tailSamplesRemaining > 0)
        {
            float tailLeft = 0.0f, tailRight = 0.0f;
            tailFxRack->process (tailLeft, tailRight);
            const float g = std::min (1.0f, (float) tailSamplesRemaining / tailFadeLength);
            --tailSamplesRemaining;
            sampleLeft += g * tailLeft;
            sampleRight += g * tailRight;

            // Rung out: its effects go back to be freed.
            if (tailSamplesRemaining == 0)
                tailFxRack->retireEffects();
        }

        finishStage.process (sampleLeft, sampleRight);

        const auto [outLeft, outRight] = masterOutput (sampleLeft, sampleRight, clickDecay);

        if (telemetryOn)
        {
            ++scopeCount;
            blockPeak = std::max ({ blockPeak, std::abs (outLeft), std::abs (outRight) });
            scopeSum += (outLeft + outRight) * 0.5f;
            if (scopeCount >= scopeDecimation)
            {
                scopeRing[(size_t) (scopeWriteIndex % (uint64_t) scopeLength)] = scopeSum / (float) scopeCount;
                scopeWriteIndex = (scopeWriteIndex + 1) % (uint64_t) scopeLength;
                scopeCount = 0;
                scopeSum = 0.0f;
            }
        }

        left[i] = outLeft;
        if (right != nullptr)
            right[i] = outRight;
    }

    endBlock (n, blockPeak, telemetryOn);
}

//==============================================================================
float SynthEngine::bendForChannel (int channel) const noexcept
{
    const auto ch = channelIndex (channel);
    if (settings.mpeEnabled)
        return pitchBend[ch] * settings.mpeMemberBendRange + masterPitchBend * settings.mpeMasterBendRange;
    return pitchBend[ch] * settings.pitchBendRange;
}

float SynthEngine::getController (int channel, int controller) const noexcept
{
    return controllers[channelIndex (channel)][(size_t) std::clamp (controller, 0, controllerCount - 1)];
}

void SynthEngine::pushVoiceControllers (SynthVoice& voice) noexcept
{
    const auto ch = channelIndex (voice.getChannel());
    const auto cc = (size_t) std::clamp (settings.modMidiCcNumber, 0, controllerCount - 1);
    voice.setControllers (modWheel[ch], channelPressure[ch], timbre[ch], controllers[ch][cc], macros);
}

void SynthEngine::pushChannelControllers (int channel) noexcept
{
    for (auto& voice : voices)
        if (voice.isActive() && voice.getChannel() == channel)
            pushVoiceControllers (voice);
}

void SynthEngine::releaseSustainedNotes (int channel) noexcept
{
    for (auto& voice : voices)
        if (voice.isActive() && voice.getChannel() == channel && ! voice.isKeyHeld())
            voice.release();
}

void SynthEngine::clearHeldNotes() noexcept
{
    heldKeys.fill (false);
    heldVelocity.fill (0.0f);
    heldChannel.fill (1);
    heldStamp.fill (0);
}

int SynthEngine::findLastHeldNote() const noexcept
{
    int pick = -1;
    uint64_t newest = 0;
    for (int key = 0; key < keyCount; ++key)
    {
        if (heldKeys[(size_t) key] && (pick < 0 || heldStamp[(size_t) key] > newest))
        {
            pick = key;
            newest = heldStamp[(size_t) key];
        }
    }
    return pick;
}

int SynthEngine::getActiveVoiceCount() const noexcept
{
    int count = 0;
    for (const auto& voice : voices)
        count += voice.isActive() ? 1 : 0;
    return count;
}

void SynthEngine::startVoice (SynthVoice& voice, int note, float velocity, int channel) noexcept
{
    voice.applySettings (settings);
    ++noteCounter;
    voice.startNote (note, velocity, channel, noteCounter);
    pushVoiceControllers (voice);
    voice.setPitchBend (bendForChannel (channel));
}

void SynthEngine::handleEvent (const NoteEvent& incoming) noexcept
{
    NoteEvent event = incoming;

    if (event.kind == NoteEvent::NoteOn)
    {
        if (settings.fixedVelocityEnabled)
        {
            const int level = std::clamp (settings.fixedVelocityLevel, 0, 127);
            if (level == 0)
                return;
            event.velocity = (float) level / 127.0f;
        }

        // Global modulators restart with the first key of a phrase only.
        bool anyKeyHeld = false;
        for (const auto& voice : voices)
            anyKeyHeld = anyKeyHeld || voice.isKeyHeld();
        if (! anyKeyHeld)
        {
            for (size_t k = 0; k < (size_t) globalLfoCount; ++k)
                if (settings.lfos[k].scope == 0)
                    lfos[k].noteRetrigger();
            for (size_t m = 0; m < (size_t) globalMsegCount; ++m)
                if (settings.msegs[m].scope == 0)
                    msegs[m].noteRetrigger();
        }
        vectorMotion.noteTrigger();
    }

    const auto ch = channelIndex (event.channel);

    switch (event.kind)
    {
        case NoteEvent::ModWheel:
        {
            const float v = clampEventValue (event.value, 0.0f, 1.0f);
            modWheel[ch] = v;
            globalModWheel = v;
            pushChannelControllers (event.channel);
            return;
        }
        case NoteEvent::ChannelPressure:
            channelPressure[ch] = clampEventValue (event.value, 0.0f, 1.0f);
            pushChannelControllers (event.channel);
            return;
        case NoteEvent::PolyPressure:
        {
            const float v = clampEventValue (event.value, 0.0f, 1.0f);
            for (auto& voice : voices)
                if (voice.isActive() && voice.getChannel() == event.channel && voice.getNote() == event.number)
                    voice.setPolyPressure (v);
            return;
        }
        case NoteEvent::PitchBend:
        {
            pitchBend[ch] = clampEventValue (event.value, -1.0f, 1.0f);
            const float bend = bendForChannel (event.channel);
            for (auto& voice : voices)
                if (voice.isActive() && voice.getChannel() == event.channel)
                    voice.setPitchBend (bend);
            return;
        }
        case NoteEvent::Timbre:
            timbre[ch] = clampEventValue (event.value, 0.0f, 1.0f);
            pushChannelControllers (event.channel);
            return;
        case NoteEvent::Sustain:
        {
            const bool down = event.value >= 0.5f;
            if (event.channel >= 1)
            {
                const bool wasDown = sustain[ch];
                sustain[ch] = down;
                if (wasDown && ! down)
                    releaseSustainedNotes (event.channel);
            }
            else if (down)
            {
                sustain.fill (true);
            }
            else
            {
                for (int c = 1; c <= channelCount; ++c)
                {
                    const bool wasDown = sustain[(size_t) (c - 1)];
                    sustain[(size_t) (c - 1)] = false;
                    if (wasDown)
                        releaseSustainedNotes (c);
                }
            }
            return;
        }
        case NoteEvent::Controller:
        {
            const int c = std::clamp (event.controller, 0, controllerCount - 1);
            controllers[ch][(size_t) c] = clampEventValue (event.value, 0.0f, 1.0f);
            if (c == settings.modMidiCcNumber)
                pushChannelControllers (event.channel);
            return;
        }
        case NoteEvent::Macro:
        {
            const auto m = (size_t) std::clamp (event.number, 0, macroCount - 1);
            macros[m] = clampEventValue (event.value, 0.0f, 1.0f);
            for (auto& voice : voices)
                if (voice.isActive())
                    pushVoiceControllers (voice);
            return;
        }
        case NoteEvent::MpePressure:
        {
            const float v = clampEventValue (event.value, 0.0f, 1.0f);
            for (auto& voice : voices)
                if (voice.isActive() && voice.getChannel() == event.channel)
                    voice.setMpePressure (v);
            return;
        }
        case NoteEvent::MpeMasterBend:
            masterPitchBend = clampEventValue (event.value, -1.0f, 1.0f);
            if (settings.mpeEnabled)
                for (auto& voice : voices)
                    if (voice.isActive())
                        voice.setPitchBend (bendForChannel (voice.getChannel()));
            return;
        case NoteEvent::NoteOn:
        case NoteEvent::NoteOff:
        case NoteEvent::AllNotesOff:
        default:
            break;
    }

    if (settings.voiceMode != 0)
        handleMonoNote (event);
    else
        handlePolyNote (event);
}

void SynthEngine::handlePolyNote (const NoteEvent& event) noexcept
{
    switch (event.kind)
    {
        case NoteEvent::NoteOn:
        {
            const int limit = std::min (settings.polyphony, voiceCount);
            int pick = -1;

            for (int k = 0; k < limit && pick < 0; ++k)
                if (! voices[(size_t) k].isActive())
                    pick = k;

            if (pick < 0)
            {
                float lowest = 0.0f;
                for (int k = 0; k < limit; ++k)
                {
                    const auto& voice = voices[(size_t) k];
                    if (voice.isReleasing() && (pick < 0 || voice.getLevel() < lowest))
                    {
                        pick = k;
                        lowest = voice.getLevel();
                    }
                }
            }

            if (pick < 0)
            {
                uint64_t oldest = 0;
                for (int k = 0; k < limit; ++k)
                {
                    const auto& voice = voices[(size_t) k];
                    if (pick < 0 || voice.getAge() < oldest)
                    {
                        pick = k;
                        oldest = voice.getAge();
                    }
                }
            }

            startVoice (voices[(size_t) std::max (pick, 0)], event.number, event.velocity, event.channel);
            return;
        }
        case NoteEvent::NoteOff:
        {
            const bool held = sustain[channelIndex (event.channel)];
            for (auto& voice : voices)
            {
                if (! voice.isActive() || voice.getNote() != event.number || voice.getChannel() != event.channel)
                    continue;
                voice.setReleaseVelocity (event.velocity);
                if (held)
                    voice.keyUp();
                else
                    voice.release();
            }
            return;
        }
        case NoteEvent::AllNotesOff:
            for (auto& voice : voices)
                if (event.channel <= 0 || voice.getChannel() == event.channel)
                    voice.kill();
            return;
        default:
            return;
    }
}

void SynthEngine::handleMonoNote (const NoteEvent& event) noexcept
{
    auto& voice = voices[0];

    switch (event.kind)
    {
        case NoteEvent::NoteOn:
        {
            const int n = std::clamp (event.number, 0, keyCount - 1);
            heldKeys[(size_t) n] = true;
            heldVelocity[(size_t) n] = clampEventValue (event.velocity, 0.0f, 1.0f);
            heldChannel[(size_t) n] = std::clamp (event.channel, 1, channelCount);
            heldStamp[(size_t) n] = ++heldStampCounter;

            if (voice.isActive() && ! voice.isReleasing())
                monoTransition (n, event.velocity, event.channel);
            else
                startVoice (voice, n, event.velocity, event.channel);
            return;
        }
        case NoteEvent::NoteOff:
        {
            const int n = std::clamp (event.number, 0, keyCount - 1);
            heldKeys[(size_t) n] = false;
            if (voice.getNote() != n || voice.getChannel() != event.channel)
                return;

            voice.setReleaseVelocity (event.velocity);
            const int k = findLastHeldNote();
            if (k >= 0)
                monoTransition (k, heldVelocity[(size_t) k], heldChannel[(size_t) k]);
            else if (sustain[channelIndex (event.channel)])
                voice.keyUp();
            else
                voice.release();
            return;
        }
        case NoteEvent::AllNotesOff:
            clearHeldNotes();
            if (event.channel <= 0 || event.channel == voice.getChannel())
                voice.kill();
            return;
        default:
            return;
    }
}

void SynthEngine::monoTransition (int note, float velocity, int channel) noexcept
{
    bool retriggerEnvelopes = false;
    bool retriggerAll = false;
    if (settings.voiceMode != 2)
    {
        retriggerEnvelopes = settings.retriggerMode == 0 || settings.retriggerMode == 1;
        retriggerAll = settings.retriggerMode == 0;
    }

    auto& voice = voices[0];
    voice.applySettings (settings);
    ++noteCounter;
    voice.legatoNote (note, velocity, channel, noteCounter, settings.glideSeconds, retriggerEnvelopes, retriggerAll);
    pushVoiceControllers (voice);
    voice.setPitchBend (bendForChannel (channel));
}

//==============================================================================
EngineTelemetry SynthEngine::readTelemetry() const noexcept
{
    EngineTelemetry out;
    readTelemetry (out);
    return out;
}

const EngineTelemetry& SynthEngine::readTelemetry (EngineTelemetry& out) const noexcept
{
    if (! telemetryEnabled.load (std::memory_order_relaxed))
        out = EngineTelemetry {};
    else
        telemetry.read (out);
    return out;
}

void SynthEngine::publishDefaultTelemetry() noexcept
{
    telemetryBlock = EngineTelemetry {};
    telemetry.publish (telemetryBlock);
}

void SynthEngine::buildTelemetry() noexcept
{
    auto& t = telemetryBlock;
    t = EngineTelemetry {};

    int active = 0;
    int newest = -1;
    uint64_t newestAge = 0;
    for (int k = 0; k < voiceCount; ++k)
    {
        const auto& voice = voices[(size_t) k];
        if (! voice.isActive())
            continue;
        ++active;
        if (newest < 0 || voice.getAge() > newestAge)
        {
            newest = k;
            newestAge = voice.getAge();
        }
    }

    const auto& v = telemetryModulation;

    if (newest >= 0)
    {
        voices[(size_t) newest].copyTelemetry (t);
        t.activeVoiceCount = active;
    }
    else
    {
        t.sourceValues = telemetrySources.values;
        t.modulation = v;
        t.activeVoiceCount = 0;
        t.wavetablePositions = { settings.wavetablePosition, settings.osc2.wavetablePosition,
                                 settings.osc3.wavetablePosition, settings.osc4.wavetablePosition };
        t.vectorX = clamp01 (settings.vectorX + motionX);
        t.vectorY = clamp01 (settings.vectorY + motionY);
        t.fillSceneBanks (settings, motionX, motionY);
        for (int r = 0; r < EngineTelemetry::sceneTargetWordCount; ++r)
            t.sceneTargetValues[(size_t) r] = readDestinationBaseValue (settings, r);
        t.coarseSemitones = { (float) settings.coarseSemitones, (float) settings.osc2.coarseSemitones,
                              (float) settings.osc3.coarseSemitones, (float) settings.osc4.coarseSemitones };
        t.fineCents = { settings.fineCents, settings.osc2.fineCents, settings.osc3.fineCents, settings.osc4.fineCents };
        t.vectorSculptMode = settings.vectorSculptMode;
    }

    // Scene banks: the FX bank (and a custom bank that drives only FX slot
    // mixes) shows the engine's morph, which the voices do not run.
    const int32_t bank = sceneSourceState.scene.sceneBank;
    if (bank == sceneBankFx)
    {
        t.fillSceneBanks (settings, motionX, motionY);
    }
    else if (bank == sceneBankCustom)
    {
        bool anyFx = false, anySynth = false;
        for (const auto& lane : sceneSourceState.scene.sceneCustomLanes)
        {
            anyFx = anyFx || (lane.target >= 43 && lane.target <= 58);
            anySynth = anySynth || (lane.target >= 1 && lane.target <= 42);
        }
        if (anyFx && ! anySynth)
            t.fillSceneBanks (settings, motionX, motionY);
    }

    if (newest < 0 && bank == sceneBankOscMix)
    {
        t.sceneBankDepths[0] = clamp01 (t.sceneBankDepths[0] + v.vectorMorph);
        t.sceneDepth = t.sceneBankDepths[0];
        t.sceneBankPositions[0] = clamp01 (t.sceneBankPositions[0] + v.vectorX);
        t.sceneBankPositions[1] = clamp01 (t.sceneBankPositions[1] + v.vectorY);
    }

    const auto k = (size_t) std::clamp (bank, 0, 3);
    t.vectorX = t.sceneBankPositions[2 * k];
    t.vectorY = t.sceneBankPositions[2 * k + 1];

    for (int r = 43; r <= 58; ++r)
        t.sceneTargetValues[(size_t) r] = readDestinationBaseValue (settings, r);

    for (size_t n = 0; n < (size_t) globalLfoCount; ++n)
    {
        if (settings.lfos[n].scope != 0)
            continue;
        t.modulation.lfoRate[n] = v.lfoRate[n];
        t.modulation.lfoPhase[n] = v.lfoPhase[n];
        t.lfoRateHz[n] = (float) lfos[n].getRateHz();
    }

    t.fxDistDriveDb = settings.fx.distortion.driveDb;
    t.fxDelayMix = settings.fx.delay.mix;
    t.fxReverbMix = settings.fx.reverb.mix;
    t.fxChorusMix = settings.fx.chorus.mix;
    for (size_t n = 0; n < (size_t) fxRackSlotCount; ++n)
        t.fxSlotDriveDb[n] = settings.fx.slots[n].distortion.driveDb;

    for (int w = ModulationValues::synthWordCount; w < ModulationValues::wordCount; ++w)
        t.modulation.setWord (w, v.getWord (w));

    t.peakHold = scopePeakHold;
    for (size_t j = 0; j < (size_t) scopeLength; ++j)
        t.scope[j] = scopeRing[(size_t) ((scopeWriteIndex + j) % (uint64_t) scopeLength)];
    t.sequence = 0;
}
} // namespace orvel
