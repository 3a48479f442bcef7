/*
 * Turns one stereo sample at a time into one of eight modulation sounds chosen by the state's
 * mode. process reads both phases once, works out what the channels share, runs the mode for each
 * channel and only then steps the phases, so left and right see the same instant. Filter memories
 * and the drum phase live in the object; the LFO and carrier phases, the history and the Hilbert
 * lines belong to the state. prepare must run first, since it fills the taps and the rotary
 * coefficient. advanceSilence repeats process's steps, so the two must change together.
 */
#include "fx/extended/MotionRing.h"

#include <algorithm>

namespace orvel::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float rotaryCrossoverHz = 800.0f;
} // namespace

void MotionRing::prepare (const ExtendedFxState& state)
{
    for (size_t i = 0; i < hilbertTaps.size(); ++i)
        hilbertTaps[i] = state.hilbertCoefficients[i] * state.hilbertWindow[i];

    // The rotary crossover is a constant and process never refreshes its coefficient, so a new
    // sample rate needs another prepare.
    rotaryCoefficient = state.onePoleCoefficient (rotaryCrossoverHz);
    reset();
}

void MotionRing::reset() noexcept
{
    crossoverLowpass.fill (0.0f);
    wahS1.fill (0.0f);
    wahS2.fill (0.0f);
    drumPhase = 0.0;
    crossoverHz = -1.0f; // recomputed on the next sample
}

// The quadrature part of the newest sample 31 samples ago: the sum over the
// taps k of the sample k back times its weight (odd offsets from the centre).
float MotionRing::hilbertQuadrature (const std::array<float, HilbertLines::taps>& line, int32_t newest) const noexcept
{
    constexpr auto n = HilbertLines::taps;
    float sum = 0.0f;

    // Tap k reads index newest - k; walk the two runs either side of the wrap.
    int32_t k = 0;
    // With newest = 4 this run reads indices 4, 2 and 0, and the next starts at k = 6 with index n
    // - 2. k carries over between the loops, so it stays even across the wrap and keeps meeting
    // the weighted taps.
    for (; k <= newest; k += 2)
        sum += line[(size_t) (newest - k)] * hilbertTaps[(size_t) k];
    for (; k < n; k += 2)
        sum += line[(size_t) (newest - k + n)] * hilbertTaps[(size_t) k];

    return sum;
}

bool MotionRing::restsOnSilence (const ExtendedFxState& state) const noexcept
{
    // With the history reading zeros every mode gives silence once its
    // filters and the shifter's lines hold only zeros.
    const auto zero = [] (float v) { return v == 0.0f; };
    // The lines count only while shifting, as no other mode reads them. The crossover test waits
    // until process has computed the coefficient for the present frequency.
    const auto& h = state.hilbert;
    return std::all_of (crossoverLowpass.begin(), crossoverLowpass.end(), zero)
        && std::all_of (wahS1.begin(), wahS1.end(), zero) && std::all_of (wahS2.begin(), wahS2.end(), zero)
        && (state.mode() != frequencyShifter
            || (std::all_of (h.left.begin(), h.left.end(), zero) && std::all_of (h.right.begin(), h.right.end(), zero)))
        && (state.mode() != harmonicTremolo || crossoverHz == state.param (2));
}

void MotionRing::advanceSilence (ExtendedFxState& state, int samples) noexcept
{
    // process's phase steps, and the shifter's write index.
    const auto rate = state.sampleRate;
    const auto lfoStep = (double) state.param (0) / rate;
    ExtendedFxState::advancePhase (state.lfoPhaseA, lfoStep, samples);
    ExtendedFxState::advancePhase (drumPhase, 0.7 * lfoStep, samples);
    auto carrierStep = std::min (0.4 * rate, (double) state.param (2)) / rate;
    if (state.mode() == frequencyShifter && state.param (6) < 50.0f)
        carrierStep = -carrierStep;
    ExtendedFxState::advancePhase (state.lfoPhaseB, carrierStep, samples);
    // The sum is taken in 64 bits so a large sample count cannot overflow before the modulo.
    if (state.mode() == frequencyShifter)
        state.hilbert.writeIndex = (int32_t) (((int64_t) state.hilbert.writeIndex + samples) % HilbertLines::taps);
}

void MotionRing::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    const auto mode = state.mode();
    const auto rate = state.sampleRate;
    const auto a = state.param (1) * 0.01f;
    const auto frequency = state.param (2);
    const auto shape = ExtendedFxState::shapeIndex (state.param (4));
    const auto stereoTurn = (double) state.param (5) / 360.0;
    const auto drive = state.param (6);
    const auto phaseA = state.lfoPhaseA;
    const auto phaseB = state.lfoPhaseB;

    // Other modes leave crossoverHz alone, so a frequency moved meanwhile is picked up on return
    // to this mode.
    if (mode == harmonicTremolo && frequency != crossoverHz)
    {
        crossoverHz = frequency;
        crossoverCoefficient = state.onePoleCoefficient (frequency);
    }

    // Auto wah: one cutoff for both channels, from the level follower.
    float wahG = 0.0f, wahK = 0.0f;
    if (mode == autoWah)
    {
        // Full depth at level 1 opens the filter by six octaves; a = 0.5 gives 2^3, taking 200 Hz
        // to 1600 Hz. The clamp keeps the cutoff below half the sample rate, where the tangent has
        // its pole.
        const auto sweep = std::exp2 (6.0 * (double) a * (double) state.levelFollower);
        const auto cutoff = std::clamp ((double) frequency * sweep, 40.0, 0.4 * rate);
        wahG = (float) std::tan (3.14159265358979323846 * cutoff / rate);
        wahK = 0.3f + 0.7f * (1.0f - a);
    }

    // Frequency shifter: both channels enter their Hilbert lines first.
    auto& hilbert = state.hilbert;
    const auto newest = hilbert.writeIndex;
    if (mode == frequencyShifter)
    {
        hilbert.left[(size_t) newest] = left;
        hilbert.right[(size_t) newest] = right;
    }

    float* const channels[] { &left, &right };

    for (int32_t i = 0; i < 2; ++i)
    {
        auto& x = *channels[i];
        const auto input = x;
        const auto h = ExtendedFxState::lfoShape (phaseA + (double) i * stereoTurn, shape);
        // h = -1 leaves a gain of 1 and h = 1 leaves 1 - a, so a = 0.6 dips to 0.4.
        const auto l = 1.0f - a * (h + 1.0f) * 0.5f;
        const auto ch = (size_t) i;

        switch (mode)
        {
            case tremolo:
                x = l * input;
                break;

            case autoPan:
            {
                // Read without the stereo offset, because both channels need the same pan value.
                // At a = 1 and pan = 1 the left gain is 0 and the right 2.
                const auto pan = ExtendedFxState::lfoShape (phaseA, shape);
                x = (1.0f + (i != 0 ? a : -a) * pan) * input;
                break;
            }

            case harmonicTremolo:
            {
                // Lows and highs swing in opposite phase.
                const auto lo = ExtendedFxState::onePoleStep (input, crossoverCoefficient, crossoverLowpass[ch]);
                // input - lo is the exact complement of lo, so at a = 0 the input comes back
                // unchanged.
                x = (1.0f - a * (1.0f - h) * 0.5f) * (input - lo) + l * lo;
                break;
            }

            case vibrato:
                // The 8 ms base exceeds the 6 ms swing, so for h within -1..1 the read stays 2 to
                // 14 ms back.
                x = state.readHistory (i, (8.0 + 6.0 * (double) a * (double) h) * state.samplesPerMs());
                break;

            case rotary:
            {
                const auto lo = ExtendedFxState::onePoleStep (input, rotaryCoefficient, crossoverLowpass[ch]);
                // The channels sit half a turn apart on both rotors whatever the stereo setting,
                // which here reaches only the horn's level through h.
                const auto hornTurn = 0.5 * i + phaseA;
                const auto hornMs = 3.0 + 1.5 * (double) a * std::sin (twoPi * (hornTurn - std::floor (hornTurn)));
                const auto horn = state.readHistory (i, hornMs * state.samplesPerMs());
                const auto drumTurn = 0.5 * i + drumPhase;
                const auto drum = (float) std::sin (twoPi * (drumTurn - std::floor (drumTurn)));
                const auto mixed = (horn - lo) * (0.65f + 0.35f * h) + (0.8f + 0.2f * drum) * lo;
                x = std::tanh (mixed * (1.0f + 0.03f * drive));
                break;
            }

            case autoWah:
            {
                // Trapezoidal state-variable filter, band-pass output.
                auto& s1 = wahS1[ch];
                auto& s2 = wahS2[ch];
                // Solves the filter's feedback within the sample, so s1 and s2 must still hold the
                // previous sample's values here and are updated only afterwards.
                const auto b = ((input - s2) * wahG + s1) / ((wahK + wahG) * wahG + 1.0f);
                s1 = ExtendedFxState::guard (2.0f * b - s1);
                s2 = ExtendedFxState::guard (2.0f * (s2 + wahG * b) - s2);
                ExtendedFxState::settleTinyStates (input, s1, s2);
                x = b;
                break;
            }

            case ringMod:
            {
                const auto m = (float) std::sin (twoPi * phaseB + twoPi * (double) i * stereoTurn);
                x = (1.0f - a) * input + a * m * input;
                break;
            }

            case frequencyShifter:
            {
                const auto& line = i == 0 ? hilbert.left : hilbert.right;
                const auto q = hilbertQuadrature (line, newest);
                // The quadrature sum is centred 31 samples back, so the in-phase part must be
                // taken at the same age for the unwanted sideband to cancel.
                const auto centre = ExtendedFxState::wrapIndex (newest - HilbertLines::centre, HilbertLines::taps);
                const auto inPhase = line[(size_t) centre];
                const auto shifted = (float) std::cos (twoPi * phaseB) * inPhase - (float) std::sin (twoPi * phaseB) * q;
                x = (1.0f - a) * input + a * shifted;
                break;
            }

            default:
                break;
        }
    }

    // Moved on only after both channels have read their lines from the same newest index.
    if (mode == frequencyShifter)
        hilbert.writeIndex = newest + 1 < HilbertLines::taps ? newest + 1 : 0;

    const auto lfoStep = (double) state.param (0) / rate;
    ExtendedFxState::advancePhase (state.lfoPhaseA, lfoStep);
    ExtendedFxState::advancePhase (drumPhase, 0.7 * lfoStep);

    auto carrierStep = std::min (0.4 * rate, (double) frequency) / rate;
    // Parameter 6, the rotary's drive, sets the direction here. A phase running backwards flips
    // the sine but not the cosine, which moves the spectrum down.
    if (mode == frequencyShifter && drive < 50.0f)
        carrierStep = -carrierStep; // shift down
    ExtendedFxState::advancePhase (state.lfoPhaseB, carrierStep);
}
} // namespace orvel::fx
