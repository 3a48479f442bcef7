/*
 * Checks how a run of samples is divided into wavetable frames and how those frames are then cut.
 * Synthetic signals go to analyseWavetableLayout, and the resulting layout is compared with worked
 * values or handed on to extractWavetableFrames; the two scoring functions are also called
 * directly. Some extraction tests fill a WavetableLayout by hand, which keeps them independent of
 * what the analysis decides. The signals are built in memory, so no audio file is involved.
 */
#include "content/WavetableLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// frames cycles of frameSize samples: a sine that gains a little second
// harmonic from frame to frame, so neighbours differ little.
std::vector<float> cycleTable (int frames, int frameSize)
{
    std::vector<float> samples;
    for (int f = 0; f < frames; ++f)
    {
        // Runs from 0 in the first frame to 0.3 in the last. The max keeps a one-frame table from
        // dividing by zero.
        const double bright = 0.3 * f / std::max (1, frames - 1);
        for (int i = 0; i < frameSize; ++i)
        {
            const double phase = twoPi * i / frameSize;
            samples.push_back ((float) (0.8 * std::sin (phase) + bright * std::sin (2.0 * phase)));
        }
    }
    return samples;
}

// Rises from 0 towards 1 without repeating, so no cycle inside it can suggest a frame size.
std::vector<float> ramp (int n)
{
    std::vector<float> samples ((size_t) n);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = (float) i / (float) n;
    return samples;
}
} // namespace

TEST (WavetableLayout, WorkedCasesOfTheAnalysis)
{
    struct Case
    {
        int length;
        int frameSize, sourceFrames, frames;
        bool recording;
    };
    // The recording row: 6000 / 2048 is about 2.93, so no whole number of 2048-sample frames fits,
    // yet three frames are expected because a recording is covered by overlapping windows.
    const Case cases[] {
        { 0, 2048, 1, 1, false },    // nothing: the initial layout
        { 100, 100, 1, 1, false },   // shorter than every candidate
        { 2048, 2048, 1, 1, false }, // exactly one candidate
        { 1500, 1024, 1, 1, false }, // only one frame of 1024 fits
        { 6000, 2048, 3, 3, true },  // only 4096 fits once: a recording
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const auto layout = analyseWavetableLayout (ramp (c.length));
        EXPECT_EQ (layout.frameSize, c.frameSize);
        EXPECT_EQ (layout.sourceFrames, c.sourceFrames);
        EXPECT_EQ (layout.frames, c.frames);
        EXPECT_EQ (layout.sampledAudio, c.recording);
    }

    // An exact single frame earns 0.92, while the too short input and the recording both report
    // zero confidence.
    EXPECT_FLOAT_EQ (analyseWavetableLayout (ramp (2048)).confidence, 0.92f);
    EXPECT_EQ (analyseWavetableLayout (ramp (100)).confidence, 0.0f);
    EXPECT_EQ (analyseWavetableLayout (ramp (6000)).confidence, 0.0f);
}

TEST (WavetableLayout, FindsTheCycleLengthOfATable)
{
    const auto table = analyseWavetableLayout (cycleTable (64, 2048));
    EXPECT_EQ (table.frameSize, 2048);
    EXPECT_EQ (table.sourceFrames, 64);
    EXPECT_EQ (table.frames, 64);
    EXPECT_FALSE (table.sampledAudio);
    EXPECT_GT (table.confidence, 0.8f);

    const auto small = analyseWavetableLayout (cycleTable (32, 256));
    EXPECT_EQ (small.frameSize, 256);
    EXPECT_EQ (small.sourceFrames, 32);

    // 300 frames: the bank keeps 256 of them.
    const auto many = analyseWavetableLayout (cycleTable (300, 2048));
    EXPECT_EQ (many.sourceFrames, 300);
    EXPECT_EQ (many.frames, 256);
}

TEST (WavetableLayout, ALongEvenLengthIsATableNotARecording)
{
    // 480,000 samples divide by 128 and 256: many source frames, thinned to 256.
    const auto layout = analyseWavetableLayout (cycleTable (1875, 256));
    EXPECT_FALSE (layout.sampledAudio);
    // The product is checked instead of the frame size, so 256 x 1875 and 128 x 3750 would both
    // pass.
    EXPECT_EQ ((long) layout.frameSize * layout.sourceFrames, 480000L);
    EXPECT_EQ (layout.frames, 256);
}

TEST (WavetableLayout, SilenceIsDecidedByThePenaltiesAlone)
{
    // Silence has no energy to normalise by. The scores must still be plain zeros: a NaN would
    // fail these comparisons.
    EXPECT_EQ (scoreFrameLayout (std::vector<float> (8192, 0.0f), 2048, 4), 0.0f);
    EXPECT_EQ (scoreFramePeriodicity (std::vector<float> (8192, 0.0f), 1024, 2048, 4), 0.0f);

    // 8192 also divides into 1024 x 8 and 4096 x 2; with nothing to hear, 2048 x 4 has to win.
    const auto layout = analyseWavetableLayout (std::vector<float> (8192, 0.0f));
    EXPECT_EQ (layout.frameSize, 2048);
    EXPECT_EQ (layout.sourceFrames, 4);
    EXPECT_FLOAT_EQ (layout.confidence, 1.0f);
}

TEST (WavetableLayout, PeriodicityMeasuresRepeatsInsideAFrame)
{
    std::vector<float> twoCycles;
    // Two cycles in 2048 samples give a period of 1024. A lag of 512 is half a period, where the
    // sine is its own negative, and that counts as 0 instead of a negative score.
    for (int i = 0; i < 2048; ++i)
        twoCycles.push_back ((float) std::sin (twoPi * 2.0 * i / 2048.0));

    EXPECT_NEAR (scoreFramePeriodicity (twoCycles, 1024, 2048, 1), 1.0f, 1e-4f);
    EXPECT_EQ (scoreFramePeriodicity (twoCycles, 0, 2048, 1), 0.0f);
    EXPECT_EQ (scoreFramePeriodicity (twoCycles, 1024, 2048, 0), 0.0f);
    // An inverted repeat is no repeat.
    EXPECT_EQ (scoreFramePeriodicity (twoCycles, 512, 2048, 1), 0.0f);
}

TEST (WavetableLayout, ExtractionThinsEvenlyAndPadsWithTheLastSample)
{
    WavetableLayout layout;
    layout.frameSize = 4;
    layout.sourceFrames = 300;
    layout.frames = 256;
    // Each sample holds the number of its source frame, so the first value of an extracted frame
    // tells where it came from.
    std::vector<float> samples;
    for (int f = 0; f < 300; ++f)
        for (int i = 0; i < 4; ++i)
            samples.push_back ((float) f);

    const auto frames = extractWavetableFrames (samples, layout);
    ASSERT_EQ (frames.size(), 256u);
    // Both ends are kept: i = 0 takes frame 0, i = 128 takes 150 (150.09 rounded) and i = 255
    // takes 299.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (frames[(size_t) i][0], (float) std::llround (299.0 * i / 255.0)) << i;

    // One frame longer than the signal repeats its last sample.
    WavetableLayout longFrame;
    longFrame.frameSize = 8;
    const auto padded = extractWavetableFrames ({ 1.0f, 2.0f, 3.0f }, longFrame);
    ASSERT_EQ (padded.size(), 1u);
    EXPECT_EQ (padded[0], (std::vector<float> { 1, 2, 3, 3, 3, 3, 3, 3 }));
}

TEST (WavetableLayout, ARecordingIsCutIntoHannWindows)
{
    std::vector<float> samples (6000, 1.0f);
    const auto layout = analyseWavetableLayout (samples);
    ASSERT_TRUE (layout.sampledAudio);

    // The layout was decided on the constant signal; refilling the buffer with its own indices
    // makes a cut sample reveal its source position.
    for (int i = 0; i < 6000; ++i)
        samples[(size_t) i] = (float) i;
    const auto frames = extractWavetableFrames (samples, layout);
    ASSERT_EQ (frames.size(), 3u);

    // Three windows spread over 6000 samples: (6000 - 2048) / 2 = 1976 between starts, and 3952 +
    // 2048 ends exactly at 6000.
    const int starts[] { 0, 1976, 3952 };
    for (size_t k = 0; k < 3; ++k)
    {
        ASSERT_EQ (frames[k].size(), 2048u);
        EXPECT_EQ (frames[k][0], 0.0f);     // window ends at zero
        EXPECT_EQ (frames[k][2047], 0.0f);
        // The window spans 2047 steps, so its peak lies between samples 1023 and 1024 and this
        // factor is just under 1.
        const auto middle = (float) (0.5 - 0.5 * std::cos (twoPi * 1024.0 / 2047.0));
        EXPECT_FLOAT_EQ (frames[k][1024], (float) (starts[k] + 1024) * middle);
    }
}

TEST (WavetableLayout, ImpossibleLayoutsCutNothing)
{
    const std::vector<float> samples (4096, 0.5f);
    // The last pair is positive but enormous: it must be refused, not padded out to two thousand
    // million samples.
    for (const auto& [size, count] : { std::pair { 0, 1 }, { -2048, 1 }, { 2048, 0 }, { 2048, -3 }, { 0x7fffffff, 1 } })
    {
        WavetableLayout layout;
        layout.frameSize = size;
        layout.sourceFrames = count;
        EXPECT_TRUE (extractWavetableFrames (samples, layout).empty()) << size << " x " << count;
    }
    // The default layout is valid, but an empty signal has no last sample to pad with.
    EXPECT_TRUE (extractWavetableFrames ({}, WavetableLayout {}).empty());
}
