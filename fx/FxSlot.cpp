/*
 * Hosts one swappable stereo effect and wraps it in an input gain, output gain, dry/wet mix and
 * on/off fade, one sample at a time. configure runs on settings changes: it sets the ramp targets
 * and swaps effects through the exchange, so the audio thread neither builds nor frees one.
 * process then reads currentType to pick the processor, while wantedType holds what the settings
 * ask for; the two differ while a swap is pending. currentType is emptyType exactly when effect is
 * null, and the processing code relies on that instead of testing the pointer. restsOnSilence and
 * advanceSilence mirror process for silent input, so a change to one must be carried into the
 * others.
 */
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
    // A NaN compares unequal to everything, so without this it would be recomputed on every sample
    // and its gain would spoil the audio. As 0 it matches the starting pair of 0 dB and gain 1.
    db = fx::finiteOrZero (db);

    if (db != lastDb)
    {
        lastDb = db;
        lastGain = fx::decibelsToGain (db);
    }

    return lastGain;
}

// An infinite peak would win every later comparison and stick in the meter, so only finite values
// count. With the block at 0.5, a peak of 0.8 replaces it and 0.3 leaves it.
void takePeak (float& block, float peak) noexcept
{
    if (std::isfinite (peak) && peak > block)
        block = peak;
}

// Guards every index into the used array, which has typeCodeCount entries. Callers turn a code
// that fails into emptyType or ignore it.
bool isValidType (int32_t type) noexcept
{
    return type >= 0 && type < fx::typeCodeCount;
}
} // namespace

FxSlot::FxSlot()
{
    // Puts the ramps on the LevelTargets defaults: unity gains, fully wet and switched off. The
    // first effect therefore fades in from dry unless reset jumps the levels.
    applyLevels();
}

// The slot owns its effect through a raw pointer, so whatever it still holds is freed here. An
// effect handed to the exchange has already been cleared from the pointer and is not deleted
// twice.
FxSlot::~FxSlot()
{
    releaseEffect();
}

void FxSlot::prepare (double newSampleRate, int32_t typeCode)
{
    sampleRate = newSampleRate;
    // An unknown type code becomes empty, so a bad value ends in a slot that passes its input
    // through.
    const auto type = isValidType (typeCode) ? typeCode : fx::emptyType;

    if (type == fx::emptyType)
        releaseEffect();
    else if (effect != nullptr && effect->getType() == type)
        effect->prepare (sampleRate);
    else
    {
        // Freed before the new one is built, so two effects are not held at once. If the
        // allocation throws, the slot is left empty and not with a dangling pointer.
        releaseEffect();
        effect = new fx::SlotEffect (type, sampleRate);
    }

    currentType = effect != nullptr ? effect->getType() : fx::emptyType;
    wantedType = type;
    // The effect is already in place here, or none is wanted, so nothing is left to wait for.
    waiting = false;

    // Room for 5 ms of dry delay, but at least 1024 samples: 48000 Hz needs only 240 and gets
    // 1024, while 384000 Hz gets 1920. Sizing it here keeps the resize out of the audio path.
    dryAlignment.resize (std::max (1024, (int32_t) std::ceil (0.005 * sampleRate)));

    inputGain.prepare (sampleRate, 0.010f);
    outputGain.prepare (sampleRate, 0.010f);
    mix.prepare (sampleRate, 0.015f);
    enable.prepare (sampleRate, 0.012f);
}

void FxSlot::releaseEffect()
{
    // Deletes on the calling thread, which is why the audio thread goes through retireEffect.
    // Deleting a null pointer does nothing, so an empty slot may call this too.
    delete effect;
    effect = nullptr;
    currentType = fx::emptyType;
}

void FxSlot::retireEffect (fx::FxEffectExchange& exchange) noexcept
{
    // When the exchange refuses the effect, the slot keeps it and goes on processing with it; a
    // later configure tries again. Dropping the pointer regardless would leak it.
    if (effect != nullptr && exchange.retire (effect))
    {
        effect = nullptr;
        currentType = fx::emptyType;
        // Reads wantedType, so configure must store the new type before it calls this.
        waiting = wantedType != fx::emptyType;
    }
}

// Turns settings into ramp targets without touching the slot, so configure and reset agree on
// them. It clamps for itself because reset may be given settings that configure has not cleaned.
// An input of +30 dB is held at +24, a gain of about 15.8. An empty type gets an enable target of
// 0 even when its switch is on.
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

void FxSlot::configureEffect (const FxSlotSettings& settings) noexcept
{
    if (effect == nullptr)
        return;

    // Inside a slot each processor is always on and fully wet: the slot's own
    // switch and mix stand around it.
    switch (effect->getType())
    {
        case fx::distortionType:
        {
            // Works on a copy, so the forced values do not reach the stored settings. Leaving the
            // stored mix in place would apply a dry/wet balance twice: 0.5 here and 0.5 in the
            // slot would leave only a quarter wet.
            auto distortionSettings = settings.distortion;
            distortionSettings.enabled = true;
            distortionSettings.mix = 1.0f;
            effect->get<fx::Distortion>().configure (distortionSettings);
            break;
        }
        case fx::chorusType:
        {
            auto chorusSettings = settings.chorus;
            chorusSettings.enabled = true;
            chorusSettings.mix = 1.0f;
            effect->get<fx::Chorus>().configure (chorusSettings);
            break;
        }
        case fx::phaserType:
        {
            auto phaserSettings = settings.phaser;
            phaserSettings.enabled = true;
            phaserSettings.mix = 1.0f;
            effect->get<fx::Phaser>().configure (phaserSettings);
            break;
        }
        case fx::reactorType:
        {
            // Only the switch is forced on here, as with the EQ, compressor and limiter below; the
            // other settings pass through as they are.
            auto reactorSettings = settings.reactor;
            reactorSettings.enabled = true;
            effect->get<fx::Reactor>().configure (reactorSettings);
            break;
        }
        case fx::vidoziType:   effect->get<fx::Vidozi>().configure (settings.vidozi); break;
        case fx::ruzuzudiType: effect->get<fx::Ruzuzudi>().configure (settings.ruzuzudi); break;
        case fx::dimensionType:
        {
            auto dimensionSettings = settings.dimension;
            dimensionSettings.enabled = true;
            dimensionSettings.mix = 1.0f;
            effect->get<fx::Dimension>().configure (dimensionSettings);
            break;
        }
        case fx::flangerType:
        {
            auto flangerSettings = settings.flanger;
            flangerSettings.enabled = true;
            flangerSettings.mix = 1.0f;
            effect->get<fx::Flanger>().configure (flangerSettings);
            break;
        }
        case fx::threeBandEqType:
        {
            auto eqSettings = settings.eq;
            eqSettings.enabled = true;
            effect->get<fx::ThreeBandEq>().configure (eqSettings);
            break;
        }
        case fx::compressorType:
        {
            auto compressorSettings = settings.compressor;
            compressorSettings.enabled = true;
            effect->get<fx::Compressor>().configure (compressorSettings);
            break;
        }
        case fx::limiterType:
        {
            auto limiterSettings = settings.limiter;
            limiterSettings.enabled = true;
            effect->get<fx::Limiter>().configure (limiterSettings);
            break;
        }
        case fx::delayType:
        {
            auto delaySettings = settings.delay;
            delaySettings.enabled = true;
            delaySettings.mix = 1.0f;
            effect->get<fx::Delay>().configure (delaySettings);
            break;
        }
        case fx::reverbType:
        {
            auto reverbSettings = settings.reverb;
            reverbSettings.enabled = true;
            reverbSettings.mix = 1.0f;
            effect->get<fx::Reverb>().configure (reverbSettings);
            break;
        }
        default:
        {
            const auto type = effect->getType();
            // The extended types share one ExtendedFx, which is told the exact type along with
            // that type's settings. The test also keeps extendedIndex from being used on a code
            // outside that range.
            if (fx::isExtendedType (type))
                effect->get<fx::ExtendedFx>().configure (type, settings.extended[fx::extendedIndex (type)]);
            break;
        }
    }
}

void FxSlot::configure (FxSlotSettings& settings, fx::FxEffectExchange& exchange, int slotIndex) noexcept
{
    // Written back into the caller's settings, so whoever reads that copy afterwards sees the type
    // and levels the slot really uses.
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

    // Keeps the switch as the user set it, apart from the enable ramp. A slot that waits for its
    // effect is still enabled although its ramp heads for 0.
    enabled = settings.enabled;

    const auto type = settings.type;
    wantedType = type;

    // Reads Space Reverb's own entry whatever type is chosen, so the index is valid in every case;
    // the type test on the next line decides whether it counts.
    const auto& space = settings.extended[fx::extendedIndex (fx::spaceReverbType)];
    shimmerTailKeeper = type == fx::spaceReverbType && space.mode == fx::shimmerMode && space.shimmerTails;

    if (type == fx::emptyType)
    {
        // Emptying a slot hands the effect back at once, without waiting for the switch ramp to
        // reach 0.
        retireEffect (exchange);
        waiting = false;
    }
    else if (effect == nullptr || effect->getType() != type || effect->getSampleRate() != sampleRate)
    {
        // Claims a new effect only when there is room to give the old one back. Otherwise the
        // claim could succeed and leave two effects with a single pointer to hold them.
        auto* fresh = effect == nullptr || exchange.canRetire() ? exchange.claim (slotIndex, type, sampleRate) : nullptr;
        if (fresh != nullptr)
        {
            // A new effect starts from its reset state (what choosing a type
            // again would clear anyway).
            exchange.retire (effect);
            effect = fresh;
            currentType = type;
            waiting = false;
            configureEffect (settings);
            resetProcessor (type);
            // The dry delay starts afresh together with the new effect, so it does not play
            // samples stored for the previous type's latency.
            dryAlignment.restart();
        }
        else
        {
            // Dry until the message thread has prepared it: the old effect
            // fades out with the switch ramp and then goes back.
            waiting = true;
            exchange.request (slotIndex, type);
            // The old effect goes back only once its fade has reached 0, so the swap is not heard
            // as a cut. This is tested once per configure call, so configure has to keep being
            // called while the slot waits.
            if (effect != nullptr && enable.getCurrent() <= 0.0f)
                retireEffect (exchange);
        }
    }

    // Must come after the targets were set from the settings, since it overrides one of them. Once
    // an effect is claimed this is skipped, the enable target from above stands, and the slot
    // fades in.
    if (waiting)
    {
        targets.enable = 0.0f;
        enable.setTarget (0.0f);
    }

    configureEffect (settings);
}

void FxSlot::reset (const FxSlotSettings& settings) noexcept
{
    // The settings are read-only here, so an unknown type is replaced in a local copy only.
    const auto type = isValidType (settings.type) ? settings.type : fx::emptyType;

    resetProcessor (type);
    dryAlignment.restart();

    // The levels jump to the settings' targets even while the effect is
    // awaited: a rack that takes over at a hand-over resets and then takes
    // its effects in the same block, and its switches stand where they were.
    targets = levelTargetsFor (settings);
    applyLevels();
}

// Skips the ramps altogether, so on running audio the levels may step. It uses the stored targets,
// which must be up to date before the call.
void FxSlot::applyLevels() noexcept
{
    inputGain.setCurrentAndTarget (targets.inputGain);
    outputGain.setCurrentAndTarget (targets.outputGain);
    mix.setCurrentAndTarget (targets.mix);
    enable.setCurrentAndTarget (targets.enable);
}

void FxSlot::resetProcessor (int32_t typeCode) noexcept
{
    // The flag is cleared even when the slot holds no effect or one of another type.
    if (isValidType (typeCode))
        used[(size_t) typeCode] = false;

    if (effect == nullptr || typeCode == fx::emptyType)
        return;

    const auto held = effect->getType();
    // All extended types live in the same object, so any extended code resets it, even when it
    // differs from the type now held.
    if (fx::isExtendedType (held) && typeCode >= fx::firstExtendedType)
    {
        effect->get<fx::ExtendedFx>().reset();
        return;
    }

    // An effect of another type is left alone. It may be the old one still fading out during a
    // swap, and a reset would cut its sound short.
    if (held != typeCode)
        return;

    switch (typeCode)
    {
        case fx::distortionType:  effect->get<fx::Distortion>().reset(); break;
        case fx::chorusType:      effect->get<fx::Chorus>().reset(); break;
        case fx::phaserType:      effect->get<fx::Phaser>().reset(); break;
        case fx::delayType:       effect->get<fx::Delay>().reset(); break;
        case fx::reverbType:      effect->get<fx::Reverb>().reset(); break;
        case fx::dimensionType:   effect->get<fx::Dimension>().reset(); break;
        case fx::flangerType:     effect->get<fx::Flanger>().reset(); break;
        case fx::threeBandEqType: effect->get<fx::ThreeBandEq>().reset(); break;
        case fx::compressorType:  effect->get<fx::Compressor>().reset(); break;
        case fx::limiterType:     effect->get<fx::Limiter>().reset(); break;
        case fx::reactorType:     effect->get<fx::Reactor>().reset(); break;
        case fx::vidoziType:      effect->get<fx::Vidozi>().reset(); break;
        case fx::ruzuzudiType:    effect->get<fx::Ruzuzudi>().reset(); break;
        default: break;
    }
}

int32_t FxSlot::latencySamples() const noexcept
{
    // Based on the wanted type, so the latency is already right while the effect is awaited and
    // does not jump when it arrives.
    return fx::isExtendedType (wantedType) ? fx::ExtendedFx::latencyOf (wantedType, sampleRate) : 0;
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

    // process returns early for an empty slot, so effect is set here and the default case is
    // reached by the extended types alone.
    switch (currentType)
    {
        case fx::distortionType:  effect->get<fx::Distortion>().process (left, right); return 0.0f;
        case fx::chorusType:      effect->get<fx::Chorus>().process (left, right); return 0.0f;
        case fx::phaserType:      effect->get<fx::Phaser>().process (left, right); return 0.0f;
        case fx::delayType:       effect->get<fx::Delay>().process (left, right); return 0.0f;
        case fx::reverbType:      effect->get<fx::Reverb>().process (left, right); return 0.0f;
        case fx::dimensionType:   effect->get<fx::Dimension>().process (left, right); return 0.0f;
        case fx::flangerType:     effect->get<fx::Flanger>().process (left, right); return 0.0f;
        case fx::threeBandEqType: effect->get<fx::ThreeBandEq>().process (left, right); return 0.0f;

        case fx::compressorType:
            effect->get<fx::Compressor>().process (left, right);
            // The gain state is negative while the compressor turns the level down, and the meter
            // wants a positive amount: -3.5 dB is returned as 3.5, and a state of 0 or above as 0.
            return effect->get<fx::Compressor>().getGainStateDb() < 0.0f ? -effect->get<fx::Compressor>().getGainStateDb() : 0.0f;

        case fx::limiterType:
            effect->get<fx::Limiter>().process (left, right);
            return effect->get<fx::Limiter>().getGainStateDb() < 0.0f ? -effect->get<fx::Limiter>().getGainStateDb() : 0.0f;

        case fx::reactorType:
            if (idle)
            {
                effect->get<fx::Reactor>().idle();
                return 0.0f;
            }
            // Reactor modulation is indexed by parameter first and slot second, unlike fxParam
            // below, which is indexed by slot first. Values that are not finite count as no
            // modulation.
            effect->get<fx::Reactor>().setModulation (fx::finiteOrZero (modulation.reactor[0][slot]), fx::finiteOrZero (modulation.reactor[1][slot]),
                                   fx::finiteOrZero (modulation.reactor[2][slot]), fx::finiteOrZero (modulation.reactor[3][slot]));
            effect->get<fx::Reactor>().process (left, right);
            return 0.0f;

        case fx::vidoziType:
            if (idle)
            {
                effect->get<fx::Vidozi>().idle();
                return 0.0f;
            }
            effect->get<fx::Vidozi>().setModulation (fx::finiteOrZero (modulation.vidozi[0][slot]), fx::finiteOrZero (modulation.vidozi[1][slot]),
                                  fx::finiteOrZero (modulation.vidozi[2][slot]), fx::finiteOrZero (modulation.vidozi[3][slot]));
            effect->get<fx::Vidozi>().process (left, right);
            return 0.0f;

        case fx::ruzuzudiType:
            if (idle)
            {
                effect->get<fx::Ruzuzudi>().idle();
                return effect->get<fx::Ruzuzudi>().getGainReductionDb();
            }
            effect->get<fx::Ruzuzudi>().setModulation (fx::finiteOrZero (modulation.ruzuzudi[0][slot]), fx::finiteOrZero (modulation.ruzuzudi[1][slot]),
                                    fx::finiteOrZero (modulation.ruzuzudi[2][slot]), fx::finiteOrZero (modulation.ruzuzudi[3][slot]));
            effect->get<fx::Ruzuzudi>().process (left, right);
            return effect->get<fx::Ruzuzudi>().getGainReductionDb();

        default:
            // Types 14-29 share the extended state, which dispatches further.
            if (effect->get<fx::ExtendedFx>().holdsShimmer())
                effect->get<fx::ExtendedFx>().setShimmerSlotOff (! enabled);

            // Handed over before each process call, so the extended effect works with this
            // sample's modulation and not the last one's.
            effect->get<fx::ExtendedFx>().modulation = modulation.fxParam[slot];
            effect->get<fx::ExtendedFx>().process (left, right);
            return effect->get<fx::ExtendedFx>().getGainReductionDb();
    }
}

bool FxSlot::restsOnSilence (const ModulationValues& modulation, int slotIndex) const noexcept
{
    // A moving ramp changes with every sample, and advanceSilence does not move ramps, so the slot
    // must be processed normally until they settle.
    if (inputGain.isRamping() || outputGain.isRamping() || mix.isRamping() || enable.isRamping())
        return false;
    // While an extended type is awaited, process runs the dry delay, which may still hold sound to
    // be played. Any other empty slot lets silence straight through.
    if (currentType == fx::emptyType)
        return ! (waiting && fx::isExtendedType (wantedType));
    if (slotIndex < 0 || slotIndex >= fxRackSlotCount)
        return false;

    // The effect takes silence times a finite gain: a zero whose sign it drops.
    const auto slot = (size_t) slotIndex;
    const auto db = fx::finiteOrZero (modulation.fxInputDb[slot]);
    // An overflowing gain would turn silence into 0 times infinity, which is NaN. The cached gain
    // is used when the value has not moved; otherwise it is computed afresh, since this const
    // method may not fill the cache.
    if (! std::isfinite (inputGain.getCurrent() * (db != lastInputModDb ? fx::decibelsToGain (db) : inputModGain)))
        return false;

    const bool idle = ! enabled && enable.getCurrent() <= 0.0f;
    // Gathers one slot's four modulation values, cleaned in the same way as processEffect does, so
    // the effect is asked about exactly the values it would be given.
    const auto quad = [slot] (const auto& words) noexcept
    {
        return std::array<float, 4> { fx::finiteOrZero (words[0][slot]), fx::finiteOrZero (words[1][slot]),
                                      fx::finiteOrZero (words[2][slot]), fx::finiteOrZero (words[3][slot]) };
    };
    switch (currentType)
    {
        case fx::distortionType:  return effect->get<fx::Distortion>().restsOnSilence();
        case fx::chorusType:      return effect->get<fx::Chorus>().restsOnSilence();
        case fx::phaserType:      return effect->get<fx::Phaser>().restsOnSilence();
        case fx::dimensionType:   return effect->get<fx::Dimension>().restsOnSilence();
        case fx::flangerType:     return effect->get<fx::Flanger>().restsOnSilence();
        case fx::compressorType:  return effect->get<fx::Compressor>().restsOnSilence();
        case fx::limiterType:     return effect->get<fx::Limiter>().restsOnSilence();
        case fx::delayType:       return effect->get<fx::Delay>().restsOnSilence();
        case fx::reverbType:      return effect->get<fx::Reverb>().restsOnSilence();
        case fx::threeBandEqType: return effect->get<fx::ThreeBandEq>().restsOnSilence();
        case fx::reactorType:
        {
            const auto& e = effect->get<fx::Reactor>();
            const auto m = quad (modulation.reactor);
            return idle ? e.restsIdle() : e.restsOnSilence (m[0], m[1], m[2], m[3]);
        }
        case fx::vidoziType:
        {
            const auto& e = effect->get<fx::Vidozi>();
            const auto m = quad (modulation.vidozi);
            return idle ? e.restsIdle() : e.restsOnSilence (m[0], m[1], m[2], m[3]);
        }
        case fx::ruzuzudiType:
        {
            const auto& e = effect->get<fx::Ruzuzudi>();
            const auto m = quad (modulation.ruzuzudi);
            return idle ? e.restsIdle() : e.restsOnSilence (m[0], m[1], m[2], m[3]);
        }
        default:
        {
            if (! fx::isExtendedType (currentType))
                return false;
            // A shimmer takes the slot's switch as the last sample handed it over.
            const auto& e = effect->get<fx::ExtendedFx>();
            // advanceSilence does not pass the switch on to the shimmer, so after a change at
            // least one sample must go through process first.
            if (e.holdsShimmer() && e.isShimmerSlotOff() != ! enabled)
                return false;
            // A latent type's dry path is a delay whose line must be silent too.
            return dryAlignment.readsZeros (e.latencySamples()) && e.restsOnSilence (modulation.fxParam[slot]);
        }
    }
}

void FxSlot::advanceSilence (const ModulationValues& modulation, int slotIndex, int samples) noexcept
{
    // The ramps stand still and the silent samples take no peak; what moves
    // is the effect's own state, and the gain caches the first sample fills.
    if (currentType == fx::emptyType || samples <= 0)
        return;

    used[(size_t) currentType] = true;
    const auto slot = (size_t) slotIndex;
    // Only the input gain cache is filled. On silence process returns before it reads the output
    // modulation, so that cache has to stay as it is.
    modulationGain (modulation.fxInputDb[slot], lastInputModDb, inputModGain);

    const bool idle = ! enabled && enable.getCurrent() <= 0.0f;
    // Does nothing while idle: process would only call idle there, and restsOnSilence has already
    // had restsIdle confirm that this changes nothing.
    const auto advance = [&] (auto& e, const auto& words) noexcept
    {
        if (! idle)
            e.advanceSilence (fx::finiteOrZero (words[0][slot]), fx::finiteOrZero (words[1][slot]),
                              fx::finiteOrZero (words[2][slot]), fx::finiteOrZero (words[3][slot]), samples);
    };
    switch (currentType)
    {
        case fx::distortionType:  break; // its quiet branch moves nothing
        case fx::chorusType:      effect->get<fx::Chorus>().advanceSilence (samples); break;
        case fx::phaserType:      effect->get<fx::Phaser>().advanceSilence (samples); break;
        case fx::dimensionType:   effect->get<fx::Dimension>().advanceSilence (samples); break;
        case fx::flangerType:     effect->get<fx::Flanger>().advanceSilence (samples); break;
        // A resting gain state stays where it is; the meter takes it as process would.
        case fx::compressorType:
        case fx::limiterType:
        {
            const auto db = currentType == fx::compressorType ? effect->get<fx::Compressor>().getGainStateDb()
                                                              : effect->get<fx::Limiter>().getGainStateDb();
            takePeak (peaks.gainReduction, db < 0.0f ? -db : 0.0f);
            break;
        }
        case fx::delayType:       effect->get<fx::Delay>().advanceSilence (samples); break;
        case fx::reverbType:      effect->get<fx::Reverb>().advanceSilence (samples); break;
        case fx::threeBandEqType: effect->get<fx::ThreeBandEq>().advanceSilence (samples); break;
        case fx::reactorType:     advance (effect->get<fx::Reactor>(), modulation.reactor); break;
        case fx::vidoziType:      advance (effect->get<fx::Vidozi>(), modulation.vidozi); break;
        case fx::ruzuzudiType:
            advance (effect->get<fx::Ruzuzudi>(), modulation.ruzuzudi);
            takePeak (peaks.gainReduction, effect->get<fx::Ruzuzudi>().getGainReductionDb());
            break;
        default:
            if (fx::isExtendedType (currentType))
            {
                auto& e = effect->get<fx::ExtendedFx>();
                // The dry delay moves by the same number of samples as the effect, so both paths
                // stay in time when sound returns.
                dryAlignment.advanceSilence (samples);
                e.advanceSilence (modulation.fxParam[slot], samples);
                takePeak (peaks.gainReduction, e.getGainReductionDb());
            }
            break;
    }
}

void FxSlot::process (float& left, float& right, const ModulationValues& modulation, int slotIndex, bool fullyWet) noexcept
{
    if (currentType == fx::emptyType)
    {
        // Empty, or waiting for its effect: the ramps move and the sample
        // passes, delayed as the latent type's dry path will be.
        if (waiting && fx::isExtendedType (wantedType))
            dryAlignment.process (left, right, latencySamples());
        inputGain.advance();
        outputGain.advance();
        mix.advance();
        enable.advance();
        return;
    }

    // Marks the type as having run, even on silence, until resetProcessor clears it.
    used[(size_t) currentType] = true;

    // Dry path, in time with the wet path of a latent extended effect.
    auto dryL = left;
    auto dryR = right;

    if (fx::isExtendedType (currentType))
        dryAlignment.process (dryL, dryR, effect->get<fx::ExtendedFx>().latencySamples());

    const auto slot = (size_t) slotIndex;
    const auto gIn = inputGain.advance() * modulationGain (modulation.fxInputDb[slot], lastInputModDb, inputModGain);
    // All four ramps advance once per sample, ahead of the silent return further down. Advancing
    // them later would freeze a fade whenever both paths fall silent.
    const auto outputRamp = outputGain.advance();
    const auto mixRamp = mix.advance();
    const auto f = enable.advance();

    auto wetL = left * gIn;
    auto wetR = right * gIn;
    // Taken before the input is muted below, so the input meter still moves while the slot is
    // switched off.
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

    // Silence on both paths: every mix of them flushes to 0 and takes no peak.
    if (dryL == 0.0f && dryR == 0.0f && wetL == 0.0f && wetR == 0.0f)
    {
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto gOut = outputRamp * modulationGain (modulation.fxOutputDb[slot], lastOutputModDb, outputModGain);
    // Modulation is added to the mix and the sum held in range: a mix of 0.5 with +0.7 gives 1,
    // not 1.2. A fully wet slot ignores both.
    const auto d = fullyWet ? 1.0f : std::clamp (mixRamp + fx::finiteOrZero (modulation.fxMix[slot]), 0.0f, 1.0f);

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
        // The inner mix is dry/wet and the outer one is the switch. With f at 0.5 and d at 1 the
        // result is half dry and half wet, and with f at 0 it is the dry signal.
        left = (1.0f - f) * dryL + f * ((1.0f - d) * dryL + d * wetL);
        right = (1.0f - f) * dryR + f * ((1.0f - d) * dryR + d * wetR);
    }

    left = fx::flush (left);
    right = fx::flush (right);
    takePeak (peaks.output, std::max (std::abs (left), std::abs (right)));
}
} // namespace orvel
