#pragma once

#include <array>
#include <cstdint>

namespace orvel
{
// One operator of a four-operator FM bank; times in seconds, level and sustain 0..1.
struct FmOperatorSettings
{
    float ratio = 1.0f;
    float level = 1.0f;
    float attackSeconds = 0.005f;
    float decaySeconds = 0.3f;
    float sustain = 0.75f;
    float releaseSeconds = 0.25f;
};

// A four-operator FM bank (the shared bank or an oscillator's own bank).
struct FmSettings
{
    int32_t algorithm = 0;
    float index = 0.35f;
    float feedback = 0.0f;
    int32_t modSource = 0;
    float modDepth = 0.0f;
    std::array<FmOperatorSettings, 4> operators {
        FmOperatorSettings { 1.0f, 1.0f, 0.005f, 0.3f, 0.75f, 0.25f },
        FmOperatorSettings { 2.0f, 0.7f, 0.005f, 0.3f, 0.25f, 0.25f },
        FmOperatorSettings { 3.0f, 0.45f, 0.005f, 0.2f, 0.1f, 0.2f },
        FmOperatorSettings { 1.0f, 0.35f, 0.005f, 0.2f, 0.0f, 0.2f },
    };
};
} // namespace orvel
