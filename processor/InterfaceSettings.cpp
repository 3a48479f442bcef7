// Per-project interface settings, engine overrides, lock flags, panic and the
// FX hold reset. The settings are plain state properties written without undo.
#include "processor/OrvelAudioProcessor.h"

#include "processor/FxRackCommands.h"

#include <cmath>

namespace
{
// Order matters here: setPolyphony writes the index of the matching entry to voiceLimit, so 16
// voices is stored as 2. Its loop bound of 5 must follow the length of this table.
constexpr int voiceCounts[] { 4, 8, 16, 32, 64 };

// -1 stands for no override. A value outside -1 to 2 is not clamped but turns into -1, so 3 means
// no override rather than 2.
int normaliseQualityOverride (int v) noexcept
{
    return v >= -1 && v <= 2 ? v : -1;
}

// Accepts exact matches from the table; 12 gives -1 and is not rounded to 8 or 16.
int normalisePolyphonyOverride (int v) noexcept
{
    for (auto count : voiceCounts)
        if (v == count)
            return v;
    return -1;
}

float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

void OrvelAudioProcessor::tellHostNonParameterStateChanged()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

int OrvelAudioProcessor::getUiSkin() const
{
    // Limited on reading as well as on writing, because the state tree can hold a number that did
    // not come through setUiSkin.
    return juce::jlimit (0, 12, orvel::readFxRackInteger (parameterState.state, "uiSkin", 0));
}

void OrvelAudioProcessor::setUiSkin (int skin)
{
    parameterState.state.setProperty ("uiSkin", juce::jlimit (0, 12, skin), nullptr);
}

int OrvelAudioProcessor::getUiVisualQuality() const
{
    return juce::jlimit (0, 4, orvel::readFxRackInteger (parameterState.state, "uiVisualQuality", 2));
}

void OrvelAudioProcessor::setUiVisualQuality (int quality)
{
    parameterState.state.setProperty ("uiVisualQuality", juce::jlimit (0, 4, quality), nullptr);
}

bool OrvelAudioProcessor::isWavetableAuditionEnabled() const
{
    // A state without this property counts as enabled.
    return (bool) parameterState.state.getProperty ("uiWavetableAudition", true);
}

void OrvelAudioProcessor::setWavetableAuditionEnabled (bool enabled)
{
    // An unchanged value returns here, so the host is not told of a change that did not happen.
    if (enabled == isWavetableAuditionEnabled())
        return;
    parameterState.state.setProperty ("uiWavetableAudition", enabled, nullptr);
    // Switching off also cancels an audition already under way; the check in auditionWavetable
    // just blocks new ones.
    if (! enabled)
        stopWavetableAudition();
    tellHostNonParameterStateChanged();
}

void OrvelAudioProcessor::auditionWavetable (std::shared_ptr<const orvel::WavetableBank> bank)
{
    // Does nothing during an offline render, so a preview is not started while the host is
    // bouncing.
    if (bank == nullptr || ! isWavetableAuditionEnabled() || isNonRealtime())
        return;
    audition->render (*bank);
}

void OrvelAudioProcessor::stopWavetableAudition() noexcept
{
    audition->cancel();
}

int OrvelAudioProcessor::getVectorAtmosphere() const
{
    // The value is a set of three bits, so it is masked rather than clamped: 8 becomes 0 and 9
    // becomes 1.
    return orvel::readFxRackInteger (parameterState.state, "uiVectorAtmosphere", 7) & 7;
}

void OrvelAudioProcessor::setVectorAtmosphere (int atmosphere)
{
    parameterState.state.setProperty ("uiVectorAtmosphere", atmosphere & 7, nullptr);
}

int OrvelAudioProcessor::getVectorSurfaceStyle() const
{
    return juce::jlimit (0, 1, orvel::readFxRackInteger (parameterState.state, "uiVectorSurfaceStyle", 0));
}

void OrvelAudioProcessor::setVectorSurfaceStyle (int style)
{
    parameterState.state.setProperty ("uiVectorSurfaceStyle", juce::jlimit (0, 1, style), nullptr);
}

//==============================================================================
// Overrides

int OrvelAudioProcessor::getEngineQualityOverride() const noexcept
{
    return engineQualityOverride.load();
}

void OrvelAudioProcessor::setEngineQualityOverride (int quality)
{
    // Normalised before the comparison, so an invalid 9 becomes -1 and counts as no change when no
    // override is set.
    quality = normaliseQualityOverride (quality);
    if (quality == engineQualityOverride.load())
        return;
    // The property keeps the choice in the state tree, while the atomic is what
    // getEffectiveQualityMode reads, so both have to be written.
    parameterState.state.setProperty ("engineQualityOverride", quality, nullptr);
    engineQualityOverride.store (quality);
    tellHostNonParameterStateChanged();
}

void OrvelAudioProcessor::setRenderQualityOverride (int quality)
{
    quality = normaliseQualityOverride (quality);
    parameterState.state.setProperty ("renderQualityOverride", quality, nullptr);
    renderQualityOverride.store (quality);
    tellHostNonParameterStateChanged();
}

// The first source that applies wins: the render override when offline, then the engine override,
// then the qualityMode parameter. With a render override of 2 and an engine override of 0, the
// result is 2 offline and 0 live. A render override of -1 falls through to the live choice even
// offline.
int OrvelAudioProcessor::getEffectiveQualityMode() const noexcept
{
    if (const auto render = renderQualityOverride.load(); isNonRealtime() && render >= 0)
        return render;
    if (const auto live = engineQualityOverride.load(); live >= 0)
        return live;
    const auto mode = loadValue (parameterPointers.qualityMode);
    // Clamped as a float first, because casting an out-of-range float to int is undefined. For
    // example, 1e9 becomes 3 and then 2. NaN and infinity give 0.
    return std::isfinite (mode) ? juce::jlimit (0, 2, (int) juce::jlimit (-1.0f, 3.0f, mode)) : 0;
}

void OrvelAudioProcessor::setQualityMode (int quality)
{
    quality = juce::jlimit (0, 2, quality);
    // While an override is active it hides the parameter, so the new value goes to the override.
    // As quality is already within 0 to 2, this path cannot clear the override.
    if (engineQualityOverride.load() >= 0)
        setEngineQualityOverride (quality);
    else
        setParameterValue ("qualityMode", (float) quality);
}

void OrvelAudioProcessor::setPolyphonyOverride (int voices)
{
    voices = normalisePolyphonyOverride (voices);
    parameterState.state.setProperty ("polyphonyOverride", voices, nullptr);
    polyphonyOverride.store (voices);
    tellHostNonParameterStateChanged();
}

void OrvelAudioProcessor::setPolyphony (int voices)
{
    // As with quality, an active override takes the change and leaves the voiceLimit parameter
    // untouched.
    if (polyphonyOverride.load() > 0)
    {
        setPolyphonyOverride (voices);
        return;
    }
    // The parameter holds the index, not the count: 32 voices writes 3. A count that is not in the
    // table matches nothing and leaves the parameter as it was.
    for (int i = 0; i < 5; ++i)
        if (voiceCounts[i] == voices)
            setParameterValue ("voiceLimit", (float) i);
}

//==============================================================================
// Lock flags

bool OrvelAudioProcessor::getStateFlag (const juce::String& propertyName) const
{
    // An empty string does not make a valid juce::Identifier, so it is answered before the tree is
    // asked.
    if (propertyName.isEmpty())
        return false;
    return (bool) parameterState.state.getProperty (propertyName, false);
}

void OrvelAudioProcessor::setLockFlag (const juce::String& propertyName, bool value)
{
    // Names outside this list are ignored, which keeps callers from overwriting other state
    // properties such as uiSkin. getStateFlag has no such list and reads whichever property it is
    // given.
    static const char* const flags[] { "lockMaster", "lockQuality", "lockPolyphony", "lockMidi", "lockFx", "preserveFxTails" };
    if (std::none_of (std::begin (flags), std::end (flags), [&] (const char* flag) { return propertyName == flag; }))
        return;
    parameterState.state.setProperty (propertyName, value, nullptr);
    // This flag also has an atomic copy that must follow the property; the other flags are written
    // to the tree alone.
    if (propertyName == "preserveFxTails")
        preserveFxTailsFlag.store (value);
    tellHostNonParameterStateChanged();
}

//==============================================================================
// Commands that act on playing sound

void OrvelAudioProcessor::panic()
{
    keyboardLatch.setEnabled (false); // under the latch's lock: off, and every latched note released
    // Channel 0 means every MIDI channel to juce::MidiKeyboardState.
    keyboardState.allNotesOff (0);
    resetFxHoldControls();
    // fetch_or adds this bit without dropping requests still pending, such as the RequestFxReset
    // that resetFxHoldControls has just set.
    requestFlags.fetch_or (RequestEngineReset);
}

void OrvelAudioProcessor::resetFxHoldControls()
{
    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
    {
        for (const auto* control : { "SpaceP7", "BufferP6", "SpectralP1" })
        {
            auto* parameter = parameterState.getParameter (orvel::fxSlotParameterId (slot, control));
            if (parameter == nullptr)
                continue;
            // The target is the plain value 0 in the parameter's own range, which need not be
            // normalised 0: in a linear range of -1 to 1 it would be 0.5.
            const auto normalised = parameter->convertTo0to1 (0.0f);
            // Controls already at zero are skipped, so no needless parameter change is written for
            // them.
            if (std::abs (parameter->getValue() - normalised) >= 1.0e-6f)
                writeNormalisedValue (*parameter, normalised);
        }
        fxHoldCcDown[(size_t) slot].store (false);
        fxHoldStates[(size_t) slot].store (0);
    }
    // Raised after the loop, so the parameters and hold states are already cleared when the
    // request appears.
    requestFlags.fetch_or (RequestFxReset);
}
