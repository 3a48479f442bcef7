#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"
#include "fx/Reactor.h"

#include <array>
#include <cstdint>

namespace orvel::fx
{
// Effect type 13 "RUZUZUDI": a warm saturator with a built-in compressor. Each
// channel takes off its low band (boosted by Body, or kept clean), is pushed by
// a level-dependent gain (Pressure) into a biased anti-aliased saturator, soft
// ("Velvet") or hard ("Furnace"), has its DC removed, is blended in by Heat and
// passes a two-pole tone low-pass (Tone). The compressor's gain reduction is
// published for the slot's meter. It runs only inside an FX slot, which hands
// it four modulation values per sample.
class Ruzuzudi
{
public:
    Ruzuzudi() noexcept;

    // Guards the rate (non-finite becomes 48000, then 8000..384000 Hz), sets the
    // coefficients and ramps, then configures with the stored settings and resets.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (non-finite values take the
    // defaults); the values become the 30 ms ramp targets.
    void configure (const RuzuzudiSettings& newSettings) noexcept;

    // Clears every state, the compressor and modulation and jumps every ramp to
    // its target.
    void reset() noexcept;

    // Heat, Body and Pressure offsets (-1..1) and Tone in octaves (-4..4);
    // non-finite values count as 0.
    void setModulation (float heat, float body, float pressure, float tone) noexcept;

    // Whether any number of "setModulation (heat, body, pressure, tone); process
    // on silence" would give +0 on both channels and change nothing that
    // advanceSilence does not reproduce, so a slot may skip a silent block.
    bool restsOnSilence (float heat, float body, float pressure, float tone) const noexcept;

    // The state `samples` of those would leave (the tone coefficient schedule
    // moves on); only valid while restsOnSilence with the same values.
    void advanceSilence (float heat, float body, float pressure, float tone, int samples) noexcept;

    // One stereo sample in place.
    void process (float& left, float& right) noexcept;

    // Called instead of process while the slot is off and faded out: clears the
    // state once, then does nothing.
    void idle() noexcept;

    // idle() would change nothing.
    bool restsIdle() const noexcept { return slotIdle; }

    // The compressor's present gain reduction in dB, 0 or above.
    float getGainReductionDb() const noexcept { return gainReduction; }

    // Every state is at rest: further silence leaves it so.
    bool isQuiet() const noexcept { return quiet; }

    const RuzuzudiSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Channel
    {
        float low = 0.0f;
        float tone1 = 0.0f;
        float tone2 = 0.0f;
        float dc = 0.0f;
        double previousDrive = 0.0;
    };

    struct Controls
    {
        float heat = 0.0f;
        float body = 0.0f;
        float pressure = 0.0f;
        float tone = 0.0f; // octaves
    };

    // Per-sample values shared by both channels.
    struct Step
    {
        float heat = 0.0f;
        float body = 0.0f;
        float driveGain = 1.0f;
        float toneBlend = 0.0f;
        float keepLow = 0.0f;
        float mode = 0.0f;
    };

    // The modulated controls process works out from the ramps and followers.
    struct Effective
    {
        float heat = 0.0f, body = 0.0f, pressure = 0.0f, log2Tone = 0.0f;

        bool nothingToDo (double tone) const noexcept { return heat == 0.0f && body == 0.0f && pressure == 0.0f && tone >= 17999.0; }
    };

    static Controls clampedModulation (float heat, float body, float pressure, float tone) noexcept;
    Effective settledControls() const noexcept;
    float toneCoefficientFor (double tone) const noexcept;
    void clearState() noexcept;
    float processChannel (Channel& channel, float x, const Step& step) noexcept;

    std::array<Channel, 2> channels;

    Controls modulationTarget, modulationSmoothed;

    RuzuzudiSettings settings;

    LinearSmoother heatRamp, bodyRamp, pressureRamp, toneRamp, keepLowRamp, modeRamp;

    double sampleRate = 44100.0;

    float lowCoefficient = 0.0f;
    float toneCoefficient = 1.0f;
    float modulationCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;

    float envelope = 0.0f;
    float gainReduction = 0.0f;
    int32_t countdown = 0;

    bool slotIdle = false;
    bool zeroIdle = false;

    // The last sample was silence and left the compressor and every channel
    // state at 0.
    bool quiet = false;

    // Values that follow from the last tone, heat and pressure, so steady
    // settings cost no power function per sample. No tone ramp reaches -1000.
    float lastLog2Tone = -1000.0f;
    double toneFromRamp = 18000.0;
    float lastHeat = -1.0f;
    double drive = 1.0, softScale = 1.0, hardScale = 1.0;
    float lastPressure = -1.0f;
    float threshold = 1.0f, slopeExponent = 0.0f, pressureGain = 1.0f;
};
} // namespace orvel::fx
