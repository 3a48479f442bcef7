// Sequencer pattern commands: snapshots, the clipboard, clear, randomize,
// rotate and the eight pattern banks of the PatternBanks child.
#include "processor/OrvelAudioProcessor.h"

#include "processor/FxRackCommands.h"

#include <cmath>

namespace
{
// Both std::array dimensions in rotateSequencerPattern and the loops over whole patterns depend on
// this count.
constexpr int stepCount = 32;
constexpr int bankCount = 8;
// The lane order is shared by position with clearedLanes and with the values arrays in randomize
// and rotate, and each name is also the tail of a parameter id. Reordering the names alone would
// send values to the wrong lanes.
const char* const laneNames[6] { "Pitch", "Velocity", "Gate", "Probability", "Ratchet", "Mod" };

const juce::Identifier snapshotType { "PatternSnapshot" };
const juce::Identifier banksType { "PatternBanks" };
const juce::Identifier bankIndexProperty { "bankIndex" };
const juce::Identifier nameProperty { "name" };

// Steps count from 0 here but from 1 in the id: step 0, lane 2 gives "seq1Gate".
juce::String laneId (int step, int lane)
{
    return "seq" + juce::String (step + 1) + laneNames[lane];
}

// The pattern parameters in snapshot order.
juce::StringArray patternParameterIds()
{
    // Two pattern-wide ids and then 32 x 6 lane ids make 194 in all.
    juce::StringArray ids { "seqRate", "seqLength" };
    for (int step = 0; step < stepCount; ++step)
        for (int lane = 0; lane < 6; ++lane)
            ids.add (laneId (step, lane));
    return ids;
}

// An out-of-range bank is moved to the nearest one instead of being refused: -1 becomes 0 and 9
// becomes 7.
int clampBank (int bank) noexcept
{
    return juce::jlimit (0, bankCount - 1, bank);
}

// The -1 lies outside what clampBank can return, so a child read as -1 matches no bank.
int bankIndexOf (const juce::ValueTree& snapshot)
{
    return orvel::readFxRackInteger (snapshot, bankIndexProperty, -1);
}
} // namespace

// Takes a value already scaled to 0..1. The gesture pair lets the host treat the write as one
// complete edit.
void OrvelAudioProcessor::writeNormalisedValue (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

void OrvelAudioProcessor::mirrorParametersIntoTree()
{
    // What the parameter state's timer would do later: parameter changes become tree changes now,
    // inside the transaction that is open.
    parameterState.copyState();
}

// Keeps normalised values, not real units, and leaves out ids without a parameter. No undo manager
// is used because the new tree is not yet part of the state.
juce::ValueTree OrvelAudioProcessor::createPatternSnapshot() const
{
    juce::ValueTree snapshot (snapshotType);
    for (const auto& id : patternParameterIds())
        if (auto* parameter = parameterState.getParameter (id))
            snapshot.setProperty (id, (double) parameter->getValue(), nullptr);
    return snapshot;
}

void OrvelAudioProcessor::applyPatternSnapshot (const juce::ValueTree& snapshot, const juce::String& transactionName)
{
    if (! snapshot.isValid())
        return;

    // Flushes pending edits first, so that they are not counted in the transaction opened next.
    // The second flush, after the loop, puts the new values inside it, and the last
    // beginNewTransaction closes it.
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction (transactionName);
    for (int i = 0; i < snapshot.getNumProperties(); ++i)
    {
        // A stored bank also carries bankIndex and name, so a property that names no parameter
        // must be skipped, not treated as an error.
        const auto name = snapshot.getPropertyName (i);
        auto* parameter = parameterState.getParameter (name.toString());
        if (parameter == nullptr)
            continue;
        // A value that is not a number would reach the sequencer as such: it is passed over.
        const auto number = orvel::readNumberProperty (snapshot.getProperty (name));
        if (! number.has_value() || std::isnan (*number))
            continue;
        writeNormalisedValue (*parameter, (float) juce::jlimit (0.0, 1.0, *number));
    }
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}

void OrvelAudioProcessor::copySequencerPattern()
{
    patternClipboard = createPatternSnapshot();
}

bool OrvelAudioProcessor::pasteSequencerPattern()
{
    // With nothing copied yet this returns before the parameters or the undo history are touched.
    if (! patternClipboard.isValid() || ! patternClipboard.hasType (snapshotType))
        return false;
    applyPatternSnapshot (patternClipboard, "Paste sequencer pattern");
    return true;
}

void OrvelAudioProcessor::clearSequencerPattern()
{
    // Real units in laneNames order, unlike the normalised snapshot values: gate 80, ratchet 1 and
    // so on. seqRate and seqLength are left as they are.
    static constexpr float clearedLanes[6] { 0.0f, 100.0f, 80.0f, 100.0f, 1.0f, 0.0f };
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction ("Clear sequencer pattern");
    for (int step = 0; step < stepCount; ++step)
        for (int lane = 0; lane < 6; ++lane)
            setParameterValue (laneId (step, lane), clearedLanes[lane]);
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}

void OrvelAudioProcessor::randomizeSequencerPattern()
{
    static constexpr float pitches[12] { -12, -7, -5, -2, 0, 2, 3, 5, 7, 10, 12, 14 };
    auto& random = juce::Random::getSystemRandom();

    mirrorParametersIntoTree();
    undoManager.beginNewTransaction ("Randomize sequencer pattern");
    for (int step = 0; step < stepCount; ++step)
    {
        const auto i = random.nextInt (12);
        const auto a = random.nextFloat();
        const auto b = random.nextFloat();
        const auto c = random.nextFloat();
        const auto d = random.nextFloat();
        const auto f = random.nextFloat();
        // Velocity falls in 62..100, gate in 40..95 and probability in 68..100. Ratchet is 3 for
        // about 6% of steps, 2 for about 16% and otherwise 1.
        const float values[6] { pitches[i], 62.0f + 38.0f * a, 40.0f + 55.0f * b, 68.0f + 32.0f * c,
                                d > 0.94f ? 3.0f : d > 0.78f ? 2.0f : 1.0f, 100.0f * f };
        for (int lane = 0; lane < 6; ++lane)
            setParameterValue (laneId (step, lane), values[lane]);
    }
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}

void OrvelAudioProcessor::rotateSequencerPattern (int direction)
{
    auto* length = parameterState.getParameter ("seqLength");
    if (length == nullptr)
        return;
    const auto realLength = length->convertFrom0to1 (length->getValue());
    // Written as a negated comparison so that NaN is refused too, before the cast to int.
    if (! (realLength >= 1.0f))
        return;
    const auto n = juce::jmin (stepCount, (int) realLength);
    if (n == 1)
        return;

    // All values are read before the first write, since the wrapped step would otherwise pick up
    // one already overwritten. Steps beyond n do not move.
    std::array<std::array<float, 6>, stepCount> values {};
    std::array<std::array<juce::RangedAudioParameter*, 6>, stepCount> parameters {};
    for (int step = 0; step < n; ++step)
        for (int lane = 0; lane < 6; ++lane)
        {
            auto* parameter = parameterState.getParameter (laneId (step, lane));
            parameters[(size_t) step][(size_t) lane] = parameter;
            values[(size_t) step][(size_t) lane] = parameter != nullptr ? parameter->getValue() : 0.0f;
        }

    mirrorParametersIntoTree();
    undoManager.beginNewTransaction (direction < 0 ? "Rotate sequencer left" : "Rotate sequencer right");
    for (int p = 0; p < n; ++p)
    {
        // q is the source step. With n = 16, left gives step 0 the value of step 1 and step 15
        // that of step 0. Adding n on the right keeps the remainder from going negative, and a
        // direction of 0 counts as right.
        const auto q = direction < 0 ? (p + 1) % n : (p + n - 1) % n;
        for (int lane = 0; lane < 6; ++lane)
            if (auto* parameter = parameters[(size_t) p][(size_t) lane])
                writeNormalisedValue (*parameter, values[(size_t) q][(size_t) lane]);
    }
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction();
}

// The append is undoable, so callers should have their transaction open first.
juce::ValueTree OrvelAudioProcessor::getOrCreatePatternBanks()
{
    auto banks = parameterState.state.getChildWithName (banksType);
    if (! banks.isValid())
    {
        banks = juce::ValueTree (banksType);
        parameterState.state.appendChild (banks, &undoManager);
    }
    return banks;
}

void OrvelAudioProcessor::storeSequencerBank (int bank)
{
    bank = clampBank (bank);
    mirrorParametersIntoTree();
    undoManager.beginNewTransaction ("Store sequencer bank " + juce::String (bank + 1));

    auto banks = getOrCreatePatternBanks();
    // Runs backwards because a removal shifts the later children down; duplicates for the same
    // bank go as well.
    for (int i = banks.getNumChildren(); --i >= 0;)
        if (bankIndexOf (banks.getChild (i)) == bank)
            banks.removeChild (i, &undoManager);

    auto snapshot = createPatternSnapshot();
    // The snapshot is still detached, so only the append below needs an undo record.
    snapshot.setProperty (bankIndexProperty, bank, nullptr);
    snapshot.setProperty (nameProperty, "Pattern " + juce::String (bank + 1), nullptr);
    banks.appendChild (snapshot, &undoManager);
    undoManager.beginNewTransaction();
}

bool OrvelAudioProcessor::loadSequencerBank (int bank)
{
    bank = clampBank (bank);
    const auto banks = parameterState.state.getChildWithName (banksType);
    for (const auto& child : banks)
    {
        if (bankIndexOf (child) == bank)
        {
            applyPatternSnapshot (child, "Load sequencer bank " + juce::String (bank + 1));
            return true;
        }
    }
    return false;
}

bool OrvelAudioProcessor::hasSequencerBank (int bank) const
{
    bank = clampBank (bank);
    // Without a PatternBanks child the lookup gives an invalid tree, which has no children to loop
    // over.
    for (const auto& child : parameterState.state.getChildWithName (banksType))
        if (bankIndexOf (child) == bank)
            return true;
    return false;
}
