/*
 * Sets parameters on a real processor, converts them into an engine settings record and compares
 * single fields with worked numbers. A plain value is normalised to 0 to 1, stored in the
 * processor, read back by fillEngineSettings and fillFinishSettings into a new record, and then
 * checked. The FM and scene snapshots outlive a single fill, so a later fill in the same test can
 * fall back on what an earlier one saw. Parameters also stay set until the test ends, so the order
 * of statements matters. Two tests call the processor's own fillEngineSettings instead, to reach
 * values it holds in atomics outside the parameter set.
 */
#include "engine/EngineSettingsFill.h"
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// The processor provides the real parameter set; each test sets some values and fills a record.
class EngineSettingsFill : public ::testing::Test
{
protected:
    // Google Test builds a new fixture for each TEST_F, so values set in one test do not reach the
    // next, while within a test they add up.
    OrvelAudioProcessor processor;

    // Takes the value in the parameter's own units, such as dB, ms or a choice index. The function
    // returns void because ASSERT_NE needs that; on an unknown id it leaves this helper, not the
    // calling test, and the printed id shows which name failed.
    void set (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // setValueNotifyingHost expects a normalised value, hence the conversion. The round trip
        // through 0 to 1 can cost a few float digits, which is why some expectations allow a
        // tolerance.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Starts from a default record on every call, so a field the fill does not write shows the
    // record's default and not a value left by an earlier call. What does carry over comes from
    // the parameters and the two snapshots.
    orvel::EngineSettings fill (const orvel::EngineSettingsFillContext& context = {})
    {
        orvel::EngineSettings settings;
        orvel::fillEngineSettings (settings, processor.parameterPointers, context, fmSnapshot, sceneSnapshot);
        // The finish stage has a fill function of its own; without this call, settings.finish
        // would not follow its parameters here.
        orvel::fillFinishSettings (settings.finish, processor.parameterPointers);
        return settings;
    }

    // Kept as members rather than locals of fill: while a parameter batch is open, the FM and
    // scene values come from what the previous fill left here.
    orvel::FmSnapshot fmSnapshot;
    orvel::SceneSnapshot sceneSnapshot;
};

// Table test with one row per kind of conversion. Rows are independent, so a new one can go
// anywhere without upsetting its neighbours.
TEST_F (EngineSettingsFill, ConvertsEachKindOfField)
{
    struct Case
    {
        // Plain values, applied in the order listed. Parameters not named here keep the values of
        // a newly built processor.
        std::vector<std::pair<const char*, float>> parameters;
        std::function<void (const orvel::EngineSettings&)> check;
        const char* what;
    };
    // A triplet lasts two thirds of the plain note. In quarter-note beats, 1/4 T is 1 * 2/3 =
    // 0.667 and 16/1 T is 64 * 2/3 = 42.67.
    const float twoThirds = 0.6666667f;
    const Case cases[] {
        { { { "oscillatorGain", -100.0f } }, [] (auto& s) { EXPECT_EQ (s.oscillatorGain, 0.0f); }, "-100 dB is silence" },
        { { { "oscillatorGain", 0.0f } }, [] (auto& s) { EXPECT_EQ (s.oscillatorGain, 1.0f); }, "0 dB is unity" },
        { { { "osc3Gain", -6.0f } }, [] (auto& s) { EXPECT_NEAR (s.osc3.gain, 0.5011872f, 1e-6f); }, "gain from dB" },
        { { { "osc2WavetablePosition", 25.0f }, { "osc2Pan", -50.0f }, { "osc2PhaseDegrees", 90.0f } },
          [] (auto& s) {
              // Percentages are divided by 100, keeping the sign for pan: 25 gives 0.25 and -50
              // gives -0.5. Phase is stored in turns, so 90 degrees is 90 / 360 = 0.25.
              EXPECT_FLOAT_EQ (s.osc2.wavetablePosition, 0.25f);
              EXPECT_FLOAT_EQ (s.osc2.pan, -0.5f);
              EXPECT_FLOAT_EQ (s.osc2.phase, 0.25f);
          },
          "percent, signed percent and turns" },
        { { { "unisonVoices", 5.0f }, { "coarseSemitones", -7.0f }, { "osc4WarpMode", 5.0f } },
          [] (auto& s) {
              EXPECT_EQ (s.unisonVoices, 5);
              EXPECT_EQ (s.coarseSemitones, -7);
              EXPECT_EQ (s.osc4.warpMode, 5);
          },
          "integers and choices" },
        { { { "noiseType", 2.0f }, { "noiseExtension", 3.0f } }, [] (auto& s) { EXPECT_EQ (s.noiseType, 5); }, "noise texture wins" },
        { { { "noiseType", 2.0f }, { "noiseExtension", 0.0f } }, [] (auto& s) { EXPECT_EQ (s.noiseType, 2); }, "legacy noise colour" },
        { { { "noiseExtension", 12.0f } }, [] (auto& s) { EXPECT_EQ (s.noiseType, 14); }, "last texture" },
        { { { "subOctave", 1.0f } }, [] (auto& s) { EXPECT_EQ (s.subOctave, -2); }, "sub two octaves down" },
        { { { "lfo2Wave", 0.0f }, { "lfo2WaveExtension", 2.0f } }, [] (auto& s) { EXPECT_EQ (s.lfos[1].shape, 5); }, "sample and hold" },
        { { { "lfo3WaveExtension", 1.0f } }, [] (auto& s) { EXPECT_EQ (s.lfos[2].shape, 4); }, "saw down" },
        { { { "lfo1SyncDivision", 12.0f } }, [] (auto& s) { EXPECT_FLOAT_EQ (s.lfos[0].syncBeats, 1.0f); }, "1/4" },
        { { { "lfo1SyncDivision", 13.0f } }, [] (auto& s) { EXPECT_FLOAT_EQ (s.lfos[0].syncBeats, 1.5f); }, "1/4 D" },
        { { { "lfo1SyncDivision", 14.0f } }, [=] (auto& s) { EXPECT_FLOAT_EQ (s.lfos[0].syncBeats, twoThirds); }, "1/4 T" },
        { { { "lfo1SyncDivision", 32.0f } }, [=] (auto& s) { EXPECT_FLOAT_EQ (s.lfos[0].syncBeats, 64.0f * twoThirds); }, "16/1 T" },
        { { { "lfo4RateHz", 3.0f }, { "lfo4RateHz2", 33.0f }, { "lfo4UseRateHz2", 1.0f } },
          [] (auto& s) { EXPECT_NEAR (s.lfos[3].rateHz, 33.0f, 1e-3f); }, "extended LFO rate" },
        { { { "lfo1Retrigger", 0.0f }, { "lfo1TransportRetrigger", 1.0f } },
          [] (auto& s) {
              // Two switches fold into one mode: note retrigger off with transport retrigger on
              // gives mode 2, and the separate note flag has to stay false.
              EXPECT_EQ (s.lfos[0].retriggerMode, 2);
              EXPECT_FALSE (s.lfos[0].retriggerOnNote);
          },
          "transport retrigger" },
        { { { "lfo2Scope", 0.0f }, { "lfo2Polarity", 1.0f }, { "lfo2DelayMs", 250.0f } },
          [] (auto& s) {
              // The second LFO sits at index 1, since parameter names count from 1 and the arrays
              // from 0. The delay goes from milliseconds to seconds, 250 / 1000 = 0.25.
              EXPECT_EQ (s.lfos[1].scope, 0);
              EXPECT_TRUE (s.lfos[1].unipolar);
              EXPECT_FLOAT_EQ (s.lfos[1].delaySeconds, 0.25f);
          },
          "LFO scope, polarity and delay" },
        { { { "mseg1PointCount", 0.0f }, { "mseg1LoopStart", 20.0f }, { "mseg1LoopEnd", 30.0f }, { "mseg1SustainPoint", 9.0f } },
          [] (auto& s) {
              // Parameter value 0 stands for two points, so the last point has index 1. A loop end
              // of 30 is cut to 1, a loop start of 20 to 0 so that it stays before the end, and
              // the sustain point of 9 to 0.
              EXPECT_EQ (s.msegs[0].pointCount, 2);
              EXPECT_EQ (s.msegs[0].loopStart, 0);
              EXPECT_EQ (s.msegs[0].loopEnd, 1);
              EXPECT_EQ (s.msegs[0].sustainPoint, 0);
          },
          "two-point MSEG limits its markers" },
        { { { "mseg2LoopStart", 5.0f }, { "mseg2LoopEnd", 2.0f } },
          [] (auto& s) {
              // The start is kept and the end moves: 2 lies before 5, so the end becomes 5 + 1 = 6
              // and the loop never has zero length.
              EXPECT_EQ (s.msegs[1].loopStart, 5);
              EXPECT_EQ (s.msegs[1].loopEnd, 6);
          },
          "loop end after loop start" },
        { { { "mseg1EnvelopeMode", 1.0f }, { "mseg1Scope", 0.0f } }, [] (auto& s) { EXPECT_EQ (s.msegs[0].mode, 0); }, "global envelope MSEG" },
        { { { "mseg1EnvelopeMode", 1.0f }, { "mseg1Scope", 1.0f } }, [] (auto& s) { EXPECT_EQ (s.msegs[0].mode, 2); }, "poly envelope MSEG" },
        { { { "mseg1SyncRate", 4.0f }, { "mseg1SyncExtension", 2.0f } }, [] (auto& s) { EXPECT_EQ (s.msegs[0].syncRate, 10); }, "16 bars" },
        { { { "mseg1SyncRate", 4.0f } }, [] (auto& s) { EXPECT_EQ (s.msegs[0].syncRate, 4); }, "legacy sync rate" },
        { { { "mseg2DurationMs", 500.0f }, { "mseg2DurationMs2", 45000.0f }, { "mseg2UseDurationMs2", 1.0f } },
          [] (auto& s) { EXPECT_NEAR (s.msegs[1].durationSeconds, 45.0f, 1e-3f); }, "extended MSEG duration" },
        { { { "mseg1Point2", -40.0f }, { "mseg1Time2", 10.0f }, { "mseg1Curve3", 50.0f }, { "mseg1SegmentType3", 2.0f } },
          [] (auto& s) {
              // Point 2 is index 1 and curve 3 is index 2. Levels and curves are signed
              // percentages, times plain ones, while the segment type passes through as an
              // integer.
              EXPECT_FLOAT_EQ (s.msegs[0].pointValues[1], -0.4f);
              EXPECT_FLOAT_EQ (s.msegs[0].pointTimes[1], 0.1f);
              EXPECT_FLOAT_EQ (s.msegs[0].curves[2], 0.5f);
              EXPECT_EQ (s.msegs[0].segmentTypes[2], 2);
          },
          "MSEG shape" },
        { { { "ampEnvRetrigger", 1.0f }, { "ampEnvLoop", 1.0f }, { "attackMs", 20.0f }, { "ampEnvDecayCurve", -30.0f } },
          [] (auto& s) {
              // The sense is inverted: parameter value 1 means that a retrigger does not start
              // from zero.
              EXPECT_FALSE (s.ampEnvelope.retriggerFromZero);
              EXPECT_TRUE (s.ampEnvelope.loop);
              EXPECT_FLOAT_EQ (s.ampEnvelope.attackSeconds, 0.02f);
              EXPECT_FLOAT_EQ (s.ampEnvelope.decayCurve, -0.3f);
          },
          "amplitude envelope" },
        { { { "env4Velocity", 40.0f }, { "env3HoldMs", 100.0f } },
          [] (auto& s) {
              // The array begins with envelope 2, because the amplitude envelope has its own
              // record. Envelope 4 is therefore index 2 and envelope 3 is index 1.
              EXPECT_FLOAT_EQ (s.envelopes[2].velocity, 0.4f);
              EXPECT_FLOAT_EQ (s.envelopes[1].holdSeconds, 0.1f);
          },
          "envelopes 2-4" },
        { { { "filterSplitMode", 1.0f }, { "filterRouting", 2.0f } }, [] (auto& s) { EXPECT_EQ (s.filterRouting, 3); }, "split routing" },
        { { { "filterKeyTracking", 100.0f }, { "filterDriveDb", 6.0f } },
          [] (auto& s) {
              EXPECT_FLOAT_EQ (s.filter1.keyTracking, 1.0f);
              // Drive is stored as a linear gain: 10^(6 / 20) = 1.99526.
              EXPECT_NEAR (s.filter1.drive, 1.9952623f, 1e-5f);
          },
          "filter key tracking and drive" },
        { { { "midiInputMode", 3.0f }, { "midiInputChannel", 15.0f }, { "mpeMemberChannels", 6.0f } },
          [] (auto& s) {
              // Mode 3 switches MPE on. The channel and the member count both come out one above
              // the parameter value, 15 to 16 and 6 to 7.
              EXPECT_TRUE (s.mpeEnabled);
              EXPECT_EQ (s.midiInputChannel, 16);
              EXPECT_EQ (s.mpeMemberChannels, 7);
          },
          "MIDI input" },
        { { { "fixedVelocityEnabled", 1.0f }, { "fixedVelocityLevel", 64.0f } },
          [] (auto& s) {
              EXPECT_TRUE (s.fixedVelocityEnabled);
              EXPECT_EQ (s.fixedVelocityLevel, 64);
          },
          "fixed velocity" },
        { { { "arpGate", 5.0f }, { "seq5Gate", 5.0f }, { "arpSwing", 75.0f }, { "seq3Ratchet", 3.0f }, { "chordInterval2", -5.0f } },
          [] (auto& s) {
              // A gate of 5 percent must survive as 0.05 for the arpeggiator as well as for a
              // sequencer step. Ratchet and chord intervals stay whole numbers, the interval with
              // its sign.
              EXPECT_FLOAT_EQ (s.arpeggiator.arpGate, 0.05f);
              EXPECT_FLOAT_EQ (s.arpeggiator.steps[4].gate, 0.05f);
              EXPECT_FLOAT_EQ (s.arpeggiator.arpSwing, 0.75f);
              EXPECT_EQ (s.arpeggiator.steps[2].ratchet, 3);
              EXPECT_EQ (s.arpeggiator.chordIntervals[1], -5);
          },
          "arpeggiator, sequencer and chord" },
        { { { "fm4Op2Level", 50.0f }, { "fm4Op2Attack", 20.0f }, { "fm4Algorithm", 3.0f } },
          [] (auto& s) {
              EXPECT_FLOAT_EQ (s.fm.operators[1].level, 0.5f);
              EXPECT_FLOAT_EQ (s.fm.operators[1].attackSeconds, 0.02f);
              EXPECT_EQ (s.fm.algorithm, 3);
          },
          "shared FM bank" },
        { { { "finishEnabled", 1.0f }, { "finishWidth", 150.0f }, { "finishMix", 40.0f }, { "finishGainMatch", 0.0f } },
          [] (auto& s) {
              EXPECT_TRUE (s.finish.enabled);
              EXPECT_FLOAT_EQ (s.finish.width, 1.5f);
              EXPECT_FLOAT_EQ (s.finish.mix, 0.4f);
              EXPECT_FALSE (s.finish.gainMatch);
          },
          "finish stage" },
    };

    for (const auto& c : cases)
    {
        // A processor per row keeps one row's parameters out of the next; with the fixture's
        // processor, a row that relies on defaults would depend on the rows above it.
        OrvelAudioProcessor fresh;
        for (const auto& [id, value] : c.parameters)
        {
            auto* parameter = fresh.parameterState.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        orvel::EngineSettings settings;
        // New snapshots per row as well, so no FM or scene values pass from one row to another.
        orvel::FmSnapshot fm;
        orvel::SceneSnapshot scene;
        orvel::fillEngineSettings (settings, fresh.parameterPointers, {}, fm, scene);
        orvel::fillFinishSettings (settings.finish, fresh.parameterPointers);
        // Adds the row's description to failures reported by the check below, whose lambda does
        // not know which row it belongs to.
        SCOPED_TRACE (c.what);
        c.check (settings);
    }
}

TEST_F (EngineSettingsFill, DefaultParametersGiveTheRecordDefaults)
{
    // A record filled from untouched parameters matches a default record where
    // the layout's defaults and the record's defaults agree.
    for (const char* id : { "fxRackMode", "vectorAmount", "filterRouting", "masterGain", "subFilterRoute", "noiseFilterRoute",
                            "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" })
    {
        // getDefaultValue is already normalised, so it goes back in without convertTo0to1. These
        // ids are then tested at their layout default, whatever value the processor started with.
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
    // Every effect type's block, as if an effect of each type ran in every slot.
    orvel::EngineSettingsFillContext everyType;
    // One mask per slot with one bit per effect type. Blocks of types not in use keep the record's
    // defaults, so without these bits the slot comparisons with d would pass without reading a
    // parameter.
    everyType.fxTypesInUse.fill (~0u);
    const auto s = fill (everyType);
    // Gives the expected value where layout and record agree. Written-out numbers below pin the
    // filled value itself.
    const orvel::EngineSettings d;
    EXPECT_EQ (s.polyphony, 16);
    EXPECT_EQ (s.qualityMode, 1);
    EXPECT_FLOAT_EQ (s.detuneCents, d.detuneCents);
    EXPECT_FLOAT_EQ (s.stereoSpread, d.stereoSpread);
    EXPECT_FLOAT_EQ (s.vectorX, 0.5f);
    EXPECT_FLOAT_EQ (s.vectorSculptAmount, 0.6f);
    EXPECT_FLOAT_EQ (s.nebulaSize, 80.0f);
    EXPECT_EQ (s.subFilterRoute, 2);
    EXPECT_EQ (s.filter2.mode, 3);
    EXPECT_FLOAT_EQ (s.filter1.cutoffHz, 18000.0f);
    EXPECT_EQ (s.filter1.driveStyle, 2);
    EXPECT_EQ (s.modMidiCcNumber, 2);
    EXPECT_FLOAT_EQ (s.lfos[1].startPhase, 0.25f);
    EXPECT_FLOAT_EQ (s.lfos[2].rateHz, 0.18f);
    EXPECT_EQ (s.lfos[3].shape, 1);
    EXPECT_FLOAT_EQ (s.envelopes[1].releaseSeconds, 1.0f);
    EXPECT_EQ (s.msegs[0].pointCount, 8);
    EXPECT_EQ (s.msegs[0].loopEnd, 7);
    EXPECT_EQ (s.msegs[0].sustainPoint, 4);
    EXPECT_FLOAT_EQ (s.msegs[0].pointValues[1], 1.0f);
    EXPECT_FLOAT_EQ (s.msegs[1].pointValues[5], -0.8f);
    EXPECT_NEAR (s.msegs[1].pointTimes[31], 1.0f, 1e-6f);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (s.fm.operators[(size_t) k].ratio, d.fm.operators[(size_t) k].ratio, 1e-5f);
    EXPECT_EQ (s.arpeggiator.seqLength, 16);
    EXPECT_EQ (s.arpeggiator.chordIntervals, d.arpeggiator.chordIntervals);
    EXPECT_FALSE (s.fx.slotsMode);
    EXPECT_FLOAT_EQ (s.fx.returnDb, -12.0f);
    EXPECT_FLOAT_EQ (s.fx.delay.syncLeftBeats, d.fx.delay.syncLeftBeats);
    // A dotted eighth in quarter-note beats: 0.5 * 1.5 = 0.75.
    EXPECT_EQ (s.fx.slots[3].delay.syncLeftBeats, 0.75f); // "1/8 D"
    EXPECT_EQ (s.fx.slots[3].distortion.mix, 1.0f);
    EXPECT_TRUE (s.fx.slots[3].reactor.enabled);
    // The tolerance grows with the parameter, since rounding in the 0 to 1 round trip scales with
    // its size: a default of 500 may be off by 0.01, one of 1 or less by 0.00002.
    for (size_t t = 0; t < 16; ++t)
        for (size_t i = 0; i < 16; ++i)
            EXPECT_NEAR (s.fx.slots[9].extended[t].params[i], d.fx.slots[9].extended[t].params[i],
                         2e-5f * std::max (1.0f, std::abs (d.fx.slots[9].extended[t].params[i]))) << t << " " << i;
    EXPECT_TRUE (s.finish.gainMatch);
    EXPECT_FLOAT_EQ (s.finish.width, 1.0f);
    // Runs on the filled and on the default record, so a change to either one's first scene tone
    // is noticed.
    for (const auto& p : { s.scene.sceneTone, d.scene.sceneTone })
        EXPECT_NEAR (p[0][0], 0.15f, 1e-6f);
    EXPECT_FLOAT_EQ (s.scene.sceneTone[1][1], 8000.0f);
    EXPECT_FLOAT_EQ (s.scene.sceneFx[3][3], 0.55f);
    EXPECT_EQ (s.scene.sceneCustomLanes[7].target, 43);
    EXPECT_FLOAT_EQ (s.scene.sceneAnchors[2][1].x, 1.0f);
}

// Model V2 at 0 leaves the older model and type in charge. Otherwise V2 picks the model, and the
// response is replaced where that model cannot provide it.
TEST_F (EngineSettingsFill, FilterModelAndResponseRule)
{
    // The inputs are floats because set takes floats. The field type is the older filter mode
    // parameter, not the resulting mode.
    struct Case { int filter; float model, modelV2, response, type; int expectedModel, expectedMode; bool slope24; };
    // V2 values map to engine models through a table, not an offset: 1, 2, 3, 4 and 5 give 0, 1,
    // 4, 5 and 3. Response 0 asks for the model's own choice, so Comb gives mode 7 and Formant
    // mode 6. Response 9 gives mode 3 for both Comb and Ladder.
    const Case cases[] {
        { 1, 2, 0, 4, 1, 2, 1, false },   // legacy: the older model and type decide
        { 1, 0, 5, 1, 0, 3, 7, true },    // Comb with LP gives Comb +
        { 1, 0, 5, 8, 0, 3, 8, true },    // Comb -
        { 1, 0, 5, 9, 0, 3, 3, true },    // Bypass is always possible
        { 1, 0, 5, 0, 2, 3, 7, true },    // the model's own response
        { 2, 0, 2, 2, 0, 1, 0, true },    // Ladder runs low-pass whatever is asked
        { 2, 0, 2, 9, 0, 1, 3, true },
        { 2, 0, 4, 0, 0, 5, 6, true },    // Formant: vowel morph
        { 1, 0, 3, 5, 0, 4, 0, true },    // State Variable has no peak
        { 1, 0, 1, 5, 0, 0, 5, true },    // Clean / Multi has
        { 1, 0, 1, 7, 0, 0, 0, true },    // but no comb
    };
    // The rows share one processor, which works because each sets all four parameters of the
    // filter it checks. A new input column needs its own set call here, or its value would leak
    // into later rows.
    for (const auto& c : cases)
    {
        const auto k = std::to_string (c.filter);
        // The first filter's type id carries no number, unlike its other ids, so it cannot be
        // built from k.
        set (c.filter == 1 ? "filterMode" : "filter2Mode", c.type);
        set (("filter" + k + "Model").c_str(), c.model);
        set (("filter" + k + "ModelV2").c_str(), c.modelV2);
        set (("filter" + k + "ResponseV2").c_str(), c.response);
        const auto s = fill();
        const auto& f = c.filter == 1 ? s.filter1 : s.filter2;
        SCOPED_TRACE (testing::Message() << "filter " << c.filter << " model2 " << c.modelV2 << " response " << c.response);
        EXPECT_EQ (f.model, c.expectedModel);
        EXPECT_EQ (f.mode, c.expectedMode);
        EXPECT_EQ (f.slope24, c.slope24);
        EXPECT_EQ (f.usesModel2, c.modelV2 != 0);
    }
}

TEST_F (EngineSettingsFill, RouteTargets)
{
    // The first argument that holds a usable target wins. 70 is accepted, while 90, 81 and NaN are
    // passed over. The third argument counts on from 44, so 2 gives 46, and the last is capped at
    // 44, so 60 gives 44.
    EXPECT_EQ (orvel::modRouteSynthTarget (70, 0, 0, 3), 70);
    EXPECT_EQ (orvel::modRouteSynthTarget (0, 0, 2, 0), 46);
    EXPECT_EQ (orvel::modRouteSynthTarget (90, 60, 0, 0), 60);
    EXPECT_EQ (orvel::modRouteSynthTarget (0, 0, 0, 0), 0);
    EXPECT_EQ (orvel::modRouteSynthTarget (std::nanf (""), 81, 0, 12), 12);
    EXPECT_EQ (orvel::modRouteSynthTarget (0, 0, 0, 60), 44);
    // The first two arguments are stored one higher than the target, leaving 0 for unset: 241
    // gives 240 and 26 gives 25. The third is used as it stands. An out-of-range 600 gives 0 and
    // does not fall through to the 5 or 3 behind it.
    EXPECT_EQ (orvel::modRouteFxTarget (241, 0, 0), 240);
    EXPECT_EQ (orvel::modRouteFxTarget (600, 5, 3), 0);
    EXPECT_EQ (orvel::modRouteFxTarget (0, 0, 7), 7);
    EXPECT_EQ (orvel::modRouteFxTarget (0, 26, 7), 25);

    set ("mod1Destination", 3);
    set ("mod1FxTargetWide", 5);
    set ("mod2Destination", 3);
    set ("mod2SynthTargetV2", 70);
    set ("mod3Source", 9);
    // Macro ranges are atomics on the processor, not parameters, and index 2 belongs to mod3. The
    // minimum of -2 has to come out limited to -1.
    processor.routeMacroRangeEnabled[2].store (true);
    processor.routeMacroRangeMinimum[2].store (-2.0f);
    processor.routeMacroRangeMaximum[2].store (0.5f);
    orvel::EngineSettings s;
    processor.fillEngineSettings (s, false);
    EXPECT_EQ (s.modRoutes[0].fxTarget, 4);
    EXPECT_EQ (s.modRoutes[0].destination, 0); // an FX target wins over a synth destination
    EXPECT_EQ (s.modRoutes[1].destination, 70);
    EXPECT_TRUE (s.modRoutes[2].macroRangeEnabled);
    EXPECT_FLOAT_EQ (s.modRoutes[2].macroRangeMin, -1.0f);
    EXPECT_FLOAT_EQ (s.modRoutes[2].macroRangeMax, 0.5f);
}

// Override 0 is a real quality level, so "no override" must be a different value; the first fill,
// with a default context, shows the parameter's 2 coming through.
TEST_F (EngineSettingsFill, QualityAndPolyphonyOverrides)
{
    set ("qualityMode", 2);
    set ("voiceLimit", 4);
    orvel::EngineSettingsFillContext context;
    EXPECT_EQ (fill (context).qualityMode, 2);
    context.engineQualityOverride = 0;
    EXPECT_EQ (fill (context).qualityMode, 0);
    context.offlineRender = true;
    context.renderQualityOverride = 1;
    EXPECT_EQ (fill (context).qualityMode, 1);
    // The render override is still 1 here but counts only for offline rendering, so the engine
    // override of 0 applies again.
    context.offlineRender = false;
    EXPECT_EQ (fill (context).qualityMode, 0);

    orvel::EngineSettings s;
    processor.fillEngineSettings (s, false);
    // voiceLimit is a choice index: entry 4 stands for 64 voices. The processor's override is a
    // plain voice count and replaces it.
    EXPECT_EQ (s.polyphony, 64);
    processor.polyphonyOverride.store (8);
    processor.fillEngineSettings (s, false);
    EXPECT_EQ (s.polyphony, 8);
}

TEST_F (EngineSettingsFill, SceneBankVectorAndLiveValues)
{
    set ("homeSceneBank", 1);
    set ("sceneCustomEnabled", 1);
    set ("sceneAnchor30X", 12);
    set ("sceneLayerDepth1", 40);
    set ("vectorAmount", 70);
    set ("vectorX", 20);
    auto s = fill();
    // The custom switch selects bank 3 in place of the home bank 1. The active anchors then come
    // from row 3, where sceneAnchor30X is row 3, anchor 0.
    EXPECT_EQ (s.scene.sceneBank, 3);
    EXPECT_FLOAT_EQ (s.scene.activeSceneAnchors[0].x, 0.12f);
    EXPECT_FLOAT_EQ (s.scene.sceneAmount, 0.7f);
    // Layer depth 3, the custom bank's, follows vectorAmount, while depth 1 has its own parameter.
    EXPECT_FLOAT_EQ (s.scene.sceneLayerDepth[3], 0.7f);
    EXPECT_FLOAT_EQ (s.scene.sceneLayerDepth[1], 0.4f);
    EXPECT_FLOAT_EQ (s.vectorX, 0.2f);
    EXPECT_FLOAT_EQ (s.scene.scenePosition[2].x, 0.2f); // linked XY: every bank at the vector position

    // Own XY per mode: the position of the active bank.
    set ("sceneOwnXY", 1);
    // Bank 3 is active, so this value has to reach vectorX, while bank 0 keeps its own position.
    set ("scenePosition3X", 80);
    set ("scenePosition0X", 10);
    s = fill();
    EXPECT_FLOAT_EQ (s.vectorX, 0.8f);
    EXPECT_FLOAT_EQ (s.scene.scenePosition[0].x, 0.1f);

    // A live hardware value newer than its flush wins over the parameter.
    std::array<std::atomic<uint64_t>, 15> live {}, flushed {};
    const float liveX = 0.33f;
    uint32_t bits;
    // Copies the float's bit pattern. A cast would turn 0.33 into the integer 0.
    std::memcpy (&bits, &liveX, sizeof (bits));
    // Each cell packs a change count in the upper 32 bits and the float's bits in the lower 32.
    // With three cells per row, row 3 X is cell 9. Its count of 7 against 0 in flushed marks the
    // value as not yet flushed.
    live[3 * 3 + 0].store ((uint64_t (7) << 32) | bits); // row 3 (custom bank), X
    orvel::EngineSettingsFillContext context;
    context.liveXY = { live.data(), flushed.data() };
    EXPECT_FLOAT_EQ (fill (context).vectorX, 0.33f);
    // Once both cells are equal, nothing is pending and the parameter's 0.8 counts again.
    flushed[9].store (live[9].load());
    EXPECT_FLOAT_EQ (fill (context).vectorX, 0.8f);
}

TEST_F (EngineSettingsFill, ParameterBatchKeepsOwnFmAndSceneFieldsConsistent)
{
    // Even means closed and odd means open, so 0, 1, 2 walks through one whole batch.
    std::atomic<uint64_t> generation { 0 };
    orvel::EngineSettingsFillContext context;
    context.batchGeneration = &generation;

    set ("osc2FmOwn", 1);
    set ("osc2Fm4Index", 60);
    set ("vectorX", 30);
    // This fill must come before the batch opens: it stores the values that the next fills fall
    // back on.
    auto before = fill (context);
    EXPECT_TRUE (before.oscillatorOwnFm[1]);
    EXPECT_FLOAT_EQ (before.oscillatorFm[1].index, 0.6f);

    // While a batch is open the block keeps the last consistent values.
    generation.store (1);
    set ("osc2Fm4Index", 10);
    set ("osc2FmOwn", 0);
    set ("vectorX", 90);
    set ("homeSceneBank", 2);
    // fill builds a new record, so the old values seen here can only have come from the snapshots.
    auto during = fill (context);
    EXPECT_TRUE (during.oscillatorOwnFm[1]);
    EXPECT_FLOAT_EQ (during.oscillatorFm[1].index, 0.6f);
    EXPECT_FLOAT_EQ (during.vectorX, 0.3f);
    EXPECT_EQ (during.scene.sceneBank, 0);
    // Fields outside the protected blocks follow the parameters.
    set ("detuneCents", 20);
    EXPECT_FLOAT_EQ (fill (context).detuneCents, 20.0f);

    generation.store (2);
    auto after = fill (context);
    EXPECT_FALSE (after.oscillatorOwnFm[1]);
    EXPECT_FLOAT_EQ (after.oscillatorFm[1].index, 0.1f);
    EXPECT_FLOAT_EQ (after.vectorX, 0.9f);
    EXPECT_EQ (after.scene.sceneBank, 2);
}

TEST_F (EngineSettingsFill, EffectsRack)
{
    set ("fxRackMode", 1);
    // Type codes are one above the engine's type: 15 becomes type 14, and 6 becomes 5.
    set ("fxSlot3TypeCode", 15); // Space Reverb
    set ("fxSlot3SpaceP7", 0);
    set ("fxSlot3ShimmerTails", 0);
    set ("fxSlot3ShimmerGate", 1);
    set ("fxSlot3Quality", 1);
    set ("fxSlot4ShimmerGate", 1);
    set ("fxSlot4TypeCode", 15); // Space Reverb
    set ("fxSlot5ReverbPreDelayDivision", 9);
    set ("fxSlot5ReverbPreDelaySync", 1);
    set ("fxSlot6FlangerStereoPhase", 90);
    set ("fxSlot6FlangerFeedback", 95);
    set ("fxSlot7InputDb", 24);
    set ("fxSlot8DelaySyncRightDivision", 9);
    set ("fxSlot9EchoP1", 500);
    set ("fxSlot5TypeCode", 6); // Reverb
    set ("fxSlot6TypeCode", 8); // Flanger
    set ("fxSlot8TypeCode", 5); // Delay
    set ("fxSlot9TypeCode", 16); // Character Delay
    // Slot 10 is a Reverb, so this Flanger value must stay unread until the slot's in-use mask
    // names the Flanger.
    set ("fxSlot10FlangerFeedback", 95);
    set ("fxSlot10ReverbSize", 12);
    set ("fxSlot10TypeCode", 6); // Reverb

    orvel::EngineSettingsFillContext context;
    context.blockTempoBpm = 97.0;
    // Out-of-range context values are limited: topology 7 becomes 2, and the branch of -3 below
    // becomes 0.
    context.fxRoutingTopology = 7;
    context.fxSlotBranches[4] = -3;
    context.fxSlotBranches[5] = 2;
    context.fxChainOrder = { 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
    // A hold state is the engine type times 2 plus the on bit, here 29. It overrides the
    // parameter's 0 set above.
    context.fxHoldStates[2] = 14 * 2 + 1; // a hold controller froze the Space Reverb of slot 3
    const auto s = fill (context);

    EXPECT_TRUE (s.fx.slotsMode);
    EXPECT_EQ (s.fx.routing, 2);
    EXPECT_EQ (s.fx.slotBranches[4], 0);
    EXPECT_EQ (s.fx.slotBranches[5], 2);
    EXPECT_EQ (s.fx.chainOrder[0], 15);
    // The extended blocks start at type 14, so Space Reverb is index 0 and Character Delay index
    // 1.
    const auto& space = s.fx.slots[2].extended[0];
    EXPECT_EQ (s.fx.slots[2].type, 14);
    EXPECT_EQ (space.params[6], 1.0f); // FREEZE already heard in this block
    EXPECT_TRUE (space.shimmerGate);
    EXPECT_FALSE (space.shimmerTails);
    EXPECT_TRUE (space.highQuality);
    // One quality switch per slot reaches both the distortion and the extended block.
    EXPECT_TRUE (s.fx.slots[2].distortion.highQuality);
    EXPECT_DOUBLE_EQ (space.tempoBpm, 97.0);
    // Shimmer switches only reach the Space Reverb block.
    for (size_t t = 1; t < 16; ++t)
    {
        EXPECT_FALSE (s.fx.slots[2].extended[t].shimmerGate);
        EXPECT_TRUE (s.fx.slots[2].extended[t].shimmerTails);
    }
    // Passes when the gate is on, as set for slot 4.
    EXPECT_FALSE (s.fx.slots[3].extended[0].shimmerGate == false);
    // Division 9 is 0.25 beats for the reverb pre-delay but 0.5 for the delay below, so the two
    // lists are not interchangeable.
    EXPECT_FLOAT_EQ (s.fx.slots[4].reverb.preDelayBeats, 0.25f);
    EXPECT_TRUE (s.fx.slots[4].reverb.preDelaySync);
    // Stereo phase is a share of 180 degrees: 90 / 180 = 0.5, unlike the oscillator phase, which
    // is in turns.
    EXPECT_FLOAT_EQ (s.fx.slots[5].flanger.stereoPhase, 0.5f);
    EXPECT_FLOAT_EQ (s.fx.slots[5].flanger.feedback, 0.95f);
    EXPECT_FLOAT_EQ (s.fx.slots[6].inputDb, 24.0f);
    EXPECT_FLOAT_EQ (s.fx.slots[7].delay.syncRightBeats, 0.5f);
    EXPECT_DOUBLE_EQ (s.fx.slots[7].delay.tempoBpm, 97.0);
    EXPECT_NEAR (s.fx.slots[8].extended[1].params[0], 500.0f, 1e-3f);
    EXPECT_DOUBLE_EQ (s.fx.delay.tempoBpm, 97.0);
    EXPECT_EQ (s.fx.slots[4].type, 5);
    EXPECT_EQ (s.fx.slots[8].type, 15);

    // A type that no effect in the slot plays keeps the record's block; a type
    // an effect still runs (fading out, ringing out) follows its parameters.
    const orvel::EngineSettings d;
    EXPECT_FLOAT_EQ (s.fx.slots[9].reverb.size, 0.12f);
    EXPECT_FLOAT_EQ (s.fx.slots[9].flanger.feedback, d.fx.slots[9].flanger.feedback);
    EXPECT_FLOAT_EQ (s.fx.slots[9].extended[1].params[0], d.fx.slots[9].extended[1].params[0]);
    // Bits count engine types, so bit 7 is code 8 and bit 15 is code 16. The slot's own Reverb is
    // filled without being named, and the Chorus, in neither place, keeps its defaults.
    context.fxTypesInUse[9] = 1u << 7 | 1u << 15; // Flanger, Character Delay
    const auto running = fill (context);
    EXPECT_FLOAT_EQ (running.fx.slots[9].flanger.feedback, 0.95f);
    EXPECT_FLOAT_EQ (running.fx.slots[9].reverb.size, 0.12f);
    EXPECT_DOUBLE_EQ (running.fx.slots[9].extended[1].tempoBpm, 97.0);
    EXPECT_FLOAT_EQ (running.fx.slots[9].chorus.rateHz, d.fx.slots[9].chorus.rateHz);

    // A hold state for another type leaves the parameters alone.
    context.fxHoldStates[2] = 21 * 2 + 1;
    // The state now names type 21 while the slot plays type 14, so the parameter's 0 is heard.
    EXPECT_EQ (fill (context).fx.slots[2].extended[0].params[6], 0.0f);
}
} // namespace
