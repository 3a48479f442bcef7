#include "fx/Delay.h"
#include "fx/Reactor.h"
#include "fx/Reverb.h"
#include "fx/ThreeBandEq.h"
#include "fx/Vidozi.h"

#include <gtest/gtest.h>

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
using orvel::fx::Delay;
using orvel::fx::DelaySettings;
using orvel::fx::Reactor;
using orvel::fx::ReactorSettings;
using orvel::fx::Reverb;
using orvel::fx::ReverbSettings;
using orvel::fx::ThreeBandEq;
using orvel::fx::EqSettings;
using orvel::fx::Vidozi;
using orvel::fx::VidoziSettings;

constexpr double rate = 16000.0;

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

    play (*rung, noise (4000, 1));
    const std::vector<float> silence (4000, 0.0f);
    for (int k = 0; k < 2000 && ! rung->isQuiet(); ++k)
        play (*rung, silence);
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
