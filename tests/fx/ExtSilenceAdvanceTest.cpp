#include "fx/ExtendedFx.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// An extended effect resting on silence may skip a block of it at once: the
// frame must then stand where the same block played sample by sample leaves
// it, and what follows must sound the same to the bit.
namespace
{
using orvel::ExtendedFxSettings;
using orvel::fx::ExtendedFx;
using orvel::fx::ExtendedFxState;
namespace fx = orvel::fx;

constexpr double rate = 16384.0;
using Modulation = std::array<float, 16>;

template <typename T>
bool sameBits (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

struct Case
{
    std::string name;
    int32_t type;
    std::function<void (ExtendedFxSettings&)> change;
    Modulation modulation {}; // held through the silence
};

// Both frames have heard the same; `frame` plays the block sample by sample.
void expectSameState (const ExtendedFx& played, const ExtendedFx& skipped)
{
    const auto& a = played.getState();
    const auto& b = skipped.getState();
    EXPECT_TRUE (sameBits (a.params, b.params));
    EXPECT_TRUE (sameBits (a.levelFollower, b.levelFollower)) << a.levelFollower << " " << b.levelFollower;
    EXPECT_TRUE (sameBits (a.quickFollower, b.quickFollower));
    EXPECT_TRUE (sameBits (a.lfoPhaseA, b.lfoPhaseA)) << a.lfoPhaseA << " " << b.lfoPhaseA;
    EXPECT_TRUE (sameBits (a.lfoPhaseB, b.lfoPhaseB)) << a.lfoPhaseB << " " << b.lfoPhaseB;
    EXPECT_EQ (a.randomState, b.randomState);
    EXPECT_TRUE (sameBits (a.detector.pitchRing, b.detector.pitchRing));
    EXPECT_EQ (a.pitchRingPosition, b.pitchRingPosition);
    EXPECT_EQ (a.pitchRingCount, b.pitchRingCount);
    EXPECT_TRUE (sameBits (a.detectedNote, b.detectedNote));
    EXPECT_TRUE (sameBits (a.crackle, b.crackle));
    EXPECT_TRUE (sameBits (a.detector.heldSample, b.detector.heldSample));
    EXPECT_EQ (a.lookahead.head, b.lookahead.head);
    EXPECT_EQ (a.lookahead.tail, b.lookahead.tail);
    EXPECT_EQ (a.lookahead.peaks, b.lookahead.peaks);
    EXPECT_EQ (a.lookahead.stamps, b.lookahead.stamps);
    EXPECT_TRUE (sameBits (a.lookahead.historyLeft, b.lookahead.historyLeft));
    EXPECT_TRUE (sameBits (a.lookahead.historyRight, b.lookahead.historyRight));
    EXPECT_TRUE (sameBits (a.pitchVoicePhases, b.pitchVoicePhases));
    EXPECT_TRUE (sameBits (a.detector.envelope, b.detector.envelope)) << a.detector.envelope[0] << " " << b.detector.envelope[0];
    EXPECT_TRUE (sameBits (a.gainReductionDb, b.gainReductionDb));
    EXPECT_EQ (a.sampleCounter, b.sampleCounter);
    EXPECT_EQ (a.historyWriteIndex, b.historyWriteIndex);
    EXPECT_EQ (a.historyFillCount, b.historyFillCount);
    EXPECT_EQ (a.historyZeroRun, b.historyZeroRun);
    for (size_t j = 0; j < a.tankLines.size(); ++j)
    {
        EXPECT_EQ (a.tankLines[j].writeIndex, b.tankLines[j].writeIndex) << "line " << j;
        EXPECT_EQ (a.tankLines[j].fillCount, b.tankLines[j].fillCount) << "line " << j;
        EXPECT_EQ (a.tankLines[j].zeroRun, b.tankLines[j].zeroRun) << "line " << j;
        EXPECT_TRUE (sameBits (a.tankLines[j].damping, b.tankLines[j].damping)) << "line " << j;
        EXPECT_EQ (a.tankLines[j].buffer, b.tankLines[j].buffer) << "line " << j;
    }
    EXPECT_EQ (a.history[0], b.history[0]);
    EXPECT_EQ (a.history[1], b.history[1]);
    for (size_t g = 0; g < a.grains.size(); ++g)
    {
        EXPECT_TRUE (sameBits (a.grains[g].delay, b.grains[g].delay)) << "grain " << g;
        EXPECT_EQ (a.grains[g].age, b.grains[g].age) << "grain " << g;
        EXPECT_EQ (a.grains[g].length, b.grains[g].length) << "grain " << g;
        EXPECT_TRUE (sameBits (a.grains[g].pan, b.grains[g].pan)) << "grain " << g;
        EXPECT_EQ (a.grains[g].active, b.grains[g].active) << "grain " << g;
    }
    EXPECT_EQ (a.grainCountdown, b.grainCountdown);
    EXPECT_EQ (a.sliceLength, b.sliceLength);
    EXPECT_EQ (a.slicePosition, b.slicePosition);
    EXPECT_TRUE (sameBits (a.grainClock, b.grainClock)) << a.grainClock << " " << b.grainClock;
    EXPECT_EQ (a.spectralPosition, b.spectralPosition);
    for (size_t c = 0; c < a.spectralFrames.size(); ++c)
    {
        const auto& x = a.spectralFrames[c];
        const auto& y = b.spectralFrames[c];
        SCOPED_TRACE ("spectral channel " + std::to_string (c));
        for (const auto member : { &orvel::fx::SpectralFrame::inputRing, &orvel::fx::SpectralFrame::outputRing,
                                   &orvel::fx::SpectralFrame::heldMagnitude, &orvel::fx::SpectralFrame::previousPhase,
                                   &orvel::fx::SpectralFrame::synthesisPhase, &orvel::fx::SpectralFrame::phaseAdvance,
                                   &orvel::fx::SpectralFrame::heldSmoothed })
            EXPECT_TRUE ((x.*member).size() == (y.*member).size()
                         && ((x.*member).empty()
                             || std::memcmp ((x.*member).data(), (y.*member).data(), (x.*member).size() * sizeof (float)) == 0));
        EXPECT_EQ (x.frozen, y.frozen);
        EXPECT_EQ (x.quietFrames, y.quietFrames);
    }

    // The shimmer, an engine of its own.
    const auto& p = played.getShimmer();
    const auto& q = skipped.getShimmer();
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_TRUE (sameBits (p.getParameter (k), q.getParameter (k))) << "parameter " << k;
    for (int32_t k = 0; k < orvel::fx::Shimmer::lineCount; ++k)
    {
        EXPECT_TRUE (sameBits (p.getNetworkDelay (k), q.getNetworkDelay (k))) << "line " << k;
        EXPECT_TRUE (sameBits (p.getNetworkGain (k), q.getNetworkGain (k))) << "line " << k;
    }
    EXPECT_TRUE (sameBits (p.getGateGain(), q.getGateGain())) << p.getGateGain() << " " << q.getGateGain();
    EXPECT_TRUE (sameBits (p.getFeedbackPeakHold(), q.getFeedbackPeakHold()));
    EXPECT_TRUE (sameBits (p.getOutputGain(), q.getOutputGain()));
    EXPECT_TRUE (sameBits (p.getCascadeAmount(), q.getCascadeAmount()));
    EXPECT_TRUE (sameBits (p.getHeldInput (0), q.getHeldInput (0)) && sameBits (p.getHeldInput (1), q.getHeldInput (1)));
    EXPECT_EQ (p.isFeedbackActive(), q.isFeedbackActive());
    for (const auto shifter : { &orvel::fx::Shimmer::getInputShifter, &orvel::fx::Shimmer::getFeedbackShifter })
    {
        EXPECT_EQ ((p.*shifter)().getFillCount(), (q.*shifter)().getFillCount());
        EXPECT_TRUE (sameBits ((p.*shifter)().getPitchRatio(), (q.*shifter)().getPitchRatio()));
    }
}

TEST (ExtendedFxSilence, AdvancingARestingFrameMatchesProcessingEverySample)
{
    // As a host runs the audio thread: filters ring down to exact zeros.
    const juce::ScopedNoDenormals flushed;
    Modulation steady {};
    steady[0] = 0.05f; // a rate or a frequency: Hz parameters move in octaves
    steady[2] = -0.1f;
    Modulation eqModulation {};
    eqModulation[0] = 0.05f; // band 1 in octaves
    eqModulation[5] = 0.02f; // band 2's Q
    const std::vector<Case> cases {
        { "Chorus Ensemble, sine, feedback", fx::chorusEnsembleType,
          [] (ExtendedFxSettings& s) { s.params[0] = 2.1f; s.params[3] = 50.0f; }, steady },
        { "Chorus Ensemble, Dimension, triangle", fx::chorusEnsembleType,
          [] (ExtendedFxSettings& s) { s.mode = 4; s.params[6] = 1.0f; } },
        { "Phaser, 12 stages, feedback, tempo sync", fx::phaserExtendedType,
          [] (ExtendedFxSettings& s) { s.mode = 3; s.params[3] = 85.0f; s.hostSync = true; s.division = 5; }, steady },
        { "Flanger, through zero, feedback", fx::flangerExtendedType,
          [] (ExtendedFxSettings& s) { s.mode = 1; s.params[3] = 90.0f; }, steady },
        { "Flanger, negative, high quality", fx::flangerExtendedType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.highQuality = true; } },
        { "Parametric EQ, a band off", fx::parametricEqType,
          [] (ExtendedFxSettings& s) { s.params[1] = 9.0f; s.params[4] = -6.0f; s.params[13] = 0.0f; }, eqModulation },
        { "Compressor, peak, long release", fx::compressorExtendedType,
          [] (ExtendedFxSettings& s) { s.params[0] = -30.0f; s.params[3] = 900.0f; }, steady },
        { "Compressor, RMS, auto release", fx::compressorExtendedType,
          [] (ExtendedFxSettings& s) { s.mode = 3; s.params[0] = -30.0f; s.params[3] = 15.0f; } },
        { "Dynamics, gate", fx::dynamicsToolsType, [] (ExtendedFxSettings& s) { s.mode = 0; }, steady },
        { "Dynamics, multiband, long release", fx::dynamicsToolsType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.params[3] = 800.0f; } },
        { "Dynamics, transient shaper", fx::dynamicsToolsType, [] (ExtendedFxSettings& s) { s.mode = 4; } },
        { "Stereo tools, doubler", fx::stereoToolsType, [] (ExtendedFxSettings& s) { s.mode = 2; s.params[4] = 15.0f; }, steady },
        { "Stereo tools, Haas, rotated", fx::stereoToolsType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[5] = 30.0f; } },
        { "Stereo tools, mono bass", fx::stereoToolsType, [] (ExtendedFxSettings& s) { s.mode = 3; }, steady },
        { "Character delay, tape, feedback", fx::characterDelayType,
          [] (ExtendedFxSettings& s) { s.mode = 0; s.params[0] = 120.0f; s.params[1] = 60.0f; }, steady },
        { "Character delay, BBD, synced", fx::characterDelayType,
          [] (ExtendedFxSettings& s) { s.mode = 1; s.hostSync = true; s.division = 3; } },
        { "Character delay, reverse", fx::characterDelayType, [] (ExtendedFxSettings& s) { s.mode = 2; } },
        { "Character delay, filter pong", fx::characterDelayType, [] (ExtendedFxSettings& s) { s.mode = 7; }, steady },
        { "Motion, harmonic tremolo", fx::motionRingType, [] (ExtendedFxSettings& s) { s.mode = 1; }, steady },
        { "Motion, rotary", fx::motionRingType, [] (ExtendedFxSettings& s) { s.mode = 4; s.params[6] = 60.0f; } },
        { "Motion, auto wah", fx::motionRingType, [] (ExtendedFxSettings& s) { s.mode = 5; }, steady },
        { "Parametric EQ, broad bands: their tails would hang a hair from 0", fx::parametricEqType,
          [] (ExtendedFxSettings& s) { s.params[0] = 40.0f; s.params[1] = 9.0f; s.params[2] = 0.2f; s.params[4] = -18.0f; s.params[5] = 0.3f; } },
        { "Motion, vibrato", fx::motionRingType, [] (ExtendedFxSettings& s) { s.mode = 3; } },
        { "Motion, frequency shifter down", fx::motionRingType,
          [] (ExtendedFxSettings& s) { s.mode = 7; s.params[2] = 300.0f; s.params[6] = 10.0f; }, steady },
        { "Fuzz, sag, biased", fx::fuzzDriveType, [] (ExtendedFxSettings& s) { s.params[2] = 60.0f; s.params[3] = 100.0f; }, steady },
        { "Fuzz, rectifier, high quality", fx::fuzzDriveType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.highQuality = true; s.params[2] = -40.0f; } },
        { "Fuzz, multiband, high quality", fx::fuzzDriveType,
          [] (ExtendedFxSettings& s) { s.mode = 3; s.highQuality = true; s.params[4] = 9.0f; }, steady },
        { "Lo-Fi, bitcrusher, slow renewals", fx::loFiType,
          [] (ExtendedFxSettings& s) { s.mode = 0; s.params[0] = 3.0f; s.params[1] = 1000.0f; s.params[3] = 0.0f; }, steady },
        { "Lo-Fi, sample reducer", fx::loFiType,
          [] (ExtendedFxSettings& s) { s.mode = 1; s.params[1] = 7000.0f; s.params[3] = 0.0f; } },
        { "Lo-Fi, vinyl without crackle", fx::loFiType,
          [] (ExtendedFxSettings& s) { s.mode = 3; s.params[3] = 0.0f; s.params[4] = 0.0f; } },
        { "Lo-Fi, VHS", fx::loFiType, [] (ExtendedFxSettings& s) { s.mode = 4; s.params[3] = 0.0f; s.params[6] = 80.0f; } },
        { "Pitch shift, high quality", fx::pitchHarmonyType,
          [] (ExtendedFxSettings& s) { s.mode = 0; s.params[0] = 7.0f; s.highQuality = true; }, steady },
        { "Pitch, diatonic harmony, tracking", fx::pitchHarmonyType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.params[0] = 2.0f; s.params[1] = 3.0f; } },
        { "Pitch, octaver", fx::pitchHarmonyType, [] (ExtendedFxSettings& s) { s.mode = 3; s.params[1] = 4.0f; }, steady },
        { "Pitch, doubler", fx::pitchHarmonyType, [] (ExtendedFxSettings& s) { s.mode = 5; s.params[2] = 30.0f; } },
        { "Pitch, crystal echo", fx::pitchHarmonyType,
          [] (ExtendedFxSettings& s) { s.mode = 6; s.params[1] = 2.0f; s.params[6] = 80.0f; }, steady },
        { "Space, room, early reflections", fx::spaceReverbType,
          [] (ExtendedFxSettings& s) { s.mode = 0; s.params[0] = 0.6f; }, steady },
        { "Space, hall, modulated lines", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[0] = 1.0f; } },
        { "Space, plate, 16 stages", fx::spaceReverbType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.params[0] = 0.8f; s.highQuality = true; }, steady },
        { "Space, spring, line all-passes", fx::spaceReverbType,
          [] (ExtendedFxSettings& s) { s.mode = 3; s.params[0] = 0.5f; s.highQuality = true; } },
        { "Space, reverse", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 7; s.params[0] = 0.4f; } },
        { "Space, gated", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 8; s.params[0] = 2.0f; } },
        { "Space, dual", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 9; s.params[0] = 0.7f; } },
        { "Space, cosmic", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 5; s.params[0] = 0.5f; }, steady },
        { "Space, frozen", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[6] = 1.0f; } },
        { "Shimmer, triangle size modulation", fx::spaceReverbType,
          [] (ExtendedFxSettings& s) { s.mode = fx::shimmerMode; s.params[0] = 0.5f; s.params[11] = 80.0f; }, steady },
        { "Shimmer, cascade and gate, sample and hold, high quality", fx::spaceReverbType,
          [] (ExtendedFxSettings& s)
          {
              s.mode = fx::shimmerMode;
              s.highQuality = true;
              s.shimmerCascade = true;
              s.shimmerGate = true;
              s.params[0] = 0.6f;
              s.params[11] = -70.0f;
              s.params[12] = 6.0f;
          } },
        { "Shimmer, down a fifth, whole-sample lines, filters off", fx::spaceReverbType,
          [] (ExtendedFxSettings& s)
          {
              s.mode = fx::shimmerMode;
              s.shimmerCascade = true;
              s.params[0] = 0.4f;
              s.params[2] = 18000.0f;
              s.params[7] = 20.0f;
              s.params[9] = -7.0f;
              s.params[11] = 0.0f;
          }, steady },
        { "Granular delay, feedback", fx::granularGlitchType, [] (ExtendedFxSettings& s) { s.mode = 0; s.params[6] = 60.0f; }, steady },
        { "Granular time stretch, eight grains, backwards", fx::granularGlitchType,
          [] (ExtendedFxSettings& s) { s.mode = 4; s.highQuality = true; s.params[4] = -1.5f; s.params[2] = 100.0f; } },
        { "Stutter", fx::granularGlitchType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[0] = 20.0f; }, steady },
        { "Retrigger, synced", fx::granularGlitchType,
          [] (ExtendedFxSettings& s) { s.mode = 2; s.hostSync = true; s.division = 3; s.params[1] = -5.0f; } },
        { "Reverse slices", fx::granularGlitchType, [] (ExtendedFxSettings& s) { s.mode = 3; s.params[1] = 7.0f; }, steady },
        { "Spectral, no freeze, blur and tilt", fx::spectralFormantType,
          [] (ExtendedFxSettings& s) { s.mode = 0; s.params[1] = 50.0f; s.params[2] = 6.0f; }, steady },
        { "Formant shift", fx::spectralFormantType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[3] = -7.0f; } },
        { "Limiter, sample peak, long release", fx::lookaheadLimiterType,
          [] (ExtendedFxSettings& s) { s.params[0] = -24.0f; s.params[2] = 1500.0f; }, steady },
        { "Limiter, inter-sample peak", fx::lookaheadLimiterType,
          [] (ExtendedFxSettings& s) { s.mode = 1; s.params[0] = -12.0f; s.params[1] = -6.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = orvel::defaultExtendedFxSettings()[fx::extendedIndex (c.type)];
        c.change (settings);
        ExtendedFx played, skipped;
        for (auto* frame : { &played, &skipped })
        {
            frame->prepare (rate, c.type);
            frame->configure (c.type, settings);
            frame->reset();
        }

        std::minstd_rand random (7);
        std::uniform_real_distribution<float> noise (-0.6f, 0.6f);
        const auto both = [&] (int samples, bool loud, const Modulation& m)
        {
            for (int i = 0; i < samples; ++i)
            {
                const auto x = loud ? noise (random) : 0.0f;
                const auto y = loud ? noise (random) : 0.0f;
                float l[2] { x, x }, r[2] { y, y };
                played.modulation = m;
                skipped.modulation = m;
                played.process (l[0], r[0]);
                skipped.process (l[1], r[1]);
                ASSERT_TRUE (sameBits (l[0], l[1]) && sameBits (r[0], r[1])) << "sample " << i;
            }
        };

        // Silence, the modulation set, until the frame rests (a slot
        // configures at every block, which marks the parameters stale); then
        // a block played sample by sample in one frame and skipped in the other.
        const auto restThenSkip = [&]
        {
            for (int waited = 0; waited < 120 * (int) rate && ! played.restsOnSilence (c.modulation); waited += 256)
            {
                for (auto* frame : { &played, &skipped })
                    frame->configure (c.type, settings);
                both (256, false, c.modulation);
            }
            ASSERT_TRUE (played.restsOnSilence (c.modulation)) << "never rests";
            // A modulation sum that moves a parameter moves the effect.
            Modulation nudged = c.modulation;
            const auto k = (size_t) std::min (3, orvel::getExtendedFxDescriptor (c.type).parameterCount - 1);
            nudged[k] += settings.params[k] > 0.0f ? -0.125f : 0.125f; // away from a floor of 0
            EXPECT_FALSE (played.restsOnSilence (nudged));

            // Longer than some histories, and than the spectral frame, so that
            // an analysis step falls due in it even straight after a reset.
            constexpr int block = 1300;
            for (auto* frame : { &played, &skipped })
                frame->configure (c.type, settings);
            ASSERT_TRUE (skipped.restsOnSilence (c.modulation));
            for (int i = 0; i < block; ++i)
            {
                float l = 0.0f, r = 0.0f;
                played.modulation = c.modulation;
                played.process (l, r);
                ASSERT_TRUE (l == 0.0f && r == 0.0f) << "sample " << i;
            }
            skipped.advanceSilence (c.modulation, block);
            EXPECT_TRUE (sameBits (played.modulation, skipped.modulation));
            expectSameState (played, skipped);
            EXPECT_TRUE (skipped.restsOnSilence (c.modulation));
        };

        for (int round = 0; round < 3 && ! ::testing::Test::HasFailure(); ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            both ((int) rate / 4, true, {});
            restThenSkip();
        }
        // And the sound after it, with the modulation moving.
        Modulation moved = c.modulation;
        moved[1] = 0.2f;
        both ((int) rate / 2, true, moved);

        // A reset keeps the buffers' memory and restarts their indices: what
        // lies past them must not come back after a skip.
        SCOPED_TRACE ("after a reset");
        for (auto* frame : { &played, &skipped })
            frame->reset();
        restThenSkip();
        both ((int) rate / 2, true, moved);
    }
}
} // namespace

namespace
{
// While a frame still sounds on silence it never rests: hiss and vinyl
// clicks for ever, held buffers and a frozen spectrum for ever, an echo's
// feedback and its reverb until they have rung out.
TEST (ExtendedFxSilence, WhatStillSoundsKeepsTheLoop)
{
    const juce::ScopedNoDenormals flushed;
    struct Sounding
    {
        Case c;
        bool forEver;
    };
    const std::vector<Sounding> cases {
        { { "Lo-Fi, hiss", fx::loFiType, [] (ExtendedFxSettings& s) { s.mode = 0; s.params[3] = 5.0f; } }, true },
        { { "Lo-Fi, vinyl crackle", fx::loFiType, [] (ExtendedFxSettings& s) { s.mode = 3; s.params[3] = 0.0f; s.params[4] = 100.0f; } },
          true },
        { { "Pitch, crystal echo", fx::pitchHarmonyType, [] (ExtendedFxSettings& s) { s.mode = 6; s.params[6] = 90.0f; } }, false },
        { { "Space, hall", fx::spaceReverbType, [] (ExtendedFxSettings& s) { s.mode = 1; s.params[0] = 1.5f; } }, false },
        { { "Granular, held", fx::granularGlitchType, [] (ExtendedFxSettings& s) { s.mode = 0; s.params[5] = 1.0f; } }, true },
        { { "Buffer freeze", fx::granularGlitchType, [] (ExtendedFxSettings& s) { s.mode = 5; } }, true },
        { { "Spectral freeze", fx::spectralFormantType, [] (ExtendedFxSettings& s) { s.mode = 0; s.params[0] = 1.0f; } }, true },
        { { "Shimmer, held input", fx::spaceReverbType,
            [] (ExtendedFxSettings& s) { s.mode = fx::shimmerMode; s.params[0] = 0.5f; s.params[6] = 1.0f; } },
          true },
        { { "Shimmer, cascading", fx::spaceReverbType,
            [] (ExtendedFxSettings& s) { s.mode = fx::shimmerMode; s.shimmerCascade = true; s.params[0] = 1.5f; } },
          false },
    };
    for (const auto& [c, forEver] : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = orvel::defaultExtendedFxSettings()[fx::extendedIndex (c.type)];
        c.change (settings);
        ExtendedFx frame;
        frame.prepare (rate, c.type);
        frame.configure (c.type, settings);
        frame.reset();
        std::minstd_rand random (3);
        std::uniform_real_distribution<float> noise (-0.6f, 0.6f);
        for (int i = 0; i < (int) rate / 4; ++i)
        {
            float l = noise (random), r = noise (random);
            frame.process (l, r);
        }

        float loudest = 0.0f;
        for (int block = 0; block < 20 * (int) rate / 256; ++block)
        {
            const bool rests = frame.restsOnSilence ({});
            ASSERT_FALSE (rests && forEver) << "block " << block;
            for (int i = 0; i < 256; ++i)
            {
                float l = 0.0f, r = 0.0f;
                frame.process (l, r);
                loudest = std::max ({ loudest, std::abs (l), std::abs (r) });
                ASSERT_FALSE (rests && (l != 0.0f || r != 0.0f)) << "block " << block << ", sample " << i;
            }
        }
        if (forEver)
        {
            EXPECT_GT (loudest, 1.0e-7f);
        }
    }
}

// A history that is about to be held (HOLD, "Buffer Freeze") does not rest,
// even while all it holds is silence: a skip would leave it running free.
TEST (ExtendedFxSilence, AHistoryAboutToBeHeldDoesNotRest)
{
    for (const int mode : { 0, 3, 5 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto settings = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::granularGlitchType)];
        settings.mode = mode;
        settings.params[5] = mode == 5 ? 0.0f : 1.0f;
        ExtendedFx frame;
        frame.prepare (rate, fx::granularGlitchType);
        frame.configure (fx::granularGlitchType, settings);
        frame.reset();
        for (int block = 0; block < 40; ++block)
        {
            ASSERT_FALSE (frame.restsOnSilence ({})) << "block " << block;
            for (int i = 0; i < 256; ++i)
            {
                float l = 0.0f, r = 0.0f;
                frame.process (l, r);
            }
        }
        EXPECT_TRUE (frame.getState().frozen);
    }
}

// A spectral freeze let go just after its first analysis step is still marked
// as holding; the next step clears the mark, skipped or played.
TEST (ExtendedFxSilence, ASpectralFreezeLetGoIsForgottenBySkippedSteps)
{
    auto settings = orvel::defaultExtendedFxSettings()[fx::extendedIndex (fx::spectralFormantType)];
    settings.mode = 0;
    ExtendedFx played, skipped;
    Modulation hold {};
    hold[0] = 1.0f;
    for (auto* frame : { &played, &skipped })
    {
        frame->prepare (rate, fx::spectralFormantType);
        frame->configure (fx::spectralFormantType, settings);
        frame->reset();
        // Steps fall due at samples 1023, 1279, ...: HOLD spans only the one at 1535.
        for (int i = 0; i < 1600; ++i)
        {
            frame->modulation = i >= 1300 && i < 1536 ? hold : Modulation {};
            float l = 0.0f, r = 0.0f;
            frame->process (l, r);
        }
        ASSERT_TRUE (frame->getState().spectralFrames[0].frozen);
        ASSERT_TRUE (frame->restsOnSilence ({}));
    }
    for (int i = 0; i < 300; ++i)
    {
        float l = 0.0f, r = 0.0f;
        played.process (l, r);
    }
    skipped.advanceSilence ({}, 300);
    expectSameState (played, skipped);
    EXPECT_FALSE (skipped.getState().spectralFrames[1].frozen);
}

// A jump of many random draws lands where as many single draws do, and the
// whole period (2^32 - 1 draws) comes back to the start.
TEST (ExtendedFxSilence, SkippingRandomDrawsMatchesDrawingThem)
{
    for (const uint32_t seed : { 1u, 0x2545F491u, 0xFFFFFFFFu, 0x80000000u })
    {
        for (const uint64_t steps : { 0u, 1u, 2u, 3u, 31u, 1000u, 1536u, 65537u })
        {
            ExtendedFxState drawn, skipped;
            drawn.randomState = skipped.randomState = seed;
            for (uint64_t i = 0; i < steps; ++i)
                drawn.nextRandomBits();
            skipped.skipRandomBits (steps);
            EXPECT_EQ (skipped.randomState, drawn.randomState) << "seed " << seed << ", steps " << steps;
        }
        ExtendedFxState state;
        state.randomState = seed;
        state.skipRandomBits (0xFFFFFFFFull);
        EXPECT_EQ (state.randomState, seed);
        state.skipRandomBits (0xFFFFFFFFull + 5u);
        ExtendedFxState five;
        five.randomState = seed;
        for (int i = 0; i < 5; ++i)
            five.nextRandomBits();
        EXPECT_EQ (state.randomState, five.randomState);
    }
}

// Many steps at once land where as many single steps do, wraps included
// (0.25 reaches 1 exactly, negative steps wrap below 0).
TEST (ExtendedFxSilence, AdvancingAPhaseByManyStepsMatchesSingleSteps)
{
    for (const double step : { 0.25, 0.1, 0.4999, -0.3, 1.0e-9, 0.0, 1.75 })
        for (const double start : { 0.0, 0.5, 0.999999 })
        {
            double one = start, many = start;
            for (int i = 0; i < 1000; ++i)
                ExtendedFxState::advancePhase (one, step);
            ExtendedFxState::advancePhase (many, step, 1000);
            EXPECT_TRUE (sameBits (one, many)) << "step " << step << ", from " << start;
        }
}
} // namespace
