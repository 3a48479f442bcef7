/*
 * Checks the wavetable bank from source frames to single reads. The first tests resample cycles of
 * any length to 2048 samples. The next ones build banks from such frames and look at the
 * band-limited levels by spectrum, peak, mean and guard sample. The rest cover the shared factory
 * bank, the choice of a level for a pitch, and reads by phase and table position. Expected values
 * come from closed formulas, from an FFT, or from other reads of the same bank. The two fixtures
 * build their banks once per suite, and the tests only read them.
 */
#include "engine/WavetableBank.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
using orvel::WavetableBank;

constexpr int tableSize = WavetableBank::kTableSize;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A rising ramp from -1 that stops one step short of +1, so the jump falls at the wrap. Its mean
// is not zero but -1/length: four samples give -1, -0.5, 0, 0.5, with mean -0.25.
std::vector<float> sawFrame (int length)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 2.0f * (float) i / (float) length - 1.0f;
    return s;
}

// Harmonics 2..1023 at random phases: a full spectrum with no fundamental.
std::vector<float> withoutFundamental()
{
    const int length = tableSize;
    juce::Random random (5);
    // The 1022 sines are added in double and rounded to float once at the end, which keeps the
    // leftover at the missing fundamental near float precision.
    std::vector<double> sum ((size_t) length, 0.0);
    for (int n = 2; n <= 1023; ++n)
    {
        const double phase = random.nextDouble() * twoPi;
        for (int i = 0; i < length; ++i)
            sum[(size_t) i] += std::sin (twoPi * n * i / length + phase);
    }
    return std::vector<float> (sum.begin(), sum.end());
}

// The fixed seed makes the noise repeatable, so two calls with the same arguments give the same
// frame. Values lie between -1 and 1, since nextFloat returns 0 up to but not including 1.
std::vector<float> noiseFrame (int length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> s ((size_t) length);
    for (auto& v : s)
        v = random.nextFloat() * 2.0f - 1.0f;
    return s;
}

// The product starts with twoPi, so the whole expression runs in double. An integer harmonic * i /
// length would truncate. The harmonic is counted per source cycle, so it stays the same number
// after resampling to 2048.
std::vector<float> harmonicFrame (int length, int harmonic, double phase = 0.0)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = (float) std::sin (twoPi * harmonic * i / length + phase);
    return s;
}

// Magnitudes of harmonics 0..1024 of one cycle of 2048 samples.
std::vector<float> magnitudes (const float* cycle)
{
    // Order 11 means 2^11 = 2048 points, which must match tableSize. The transform works in place
    // and needs a buffer of twice that size, although only the first 2048 entries are input. A
    // level's guard sample is not copied, as it would belong to the next cycle.
    juce::dsp::FFT fft (11);
    std::vector<float> data ((size_t) (2 * tableSize), 0.0f);
    std::copy (cycle, cycle + tableSize, data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());
    data.resize ((size_t) (tableSize / 2 + 1));
    return data;
}

// Looks at the 2048 samples of the cycle only, so the pointer must reach at least that many
// floats. A guard sample after them is ignored.
float peakOf (const float* s)
{
    float peak = 0.0f;
    for (int i = 0; i < tableSize; ++i)
        peak = std::max (peak, std::abs (s[i]));
    return peak;
}

// Sums in double, because the callers compare the result with zero at tolerances down to 1.0e-6.
double meanOf (const float* s)
{
    double sum = 0.0;
    for (int i = 0; i < tableSize; ++i)
        sum += s[i];
    return sum / tableSize;
}

// Caps a level's harmonic count at 1023. Harmonic 1024 has just two samples per period in a
// 2048-sample table, and no level carries it, so the tests count it as leakage.
int harmonicLimit (int level)
{
    return std::min (WavetableBank::kMipHarmonics[(size_t) level], tableSize / 2 - 1);
}

// Compares without tolerance, as the determinism test needs. Frame indices are given separately so
// that frames at different places, even in one bank, can be compared.
bool sameContent (const WavetableBank& a, int frameA, const WavetableBank& b, int frameB)
{
    for (int level = 0; level < WavetableBank::kMipLevelCount; ++level)
        if (a.getLevel (frameA, level) != b.getLevel (frameB, level))
            return false;
    return true;
}

//==============================================================================
TEST (WavetableBankResampling, MatchesTheWrapAroundInterpolation)
{
    // 2048 samples are taken sample for sample before the mean goes.
    const auto noise = noiseFrame (tableSize, 7);
    const auto same = orvel::resampleFrame (noise);
    // The mean is summed in double in sample order and rounded to float once. The loop below
    // demands exact equality, so another way of rounding here could make it fail.
    double sum = 0.0;
    for (auto v : noise)
        sum += v;
    const auto mean = (float) (sum / tableSize);
    for (int i = 0; i < tableSize; ++i)
        ASSERT_EQ (same[(size_t) i], noise[(size_t) i] - mean) << i;

    // Four samples: index 1536 sits on source sample 3, index 1792 halfway
    // between sample 3 and (wrapping) sample 0.
    const auto four = orvel::resampleFrame ({ 1.0f, 2.0f, 4.0f, 8.0f });
    // Taking the difference to output 0 cancels the removed mean. Index 1536 maps to 1536 * 4 /
    // 2048 = 3, so 8 - 1 = 7. Index 1792 maps to 3.5, halfway from 8 to 1, so 4.5 - 1 = 3.5.
    EXPECT_NEAR (four[1536] - four[0], 7.0f, 1.0e-5f);
    EXPECT_NEAR (four[1792] - four[0], 3.5f, 1.0e-5f);

    // Three samples: the last output interpolates from sample 2 back to sample 0
    // at source position 2047 * 3 / 2048.
    const auto three = orvel::resampleFrame ({ 0.0f, 3.0f, 6.0f });
    // The source position is about 2.9985, so the value has fallen from 6 nearly all the way to
    // sample 0, to about 0.0088. Without the wrap there would be no sample 3 to interpolate
    // towards.
    EXPECT_NEAR (three[2047] - three[0], 6.0f - 6.0f * (2047.0f * 3.0f / 2048.0f - 2.0f), 1.0e-5f);
    EXPECT_NEAR (three[1] - three[0], 3.0f * 3.0f / 2048.0f, 1.0e-5f);
}

TEST (WavetableBankResampling, OddLengthsFollowTheSourceCycle)
{
    // A sine cycle of any length comes out as one 2048-sample cycle, off by no
    // more than linear interpolation's error, with its offset removed.
    for (int length : { 3, 7, 101, 1001, 2047, 2049, 4095, 44101 })
    {
        SCOPED_TRACE (length);
        // The start phase keeps the cycle from beginning at zero, and the offset of 0.25 added
        // next has to vanish again, since the expected sine below has none.
        auto source = harmonicFrame (length, 1, 0.3);
        for (auto& v : source)
            v += 0.25f;
        const auto out = orvel::resampleFrame (source);
        ASSERT_EQ (out.size(), (size_t) tableSize);

        // Linear interpolation of a sine errs by at most step * step / 8. For 3 samples that
        // allows about 0.55, for 1001 only about 5e-6, where the added 1.0e-5 for rounding takes
        // over.
        const double step = twoPi / length;
        const double bound = step * step / 8.0 + 1.0e-5;
        for (int i = 0; i < tableSize; ++i)
            ASSERT_NEAR (out[(size_t) i], std::sin (twoPi * i / tableSize + 0.3), bound) << i;
        EXPECT_NEAR (meanOf (out.data()), 0.0, 1.0e-6);
    }
}

TEST (WavetableBankResampling, DegenerateSources)
{
    const auto empty = orvel::resampleFrame ({});
    ASSERT_EQ (empty.size(), (size_t) tableSize);
    EXPECT_EQ (peakOf (empty.data()), 0.0f);

    // One sample fills the table and keeps its value (no mean removal).
    const auto one = orvel::resampleFrame ({ 0.7f });
    for (auto v : one)
        ASSERT_EQ (v, 0.7f);

    // Samples that are not numbers count as silence instead of spreading NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The whole tables are compared exactly, so each bad sample must act as 0 both in the
    // interpolation and in the mean. One NaN left in the sum would turn the entire output into
    // NaN.
    EXPECT_EQ (orvel::resampleFrame ({ 1.0f, nan, inf, 2.0f, -inf }), orvel::resampleFrame ({ 1.0f, 0.0f, 0.0f, 2.0f, 0.0f }));
}

//==============================================================================
class WavetableBankLevels : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The tests share this bank and must not depend
    // on each other's order, which holds as long as they only read it.
    static void SetUpTestSuite()
    {
        // The order matters: the harmonic test treats index 4, the fifth-harmonic sine, as a
        // special case. The others mix table-sized frames with lengths that need resampling.
        sources = { sawFrame (tableSize), sawFrame (1999), noiseFrame (tableSize, 1), noiseFrame (777, 2),
                    harmonicFrame (600, 5, 1.0) };
        bank = WavetableBank::fromFrames (sources, "Levels");
    }

    // Releases the bank when the suite ends instead of leaving it to the destruction of static
    // objects at exit.
    static void TearDownTestSuite() { bank.reset(); }

    // Kept next to the bank because the harmonic test resamples the sources again to get its
    // reference spectra.
    static inline std::vector<std::vector<float>> sources;
    static inline std::shared_ptr<const WavetableBank> bank;
};

TEST_F (WavetableBankLevels, EachLevelKeepsTheSourceHarmonicsUpToItsLimitAndNothingAbove)
{
    ASSERT_NE (bank, nullptr);
    ASSERT_EQ (bank->getNumFrames(), (int) sources.size());
    EXPECT_EQ (bank->getName(), "Levels");

    for (int frame = 0; frame < bank->getNumFrames(); ++frame)
    {
        // The reference is the resampled source, not the raw one, so interpolation error does not
        // count against the levels. The temporary vector lives until the end of the full
        // expression, long enough for magnitudes to copy it.
        const auto reference = magnitudes (orvel::resampleFrame (sources[(size_t) frame]).data());
        // The search starts at harmonic 1, so whatever is left at DC cannot raise the threshold
        // used below.
        const float referencePeak = *std::max_element (reference.begin() + 1, reference.end());

        for (int level = 0; level < WavetableBank::kMipLevelCount; ++level)
        {
            SCOPED_TRACE ("frame " + std::to_string (frame) + " level " + std::to_string (level));
            const auto mags = magnitudes (bank->getLevel (frame, level).data());
            const float peak = *std::max_element (mags.begin(), mags.end());
            const int limit = harmonicLimit (level);

            // The kept harmonics are the source's, all scaled by one factor.
            int strongest = 1;
            for (int h = 1; h <= limit; ++h)
                if (reference[(size_t) h] > reference[(size_t) strongest])
                    strongest = h;
            // Each level is normalised on its own, so its gain is not known in advance. It is read
            // off the strongest kept harmonic, where rounding weighs least. If no harmonic passes
            // the threshold below, this ratio is never used.
            const float scale = mags[(size_t) strongest] / reference[(size_t) strongest];
            int kept = 0;
            for (int h = 1; h <= limit; ++h)
            {
                // Weak harmonics are skipped because their relative error would be mostly
                // rounding. It also drops the images that interpolation adds to the 600-sample
                // sine: near harmonic 595 they reach about (5/595)^2, or 7e-5 of the peak.
                if (reference[(size_t) h] < 1.0e-3f * referencePeak)
                    continue;
                ++kept;
                const float error = std::abs (mags[(size_t) h] / reference[(size_t) h] / scale - 1.0f);
                EXPECT_LT (error, 1.0e-3f) << "harmonic " << h;
            }

            // Nothing at DC and nothing above the limit.
            float leak = mags[0];
            // For the top level the limit is 1023, so this loop still checks bin 1024.
            for (int h = limit + 1; h <= tableSize / 2; ++h)
                leak = std::max (leak, mags[(size_t) h]);
            EXPECT_LT (leak, 1.0e-5f * peak);

            // Level 2 ends at harmonic 4 and level 3 at harmonic 8, so the fifth harmonic first
            // appears in level 3. The count also shows that the skip above has not emptied the
            // comparison for the other frames.
            if (frame == 4) // a fifth-harmonic sine: no level below 3 carries it
                EXPECT_EQ (kept, level < 3 ? 0 : 1);
            else
                EXPECT_GT (kept, 0);
        }
    }
}

TEST_F (WavetableBankLevels, EveryLevelHasPeakOneZeroMeanAndAGuardSample)
{
    ASSERT_NE (bank, nullptr);
    // The braced list holds its own copies of both shared pointers for the length of the loop, so
    // neither bank can go away while b refers to it.
    for (const auto& b : { bank, WavetableBank::factoryCore() })
    {
        for (int frame = 0; frame < b->getNumFrames(); ++frame)
        {
            for (int level = 0; level < WavetableBank::kMipLevelCount; ++level)
            {
                SCOPED_TRACE (b->getName() + " frame " + std::to_string (frame) + " level " + std::to_string (level));
                const auto& s = b->getLevel (frame, level);
                // Exact equality matters: interpolation after sample 2047 uses the guard as its
                // right neighbour, and any difference from sample 0 would put a step at the wrap.
                EXPECT_EQ (s[(size_t) tableSize], s[0]);
                const float peak = peakOf (s.data());
                // A level without harmonics cannot be scaled to peak 1, so it is left out here.
                // How quiet it must be is tested with the silent sources.
                if (peak <= 1.0e-6f)
                    continue; // a silent level, below
                EXPECT_NEAR (peak, 1.0f, 1.0e-6f);
                EXPECT_NEAR (meanOf (s.data()), 0.0, 1.0e-5);
            }
        }
    }
}

TEST (WavetableBankBuild, SilentAndHarmonicFreeSourcesGiveSilentLevels)
{
    // Alternating +1 and -1 is harmonic 1024 with a mean of zero. Removing the mean does not touch
    // it, so only the harmonic limit can silence this frame.
    std::vector<float> nyquist ((size_t) tableSize);
    for (int i = 0; i < tableSize; ++i)
        nyquist[(size_t) i] = (i % 2) == 0 ? 1.0f : -1.0f;

    // The loop below relies on this order of frames. The single 0.7 matters because resampleFrame
    // keeps the value of a one-sample source, yet the bank's levels must still hold no mean. The
    // empty source has to take up a frame too, or the count of 7 fails.
    const auto bank = WavetableBank::fromFrames ({ { 0.7f }, std::vector<float> ((size_t) tableSize, 0.0f), { 0.5f, 0.5f, 0.5f }, {},
                                                   nyquist, harmonicFrame (tableSize, 2), withoutFundamental() },
                                                 "Silent");
    ASSERT_NE (bank, nullptr);
    ASSERT_EQ (bank->getNumFrames(), 7);

    // Frames 0..3 hold nothing but a mean; frame 4 only the one harmonic no
    // level carries; frames 5 (an octave) and 6 (every harmonic but the first)
    // have no fundamental for level 0. None of these levels may come out as
    // rounding noise blown up to full scale.
    for (int frame = 0; frame < 7; ++frame)
    {
        for (int level = 0; level < WavetableBank::kMipLevelCount; ++level)
        {
            SCOPED_TRACE ("frame " + std::to_string (frame) + " level " + std::to_string (level));
            const auto& s = bank->getLevel (frame, level);
            const float peak = peakOf (s.data());
            // Level 1 reaches harmonic 2, so from there on frames 5 and 6 have content and must be
            // at full scale. Frame 4 falls to the last branch at every level, frames 5 and 6 only
            // at level 0.
            if (frame >= 5 && level > 0)
                EXPECT_NEAR (peak, 1.0f, 1.0e-6f);
            else if (frame < 4)
                EXPECT_LE (peak, 1.0e-8f);
            else
                EXPECT_LE (peak, 1.0e-6f);
        }
    }
}

TEST (WavetableBankBuild, FrameCountLimitsAndDeterminism)
{
    EXPECT_EQ (WavetableBank::fromFrames ({}, "Nothing"), nullptr);

    std::vector<std::vector<float>> sources;
    // Lengths run from 64 to 2157 and the index doubles as the seed, so no two sources are alike
    // and a misplaced frame would show up.
    for (int i = 0; i < 300; ++i)
        sources.push_back (noiseFrame (64 + 7 * i, i));

    const auto single = WavetableBank::fromFrames ({ sources[0] }, "One");
    ASSERT_NE (single, nullptr);
    EXPECT_EQ (single->getNumFrames(), 1);

    // The three banks take 256, 257 and 300 sources: exactly the limit, one over, and well over.
    // The two larger ones must match the exact one in all 256 frames.
    const std::vector<std::vector<float>> first256 (sources.begin(), sources.begin() + 256);
    const std::vector<std::vector<float>> first257 (sources.begin(), sources.begin() + 257);
    const auto all = WavetableBank::fromFrames (sources, "All");
    const auto exact = WavetableBank::fromFrames (first256, "Exact");
    const auto oneOver = WavetableBank::fromFrames (first257, "One over");
    ASSERT_NE (all, nullptr);
    ASSERT_NE (exact, nullptr);
    ASSERT_NE (oneOver, nullptr);
    EXPECT_EQ (all->getNumFrames(), 256);
    EXPECT_EQ (exact->getNumFrames(), 256);
    EXPECT_EQ (oneOver->getNumFrames(), 256);
    EXPECT_EQ (all->getName(), "All");

    // Separate builds of the same sources agree bit for bit; the frames past
    // 256 leave no trace.
    for (int frame = 0; frame < 256; ++frame)
    {
        ASSERT_TRUE (sameContent (*all, frame, *exact, frame)) << frame;
        ASSERT_TRUE (sameContent (*oneOver, frame, *exact, frame)) << frame;
    }
    // A frame's content must not depend on how many frames are built beside it. The unequal pair
    // that follows shows that sameContent can tell frames apart at all.
    EXPECT_TRUE (sameContent (*single, 0, *exact, 0));
    EXPECT_FALSE (sameContent (*exact, 0, *exact, 1));
}

//==============================================================================
TEST (WavetableBankFactoryCore, IsBuiltOnceForEveryThread)
{
    // Run alone (as ctest does), this is the first use: the threads race to build it.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the storage never moves. Each thread writes only its own
    // element, and the joins below make those writes visible here, so no lock is needed.
    std::vector<const WavetableBank*> seen (8, nullptr);
    // Holds the threads back until all eight exist. Without the gate the first could finish its
    // call before the last is created, and nothing would overlap.
    std::atomic<bool> go { false };
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back ([&, t]
                              {
                                  while (! go.load())
                                      std::this_thread::yield();
                                  // Only the address is kept, and it is compared but never
                                  // dereferenced, so dropping the returned shared pointer straight
                                  // away does no harm here.
                                  seen[t] = WavetableBank::factoryCore().get();
                              });
    go = true;
    for (auto& thread : threads)
        thread.join();

    const auto core = WavetableBank::factoryCore();
    ASSERT_NE (core, nullptr);
    for (auto* bank : seen)
        EXPECT_EQ (bank, core.get());
    EXPECT_EQ (WavetableBank::factoryCore(), core);
    EXPECT_EQ (core->getName(), "Factory Core");
    EXPECT_EQ (core->getNumFrames(), 4);
}

TEST (WavetableBankFactoryCore, FramesAreSineTriangleSawAndSquare)
{
    const auto core = WavetableBank::factoryCore();
    ASSERT_EQ (core->getNumFrames(), 4);

    // Fourier sine coefficients for frames 0 to 3. The triangle's odd harmonics alternate in sign
    // and fall with the square of n: 1, -1/9, 1/25. The saw has 1/n at every n, the square only at
    // odd n.
    const auto coefficient = [] (int shape, int n)
    {
        const bool odd = n % 2 == 1;
        switch (shape)
        {
            case 0: return n == 1 ? 1.0 : 0.0;
            case 1: return odd ? (((n - 1) / 2) % 2 == 0 ? 1.0 : -1.0) / (n * n) : 0.0;
            case 2: return 1.0 / n;
            default: return odd ? 1.0 / n : 0.0;
        }
    };

    // The plain harmonic sums, level by level (each level adds its new harmonics).
    for (int shape = 0; shape < 4; ++shape)
    {
        // Lives outside the level loop, so each level starts from the sum of the one before and
        // each harmonic is computed only once per shape. Resetting it per level would lose the
        // lower harmonics.
        std::vector<double> sum ((size_t) tableSize, 0.0);
        int done = 0;
        for (int level = 0; level < WavetableBank::kMipLevelCount; ++level)
        {
            SCOPED_TRACE ("frame " + std::to_string (shape) + " level " + std::to_string (level));
            for (int n = done + 1; n <= WavetableBank::kMipHarmonics[(size_t) level]; ++n)
                if (const double c = coefficient (shape, n); c != 0.0)
                    for (int k = 0; k < tableSize; ++k)
                        sum[(size_t) k] += c * std::sin (twoPi * n * k / tableSize);
            done = WavetableBank::kMipHarmonics[(size_t) level];

            // The unscaled sum's peak changes with the number of harmonics, so the expected curve
            // is divided by its own peak at each level, to match levels that have peak 1.
            double peak = 0.0;
            for (auto v : sum)
                peak = std::max (peak, std::abs (v));
            const auto& s = core->getLevel (shape, level);
            float worst = 0.0f;
            for (int k = 0; k < tableSize; ++k)
                worst = std::max (worst, std::abs (s[(size_t) k] - (float) (sum[(size_t) k] / peak)));
            EXPECT_LT (worst, 2.0e-6f);
        }
    }

    // The sine is the same in every level, and the square's level 0 is that sine.
    for (int level = 1; level < WavetableBank::kMipLevelCount; ++level)
        EXPECT_EQ (core->getLevel (0, level), core->getLevel (0, 0)) << level;
    EXPECT_EQ (core->getLevel (3, 0), core->getLevel (0, 0));
    // Saw and square differ in their even harmonics, so equality here would mean two frames had
    // been mixed up.
    EXPECT_NE (core->getLevel (2, 10), core->getLevel (3, 10));
}

//==============================================================================
TEST (WavetableBankMipLevel, SelectionTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double frequency, sampleRate;
        int level;
    };
    // At 44100 Hz the limit is 0.48 * 44100 = 21168 Hz. A 440 Hz tone fits 48 harmonics, so the 32
    // of level 5 are used. 330.75 * 64 is exactly 21168 and still gets level 6, while 330.76 * 64
    // = 21168.64 drops to 5. Zero, negative and NaN inputs give level 0. For 1.0e-300 the quotient
    // is far beyond the int range, yet level 10 must come out.
    const Case cases[] {
        { 440.0, 44100.0, 5 },   { 10000.0, 44100.0, 1 }, { 20.0, 44100.0, 10 },  { 30000.0, 44100.0, 0 },
        { 0.0, 44100.0, 0 },     { 440.0, 0.0, 0 },       { -440.0, 44100.0, 0 }, { 440.0, -48000.0, 0 },
        { 440.0, 48000.0, 5 },   { 440.0, 96000.0, 6 },   { 440.0, 192000.0, 7 }, { 55.0, 44100.0, 8 },
        { 330.75, 44100.0, 6 },  { 330.76, 44100.0, 5 },  { 21168.0, 44100.0, 0 }, { 10584.0, 44100.0, 1 },
        { 1.0e-300, 44100.0, 10 }, { nan, 44100.0, 0 },   { 440.0, nan, 0 },      { inf, 44100.0, 0 },
        { 440.0, inf, 10 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WavetableBank::mipLevelFor (c.frequency, c.sampleRate), c.level) << c.frequency << " Hz at " << c.sampleRate;

    // Across the audible range the chosen level is the richest one whose top
    // harmonic stays at or below 0.48 of the sample rate.
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        // Moves up in steps of one percent, which spreads the checks evenly over the octaves and
        // passes each level change closely.
        for (double f = 8.0; f < sampleRate / 2; f *= 1.01)
        {
            const int level = WavetableBank::mipLevelFor (f, sampleRate);
            const double top = WavetableBank::kMipHarmonics[(size_t) level] * f;
            // Level 0 is exempt because it is also the fallback: above 0.48 of the sample rate
            // even the fundamental exceeds the limit, and no lower level exists.
            if (level > 0)
            {
                ASSERT_LE (top, 0.48 * sampleRate) << f;
            }
            // The harmonic count doubles from level to level, so 2.0 * top is what the next level
            // would reach. The last level has no richer neighbour, and low notes stay far below
            // the limit there.
            if (level < WavetableBank::kMipLevelCount - 1)
            {
                ASSERT_GT (2.0 * top, 0.48 * sampleRate) << f;
            }
        }
    }
}

//==============================================================================
class WavetableBankReads : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Five frames give four steps across the table position, which the expected frame pairs in
        // the blending test rely on. The last frame is the one read at position 1.
        five = WavetableBank::fromFrames ({ sawFrame (2048), harmonicFrame (100, 1), noiseFrame (333, 3), sawFrame (50), noiseFrame (2048, 4) },
                                          "Five");
        one = WavetableBank::fromFrames ({ noiseFrame (513, 9) }, "One");
    }

    static void TearDownTestSuite()
    {
        five.reset();
        one.reset();
    }

    static inline std::shared_ptr<const WavetableBank> five, one;
};

TEST_F (WavetableBankReads, PhaseInterpolatesBetweenNeighboursAndThroughTheGuard)
{
    for (int level : { 0, 4, 10 })
    {
        SCOPED_TRACE (level);
        const auto& s = one->getLevel (0, level);
        for (int k : { 0, 1, 700, 2046, 2047 })
        {
            const auto next = s[(size_t) (k + 1)]; // the guard sample for k = 2047
            // k / 2048.0 is exact in double, since 2048 is a power of two. The interpolation
            // fraction is then zero and the stored sample must come back unchanged.
            EXPECT_EQ (one->sample (level, k / 2048.0, 0.0f), s[(size_t) k]);
            EXPECT_NEAR (one->sample (level, (k + 0.25) / 2048.0, 0.0f), s[(size_t) k] + 0.25f * (next - s[(size_t) k]), 1.0e-6f);
        }
        EXPECT_NEAR (one->sample (level, 2047.5 / 2048.0, 0.0f), 0.5f * (s[2047] + s[0]), 1.0e-6f);
    }
}

TEST_F (WavetableBankReads, PhaseWrapsIntoOneCycleAtTheEdges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last frame's top level ends the bank's storage: a read one sample past
    // its guard leaves the allocation.
    for (const auto& bank : { five, one })
    {
        const int last = bank->getNumFrames() - 1;
        // Level 99 must read as the top level, both in locate and in the getLevel call below,
        // which gets the same index.
        for (int level : { 10, 0, 99 })
        {
            SCOPED_TRACE (level);
            const auto location = bank->locate (level, 1.0f);
            ASSERT_EQ (location.frameA, last);
            const float atZero = bank->sampleLocated (location, 0.0);
            EXPECT_EQ (atZero, bank->getLevel (last, level)[0]);

            // For tiny negative phases, subtracting the floor gives 1 - 1.0e-17, which rounds to
            // exactly 1.0 in double. Scaled by 2048 that is index 2048, whose right neighbour lies
            // outside the table, so it has to become phase 0. Whole numbers of any size also land
            // on 0, as do NaN and the infinities.
            for (double phase : { -1.0e-17, -1.0e-300, -std::numeric_limits<double>::denorm_min(), -0.0, 1.0, 2.0, -1.0, -3.0, 1.0e18,
                                  -1.0e18, nan, inf, -inf })
            {
                EXPECT_EQ (bank->sampleLocated (location, phase), atZero) << phase;
                EXPECT_EQ (bank->sample (level, phase, 1.0f), atZero) << phase;
            }

            // Quarters and halves are exact in binary, so wrapping loses nothing and the results
            // can be compared for equality, also for a negative phase.
            EXPECT_EQ (bank->sampleLocated (location, 1.25), bank->sampleLocated (location, 0.25));
            EXPECT_EQ (bank->sampleLocated (location, -0.25), bank->sampleLocated (location, 0.75));
            EXPECT_EQ (bank->sampleLocated (location, 5.5), bank->sampleLocated (location, 0.5));

            // Just below one cycle the read runs into the guard, which is sample 0.
            const float justBelow = bank->sampleLocated (location, std::nextafter (1.0, 0.0));
            EXPECT_NEAR (justBelow, atZero, 1.0e-5f);
        }
    }
}

TEST_F (WavetableBankReads, TablePositionBlendsNeighbouringFrames)
{
    struct Case
    {
        float position;
        int frameA, frameB;
        float fraction;
    };
    // Position is clamped to 0..1 and scaled by 4, the frame count minus one. 0.6 gives 2.4, so
    // frames 2 and 3 with fraction 0.4. At 1.0 there is no frame 5, so both indices are 4. NaN
    // counts as position 0.
    const Case cases[] {
        { 0.0f, 0, 1, 0.0f }, { 0.5f, 2, 3, 0.0f }, { 0.6f, 2, 3, 0.4f }, { 0.99f, 3, 4, 0.96f }, { 1.0f, 4, 4, 0.0f },
        { -1.0f, 0, 1, 0.0f }, { 7.0f, 4, 4, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0, 1, 0.0f },
        { std::numeric_limits<float>::infinity(), 4, 4, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto location = five->locate (6, c.position);
        EXPECT_EQ (location.level, 6);
        EXPECT_EQ (location.frameCount, 5);
        EXPECT_EQ (location.frameA, c.frameA);
        EXPECT_EQ (location.frameB, c.frameB);
        EXPECT_NEAR (location.fraction, c.fraction, 1.0e-5f);

        for (int k : { 0, 300, 2047 })
        {
            // The blend is worked out from the stored levels and the table's expected fraction,
            // not from the located one, so a wrong fraction cannot hide itself.
            const float a = five->getLevel (c.frameA, 6)[(size_t) k];
            const float b = five->getLevel (c.frameB, 6)[(size_t) k];
            EXPECT_NEAR (five->sample (6, k / 2048.0, c.position), a + (b - a) * c.fraction, 1.0e-5f) << k;
        }
    }

    // Level indices outside 0..10 read the nearest level.
    EXPECT_EQ (five->locate (-3, 0.2f).level, 0);
    EXPECT_EQ (five->locate (42, 0.2f).level, 10);

    // With one frame the position changes nothing.
    for (float position : { 0.0f, 0.3f, 1.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (one->sample (7, 0.123, position), one->sample (7, 0.123, 0.0f)) << position;

    // A location without frames reads silence.
    EXPECT_EQ (five->sampleLocated (WavetableBank::Location {}, 0.3), 0.0f);
}

TEST_F (WavetableBankReads, SampleEqualsLocateThenSampleLocated)
{
    juce::Random random (11);
    for (int i = 0; i < 2000; ++i)
    {
        // The end of the range is exclusive, so levels run from -2 to 12. Phase covers -4 to 4 and
        // position -0.2 to 1.2, which puts each input on both sides of its valid range.
        const int level = random.nextInt ({ -2, 13 });
        const double phase = (random.nextDouble() - 0.5) * 8.0;
        const float position = random.nextFloat() * 1.4f - 0.2f;
        const float value = five->sample (level, phase, position);
        ASSERT_EQ (value, five->sampleLocated (five->locate (level, position), phase));
        ASSERT_TRUE (std::isfinite (value));
        // Interpolating in phase and then between frames only averages stored samples with weights
        // that sum to one, so the result cannot pass the peak of 1 except by rounding.
        ASSERT_LE (std::abs (value), 1.0f + 1.0e-6f);
    }
}
} // namespace
