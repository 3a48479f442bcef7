#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"
#include "fx/Reactor.h"

#include <array>
#include <cstdint>

namespace orvel::fx
{
// Effect type 12 "VIDOZI": a metallizer. Each channel takes off its low band,
// drives the rest through an anti-aliased saturator (Raw), smooths it into an
// exciter and rings that through damped modal resonators at inharmonic ratios
// of the Tone frequency. A transient follower (Attack) pushes the drive on
// onsets and a two-sine ring modulator colours the exciter. Metal blends from
// the saturated input to the metallic signal. Quality chooses 4 or 8 modes,
// crossfaded. It runs only inside an FX slot, which hands it four modulation
// values per sample.
class Vidozi
{
public:
    static constexpr int maxModes = 8;
    static constexpr int ecoModes = 4;

    // Mode frequencies as multiples of Tone; "ECO 4 modes" rings the first four.
    static constexpr std::array<double, maxModes> modeRatios { 1.0, 1.414213562, 1.932, 2.618, 3.743, 4.311, 5.273, 6.791 };

    Vidozi() noexcept;

    // Guards the rate (non-finite becomes 48000, then 8000..384000 Hz), sets the
    // coefficients and ramps, then configures with the stored settings and resets.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (non-finite values take the
    // defaults); the values become the 30 ms ramp targets.
    void configure (const VidoziSettings& newSettings) noexcept;

    // Clears every state and modulation and jumps every ramp to its target.
    void reset() noexcept;

    // Metal, Attack and Raw offsets (-1..1) and Tone in octaves (-4..4);
    // non-finite values count as 0.
    void setModulation (float metal, float tone, float attack, float raw) noexcept;

    // Whether any number of "setModulation (metal, tone, attack, raw); process
    // on silence" would give +0 on both channels and change nothing that
    // advanceSilence does not reproduce, so a slot may skip a silent block.
    bool restsOnSilence (float metal, float tone, float attack, float raw) const noexcept;

    // The state `samples` of those would leave (the resonator schedule, the
    // level followers and the ring phases move on); only valid while
    // restsOnSilence with the same values.
    void advanceSilence (float metal, float tone, float attack, float raw, int samples) noexcept;

    // One stereo sample in place.
    void process (float& left, float& right) noexcept;

    // Called instead of process while the slot is off and faded out: clears the
    // state once, then does nothing.
    void idle() noexcept;

    // idle() would change nothing.
    bool restsIdle() const noexcept { return slotIdle; }

    // Its channels have rung out to zeros: further silence leaves them untouched.
    bool isQuiet() const noexcept { return quiet; }

    const VidoziSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Channel
    {
        std::array<double, maxModes> real {};
        std::array<double, maxModes> imaginary {};
        float low = 0.0f;
        float exciter = 0.0f;
        double previousDrive = 0.0;
    };

    struct Controls
    {
        float metal = 0.0f;
        float tone = 0.0f; // octaves
        float attack = 0.0f;
        float raw = 0.0f;
    };

    // Per-sample values shared by both channels.
    struct Step
    {
        float raw = 0.0f;
        float keepLow = 0.0f;
        float quality = 0.0f;
        float driveGain = 1.0f;
        float ring = 0.0f;
        float metal = 0.0f;
    };

    // The modulated controls process works out from the ramps and followers.
    struct Effective
    {
        float metal = 0.0f, log2Tone = 0.0f, attack = 0.0f, raw = 0.0f;

        bool nothingToDo() const noexcept { return metal == 0.0f && attack == 0.0f && raw == 0.0f; }
    };

    static Controls clampedModulation (float metal, float tone, float attack, float raw) noexcept;
    Effective settledControls() const noexcept;
    void computeResonators (double tone) noexcept;
    void clearState() noexcept;
    bool channelsAtRest() const noexcept;
    void advanceRing (double tone) noexcept;
    float processChannel (Channel& channel, float x, const Step& step) noexcept;

    std::array<Channel, 2> channels;

    std::array<double, maxModes> cosines {}, sines {}, decays {};

    Controls modulationTarget, modulationSmoothed;

    VidoziSettings settings;

    LinearSmoother metalRamp, toneRamp, attackRamp, rawRamp, keepLowRamp, qualityRamp;

    double sampleRate = 44100.0;
    double ringPhaseA = 0.0, ringPhaseB = 0.0;

    float lowCoefficient = 0.0f;
    float exciterCoefficient = 0.0f;
    float modulationCoefficient = 0.0f;
    float fastCoefficient = 0.0f;
    float slowCoefficient = 0.0f;

    float fastLevel = 0.0f, slowLevel = 0.0f;
    int32_t countdown = 0;

    // Both channels hold only zeros and the last input was silent: silence
    // then gives silence and leaves them so. The resonators due meanwhile are
    // worked out from their pending tone when sound returns.
    bool quiet = false;
    bool resonatorsPending = false;
    double pendingTone = 0.0;

    bool slotIdle = false;
    bool zeroIdle = false;
    bool qualityWasOn = true;

    // Drive and its output scale D^-0.3 for the last raw value, so a steady Raw
    // costs no power function per sample.
    float lastRaw = -1.0f;
    double drive = 1.0;
    double driveScale = 1.0;
};
} // namespace orvel::fx
