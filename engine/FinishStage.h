#pragma once

#include "engine/EngineSettings.h"
#include "engine/LinearSmoother.h"

#include <array>
#include <cstdint>

namespace orvel
{
// The "Output / Finish" processor on the engine's stereo sum, after the FX racks
// and before the master gain: low "Body" and high "Air" shelving, "Density"
// soft-clip drive, stereo "Width" with a "Mono Bass" filter on the side signal,
// an optional "Gain Match" of its output loudness to its own input, a dry/wet
// "Mix" and an output "Trim".
//
// Every control moves over a 25 ms ramp. Switched off, the stage fades its mix
// to zero, clears its state once and then passes the signal through untouched
// for the cost of a few comparisons. `process` allocates nothing, takes no lock
// and makes no system call.
class FinishStage
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;
    static constexpr float rampSeconds = 0.025f;
    static constexpr double bodyHz = 180.0;
    static constexpr double airHz = 6000.0;
    static constexpr double energySeconds = 0.4;
    static constexpr double gainFollowSeconds = 0.35;
    static constexpr int gainUpdateInterval = 32;
    static constexpr double minimumMatchGain = 0.251188643; // -12 dB
    static constexpr double maximumMatchGain = 3.981071706; // +12 dB
    static constexpr double silentEnergy = 1.0e-10;

    // The ramps, in the order they are advanced.
    enum Ramp : int32_t
    {
        bodyRamp = 0,
        airRamp,
        densityRamp,
        widthRamp,
        monoBassHzRamp,
        monoBassOnRamp,
        trimRamp,
        mixRamp,
        rampCount
    };

    FinishStage() noexcept;

    // Limited to 8000..768000 Hz (a non-finite rate means 44100 Hz); clears the
    // state and sets every ramp to its target.
    void prepare (double newSampleRate) noexcept;
    // Clears the state (gain-match gain back to 1) and sets every ramp to its target.
    void reset() noexcept;
    // Takes the finish block of the engine settings, each field limited (a
    // non-finite one takes its neutral value), and ramps towards it.
    void configure (const FinishSettings& newSettings) noexcept;

    // One stereo sample in place.
    void process (float& left, float& right) noexcept;

    // The smoothed gain-match gain in dB (0 at rest).
    float getGainMatchDb() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    const FinishSettings& getSettings() const noexcept { return settings; }
    // True between the first processed sample with a mix above 0 and the one
    // at which the mix has come back to 0.
    bool isActive() const noexcept { return active; }
    bool isBypassed() const noexcept
    {
        return ! settings.enabled && ramps[mixRamp].getCurrent() == 0.0f && ramps[mixRamp].getTarget() == 0.0f;
    }
    const LinearSmoother& getRamp (Ramp which) const noexcept { return ramps[(size_t) which]; }
    double getGainMatchGain() const noexcept { return matchGain; }
    double getGainMatchTarget() const noexcept { return matchTarget; }

private:
    std::array<float, rampCount> targets() const noexcept;
    void clearState() noexcept;
    void jumpRampsToTargets() noexcept;

    double sampleRate = defaultSampleRate;
    FinishSettings settings;
    std::array<LinearSmoother, rampCount> ramps {};

    double bodyCoefficient = 0.0;
    double airCoefficient = 0.0;
    double energyCoefficient = 0.0;
    double gainCoefficient = 0.0;

    // Per channel: the 180 Hz and 6 kHz low-pass states and the previous driven
    // sample of the anti-aliased clipper.
    std::array<float, 2> bodyState {};
    std::array<float, 2> airState {};
    std::array<double, 2> previousDriven {};
    float sideLowState = 0.0f;

    double dryEnergy = 0.0;
    double wetEnergy = 0.0;
    int32_t gainCounter = 0;
    double matchTarget = 1.0;
    double matchGain = 1.0;
    bool active = false;
};
} // namespace orvel
