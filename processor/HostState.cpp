// Host state save and restore, the re-read of runtime copies after undo or redo,
// and the hand-over of host-thread state calls to the message thread.
#include "processor/OrvelAudioProcessor.h"

#include "processor/FxRackCommands.h"
#include "processor/SharedTables.h"
#include "processor/StateXmlWriter.h"
#include "processor/UntrustedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
using orvel::services::diagnostics::EventId;

constexpr uint32_t stateBlockMagic = 0x21324356;
// The state nests a few levels (root, child trees, their children); far deeper is crafted.
constexpr int maximumStateNesting = 32;
// A full state is well under a megabyte; anything this large is not ours.
constexpr size_t maximumStateTextBytes = 64 * 1024 * 1024;
// The size of the last block saved: the next one is about as large.
std::atomic<size_t> lastStateBlockSize { 0 };

const juce::Identifier parameterType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier hardwareXYType { "HardwareXY" };

// Content of a restored state that this version neither reads nor writes (a
// later version's children and properties) is kept and saved again, but only
// up to this much: a state padded with megabytes of it would otherwise be saved
// back whole on every save, and held, from then on.
constexpr size_t maximumUnknownStateBytes = 2 * 1024 * 1024;

// About the size of a tree's XML text: names and values, recursively.
size_t approximateTextSize (const juce::ValueTree& tree)
{
    size_t size = (size_t) tree.getType().toString().length() + 5;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        size += (size_t) name.toString().length() + (size_t) tree.getProperty (name).toString().length() + 4;
    }
    for (const auto& child : tree)
        size += approximateTextSize (child);
    return size;
}

// Drops the restored state's unknown root properties and children beyond the
// limit above, the largest first, and returns about how many bytes went. Known
// are the entries of this version's parameters, the child trees it keeps and
// every property the current state holds.
size_t dropExcessUnknownContent (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& current)
{
    static const juce::Identifier knownChildTypes[] { "Macro2State", "PatternBanks", "FxRackState", "PresetIdentity",
                                                       "SceneMetadata" };
    const auto isKnownChild = [&current] (const juce::ValueTree& child) {
        if (const auto* id = child.getPropertyPointer (idProperty))
            if (current.getParameter (id->toString()) != nullptr)
                return true;
        return std::find (std::begin (knownChildTypes), std::end (knownChildTypes), child.getType()) != std::end (knownChildTypes);
    };
    struct Unknown
    {
        size_t size;
        juce::Identifier property;
        juce::ValueTree child;
    };
    std::vector<Unknown> unknown;
    for (int i = 0; i < restored.getNumProperties(); ++i)
    {
        const auto name = restored.getPropertyName (i);
        if (! current.state.hasProperty (name))
            unknown.push_back ({ (size_t) name.toString().length() + (size_t) restored.getProperty (name).toString().length(),
                                 name, {} });
    }
    for (const auto& child : restored)
        if (! isKnownChild (child))
            unknown.push_back ({ approximateTextSize (child), {}, child });

    std::stable_sort (unknown.begin(), unknown.end(), [] (const Unknown& a, const Unknown& b) { return a.size < b.size; });
    size_t kept = 0, dropped = 0;
    for (auto& item : unknown)
    {
        if (kept + item.size <= maximumUnknownStateBytes)
        {
            kept += item.size;
            continue;
        }
        dropped += item.size;
        if (item.child.isValid())
            restored.removeChild (item.child, nullptr);
        else
            restored.removeProperty (item.property, nullptr);
    }
    return dropped;
}

// The framework's XML state block: magic, length, text. The text is checked
// before the framework's recursive XML reader sees it.
juce::ValueTree decodeStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    auto textSize = (size_t) juce::jmin (length, sizeInBytes - 8);
    // The text ends at its terminating zero, as the framework reads it.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes + 8, 0, textSize)))
        textSize = (size_t) (zero - (bytes + 8));
    if (textSize == 0 || textSize > maximumStateTextBytes)
        return {};

    juce::String refusal;
    return orvel::parseUntrustedXmlTree (bytes + 8, textSize, maximumStateNesting, refusal);
}

// A float parameter's own value. The parameter state's copy of it has been
// through the normalised form and back, which on a skewed range can move it by
// a float step; the state saves the parameter's own value instead.
float realValueOf (juce::RangedAudioParameter& parameter)
{
    if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
        return floatParameter->get();
    return parameter.convertFrom0to1 (parameter.getValue());
}

double defaultRealValue (const juce::RangedAudioParameter& parameter)
{
    return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
}

std::string_view bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool endsWithAny (const juce::String& id, std::initializer_list<const char*> endings)
{
    for (const auto* ending : endings)
        if (id.endsWith (ending))
            return true;
    return false;
}

bool startsWithAny (const juce::String& id, std::initializer_list<const char*> starts)
{
    for (const auto* start : starts)
        if (id.startsWith (start))
            return true;
    return false;
}

bool isOneOf (const juce::String& id, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (id == name)
            return true;
    return false;
}

// The parameter families that older states may lack and that restore to their defaults.
bool isFilledFamily (const juce::String& id)
{
    const bool fxSlot = id.startsWith ("fxSlot");
    const bool osc = id.startsWith ("osc");
    return (fxSlot && (id.contains ("Reactor") || id.contains ("Vidozi") || id.contains ("Ruzuzudi")))
        || id.startsWith ("finish")
        || isOneOf (id, { "filterStereoSpread", "filter1CutoffSpread", "filter2CutoffSpread" })
        || endsWithAny (id, { "SynthTargetCode", "SynthTargetWide", "SynthTargetV2" })
        || isOneOf (id, { "subEnabled", "noiseEnabled" })
        || (osc && endsWithAny (id, { "Enabled", "Wave" }))
        || id.startsWith ("fm4")
        || (osc && id.contains ("Fm"))
        || isOneOf (id, { "subFilterRoute", "noiseFilterRoute" })
        || (osc && endsWithAny (id, { "Engine", "SourceShape", "Character", "Drift" }))
        || isOneOf (id, { "fxLevelMatch", "fxSendDb", "fxReturnDb", "fxDryDb" })
        || (fxSlot && id.endsWith ("Quality"))
        || endsWithAny (id, { "HoldCc", "HoldLatch", "FxTargetWide", "FxTargetCode" })
        || startsWithAny (id, { "sceneCustom", "sceneAnchor", "scenePosition" })
        || id == "sceneOwnXY"
        || startsWithAny (id, { "soundDna", "nebula" })
        || id == "homeSceneBank"
        || startsWithAny (id, { "sceneTone", "sceneFx" });
}

int readInteger (const juce::ValueTree& tree, const juce::Identifier& property, int fallback)
{
    return orvel::readFxRackInteger (tree, property, fallback);
}

// Where each parameter id sits in the layout, and the parameters an older
// state may lack in the order the fill rules add them. The layout is the same
// for every instance, so this is worked out once per process, by index.
struct ParameterDirectory
{
    explicit ParameterDirectory (const juce::AudioProcessor& processor)
    {
        const auto& parameters = processor.getParameters();
        ids.reserve ((size_t) parameters.size());
        isFloat.reserve ((size_t) parameters.size());
        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto* withId = dynamic_cast<const juce::RangedAudioParameter*> (parameters[i]);
            ids.push_back (withId != nullptr ? withId->paramID : juce::String());
            isFloat.push_back (dynamic_cast<const juce::AudioParameterFloat*> (parameters[i]) != nullptr ? 1 : 0);
        }
        // Keyed by the bytes of the ids kept above: hashing and comparing the
        // framework's strings decodes them character by character, and a state
        // looks up every one of its six thousand ids.
        indexById.reserve (ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i].isNotEmpty())
                indexById.emplace (bytesOf (ids[i]), (int) i);
        buildFillOrder();
    }

    int indexOf (const juce::String& id) const
    {
        const auto bytes = bytesOf (id);
        if (const auto found = indexById.find (bytes); found != indexById.end())
            return found->second;
        // The framework matches ids by their characters, so a text that spells
        // one in a roundabout UTF-8 form still names it; re-encoded, it is found.
        if (std::none_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c >= 0x80; }))
            return -1;
        const juce::String canonical (id.toUTF32());
        const auto found = indexById.find (bytesOf (canonical));
        return found != indexById.end() ? found->second : -1;
    }

    // The index for the id of a state's child at a position. A state's
    // children keep their order from save to restore to save, so the index
    // found at that position last time is tried first: one comparison in
    // place of a look-up, for each of six thousand children of every walk.
    // (Guarded by a lock rather than kept per thread: an object with a
    // destructor in thread storage would keep the plug-in's module loaded.)
    int indexOfChild (const juce::String& id, size_t position) const
    {
        const std::lock_guard<std::mutex> lock (guessLock);
        if (position < lastAtPosition.size())
            if (const auto guess = lastAtPosition[position];
                guess >= 0 && std::strcmp (ids[(size_t) guess].toRawUTF8(), id.toRawUTF8()) == 0)
                return guess;
        const auto index = indexOf (id);
        if (position >= lastAtPosition.size())
            lastAtPosition.resize (position + 1, -1);
        lastAtPosition[position] = index;
        return index;
    }

    // What the host state holds for a parameter: a float parameter's own value
    // (see realValueOf), without working out its kind again.
    float realValueAt (const juce::Array<juce::AudioProcessorParameter*>& parameters, int index) const
    {
        auto* parameter = parameters[index];
        if (isFloat[(size_t) index] != 0)
            return static_cast<juce::AudioParameterFloat*> (parameter)->get();
        return realValueOf (*static_cast<juce::RangedAudioParameter*> (parameter));
    }

    std::vector<juce::String> ids;
    std::vector<char> isFloat;
    mutable std::mutex guessLock;
    mutable std::vector<int> lastAtPosition;
    std::unordered_map<std::string_view, int> indexById;
    std::vector<std::pair<int, std::optional<double>>> fillOrder;

private:
    void buildFillOrder()
    {
        std::vector<char> listed (ids.size(), 0);
        auto add = [&] (const juce::String& id, std::optional<double> fixedValue = {}) {
            const auto index = indexOf (id);
            if (index < 0 || listed[(size_t) index] != 0)
                return;
            listed[(size_t) index] = 1;
            fillOrder.emplace_back (index, fixedValue);
        };

        add ("fixedVelocityEnabled");
        add ("fixedVelocityLevel");
        add ("fxRackMode", 0.0); // states from before the rack played the legacy chain
        for (const auto* id : { "vectorAmount", "osc2Gain", "osc3Gain", "osc4Gain", "masterGain", "filterRouting" })
            add (id);
        for (const auto* id : { "ampEnvLoop", "env2Loop", "env3Loop", "env4Loop", "noiseType", "noiseExtension",
                                "vectorSculptMode", "vectorSculptAmount", "filter1StereoEnabled", "filter2StereoEnabled",
                                "filter1SceneCutoffEnabled", "filter2SceneCutoffEnabled", "sceneCustomRelativeControls",
                                "sceneGlobalSculpt", "sceneLayered", "sceneRelativeTone", "sceneRelativeFx",
                                "sceneLayerDepth0", "sceneLayerDepth1", "sceneLayerDepth2", "sceneLayerDepth3" })
            add (id);

        for (const auto& id : ids)
            if (isFilledFamily (id))
                add (id);

        for (int slot = 1; slot <= orvel::fxSlotCount; ++slot)
        {
            const auto prefix = "fxSlot" + juce::String (slot);
            for (size_t d = 0; d < orvel::extendedFxDescriptors.size(); ++d)
            {
                const auto& descriptor = orvel::extendedFxDescriptors[d];
                const auto base = prefix + descriptor.idPrefix;
                add (base + "Mode");
                add (base + "Sync");
                add (base + "Division");
                for (int i = 1; i <= descriptor.parameterCount; ++i)
                    add (base + "P" + juce::String (i));
                if (d == 0)
                    for (const auto* shimmer : { "ShimmerGate", "ShimmerTails", "ShimmerCascade" })
                        add (prefix + shimmer);
            }
        }

        for (const auto& id : ids)
            if (id.startsWith ("fxSlot") && id.substring (6).getIntValue() >= 9)
                add (id);

        add ("voiceLimit");
    }
};

const ParameterDirectory& parameterDirectory (const juce::AudioProcessor& processor)
{
    static const ParameterDirectory directory (processor);
    return directory;
}

// What the parameter state's own flush does before it copies the whole tree
// (its only public way in): every parameter's value is written into the
// child that the parameter state reads it from, the last child carrying its
// id, where the two differ. Nothing goes to the undo history.
void writeParameterValuesIntoTree (juce::ValueTree& state, const ParameterDirectory& directory,
                                   const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<juce::ValueTree> connected ((size_t) parameters.size());
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        const auto child = state.getChild (i);
        if (const auto* id = child.getPropertyPointer (idProperty))
            if (const auto index = directory.indexOfChild (id->toString(), (size_t) i); index >= 0)
                connected[(size_t) index] = child;
    }
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& child = connected[(size_t) i];
        if (! child.isValid())
            continue;
        auto* parameter = static_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto value = parameter->convertFrom0to1 (parameter->getValue());
        const auto* held = child.getPropertyPointer (valueProperty);
        if (held == nullptr || (float) *held != value)
            child.setProperty (valueProperty, value, nullptr);
    }
}

// Host-thread work handed to the message thread. The job's stage tells the
// waiter whether the message thread has taken it: a job still waiting when the
// waiter gives up can be abandoned (a state save is then made by the waiter),
// a restore is always carried out, late or not.
struct HandOffJob
{
    static constexpr int waiting = 0, running = 1, finished = 2, abandoned = 3;
    std::atomic<int> stage { waiting };
    juce::WaitableEvent done;
};
} // namespace

//==============================================================================
int OrvelAudioProcessor::handOffTimeoutMilliseconds = 10000;

OrvelAudioProcessor::HandOffResult OrvelAudioProcessor::runOnMessageThread (std::function<void (OrvelAudioProcessor&)> work,
                                                                           bool mayBeAbandoned)
{
    auto job = std::make_shared<HandOffJob>();
    auto gate = handOffGate;
    const bool posted = juce::MessageManager::callAsync ([gate, job, work = std::move (work), mayBeAbandoned] {
        {
            const std::lock_guard<std::mutex> lock (gate->mutex);
            auto expected = HandOffJob::waiting;
            const bool taken = job->stage.compare_exchange_strong (expected, HandOffJob::running);
            if (gate->owner != nullptr && (taken || ! mayBeAbandoned))
                work (*gate->owner);
            job->stage.store (HandOffJob::finished);
        }
        job->done.signal();
    });
    if (! posted)
        return HandOffResult::notPosted;

    if (job->done.wait (handOffTimeoutMilliseconds))
        return HandOffResult::done;
    auto expected = HandOffJob::waiting;
    if (job->stage.compare_exchange_strong (expected, HandOffJob::abandoned))
        return HandOffResult::timedOut;
    // Taken but not finished: it may wait for something this thread holds, so do not wait for ever.
    return job->done.wait (handOffTimeoutMilliseconds) ? HandOffResult::done : HandOffResult::timedOut;
}

bool OrvelAudioProcessor::isOnMessageThreadOrAlone()
{
    // Without a message manager there is no editor and no message thread to race.
    return juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread();
}

//==============================================================================
void OrvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (isOnMessageThreadOrAlone())
    {
        saveStateNow (destData);
        return;
    }

    {
        // A restore handed to the message thread but not yet applied is the state the host set.
        const juce::ScopedLock scope (restoreLock);
        if (pendingRestore != nullptr)
        {
            destData = *pendingRestore;
            return;
        }
    }

    auto result = std::make_shared<juce::MemoryBlock>();
    if (runOnMessageThread ([result] (OrvelAudioProcessor& p) { p.saveStateNow (*result); }, true) == HandOffResult::done)
        destData = *result;
    else
        saveStateNow (destData); // the message thread does not answer: the framework's own behaviour
}

void OrvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto block = std::make_shared<juce::MemoryBlock>();
    if (data != nullptr && sizeInBytes > 0)
        block->append (data, (size_t) sizeInBytes);

    uint64_t number = 0;
    {
        const juce::ScopedLock scope (restoreLock);
        number = ++restoresRequested;
    }

    auto apply = [block, number] (OrvelAudioProcessor& p) {
        {
            const juce::ScopedLock scope (p.restoreLock);
            if (number <= p.restoresApplied)
                return; // a newer restore came first
            p.restoresApplied = number;
            if (p.pendingRestore == block)
                p.pendingRestore = nullptr;
        }
        p.restoreStateNow (block->getData(), (int) block->getSize());
    };

    if (isOnMessageThreadOrAlone())
    {
        apply (*this);
        return;
    }

    {
        const juce::ScopedLock scope (restoreLock);
        pendingRestore = block;
    }
    // When the message thread does not answer in time the restore stays queued
    // and happens when it does; getStateInformation answers with it meanwhile.
    if (runOnMessageThread (apply, false) == HandOffResult::notPosted)
        apply (*this);
}

void OrvelAudioProcessor::saveStateNow (juce::MemoryBlock& destData)
{
    logEvent (EventId::stateSaved);
    const auto& directory = parameterDirectory (*this);
    const auto& parameters = getParameters();
    // Each parameter's own value, written in place of what its child holds.
    // Asked for the tree's children in their order.
    size_t position = 0;
    auto parameterValue = [&directory, &parameters, &position] (const juce::ValueTree& child) -> std::optional<double> {
        const auto at = position++;
        if (! child.hasType (parameterType))
            return {};
        if (const auto* id = child.getPropertyPointer (idProperty))
            if (const auto index = directory.indexOfChild (id->toString(), at); index >= 0)
                return (double) directory.realValueAt (parameters, index);
        return {};
    };

    // Live XY values not yet in the parameters go into a copy of the tree;
    // otherwise the tree is written as it stands, with the values above.
    const bool liveXYPending = [this] {
        for (size_t i = 0; i < (size_t) liveXYWordCount; ++i)
            if (liveXYWords[i].load() != flushedXYWords[i].load())
                return true;
        return false;
    }();
    juce::ValueTree copy;
    if (liveXYPending)
    {
        copy = parameterState.copyState();
        position = 0;
        for (auto child : copy)
            if (const auto value = parameterValue (child))
                child.setProperty (valueProperty, *value, nullptr);
        writeLiveXYIntoState (copy);
    }
    const auto& tree = liveXYPending ? copy : parameterState.state;

    if (! tree.isValid())
        return;
    const auto hardware = createHardwareXYTree();

    // The framework's block: magic, text length, the XML text and a zero byte.
    std::string block (8, '\0');
    block.reserve (lastStateBlockSize.load() + 4096);
    const bool written = liveXYPending ? orvel::appendStateXmlText (block, tree, hardware)
                                       : orvel::appendStateXmlText (block, tree, hardware, parameterValue);
    if (! written)
    {
        if (! liveXYPending)
        {
            copy = parameterState.copyState();
            position = 0;
            for (auto child : copy)
                if (const auto value = parameterValue (child))
                    child.setProperty (valueProperty, *value, nullptr);
        }
        auto xml = copy.createXml();
        if (auto hardwareXml = hardware.createXml())
            xml->addChildElement (hardwareXml.release());
        copyXmlToBinary (*xml, destData);
        return;
    }
    block.push_back ('\0');
    const auto magic = juce::ByteOrder::swapIfBigEndian (stateBlockMagic);
    const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) (block.size() - 9));
    std::memcpy (block.data(), &magic, 4);
    std::memcpy (block.data() + 4, &length, 4);
    lastStateBlockSize.store (block.size());
    destData.replaceAll (block.data(), block.size());
}

void OrvelAudioProcessor::restoreStateNow (const void* data, int sizeInBytes)
{
    auto restored = decodeStateBlock (data, sizeInBytes);
    if (! restored.isValid())
    {
        logEvent (EventId::stateRejected);
        return;
    }
    if (! restored.getType().toString().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    // Nothing has changed so far; from here on the restore is carried out.
    stopWavetableAudition();
    monoListening.store (false);
    keyboardLatch.setEnabled (false); // takes the latch's lock and releases its notes
    for (size_t slot = 0; slot < (size_t) orvel::fxSlotCount; ++slot)
    {
        fxHoldCcDown[slot].store (false);
        fxHoldStates[slot].store (0);
    }

    markLiveXYFlushed();

    for (auto child = restored.getChildWithName (hardwareXYType); child.isValid();
         child = restored.getChildWithName (hardwareXYType))
    {
        applyHardwareXYTree (child);
        restored.removeChild (child, nullptr);
    }

    // What was dropped is told in the load event's second number.
    const auto droppedBytes = dropExcessUnknownContent (restored, parameterState);
    const auto savedValues = prepareRestoredParameters (restored);
    beginFxTypeChanges(); // ends once the restored sound is applied
    parameterState.replaceState (restored);
    makeRestoredValuesExact (savedValues);
    logEvent (EventId::stateLoaded, sizeInBytes, (double) droppedBytes);

    applyRuntimeOverridesFromState();
    const auto quality = readInteger (parameterState.state, "engineQualityOverride", -1);
    engineQualityOverride.store (quality >= -1 && quality <= 2 ? quality : -1);

    undoManager.clearUndoHistory();
    if (presetManager != nullptr)
        presetManager->restoreProjectIdentity();

    // Whatever the state-loaded callback changed is part of the load, not an undo step.
    writeParameterValuesIntoTree (parameterState.state, parameterDirectory (*this), getParameters());
    undoManager.clearUndoHistory();
    endFxTypeChanges();
}

// The parameter state restores a value by converting it to the normalised form
// and back, which on a skewed range can land a float step or more away from the
// saved value. Every value that was saved came from some normalised value, so
// the normalised floats next to the converted one hold one that gives the
// saved value exactly; the restored sound is then the saved one, bit for bit.
void OrvelAudioProcessor::makeRestoredValuesExact (const std::vector<std::pair<juce::RangedAudioParameter*, float>>& savedValues)
{
    for (const auto& saved : savedValues)
    {
        auto* const parameter = saved.first;
        const auto wanted = saved.second;
        // A switch or choice sits on its exact step. The parameter state skips a
        // value whose meaning did not change, so a switch a host left between
        // its steps (0.835 reads as on) would otherwise stay there.
        if (parameter->isBoolean() || parameter->isDiscrete())
        {
            const auto step = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->convertTo0to1 (wanted)));
            if (parameter->getValue() != step)
                parameter->setValueNotifyingHost (step);
            continue;
        }
        if (realValueOf (*parameter) == wanted)
            continue;
        const auto start = parameter->convertTo0to1 (wanted);
        if (! std::isfinite (start))
            continue;
        auto below = start, above = start;
        for (int step = 0; step < 64; ++step)
        {
            below = std::nextafter (below, -1.0f);
            above = std::nextafter (above, 2.0f);
            const float candidates[] { below, above };
            const auto found = std::find_if (std::begin (candidates), std::end (candidates), [&] (float candidate) {
                return candidate >= 0.0f && candidate <= 1.0f && parameter->convertFrom0to1 (candidate) == wanted;
            });
            if (found != std::end (candidates))
            {
                parameter->setValueNotifyingHost (*found);
                break;
            }
        }
    }
}

// A parameter value that is not a finite number would reach the engine as
// such: it becomes the parameter's default. Of several children for one id the
// framework takes the last; the others are dropped so the tree agrees. The
// parameters an older state lacks are appended by the fill rules.
std::vector<std::pair<juce::RangedAudioParameter*, float>> OrvelAudioProcessor::prepareRestoredParameters (juce::ValueTree& restored) const
{
    const auto& directory = parameterDirectory (*this);
    const auto& parameters = getParameters();
    auto rangedAt = [&parameters] (int index) { return static_cast<juce::RangedAudioParameter*> (parameters[index]); };

    // Taken before the tree is handed over: the parameter state writes its own copies into it.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    values.reserve ((size_t) parameters.size());
    std::vector<char> present ((size_t) parameters.size(), 0); // some child carries the id
    std::vector<char> hasParameterChild ((size_t) parameters.size(), 0);

    for (int i = restored.getNumChildren(); --i >= 0;)
    {
        auto child = restored.getChild (i);
        const auto* id = child.getPropertyPointer (idProperty);
        if (id == nullptr)
            continue;
        const auto index = directory.indexOfChild (id->toString(), (size_t) i);
        if (index < 0)
            continue;
        present[(size_t) index] = 1;
        if (! child.hasType (parameterType))
        {
            // The parameter state finds a parameter's child by its id alone and
            // would read this one's value too: its text is made a number here,
            // so the framework's own parser (which overflows on an exponent of
            // ten or more digits) never sees it.
            if (const auto* value = child.getPropertyPointer (valueProperty))
            {
                const auto number = orvel::readNumberProperty (*value);
                child.setProperty (valueProperty,
                                   number.has_value() && std::isfinite (*number) ? *number : defaultRealValue (*rangedAt (index)),
                                   nullptr);
            }
            continue;
        }
        if (hasParameterChild[(size_t) index] != 0)
        {
            restored.removeChild (i, nullptr);
            continue;
        }
        hasParameterChild[(size_t) index] = 1;

        const auto* value = child.getPropertyPointer (valueProperty);
        if (value == nullptr)
            continue;
        auto* parameter = rangedAt (index);
        auto number = orvel::readNumberProperty (*value);
        if (! number.has_value() || ! std::isfinite (*number))
            number = defaultRealValue (*parameter);
        // Stored as the number it was read as: the parameter state then reads
        // and compares it without parsing the text again.
        child.setProperty (valueProperty, *number, nullptr);
        values.emplace_back (parameter, (float) juce::jlimit (-3.0e38, 3.0e38, *number));
    }
    std::reverse (values.begin(), values.end()); // in the tree's order

    for (const auto& [index, fixedValue] : directory.fillOrder)
    {
        if (present[(size_t) index] != 0)
            continue;
        present[(size_t) index] = 1;
        auto* parameter = rangedAt (index);
        const auto number = fixedValue.value_or (defaultRealValue (*parameter));
        juce::ValueTree child (parameterType);
        child.setProperty (idProperty, parameter->paramID, nullptr);
        child.setProperty (valueProperty, number, nullptr);
        restored.appendChild (child, nullptr);
        values.emplace_back (parameter, (float) number);
    }
    return values;
}

void OrvelAudioProcessor::applyRuntimeOverridesFromState()
{
    const auto& state = parameterState.state;
    const auto render = readInteger (state, "renderQualityOverride", -1);
    renderQualityOverride.store (render >= -1 && render <= 2 ? render : -1);

    const auto voices = readInteger (state, "polyphonyOverride", -1);
    const bool allowed = voices == 4 || voices == 8 || voices == 16 || voices == 32 || voices == 64;
    polyphonyOverride.store (allowed ? voices : -1);

    preserveFxTailsFlag.store ((bool) state.getProperty ("preserveFxTails", false));
}

//==============================================================================
void OrvelAudioProcessor::syncRuntimeStateFromTree()
{
    markLiveXYFlushed();

    // Route macro ranges; without the child every route's range is off. Nothing is written back.
    const auto macros = parameterState.state.getChildWithName ("Macro2State");
    auto limit = [&macros] (const juce::String& name) {
        const auto number = orvel::readNumberProperty (macros.getProperty (name));
        return number.has_value() && ! std::isnan (*number) ? (float) juce::jlimit (-1.0, 1.0, *number) : 0.0f;
    };
    for (int r = 0; r < routeCount; ++r)
    {
        const auto route = "route" + juce::String (r + 1);
        routeMacroRangeEnabled[(size_t) r].store (macros.isValid() && (bool) macros.getProperty (route + "Enabled", false));
        routeMacroRangeMinimum[(size_t) r].store (limit (route + "Min"));
        routeMacroRangeMaximum[(size_t) r].store (limit (route + "Max"));
    }

    // Undo and redo only re-read the structure: nothing is repaired in the tree or migrated.
    readFxRackStructure (parameterState.state.getChildWithName (orvel::fxRackStateType));

    wavetableSyncRescanned = false;
    static const char* const properties[4] { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" };
    for (int slot = 0; slot < 4; ++slot)
        syncOscillatorWavetableFromTree (properties[slot], slot);
}
