#pragma once

#include "engine/FxRackSettings.h"
#include "fx/FxTypes.h"
#include "processor/SharedTables.h"

#include <cstdint>

// The costliest settings the parameters allow for each effect type, shared by
// the single-slot rack benchmark and the heaviest-sound benchmark. A type's
// "variant" is its mode (extended types), its waveshaper or character, or its
// routing / input mode; types without one have a single variant.
namespace orvel::bench
{
inline int heaviestVariantCount (int32_t type) noexcept
{
    if (fx::isExtendedType (type))
        return extendedFxDescriptors[fx::extendedIndex (type)].modeCount;
    switch (type)
    {
        case fx::distortionType: return 4;
        case fx::delayType: return 2;
        case fx::reverbType: return 2;
        case fx::reactorType: return 3;
        case fx::ruzuzudiType: return 2;
        default: return 1;
    }
}

// An extended parameter at the value that keeps the effect busiest: hold and
// freeze switches off (so new input keeps arriving), thresholds at their
// lowest (so dynamics and gates always work), everything else at its top
// (longest times and windows, most voices, taps and stages, most feedback).
inline float heaviestExtendedValue (const ExtendedFxParameter& p) noexcept
{
    const auto name = juce::String (p.name);
    if (name == "HOLD" || name == "FREEZE")
        return 0.0f;
    if (name.contains ("THRESH"))
        return p.minimum;
    return p.maximum;
}

// The slot record of `type` in `variant` at its heaviest, at HIGH quality, fully wet.
inline FxSlotSettings heaviestSlot (int32_t type, int variant)
{
    FxSlotSettings s;
    s.type = type;
    s.mix = 1.0f;

    s.distortion.highQuality = true;
    s.distortion.mode = variant;
    s.distortion.driveDb = 30.0f;

    s.chorus.depthMs = 20.0f;
    s.chorus.delayMs = 35.0f;
    s.chorus.feedback = 0.8f;
    s.chorus.rateHz = 8.0f;

    s.phaser.rateHz = 8.0f;
    s.phaser.depth = 1.0f;
    s.phaser.feedback = 0.9f;

    s.dimension.rateHz = 2.0f;
    s.dimension.depthMs = 6.0f;
    s.dimension.delayMs = 30.0f;
    s.dimension.width = 1.0f;

    s.flanger.rateHz = 8.0f;
    s.flanger.depthMs = 8.0f;
    s.flanger.delayMs = 12.0f;
    s.flanger.feedback = 0.95f;

    s.eq.lowGainDb = 18.0f;
    s.eq.midGainDb = 18.0f;
    s.eq.midQ = 8.0f;
    s.eq.highGainDb = 18.0f;

    s.compressor.thresholdDb = -60.0f;
    s.compressor.ratio = 20.0f;
    s.compressor.attackMs = 0.1f;
    s.limiter.thresholdDb = -36.0f;

    s.delay.timeLeftMs = 3000.0f;
    s.delay.timeRightMs = 3000.0f;
    s.delay.feedback = 0.94f;
    s.delay.crossFeedback = 0.9f;
    s.delay.routing = type == fx::delayType ? variant : 0;

    s.reverb.size = 1.0f;
    s.reverb.preDelayMs = 180.0f;
    s.reverb.inputMode = type == fx::reverbType ? variant : 0;

    s.reactor.highQuality = true;
    s.reactor.character = type == fx::reactorType ? variant : 0;
    s.reactor.twist = 1.0f;
    s.reactor.bite = 1.0f;
    s.reactor.coupling = 1.0f;
    s.vidozi.highQuality = true;
    s.vidozi.metal = 1.0f;
    s.ruzuzudi.mode = type == fx::ruzuzudiType && variant == 1;
    s.ruzuzudi.heat = 1.0f;
    s.ruzuzudi.pressure = 1.0f;

    for (size_t t = 0; t < s.extended.size(); ++t)
    {
        auto& e = s.extended[t];
        const auto& d = extendedFxDescriptors[t];
        e.highQuality = true;
        for (int p = 0; p < d.parameterCount; ++p)
            e.params[(size_t) p] = heaviestExtendedValue (d.parameters[(size_t) p]);
    }
    if (fx::isExtendedType (type))
        s.extended[fx::extendedIndex (type)].mode = variant;
    return s;
}
} // namespace orvel::bench
