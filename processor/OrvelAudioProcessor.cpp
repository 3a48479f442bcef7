#include "processor/OrvelAudioProcessor.h"

#include "platform/DataRoot.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include <cmath>

namespace
{
using orvel::services::diagnostics::EventId;

const char* const wavetableIdProperties[4] { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" };

float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

OrvelAudioProcessor::OrvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      diagnosticService (orvel::services::diagnostics::getSharedDiagnosticService()),
      instanceNumber ([this] {
          const auto number = diagnosticService->takeInstanceNumber();
          diagnosticService->logEvent (EventId::instanceCreated, number, 0.0, 0.0);
          return number;
      }()),
      audition (std::make_unique<orvel::WavetableAudition>()),
      undoManager (30000, 30),
      parameterState (*this, &undoManager, "OrvelState", createParameterLayout())
{
    for (auto& id : oscillatorWavetableIds)
        id = OrvelWavetableLibrary::factoryCoreId;
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        fxChainOrder[(size_t) slot].store (slot);

    // Raw value pointers are looked up once; the audio thread never searches by id.
    parameterPointers = orvel::EngineParameterPointers ([this] (const juce::String& id) -> orvel::ParameterValue {
        return parameterState.getRawParameterValue (id);
    });
    for (size_t k = 0; k < macroCount; ++k)
        macroValues[k].store (juce::jlimit (0.0f, 1.0f, loadValue (parameterPointers.macros[k]) / 100.0f));

    juce::String ignoredError;
    const auto factoryCore = wavetableLibrary.loadBank (OrvelWavetableLibrary::factoryCoreId, ignoredError, true);
    for (auto& slot : oscillatorWavetables)
        slot = factoryCore;
    for (const auto* property : wavetableIdProperties)
        parameterState.state.setProperty (property, OrvelWavetableLibrary::factoryCoreId, nullptr);

    loadMacro2State();
    loadFxRackState();

    presetManager = std::make_unique<OrvelPresetManager> (*this, parameterState, undoManager, [this] { applyLoadedSoundState(); });
    loadMidiXYFile();
    presetManager->randomizeWavetables = [this] (uint32_t seed, float amount, bool mutate) {
        return randomizeOscillatorWavetables (seed, amount, mutate);
    };

    setInitialSoundValues();

    // The parameter state mirrors parameter values into the tree through the undo
    // manager on its timer; flushing now and clearing afterwards keeps the initial
    // sound out of the undo history, so a new instance has nothing to undo.
    parameterState.copyState();
    undoManager.clearUndoHistory();
}

OrvelAudioProcessor::~OrvelAudioProcessor()
{
    logEvent (EventId::instanceClosed);
    cancelPendingUpdate();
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
    markLiveXYFlushed();
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        fxHoldCcDown[(size_t) slot].store (false);
        fxHoldStates[(size_t) slot].store (0);
    }
    fxHandoverPending.store (false);
    requestFlags.store (0);
    performanceStats.resetRequested.store (true);
    for (auto& peak : outputPeaks)
        peak.store (0.0f);
    outputMeter.reset (sampleRate, 0.4);
    monoBlend.prepare (sampleRate, 0.025f);
    monoBlend.setCurrentAndTarget (0.0f);
    engine.prepare (sampleRate, samplesPerBlock);
    prepared = true;
    audition->setSampleRate (sampleRate);
    audition->stop();

    // Latency of the effects that look ahead; parallel branches only add their longer side.
    int latency = 0;
    if (loadValue (parameterPointers.fxRackMode) >= 0.5f)
    {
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
    reportedLatency = latency;
    pendingLatency.store (-1);
    setLatencySamples (latency);
}

void OrvelAudioProcessor::releaseResources()
{
    logEvent (EventId::released);
    prepared = false;
    hostTransportRunning = false;
    engine.reset();
    audition->stop();
}

void OrvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double OrvelAudioProcessor::getTailLengthSeconds() const
{
    if (loadValue (parameterPointers.fxRackMode) < 0.5f)
        return 30.0;

    double tail = 30.0;
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        switch (getEffectiveFxSlotType (slot))
        {
            case 14: // Space Reverb
            case 21: // Granular / Glitch
            case 22: // Spectral / Formant
                return 3600.0;
            case 15: tail = juce::jmax (tail, 600.0); break; // Character Delay
            case 16: tail = juce::jmax (tail, 120.0); break; // Pitch / Harmony
            default: break;
        }
    }
    return tail;
}

bool OrvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* OrvelAudioProcessor::createEditor()
{
    return new OrvelAudioProcessorEditor (*this);
}

orvel::services::distribution::UpdateService& OrvelAudioProcessor::getUpdateService()
{
    if (updateService == nullptr)
        updateService = std::make_unique<std::shared_ptr<orvel::services::distribution::UpdateService>> (
            orvel::services::distribution::getSharedUpdateService());
    return **updateService;
}

void OrvelAudioProcessor::handleAsyncUpdate() {}

//==============================================================================
void OrvelAudioProcessor::setParameterValue (const juce::String& parameterId, float realValue)
{
    auto* parameter = parameterState.getParameter (parameterId);
    // A value that is not a number keeps the current value rather than corrupting the parameter.
    if (parameter == nullptr || ! std::isfinite (realValue))
        return;

    const auto normalised = parameter->convertTo0to1 (realValue);
    if (std::abs (parameter->getValue() - normalised) < 1.0e-6f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

int OrvelAudioProcessor::getEffectiveFxSlotType (int slot) const noexcept
{
    const auto& pointers = parameterPointers.fxSlots[(size_t) juce::jlimit (0, orvel::fxSlotCount - 1, slot)];
    return orvel::effectiveFxSlotType (loadValue (pointers.type), loadValue (pointers.typeV2), loadValue (pointers.typeCode));
}

int OrvelAudioProcessor::getEffectivePolyphony() const noexcept
{
    if (const auto overridden = polyphonyOverride.load(); overridden > 0)
        return overridden;
    static constexpr int voiceCounts[] { 4, 8, 16, 32, 64 };
    return voiceCounts[juce::jlimit (0, 4, (int) loadValue (parameterPointers.voiceLimit))];
}

void OrvelAudioProcessor::fillEngineSettings (orvel::EngineSettings& settings, bool offlineRender) noexcept
{
    orvel::EngineSettingsFillContext context;
    context.polyphony = getEffectivePolyphony();
    context.offlineRender = offlineRender;
    context.renderQualityOverride = renderQualityOverride.load();
    context.engineQualityOverride = engineQualityOverride.load();
    context.blockTempoBpm = blockTempoBpm;
    for (size_t k = 0; k < macroCount; ++k)
        context.macroValues[k] = macroValues[k].load (std::memory_order_relaxed);
    for (size_t r = 0; r < routeCount; ++r)
        context.routeMacroRanges[r] = { routeMacroRangeEnabled[r].load (std::memory_order_relaxed),
                                        routeMacroRangeMinimum[r].load (std::memory_order_relaxed),
                                        routeMacroRangeMaximum[r].load (std::memory_order_relaxed) };
    context.fxRoutingTopology = fxRoutingTopology.load (std::memory_order_relaxed);
    for (size_t slot = 0; slot < (size_t) orvel::fxSlotCount; ++slot)
    {
        context.fxChainOrder[slot] = fxChainOrder[slot].load (std::memory_order_relaxed);
        context.fxSlotBranches[slot] = fxSlotBranches[slot].load (std::memory_order_relaxed);
        context.fxHoldStates[slot] = fxHoldStates[slot].load (std::memory_order_relaxed);
    }
    context.batchGeneration = &parameterBatchGeneration;
    context.liveXY = { liveXYWords.data(), flushedXYWords.data() };
    orvel::fillEngineSettings (settings, parameterPointers, context, fmSnapshot, sceneSnapshot);
}

//==============================================================================
void OrvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    logEvent (EventId::stateSaved);
    const auto state = parameterState.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
    {
        logEvent (EventId::stateRejected);
        return;
    }
    if (! xml->hasTagName (parameterState.state.getType()))
        return;

    audition->cancel();
    monoListening.store (false);
    keyboardLatch.setEnabled (false);
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        fxHoldCcDown[(size_t) slot].store (false);
        fxHoldStates[(size_t) slot].store (0);
    }

    auto restored = juce::ValueTree::fromXml (*xml);
    markLiveXYFlushed();

    parameterState.replaceState (restored);
    logEvent (EventId::stateLoaded, sizeInBytes);
    undoManager.clearUndoHistory();

    if (presetManager != nullptr)
        presetManager->restoreProjectIdentity();
}

//==============================================================================
void OrvelAudioProcessor::applyLoadedSoundState()
{
    logEvent (EventId::soundStateApplied);
    markLiveXYFlushed();
    {
        const juce::ScopedLock scope (keyboardLatch.lock);
        keyboardLatch.setEnabled (false);
    }
    fxHandoverPending.store (true);
    wavetableLibrary.rescan();
    for (int slot = 0; slot < 4; ++slot)
        loadOscillatorWavetableFromState (slot);
    loadMacro2State();
    loadFxRackState();
}

int OrvelAudioProcessor::randomizeOscillatorWavetables (uint32_t, float, bool)
{
    // Only the built-in bank is available so far, so no slot can change.
    return 0;
}

void OrvelAudioProcessor::loadOscillatorWavetableFromState (int slot)
{
    slot = juce::jlimit (0, 3, slot);
    auto id = parameterState.state.getProperty (wavetableIdProperties[slot], OrvelWavetableLibrary::factoryCoreId).toString();

    juce::String error;
    auto bank = wavetableLibrary.loadBank (id, error, true);
    if (bank == nullptr)
    {
        id = OrvelWavetableLibrary::factoryCoreId;
        bank = wavetableLibrary.loadBank (id, error, true);
    }
    oscillatorWavetables[(size_t) slot] = bank;
    oscillatorWavetableIds[(size_t) slot] = id;
}

void OrvelAudioProcessor::markLiveXYFlushed() noexcept
{
    for (int i = 0; i < liveXYWordCount; ++i)
        flushedXYWords[(size_t) i].store (liveXYWords[(size_t) i].load());
}

void OrvelAudioProcessor::loadMacro2State()
{
    // Without stored ranges every route's macro range is off.
    for (int r = 0; r < routeCount; ++r)
    {
        routeMacroRangeEnabled[(size_t) r].store (false);
        routeMacroRangeMinimum[(size_t) r].store (0.0f);
        routeMacroRangeMaximum[(size_t) r].store (0.0f);
    }
}

void OrvelAudioProcessor::loadFxRackState()
{
    // Without a stored rack structure the slots run in their own order, serially, all on branch A.
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        fxChainOrder[(size_t) slot].store (slot);
        fxSlotBranches[(size_t) slot].store (0);
    }
    fxRoutingTopology.store (0);
}

void OrvelAudioProcessor::loadMidiXYFile()
{
    const auto file = orvel::platform::getUserDataRoot().getChildFile ("MidiXY.xml");
    if (! file.existsAsFile())
        return;
    if (const auto xml = juce::XmlDocument::parse (file))
        applyHardwareXYTree (juce::ValueTree::fromXml (*xml));
}

void OrvelAudioProcessor::applyHardwareXYTree (const juce::ValueTree&)
{
    // The hardware XY mapping keeps its defaults until the XY control reads stored mappings.
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvelAudioProcessor();
}
