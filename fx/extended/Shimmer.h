#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"
#include "fx/extended/ExtendedFxState.h"
#include "fx/extended/GrainPitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvel::fx
{
// Space Reverb's "Shimmer" mode (mode 6): an engine of its own. Per sample: an
// input HOLD that captures 150 ms and loops it, a grain pitch shifter on the
// input, a 2 Hz DC blocker and the low cut / damping pair, pre-delay, four
// all-pass diffusers per channel, and an eight-line network whose delays move
// with a triangle or sample-and-hold size modulator. With `shimmerCascade` on,
// a second shifter feeds the network's own output back pitch-shifted (the
// shimmer proper), held to twice the decaying input peak so a cascade can
// never run away. An optional output gate, ducking and width follow.
//
// Parameters use the Space Reverb descriptor: 0 DECAY s, 1 SIZE %, 2 DAMPING Hz,
// 3 DIFFUSION %, 4 WIDTH %, 5 PREDELAY ms, 6 FREEZE (the input HOLD), 7 LOW CUT
// Hz, 8 DUCK %, 9 PITCH st, 10 SHIFT MIX %, 11 MOD S&H / TRI %, 12 MOD RATE Hz,
// 13 GATE THRESH dB, 14 GATE ATTACK ms, 15 GATE RELEASE ms.
//
// The frame (ExtendedFx) owns exactly one, prepares it with the frame, resets
// it with the frame, configures it while the slot is in that mode (configure
// may come before the first prepare) and, in that mode, hands it every sample
// with the slot's 16 modulation sums and the slot-off flag; nothing else of
// the frame runs for such a sample, so the shimmer smooths, modulates and
// guards by itself.
class Shimmer
{
public:

    static constexpr int32_t lineCount = 8;
    static constexpr int32_t diffusionStages = 4;

    // Base times of the network lines in seconds (scaled by 0.45..3.0 with SIZE).
    static constexpr std::array<double, lineCount> lineSeconds { 0.0297, 0.0371, 0.0411, 0.0437,
                                                                 0.0533, 0.0599, 0.0677, 0.0719 };

    Shimmer();

    // Off the audio thread: sizes every line, the HOLD buffers and both
    // shifters for the rate (not finite counts as 48 kHz, held to 8 kHz ..
    // 384 kHz), takes the stored settings as the parameter targets, then resets.
    void prepare (double sampleRate);

    // Takes the settings: parameters not finite become their defaults, all are
    // held to their ranges and glide there over 30 ms; the cascade ramps to
    // `shimmerCascade` over 30 ms.
    void configure (const ExtendedFxSettings& settings) noexcept;

    // Empties every line and the shifters, stops the HOLD, and jumps every
    // ramp to its target. The line memory stays (fill counts keep it unread).
    void reset() noexcept;

    // The slot's modulation sum of each parameter (1.0 = the whole range),
    // written by the frame before every sample.
    void setModulation (const std::array<float, 16>& sums) noexcept { modulation = sums; }

    // Set by the frame before every sample: true while the slot is switched off
    // (the input is then silence, the HOLD lets go and the tail rings out).
    void setSlotDisabled (bool disabled) noexcept { slotDisabled = disabled; }

    // One stereo sample in place; the result is guarded. Before prepare the
    // input only passes the guard.
    void process (float& left, float& right) noexcept;

    // Whether process, given silence on every sample with these modulation
    // sums and this slot switch, would give silence and leave the shimmer as
    // advanceSilence leaves it: no parameter, ramp or HOLD moves, the DC
    // blocker stands at 0, and every line, filter and shifter holds zeros.
    // The size modulator, the network's delays, the input's followers, the
    // gate and the cascade's peak move on regardless; advanceSilence replays them.
    bool restsOnSilence (const std::array<float, 16>& sums, bool disabled) const noexcept;

    // `samples` such calls of process at once; only after restsOnSilence.
    void advanceSilence (const std::array<float, 16>& sums, bool disabled, int samples) noexcept;

    // Heap memory held by the lines, the HOLD buffers and both shifters, in bytes.
    size_t getMemoryBytes() const noexcept;

    //==========================================================================
    // Read-outs (for meters and tests)

    double getSampleRate() const noexcept { return sampleRate; }
    const ExtendedFxSettings& getSettings() const noexcept { return settings; }

    // The effective (smoothed, modulated, clamped) parameter k of the last sample.
    float getParameter (int32_t k) const noexcept { return effective[(size_t) (k & 15)]; }

    // Current read delay (samples) and feedback gain of network line k.
    double getNetworkDelay (int32_t k) const noexcept { return networkDelay[(size_t) (k & 7)]; }
    float getNetworkGain (int32_t k) const noexcept { return networkGain[(size_t) (k & 7)]; }

    // The input after the HOLD stage on the last sample (left 0, right 1).
    float getHeldInput (int32_t channel) const noexcept { return lastHoldOutput[channel == 0 ? 0 : 1]; }

    bool isHoldPlaying() const noexcept { return playing; }
    bool isFeedbackActive() const noexcept { return feedbackActive; }
    float getGateGain() const noexcept { return gateGain; }
    float getOutputGain() const noexcept { return outputGain.getCurrent(); }
    float getFeedbackPeakHold() const noexcept { return peakHold; }

    // The cascade ramp (0..1) that scales the pitch-shifted feedback.
    float getCascadeAmount() const noexcept { return cascade.getCurrent(); }

    const GrainPitchShifter& getInputShifter() const noexcept { return inputShifter; }
    const GrainPitchShifter& getFeedbackShifter() const noexcept { return feedbackShifter; }

private:
    // A float line: write stores at the write index and advances it; read
    // (delay) interpolates linearly `delay` samples behind the write index
    // (1 is the newest), held to 0..length-2, and is 0 while delay + 1 exceeds
    // the fill count.
    struct DelayLine : ZeroCountingLine
    {
        float read (double delay) const noexcept
        {
            const auto n = length();
            if (n < 2 || ! std::isfinite (delay))
                return 0.0f;

            delay = std::clamp (delay, 0.0, (double) (n - 2));
            if (delay + 1.0 > (double) fillCount)
                return 0.0f;

            auto position = (double) writeIndex - delay;
            if (position < 0.0)
                position += (double) n;

            const auto floorPosition = std::floor (position);
            auto i = (int32_t) floorPosition;
            i = i >= n ? i - n : i;
            const auto j = i + 1 < n ? i + 1 : 0;
            const auto frac = (float) (position - floorPosition);
            const auto y1 = buffer[(size_t) i];
            return y1 + frac * (buffer[(size_t) j] - y1);
        }
    };

    // Transposed direct form II in double precision; a state that is not finite
    // or below 1e-25 in magnitude becomes 0, the output is guarded.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        float process (float x) noexcept
        {
            const auto in = (double) x;
            const auto y = b0 * in + z1;
            z1 = settle (b1 * in - a1 * y + z2);
            z2 = settle (b2 * in - a2 * y);
            return ExtendedFxState::guard ((float) y);
        }

        void clear() noexcept { z1 = z2 = 0.0; }
        bool atRest() const noexcept { return z1 == 0.0 && z2 == 0.0; }
        void setCoefficients (const Biquad& design) noexcept;

        static double settle (double z) noexcept
        {
            const auto magnitude = std::abs (z);
            return magnitude >= 1.0e-25 && magnitude <= std::numeric_limits<double>::max() ? z : 0.0;
        }
    };

    struct FilterPair
    {
        Biquad highPass, lowPass;
    };

    static Biquad designHighPass (double cutoffHz, double rate) noexcept;
    static Biquad designLowPass (double cutoffHz, double rate) noexcept;

    void sanitiseParameters() noexcept;
    void updateParameters() noexcept;
    // What updateParameters makes of a modulation sum m (already limited):
    // HOLD's value, and any other parameter's from its smoothed value, with
    // the octave factor of m already worked out for a " Hz" parameter.
    float holdValue (float m) const noexcept;
    // A modulation sum held to -1..1, 0 when not finite.
    static float limitSum (float m) noexcept;
    // The share of the shifted feedback at full cascade, from SHIFT MIX.
    float feedbackShare() const noexcept;
    float modulatedValue (size_t k, float smoothed, float m) const noexcept;
    void processHold (float& left, float& right) noexcept;
    // One sample of the size modulator and its smoother. At a network update
    // (every 32 samples; the return value says whether one fell here) the
    // size's new target, what follows the parameters (the gate, the filters,
    // the peak decay) `withSettings`, and the lines' delays and steps, their
    // gains `withGains`. A sample of process takes all; a silent stretch
    // skipped at once needs the settings once and the gains at its last update.
    bool stepSize (double phaseStep, bool withSettings, bool withGains) noexcept;
    void updateNetworkSettings() noexcept;
    void retargetLines (float size, bool withGains) noexcept;
    // Calls f on each of the twenty lines.
    template <typename Self, typename F>
    static void forEachLine (Self& self, F&& f) noexcept
    {
        for (auto& line : self.preDelayLines)
            f (line);
        for (auto& channel : self.diffusionLines)
            for (auto& line : channel)
                f (line);
        for (auto& line : self.networkLines)
            f (line);
    }
    void clearMemory() noexcept;
    void clearFilters() noexcept;
    float nextSampleAndHold() noexcept;

    double sampleRate = 48000.0;
    double modulatorPhase = 0.0;
    ExtendedFxSettings settings;

    std::array<LinearSmoother, 16> smoothers {};
    std::array<float, 16> stored {};     // sanitised settings values, the smoothers' targets
    std::array<float, 16> modulation {};
    std::array<float, 16> effective {};
    std::array<float, 16> appliedModulation {}; // the sum each effective value was worked out with; NaN = stale
    std::array<float, 3> octaveModulation {}; // DAMPING, LOW CUT, MOD RATE: the last sum and its factor
    std::array<float, 3> octaveFactor { 1.0f, 1.0f, 1.0f };

    std::array<DelayLine, 2> preDelayLines;
    std::array<std::array<DelayLine, diffusionStages>, 2> diffusionLines;
    std::array<DelayLine, lineCount> networkLines;

    std::array<FilterPair, lineCount> lineFilters;
    std::array<FilterPair, 2> inputFilters;

    std::array<std::vector<float>, 2> holdBuffers;

    GrainPitchShifter inputShifter;
    GrainPitchShifter feedbackShifter;

    LinearSmoother crossfade, sizeSmoother, outputGain, cascade;

    std::array<Biquad, 2> feedbackHighPass;
    std::array<Biquad, 2> feedbackLowPass;

    // Designs behind the filters, redone only when a cutoff moves.
    double designedLowCut = -1.0, designedDamping = -1.0;
    double designedFeedbackLowCut = -1.0, designedFeedbackDamping = -1.0;

    std::array<double, lineCount> networkDelay {};
    std::array<double, lineCount> networkStep {};
    std::array<float, lineCount> networkGain {};
    std::array<float, 2> lastHoldOutput {};
    std::array<float, 2> dcStates {};
    int32_t captureIndex = 0;
    int32_t playIndex = 0;
    int32_t sizeCountdown = 0;
    uint32_t randomState = 0x1B98486Eu;
    float sampleAndHold = 0.18971038f;
    float gateGain = 1.0f;
    float quickEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float dcCoefficient = 0.0f;
    float gateAttack = 1.0f, gateRelease = 1.0f;
    float gateThreshold = 0.0f;
    float capturePeak = 0.0f;
    float peakHold = 0.0f;
    float peakDecay = 0.0f;
    float quickAttack = 0.0f, quickRelease = 0.0f;
    float slowAttack = 0.0f, slowRelease = 0.0f;

    bool capturing = false;
    bool playing = false;
    bool previousHold = false;
    bool slotDisabled = false;
    bool highPassActive = false;
    bool lowPassActive = false;
    bool networkInitialised = false;
    bool clearPending = false;
    bool feedbackActive = false;
    bool prepared = false;
};
} // namespace orvel::fx
