/*
 * Checks how a table of routes turns source values into a record of modulation words. A test fills
 * a Rig, compiles its table, sets the sources and evaluates either the whole record or the synth
 * part that a voice uses; an edited route takes effect at the next compile. The tests follow a
 * value through polarity, curve, amount or macro range, via, smoothing and the limit on the sum.
 * Smoothing state lives in the matrix, so each evaluation counts as one sample and the number and
 * order of calls matter. The last test holds the in-place evaluations against a matrix compiled
 * again at every sample.
 */
#include "engine/ModMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

namespace
{
using orvel::FxModDestination;
using orvel::ModDestination;
using orvel::ModMatrix;
using orvel::ModRoute;
using orvel::ModSource;
using orvel::ModulationValues;

// Stands in for a broken source value; comparing it with == is false even against itself, so the
// tests use isnan or compare bytes.
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

// Word number of a named field, taken from the record itself.
#define WORD(field) ((int) (offsetof (ModulationValues, field) / sizeof (float)))

// Fields not named here keep the defaults of ModRoute, and tests then change the one they are
// about.
ModRoute makeRoute (int source, int destination, float amount)
{
    ModRoute r;
    r.source = source;
    r.destination = destination;
    r.amount = amount;
    return r;
}

// Destination 0 means no synth destination, so the route writes to its FX target alone.
ModRoute makeFxRoute (int source, int fxTarget, float amount)
{
    ModRoute r = makeRoute (source, 0, amount);
    r.fxTarget = fxTarget;
    return r;
}

// A matrix with its route table and source values, the way an owner drives it.
struct Rig
{
    // Prepares at once, so a test can go straight to adding routes and compiling.
    explicit Rig (double rate = 48000.0) { matrix.prepare (rate); }

    // Returns a reference into the table itself, so a test can edit the route later and compile
    // again. The table is a fixed array, so the reference stays valid when more routes are added.
    // A rig takes at most modRouteCount routes.
    ModRoute& add (const ModRoute& r)
    {
        routes[(size_t) used] = r;
        return routes[(size_t) used++];
    }

    // Hands over the whole table, unused entries included; those hold default routes, which are
    // not active.
    void compile() { matrix.compile (routes); }
    void set (int source, float value) { sources.set (source, value); }
    ModulationValues global() { return matrix.evaluate (sources); }
    // Like global(), this moves smoothed routes on by one sample, so calling both in a row is two
    // steps and not two views of one.
    ModulationValues voice() { return matrix.evaluateVoice (sources); }

    // One evaluation of the single route into OSC1 Wave (scale 1, limit 1).
    float waveFor (float value, int source)
    {
        // The source keeps this value afterwards, so a later global() or voice() evaluates with it
        // again.
        set (source, value);
        return global().oscWave[0];
    }

    ModMatrix matrix;
    std::array<ModRoute, orvel::modRouteCount> routes {};
    orvel::ModSourceValues sources;
    // Both the number of routes added and the index of the next free entry. Setting it to 0 lets a
    // test refill the table from the start.
    int used = 0;
};

// Shows that a route wrote to no word but its own. NaN counts as non-zero, so a stray NaN is
// caught as well.
int countNonZeroWords (const ModulationValues& v)
{
    int n = 0;
    for (int w = 0; w < ModulationValues::wordCount; ++w)
        n += v.getWord (w) != 0.0f ? 1 : 0;
    return n;
}
} // namespace

//==============================================================================
// Every destination and FX target owns one word, and together they cover the record.
TEST (ModMatrixWords, DestinationsAndFxTargetsCoverEveryWordOnce)
{
    std::set<int> words;
    // Starts at 1, because 0 stands for no destination and has no word.
    for (int d = 1; d < ModDestination::count; ++d)
    {
        const auto w = orvel::getModDestinationWord (d);
        EXPECT_TRUE (w.index >= 0 && w.index < 84) << d;
        // insert reports false for an index already in the set, so two destinations sharing a word
        // fail here.
        EXPECT_TRUE (words.insert (w.index).second) << d;
    }
    for (int t = 1; t < FxModDestination::count; ++t)
    {
        const auto w = orvel::getFxModDestinationWord (t);
        // The FX words follow directly on the 84 synth words, and this set is shared by both
        // loops, so an overlap between the two parts would also show.
        EXPECT_TRUE (w.index >= 84 && w.index < 580) << t;
        EXPECT_TRUE (words.insert (w.index).second) << t;
    }
    // 84 synth words and 496 FX words. With both ranges checked and no duplicates, this total
    // leaves no gap.
    EXPECT_EQ (words.size(), 580u);

    // The numbers just outside the range on both sides, 0 and 85, and a negative one must give -1
    // and not a word of a neighbour.
    for (int n : { 0, -1, 85 })
        EXPECT_EQ (orvel::getModDestinationWord (n).index, -1);
    for (int n : { 0, -1, 497 })
        EXPECT_EQ (orvel::getFxModDestinationWord (n).index, -1);
}

// One route of amount 0.5 adds half the scale; three of amount 1 stop at the limit.
TEST (ModMatrixWords, SynthScaleAndLimitTable)
{
    struct Row
    {
        int destination, word;
        float scale, limit;
    };

    // Destinations are written as plain numbers, so renumbering them fails here. Scale is what one
    // route of amount 1 adds at full source; limit is where the sum of all routes stops. For osc
    // pitch one route gives 24, and three ask for 72 but stop at 48.
    std::vector<Row> rows {
        { 1, WORD (oscWave) + 0, 1, 1 },      { 2, WORD (oscWave) + 1, 1, 1 },
        { 17, WORD (oscWave) + 2, 1, 1 },     { 18, WORD (oscWave) + 3, 1, 1 },
        { 3, WORD (filter1Cutoff), 60, 96 },  { 4, WORD (filter1Resonance), 1, 1 },
        { 5, WORD (oscPitch) + 0, 24, 48 },   { 6, WORD (oscPitch) + 1, 24, 48 },
        { 19, WORD (oscPitch) + 2, 24, 48 },  { 20, WORD (oscPitch) + 3, 24, 48 },
        { 7, WORD (oscPan) + 0, 1, 1 },       { 8, WORD (oscPan) + 1, 1, 1 },
        { 21, WORD (oscPan) + 2, 1, 1 },      { 22, WORD (oscPan) + 3, 1, 1 },
        { 9, WORD (oscLevel) + 0, 1, 1 },     { 10, WORD (oscLevel) + 1, 1, 1 },
        { 23, WORD (oscLevel) + 2, 1, 1 },    { 24, WORD (oscLevel) + 3, 1, 1 },
        { 11, WORD (filter2Cutoff), 60, 96 }, { 12, WORD (filter2Resonance), 1, 1 },
        { 13, WORD (fmAmount), 1, 1 },        { 14, WORD (ringAmount), 1, 1 },
        { 15, WORD (oscWarp) + 0, 1, 1 },     { 16, WORD (oscWarp) + 1, 1, 1 },
        { 25, WORD (oscWarp) + 2, 1, 1 },     { 26, WORD (oscWarp) + 3, 1, 1 },
        { 27, WORD (vectorX), 1, 1 },         { 28, WORD (vectorY), 1, 1 },
        { 29, WORD (vectorMorph), 1, 1 },     { 30, WORD (allOscWave), 1, 1 },
        { 31, WORD (allOscPitch), 24, 48 },   { 32, WORD (allOscWarp), 1, 1 },
        { 33, WORD (ampLevel), 1, 1 },        { 34, WORD (subLevel), 1, 1 },
        { 35, WORD (noiseLevel), 1, 1 },      { 36, WORD (bothFilterCutoff), 60, 96 },
        { 37, WORD (bothFilterResonance), 1, 1 }, { 38, WORD (filter1Drive), 24, 24 },
        { 39, WORD (filter1Mix), 1, 1 },      { 40, WORD (filter1KeyTrack), 2, 2 },
        { 41, WORD (filter2Drive), 24, 24 },  { 42, WORD (filter2Mix), 1, 1 },
        { 43, WORD (filter2KeyTrack), 2, 2 }, { 44, WORD (filterBalance), 1, 1 },
        { 45, WORD (filterStereoSpread), 1, 1 }, { 46, WORD (filter1CutoffSpread), 24, 24 },
        { 47, WORD (filter2CutoffSpread), 24, 24 }, { 48, WORD (unisonDetune), 50, 50 },
        { 49, WORD (unisonStereoSpread), 1, 1 }, { 50, WORD (unisonCurve), 1, 1 },
        { 51, WORD (unisonRandomDetune), 50, 50 }, { 52, WORD (unisonRandomPan), 1, 1 },
        { 77, WORD (filter1VowelMorph), 1, 1 }, { 78, WORD (filter1FormantShift), 24, 24 },
        { 79, WORD (filter2VowelMorph), 1, 1 }, { 80, WORD (filter2FormantShift), 24, 24 },
    };
    // Four oscillators, LFOs and envelopes follow a regular pattern. Envelope times take three
    // numbers for each k: k = 2 and stage = 1 give destination 65 + 6 + 1 = 72 and word 7 of
    // envTime.
    for (int k = 0; k < 4; ++k)
    {
        rows.push_back ({ 53 + k, WORD (oscCharacter) + k, 1, 1 });
        rows.push_back ({ 57 + k, WORD (oscDrift) + k, 12, 12 });
        rows.push_back ({ 61 + k, WORD (lfoRate) + k, 4, 4 });
        rows.push_back ({ 81 + k, WORD (lfoPhase) + k, 1, 1 });
        for (int stage = 0; stage < 3; ++stage)
            rows.push_back ({ 65 + 3 * k + stage, WORD (envTime) + 3 * k + stage, 4, 4 });
    }
    // 56 rows are written out and the loop adds 7 for each of its 4 turns, 84 together. A missing
    // row would otherwise leave a destination untested without notice.
    ASSERT_EQ (rows.size(), 84u);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (orvel::getModDestinationName (row.destination).name);

        Rig half;
        half.add (makeRoute (ModSource::modWheel, row.destination, 0.5f));
        half.compile();
        half.set (ModSource::modWheel, 1.0f);
        const auto v = half.global();
        // The source is at 1, so the word holds amount times scale: 0.5 * 60 = 30 for a filter
        // cutoff.
        EXPECT_FLOAT_EQ (v.getWord (row.word), 0.5f * row.scale);
        EXPECT_EQ (countNonZeroWords (v), 1);
        // Asks for the limit directly, as the half route does not reach it.
        EXPECT_EQ (orvel::getModulationWordLimit (row.word), row.limit);

        Rig full;
        // Three full routes pass the limit in every row. For filter cutoff they sum to 180 and
        // stop at 96; where scale and limit are equal, the sum is three times the limit.
        for (int n = 0; n < 3; ++n)
            full.add (makeRoute (ModSource::modWheel, row.destination, 1.0f));
        full.compile();
        full.set (ModSource::modWheel, 1.0f);
        EXPECT_FLOAT_EQ (full.global().getWord (row.word), std::min (3.0f * row.scale, row.limit));
        // The same three routes turned round, to show that the limit holds equally below zero.
        full.routes[0].amount = full.routes[1].amount = full.routes[2].amount = -1.0f;
        full.compile();
        EXPECT_FLOAT_EQ (full.global().getWord (row.word), -std::min (3.0f * row.scale, row.limit));
    }
}

TEST (ModMatrixWords, FxTargetsLandInTheirWordsWithTheirScales)
{
    struct Row
    {
        int target, word;
        float scale, limit; // limit 0: none
    };

    // Slots 1 to 8 come first and slots 9 to 16 follow from target 121 on. Targets run through the
    // parameters of one slot before the next slot, while the words keep the 16 slots of one
    // parameter together. Target 191 is 14 past 177, where the vidozi targets of slot 9 begin: 14
    // = 3 * 4 + 2, so it is parameter 2 of slot 12, word 2 * 16 + 11.
    const Row rows[] = {
        { 1, WORD (fxInputDb) + 0, 24, 24 },    { 2, WORD (fxOutputDb) + 0, 12, 12 },
        { 3, WORD (fxMix) + 0, 1, 1 },          { 24, WORD (fxMix) + 7, 1, 1 },
        { 25, WORD (reactor) + 0, 1, 1 },       // Twist, slot 1
        { 26, WORD (reactor) + 16, 4, 4 },      // Body, slot 1
        { 56, WORD (reactor) + 48 + 7, 1, 1 },  // Coupling, slot 8
        { 57, WORD (vidozi) + 0, 1, 1 },        { 58, WORD (vidozi) + 16, 4, 4 },
        { 89, WORD (ruzuzudi) + 0, 1, 1 },      { 90, WORD (ruzuzudi) + 16, 1, 1 },
        { 92, WORD (ruzuzudi) + 48, 4, 4 },     { 120, WORD (ruzuzudi) + 48 + 7, 4, 4 },
        { 121, WORD (fxInputDb) + 8, 24, 24 },  { 144, WORD (fxMix) + 15, 1, 1 },
        { 145, WORD (reactor) + 8, 1, 1 },      { 191, WORD (vidozi) + 32 + 11, 1, 1 },
        { 240, WORD (ruzuzudi) + 48 + 15, 4, 4 },
        { 241, WORD (fxParam) + 0, 1, 0 },      { 258, WORD (fxParam) + 16 + 1, 1, 0 },
        { 496, WORD (fxParam) + 255, 1, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (orvel::getFxModDestinationName (row.target));

        Rig rig;
        // Three halves give 1.5 times the scale. That is above each limit in the table, so limited
        // words stop while fxParam words must keep the full 1.5.
        for (int n = 0; n < 3; ++n)
            rig.add (makeFxRoute (ModSource::macro1, row.target, 0.5f));
        rig.compile();
        rig.set (ModSource::macro1, 1.0f);
        const auto v = rig.global();
        const float sum = 1.5f * row.scale;
        EXPECT_FLOAT_EQ (v.getWord (row.word), row.limit > 0.0f ? std::min (sum, row.limit) : sum);
        EXPECT_EQ (countNonZeroWords (v), 1);
    }

    // Named access as the rack reads it.
    Rig rig;
    rig.add (makeFxRoute (ModSource::macro1, 25, 1.0f));
    rig.compile();
    rig.set (ModSource::macro1, 0.25f);
    // The named array and the numbered word are the same storage: target 25 shows up as the first
    // entry of reactor.
    EXPECT_FLOAT_EQ (rig.global().reactor[0][0], 0.25f);
}

//==============================================================================
TEST (ModMatrix, InactiveRoutesAreNotEvaluated)
{
    // Each function spoils a route that would otherwise run. In the last one the macro range takes
    // the place of the amount, and a span from 0 to 0 can add nothing, although the amount is
    // still 0.5.
    const std::function<void (ModRoute&)> inactive[] = {
        [] (ModRoute& r) { r.amount = 0.0f; },
        [] (ModRoute& r) { r.source = 0; },
        [] (ModRoute& r) { r.destination = 0; },
        [] (ModRoute& r) { r.enabled = false; },
        [] (ModRoute& r) { r.macroRangeEnabled = true; }, // macro range on with min = max = 0
    };

    for (size_t k = 0; k < std::size (inactive); ++k)
    {
        SCOPED_TRACE (k);
        Rig rig;
        auto& r = rig.add (makeRoute (ModSource::macro2, ModDestination::osc1Pitch, 0.5f));
        inactive[k] (r);
        rig.compile();
        rig.set (ModSource::macro2, 1.0f);
        // An inactive route must vanish in three ways: it is not counted, does not mark its source
        // as used and leaves the record at zero.
        EXPECT_EQ (rig.matrix.getActiveRouteCount(), 0);
        EXPECT_EQ (rig.matrix.usedSources(), 0u);
        EXPECT_EQ (countNonZeroWords (rig.global()), 0);
    }

    // Amount 0 with an active macro range still runs; so does an FX-only route.
    Rig rig;
    // Here the range 0 to 1 supplies the output in place of the amount, so amount 0 does not
    // switch the route off.
    auto& r = rig.add (makeRoute (ModSource::macro2, ModDestination::osc1Pitch, 0.0f));
    r.macroRangeEnabled = true;
    r.macroRangeMax = 1.0f;
    rig.add (makeFxRoute (ModSource::macro2, 3, 1.0f));
    rig.compile();
    EXPECT_EQ (rig.matrix.getActiveRouteCount(), 2);
}

TEST (ModMatrix, UnipolarSourceMadeBipolarSpansTheFullPitchRange)
{
    Rig rig;
    auto& r = rig.add (makeRoute (ModSource::velocity, ModDestination::osc1Pitch, 1.0f));
    // Maps 0..1 to -1..1 by 2x - 1 before the scale of 24 is applied, so velocity 0 gives -24 and
    // velocity 1 gives 24.
    r.polarity = 1; // Bipolar
    rig.compile();

    rig.set (ModSource::velocity, 0.0f);
    EXPECT_FLOAT_EQ (rig.global().oscPitch[0], -24.0f);
    rig.set (ModSource::velocity, 1.0f);
    EXPECT_FLOAT_EQ (rig.global().oscPitch[0], 24.0f);
}

TEST (ModMatrix, SumsStopAtTheDestinationLimit)
{
    Rig rig;
    rig.set (ModSource::macro1, 1.0f);

    rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Pitch, 1.0f));
    rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Pitch, 1.0f));
    rig.add (makeRoute (ModSource::macro1, ModDestination::filter1Cutoff, 1.0f));
    rig.compile();
    // Two pitch routes add up to 2 * 24 = 48 and just reach the limit, while one cutoff route
    // stays below its 96.
    EXPECT_FLOAT_EQ (rig.global().oscPitch[0], 48.0f);
    EXPECT_FLOAT_EQ (rig.global().filter1Cutoff, 60.0f);

    rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Pitch, 1.0f));
    rig.add (makeRoute (ModSource::macro1, ModDestination::filter1Cutoff, 1.0f));
    rig.compile();
    // A third pitch route would make 72 and a second cutoff route 120; both are cut to their
    // limits.
    EXPECT_FLOAT_EQ (rig.global().oscPitch[0], 48.0f);
    EXPECT_FLOAT_EQ (rig.global().filter1Cutoff, 96.0f);

    // A negative route brings the limited total back from the unlimited sum.
    rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Pitch, -1.0f));
    rig.compile();
    // The sum is 3 * 24 - 24 = 48. Limiting after each route would have given 48 - 24 = 24
    // instead.
    EXPECT_FLOAT_EQ (rig.global().oscPitch[0], 48.0f);
    EXPECT_FLOAT_EQ (rig.voice().oscPitch[0], 48.0f);
}

//==============================================================================
// Polarity, then curve, on one route of amount 1 into OSC1 Wave.
TEST (ModMatrix, PolarityAndCurveTable)
{
    // sin is 1 at this point, so the value is 0.25 - 0.159155, about 0.0908.
    const float sCurveQuarter = (float) (0.25 - 1.0 / (2.0 * pi)); // y - sin(2 pi y) / (2 pi) at 0.25

    struct Case
    {
        const char* what;
        int source, polarity;
        float curve;
        int mode;
        float input, expected;
    };

    // The input is first limited to the range of its source, then the polarity is applied, then
    // the curve. The power curve uses the exponent 4^curve on the magnitude and puts the sign
    // back: 0.25 made bipolar is -0.5, and squared with its sign it is -0.25. The s-curve works on
    // 0..1, so a bipolar -0.5 goes through it as 0.25 and is mapped back.
    const Case cases[] = {
        { "unipolar native linear", ModSource::velocity, 0, 0.0f, 0, 0.3f, 0.3f },
        { "unipolar input limited", ModSource::velocity, 0, 0.0f, 0, 1.5f, 1.0f },
        { "unipolar negative input limited", ModSource::velocity, 0, 0.0f, 0, -0.5f, 0.0f },
        { "bipolar input limited", ModSource::lfo1, 0, 0.0f, 0, -3.0f, -1.0f },
        { "bipolar made unipolar", ModSource::lfo1, 2, 0.0f, 0, -1.0f, 0.0f },
        { "bipolar made unipolar, middle", ModSource::lfo1, 2, 0.0f, 0, 0.0f, 0.5f },
        { "unipolar made unipolar", ModSource::velocity, 2, 0.0f, 0, 0.4f, 0.4f },
        { "bipolar made bipolar", ModSource::lfo1, 1, 0.0f, 0, -0.4f, -0.4f },
        { "unipolar made bipolar", ModSource::velocity, 1, 0.0f, 0, 0.25f, -0.5f },
        { "unipolar inverted", ModSource::velocity, 3, 0.0f, 0, 0.3f, 0.7f },
        { "bipolar inverted", ModSource::lfo1, 3, 0.0f, 0, 0.3f, -0.3f },
        { "curve 5e-7 is linear", ModSource::velocity, 0, 0.0000005f, 0, 0.5f, 0.5f },
        { "curve -5e-7 is linear", ModSource::velocity, 0, -0.0000005f, 0, 0.5f, 0.5f },
        { "power 1: 4th power", ModSource::velocity, 0, 1.0f, 0, 0.5f, 0.0625f },
        { "power -1: 4th root", ModSource::velocity, 0, -1.0f, 0, 0.5f, 0.84089642f },
        { "power 0.5: square", ModSource::velocity, 0, 0.5f, 0, 0.5f, 0.25f },
        { "power curve limited to 1", ModSource::velocity, 0, 3.0f, 0, 0.5f, 0.0625f },
        { "bipolar power keeps its sign", ModSource::lfo1, 0, 0.5f, 0, -0.5f, -0.25f },
        { "bipolar power at 0", ModSource::lfo1, 0, 0.5f, 0, 0.0f, 0.0f },
        { "made bipolar, then curved with sign", ModSource::velocity, 1, 0.5f, 0, 0.25f, -0.25f },
        { "made unipolar, then curved as unipolar", ModSource::lfo1, 2, 0.5f, 0, 0.0f, 0.25f },
        { "inverted unipolar curved", ModSource::velocity, 3, 0.5f, 0, 0.5f, 0.25f },
        { "s-curve flattens", ModSource::velocity, 0, 1.0f, 1, 0.25f, sCurveQuarter },
        { "s-curve steepens", ModSource::velocity, 0, -1.0f, 1, 0.25f, 0.5f - sCurveQuarter },
        { "s-curve keeps the middle", ModSource::velocity, 0, 1.0f, 1, 0.5f, 0.5f },
        { "s-curve keeps the ends", ModSource::velocity, 0, 1.0f, 1, 1.0f, 1.0f },
        { "bipolar s-curve", ModSource::lfo1, 0, 1.0f, 1, -0.5f, 2.0f * sCurveQuarter - 1.0f },
        { "bipolar s-curve keeps 0", ModSource::lfo1, 0, 0.7f, 1, 0.0f, 0.0f },
        { "unknown mode is power", ModSource::velocity, 0, 0.5f, 5, 0.5f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        // Amount 1 and scale 1 leave the shaped value unchanged in the word, so it can be compared
        // directly.
        auto& r = rig.add (makeRoute (c.source, ModDestination::osc1Wave, 1.0f));
        r.polarity = c.polarity;
        r.curve = c.curve;
        r.curveMode = c.mode;
        rig.compile();
        EXPECT_NEAR (rig.waveFor (c.input, c.source), c.expected, 2.0e-6f);
    }
}

// A curved route reuses its last value only while its input and its curve stay:
// the same input after a new curve, and inputs that return, give fresh values.
TEST (ModMatrix, CurvedRoutesFollowTheirInputAndANewCurve)
{
    Rig rig;
    auto& r = rig.add (makeRoute (ModSource::velocity, ModDestination::osc1Wave, 1.0f));
    r.curve = 1.0f; // 4th power
    rig.compile();
    EXPECT_NEAR (rig.waveFor (0.5f, ModSource::velocity), 0.0625f, 2.0e-6f);
    // The same input again may come from the held value; the 0.25 after it must not, and going
    // back to 0.5 must be computed afresh.
    EXPECT_NEAR (rig.waveFor (0.5f, ModSource::velocity), 0.0625f, 2.0e-6f);
    EXPECT_NEAR (rig.waveFor (0.25f, ModSource::velocity), 0.00390625f, 2.0e-6f);
    EXPECT_NEAR (rig.waveFor (0.5f, ModSource::velocity), 0.0625f, 2.0e-6f);

    // The input stays at 0.5, so a value held from the old curve would show as 0.0625 instead of
    // 0.25.
    rig.routes[0].curve = 0.5f; // square
    rig.compile();
    EXPECT_NEAR (rig.waveFor (0.5f, ModSource::velocity), 0.25f, 2.0e-6f);
    // The curve number stays at 0.5 and the mode alone changes, so the mode has to drop the held
    // value too.
    rig.routes[0].curveMode = 1; // s-curve at 0.5 keeps the middle
    rig.compile();
    EXPECT_NEAR (rig.waveFor (0.5f, ModSource::velocity), 0.5f, 2.0e-6f);
}

TEST (ModMatrix, MacroRangeMapsTheMacroOntoItsSpan)
{
    struct Case
    {
        float min, max, curve, macro, expected;
    };

    // The result is min + m * (max - min), where m is the macro after its curve. With curve 0.5 a
    // macro of 0.5 becomes 0.25, and -1 + 0.25 * 2 gives -0.5.
    const Case cases[] = {
        { -1.0f, 1.0f, 0.0f, 0.0f, -1.0f },
        { -1.0f, 1.0f, 0.0f, 0.5f, 0.0f },
        { -1.0f, 1.0f, 0.0f, 1.0f, 1.0f },
        { 0.3f, -0.9f, 0.0f, 1.0f, -0.9f },   // exact end points, reversed span
        { 0.3f, -0.9f, 0.0f, 0.0f, 0.3f },
        { -0.7f, 0.9f, 0.0f, 1.0f, 0.9f },
        { -1.0f, 1.0f, 0.5f, 0.5f, -0.5f },   // the curve shapes the macro first
        { -3.0f, 3.0f, 0.0f, 1.0f, 1.0f },    // span limited to -1..1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.min << ".." << c.max << " curve " << c.curve << " at " << c.macro);
        for (float amount : { 1.0f, 0.1f, 0.0f }) // the amount plays no part
        {
            Rig rig;
            auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, amount));
            r.macroRangeEnabled = true;
            r.macroRangeMin = c.min;
            r.macroRangeMax = c.max;
            r.curve = c.curve;
            rig.compile();
            const float value = rig.waveFor (c.macro, ModSource::macro1);
            // At the ends the result must equal min or max to the bit. Computing 0.3 + (-0.9 -
            // 0.3) in float may miss -0.9 by a rounding step, so a plain formula is not enough.
            if (c.macro == 0.0f || c.macro == 1.0f)
                EXPECT_EQ (value, c.expected);
            else
                EXPECT_NEAR (value, c.expected, 1.0e-6f);
        }
    }

    // A bipolar value below 0 (a macro made bipolar) gives the minimum.
    Rig bipolar;
    auto& b = bipolar.add (makeRoute (ModSource::macro8, ModDestination::osc1Wave, 1.0f));
    b.macroRangeEnabled = true;
    b.macroRangeMin = -0.5f;
    b.macroRangeMax = 0.5f;
    b.polarity = 1;
    bipolar.compile();
    // Made bipolar, 0.2 becomes -0.6. Without a lower stop the span would be extended to -0.5 -
    // 0.6 = -1.1.
    EXPECT_FLOAT_EQ (bipolar.waveFor (0.2f, ModSource::macro8), -0.5f);

    // The range belongs to macro sources only; elsewhere the amount counts.
    Rig other;
    auto& o = other.add (makeRoute (ModSource::modWheel, ModDestination::osc1Wave, 0.5f));
    o.macroRangeEnabled = true;
    o.macroRangeMin = -1.0f;
    o.macroRangeMax = 1.0f;
    other.compile();
    // Amount 0.5 times source 1. Had the range been used, the result would be its maximum, 1.
    EXPECT_FLOAT_EQ (other.waveFor (1.0f, ModSource::modWheel), 0.5f);
}

TEST (ModMatrix, ViaSourceScalesTheRoute)
{
    struct Case
    {
        int via;
        float viaValue, expected;
    };

    // A bipolar via is mapped by (v + 1) / 2 and a unipolar one is used as it is, both kept within
    // 0..1. The route gives 0.8 at full source, so a mod wheel at 0.25 leaves 0.8 * 0.25 = 0.2.
    const Case cases[] = {
        { ModSource::lfo2, -1.0f, 0.0f },  // bipolar via at -1 mutes
        { ModSource::lfo2, 0.0f, 0.4f },   // at 0 halves
        { ModSource::lfo2, 1.0f, 0.8f },
        { ModSource::lfo2, 5.0f, 0.8f },   // limited
        { ModSource::modWheel, 0.25f, 0.2f },
        { ModSource::modWheel, -1.0f, 0.0f },
        { ModSource::modWheel, 2.0f, 0.8f },
        { 0, 0.0f, 0.8f },                 // no via
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "via " << c.via << " at " << c.viaValue);
        Rig rig;
        auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 0.8f));
        r.via = c.via;
        rig.compile();
        // For the row without a via this writes source 0, and the route must still come through at
        // full strength.
        rig.set (c.via, c.viaValue);
        EXPECT_NEAR (rig.waveFor (1.0f, ModSource::macro1), c.expected, 1.0e-6f);
    }
}

//==============================================================================
TEST (ModMatrix, SmoothingFollowsItsTimeConstant)
{
    Rig rig (48000.0);
    auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 1.0f));
    r.smoothingSeconds = 0.2f;
    rig.compile();

    // 0.2 s at 48000 Hz is 9600 samples. The coefficient is the share of the remaining gap closed
    // in one sample, about 0.000104.
    const double coefficient = 1.0 - std::exp (-1.0 / 9600.0);
    EXPECT_NEAR (rig.matrix.getSmoothingCoefficient (0), coefficient, 1.0e-9);

    // The first value arrives without a glide.
    EXPECT_FLOAT_EQ (rig.waveFor (1.0f, ModSource::macro1), 1.0f);

    // A step to 0 decays by 1 / e per time constant (9600 samples).
    rig.set (ModSource::macro1, 0.0f);
    // This call is the first sample of the decay: the gap is 1, so one coefficient has gone from
    // it.
    EXPECT_NEAR (rig.global().oscWave[0], 1.0 - coefficient, 1.0e-6);
    float v = 0.0f;
    // Starts at 1, because the check above has already used one of the 9600 samples.
    for (int n = 1; n < 9600; ++n)
        v = rig.global().oscWave[0];
    EXPECT_NEAR (v, std::exp (-1.0), 2.0e-3);

    // Longer times are limited to 0.2 s; the coefficient follows a new rate.
    r.smoothingSeconds = 5.0f;
    rig.compile();
    EXPECT_NEAR (rig.matrix.getSmoothingCoefficient (0), coefficient, 1.0e-9);
    // No compile follows here: prepare itself works the coefficient out again from the compiled
    // route, now with 96000 * 0.2 = 19200 samples.
    rig.matrix.prepare (96000.0);
    EXPECT_NEAR (rig.matrix.getSmoothingCoefficient (0), 1.0 - std::exp (-1.0 / 19200.0), 1.0e-9);
    r.smoothingSeconds = 0.0f;
    rig.compile();
    EXPECT_EQ (rig.matrix.getSmoothingCoefficient (0), 0.0f);
}

// Which route edits keep the glide and which restart it.
TEST (ModMatrix, RouteChangesRestartOrKeepSmoothing)
{
    struct Case
    {
        const char* what;
        std::function<void (ModRoute&)> change;
        bool glides;
    };

    // Each change is made after the route has settled at 1 and just before its target falls to 0.
    // What alters the size or speed of the same signal path keeps the glide; what makes it a
    // different path, or interrupts it, starts afresh.
    const Case cases[] = {
        { "amount", [] (ModRoute& r) { r.amount = 0.5f; }, true },
        { "curve", [] (ModRoute& r) { r.curve = 0.5f; }, true },
        { "smoothing time", [] (ModRoute& r) { r.smoothingSeconds = 0.1f; }, true },
        { "nothing", [] (ModRoute&) {}, true },
        { "source", [] (ModRoute& r) { r.source = ModSource::macro2; }, false },
        { "via", [] (ModRoute& r) { r.via = ModSource::macro3; }, false },
        { "destination", [] (ModRoute& r) { r.destination = ModDestination::osc2Wave; }, false },
        { "polarity", [] (ModRoute& r) { r.polarity = 2; }, false },
        { "curve mode", [] (ModRoute& r) { r.curveMode = 1; }, false },
        { "off and on", [] (ModRoute& r) { r.amount = 0.0f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 1.0f));
        r.smoothingSeconds = 0.2f;
        rig.compile();
        // macro1 alone drives the output up to 1. macro2 rests at 0, so a switch to it aims at 0,
        // and macro3 is full, so using it as via does not weaken the route.
        rig.set (ModSource::macro1, 1.0f);
        rig.set (ModSource::macro2, 0.0f);
        rig.set (ModSource::macro3, 1.0f);
        EXPECT_FLOAT_EQ (rig.global().oscWave[0], 1.0f);

        // A copy is needed because r refers to the table entry that the change is about to
        // overwrite.
        const ModRoute before = r;
        c.change (r);
        rig.compile();
        // Compiling while the route is inactive drops its smoothing state, so restoring the old
        // settings does not bring the glide back.
        if (! ModMatrix::isRouteActive (r))
        {
            r = before; // switched off for one compile, then back
            rig.compile();
        }
        rig.set (ModSource::macro1, 0.0f);
        const auto v = rig.global();
        // Adds both words, so a value left behind at the old destination or carried to the new one
        // would be seen.
        const float value = v.oscWave[0] + v.oscWave[1];

        if (c.glides)
            EXPECT_GT (value, 0.99f);       // still near the previous output
        else
            EXPECT_NEAR (value, 0.0f, 1.0e-6f);
    }

    // reset and prepare clear the smoothing state too.
    for (bool usePrepare : { false, true })
    {
        Rig rig;
        auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 1.0f));
        r.smoothingSeconds = 0.2f;
        rig.compile();
        // The result is not needed; the call puts the smoothing state at 1, so a state that
        // survived would show below as a value close to 1.
        rig.waveFor (1.0f, ModSource::macro1);
        if (usePrepare)
            rig.matrix.prepare (48000.0);
        else
            rig.matrix.reset();
        EXPECT_EQ (rig.matrix.getActiveRouteCount(), 1); // the compiled routes stay
        EXPECT_FLOAT_EQ (rig.waveFor (0.0f, ModSource::macro1), 0.0f);
    }
}

// A route that has arrived gives its held value again while its inputs hold;
// a change of its source, its via, the route itself or a reset must still be
// followed from the next evaluation on.
TEST (ModMatrix, ArrivedRoutesFollowEveryChange)
{
    Rig rig;
    auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 1.0f));
    r.smoothingSeconds = 0.01f; // a step glides by 1 / 480 of the gap
    r.via = ModSource::macro2;
    rig.compile();
    rig.set (ModSource::macro1, 0.8f);
    rig.set (ModSource::macro2, 1.0f);

    const auto next = [&] { return rig.voice().oscWave[0]; };
    // A float glide stops within a few hundred steps of precision of its
    // target, where a step rounds away.
    const auto arrive = [&]
    {
        // 20000 samples are more than 40 time constants of 480 samples, enough for the glide to
        // come to rest.
        float v = 0.0f;
        for (int n = 0; n < 20000; ++n)
            v = next();
        // Two equal values in a row show that the route has arrived and can be answered from its
        // held value, which the changes below must then break.
        EXPECT_EQ (next(), v);
        return v;
    };

    EXPECT_NEAR (arrive(), 0.8f, 2.0e-5f);

    rig.set (ModSource::macro2, 0.5f);
    // The target drops from 0.8 to 0.8 * 0.5 = 0.4, and one step moves by about 0.4 / 480 = 0.0008
    // to 0.7992. The upper bound catches a route stuck at its held value, the lower one a route
    // that jumps.
    const auto viaStep = next();
    EXPECT_LT (viaStep, 0.7995f);
    EXPECT_GT (viaStep, 0.79f);
    EXPECT_NEAR (arrive(), 0.4f, 2.0e-5f);

    rig.set (ModSource::macro1, 0.2f);
    // From 0.4 towards 0.2 * 0.5 = 0.1, one step is about 0.0006 and gives 0.3994.
    EXPECT_LT (next(), 0.3995f);
    EXPECT_NEAR (arrive(), 0.1f, 2.0e-5f);

    r.amount = -1.0f;
    rig.compile();
    // The target is now -0.1, a gap of 0.2, so the first step lands near 0.09958. The new amount
    // is followed at once, but with a glide.
    EXPECT_LT (next(), 0.0996f);
    EXPECT_NEAR (arrive(), -0.1f, 2.0e-5f);

    // After a reset the first value arrives without a glide and the next
    // glides from it.
    rig.matrix.reset();
    EXPECT_FLOAT_EQ (next(), -0.1f);
    rig.set (ModSource::macro1, 1.0f);
    const auto fromReset = next();
    EXPECT_LT (fromReset, -0.1f);
    // The target is 1 * 0.5 * -1 = -0.5, so one step from -0.1 gives about -0.1008. Jumping to the
    // target would fall below this bound.
    EXPECT_GT (fromReset, -0.101f);
}

//==============================================================================
TEST (ModMatrix, VoiceEvaluationIgnoresFxTargetsAndLeavesTheFxPart)
{
    Rig rig;
    rig.add (makeFxRoute (ModSource::modWheel, 25, 1.0f));
    rig.add (makeRoute (ModSource::velocity, ModDestination::osc1Pitch, 0.5f));
    auto& both = rig.add (makeRoute (ModSource::modWheel, ModDestination::ampLevel, 0.5f));
    // One route may serve a synth destination and an FX target at once, and both get the same
    // amount.
    both.fxTarget = 241;
    rig.compile();
    rig.set (ModSource::modWheel, 1.0f);
    rig.set (ModSource::velocity, 1.0f);

    const auto g = rig.global();
    EXPECT_FLOAT_EQ (g.reactor[0][0], 1.0f);
    EXPECT_FLOAT_EQ (g.fxParam[0][0], 0.5f);
    EXPECT_FLOAT_EQ (g.oscPitch[0], 12.0f);
    EXPECT_FLOAT_EQ (g.ampLevel, 0.5f);

    ModulationValues v;
    // A marker that no route produces here, so a word that was written can be told from one that
    // was left alone.
    for (int w = 0; w < ModulationValues::wordCount; ++w)
        v.setWord (w, 7.0f);
    rig.matrix.evaluateVoice (rig.sources, v);
    EXPECT_FLOAT_EQ (v.oscPitch[0], 12.0f);
    EXPECT_FLOAT_EQ (v.ampLevel, 0.5f);
    EXPECT_EQ (v.oscPitch[1], 0.0f); // synth part rewritten whole
    for (int w = ModulationValues::synthWordCount; w < ModulationValues::wordCount; ++w)
        ASSERT_EQ (v.getWord (w), 7.0f) << w; // FX part untouched

    // The returned record starts at zero, so only the pitch and the amp level count.
    EXPECT_EQ (countNonZeroWords (rig.voice()), 2);
}

TEST (ModMatrix, UsedSourcesMarkActiveSourcesAndVias)
{
    Rig rig;
    auto& a = rig.add (makeRoute (ModSource::lfo1, ModDestination::osc1Wave, 0.5f));
    a.via = ModSource::lfo3;
    rig.add (makeRoute (ModSource::lfo2, ModDestination::osc1Wave, 0.0f)); // inactive
    rig.add (makeFxRoute (ModSource::mpePressure, 3, 0.5f));
    rig.compile();

    // Bit n stands for source n, so a via is marked in the same mask as a source. lfo2 is absent
    // because its route has amount 0.
    EXPECT_EQ (rig.matrix.usedSources(),
               (uint64_t { 1 } << ModSource::lfo1) | (uint64_t { 1 } << ModSource::lfo3)
                   | (uint64_t { 1 } << ModSource::mpePressure));
    EXPECT_TRUE (rig.matrix.isSourceUsed (ModSource::lfo3));
    EXPECT_FALSE (rig.matrix.isSourceUsed (ModSource::lfo2));
    // Number 0 means no source, and most entries of the table hold it, yet it must not count as
    // used.
    EXPECT_FALSE (rig.matrix.isSourceUsed (0));
}

TEST (ModMatrix, OutOfRangeNumbersAreHarmless)
{
    Rig rig;
    // Made unipolar, the bipolar 0 becomes (0 + 1) / 2 = 0.5.
    auto& p = rig.add (makeRoute (40, ModDestination::osc1Wave, 1.0f)); // reads 0, bipolar
    p.polarity = 2;
    // 90 is past the last destination, 84. The FX numbers below, 600 and -4, lie outside 1..496 in
    // both directions. None of the three may reach a word.
    rig.add (makeRoute (ModSource::macro1, 90, 1.0f));
    rig.add (makeFxRoute (ModSource::macro1, 600, 1.0f));
    rig.add (makeFxRoute (ModSource::macro1, -4, 1.0f));
    auto& v = rig.add (makeRoute (ModSource::macro1, ModDestination::osc2Wave, 1.0f));
    v.via = 40; // reads 0 through the bipolar mapping: half
    rig.compile();
    rig.set (ModSource::macro1, 1.0f);

    const auto g = rig.global();
    EXPECT_FLOAT_EQ (g.oscWave[0], 0.5f);
    EXPECT_FLOAT_EQ (g.oscWave[1], 0.5f);
    EXPECT_EQ (countNonZeroWords (g), 2);
}

TEST (ModMatrix, NonFiniteValues)
{
    Rig rig;
    // The same LFO feeds a smoothed phase route and a plain pitch route, so one NaN tests both the
    // phase rule and the smoothing state.
    auto& phase = rig.add (makeRoute (ModSource::lfo1, ModDestination::lfo1Phase, 1.0f));
    phase.smoothingSeconds = 0.05f;
    rig.add (makeRoute (ModSource::lfo1, ModDestination::osc1Pitch, 1.0f));
    rig.add (makeRoute (ModSource::lfo2, ModDestination::lfo2Phase, 1.0f));
    rig.compile();

    // LFO phase sums that are not finite become 0; other words pass NaN on.
    rig.set (ModSource::lfo1, notANumber);
    rig.set (ModSource::lfo2, 0.5f);
    auto g = rig.global();
    EXPECT_EQ (g.lfoPhase[0], 0.0f);
    EXPECT_TRUE (std::isnan (g.oscPitch[0]));
    // The second phase has its own source and must not be disturbed by the NaN in the first.
    EXPECT_FLOAT_EQ (g.lfoPhase[1], 0.5f);
    EXPECT_EQ (rig.voice().lfoPhase[0], 0.0f);

    // One bad sample does not hold the smoothed route at NaN.
    rig.set (ModSource::lfo1, 0.25f);
    g = rig.global();
    // Exactly 0.25 and not a value on the way there: after NaN the route starts again as if this
    // were its first value.
    EXPECT_FLOAT_EQ (g.lfoPhase[0], 0.25f);
    EXPECT_FLOAT_EQ (g.oscPitch[0], 6.0f);
}

TEST (ModMatrix, NothingCompiledGivesZeros)
{
    ModMatrix matrix;
    orvel::ModSourceValues sources;
    // Every source is at full value, so the zeros below come from the lack of routes and not from
    // idle sources.
    sources.values.fill (1.0f);
    EXPECT_FALSE (matrix.hasCompiled());
    EXPECT_EQ (countNonZeroWords (matrix.evaluate (sources)), 0);

    matrix.prepare (0.0); // the rate is at least 1
    EXPECT_EQ (matrix.getSampleRate(), 1.0);
    // prepare compiles the table it holds, even when that is still the initial one.
    EXPECT_TRUE (matrix.hasCompiled());
}

// The in-place evaluations (the voice's and the global one) give to the bit
// what a full evaluation of a matrix recompiled before every sample gives:
// held and moving sources, a curve of each kind, a via, a burst of NaN, a via
// that changes, FX targets with and without a limit, and a route table that
// drops words (which must go back to 0).
TEST (ModMatrix, CompilesAgainOnlyForAChangedTable)
{
    // Skipping a compile of the held table keeps what it compiled: the in-place
    // evaluation test below shows a matrix compiled once matching one compiled
    // at every sample. Here: every field of a route counts as a change.
    Rig rig;
    auto& r = rig.add (makeRoute (ModSource::macro1, ModDestination::osc1Wave, 0.5f));
    rig.matrix.prepare (48000.0);
    // The first call has a table that differs from the held one; the second gets the identical
    // table and has nothing to do.
    EXPECT_TRUE (rig.matrix.compileIfChanged (rig.routes));
    EXPECT_FALSE (rig.matrix.compileIfChanged (rig.routes));
    const std::vector<std::function<void (ModRoute&)>> changes {
        [] (ModRoute& x) { x.enabled = false; },          [] (ModRoute& x) { x.source = ModSource::macro2; },
        [] (ModRoute& x) { x.destination = ModDestination::osc2Wave; }, [] (ModRoute& x) { x.amount = 0.25f; },
        [] (ModRoute& x) { x.via = ModSource::macro3; },  [] (ModRoute& x) { x.fxTarget = 121; },
        [] (ModRoute& x) { x.polarity = 3; },             [] (ModRoute& x) { x.curve = 0.3f; },
        [] (ModRoute& x) { x.curveMode = 1; },            [] (ModRoute& x) { x.smoothingSeconds = 0.01f; },
        [] (ModRoute& x) { x.macroRangeEnabled = true; }, [] (ModRoute& x) { x.macroRangeMin = 0.1f; },
        [] (ModRoute& x) { x.macroRangeMax = 0.9f; },
    };
    // The comparison is with the table compiled last, not with earlier ones. So three calls are
    // checked for each field: changed, unchanged, and changed again when the old value is put
    // back.
    for (size_t k = 0; k < changes.size(); ++k)
    {
        const auto held = r;
        changes[k] (r);
        EXPECT_TRUE (rig.matrix.compileIfChanged (rig.routes)) << k;
        EXPECT_FALSE (rig.matrix.compileIfChanged (rig.routes)) << k;
        r = held;
        EXPECT_TRUE (rig.matrix.compileIfChanged (rig.routes)) << k;
    }

    // A new rate compiles the held table there, and it is the held one again.
    rig.matrix.prepare (96000.0);
    EXPECT_FALSE (rig.matrix.compileIfChanged (rig.routes));
    rig.set (ModSource::macro1, 1.0f);
    EXPECT_FLOAT_EQ (rig.voice().oscWave[0], 0.5f);
}

TEST (ModMatrix, InPlaceEvaluationMatchesAFreshOne)
{
    for (const bool global : { false, true })
    {
        SCOPED_TRACE (global ? "global" : "voice");
        Rig fast;
        Rig fresh;
        // Refills the same rig without replacing its matrix, so state from the earlier table is
        // still there when the shorter one is compiled.
        const auto build = [] (Rig& rig, bool withDroppedRoutes)
        {
            rig.used = 0;
            rig.routes = {};
            // Its source stays at 0.7 and its via at 0.9 until sample 2200, so the route arrives
            // and is held, then has to follow the changed via.
            auto& held = rig.add (makeRoute (ModSource::macro1, ModDestination::filter1Cutoff, 0.5f));
            held.via = ModSource::velocity;
            held.curve = 0.4f;
            held.smoothingSeconds = 0.02f;
            auto& swinging = rig.add (makeRoute (ModSource::lfo1, ModDestination::osc1Wave, -0.8f));
            swinging.curveMode = 1;
            swinging.curve = 0.5f;
            auto& rising = rig.add (makeRoute (ModSource::env2, ModDestination::osc1Wave, 0.3f));
            rising.smoothingSeconds = 0.01f;
            // Its source turns to NaN for samples 400 to 409, while the route is being smoothed.
            auto& interrupted = rig.add (makeRoute (ModSource::macro2, ModDestination::ampLevel, 1.0f));
            interrupted.smoothingSeconds = 0.005f;
            auto& both = rig.add (makeFxRoute (ModSource::lfo1, 121, 0.9f)); // slot 9 input, limited to 24 dB
            both.destination = ModDestination::osc2Pitch;
            // Adds to the route above on the same word. With both sources at 1 they ask for (0.9 +
            // 0.8) * 24 = 40.8 dB, so the limit comes into play.
            rig.add (makeFxRoute (ModSource::env2, 121, 0.8f));
            if (withDroppedRoutes)
            {
                rig.add (makeRoute (ModSource::macro3, ModDestination::lfo1Phase, 0.7f));
                rig.add (makeFxRoute (ModSource::lfo1, 258, 0.6f)); // a generic parameter: no limit
            }
            rig.compile();
        };
        build (fast, true);
        build (fresh, true);

        // Kept from sample to sample, because the in-place calls build on what they wrote before.
        ModulationValues inPlace;
        for (int s = 0; s < 3000; ++s)
        {
            // Halfway through, both rigs lose the last two routes. The words those routes had
            // filled are still in inPlace and have to be cleared.
            if (s == 1500)
            {
                build (fast, false);
                build (fresh, false);
            }
            for (auto* rig : { &fast, &fresh })
            {
                rig->set (ModSource::macro1, 0.7f);
                rig->set (ModSource::velocity, s < 2200 ? 0.9f : 0.4f);
                rig->set (ModSource::lfo1, (float) std::sin (0.01 * s));
                rig->set (ModSource::env2, std::min (1.0f, (float) s / 300.0f));
                rig->set (ModSource::macro2, s >= 400 && s < 410 ? notANumber : 0.25f);
                rig->set (ModSource::macro3, 0.6f);
            }
            if (global)
                EXPECT_EQ (fast.matrix.evaluateInPlace (fast.sources, inPlace), s == 0 || s == 1500) << s; // rewrote all after a compile
            else
                fast.matrix.evaluateVoiceInPlace (fast.sources, inPlace);
            fresh.compile(); // the same table: smoothing goes on
            const auto want = global ? fresh.global() : fresh.voice();
            for (int w = 0; w < ModulationValues::wordCount; ++w)
            {
                // Compared as bytes, because NaN is unequal to itself and 0 equals -0, so == would
                // reject good samples and miss a changed sign.
                const float a = inPlace.getWord (w), b = want.getWord (w);
                ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << "sample " << s << " word " << w << ": " << a << " vs " << b;
            }
            if (global && s == 1499)
            {
                // Makes sure the word held something just before its route was dropped; otherwise
                // the zero expected at the end would prove nothing.
                ASSERT_NE (inPlace.fxParam[1][1], 0.0f);
            }
        }
        EXPECT_EQ (inPlace.lfoPhase[0], 0.0f);
        EXPECT_EQ (inPlace.fxParam[1][1], 0.0f);
        EXPECT_NE (inPlace.filter1Cutoff, 0.0f);
        // Both routes to this FX target are still in the table, so the global run fills the word,
        // while the voice run must have left it at zero.
        EXPECT_EQ (inPlace.fxInputDb[8] != 0.0f, global);
    }
}
