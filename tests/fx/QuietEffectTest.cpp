#include "fx/Chorus.h"
#include "fx/Delay.h"
#include "fx/Distortion.h"
#include "fx/Phaser.h"
#include "fx/Reactor.h"
#include "fx/Reverb.h"
#include "fx/Ruzuzudi.h"
#include "fx/ThreeBandEq.h"
#include "fx/Vidozi.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Effects whose lines have rung out to zeros pass further silence without
// touching them. What follows must be what an effect that was just cleared
// gives, to the bit: the lines hold the same zeros (only where they stand
// differs), and every control has glided on as it would have.
namespace
{
using orvel::fx::Chorus;
using orvel::fx::ChorusSettings;
using orvel::fx::Delay;
using orvel::fx::DelaySettings;
using orvel::fx::Dimension;
using orvel::fx::DimensionSettings;
using orvel::fx::Distortion;
using orvel::fx::DistortionSettings;
using orvel::fx::Flanger;
using orvel::fx::FlangerSettings;
using orvel::fx::Phaser;
using orvel::fx::PhaserSettings;
using orvel::fx::Reactor;
using orvel::fx::ReactorSettings;
using orvel::fx::Reverb;
using orvel::fx::ReverbSettings;
using orvel::fx::Ruzuzudi;
using orvel::fx::RuzuzudiSettings;
using orvel::fx::ThreeBandEq;
using orvel::fx::EqSettings;
using orvel::fx::Vidozi;
using orvel::fx::VidoziSettings;

// A power of two: an LFO at a whole number of Hz then steps by an exact binary
// fraction and is back at phase 0, where a cleared one starts, after every
// whole second played.
constexpr double rate = 16384.0;
constexpr size_t second = 16384;

struct Stereo
{
    std::vector<float> left, right;
};

// The right channel takes half the left input, or `right` where given.
template <typename Effect>
Stereo play (Effect& effect, const std::vector<float>& input, const std::vector<float>* right = nullptr)
{
    Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = right != nullptr ? (*right)[i] : 0.5f * input[i];
        effect.process (l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

std::vector<float> noise (size_t samples, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-0.8f, 0.8f);
    std::vector<float> v (samples);
    for (auto& x : v)
        x = level (random);
    return v;
}

// A second of noise, then silence until the effect is quiet or `seconds` of
// it have passed.
template <typename Effect>
void ringOut (Effect& effect, int seconds)
{
    play (effect, noise (second, 1));
    const std::vector<float> silence (second, 0.0f);
    for (int k = 0; k < seconds && ! effect.isQuiet(); ++k)
        play (effect, silence);
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// `rung` plays noise and then silence until its lines hold only zeros; `fresh`
// is cleared. Both then take new settings, so that their controls glide while
// silence goes on, and then a burst: the two must agree sample for sample.
// An effect whose channels are independent and that rests again within a
// sample is compared on its left channel only, while `fresh` takes noise on
// the right before the burst, so that it never rests.
template <typename Effect, typename Settings>
void expectRungOutMatchesFresh (const Settings& before, const Settings& after, size_t silenceBeforeBurst, bool leftOnly)
{
    auto rung = std::make_unique<Effect>();
    auto fresh = std::make_unique<Effect>();
    for (auto* e : { rung.get(), fresh.get() })
    {
        e->prepare (rate);
        e->configure (before);
        e->reset();
    }

    ringOut (*rung, 500);
    ASSERT_TRUE (rung->isQuiet());
    EXPECT_FALSE (fresh->isQuiet());

    std::vector<float> input (silenceBeforeBurst, 0.0f);
    const auto burst = noise (3000, 2);
    input.insert (input.end(), burst.begin(), burst.end());
    input.resize (input.size() + 6000, 0.0f);

    auto freshRight = input;
    for (auto& x : freshRight)
        x *= 0.5f;
    if (leftOnly)
    {
        const auto busy = noise (silenceBeforeBurst, 3);
        std::copy (busy.begin(), busy.end(), freshRight.begin());
    }

    rung->configure (after);
    fresh->configure (after);
    const auto a = play (*rung, input);
    const auto b = play (*fresh, input, &freshRight);
    EXPECT_TRUE (sameBits (a.left, b.left));
    EXPECT_TRUE (leftOnly || sameBits (a.right, b.right));
}

// A host runs the audio thread with denormals flushed to zero. Silence after a
// noise burst must still bring the effect to rest, within two minutes, and
// give exact zeros from then on.
template <typename Effect, typename Settings>
void expectComesToRestWithDenormalsFlushed (const Settings& settings)
{
    const juce::ScopedNoDenormals flushed;
    auto effect = std::make_unique<Effect>();
    effect->prepare (rate);
    effect->configure (settings);
    effect->reset();

    ringOut (*effect, 120);
    ASSERT_TRUE (effect->isQuiet());
    const std::vector<float> silence (second, 0.0f);
    const auto after = play (*effect, silence);
    EXPECT_TRUE (sameBits (after.left, silence));
    EXPECT_TRUE (sameBits (after.right, silence));
}

// The burst arrives after each of these lengths of silence: in the middle of
// the glides (and of a coefficient interval), and after them.
template <typename Effect, typename Settings>
void expectRungOutMatchesFresh (const Settings& before, const Settings& after, bool leftOnly = false)
{
    for (const size_t silence : { (size_t) 7, (size_t) 300, (size_t) 3000 })
    {
        SCOPED_TRACE ("silence of " + std::to_string (silence));
        expectRungOutMatchesFresh<Effect> (before, after, silence, leftOnly);
    }
}
} // namespace

TEST (QuietEffects, ARungOutReverbMatchesACleared)
{
    ReverbSettings before;
    before.enabled = true;
    before.mix = 0.5f;
    auto after = before;
    after.mix = 0.9f;
    after.width = 0.3f;
    after.size = 0.9f;

    expectRungOutMatchesFresh<Reverb> (before, after);
}

TEST (QuietEffects, ARungOutDelayMatchesACleared)
{
    DelaySettings before;
    before.enabled = true;
    before.timeLeftMs = 40.0f;
    before.timeRightMs = 55.0f;
    before.feedback = 0.5f;
    before.mix = 0.5f;
    auto after = before;
    after.timeLeftMs = 70.0f;
    after.mix = 0.8f;
    after.routing = 1;

    expectRungOutMatchesFresh<Delay> (before, after);
}

TEST (QuietEffects, ARungOutReactorMatchesACleared)
{
    ReactorSettings before;
    before.enabled = true;
    before.twist = 0.7f;
    before.bite = 0.6f;
    before.coupling = 0.4f;
    before.keepLow = true;
    auto after = before;
    after.bodyHz = 1500.0f; // new coefficients fall due during the silence
    after.bite = 0.3f;
    after.character = 2;
    after.highQuality = false;

    expectRungOutMatchesFresh<Reactor> (before, after, true);
}

TEST (QuietEffects, ARungOutEqMatchesACleared)
{
    EqSettings before;
    before.enabled = true;
    before.lowGainDb = 9.0f;
    before.midGainDb = -6.0f;
    before.highGainDb = 4.0f;
    auto after = before;
    after.lowFrequencyHz = 90.0f; // new designs fall due during the silence
    after.midQ = 4.0f;
    after.highGainDb = -12.0f;

    expectRungOutMatchesFresh<ThreeBandEq> (before, after, true);
}

// The modulated delays: their LFOs and ramps must move on through the silence.
TEST (QuietEffects, RungOutModulatedDelaysMatchCleared)
{
    {
        SCOPED_TRACE ("chorus");
        ChorusSettings before;
        before.enabled = true;
        before.rateHz = 1.0f;
        before.feedback = -0.7f;
        before.mix = 0.6f;
        auto after = before;
        after.rateHz = 5.0f;
        after.depthMs = 12.0f;
        after.mix = 1.0f;
        expectRungOutMatchesFresh<Chorus> (before, after);
    }
    {
        SCOPED_TRACE ("dimension");
        DimensionSettings before;
        before.enabled = true;
        before.rateHz = 1.0f;
        auto after = before;
        after.rateHz = 1.7f;
        after.width = 0.2f;
        after.delayMs = 25.0f;
        expectRungOutMatchesFresh<Dimension> (before, after);
    }
    {
        SCOPED_TRACE ("flanger");
        FlangerSettings before;
        before.enabled = true;
        before.rateHz = 2.0f;
        before.feedback = 0.9f;
        auto after = before;
        after.rateHz = 3.0f;
        after.stereoPhase = 0.1f;
        after.mix = 0.8f;
        expectRungOutMatchesFresh<Flanger> (before, after);
    }
}

TEST (QuietEffects, ARungOutPhaserMatchesACleared)
{
    PhaserSettings before;
    before.enabled = true;
    before.rateHz = 3.0f;
    before.feedback = -0.85f;
    before.mix = 0.7f;
    auto after = before;
    after.rateHz = 6.0f;
    after.depth = 0.1f;
    after.feedback = 0.5f;

    expectRungOutMatchesFresh<Phaser> (before, after, true);
}

// Every mode, with and without oversampling; the asymmetric curve's DC
// follower is the slowest state to come to rest.
TEST (QuietEffects, ARungOutDistortionMatchesACleared)
{
    for (const int mode : { 0, 1, 2, 3 })
        for (const bool highQuality : { false, true })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + (highQuality ? " oversampled" : ""));
            DistortionSettings before;
            before.enabled = true;
            before.mode = mode;
            before.highQuality = highQuality;
            before.driveDb = 24.0f;
            before.mix = 0.8f;
            auto after = before;
            after.driveDb = 3.0f;
            after.mix = 0.4f;
            after.outputDb = -6.0f;
            expectRungOutMatchesFresh<Distortion> (before, after, true);
        }
}

// The compressor links the channels, so both are compared.
TEST (QuietEffects, ARungOutRuzuzudiMatchesACleared)
{
    for (const bool furnace : { false, true })
    {
        SCOPED_TRACE (furnace ? "furnace" : "velvet");
        RuzuzudiSettings before;
        before.heat = 0.9f;
        before.pressure = 0.8f;
        before.mode = furnace;
        auto after = before;
        after.toneHz = 900.0f; // a new tone coefficient falls due during the silence
        after.pressure = 0.2f;
        after.heat = 0.4f;
        after.keepLow = true;
        expectRungOutMatchesFresh<Ruzuzudi> (before, after);
    }
}

// VIDOZI's ring oscillators run on through silence, so a cleared one is no
// reference. The reference hears noise on its right channel all along, so it
// never rests; with Attack at 0 nothing couples the channels, and the left
// outputs must agree from the first sample to the last.
TEST (QuietEffects, ARestingVidoziMatchesABusyOne)
{
    VidoziSettings before;
    before.attack = 0.0f;
    before.metal = 0.8f;
    before.raw = 0.6f;
    auto after = before;
    after.toneHz = 2400.0f; // new resonators and ring speeds during the silence
    after.metal = 0.4f;
    after.highQuality = false;

    for (const size_t silence : { (size_t) 9, (size_t) 300, (size_t) 3000 })
    {
        SCOPED_TRACE (std::to_string (silence));
        auto resting = std::make_unique<Vidozi>();
        auto busy = std::make_unique<Vidozi>();
        for (auto* e : { resting.get(), busy.get() })
        {
            e->prepare (rate);
            e->configure (before);
            e->reset();
        }

        const auto run = [&] (const std::vector<float>& left)
        {
            const auto rightNoise = noise (left.size(), (unsigned) left.size());
            const auto a = play (*resting, left);
            const auto b = play (*busy, left, &rightNoise);
            EXPECT_TRUE (sameBits (a.left, b.left));
        };

        run (noise (4000, 1));
        for (int k = 0; k < 50 && ! resting->isQuiet(); ++k)
            run (std::vector<float> (4000, 0.0f));
        ASSERT_TRUE (resting->isQuiet());
        EXPECT_FALSE (busy->isQuiet());

        resting->configure (after);
        busy->configure (after);
        std::vector<float> input (silence, 0.0f);
        const auto burst = noise (3000, 2);
        input.insert (input.end(), burst.begin(), burst.end());
        input.resize (input.size() + 6000, 0.0f);
        run (input);
    }
}

TEST (QuietEffects, EveryEffectComesToRestWithDenormalsFlushed)
{
    {
        SCOPED_TRACE ("reverb");
        ReverbSettings s;
        s.enabled = true;
        s.size = 0.9f;
        expectComesToRestWithDenormalsFlushed<Reverb> (s);
    }
    {
        SCOPED_TRACE ("delay");
        DelaySettings s;
        s.enabled = true;
        s.feedback = 0.5f;
        expectComesToRestWithDenormalsFlushed<Delay> (s);
    }
    {
        SCOPED_TRACE ("eq");
        EqSettings s;
        s.enabled = true;
        s.lowGainDb = 12.0f;
        s.lowFrequencyHz = 40.0f;
        s.midGainDb = -6.0f;
        s.highGainDb = 4.0f;
        expectComesToRestWithDenormalsFlushed<ThreeBandEq> (s);
    }
    {
        SCOPED_TRACE ("chorus");
        ChorusSettings s;
        s.enabled = true;
        s.feedback = -0.7f;
        expectComesToRestWithDenormalsFlushed<Chorus> (s);
    }
    {
        SCOPED_TRACE ("phaser");
        PhaserSettings s;
        s.enabled = true;
        s.feedback = -0.85f;
        expectComesToRestWithDenormalsFlushed<Phaser> (s);
    }
    for (const int mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("distortion mode " + std::to_string (mode));
        DistortionSettings s;
        s.enabled = true;
        s.mode = mode;
        s.highQuality = true;
        s.driveDb = 24.0f;
        expectComesToRestWithDenormalsFlushed<Distortion> (s);
    }
    // The effects below split off a low band with a follower: its last steps
    // underflow while it is still a hair above 0.
    for (const bool keepLow : { false, true })
    {
        SCOPED_TRACE (keepLow ? "keep low" : "whole band");
        {
            SCOPED_TRACE ("reactor");
            ReactorSettings s;
            s.enabled = true;
            s.twist = 0.44f;
            s.bite = 0.2f;
            s.coupling = 0.12f;
            s.keepLow = keepLow;
            expectComesToRestWithDenormalsFlushed<Reactor> (s);
        }
        for (const bool furnace : { false, true })
        {
            SCOPED_TRACE (furnace ? "ruzuzudi furnace" : "ruzuzudi velvet");
            RuzuzudiSettings s;
            s.heat = 0.9f;
            s.pressure = 0.8f;
            s.toneHz = 2000.0f;
            s.mode = furnace;
            s.keepLow = keepLow;
            expectComesToRestWithDenormalsFlushed<Ruzuzudi> (s);
        }
        {
            SCOPED_TRACE ("vidozi");
            VidoziSettings s;
            s.metal = 0.8f;
            s.raw = 0.6f;
            s.keepLow = keepLow;
            expectComesToRestWithDenormalsFlushed<Vidozi> (s);
        }
    }
}
