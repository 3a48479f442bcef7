/*
 * Checks seeded variation of a sound at two levels. The plain tests hand candidate lists or single
 * candidates to the free functions and inspect the returned changes, which are never applied to
 * anything. The fixture tests build a processor, then either derive candidates from its catalogue
 * or let the preset manager apply a variation, and look at parameter values, status text,
 * wavetable ids and undo history. A result depends on the sound, seed, amount, mode and locks
 * together, so runs that share all of these are compared without any tolerance.
 */
#include "PresetTestSupport.h"

#include "content/PresetVariation.h"

#include <cmath>
#include <limits>
#include <map>

using namespace orvel::test;
using orvel::VariationCandidate;
using orvel::VariationChange;
using orvel::VariationOptions;

namespace
{
// A few parameters of every kind: continuous controls in three sections, choices
// that may be re-rolled, a switch that may not, and a choice with one position.
std::vector<VariationCandidate> smallSound()
{
    // Each catalogue index equals the position in this list, and the tests look candidates up as
    // sound[index], so a new entry has to keep the two in step. Eight of the ten are eligible: all
    // except 4 and 7. Order matters too, because candidates draw from one random sequence in turn.
    std::vector<VariationCandidate> list {
        { 0, "osc1WarpAmount", "OSC 1", 0.25f, false, 0 },
        { 1, "osc1WarpMode", "OSC 1", 0.4f, true, 6 },
        { 2, "filterCutoffHz", "Filter 1", 0.5f, false, 0 },
        { 3, "filter1Model", "Filter 1", 1.0f, true, 4 },
        { 4, "filter1StereoEnabled", "Filter 1", 1.0f, true, 2 },
        { 5, "lfo1RateHz", "LFO 1", 0.75f, false, 0 },
        { 6, "lfo1Wave", "LFO 1", 0.0f, true, 4 },
        { 7, "noiseType", "Sub / Noise", 0.5f, true, 1 },
        { 8, "fxSlot1Mix", "FX / Slot Rack", 0.1f, false, 0 },
        { 9, "attackMs", "Amp", 0.9f, false, 0 },
    };
    return list;
}

// Keys the changes by catalogue index for lookup. A repeated index would collapse into one entry
// with the last value, so the size of the map counts distinct controls.
std::map<uint64_t, float> asMap (const std::vector<VariationChange>& changes)
{
    std::map<uint64_t, float> map;
    for (const auto& change : changes)
        map[change.catalogueIndex] = change.value;
    return map;
}

// Omitted locks are value-initialised to false, which leaves all six sections open.
VariationOptions options (uint32_t seed, float amount, bool randomize, std::array<bool, 6> locks = {})
{
    return { seed, amount, randomize, locks };
}

// Compares order, indices and exact float values. A tolerance would hide a generator that only
// nearly reproduces its result.
bool sameChanges (const std::vector<VariationChange>& a, const std::vector<VariationChange>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].catalogueIndex != b[i].catalogueIndex || a[i].value != b[i].value)
            return false;
    return true;
}
} // namespace

// A known group decides the section; the id is consulted for groups such as "Other". Thus "Voice"
// with "fxLike" gives 5 although the id begins with fx, while "Other" with "fxSendDb" gives 3.
TEST (ControlledVariation, LockGroupsFollowGroupThenIdRules)
{
    struct Case
    {
        const char* group;
        const char* id;
        // Sections 0 to 5 match the positions in the six-element lock array. Section 6 has no lock
        // and collects whatever is not varied.
        int section;
    };
    const Case cases[] {
        { "OSC 3", "osc3Gain", 0 },          { "Unison", "unisonVoices", 0 },     { "Sub / Noise", "noiseGain", 0 },
        { "Cross Mod", "fm4Index", 0 },       { "Dodeze Dazo", "vectorX", 0 },     { "Filter Routing", "filterBalance", 1 },
        { "Filter 2", "filter2CutoffHz", 1 }, { "Modulation Matrix", "mod3Amount", 2 }, { "MSEG 1", "mseg1Point2", 2 },
        { "ENV 2", "env2AttackMs", 2 },       { "FX / Delay", "fxDelayMix", 3 },   { "Performance / Macros", "macro1", 4 },
        { "Amp", "attackMs", 5 },             { "Voice", "glideMs", 5 },           { "Other", "fxSendDb", 3 },
        { "Other", "modWheel", 2 },           { "Other", "filterX", 1 },           { "Other", "seqLength", 4 },
        { "Other", "chordMode", 4 },          { "Doduv ERE / Vareza", "soundDnaMass", 6 }, { "Master", "masterGain", 6 },
        { "Output / Finish", "finishDrive", 6 }, { "Engine", "qualityMode", 6 }, { "Other", "sceneCustom1Target", 6 },
        // Group rules come first and compare case-sensitively.
        { "Voice", "fxLike", 5 },             { "osc 1", "osc1Gain", 6 },          { "", "", 6 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orvel::variationLockGroup (c.group, c.id), c.section) << c.group << " / " << c.id;
}

// The rows change one property at a time where they can: subWaveform passes with two positions and
// fails with one, and filterCutoffHz passes at 0.5 and fails at NaN.
TEST (ControlledVariation, EligibilityKeepsSwitchesSelectorsAndFixedControlsOut)
{
    struct Case
    {
        const char* id;
        const char* group;
        bool discrete;
        int steps;
        float value;
        bool eligible;
    };
    // A candidate whose current value is NaN offers no usable starting point, so it is expected to
    // be ineligible even with a good id and group.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { "filterCutoffHz", "Filter 1", false, 0, 0.5f, true },
        { "osc2Engine", "OSC 2", true, 5, 0.0f, true },
        { "lfo3WaveExtension", "LFO 3", true, 3, 0.0f, true },
        { "filter2ResponseV2", "Filter 2", true, 10, 0.0f, true },
        { "subWaveform", "Sub / Noise", true, 2, 0.0f, true },
        { "subWaveform", "Sub / Noise", true, 1, 0.0f, false },        // fewer than two positions
        { "osc1Enabled", "OSC 1", true, 2, 1.0f, false },              // a switch
        { "mod1Source", "Modulation Matrix", true, 34, 0.0f, false },  // a selector choice
        { "filterCutoffHz", "Filter 1", false, 0, nan, false },
        { "masterGain", "Voice", false, 0, 0.5f, false },
        { "qualityMode", "Voice", false, 0, 0.5f, false },
        { "performanceTempoBpm", "Performance / Clock", false, 0, 0.5f, false },
        { "macro1CC", "Performance / Macros", false, 0, 0.5f, false },
        { "mod1SynthTargetCode", "Modulation Matrix", false, 0, 0.5f, false },
        { "mod1SynthTargetWide", "Modulation Matrix", false, 0, 0.5f, false },
        // Selector codes that the layout stores as whole-number floats.
        { "mod7SynthTargetV2", "Modulation Matrix", false, 0, 0.5f, false },
        { "mod7FxTargetCode", "Modulation Matrix", false, 0, 0.5f, false },
        { "mod7FxTargetWide", "Modulation Matrix", false, 0, 0.5f, false },
        { "fxSlot12TypeCode", "FX / Slot Rack", false, 0, 0.5f, false },
        { "fxSlot12HoldCc", "FX / Slot Rack", false, 0, 0.5f, false },
        { "", "Filter 1", false, 0, 0.5f, false },
        { "finishDrive", "Output / Finish", false, 0, 0.5f, false },   // section never varied
    };
    // The candidate's fields come in another order than those of Case: index, id, group, value,
    // discrete, steps. The index is fixed at 0 because only eligibility is asked for.
    for (const auto& c : cases)
        EXPECT_EQ (orvel::isVariationCandidate ({ 0, c.id, c.group, c.value, c.discrete, c.steps }), c.eligible) << c.id;
}

TEST (ControlledVariation, DrawsFollowXorshiftAndAreReproducible)
{
    const auto sound = smallSound();

    // Seed 1: the first xorshift32 state is 270369; at full amount Random puts the
    // first continuous control exactly on that drawn point.
    const auto full = orvel::makeControlledVariation (sound, options (1, 1.0f, true));
    // Stops here on an empty result, since the next lines read element 0.
    ASSERT_FALSE (full.empty());
    EXPECT_EQ (full[0].catalogueIndex, 0u);
    // Dividing the 32-bit state by 2^32 maps it to 0..1: 270369 / 4294967296 is about 0.000063.
    // The tolerance is far below that value, so a result of plain 0 would fail.
    EXPECT_NEAR (full[0].value, 270369.0f * std::ldexp (1.0f, -32), 1.0e-7f);

    for (const bool randomize : { true, false })
    {
        const auto first = orvel::makeControlledVariation (sound, options (1337, 0.6f, randomize));
        EXPECT_FALSE (first.empty());
        EXPECT_TRUE (sameChanges (first, orvel::makeControlledVariation (sound, options (1337, 0.6f, randomize))));
        // A neighbouring seed has to give another result, otherwise the equality above could be
        // met by a generator that ignores its seed.
        EXPECT_FALSE (sameChanges (first, orvel::makeControlledVariation (sound, options (1338, 0.6f, randomize))));
        // Zero is a fixed point of xorshift: every later state would be zero as well. Seed 0 is
        // therefore expected to act exactly like the non-zero constant.
        EXPECT_TRUE (sameChanges (orvel::makeControlledVariation (sound, options (0, 0.6f, randomize)),
                                  orvel::makeControlledVariation (sound, options (0x9E3779B9u, 0.6f, randomize))));
    }
}

// Fifty seeds are tried because a choice that may land on its old step would only do so now and
// then.
TEST (ControlledVariation, FullRandomMovesEveryEligibleControlAndRerollsEveryChoice)
{
    const auto sound = smallSound();
    for (uint32_t seed = 1; seed <= 50; ++seed)
    {
        const auto changes = asMap (orvel::makeControlledVariation (sound, options (seed, 1.0f, true)));
        // Every eligible choice lands on another step; the switch and the one-position choice stay.
        for (const auto index : { 1u, 3u, 6u })
        {
            // Asserted rather than expected, because changes.at below throws when the index is
            // absent.
            ASSERT_EQ (changes.count (index), 1u) << seed;
            // Holds the number of intervals, one less than the number of positions. With 6
            // positions the value 0.4 is step 0.4 * 5 = 2, so the new value has to be a multiple
            // of 0.2 other than 0.4.
            const auto steps = sound[index].steps - 1;
            const auto step = changes.at (index) * (float) steps;
            EXPECT_NEAR (step, std::round (step), 1.0e-5f);
            EXPECT_NE (std::lround (step), std::lround (sound[index].value * (float) steps));
        }
        EXPECT_EQ (changes.count (4), 0u);
        EXPECT_EQ (changes.count (7), 0u);
        // Continuous controls land on their random points: all different, inside 0..1.
        EXPECT_EQ (changes.size(), 8u);
        for (const auto& [index, value] : changes)
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << index;
    }
}

// Mutate moves relative to the current value, unlike Random at full amount, which replaces it.
// Continuous moves are bounded by the amount, while a choice that moves goes exactly one step
// whatever the amount.
TEST (ControlledVariation, MutateStaysCloseAndStepsByOne)
{
    const auto sound = smallSound();
    const float amount = 0.7f;
    int choiceMoves = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        for (const auto& [index, value] : asMap (orvel::makeControlledVariation (sound, options (seed, amount, false))))
        {
            const auto& candidate = sound[(size_t) index];
            if (candidate.discrete)
            {
                const auto n = (float) (candidate.steps - 1);
                // osc1WarpMode sits on step 2 of 0..5, so only 1 and 3 pass, which are the values
                // 0.2 and 0.6. A choice that did not move is absent from the changes and never
                // gets here.
                EXPECT_NEAR (std::abs (value * n - candidate.value * n), 1.0f, 1.0e-4f) << candidate.parameterId;
                ++choiceMoves;
            }
            else
            {
                // At amount 0.7 the reach is 0.22 * 0.7 = 0.154, so lfo1RateHz at 0.75 stays
                // between 0.596 and 0.904. The small extra term allows for float rounding.
                EXPECT_LE (std::abs (value - candidate.value), 0.22f * amount + 1.0e-6f) << candidate.parameterId;
            }
        }
    }
    // Without a single choice move over all seeds, the one-step check above would have passed
    // without testing anything.
    EXPECT_GT (choiceMoves, 0);

    // A choice at its last step that is pushed further up is no change.
    const std::vector<VariationCandidate> atTop { { 0, "filter1Model", "Filter 1", 1.0f, true, 4 } };
    // Step 3 of 0..3 can only go down to step 2, hence 2/3. Seeds that push upwards return an
    // empty list, and the inner loop then has nothing to check.
    for (uint32_t seed = 1; seed <= 100; ++seed)
        for (const auto& change : orvel::makeControlledVariation (atTop, options (seed, 1.0f, false)))
            EXPECT_FLOAT_EQ (change.value, 2.0f / 3.0f);
}

// The same seed is run with and without the oscillator lock, so any difference in the filter
// section comes from the lock alone.
TEST (ControlledVariation, LocksKeepTheirSectionAndShiftLaterDraws)
{
    const auto sound = smallSound();
    const auto open = asMap (orvel::makeControlledVariation (sound, options (99, 1.0f, true)));
    // The array is indexed by section, so the first flag covers section 0, which takes in the sub
    // and noise controls as well as the oscillators.
    const auto lockedOsc = asMap (orvel::makeControlledVariation (sound, options (99, 1.0f, true, { true, false, false, false, false, false })));

    EXPECT_EQ (lockedOsc.count (0), 0u);
    EXPECT_EQ (lockedOsc.count (1), 0u);
    EXPECT_EQ (lockedOsc.count (2), 1u);
    // With candidates 0 and 1 skipped, the cutoff takes draws from the start of the sequence.
    // Changing a lock therefore changes the unlocked controls too, even for the same seed.
    EXPECT_NE (lockedOsc.at (2), open.at (2)); // the locked section consumed no draws

    const auto allLocked = orvel::makeControlledVariation (sound, options (99, 1.0f, true, { true, true, true, true, true, true }));
    EXPECT_TRUE (allLocked.empty());
}

TEST (ControlledVariation, AmountOutsideRangeOrNotFiniteIsClampedOrZero)
{
    const auto sound = smallSound();
    for (const bool randomize : { true, false })
    {
        // Infinity belongs with the zero cases: a non-finite amount means no variation, not full
        // strength. Only finite amounts above the range are clamped, as 7 is to 1 below.
        for (const float amount : { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity() })
            EXPECT_TRUE (orvel::makeControlledVariation (sound, options (5, amount, randomize)).empty()) << amount;

        EXPECT_TRUE (sameChanges (orvel::makeControlledVariation (sound, options (5, 7.0f, randomize)),
                                  orvel::makeControlledVariation (sound, options (5, 1.0f, randomize))));
    }
}

//==============================================================================
namespace
{
using PresetVariation = PresetFolderTest;

// Turns the live layout into candidates with normalised values. The index stored is the catalogue
// position, not the position in the returned list; the two drift apart once an entry without a
// parameter is skipped, so a change has to be looked up in the catalogue.
std::vector<VariationCandidate> candidatesFromLayout (OrvelAudioProcessor& processor)
{
    const auto& catalogue = processor.presetManager->catalogue;
    std::vector<VariationCandidate> candidates;
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& entry = catalogue[i];
        if (auto* parameter = processor.parameterState.getParameter (entry.id))
            candidates.push_back ({ i, entry.id.toStdString(), entry.group.toStdString(), parameter->getValue(), entry.discrete, entry.steps });
    }
    return candidates;
}

// Routing targets, effect types, controller numbers and the fixed controls.
bool mustNeverVary (const juce::String& id)
{
    // The comparison is case-sensitive, so "HoldCc" and "CC" are separate entries. "FxTarget" does
    // not cover "FxTargetCode" either, because only the end of the id is compared.
    for (const auto* suffix : { "SynthTargetV2", "SynthTargetCode", "SynthTargetWide", "FxTargetCode", "FxTargetWide",
                                "FxTarget", "TypeCode", "HoldCc", "CC" })
        if (id.endsWith (suffix))
            return true;
    return id == "masterGain" || id == "qualityMode" || id == "performanceTempoBpm" || id.startsWith ("midi") || id.startsWith ("mpe");
}

// Reads the four selections from the state tree, as they are properties there and not parameters.
// A property that is not set reads as an empty string.
std::array<juce::String, 4> wavetableIds (OrvelAudioProcessor& processor)
{
    std::array<juce::String, 4> ids;
    for (size_t i = 0; i < 4; ++i)
        ids[i] = processor.parameterState.state.getProperty (orvel::presets::wavetableIdProperties[i]).toString();
    return ids;
}
} // namespace

TEST_F (PresetVariation, RealLayoutNeverOffersSelectorsOrFixedControls)
{
    OrvelAudioProcessor processor;
    const auto candidates = candidatesFromLayout (processor);

    // Counts matching parameters, not distinct suffixes. The total has to exceed 80, so renaming
    // the ids in the layout cannot quietly empty this test.
    int selectorFamilies = 0;
    for (const auto& candidate : candidates)
    {
        const auto id = juce::String (candidate.parameterId);
        if (mustNeverVary (id))
        {
            ++selectorFamilies;
            EXPECT_FALSE (orvel::isVariationCandidate (candidate)) << candidate.parameterId;
        }
    }
    EXPECT_GT (selectorFamilies, 5 * 16); // the families exist in the layout under these names

    // Even at full strength nothing outside the rules moves.
    for (const bool randomize : { true, false })
        for (const auto& change : orvel::makeControlledVariation (candidates, options (4242, 1.0f, randomize)))
            EXPECT_FALSE (mustNeverVary (processor.presetManager->catalogue[(size_t) change.catalogueIndex].id))
                << processor.presetManager->catalogue[(size_t) change.catalogueIndex].id;
}

// The manager takes its amount in percent, and negative or non-finite percentages have to end as
// no change at all, including no empty undo step.
TEST_F (PresetVariation, AmountZeroOrNotFiniteChangesNothingAndMakesNoUndoStep)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    int wavetableCalls = 0;
    // Stands in for the wavetable randomiser and reports one selection changed. If it were called
    // at zero amount, both the returned count and the call counter would show it.
    manager.randomizeWavetables = [&] (uint32_t, float, bool) {
        ++wavetableCalls;
        return 1;
    };
    const auto before = soundFingerprint (processor);

    for (const bool randomize : { true, false })
    {
        for (const float amount : { 0.0f, -20.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            EXPECT_EQ (manager.applyControlledVariation (7, amount, randomize, {}), 0);
            EXPECT_EQ (manager.getStatusText(), "Controlled mutation made no changes.");
        }
    }
    EXPECT_EQ (wavetableCalls, 0);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (soundFingerprint (processor), before);
}

// Order matters here: the undo has to restore the starting sound before the second run, because
// variation starts from the current values and would otherwise not repeat.
TEST_F (PresetVariation, RandomIsOneNamedUndoStepThatReproducesForItsSeed)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    std::vector<std::tuple<uint32_t, float, bool>> wavetableCalls;
    manager.randomizeWavetables = [&] (uint32_t seed, float amount, bool randomize) {
        wavetableCalls.emplace_back (seed, amount, randomize);
        // Going through the processor's undo manager puts this change in the same transaction as
        // the parameters, which is what lets a single undo take both back.
        processor.parameterState.state.setProperty ("oscBWavetableId", "user:Glass.wav", &processor.undoManager);
        return 1;
    };
    const auto identity = manager.getCurrentIdentity();
    const auto before = soundFingerprint (processor);

    // The largest 32-bit seed shows that it reaches the status text unsigned; as a signed number
    // it would print as -1.
    const auto count = manager.applyControlledVariation (4294967295u, 50.0f, true, {});
    // The count includes the one wavetable selection reported by the callback, so more than 1
    // means that at least one parameter moved as well.
    ASSERT_GT (count, 1);
    EXPECT_EQ (manager.getStatusText(), "Randomized " + juce::String (count - 1)
                                            + " sound controls and 1 wavetable selections (seed 4294967295).");
    ASSERT_EQ (wavetableCalls.size(), 1u);
    // 50 percent arrives as the fraction 0.5, which a float holds exactly, so the tuple can be
    // compared for equality.
    EXPECT_EQ (wavetableCalls[0], std::make_tuple (4294967295u, 0.5f, true));
    EXPECT_EQ (manager.getCurrentIdentity().id, identity.id);

    const auto after = soundFingerprint (processor);
    EXPECT_NE (after, before);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Controlled Random");

    // One undo returns the whole sound, wavetable choice included.
    ASSERT_TRUE (processor.undoManager.undo());
    // Called for its side effect: it flushes parameter values into the state tree before the
    // fingerprint is taken. The returned copy is not needed.
    processor.parameterState.copyState();
    EXPECT_EQ (soundFingerprint (processor), before);
    EXPECT_FALSE (processor.undoManager.canUndo());

    // The same sound, seed and amount give the same result again.
    EXPECT_EQ (manager.applyControlledVariation (4294967295u, 50.0f, true, {}), count);
    EXPECT_EQ (soundFingerprint (processor), after);

    // This starts from the randomised sound, so it adds a second undo step whose name shows the
    // other mode.
    EXPECT_GT (manager.applyControlledVariation (3, 40.0f, false, {}), 0);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Controlled Mutate");
    EXPECT_TRUE (manager.getStatusText().startsWith ("Mutated "));
}

// Two sources of locks are combined: the oscillator lock comes as an argument and the effects lock
// from the saved state. Both sections have to hold in the same run.
TEST_F (PresetVariation, OscillatorLockKeepsOscillatorsAndWavetablesAndStateLocksHold)
{
    OrvelAudioProcessor processor;
    auto& manager = *processor.presetManager;
    int wavetableCalls = 0;
    manager.randomizeWavetables = [&] (uint32_t, float, bool) {
        ++wavetableCalls;
        return 1;
    };
    // The null undo manager keeps this setup out of the undo history.
    processor.parameterState.state.setProperty ("lockFx", true, nullptr);

    std::map<juce::String, float> before;
    for (const auto& entry : manager.catalogue)
        before[entry.id] = normalisedValue (processor, entry.id);
    const auto wavetablesBefore = wavetableIds (processor);

    const auto count = manager.applyControlledVariation (1337, 100.0f, true, { true, false, false, false, false, false });
    EXPECT_GT (count, 0);
    // Wavetables belong to the oscillators, so their lock has to stop the callback from being
    // called at all.
    EXPECT_EQ (wavetableCalls, 0);
    EXPECT_EQ (wavetableIds (processor), wavetablesBefore);
    EXPECT_TRUE (manager.getStatusText().endsWith (" sound controls and 0 wavetable selections (seed 1337)."));

    int changedFilters = 0;
    for (const auto& entry : manager.catalogue)
    {
        const auto section = orvel::variationLockGroup (entry.group.toStdString(), entry.id.toStdString());
        // Exact comparison is intended: a locked value that was written back slightly rounded
        // would count as changed.
        const bool changed = normalisedValue (processor, entry.id) != before[entry.id];
        if (section == orvel::variationSectionOscillators || section == orvel::variationSectionEffects)
        {
            EXPECT_FALSE (changed) << entry.id; // locked section, and the FX state lock
        }
        if (section == orvel::variationSectionFilters && changed)
            ++changedFilters;
    }
    // Proves that the run did vary an open section, so the unchanged oscillators and effects are
    // due to their locks.
    EXPECT_GT (changedFilters, 0);
}
