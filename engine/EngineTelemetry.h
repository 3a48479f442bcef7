#pragma once

#include "engine/EngineSettings.h"
#include "engine/ModulationValues.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvel
{
// What the audio thread shows the interface after each block: 901 consecutive
// 32-bit words (floats unless a field says otherwise). The engine builds one
// block per rendered block and publishes it behind a sequence counter; every
// voice keeps one of its own in the same layout, which it fills when the render
// loop asks it to capture. The word order is fixed: readers move the block as
// raw words.
struct EngineTelemetry
{
    static constexpr int wordCount = 901;
    static constexpr int sceneTargetWordCount = 59;
    static constexpr int scopeLength = 128;

    struct EnvelopeWords
    {
        float level = 0.0f;
        float stageProgress = 0.0f; // 0 idle, 1 sustain, else the share of the stage passed
        int32_t stage = 0;          // 0 idle, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release
    };

    int32_t activeVoiceCount = 0;                                 // 0
    int32_t note = -1;                                            // 1, newest active voice, -1 none
    float velocity = 0.0f;                                        // 2
    float peakHold = 0.0f;                                        // 3
    std::array<EnvelopeWords, 4> envelopes {};                    // 4..15: AMP ENV, ENV 2, ENV 3, ENV 4
    std::array<float, 33> sourceValues {};                        // 16..48: source n at word 15 + n
    ModulationValues modulation {};                               // 49..628 (synth 49..132, FX 133..628)
    std::array<float, 4> lfoRateHz {};                            // 629..632
    std::array<float, 4> wavetablePositions {};                   // 633..636, oscillators A..D
    std::array<float, 4> oscillatorPhases {};                     // 637..640, first unison member
    std::array<float, 2> filterCutoffHz { 18000.0f, 18000.0f };   // 641, 642
    std::array<float, 2> filterResonance {};                      // 643, 644
    std::array<float, sceneTargetWordCount> sceneTargetValues {}; // 645..703, scene target row r at 645 + r
    std::array<float, 4> coarseSemitones {};                      // 704..707
    std::array<float, 4> fineCents {};                            // 708..711
    float fxDistDriveDb = 0.0f;                                   // 712
    float fxDelayMix = 0.0f;                                      // 713
    float fxReverbMix = 0.0f;                                     // 714
    float fxChorusMix = 0.0f;                                     // 715
    std::array<float, 16> fxSlotDriveDb {};                       // 716..731
    int32_t vectorSculptMode = 0;                                 // 732
    std::array<float, 4> oscillatorLevels {};                     // 733..736 (voice only)
    std::array<float, 4> oscillatorPans {};                       // 737..740 (voice only)
    std::array<float, 4> warpAmounts {};                          // 741..744 (voice only)
    float fmAmount = 0.0f;                                        // 745 (voice only)
    float ringAmount = 0.0f;                                      // 746 (voice only)
    float pitchBend = 0.0f;                                       // 747, semitones (voice only)
    float sharedFmModulation = 0.0f;                              // 748 (voice only)
    std::array<float, 4> fmModulation {};                         // 749..752 (voice only)
    float vectorX = 0.5f;                                         // 753
    float vectorY = 0.5f;                                         // 754
    float sceneDepth = 0.0f;                                      // 755, the bank in use
    std::array<float, 4> sceneBankDepths {};                      // 756..759
    std::array<float, 8> sceneBankPositions {};                   // 760..767, (X, Y) of banks 0..3
    std::array<float, 4> sculptAmounts {};                        // 768..771 (voice only)
    std::array<float, scopeLength> scope {};                      // 772..899, oldest first
    uint32_t sequence = 0;                                        // 900, 0 in a published block

    // Words 755..767 from a settings record and the motion offsets: per-bank
    // depths and positions (in plain mode the bank in use shows the vector pad's
    // or the scene's amount and the vector position), each position moved by the
    // offsets, everything kept to 0..1 (NaN as 0), and the depth of the bank in use.
    void fillSceneBanks (const EngineSettings& settings, float motionX, float motionY) noexcept;

    // Raw word access; an index outside 0..900 reads 0 and writes nothing.
    uint32_t getWord (int index) const noexcept
    {
        uint32_t w = 0;
        if (index >= 0 && index < wordCount)
            std::memcpy (&w, raw() + (size_t) index * sizeof (uint32_t), sizeof (w));
        return w;
    }

    void setWord (int index, uint32_t value) noexcept
    {
        if (index >= 0 && index < wordCount)
            std::memcpy (raw() + (size_t) index * sizeof (uint32_t), &value, sizeof (value));
    }

    float getFloat (int index) const noexcept
    {
        const auto w = getWord (index);
        float f = 0.0f;
        std::memcpy (&f, &w, sizeof (f));
        return f;
    }

    void setFloat (int index, float value) noexcept
    {
        uint32_t w = 0;
        std::memcpy (&w, &value, sizeof (w));
        setWord (index, w);
    }

    int32_t getInt (int index) const noexcept
    {
        const auto w = getWord (index);
        int32_t i = 0;
        std::memcpy (&i, &w, sizeof (i));
        return i;
    }

private:
    unsigned char* raw() noexcept { return reinterpret_cast<unsigned char*> (this); }
    const unsigned char* raw() const noexcept { return reinterpret_cast<const unsigned char*> (this); }
};

static_assert (std::is_standard_layout_v<EngineTelemetry> && std::is_trivially_copyable_v<EngineTelemetry>,
               "EngineTelemetry is moved as raw words");
static_assert (sizeof (EngineTelemetry) == sizeof (uint32_t) * EngineTelemetry::wordCount,
               "EngineTelemetry must stay 901 packed 32-bit words");
static_assert (offsetof (EngineTelemetry, envelopes) == 4 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sourceValues) == 16 * 4, "word map");
static_assert (offsetof (EngineTelemetry, modulation) == 49 * 4, "word map");
static_assert (offsetof (EngineTelemetry, lfoRateHz) == 629 * 4, "word map");
static_assert (offsetof (EngineTelemetry, oscillatorPhases) == 637 * 4, "word map");
static_assert (offsetof (EngineTelemetry, filterCutoffHz) == 641 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sceneTargetValues) == 645 * 4, "word map");
static_assert (offsetof (EngineTelemetry, coarseSemitones) == 704 * 4, "word map");
static_assert (offsetof (EngineTelemetry, fxDistDriveDb) == 712 * 4, "word map");
static_assert (offsetof (EngineTelemetry, fxSlotDriveDb) == 716 * 4, "word map");
static_assert (offsetof (EngineTelemetry, vectorSculptMode) == 732 * 4, "word map");
static_assert (offsetof (EngineTelemetry, oscillatorLevels) == 733 * 4, "word map");
static_assert (offsetof (EngineTelemetry, fmAmount) == 745 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sharedFmModulation) == 748 * 4, "word map");
static_assert (offsetof (EngineTelemetry, vectorX) == 753 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sceneDepth) == 755 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sceneBankPositions) == 760 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sculptAmounts) == 768 * 4, "word map");
static_assert (offsetof (EngineTelemetry, scope) == 772 * 4, "word map");
static_assert (offsetof (EngineTelemetry, sequence) == 900 * 4, "word map");

//==============================================================================
// The engine's published telemetry block behind a sequence counter: one writer
// (the audio thread) and any number of readers (editor timers) that never wait
// for each other.
//
// The writer makes the counter odd, stores the 901 words one at a time and makes
// it even again, 2 more than before; 0 means nothing was ever published. A
// reader copies the words between two reads of the counter and keeps the copy
// only when the counter was even, not 0 and unchanged; it gives up after three
// attempts and returns the default block instead. Every shared value is an
// atomic (words stored with release and read with acquire, which costs plain
// moves on x86), so the protocol holds on processors with weaker ordering too
// and no access is a data race.
class PublishedTelemetry
{
public:
    static constexpr int maxReadAttempts = 3;

    PublishedTelemetry() noexcept;

    // Writer, in three steps; publish runs all three.
    void beginWrite() noexcept;
    void writeWords (const EngineTelemetry& block) noexcept; // word 900 is stored as 0
    void endWrite() noexcept;
    void publish (const EngineTelemetry& block) noexcept
    {
        beginWrite();
        writeWords (block);
        endWrite();
    }

    // Reader: true with the copy in `out` (word 900 = the counter it was read
    // under), false with a default block in `out`.
    bool read (EngineTelemetry& out) const noexcept;

    uint32_t getSequence() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<uint32_t>, EngineTelemetry::wordCount> words;

    static_assert (std::atomic<uint32_t>::is_always_lock_free, "telemetry is shared without locks");
};
} // namespace orvel
