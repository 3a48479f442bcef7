/*
 * Turns the engine's atomic parameter values into the plain settings structures the engine works
 * from. fillEngineSettings drives one fill: it walks the parameter pointers group by group, and
 * small converters scale, round and limit each value on its way into a field. Values with several
 * generations of parameters, such as filter models, FX slot types and route targets, are resolved
 * here to one effective number. Two groups, the oscillators' own FM and the vector with its
 * scenes, are checked against a batch generation counter and replaced by the last accepted
 * snapshot when a batch overlaps the fill. The caller therefore has to keep both snapshots from
 * one call to the next. fillFinishSettings is a separate entry point that uses neither the context
 * nor the snapshots.
 */
#include "engine/EngineSettingsFill.h"

#include "fx/FxTypes.h"
#include "processor/SharedTables.h"

#include <cmath>
#include <cstring>

namespace orvel
{
namespace
{
// Conversions of a parameter's real value into a settings field. A missing
// parameter (null pointer) leaves the field at its default.
float load (ParameterValue p) noexcept { return p->load (std::memory_order_relaxed); }

// Does one relaxed load, so the value itself is whole but has no ordering against other
// parameters. With a null pointer the field is not touched and keeps what the settings object
// already held, which is why code that needs a fixed fallback assigns it before calling this.
template <typename Field, typename Convert>
void set (Field& field, ParameterValue p, Convert convert) noexcept
{
    if (p != nullptr)
        field = convert (load (p));
}

// Truncation toward zero that tolerates values a float cannot hold as an int.
int truncated (float v) noexcept
{
    // Infinities saturate by sign. NaN fails both comparisons and becomes 0, so no NaN reaches the
    // cast below.
    if (! std::isfinite (v))
        return v > 0.0f ? std::numeric_limits<int>::max() : (v < 0.0f ? std::numeric_limits<int>::min() : 0);
    // 2147483520 is the largest float below 2 to the power 31. Casting a float beyond the int
    // range is undefined behaviour, so values from here on saturate instead.
    if (v >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (v <= -2147483520.0f)
        return std::numeric_limits<int>::min();
    // In range now, so the cast just drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return (int) v;
}

// Shifts by half a unit away from zero and then truncates, so 2.5 gives 3 and -2.5 gives -3. The
// type and target codes are decoded with this, while ordinary choices use plain truncation.
int roundedHalfAway (float v) noexcept { return truncated (v < 0.0f ? v - 0.5f : v + 0.5f); }

// Passes the value through without a limit, so the field gets whatever the parameter holds.
const auto raw = [] (float v) noexcept { return v; };
// Divides first and limits afterwards: 50 gives 0.5 and 150 gives 1.
const auto percent = [] (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v / 100.0f); };
const auto signedPercent = [] (float v) noexcept { return juce::jlimit (-1.0f, 1.0f, v / 100.0f); };
// Same scale as percent but without limits, so 150 gives 1.5. Swapping the two changes the range a
// field can reach.
const auto hundredth = [] (float v) noexcept { return v / 100.0f; };
// Milliseconds to seconds, so 250 gives 0.25.
const auto seconds = [] (float v) noexcept { return v / 1000.0f; };
// Degrees to a fraction of a full cycle: 90 gives 0.25. Nothing is wrapped, so 450 gives 1.25.
const auto turns = [] (float v) noexcept { return v / 360.0f; };
// Switch parameters are floats, with 0.5 as the dividing line. NaN compares false and reads as
// off.
const auto toSwitch = [] (float v) noexcept { return v >= 0.5f; };
// Drops the fraction but sets no range, so a reader that uses the result as an index has to limit
// it itself.
const auto toTruncated = [] (float v) noexcept { return (int32_t) truncated (v); };
// Amplitude gain from decibels: 0 dB gives 1 and -20 dB gives 0.1. At -100 dB and below the result
// is exactly 0, a true silence rather than a tiny gain.
const auto gainFromDb = [] (float v) noexcept { return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f; };

// Builds a converter for a list choice: truncate, then limit to both ends inclusive. With choice
// (0, 3), 2.9 gives 2 and 7 gives 3. Several callers index fixed arrays with the result, so the
// limits must match those arrays.
auto choice (int minimum, int maximum) noexcept
{
    return [=] (float v) noexcept { return (int32_t) juce::jlimit (minimum, maximum, truncated (v)); };
}

auto clamped (float minimum, float maximum) noexcept
{
    return [=] (float v) noexcept { return juce::jlimit (minimum, maximum, v); };
}

// The limits apply after the division and are therefore in the field's unit: with (100, 0, 2) a
// value of 250 becomes 2.5 and is held at 2.
auto dividedClamped (float divisor, float minimum, float maximum) noexcept
{
    return [=] (float v) noexcept { return juce::jlimit (minimum, maximum, v / divisor); };
}

const auto divisionBeats = [] (float v) noexcept { return tempoDivisionBeats (truncated (v)); };
const auto preDelayBeats = [] (float v) noexcept { return preDelayDivisionBeats (truncated (v)); };

// Odd generation: a batch is open; a changed one: a batch came and went during the fill.
bool batchOverlaps (const EngineSettingsFillContext& context, uint64_t generationAtStart) noexcept
{
    if (context.batchGeneration == nullptr)
        return false;
    // Starting at 4 and still reading 4 means no overlap. Reading 5 means a batch has opened
    // since, and 6 that one has opened and closed. A start at 5 is already odd and counts as an
    // overlap without a second load.
    return (generationAtStart & 1u) != 0 || context.batchGeneration->load (std::memory_order_acquire) != generationAtStart;
}

// Serves both the shared FM block and each oscillator's own one. Index, feedback, depth, levels
// and sustain are scaled without limits, and the algorithm and modulation source are only
// truncated.
void fillFm (FmSettings& fm, const FmParameterPointers& p) noexcept
{
    set (fm.algorithm, p.algorithm, toTruncated);
    set (fm.index, p.index, hundredth);
    set (fm.feedback, p.feedback, hundredth);
    set (fm.modSource, p.modSource, toTruncated);
    set (fm.modDepth, p.modDepth, hundredth);
    for (size_t k = 0; k < 4; ++k)
    {
        auto& op = fm.operators[k];
        set (op.ratio, p.ratio[k], raw);
        set (op.level, p.level[k], hundredth);
        set (op.attackSeconds, p.attack[k], seconds);
        set (op.decaySeconds, p.decay[k], seconds);
        set (op.sustain, p.sustain[k], hundredth);
        set (op.releaseSeconds, p.release[k], seconds);
    }
}

// Fills the tone of one oscillator, with i selecting its entry in the per-oscillator pointer
// arrays. It is called for indices 1 to 3; index 0 has its fields directly in EngineSettings and
// is filled in fillEngineSettings, so a changed conversion must be made in both places.
void fillOscillatorTone (OscillatorToneSettings& tone, const EngineParameterPointers& p, size_t i) noexcept
{
    set (tone.wavetablePosition, p.position[i], percent);
    set (tone.phase, p.phaseDegrees[i], turns);
    set (tone.pan, p.pan[i], signedPercent);
    set (tone.coarseSemitones, p.coarse[i], toTruncated);
    set (tone.fineCents, p.fine[i], raw);
    set (tone.gain, p.gain[i], gainFromDb);
    set (tone.warpMode, p.warpMode[i], choice (0, 5));
    set (tone.warpAmount, p.warpAmount[i], percent);
}

// The older model and type choices decide until a newer model is chosen; the
// newer response is then validated against what the model can do.
int validatedFilterMode (int model, int wanted) noexcept
{
    if (wanted == 3)
        return 3; // bypass is always possible
    // A mode the model cannot do falls back to that model's basic one instead of being refused.
    // Model 2 with mode 5 gives 0, model 3 gives 7 for anything but 8, and model 5 gives 6
    // whatever was asked.
    switch (model)
    {
        case 0: return (wanted == 0 || wanted == 1 || wanted == 2 || wanted == 4 || wanted == 5) ? wanted : 0;
        case 1: return 0;
        case 2:
        case 4: return (wanted == 0 || wanted == 1 || wanted == 2 || wanted == 4) ? wanted : 0;
        case 3: return wanted == 8 ? 8 : 7;
        case 5: return 6;
        default: return 0;
    }
}

// Reads the values common to both generations first and then settles model and mode. A newer model
// choice of 0 means none was made, so the older pair counts; any other value replaces both.
void fillFilter (FilterSettings& f, const FilterParameterPointers& p) noexcept
{
    set (f.driveStyle, p.driveStyle, choice (0, 3));
    set (f.cutoffHz, p.cutoffHz, raw);
    set (f.resonance, p.resonance, percent);
    set (f.drive, p.driveDb, gainFromDb);
    set (f.keyTracking, p.keyTracking, dividedClamped (100.0f, 0.0f, 2.0f));
    set (f.mix, p.mix, percent);
    set (f.vowelA, p.vowelA, choice (0, 4));
    set (f.vowelB, p.vowelB, choice (0, 4));
    set (f.vowelMorph, p.vowelMorph, percent);
    set (f.formantShift, p.formantShift, clamped (-24.0f, 24.0f));

    // The older mode has a final say only on the early return below. On the newer path it is
    // overwritten after validation.
    set (f.mode, p.mode, choice (0, 3));
    int model2 = 0;
    set (model2, p.modelV2, choice (0, 5));
    if (model2 == 0)
    {
        set (f.model, p.model, choice (0, 3));
        // Both flags are cleared explicitly because the settings object may still hold values from
        // a newer model chosen earlier.
        f.slope24 = false;
        f.usesModel2 = false;
        return;
    }

    // Maps the newer choice to the engine's model number, which follows another order: choice 3
    // gives model 4 and choice 5 gives model 3. The limit of 0 to 5 on the choice keeps the index
    // inside the table, and entry 0 is not reached because that case has returned.
    static constexpr int modelOfModel2[6] { 0, 0, 1, 4, 5, 3 };
    f.model = modelOfModel2[model2];
    int response = 0;
    set (response, p.responseV2, choice (0, 9));
    // Response 0 means the model's own default, so the -1 in front is a placeholder that is not
    // read. The others translate list positions to modes; position 9 is bypass, mode 3.
    static constexpr int modeOfResponse[10] { -1, 0, 1, 2, 4, 5, 6, 7, 8, 3 };
    // Models 5 and 3 have modes of their own as defaults, 6 and 7. For example, newer choice 4
    // gives model 5, and with response 0 the wanted mode is 6, which validation keeps. Choice 3
    // with response 5 gives model 4 and wanted mode 5, which validation turns into 0.
    const int ownResponse = f.model == 5 ? 6 : f.model == 3 ? 7 : 0;
    const int wanted = response != 0 ? modeOfResponse[response] : ownResponse;
    f.mode = validatedFilterMode (f.model, wanted);
    // Set before the read so that a missing slope parameter gives false and not the value of an
    // earlier fill.
    f.slope24 = false;
    set (f.slope24, p.slopeV2, toSwitch);
    f.usesModel2 = true;
}

// Takes single references and not a structure because the amp envelope and the modulation
// envelopes are different types that share just these fields.
void fillEnvelopeShape (float& hold, float& attackCurve, float& decayCurve, float& releaseCurve, bool& fromZero,
                        bool& loop, const EnvelopeParameterPointers& p) noexcept
{
    set (hold, p.holdMs, seconds);
    set (attackCurve, p.attackCurve, signedPercent);
    set (decayCurve, p.decayCurve, signedPercent);
    set (releaseCurve, p.releaseCurve, signedPercent);
    // Inverted on purpose of the field's meaning: the parameter's off position, below 0.5, is the
    // one that restarts from zero.
    set (fromZero, p.retrigger, [] (float v) noexcept { return v < 0.5f; });
    set (loop, p.loop, toSwitch);
}

// Later parameters extend earlier ones here: the basic choice is read first, and an extension or
// switch may then override it. The order of these steps decides which one wins.
void fillLfo (LfoSettings& l, const LfoParameterPointers& p) noexcept
{
    set (l.shape, p.wave, choice (0, 3));
    if (p.waveExtension != nullptr)
    {
        // The basic wave covers shapes 0 to 3. An extension of 1 selects shape 4, 2 or more
        // selects 5, and 0 or less leaves the basic wave in force.
        const auto extension = truncated (load (p.waveExtension));
        if (extension == 1)
            l.shape = 4;
        else if (extension >= 2)
            l.shape = 5;
    }
    // The switch picks which pointer is read, not which value. If it is on but the second rate
    // parameter is missing, the rate stays as it was, with no return to the first one.
    const bool extendedRate = p.useRateHz2 != nullptr && load (p.useRateHz2) >= 0.5f;
    set (l.rateHz, extendedRate ? p.rateHz2 : p.rateHz, raw);
    set (l.startPhase, p.phaseDegrees, turns);
    set (l.scope, p.scope, [] (float v) noexcept { return v >= 0.5f ? 1 : 0; });
    set (l.tempoSync, p.tempoSync, toSwitch);
    set (l.syncBeats, p.syncDivision, divisionBeats);
    set (l.retriggerMode, p.retrigger, choice (0, 1));
    // The transport switch beats the note choice, whatever that was.
    if (p.transportRetrigger != nullptr && load (p.transportRetrigger) >= 0.5f)
        l.retriggerMode = 2;
    // Derived after the override, so it is false in mode 2 as well as in mode 0.
    l.retriggerOnNote = l.retriggerMode == 1;
    set (l.unipolar, p.polarity, toSwitch);
    set (l.delaySeconds, p.delayMs, seconds);
    set (l.fadeInSeconds, p.fadeInMs, seconds);
    set (l.slewSeconds, p.slewMs, seconds);
}

// Several steps build on fields set just before: the mode check needs the scope, the loop and
// sustain limits need the point count, and the loop end needs the loop start. Keep that order when
// adding parameters.
void fillMseg (MsegSettings& m, const MsegParameterPointers& p) noexcept
{
    set (m.scope, p.scope, [] (float v) noexcept { return v >= 0.5f ? 1 : 0; });
    set (m.mode, p.mode, choice (0, 1));
    if (p.envelopeMode != nullptr && load (p.envelopeMode) >= 0.5f)
        m.mode = 2;
    if (m.mode == 2 && m.scope == 0)
        m.mode = 0; // one global player cannot follow each voice's gate
    set (m.rateMode, p.rateMode, choice (0, 1));
    set (m.syncRate, p.syncRate, choice (0, 8));
    // The basic list ends at 8, so extensions 1 to 4 continue it as 9 to 12 and larger ones stay
    // at 12. An extension of 0 or less leaves the basic choice.
    if (p.syncExtension != nullptr)
        if (const auto extension = truncated (load (p.syncExtension)); extension >= 1)
            m.syncRate = 8 + juce::jmin (extension, 4);

    const bool extendedDuration = p.useDurationMs2 != nullptr && load (p.useDurationMs2) >= 0.5f;
    // The limits are in seconds, from 10 ms to one minute, so the duration cannot become zero when
    // the parameter is present.
    set (m.durationSeconds, extendedDuration ? p.durationMs2 : p.durationMs,
         [] (float v) noexcept { return juce::jlimit (0.01f, 60.0f, v / 1000.0f); });

    // Truncated before the test, so 0.9 still counts as 0 while any whole non-zero value counts as
    // 1.
    set (m.retriggerMode, p.retrigger, [] (float v) noexcept { return truncated (v) != 0 ? 1 : 0; });
    if (p.transportRetrigger != nullptr && load (p.transportRetrigger) >= 0.5f)
        m.retriggerMode = 2;
    m.retriggerOnNote = m.retriggerMode == 1;
    set (m.unipolar, p.polarity, toSwitch);

    // The parameter counts from the smallest shape of two points: 0 gives 2 and 30 gives 32. It
    // has to be known before the loop and sustain points are limited below.
    set (m.pointCount, p.pointCount, [] (float v) noexcept { return juce::jlimit (2, 32, truncated (v) + 2); });
    set (m.usePointTimes, p.usePointTimes, toSwitch);
    // Stops at the last point but one, so that at least one point is left for the loop end. With 8
    // points the start can be 0 to 6.
    set (m.loopStart, p.loopStart, choice (0, m.pointCount - 2));
    if (p.loopEnd != nullptr)
    {
        const auto end = truncated (load (p.loopEnd));
        // Keeps the end at least one point after the start and not beyond the last point. With 8
        // points and a start of 3, an end of 2 becomes 4 and an end of 12 becomes 7.
        m.loopEnd = end >= m.loopStart + 1 ? juce::jmin (end, m.pointCount - 1) : m.loopStart + 1;
    }
    set (m.sustainPoint, p.sustainPoint, choice (0, m.pointCount - 2));
    // All stored points are filled, also those beyond the point count, which alone says how many
    // are in use.
    for (size_t k = 0; k < m.pointValues.size(); ++k)
    {
        set (m.pointValues[k], p.point[k], signedPercent);
        set (m.pointTimes[k], p.time[k], percent);
    }
    // The size of curves bounds this loop for segmentTypes and for both pointer arrays too, so
    // these must be at least as long.
    for (size_t k = 0; k < m.curves.size(); ++k)
    {
        set (m.curves[k], p.curve[k], signedPercent);
        set (m.segmentTypes[k], p.segmentType[k], choice (0, 2));
    }
}

// Unlike set, this gives a missing parameter a definite value. The target and type decoders rely
// on it: 0 reads as not set in their newer codes, so they move on to the older parameter.
float valueOr (ParameterValue p, float fallback) noexcept { return p != nullptr ? load (p) : fallback; }

// Resolves both possible targets of a route and then lets just one stand. Source and via share the
// same range of 0 to 33.
void fillRoute (ModRoute& route, const RouteParameterPointers& p, const ModRouteMacroRange& range) noexcept
{
    set (route.enabled, p.enabled, toSwitch);
    set (route.source, p.source, choice (0, 33));
    // Assigned without a null check, so with all four parameters missing the destination becomes 0
    // and not the value of an earlier fill.
    route.destination = modRouteSynthTarget (valueOr (p.synthTargetV2, 0.0f), valueOr (p.synthTargetWide, 0.0f),
                                             valueOr (p.synthTargetCode, 0.0f), valueOr (p.destination, 0.0f));
    set (route.amount, p.amount, signedPercent);
    set (route.via, p.via, choice (0, 33));
    route.fxTarget = modRouteFxTarget (valueOr (p.fxTargetWide, 0.0f), valueOr (p.fxTargetCode, 0.0f),
                                       valueOr (p.fxTarget, 0.0f));
    if (route.fxTarget != 0)
        route.destination = 0; // a route drives either a synth destination or an FX target
    set (route.polarity, p.polarity, choice (0, 3));
    set (route.curve, p.curve, signedPercent);
    set (route.curveMode, p.curveMode, choice (0, 1));
    set (route.smoothingSeconds, p.smoothingMs, [] (float v) noexcept { return juce::jlimit (0.0f, 0.2f, v / 1000.0f); });
    // A macro range applies for sources 8 to 15 only, so the source must already be set. The
    // limits below are stored even when the range is off.
    route.macroRangeEnabled = route.source >= 8 && route.source <= 15 && range.enabled;
    route.macroRangeMin = juce::jlimit (-1.0f, 1.0f, range.minimum);
    route.macroRangeMax = juce::jlimit (-1.0f, 1.0f, range.maximum);
}

// All steps are filled whatever the sequence length, so a longer length finds its steps ready.
// Gate is held between 5 and 100 percent: a value of 2 becomes 0.05. Swing stops at 0.75.
void fillArpeggiator (ArpeggiatorSettings& a, const EngineParameterPointers& p) noexcept
{
    set (a.arpEnabled, p.arpEnabled, toSwitch);
    set (a.arpMode, p.arpMode, choice (0, 4));
    set (a.arpRate, p.arpRate, choice (0, 5));
    set (a.arpOctaves, p.arpOctaves, choice (1, 4));
    set (a.arpGate, p.arpGate, dividedClamped (100.0f, 0.05f, 1.0f));
    set (a.arpSwing, p.arpSwing, dividedClamped (100.0f, 0.0f, 0.75f));
    set (a.chordEnabled, p.chordEnabled, toSwitch);
    set (a.chordTranspose, p.chordTranspose, choice (-24, 24));
    for (size_t i = 0; i < 4; ++i)
        set (a.chordIntervals[i], p.chordInterval[i], choice (-24, 24));
    set (a.seqEnabled, p.seqEnabled, toSwitch);
    set (a.seqRate, p.seqRate, choice (0, 5));
    set (a.seqLength, p.seqLength, choice (1, 32));
    for (size_t k = 0; k < a.steps.size(); ++k)
    {
        auto& step = a.steps[k];
        const auto& s = p.steps[k];
        set (step.pitch, s.pitch, choice (-24, 24));
        set (step.velocity, s.velocity, percent);
        set (step.gate, s.gate, dividedClamped (100.0f, 0.05f, 1.0f));
        set (step.probability, s.probability, percent);
        set (step.ratchet, s.ratchet, choice (1, 4));
        set (step.mod, s.mod, percent);
    }
}

// Fills one slot in three stages: its type and common controls, the parameter blocks of the types
// in use, and last the hold override. Blocks of unused types keep old contents and must not be
// relied on.
void fillSlot (FxSlotSettings& slot, const FxSlotParameterPointers& p, double tempo, int32_t holdState,
               uint32_t typesInUse) noexcept
{
    // Must come first, because the type decides which blocks are read below and whether the hold
    // state applies.
    slot.type = effectiveFxSlotType (valueOr (p.type, 0.0f), valueOr (p.typeV2, 0.0f), valueOr (p.typeCode, 0.0f));
    set (slot.enabled, p.enabled, toSwitch);
    set (slot.inputDb, p.inputDb, clamped (-24.0f, 24.0f));
    set (slot.outputDb, p.outputDb, clamped (-24.0f, 12.0f));
    set (slot.mix, p.mix, percent);
    // Kept in a local variable because the one quality switch serves both the distortion and the
    // extended effects.
    bool highQuality = false;
    set (highQuality, p.quality, toSwitch);

    // Inside a slot each effect runs enabled and fully wet; the slot mixes it.
    // The distortion block is read whatever the type (its drive by the scene
    // morph and the meters, its mode and quality by the click guard).
    auto& d = slot.distortion;
    d.highQuality = highQuality;
    d.enabled = true;
    set (d.mode, p.distMode, choice (0, 3));
    set (d.driveDb, p.distDriveDb, raw);
    d.mix = 1.0f;
    set (d.outputDb, p.distOutputDb, raw);

    // Every other type's block is read only by an effect of that type: the
    // slot's own, or one the engine still runs in it (fading out while its
    // successor is prepared, or ringing out after a sound change). The rest,
    // most of a slot's parameters, would be read for nothing in every block.
    const uint32_t wanted = typesInUse | fx::typeBit (slot.type);
    const auto uses = [wanted] (int32_t type) noexcept { return (wanted & fx::typeBit (type)) != 0; };

    if (uses (fx::chorusType))
    {
        auto& c = slot.chorus;
        c.enabled = true;
        set (c.rateHz, p.chorusRateHz, raw);
        set (c.depthMs, p.chorusDepthMs, raw);
        set (c.delayMs, p.chorusDelayMs, raw);
        // Same feedback limits as the rack's fixed chorus in fillFx. Phaser and delay repeat
        // theirs in the same way, so change both places together.
        set (c.feedback, p.chorusFeedback, dividedClamped (100.0f, -0.8f, 0.8f));
        c.mix = 1.0f;
    }

    if (uses (fx::phaserType))
    {
        auto& ph = slot.phaser;
        ph.enabled = true;
        set (ph.rateHz, p.phaserRateHz, raw);
        set (ph.depth, p.phaserDepth, percent);
        set (ph.feedback, p.phaserFeedback, dividedClamped (100.0f, -0.9f, 0.9f));
        ph.mix = 1.0f;
    }

    if (uses (fx::dimensionType))
    {
        auto& dim = slot.dimension;
        dim.enabled = true;
        set (dim.rateHz, p.dimensionRateHz, raw);
        set (dim.depthMs, p.dimensionDepthMs, raw);
        set (dim.delayMs, p.dimensionDelayMs, raw);
        set (dim.width, p.dimensionWidth, percent);
        dim.mix = 1.0f;
    }

    if (uses (fx::flangerType))
    {
        auto& fl = slot.flanger;
        fl.enabled = true;
        set (fl.rateHz, p.flangerRateHz, raw);
        set (fl.depthMs, p.flangerDepthMs, raw);
        set (fl.delayMs, p.flangerDelayMs, raw);
        set (fl.feedback, p.flangerFeedback, dividedClamped (100.0f, -0.95f, 0.95f));
        // Half a turn is the full range: 90 degrees gives 0.5, and 180 or more gives 1.
        set (fl.stereoPhase, p.flangerStereoPhase, dividedClamped (180.0f, 0.0f, 1.0f));
        fl.mix = 1.0f;
    }

    if (uses (fx::threeBandEqType))
    {
        auto& eq = slot.eq;
        eq.enabled = true;
        set (eq.lowFrequencyHz, p.eqLowFrequencyHz, raw);
        set (eq.lowGainDb, p.eqLowGainDb, raw);
        set (eq.midFrequencyHz, p.eqMidFrequencyHz, raw);
        set (eq.midGainDb, p.eqMidGainDb, raw);
        set (eq.midQ, p.eqMidQ, raw);
        set (eq.highFrequencyHz, p.eqHighFrequencyHz, raw);
        set (eq.highGainDb, p.eqHighGainDb, raw);
    }

    if (uses (fx::compressorType))
    {
        auto& comp = slot.compressor;
        comp.enabled = true;
        set (comp.thresholdDb, p.compressorThresholdDb, raw);
        set (comp.ratio, p.compressorRatio, raw);
        set (comp.attackMs, p.compressorAttackMs, raw);
        set (comp.releaseMs, p.compressorReleaseMs, raw);
        set (comp.kneeDb, p.compressorKneeDb, raw);
        set (comp.makeupDb, p.compressorMakeupDb, raw);
    }

    if (uses (fx::limiterType))
    {
        auto& lim = slot.limiter;
        lim.enabled = true;
        set (lim.thresholdDb, p.limiterThresholdDb, raw);
        set (lim.ceilingDb, p.limiterCeilingDb, raw);
        set (lim.releaseMs, p.limiterReleaseMs, raw);
        set (lim.kneeDb, p.limiterKneeDb, raw);
    }

    if (uses (fx::delayType))
    {
        auto& del = slot.delay;
        del.enabled = true;
        set (del.timeLeftMs, p.delayTimeLeftMs, raw);
        set (del.timeRightMs, p.delayTimeRightMs, raw);
        set (del.feedback, p.delayFeedback, dividedClamped (100.0f, 0.0f, 0.94f));
        set (del.crossFeedback, p.delayCrossFeedback, dividedClamped (100.0f, 0.0f, 0.9f));
        set (del.lowpassHz, p.delayLowpassHz, raw);
        del.mix = 1.0f;
        set (del.tempoSync, p.delayTempoSync, toSwitch);
        set (del.syncLeftBeats, p.delaySyncLeftDivision, divisionBeats);
        set (del.syncRightBeats, p.delaySyncRightDivision, divisionBeats);
        // The tempo comes from the block context and is the same for each effect in the rack, so
        // it is assigned directly and not through set.
        del.tempoBpm = tempo;
        set (del.routing, p.delayRouting, choice (0, 1));
    }

    if (uses (fx::reverbType))
    {
        auto& rev = slot.reverb;
        rev.enabled = true;
        set (rev.size, p.reverbSize, percent);
        set (rev.damping, p.reverbDamping, percent);
        set (rev.width, p.reverbWidth, percent);
        set (rev.preDelayMs, p.reverbPreDelayMs, raw);
        rev.mix = 1.0f;
        set (rev.preDelaySync, p.reverbPreDelaySync, toSwitch);
        set (rev.preDelayBeats, p.reverbPreDelayDivision, preDelayBeats);
        rev.tempoBpm = tempo;
        set (rev.inputMode, p.reverbInputMode, choice (0, 1));
    }

    if (uses (fx::reactorType))
    {
        auto& re = slot.reactor;
        re.enabled = true;
        set (re.twist, p.reactorTwist, hundredth);
        set (re.bodyHz, p.reactorBodyHz, raw);
        set (re.bite, p.reactorBite, hundredth);
        set (re.coupling, p.reactorCoupling, hundredth);
        set (re.keepLow, p.reactorKeepLow, toSwitch);
        set (re.character, p.reactorCharacter, toTruncated);
        set (re.highQuality, p.reactorQuality, toSwitch);
    }

    if (uses (fx::vidoziType))
    {
        auto& vi = slot.vidozi;
        set (vi.metal, p.vidoziMetal, hundredth);
        set (vi.toneHz, p.vidoziToneHz, raw);
        set (vi.attack, p.vidoziAttack, hundredth);
        set (vi.raw, p.vidoziRaw, hundredth);
        set (vi.keepLow, p.vidoziKeepLow, toSwitch);
        set (vi.highQuality, p.vidoziQuality, toSwitch);
    }

    if (uses (fx::ruzuzudiType))
    {
        auto& ru = slot.ruzuzudi;
        set (ru.heat, p.ruzuzudiHeat, hundredth);
        set (ru.body, p.ruzuzudiBody, hundredth);
        set (ru.pressure, p.ruzuzudiPressure, hundredth);
        set (ru.toneHz, p.ruzuzudiToneHz, raw);
        set (ru.keepLow, p.ruzuzudiKeepLow, toSwitch);
        set (ru.mode, p.ruzuzudiMode, toSwitch);
    }

    for (size_t t = 0; t < slot.extended.size(); ++t)
    {
        // Entry t belongs to type firstExtendedType + t, so the order of the array, the
        // descriptors and the type numbers has to agree.
        if (! uses (fx::firstExtendedType + (int32_t) t))
            continue;
        auto& e = slot.extended[t];
        const auto& ep = p.extended[t];
        set (e.mode, ep.mode, toTruncated);
        // Only as many values as the descriptor names are written; entries after that keep their
        // contents. They are passed on unscaled, in the parameter's own unit.
        for (int i = 0; i < extendedFxDescriptors[t].parameterCount; ++i)
            set (e.params[(size_t) i], ep.params[(size_t) i], raw);
        set (e.hostSync, ep.sync, toSwitch);
        set (e.division, ep.division, toTruncated);
        e.tempoBpm = tempo;
        e.highQuality = highQuality;
        // Only the first extended effect has these three parameters. The others get fixed values
        // in each fill, so their fields do not depend on earlier contents.
        if (t == 0)
        {
            set (e.shimmerGate, p.shimmerGate, toSwitch);
            set (e.shimmerTails, p.shimmerTails, toSwitch);
            set (e.shimmerCascade, p.shimmerCascade, toSwitch);
        }
        else
        {
            e.shimmerGate = false;
            e.shimmerTails = true;
            e.shimmerCascade = false;
        }
    }

    // A hold controller's new state is heard in this block, before the
    // message thread has written the hold parameter itself.
    if (holdState > 0 && holdState / 2 == slot.type)
    {
        const float hold = (holdState & 1) != 0 ? 1.0f : 0.0f;
        if (slot.type == 14)
            slot.extended[0].params[6] = hold; // FREEZE
        else if (slot.type == 21)
            slot.extended[7].params[5] = hold; // HOLD
        else if (slot.type == 22)
            slot.extended[8].params[0] = hold; // HOLD
    }
}

// Fills the fixed effects first and the slots after them. The fixed effects have their own enable
// and mix parameters, unlike those inside a slot, and they are read whether or not the rack is in
// slot mode.
void fillFx (FxRackSettings& fx, const EngineParameterPointers& p, const EngineSettingsFillContext& context) noexcept
{
    const double tempo = context.blockTempoBpm;

    set (fx.distortion.enabled, p.fxDistEnabled, toSwitch);
    set (fx.distortion.mode, p.fxDistMode, choice (0, 3));
    set (fx.distortion.driveDb, p.fxDistDriveDb, raw);
    set (fx.distortion.mix, p.fxDistMix, percent);
    set (fx.distortion.outputDb, p.fxDistOutputDb, raw);

    set (fx.chorus.enabled, p.fxChorusEnabled, toSwitch);
    set (fx.chorus.rateHz, p.fxChorusRateHz, raw);
    set (fx.chorus.depthMs, p.fxChorusDepthMs, raw);
    set (fx.chorus.delayMs, p.fxChorusDelayMs, raw);
    set (fx.chorus.feedback, p.fxChorusFeedback, dividedClamped (100.0f, -0.8f, 0.8f));
    set (fx.chorus.mix, p.fxChorusMix, percent);

    set (fx.phaser.enabled, p.fxPhaserEnabled, toSwitch);
    set (fx.phaser.rateHz, p.fxPhaserRateHz, raw);
    set (fx.phaser.depth, p.fxPhaserDepth, percent);
    set (fx.phaser.feedback, p.fxPhaserFeedback, dividedClamped (100.0f, -0.9f, 0.9f));
    set (fx.phaser.mix, p.fxPhaserMix, percent);

    set (fx.delay.enabled, p.fxDelayEnabled, toSwitch);
    set (fx.delay.timeLeftMs, p.fxDelayTimeLeftMs, raw);
    set (fx.delay.timeRightMs, p.fxDelayTimeRightMs, raw);
    set (fx.delay.feedback, p.fxDelayFeedback, dividedClamped (100.0f, 0.0f, 0.94f));
    set (fx.delay.crossFeedback, p.fxDelayCrossFeedback, dividedClamped (100.0f, 0.0f, 0.9f));
    set (fx.delay.lowpassHz, p.fxDelayLowpassHz, raw);
    set (fx.delay.mix, p.fxDelayMix, percent);
    fx.delay.tempoBpm = tempo;

    set (fx.reverb.enabled, p.fxReverbEnabled, toSwitch);
    set (fx.reverb.size, p.fxReverbSize, percent);
    set (fx.reverb.damping, p.fxReverbDamping, percent);
    set (fx.reverb.width, p.fxReverbWidth, percent);
    set (fx.reverb.preDelayMs, p.fxReverbPreDelayMs, raw);
    set (fx.reverb.mix, p.fxReverbMix, percent);
    fx.reverb.tempoBpm = tempo;

    set (fx.slotsMode, p.fxRackMode, toSwitch);
    // Routing, chain order and branches come from the context, not from parameter pointers. The
    // two numbers are limited to 0 to 2, while the chain order is copied as it is.
    fx.routing = juce::jlimit (0, 2, context.fxRoutingTopology);
    set (fx.parallelMix, p.fxRackParallelMix, percent);
    set (fx.sendDb, p.fxSendDb, raw);
    set (fx.returnDb, p.fxReturnDb, raw);
    set (fx.dryDb, p.fxDryDb, raw);
    set (fx.levelMatch, p.fxLevelMatch, toSwitch);
    // The slot number indexes the settings, the pointers and two context arrays, so all of them
    // need an entry for each slot.
    for (size_t s = 0; s < fx.slots.size(); ++s)
        fillSlot (fx.slots[s], p.fxSlots[s], tempo, context.fxHoldStates[s], context.fxTypesInUse[s]);
    fx.chainOrder = context.fxChainOrder;
    for (size_t s = 0; s < fx.slotBranches.size(); ++s)
        fx.slotBranches[s] = juce::jlimit (0, 2, context.fxSlotBranches[s]);
}

// The vector rule and the scene block: live hardware XY values win over the
// parameters they have not yet been flushed into.
void fillVectorAndScene (EngineSettings& s, const EngineParameterPointers& p, const EngineSettingsFillContext& context) noexcept
{
    // Rows 0 to 3 of the live values belong to the four scene banks and row 4 to the vector
    // itself. Within a row, slot 0 is X, 1 is Y and 2 is the amount.
    constexpr int vectorRow = 4;
    const auto& live = context.liveXY;
    auto& scene = s.scene;

    set (scene.soundDnaMass, p.soundDnaMass, percent);
    set (scene.soundDnaGrain, p.soundDnaGrain, percent);
    set (scene.soundDnaMotion, p.soundDnaMotion, percent);

    // Only the fallback is scaled from percent; a live value is taken as already in the field's
    // unit. A missing parameter falls back to the current field.
    s.vectorX = live.valueOr (vectorRow, 0, p.vectorX != nullptr ? percent (load (p.vectorX)) : s.vectorX);
    s.vectorY = live.valueOr (vectorRow, 1, p.vectorY != nullptr ? percent (load (p.vectorY)) : s.vectorY);

    set (scene.sceneBank, p.homeSceneBank, choice (0, 2));
    // The home choice covers banks 0 to 2, and the custom switch overrides it with bank 3. The
    // bank indexes arrays of four below, so it has to stay within 0 to 3.
    if (p.sceneCustomEnabled != nullptr && load (p.sceneCustomEnabled) >= 0.5f)
        scene.sceneBank = 3;
    const auto bank = (size_t) scene.sceneBank;

    // Read after the bank is settled, because the live amount is stored in the active bank's row
    // and not in the vector's.
    s.vectorAmount = live.valueOr ((int) bank, 2, p.vectorAmount != nullptr ? percent (load (p.vectorAmount)) : s.vectorAmount);

    const bool ownXY = p.sceneOwnXY != nullptr && load (p.sceneOwnXY) >= 0.5f;
    // With positions of their own, the scenes replace the vector position read above by that of
    // the active bank. A parameter value of 75 gives 0.75 and a missing one gives 0.
    if (ownXY)
    {
        s.vectorX = live.valueOr ((int) bank, 0, valueOr (p.scenePositionX[bank], 0.0f) / 100.0f);
        s.vectorY = live.valueOr ((int) bank, 1, valueOr (p.scenePositionY[bank], 0.0f) / 100.0f);
    }

    scene.sceneAmount = s.vectorAmount;
    set (scene.sceneCustomRelativeControls, p.sceneCustomRelativeControls, toSwitch);
    set (scene.sceneGlobalSculpt, p.sceneGlobalSculpt, toSwitch);
    set (scene.sceneLayered, p.sceneLayered, toSwitch);
    set (scene.sceneRelativeTone, p.sceneRelativeTone, toSwitch);
    set (scene.sceneRelativeFx, p.sceneRelativeFx, toSwitch);

    for (size_t b = 0; b < 4; ++b)
    {
        // The active bank's depth is the vector amount just resolved, so the two cannot differ.
        // The other banks use their own live or stored depth.
        scene.sceneLayerDepth[b] = b == bank ? s.vectorAmount
                                             : live.valueOr ((int) b, 2, valueOr (p.sceneLayerDepth[b], 0.0f) / 100.0f);
        // Without positions of their own, all four banks follow the one vector position.
        if (ownXY)
            scene.scenePosition[b] = { live.valueOr ((int) b, 0, valueOr (p.scenePositionX[b], 0.0f) / 100.0f),
                                       live.valueOr ((int) b, 1, valueOr (p.scenePositionY[b], 0.0f) / 100.0f) };
        else
            scene.scenePosition[b] = { s.vectorX, s.vectorY };

        for (size_t c = 0; c < 4; ++c)
        {
            set (scene.sceneAnchors[b][c].x, p.sceneAnchorX[b][c], hundredth);
            set (scene.sceneAnchors[b][c].y, p.sceneAnchorY[b][c], hundredth);
        }
    }
    // A copy, so it has to follow the loop that fills the anchors; taken earlier, it would hold
    // the anchors of the fill before.
    scene.activeSceneAnchors = scene.sceneAnchors[bank];

    for (size_t c = 0; c < 4; ++c)
    {
        for (size_t lane = 0; lane < 4; ++lane)
        {
            // Tone lanes 1 and 3 (WT position, sculpt) and FX lanes 2..4 (mixes) are
            // percentages; the cutoff (Hz) and drives (dB) stay as they are.
            const bool tonePercent = lane == 0 || lane == 2;
            // Both converters capture nothing, so the conditional can turn them into one function
            // pointer type. A converter that captures, such as one from clamped, would not compile
            // here.
            set (scene.sceneTone[c][lane], p.sceneTone[c][lane], tonePercent ? hundredth : raw);
            set (scene.sceneFx[c][lane], p.sceneFx[c][lane], lane == 0 ? raw : hundredth);
        }
    }
    for (size_t k = 0; k < scene.sceneCustomLanes.size(); ++k)
    {
        auto& lane = scene.sceneCustomLanes[k];
        set (lane.target, p.laneTarget[k], toTruncated);
        set (lane.curve, p.laneCurve[k], toTruncated);
        for (size_t c = 0; c < 4; ++c)
            set (lane.corners[c], p.laneCorners[k][c], hundredth);
    }
}
} // namespace

// Returns the live value while it still differs from the flushed one, and the fallback otherwise.
// Null arrays and rows or slots out of range also give the fallback, so callers need no checks.
float LiveXYWords::valueOr (int row, int slot, float fallback) const noexcept
{
    if (live == nullptr || flushed == nullptr || row < 0 || row >= rows || slot < 0 || slot >= slots)
        return fallback;
    const auto index = (size_t) (row * slots + slot);
    const auto word = live[index].load (std::memory_order_relaxed);
    // Compares whole words, not just the value in the low half. Two words with the same float but
    // different upper bits therefore still count as not flushed.
    if (word == flushed[index].load (std::memory_order_relaxed))
        return fallback;
    // The low 32 bits are the bit pattern of a float. Copying the bytes reinterprets them without
    // breaking the aliasing rules; a numeric cast would give a different value.
    const auto bits = (uint32_t) (word & 0xffffffffu);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// Tries the newest parameter first, and a result above 0 ends the search. The two newer ones count
// from 1, so that 0 can mean not set, and the oldest counts from 0.
int effectiveFxSlotType (float type, float typeV2, float typeCode) noexcept
{
    if (const auto code = roundedHalfAway (typeCode); code > 0)
    {
        const auto limited = juce::jmin (code, 255);
        // Code 15 gives type 14 and code 30 gives type 29. Larger codes give type 0 and do not
        // return to the older parameters.
        return limited <= 30 ? limited - 1 : 0;
    }
    // Values 1 to 8 give types 0 to 7, and anything larger stays at 7.
    if (const auto v2 = roundedHalfAway (typeV2); v2 > 0)
        return juce::jmin (v2, 8) - 1;
    return juce::jlimit (0, 5, roundedHalfAway (type));
}

// Four generations of the same choice, newest first. A value out of range in one generation passes
// the decision to the next, and 0 is the result when none fits.
int modRouteSynthTarget (float synthTargetV2, float synthTargetWide, float synthTargetCode, float destination) noexcept
{
    if (std::isfinite (synthTargetV2) && synthTargetV2 >= 1.0f && synthTargetV2 <= 65535.0f)
        if (const auto r = roundedHalfAway (synthTargetV2); r >= 1 && r <= 84)
            return r;
    if (std::isfinite (synthTargetWide) && synthTargetWide >= 1.0f && synthTargetWide < 81.0f)
        return roundedHalfAway (synthTargetWide);
    if (std::isfinite (synthTargetCode) && synthTargetCode >= 1.0f && synthTargetCode <= 3.0f)
        return roundedHalfAway (synthTargetCode) + 44;
    if (std::isfinite (destination))
        if (const auto e = truncated (destination); e >= 0)
            return juce::jmin (e, 44);
    return 0;
}

// The wide parameter and the code count from 1, so 0 means not set. A wide value of 1 means target
// 0 outright and still keeps the older parameters from being read.
int modRouteFxTarget (float fxTargetWide, float fxTargetCode, float fxTarget) noexcept
{
    int target = 0;
    if (const auto wide = roundedHalfAway (fxTargetWide); wide > 0)
        target = wide <= 497 ? wide - 1 : 0;
    else if (const auto code = roundedHalfAway (fxTargetCode); code > 0)
        target = code - 1;
    else
        target = truncated (fxTarget);
    // Covers the two older parameters, which are not limited above. Out of range becomes 0, which
    // fillRoute treats as no FX target.
    return (target >= 0 && target <= 496) ? target : 0;
}

// Runs a complete fill. Everything outside the two snapshot groups is taken as read, even if a
// batch overlaps. A snapshot is used from the first overlap on, so both must hold usable settings
// before the first call.
void fillEngineSettings (EngineSettings& s, const EngineParameterPointers& p, const EngineSettingsFillContext& context,
                         FmSnapshot& fmSnapshot, SceneSnapshot& sceneSnapshot) noexcept
{
    // Has to be read before any parameter, since both overlap checks compare against it.
    const auto generation = context.batchGeneration != nullptr ? context.batchGeneration->load (std::memory_order_acquire) : 0u;

    // Oscillator engines and FM.
    for (size_t i = 0; i < (size_t) oscillatorCount; ++i)
    {
        auto& engine = s.oscillatorEngines[i];
        set (engine.engine, p.oscEngine[i], choice (0, 4));
        set (engine.sourceShape, p.oscSourceShape[i], choice (0, 3));
        set (engine.character, p.oscCharacter[i], hundredth);
        set (engine.drift, p.oscDrift[i], raw);
        set (s.oscillatorEnabled[i], p.oscEnabled[i], toSwitch);
        set (s.oscillatorWave[i], p.oscWave[i], hundredth);
    }
    set (s.subEnabled, p.subEnabled, toSwitch);
    set (s.noiseEnabled, p.noiseEnabled, toSwitch);
    fillFm (s.fm, p.sharedFm);
    for (size_t i = 0; i < (size_t) oscillatorCount; ++i)
    {
        set (s.oscillatorOwnFm[i], p.oscOwnFm[i], toSwitch);
        fillFm (s.oscillatorFm[i], p.ownFm[i]);
    }
    // Checked after the whole group has been read. An overlap throws away all of it and restores
    // the last accepted group, so old and new operators are not mixed; otherwise this group
    // becomes the new snapshot. The shared FM block is not part of it.
    if (batchOverlaps (context, generation))
    {
        s.oscillatorOwnFm = fmSnapshot.ownFm;
        s.oscillatorFm = fmSnapshot.fm;
    }
    else
    {
        fmSnapshot.ownFm = s.oscillatorOwnFm;
        fmSnapshot.fm = s.oscillatorFm;
    }

    // Oscillator tone, unison, sources and their routing.
    set (s.wavetablePosition, p.position[0], percent);
    // Holds a fraction of a turn, as the phase of the other oscillators does: 90 degrees is stored
    // as 0.25.
    set (s.phaseDegrees, p.phaseDegrees[0], turns);
    set (s.randomPhase, p.randomPhase, percent);
    set (s.unisonPhaseSpread, p.unisonPhaseSpread, percent);
    set (s.unisonVoices, p.unisonVoices, choice (1, 8));
    set (s.detuneCents, p.detuneCents, raw);
    set (s.stereoSpread, p.stereoSpread, percent);
    set (s.pan, p.pan[0], signedPercent);
    set (s.coarseSemitones, p.coarse[0], toTruncated);
    set (s.fineCents, p.fine[0], raw);
    set (s.oscillatorGain, p.gain[0], gainFromDb);
    set (s.osc1WarpMode, p.warpMode[0], choice (0, 5));
    set (s.osc1WarpAmount, p.warpAmount[0], percent);
    fillOscillatorTone (s.osc2, p, 1);
    fillOscillatorTone (s.osc3, p, 2);
    fillOscillatorTone (s.osc4, p, 3);
    for (size_t i = 0; i < (size_t) oscillatorCount; ++i)
        set (s.oscillatorFilterRoute[i], p.filterRoute[i], choice (0, 3));
    set (s.subFilterRoute, p.subFilterRoute, choice (0, 3));
    set (s.noiseFilterRoute, p.noiseFilterRoute, choice (0, 3));
    set (s.syncMode, p.syncMode, choice (0, 1));
    set (s.fmAmount, p.fmAmount, percent);
    set (s.ringAmount, p.ringAmount, percent);

    // An offline render's override goes first, then the engine's, then the parameter. A negative
    // override means none, and an override is taken without limits.
    if (context.offlineRender && context.renderQualityOverride >= 0)
        s.qualityMode = context.renderQualityOverride;
    else if (context.engineQualityOverride >= 0)
        s.qualityMode = context.engineQualityOverride;
    else
        set (s.qualityMode, p.qualityMode, choice (0, 2));
    s.polyphony = context.polyphony;

    set (s.unisonCurve, p.unisonCurve, percent);
    set (s.unisonRandomDetune, p.unisonRandomDetune, clamped (0.0f, 50.0f));
    set (s.unisonRandomPan, p.unisonRandomPan, percent);
    set (s.vectorSculptMode, p.vectorSculptMode, choice (0, 4));
    set (s.vectorSculptAmount, p.vectorSculptAmount, percent);
    set (s.nebulaAmount, p.nebulaAmount, percent);
    set (s.nebulaSize, p.nebulaSize, clamped (15.0f, 250.0f));
    set (s.nebulaSpread, p.nebulaSpread, percent);
    set (s.nebulaTravel, p.nebulaTravel, percent);

    set (s.subWaveform, p.subWaveform, choice (0, 1));
    // Position 0 is one octave down and any other is two.
    set (s.subOctave, p.subOctave, [] (float v) noexcept { return truncated (v) == 0 ? -1 : -2; });
    set (s.subGain, p.subGain, gainFromDb);
    set (s.noiseGain, p.noiseGain, gainFromDb);
    set (s.noiseType, p.noiseType, choice (0, 2));
    if (p.noiseExtension != nullptr)
        if (const auto extension = truncated (load (p.noiseExtension)); extension >= 1)
            s.noiseType = juce::jmin (extension, 12) + 2;

    fillFilter (s.filter1, p.filters[0]);
    fillFilter (s.filter2, p.filters[1]);
    set (s.filterRouting, p.filterRouting, choice (0, 2));
    // Split is a fourth routing next to the basic 0 to 2 and overrides them, so it has to come
    // after that read.
    if (p.filterSplitMode != nullptr && load (p.filterSplitMode) >= 0.5f)
        s.filterRouting = 3;
    set (s.filterStereoSpread, p.filterStereoSpread, hundredth);
    set (s.filter1CutoffSpread, p.filters[0].cutoffSpread, raw);
    set (s.filter2CutoffSpread, p.filters[1].cutoffSpread, raw);
    set (s.filter1StereoEnabled, p.filters[0].stereoEnabled, toSwitch);
    set (s.filter2StereoEnabled, p.filters[1].stereoEnabled, toSwitch);
    set (s.filterBalance, p.filterBalance, percent);
    set (s.filterStrictSerial, p.filterStrictSerial, toSwitch);

    // Vector and scenes, protected against a batch like the own FM blocks.
    fillVectorAndScene (s, p, context);
    // These two switches are read before the check because they belong to the scene group and are
    // restored with it.
    set (s.filter1SceneCutoffEnabled, p.filters[0].sceneCutoffEnabled, toSwitch);
    set (s.filter2SceneCutoffEnabled, p.filters[1].sceneCutoffEnabled, toSwitch);
    // Uses the generation from the start of the fill, not a new one. A batch that came and went
    // while FM was read therefore rejects this group as well.
    if (batchOverlaps (context, generation))
    {
        s.vectorX = sceneSnapshot.vectorX;
        s.vectorY = sceneSnapshot.vectorY;
        s.vectorAmount = sceneSnapshot.vectorAmount;
        s.scene = sceneSnapshot.scene;
        s.filter1SceneCutoffEnabled = sceneSnapshot.filter1SceneCutoffEnabled;
        s.filter2SceneCutoffEnabled = sceneSnapshot.filter2SceneCutoffEnabled;
    }
    else
    {
        // Filled by position, so the values must stay in the order of the members of
        // SceneSnapshot. Three of them are neighbouring numbers that could be swapped without an
        // error.
        sceneSnapshot = { s.vectorX, s.vectorY, s.vectorAmount, s.scene, s.filter1SceneCutoffEnabled,
                          s.filter2SceneCutoffEnabled };
    }

    auto& motion = s.vectorMotion;
    set (motion.enabled, p.motionEnabled, toSwitch);
    set (motion.shape, p.motionShape, choice (0, 3));
    set (motion.rateMode, p.motionRateMode, choice (0, 1));
    set (motion.syncRate, p.motionSyncRate, choice (0, 8));
    set (motion.retrigger, p.motionRetrigger, choice (0, 1));
    set (motion.direction, p.motionDirection, choice (0, 1));
    set (motion.rateHz, p.motionRateHz, raw);
    set (motion.depthX, p.motionDepthX, percent);
    set (motion.depthY, p.motionDepthY, percent);
    // Limited and not wrapped, unlike the plain turns conversion: 370 degrees stays at 1.
    set (motion.phase, p.motionPhaseDegrees, [] (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v / 360.0f); });

    auto& amp = s.ampEnvelope;
    set (amp.attackSeconds, p.ampEnvelope.attackMs, seconds);
    set (amp.decaySeconds, p.ampEnvelope.decayMs, seconds);
    set (amp.sustain, p.ampEnvelope.sustain, percent);
    set (amp.releaseSeconds, p.ampEnvelope.releaseMs, seconds);
    set (amp.velocityAmount, p.ampEnvelope.velocity, percent);
    fillEnvelopeShape (amp.holdSeconds, amp.attackCurve, amp.decayCurve, amp.releaseCurve, amp.retriggerFromZero, amp.loop,
                       p.ampEnvelope);
    set (s.fixedVelocityEnabled, p.fixedVelocityEnabled, toSwitch);
    // Rounded, not truncated, so 99.5 gives 100. Zero is allowed.
    set (s.fixedVelocityLevel, p.fixedVelocityLevel, [] (float v) noexcept { return juce::jlimit (0, 127, roundedHalfAway (v)); });

    set (s.voiceMode, p.voiceMode, choice (0, 2));
    set (s.glideSeconds, p.glideMs, seconds);
    set (s.retriggerMode, p.retriggerMode, choice (0, 2));
    set (s.pitchBendRange, p.pitchBendRange, raw);
    set (s.midiInputMode, p.midiInputMode, choice (0, 3));
    // Derived from the input mode: 2 and 3 turn it on, so it must follow that read.
    s.mpeEnabled = s.midiInputMode >= 2;
    // The list position counts from 0 and the channel from 1: 0 gives channel 1 and 15 gives 16.
    // The member count below is shifted in the same way but ends at 15.
    set (s.midiInputChannel, p.midiInputChannel, [] (float v) noexcept { return juce::jlimit (1, 16, truncated (v) + 1); });
    set (s.mpeMemberChannels, p.mpeMemberChannels, [] (float v) noexcept { return juce::jlimit (1, 15, truncated (v) + 1); });
    set (s.mpeMemberBendRange, p.mpeMemberBendRange, clamped (0.0f, 96.0f));
    set (s.mpeMasterBendRange, p.mpeMasterBendRange, clamped (0.0f, 24.0f));
    s.macros = context.macroValues;

    for (size_t n = 0; n < s.lfos.size(); ++n)
        fillLfo (s.lfos[n], p.lfos[n]);
    for (size_t n = 0; n < s.envelopes.size(); ++n)
    {
        auto& e = s.envelopes[n];
        const auto& ep = p.envelopes[n];
        set (e.attackSeconds, ep.attackMs, seconds);
        set (e.decaySeconds, ep.decayMs, seconds);
        set (e.sustain, ep.sustain, percent);
        set (e.releaseSeconds, ep.releaseMs, seconds);
        set (e.velocity, ep.velocity, percent);
        fillEnvelopeShape (e.holdSeconds, e.attackCurve, e.decayCurve, e.releaseCurve, e.retriggerFromZero, e.loop, ep);
    }
    set (s.modMidiCcNumber, p.modMidiCcNumber, choice (0, 127));
    for (size_t n = 0; n < s.msegs.size(); ++n)
        fillMseg (s.msegs[n], p.msegs[n]);
    // Routes, their pointers and the context's macro ranges share one index, so a range always
    // belongs to the route of the same number.
    for (size_t r = 0; r < s.modRoutes.size(); ++r)
        fillRoute (s.modRoutes[r], p.routes[r], context.routeMacroRanges[r]);
    fillArpeggiator (s.arpeggiator, p);
    fillFx (s.fx, p, context);
}

// Width runs from 0 to 2, with 100 percent as 1. Density and mix are scaled without limits, and
// the remaining numbers are passed on in the parameter's own unit.
void fillFinishSettings (FinishSettings& f, const EngineParameterPointers& p) noexcept
{
    set (f.enabled, p.finishEnabled, toSwitch);
    set (f.bodyDb, p.finishBody, raw);
    set (f.airDb, p.finishAir, raw);
    set (f.density, p.finishDensity, hundredth);
    set (f.width, p.finishWidth, dividedClamped (100.0f, 0.0f, 2.0f));
    set (f.monoBassHz, p.finishMonoBass, raw);
    set (f.gainMatch, p.finishGainMatch, toSwitch);
    set (f.mix, p.finishMix, hundredth);
    set (f.trimDb, p.finishTrim, raw);
}
} // namespace orvel
