#include "fx/Distortion.h"
#include "fx/FxRack.h"

#include "tests/fx/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using orvel::fx::Distortion;
using orvel::fx::DistortionSettings;

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

DistortionSettings settingsWith (int32_t mode, float driveDb, float mix = 1.0f, float outputDb = 0.0f, bool highQuality = false)
{
    DistortionSettings s;
    s.enabled = true;
    s.mode = mode;
    s.driveDb = driveDb;
    s.mix = mix;
    s.outputDb = outputDb;
    s.highQuality = highQuality;
    return s;
}

std::unique_ptr<Distortion> makeDistortion (const DistortionSettings& s, double sampleRate = rate)
{
    auto d = std::make_unique<Distortion>();
    d->prepare (sampleRate);
    d->configure (s);
    d->reset();
    return d;
}

bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::fpclassify (x) == FP_NORMAL);
}

// Left channel of a mono sine through the effect (the right carries the same).
std::vector<float> runSine (Distortion& d, double hz, float amplitude, int samples)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        auto l = (float) (amplitude * std::sin (twoPi * hz * i / rate));
        auto r = l;
        d.process (l, r);
        out[(size_t) i] = l;
    }
    return out;
}

// Magnitude spectrum (Hann window) of the last 2^order samples, in dB
// relative to the strongest bin.
std::vector<float> spectrumDb (const std::vector<float>& x, int order)
{
    const auto n = (size_t) 1 << order;
    std::vector<float> data (2 * n, 0.0f);
    const auto start = x.size() - n;
    for (size_t i = 0; i < n; ++i)
        data[i] = x[start + i] * (float) (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

    float peak = 1.0e-30f;
    for (size_t i = 0; i <= n / 2; ++i)
        peak = std::max (peak, data[i]);

    std::vector<float> db (n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i)
        db[i] = 20.0f * std::log10 (std::max (data[i], 1.0e-30f) / peak);
    return db;
}

// The strongest level (dB) within +-2 bins of a frequency.
float levelAt (const std::vector<float>& db, double hz, int order)
{
    const auto bin = (int) std::lround (hz * (double) (1 << order) / rate);
    float best = -400.0f;
    for (int b = std::max (0, bin - 2); b <= std::min ((int) db.size() - 1, bin + 2); ++b)
        best = std::max (best, db[(size_t) b]);
    return best;
}
} // namespace

//==============================================================================
TEST (FxDistortion, WaveshapersFollowTheirCurves)
{
    struct Case
    {
        int32_t mode;
        float x, expected;
    };

    const Case cases[] = {
        { Distortion::softClipMode, 1.0f, 0.5f },
        { Distortion::softClipMode, -3.0f, -0.75f },
        { Distortion::tanhMode, 0.5f, std::tanh (0.5f) },
        { Distortion::asymmetricMode, 0.5f, std::tanh (1.35f * 0.5f) },
        { Distortion::asymmetricMode, -0.5f, std::tanh (0.68f * -0.5f) },
        { Distortion::foldMode, 0.7f, 0.7f },
        { Distortion::foldMode, 3.5f, -0.5f },  // 2 - 3.5 = -1.5, then -2 + 1.5
        { Distortion::foldMode, -2.5f, 0.5f },
        { Distortion::foldMode, 100.0f, 1.0f }, // four reflections, then the clamp
        { 7, 2.5f, 2.5f },                      // unknown mode: unchanged
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " x " << c.x);
        EXPECT_FLOAT_EQ (Distortion::shape (c.mode, c.x), c.expected);
    }
}

// The whole path: drive, shaper, output level and mix, both channels.
TEST (FxDistortion, ProcessAppliesDriveShapeOutputAndMix)
{
    struct Case
    {
        const char* name;
        DistortionSettings settings;
        float input, expected;
    };

    const auto g6 = std::pow (10.0f, 6.0f / 20.0f);
    const Case cases[] = {
        { "drive 0 dB tanh, fully wet", settingsWith (Distortion::tanhMode, 0.0f), 0.5f, std::tanh (0.5f) },
        { "6 dB drive into soft clip", settingsWith (Distortion::softClipMode, 6.0f), 0.25f, 0.25f * g6 / (0.25f * g6 + 1.0f) },
        { "output -6 dB at half mix", settingsWith (Distortion::tanhMode, 0.0f, 0.5f, -6.0f), -0.5f,
          std::tanh (-0.5f) / g6 * 0.5f - 0.25f },
        { "mix 0 is the dry signal", settingsWith (Distortion::foldMode, 30.0f, 0.0f, 12.0f), 0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = makeDistortion (c.settings);
        auto l = c.input;
        auto r = -c.input;
        d->process (l, r);
        EXPECT_NEAR (l, c.expected, 1.0e-6f);
        EXPECT_NEAR (r, -c.expected, 1.0e-6f);
    }

    // Switched off it leaves the signal alone.
    auto s = settingsWith (Distortion::foldMode, 30.0f);
    s.enabled = false;
    auto d = makeDistortion (s);
    auto l = 0.9f, r = -0.2f;
    d->process (l, r);
    EXPECT_EQ (l, 0.9f);
    EXPECT_EQ (r, -0.2f);
}

// Only the asymmetric curve has its DC offset removed (a 2 Hz follower).
TEST (FxDistortion, AsymmetricModeRemovesDcOthersKeepIt)
{
    for (int32_t mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (mode);
        auto d = makeDistortion (settingsWith (mode, 0.0f));
        float l = 0.0f, r = 0.0f;
        for (int i = 0; i < (int) rate; ++i)
        {
            l = 0.5f;
            r = 0.5f;
            d->process (l, r);
        }

        if (mode == Distortion::asymmetricMode)
            EXPECT_LT (std::abs (l), 1.0e-4f);
        else
            EXPECT_FLOAT_EQ (l, Distortion::shape (mode, 0.5f));
    }
}

// What a listener hears: symmetric curves add odd harmonics only, the
// asymmetric one adds even harmonics too.
TEST (FxDistortion, HarmonicContentFollowsTheCurve)
{
    constexpr int order = 14;
    const double f0 = 46.875 * 20; // 937.5 Hz: an exact bin

    struct Case
    {
        int32_t mode;
        bool evenHarmonics;
    };

    for (const auto c : { Case { Distortion::tanhMode, false }, Case { Distortion::softClipMode, false },
                          Case { Distortion::foldMode, false }, Case { Distortion::asymmetricMode, true } })
    {
        SCOPED_TRACE (c.mode);
        auto d = makeDistortion (settingsWith (c.mode, 18.0f));
        const auto db = spectrumDb (runSine (*d, f0, 0.5f, 3 << order), order);

        EXPECT_GT (levelAt (db, 3.0 * f0, order), -30.0f);

        if (c.evenHarmonics)
            EXPECT_GT (levelAt (db, 2.0 * f0, order), -30.0f);
        else
            EXPECT_LT (levelAt (db, 2.0 * f0, order), -90.0f);
    }
}

// Four times oversampling keeps the folded-back harmonics of a hard-driven
// high tone lower than the plain shaper does.
TEST (FxDistortion, HighQualityLowersAliasing)
{
    constexpr int order = 14;
    const double f0 = 46.875 * 150; // 7031.25 Hz

    // Level of everything that is not a harmonic of f0 (the aliases), dB
    // relative to the fundamental.
    const auto aliasLevel = [&] (bool highQuality) {
        auto d = makeDistortion (settingsWith (Distortion::tanhMode, 30.0f, 1.0f, 0.0f, highQuality));
        const auto db = spectrumDb (runSine (*d, f0, 0.5f, 3 << order), order);
        const auto fundamentalBin = f0 * (double) (1 << order) / rate;
        double power = 0.0;
        for (size_t b = 2; b < db.size(); ++b)
        {
            const auto h = (double) b / fundamentalBin;
            if (std::abs (h - std::round (h)) * fundamentalBin <= 3.0)
                continue;
            power += std::pow (10.0, db[b] / 10.0);
        }
        return 10.0 * std::log10 (power);
    };

    const auto plain = aliasLevel (false);
    const auto oversampled = aliasLevel (true);
    EXPECT_LT (oversampled, plain - 10.0) << "plain " << plain << " dB, oversampled " << oversampled << " dB";
}

// A change of quality clears the interpolation and filter history: the next
// sample is what a freshly reset effect in the new quality gives.
TEST (FxDistortion, QualitySwitchStartsFromClearHistory)
{
    auto s = settingsWith (Distortion::tanhMode, 12.0f);
    auto running = makeDistortion (s);
    for (int i = 0; i < 500; ++i)
    {
        auto l = 0.8f, r = -0.6f;
        running->process (l, r);
    }

    s.highQuality = true;
    running->configure (s);
    auto fresh = makeDistortion (s);

    for (int i = 0; i < 8; ++i)
    {
        auto l1 = 0.8f, r1 = -0.6f, l2 = 0.8f, r2 = -0.6f;
        running->process (l1, r1);
        fresh->process (l2, r2);
        EXPECT_EQ (l1, l2);
        EXPECT_EQ (r1, r2);
    }
}

// Drive, mix and output glide over their ramps (10, 15 and 10 ms), so a knob
// never clicks: no step comes near the jump, and the ramp ends where a fresh
// effect with the new settings starts.
TEST (FxDistortion, SettingChangesGlide)
{
    struct Case
    {
        const char* name;
        DistortionSettings from, to;
        int rampSamples;
    };

    const Case cases[] = {
        { "drive 0 to 30 dB", settingsWith (Distortion::tanhMode, 0.0f), settingsWith (Distortion::tanhMode, 30.0f), 480 },
        { "output 0 to -24 dB", settingsWith (Distortion::softClipMode, 6.0f), settingsWith (Distortion::softClipMode, 6.0f, 1.0f, -24.0f), 480 },
        { "mix 0 to 1", settingsWith (Distortion::foldMode, 30.0f, 0.0f), settingsWith (Distortion::foldMode, 30.0f, 1.0f), 720 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float input = 0.1f;
        auto d = makeDistortion (c.from);
        auto target = makeDistortion (c.to);

        auto l = input, r = input;
        d->process (l, r);
        const auto start = l;
        d->configure (c.to);
        l = input;
        r = input;
        target->process (l, r);
        const auto end = l;

        float previous = start, largestStep = 0.0f;
        for (int i = 0; i < c.rampSamples; ++i)
        {
            l = input;
            r = input;
            d->process (l, r);
            largestStep = std::max (largestStep, std::abs (l - previous));
            previous = l;
        }

        EXPECT_LT (largestStep, std::abs (end - start) / 40.0f);
        EXPECT_NEAR (l, end, 1.0e-6f);
    }
}

TEST (FxDistortion, ConfigureClampsAndReplacesNonFiniteValues)
{
    struct Case
    {
        float drive, mix, output;
        float expectedDrive, expectedMix, expectedOutput;
    };

    const Case cases[] = {
        { 45.0f, 2.0f, 20.0f, 30.0f, 1.0f, 12.0f },
        { -5.0f, -1.0f, -40.0f, 0.0f, 0.0f, -24.0f },
        { notANumber, inf, -inf, 6.0f, 0.35f, 0.0f },
    };

    for (const auto& c : cases)
    {
        Distortion d;
        auto s = settingsWith (Distortion::tanhMode, c.drive, c.mix, c.output);
        d.configure (s);
        EXPECT_EQ (d.getSettings().driveDb, c.expectedDrive);
        EXPECT_EQ (d.getSettings().mix, c.expectedMix);
        EXPECT_EQ (d.getSettings().outputDb, c.expectedOutput);
    }

    // A rate that is not finite is taken as 48 kHz, others kept to 8..384 kHz.
    Distortion d;
    d.prepare (notANumber);
    EXPECT_EQ (d.getSampleRate(), 48000.0);
    d.prepare (1.0e7);
    EXPECT_EQ (d.getSampleRate(), 384000.0);
    d.prepare (100.0);
    EXPECT_EQ (d.getSampleRate(), 8000.0);
}

// The harshest settings on broken and enormous input: every output is a
// clean number and the level stays within the shaper's reach.
TEST (FxDistortion, ExtremeSettingsAndInputsStayCleanAndBounded)
{
    const float inputs[] = { notANumber, inf, -inf, 1.0e-40f, 3.0e38f, -3.0e38f, 1.0f, -1.0f, 0.0f };

    for (int32_t mode : { 0, 1, 2, 3, 9 })
    {
        for (bool hq : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (hq ? " HQ" : " ECO"));
            auto d = makeDistortion (settingsWith (mode, 30.0f, 1.0f, 12.0f, hq));
            uint32_t seed = 1;
            for (int i = 0; i < 4000; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = (float) seed / 4294967296.0f * 4.0f - 2.0f;
                auto l = i % 50 == 7 ? inputs[(size_t) (i / 50) % 9] : noise;
                auto r = -l;
                d->process (l, r);
                ASSERT_TRUE (isClean (l) && isClean (r)) << i;

                // Unknown modes pass the driven value through unchanged.
                if (mode <= 3)
                {
                    ASSERT_LE (std::max (std::abs (l), std::abs (r)), 8.0f) << i;
                }
            }
        }
    }
}

TEST (FxDistortion, ConfigureAndProcessDoNotAllocate)
{
    auto s = settingsWith (Distortion::asymmetricMode, 20.0f, 0.7f, -3.0f, true);
    auto d = makeDistortion (s);

    orvel::test::AllocationCounter counter;
    for (int i = 0; i < 256; ++i)
    {
        s.highQuality = (i / 64) % 2 == 0;
        s.mode = i % 4;
        d->configure (s);
        auto l = 0.3f, r = -0.3f;
        d->process (l, r);
    }
    d->reset();
    EXPECT_EQ (counter.count(), 0);
}

// In the legacy chain it runs at its own mix; in a slot it is always on and
// fully wet, with the slot's quality. Either way the same processing.
TEST (FxDistortion, RunsInTheLegacyChainAndInASlot)
{
    const auto legacySettings = settingsWith (Distortion::asymmetricMode, 14.0f, 0.6f, -2.0f);

    orvel::FxRackSettings legacy;
    legacy.distortion = legacySettings;

    orvel::FxRackSettings slots;
    slots.slotsMode = true;
    auto& slot = slots.slots[3];
    slot.type = orvel::fx::distortionType;
    slot.distortion = settingsWith (Distortion::foldMode, 20.0f, 0.2f, 0.0f, true);
    slot.distortion.enabled = false; // the slot switches it on

    auto slotReference = slot.distortion;
    slotReference.enabled = true;
    slotReference.mix = 1.0f;

    struct Case
    {
        const char* name;
        orvel::FxRackSettings rack;
        DistortionSettings reference;
    };

    for (const auto& c : { Case { "legacy", legacy, legacySettings }, Case { "slot", slots, slotReference } })
    {
        SCOPED_TRACE (c.name);
        auto rack = std::make_unique<orvel::FxRack>();
        rack->prepare (rate, c.rack);
        rack->configure (c.rack);
        rack->reset();
        auto reference = makeDistortion (c.reference);

        for (int i = 0; i < 2000; ++i)
        {
            const auto x = (float) (0.6 * std::sin (twoPi * 220.0 * i / rate));
            auto l1 = x, r1 = 0.5f * x, l2 = x, r2 = 0.5f * x;
            rack->process (l1, r1);
            reference->process (l2, r2);
            ASSERT_FLOAT_EQ (l1, l2) << i;
            ASSERT_FLOAT_EQ (r1, r2) << i;
        }
    }
}
