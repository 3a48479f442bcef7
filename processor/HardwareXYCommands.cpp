// The processor's side of the hardware XY control: the audio thread's live
#include "platform/RegularFile.h"
// values, their flush into parameters, the batch protocol, the HardwareXY
// element, the shared MidiXY.xml file and the panel's commands.
#include "processor/OrvelAudioProcessor.h"
#include "platform/Folders.h"

#include "platform/DataRoot.h"
#include "processor/FxRackCommands.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <cstring>

namespace
{
// Rows 0 to 3 are the scenes and row 4 is the shared vector pair, so every live word sits at row *
// liveXYSlots + slot. Row 4 has parameters for X and Y but none for depth.
constexpr int vectorRow = 4;
constexpr int depthSlot = 2;
constexpr int liveXYSlots = orvel::LiveXYWords::slots;
// MidiXY.xml holds a few hundred bytes: anything much larger is not ours.
constexpr juce::int64 maximumMidiXYFileBytes = 64 * 1024;
constexpr int maximumMidiXYNesting = 8;

const juce::Identifier hardwareXYType { "HardwareXY" };
const juce::Identifier axisType { "Axis" };

float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}

// The write's sequence number goes in the upper half and the float's bits in the lower, so a
// single atomic store publishes both. Writing 0.5 twice gives two different words, which is how a
// repeated value still counts as newer than the flushed one.
uint64_t packLiveWord (uint32_t sequence, float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return ((uint64_t) sequence << 32) | bits;
}

float liveWordValue (uint64_t word) noexcept
{
    const auto bits = (uint32_t) (word & 0xffffffffu);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// A missing property and one that does not read as a number both give the fallback, while a NaN is
// passed on as it is.
double readDouble (const juce::ValueTree& tree, const juce::Identifier& property, double fallback)
{
    if (! tree.hasProperty (property))
        return fallback;
    const auto number = orvel::readNumberProperty (tree.getProperty (property));
    if (! number.has_value())
        return fallback;
    // Limited so the narrowing to float is defined; the axis check replaces anything out of range.
    return std::isnan (*number) ? *number : juce::jlimit (-1.0e6, 1.0e6, *number);
}
} // namespace

//==============================================================================
// Live values

int OrvelAudioProcessor::activeXYRow() const noexcept
{
    // The custom scene wins over whatever bank is selected. The bank is cut to a whole number and
    // held to 0 to 2, so row 3 is reached through this switch alone.
    if (loadValue (parameterPointers.sceneCustomEnabled) >= 0.5f)
        return 3;
    return juce::jlimit (0, 2, (int) loadValue (parameterPointers.homeSceneBank));
}

juce::String OrvelAudioProcessor::liveXYParameterId (int row, int slot, int activeRow) const
{
    if (row == vectorRow)
        return slot == 0 ? "vectorX" : slot == 1 ? "vectorY" : juce::String();
    if (slot == 0 || slot == 1)
        return "scenePosition" + juce::String (row) + (slot == 0 ? "X" : "Y");
    // The active scene's depth lives in vectorAmount and the other scenes' in their own
    // parameters. With row 2 active, row 2 maps to vectorAmount and row 1 to sceneLayerDepth1, so
    // callers must pass the row that is active at the time of the call.
    return row == activeRow ? juce::String ("vectorAmount") : "sceneLayerDepth" + juce::String (row);
}

void OrvelAudioProcessor::processHardwareXYMidi (const uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1)
        return;
    // The low two bits of learnState hold the learning axis plus one and are zero when nothing is
    // being learned. Learning and calibration need the input even while the mapping is disabled.
    if (! hardwareXY.enabled.load() && (hardwareXY.learnState.load() & 3u) == 0 && ! hardwareXY.calibrating.load())
        return;

    const auto status = data[0];
    // A first byte below 0x80 is data without a status, and 0xf0 upwards are system messages that
    // carry no channel.
    if (status < 0x80 || status >= 0xf0)
        return;
    const auto channel = (status & 0x0f) + 1;
    int kind = 0, number = 0, value = 0;
    switch (status & 0xf0)
    {
        case 0xb0:
            if (numBytes < 3)
                return;
            number = data[1] & 0x7f;
            value = data[2] & 0x7f;
            break;
        case 0xe0:
            if (numBytes < 3)
                return;
            kind = 1;
            // Pitch bend sends its low seven bits first: the bytes 0x00 0x40 give 64 << 7 = 8192,
            // the centre of 0 to 16383.
            value = ((data[2] & 0x7f) << 7) | (data[1] & 0x7f);
            break;
        case 0xd0:
            if (numBytes < 2)
                return;
            kind = 2;
            value = data[1] & 0x7f;
            break;
        default:
            return;
    }

    const auto result = hardwareXY.processController (kind, channel, number, value);
    // No file is written here: the call raises a flag and asks for an async update, whose callback
    // JUCE runs on the message thread. The same message can still move an axis below.
    if (result.learnCompleted)
    {
        hardwareXYSavePending.store (true);
        triggerAsyncUpdate();
    }
    if (result.changedMask == 0)
        return;

    // A batch of message-thread writes is open, or opened while this value was
    // computed: the value is dropped rather than overwrite what the batch sets.
    const auto generation = parameterBatchGeneration.load (std::memory_order_acquire);
    // The generation is odd while a batch is open, because beginParameterBatch and
    // endParameterBatch each add one at the outermost level.
    if ((generation & 1u) != 0)
        return;
    const auto active = activeXYRow();
    // With sceneOwnXY on, the movement goes to the active scene's own position, otherwise to the
    // shared vector pair. The row comes from parameters a batch may be changing, hence the second
    // look at the generation afterwards.
    const auto row = loadValue (parameterPointers.sceneOwnXY) >= 0.5f ? active : vectorRow;
    if (parameterBatchGeneration.load (std::memory_order_acquire) != generation)
        return;

    // When the counter wraps, 0 is skipped, so a value of 0.0 can never pack to an all-zero word.
    // Words written for one message share a number.
    if (++liveXYSequence == 0)
        liveXYSequence = 1;
    const float values[2] { result.x, result.y };
    for (int axis = 0; axis < 2; ++axis)
        if ((result.changedMask & (1u << axis)) != 0)
            liveXYWords[(size_t) (row * liveXYSlots + axis)].store (packLiveWord (liveXYSequence, values[axis]));

    // Moving the hardware over a silent scene raises its depth to 100 %.
    if (hardwareXY.autoDepth.load())
    {
        // The parameter is in percent and live values run from 0 to 1, hence the division. The
        // depth checked is the active scene's, even when X and Y went to the shared row.
        const auto depth = getLiveXYValue (active, depthSlot, loadValue (parameterPointers.vectorAmount) / 100.0f);
        if (depth <= 0.0f)
            liveXYWords[(size_t) (active * liveXYSlots + depthSlot)].store (packLiveWord (liveXYSequence, 1.0f));
    }
    triggerAsyncUpdate();
}

float OrvelAudioProcessor::getLiveXYValue (int row, int slot, float fallback) const noexcept
{
    return orvel::LiveXYWords { liveXYWords.data(), flushedXYWords.data() }.valueOr (row, slot, fallback);
}

// Treats every live value as dealt with without writing it to a parameter, so pending movement is
// discarded. Callers use it when a new mapping or state takes over.
void OrvelAudioProcessor::markLiveXYFlushed() noexcept
{
    for (size_t i = 0; i < (size_t) liveXYWordCount; ++i)
        flushedXYWords[i].store (liveXYWords[i].load());
}

void OrvelAudioProcessor::flushLiveXYToParameters()
{
    const auto active = activeXYRow();
    for (int index = 0; index < liveXYWordCount; ++index)
    {
        // What is marked flushed is the word read here: one written meanwhile stays newer.
        const auto word = liveXYWords[(size_t) index].load();
        if (word == flushedXYWords[(size_t) index].load())
            continue;

        const auto id = liveXYParameterId (index / liveXYSlots, index % liveXYSlots, active);
        if (auto* parameter = id.isNotEmpty() ? parameterState.getParameter (id) : nullptr)
        {
            // Live values are fractions and the parameters are percentages: 0.25 becomes 25 before
            // it is normalised.
            const auto normalised = parameter->convertTo0to1 (liveWordValue (word) * 100.0f);
            // A difference this small is skipped so that the host does not get a gesture that
            // changes nothing.
            if (std::abs (parameter->getValue() - normalised) >= 1.0e-6f)
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (normalised);
                parameter->endChangeGesture();
            }
        }
        // Marked even when the slot has no parameter or the value was already there, otherwise the
        // same word would come up again on every flush.
        flushedXYWords[(size_t) index].store (word);
    }
}

// Puts pending values into a copied tree by the same id mapping as the flush, but leaves the
// flushed words alone, so a later flush still carries them to the parameters. Parameters without a
// child in the tree are passed over.
void OrvelAudioProcessor::writeLiveXYIntoState (juce::ValueTree& stateCopy) const
{
    const auto active = activeXYRow();
    for (int index = 0; index < liveXYWordCount; ++index)
    {
        const auto word = liveXYWords[(size_t) index].load();
        if (word == flushedXYWords[(size_t) index].load())
            continue;
        const auto id = liveXYParameterId (index / liveXYSlots, index % liveXYSlots, active);
        if (id.isEmpty())
            continue;
        if (auto child = stateCopy.getChildWithProperty ("id", id); child.isValid())
            child.setProperty ("value", (double) (liveWordValue (word) * 100.0f), nullptr);
    }
}

void OrvelAudioProcessor::beginParameterBatch()
{
    if (parameterBatchDepth.fetch_add (1) == 0)
    {
        // The generation turns odd before the flush, so the audio thread starts dropping new
        // values first. Flushing older movement at this point lets the batch's own writes land
        // after it and win.
        parameterBatchGeneration.fetch_add (1, std::memory_order_acq_rel);
        flushLiveXYToParameters();
    }
}

void OrvelAudioProcessor::endParameterBatch()
{
    // fetch_sub returns the depth before the subtraction, so 1 means the outermost batch is
    // closing. A begin without its end would leave the generation odd and hardware movement
    // dropped from then on.
    if (parameterBatchDepth.fetch_sub (1) == 1)
        parameterBatchGeneration.fetch_add (1, std::memory_order_acq_rel);
}

//==============================================================================
// The mapping as a tree and as the shared file

juce::ValueTree OrvelAudioProcessor::createHardwareXYTree() const
{
    const auto mapping = hardwareXY.getMapping();
    juce::ValueTree tree (hardwareXYType);
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("enabled", mapping.enabled, nullptr);
    tree.setProperty ("autoDepth", mapping.autoDepth, nullptr);
    // X must come before Y: applyHardwareXYTree tells the axes apart by their position, not by a
    // name.
    for (const auto* axis : { &mapping.x, &mapping.y })
    {
        juce::ValueTree child (axisType);
        child.setProperty ("source", axis->source, nullptr);
        child.setProperty ("controller", axis->controller, nullptr);
        child.setProperty ("channel", axis->channel, nullptr);
        child.setProperty ("inverted", axis->inverted, nullptr);
        child.setProperty ("minimum", (double) axis->minimum, nullptr);
        child.setProperty ("maximum", (double) axis->maximum, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void OrvelAudioProcessor::applyHardwareXYTree (const juce::ValueTree& tree)
{
    // A tree without a version reads as 0 and is ignored like any other version, leaving the
    // current mapping in force.
    if (! tree.hasType (hardwareXYType) || orvel::readFxRackInteger (tree, "version", 0) != 1)
        return;

    orvel::HardwareXYMapping mapping;
    mapping.x = {};
    mapping.y = {};
    mapping.enabled = (bool) tree.getProperty ("enabled", false);
    mapping.autoDepth = (bool) tree.getProperty ("autoDepth", true);
    for (int i = 0; i < 2; ++i)
    {
        // A missing child comes back as an invalid tree, fails the type check and leaves that axis
        // at its default.
        const auto child = tree.getChild (i);
        if (! child.hasType (axisType))
            continue;
        auto& axis = i == 0 ? mapping.x : mapping.y;
        axis.source = orvel::readFxRackInteger (child, "source", 0);
        // The fallback controller is 16 for X and 17 for Y.
        axis.controller = orvel::readFxRackInteger (child, "controller", 16 + i);
        axis.channel = orvel::readFxRackInteger (child, "channel", 0);
        axis.inverted = (bool) child.getProperty ("inverted", false);
        axis.minimum = (float) readDouble (child, "minimum", 0.0);
        axis.maximum = (float) readDouble (child, "maximum", 1.0);
    }

    // A learn or calibration in progress and any unflushed movement belong to the old mapping, so
    // they are ended or discarded before the new one is set.
    hardwareXY.learnState.store (0);
    hardwareXY.calibrating.store (false);
    markLiveXYFlushed();
    hardwareXY.setMapping (mapping);
}

juce::File OrvelAudioProcessor::getMidiXYFile()
{
    return orvel::platform::getUserDataRoot().getChildFile ("MidiXY.xml");
}

bool OrvelAudioProcessor::saveMidiXYFile() const
{
    const auto file = getMidiXYFile();
    if (! orvel::platform::ensureFolderExists (file.getParentDirectory()))
        return false;
    const auto xml = createHardwareXYTree().createXml();
    if (xml == nullptr)
        return false;
    auto format = juce::XmlElement::TextFormat();
    format.newLineChars = "\r\n";
    return orvel::writeTextFileAtomically (file, xml->toString (format));
}

void OrvelAudioProcessor::loadMidiXYFile()
{
    const auto file = getMidiXYFile();
    if (! file.existsAsFile() || file.getSize() > maximumMidiXYFileBytes)
        return;

    // One byte more than allowed tells a file that grew after the size check.
    juce::MemoryBlock data;
    if (! orvel::platform::readRegularFile (file, (size_t) maximumMidiXYFileBytes, data) || (juce::int64) data.getSize() > maximumMidiXYFileBytes)
        return;

    juce::String refusal;
    // Refused text gives no document, and the mapping stays as it was.
    if (const auto xml = orvel::parseUntrustedXml (static_cast<const char*> (data.getData()), data.getSize(),
                                                   maximumMidiXYNesting, refusal))
        applyHardwareXYTree (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
// Commands of the MIDI XY panel

bool OrvelAudioProcessor::setHardwareXYMapping (const orvel::HardwareXYMapping& mapping, bool save)
{
    hardwareXY.learnState.store (0);
    hardwareXY.calibrating.store (false);
    markLiveXYFlushed();
    hardwareXY.setMapping (mapping);
    // A false result means the file could not be written; the new mapping is already in force by
    // then.
    return save ? saveMidiXYFile() : true;
}

int OrvelAudioProcessor::beginHardwareXYLearn (int axis)
{
    axis = juce::jlimit (0, 1, axis);
    // The macro and controller-number learns are switched off so that they do not compete for the
    // same incoming controller.
    macroLearnTarget.store (-1);
    controllerNumberLearn.store (false);
    hardwareXY.calibrating.store (false);
    const auto request = (uint32_t) hardwareXY.learnRequestCounter.fetch_add (1) + 1u;
    // The request number sits above the two axis bits, so two requests for the same axis differ.
    // Request 1 for axis 1 stores 1 * 4 + 1 + 1 = 6, whose low bits give 2, the value returned to
    // the caller. Adding one keeps the state from being zero, which means idle.
    hardwareXY.learnState.store ((uint64_t) request * 4u + (uint64_t) axis + 1u);
    return axis + 1;
}

void OrvelAudioProcessor::cancelHardwareXYLearn() noexcept
{
    hardwareXY.learnState.store (0);
}

void OrvelAudioProcessor::cancelHardwareXYCalibration() noexcept
{
    hardwareXY.calibrating.store (false);
}

void OrvelAudioProcessor::beginHardwareXYCalibration()
{
    const auto mapping = hardwareXY.getMapping();
    if (mapping.x.source == 0 && mapping.y.source == 0)
        return;
    hardwareXY.learnState.store (0);
    hardwareXY.calibrating.store (false);
    for (size_t i = 0; i < 2; ++i)
    {
        // The limits start crossed over, so an axis that is never moved shows a span of 0 - 1 = -1
        // instead of a full range. Calibration is switched on after both axes have been reset.
        hardwareXY.observedMinimum[i].store (1.0f);
        hardwareXY.observedMaximum[i].store (0.0f);
    }
    hardwareXY.calibrating.store (true);
}

orvel::HardwareXYCalibrationResult OrvelAudioProcessor::applyHardwareXYCalibration()
{
    using Result = orvel::HardwareXYCalibrationResult;
    if (! hardwareXY.calibrating.load())
        return { Result::notCalibrating };

    auto mapping = hardwareXY.getMapping();
    orvel::HardwareXYAxis* axes[2] { &mapping.x, &mapping.y };
    // Both axes are checked before anything changes. If one has moved too little, calibration
    // stays on, so the user can keep moving it and apply again.
    for (size_t i = 0; i < 2; ++i)
        if (axes[i]->source != 0
            && hardwareXY.observedMaximum[i].load() - hardwareXY.observedMinimum[i].load() < orvel::HardwareXYControl::learnSpan)
            return { Result::rangeTooSmall };

    hardwareXY.calibrating.store (false);
    for (size_t i = 0; i < 2; ++i)
    {
        // An axis without a source was not checked above and keeps the range it had.
        if (axes[i]->source == 0)
            continue;
        axes[i]->minimum = hardwareXY.observedMinimum[i].load();
        axes[i]->maximum = hardwareXY.observedMaximum[i].load();
    }
    hardwareXY.setMapping (mapping);
    return { saveMidiXYFile() ? Result::applied : Result::appliedButNotSaved };
}
