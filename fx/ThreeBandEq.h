#pragma once

#include "engine/LinearSmoother.h"
#include "fx/FxTypes.h"

#include <array>
#include <cstdint>

namespace orvel::fx
{
// Effect type 8 "3-Band EQ": a low shelf, a peaking mid band and a high shelf
// in series on each channel. Frequencies (smoothed as log2 of Hz), gains and the
// mid Q glide, and the sections are redesigned from the glided values every 8
// samples, so a moving knob never clicks and never costs a design per sample.
class ThreeBandEq
{
public:
    ThreeBandEq() noexcept;

    // Sets the ramps, clears the sections and designs them from the stored
    // settings.
    void prepare (double newSampleRate) noexcept;

    // Stores the record limited to its ranges (a value that is not finite keeps
    // the previous one); the values become the ramp targets.
    void configure (const EqSettings& newSettings) noexcept;

    // Clears the sections and jumps every ramp to its target.
    void reset() noexcept;

    // One stereo sample in place; does nothing while disabled.
    void process (float& left, float& right) noexcept;

    // Its sections hold only zeros and the last input was silent: further
    // silence leaves them untouched.
    bool isQuiet() const noexcept { return quiet; }

    // Any number of process calls on silence would give +0 on both channels
    // and change nothing that advanceSilence does not reproduce, so a rack may
    // skip a silent block at once.
    bool restsOnSilence() const noexcept;

    // The state `samples` process calls on silence would leave (the design
    // schedule moves on); only valid while restsOnSilence().
    void advanceSilence (int samples) noexcept;

    const EqSettings& getSettings() const noexcept { return settings; }

private:
    // One biquad section, transposed direct form II, with a state pair per
    // channel. Kept in double: a 30 Hz shelf at a high rate has its poles so
    // close to 1 that float coefficients would shift its gain audibly.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        std::array<double, 2> s1 {}, s2 {};

        double process (double x, size_t channel) noexcept;
        void clear() noexcept;
        bool atRest() const noexcept { return s1[0] == 0.0 && s1[1] == 0.0 && s2[0] == 0.0 && s2[1] == 0.0; }
    };

    // The values a design was made from, in the units the ramps hold.
    struct DesignValues
    {
        float lowLog2Hz = 0.0f, lowDb = 0.0f, midLog2Hz = 0.0f, midDb = 0.0f, midQ = 0.0f, highLog2Hz = 0.0f, highDb = 0.0f;

        bool operator== (const DesignValues& other) const noexcept;
    };

    void jumpSmoothers() noexcept;
    void clearAndDesign() noexcept;
    DesignValues currentValues() const noexcept;
    bool ramping() const noexcept;
    void design (const DesignValues& values) noexcept;

    EqSettings settings;
    double sampleRate = 44100.0;
    int32_t countdown = 0;

    Section lowShelf, mid, highShelf;

    LinearSmoother lowFrequency, lowGain, midFrequency, midGain, midQ, highFrequency, highGain;

    DesignValues designed;

    // While quiet, the design due last, made when sound returns.
    bool quiet = false;
    bool designPending = false;
    DesignValues pendingValues;
};
} // namespace orvel::fx
