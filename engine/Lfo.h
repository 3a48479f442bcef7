#pragma once

#include <cstdint>

namespace orvel
{
// A low-frequency oscillator: one value per call from a phase accumulator, with
// a free or tempo-synced rate, rate and phase modulation, a start delay, a
// linear fade-in, output slew and bipolar or unipolar output.
//
// The engine runs four for the whole instrument, each voice four of its own and
// the editor's previews private ones; each instance belongs to one thread. The
// per-sample paths (`process`, `advance`, `resolvePending`) allocate nothing,
// take no lock and make no system call.
//
// `advance` lets a voice keep an LFO that nothing reads in time without computing
// its waveform: it notes what the last sample would have been computed from, and
// `resolvePending` computes it only when someone asks. Setters that change the
// value of that sample resolve it first, so a later read is never stale.
class Lfo
{
public:
    enum Shape : int32_t
    {
        sine = 0,
        triangle = 1,
        sawUp = 2,
        square = 3,
        sawDown = 4,
        sampleAndHold = 5
    };

    enum RetriggerMode : int32_t
    {
        freeRunning = 0,
        onNote = 1,
        onTransport = 2
    };

    static constexpr double defaultSampleRate = 44100.0;
    static constexpr double defaultTempo = 120.0;
    static constexpr float minimumRateHz = 0.01f;
    static constexpr float maximumRateHz = 40.0f;
    static constexpr float minimumSyncBeats = 1.0f / 24.0f;
    static constexpr float maximumSyncBeats = 96.0f;
    static constexpr double minimumTempo = 20.0;
    static constexpr double maximumTempo = 400.0;
    static constexpr float maximumDelaySeconds = 10.0f;
    static constexpr float maximumFadeSeconds = 10.0f;
    static constexpr float maximumSlewSeconds = 0.1f;
    // Slew at or below this is off.
    static constexpr float slewOffSeconds = 0.000001f;
    // Limits of a rate-modulated rate.
    static constexpr double minimumModulatedRateHz = 0.001;
    static constexpr double maximumModulatedRateHz = 160.0;
    static constexpr uint32_t randomSeed = 0x28f2889au;

    Lfo() noexcept;

    // Limited to 1..768000 Hz; a non-finite rate means 44100 Hz.
    void prepare (double newSampleRate) noexcept;

    // Back to the start phase with no modulation, silent output and the random
    // sequence from its seed.
    void reset() noexcept;

    // The next value; then the phase moves one sample on.
    float process() noexcept;
    // One sample on without computing the waveform (see above).
    void advance() noexcept;
    // The same as `samples` calls of advance.
    void advance (int samples) noexcept;
    // advance (samples) on each of `count` LFOs (at most four take the fast
    // way together). Their phases are independent chains of additions, so one
    // loop runs them side by side instead of one after another.
    static void advanceTogether (Lfo* const* lfos, int count, int samples) noexcept;
    // Brings the output up to date after `advance`; nothing when nothing is pending.
    void resolvePending() noexcept;

    // Every setter limits its value and does nothing when the limited value is
    // the one already set; a value that is not finite is ignored unless the
    // setter says otherwise.
    void setShape (int newShape) noexcept;
    void setRateHz (float hz) noexcept;
    void setTempoSync (bool shouldSync) noexcept;
    // One cycle lasts this many quarter-note beats (1/24..96).
    void setSyncBeats (float beats) noexcept;
    void setSyncLength (float beats) noexcept { setSyncBeats (beats); }
    // 20..400 bpm; a non-finite tempo means 120 bpm.
    void setTempo (double bpm) noexcept;
    // Any value; its fractional part is where a restart puts the phase. The
    // running phase does not move.
    void setStartPhase (double cycles) noexcept;
    void setRetriggerMode (int mode) noexcept;
    // 0 bipolar (-1..1), 1 unipolar (0..1).
    void setPolarity (int newPolarity) noexcept;
    void setDelay (float seconds) noexcept;
    void setDelaySeconds (float seconds) noexcept { setDelay (seconds); }
    void setFadeIn (float seconds) noexcept;
    void setFadeSeconds (float seconds) noexcept { setFadeIn (seconds); }
    void setSlew (float seconds) noexcept;
    void setSlewSeconds (float seconds) noexcept { setSlew (seconds); }
    // Octaves, -4..4; a non-finite offset counts as 0. Acts from the next sample.
    void setRateModulation (float octaves) noexcept;
    // Cycles, -1..1; a non-finite offset counts as 0. Acts from the next sample.
    void setPhaseModulation (float cycles) noexcept;
    // No modulation held: setting 0 for either changes nothing.
    bool holdsNoModulation() const noexcept { return rateModulation == 0.0f && phaseModulation == 0.0f; }

    // Restart hooks, each acting only when the retrigger mode asks for it: the
    // phase goes to the start phase, the delay and fade-in run again, the output
    // is 0 and the random generator starts from its seed. The value held by
    // sample and hold stays until the next cycle draws a new one.
    void noteRetrigger() noexcept;
    void transportRetrigger() noexcept;

    // The last value returned (after `advance`, only once `resolvePending` ran).
    float getOutput() const noexcept { return output; }
    double getPhase() const noexcept { return phase; }
    double getPhaseIncrement() const noexcept { return increment; }
    // The effective rate, modulation included.
    double getRateHz() const noexcept { return increment * sampleRate; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getTempo() const noexcept { return tempo; }
    int getShape() const noexcept { return shape; }
    int getRetriggerMode() const noexcept { return retriggerMode; }
    bool isPending() const noexcept { return pending; }

    // The sample-and-hold generator (xorshift32 with shifts 13, 17, 5) and the
    // value in -1..1 that a state maps to.
    static uint32_t nextRandom (uint32_t state) noexcept;
    static uint32_t previousRandom (uint32_t state) noexcept;
    static float randomValue (uint32_t state) noexcept;

private:
    float waveform (double at, float held, uint32_t state) const noexcept;
    float shapedValue (double at, float held, uint32_t state, int64_t sampleCount) const noexcept;
    void step() noexcept;
    void restart() noexcept;
    void updateIncrement() noexcept;
    void updateSlew() noexcept;
    void updateLengths() noexcept;
    bool slewOn() const noexcept { return slewSeconds > slewOffSeconds; }
    // advance (samples) may step only the phase for all but the last sample.
    bool phaseOnlyRun (int samples) const noexcept;

    // Settings.
    double sampleRate = defaultSampleRate;
    int32_t shape = sine;
    float rateHz = 1.0f;
    bool tempoSync = false;
    float syncBeats = 1.0f;
    double tempo = defaultTempo;
    double startPhase = 0.0;
    int32_t retriggerMode = onNote;
    bool unipolar = false;
    float delaySeconds = 0.0f;
    float fadeSeconds = 0.0f;
    float slewSeconds = 0.0f;
    float rateModulation = 0.0f;
    float phaseModulation = 0.0f;

    // Running state.
    double phase = 0.0;
    double increment = 0.0;
    float output = 0.0f;
    double slewCoefficient = 1.0;
    float heldValue = 0.0f;
    uint32_t randomState = randomSeed;
    int64_t counter = 0;
    int64_t delayLength = 0;
    int64_t fadeLength = 0;

    // What the last advanced sample would have been computed from.
    double pendingPhase = 0.0;
    float pendingHeld = 0.0f;
    uint32_t pendingState = randomSeed;
    int64_t pendingCounter = 0;
    bool pending = false;
};
} // namespace orvel
