/*
 * Filters two stereo inputs through two paths of two channels each and adds a direct pair that
 * passes by the filters. Settings reach the smoothers, update turns the smoothed and modulated
 * values into channel cutoffs and resonances, and process or processChunk then reads the latched
 * wiring, drive, mix and balance to make the output. Both processing routes share the channels,
 * the drive caches and the crossfade state, so calls to them can follow each other on one voice,
 * and a change to the arithmetic of one has to be made in the other.
 */
#include "engine/FilterSection.h"

#include "engine/GlobalModulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace orvel
{
namespace
{
// A value that is not a number passes straight through, because each comparison with it is false.
// Callers therefore test for that first; infinities do land on the bounds.
float limit (float value, float lo, float hi) noexcept
{
    return std::min (std::max (value, lo), hi);
}

// Stricter than == for zeros, since 0.0 and -0.0 differ here, and looser for values that are not
// numbers, since an unchanged one equals itself. With == a held NaN would look like a change at
// each comparison.
bool sameFloatBits (float a, float b) noexcept
{
    uint32_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

// Modulation that is not finite counts as 0.
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// Settings arrive limited from the voice; limiting here again keeps the section
// sound on its own. A value that is not a number takes `fallback`.
float limitSetting (float value, float lo, float hi, float fallback) noexcept
{
    // Only NaN takes the fallback. An infinite setting goes to the nearer bound, so an infinite
    // cutoff becomes 20000 Hz and not the 18000 Hz fallback.
    return std::isnan (value) ? fallback : limit (value, lo, hi);
}
} // namespace

StereoSamplePair stereoCrossfeed (float left, float right, float amount) noexcept
{
    const float c = std::isfinite (amount) ? limit (amount, -1.0f, 1.0f) : 0.0f;

    if (c < 0.0f)
        return { left - c * right, (c + 1.0f) * right };

    return { (1.0f - c) * left, c * left + right };
}

void FilterSection::prepare (double innerSampleRate) noexcept
{
    // A rate that is not finite becomes 44100, and a finite one below 1 is raised to 1, so
    // everything derived from the rate stays positive.
    innerRate = std::isfinite (innerSampleRate) ? std::max (innerSampleRate, 1.0) : 44100.0;

    for (auto& channel : channels)
        channel.prepare (innerRate);
    pathInputsValid = {};

    for (auto& path : pathSmoothers)
    {
        path.log2Cutoff.prepare (innerRate, 0.020f);
        path.resonance.prepare (innerRate, 0.020f);
        path.drive.prepare (innerRate, 0.012f);
        path.mix.prepare (innerRate, 0.012f);
        path.cutoffSpread.prepare (innerRate, 0.020f);
        path.stereoEnabled.prepare (innerRate, 0.020f);
    }

    balance.prepare (innerRate, 0.012f);
    stereoSpread.prepare (innerRate, 0.020f);

    // The cast drops the fraction: 44100 gives 220.5 and so 220 samples. At least 1 is kept
    // because the crossfade divides by this length.
    crossfadeLength = std::max (1, (int32_t) (0.005 * innerRate));
    // A fade may be running when the rate drops. With more samples left than the new length, the
    // blend factor would be held at 0 and the output would stand still until the count fell below
    // the length.
    crossfadeSamplesLeft = std::min (crossfadeSamplesLeft, crossfadeLength);
}

// Smoothers, latched wiring, drive styles and the recorded path inputs are left as they are; a
// following update refreshes what it latches, and the smoothers move on through
// updateSmootherTargets.
void FilterSection::reset() noexcept
{
    resetFilters();

    driveCaches = {};
    pathModulation = {};
    balanceModulation = 0.0f;
    stereoSpreadModulation = 0.0f;

    lastRouting = 0;
    // Makes the next sample adopt whatever wiring is latched without a fade, as there is no
    // earlier output to fade from.
    routingSeen = false;
    crossfadeSamplesLeft = 0;
    crossfadeFrom = {};
    lastOutput = {};
}

void FilterSection::resetFilters() noexcept
{
    for (auto& channel : channels)
        channel.reset();
}

void FilterSection::updateSmootherTargets (const EngineSettings& settings, bool voiceSounding) noexcept
{
    // A silent voice has nothing to glide from.
    const bool jump = ! smoothersInitialised || ! voiceSounding;
    // Set after jump has been worked out; the other way round, the first call for a sounding voice
    // would ramp from values that no setting ever gave.
    smoothersInitialised = true;

    const auto setTarget = [jump] (LinearSmoother& smoother, float value)
    {
        if (jump)
            smoother.setCurrentAndTarget (value);
        else
            smoother.setTarget (value);
    };

    const std::array<const FilterSettings*, pathCount> filters { &settings.filter1, &settings.filter2 };
    const std::array<float, pathCount> cutoffSpreads { settings.filter1CutoffSpread, settings.filter2CutoffSpread };
    const std::array<bool, pathCount> stereoEnabled { settings.filter1StereoEnabled, settings.filter2StereoEnabled };

    for (size_t p = 0; p < (size_t) pathCount; ++p)
    {
        const auto& filter = *filters[p];
        auto& smoothers = pathSmoothers[p];
        const float cutoff = limitSetting (filter.cutoffHz, 10.0f, 20000.0f, 18000.0f);
        // Infinity counts as no spread here, unlike in limitSetting, which would turn it into the
        // full 24.
        const float spread = std::isfinite (cutoffSpreads[p]) ? limit (cutoffSpreads[p], -24.0f, 24.0f) : 0.0f;

        // The ramp runs in octaves, so a sweep moves evenly in pitch: halfway from 100 Hz to 1600
        // Hz it stands at 400 Hz, where a ramp in hertz would be at 850. updatePath turns the
        // value back with exp2.
        setTarget (smoothers.log2Cutoff, std::log2 (std::max (10.0f, cutoff)));
        setTarget (smoothers.resonance, limitSetting (filter.resonance, 0.0f, 1.0f, 0.0f));
        setTarget (smoothers.drive, limitSetting (filter.drive, 1.0f, 32.0f, 1.0f));
        setTarget (smoothers.mix, limitSetting (filter.mix, 0.0f, 1.0f, 1.0f));
        setTarget (smoothers.cutoffSpread, spread);
        // The switch is smoothed as a number from 0 to 1 and later multiplies the spread, so
        // turning stereo on or off while a note sounds widens or narrows the cutoffs gradually.
        setTarget (smoothers.stereoEnabled, stereoEnabled[p] ? 1.0f : 0.0f);
    }

    setTarget (balance, limitSetting (settings.filterBalance, 0.0f, 1.0f, 0.5f));
    setTarget (stereoSpread, std::isfinite (settings.filterStereoSpread) ? limit (settings.filterStereoSpread, -1.0f, 1.0f) : 0.0f);
}

// A result of 0 means that everything has settled, which is the condition processChunk relies on
// when it reads each smoother once for the whole stretch.
int32_t FilterSection::getSmootherSamplesRemaining() const noexcept
{
    int32_t longest = std::max (balance.remaining, stereoSpread.remaining);
    for (const auto& path : pathSmoothers)
        longest = std::max ({ longest, path.log2Cutoff.remaining, path.resonance.remaining, path.drive.remaining,
                              path.mix.remaining, path.cutoffSpread.remaining, path.stereoEnabled.remaining });
    return longest;
}

// Drive, mix, balance and stereo spread are heard at the next process call. Cutoff, resonance,
// cutoff spread and the stereo switch reach the channels only through the next update, so a ramp
// of theirs needs updates along the way.
void FilterSection::advanceSmoothers() noexcept
{
    for (auto& path : pathSmoothers)
    {
        path.log2Cutoff.advance();
        path.resonance.advance();
        path.drive.advance();
        path.mix.advance();
        path.cutoffSpread.advance();
        path.stereoEnabled.advance();
    }

    balance.advance();
    stereoSpread.advance();
}

void FilterSection::update (const EngineSettings& settings, const ModulationValues& modulation, double pitch) noexcept
{
    // Only stored here. The fade for a new wiring starts in beginSample, at the first sample
    // processed after this call.
    routing = settings.filterRouting;
    strictSerial = settings.filterStrictSerial;
    driveStyles = { settings.filter1.driveStyle, settings.filter2.driveStyle };
    pathModulation[0] = { finiteOrZero (modulation.filter1Drive), finiteOrZero (modulation.filter1Mix) };
    pathModulation[1] = { finiteOrZero (modulation.filter2Drive), finiteOrZero (modulation.filter2Mix) };
    balanceModulation = finiteOrZero (modulation.filterBalance);
    stereoSpreadModulation = finiteOrZero (modulation.filterStereoSpread);

    // A pitch that is not finite becomes 60, the note at which key tracking adds nothing to the
    // cutoff. updateChanges must use the same fallback or it would compare against a different
    // pitch.
    const double notePitch = std::isfinite (pitch) ? pitch : 60.0;
    updatePath (0, settings.filter1, modulation, notePitch);
    updatePath (1, settings.filter2, modulation, notePitch);
}

// Gathers what updatePath depends on, apart from the inner rate, which prepare covers by clearing
// the valid flags. A value that updatePath starts to read has to be added here too; otherwise a
// change in it alone would be skipped as if nothing had happened.
FilterSection::PathInputs FilterSection::inputsOf (int path, const FilterSettings& filter, const ModulationValues& modulation,
                                                  double pitch) const noexcept
{
    const bool first = path == 0;
    const auto& smoothers = pathSmoothers[(size_t) path];
    PathInputs inputs;
    inputs.pitch = pitch;
    // Values go in raw, before limiting or replacement, so two different inputs that end in the
    // same filter setting still count as a change; that costs some work but not correctness. The
    // last of the 22 slots is a constant 0 and cannot cause a difference.
    inputs.values = { (float) filter.model,
                      (float) filter.mode,
                      filter.usesModel2 ? 1.0f : 0.0f,
                      filter.slope24 ? 1.0f : 0.0f,
                      filter.vowelMorph,
                      filter.formantShift,
                      (float) filter.vowelA,
                      (float) filter.vowelB,
                      filter.keyTracking,
                      first ? modulation.filter1VowelMorph : modulation.filter2VowelMorph,
                      first ? modulation.filter1FormantShift : modulation.filter2FormantShift,
                      first ? modulation.filter1KeyTrack : modulation.filter2KeyTrack,
                      first ? modulation.filter1Cutoff : modulation.filter2Cutoff,
                      first ? modulation.filter1Resonance : modulation.filter2Resonance,
                      first ? modulation.filter1CutoffSpread : modulation.filter2CutoffSpread,
                      modulation.bothFilterCutoff,
                      modulation.bothFilterResonance,
                      smoothers.log2Cutoff.getCurrent(),
                      smoothers.resonance.getCurrent(),
                      smoothers.cutoffSpread.getCurrent(),
                      smoothers.stereoEnabled.getCurrent(),
                      0.0f };
    return inputs;
}

// Has to mirror update: each value latched there is compared here. Before the first update, and
// after prepare, the valid flags are false and the answer is true. Movement of the drive, mix,
// balance and stereo spread smoothers is not reported, because the processing reads those
// directly.
bool FilterSection::updateChanges (const EngineSettings& settings, const ModulationValues& modulation, double pitch) const noexcept
{
    // What update () latches, then what updatePath compares.
    const auto same = [] (float value, float latched) { return sameFloatBits (finiteOrZero (value), latched); };
    // The latched values went through finiteOrZero, so the new ones do as well before the
    // comparison. A modulation that stays NaN is then 0 against 0 and no change.
    if (routing != settings.filterRouting || strictSerial != settings.filterStrictSerial
        || driveStyles != std::array<int32_t, pathCount> { settings.filter1.driveStyle, settings.filter2.driveStyle }
        || ! same (modulation.filter1Drive, pathModulation[0].driveDb) || ! same (modulation.filter1Mix, pathModulation[0].mix)
        || ! same (modulation.filter2Drive, pathModulation[1].driveDb) || ! same (modulation.filter2Mix, pathModulation[1].mix)
        || ! same (modulation.filterBalance, balanceModulation) || ! same (modulation.filterStereoSpread, stereoSpreadModulation))
        return true;

    const double notePitch = std::isfinite (pitch) ? pitch : 60.0;
    return ! (pathInputsValid[0] && sameBits (pathInputs[0], inputsOf (0, settings.filter1, modulation, notePitch))
              && pathInputsValid[1] && sameBits (pathInputs[1], inputsOf (1, settings.filter2, modulation, notePitch)));
}

// Compares bits, so a NaN that stays the same does not force an update each time, while a change
// from 0.0 to -0.0 does.
bool FilterSection::sameBits (const PathInputs& a, const PathInputs& b) noexcept
{
    // Word by word rather than through a library call: this runs at every control update.
    const auto bits = [] (const auto& value)
    {
        // The pitch is a double and the rest are floats, so the word is picked to match the size
        // of the value being copied.
        std::conditional_t<sizeof (value) == 8, uint64_t, uint32_t> word;
        std::memcpy (&word, &value, sizeof (word));
        return word;
    };
    // Each differing bit stays set through the or, so one test at the end covers all values and
    // the loop has no early exit.
    uint32_t different = bits (a.pitch) != bits (b.pitch) ? 1u : 0u;
    for (size_t i = 0; i < a.values.size(); ++i)
        different |= bits (a.values[i]) ^ bits (b.values[i]);
    return different == 0;
}

// Sets both channels of one path from the settings, the modulation and the current smoother
// values. Left and right share everything except the cutoff, which the stereo spread can pull
// apart.
void FilterSection::updatePath (int path, const FilterSettings& filter, const ModulationValues& modulation, double pitch) noexcept
{
    const bool first = path == 0;
    auto& left = channels[first ? 0u : 2u];
    auto& right = channels[first ? 1u : 3u];
    const auto& smoothers = pathSmoothers[(size_t) path];

    const PathInputs inputs = inputsOf (path, filter, modulation, pitch);
    auto& last = pathInputs[(size_t) path];
    // On a match the effective cutoff and resonance also keep their values, which still fit
    // because they derive from these same inputs and the rate.
    if (pathInputsValid[(size_t) path] && sameBits (last, inputs))
        return;
    last = inputs;
    pathInputsValid[(size_t) path] = true;

    for (auto* channel : { &left, &right })
    {
        channel->setModel (filter.model);
        channel->setResponse (filter.mode);
    }

    // A patch from before the model-2 parameters had no slope switch: its ladder was 24 dB.
    const bool slope24 = filter.usesModel2 ? filter.slope24 : filter.model == VoiceFilter::ladder;
    // The modulation is already finite, so the fallback applies only when the setting itself is
    // NaN. The sum is limited, not the parts: a morph of 0.8 with modulation 0.5 gives 1.
    const float morph = limitSetting (filter.vowelMorph + finiteOrZero (first ? modulation.filter1VowelMorph : modulation.filter2VowelMorph),
                                      0.0f, 1.0f, 0.0f);
    const float shift = limitSetting (filter.formantShift + finiteOrZero (first ? modulation.filter1FormantShift : modulation.filter2FormantShift),
                                      -24.0f, 24.0f, 0.0f);

    for (auto* channel : { &left, &right })
    {
        channel->setSlope24 (slope24);
        channel->setVowel (filter.vowelA, filter.vowelB, morph, shift);
    }

    const float keyTracking = limitSetting (filter.keyTracking + finiteOrZero (first ? modulation.filter1KeyTrack : modulation.filter2KeyTrack),
                                            0.0f, 2.0f, 0.0f);
    // Key tracking pivots on note 60. Pitch 72 with tracking 1 and no modulation gives 12
    // semitones, which doubles a 1000 Hz cutoff to 2000 Hz; with tracking 0.5 it gives 6 semitones
    // and about 1414 Hz.
    const double cutoffSemitones = (pitch - 60.0) * (double) keyTracking
                                 + (double) finiteOrZero (first ? modulation.filter1Cutoff : modulation.filter2Cutoff)
                                 + (double) finiteOrZero (modulation.bothFilterCutoff);
    const double cutoffHz = std::exp2 (cutoffSemitones / 12.0) * std::exp2 ((double) smoothers.log2Cutoff.getCurrent());
    const float cutoff = (float) std::min (cutoffHz, 1.0e9); // a float cannot overflow to infinity below this

    const float resonance = limitSetting (smoothers.resonance.getCurrent()
                                              + finiteOrZero (first ? modulation.filter1Resonance : modulation.filter2Resonance)
                                              + finiteOrZero (modulation.bothFilterResonance),
                                          0.0f, 1.0f, 0.0f);

    // The stereo switch scales the sum, so with stereo off the modulated spread vanishes along
    // with the set one.
    const float spread = (finiteOrZero (first ? modulation.filter1CutoffSpread : modulation.filter2CutoffSpread)
                          + smoothers.cutoffSpread.getCurrent())
                       * smoothers.stereoEnabled.getCurrent();
    const auto pair = stereoCutoffPair (cutoff, spread);

    // The pair is derived from the cutoff before it is limited to the range of the rate; the
    // limited value below goes only to the getters.
    left.setCutoffAndResonance (pair.left, resonance);
    right.setCutoffAndResonance (pair.right, resonance);

    // The upper limit follows the inner rate: at 44100 it is 19845 Hz.
    effectiveCutoff[(size_t) path] = limit (cutoff, 10.0f, (float) (0.45 * innerRate));
    effectiveResonance[(size_t) path] = resonance;
}

// Called for each sample by process, so the logarithm and the power are worked out again only when
// one of the two inputs has changed. The cache is keyed by both, and reset clears it.
float FilterSection::driveGain (float smoothedDrive, float modulationDb, int path) noexcept
{
    auto& cache = driveCaches[(size_t) path];
    if (cache.valid && cache.drive == smoothedDrive && cache.modulationDb == modulationDb)
        return cache.gain;

    cache.drive = smoothedDrive;
    cache.modulationDb = modulationDb;
    cache.valid = true;

    // The floor keeps log10 away from 0, where it would give minus infinity. A drive of 2 is about
    // 6 dB, and 6 dB of modulation makes it about 12 dB, a gain near 4.
    const float db = 20.0f * std::log10 (std::max (smoothedDrive, 0.000001f)) + finiteOrZero (modulationDb);
    // Limiting to 0 dB means that negative modulation can take back drive but cannot bring the
    // gain below 1. The top, 30 dB, is a gain of about 31.6.
    cache.gain = std::pow (10.0f, limitSetting (db, 0.0f, 30.0f, 0.0f) / 20.0f);
    return cache.gain;
}

// The dry part is the input before drive, so a mix of 0 gives the input unchanged. The channels
// are run even then, so their state keeps following the signal when the mix comes up again.
StereoSamplePair FilterSection::runPath (int path, StereoSamplePair input, float gain, float mix) noexcept
{
    auto& left = channels[path == 0 ? 0u : 2u];
    auto& right = channels[path == 0 ? 1u : 3u];
    const int32_t style = driveStyles[(size_t) path];

    const float filteredLeft = left.process (input.left, gain, style);
    const float filteredRight = right.process (input.right, gain, style);
    return { (filteredLeft - input.left) * mix + input.left, (filteredRight - input.right) * mix + input.right };
}

// Has to run before a sample is filtered, since it compares the latched wiring with that of the
// sample before. The fade starts from the last output value held still, so the old wiring need not
// run alongside the new one.
void FilterSection::beginSample() noexcept
{
    const int32_t r = routing;
    if (! routingSeen)
    {
        routingSeen = true;
        lastRouting = r;
    }
    else if (r != lastRouting)
    {
        // If the wiring changes again during a fade, lastOutput is the blended value, so the new
        // fade continues from what was last heard instead of jumping.
        crossfadeFrom = lastOutput;
        crossfadeSamplesLeft = crossfadeLength;
        lastRouting = r;
    }
}

StereoSamplePair FilterSection::process (StereoSamplePair a, StereoSamplePair b, StereoSamplePair direct) noexcept
{
    beginSample();
    const int32_t r = routing;

    const float g1 = driveGain (pathSmoothers[0].drive.getCurrent(), pathModulation[0].driveDb, 0);
    const float g2 = driveGain (pathSmoothers[1].drive.getCurrent(), pathModulation[1].driveDb, 1);
    const float m1 = limitSetting (pathSmoothers[0].mix.getCurrent() + pathModulation[0].mix, 0.0f, 1.0f, 1.0f);
    const float m2 = limitSetting (pathSmoothers[1].mix.getCurrent() + pathModulation[1].mix, 0.0f, 1.0f, 1.0f);

    // This is what remains for a routing outside 0 to 3: the direct pair alone, with the filters
    // not run.
    StereoSamplePair out = direct;

    switch (r)
    {
        // One piece of code serves both wirings: path 1 filters a, path 2 filters b, and neither
        // hears the other.
        case 0: // Parallel
        case 3: // Split
        {
            auto y1 = runPath (0, a, g1, m1);
            auto y2 = runPath (1, b, g2, m2);

            const float n = limitSetting (balance.getCurrent() + balanceModulation, 0.0f, 1.0f, 0.5f);
            // In the middle both paths are at full level, and moving away from it lowers one of
            // them only. A balance of 0.75 gives path 1 a weight of 0.5 and path 2 a weight of 1;
            // at 0 path 2 is silent.
            const float w1 = n <= 0.5f ? 1.0f : 2.0f * (1.0f - n);
            const float w2 = n >= 0.5f ? 1.0f : 2.0f * n;

            const float spread = limitSetting (stereoSpread.getCurrent() + stereoSpreadModulation, -1.0f, 1.0f, 0.0f);
            if (spread != 0.0f)
            {
                // Opposite signs send the paths to opposite sides. At a spread of 1 all of path 1
                // ends on the left and all of path 2 on the right.
                y1 = stereoCrossfeed (y1.left, y1.right, -spread);
                y2 = stereoCrossfeed (y2.left, y2.right, spread);
            }

            out.left = w2 * y2.left + w1 * y1.left + direct.left;
            out.right = w2 * y2.right + w1 * y1.right + direct.right;
            break;
        }

        case 1: // Serial 1->2
        {
            StereoSamplePair y2;
            if (strictSerial)
            {
                // Both inputs go through both filters. In the other branch b joins after path 1
                // and so is shaped by path 2 alone.
                y2 = runPath (1, runPath (0, { a.left + b.left, a.right + b.right }, g1, m1), g2, m2);
            }
            else
            {
                const auto y1 = runPath (0, a, g1, m1);
                y2 = runPath (1, { b.left + y1.left, b.right + y1.right }, g2, m2);
            }

            out.left = y2.left + direct.left;
            out.right = y2.right + direct.right;
            break;
        }

        case 2: // Serial 2->1
        {
            StereoSamplePair y1;
            if (strictSerial)
            {
                y1 = runPath (0, runPath (1, { a.left + b.left, a.right + b.right }, g2, m2), g1, m1);
            }
            else
            {
                const auto y2 = runPath (1, b, g2, m2);
                y1 = runPath (0, { a.left + y2.left, a.right + y2.right }, g1, m1);
            }

            out.left = y1.left + direct.left;
            out.right = y1.right + direct.right;
            break;
        }

        default:
            break;
    }

    if (crossfadeSamplesLeft > 0)
    {
        // Adding 1 makes the first faded sample move already and the last one arrive: with a
        // length of 220 the factor runs from 1/220 to 220/220, so the sample after the fade
        // follows on without a step.
        const float t = limit ((float) (crossfadeLength - crossfadeSamplesLeft + 1) / (float) crossfadeLength, 0.0f, 1.0f);
        --crossfadeSamplesLeft;
        out.left = crossfadeFrom.left + (out.left - crossfadeFrom.left) * t;
        out.right = crossfadeFrom.right + (out.right - crossfadeFrom.right) * t;
    }

    // Stored after the fade, because beginSample needs the value that was actually put out.
    lastOutput = out;
    return out;
}

// The output arrays must be separate from the input arrays: the filters write the wet signal
// first, and the mix then still needs the dry input.
void FilterSection::runPathChunk (int path, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int count, float gain, float mix) noexcept
{
    auto& left = channels[path == 0 ? 0u : 2u];
    auto& right = channels[path == 0 ? 1u : 3u];
    const int32_t style = driveStyles[(size_t) path];

    VoiceFilter::processStereoBlock (left, right, inLeft, inRight, outLeft, outRight, count, gain, style);
    mixPathChunk (inLeft, inRight, outLeft, outRight, count, mix);
}

// Expects the filtered signal in the output arrays on entry. The formula is the one in runPath,
// which keeps the chunk and the single-sample results alike.
void FilterSection::mixPathChunk (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                                  float mix) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        outLeft[i] = (outLeft[i] - inLeft[i]) * mix + inLeft[i];
        outRight[i] = (outRight[i] - inRight[i]) * mix + inRight[i];
    }
}

void FilterSection::processChunk (const ChunkInput& in, float* outLeft, float* outRight, int count) noexcept
{
    // Samples beyond maxChunk are neither read nor written, so a longer stretch has to be split by
    // the caller.
    count = std::min (count, maxChunk);
    // Returns before any state is touched; the last line reads index count - 1, which needs at
    // least one sample.
    if (count <= 0)
        return;

    // The wiring is latched at update (), so only the first sample can see it change.
    beginSample();
    const int32_t r = routing;

    // Settled smoothers and latched modulation: one value for the whole stretch.
    const float g1 = driveGain (pathSmoothers[0].drive.getCurrent(), pathModulation[0].driveDb, 0);
    const float g2 = driveGain (pathSmoothers[1].drive.getCurrent(), pathModulation[1].driveDb, 1);
    const float m1 = limitSetting (pathSmoothers[0].mix.getCurrent() + pathModulation[0].mix, 0.0f, 1.0f, 1.0f);
    const float m2 = limitSetting (pathSmoothers[1].mix.getCurrent() + pathModulation[1].mix, 0.0f, 1.0f, 1.0f);

    // Left uninitialised on purpose of use: each routing writes the entries it reads, within the
    // first count of them.
    std::array<float, maxChunk> y1Left, y1Right, y2Left, y2Right, sumLeft, sumRight;

    switch (r)
    {
        case 0: // Parallel
        case 3: // Split
        {
            // The two paths' filters side by side, then each path's mix as runPathChunk makes it.
            VoiceFilter::processStereoBlockPair ({ &channels[0], &channels[1], &channels[2], &channels[3] },
                                                 { in.path1Left, in.path1Right, in.path2Left, in.path2Right },
                                                 { y1Left.data(), y1Right.data(), y2Left.data(), y2Right.data() },
                                                 count, g1, driveStyles[0], g2, driveStyles[1]);
            mixPathChunk (in.path1Left, in.path1Right, y1Left.data(), y1Right.data(), count, m1);
            mixPathChunk (in.path2Left, in.path2Right, y2Left.data(), y2Right.data(), count, m2);

            const float n = limitSetting (balance.getCurrent() + balanceModulation, 0.0f, 1.0f, 0.5f);
            const float w1 = n <= 0.5f ? 1.0f : 2.0f * (1.0f - n);
            const float w2 = n >= 0.5f ? 1.0f : 2.0f * n;

            const float spread = limitSetting (stereoSpread.getCurrent() + stereoSpreadModulation, -1.0f, 1.0f, 0.0f);
            for (int i = 0; i < count; ++i)
            {
                StereoSamplePair y1 { y1Left[(size_t) i], y1Right[(size_t) i] };
                StereoSamplePair y2 { y2Left[(size_t) i], y2Right[(size_t) i] };
                if (spread != 0.0f)
                {
                    y1 = stereoCrossfeed (y1.left, y1.right, -spread);
                    y2 = stereoCrossfeed (y2.left, y2.right, spread);
                }
                outLeft[i] = w2 * y2.left + w1 * y1.left + in.directLeft[i];
                outRight[i] = w2 * y2.right + w1 * y1.right + in.directRight[i];
            }
            break;
        }

        case 1: // Serial 1->2
        case 2: // Serial 2->1
        {
            // One body serves both serial directions by swapping roles. For routing 2 path 2 comes
            // first, so the first gain, mix and input are those of path 2, and path 1 takes the
            // second place.
            const int firstPath = r == 1 ? 0 : 1;
            const int secondPath = 1 - firstPath;
            const float firstGain = r == 1 ? g1 : g2, firstMix = r == 1 ? m1 : m2;
            const float secondGain = r == 1 ? g2 : g1, secondMix = r == 1 ? m2 : m1;
            // Strict: both inputs through the first path; else the second path's own input joins after it.
            const float* firstLeft = r == 1 ? in.path1Left : in.path2Left;
            const float* firstRight = r == 1 ? in.path1Right : in.path2Right;
            const float* otherLeft = r == 1 ? in.path2Left : in.path1Left;
            const float* otherRight = r == 1 ? in.path2Right : in.path1Right;

            if (strictSerial)
            {
                // The sum already holds both inputs, so the second path's own input must not be
                // added again later; that is why null goes in its place below.
                for (int i = 0; i < count; ++i)
                {
                    sumLeft[(size_t) i] = in.path1Left[i] + in.path2Left[i];
                    sumRight[(size_t) i] = in.path1Right[i] + in.path2Right[i];
                }
                firstLeft = sumLeft.data();
                firstRight = sumRight.data();
            }
            const auto channel = [this] (int path, int side) { return &channels[(size_t) (2 * path + side)]; };
            const VoiceFilter::SerialPaths paths { { channel (firstPath, 0), channel (firstPath, 1), channel (secondPath, 0),
                                                     channel (secondPath, 1) },
                                                   firstLeft,
                                                   firstRight,
                                                   strictSerial ? nullptr : otherLeft,
                                                   strictSerial ? nullptr : otherRight,
                                                   in.directLeft,
                                                   in.directRight,
                                                   firstGain,
                                                   driveStyles[(size_t) firstPath],
                                                   firstMix,
                                                   secondGain,
                                                   driveStyles[(size_t) secondPath],
                                                   secondMix };
            // The paths side by side where they can; what is left one path after the other.
            const int start = VoiceFilter::processSerialPaths (paths, outLeft, outRight, count);
            // The return value is used as the index of the first sample still to be done. The rest
            // goes through the same channels, so it has to follow directly on from there, in
            // order.
            const int n = count - start;
            if (n > 0)
            {
                float* const y1L = y1Left.data() + start;
                float* const y1R = y1Right.data() + start;
                float* const y2L = y2Left.data() + start;
                float* const y2R = y2Right.data() + start;
                runPathChunk (firstPath, firstLeft + start, firstRight + start, y1L, y1R, n, firstGain, firstMix);
                const float* secondLeft = y1L;
                const float* secondRight = y1R;
                if (! strictSerial)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        // The sum arrays are free in this branch, since only strict mode takes the
                        // first path's input from them. They are filled from index 0, while the
                        // inputs are read from start.
                        sumLeft[(size_t) i] = otherLeft[start + i] + y1L[i];
                        sumRight[(size_t) i] = otherRight[start + i] + y1R[i];
                    }
                    secondLeft = sumLeft.data();
                    secondRight = sumRight.data();
                }
                runPathChunk (secondPath, secondLeft, secondRight, y2L, y2R, n, secondGain, secondMix);

                for (int i = 0; i < n; ++i)
                {
                    outLeft[start + i] = y2L[i] + in.directLeft[start + i];
                    outRight[start + i] = y2R[i] + in.directRight[start + i];
                }
            }
            break;
        }

        default:
            // Matches process for an unknown routing: the direct pair passes through and the
            // filter channels are not run.
            for (int i = 0; i < count; ++i)
            {
                outLeft[i] = in.directLeft[i];
                outRight[i] = in.directRight[i];
            }
            break;
    }

    // A fade may end inside a chunk or outlast it. At an inner rate of 96000 it is 480 samples
    // long, so a full chunk of 256 leaves 224 for the calls that follow.
    for (int i = 0; i < count && crossfadeSamplesLeft > 0; ++i)
    {
        const float t = limit ((float) (crossfadeLength - crossfadeSamplesLeft + 1) / (float) crossfadeLength, 0.0f, 1.0f);
        --crossfadeSamplesLeft;
        outLeft[i] = crossfadeFrom.left + (outLeft[i] - crossfadeFrom.left) * t;
        outRight[i] = crossfadeFrom.right + (outRight[i] - crossfadeFrom.right) * t;
    }

    // Taken after the fade, as in process, so a wiring change at the next call starts from the
    // last sample put out, whichever of the two methods made it.
    lastOutput = { outLeft[count - 1], outRight[count - 1] };
}
} // namespace orvel
