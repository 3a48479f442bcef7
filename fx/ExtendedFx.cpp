/*
 * Hosts sixteen effect types behind one interface and runs the one selected by the type code on a
 * shared state of history, followers, smoothed parameters and buffers. prepare sizes the buffers
 * and must come before process, which does nothing until then; configure limits new settings and
 * resets when the type or mode changes. For each sample, process guards the input, works out the
 * parameters, moves the followers, records the history, dispatches to the type and then closes the
 * history step. The shimmer mode leaves this path and uses its own engine. For long silence,
 * restsOnSilence must agree before advanceSilence moves the state on in one step.
 */
#include "fx/ExtendedFx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvel::fx
{
namespace
{
constexpr double defaultSampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr float parameterRampSeconds = 0.03f;

float guard (float value) noexcept
{
    return ExtendedFxState::guard (value);
}

float followerCoefficient (double seconds, double rate) noexcept
{
    // One-pole step that closes about 63 % of the gap in the given time: 0.002 s at 48 kHz gives 1
    // - exp (-1 / 96), about 0.0104 per sample.
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// Pitch / Harmony's "Crystal Echo" runs the rack's Reverb with these fixed settings.
ReverbSettings crystalEchoSettings() noexcept
{
    ReverbSettings s;
    s.enabled = true;
    s.size = 0.78f;
    s.damping = 0.35f;
    s.width = 0.9f;
    s.preDelayMs = 0.0f;
    s.mix = 0.35f;
    s.preDelaySync = false;
    s.preDelayBeats = 0.03125f;
    s.tempoBpm = 120.0;
    s.inputMode = Reverb::stereoInput;
    return s;
}

bool isHertzUnit (const char* unit) noexcept
{
    // The match is exact, leading space included. It decides whether modulation moves a parameter
    // in octaves or linearly, so a unit written in another way would change how that parameter
    // responds.
    return unit != nullptr && std::strcmp (unit, " Hz") == 0;
}
} // namespace

// Leaves a valid type, descriptor and parameter set before prepare is called, so that configure
// and the descriptor lookups have something to work on. No delay buffers are sized here, and
// process returns early until prepare has run.
ExtendedFx::ExtendedFx()
{
    state.typeCode = spaceReverbType;
    state.settings = defaultExtendedFxSettings()[extendedIndex (spaceReverbType)];
    descriptor = &getExtendedFxDescriptor (spaceReverbType);

    for (size_t k = 0; k < hertzParameter.size(); ++k)
    {
        hertzParameter[k] = (int) k < descriptor->parameterCount && isHertzUnit (descriptor->parameters[k].unit);
        octaveFactor[k] = 1.0f;
    }

    for (size_t k = 0; k < state.smoothers.size(); ++k)
    {
        state.smoothers[k].prepare (defaultSampleRate, parameterRampSeconds);
        state.smoothers[k].setCurrentAndTarget (state.settings.params[k]);
        state.params[k] = state.settings.params[k];
    }

    markParametersStale();
}

void ExtendedFx::markParametersStale() noexcept
{
    // NaN equals nothing, not even itself, so the comparison in updateParameters fails for every
    // slot and each used parameter is worked out afresh on the next sample, even if its smoother
    // rests and its modulation has not moved.
    appliedModulation.fill (std::numeric_limits<float>::quiet_NaN());
}

void ExtendedFx::prepare (double newSampleRate)
{
    prepare (newSampleRate, 0);
}

double ExtendedFx::historyMsFor (int32_t typeCode) noexcept
{
    // The longest delay each type reads, from its parameter ranges after
    // modulation (which stays within them); -1 for the whole 4.1 s.
    switch (typeCode)
    {
        case spaceReverbType:
        case characterDelayType:
        case pitchHarmonyType:
        case granularGlitchType:   return -1.0;
        case stereoToolsType:      return 40.0; // Haas DELAY; the doubler's window is 35 ms
        case motionRingType:       return 14.0; // vibrato 8 + 6 ms
        case loFiType:             return 7.0;  // 4 ms + WOW 100 % x the wobble's 1.2
        case chorusEnsembleType:   return 55.0; // DELAY 35 + DEPTH 20 ms
        case flangerExtendedType:  return 18.0; // 10 + 8 ms, also through zero
        case lookaheadLimiterType: return 5.0;  // the lookahead
        default:                   return 0.0;  // reads none
    }
}

void ExtendedFx::prepare (double newSampleRate, int32_t onlyType)
{
    // The bounds match those of latencyOf, so the reported delay belongs to the rate in use. NaN
    // and infinity both become 48 kHz instead of being clamped.
    const auto rate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 8000.0, 384000.0) : defaultSampleRate;
    state.sampleRate = rate;

    state.levelAttack = followerCoefficient (0.002, rate);
    state.levelRelease = followerCoefficient (0.12, rate);
    state.quickAttack = followerCoefficient (0.0005, rate);
    state.quickRelease = followerCoefficient (0.025, rate);

    // Only odd offsets from the centre tap carry the Hilbert transform.
    for (int32_t i = 0; i < HilbertLines::taps; ++i)
    {
        // The weight 2 / (pi n) falls with the distance n from the centre and changes sign across
        // it: one step away it is about 0.637. The Hamming window rises from 0.08 at tap 0 and is
        // symmetrical about tap 31. Skipped taps get 0 in both tables.
        const bool used = i % 2 == 0 && i != HilbertLines::centre;
        state.hilbertCoefficients[(size_t) i] = used ? (float) (2.0 / (pi * (double) (i - HilbertLines::centre))) : 0.0f;
        state.hilbertWindow[(size_t) i] = used ? (float) (0.54 - 0.46 * std::cos (2.0 * pi * (double) i / 62.0)) : 0.0f;
    }

    for (auto& oversampler : state.oversamplers)
        oversampler.prepare (rate, 4);

    // One type alone gets the buffers it reads, every type (0) all of them.
    const bool all = onlyType == 0;
    const auto uses = [all, onlyType] (int32_t type) { return all || onlyType == type; };
    // Swapping with an empty temporary hands the memory back; clear or a smaller resize would keep
    // the capacity.
    const auto release = [] (auto& buffer) { std::decay_t<decltype (buffer)>().swap (buffer); };

    const auto historyMs = all ? -1.0 : historyMsFor (onlyType);
    // At 48 kHz the whole history is 196800 + 8 samples and the flanger's 18 ms are 864 + 8. A
    // type that reads none still gets 8, because process and restsOnSilence give up on an empty
    // history.
    const auto historyLength = historyMs < 0.0 ? (size_t) (4.1 * rate) + 8 : (size_t) std::ceil (historyMs * rate * 0.001) + 8;
    const auto tankLength = (size_t) (0.4 * rate) + 8;
    const auto lookaheadLength = (size_t) (0.005 * rate) + 8;

    // resize sets only the added samples to 0 and leaves older ones in place. The reset at the end
    // of prepare rewinds the fill count and the index but does not wipe the samples.
    for (auto& channel : state.history)
        channel.resize (historyLength, 0.0f);

    for (auto& line : state.tankLines)
    {
        if (uses (spaceReverbType))
            line.buffer.resize (tankLength, 0.0f);
        else
            release (line.buffer);
    }

    if (uses (lookaheadLimiterType))
    {
        state.lookahead.peaks.resize (lookaheadLength, 0.0f);
        state.lookahead.stamps.resize (lookaheadLength, 0);
    }

    if (uses (spectralFormantType))
        for (auto& frame : state.spectralFrames)
            frame.allocate();

    // No pre-delay in Crystal Echo, so its lines stay short.
    if (uses (pitchHarmonyType))
    {
        // Only Pitch / Harmony uses this reverb, and its settings are fixed, so it is configured
        // once here and not in configure.
        state.crystalReverb.prepare (rate, 0.0);
        state.crystalReverb.configure (crystalEchoSettings());
    }

    if (uses (spaceReverbType))
        shimmer.prepare (rate);

    // Truncation keeps the rate divided by this at 6000 or more: 48000 gives 8, and 44100 gives 7,
    // which is 6300 per second. The lower bound of 1 rules out a zero step.
    state.analysisDecimation = std::max (1, (int32_t) (rate / 6000.0));

    for (auto& smoother : state.smoothers)
        smoother.prepare (rate, parameterRampSeconds);

    // Comes after the rate, coefficients and buffers are in the state, since each type is handed
    // that state here. All types are prepared even when only one has its buffers, so the order
    // matters more than the selection.
    spaceReverb.prepare (state);
    characterDelay.prepare (state);
    pitchHarmony.prepare (state);
    stereoTools.prepare (state);
    motionRing.prepare (state);
    fuzzDrive.prepare (state);
    loFi.prepare (state);
    granularGlitch.prepare (state);
    spectralFormant.prepare (state);
    chorusEnsemble.prepare (state);
    phaserExtended.prepare (state);
    flangerExtended.prepare (state);
    parametricEq.prepare (state);
    dynamicsTools.prepare (state);
    compressorExtended.prepare (state);
    lookaheadLimiter.prepare (state);

    prepared = true;

    // A copy, because configure writes state.settings while it still reads its argument; passing
    // the member itself would make both the same object.
    const auto current = state.settings;
    configure (state.typeCode, current);
    // configure resets only on a new type or mode, and here both are the stored ones, so the reset
    // has to be asked for. It also jumps the smoothers to their targets.
    reset();
}

void ExtendedFx::configure (int32_t newTypeCode, const ExtendedFxSettings& newSettings) noexcept
{
    const auto type = std::clamp (newTypeCode, firstExtendedType, lastExtendedType);
    const auto& d = getExtendedFxDescriptor (type);
    const auto modeCount = std::max (1, d.modeCount);
    const auto parameterCount = std::clamp (d.parameterCount, 0, ExtendedFxState::parameterSlots);
    const auto mode = std::clamp (newSettings.mode, 0, modeCount - 1);
    // Taken before the state is overwritten further down. The limited mode is compared, so an
    // out-of-range request that lands on the current mode does not restart the effect.
    const bool resetDue = type != state.typeCode || mode != state.settings.mode;

    // These hold signal history of the other quality path; carrying it over would mix old samples
    // into the new path. Active grains are stopped too, while the history and the parameters go
    // on.
    if (newSettings.highQuality != state.settings.highQuality)
    {
        state.fuzzPreviousLow.fill (0.0f);
        state.fuzzPreviousHigh.fill (0.0f);

        for (auto& oversampler : state.oversamplers)
            oversampler.reset();

        for (auto& grain : state.grains)
            grain.active = false;
    }

    if (type != state.typeCode || descriptor != &d)
    {
        descriptor = &d;
        for (size_t k = 0; k < hertzParameter.size(); ++k)
        {
            // Worked out once per type change, so the text comparison stays out of the per-sample
            // path. The factor 1 and the remembered modulation 0 belong together, since 2 to the
            // power 0 is 1.
            hertzParameter[k] = (int32_t) k < parameterCount && isHertzUnit (d.parameters[k].unit);
            lastOctaveModulation[k] = 0.0f;
            octaveFactor[k] = 1.0f;
        }
    }

    state.typeCode = type;
    state.settings = newSettings;
    // The whole record has just been copied, so each limited field must be written back after it.
    // Reversing the order would restore the raw values.
    state.settings.mode = mode;
    state.settings.tempoBpm = std::isfinite (newSettings.tempoBpm) ? std::clamp (newSettings.tempoBpm, 20.0, 400.0) : 120.0;
    state.settings.division = std::clamp (newSettings.division, 0, 12);

    for (int32_t k = 0; k < parameterCount; ++k)
    {
        const auto& parameter = d.parameters[(size_t) k];
        auto& value = state.settings.params[(size_t) k];
        // Only the slots that the descriptor describes are limited. Later slots keep what the
        // caller sent, and reset turns one that is not finite into 0 when it fills the parameters.
        value = std::isfinite (value) ? std::clamp (value, parameter.minimum, parameter.maximum) : parameter.defaultValue;
        // The value is only a target, so a change glides over 30 ms; if a reset is due below, it
        // jumps there instead.
        state.smoothers[(size_t) k].setTarget (value);
    }

    // Sync, tempo or range may have changed without any smoother or modulation moving, so the
    // cached results cannot be kept.
    markParametersStale();

    if (type == spaceReverbType && mode == shimmerMode)
        shimmer.configure (state.settings);

    if (resetDue)
        reset();
}

void ExtendedFx::reset() noexcept
{
    // Restarting from the same seed makes the random sequence repeat after every reset.
    state.randomState = ExtendedFxState::randomSeed;
    state.sampleCounter = 0;
    state.historyWriteIndex = 0;
    // A count of 0 marks the history as not yet filled, and the zero run starts again as well. The
    // samples stay in the buffer, which spares a pass over several seconds of audio each time a
    // type or mode changes.
    state.historyFillCount = 0;
    state.historyZeroRun = 0;
    state.spectralPosition = 0;
    state.pitchRingPosition = 0;
    state.pitchRingCount = 0;
    state.sliceLength = 0;
    state.slicePosition = 0;
    state.grainCountdown = 0;
    state.lfoPhaseA = 0.0;
    state.lfoPhaseB = 0.0;
    state.grainClock = 0.0;
    state.frozen = false;
    state.crackle = 0.0f;
    state.gainReductionDb = 0.0f;
    state.detectedNote = ExtendedFxState::resetDetectedNote;

    state.detector = DetectorBlock {};
    state.hilbert = HilbertLines {};
    state.lookahead.head = 0;
    state.lookahead.tail = 0;
    state.lookahead.historyLeft.fill (0.0f);
    state.lookahead.historyRight.fill (0.0f);
    state.fuzzPreviousLow.fill (0.0f);
    state.fuzzPreviousHigh.fill (0.0f);
    state.pitchVoicePhases.fill (0.0);
    state.grains.fill (GrainRecord {});

    for (auto& oversampler : state.oversamplers)
        oversampler.reset();

    for (auto& frame : state.spectralFrames)
        frame.clear();

    state.crystalReverb.reset();
    shimmer.reset();

    for (auto& section : state.eqSections)
    {
        section.z1 = 0.0f;
        section.z2 = 0.0f;
    }

    for (auto& line : state.tankLines)
        line.restart();

    for (size_t k = 0; k < state.params.size(); ++k)
    {
        const auto value = state.settings.params[k];
        state.params[k] = std::isfinite (value) ? value : 0.0f;
        // Jumping instead of ramping keeps the old type's values from gliding into the new one,
        // where the same slot can mean something else.
        state.smoothers[k].setCurrentAndTarget (state.params[k]);
    }

    // The values just stored carry no modulation; marking them stale makes the next sample add it.
    markParametersStale();

    spaceReverb.reset();
    characterDelay.reset();
    pitchHarmony.reset();
    stereoTools.reset();
    motionRing.reset();
    fuzzDrive.reset();
    loFi.reset();
    granularGlitch.reset();
    spectralFormant.reset();
    chorusEnsemble.reset();
    phaserExtended.reset();
    flangerExtended.reset();
    parametricEq.reset();
    dynamicsTools.reset();
    compressorExtended.reset();
    lookaheadLimiter.reset();
}

int32_t ExtendedFx::latencySamples() const noexcept
{
    return latencyOf (state.typeCode, state.sampleRate);
}

// Needs no instance, so a delay can be asked for before an effect is built. The type code is not
// clamped as in configure: an unknown one reports 0.
int32_t ExtendedFx::latencyOf (int32_t typeCode, double sampleRate) noexcept
{
    const auto rate = std::isfinite (sampleRate) ? std::clamp (sampleRate, 8000.0, 384000.0) : defaultSampleRate;

    switch (typeCode)
    {
        case spaceReverbType:        return SpaceReverb::latencySamples (rate);
        case characterDelayType:     return CharacterDelay::latencySamples (rate);
        case pitchHarmonyType:       return PitchHarmony::latencySamples (rate);
        case stereoToolsType:        return StereoTools::latencySamples (rate);
        case motionRingType:         return MotionRing::latencySamples (rate);
        case fuzzDriveType:          return FuzzDrive::latencySamples (rate);
        case loFiType:               return LoFi::latencySamples (rate);
        case granularGlitchType:     return GranularGlitch::latencySamples (rate);
        case spectralFormantType:    return SpectralFormant::latencySamples (rate);
        case chorusEnsembleType:     return ChorusEnsemble::latencySamples (rate);
        case phaserExtendedType:     return PhaserExtended::latencySamples (rate);
        case flangerExtendedType:    return FlangerExtended::latencySamples (rate);
        case parametricEqType:       return ParametricEq::latencySamples (rate);
        case dynamicsToolsType:      return DynamicsTools::latencySamples (rate);
        case compressorExtendedType: return CompressorExtended::latencySamples (rate);
        case lookaheadLimiterType:   return LookaheadLimiter::latencySamples (rate);
        default:                     return 0;
    }
}

double ExtendedFx::syncedLengthMs (int32_t division, double tempoBpm) noexcept
{
    static constexpr double baseBeats[] { 0.0625, 0.125, 0.25, 0.5, 1.0 };

    const auto d = std::clamp (division, 0, 12);
    const auto tempo = std::isfinite (tempoBpm) ? std::clamp (tempoBpm, 20.0, 400.0) : 120.0;
    // Divisions come in groups of three: straight, dotted (x 1.5) and triplet (x 2/3), and d / 3
    // picks the beat length. Division 10 at 120 BPM gives 500 ms x 0.5 x 1.5 = 375 ms. Division 12
    // is the only one of its group and stands for a full beat.
    const auto kind = d % 3;
    const auto factor = kind == 1 ? 1.5 : (kind == 2 ? 2.0 / 3.0 : 1.0);
    return 60000.0 / tempo * baseBeats[d / 3] * factor;
}

void ExtendedFx::updateParameters() noexcept
{
    const auto parameterCount = std::clamp (descriptor->parameterCount, 0, ExtendedFxState::parameterSlots);

    for (int32_t k = 0; k < parameterCount; ++k)
    {
        const auto index = (size_t) k;
        auto& smoother = state.smoothers[index];

        // The usual path once everything has settled. A slot marked stale holds NaN, and
        // modulation that is itself NaN never equals the stored value either, so both go through
        // the full calculation.
        if (smoother.remaining == 0 && modulation[index] == appliedModulation[index])
            continue;

        appliedModulation[index] = modulation[index];
        const auto smoothed = smoother.advance();
        const auto m = std::isfinite (modulation[index]) ? modulation[index] : 0.0f;

        // Four octaves per unit of modulation; the power is taken only when the sum moves.
        if (hertzParameter[index] && m != 0.0f && m != lastOctaveModulation[index])
        {
            // Modulation 0.25 gives 2 to the power 1 and doubles the frequency; -0.5 gives 2 to
            // the power -2, a quarter. At 0 the old factor stays in place, because effectiveValue
            // does not use it then.
            lastOctaveModulation[index] = m;
            octaveFactor[index] = (float) std::exp2 (4.0 * (double) m);
        }
        state.params[index] = effectiveValue (index, smoothed, m);
    }

    // Runs after the loop and on every sample, because the loop may just have written the knob's
    // own value into slot 0.
    if (float synced = 0.0f; syncedParameter (synced))
        state.params[0] = synced;
}

float ExtendedFx::effectiveValue (size_t index, float smoothed, float m) const noexcept
{
    const auto& parameter = descriptor->parameters[index];
    // Other units move by a share of the full range: with a range of 0 to 20, a base of 5 and
    // modulation 0.25 the result is 10.
    float value;
    if (hertzParameter[index] && m != 0.0f)
        value = smoothed * octaveFactor[index];
    else
        value = (float) ((double) smoothed + ((double) parameter.maximum - (double) parameter.minimum) * (double) m);

    // Has to come before the clamp, which would pass NaN on unchanged.
    if (std::isnan (value))
        value = smoothed;

    // Modulation can never push a value out of the descriptor's range. historyMsFor counts on this
    // when it picks the shortest history that still covers each type's longest delay.
    return std::clamp (value, parameter.minimum, parameter.maximum);
}

bool ExtendedFx::syncedParameter (float& value) const noexcept
{
    // Tempo sync replaces the time or rate of the time-based types, outside the
    // descriptor's range: a time in ms for Character Delay and Granular / Glitch,
    // a rate in Hz for the others.
    if (! (state.settings.hostSync && descriptor->timeBased))
        return false;
    const auto length = syncedLengthMs (state.settings.division, state.settings.tempoBpm);
    const bool timeInMs = state.typeCode == characterDelayType || state.typeCode == granularGlitchType;
    // The longest length is one beat at 20 BPM, exactly 3000 ms; the shortest is 6.25 ms, at
    // division 2 and 400 BPM, so the rate never exceeds 160 Hz and the division never meets 0.
    value = (float) (timeInMs ? std::min (3000.0, length) : 1000.0 / length);
    return true;
}

// Tells whether process would turn silence into silence and change only what advanceSilence can
// replay. It alters nothing itself, and one doubtful item is enough to answer no.
bool ExtendedFx::restsOnSilence (const std::array<float, 16>& mod) const noexcept
{
    if (! prepared || state.history[0].empty())
        return false;
    // In this mode process never reaches the shared parameters or history, so they have no say in
    // the answer.
    if (holdsShimmer())
        return shimmer.restsOnSilence (mod, shimmerSlotOff);
    // A held history can keep sounding without any input.
    if (descriptor == nullptr || state.frozen)
        return false;

    // updateParameters would leave every parameter as it is. The slot's
    // configure marks them all stale at each block; one whose smoother rests
    // is worked out again to the same value unless its modulation moved.
    float synced = 0.0f;
    const bool sync = syncedParameter (synced);
    // Compared bit by bit: 0 and -0 count as different, so a yes means the stored parameter would
    // not change at all.
    if (sync && std::memcmp (&synced, &state.params[0], sizeof (float)) != 0)
        return false;
    const auto parameterCount = std::clamp (descriptor->parameterCount, 0, ExtendedFxState::parameterSlots);
    for (size_t k = 0; k < (size_t) parameterCount; ++k)
    {
        if (state.smoothers[k].remaining != 0)
            return false;
        if (mod[k] == appliedModulation[k])
            continue;
        const auto m = std::isfinite (mod[k]) ? mod[k] : 0.0f;
        // A new octave factor would have to be computed and stored, which a const check cannot do,
        // so it declines and leaves the work to process.
        if (hertzParameter[k] && m != 0.0f && m != lastOctaveModulation[k])
            return false;
        const auto value = effectiveValue (k, state.smoothers[k].getCurrent(), m);
        // Under sync, slot 0 holds the synced value tested above, not the knob's, so it is left
        // out here.
        if (! (k == 0 && sync) && std::memcmp (&value, &state.params[k], sizeof (float)) != 0)
            return false;
    }

    // Every read a type can make gives 0. (The followers fall towards 0 on
    // silence: advanceSilence replays their steps, and a type that reads them
    // asks for them settled where it matters.)
    if (! state.historyReadsZeros())
        return false;

    // The shared part is at rest; what remains is each type's own filters, tails and feedback. The
    // flanger needs no further test here.
    switch (state.typeCode)
    {
        case chorusEnsembleType:     return chorusEnsemble.restsOnSilence (state);
        case phaserExtendedType:     return phaserExtended.restsOnSilence();
        case flangerExtendedType:    return true;
        case parametricEqType:       return ParametricEq::restsOnSilence (state);
        case compressorExtendedType: return compressorExtended.restsOnSilence (state);
        case dynamicsToolsType:      return dynamicsTools.restsOnSilence (state);
        case stereoToolsType:        return stereoTools.restsOnSilence (state);
        case motionRingType:         return motionRing.restsOnSilence (state);
        case characterDelayType:     return characterDelay.restsOnSilence (state);
        case fuzzDriveType:          return fuzzDrive.restsOnSilence (state);
        case spaceReverbType:        return spaceReverb.restsOnSilence (state);
        case pitchHarmonyType:       return pitchHarmony.restsOnSilence (state);
        case loFiType:               return loFi.restsOnSilence (state);
        case lookaheadLimiterType:   return lookaheadLimiter.restsOnSilence (state);
        case granularGlitchType:     return GranularGlitch::restsOnSilence (state);
        case spectralFormantType:    return spectralFormant.restsOnSilence (state);
        default:                     return false;
    }
}

// Stands in for the given number of process calls on silence, and holds only if restsOnSilence has
// just agreed for the same modulation. Calling it while something still sounds would cut the tail
// or leave the state out of step.
void ExtendedFx::advanceSilence (const std::array<float, 16>& mod, int samples) noexcept
{
    if (samples <= 0)
        return;
    modulation = mod;
    // The shimmer is all that runs in its mode.
    if (holdsShimmer())
    {
        shimmer.advanceSilence (mod, shimmerSlotOff, samples);
        return;
    }
    // What updateParameters changes at rest: the sums it took.
    const auto parameterCount = std::clamp (descriptor->parameterCount, 0, ExtendedFxState::parameterSlots);
    // Keeps the remembered modulation equal to the current one, so that the next processed sample
    // finds nothing to recompute.
    for (size_t k = 0; k < (size_t) parameterCount; ++k)
        if (! (mod[k] == appliedModulation[k]))
            appliedModulation[k] = mod[k];

    // Types whose steps read the write index or the sample counter of each call.
    if (state.typeCode == granularGlitchType)
        granularGlitch.advanceSilence (state, samples);
    else if (state.typeCode == spectralFormantType)
        SpectralFormant::advanceSilence (state, samples);

    // process's history steps: zeros written (over a history that already
    // holds nothing else they change nothing), the fill and the index on.
    auto& history = state.history;
    const auto length = (int32_t) history[0].size();
    // Once the run covers the whole ring, each slot already holds 0 and the writes can be skipped.
    if (state.historyZeroRun < length)
        for (auto& channel : history)
            writeSilence (channel, state.historyWriteIndex, samples);
    // The sums are formed in 64 bits so that a large sample count cannot overflow before the cap
    // or the wrap. With a length of 196808, index 196800 and 48 samples, the index wraps to 40.
    state.historyZeroRun = (int32_t) std::min<int64_t> ((int64_t) state.historyZeroRun + samples, length);
    state.historyFillCount = (int32_t) std::min<int64_t> ((int64_t) state.historyFillCount + samples, length - 1);
    state.historyWriteIndex = (int32_t) (((int64_t) state.historyWriteIndex + samples) % length);
    state.sampleCounter += (uint64_t) samples;

    // updateFollowers on silence.
    releaseTowardsZero (state.levelFollower, state.levelRelease, samples);
    releaseTowardsZero (state.quickFollower, state.quickRelease, samples);

    switch (state.typeCode)
    {
        case chorusEnsembleType:  ChorusEnsemble::advanceSilence (state, samples); break;
        case compressorExtendedType: compressorExtended.advanceSilence (state, samples); break;
        case dynamicsToolsType:   dynamicsTools.advanceSilence (state, samples); break;
        case stereoToolsType:     StereoTools::advanceSilence (state, samples); break;
        case motionRingType:      motionRing.advanceSilence (state, samples); break;
        case characterDelayType:  CharacterDelay::advanceSilence (state, samples); break;
        case phaserExtendedType:  phaserExtended.advanceSilence (state, samples); break;
        case flangerExtendedType: FlangerExtended::advanceSilence (state, samples); break;
        case loFiType:            LoFi::advanceSilence (state, samples); break;
        case spaceReverbType:     SpaceReverb::advanceSilence (state, samples); break;
        case pitchHarmonyType:    pitchHarmony.advanceSilence (state, samples); break;
        case lookaheadLimiterType: LookaheadLimiter::advanceSilence (state); break;
        default:                  break; // Fuzz / Drive's filters stay at 0; the types above have moved
    }
}

void ExtendedFx::updateFollowers (float left, float right) noexcept
{
    // The louder channel drives both followers, so left and right always share one level. A rising
    // level uses the attack coefficient and a falling or equal one the release.
    const auto x = std::max (std::abs (left), std::abs (right));
    const auto step = [x] (float& follower, float attack, float release) noexcept {
        follower = followTowards (follower, x, x > follower ? attack : release);
    };

    step (state.levelFollower, state.levelAttack, state.levelRelease);
    step (state.quickFollower, state.quickAttack, state.quickRelease);
}

// Granular / Glitch holds the history while HOLD is on or in "Buffer Freeze",
// once it covers twice the slice; every other case runs free.
void ExtendedFx::updateFreeze() noexcept
{
    const bool holding = state.typeCode == granularGlitchType && (state.param (5) >= 0.5f || state.mode() == 5);

    if (! holding)
    {
        state.frozen = false;
        return;
    }

    // At 48 kHz a 100 ms slice is 4800 samples, so the hold starts once more than 9600 are
    // recorded; the floor of 32 asks for more than 64. Once frozen, it stays so even if the slice
    // grows, until holding ends.
    const auto slice = (int64_t) (0.001 * state.sampleRate * (double) state.param (0));
    if ((int64_t) state.historyFillCount > 2 * std::max<int64_t> (32, slice))
        state.frozen = true;
}

void ExtendedFx::dispatch (float& left, float& right) noexcept
{
    switch (state.typeCode)
    {
        case spaceReverbType:        spaceReverb.process (state, left, right); break;
        case characterDelayType:     characterDelay.process (state, left, right); break;
        case pitchHarmonyType:       pitchHarmony.process (state, left, right); break;
        case stereoToolsType:        stereoTools.process (state, left, right); break;
        case motionRingType:         motionRing.process (state, left, right); break;
        case fuzzDriveType:          fuzzDrive.process (state, left, right); break;
        case loFiType:               loFi.process (state, left, right); break;
        case granularGlitchType:     granularGlitch.process (state, left, right); break;
        case spectralFormantType:    spectralFormant.process (state, left, right); break;
        case chorusEnsembleType:     chorusEnsemble.process (state, left, right); break;
        case phaserExtendedType:     phaserExtended.process (state, left, right); break;
        case flangerExtendedType:    flangerExtended.process (state, left, right); break;
        case parametricEqType:       parametricEq.process (state, left, right); break;
        case dynamicsToolsType:      dynamicsTools.process (state, left, right); break;
        case compressorExtendedType: compressorExtended.process (state, left, right); break;
        case lookaheadLimiterType:   lookaheadLimiter.process (state, left, right); break;
        default:                     break;
    }
}

void ExtendedFx::process (float& left, float& right) noexcept
{
    auto& history = state.history;
    const auto length = (int32_t) history[0].size();

    if (! prepared || length == 0)
        return;

    if (holdsShimmer())
    {
        // The shimmer is an engine of its own: it smooths, modulates and guards itself.
        shimmer.setModulation (modulation);
        shimmer.setSlotDisabled (shimmerSlotOff);
        shimmer.process (left, right);
        return;
    }

    // Guarded before anything is stored, since a bad sample in the history or a follower would
    // come back long after it arrived.
    left = guard (left);
    right = guard (right);

    // The order matters: updateFreeze reads this sample's parameters, and it must decide before
    // the history write, so that the first held sample no longer overwrites the material being
    // held.
    updateParameters();
    updateFollowers (left, right);
    updateFreeze();

    if (! state.frozen)
    {
        // Written before dispatch, so the type finds the current input at the write index and may
        // still add to it there, for instance with feedback.
        history[0][(size_t) state.historyWriteIndex] = left;
        history[1][(size_t) state.historyWriteIndex] = right;
        state.historyFillCount = std::min (state.historyFillCount + 1, length - 1);
    }

    dispatch (left, right);

    left = guard (left);
    right = guard (right);

    if (! state.frozen)
    {
        // After the type's own writes to the current sample.
        const auto at = (size_t) state.historyWriteIndex;
        const bool zeros = history[0][at] == 0.0f && history[1][at] == 0.0f;
        // One sample that is not 0 in either channel starts the count again, so a run equal to the
        // length proves that the entire ring is 0.
        state.historyZeroRun = zeros ? std::min (state.historyZeroRun + 1, length) : 0;
        state.historyWriteIndex = state.historyWriteIndex + 1 < length ? state.historyWriteIndex + 1 : 0;
    }
    else
    {
        // Held audio must not count as silence, and after the hold ends the run has to build up
        // again from nothing.
        state.historyZeroRun = 0;
    }

    // Goes on during a freeze too, while the history index stands still.
    ++state.sampleCounter;
}

size_t ExtendedFx::getMemoryBytes() const noexcept
{
    size_t bytes = 0;

    // Capacity is counted, not size, because a buffer that was resized to a smaller length still
    // holds its earlier memory.
    for (const auto& channel : state.history)
        bytes += channel.capacity() * sizeof (float);

    for (const auto& line : state.tankLines)
        bytes += line.buffer.capacity() * sizeof (float);

    for (const auto& frame : state.spectralFrames)
        bytes += frame.memoryBytes();

    bytes += state.lookahead.peaks.capacity() * sizeof (float);
    bytes += state.lookahead.stamps.capacity() * sizeof (uint64_t);
    bytes += state.crystalReverb.getMemoryBytes();
    bytes += shimmer.getMemoryBytes();
    return bytes;
}
} // namespace orvel::fx
