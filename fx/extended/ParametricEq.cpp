/*
 * Runs each channel through four bell filters in series, whose coefficients and memories sit in
 * the state's section array, so the class itself holds no data. On every 32nd count of the sample
 * clock, process compares each section's stored design inputs with the current parameters and
 * redesigns those that differ; the filtering itself runs on every sample. bandDesign is the one
 * source of those inputs for both process and restsOnSilence, which keeps their idea of a current
 * design the same.
 */
#include "fx/extended/ParametricEq.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel::fx
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int32_t firstSwitchParameter = 12; // "B1 ON" .. "B4 ON"
constexpr float smallestQ = 0.2f;
} // namespace

void ParametricEq::prepare (const ExtendedFxState&) {}

void ParametricEq::reset() noexcept {}

void ParametricEq::design (EqSection& section, double sampleRate, float frequency, float gainDb, float q) noexcept
{
    // The inputs are stored as given, before any clamping, because designedFor compares them with
    // the raw parameters; storing held values would cause a redesign at every interval for an
    // out-of-range setting.
    section.designRate = (float) sampleRate;
    section.designFrequency = frequency;
    section.designGain = gainDb;
    section.designQ = q;
    section.designed = true;

    const auto f = std::clamp ((double) frequency, 10.0, 0.45 * sampleRate);
    // The centre gain is a squared, hence the 40: +6 dB gives a = 1.413 and a gain of about 1.995.
    const auto a = std::pow (10.0, (double) gainDb / 40.0);
    const auto w = 2.0 * pi * f / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * std::max ((double) q, (double) smallestQ));
    const auto a0 = 1.0 + alpha / a;
    const auto cosine = -2.0 * std::cos (w) / a0;

    // At 0 dB (a = 1) this is exactly b0 = 1, b1 = a1, b2 = a2: the identity.
    section.b0 = (float) ((1.0 + alpha * a) / a0);
    section.b1 = (float) cosine;
    section.b2 = (float) ((1.0 - alpha * a) / a0);
    section.a1 = (float) cosine;
    section.a2 = (float) ((1.0 - alpha / a) / a0);
}

float ParametricEq::processSection (EqSection& section, float x) noexcept
{
    auto y = section.b0 * x + section.z1;
    y = std::isfinite (y) ? std::clamp (y, -ExtendedFxState::outputLimit, ExtendedFxState::outputLimit) : 0.0f;
    // The limited y, not the raw sum, feeds both states. z1 takes the old z2, so it has to be
    // updated first.
    section.z1 = flush (section.b1 * x - section.a1 * y + section.z2);
    section.z2 = flush (section.b2 * x - section.a2 * y);
    return y;
}

namespace
{
// Band b's design inputs from the current parameters.
struct BandDesign
{
    float frequency, gain, q;
};

BandDesign bandDesign (const ExtendedFxState& state, int32_t band) noexcept
{
    // Mode 2 gives 1 and so bypasses the second band. That band reads parameters 3, 4 and 5 and
    // its switch at 13.
    const auto bypassedBand = state.mode() - 1; // -1 in "All Bands"
    const bool off = band == bypassedBand || state.param (firstSwitchParameter + band) < 0.5f;
    return { state.param (3 * band), off ? 0.0f : state.param (3 * band + 1), state.param (3 * band + 2) };
}

// In free decay with every state below the tiny floor, the sections let go
// together, as settleTinyStates does for one filter.
[[gnu::noinline]] void settleTinySections (std::array<EqSection, 8>& sections) noexcept
{
    // All sections are tested together because a tiny state may still be fed by an earlier band
    // that is ringing.
    constexpr auto floor = ExtendedFxState::tinyStateFloor;
    if (std::all_of (sections.begin(), sections.end(),
                     [] (const EqSection& s) noexcept { return std::abs (s.z1) < floor && std::abs (s.z2) < floor; }))
        for (auto& s : sections)
        {
            s.z1 = 0.0f;
            s.z2 = 0.0f;
        }
}

bool designedFor (const EqSection& section, float rate, const BandDesign& d) noexcept
{
    return section.designed && section.designRate == rate && section.designFrequency == d.frequency
        && section.designGain == d.gain && section.designQ == d.q;
}
} // namespace

bool ParametricEq::restsOnSilence (const ExtendedFxState& state) noexcept
{
    const auto rate = (float) state.sampleRate;
    for (int32_t band = 0; band < bandCount; ++band)
    {
        const auto d = bandDesign (state, band);
        for (const auto* section : { &state.eqSections[(size_t) band], &state.eqSections[(size_t) (band + bandCount)] })
            if (section->z1 != 0.0f || section->z2 != 0.0f || ! designedFor (*section, rate, d))
                return false;
    }
    return true;
}

void ParametricEq::process (ExtendedFxState& state, float& left, float& right) noexcept
{
    // A parameter change waits for the next multiple of 32, at most 31 samples away.
    if (state.sampleCounter % designInterval == 0)
    {
        // Tested with the designs, out of the per-sample path.
        if (left == 0.0f && right == 0.0f)
            settleTinySections (state.eqSections);

        const auto rate = (float) state.sampleRate;

        for (int32_t band = 0; band < bandCount; ++band)
        {
            const auto d = bandDesign (state, band);
            auto& leftSection = state.eqSections[(size_t) band];
            auto& rightSection = state.eqSections[(size_t) (band + bandCount)];

            for (auto* section : { &leftSection, &rightSection })
            {
                if (! designedFor (*section, rate, d))
                    design (*section, state.sampleRate, d.frequency, d.gain, d.q);
            }
        }
    }

    for (int32_t band = 0; band < bandCount; ++band)
    {
        left = processSection (state.eqSections[(size_t) band], left);
        right = processSection (state.eqSections[(size_t) (band + bandCount)], right);
    }
}
} // namespace orvel::fx
