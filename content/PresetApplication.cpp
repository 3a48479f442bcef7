/*
 * Applies a built-in preset or a preset file to the live sound held in parameterState. Both
 * loaders reject bad input first, then flush pending edits, open an undo transaction, announce the
 * load, reset the sound, write parameters, wavetable ids and child trees, flush again and announce
 * the end. The reset comes before the writes so that an unlocked parameter the preset leaves out
 * falls back to its default instead of keeping the previous sound. Lock flags are properties of
 * the same state tree and hold through both the reset and the writes.
 */
#include "content/OrvelPresetManager.h"
#include "processor/OrvelParameterState.h"

#include "content/PresetFormat.h"

#include <cmath>

namespace
{
const juce::Identifier patternBanksType ("PatternBanks");
const juce::Identifier macro2StateType ("Macro2State");
const juce::Identifier fxRackStateType ("FxRackState");
const juce::Identifier sceneMetadataType ("SceneMetadata");
const juce::Identifier presetIdentityType ("PresetIdentity");

bool readFlag (const juce::ValueTree& state, const char* name)
{
    return (bool) state.getProperty (name, false);
}

bool beginsWithAny (const juce::String& id, std::initializer_list<const char*> prefixes)
{
    for (const auto* prefix : prefixes)
        if (id.startsWith (prefix))
            return true;
    return false;
}

// Keeps a load away from a parameter the preset gives no usable value: a value
// that is not finite would pass the clamp and the unchanged test untouched.
void setNormalised (juce::RangedAudioParameter& parameter, float value)
{
    if (! std::isfinite (value))
        return;

    // Clamping comes first so that the comparison sees the value that would be stored: 1.2 against
    // a parameter at 1.0 becomes 1.0 and returns without a gesture or a host notification.
    value = juce::jlimit (0.0f, 1.0f, value);
    if (std::abs (parameter.getValue() - value) < 1.0e-6f)
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}
} // namespace

juce::String sourceKindName (int32_t code)
{
    switch (code)
    {
        case 0: return "Factory";
        case 1: return "User";
        case 2: return "Project";
        default: return {};
    }
}

//==============================================================================
bool OrvelPresetManager::isParameterLocked (const juce::String& id) const
{
    const auto& state = parameterState.state;
    if (id == "masterGain" && readFlag (state, "lockMaster"))
        return true;
    if (id == "qualityMode" && readFlag (state, "lockQuality"))
        return true;
    if (id == "voiceLimit" && readFlag (state, "lockPolyphony"))
        return true;

    // Lock groups go by the spelling of the id, letter case included, so a new parameter whose id
    // starts with "midi" or ends with "HoldCc" falls under lockMidi without being listed.
    const bool midi = beginsWithAny (id, { "midi", "mpe" }) || id == "pitchBendRange" || id == "modMidiCcNumber"
                   || id.endsWith ("HoldCc") || id.endsWith ("HoldLatch");
    if (midi && readFlag (state, "lockMidi"))
        return true;

    const bool fx = beginsWithAny (id, { "fx", "delay", "reverb", "chorus", "distortion", "phaser" });
    return fx && readFlag (state, "lockFx");
}

void OrvelPresetManager::setParameterValue (const juce::String& parameterId, float normalisedValue)
{
    auto* parameter = parameterState.getParameter (parameterId);
    // Unknown and locked ids are dropped silently, so the loaders can pass on ids from a preset
    // without testing them first.
    if (parameter == nullptr || isParameterLocked (parameterId))
        return;
    setNormalised (*parameter, normalisedValue);
}

void OrvelPresetManager::setParameterRealValue (const juce::String& parameterId, float realValue)
{
    // The lookup is for the range; setParameterValue tests the lock. Infinity has to be refused
    // before the conversion, which would snap it to an end of the range and hide it from
    // setNormalised.
    auto* parameter = parameterState.getParameter (parameterId);
    if (parameter == nullptr || ! std::isfinite (realValue))
        return;
    // The range snaps the value to a legal one before mapping it to 0..1.
    setParameterValue (parameterId, parameter->convertTo0to1 (realValue));
}

void OrvelPresetManager::flushParametersIntoTree()
{
    // Taking a state copy makes the parameter state write every changed
    // parameter into the tree now, through the undo manager.
    orvel::flushParameterEdits (parameterState);
}

void OrvelPresetManager::setStateChild (const juce::Identifier& type, const juce::ValueTree& replacement)
{
    auto& state = parameterState.state;
    const auto existing = state.getChildWithName (type);
    if (existing.isValid())
        state.removeChild (existing, undoManager);
    if (replacement.isValid())
        state.appendChild (replacement, undoManager);
}

void OrvelPresetManager::setWavetableIds (const std::array<juce::String, 4>& ids)
{
    for (size_t i = 0; i < 4; ++i)
        parameterState.state.setProperty (orvel::presets::wavetableIdProperties[i], ids[i], undoManager);
}

void OrvelPresetManager::resetSoundState()
{
    auto& state = parameterState.state;
    // The rack child has to stay together with the locked effect parameters; removing it would
    // lose half of what lockFx protects.
    const bool keepFxRack = readFlag (state, "lockFx");
    for (const auto* type : { &patternBanksType, &macro2StateType, &fxRackStateType, &sceneMetadataType })
    {
        if (type == &fxRackStateType && keepFxRack)
            continue;
        const auto child = state.getChildWithName (*type);
        if (child.isValid())
            state.removeChild (child, undoManager);
    }

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        // The lock is tested here because setNormalised does not test it.
        const auto& id = catalogue[i].id;
        auto* parameter = catalogueParameter (i);
        if (parameter != nullptr && isPresetParameter (id) && ! isParameterLocked (id))
            setNormalised (*parameter, parameter->getDefaultValue());
    }
}

//==============================================================================
bool OrvelPresetManager::loadFactoryPreset (int index)
{
    if (index < 0 || (size_t) index >= factoryPresets.size())
    {
        status = "Invalid factory preset.";
        return false;
    }

    const auto& preset = factoryPresets[(size_t) index];
    // Pending edits must land in the previous transaction; flushed after beginNewTransaction, they
    // would be undone together with the load.
    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Load factory preset " + juce::String::fromUTF8 (preset.name != nullptr ? preset.name : ""));

    if (onStateLoading)
        onStateLoading();
    resetSoundState();
    // The macros' controller numbers belong to the instance, not to a sound.
    for (const auto& value : preset.values)
        if (isPresetParameter (value.id))
            setParameterRealValue (value.id, value.value);

    // Other entries end up with neither a macro nor a rack child, apart from a rack kept by
    // lockFx, since the reset removed them.
    if (preset.modern)
    {
        // Properties go onto the detached trees without undo; only the appends are recorded.
        juce::ValueTree macros (macro2StateType);
        macros.setProperty ("schemaVersion", 1, nullptr);
        for (int n = 1; n <= 8; ++n)
        {
            // Property names count from 1 and the arrays from 0: name3 comes from macroNames[2],
            // and colour3 is 2.
            const auto* macroName = preset.macroNames[(size_t) (n - 1)];
            macros.setProperty ("name" + juce::String (n), juce::String::fromUTF8 (macroName != nullptr ? macroName : ""), nullptr);
            macros.setProperty ("colour" + juce::String (n), n - 1, nullptr);
        }
        parameterState.state.appendChild (macros, undoManager);

        // With the lock on, the reset kept the old rack, so an append here would add a second
        // FxRackState child.
        if (! readFlag (parameterState.state, "lockFx"))
        {
            juce::ValueTree rack (fxRackStateType);
            rack.setProperty ("bankSchema", 1, nullptr);
            rack.setProperty ("topologySchema", 1, nullptr);
            rack.setProperty ("routingMode", 0, nullptr);
            for (int n = 1; n <= 8; ++n)
            {
                rack.setProperty ("position" + juce::String (n), preset.fxPositions[(size_t) (n - 1)], nullptr);
                rack.setProperty ("slot" + juce::String (n) + "Branch", 0, nullptr);
            }
            parameterState.state.appendChild (rack, undoManager);
        }
    }

    // resetSoundState does not touch these root properties, so without this call the previous
    // sound's wavetables would carry over.
    setWavetableIds ({ "factory:core", "factory:core", "factory:core", "factory:core" });

    // The new values have to reach the tree before onStateLoaded runs and before the transaction
    // closes, so that they belong to this load's undo step.
    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return true;
}

bool OrvelPresetManager::loadPresetFile (const juce::File& file)
{
    // Every check comes before the first change: a rejected file leaves the sound as it was.
    const auto document = orvel::presets::parseXmlFile (file);
    // Passing true makes a missing Parameters child a failure, and a null document fails too; the
    // unchecked dereferences below depend on both.
    if (const auto failure = orvel::presets::checkPresetDocument (document.get(), true); failure.isNotEmpty())
    {
        status = failure;
        return false;
    }

    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Load user preset " + document->getStringAttribute ("name", file.getFileNameWithoutExtension()));

    if (onStateLoading)
        onStateLoading();
    resetSoundState();

    // Unlike the factory values, those in a file are already normalised. A repeated id is applied
    // in document order, so its last finite value stands.
    for (const auto* parameter : document->getChildByName ("Parameters")->getChildWithTagNameIterator ("Parameter"))
    {
        const auto id = parameter->getStringAttribute ("id");
        if (! isPresetParameter (id))
            continue;
        // Read as a double so that a value beyond the float range is seen as
        // not finite instead of turning into infinity on the way.
        const auto value = parameter->getDoubleAttribute ("value", 0.0);
        // The clamp runs on the double before it is narrowed, so 1e300 becomes 1.0 rather than an
        // infinite float.
        if (std::isfinite (value))
            setParameterValue (id, (float) juce::jlimit (0.0, 1.0, value));
    }

    setWavetableIds (orvel::presets::readWavetableIds (*document));

    const bool keepFxRack = readFlag (parameterState.state, "lockFx");
    for (const auto* type : { &patternBanksType, &macro2StateType, &fxRackStateType })
    {
        if (type == &fxRackStateType && keepFxRack)
            continue;
        if (const auto* element = document->getChildByName (*type))
            setStateChild (*type, juce::ValueTree::fromXml (*element));
    }

    // A plain append is enough because the reset has already removed the earlier SceneMetadata
    // child.
    if (const auto* element = document->getChildByName (sceneMetadataType))
    {
        const auto tree = juce::ValueTree::fromXml (*element);
        if (tree.isValid())
            parameterState.state.appendChild (tree, undoManager);
    }

    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return true;
}

void OrvelPresetManager::writePresetIdentity()
{
    // The null undo manager keeps these writes out of the undo history. Repeated calls reuse the
    // one child, and the texts are cut to 128, 128 and 256 characters.
    auto identity = parameterState.state.getOrCreateChildWithName (presetIdentityType, nullptr);
    identity.setProperty ("schema", 1, nullptr);
    identity.setProperty ("name", currentName.substring (0, 128), nullptr);
    identity.setProperty ("category", currentCategory.substring (0, 128), nullptr);
    identity.setProperty ("id", currentId.substring (0, 256), nullptr);
    identity.setProperty ("source", (int) currentSource, nullptr);
    // No parameter changed, so the host has to be told separately that the state it saves is
    // different.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
