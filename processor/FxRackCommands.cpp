/*
 * Edits the FX rack, which exists in two forms: atomics that the lookups load, and properties of a
 * child of the parameter state that undo works on. A rack command reads the present order or types
 * through the lookups, opens one undo transaction, then writes slot parameters, order and
 * branches. Type changes run inside a nestable bracket that holds the old types until effects for
 * the new ones have been offered. Loading runs the other way: tolerant number readers take the
 * properties from the tree, and the values are repaired into range before they reach the atomics.
 */
#include "processor/FxRackCommands.h"

#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace orvel
{
// Positions count from 0 in code and from 1 in property names: position 0 is stored as
// "position1".
juce::Identifier fxChainPositionProperty (int position)
{
    return "position" + juce::String (position + 1);
}

juce::Identifier fxSlotBranchProperty (int slot)
{
    return "slot" + juce::String (slot + 1) + "Branch";
}

// The suffix is appended unchanged, so slot 0 with "Mix" gives "fxSlot1Mix", and a caller can
// extend the result further, as addFxEffect does with a descriptor's prefix.
juce::String fxSlotParameterId (int slot, const juce::String& suffix)
{
    return "fxSlot" + juce::String (slot + 1) + suffix;
}

namespace
{
// The whole text must match: a sign, digits with one optional point, and an optional exponent.
// ".5" and "5." pass; "." and "1e" do not. Spaces are not skipped, so the caller trims first.
bool isDecimalNumberText (juce::String::CharPointerType p)
{
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (juce::CharacterFunctions::isDigit (*p))
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! juce::CharacterFunctions::isDigit (*p))
            return false;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;
    }
    return p.isEmpty();
}

// The framework's parser gathers an exponent in an int without a bound, so
// an outside file's "1e9999999999" overflows it. No written number has an
// exponent of nine digits or more: such a value is zero or infinite.
double decimalTextValue (const juce::String& text)
{
    // Expects text that isDecimalNumberText has accepted; the scan relies on that form and checks
    // nothing again.
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    bool nonZero = false;
    for (; ! p.isEmpty() && *p != 'e' && *p != 'E'; ++p)
        nonZero = nonZero || (*p >= '1' && *p <= '9');
    if (p.isEmpty())
        return text.getDoubleValue();
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // Leading zeros add nothing to an exponent, so "1e0000000005" counts as one digit and still
    // goes to the framework's parser.
    while (*p == '0')
        ++p;
    int exponentDigits = 0;
    for (; ! p.isEmpty(); ++p)
        ++exponentDigits;
    if (exponentDigits < 9)
        return text.getDoubleValue();
    // A zero mantissa stays zero whatever the exponent: "0e9999999999" gives 0, "2e-9999999999"
    // gives 0 and "-2e9999999999" gives minus infinity.
    const double magnitude = ! nonZero || negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}
} // namespace

// Plain decimal text ("-12.5", no sign '+', spaces or exponent) of 1 to 18
// significant digits: the framework's reader keeps every digit of it and has
// the C library round it, which is the correctly rounded value from_chars
// gives. Anything else is left to the framework's reader.
static std::optional<double> readPlainDecimal (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    const auto* p = start + (*start == '-' ? 1 : 0);
    const auto* digitsStart = p;
    // Zeros before the first other digit do not use up the 18 digits, but zeros after the point
    // do: "007.50" counts three digits and "0.001" also counts three.
    while (*p == '0')
        ++p;
    int significant = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ++significant;
    // Text without a digit before the point, such as ".5", is left to the slower path, which
    // accepts it.
    if (p == digitsStart)
        return std::nullopt;
    if (*p == '.')
    {
        const auto* fraction = ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++significant;
        if (p == fraction)
            return std::nullopt;
    }
    // A character left over, such as an exponent or a space, ends the short path. So does a plain
    // "0", which has no counted digit and is read by the slower path instead.
    if (*p != 0 || significant == 0 || significant > 18)
        return std::nullopt;
    double number = 0.0;
    const auto result = std::from_chars (start, p, number);
    if (result.ec != std::errc() || result.ptr != p)
        return std::nullopt;
    return number;
}

// Empty only when the value is no number at all, such as a missing property or other text. NaN and
// the infinities come back as values, so a caller that needs a finite number must test for it. A
// bool reads as 0 or 1.
std::optional<double> readNumberProperty (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (! value.isString())
        return std::nullopt;

    // Numbers as this program writes them are read without a trimmed copy.
    if (const auto plain = readPlainDecimal (value.toString()))
        return plain;

    const auto text = value.toString().trim();
    // Written numbers come first: a state holds thousands, and the words for
    // NaN and infinity below are never decimal text.
    if (isDecimalNumberText (text.getCharPointer()))
        return decimalTextValue (text);
    if (text.equalsIgnoreCase ("nan") || text.equalsIgnoreCase ("-nan"))
        return std::numeric_limits<double>::quiet_NaN();
    for (const auto* infinity : { "inf", "+inf", "infinity", "+infinity" })
        if (text.equalsIgnoreCase (infinity))
            return std::numeric_limits<double>::infinity();
    for (const auto* infinity : { "-inf", "-infinity" })
        if (text.equalsIgnoreCase (infinity))
            return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Missing, unreadable, NaN and infinite values give the fallback. Others lose their fraction and
// are clamped: "2.9" gives 2 and "1e12" gives 2147483647.
int readFxRackInteger (const juce::ValueTree& tree, const juce::Identifier& property, int fallback)
{
    const auto number = readNumberProperty (tree.getProperty (property));
    if (! number.has_value() || ! std::isfinite (*number))
        return fallback;
    // A double holds both int limits exactly, so a value clamped to them can be cast without
    // overflow.
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lowest, highest, std::trunc (*number));
}

// The result holds each slot once, whatever the tree contains. A bad or repeated entry becomes the
// slot with the position's own number or, if that is taken, the lowest free one. Stored 1, 1
// becomes 1, 0: the second entry repeats 1, position 1's own number is 1 as well, so 0 is used.
std::array<int, fxRackSlots> repairFxChainOrder (const juce::ValueTree& rackState)
{
    std::array<int, fxRackSlots> order {};
    std::array<bool, fxRackSlots> taken {};
    for (int p = 0; p < fxRackSlots; ++p)
    {
        auto s = readFxRackInteger (rackState, fxChainPositionProperty (p), p);
        if (s < 0 || s >= fxRackSlots || taken[(size_t) s])
            s = p;
        // The search ends inside the array because at position p only p slots have been taken,
        // which leaves at least one free.
        if (taken[(size_t) s])
            for (s = 0; taken[(size_t) s]; ++s)
            {
            }
        taken[(size_t) s] = true;
        order[(size_t) p] = s;
    }
    return order;
}
} // namespace orvel

namespace
{
using orvel::fxSlotCount;
using orvel::services::diagnostics::EventId;

// The two schema properties mark what a saved rack already holds. Zero, a negative number or no
// value makes loadFxRackState bring that part up to date.
const juce::Identifier bankSchemaProperty { "bankSchema" };
const juce::Identifier topologySchemaProperty { "topologySchema" };
const juce::Identifier routingModeProperty { "routingMode" };

// The Space Reverb values of its "Shimmer" mode (parameters 1..9).
constexpr float shimmerSpaceValues[9] { 8.0f, 75.0f, 9000.0f, 85.0f, 100.0f, 0.0f, 0.0f, 80.0f, 0.0f };
constexpr int spaceReverbType = 14;
constexpr int characterDelayType = 15;
constexpr int shimmerMode = 6;

// A parameter without a pointer reads as 0, so the lookups need no null checks of their own.
float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}

int clampSlot (int slot) noexcept
{
    return juce::jlimit (0, fxSlotCount - 1, slot);
}

// Truncation toward zero that tolerates values an int cannot hold.
int truncatedToInt (float v) noexcept
{
    // NaN fails both comparisons of a clamp and would reach the cast, whose result would then be
    // undefined.
    if (std::isnan (v))
        return 0;
    // 2147483520 is the largest float below 2 to the power 31. The int maximum itself would round
    // up to 2147483648 as a float, which an int cannot hold.
    return (int) juce::jlimit (-2147483520.0f, 2147483520.0f, std::trunc (v));
}
} // namespace

//==============================================================================
// Lookups

int OrvelAudioProcessor::getFxChainSlotAt (int position) const noexcept
{
    // Both the position and the stored slot are clamped, so callers can use the result as an index
    // directly.
    return clampSlot (fxChainOrder[(size_t) clampSlot (position)].load (std::memory_order_relaxed));
}

// The chain's entries are stored one by one, so a reader on another thread can meet an order in
// which a slot is missing for a moment. The slot's own number then stands in for its position.
int OrvelAudioProcessor::findFxChainPosition (int slot) const noexcept
{
    slot = clampSlot (slot);
    for (int p = 0; p < fxSlotCount; ++p)
        if (getFxChainSlotAt (p) == slot)
            return p;
    return slot;
}

int OrvelAudioProcessor::countActiveFxSlots() const noexcept
{
    int count = 0;
    for (int p = 0; p < fxSlotCount; ++p)
        if (getEffectiveFxSlotType (getFxChainSlotAt (p)) > 0)
            ++count;
    return count;
}

// Counts active slots in chain order from 0. If the active slots run 4, 1, then n = 1 gives 1 and
// n = 2 gives -1. A negative n is treated as 0.
int OrvelAudioProcessor::getActiveFxSlot (int n) const noexcept
{
    n = clampSlot (n);
    for (int p = 0; p < fxSlotCount; ++p)
    {
        const auto slot = getFxChainSlotAt (p);
        // The order of the two tests matters: n drops only when the slot is active, so empty slots
        // are passed over without being counted.
        if (getEffectiveFxSlotType (slot) > 0 && n-- == 0)
            return slot;
    }
    return -1;
}

int OrvelAudioProcessor::getFxRoutingTopology() const noexcept
{
    return juce::jlimit (0, 2, fxRoutingTopology.load (std::memory_order_relaxed));
}

int OrvelAudioProcessor::getFxSlotBranch (int slot) const noexcept
{
    return juce::jlimit (0, 2, fxSlotBranches[(size_t) clampSlot (slot)].load (std::memory_order_relaxed));
}

int OrvelAudioProcessor::getModRouteFxTarget (int route) const noexcept
{
    const auto& r = parameterPointers.routes[(size_t) juce::jlimit (0, routeCount - 1, route)];
    return orvel::modRouteFxTarget (loadValue (r.fxTargetWide), loadValue (r.fxTargetCode), loadValue (r.fxTarget));
}

int OrvelAudioProcessor::getModRouteSynthTarget (int route) const noexcept
{
    // An unknown route gives target 0 here, whereas getModRouteFxTarget clamps it to the nearest
    // route.
    if (route < 0 || route >= routeCount)
        return 0;
    const auto& r = parameterPointers.routes[(size_t) route];
    return orvel::modRouteSynthTarget (loadValue (r.synthTargetV2), loadValue (r.synthTargetWide),
                                       loadValue (r.synthTargetCode), loadValue (r.destination));
}

float OrvelAudioProcessor::getFxSlotReverbPreDelayMs (int slot) const noexcept
{
    const auto& s = parameterPointers.fxSlots[(size_t) clampSlot (slot)];
    if (loadValue (s.reverbPreDelaySync) < 0.5f)
        return loadValue (s.reverbPreDelayMs);

    const auto beats = orvel::preDelayDivisionBeats (truncatedToInt (loadValue (s.reverbPreDelayDivision)));
    const auto tempo = blockTempoBpm.load (std::memory_order_relaxed);
    // A minute has 60000 ms, so one beat at 120 BPM gives 500 ms. The clamp keeps the divisor
    // above zero: a tempo of 0 counts as 20 BPM.
    return (float) (beats * 60000.0 / juce::jlimit (20.0, 400.0, tempo));
}

//==============================================================================
// Commands

void OrvelAudioProcessor::setFxSlotTypeParameters (int slot, int typeCode)
{
    slot = clampSlot (slot);
    const auto code = juce::jlimit (0, orvel::lastExtendedFxType, typeCode);
    // One type is spread over three parameters with different ranges. Code 3 is written as 3, 4, 4
    // and code 6 as 0, 7, 7, while an empty slot is 0, 1, 1. Between the writes they disagree, so
    // the bracket holds the old types until all three are set.
    beginFxTypeChanges();
    setParameterValue (orvel::fxSlotParameterId (slot, "Type"), (float) (code <= 5 ? code : 0));
    setParameterValue (orvel::fxSlotParameterId (slot, "TypeV2"), (float) (code <= 7 ? code + 1 : 0));
    setParameterValue (orvel::fxSlotParameterId (slot, "TypeCode"), (float) (code + 1));
    endFxTypeChanges();
}

void OrvelAudioProcessor::beginFxTypeChanges()
{
    // Only the outermost call takes the snapshot; a nested one would replace the old types with
    // half-changed ones.
    if (fxTypeChangeDepth++ > 0)
        return;

    for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        heldFxTypes[(size_t) slot].store (getEffectiveFxSlotType (slot));
    // Raised after the types are stored, so whoever sees the flag finds the whole snapshot in
    // place.
    fxTypesHeld.store (true);
}

void OrvelAudioProcessor::endFxTypeChanges()
{
    if (fxTypeChangeDepth > 1)
    {
        // An inner end only drops one level; effects are offered once, when the outermost bracket
        // closes.
        --fxTypeChangeDepth;
        return;
    }

    // A call without a matching begin has no fresh snapshot to compare with, so no slot counts as
    // changed and effects are offered only for a handover.
    const bool bracketed = fxTypeChangeDepth == 1;
    fxTypeChangeDepth = 0;

    // Before the first prepare the rack takes its effects there.
    auto& exchange = engine.getFxEffects();
    if (prepared)
    {
        // A sound change hands the rack over when tails ring out: the rack
        // that takes over needs an effect in every slot.
        const bool handOver = fxHandoverPending.load() && preserveFxTailsFlag.load();
        const auto rate = exchange.getSampleRate();
        for (int slot = 0; slot < orvel::fxSlotCount; ++slot)
        {
            const auto type = getEffectiveFxSlotType (slot);
            if (type <= 0)
                continue;
            const bool changed = bracketed && type != heldFxTypes[(size_t) slot].load();
            if (changed)
                exchange.offer (slot, std::make_unique<orvel::fx::SlotEffect> (type, rate));
            // Not an else branch: a slot whose type changed during a handover is offered two
            // separate effects.
            if (handOver)
                exchange.offer (slot, std::make_unique<orvel::fx::SlotEffect> (type, rate));
        }
    }
    // Released before the offers are published: a block that counts them as
    // published also sees the new types, so none is withdrawn unseen.
    fxTypesHeld.store (false);
    exchange.publish();
}

void OrvelAudioProcessor::changeFxSlotType (int slot, int typeCode)
{
    // The transaction is opened here because setFxSlotTypeParameters opens none, which lets larger
    // commands include a type change in their own undo step.
    undoManager.beginNewTransaction ("Change FX type");
    setFxSlotTypeParameters (slot, typeCode);
}

void OrvelAudioProcessor::writeFxChainOrder (const std::array<int, orvel::fxSlotCount>& order)
{
    auto rack = getOrCreateFxRackState();
    for (int p = 0; p < fxSlotCount; ++p)
    {
        // The order must hold each slot once; this is not checked here. Undo brings back the
        // property but not the atomic, which has to be read from the tree again.
        fxChainOrder[(size_t) p].store (order[(size_t) p], std::memory_order_relaxed);
        rack.setProperty (orvel::fxChainPositionProperty (p), order[(size_t) p], &undoManager);
    }
}

void OrvelAudioProcessor::writeFxSlotBranch (int slot, int branch)
{
    slot = clampSlot (slot);
    branch = juce::jlimit (0, 2, branch);
    // Opens no transaction, so the caller decides which undo step the change belongs to.
    fxSlotBranches[(size_t) slot].store (branch, std::memory_order_relaxed);
    getOrCreateFxRackState().setProperty (orvel::fxSlotBranchProperty (slot), branch, &undoManager);
}

void OrvelAudioProcessor::setFxRoutingTopology (int mode)
{
    mode = juce::jlimit (0, 2, mode);
    // Choosing the present mode leaves before a transaction is begun, so it adds no undo step.
    if (mode == getFxRoutingTopology())
        return;
    auto rack = getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Change FX routing topology");
    fxRoutingTopology.store (mode, std::memory_order_relaxed);
    rack.setProperty (routingModeProperty, mode, &undoManager);
}

void OrvelAudioProcessor::setFxSlotBranch (int slot, int branch)
{
    slot = clampSlot (slot);
    branch = juce::jlimit (0, 2, branch);
    if (branch == getFxSlotBranch (slot))
        return;
    // The child is created without the undo manager and before the transaction, so undoing the
    // branch change does not remove it.
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Change FX branch");
    writeFxSlotBranch (slot, branch);
}

void OrvelAudioProcessor::moveFxSlot (int slot, int delta)
{
    const auto p = findFxChainPosition (slot);
    // The sum is made in 64 bits because a large delta could overflow an int. A move past either
    // end stops there, and one that changes nothing returns below.
    const auto q = (int) juce::jlimit ((juce::int64) 0, (juce::int64) fxSlotCount - 1, (juce::int64) p + delta);
    if (q == p)
        return;

    std::array<int, fxSlotCount> order {};
    for (int i = 0; i < fxSlotCount; ++i)
        order[(size_t) i] = getFxChainSlotAt (i);
    // The two positions trade places and the slots between them stay put: moving slot 3 by 2 in
    // the order 3, 1, 2 gives 2, 1, 3.
    std::swap (order[(size_t) p], order[(size_t) q]);
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Move FX slot");
    writeFxChainOrder (order);
}

void OrvelAudioProcessor::reorderFxChain (int slot, int newIndex)
{
    slot = clampSlot (slot);
    if (getEffectiveFxSlotType (slot) <= 0)
        return;

    std::vector<int> active, empty;
    for (int p = 0; p < fxSlotCount; ++p)
    {
        const auto s = getFxChainSlotAt (p);
        if (s != slot)
            (getEffectiveFxSlotType (s) > 0 ? active : empty).push_back (s);
    }
    // newIndex counts among the other active effects, with the moved one taken out. With 0, 1, 2
    // active and 3 empty, moving 0 to index 2 inserts it after 1, 2 and gives 1, 2, 0, 3.
    const auto at = juce::jlimit (0, (int) active.size(), newIndex);
    active.insert (active.begin() + at, slot);

    std::array<int, fxSlotCount> order {};
    size_t i = 0;
    for (const auto s : active)
        order[i++] = s;
    // Empty slots go behind the active ones in their former order, so the reorder also closes gaps
    // in the chain.
    for (const auto s : empty)
        order[i++] = s;
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Reorder FX chain");
    writeFxChainOrder (order);
}

int OrvelAudioProcessor::addFxEffect (int typeCode, int mode)
{
    // The lower limit is 1, so an add cannot end up writing the empty type 0.
    const auto type = juce::jlimit (1, orvel::lastExtendedFxType, typeCode);

    // Both lists are taken before the new type is set, so the target is still the first of the
    // empty ones when the order is built below.
    std::vector<int> active, empty;
    for (int p = 0; p < fxSlotCount; ++p)
    {
        const auto s = getFxChainSlotAt (p);
        (getEffectiveFxSlotType (s) > 0 ? active : empty).push_back (s);
    }
    // A full rack returns -1 before any transaction or parameter write.
    if (empty.empty())
        return -1;

    // The first empty slot along the chain, which need not be the one with the lowest number.
    const auto target = empty.front();
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Add FX effect");
    setFxSlotTypeParameters (target, type);
    setParameterValue (orvel::fxSlotParameterId (target, "Enabled"), 1.0f);
    // In topology 2 these two types keep the Mix value the slot already has.
    if ((type == spaceReverbType || type == characterDelayType) && getFxRoutingTopology() != 2)
        setParameterValue (orvel::fxSlotParameterId (target, "Mix"), 20.0f);

    if (type >= orvel::firstExtendedFxType)
    {
        const auto& descriptor = orvel::getExtendedFxDescriptor (type);
        const auto prefix = orvel::fxSlotParameterId (target, descriptor.idPrefix);
        if (type == spaceReverbType && mode == shimmerMode)
        {
            // Parameter names count from 1 and the arrays from 0, hence k - 1. Parameters beyond
            // the nine in the table take their descriptor's default.
            for (int k = 1; k <= descriptor.parameterCount; ++k)
                setParameterValue (prefix + "P" + juce::String (k),
                                   k <= 9 ? shimmerSpaceValues[k - 1] : descriptor.parameters[(size_t) k - 1].defaultValue);
            setParameterValue (orvel::fxSlotParameterId (target, "ShimmerGate"), 0.0f);
            setParameterValue (orvel::fxSlotParameterId (target, "ShimmerTails"), 1.0f);
            setParameterValue (orvel::fxSlotParameterId (target, "ShimmerCascade"), 0.0f);
        }
        // A negative mode leaves the Mode parameter as it is; one that is too high becomes the
        // last mode. Types below the extended range ignore the argument.
        if (mode >= 0)
            setParameterValue (prefix + "Mode", (float) juce::jmin (mode, descriptor.modeCount - 1));
    }

    // The new effect runs right after the last active one.
    std::array<int, fxSlotCount> order {};
    size_t i = 0;
    for (const auto s : active)
        order[i++] = s;
    for (const auto s : empty)
        order[i++] = s;
    // An empty slot can still carry a branch from earlier use, so a new effect is put back on
    // branch 0.
    writeFxSlotBranch (target, 0);
    writeFxChainOrder (order);

    logEvent (EventId::effectAdded, target, type);
    return target;
}

void OrvelAudioProcessor::removeFxSlot (int slot)
{
    slot = clampSlot (slot);
    getOrCreateFxRackState();
    undoManager.beginNewTransaction ("Remove FX slot");
    // The slot keeps its place in the chain: type 0 is what makes the lookups skip it, so no order
    // has to be written.
    setFxSlotTypeParameters (slot, 0);
    // The emptied slot is left neutral, so the next effect placed in it does not inherit the
    // gains, mix or disabled state of the old one.
    setParameterValue (orvel::fxSlotParameterId (slot, "Enabled"), 1.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "InputDb"), 0.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "OutputDb"), 0.0f);
    setParameterValue (orvel::fxSlotParameterId (slot, "Mix"), 100.0f);
    resetFxSlotEffectParameters (slot);
    writeFxSlotBranch (slot, 0);
    logEvent (EventId::effectRemoved, slot, 0);
}

void OrvelAudioProcessor::clearFxRack()
{
    auto rack = getOrCreateFxRackState();
    // One transaction covers all slots, so a single undo step takes back the whole clear. The
    // routing mode is not touched.
    undoManager.beginNewTransaction ("Clear FX rack");
    for (int slot = 0; slot < fxSlotCount; ++slot)
    {
        setFxSlotTypeParameters (slot, 0);
        setParameterValue (orvel::fxSlotParameterId (slot, "Enabled"), 1.0f);
        setParameterValue (orvel::fxSlotParameterId (slot, "InputDb"), 0.0f);
        setParameterValue (orvel::fxSlotParameterId (slot, "OutputDb"), 0.0f);
        setParameterValue (orvel::fxSlotParameterId (slot, "Mix"), 100.0f);
        resetFxSlotEffectParameters (slot);
    }
    for (int i = 0; i < fxSlotCount; ++i)
    {
        // Slot i returns to position i, the same order a newly created rack has.
        fxChainOrder[(size_t) i].store (i, std::memory_order_relaxed);
        rack.setProperty (orvel::fxChainPositionProperty (i), i, &undoManager);
        fxSlotBranches[(size_t) i].store (0, std::memory_order_relaxed);
        rack.setProperty (orvel::fxSlotBranchProperty (i), 0, &undoManager);
    }
}

//==============================================================================
// The FxRackState child

juce::ValueTree OrvelAudioProcessor::getOrCreateFxRackState()
{
    // A ValueTree is a handle to shared data, so properties set on the returned rack change the
    // parameter state itself.
    auto rack = parameterState.state.getChildWithName (orvel::fxRackStateType);
    if (rack.isValid())
        return rack;

    rack = juce::ValueTree (orvel::fxRackStateType);
    for (int p = 0; p < fxSlotCount; ++p)
        rack.setProperty (orvel::fxChainPositionProperty (p), p, nullptr);
    // A new child describes the current parameter set: nothing left to migrate.
    rack.setProperty (bankSchemaProperty, 1, nullptr);
    rack.setProperty (topologySchemaProperty, 1, nullptr);
    rack.setProperty (routingModeProperty, 0, nullptr);
    for (int slot = 0; slot < fxSlotCount; ++slot)
        rack.setProperty (orvel::fxSlotBranchProperty (slot), 0, nullptr);
    // Filled first and attached last, so listeners on the state see one added child rather than a
    // series of property changes.
    parameterState.state.appendChild (rack, nullptr);
    return rack;
}

void OrvelAudioProcessor::loadFxRackState()
{
    auto rack = getOrCreateFxRackState();

    const auto order = orvel::repairFxChainOrder (rack);
    for (int p = 0; p < fxSlotCount; ++p)
    {
        fxChainOrder[(size_t) p].store (order[(size_t) p], std::memory_order_relaxed);
        // The repaired value is written back without undo, so the tree and the atomics agree after
        // loading and the repair does not become an undo step.
        rack.setProperty (orvel::fxChainPositionProperty (p), order[(size_t) p], nullptr);
    }

    // Older states kept no valid topology: they ran serially with every slot on A.
    if (orvel::readFxRackInteger (rack, topologySchemaProperty, 0) <= 0)
    {
        // These resets must come before the reads below, which would otherwise take up values from
        // a state without a valid topology.
        rack.setProperty (routingModeProperty, 0, nullptr);
        for (int slot = 0; slot < fxSlotCount; ++slot)
            rack.setProperty (orvel::fxSlotBranchProperty (slot), 0, nullptr);
        rack.setProperty (topologySchemaProperty, 1, nullptr);
    }

    // An unreadable mode becomes 0 and one out of range goes to the nearest limit, so 7 becomes 2.
    const auto topology = juce::jlimit (0, 2, orvel::readFxRackInteger (rack, routingModeProperty, 0));
    fxRoutingTopology.store (topology, std::memory_order_relaxed);
    rack.setProperty (routingModeProperty, topology, nullptr);

    for (int slot = 0; slot < fxSlotCount; ++slot)
    {
        const auto branch = juce::jlimit (0, 2, orvel::readFxRackInteger (rack, orvel::fxSlotBranchProperty (slot), 0));
        fxSlotBranches[(size_t) slot].store (branch, std::memory_order_relaxed);
        rack.setProperty (orvel::fxSlotBranchProperty (slot), branch, nullptr);
    }

    if (orvel::readFxRackInteger (rack, bankSchemaProperty, 0) <= 0)
    {
        seedFxSlotsFromLegacyFx();
        // Set after seeding, so loading this tree again does not seed the slots a second time over
        // later edits.
        rack.setProperty (bankSchemaProperty, 1, nullptr);
    }
}

// Takes the structure into the atomics only: unlike loadFxRackState it neither writes repairs to
// the tree nor seeds slots. An invalid tree yields the plain order, topology 0 and branch 0.
void OrvelAudioProcessor::readFxRackStructure (const juce::ValueTree& rack)
{
    const auto order = orvel::repairFxChainOrder (rack);
    const bool topologyValid = orvel::readFxRackInteger (rack, topologySchemaProperty, 0) > 0;
    for (int slot = 0; slot < fxSlotCount; ++slot)
    {
        // The index serves as a chain position here and as a slot number for the branch below;
        // both ranges have the same length.
        fxChainOrder[(size_t) slot].store (order[(size_t) slot], std::memory_order_relaxed);
        const auto branch = topologyValid ? orvel::readFxRackInteger (rack, orvel::fxSlotBranchProperty (slot), 0) : 0;
        fxSlotBranches[(size_t) slot].store (juce::jlimit (0, 2, branch), std::memory_order_relaxed);
    }
    const auto topology = topologyValid ? orvel::readFxRackInteger (rack, routingModeProperty, 0) : 0;
    fxRoutingTopology.store (juce::jlimit (0, 2, topology), std::memory_order_relaxed);
}
