#include "engine/GlobalModulation.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
namespace
{
inline float clampRange (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

int32_t evaluationInterval (double sampleRate) noexcept
{
    // One evaluation per millisecond at most; below 2 kHz that is every sample.
    const double samplesPerMs = std::min (0.001 * sampleRate, 1.0e6);
    return samplesPerMs >= 1.0 ? (int32_t) samplesPerMs : 1;
}

bool effectsDiffer (const SceneMorphState& morphed, const EngineSettings& settings) noexcept
{
    const auto& fx = settings.fx;
    if (morphed.fxDistDriveDb != fx.distortion.driveDb || morphed.fxDelayMix != fx.delay.mix
        || morphed.fxReverbMix != fx.reverb.mix || morphed.fxChorusMix != fx.chorus.mix)
        return true;

    for (size_t n = 0; n < morphed.slots.size(); ++n)
    {
        const auto& slot = morphed.slots[n];
        if (slot.mix != fx.slots[n].mix || slot.distortionDriveDb != fx.slots[n].distortion.driveDb)
            return true;
    }

    return false;
}
} // namespace

GlobalModulationResult applyGlobalSceneModulation (GlobalModulationState& state, const SceneMorphState& source,
                                                   EngineSettings& settings, const ModulationValues& values,
                                                   float motionX, float motionY, double sampleRate,
                                                   bool includeEffects) noexcept
{
    const int32_t bank = source.scene.sceneBank;
    const float modX = values.vectorX;
    const float modY = values.vectorY;
    const float modMorph = values.vectorMorph;

    // A NaN sum compares unequal to 0 and so counts as active.
    const bool modulationActive = bank != sceneBankOscMix && (modX != 0.0f || modY != 0.0f || modMorph != 0.0f);

    // Motion matters only where a TONE, FX or CUSTOM morph can follow it.
    const bool motionActive = source.vectorMotionEnabled && hasActiveScene (source)
                              && (motionX != 0.0f || motionY != 0.0f);

    GlobalModulationResult result;

    // Once both stop, one more evaluation (with a changed cache) writes the unmodulated morph back.
    if (! modulationActive && ! motionActive && ! state.globalModWasActive)
        return result;

    if (--state.globalModCountdown > 0)
        return result;
    state.globalModCountdown = evaluationInterval (sampleRate);

    const std::array<float, 5> inputs { modX, modY, modMorph, motionX, motionY };
    if (state.globalModCacheValid && inputs == state.globalModCache)
        return result;
    state.globalModCache = inputs;
    state.globalModCacheValid = true;

    SceneMorphState working = source;
    if (bank != sceneBankOscMix)
        applyVectorModulation (working, modX, modY, modMorph);

    SceneMorphState morphed = working;
    evaluateSceneMorph (morphed, working, motionX, motionY);

    morphed.storeInto (settings);
    if (includeEffects)
    {
        result.fxChanged = effectsDiffer (morphed, settings);
        morphed.storeFxInto (settings);
    }

    state.globalModWasActive = modulationActive || motionActive;
    result.evaluated = true;
    return result;
}

StereoCutoffs stereoCutoffPair (float cutoffHz, float spreadSemitones) noexcept
{
    if (! std::isfinite (spreadSemitones))
        return { cutoffHz, cutoffHz };

    const float spread = std::clamp (spreadSemitones, -24.0f, 24.0f);
    if (spread == 0.0f)
        return { cutoffHz, cutoffHz };

    // Each side moves half the spread, so the pair lies `spread` semitones apart.
    const float ratio = std::exp2 (spread / 24.0f);
    return { clampRange (cutoffHz / ratio, 10.0f, 20000.0f), clampRange (cutoffHz * ratio, 10.0f, 20000.0f) };
}
} // namespace orvel
