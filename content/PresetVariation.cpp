/*
 * Computes a seeded variation of the current sound and applies it to the parameters.
 * applyControlledVariation() snapshots the catalogue into candidates, makeControlledVariation()
 * filters them by id, group and section lock and draws new values from one random sequence, and
 * the changes are then written back between two undo transaction marks. Because the sequence is
 * shared by all candidates, their order and the number of draws each one takes are part of what a
 * seed means.
 */
#include "content/PresetVariation.h"

#include "content/OrvelPresetManager.h"
#include "content/PresetFormat.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
bool startsWith (const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can only match at the very start, so the rest of the
    // text is not scanned.
    return text.rfind (prefix, 0) == 0;
}

bool endsWith (const std::string& text, const std::string& suffix)
{
    // The length test must come first: with a longer suffix the unsigned subtraction would wrap
    // round.
    return text.size() >= suffix.size() && text.compare (text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains (const std::string& text, const char* part)
{
    return text.find (part) != std::string::npos;
}

bool startsWithAny (const std::string& text, std::initializer_list<const char*> prefixes)
{
    for (const auto* prefix : prefixes)
        if (startsWith (text, prefix))
            return true;
    return false;
}

bool containsAny (const std::string& text, std::initializer_list<const char*> parts)
{
    for (const auto* part : parts)
        if (contains (text, part))
            return true;
    return false;
}

bool isOneOf (const std::string& text, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (text == name)
            return true;
    return false;
}

// The switch-like parameters whose every position is a sound of its own.
bool isVariableChoice (const std::string& id)
{
    if (isOneOf (id, { "subWaveform", "noiseType", "noiseExtension", "fm4Algorithm" }))
        return true;
    // Both the prefix and one of the parts are needed: "osc1WarpMode" qualifies, while
    // "lfo1WarpMode" does not.
    if (startsWith (id, "osc") && containsAny (id, { "WarpMode", "Engine", "SourceShape" }))
        return true;
    if (startsWith (id, "lfo") && contains (id, "Wave"))
        return true;
    return startsWith (id, "filter") && containsAny (id, { "Model", "Response", "Slope", "DriveStyle", "Type" });
}

// Selectors that the layout stores as whole-number floats, so the discrete flag
// does not reveal them: route target codes ("mod1SynthTargetV2", "mod1FxTargetCode",
// "mod1FxTargetWide", ...), effect type codes ("fxSlot1TypeCode") and MIDI
// controller numbers ("fxSlot1HoldCc", "macro1CC"). A random value would re-route
// a modulation, swap an effect or move a controller assignment.
bool isSelectorCode (const std::string& id)
{
    return containsAny (id, { "CC", "Target" }) || endsWith (id, "Code") || endsWith (id, "Cc");
}

// One xorshift32 step; the state never reaches 0 from a non-zero seed.
struct Draws
{
    // The whole random state; it must start non-zero, because a zero would stay zero for ever.
    uint32_t x;

    uint32_t next() noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // 0..1; the largest states round up to exactly 1.
    static float fraction (uint32_t value) noexcept { return (float) value * 2.3283064365386963e-10f; }
};
} // namespace

bool isVariationCandidate (const VariationCandidate& candidate)
{
    const auto& id = candidate.parameterId;
    // With fewer than two steps there is no other position to move to.
    if (candidate.discrete && (candidate.steps < 2 || ! isVariableChoice (id)))
        return false;
    if (! std::isfinite (candidate.value) || id.empty())
        return false;
    if (isOneOf (id, { "masterGain", "qualityMode", "performanceTempoBpm" }) || isSelectorCode (id))
        return false;
    // Only the section that is never varied is refused here; the user's locks are applied later,
    // in makeControlledVariation().
    return variationLockGroup (candidate.group, id) != variationSectionNever;
}

int variationLockGroup (const std::string& group, const std::string& id)
{
    // The group label decides first, and the id is consulted only when no label matches. The space
    // in prefixes such as "OSC " is part of the match.
    if (startsWith (group, "OSC ") || isOneOf (group, { "Unison", "Sub / Noise", "Cross Mod", "Dodeze Dazo" }))
        return variationSectionOscillators;
    if (startsWith (group, "Filter"))
        return variationSectionFilters;
    if (group == "Modulation Matrix" || startsWithAny (group, { "LFO ", "ENV ", "MSEG " }))
        return variationSectionModulation;
    if (startsWith (group, "FX"))
        return variationSectionEffects;
    if (startsWith (group, "Performance"))
        return variationSectionPerformance;
    if (isOneOf (group, { "Amp", "Voice" }))
        return variationSectionVoice;

    // Fallback for unknown labels. Oscillator and voice ids have no rule here, so with an unknown
    // label they end in the section that is never varied.
    if (startsWith (id, "fx"))
        return variationSectionEffects;
    if (startsWithAny (id, { "mod", "lfo", "env", "mseg" }))
        return variationSectionModulation;
    if (startsWith (id, "filter"))
        return variationSectionFilters;
    if (startsWithAny (id, { "arp", "seq", "chord" }))
        return variationSectionPerformance;
    return variationSectionNever;
}

std::vector<VariationChange> makeControlledVariation (const std::vector<VariationCandidate>& candidates,
                                                      const VariationOptions& options)
{
    std::vector<VariationChange> changes;

    // Not finite counts as 0, so neither NaN nor infinity can reach a parameter.
    const auto amount = std::isfinite (options.amount) ? std::clamp (options.amount, 0.0f, 1.0f) : 0.0f;
    if (amount <= 0.0f)
        return changes;

    changes.reserve (candidates.size());
    // Seed 0 is replaced because it would make every draw 0.
    Draws draws { options.seed != 0 ? options.seed : 0x9E3779B9u };

    for (const auto& candidate : candidates)
    {
        // Candidates skipped here or by the lock test below take no draw. Locking a section
        // therefore shifts the draws of the parameters after it, and the same seed gives them
        // other values.
        if (! isVariationCandidate (candidate))
            continue;
        const auto section = variationLockGroup (candidate.group, candidate.parameterId);
        if (section < 0 || section >= (int) options.sectionLocks.size() || options.sectionLocks[(size_t) section])
            continue;

        const auto v = std::clamp (candidate.value, 0.0f, 1.0f);
        // This first draw has two uses: for a continuous parameter under randomize it is the
        // target value, otherwise it is the chance of being changed at all.
        const auto r = Draws::fraction (draws.next());
        float newValue = v;

        if (candidate.discrete)
        {
            // At amount 0.25 about a quarter of the switches go on; at amount 1 all do, since r is
            // never above 1.
            if (r > amount)
                continue;

            // n is the highest step index and k the current one: 5 steps give n = 4, and a value
            // of 0.5 gives k = 2.
            const auto n = std::max (1, candidate.steps - 1);
            const auto k = (int) std::round (v * (float) n);
            const auto d = draws.next();
            int step;
            if (options.randomize)
            {
                // A uniform choice among the n steps other than the current one.
                const auto q = (int) (d % (uint32_t) n);
                // Skips over the current step: with n = 4 and k = 2, the draws 0, 1, 2, 3 become
                // steps 0, 1, 3, 4.
                step = q < k ? q : q + 1;
            }
            else
            {
                // Mutate moves to a neighbour, and the lowest bit of the draw picks the direction.
                // At either end the clamp may leave the step where it was, and the difference test
                // below then drops the change.
                step = std::clamp ((d & 1u) != 0 ? k + 1 : k - 1, 0, n);
            }
            newValue = (float) step / (float) n;
        }
        else if (options.randomize)
        {
            // Moves the value towards the target by the amount: from 0.2 towards 0.8 at amount 0.5
            // gives 0.5. At amount 1 the old value has no influence.
            newValue = v + amount * (r - v);
        }
        else
        {
            if (r > amount)
                continue;
            const auto u = Draws::fraction (draws.next());
            // The offset spans plus or minus 0.22 times the amount, so at amount 0.5 a value moves
            // by at most 0.11.
            newValue = v + amount * 0.22f * (2.0f * u - 1.0f);
        }

        newValue = std::clamp (newValue, 0.0f, 1.0f);
        // Differences below one millionth are not reported, so the list holds only real changes
        // and may be empty.
        if (std::abs (newValue - v) >= 1.0e-6f)
            changes.push_back ({ candidate.catalogueIndex, newValue });
    }
    return changes;
}
} // namespace orvel

//==============================================================================
int OrvelPresetManager::applyControlledVariation (uint32_t seed, float amountPercent, bool randomize,
                                                  const std::array<bool, 6>& sectionLocks)
{
    std::vector<orvel::VariationCandidate> candidates;
    candidates.reserve (catalogue.size());
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& entry = catalogue[i];
        auto* parameter = catalogueParameter (i);
        if (parameter == nullptr || ! isPresetParameter (entry.id))
            continue;
        // Stores the catalogue position i, not the position in this list, because skipped entries
        // make the two differ.
        candidates.push_back ({ (uint64_t) i, entry.id.toStdString(), entry.group.toStdString(),
                                parameter->getValue(), entry.discrete, (int32_t) entry.steps });
    }

    const auto amount = std::isfinite (amountPercent) ? juce::jlimit (0.0f, 100.0f, amountPercent) / 100.0f : 0.0f;
    const auto changes = orvel::makeControlledVariation (candidates, { seed, amount, randomize, sectionLocks });
    // Wavetables follow the oscillator lock, which is index 0, and need the callback to be set.
    const bool wavetablesTakePart = amount > 0.0f && ! sectionLocks[0] && randomizeWavetables != nullptr;

    // Leaves before any undo transaction is begun, so a run without effect adds no undo step.
    if (changes.empty() && ! wavetablesTakePart)
    {
        status = "Controlled mutation made no changes.";
        return 0;
    }

    // Flushing before the new transaction keeps values set earlier out of this undo step; the
    // second flush, after the changes, belongs inside it.
    flushParametersIntoTree();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (randomize ? "Controlled Random" : "Controlled Mutate");

    // The callback gets the same seed and the amount as a fraction, not a percentage. Its result
    // is only a count for the status text and return value, held to 0..4.
    const int wavetableCount = wavetablesTakePart ? juce::jlimit (0, 4, randomizeWavetables (seed, amount, randomize)) : 0;

    int parameterCount = 0;
    for (const auto& change : changes)
    {
        if (change.catalogueIndex >= (uint64_t) catalogue.size())
            continue;
        // A parameter held by a state lock stays as it is but still counts.
        setParameterValue (catalogue[(size_t) change.catalogueIndex].id, change.value);
        ++parameterCount;
    }

    flushParametersIntoTree();
    if (onStateLoaded)
        onStateLoaded();
    // Closes the step, so that the user's next edit is not merged into this one.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    status = juce::String (randomize ? "Randomized " : "Mutated ") + juce::String (parameterCount) + " sound controls and "
           + juce::String (wavetableCount) + " wavetable selections (seed " + juce::String ((juce::uint64) seed) + ").";
    return parameterCount + wavetableCount;
}
