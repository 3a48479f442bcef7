/*
 * Turns a filter's settings into a curve ready to draw. computeFilterResponseCurve repairs the
 * settings in place, then asks filterResponseDb for the level at log-spaced frequencies and keeps
 * the highest. filterResponseDb holds no state and picks its formula by model: a sum of vowel
 * bands, a comb, or a second-order section. It expects finite numbers and a resonance within 0..1,
 * which the repair step guarantees for the curve.
 */
#include "ui/home/FilterResponse.h"

#include <algorithm>
#include <cmath>

namespace orvel::ui
{
namespace
{
struct Vowel
{
    double frequency[3];
    double gain[3];
};

constexpr Vowel vowels[5] = {
    { { 800.0, 1150.0, 2900.0 }, { 1.0, 0.62, 0.34 } }, { { 400.0, 1700.0, 2600.0 }, { 1.0, 0.58, 0.32 } },
    { { 300.0, 2200.0, 3000.0 }, { 1.0, 0.52, 0.30 } }, { { 500.0, 1000.0, 2400.0 }, { 1.0, 0.64, 0.36 } },
    { { 350.0, 900.0, 2200.0 }, { 1.0, 0.60, 0.34 } },
};

constexpr int responseLP = 0, responseHP = 1, responseBP = 2, responseBypass = 3, responseNotch = 4,
              responsePeak = 5, responseCombPlus = 7, responseCombMinus = 8;
constexpr int modelCleanSvf = 0, modelLadder = 1, modelComb = 3, modelFormant = 5;

// Must run before std::clamp or std::max, since both hand back a NaN passed as their first
// argument.
double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

double filterResponseDb (double f, double cutoff, double q, const FilterResponseInputs& m, int vowelA, int vowelB,
                         double morph, double shift)
{
    if (m.response == responseBypass)
        return 0.0;

    const double fc = std::max (cutoff, m.model == modelComb ? 20.0 : 10.0);
    const double x = f / fc;
    // Resonance 0..1 gives a Q of 0.5 to 20. At f = fc, d is 1 / Q, so a low-pass at full
    // resonance reaches 20 there, about +26 dB.
    const double bigQ = 19.5 * q * q + 0.5;
    const double d = std::sqrt ((1.0 - x * x) * (1.0 - x * x) + (x / bigQ) * (x / bigQ));
    double magnitude = 0.0;

    if (m.model == modelFormant)
    {
        // Dividing each band by qf makes it contribute exactly gj at its own centre, whatever the
        // resonance.
        const double qf = 19.5 * (0.35 * q + 0.55) * (0.35 * q + 0.55) + 0.5;
        const double s = std::pow (2.0, shift / 12.0);
        const auto& a = vowels[std::clamp (vowelA, 0, 4)];
        const auto& b = vowels[std::clamp (vowelB, 0, 4)];
        for (int j = 0; j < 3; ++j)
        {
            // Morph 0.5 between vowels 0 and 3 puts the first band at 650 Hz; a shift of +12
            // doubles that to 1300 Hz.
            const double fj = std::max (s * ((1.0 - morph) * a.frequency[j] + morph * b.frequency[j]), 40.0);
            const double gj = (1.0 - morph) * a.gain[j] + morph * b.gain[j];
            const double xj = f / fj;
            magnitude += xj * gj / qf
                         / std::max (std::sqrt ((1.0 - xj * xj) * (1.0 - xj * xj) + (xj / qf) * (xj / qf)), 1.0e-10);
        }
    }
    else if (m.model == modelComb)
    {
        const double w = juce::MathConstants<double>::twoPi * x;
        // Feedback stays below 1 so the peaks at multiples of fc are finite: at q = 1, base tops
        // out at 1 / 0.06, about 16.7.
        const double g = 0.94 * q;
        const double base = 1.0 / std::sqrt (std::max (1.0 + g * g - 2.0 * g * std::cos (w), 1.0e-10));
        if (m.response == responseCombPlus || m.response == responseBP)
            magnitude = base * 0.5
                        * std::sqrt (std::max (1.0 + (1.0 - g) * (1.0 - g) + 2.0 * (1.0 - g) * std::cos (w), 0.0));
        else if (m.response == responseCombMinus || m.response == responseHP)
            magnitude = base * (m.response == responseCombMinus ? 0.5 : 1.0)
                        * std::sqrt (std::max (1.0 + (1.0 + g) * (1.0 + g) - 2.0 * (1.0 + g) * std::cos (w), 0.0));
        else
            magnitude = base;
    }
    else
    {
        const double inv = 1.0 / std::max (d, 1.0e-10);
        switch (m.response)
        {
            case responseHP: magnitude = x * x * inv; break;
            case responseBP: magnitude = x * inv; break;
            case responseNotch: magnitude = std::abs (1.0 - x * x) * inv; break;
            // The peak at fc is Q + 0.5 high. At zero resonance the numerator equals d, so the
            // curve is flat at 0 dB.
            case responsePeak:
                magnitude = std::sqrt ((1.0 - x * x) * (1.0 - x * x) + (x * (1.0 + 0.5 / bigQ)) * (x * (1.0 + 0.5 / bigQ)))
                            / std::max (d, 1.0e-10);
                break;
            default: magnitude = inv; break;
        }
        if (m.steep)
        {
            // A further second-order slope, 3 dB down at fc. Combinations not tested below ignore
            // steep.
            const double roll = 1.0 / std::sqrt (1.0 + x * x * x * x);
            if ((m.model == modelCleanSvf || m.model == modelLadder) && m.response == responseLP)
                magnitude *= roll;
            else if (m.model == modelCleanSvf && m.response == responseHP)
                magnitude *= x * x * roll;
        }
    }
    // The inner limit keeps log10 finite where the magnitude is zero, as at a notch's centre.
    return std::max (20.0 * std::log10 (std::max (magnitude, 1.0e-8)), -54.0);
}

FilterResponseCurve computeFilterResponseCurve (FilterResponseSettings& r)
{
    r.cutoff = std::max (finiteOr (r.cutoff, 18000.0), 10.0);
    r.resonance = std::clamp (finiteOr (r.resonance, 0.0), 0.0, 1.0);
    r.morph = std::clamp (finiteOr (r.morph, 0.0), 0.0, 1.0);
    r.formantShift = std::clamp (finiteOr (r.formantShift, 0.0), -24.0, 24.0);

    FilterResponseCurve curve;
    for (int i = 0; i < FilterResponseCurve::pointCount; ++i)
    {
        // 239 is pointCount - 1, which puts the last point on 20 kHz; the two must change
        // together.
        const double f = 20.0 * std::pow (1000.0, i / 239.0);
        const double db = filterResponseDb (f, r.cutoff, r.resonance, r.model, r.vowelA, r.vowelB, r.morph,
                                            r.formantShift);
        // 0 dB lands at y = 0.4. Only y is clamped to the plot; db keeps the computed level.
        curve.points[(size_t) i] = { (float) (i / 239.0), (float) std::clamp ((36.0 - db) / 90.0, 0.0, 1.0),
                                     (float) db };
        curve.peakDb = std::max (curve.peakDb, (float) db);
    }
    return curve;
}
} // namespace orvel::ui
