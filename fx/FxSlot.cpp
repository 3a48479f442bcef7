#include "fx/FxSlot.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
// Gain of a dB modulation value; recomputed only when the value moves.
float modulationGain (float db, float& lastDb, float& lastGain) noexcept
{
    db = fx::finiteOrZero (db);

    if (db != lastDb)
    {
        lastDb = db;
        lastGain = fx::decibelsToGain (db);
    }

    return lastGain;
}

void takePeak (float& block, float peak) noexcept
{
    if (std::isfinite (peak) && peak > block)
        block = peak;
}

bool isValidType (int32_t type) noexcept
{
    return type >= 0 && type < fx::typeCodeCount;
}
} // namespace

FxSlot::FxSlot()
{
    applyLevels();
}

void FxSlot::prepare (double sampleRate)
{
    distortion.prepare (sampleRate);
    chorus.prepare (sampleRate);
    phaser.prepare (sampleRate);
    reactor.prepare (sampleRate);
    vidozi.prepare (sampleRate);
    ruzuzudi.prepare (sampleRate);
    dimension.prepare (sampleRate);
    flanger.prepare (sampleRate);
    threeBandEq.prepare (sampleRate);
    compressor.prepare (sampleRate);
    limiter.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    extended.prepare (sampleRate);

    dryAlignment.resize (std::max (1024, (int32_t) std::ceil (0.005 * sampleRate)));

    inputGain.prepare (sampleRate, 0.010f);
    outputGain.prepare (sampleRate, 0.010f);
    mix.prepare (sampleRate, 0.015f);
    enable.prepare (sampleRate, 0.012f);
}

FxSlot::LevelTargets FxSlot::levelTargetsFor (const FxSlotSettings& settings) noexcept
{
    const auto type = isValidType (settings.type) ? settings.type : fx::emptyType;

    LevelTargets t;
    t.inputGain = fx::decibelsToGain (fx::clampOrDefault (settings.inputDb, -24.0f, 24.0f, 0.0f));
    t.outputGain = fx::decibelsToGain (fx::clampOrDefault (settings.outputDb, -24.0f, 12.0f, 0.0f));
    t.mix = fx::clampOrDefault (settings.mix, 0.0f, 1.0f, 1.0f);
    t.enable = settings.enabled && type != fx::emptyType ? 1.0f : 0.0f;
    return t;
}

void FxSlot::configureBuiltInProcessors (const FxSlotSettings& settings) noexcept
{
    // Inside a slot each processor is always on and fully wet: the slot's own
    // switch and mix stand around it.
    auto distortionSettings = settings.distortion;
    distortionSettings.enabled = true;
    distortionSettings.mix = 1.0f;
    distortion.configure (distortionSettings);

    auto chorusSettings = settings.chorus;
    chorusSettings.enabled = true;
    chorusSettings.mix = 1.0f;
    chorus.configure (chorusSettings);

    auto phaserSettings = settings.phaser;
    phaserSettings.enabled = true;
    phaserSettings.mix = 1.0f;
    phaser.configure (phaserSettings);

    auto reactorSettings = settings.reactor;
    reactorSettings.enabled = true;
    reactor.configure (reactorSettings);

    vidozi.configure (settings.vidozi);
    ruzuzudi.configure (settings.ruzuzudi);

    auto dimensionSettings = settings.dimension;
    dimensionSettings.enabled = true;
    dimensionSettings.mix = 1.0f;
    dimension.configure (dimensionSettings);

    auto flangerSettings = settings.flanger;
    flangerSettings.enabled = true;
    flangerSettings.mix = 1.0f;
    flanger.configure (flangerSettings);

    auto eqSettings = settings.eq;
    eqSettings.enabled = true;
    threeBandEq.configure (eqSettings);

    auto compressorSettings = settings.compressor;
    compressorSettings.enabled = true;
    compressor.configure (compressorSettings);

    auto limiterSettings = settings.limiter;
    limiterSettings.enabled = true;
    limiter.configure (limiterSettings);

    auto delaySettings = settings.delay;
    delaySettings.enabled = true;
    delaySettings.mix = 1.0f;
    delay.configure (delaySettings);

    auto reverbSettings = settings.reverb;
    reverbSettings.enabled = true;
    reverbSettings.mix = 1.0f;
    reverb.configure (reverbSettings);
}

void FxSlot::configure (FxSlotSettings& settings) noexcept
{
    if (! isValidType (settings.type))
        settings.type = fx::emptyType;

    settings.inputDb = fx::clampOrDefault (settings.inputDb, -24.0f, 24.0f, 0.0f);
    settings.outputDb = fx::clampOrDefault (settings.outputDb, -24.0f, 12.0f, 0.0f);
    settings.mix = fx::clampOrDefault (settings.mix, 0.0f, 1.0f, 1.0f);

    targets = levelTargetsFor (settings);
    inputGain.setTarget (targets.inputGain);
    outputGain.setTarget (targets.outputGain);
    mix.setTarget (targets.mix);
    enable.setTarget (targets.enable);

    enabled = settings.enabled;

    configureBuiltInProcessors (settings);

    const auto type = settings.type;

    if (fx::isExtendedType (type))
        extended.configure (type, settings.extended[fx::extendedIndex (type)]);

    const auto& space = settings.extended[fx::extendedIndex (fx::spaceReverbType)];
    shimmerTailKeeper = type == fx::spaceReverbType && space.mode == fx::shimmerMode && space.shimmerTails;

    if (type != currentType)
    {
        // A processor that ran before is cleared rather than replaying old
        // state; the three character effects always start clean.
        if (used[(size_t) type] || type == fx::reactorType || type == fx::vidoziType || type == fx::ruzuzudiType)
            resetProcessor (type);

        dryAlignment.restart();
        currentType = type;
    }
}

void FxSlot::reset (const FxSlotSettings& settings) noexcept
{
    const auto type = isValidType (settings.type) ? settings.type : fx::emptyType;

    resetProcessor (type);
    currentType = type;
    dryAlignment.restart();

    targets = levelTargetsFor (settings);
    applyLevels();
}

void FxSlot::applyLevels() noexcept
{
    inputGain.setCurrentAndTarget (targets.inputGain);
    outputGain.setCurrentAndTarget (targets.outputGain);
    mix.setCurrentAndTarget (targets.mix);
    enable.setCurrentAndTarget (targets.enable);
}

void FxSlot::resetProcessor (int32_t typeCode) noexcept
{
    if (isValidType (typeCode))
        used[(size_t) typeCode] = false;

    switch (typeCode)
    {
        case fx::distortionType:  distortion.reset(); break;
        case fx::chorusType:      chorus.reset(); break;
        case fx::phaserType:      phaser.reset(); break;
        case fx::delayType:       delay.reset(); break;
        case fx::reverbType:      reverb.reset(); break;
        case fx::dimensionType:   dimension.reset(); break;
        case fx::flangerType:     flanger.reset(); break;
        case fx::threeBandEqType: threeBandEq.reset(); break;
        case fx::compressorType:  compressor.reset(); break;
        case fx::limiterType:     limiter.reset(); break;
        case fx::reactorType:     reactor.reset(); break;
        case fx::vidoziType:      vidozi.reset(); break;
        case fx::ruzuzudiType:    ruzuzudi.reset(); break;
        default:
            if (typeCode >= fx::firstExtendedType)
                extended.reset();
            break;
    }
}

int32_t FxSlot::latencySamples() const noexcept
{
    return fx::isExtendedType (currentType) ? extended.latencySamples() : 0;
}

bool FxSlot::wasUsed (int32_t typeCode) const noexcept
{
    return isValidType (typeCode) && used[(size_t) typeCode];
}

// Runs the current type's processor on the wet pair in place and returns its
// gain reduction in dB for the meter. The one place where each type is called.
float FxSlot::processEffect (float& left, float& right, const ModulationValues& modulation, size_t slot, float enableRamp) noexcept
{
    // Reactor, VIDOZI and RUZUZUDI stop working once a switched-off slot has faded out.
    const bool idle = ! enabled && enableRamp <= 0.0f;

    switch (currentType)
    {
        case fx::distortionType:  distortion.process (left, right); return 0.0f;
        case fx::chorusType:      chorus.process (left, right); return 0.0f;
        case fx::phaserType:      phaser.process (left, right); return 0.0f;
        case fx::delayType:       delay.process (left, right); return 0.0f;
        case fx::reverbType:      reverb.process (left, right); return 0.0f;
        case fx::dimensionType:   dimension.process (left, right); return 0.0f;
        case fx::flangerType:     flanger.process (left, right); return 0.0f;
        case fx::threeBandEqType: threeBandEq.process (left, right); return 0.0f;

        case fx::compressorType:
            compressor.process (left, right);
            return compressor.getGainStateDb() < 0.0f ? -compressor.getGainStateDb() : 0.0f;

        case fx::limiterType:
            limiter.process (left, right);
            return limiter.getGainStateDb() < 0.0f ? -limiter.getGainStateDb() : 0.0f;

        case fx::reactorType:
            if (idle)
            {
                reactor.idle();
                return 0.0f;
            }
            reactor.setModulation (fx::finiteOrZero (modulation.reactor[0][slot]), fx::finiteOrZero (modulation.reactor[1][slot]),
                                   fx::finiteOrZero (modulation.reactor[2][slot]), fx::finiteOrZero (modulation.reactor[3][slot]));
            reactor.process (left, right);
            return 0.0f;

        case fx::vidoziType:
            if (idle)
            {
                vidozi.idle();
                return 0.0f;
            }
            vidozi.setModulation (fx::finiteOrZero (modulation.vidozi[0][slot]), fx::finiteOrZero (modulation.vidozi[1][slot]),
                                  fx::finiteOrZero (modulation.vidozi[2][slot]), fx::finiteOrZero (modulation.vidozi[3][slot]));
            vidozi.process (left, right);
            return 0.0f;

        case fx::ruzuzudiType:
            if (idle)
            {
                ruzuzudi.idle();
                return ruzuzudi.getGainReductionDb();
            }
            ruzuzudi.setModulation (fx::finiteOrZero (modulation.ruzuzudi[0][slot]), fx::finiteOrZero (modulation.ruzuzudi[1][slot]),
                                    fx::finiteOrZero (modulation.ruzuzudi[2][slot]), fx::finiteOrZero (modulation.ruzuzudi[3][slot]));
            ruzuzudi.process (left, right);
            return ruzuzudi.getGainReductionDb();

        default:
            // Types 14-29 share the extended state, which dispatches further.
            if (extended.holdsShimmer())
                extended.setShimmerSlotOff (! enabled);

            extended.modulation = modulation.fxParam[slot];
            extended.process (left, right);
            return extended.getGainReductionDb();
    }
}

void FxSlot::process (float& left, float& right, const ModulationValues& modulation, int slotIndex, bool fullyWet) noexcept
{
    if (currentType == fx::emptyType)
    {
        inputGain.advance();
        outputGain.advance();
        mix.advance();
        enable.advance();
        return;
    }

    used[(size_t) currentType] = true;

    // Dry path, in time with the wet path of a latent extended effect.
    auto dryL = left;
    auto dryR = right;

    if (fx::isExtendedType (currentType))
        dryAlignment.process (dryL, dryR, extended.latencySamples());

    const auto slot = (size_t) slotIndex;
    const auto gIn = inputGain.advance() * modulationGain (modulation.fxInputDb[slot], lastInputModDb, inputModGain);
    const auto gOut = outputGain.advance() * modulationGain (modulation.fxOutputDb[slot], lastOutputModDb, outputModGain);
    const auto mixRamp = mix.advance();
    const auto d = fullyWet ? 1.0f : std::clamp (mixRamp + fx::finiteOrZero (modulation.fxMix[slot]), 0.0f, 1.0f);
    const auto f = enable.advance();

    auto wetL = left * gIn;
    auto wetR = right * gIn;
    takePeak (peaks.input, std::max (std::abs (wetL), std::abs (wetR)));

    // A switched-off effect keeps running on silence once its fade has ended.
    // It is fed until then, so the fade is a plain crossfade from the effect to
    // the dry signal: cut at once, an effect without a tail would drop to
    // silence and fade back in.
    if (! enabled && f <= 0.0f)
    {
        wetL = 0.0f;
        wetR = 0.0f;
    }

    const auto gainReduction = processEffect (wetL, wetR, modulation, slot, f);
    takePeak (peaks.gainReduction, gainReduction);

    wetL *= gOut;
    wetR *= gOut;

    if (shimmerTailKeeper)
    {
        // The shimmer's wet output stays at full level while the switch fades
        // only the dry signal back in, so its tail rings out.
        left = (1.0f - f * d) * dryL + d * wetL;
        right = (1.0f - f * d) * dryR + d * wetR;
    }
    else
    {
        left = (1.0f - f) * dryL + f * ((1.0f - d) * dryL + d * wetL);
        right = (1.0f - f) * dryR + f * ((1.0f - d) * dryR + d * wetR);
    }

    left = fx::flush (left);
    right = fx::flush (right);
    takePeak (peaks.output, std::max (std::abs (left), std::abs (right)));
}
} // namespace orvel
