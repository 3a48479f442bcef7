/*
 * Runs one plug-in instance: builds the parameter state and the engine, renders audio blocks and
 * carries results between the audio and message threads. A block gathers banks, tempo, macros and
 * MIDI, turns the parameters into blockSettings, gives these to the engine, then mixes in the
 * preview and meters the output. Work the audio thread leaves to others, such as writing a
 * parameter or reporting latency, is stored in atomics and followed by triggerAsyncUpdate;
 * handleAsyncUpdate takes it up on the message thread. Loading a sound goes the other way:
 * applyLoadedSoundState refreshes the runtime copies that later blocks read.
 */
#include "processor/OrvelAudioProcessor.h"

#include "platform/DataRoot.h"
#include "processor/MessageThreadPause.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include <cmath>

namespace
{
using orvel::services::diagnostics::EventId;

const char* const wavetableIdProperties[4] { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" };

// A null pointer reads as 0, so a parameter that was not found acts as switched off. Relaxed order
// is enough because no other data is published through these values.
float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

OrvelAudioProcessor::OrvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      diagnosticService (orvel::services::diagnostics::getSharedDiagnosticService()),
      instanceNumber ([this] {
          // This initialiser may use diagnosticService because that member is declared, and so
          // built, before instanceNumber.
          const auto number = diagnosticService->takeInstanceNumber();
          diagnosticService->logEvent (EventId::instanceCreated, number, 0.0, 0.0);
          return number;
      }()),
      audition (std::make_unique<orvel::WavetableAudition>()),
      undoManager (30000, 30),
      parameterState (*this, &undoManager, "OrvelState", createParameterLayout())
{
    handOffGate = std::make_shared<HandOffGate>();
    handOffGate->owner = this;
    for (auto& id : oscillatorWavetableIds)
        id = OrvelWavetableLibrary::factoryCoreId;
    // Starts as the identity order, with position 0 playing slot 0 and so on; loadFxRackState
    // below may replace it.
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        fxChainOrder[(size_t) slot].store (slot);

    // Raw value pointers are looked up once; the audio thread never searches by id.
    // The layout's own index finds each one without a search of the parameter state.
    parameterPointers = orvel::EngineParameterPointers ([this] (const juce::String& id) -> orvel::ParameterValue {
        return parameterState.getRawParameterValue (orvel::parameterLayoutIndex (id), id);
    });
    // Macro parameters are percentages while the runtime copies are fractions: 50 becomes 0.5, and
    // anything outside 0 to 100 is clamped.
    for (size_t k = 0; k < macroCount; ++k)
        macroValues[k].store (juce::jlimit (0.0f, 1.0f, loadValue (parameterPointers.macros[k]) / 100.0f));

    juce::String ignoredError;
    const auto factoryCore = wavetableLibrary.loadBank (OrvelWavetableLibrary::factoryCoreId, ignoredError, true);
    for (int slot = 0; slot < orvel::OscillatorWavetableSlots::slotCount; ++slot)
        oscillatorWavetables.publish (slot, factoryCore);
    for (const auto* property : wavetableIdProperties)
        parameterState.state.setProperty (property, OrvelWavetableLibrary::factoryCoreId, nullptr);

    // Runs before the listener is added, so completing the Macro2State child here does not call
    // the follower for each property.
    loadMacro2State();
    parameterState.state.addListener (&macroRangeFollower);
    loadFxRackState();

    // The two callbacks form a pair: onStateLoading begins holding the effect types, and
    // applyLoadedSoundState ends the hold once the new state is in place.
    presetManager = std::make_unique<OrvelPresetManager> (*this, parameterState, undoManager, [this] { applyLoadedSoundState(); });
    presetManager->onStateLoading = [this] { beginFxTypeChanges(); };
    loadMidiXYFile();
    presetManager->randomizeWavetables = [this] (uint32_t seed, float amount, bool mutate) {
        return randomizeOscillatorWavetables (seed, amount, mutate);
    };

    setInitialSoundValues();

    // The parameter state mirrors parameter values into the tree through the undo
    // manager on its timer; flushing now and clearing afterwards keeps the initial
    // sound out of the undo history, so a new instance has nothing to undo.
    parameterState.flushParameterEdits();
    undoManager.clearUndoHistory();
}

OrvelAudioProcessor::~OrvelAudioProcessor()
{
    logEvent (EventId::instanceClosed);
    parameterState.state.removeListener (&macroRangeFollower);
    // An update still queued must be cancelled before the AsyncUpdater base is destroyed, or it
    // could call into a dead object.
    cancelPendingUpdate();
    {
        // A state call handed to the message thread and still queued must not reach this instance.
        const std::lock_guard<std::mutex> lock (handOffGate->mutex);
        handOffGate->owner = nullptr;
    }
}

void OrvelAudioProcessor::logEvent (EventId id, double a, double b) noexcept
{
    diagnosticService->logEvent (id, instanceNumber, a, b);
}

void OrvelAudioProcessor::setInitialSoundValues()
{
    setParameterValue ("fxRackMode", 1.0f);
    setParameterValue ("vectorAmount", 100.0f);
    setParameterValue ("filterRouting", 1.0f);
    setParameterValue ("masterGain", 0.0f);
    setParameterValue ("subFilterRoute", 0.0f);
    setParameterValue ("noiseFilterRoute", 0.0f);
    setParameterValue ("osc1Enabled", 1.0f);
    setParameterValue ("oscillatorGain", -6.0f);
    // Covers osc2 to osc4 only: the gain set above has the id oscillatorGain, which does not
    // follow the numbered pattern.
    for (int n = 2; n <= 4; ++n)
    {
        setParameterValue ("osc" + juce::String (n) + "Enabled", 1.0f);
        setParameterValue ("osc" + juce::String (n) + "Gain", -6.0f);
    }
}

//==============================================================================
void OrvelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    logEvent (EventId::prepared, sampleRate, samplesPerBlock);
    // Live XY values from before the restart are dropped, so a later flush cannot write them over
    // the current parameters.
    markLiveXYFlushed();
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        // Forgets controller positions and hold requests not yet handed back. The next press then
        // counts as a fresh edge, and handleAsyncUpdate finds no old request to write.
        fxHoldCcDown[(size_t) slot].store (false);
        fxHoldStates[(size_t) slot].store (0);
    }
    // A pending tail handover or reset request is void here, since the engine is prepared and
    // reset below.
    fxHandoverPending.store (false);
    requestFlags.store (0);
    performanceStats.resetRequested.store (true);
    for (auto& peak : outputPeaks)
        peak.store (0.0f);
    outputMeter.reset (sampleRate);
    monoBlend.prepare (sampleRate, 0.025f);
    // Starts at stereo with no ramp running; if mono listening is on, the first real-time block
    // begins the move towards it.
    monoBlend.setCurrentAndTarget (0.0f);
    // No block runs now: the engine takes the current banks and replaced ones can go.
    engine.setWavetableBanks (oscillatorWavetables.read (0), oscillatorWavetables.read (1),
                              oscillatorWavetables.read (2), oscillatorWavetables.read (3));
    oscillatorWavetables.releaseAllRetired();
    // Start from the sound as it stands (a preset may have just been loaded), so
    // the first block does not glide from the engine's defaults: the rack
    // holds the effects of these settings, they are applied once, then every
    // ramp settles onto them.
    fillBlockSettings (isNonRealtime(), (double) loadValue (parameterPointers.performanceTempoBpm));
    engine.prepare (sampleRate, samplesPerBlock, blockSettings.fx);
    engine.applySettings (blockSettings);
    engine.setMasterGain (gainOfDecibels (loadValue (parameterPointers.masterGain)));
    engine.reset();
    prepared = true;
    audition->setSampleRate (sampleRate);
    audition->stop(); // a preview pending from before is dropped

    // Latency of the effects that look ahead; parallel branches only add their longer side.
    int latency = 0;
    if (loadValue (parameterPointers.fxRackMode) >= 0.5f)
    {
        // Branches 0 and 1 run side by side and branch 2 follows them, so only the longer of the
        // first two counts. At 44100 Hz a type 29 slot needs ceil(220.5) = 221 samples and a type
        // 22 slot 1024. In series that makes 1245; with topology 1 and the two in branches 0 and 1
        // it makes 1024. The sum goes by slot type, whether or not the slot is switched on.
        int branchSums[3] {};
        for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        {
            const auto type = getEffectiveFxSlotType (slot);
            const int slotLatency = type == 22 ? 1024 : type == 29 ? (int) std::ceil (sampleRate * 0.005) : 0;
            latency += slotLatency;
            branchSums[juce::jlimit (0, 2, fxSlotBranches[(size_t) slot].load())] += slotLatency;
        }
        if (fxRoutingTopology.load() == 1)
            latency = juce::jmax (branchSums[0], branchSums[1]) + branchSums[2];
    }
    // processBlock compares the engine's latency with this value. Setting pendingLatency to -1
    // discards a figure from an earlier block, so an update still queued cannot replace the one
    // set here.
    reportedLatency = latency;
    pendingLatency.store (-1);
    setLatencySamples (latency);
}

void OrvelAudioProcessor::releaseResources()
{
    logEvent (EventId::released);
    prepared = false;
    // No block will refresh this flag while playback is released, so it is cleared by hand.
    hostTransportRunning.store (false);
    engine.reset();
    audition->stop();
}

// The order matters: keyboard notes join the MIDI before it is converted, MIDI may change macros
// before the settings are filled, and the settings reach the engine before it renders. The two
// endBlock calls come last because the banks and effects taken at the start are in use until then.
void OrvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto numSamples = buffer.getNumSamples();
    const bool offline = isNonRealtime();

    // Banks: raw pointers that stay valid until endBlock; an empty slot plays the built-in bank.
    oscillatorWavetables.beginBlock();
    const orvel::WavetableBank* banks[4];
    for (int slot = 0; slot < 4; ++slot)
        banks[slot] = oscillatorWavetables.read (slot);
    engine.setWavetableBanks (banks[0], banks[1], banks[2], banks[3]);

    // The last argument adds notes played on the on-screen keyboard to the buffer, so from here on
    // they are handled like the host's own notes.
    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    // Tempo and transport: the host's when it has one, else the performance tempo.
    auto tempo = (double) loadValue (parameterPointers.performanceTempoBpm);
    bool transportSet = false;
    bool transportRunning = false;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            // Recording counts as running for the stored flag, whereas the engine's transport
            // below follows getIsPlaying alone.
            transportRunning = position->getIsPlaying() || position->getIsRecording();
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
            // Without a musical position the engine gets no transport, but a tempo the host gave
            // still reaches it through setTempo below.
            if (const auto ppq = position->getPpqPosition())
            {
                engine.setTransport (tempo, *ppq, position->getIsPlaying());
                transportSet = true;
            }
        }
    }
    hostTransportRunning.store (transportRunning, std::memory_order_relaxed);
    // Only the stored copy is limited here: 500 is kept as 400, and a tempo that is not a number
    // as 120. The engine receives the tempo as it came.
    blockTempoBpm.store (std::isfinite (tempo) ? juce::jlimit (20.0, 400.0, tempo) : 120.0, std::memory_order_relaxed);
    if (! transportSet)
    {
        engine.clearTransport();
        engine.setTempo (tempo);
    }

    // Macros set by MIDI keep their MIDI value until the hand-back has written the parameter.
    const auto midiMacros = midiMacroMask.load();
    // Bit k stands for macro k: a mask of 5 leaves macros 0 and 2 at their MIDI values and reloads
    // the rest from the parameters.
    for (size_t k = 0; k < macroCount; ++k)
        if ((midiMacros & (1 << k)) == 0)
            macroValues[k].store (juce::jlimit (0.0f, 1.0f, loadValue (parameterPointers.macros[k]) / 100.0f));

    // Comes after the macro reload, which would otherwise overwrite a macro moved in this block,
    // and before the settings are filled, so that the move is heard at once.
    convertMidiToNoteEvents (midi, numSamples);

    engine.getFxEffects().beginBlock();
    fillBlockSettings (offline, tempo);

    // The exchange makes one load start one tail. It must come before applySettings, while the
    // engine has not yet been given the new sound's settings.
    if (fxHandoverPending.exchange (false))
        engine.startFxTail (preserveFxTailsFlag.load());
    engine.applySettings (blockSettings);

    // Takes all requests in one step, so one stored later waits for the next block. When both bits
    // are set (value 3), the engine reset runs alone. It also drops this block's note events, so
    // no note starts straight after the reset.
    const auto requests = requestFlags.exchange (0);
    const bool engineReset = (requests & RequestEngineReset) != 0;
    if (engineReset)
    {
        engine.reset();
        noteEventCount = 0;
    }
    else if ((requests & RequestFxReset) != 0)
    {
        engine.resetFx();
    }

    // The audio thread records a change only once, by updating reportedLatency, and leaves
    // setLatencySamples to the message thread.
    if (const auto latency = engine.getFxLatencySamples(); latency != reportedLatency)
    {
        reportedLatency = latency;
        pendingLatency.store (latency);
        triggerAsyncUpdate();
    }

    const auto masterDb = loadValue (parameterPointers.masterGain);
    engine.setMasterGain (gainOfDecibels (masterDb));

    // A mono buffer gives a null right channel, and a buffer without channels skips the render
    // altogether.
    auto* left = buffer.getNumChannels() > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    if (left != nullptr)
        engine.render (left, right, numSamples, noteEvents.data(), noteEventCount);

    // The audition plays at the master gain, but never louder than 0 dB.
    if (engineReset)
        audition->stop(); // takes and drops whatever was published
    // With the master at +6 dB the preview plays at gain 1; at -6 dB it follows the master down to
    // about 0.5.
    audition->mixInto (buffer, ! offline, gainOfDecibels (juce::jmin (masterDb, 0.0f)));

    // Runs after the preview is mixed in, so that this is folded to mono too, and before the
    // meters, so that they show what is heard.
    applyMonoListening (buffer, offline);
    outputMeter.process (left, right, numSamples);
    updateSamplePeaks (buffer);

    vectorMotionOffset[0].store (engine.motionX, std::memory_order_relaxed);
    vectorMotionOffset[1].store (engine.motionY, std::memory_order_relaxed);
    // The offset moves the set position but cannot leave the pad: 0.9 with a motion of 0.3 is
    // shown as 1.0.
    liveVectorPosition[0].store (juce::jlimit (0.0f, 1.0f, blockSettings.vectorX + engine.motionX), std::memory_order_relaxed);
    liveVectorPosition[1].store (juce::jlimit (0.0f, 1.0f, blockSettings.vectorY + engine.motionY), std::memory_order_relaxed);
    vectorMotionPhase.store (engine.motionPhase, std::memory_order_relaxed);

    // The measured time runs from the top of the callback to this point and is reported together
    // with the voices in use.
    const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    performanceStats.update (numSamples, getSampleRate(), elapsed, engine.getActiveVoiceCount(), blockSettings.polyphony);

    // The engine is given only the first two channels, so the others would otherwise pass on
    // whatever the host left in them.
    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (oscillatorWavetables.endBlock())
        triggerAsyncUpdate(); // replaced banks can now be released on the message thread
    if (engine.getFxEffects().endBlock())
        triggerAsyncUpdate(); // effects to prepare, free or withdraw on the message thread
}

// Rebuilds the block's note events from nothing. The hardware XY control sees each message first,
// even one that the channel filter then turns away; learns, macros and effect holds see only
// accepted messages.
void OrvelAudioProcessor::convertMidiToNoteEvents (juce::MidiBuffer& midi, int numSamples) noexcept
{
    noteEventCount = 0;
    // Read once per block, so all its messages are judged by the same mode, channel and zone.
    const auto filter = orvel::MidiInputFilter::fromParameterValues (loadValue (parameterPointers.midiInputMode),
                                                                     loadValue (parameterPointers.midiInputChannel),
                                                                     loadValue (parameterPointers.mpeMemberChannels));
    for (const auto metadata : midi)
    {
        processHardwareXYMidi (metadata.data, metadata.numBytes);
        const auto message = orvel::MidiInputMessage::decode (metadata.data, metadata.numBytes, metadata.samplePosition, numSamples);
        if (! filter.accepts (message))
            continue;

        orvel::appendNoteEventsForMessage (
            message, filter.zone, noteEvents, noteEventCount,
            [this] (const orvel::MidiInputMessage& m) { scanFxHoldControllers (m.data1, m.data2); },
            [this] (const orvel::MidiInputMessage& m) { handleControllerLearnsAndMacros (m); });
    }
}

// Turns a controller into hold requests for every slot mapped to it. The request is only stored
// here; handleAsyncUpdate writes the parameter.
void OrvelAudioProcessor::scanFxHoldControllers (int controller, int value) noexcept
{
    for (size_t n = 0; n < (size_t) orvel::fxSlotCount; ++n)
    {
        const auto& slot = parameterPointers.fxSlots[n];
        // The parameter holds the controller number plus one: 65 means controller 64, and 0
        // matches none.
        if ((int) loadValue (slot.holdCc) != controller + 1)
            continue;
        const auto type = getEffectiveFxSlotType ((int) n);
        // Only these three types have a hold parameter that the code below can address.
        if (type != 14 && type != 21 && type != 22)
            continue;

        const bool down = value >= 64;
        const bool latch = loadValue (slot.holdLatch) >= 0.5f;
        // Only a change between up and down acts, so a pedal that repeats its value does nothing.
        // With latch on, the release is ignored and each press toggles.
        if (down != fxHoldCcDown[n].load() && ! (latch && value < 64))
        {
            // A request not yet handed back is newer than the parameter, so it decides the current
            // state. Say latch is on and the hold is off for type 14: the first press stores 29,
            // and a second one before the hand-back sees the odd number and stores 28, so the two
            // presses cancel out.
            const auto pending = fxHoldStates[n].load();
            const auto holdParameter = type == 14 ? slot.extended[0].params[6]
                                     : type == 21 ? slot.extended[7].params[5]
                                                  : slot.extended[8].params[0];
            const bool current = pending > 0 ? (pending & 1) != 0 : loadValue (holdParameter) >= 0.5f;
            const bool next = latch ? ! current : down;
            // Type and state are packed into one number so that they change together: 28 or 29 for
            // type 14, 42 or 43 for type 21, 44 or 45 for type 22. The result is never 0, which
            // means no request.
            fxHoldStates[n].store (type * 2 + (next ? 1 : 0));
            triggerAsyncUpdate();
        }
        // Stored even when a latched release was ignored, because otherwise the next press would
        // not count as a change.
        fxHoldCcDown[n].store (down);
    }
}

void OrvelAudioProcessor::handleControllerLearnsAndMacros (const orvel::MidiInputMessage& message) noexcept
{
    const auto controller = message.data1;
    const auto value = message.data2;
    const bool eligible = controller != 64; // the sustain pedal never completes a learn

    // Eligibility is tested first, so the sustain pedal does not use up the learn. The exchange
    // lets a single controller complete it.
    if (eligible && controllerNumberLearn.exchange (false))
    {
        learnedModCc.store (controller);
        triggerAsyncUpdate();
    }

    // Makes the move count now and later: the stored value serves this block's settings, the mask
    // keeps processBlock from reloading the old parameter, and the update writes the parameter. A
    // value of 64 gives 64 / 127, about 0.504.
    auto setMacroFromMidi = [&] (int k) {
        macroValues[(size_t) k].store ((float) value / 127.0f);
        midiMacroMask.fetch_or (1 << k);
        orvel::appendNoteEvent (noteEvents, noteEventCount, orvel::macroNoteEvent (k, message));
        triggerAsyncUpdate();
    };

    // The message that completes a learn also moves the macro. It has to be done here, because the
    // parameter that maps the controller is written only later, in handleAsyncUpdate.
    if (const auto target = macroLearnTarget.load(); eligible && target >= 0 && target < macroCount)
    {
        learnedMacroIndex.store (target);
        learnedMacroCc.store (controller);
        macroLearnTarget.store (-1);
        setMacroFromMidi (target);
    }

    // These parameters also hold the number plus one, so 0 becomes -1 and matches nothing. The
    // loop does not stop at a match: one controller can move several macros.
    for (int k = 0; k < macroCount; ++k)
        if ((int) loadValue (parameterPointers.macroCc[(size_t) k]) - 1 == controller)
            setMacroFromMidi (k);
}

void OrvelAudioProcessor::applyMonoListening (juce::AudioBuffer<float>& buffer, bool offline) noexcept
{
    // Mono listening is for monitoring only, so an offline render keeps its stereo image. The
    // blend is set to 0 without a ramp.
    if (offline)
    {
        monoBlend.setCurrentAndTarget (0.0f);
        return;
    }
    monoBlend.setTarget (monoListening.load() ? 1.0f : 0.0f);
    // With the blend resting at 0 there is nothing to change; while it is still moving back to 0
    // the loop must run, or the switch would be abrupt.
    if (buffer.getNumChannels() < 2 || (monoBlend.getCurrent() == 0.0f && monoBlend.getTarget() == 0.0f))
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Each channel moves the fraction b towards their mean. With left 1, right 0 and b 0.5,
        // the mean is 0.5 and the result 0.75 and 0.25. The mean is taken before either sample is
        // overwritten.
        const auto b = monoBlend.advance();
        const auto m = (left[i] + right[i]) * 0.5f;
        // At full blend both channels get the very same number, which the formula below could miss
        // by a rounding error.
        if (b == 1.0f)
        {
            left[i] = right[i] = m;
            continue;
        }
        left[i] += (m - left[i]) * b;
        right[i] += (m - right[i]) * b;
    }
}

void OrvelAudioProcessor::updateSamplePeaks (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    if (! peakMeteringEnabled.load() || n <= 0 || buffer.getNumChannels() == 0)
        return;

    // An infinite peak would stay in the store for good, since no later block could exceed it; it
    // counts as 0 instead.
    auto finiteOrZero = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    const auto peakLeft = finiteOrZero (buffer.getMagnitude (0, 0, n));
    // A mono output shows the same peak on both meters.
    const auto peakRight = buffer.getNumChannels() > 1 ? finiteOrZero (buffer.getMagnitude (1, 0, n)) : peakLeft;
    const float peaks[2] { peakLeft, peakRight };
    for (size_t channel = 0; channel < 2; ++channel)
    {
        auto stored = outputPeaks[channel].load();
        // Raises the stored peak and never lowers it, so short peaks last until a reader resets
        // it. If another thread changes the value in between, the exchange fails, reloads it into
        // stored and the comparison is made again.
        while (stored < peaks[channel] && ! outputPeaks[channel].compare_exchange_weak (stored, peaks[channel]))
        {
        }
    }
}

// Only a slot that can sound adds to the tail: the rack on, the slot in the
// chain and switched on. Space Reverb, Granular / Glitch and Spectral / Formant
// sustain for ever only with their freeze or hold engaged; otherwise they fade
// like any feedback effect.
double OrvelAudioProcessor::getTailLengthSeconds() const
{
    // With the rack off no slot is looked at, and the answer is the same 30 seconds that the scan
    // below starts from.
    if (loadValue (parameterPointers.fxRackMode) < 0.5f)
        return 30.0;

    auto extendedValue = [this] (int slot, int typeCode, int index) {
        // The extended entries begin at type 14, so type 21 is entry 7 and type 22 entry 8. An
        // index of -1 asks for the mode instead of a numbered parameter.
        const auto& extended = parameterPointers.fxSlots[(size_t) slot].extended[(size_t) (typeCode - 14)];
        return loadValue (index < 0 ? extended.mode : extended.params[(size_t) index]);
    };
    auto sustains = [&] (int slot, int typeCode) {
        switch (typeCode)
        {
            case 14: return extendedValue (slot, 14, 6) >= 0.5f;               // FREEZE (HOLD in Shimmer)
            case 21: return extendedValue (slot, 21, 5) >= 0.5f                // HOLD
                         || juce::roundToInt (extendedValue (slot, 21, -1)) == 5; // "Buffer Freeze"
            case 22: return juce::roundToInt (extendedValue (slot, 22, -1)) == 0 // "Spectral Freeze"
                         && extendedValue (slot, 22, 0) >= 0.5f;              // with HOLD
            default: return false;
        }
    };

    // The longest slot decides, not the sum: type 15 together with type 16 gives 600 seconds. An
    // engaged hold ends the search at once with 3600.
    double tail = 30.0;
    for (int position = 0; position < orvel::fxSlotCount; ++position)
    {
        const auto slot = getFxChainSlotAt (position);
        if (loadValue (parameterPointers.fxSlots[(size_t) slot].enabled) < 0.5f)
            continue;
        const auto code = getEffectiveFxSlotType (slot);
        if (sustains (slot, code))
            return 3600.0;
        switch (code)
        {
            case 15: tail = juce::jmax (tail, 600.0); break; // Character Delay
            case 14:                                         // Space Reverb (DECAY up to 30 s)
            case 16:                                         // Pitch / Harmony
            case 21:                                         // Granular / Glitch
            case 22: tail = juce::jmax (tail, 120.0); break; // Spectral / Formant
            default: break;
        }
    }
    return tail;
}

bool OrvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A layout without output buses gives an empty channel set, which equals neither mono nor
    // stereo and is refused.
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* OrvelAudioProcessor::createEditor()
{
    return new OrvelAudioProcessorEditor (*this);
}

orvel::services::distribution::UpdateService& OrvelAudioProcessor::getUpdateService()
{
    // The outer pointer is null until the first request. The inner shared pointer is then kept, so
    // the returned reference stays valid as long as this processor. No lock is taken, so first
    // calls must not overlap.
    if (updateService == nullptr)
        updateService = std::make_unique<std::shared_ptr<orvel::services::distribution::UpdateService>> (
            orvel::services::distribution::getSharedUpdateService());
    return **updateService;
}

// Several triggers may end in a single call, and the call does not say who asked. Each step
// therefore checks its own pending value and does nothing when it finds none.
void OrvelAudioProcessor::handleAsyncUpdate()
{
    oscillatorWavetables.releaseRetired();
    engine.getFxEffects().service();

    flushLiveXYToParameters();
    if (hardwareXYSavePending.exchange (false))
        saveMidiXYFile(); // a failed save after a learn is not retried

    for (int n = 0; n < orvel::fxSlotCount; ++n)
    {
        // The request is read here and cleared only after the parameter is written. If it was 29
        // and the audio thread stores 28 meanwhile, the compare fails and 28 remains for the
        // update triggered with it.
        auto request = fxHoldStates[(size_t) n].load();
        if (request <= 0)
            continue;
        const auto prefix = "fxSlot" + juce::String (n + 1);
        // Decodes what scanFxHoldControllers packed. Ids count from 1 and the pointers there from
        // 0: SpaceP7 is params[6], BufferP6 is params[5] and SpectralP1 is params[0].
        const auto id = (request == 28 || request == 29) ? prefix + "SpaceP7"
                      : (request == 42 || request == 43) ? prefix + "BufferP6"
                                                           : prefix + "SpectralP1";
        // An odd request means on: 29 writes 1 and 28 writes 0.
        setParameterValue (id, (float) (request % 2));
        // A newer request stored meanwhile stays pending for the next call.
        fxHoldStates[(size_t) n].compare_exchange_strong (request, 0);
    }

    if (const auto latency = pendingLatency.exchange (-1); latency >= 0)
        setLatencySamples (latency);

    // Both halves of a learn are taken and reset to -1; the mapping is written only when both are
    // in range. Macro index 2 with controller 21 sets macro3CC to 22.
    const auto macroIndex = learnedMacroIndex.exchange (-1);
    const auto macroCc = learnedMacroCc.exchange (-1);
    if (macroIndex >= 0 && macroIndex < macroCount && macroCc >= 0 && macroCc <= 127)
        setParameterValue ("macro" + juce::String (macroIndex + 1) + "CC", (float) (macroCc + 1));

    // Unlike the macro mappings, this parameter holds the controller number itself, without the
    // added one.
    if (const auto modCc = learnedModCc.exchange (-1); modCc >= 0 && modCc <= 127)
        setParameterValue ("modMidiCcNumber", (float) modCc);

    // The mask is cleared before the values are read, so a move that arrives during the loop sets
    // its bit again and gets its own update. Values go back to percent: 0.504 is written as 50.4.
    const auto mask = midiMacroMask.exchange (0);
    for (int k = 0; k < macroCount; ++k)
        if ((mask & (1 << k)) != 0)
            setParameterValue ("macro" + juce::String (k + 1), macroValues[(size_t) k].load() * 100.0f);
}

//==============================================================================
void OrvelAudioProcessor::setParameterValue (const juce::String& parameterId, float realValue)
{
    // An unknown id gives a null pointer and the call is ignored.
    auto* parameter = parameterState.getParameter (parameterId);
    // A value that is not a number keeps the current value rather than corrupting the parameter.
    if (parameter == nullptr || ! std::isfinite (realValue))
        return;

    // Compared in normalised form, so the tolerance is the same share of the range for every
    // parameter. A skipped write opens no gesture and tells the host nothing.
    const auto normalised = parameter->convertTo0to1 (realValue);
    if (std::abs (parameter->getValue() - normalised) < 1.0e-6f)
        return;

    // The gesture lets the host treat the write as one complete user edit when it records
    // automation.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

int OrvelAudioProcessor::getEffectiveFxSlotType (int slot) const noexcept
{
    // An index out of range uses the nearest slot instead of reading past the array.
    const auto& pointers = parameterPointers.fxSlots[(size_t) juce::jlimit (0, orvel::fxSlotCount - 1, slot)];
    return orvel::effectiveFxSlotType (loadValue (pointers.type), loadValue (pointers.typeV2), loadValue (pointers.typeCode));
}

int OrvelAudioProcessor::getEffectivePolyphony() const noexcept
{
    // Only a positive override counts; the initial -1 means that the parameter decides. Its value
    // is an index, so 2 stands for 16 voices.
    if (const auto overridden = polyphonyOverride.load(); overridden > 0)
        return overridden;
    static constexpr int voiceCounts[] { 4, 8, 16, 32, 64 };
    return voiceCounts[juce::jlimit (0, 4, (int) loadValue (parameterPointers.voiceLimit))];
}

float OrvelAudioProcessor::gainOfDecibels (float db) noexcept
{
    // 0 dB gives 1 and -6 dB about 0.501. A level that is not a number fails the comparison and
    // gives silence.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void OrvelAudioProcessor::fillBlockSettings (bool offlineRender, double tempoBpm) noexcept
{
    // Starting from the defaults keeps a setting of the previous block from surviving where the
    // fill writes nothing.
    blockSettings = defaultSettings;
    fillEngineSettings (blockSettings, offlineRender, std::isfinite (tempoBpm) ? tempoBpm : 120.0);
    orvel::fillFinishSettings (blockSettings.finish, parameterPointers);
}

void OrvelAudioProcessor::fillEngineSettings (orvel::EngineSettings& settings, bool offlineRender, double tempoBpm) noexcept
{
    // The atomics are copied into one context first, so the fill works from values that do not
    // change under it.
    orvel::EngineSettingsFillContext context;
    context.polyphony = getEffectivePolyphony();
    context.offlineRender = offlineRender;
    context.renderQualityOverride = renderQualityOverride.load();
    context.engineQualityOverride = engineQualityOverride.load();
    context.blockTempoBpm = tempoBpm;
    for (size_t k = 0; k < macroCount; ++k)
        context.macroValues[k] = macroValues[k].load (std::memory_order_relaxed);
    for (size_t r = 0; r < routeCount; ++r)
        context.routeMacroRanges[r] = { routeMacroRangeEnabled[r].load (std::memory_order_relaxed),
                                        routeMacroRangeMinimum[r].load (std::memory_order_relaxed),
                                        routeMacroRangeMaximum[r].load (std::memory_order_relaxed) };
    context.fxRoutingTopology = fxRoutingTopology.load (std::memory_order_relaxed);
    // The hold flag is read here and again after the fill, because the message thread can begin a
    // hold in between. The second reading puts the held types in place even then.
    const bool typesHeldBefore = fxTypesHeld.load();
    for (size_t slot = 0; slot < (size_t) orvel::fxSlotCount; ++slot)
    {
        context.fxChainOrder[slot] = fxChainOrder[slot].load (std::memory_order_relaxed);
        context.fxSlotBranches[slot] = fxSlotBranches[slot].load (std::memory_order_relaxed);
        context.fxHoldStates[slot] = fxHoldStates[slot].load (std::memory_order_relaxed);
        // The effects still running, and a held type, read their own type's
        // settings. (A hold that begins during the fill holds the types the
        // parameters name, which the fill reads as each slot's own.)
        context.fxTypesInUse[slot] = engine.getFxTypesRunning ((int) slot);
        // Adds the held type to those still running, so the settings of both are filled.
        if (typesHeldBefore)
            context.fxTypesInUse[slot] |= orvel::fx::typeBit (heldFxTypes[slot].load (std::memory_order_relaxed));
    }
    // The address is passed, not the number, so a batch that opens while the fill is running can
    // be noticed.
    context.batchGeneration = &parameterBatchGeneration;
    context.liveXY = { liveXYWords.data(), flushedXYWords.data() };
    orvel::fillEngineSettings (settings, parameterPointers, context, fmSnapshot, sceneSnapshot);

    // Slot types being changed on the message thread wait until their effects are ready.
    if (fxTypesHeld.load())
        for (size_t slot = 0; slot < (size_t) orvel::fxSlotCount; ++slot)
            settings.fx.slots[slot].type = heldFxTypes[slot].load (std::memory_order_relaxed);
}

//==============================================================================
void OrvelAudioProcessor::applyLoadedSoundState()
{
    logEvent (EventId::soundStateApplied);
    // Pending XY values belong to the sound before the load and would otherwise be written over
    // the new one.
    markLiveXYFlushed();
    keyboardLatch.setEnabled (false); // under the latch's lock: off, and every latched note released
    // Set before the type hold ends, so the handover is already requested when a block first sees
    // the new types.
    fxHandoverPending.store (true);
    endFxTypeChanges(); // the loaded sound's effects are offered before its types play
    reloadOscillatorWavetablesFromState();
    loadMacro2State();
    // Adding the follower again does no harm, since a JUCE listener list keeps each listener once.
    parameterState.state.addListener (&macroRangeFollower);
    loadFxRackState();
    refreshProgramName();
}

void OrvelAudioProcessor::refreshProgramName()
{
    // The name is fetched before the lock is taken, so the lock covers only the assignment. During
    // construction there may be no preset manager yet, which gives Init just as a blank name does.
    auto name = presetManager != nullptr ? presetManager->getCurrentIdentity().name.trim() : juce::String();
    const std::lock_guard<std::mutex> lock (programNameMutex);
    programName = name.isEmpty() ? juce::String ("Init") : name;
}

const juce::String OrvelAudioProcessor::getProgramName (int)
{
    // The preset manager lives on the message thread; other threads get the last name read there.
    if (isOnMessageThreadOrAlone())
        refreshProgramName();
    // The copy is made under the lock, so a refresh on the message thread cannot change the string
    // halfway through.
    const std::lock_guard<std::mutex> lock (programNameMutex);
    return programName;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A host may build the instance on its own thread while the plug-in's
    // message thread runs timers (see MessageThreadPause).
    const orvel::MessageThreadPause pause (OrvelAudioProcessor::handOffTimeoutMilliseconds);
    // The processor is fully built before pause is destroyed at the end of the scope, so the
    // message thread resumes only after the constructor has finished.
    return new OrvelAudioProcessor();
}
