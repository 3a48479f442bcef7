/*
 * These tests drive a FilterSection by its public calls: prepare sets the sample rate,
 * updateSmootherTargets takes the settings, update turns settings, modulation and pitch into
 * filter values, and process or processChunk then produces audio. GainPaths replaces the filtering
 * with known gains so that routing, mix, balance and spread can be checked as plain sums. Tracking
 * reads the cutoffs that reach the four channels, two for each path. The later tests run actual
 * low-pass, high-pass and band-pass responses, and compare the chunked path with the
 * sample-by-sample one down to the bit. The order matters throughout: settings must be in place
 * before the two update calls, and those must come before audio is run or a cutoff is read.
 */
#include "engine/FilterSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace
{
using orvel::EngineSettings;
using orvel::FilterSection;
using orvel::ModulationValues;
using orvel::StereoSamplePair;
using orvel::VoiceFilter;

constexpr double rate = 48000.0;
// Fed in as a setting or a modulation value to show that it is treated as 0. It can't serve as an
// expected value, since NaN compares unequal to everything, itself included.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A section whose two paths are plain gains, so that the wiring can be read off
// the output: the clean model with a response it does not filter and the Clean
// drive style give F(x) = sqrt (drive) x, that is 2x on path 1 (drive 4) and
// 3x on path 2 (drive 9).
struct GainPaths
{
    // The members below have initialisers, so all three objects exist before this body runs and
    // can be dereferenced here. Tests change the settings afterwards and then call apply; the
    // constructor itself pushes nothing into the section except the sample rate.
    GainPaths()
    {
        for (auto* filter : { &settings->filter1, &settings->filter2 })
        {
            filter->model = VoiceFilter::cleanSvf;
            filter->mode = VoiceFilter::vowelMorph;
            filter->driveStyle = VoiceFilter::driveClean;
            filter->mix = 1.0f;
        }
        // The square roots are whole numbers, 2 and 3, and differ between the paths. With that,
        // nearly every wiring yields its own sum, and a swapped path shows up as a wrong number.
        settings->filter1.drive = 4.0f;
        settings->filter2.drive = 9.0f;
        // Balance 0.5 is the point where both paths have full weight. Moving to either side lowers
        // one path and leaves the other at 1: at 0.25 path 2 has weight 0.5, at 0.75 path 1 has.
        settings->filterBalance = 0.5f;
        settings->filterStereoSpread = 0.0f;
        settings->filterRouting = 0;
        section->prepare (rate);
    }

    // Must run after each change to the settings or the modulation. The second argument says that
    // a note is sounding, yet the first call still jumps to the values, because a new section has
    // nothing to ramp from. A later call with a changed mix or balance would ramp instead, so
    // tests that change those start from a new GainPaths.
    void apply()
    {
        section->updateSmootherTargets (*settings, true);
        // Pitch 60 is the centre of key tracking, so the pitch adds nothing to the cutoff.
        section->update (*settings, *modulation, 60.0);
    }

    StereoSamplePair run() { return section->process (a, b, direct); }

    std::unique_ptr<EngineSettings> settings = std::make_unique<EngineSettings>();
    std::unique_ptr<ModulationValues> modulation = std::make_unique<ModulationValues>();
    std::unique_ptr<FilterSection> section = std::make_unique<FilterSection>();
    // Inputs a and b feed path 1 and path 2, and direct goes straight to the output. Each pair
    // sits a factor of ten above the last, so the digits of a sum show what went into it. Right is
    // twice left in all three, which exposes any mixing of the two sides.
    StereoSamplePair a { 1.0f, 2.0f };
    StereoSamplePair b { 10.0f, 20.0f };
    StereoSamplePair direct { 100.0f, 200.0f };
};

// A positive amount moves that share of the left side into the right, a negative one moves right
// into left, and the sum of the two stays 11. At -0.5, half of 10 goes left: 1 + 5 = 6 and 5
// remains. Amounts past 1 either way are limited, but infinity is not limited to 1: like NaN it
// leaves the pair as it was.
TEST (FilterSection, StereoCrossfeed)
{
    struct Case
    {
        float amount;
        float left;
        float right;
    };

    // Input (1, 10).
    const Case cases[] = {
        { 0.0f, 1.0f, 10.0f },    { 1.0f, 0.0f, 11.0f },   { -1.0f, 11.0f, 0.0f }, { 0.5f, 0.5f, 10.5f },
        { -0.5f, 6.0f, 5.0f },    { 3.0f, 0.0f, 11.0f },   { -7.0f, 11.0f, 0.0f }, { nan, 1.0f, 10.0f },
        { std::numeric_limits<float>::infinity(), 1.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        const auto out = orvel::stereoCrossfeed (1.0f, 10.0f, c.amount);
        EXPECT_FLOAT_EQ (out.left, c.left) << c.amount;
        EXPECT_FLOAT_EQ (out.right, c.right) << c.amount;
    }
}

TEST (FilterSection, DriveGainInDecibels)
{
    struct Case
    {
        float drive;
        float modulationDb;
        float expected;
    };

    // The drive is converted to decibels, the modulation is added, and the sum is limited to 0..30
    // dB before it becomes a gain again. Drive 4 is 12.04 dB, so -24 dB would land at -11.96 and
    // is raised to 0 dB, a gain of 1. Drive 32 is 30.1 dB, plus 24 makes 54.1, which is cut to 30
    // dB, or 31.6228.
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f },       { 4.0f, 0.0f, 4.0f },         { 1.0f, 12.0412f, 4.0f }, { 4.0f, -24.0f, 1.0f }, // never below 0 dB
        { 32.0f, 24.0f, 31.6228f }, // never above 30 dB
        { 0.0f, 6.0206f, 1.0f }, // a drive of 0 is -120 dB before the limit    { 2.0f, nan, 2.0f },
    };

    // One section serves all cases on purpose: every case differs from the one before, so a cached
    // gain that was not refreshed when the inputs changed would fail here.
    FilterSection section;
    for (const auto& c : cases)
    {
        EXPECT_NEAR (section.driveGain (c.drive, c.modulationDb, 0), c.expected, 1.0e-3f)
            << c.drive << " " << c.modulationDb;
        EXPECT_NEAR (section.driveGain (c.drive, c.modulationDb, 1), c.expected, 1.0e-3f); // the other path's cache
    }
}

// The wiring as a table: path 1 doubles, path 2 triples, the direct pair is
// added; a = (1, 2), b = (10, 20), direct = (100, 200).
TEST (FilterSection, Wiring)
{
    // Each change runs on a new GainPaths before its first apply, so it takes effect at once with
    // no ramp or routing fade. The expected values are the settled output, left and right.
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&, ModulationValues&)> change;
        float left;
        float right;
    };

    // Parallel gives 2 x 1 + 3 x 10 + 100 = 132 on the left. Serial 1->2 feeds path 2 with b plus
    // path 1's output: 3 x (10 + 2) + 100 = 136. The strict chain sends both inputs through both
    // paths: 3 x 2 x (1 + 10) + 100 = 166, the same in either direction. Spread 0.5 moves half of
    // path 1's right side to the left and half of path 2's left side to the right: (2 + 2) + 15 +
    // 100 = 119.
    const Case cases[] = {
        { "parallel", [] (EngineSettings&, ModulationValues&) {}, 132.0f, 264.0f },
        { "split wires like parallel", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 3; }, 132.0f, 264.0f },
        { "balance 0 silences path 2", [] (EngineSettings& s, ModulationValues&) { s.filterBalance = 0.0f; }, 102.0f, 204.0f },
        { "balance 1 silences path 1", [] (EngineSettings& s, ModulationValues&) { s.filterBalance = 1.0f; }, 130.0f, 260.0f },
        { "balance 0.25 halves path 2", [] (EngineSettings& s, ModulationValues&) { s.filterBalance = 0.25f; }, 117.0f, 234.0f },
        { "balance 0.75 halves path 1", [] (EngineSettings& s, ModulationValues&) { s.filterBalance = 0.75f; }, 131.0f, 262.0f },
        { "balance modulation", [] (EngineSettings&, ModulationValues& m) { m.filterBalance = -0.5f; }, 102.0f, 204.0f },
        { "mix 0 passes path 1 dry", [] (EngineSettings& s, ModulationValues&) { s.filter1.mix = 0.0f; }, 131.0f, 262.0f },
        { "mix 0.5 on path 1", [] (EngineSettings& s, ModulationValues&) { s.filter1.mix = 0.5f; }, 131.5f, 263.0f },
        { "mix modulation", [] (EngineSettings&, ModulationValues& m) { m.filter1Mix = -1.0f; }, 131.0f, 262.0f },
        { "spread +1: path 1 left, path 2 right", [] (EngineSettings& s, ModulationValues&) { s.filterStereoSpread = 1.0f; }, 106.0f, 290.0f },
        { "spread -1: path 1 right, path 2 left", [] (EngineSettings& s, ModulationValues&) { s.filterStereoSpread = -1.0f; }, 190.0f, 206.0f },
        { "spread 0.5", [] (EngineSettings& s, ModulationValues&) { s.filterStereoSpread = 0.5f; }, 119.0f, 277.0f },
        { "spread modulation", [] (EngineSettings&, ModulationValues& m) { m.filterStereoSpread = 1.0f; }, 106.0f, 290.0f },
        { "spread not finite", [] (EngineSettings& s, ModulationValues&) { s.filterStereoSpread = nan; }, 132.0f, 264.0f },
        { "drive modulation (dB)", [] (EngineSettings& s, ModulationValues& m) { s.filter1.drive = 1.0f; m.filter1Drive = 12.0412f; }, 132.0f, 264.0f },
        { "serial 1->2 adds path 1 to path 2's input", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 1; }, 136.0f, 272.0f },
        { "serial 1->2 strict chain", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 1; s.filterStrictSerial = true; }, 166.0f, 332.0f },
        { "serial 2->1 adds path 2 to path 1's input", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 2; }, 162.0f, 324.0f },
        { "serial 2->1 strict chain", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 2; s.filterStrictSerial = true; }, 166.0f, 332.0f },
        { "serial ignores balance and spread", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 1; s.filterBalance = 0.0f; s.filterStereoSpread = 1.0f; }, 136.0f, 272.0f },
        { "serial 1->2, mix 0 on path 2", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 1; s.filter2.mix = 0.0f; }, 112.0f, 224.0f },
        { "serial 1->2, mix 0 on path 1", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 1; s.filter1.mix = 0.0f; }, 133.0f, 266.0f },
        { "serial 2->1 strict, mix 0 on path 2", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 2; s.filterStrictSerial = true; s.filter2.mix = 0.0f; }, 122.0f, 244.0f },
        { "unknown routing: direct only", [] (EngineSettings& s, ModulationValues&) { s.filterRouting = 7; }, 100.0f, 200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainPaths paths;
        c.change (*paths.settings, *paths.modulation);
        paths.apply();
        // The gains hold no state, so three samples in a row must agree. A fade or ramp started by
        // the first update would make them drift.
        for (int n = 0; n < 3; ++n)
        {
            const auto out = paths.run();
            EXPECT_NEAR (out.left, c.left, 1.0e-3f);
            EXPECT_NEAR (out.right, c.right, 1.0e-3f);
        }
    }
}

// A change of wiring fades linearly from the last output to the new wiring's
// output over 5 ms of inner samples.
TEST (FilterSection, RoutingChangeCrossfades)
{
    // Sample 1 of the fade already moves by 1/240 of the distance, from 132 to about 132.017, and
    // sample 240 reaches the new value exactly. Parallel and serial differ by just 4 on the left
    // and 8 on the right, hence the tight tolerance.
    GainPaths paths;
    paths.apply();
    // These samples give the section a last output of 132 and 264, the values the fade starts
    // from.
    for (int n = 0; n < 10; ++n)
        paths.run();

    paths.settings->filterRouting = 1; // parallel 132 -> serial 136 (left)
    // The smoothed settings are unchanged, so this call starts no ramp and the routing fade is the
    // sole thing that moves the output.
    paths.apply();
    ASSERT_EQ (paths.section->getCrossfadeLength(), 240);
    for (int n = 1; n <= 240; ++n)
    {
        const auto out = paths.run();
        ASSERT_NEAR (out.left, 132.0f + 4.0f * (float) n / 240.0f, 1.0e-3f) << n;
        ASSERT_NEAR (out.right, 264.0f + 8.0f * (float) n / 240.0f, 1.0e-3f) << n;
    }
    EXPECT_FLOAT_EQ (paths.run().left, 136.0f);

    // A note start keeps the fade running; a voice reset forgets it (the next
    // call only remembers the routing).
    paths.settings->filterRouting = 0;
    paths.apply();
    paths.run();
    // One of the 240 fade samples has been used by the run above, which leaves 239. Clearing the
    // filters' memory must not touch that count, or a retriggered note would jump to the new
    // wiring.
    paths.section->resetFilters();
    EXPECT_EQ (paths.section->getCrossfadeSamplesLeft(), 239);
    paths.section->reset();
    paths.apply();
    EXPECT_EQ (paths.section->getCrossfadeSamplesLeft(), 0);
    // The full parallel value on the first sample shows that no part of the old serial output is
    // mixed in after the reset.
    EXPECT_FLOAT_EQ (paths.run().left, 132.0f);
    EXPECT_EQ (paths.section->getCrossfadeSamplesLeft(), 0);

    // Five milliseconds are 480 samples at 96 kHz and 960 at 192 kHz. At 100 Hz they are half a
    // sample, and the length must still be 1, so that a fade has at least one step.
    for (const auto& [innerRate, length] : { std::pair { 96000.0, 480 }, std::pair { 192000.0, 960 }, std::pair { 100.0, 1 } })
    {
        paths.section->prepare (innerRate);
        EXPECT_EQ (paths.section->getCrossfadeLength(), length);
    }
}

//==============================================================================
struct Tracking
{
    // Both paths start at 1000 Hz, so an octave of modulation reads as 500 or 2000. Stereo is on
    // for path 1 and off for path 2, which lets one test see a spread both applied and ignored.
    Tracking()
    {
        settings->filter1.cutoffHz = 1000.0f;
        settings->filter2.cutoffHz = 1000.0f;
        settings->filter1StereoEnabled = true;
        settings->filter2StereoEnabled = false;
        section->prepare (rate);
    }

    // The first call jumps to the settings; later ones ramp where a smoothed setting has changed.
    // Tests that need a settled cutoff after such a change therefore use a new Tracking or advance
    // the smoothers themselves.
    void update (double pitch)
    {
        section->updateSmootherTargets (*settings, true);
        section->update (*settings, *modulation, pitch);
    }

    // The four channels are stored path by path: 0 and 1 are left and right of path 1, 2 and 3
    // those of path 2. The path index counts from 0.
    float left (int path) const { return section->getChannel (2 * path).getCutoff(); }
    float right (int path) const { return section->getChannel (2 * path + 1).getCutoff(); }

    std::unique_ptr<EngineSettings> settings = std::make_unique<EngineSettings>();
    std::unique_ptr<ModulationValues> modulation = std::make_unique<ModulationValues>();
    std::unique_ptr<FilterSection> section = std::make_unique<FilterSection>();
};

TEST (FilterSection, KeyTrackingAndCutoffModulation)
{
    struct Case
    {
        const char* name;
        float keyTracking;
        double pitch;
        std::function<void (ModulationValues&)> change;
        float cutoff1;
        float cutoff2;
    };

    const auto none = [] (ModulationValues&) {};
    // The cutoff is 1000 Hz times 2 to the power of the semitones over 12, where the semitones are
    // tracking x (pitch - 60) plus the path's own and the shared modulation. Tracking 0.5 at pitch
    // 66 gives 3 semitones, so 1189.207 Hz. Shared 12 plus 12 on path 1 makes two octaves, 4000
    // Hz, while path 2 gets one. At 48 kHz the upper limit is 0.45 x 48000 = 21600 Hz.
    const Case cases[] = {
        { "note 60 leaves the cutoff", 2.0f, 60.0, none, 1000.0f, 1000.0f },
        { "tracking 1, an octave up", 1.0f, 72.0, none, 2000.0f, 2000.0f },
        { "tracking 2, two octaves up", 2.0f, 72.0, none, 4000.0f, 4000.0f },
        { "tracking 1, an octave down", 1.0f, 48.0, none, 500.0f, 500.0f },
        { "tracking 0.5 with glide pitch", 0.5f, 66.0, none, 1189.207f, 1189.207f },
        { "tracking off", 0.0f, 84.0, none, 1000.0f, 1000.0f },
        { "tracking modulation", 0.0f, 72.0, [] (ModulationValues& m) { m.filter1KeyTrack = 1.0f; }, 2000.0f, 1000.0f },
        { "tracking limited to 2", 2.0f, 72.0, [] (ModulationValues& m) { m.filter1KeyTrack = 1.0f; }, 4000.0f, 4000.0f },
        { "cutoff modulation in semitones", 0.0f, 60.0, [] (ModulationValues& m) { m.filter2Cutoff = -12.0f; }, 1000.0f, 500.0f },
        { "both-filter cutoff", 0.0f, 60.0, [] (ModulationValues& m) { m.bothFilterCutoff = 12.0f; m.filter1Cutoff = 12.0f; }, 4000.0f, 2000.0f },
        { "limited to 0.45 x rate", 0.0f, 60.0, [] (ModulationValues& m) { m.bothFilterCutoff = 96.0f; }, 21600.0f, 21600.0f },
        { "limited to 10 Hz", 0.0f, 60.0, [] (ModulationValues& m) { m.bothFilterCutoff = -96.0f; }, 10.0f, 10.0f },
        { "non-finite modulation counts as 0", 0.0f, 60.0, [] (ModulationValues& m) { m.bothFilterCutoff = nan; }, 1000.0f, 1000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tracking t;
        t.settings->filter1.keyTracking = c.keyTracking;
        t.settings->filter2.keyTracking = c.keyTracking;
        c.change (*t.modulation);
        t.update (c.pitch);
        // The path's value and the cutoff its channel received are checked apart, so a right value
        // that never reaches the filter is caught too. The tolerance is relative, 0.1 Hz at 1000
        // Hz.
        EXPECT_NEAR (t.section->getEffectiveCutoff (0), c.cutoff1, c.cutoff1 * 1.0e-4f);
        EXPECT_NEAR (t.section->getEffectiveCutoff (1), c.cutoff2, c.cutoff2 * 1.0e-4f);
        EXPECT_NEAR (t.left (0), c.cutoff1, c.cutoff1 * 1.0e-4f);
        EXPECT_NEAR (t.right (1), c.cutoff2, c.cutoff2 * 1.0e-4f);
    }
}

// The spread is the distance between the two sides, half of it to each: 24 semitones put the left
// an octave down and the right an octave up. With stereo off, neither the setting nor its
// modulation moves path 2.
TEST (FilterSection, CutoffSpreadFollowsTheStereoSwitch)
{
    Tracking t;
    t.settings->filter1CutoffSpread = 24.0f;
    t.settings->filter2CutoffSpread = 24.0f; // path 2 has stereo off
    t.modulation->filter2CutoffSpread = 12.0f;
    t.update (60.0);
    EXPECT_NEAR (t.left (0), 500.0f, 0.01f);
    EXPECT_NEAR (t.right (0), 2000.0f, 0.1f);
    EXPECT_FLOAT_EQ (t.left (1), 1000.0f);
    EXPECT_FLOAT_EQ (t.right (1), 1000.0f);

    // Modulation adds to the spread (and the pair keeps to 10..20000 Hz).
    t.settings->filter1.cutoffHz = 15000.0f;
    t.modulation->filter1CutoffSpread = -12.0f;
    // A new section takes 15000 Hz at once, where the old one would ramp to it from 1000. The
    // spread is 24 - 12 = 12 semitones, so 6 each way: the left falls to about 10607 Hz, and the
    // right would reach 21213 Hz but stops at 20000.
    Tracking fresh;
    *fresh.settings = *t.settings;
    *fresh.modulation = *t.modulation;
    fresh.update (60.0);
    EXPECT_NEAR (fresh.left (0), 15000.0f / std::sqrt (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (fresh.right (0), 20000.0f);
}

TEST (FilterSection, ResonanceSlopeAndVowel)
{
    Tracking t;
    t.settings->filter1.resonance = 0.5f;
    t.settings->filter2.resonance = 0.9f;
    t.modulation->filter1Resonance = 0.25f;
    t.modulation->bothFilterResonance = 0.2f;
    // usesModel2 is left alone on path 1 and set on path 2, so path 1's slope follows from its
    // model while path 2's comes from slope24. Both must end at 24 dB.
    t.settings->filter1.model = VoiceFilter::ladder; // a patch from before the slope switch: 24 dB
    t.settings->filter2.model = VoiceFilter::formant;
    t.settings->filter2.mode = VoiceFilter::vowelMorph;
    t.settings->filter2.usesModel2 = true;
    t.settings->filter2.slope24 = true;
    t.settings->filter2.vowelA = 0;
    t.settings->filter2.vowelB = 3;
    t.settings->filter2.vowelMorph = 0.25f;
    t.modulation->filter2VowelMorph = 0.25f;
    t.modulation->filter2FormantShift = 12.0f;
    t.update (60.0);

    // The path's own and the shared modulation add to the setting: 0.5 + 0.25 + 0.2 = 0.95. On
    // path 2, 0.9 + 0.2 = 1.1 is limited to 1.
    EXPECT_FLOAT_EQ (t.section->getEffectiveResonance (0), 0.95f);
    EXPECT_FLOAT_EQ (t.section->getEffectiveResonance (1), 1.0f);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_TRUE (t.section->getChannel (channel).isSlope24()) << channel;
    EXPECT_EQ (t.section->getChannel (0).getModel(), VoiceFilter::ladder);
    EXPECT_EQ (t.section->getChannel (3).getModel(), VoiceFilter::formant);
    // The morph is 0.25 from the setting plus 0.25 from modulation, hence halfway. The 12
    // semitones of formant shift double the frequency there, so 650 Hz becomes 1300 Hz.
    EXPECT_NEAR (t.section->getChannel (3).getFormantFrequency (0), 1300.0f, 0.1f); // A-O halfway, an octave up

    // Unlike the cutoff, model and slope are not ramped: a single update under a sounding note
    // switches them.
    t.settings->filter1.model = VoiceFilter::cleanSvf;
    t.settings->filter2.slope24 = false;
    t.update (60.0);
    EXPECT_FALSE (t.section->getChannel (0).isSlope24());
    EXPECT_FALSE (t.section->getChannel (2).isSlope24());
}

// The smoothed values jump on the first settings and whenever the voice is
// silent; under a sounding note they ramp: the cutoff over 20 ms in the log
// domain, the mix and the stereo weight with it.
TEST (FilterSection, SmoothedSettingsRampOnlyUnderASoundingNote)
{
    Tracking t;
    t.update (60.0);
    EXPECT_EQ (t.section->getSmootherSamplesRemaining(), 0);
    EXPECT_FLOAT_EQ (t.left (0), 1000.0f);

    // Silent: the new values hold at once, nothing is left to glide.
    t.settings->filter1.cutoffHz = 2000.0f;
    t.settings->filter2StereoEnabled = true;
    t.settings->filter2CutoffSpread = 12.0f;
    // The false marks the voice as silent, which makes all targets hold at once. The update below
    // is still needed to carry them into the channels.
    t.section->updateSmootherTargets (*t.settings, false);
    EXPECT_EQ (t.section->getSmootherSamplesRemaining(), 0);
    t.section->update (*t.settings, *t.modulation, 60.0);
    EXPECT_FLOAT_EQ (t.left (0), 2000.0f);
    // A spread of 12 semitones puts the left side 6 below 1000 Hz, at about 707 Hz.
    EXPECT_NEAR (t.left (1), std::pow (2.0f, -0.5f) * 1000.0f, 1.0f);

    // Sounding: 960 samples, halfway after 480.
    t.settings->filter1.cutoffHz = 8000.0f;
    t.settings->filter2StereoEnabled = false;
    t.settings->filter2CutoffSpread = 0.0f;
    t.section->updateSmootherTargets (*t.settings, true);
    // 20 ms at 48 kHz are 960 samples.
    EXPECT_EQ (t.section->getSmootherSamplesRemaining(), 960);
    for (int n = 0; n < 480; ++n)
        t.section->advanceSmoothers();
    t.section->update (*t.settings, *t.modulation, 60.0);
    // Halfway in the log domain is the geometric mean, the square root of 2000 x 8000 = 4000 Hz. A
    // linear ramp would be at 5000 Hz here. On path 2 the left side ends up 1.5 semitones down,
    // about 917 Hz.
    EXPECT_NEAR (t.left (0), 4000.0f, 2.0f);
    // Spread and stereo weight both halfway: -3 semitones at half weight.
    EXPECT_NEAR (t.left (1), std::pow (2.0f, -0.125f) * 1000.0f, 1.0f);

    for (int n = 0; n < 480; ++n)
        t.section->advanceSmoothers();
    t.section->update (*t.settings, *t.modulation, 60.0);
    EXPECT_FLOAT_EQ (t.left (0), 8000.0f);
    EXPECT_FLOAT_EQ (t.left (1), 1000.0f);
    EXPECT_EQ (t.section->getSmootherSamplesRemaining(), 0);
}

// With real filters: each path filters with its own settings.
TEST (FilterSection, PathsFilterWithTheirOwnSettings)
{
    // Both cutoffs are 300 Hz and the test tone is 6000 Hz, over four octaves higher, so the
    // low-pass must nearly remove it and the high-pass must let it through.
    auto settings = std::make_unique<EngineSettings>();
    auto modulation = std::make_unique<ModulationValues>();
    auto section = std::make_unique<FilterSection>();
    settings->filter1.mode = VoiceFilter::lowPass;
    settings->filter1.cutoffHz = 300.0f;
    settings->filter2.mode = VoiceFilter::highPass;
    settings->filter2.cutoffHz = 300.0f;
    section->prepare (rate);
    section->updateSmootherTargets (*settings, false);
    section->update (*settings, *modulation, 60.0);

    double power1 = 0.0;
    double power2 = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const float x = 0.1f * std::sin (2.0f * 3.14159265f * 6000.0f * (float) n / 48000.0f);
        // The tone enters path 1 alone here and path 2 alone in the second loop, so each power
        // belongs to one response. The first 4800 samples, 100 ms, are left out so that the
        // filters' onset does not count.
        const auto low = section->process ({ x, x }, {}, {});
        if (n >= 4800)
            power1 += (double) low.left * low.left;
    }
    // Clears what the first tone left in the section, so that the second measurement starts from
    // rest.
    section->reset();
    section->update (*settings, *modulation, 60.0);
    for (int n = 0; n < 48000; ++n)
    {
        const float x = 0.1f * std::sin (2.0f * 3.14159265f * 6000.0f * (float) n / 48000.0f);
        const auto high = section->process ({}, { x, x }, {});
        if (n >= 4800)
            power2 += (double) high.right * high.right;
    }

    // A sine of amplitude 0.1 has a mean square of 0.01 / 2, here summed over the 43200 samples
    // that were counted. Dividing by it gives the power gain, so 0 dB means unchanged.
    const double reference = 0.01 * 0.5 * (48000 - 4800);
    EXPECT_LT (10.0 * std::log10 (power1 / reference), -40.0);
    EXPECT_NEAR (10.0 * std::log10 (power2 / reference), 0.0, 1.0);
}

// A stretch through processChunk gives the bits that as many calls of process
// give, for each serial wiring, responses (bypass and 24 dB included), drive
// styles, mixes and stretch lengths that are not multiples of four.
TEST (FilterSection, SerialChunksMatchTheSampleLoop)
{
    // Comparing bits is stricter than comparing floats: it tells 0 from -0, and it would accept
    // two NaNs with equal bits, which == never does.
    const auto bitsOf = [] (float x)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    };
    struct Case
    {
        const char* name;
        int routing;
        bool strict;
        int mode1, mode2;
        bool slope24;
        int style1, style2;
        float mix1, mix2;
    };
    const Case cases[] = {
        { "1->2, low-pass into a bypassed path", 1, false, VoiceFilter::lowPass, VoiceFilter::bypass, false, VoiceFilter::driveTanh, VoiceFilter::driveTanh, 1.0f, 1.0f },
        { "1->2, low-pass into high-pass", 1, false, VoiceFilter::lowPass, VoiceFilter::highPass, false, VoiceFilter::driveTanh, VoiceFilter::driveAsymmetric, 0.7f, 0.4f },
        { "2->1, band-pass into band-pass", 2, false, VoiceFilter::bandPass, VoiceFilter::bandPass, false, VoiceFilter::driveAsymmetric, VoiceFilter::driveTanh, 1.0f, 0.5f },
        { "1->2 strict, 24 dB", 1, true, VoiceFilter::lowPass, VoiceFilter::lowPass, true, VoiceFilter::driveTanh, VoiceFilter::driveTanh, 1.0f, 1.0f },
        { "2->1 strict, 24 dB high-pass into low-pass", 2, true, VoiceFilter::highPass, VoiceFilter::lowPass, true, VoiceFilter::driveTanh, VoiceFilter::driveAsymmetric, 0.3f, 1.0f },
        { "1->2, first path bypassed", 1, false, VoiceFilter::bypass, VoiceFilter::lowPass, false, VoiceFilter::driveTanh, VoiceFilter::driveTanh, 1.0f, 1.0f },
        { "1->2, Clean and Soft Clip drives", 1, false, VoiceFilter::lowPass, VoiceFilter::highPass, false, VoiceFilter::driveClean, VoiceFilter::driveSoftClip, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = std::make_unique<EngineSettings>();
        auto modulation = std::make_unique<ModulationValues>();
        settings->filterRouting = c.routing;
        settings->filterStrictSerial = c.strict;
        // Pairs each path's settings with its response from the table, so that the loop below can
        // give both paths the same model, slope and resonance.
        const std::pair<orvel::FilterSettings*, const int*> paths[] { { &settings->filter1, &c.mode1 }, { &settings->filter2, &c.mode2 } };
        for (const auto& [filter, mode] : paths)
        {
            filter->model = VoiceFilter::cleanSvf;
            filter->mode = *mode;
            filter->slope24 = c.slope24;
            filter->resonance = 0.6f;
        }
        settings->filter1.cutoffHz = 900.0f;
        settings->filter2.cutoffHz = 5000.0f;
        settings->filter1.driveStyle = c.style1;
        settings->filter2.driveStyle = c.style2;
        settings->filter1.drive = 3.0f;
        settings->filter2.drive = 1.5f;
        settings->filter1.mix = c.mix1;
        settings->filter2.mix = c.mix2;

        // Builds two sections from the same settings and the same calls, so they start in the same
        // state and any later difference comes from the way the audio is run.
        const auto make = [&]
        {
            auto section = std::make_unique<FilterSection>();
            section->prepare (96000.0);
            section->updateSmootherTargets (*settings, false);
            section->update (*settings, *modulation, 60.0);
            return section;
        };
        auto bySample = make();
        auto byChunk = make();

        // Loud and quiet stretches, with a silent one the filters ring out in.
        constexpr int total = 600;
        std::array<std::array<float, total>, 6> in {};
        uint32_t seed = 12345u;
        for (int i = 0; i < total; ++i)
            for (auto& channel : in)
            {
                // The unsigned arithmetic wraps, which makes the noise the same on every run. The
                // top 24 bits divided by 2^23, minus 1, give a value from -1 up to just below 1.
                seed = seed * 1664525u + 1013904223u;
                const float level = i < 200 ? 1.5f : (i < 400 ? 0.02f : 0.0f);
                channel[(size_t) i] = level * ((float) (seed >> 8) / 8388608.0f - 1.0f);
            }

        // The state must carry over from one stretch to the next whatever their lengths. The list
        // adds up to 122 and repeats, so stretches also start at offsets that are not multiples of
        // four. The last one is cut to fit: at sample 576 the turn of 30 becomes 24.
        const int lengths[] = { 16, 7, 64, 1, 30, 4 };
        int start = 0;
        for (size_t k = 0; start < total; ++k)
        {
            const int n = std::min (lengths[k % std::size (lengths)], total - start);
            // Each stretch must fit these buffers, so no entry in the lengths may exceed maxChunk.
            std::array<float, FilterSection::maxChunk> left {}, right {};
            // Captures start by value, so it has to be made anew in each round; defined outside
            // the loop it would keep pointing at sample 0.
            const auto at = [start] (const auto& channel) { return channel.data() + start; };
            byChunk->processChunk ({ at (in[0]), at (in[1]), at (in[2]), at (in[3]), at (in[4]), at (in[5]) }, left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const auto j = (size_t) (start + i);
                // The six inputs go in the same order as in the chunk call: a, b and direct, each
                // left then right. This section advances sample by sample, so after n steps both
                // have consumed the same input.
                const auto expected = bySample->process ({ in[0][j], in[1][j] }, { in[2][j], in[3][j] }, { in[4][j], in[5][j] });
                ASSERT_EQ (bitsOf (left[(size_t) i]), bitsOf (expected.left)) << "sample " << j;
                ASSERT_EQ (bitsOf (right[(size_t) i]), bitsOf (expected.right)) << "sample " << j;
            }
            start += n;
        }
    }
}

// A voice is copied whole; the section must carry no pointer into itself.
static_assert (std::is_trivially_copyable_v<FilterSection>);
} // namespace
