#include "fx/Delay.h"
#include "fx/Reactor.h"
#include "fx/Reverb.h"
#include "fx/Ruzuzudi.h"
#include "fx/ThreeBandEq.h"
#include "fx/Vidozi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

// An effect resting on silence may skip a block of it at once: what follows
// must be what the same block played sample by sample gives, to the bit, and
// every sample of that block must be +0.
namespace
{
using orvel::fx::Delay;
using orvel::fx::DelaySettings;
using orvel::fx::EqSettings;
using orvel::fx::Reactor;
using orvel::fx::ReactorSettings;
using orvel::fx::Reverb;
using orvel::fx::ReverbSettings;
using orvel::fx::Ruzuzudi;
using orvel::fx::RuzuzudiSettings;
using orvel::fx::ThreeBandEq;
using orvel::fx::Vidozi;
using orvel::fx::VidoziSettings;

constexpr double rate = 16384.0;
constexpr int second = 16384;

using Modulation = std::array<float, 4>;

template <typename Settings>
struct Variant
{
    std::string name;
    Settings settings;
    bool ringsAfterNoise = true;
    bool followsModulation = true;
};

// Per effect: the states in which it rests (ringing out, and the switched-off
// or "nothing to do" branches), a change that starts its ramps and moves its
// coefficients, and the slot's modulation for those that take it, before and
// after it moves during the silence: amounts nudged down, so that the "nothing
// to do" branch stays at 0, and the frequency moved.
template <typename Effect>
struct Rig;

template <>
struct Rig<Delay>
{
    using Settings = DelaySettings;
    static constexpr bool modulated = false;

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.enabled = true;
        s.timeLeftMs = 40.0f;
        s.timeRightMs = 55.0f;
        s.feedback = 0.5f;
        s.mix = 0.5f;
        auto off = s;
        off.enabled = false;
        return { { "ringing", s }, { "switched off", off, false } };
    }

    static Settings changed (Settings s)
    {
        s.timeLeftMs = 70.0f;
        s.mix = 0.8f;
        s.routing = 1;
        return s;
    }
};

template <>
struct Rig<Reverb>
{
    using Settings = ReverbSettings;
    static constexpr bool modulated = false;

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.enabled = true;
        s.mix = 0.5f;
        auto off = s;
        off.enabled = false;
        return { { "ringing", s }, { "switched off", off, false } };
    }

    static Settings changed (Settings s)
    {
        s.size = 0.9f;
        s.width = 0.3f;
        s.mix = 0.9f;
        return s;
    }
};

template <>
struct Rig<ThreeBandEq>
{
    using Settings = EqSettings;
    static constexpr bool modulated = false;

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.enabled = true;
        s.lowGainDb = 9.0f;
        s.midGainDb = -6.0f;
        s.highGainDb = 4.0f;
        auto off = s;
        off.enabled = false;
        return { { "ringing", s }, { "switched off", off, false } };
    }

    static Settings changed (Settings s)
    {
        s.lowFrequencyHz = 90.0f;
        s.midQ = 4.0f;
        s.highGainDb = -12.0f;
        return s;
    }
};

template <>
struct Rig<Reactor>
{
    using Settings = ReactorSettings;
    static constexpr bool modulated = true;
    static constexpr Modulation modulation { -0.05f, 0.25f, -0.05f, -0.05f }; // twist, body, bite, coupling
    static constexpr Modulation movedModulation { -0.03f, -0.35f, -0.03f, -0.03f };

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.enabled = true;
        s.twist = 0.7f;
        s.bite = 0.6f;
        s.coupling = 0.4f;
        auto none = s;
        none.twist = none.bite = none.coupling = 0.0f;
        auto off = s;
        off.enabled = false;
        return { { "ringing", s }, { "no amounts", none, false }, { "switched off", off, false, false } };
    }

    static Settings changed (Settings s)
    {
        s.bodyHz = 1500.0f;
        s.twist = 0.3f;
        s.bite = 0.3f;
        s.character = 2;
        s.highQuality = false;
        return s;
    }
};

template <>
struct Rig<Vidozi>
{
    using Settings = VidoziSettings;
    static constexpr bool modulated = true;
    static constexpr Modulation modulation { -0.05f, 0.25f, -0.05f, -0.05f }; // metal, tone, attack, raw
    static constexpr Modulation movedModulation { -0.03f, -0.35f, -0.03f, -0.03f };

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.metal = 0.8f;
        s.raw = 0.6f;
        auto none = s;
        none.metal = none.attack = none.raw = 0.0f;
        return { { "ringing", s }, { "no amounts", none, false } };
    }

    static Settings changed (Settings s)
    {
        s.toneHz = 2400.0f;
        s.metal = 0.4f;
        s.attack = 0.8f;
        s.highQuality = false;
        return s;
    }
};

template <>
struct Rig<Ruzuzudi>
{
    using Settings = RuzuzudiSettings;
    static constexpr bool modulated = true;
    static constexpr Modulation modulation { -0.05f, -0.05f, -0.05f, 0.25f }; // heat, body, pressure, tone
    static constexpr Modulation movedModulation { -0.03f, -0.03f, -0.03f, -0.35f };

    static std::vector<Variant<Settings>> variants()
    {
        Settings s;
        s.heat = 0.9f;
        s.pressure = 0.8f;
        s.toneHz = 2000.0f;
        auto none = s;
        none.heat = none.body = none.pressure = 0.0f;
        none.toneHz = 18000.0f;
        return { { "ringing", s }, { "no amounts", none, false } };
    }

    static Settings changed (Settings s)
    {
        s.toneHz = 900.0f;
        s.pressure = 0.2f;
        s.heat = 0.4f;
        s.keepLow = true;
        return s;
    }
};

struct Stereo
{
    std::vector<float> left, right;
};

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

bool allPositiveZero (const std::vector<float>& v)
{
    return sameBits (v, std::vector<float> (v.size(), 0.0f));
}

// An effect driven as its slot drives it: modulation before every sample
// where it takes modulation.
template <typename Effect>
struct Driven
{
    using R = Rig<Effect>;

    explicit Driven (const typename R::Settings& settings)
    {
        effect->prepare (rate);
        effect->configure (settings);
        effect->reset();
    }

    Stereo play (const std::vector<float>& left, const std::vector<float>& right)
    {
        Stereo out { left, right };
        for (size_t i = 0; i < left.size(); ++i)
        {
            if constexpr (R::modulated)
                effect->setModulation (modulation[0], modulation[1], modulation[2], modulation[3]);
            effect->process (out.left[i], out.right[i]);
        }
        return out;
    }

    Stereo playSilence (int samples)
    {
        const std::vector<float> silence ((size_t) samples, 0.0f);
        return play (silence, silence);
    }

    bool rests (const Modulation& m) const
    {
        if constexpr (R::modulated)
            return effect->restsOnSilence (m[0], m[1], m[2], m[3]);
        else
            return effect->restsOnSilence();
    }

    bool rests() const { return rests (modulation); }

    void advance (int samples)
    {
        if constexpr (R::modulated)
            effect->advanceSilence (modulation[0], modulation[1], modulation[2], modulation[3], samples);
        else
            effect->advanceSilence (samples);
    }

    // Silence one sample at a time until the effect rests.
    void settle()
    {
        for (int i = 0; i < 30 * second && ! rests(); ++i)
            playSilence (1);
        ASSERT_TRUE (rests());
    }

    void comeToRest (bool ringsAfterNoise)
    {
        play (noise (4000, 1), noise (4000, 2));
        if (ringsAfterNoise)
        {
            EXPECT_FALSE (rests());
        }
        settle();
    }

    std::unique_ptr<Effect> effect = std::make_unique<Effect>();
    Modulation modulation = modulationOf();

private:
    static Modulation modulationOf()
    {
        if constexpr (R::modulated)
            return R::modulation;
        else
            return {};
    }
};

template <typename Effect>
class SilenceAdvance : public testing::Test
{
};

template <typename Effect>
class SilenceAdvanceModulated : public testing::Test
{
};

struct EffectName
{
    template <typename T>
    static std::string GetName (int)
    {
        if constexpr (std::is_same_v<T, Delay>)
            return "Delay";
        else if constexpr (std::is_same_v<T, Reverb>)
            return "Reverb";
        else if constexpr (std::is_same_v<T, ThreeBandEq>)
            return "ThreeBandEq";
        else if constexpr (std::is_same_v<T, Reactor>)
            return "Reactor";
        else if constexpr (std::is_same_v<T, Vidozi>)
            return "Vidozi";
        else
            return "Ruzuzudi";
    }
};

using AllEffects = testing::Types<Delay, Reverb, ThreeBandEq, Reactor, Vidozi, Ruzuzudi>;
using ModulatedEffects = testing::Types<Reactor, Vidozi, Ruzuzudi>;
TYPED_TEST_SUITE (SilenceAdvance, AllEffects, EffectName);
TYPED_TEST_SUITE (SilenceAdvanceModulated, ModulatedEffects, EffectName);
} // namespace

// The effect comes to rest, then its modulation and its settings move during
// the silence and it rests again, as soon as the glides end, with the
// coefficients last worked out a few samples before. Two skips in a row follow (the lengths
// cover the 8 and 16 sample coefficient schedules from several phases), then
// a burst with a change of settings in its middle, so that the schedule's
// phase and every follower and ring phase are heard.
TYPED_TEST (SilenceAdvance, SkippingMatchesPlayingTheSilence)
{
    using R = Rig<TypeParam>;

    for (const auto& variant : R::variants())
        for (const int samples : { 1, 15, 16, 17, 1000 })
        {
            SCOPED_TRACE (variant.name + ", " + std::to_string (samples) + " samples");
            Driven<TypeParam> skipped (variant.settings), played (variant.settings);
            for (auto* d : { &skipped, &played })
            {
                d->comeToRest (variant.ringsAfterNoise);
                if constexpr (R::modulated)
                {
                    d->modulation = R::movedModulation;
                    d->settle();
                }
                d->effect->configure (R::changed (variant.settings));
                d->settle();
            }

            for (const int length : { samples, 7 })
            {
                ASSERT_TRUE (skipped.rests());
                skipped.advance (length);
                const auto silence = played.playSilence (length);
                EXPECT_TRUE (allPositiveZero (silence.left));
                EXPECT_TRUE (allPositiveZero (silence.right));
            }

            const auto burst = [&] (Driven<TypeParam>& d)
            {
                auto out = d.play (noise (1000, 3), noise (1000, 4));
                d.effect->configure (variant.settings);
                auto rest = d.play (noise (3000, 5), noise (3000, 6));
                out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
                out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
                rest = d.playSilence (2000);
                out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
                out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
                return out;
            };
            const auto a = burst (skipped);
            const auto b = burst (played);
            EXPECT_TRUE (sameBits (a.left, b.left));
            EXPECT_TRUE (sameBits (a.right, b.right));
        }
}

// Not while ringing, nor while a glide towards new settings runs; again once
// it has ended.
TYPED_TEST (SilenceAdvance, RestsOnlyOnceRungOutAndSettled)
{
    using R = Rig<TypeParam>;
    const auto ringing = R::variants().front().settings;

    Driven<TypeParam> d (ringing);
    d.comeToRest (true);
    d.effect->configure (R::changed (ringing));
    EXPECT_FALSE (d.rests());

    d.playSilence (second / 10);
    EXPECT_TRUE (d.rests());
}

// Modulation other than the held one would move a follower: not at rest,
// whichever of the four it is, in every resting state that follows it.
TYPED_TEST (SilenceAdvanceModulated, RestsOnlyWithTheHeldModulation)
{
    for (const auto& variant : Rig<TypeParam>::variants())
    {
        if (! variant.followsModulation)
            continue;

        Driven<TypeParam> d (variant.settings);
        d.comeToRest (variant.ringsAfterNoise);

        for (size_t k = 0; k < 4; ++k)
        {
            SCOPED_TRACE (variant.name + ", value " + std::to_string (k));
            auto moved = d.modulation;
            moved[k] += 0.1f;
            EXPECT_FALSE (d.rests (moved));
        }
    }
}

TYPED_TEST (SilenceAdvanceModulated, RestsIdleOnlyOnceIdleHasCleared)
{
    Driven<TypeParam> d (Rig<TypeParam>::variants().front().settings);
    d.play (noise (100, 1), noise (100, 2));
    EXPECT_FALSE (d.effect->restsIdle());

    d.effect->idle();
    EXPECT_TRUE (d.effect->restsIdle());

    d.playSilence (1);
    EXPECT_FALSE (d.effect->restsIdle());
}
