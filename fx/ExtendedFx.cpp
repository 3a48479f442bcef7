#include "fx/ExtendedFx.h"

#include "processor/SharedTables.h"

#include <algorithm>
#include <cmath>

namespace orvel::fx
{
namespace
{
// Not finite gives 0; anything else is held to -32..+32, so a diverging
// processor yields at most a loud sample, never a broken one.
float guard (float value) noexcept
{
    if (! std::isfinite (value))
        return 0.0f;

    return std::clamp (value, -32.0f, 32.0f);
}
} // namespace

ExtendedFx::ExtendedFx() : settings (defaultExtendedFxSettings()[extendedIndex (spaceReverbType)]) {}

void ExtendedFx::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, 8000.0, 384000.0) : defaultSampleRate;
    latencyLine.resize (std::max (1024, (int32_t) std::ceil (sampleRate * 0.005)));
    prepared = true;

    const auto current = settings;
    configure (typeCode, current);
    reset();
}

void ExtendedFx::configure (int32_t newTypeCode, const ExtendedFxSettings& newSettings) noexcept
{
    const auto type = std::clamp (newTypeCode, firstExtendedType, lastExtendedType);
    const auto& descriptor = getExtendedFxDescriptor (type);
    const auto mode = std::clamp (newSettings.mode, 0, std::max (1, descriptor.modeCount) - 1);
    const bool resetDue = type != typeCode || mode != settings.mode;

    settings = newSettings;
    settings.mode = mode;
    settings.tempoBpm = std::isfinite (newSettings.tempoBpm) ? std::clamp (newSettings.tempoBpm, 20.0, 400.0) : 120.0;
    settings.division = std::clamp (newSettings.division, 0, 12);

    for (int k = 0; k < descriptor.parameterCount && k < (int) settings.params.size(); ++k)
    {
        const auto& parameter = descriptor.parameters[(size_t) k];
        auto& value = settings.params[(size_t) k];
        value = std::isfinite (value) ? std::clamp (value, parameter.minimum, parameter.maximum) : parameter.defaultValue;
    }

    typeCode = type;

    if (resetDue)
        reset();
}

void ExtendedFx::reset() noexcept
{
    latencyLine.restart();
    gainReductionDb = 0.0f;
}

int32_t ExtendedFx::latencySamples() const noexcept
{
    // The host is told the same figures before any audio runs, so these rules
    // must stay identical to the processor's.
    switch (typeCode)
    {
        case spectralFormantType:   return 1024;
        case lookaheadLimiterType:  return (int32_t) std::ceil (sampleRate * 0.005);
        default:                    return 0;
    }
}

void ExtendedFx::process (float& left, float& right) noexcept
{
    if (! prepared)
        return;

    if (holdsShimmer())
    {
        // Space Reverb "Shimmer": runs its own pitch-shifting tank and guards itself.
        return;
    }

    left = guard (left);
    right = guard (right);

    // One place per type; each passes the signal through until it is built.
    switch (typeCode)
    {
        case spaceReverbType:        break; // Space Reverb
        case characterDelayType:     break; // Character Delay
        case pitchHarmonyType:       break; // Pitch / Harmony
        case stereoToolsType:        break; // Stereo Tools
        case motionRingType:         break; // Motion / Ring
        case fuzzDriveType:          break; // Fuzz / Drive
        case loFiType:               break; // Lo-Fi
        case granularGlitchType:     break; // Granular / Glitch
        case spectralFormantType:           // Spectral / Formant: its frame latency
        case lookaheadLimiterType:          // Lookahead Limiter: its lookahead
            latencyLine.process (left, right, latencySamples());
            break;
        case chorusEnsembleType:     break; // Chorus / Ensemble
        case phaserExtendedType:     break; // Phaser Extended
        case flangerExtendedType:    break; // Flanger Extended
        case parametricEqType:       break; // 4-Band Parametric EQ
        case dynamicsToolsType:      break; // Dynamics Tools
        case compressorExtendedType: break; // Compressor Extended
        default:                     break;
    }

    left = guard (left);
    right = guard (right);
}
} // namespace orvel::fx
