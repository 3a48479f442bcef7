#pragma once

#include "ui/widgets/OscillatorPreview.h"

#include <array>

namespace orvel::ui
{
// Everything a filter card's curve is drawn from: the model part comes from
// makeFilterResponseInputs, the rest from the filter's own parameters.
struct FilterResponseSettings
{
    double cutoff = 18000.0;
    double resonance = 0.0;
    FilterResponseInputs model {};
    int vowelA = 0;
    int vowelB = 3;
    double morph = 0.0;
    double formantShift = 0.0;
};

struct FilterResponsePoint
{
    float x = 0.0f;  // 0..1 along the log frequency axis
    float y = 0.0f;  // 0..1 from the top of the plot (+36 dB .. -54 dB)
    float db = 0.0f;
};

struct FilterResponseCurve
{
    static constexpr int pointCount = 240;
    std::array<FilterResponsePoint, pointCount> points {};
    float peakDb = -54.0f;
};

// A display model of the magnitude response in dB (floor -54), not the audio filter.
double filterResponseDb (double frequency, double cutoff, double resonance, const FilterResponseInputs& model,
                         int vowelA, int vowelB, double morph, double formantShift);

// 240 points from 20 Hz to 20 kHz; repairs non-finite or out-of-range inputs in place first.
FilterResponseCurve computeFilterResponseCurve (FilterResponseSettings& settings);
} // namespace orvel::ui
