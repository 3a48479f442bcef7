/*
 * Takes a stereo signal one sample at a time and sends it through either a fixed chain of five
 * effects or sixteen slots arranged in one of three routings, with metering and, for the slots, a
 * level match on the output. Settings enter through applyConfiguration, which clamps the rack's
 * own copy, configures the effects and derives the glide targets and latencies that the per-sample
 * code reads. At the start of a block beginBlock finds out which slots would do nothing and lists
 * the others, so that process and processSilence can pass over the idle ones. Block peaks gather
 * in plain fields during the samples; updateMeters then folds them into atomics, which readMeters
 * turns into dB for another thread.
 */
#include "fx/FxRack.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
// The branch values also index the latency sums in applyConfiguration, so they must stay 0, 1 and
// 2.
constexpr int32_t branchA = 0;
constexpr int32_t branchB = 1;
constexpr int32_t branchPost = 2;

// The clamp in applyConfiguration takes the first of these as the lowest routing and the last as
// the highest.
constexpr int32_t routingLinear = 0;
constexpr int32_t routingParallel = 1;
constexpr int32_t routingSendReturn = 2;

constexpr float defaultParallelMix = 0.5f;
constexpr float defaultSendDb = 0.0f;
constexpr float defaultReturnDb = -12.0f;
constexpr float defaultDryDb = 0.0f;

// A peak that is not finite is dropped: an infinity would stick in the held meter, because
// decayHeld multiplies it by a factor and it stays infinite.
void takePeak (float& block, float peak) noexcept
{
    if (std::isfinite (peak) && peak > block)
        block = peak;
}

float stereoPeak (float left, float right) noexcept
{
    return std::max (std::abs (left), std::abs (right));
}

// Shared by applyConfiguration, for the glide targets, and reset, for the jump, so both arrive at
// the same gain for the same setting.
float levelGain (float db, float fallbackDb) noexcept
{
    return fx::decibelsToGain (fx::clampOrDefault (db, -60.0f, 12.0f, fallbackDb));
}

// The larger of 1024 samples and 5 ms: 1024 at 48 kHz, where 5 ms is only 240 samples, but 1920 at
// 384 kHz. These are the two largest latencies the extended effects report.
int32_t alignmentCapacity (double sampleRate) noexcept
{
    return std::max (1024, (int32_t) std::ceil (0.005 * sampleRate));
}

// The held value falls by the factor unless the block was louder. With 0.8 held and a factor of
// 0.5, a block peak of 0.3 leaves 0.4 and one of 0.6 leaves 0.6. Load and store are separate
// steps, so this relies on there being one writing thread at a time.
void decayHeld (std::atomic<float>& held, float factor, float block) noexcept
{
    held.store (std::max (held.load (std::memory_order_relaxed) * factor, block), std::memory_order_relaxed);
}

// Zero, negative and broken levels read as the floor of -72 dB. A level of 0.5 gives about -6 dB,
// while 0.0001 would be -80 dB and is raised to -72.
float levelToDb (float level) noexcept
{
    if (! std::isfinite (level) || level <= 0.0f)
        return -72.0f;

    const auto db = 20.0f * std::log10 (std::max (1.0e-9f, level));
    return std::clamp (db, -72.0f, 24.0f);
}
} // namespace

// Leaves the rack configured at the default rate before any prepare. applyLevels comes last
// because it jumps to the targets that applyConfiguration works out.
FxRack::FxRack()
{
    levelMatchCoefficient = (float) (1.0 - std::exp (-1.0 / (0.5 * sampleRate)));
    clearHeldMeters();
    applyConfiguration();
    applyLevels();
}

void FxRack::prepare (double newSampleRate)
{
    prepare (newSampleRate, settings);
}

void FxRack::prepare (double newSampleRate, const FxRackSettings& upcoming, bool withEffects)
{
    // The one-argument overload passes the rack's own settings, which need no copy onto
    // themselves.
    if (&upcoming != &settings)
        settings = upcoming;

    // A rate that is not finite becomes 44100 and one below 1 becomes 1, so the divisions by the
    // rate here and in updateMeters stay defined.
    sampleRate = std::isfinite (newSampleRate) ? std::max (1.0, newSampleRate) : 44100.0;
    // One-pole step for a time constant of half a second: after that time a follower has covered
    // about 63 % of the way. At 48 kHz the step is about 0.0000417 per sample.
    levelMatchCoefficient = (float) (1.0 - std::exp (-1.0 / (0.5 * sampleRate)));

    sendGain.prepare (sampleRate, 0.015f);
    returnGain.prepare (sampleRate, 0.015f);
    dryGain.prepare (sampleRate, 0.015f);
    parallelMix.prepare (sampleRate, 0.020f);

    legacyDistortion.prepare (sampleRate);
    legacyChorus.prepare (sampleRate);
    legacyPhaser.prepare (sampleRate);
    legacyDelay.prepare (sampleRate);
    legacyReverb.prepare (sampleRate);

    // Each slot holds the effect of its type only; the exchange prepares
    // requested effects at this rate.
    exchange->setSampleRate (sampleRate);
    for (size_t s = 0; s < slots.size(); ++s)
        slots[s].prepare (sampleRate, withEffects ? settings.slots[s].type : fx::emptyType);

    // Sized for the worst case, in which all the slots sit on one branch with the largest latency
    // and the other branch has to wait for their sum: 16 x 1024 = 16384 samples at 48 kHz.
    const auto capacity = (int32_t) fxRackSlotCount * alignmentCapacity (sampleRate);
    branchAlignA.resize (capacity);
    branchAlignB.resize (capacity);

    // Comes after the slots have been prepared, since it asks them for their latency, and before
    // reset, which reads the clamped settings.
    applyConfiguration();

    for (auto& slot : slots)
        for (int32_t type = fx::distortionType; type <= fx::spaceReverbType; ++type)
            slot.resetProcessor (type);

    reset();
}

void FxRack::releaseEffects()
{
    forgetRestingSlots();
    for (auto& slot : slots)
        slot.releaseEffect();
}

// Unlike releaseEffects, this gives the effects to the exchange instead of freeing them, because
// memory must not be freed on the audio thread.
void FxRack::retireEffects() noexcept
{
    forgetRestingSlots();
    for (auto& slot : slots)
        slot.retireEffect (*exchange);
}

// The effects are built at the rack's present rate, so prepare has to come first. An empty or
// unknown type gets no offer.
void FxRack::prepareEffects (const FxRackSettings& upcoming)
{
    for (size_t s = 0; s < slots.size(); ++s)
    {
        const auto type = upcoming.slots[s].type;
        if (type > fx::emptyType && type < fx::typeCodeCount)
            exchange->offer ((int) s, std::make_unique<fx::SlotEffect> (type, sampleRate));
    }
    // Published once, after the offers for all the slots have been made.
    exchange->publish();
}

// The levels only get new targets and glide there; a caller that wants them to jump follows with
// applyLevels or reset.
void FxRack::configure (const FxRackSettings& newSettings) noexcept
{
    settings = newSettings;
    applyConfiguration();
}

void FxRack::configureAsTail (const FxRackSettings& oldSettings) noexcept
{
    settings = oldSettings;
    // Must precede applyConfiguration, which is where the slots receive their settings.
    releaseHolds (settings);
    applyConfiguration();
}

// The order matters: branches are clamped before they serve as indexes, and a slot is configured
// before its latency and activity are read, since configuring may give it a different effect.
void FxRack::applyConfiguration() noexcept
{
    forgetRestingSlots();
    legacyDistortion.configure (settings.distortion);
    legacyChorus.configure (settings.chorus);
    legacyPhaser.configure (settings.phaser);
    legacyDelay.configure (settings.delay);
    legacyReverb.configure (settings.reverb);

    settings.routing = std::clamp (settings.routing, routingLinear, routingSendReturn);
    settings.parallelMix = fx::clampOrDefault (settings.parallelMix, 0.0f, 1.0f, defaultParallelMix);
    parallelMixTarget = settings.parallelMix;
    parallelMix.setTarget (parallelMixTarget);

    for (auto& branch : settings.slotBranches)
        branch = std::clamp (branch, branchA, branchPost);

    // Repair the chain order into a permutation: a position holding an index
    // out of range or already used takes the lowest unused slot.
    std::array<bool, (size_t) fxRackSlotCount> usedSlots {};
    for (auto& entry : settings.chainOrder)
    {
        // For example, an order starting 3, 3, -1, 1 becomes 3, 0, 1, 2: the second 3 takes slot
        // 0, the -1 takes slot 1, and the valid 1 then finds its slot used and moves to 2.
        if (entry < 0 || entry >= fxRackSlotCount || usedSlots[(size_t) entry])
        {
            int32_t lowest = 0;
            // This ends inside the array: with one position per slot, fewer slots are used than
            // there are positions until the last one is filled.
            while (usedSlots[(size_t) lowest])
                ++lowest;
            entry = lowest;
        }
        usedSlots[(size_t) entry] = true;
    }

    int32_t sums[3] {};
    sendBusActive = false;
    sendBusTailKeeper = false;

    for (size_t s = 0; s < slots.size(); ++s)
    {
        auto& slot = slots[s];
        slot.configure (settings.slots[s], *exchange, (int) s);

        const auto branch = settings.slotBranches[s];
        sums[branch] += slot.latencySamples();

        if (branch == branchB)
        {
            sendBusActive = sendBusActive || slot.isActive();
            sendBusTailKeeper = sendBusTailKeeper || slot.keepsShimmerTail();
        }
    }

    latencyA = sums[branchA];
    latencyB = sums[branchB];
    latencyPost = sums[branchPost];
    // Parallel branches run side by side, so the slower one counts; in the other two routings the
    // signal passes A and B slots one after the other. With 1024 on A and 240 on B that is 1024
    // against 1264.
    latencyPrePost = settings.routing == routingParallel ? std::max (latencyA, latencyB) : latencyA + latencyB;
    latency = settings.slotsMode ? latencyPrePost + latencyPost : 0;

    settings.sendDb = fx::clampOrDefault (settings.sendDb, -60.0f, 12.0f, defaultSendDb);
    settings.returnDb = fx::clampOrDefault (settings.returnDb, -60.0f, 12.0f, defaultReturnDb);
    settings.dryDb = fx::clampOrDefault (settings.dryDb, -60.0f, 12.0f, defaultDryDb);
    sendTarget = levelGain (settings.sendDb, defaultSendDb);
    returnTarget = levelGain (settings.returnDb, defaultReturnDb);
    dryTarget = levelGain (settings.dryDb, defaultDryDb);
    sendGain.setTarget (sendTarget);
    returnGain.setTarget (returnTarget);
    dryGain.setTarget (dryTarget);
}

void FxRack::reset() noexcept
{
    forgetRestingSlots();
    // With both powers at 0 and the gain at 1, the level match stays at unity until both powers
    // have risen above its threshold.
    levelMatchInput = 0.0f;
    levelMatchOutput = 0.0f;
    levelMatchGain = 1.0f;

    legacyDistortion.reset();
    legacyChorus.reset();
    legacyPhaser.reset();
    legacyDelay.reset();
    legacyReverb.reset();

    clearBlockPeaks();
    clearHeldMeters();

    parallelMix.setCurrentAndTarget (fx::clampOrDefault (settings.parallelMix, 0.0f, 1.0f, defaultParallelMix));
    branchAlignA.restart();
    branchAlignB.restart();

    sendGain.setCurrentAndTarget (levelGain (settings.sendDb, defaultSendDb));
    returnGain.setCurrentAndTarget (levelGain (settings.returnDb, defaultReturnDb));
    dryGain.setCurrentAndTarget (levelGain (settings.dryDb, defaultDryDb));

    for (size_t s = 0; s < slots.size(); ++s)
        slots[s].reset (settings.slots[s]);
}

// Uses the targets from the last applyConfiguration, so it belongs after a configure.
void FxRack::applyLevels() noexcept
{
    parallelMix.setCurrentAndTarget (parallelMixTarget);
    sendGain.setCurrentAndTarget (sendTarget);
    returnGain.setCurrentAndTarget (returnTarget);
    dryGain.setCurrentAndTarget (dryTarget);

    for (auto& slot : slots)
        slot.applyLevels();
}

// Examines the slots once so that the samples of the block need not. Configuring, resetting or
// giving up effects in mid-block cancels the finding through forgetRestingSlots.
void FxRack::beginBlock() noexcept
{
    clearBlockPeaks();
    restingSlots = slotsAtRest();

    for (size_t s = 0; s < slots.size(); ++s)
        slotVisited[s] = ! slots[s].passesUnchanged();
    // Reads the slotVisited flags just written, so it has to follow the loop.
    planVisits();
}

// Falls back to visiting every slot until the next beginBlock. Visiting an idle slot costs only
// time, whereas skipping one that has just become active would lose its effect.
void FxRack::forgetRestingSlots() noexcept
{
    restingSlots = false;
    slotVisited.fill (true);
    planVisits();
}

// Splits the chain order into two lists without changing the order within either. Only
// processLinear and processPost use them; the other two routings walk the chain themselves and
// test slotVisited in processSlot.
void FxRack::planVisits() noexcept
{
    linearVisitCount = 0;
    postVisitCount = 0;

    for (const auto slot : settings.chainOrder)
    {
        // The range test is needed because applyConfiguration gets here, through
        // forgetRestingSlots, before it has repaired the chain order.
        if (slot < 0 || slot >= fxRackSlotCount || ! slotVisited[(size_t) slot])
            continue;

        if (settings.slotBranches[(size_t) slot] == branchPost)
            postVisits[(size_t) postVisitCount++] = (int8_t) slot;
        else
            linearVisits[(size_t) linearVisitCount++] = (int8_t) slot;
    }
}

bool FxRack::slotsAtRest() const noexcept
{
    // The other routings have sums, gains and a second meter to work on even with idle slots, and
    // a mix that is still ramping needs processLinear to advance it on every sample.
    if (! settings.slotsMode || settings.routing != routingLinear || parallelMix.isRamping())
        return false;

    for (const auto& slot : slots)
        if (! slot.passesUnchanged())
            return false;

    return true;
}

void FxRack::clearBlockPeaks() noexcept
{
    rackPeaks = {};

    for (auto& slot : slots)
        slot.peaks = {};
}

void FxRack::clearHeldMeters() noexcept
{
    for (size_t s = 0; s < (size_t) fxRackSlotCount; ++s)
    {
        heldInput[s].store (0.0f, std::memory_order_relaxed);
        heldOutput[s].store (0.0f, std::memory_order_relaxed);
        heldGainReduction[s].store (0.0f, std::memory_order_relaxed);
    }

    for (auto& held : heldRack)
        held.store (0.0f, std::memory_order_relaxed);
}

void FxRack::processSlot (int slotIndex, float& left, float& right) noexcept
{
    if (slotIndex < 0 || slotIndex >= fxRackSlotCount)
        return;

    // A slot that passes unchanged would only be left as it is.
    if (slotVisited[(size_t) slotIndex])
        visitSlot ((size_t) slotIndex, left, right);
}

void FxRack::visitSlot (size_t slot, float& left, float& right) noexcept
{
    // Branch B means a send bus only in SEND / RETURN; in the other routings the same slot
    // processes as an ordinary insert.
    const bool sendEffect = settings.routing == routingSendReturn && settings.slotBranches[slot] == branchB;
    slots[slot].process (left, right, modulation, (int) slot, sendEffect);
}

void FxRack::resetSlotProcessor (int slotIndex, int32_t typeCode) noexcept
{
    if (slotIndex >= 0 && slotIndex < fxRackSlotCount)
        slots[(size_t) slotIndex].resetProcessor (typeCode);
}

// There are four ways through: the fixed chain, silence through resting slots, sound through
// resting slots, and the full path. The input is flushed first, so the later comparison with
// exactly 0 also catches samples that were merely broken or denormal.
void FxRack::process (float& left, float& right) noexcept
{
    // A broken or denormal input sample would poison effect and level-match
    // state for good; it counts as silence.
    left = fx::flush (left);
    right = fx::flush (right);

    if (! settings.slotsMode)
    {
        legacyDistortion.process (left, right);
        legacyChorus.process (left, right);
        legacyPhaser.process (left, right);
        legacyDelay.process (left, right);
        legacyReverb.process (left, right);

        left = fx::flush (left);
        right = fx::flush (right);
        takePeak (rackPeaks[rackOutput], stereoPeak (left, right));
        return;
    }

    // Silence through slots at rest stays silence and changes no slot: only the
    // level match moves on, as it would on the full path.
    if (restingSlots && left == 0.0f && right == 0.0f)
    {
        // No peak is taken here, as takePeak would ignore a 0 anyway.
        applyLevelMatch (0.0f, 0.0f, left, right);
        left = fx::flush (left);
        right = fx::flush (right);
        return;
    }

    // Kept because the slots overwrite the sample in place and the level match compares the power
    // before and after them.
    const auto inL = left;
    const auto inR = right;

    if (restingSlots)
    {
        // Slots at rest pass every sample unchanged: what processLinear and
        // processPost leave is the input and its peak.
        takePeak (rackPeaks[mainOrBranchA], stereoPeak (left, right));
        applyLevelMatch (inL, inR, left, right);
        left = fx::flush (left);
        right = fx::flush (right);
        takePeak (rackPeaks[rackOutput], stereoPeak (left, right));
        return;
    }

    switch (settings.routing)
    {
        case routingParallel:   processParallel (left, right); break;
        case routingSendReturn: processSendReturn (left, right); break;
        default:                processLinear (left, right); break;
    }

    // POST slots run after all the others whatever their place in the chain: with slot 2 on POST
    // ahead of slot 5 on A, slot 5 still goes first.
    processPost (left, right);
    applyLevelMatch (inL, inR, left, right);

    left = fx::flush (left);
    right = fx::flush (right);
    takePeak (rackPeaks[rackOutput], stereoPeak (left, right));
}

// Looser than slotsAtRest: a switched-on effect is accepted once it has nothing left to sound. The
// answer depends on the modulation record, which therefore has to stay the same over the samples
// that are skipped.
bool FxRack::slotsRestOnSilence() const noexcept
{
    if (! settings.slotsMode || settings.routing != routingLinear || parallelMix.isRamping())
        return false;

    for (size_t s = 0; s < slots.size(); ++s)
        if (! slots[s].passesUnchanged() && ! slots[s].restsOnSilence (modulation, (int) s))
            return false;

    return true;
}

// Every test that can fail comes before the first change of state, so after false the caller can
// still run the same samples through process.
bool FxRack::processSilence (float* left, float* right, int samples) noexcept
{
    if (! settings.slotsMode)
    {
        // The fixed chain has no level match: once every effect in it rests,
        // silence passes through as silence and only their LFOs move.
        if (! (legacyDistortion.restsOnSilence() && legacyChorus.restsOnSilence() && legacyPhaser.restsOnSilence()
               && legacyDelay.restsOnSilence() && legacyReverb.restsOnSilence()))
            return false;
        legacyChorus.advanceSilence (samples);
        legacyPhaser.advanceSilence (samples);
        legacyDelay.advanceSilence (samples);
        legacyReverb.advanceSilence (samples);
        // A negative count is taken as 0, which makes the range empty.
        std::fill (left, left + std::max (samples, 0), 0.0f);
        std::fill (right, right + std::max (samples, 0), 0.0f);
        return true;
    }

    // Slots found at rest by beginBlock have nothing to advance; otherwise all the slots must
    // agree before any of them is moved.
    if (! restingSlots)
    {
        if (! slotsRestOnSilence())
            return false;

        // Each slot gives silence on every sample and takes no peak from it;
        // what the samples move in its effect moves at once.
        for (size_t s = 0; s < slots.size(); ++s)
            if (! slots[s].passesUnchanged())
                slots[s].advanceSilence (modulation, (int) s, samples);
    }

    // Each sample then takes process's silent branch: only the level match
    // moves on. Once its powers and its gain have come to rest (some 40 s
    // into silence), a silent sample changes nothing and gives 0.
    if (levelMatchRestsOnSilence())
    {
        std::fill (left, left + std::max (samples, 0), 0.0f);
        std::fill (right, right + std::max (samples, 0), 0.0f);
        return true;
    }
    for (int i = 0; i < samples; ++i)
    {
        float l = 0.0f, r = 0.0f;
        applyLevelMatch (0.0f, 0.0f, l, r);
        left[i] = fx::flush (l);
        right[i] = fx::flush (r);
    }
    return true;
}

bool FxRack::levelMatchRestsOnSilence() const noexcept
{
    // applyLevelMatch's steps on a silent sample, each leaving its state as it
    // was: the decaying powers have reached 0, and a released gain has ended
    // where its glide to 1 no longer moves it.
    const auto k = levelMatchCoefficient;
    const auto rests = [k] (float value, float target) { return fx::followTowards (value, target, k) == value; };
    // With the level match on, its gain needs no test, because applyLevelMatch holds it still
    // while the input is silent.
    return rests (levelMatchInput, 0.0f) && rests (levelMatchOutput, 0.0f)
        && (settings.levelMatch || rests (levelMatchGain, 1.0f));
}

void FxRack::processLinear (float& left, float& right) noexcept
{
    // Kept moving so that a later switch to PARALLEL A/B starts from the right mix.
    parallelMix.advance();

    for (int k = 0; k < linearVisitCount; ++k)
        visitSlot ((size_t) linearVisits[(size_t) k], left, right);

    takePeak (rackPeaks[mainOrBranchA], stereoPeak (left, right));
}

void FxRack::processParallel (float& left, float& right) noexcept
{
    // Both branches start from the same input sample, and each then sees only its own slots, in
    // chain order.
    auto aL = left, aR = right;
    auto bL = left, bR = right;

    for (const auto slot : settings.chainOrder)
    {
        if (slot < 0 || slot >= fxRackSlotCount)
            continue;

        const auto branch = settings.slotBranches[(size_t) slot];

        if (branch == branchA)
            processSlot (slot, aL, aR);
        else if (branch == branchB)
            processSlot (slot, bL, bR);
    }

    takePeak (rackPeaks[mainOrBranchA], stereoPeak (aL, aR));
    takePeak (rackPeaks[sendOrBranchB], stereoPeak (bL, bR));

    // Both branches arrive in time with the slower one.
    branchAlignA.process (aL, aR, latencyPrePost - latencyA);
    // With 1024 samples of latency on A and 240 on B, A waits 0 samples and B waits 784.
    branchAlignB.process (bL, bR, latencyPrePost - latencyB);

    // A linear crossfade: 0 is branch A alone, 1 is branch B alone, and two equal branches add up
    // to the same signal at any mix.
    const auto t = std::clamp (parallelMix.advance(), 0.0f, 1.0f);
    left = fx::flush ((1.0f - t) * aL + t * bL);
    right = fx::flush ((1.0f - t) * aR + t * bR);
}

// The A slots work on the main path first, and the send is tapped after them, so the bus carries
// their sound too.
void FxRack::processSendReturn (float& left, float& right) noexcept
{
    for (const auto slot : settings.chainOrder)
        if (settings.slotBranches[(size_t) slot] == branchA)
            processSlot (slot, left, right);

    // All three gains advance on every sample, even when the bus is not fed or not heard, so their
    // glides finish on time.
    const auto send = sendGain.advance();
    const auto ret = returnGain.advance();
    const auto dry = dryGain.advance();

    // A switched-off shimmer that keeps its tail rings on without new input.
    const bool feedBus = sendBusActive || ! sendBusTailKeeper;
    auto busL = feedBus ? send * left : 0.0f;
    auto busR = feedBus ? send * right : 0.0f;

    for (const auto slot : settings.chainOrder)
        if (settings.slotBranches[(size_t) slot] == branchB)
            processSlot (slot, busL, busR);

    // With no active B slot and no kept tail, the bus carries just a copy of the send signal,
    // which must not be added to the dry path.
    const bool returnLive = sendBusActive || sendBusTailKeeper;

    // The bus has passed the B slots and lags by their latency, so the main path waits as long
    // before the two are summed.
    branchAlignA.process (left, right, latencyB);

    takePeak (rackPeaks[mainOrBranchA], stereoPeak (left, right));
    takePeak (rackPeaks[sendOrBranchB], stereoPeak (busL, busR));

    left = fx::flush (left * dry + (returnLive ? busL * ret : 0.0f));
    right = fx::flush (right * dry + (returnLive ? busR * ret : 0.0f));

    parallelMix.advance();
}

void FxRack::processPost (float& left, float& right) noexcept
{
    for (int k = 0; k < postVisitCount; ++k)
        visitSlot ((size_t) postVisits[(size_t) k], left, right);
}

// Follows the mean power on both sides of the slots and steers the gain towards the square root of
// their ratio.
void FxRack::applyLevelMatch (float inL, float inR, float& left, float& right) noexcept
{
    const auto k = levelMatchCoefficient;
    const auto inputPower = 0.5f * (inL * inL + inR * inR);
    // Measured before the gain is applied, so the gain does not feed back into its own
    // measurement.
    const auto outputPower = 0.5f * (left * left + right * right);

    // Flushed like any smoothing state: silence must not leave them subnormal,
    // and an overflowing sample must not leave them broken for good.
    levelMatchInput = fx::followTowards (levelMatchInput, inputPower, k);
    levelMatchOutput = fx::followTowards (levelMatchOutput, outputPower, k);

    if (! settings.levelMatch)
    {
        // Switched off, the gain glides back to 1 rather than jumping, which would click.
        levelMatchGain = fx::followTowards (levelMatchGain, 1.0f, k);
    }
    else if (inputPower > 1.0e-8f && levelMatchInput > 1.0e-6f && levelMatchOutput > 1.0e-6f)
    {
        // An input power of 0.04 against an output power of 0.16 asks for a gain of 0.5. The
        // limits of 0.25 and 4 are about 12 dB either way. In quiet passages the gain holds its
        // last value, because a ratio of two tiny powers would swing wildly.
        const auto wanted = std::clamp (std::sqrt (levelMatchInput / levelMatchOutput), 0.25f, 4.0f);
        levelMatchGain += (wanted - levelMatchGain) * k;
    }

    left *= levelMatchGain;
    right *= levelMatchGain;
}

// Runs after the samples of a block and before the next beginBlock clears their peaks.
void FxRack::updateMeters (int numSamples) noexcept
{
    const auto m = (double) std::max (1, numSamples);
    // The decay depends on the block length, so meters fall at the same speed for any block size:
    // 480 samples at 48 kHz give a factor of about 0.972 here and 0.983 for gain reduction.
    const auto levelDecay = (float) std::exp (-m / (0.35 * sampleRate));
    const auto reductionDecay = (float) std::exp (-m / (0.6 * sampleRate));

    decayHeld (heldRack[rackOutput], levelDecay, rackPeaks[rackOutput]);

    // The legacy chain has no slots and no branches: those meters keep the
    // last values the slots showed.
    if (! settings.slotsMode)
        return;

    decayHeld (heldRack[mainOrBranchA], levelDecay, rackPeaks[mainOrBranchA]);
    decayHeld (heldRack[sendOrBranchB], levelDecay, rackPeaks[sendOrBranchB]);

    for (size_t s = 0; s < slots.size(); ++s)
    {
        decayHeld (heldInput[s], levelDecay, slots[s].peaks.input);
        decayHeld (heldOutput[s], levelDecay, slots[s].peaks.output);
        decayHeld (heldGainReduction[s], reductionDecay, slots[s].peaks.gainReduction);
    }
}

FxMeterSnapshot FxRack::readMeters() const noexcept
{
    FxMeterSnapshot snapshot;
    readMeters (snapshot);
    return snapshot;
}

void FxRack::readMeters (FxMeterSnapshot& snapshot) const noexcept
{
    for (size_t s = 0; s < (size_t) fxRackSlotCount; ++s)
    {
        const auto reduction = heldGainReduction[s].load (std::memory_order_relaxed);
        // Gain reduction is held in dB already and is not converted; the comparison turns anything
        // not above 0, including a broken value, into 0.
        snapshot.entries[s] = { levelToDb (heldInput[s].load (std::memory_order_relaxed)),
                                levelToDb (heldOutput[s].load (std::memory_order_relaxed)),
                                reduction > 0.0f ? reduction : 0.0f };
    }

    auto& rack = snapshot.entries[(size_t) FxMeterSnapshot::rackEntry];
    for (size_t v = 0; v < rack.size(); ++v)
        rack[v] = levelToDb (heldRack[v].load (std::memory_order_relaxed));
}

// Works on settings that may not have been clamped yet, hence the test of the type's range.
bool FxRack::canRingOut (const FxRackSettings& s) noexcept
{
    if (! s.slotsMode)
        return s.distortion.enabled || s.chorus.enabled || s.phaser.enabled || s.delay.enabled || s.reverb.enabled;

    for (const auto& slot : s.slots)
        if (slot.enabled && slot.type > fx::emptyType && slot.type < fx::typeCodeCount)
            return true;

    return false;
}

void FxRack::releaseHolds (FxRackSettings& s) noexcept
{
    // A slot stores a settings block for each extended type, so the holds are released in all
    // three whichever type the slot is playing.
    for (auto& slot : s.slots)
    {
        slot.extended[fx::extendedIndex (fx::spaceReverbType)].params[6] = 0.0f;     // FREEZE
        slot.extended[fx::extendedIndex (fx::granularGlitchType)].params[5] = 0.0f;  // HOLD
        slot.extended[fx::extendedIndex (fx::spectralFormantType)].params[0] = 0.0f; // HOLD
    }
}
} // namespace orvel
