/*
 * Moves a set of sound parameters between four corner sounds, A to D, according to a point on an
 * x/y pad. Settings are flattened into a compact SceneMorphState, the pad position becomes four
 * corner weights, and the selected bank blends its corner values with those weights into the
 * state, which is then written back. A layered scene runs the same evaluation once per active
 * bank, feeding the result of one into the next. Vector modulation edits the position and depth
 * that the evaluation reads, so it has to be applied before it. In relative mode a bank measures
 * change from corner A, otherwise it crossfades from the current value.
 */
#include "engine/SceneMorph.h"

#include "processor/SharedTables.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
// Clamps that send a NaN to the lower bound, so a bad input can never leak a
// NaN into the sound fields (std::clamp would pass it through).
inline float clampRange (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
inline float clamp01 (float v) noexcept { return clampRange (v, 0.0f, 1.0f); }
// The same NaN rule with no upper bound. It stands in front of logarithms, so that a zero or
// negative input is raised to the floor first.
inline float atLeast (float v, float lo) noexcept { return v > lo ? v : lo; }
inline double clampRange (double v, double lo, double hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// A negative int would turn into a huge index here, so values that may be out of range are clamped
// before they reach it.
inline size_t idx (int i) noexcept { return (size_t) i; }

// Column numbers within one corner's row of sceneTone, which is indexed as [corner][lane]; the
// next line does the same for sceneFx.
constexpr int toneLaneWavetable = 0, toneLaneCutoff = 1, toneLaneSculpt = 2, toneLaneDrive = 3;
constexpr int fxLaneDrive = 0, fxLaneDelay = 1, fxLaneReverb = 2, fxLaneChorus = 3;
// The corner that relative mode measures from. It is index 0 in the weights, in the bank tables
// and in a custom lane's corners alike.
constexpr int cornerA = 0;
constexpr float dbPerOctave = 6.0206f; // 20·log10(2): filter drive lanes are in dB, the field is linear
constexpr float maxFilterDriveGain = 31.62278f; // 30 dB
constexpr int lastSceneTarget = sceneTargetCount - 1;

// Clamping the target means a number outside the table reads its first or last row instead of
// memory beyond it.
inline const SceneTargetInfo& targetRow (int32_t target) noexcept
{
    return sceneTargetInfos[idx (std::clamp (target, 0, lastSceneTarget))];
}

// Blends one column of a corner table. The weights add up to 1, so the result stays between the
// smallest and largest corner value: equal weights over 0, 1, 1, 0 give 0.5.
inline float weightedSum (const std::array<float, 4>& w, const std::array<std::array<float, 4>, 4>& corners,
                          int lane) noexcept
{
    float sum = 0.0f;
    for (int c = 0; c < 4; ++c)
        sum += w[idx (c)] * corners[idx (c)][idx (lane)];
    return sum;
}

//==============================================================================
void applyDoduvEre (SceneMorphState& out, const SceneSettings& scene) noexcept
{
    // A NaN amount becomes 0 here, and an amount of 0 skips its block, leaving those fields
    // exactly as they were.
    const float mass = clamp01 (scene.soundDnaMass);
    const float grain = clamp01 (scene.soundDnaGrain);

    if (mass > 0.0f)
    {
        // At full mass the sub gains 0.2 but stops at 1, so 0.9 becomes 1.0, while the oscillators
        // drop to 0.88 of their gain.
        out.subGain = std::min (out.subGain + 0.2f * mass, 1.0f);
        for (auto& g : out.gains)
            g *= 1.0f - 0.12f * mass;
    }

    if (grain > 0.0f)
    {
        // A grain of 0.5 adds 0.4 to the FM amount and 0.16 to the ring amount, each held to 0..1.
        out.fmAmount = clamp01 (out.fmAmount + 0.8f * grain);
        out.ringAmount = clamp01 (out.ringAmount + 0.32f * grain);
    }
}

// Moves each field by amount * (blend - reference). In absolute mode the reference is the field
// itself, which makes a plain crossfade. In relative mode it is corner A's value, so standing on
// corner A leaves the wavetable position, cutoff and drive where they were, apart from the range
// limits.
void applyToneBank (SceneMorphState& out, const SceneSettings& scene, const std::array<float, 4>& w,
                    float amount) noexcept
{
    const auto& tone = scene.sceneTone;
    const bool relative = scene.sceneRelativeTone;

    const float wt = weightedSum (w, tone, toneLaneWavetable);
    const float sculpt = weightedSum (w, tone, toneLaneSculpt);
    const float drive = weightedSum (w, tone, toneLaneDrive);

    // Cutoffs blend in octaves: two corners of 20 Hz and 20 kHz meet near 632 Hz, not 10 kHz.
    float log2Cutoff = 0.0f;
    // The weights apply to logarithms, and the clamp keeps a zero or NaN corner from sending the
    // whole sum to minus infinity or NaN.
    for (int c = 0; c < 4; ++c)
        log2Cutoff += w[idx (c)] * std::log2 (clampRange (tone[idx (c)][idx (toneLaneCutoff)], 20.0f, 20000.0f));
    const float cutoff = std::exp2 (log2Cutoff);

    // Taken before the sculpt fields change below, because the offset stored at the end is
    // measured from it. An amount stored while the mode is off counts as 0.
    const float prior = out.vectorSculptMode != vectorSculptOff ? out.vectorSculptAmount : 0.0f;
    const auto& a = tone[idx (cornerA)];

    const float t = clamp01 (wt);
    for (int osc = 0; osc < oscillatorCount; ++osc)
    {
        // This is a reference into the state, so the absolute-mode reference has to be read before
        // the position is overwritten on the last line of the loop.
        float& position = out.oscWavetablePosition (osc);
        const float ref = relative ? a[idx (toneLaneWavetable)] : position;
        position = clamp01 (position + amount * (t - ref));
    }

    if (out.filter1SceneCutoffEnabled)
    {
        const float b = std::log2 (atLeast (out.filter1CutoffHz, 20.0f));
        const float l = std::log2 (atLeast (cutoff, 20.0f));
        // With a cutoff of 1000 Hz, corner A at 500 Hz, a blend of 2000 Hz and amount 0.5,
        // relative mode adds half of two octaves and gives 2000 Hz. Absolute mode goes half of the
        // one octave from 1000 to 2000 and gives about 1414 Hz.
        const float r = relative ? std::log2 (atLeast (a[idx (toneLaneCutoff)], 20.0f)) : b;
        out.filter1CutoffHz = clampRange (std::exp2 (b + amount * (l - r)), 20.0f, 20000.0f);
    }

    {
        // Drive is blended as a base-2 logarithm of gain, and dividing a dB lane by dbPerOctave
        // puts it on that scale: 12.04 dB becomes 2, which is a gain of 4. The result is held
        // between unity and 30 dB.
        const float b = std::log2 (atLeast (out.filter1Drive, 0.001f));
        const float l = drive / dbPerOctave;
        const float r = relative ? a[idx (toneLaneDrive)] / dbPerOctave : b;
        out.filter1Drive = clampRange (std::exp2 (b + amount * (l - r)), 1.0f, maxFilterDriveGain);
    }

    float newSculpt;
    if (out.vectorSculptMode == vectorSculptOff)
    {
        // Sculpting was off, so the bank switches it on and builds the amount up from 0 rather
        // than from the stored amount, which was not in use.
        out.vectorSculptMode = vectorSculptRound;
        const float ref0 = relative ? a[idx (toneLaneSculpt)] : 0.0f;
        newSculpt = clamp01 (amount * (sculpt - ref0));
    }
    else
    {
        const float ref = relative ? a[idx (toneLaneSculpt)] : out.vectorSculptAmount;
        newSculpt = clamp01 (out.vectorSculptAmount + amount * (sculpt - ref));
    }
    out.vectorSculptAmount = newSculpt;
    // Records how far this bank moved the sculpt amount: from 0.3 to 0.5 leaves an offset of 0.2,
    // and a downward move leaves a negative one.
    out.sceneSculptOffset = newSculpt - prior;
}

// Applies the four effect lanes twice over: to the single effect fields, and to the slots, where
// the slot's type decides which lane it follows.
void applyFxBank (SceneMorphState& out, const SceneSettings& scene, const std::array<float, 4>& w,
                  float amount) noexcept
{
    const auto& fx = scene.sceneFx;
    const bool relative = scene.sceneRelativeFx;
    const auto& a = fx[idx (cornerA)];

    const float drv = weightedSum (w, fx, fxLaneDrive);
    const float dly = weightedSum (w, fx, fxLaneDelay);
    const float rev = weightedSum (w, fx, fxLaneReverb);
    const float cho = weightedSum (w, fx, fxLaneChorus);

    // Relative mode measures each lane from corner A, absolute mode from the field's own value.
    auto driveFrom = [&] (float base)
    {
        // Both the lane and the field are already in dB, so they blend directly, without the
        // logarithm that the filter drive needs.
        const float ref = relative ? a[idx (fxLaneDrive)] : base;
        return clampRange (base + amount * (drv - ref), 0.0f, 48.0f);
    };
    auto mixFrom = [&] (float base, float lane, int laneIndex)
    {
        // With a mix of 0.4, corner A at 0.2, a lane blend of 0.6 and amount 0.5, relative mode
        // gives 0.6 and absolute mode 0.5.
        const float ref = relative ? a[idx (laneIndex)] : base;
        return clamp01 (base + amount * (lane - ref));
    };

    out.fxDistDriveDb = driveFrom (out.fxDistDriveDb);
    out.fxDelayMix = mixFrom (out.fxDelayMix, dly, fxLaneDelay);
    out.fxReverbMix = mixFrom (out.fxReverbMix, rev, fxLaneReverb);
    out.fxChorusMix = mixFrom (out.fxChorusMix, cho, fxLaneChorus);

    for (auto& slot : out.slots)
    {
        // Type 1 follows the drive lane through its dB drive and keeps its mix; the other listed
        // types follow a lane through their mix. A type that is not listed is left alone.
        switch (slot.type)
        {
            case 1: slot.distortionDriveDb = driveFrom (slot.distortionDriveDb); break;
            case 4:
            case 15: slot.mix = mixFrom (slot.mix, dly, fxLaneDelay); break;
            case 5:
            case 14: slot.mix = mixFrom (slot.mix, rev, fxLaneReverb); break;
            case 2:
            case 23: slot.mix = mixFrom (slot.mix, cho, fxLaneChorus); break;
            default: break;
        }
    }
}

// Gains are stored linear but blended in dB; -60 dB or less is silence, not 0.001.
// A lane that lands on -60 can come out a rounding step above it (base + (v - base)
// in float), so the floor allows for that rather than leaving the oscillator at 0.001.
constexpr float silenceDb = -60.0f + 1.0e-4f;

// Converts a linear gain to dB, applies the target rule there and converts back. A base of 0
// enters as -60 dB, since its logarithm would be infinite. On a row that is not logarithmic, a
// base of 0.5 (-6.02 dB) moved halfway to -12 dB in absolute mode lands on -9.01 dB, a gain of
// about 0.354.
float applyLevelRule (const SceneCustomLane& lane, const SceneSettings& scene, float amount, float value,
                      float linearBase) noexcept
{
    const float baseDb = 20.0f * std::log10 (atLeast (linearBase, 0.001f));
    const float db = applySceneTargetValue (lane, scene, amount, value, baseDb);
    return db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Sets one field of one oscillator: 0 is wavetable position, 1 warp, 2 pan, and any other number
// the gain, which goes through the dB rule. Values are read from `base` and written to `out`.
void applyOscillatorTarget (SceneMorphState& out, const SceneMorphState& base, const SceneCustomLane& lane,
                            const SceneSettings& scene, float amount, float value, int osc, int field) noexcept
{
    const auto o = idx (osc);
    switch (field)
    {
        case 0:
            out.oscWavetablePosition (osc) =
                applySceneTargetValue (lane, scene, amount, value, base.oscWavetablePosition (osc));
            break;
        case 1: out.warpAmounts[o] = applySceneTargetValue (lane, scene, amount, value, base.warpAmounts[o]); break;
        case 2: out.pans[o] = applySceneTargetValue (lane, scene, amount, value, base.pans[o]); break;
        default: out.gains[o] = applyLevelRule (lane, scene, amount, value, base.gains[o]); break;
    }
}

// Maps a custom lane's target number to a state field. Every result is computed from `base`, so
// when two lanes share a target the later one replaces the earlier instead of adding to it.
void applyLaneValue (SceneMorphState& out, const SceneMorphState& base, const SceneCustomLane& lane,
                     const SceneSettings& scene, float amount, float v) noexcept
{
    auto apply = [&] (float baseValue) { return applySceneTargetValue (lane, scene, amount, v, baseValue); };
    auto level = [&] (float baseValue) { return applyLevelRule (lane, scene, amount, v, baseValue); };

    const int target = lane.target;

    // Sixteen targets cover four fields for each of four oscillators. Target 34 gives 7 / 4 = 1
    // and 7 % 4 = 3, the gain of the second oscillator.
    if (target >= 27 && target <= 42)
    {
        applyOscillatorTarget (out, base, lane, scene, amount, v, (target - 27) / 4, (target - 27) % 4);
        return;
    }

    // One target per effect slot, 43 being slot 0 and 58 slot 15, so the slot array has to hold at
    // least 16 entries.
    if (target >= 43 && target <= 58)
    {
        const auto slot = idx (target - 43);
        out.slots[slot].mix = apply (base.slots[slot].mix);
        return;
    }

    switch (target)
    {
        case 1:
            // Pitch is absolute semitones: relative mode does not apply, and a
            // centred lane (value 0) gives the manual tunings back exactly.
            for (size_t o = 0; o < (size_t) oscillatorCount; ++o)
            {
                // Going through the sum below would keep the pitch but could split it differently:
                // 0 semitones and 80 cents would come back as 1 semitone and -20 cents.
                if (v == 0.0f)
                {
                    out.coarseSemitones[o] = base.coarseSemitones[o];
                    out.fineCents[o] = base.fineCents[o];
                    continue;
                }
                // Coarse and fine are joined into one figure in semitones, shifted, then split
                // again. With 3 semitones and 40 cents, a value of 7 at amount 0.5 gives 6.9,
                // stored as 7 semitones and -10 cents.
                const float manual = (float) base.coarseSemitones[o] + base.fineCents[o] / 100.0f;
                const float total = clampRange (manual + v * amount, -25.0f, 25.0f);
                // The total may reach 25 semitones either way while the coarse part stops at 24,
                // so at the limit the remaining semitone is carried as 100 cents.
                const int coarse = std::clamp ((int) std::round (total), -24, 24);
                out.coarseSemitones[o] = coarse;
                out.fineCents[o] = (total - (float) coarse) * 100.0f;
            }
            break;

        // Targets 2 to 5 set one field, numbered target - 2, on all the oscillators at once; 27 to
        // 42 reach the same fields one oscillator at a time.
        case 2:
        case 3:
        case 4:
        case 5:
            for (int osc = 0; osc < oscillatorCount; ++osc)
                applyOscillatorTarget (out, base, lane, scene, amount, v, osc, target - 2);
            break;

        case 6: out.fmAmount = apply (base.fmAmount); break;
        case 7: out.ringAmount = apply (base.ringAmount); break;
        case 8: out.subGain = level (base.subGain); break;
        case 9: out.noiseGain = level (base.noiseGain); break;

        case 10:
            // The cutoff moves only while its scene switch is on; the filter's other targets do
            // not depend on that switch.
            if (base.filter1SceneCutoffEnabled)
                out.filter1CutoffHz = apply (base.filter1CutoffHz);
            break;
        case 11: out.filter1Resonance = apply (base.filter1Resonance); break;
        case 12: out.filter1Drive = level (base.filter1Drive); break;
        case 13: out.filter1Mix = apply (base.filter1Mix); break;

        case 14:
            if (base.filter2SceneCutoffEnabled)
                out.filter2CutoffHz = apply (base.filter2CutoffHz);
            break;
        case 15: out.filter2Resonance = apply (base.filter2Resonance); break;
        case 16: out.filter2Drive = level (base.filter2Drive); break;
        case 17: out.filter2Mix = apply (base.filter2Mix); break;

        case 18:
            // This result stands only if sculpting is already on. If it is off, the block below
            // replaces it with an amount that starts from 0 and picks a mode.
            out.vectorSculptAmount = apply (base.vectorSculptAmount);
            // The mode is tested on `out`, not `base`, so once one lane with this target has
            // switched sculpting on, a later one takes the ordinary path.
            if (out.vectorSculptMode == vectorSculptOff)
            {
                out.vectorSculptAmount = v * amount;
                out.vectorSculptMode = scene.sceneGlobalSculpt ? vectorSculptFlatten : vectorSculptRound;
            }
            else if (scene.sceneGlobalSculpt && base.vectorSculptAmount <= 1.0e-6f)
            {
                // Sculpting was on but its starting amount was practically 0, so the global option
                // may choose the mode; with an audible starting amount the existing mode is kept.
                out.vectorSculptMode = vectorSculptFlatten;
            }
            break;

        case 19: out.detuneCents = apply (base.detuneCents); break;
        case 20: out.stereoSpread = apply (base.stereoSpread); break;
        // The rows are in ms, the record holds seconds.
        case 21: out.attackSeconds = apply (base.attackSeconds * 1000.0f) / 1000.0f; break;
        case 22: out.releaseSeconds = apply (base.releaseSeconds * 1000.0f) / 1000.0f; break;

        case 23: out.nebulaAmount = apply (base.nebulaAmount); break;
        case 24: out.nebulaSize = apply (base.nebulaSize); break;
        case 25: out.nebulaSpread = apply (base.nebulaSpread); break;
        case 26: out.nebulaTravel = apply (base.nebulaTravel); break;

        default: break;
    }
}

// Shared by SceneMorphState and EngineSettings, which both carry `scene`, vectorX, vectorY and
// vectorAmount under the same names. Renaming one of these in either type breaks the build here.
template <typename Record>
void addVectorModulation (Record& record, float modX, float modY, float modMorph) noexcept
{
    // A NaN sum adds nothing rather than wiping the position; infinities clamp.
    modX = std::isnan (modX) ? 0.0f : modX;
    modY = std::isnan (modY) ? 0.0f : modY;
    modMorph = std::isnan (modMorph) ? 0.0f : modMorph;

    auto& scene = record.scene;
    // The bank number indexes the per-bank arrays below, so it is clamped to 0..3 first.
    const auto b = idx (std::clamp (scene.sceneBank, 0, 3));

    if (scene.sceneLayered)
    {
        // Depth and position are references into the scene, so the selected bank's own layer is
        // moved while the other layers keep theirs. The single-bank fields are then set to match.
        auto& depth = scene.sceneLayerDepth[b];
        auto& position = scene.scenePosition[b];
        depth = clamp01 (depth + modMorph);
        position.x = clamp01 (position.x + modX);
        position.y = clamp01 (position.y + modY);
        scene.sceneAmount = depth;
        record.vectorAmount = depth;
        record.vectorX = position.x;
        record.vectorY = position.y;
        return;
    }

    record.vectorX = clamp01 (record.vectorX + modX);
    record.vectorY = clamp01 (record.vectorY + modY);
    // Bank 0 takes its depth from vectorAmount and the others from sceneAmount. The sum is written
    // to both, so they agree afterwards whichever one was read.
    const float v = clamp01 ((b != 0 ? scene.sceneAmount : record.vectorAmount) + modMorph);
    scene.sceneAmount = v;
    record.vectorAmount = v;
}

// Uses exact float comparison, as the comparisons below do, so a lane holding a NaN in its corners
// never equals even itself and counts as changed.
bool sameLane (const SceneCustomLane& a, const SceneCustomLane& b) noexcept
{
    return a.target == b.target && a.corners == b.corners && a.curve == b.curve;
}

bool sameCorners (const SceneCorners& a, const SceneCorners& b) noexcept
{
    for (size_t c = 0; c < a.size(); ++c)
        if (! (a[c].x == b[c].x && a[c].y == b[c].y))
            return false;
    return true;
}

// Compares the scene field by field. A field added to SceneSettings that affects the morph has to
// be added here too, or states differing only in that field will compare equal.
bool sameScene (const SceneSettings& a, const SceneSettings& b) noexcept
{
    if (! (a.soundDnaMass == b.soundDnaMass && a.soundDnaGrain == b.soundDnaGrain
           && a.soundDnaMotion == b.soundDnaMotion && a.sceneBank == b.sceneBank && a.sceneAmount == b.sceneAmount
           && a.sceneCustomRelativeControls == b.sceneCustomRelativeControls
           && a.sceneGlobalSculpt == b.sceneGlobalSculpt && a.sceneLayered == b.sceneLayered
           && a.sceneRelativeTone == b.sceneRelativeTone && a.sceneRelativeFx == b.sceneRelativeFx
           && a.sceneLayerDepth == b.sceneLayerDepth && a.sceneTone == b.sceneTone && a.sceneFx == b.sceneFx
           && sameCorners (a.activeSceneAnchors, b.activeSceneAnchors)))
        return false;

    for (size_t bank = 0; bank < a.scenePosition.size(); ++bank)
        if (! (a.scenePosition[bank].x == b.scenePosition[bank].x && a.scenePosition[bank].y == b.scenePosition[bank].y
               && sameCorners (a.sceneAnchors[bank], b.sceneAnchors[bank])))
            return false;

    for (size_t lane = 0; lane < a.sceneCustomLanes.size(); ++lane)
        if (! sameLane (a.sceneCustomLanes[lane], b.sceneCustomLanes[lane]))
            return false;

    return true;
}

// Takes oscillator indices 1 to 3. Index 0 would fall through to osc4, which is why the loops that
// call this start at 1; the first oscillator's values sit directly in EngineSettings.
OscillatorToneSettings& upperOscillator (EngineSettings& s, int osc) noexcept
{
    return osc == 1 ? s.osc2 : (osc == 2 ? s.osc3 : s.osc4);
}

const OscillatorToneSettings& upperOscillator (const EngineSettings& s, int osc) noexcept
{
    return osc == 1 ? s.osc2 : (osc == 2 ? s.osc3 : s.osc4);
}
} // namespace

//==============================================================================
float& SceneMorphState::oscWavetablePosition (int osc) noexcept
{
    // The first oscillator has its own field and the upper ones an array starting at oscillator 1,
    // hence the shift by one. Indices below 0 use the first oscillator, and those above 3 the
    // last.
    return osc <= 0 ? wavetablePosition : upperWavetablePositions[idx (std::min (osc, 3) - 1)];
}

float SceneMorphState::oscWavetablePosition (int osc) const noexcept
{
    return osc <= 0 ? wavetablePosition : upperWavetablePositions[idx (std::min (osc, 3) - 1)];
}

// Flattens the fields the morph reads or writes. It has to stay in step with storeInto and
// storeFxInto: a field captured and morphed but not stored would lose its change on the way back.
void SceneMorphState::capture (const EngineSettings& s) noexcept
{
    wavetablePosition = s.wavetablePosition;
    phaseDegrees = s.phaseDegrees;
    fineCents[0] = s.fineCents;
    warpAmounts[0] = s.osc1WarpAmount;
    pans[0] = s.pan;
    gains[0] = s.oscillatorGain;
    coarseSemitones[0] = s.coarseSemitones;
    for (int osc = 1; osc < oscillatorCount; ++osc)
    {
        const auto& o = upperOscillator (s, osc);
        const auto i = idx (osc);
        upperWavetablePositions[i - 1] = o.wavetablePosition;
        fineCents[i] = o.fineCents;
        warpAmounts[i] = o.warpAmount;
        pans[i] = o.pan;
        gains[i] = o.gain;
        coarseSemitones[i] = o.coarseSemitones;
    }

    fmAmount = s.fmAmount;
    ringAmount = s.ringAmount;
    subGain = s.subGain;
    noiseGain = s.noiseGain;
    filter1CutoffHz = s.filter1.cutoffHz;
    filter1Resonance = s.filter1.resonance;
    filter1Drive = s.filter1.drive;
    filter1Mix = s.filter1.mix;
    filter2CutoffHz = s.filter2.cutoffHz;
    filter2Resonance = s.filter2.resonance;
    filter2Drive = s.filter2.drive;
    filter2Mix = s.filter2.mix;
    vectorSculptAmount = s.vectorSculptAmount;
    sceneGlobalSculptAmount = s.sceneGlobalSculptAmount;
    sceneSculptOffset = s.sceneSculptOffset;
    detuneCents = s.detuneCents;
    stereoSpread = s.stereoSpread;
    attackSeconds = s.ampEnvelope.attackSeconds;
    releaseSeconds = s.ampEnvelope.releaseSeconds;
    vectorX = s.vectorX;
    vectorY = s.vectorY;
    vectorAmount = s.vectorAmount;
    filter1SceneCutoffEnabled = s.filter1SceneCutoffEnabled;
    filter2SceneCutoffEnabled = s.filter2SceneCutoffEnabled;
    vectorSculptMode = s.vectorSculptMode;
    nebulaAmount = s.nebulaAmount;
    nebulaSize = s.nebulaSize;
    nebulaSpread = s.nebulaSpread;
    nebulaTravel = s.nebulaTravel;
    scene = s.scene;
    // An input to the evaluation only. No bank changes it, so storeInto does not write it back.
    vectorMotionEnabled = s.vectorMotion.enabled;

    fxDistDriveDb = s.fx.distortion.driveDb;
    fxDelayMix = s.fx.delay.mix;
    fxReverbMix = s.fx.reverb.mix;
    fxChorusMix = s.fx.chorus.mix;
    for (size_t n = 0; n < slots.size(); ++n)
    {
        const auto& slot = s.fx.slots[n];
        slots[n] = { slot.type, slot.mix, slot.distortion.driveDb };
    }
}

// Writes back everything captured except the effect fields, which storeFxInto handles, and the
// motion switch. Settings that the state does not carry keep their values.
void SceneMorphState::storeInto (EngineSettings& s) const noexcept
{
    s.wavetablePosition = wavetablePosition;
    s.phaseDegrees = phaseDegrees;
    s.fineCents = fineCents[0];
    s.osc1WarpAmount = warpAmounts[0];
    s.pan = pans[0];
    s.oscillatorGain = gains[0];
    s.coarseSemitones = coarseSemitones[0];
    for (int osc = 1; osc < oscillatorCount; ++osc)
    {
        auto& o = upperOscillator (s, osc);
        const auto i = idx (osc);
        o.wavetablePosition = upperWavetablePositions[i - 1];
        o.fineCents = fineCents[i];
        o.warpAmount = warpAmounts[i];
        o.pan = pans[i];
        o.gain = gains[i];
        o.coarseSemitones = coarseSemitones[i];
    }

    s.fmAmount = fmAmount;
    s.ringAmount = ringAmount;
    s.subGain = subGain;
    s.noiseGain = noiseGain;
    s.filter1.cutoffHz = filter1CutoffHz;
    s.filter1.resonance = filter1Resonance;
    s.filter1.drive = filter1Drive;
    s.filter1.mix = filter1Mix;
    s.filter2.cutoffHz = filter2CutoffHz;
    s.filter2.resonance = filter2Resonance;
    s.filter2.drive = filter2Drive;
    s.filter2.mix = filter2Mix;
    s.vectorSculptAmount = vectorSculptAmount;
    s.sceneGlobalSculptAmount = sceneGlobalSculptAmount;
    s.sceneSculptOffset = sceneSculptOffset;
    s.detuneCents = detuneCents;
    s.stereoSpread = stereoSpread;
    s.ampEnvelope.attackSeconds = attackSeconds;
    s.ampEnvelope.releaseSeconds = releaseSeconds;
    s.vectorX = vectorX;
    s.vectorY = vectorY;
    s.vectorAmount = vectorAmount;
    s.filter1SceneCutoffEnabled = filter1SceneCutoffEnabled;
    s.filter2SceneCutoffEnabled = filter2SceneCutoffEnabled;
    s.vectorSculptMode = vectorSculptMode;
    s.nebulaAmount = nebulaAmount;
    s.nebulaSize = nebulaSize;
    s.nebulaSpread = nebulaSpread;
    s.nebulaTravel = nebulaTravel;
    s.scene = scene;
}

// Kept apart from storeInto so that a caller can take the morphed sound while leaving the
// settings' effects untouched. Slot types are written too, so the slots should still be those that
// were captured.
void SceneMorphState::storeFxInto (EngineSettings& s) const noexcept
{
    s.fx.distortion.driveDb = fxDistDriveDb;
    s.fx.delay.mix = fxDelayMix;
    s.fx.reverb.mix = fxReverbMix;
    s.fx.chorus.mix = fxChorusMix;
    for (size_t n = 0; n < slots.size(); ++n)
    {
        auto& slot = s.fx.slots[n];
        slot.type = slots[n].type;
        slot.mix = slots[n].mix;
        slot.distortion.driveDb = slots[n].distortionDriveDb;
    }
}

// True only if every captured field matches exactly. There is no tolerance, so the smallest
// movement of a value counts as a difference, and a state holding a NaN float is unequal to
// itself.
bool SceneMorphState::operator== (const SceneMorphState& o) const noexcept
{
    if (! (wavetablePosition == o.wavetablePosition && phaseDegrees == o.phaseDegrees
           && upperWavetablePositions == o.upperWavetablePositions && fineCents == o.fineCents
           && warpAmounts == o.warpAmounts && pans == o.pans && gains == o.gains && fmAmount == o.fmAmount
           && ringAmount == o.ringAmount && subGain == o.subGain && noiseGain == o.noiseGain
           && filter1CutoffHz == o.filter1CutoffHz && filter1Resonance == o.filter1Resonance
           && filter1Drive == o.filter1Drive && filter1Mix == o.filter1Mix && filter2CutoffHz == o.filter2CutoffHz
           && filter2Resonance == o.filter2Resonance && filter2Drive == o.filter2Drive && filter2Mix == o.filter2Mix
           && vectorSculptAmount == o.vectorSculptAmount && sceneGlobalSculptAmount == o.sceneGlobalSculptAmount
           && sceneSculptOffset == o.sceneSculptOffset && detuneCents == o.detuneCents
           && stereoSpread == o.stereoSpread && attackSeconds == o.attackSeconds
           && releaseSeconds == o.releaseSeconds && vectorX == o.vectorX && vectorY == o.vectorY
           && vectorAmount == o.vectorAmount && coarseSemitones == o.coarseSemitones
           && filter1SceneCutoffEnabled == o.filter1SceneCutoffEnabled
           && filter2SceneCutoffEnabled == o.filter2SceneCutoffEnabled && vectorSculptMode == o.vectorSculptMode
           && nebulaAmount == o.nebulaAmount && nebulaSize == o.nebulaSize && nebulaSpread == o.nebulaSpread
           && nebulaTravel == o.nebulaTravel && vectorMotionEnabled == o.vectorMotionEnabled
           && fxDistDriveDb == o.fxDistDriveDb && fxDelayMix == o.fxDelayMix && fxReverbMix == o.fxReverbMix
           && fxChorusMix == o.fxChorusMix))
        return false;

    for (size_t n = 0; n < slots.size(); ++n)
        if (! (slots[n].type == o.slots[n].type && slots[n].mix == o.slots[n].mix
               && slots[n].distortionDriveDb == o.slots[n].distortionDriveDb))
            return false;

    return sameScene (scene, o.scene);
}

//==============================================================================
std::array<float, 4> computeVectorWeights (float x, float y, const std::array<float, 8>& anchors) noexcept
{
    // Weights come back in the order A, B, C, D from the first method that fits: bilinear on the
    // unit square, an even share among anchors lying on the point, inverse bilinear for a convex
    // outline, and inverse distance otherwise. These defaults put A top left, B top right, C
    // bottom left and D bottom right, with y pointing up.
    static constexpr std::array<float, 8> defaultAnchors { 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f };

    const float cx = clamp01 (x);
    const float cy = clamp01 (y);

    // The point (0.25, 0.75) gives 0.5625, 0.1875, 0.1875 and 0.0625, which add up to 1.
    if (anchors == defaultAnchors)
        return { (1.0f - cx) * cy, cx * cy, (1.0f - cx) * (1.0f - cy), cx * (1.0f - cy) };

    struct P
    {
        double x, y;
    };
    const double px = cx, py = cy;
    P k[4];
    double d[4];
    int coincident = 0;
    for (int c = 0; c < 4; ++c)
    {
        k[c] = { (double) clamp01 (anchors[idx (2 * c)]), (double) clamp01 (anchors[idx (2 * c + 1)]) };
        // These are squared distances, so the threshold of 1e-10 means within 0.00001 of the
        // anchor.
        d[c] = (px - k[c].x) * (px - k[c].x) + (py - k[c].y) * (py - k[c].y);
        if (d[c] < 1.0e-10)
            ++coincident;
    }

    std::array<float, 4> w {};
    // On top of an anchor the inverse distance would blow up, so the anchors there share the
    // weight: one takes 1, two stacked ones take 0.5 each.
    if (coincident > 0)
    {
        for (int c = 0; c < 4; ++c)
            w[idx (c)] = d[c] < 1.0e-10 ? 1.0f / (float) coincident : 0.0f;
        return w;
    }

    const P& A = k[0];
    const P& B = k[1];
    const P& C = k[2];
    const P& D = k[3];

    // Strict convexity of the outline A -> B -> D -> C.
    const P outline[4] { A, B, D, C };
    // Every turn around the outline must bend the same way as the first. A crossed outline bends
    // both ways, and a cross product near 0 means three corners in line or two merged; both are
    // rejected.
    bool convex = true;
    double firstCross = 0.0;
    for (int e = 0; e < 4 && convex; ++e)
    {
        const P& p0 = outline[e];
        const P& p1 = outline[(e + 1) % 4];
        const P& p2 = outline[(e + 2) % 4];
        const double cross = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
        if (std::abs (cross) <= 1.0e-6)
            convex = false;
        else if (e == 0)
            firstCross = cross;
        else if ((cross > 0.0) != (firstCross > 0.0))
            convex = false;
    }

    if (convex)
    {
        // Invert P(u, v) = C + u(D - C) + v(A - C) + uv(B - A - D + C) by Newton's method.
        const P du0 { D.x - C.x, D.y - C.y };
        const P dv0 { A.x - C.x, A.y - C.y };
        // The twist term, zero when the anchors form a parallelogram. The mapping is then linear
        // and one Newton step solves it up to rounding.
        const P e { B.x - A.x - D.x + C.x, B.y - A.y - D.y + C.y };
        double u = px, v = py;
        for (int step = 0; step < 8; ++step)
        {
            const double rx = C.x + u * du0.x + v * dv0.x + u * v * e.x - px;
            const double ry = C.y + u * du0.y + v * dv0.y + u * v * e.y - py;
            // The residual is tested before each update, so a start that already fits needs no
            // step. Clamping u and v afterwards keeps the weights from going negative for a point
            // outside the outline.
            if (rx * rx + ry * ry < 1.0e-10)
            {
                const auto fu = (float) clampRange (u, 0.0, 1.0);
                const auto fv = (float) clampRange (v, 0.0, 1.0);
                return { (1.0f - fu) * fv, fu * fv, (1.0f - fu) * (1.0f - fv), fu * (1.0f - fv) };
            }

            const double jux = du0.x + v * e.x, juy = du0.y + v * e.y;
            const double jvx = dv0.x + u * e.x, jvy = dv0.y + u * e.y;
            const double det = jux * jvy - jvx * juy;
            // With a determinant this close to 0 the division below would throw the estimate far
            // away, so the search stops and the distance weights take over.
            if (std::abs (det) < 1.0e-8)
                break;

            // Cramer's rule for the 2 x 2 system. The residuals and derivatives were all taken
            // before this line, so changing u first does not disturb v. The wide limits stop a bad
            // step from running off.
            u = clampRange (u - (rx * jvy - jvx * ry) / det, -8.0, 9.0);
            v = clampRange (v - (jux * ry - rx * juy) / det, -8.0, 9.0);
        }
    }

    // Not convex, singular or not converged: inverse-distance weights.
    double inv[4];
    double sum = 0.0;
    for (int c = 0; c < 4; ++c)
    {
        // The distances are squared, so an anchor twice as far away gets a quarter of the weight.
        // Dividing by the sum afterwards makes the four add up to 1.
        inv[c] = 1.0 / std::max (d[c], 1.0e-10);
        sum += inv[c];
    }
    for (int c = 0; c < 4; ++c)
        w[idx (c)] = (float) (inv[c] / sum);
    return w;
}

std::array<float, 4> computeVectorWeights (float x, float y, const SceneCorners& anchors) noexcept
{
    // Packs the corners as x, y pairs in the order A, B, C, D, which the array version indexes as
    // 2c and 2c + 1.
    const std::array<float, 8> flat { anchors[0].x, anchors[0].y, anchors[1].x, anchors[1].y,
                                      anchors[2].x, anchors[2].y, anchors[3].x, anchors[3].y };
    return computeVectorWeights (x, y, flat);
}

// Shapes a 0..1 position. At 0.25, curve 1 gives 0.0625, curve 2 gives 0.4375 and curve 3 gives
// 0.15625; any other number is a step that jumps from 0 to 1 at one half. All of them keep 0 at 0
// and 1 at 1, so the corners stay put.
float applySceneLaneCurve (int32_t curve, float t) noexcept
{
    t = clamp01 (t);
    switch (curve)
    {
        case 1: return t * t;
        case 2: return 1.0f - (1.0f - t) * (1.0f - t);
        case 3: return (3.0f - 2.0f * t) * t * t;
        default: return t >= 0.5f ? 1.0f : 0.0f;
    }
}

std::array<float, 4> applySceneCurveToWeights (int32_t curve, const std::array<float, 4>& w) noexcept
{
    // Numbers outside 1..4 mean no shaping. They must be caught here, because the curve function
    // would treat them as the step.
    if (curve < 1 || curve > 4)
        return w;

    // The weights are folded into a horizontal and a vertical position, each is curved, and four
    // weights are rebuilt from the two. Equal weights of 0.25 under curve 1 become 0.1875, 0.0625,
    // 0.5625 and 0.1875.
    const float a = applySceneLaneCurve (curve, w[1] + w[3]); // horizontal: B and D are the right corners
    const float b = applySceneLaneCurve (curve, w[0] + w[1]); // vertical: A and B are the top corners
    return { b * (1.0f - a), a * b, (1.0f - a) * (1.0f - b), a * (1.0f - b) };
}

// Maps 0..1 onto the target's range. A logarithmic row moves by equal ratios, so halfway between
// 20 and 20000 is about 632; such a row needs a minimum above 0 for the logarithm to exist.
float sceneTargetValueFromProportion (int32_t target, float proportion) noexcept
{
    const auto& row = targetRow (target);
    const float p = clamp01 (proportion);
    if (row.logarithmic)
        return std::exp (std::log (row.maximum / row.minimum) * p + std::log (row.minimum));
    return row.minimum + (row.maximum - row.minimum) * p;
}

// Moves `base` by amount * (value - reference), on logarithms for a logarithmic row. On a linear
// row with base 10, first corner 20, value 50 and amount 0.5, relative mode gives 25 and absolute
// mode 30.
float applySceneTargetValue (const SceneCustomLane& lane, const SceneSettings& scene, float amount, float value,
                             float base) noexcept
{
    const auto& row = targetRow (lane.target);
    const bool relative = scene.sceneCustomRelativeControls;
    const float reference = relative ? sceneTargetValueFromProportion (lane.target, lane.corners[0]) : base;

    float result;
    if (row.logarithmic)
        result = std::exp ((std::log (value) - std::log (atLeast (reference, row.minimum))) * amount
                           + std::log (atLeast (base, row.minimum)));
    else
        result = base + (value - reference) * amount;

    // A relative offset can push the base past either end of the row, so it is clamped. An
    // absolute crossfade with an amount of 0..1 stays between base and value, and is not clamped,
    // so a base outside the row is not pulled in.
    return relative ? clampRange (result, row.minimum, row.maximum) : result;
}

void blendSceneLayer (SceneMorphState& out, const SceneSettings& scene, float x, float y, float amount) noexcept
{
    // Written as a negated test so that a NaN amount returns here as well.
    if (! (amount > 0.0f))
        return;

    const auto w = computeVectorWeights (x, y, scene.activeSceneAnchors);
    const SceneMorphState base = out; // every lane reads the state from before this bank

    for (const auto& lane : scene.sceneCustomLanes)
    {
        // Lanes with target 0 or a number beyond the table do nothing. Without this test targetRow
        // would clamp them onto a real row.
        if (lane.target < 1 || lane.target > lastSceneTarget)
            continue;

        // The pad weights are shared, but each lane bends them with its own curve.
        const auto cw = applySceneCurveToWeights (lane.curve, w);
        float p = 0.0f;
        for (size_t c = 0; c < 4; ++c)
            p += cw[c] * clamp01 (lane.corners[c]);

        // Corners hold proportions, which are blended first and mapped to the target's units
        // afterwards, so a logarithmic target glides by ratio rather than by difference.
        const float v = sceneTargetValueFromProportion (lane.target, clamp01 (p));
        applyLaneValue (out, base, lane, scene, amount, v);
    }
}

void blendSceneLayer (EngineSettings& out, const SceneSettings& scene, float x, float y, float amount) noexcept
{
    SceneMorphState state;
    state.capture (out);
    blendSceneLayer (state, scene, x, y, amount);
    state.storeInto (out);
    // Needed as well as storeInto, since custom lanes can change the mix of the effect slots.
    state.storeFxInto (out);
}

// `out` must already hold the starting sound, because the banks adjust what they find there. The
// scene and position come from `src`, and motion is an offset added to the position.
void evaluateSceneMorph (SceneMorphState& out, const SceneMorphState& src, float motionX, float motionY) noexcept
{
    const SceneSettings& scene = src.scene;

    // Runs before the banks, so they blend from a sound that already includes it.
    applyDoduvEre (out, scene);

    if (scene.sceneLayered)
    {
        // TONE, then CUSTOM, then FX, each starting from the result of the layers before it.
        for (const int bank : { sceneBankTone, sceneBankCustom, sceneBankFx })
        {
            const auto b = idx (bank);
            const float depth = scene.sceneLayerDepth[b];
            if (! (depth > 0.0f))
                continue;

            // Each layer is evaluated as an ordinary single-bank scene with its own anchors,
            // position and depth. Clearing mass and grain keeps them from being added once more
            // per layer, and clearing sceneLayered ends the recursion after one level.
            SceneMorphState layer = out;
            layer.scene = scene;
            layer.scene.soundDnaMass = 0.0f;
            layer.scene.soundDnaGrain = 0.0f;
            layer.scene.sceneLayered = false;
            layer.scene.sceneBank = bank;
            layer.scene.activeSceneAnchors = scene.sceneAnchors[b];
            layer.scene.sceneAmount = depth;
            layer.vectorX = scene.scenePosition[b].x;
            layer.vectorY = scene.scenePosition[b].y;
            evaluateSceneMorph (out, layer, motionX, motionY);
        }

        // Has to follow the loop, since the nested calls can set out.vectorAmount to 0. Layer 0 is
        // not evaluated above; its depth, position and anchors are handed on in the result
        // instead.
        out.vectorAmount = scene.sceneLayerDepth[0];
        out.vectorX = scene.scenePosition[0].x;
        out.vectorY = scene.scenePosition[0].y;
        out.scene = scene;
        out.scene.activeSceneAnchors = scene.sceneAnchors[0];
        return;
    }

    const float amount = clamp01 (scene.sceneAmount);
    // Comes before the early return, so the oscillator mix is switched off for the other banks
    // even when their amount is 0.
    if (scene.sceneBank != sceneBankOscMix)
        out.vectorAmount = 0.0f;
    if (amount <= 0.0f)
        return;

    // The sum may leave 0..1; computeVectorWeights clamps it.
    const float x = src.vectorX + (src.vectorMotionEnabled ? motionX : 0.0f);
    const float y = src.vectorY + (src.vectorMotionEnabled ? motionY : 0.0f);
    const auto w = computeVectorWeights (x, y, scene.activeSceneAnchors);

    switch (scene.sceneBank)
    {
        case sceneBankTone: applyToneBank (out, scene, w, amount); break;
        case sceneBankFx: applyFxBank (out, scene, w, amount); break;
        case sceneBankCustom:
            blendSceneLayer (out, scene, x, y, amount);
            if (scene.sceneGlobalSculpt)
            {
                for (const auto& lane : scene.sceneCustomLanes)
                {
                    if (lane.target != 18)
                        continue;
                    const auto cw = applySceneCurveToWeights (lane.curve, w);
                    float v = 0.0f;
                    for (size_t c = 0; c < 4; ++c)
                        v += cw[c] * lane.corners[c];
                    // Measures the lane's distance from its first corner, tripled and limited to
                    // 0..1: a blend of 0.4 against a corner of 0.2 at amount 0.5 gives 0.3. At or
                    // below the corner's value it is 0, and with several such lanes the last one
                    // wins.
                    out.sceneGlobalSculptAmount = clamp01 ((v - lane.corners[0]) * 3.0f * amount);
                }
            }
            break;
        default: break; // OSC MIX: the voice mixes the oscillators from the position and amount
    }
}

void evaluateSceneMorph (EngineSettings& out, const EngineSettings& src, float motionX, float motionY) noexcept
{
    // Morph on the compact form, so the layered pass and the CUSTOM bank copy
    // a kilobyte on the stack instead of whole settings records.
    SceneMorphState morphed, source;
    // Both records are captured before anything is stored, so `out` and `src` may be the same
    // object.
    morphed.capture (out);
    source.capture (src);
    evaluateSceneMorph (morphed, source, motionX, motionY);
    morphed.storeInto (out);
    morphed.storeFxInto (out);
}

// Changes the position and depth stored in the state, not the sound itself; the result shows only
// in an evaluation made afterwards.
void applyVectorModulation (SceneMorphState& state, float modX, float modY, float modMorph) noexcept
{
    addVectorModulation (state, modX, modY, modMorph);
}

void applyVectorModulation (EngineSettings& settings, float modX, float modY, float modMorph) noexcept
{
    addVectorModulation (settings, modX, modY, modMorph);
}

void applyVectorModulation (SceneMorphState& state, const ModulationValues& values) noexcept
{
    addVectorModulation (state, values.vectorX, values.vectorY, values.vectorMorph);
}

void applyVectorModulation (EngineSettings& settings, const ModulationValues& values) noexcept
{
    addVectorModulation (settings, values.vectorX, values.vectorY, values.vectorMorph);
}

// Layer 0 is left out because it has no bank pass in the layered evaluation. In the single-bank
// case only the bank number counts, not its amount. Mass and grain are not considered, so
// evaluateSceneMorph may still change the sound when this returns false.
bool hasActiveScene (const SceneMorphState& state) noexcept
{
    const auto& scene = state.scene;
    if (scene.sceneLayered)
        return scene.sceneLayerDepth[1] > 0.0f || scene.sceneLayerDepth[2] > 0.0f || scene.sceneLayerDepth[3] > 0.0f;
    return scene.sceneBank >= sceneBankTone && scene.sceneBank <= sceneBankCustom;
}

SceneMorphState captureSceneMorphBase (const EngineSettings& settings) noexcept
{
    SceneMorphState state;
    state.capture (settings);
    return state;
}

// Works on a copy, so one captured base can serve many evaluations with different motion without
// drifting from one to the next.
SceneMorphState evaluateVoiceSceneMorph (const SceneMorphState& base, float motionX, float motionY) noexcept
{
    SceneMorphState morphed = base;
    evaluateSceneMorph (morphed, base, motionX, motionY);
    return morphed;
}

// Stores everything but the effects, which stay as the settings have them; the evaluateSceneMorph
// overload for EngineSettings writes those too.
void applySceneMorphToSettings (EngineSettings& settings, const SceneMorphState& morphed) noexcept
{
    morphed.storeInto (settings);
}
} // namespace orvel
