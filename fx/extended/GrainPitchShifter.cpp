#include "fx/extended/GrainPitchShifter.h"

#include "fx/extended/ExtendedFxState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;

float guard (float value) noexcept
{
    return ExtendedFxState::guard (value);
}
} // namespace

void GrainPitchShifter::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 8000.0, 384000.0) : 48000.0;
    const auto length = (size_t) std::ceil (0.175 * sampleRate) + 16;

    for (auto& buffer : buffers)
        buffer.resize (length, 0.0f);
    for (auto& reads : searchReads)
        reads.resize ((size_t) (2 * searchRange() + alignmentLength), 0.0f);

    reset();
}

void GrainPitchShifter::reset() noexcept
{
    writeIndex = 0;
    fillCount = 0;
    zeroRun = 0;
    coefficientCountdown = 0;
    grainPhase = 0.0;
    ratio = 1.0;
    lastSemitones = 99.0f;
    antiAliasCoefficient = 1.0f;

    for (auto& channel : lowpassStates)
        channel.fill (0.0f);

    grainOffsets.fill (0.0);
    previousPhases.fill (0.0);
}

float GrainPitchShifter::readBuffer (int32_t channel, double delay, bool cubic) const noexcept
{
    const auto& buffer = buffers[channel == 0 ? 0 : 1];
    const auto length = (int32_t) buffer.size();

    if (length == 0 || ! std::isfinite (delay) || delay < 0.0 || delay + 2.0 > (double) fillCount)
        return 0.0f;

    const auto position = (double) writeIndex - delay + (double) length;
    const auto floorPosition = std::floor (position);
    const auto i = ExtendedFxState::wrapIndex ((int32_t) floorPosition, length);
    const auto frac = (float) (position - floorPosition);
    const auto at = [&buffer, length] (int32_t index) noexcept {
        return buffer[(size_t) ExtendedFxState::wrapIndex (index, length)];
    };

    const auto y1 = at (i);
    const auto y2 = at (i + 1);

    if (cubic && delay >= 2.0 && (double) fillCount >= delay + 3.0)
        return ExtendedFxState::catmullRom (at (i - 1), y1, y2, at (i + 2), frac);

    return y1 + frac * (y2 - y1);
}

// The lag that makes a new grain at `newDelay` continue the grain playing at
// `referenceDelay`: the best normalised cross-correlation of 24 samples on both
// channels, over a coarse pass in steps of 4 and a fine pass around its winner.
int32_t GrainPitchShifter::alignmentOffset (double newDelay, double referenceDelay) noexcept
{
    std::array<std::array<float, alignmentLength>, 2> reference {};
    double referenceEnergy = 0.0;

    for (int32_t c = 0; c < 2; ++c)
    {
        for (int32_t j = 0; j < alignmentLength; ++j)
        {
            const auto v = readBuffer (c, referenceDelay + j, false);
            reference[(size_t) c][(size_t) j] = v;
            referenceEnergy += (double) v * (double) v;
        }
    }

    if (referenceEnergy < 1.0e-12)
        return 0;

    const auto range = searchRange();
    auto bestLag = 0;
    auto bestScore = -std::numeric_limits<double>::infinity();

    const auto length = (int32_t) buffers[0].size();
    const auto* const leftBuffer = buffers[0].data();
    const auto* const rightBuffer = buffers[1].data();

    // Each candidate reads 24 samples of both channels at one run of delays.
    // The position and weight of each read are worked out once for the two
    // channels, with readBuffer's own arithmetic, so every value is the one
    // readBuffer gives. Four candidates are summed side by side, each in its
    // own sums in the original order, so the scores are exactly the same and
    // only the waiting on one long chain of additions goes; they are then
    // compared in lag order, so ties go the same way.
    constexpr int32_t lanes = 4;
    std::array<std::array<std::array<float, alignmentLength>, 2>, lanes> candidates {};

    // readBuffer (c, delay, false) of both channels.
    const auto readBoth = [&] (double delay, float& left, float& right) noexcept {
        if (! std::isfinite (delay) || delay < 0.0 || delay + 2.0 > (double) fillCount)
        {
            left = right = 0.0f;
            return;
        }
        const auto position = (double) writeIndex - delay + (double) length;
        const auto floorPosition = std::floor (position);
        const auto i = ExtendedFxState::wrapIndex ((int32_t) floorPosition, length);
        const auto next = ExtendedFxState::wrapIndex (i + 1, length);
        const auto frac = (float) (position - floorPosition);
        left = leftBuffer[i] + frac * (leftBuffer[next] - leftBuffer[i]);
        right = rightBuffer[i] + frac * (rightBuffer[next] - rightBuffer[i]);
    };

    // When newDelay + k is exact for every offset k of the span (newDelay at
    // least the range, so nothing is negative, and the span's top below the
    // next power of two, so no sum needs a coarser step), the read at lag + j
    // is the read at offset lag + j, whatever the split: each offset is read
    // once. Otherwise every candidate reads its own.
    const auto spanTop = range + alignmentLength - 1;
    int exponent = 0; // newDelay < 2^exponent, in steps of 2^(exponent - 53)
    if (std::isfinite (newDelay))
        std::frexp (newDelay, &exponent);
    const bool sharedReads = std::isfinite (newDelay) && newDelay >= (double) range && exponent <= 53
                             && std::ldexp (1.0, exponent) - newDelay >= (double) spanTop
                             && searchReads[0].size() >= (size_t) (range + spanTop + 1);
    if (sharedReads)
        for (int32_t k = -range; k <= spanTop; ++k)
            readBoth (newDelay + k, searchReads[0][(size_t) (k + range)], searchReads[1][(size_t) (k + range)]);

    const auto readCandidate = [&] (int32_t lag, std::array<std::array<float, alignmentLength>, 2>& candidate) noexcept {
        const auto start = newDelay + lag;
        if (start < 3.0 || start + 27.0 > (double) fillCount)
            return false;

        if (sharedReads)
        {
            const auto at = (size_t) (lag + range);
            std::copy_n (searchReads[0].data() + at, alignmentLength, candidate[0].data());
            std::copy_n (searchReads[1].data() + at, alignmentLength, candidate[1].data());
            return true;
        }
        for (int32_t j = 0; j < alignmentLength; ++j)
            readBoth (start + j, candidate[0][(size_t) j], candidate[1][(size_t) j]);
        return true;
    };

    // The lags first, first + step, ... (count of them, at most `lanes`).
    const auto tryLags = [&] (int32_t first, int32_t step, int32_t count) noexcept {
        std::array<bool, lanes> valid {};
        for (int32_t k = 0; k < count; ++k)
            valid[(size_t) k] = readCandidate (first + k * step, candidates[(size_t) k]);

        std::array<double, lanes> cross {}, energy {};
        for (size_t c = 0; c < 2; ++c)
        {
            for (size_t j = 0; j < (size_t) alignmentLength; ++j)
            {
                const auto r = (double) reference[c][j];
                for (size_t k = 0; k < (size_t) lanes; ++k)
                {
                    const auto v = (double) candidates[k][c][j];
                    cross[k] += r * v;
                    energy[k] += v * v;
                }
            }
        }

        for (int32_t k = 0; k < count; ++k)
        {
            if (! valid[(size_t) k])
                continue;
            const auto score = cross[(size_t) k] / std::sqrt (std::max (referenceEnergy * energy[(size_t) k], 1.0e-24));
            if (score > bestScore)
            {
                bestScore = score;
                bestLag = first + k * step;
            }
        }
    };

    const auto tryRange = [&] (int32_t from, int32_t to, int32_t step) noexcept {
        for (int32_t lag = from; lag <= to; lag += lanes * step)
            tryLags (lag, step, std::min (lanes, (to - lag) / step + 1));
    };

    tryRange (-range, range, 4);

    const auto coarseBest = bestLag;
    tryRange (std::max (-range, coarseBest - 3), std::min (range, coarseBest + 3), 1);

    return bestLag;
}

float GrainPitchShifter::limitSemitones (float semitones) noexcept
{
    return std::isfinite (semitones) ? std::clamp (semitones, -maxSemitones, maxSemitones) : 0.0f;
}

float GrainPitchShifter::limitMix (float mix) noexcept
{
    return std::isfinite (mix) ? std::clamp (mix, 0.0f, 1.0f) : 0.0f;
}

void GrainPitchShifter::takeSemitones (float semitones) noexcept
{
    if (semitones != lastSemitones)
    {
        lastSemitones = semitones;
        ratio = std::exp2 ((double) semitones / 12.0);
    }
}

// The corner follows the read speed: 0.43 x rate over the ratio for an upward shift.
void GrainPitchShifter::updateAntiAlias() noexcept
{
    antiAliasCoefficient = (float) (1.0 - std::exp (-2.0 * pi * (0.43 * sampleRate / std::max (ratio, 1.0)) / sampleRate));
}

float GrainPitchShifter::wetAmount (float semitones, float mix) noexcept
{
    return std::min (1.0f, std::abs (semitones) / 0.05f) * mix;
}

void GrainPitchShifter::grainPhases (int grains, std::array<double, maxGrains>& phases) const noexcept
{
    for (int32_t i = 0; i < grains; ++i)
    {
        auto p = (double) i / (double) grains + grainPhase;
        phases[(size_t) i] = p - std::floor (p);
    }
}

void GrainPitchShifter::stepGrainPhase (double step) noexcept
{
    // x - floor (x) is x itself inside (0, 1): floor, a library call here, is
    // only needed at a wrap (and at a zero, whose sign it settles).
    auto next = grainPhase + step;
    if (! (next > 0.0 && next < 1.0))
    {
        next -= std::floor (next);
        if (! (next >= 0.0 && next < 1.0))
            next = 0.0;
    }
    grainPhase = next;
}

bool GrainPitchShifter::restsOnSilence() const noexcept
{
    const auto length = (int32_t) buffers[0].size();
    return length == 0 || (zeroRun >= length && onlyZeros (lowpassStates[0]) && onlyZeros (lowpassStates[1]));
}

void GrainPitchShifter::advanceSilence (float semitones, float mix, bool highQuality, int samples) noexcept
{
    const auto length = (int32_t) buffers[0].size();
    if (length == 0 || samples <= 0)
        return;

    semitones = limitSemitones (semitones);
    mix = limitMix (mix);
    takeSemitones (semitones);

    // The corner's reviews (process reloads 32 and counts the sample, so 31
    // here): with the ratio standing still, one gives what all give.
    if (skipCountdown (coefficientCountdown, samples, 31))
        updateAntiAlias();

    // Zeros through a low-pass at rest; over a buffer of zeros they change nothing.
    if (zeroRun < length)
        for (auto& buffer : buffers)
            writeSilence (buffer, writeIndex, samples);
    zeroRun = (int32_t) std::min<int64_t> ((int64_t) zeroRun + samples, length);

    const auto window = getWindow (highQuality);
    const auto wet = wetAmount (semitones, mix);
    const auto grains = highQuality ? 4 : 2;
    const auto step = (1.0 - ratio) / window;
    const auto searchFrom = 0.025 * sampleRate + getBaseDelay() + window + 32.0;
    const auto offsetsZero = [this] () noexcept
    { return std::all_of (grainOffsets.begin(), grainOffsets.end(), [] (double o) noexcept { return o == 0.0; }); };

    // A restarting grain searches a buffer of zeros and takes the offset 0.
    // While a grain still has another offset, and the search runs, the
    // restarts are followed sample by sample.
    std::array<double, maxGrains> phases {};
    int done = 0;
    for (; done < samples && wet > 0.0f && ! offsetsZero(); ++done)
    {
        fillCount = std::min (fillCount + 1, length - 1);
        const bool searchAllowed = (double) fillCount > searchFrom;
        grainPhases (grains, phases);
        for (size_t i = 0; i < (size_t) grains; ++i)
        {
            if (searchAllowed && std::abs (phases[i] - previousPhases[i]) > 0.5)
                grainOffsets[i] = 0.0;
            previousPhases[i] = phases[i];
        }
        stepGrainPhase (step);
    }

    // Then a restart changes nothing: only the last sample's phases stay, for
    // the next restart to be measured against.
    const auto rest = samples - done;
    if (rest > 0)
    {
        fillCount = (int32_t) std::min<int64_t> ((int64_t) fillCount + rest, length - 1);
        if (step != 0.0)
            for (int k = 0; k < rest - 1; ++k)
                stepGrainPhase (step);
        grainPhases (grains, phases);
        std::copy_n (phases.begin(), grains, previousPhases.begin());
        stepGrainPhase (step);
    }

    writeIndex = (int32_t) (((int64_t) writeIndex + samples) % length);
}

void GrainPitchShifter::process (float& left, float& right, float semitones, float mix, bool highQuality) noexcept
{
    const auto length = (int32_t) buffers[0].size();
    if (length == 0)
        return;

    semitones = limitSemitones (semitones);
    mix = limitMix (mix);
    const std::array<float, 2> input { guard (left), guard (right) };

    takeSemitones (semitones);

    // Reviewed every 32 samples, as the ratio moves slowly.
    if (coefficientCountdown <= 0)
    {
        coefficientCountdown = 32;
        updateAntiAlias();
    }
    --coefficientCountdown;

    const bool upward = semitones > 0.001f;
    for (size_t c = 0; c < 2; ++c)
    {
        // Each pole a follower: one whose step vanishes under flush-to-zero
        // lands on its input rather than hanging a hair above 0 for ever.
        auto x = input[c];
        for (auto& state : lowpassStates[c])
        {
            state = guard (followTowards (state, x, antiAliasCoefficient));
            x = state;
        }

        buffers[c][(size_t) writeIndex] = upward ? x : input[c];
    }
    const bool silent = buffers[0][(size_t) writeIndex] == 0.0f && buffers[1][(size_t) writeIndex] == 0.0f;
    zeroRun = silent ? std::min (zeroRun + 1, length) : 0;

    fillCount = std::min (fillCount + 1, length - 1);

    const auto window = getWindow (highQuality);
    const auto base = getBaseDelay();
    const auto wet = wetAmount (semitones, mix);

    const auto grains = highQuality ? 4 : 2;
    const bool searchAllowed = wet > 0.0f && (double) fillCount > 0.025 * sampleRate + base + window + 32.0;
    std::array<double, maxGrains> phases {};
    grainPhases (grains, phases);

    // A jump of more than half a cycle is a restart, where the grain's weight is
    // zero: only there may its offset move. The phases are followed even while
    // the shift is dry, so a returning shift sees no false restart mid-grain.
    //
    // A new grain continues the neighbour that restarted last. Grains restart in
    // rising index order when the phase falls (upward shift) and in falling
    // order when it rises, so that is grain i - 1 going up and i + 1 going down
    // (the same grain when there are two). Aligned to the other neighbour, the
    // oldest grain, four grains would keep three different phases for ever and
    // a steady tone would beat.
    const auto referenceStep = ratio > 1.0 ? grains - 1 : 1;

    for (int32_t i = 0; i < grains; ++i)
    {
        const auto p = phases[(size_t) i];

        if (searchAllowed && std::abs (p - previousPhases[(size_t) i]) > 0.5)
        {
            const auto reference = (size_t) ((i + referenceStep) % grains);
            const auto referenceDelay = phases[reference] * window + base + grainOffsets[reference];
            grainOffsets[(size_t) i] = (double) alignmentOffset (p * window + base, referenceDelay);
        }

        previousPhases[(size_t) i] = p;
    }

    if (wet <= 0.0f)
    {
        left = input[0];
        right = input[1];
    }
    else
    {
        const auto weightScale = 2.0 / (double) grains;
        double sumLeft = 0.0, sumRight = 0.0;

        for (int32_t i = 0; i < grains; ++i)
        {
            const auto p = phases[(size_t) i];
            const auto delay = p * window + base + grainOffsets[(size_t) i];
            const auto s = std::sin (pi * p);
            const auto weight = s * s * weightScale;
            sumLeft += weight * (double) readBuffer (0, delay, highQuality);
            sumRight += weight * (double) readBuffer (1, delay, highQuality);
        }

        left = guard (input[0] + ((float) sumLeft - input[0]) * wet);
        right = guard (input[1] + ((float) sumRight - input[1]) * wet);
    }

    // The buffer and the grains move on whatever the wet amount, so the shift
    // resumes from a running buffer when it comes back.
    stepGrainPhase ((1.0 - ratio) / window);

    writeIndex = writeIndex + 1 < length ? writeIndex + 1 : 0;
}
} // namespace orvel::fx
