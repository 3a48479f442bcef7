/*
 * Plays factory presets through the processor and measures the audio. One test renders a chord for
 * each preset, writes it as a WAV file and checks level, clipping and the fall to silence; the
 * other compares the energy left after a short note with different macros raised. Each render
 * follows a fresh load, because the shared processor keeps its parameters between renders.
 */
#include "FactoryPresetTestSupport.h"
#include "RenderTestSupport.h"

#include "platform/DataRoot.h"

#include <cstdio>

using namespace orvel::factorytest;
using namespace orvel::rendertest;

namespace
{
// Sum of squares over channels 0 and 1, not a mean, so only windows of equal length compare
// fairly. The end is clipped to the buffer, and an empty window gives 0. One sample of 0.5 in both
// channels gives 0.5.
double energyBetween (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < std::min (to, audio.getNumSamples()); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return sum;
}

using FactoryRender = SharedProcessorTest;
} // namespace

TEST_F (FactoryRender, EveryPresetSpeaksForAChordAndFallsSilentAfterRelease)
{
    auto& p = processor();
    const auto folder = orvel::platform::getUserDataRoot().getChildFile ("FactoryRenders");
    folder.createDirectory();

    std::printf ("%-26s %10s %10s %10s %8s\n", "preset", "peak dBFS", "held peak", "held RMS", "tail s");
    for (int index = 0; index < 32; ++index)
    {
        const auto& preset = record ((size_t) index);
        SCOPED_TRACE (preset.name);
        ASSERT_TRUE (manager().loadFactoryPreset (index));

        // A minor-seventh chord on C3, held for a second (the arpeggiated and
        // sequenced presets play it as a pattern).
        const auto phrase = renderPhrase (p, { 48, 51, 55, 58 }, 1.0, 9.0);
        // The index is padded to two digits so that the files sort in factory order, as in "00
        // Init.wav".
        EXPECT_TRUE (writeWav (folder.getChildFile (juce::String (index).paddedLeft ('0', 2) + " " + preset.name + ".wav"), phrase.audio));

        const auto tail = (phrase.audio.getNumSamples() - phrase.releaseSample) / sampleRate;
        std::printf ("%-26s %10.1f %10.1f %10.1f %8.2f\n", preset.name, decibels (phrase.peak), decibels (phrase.heldPeak),
                     decibels (phrase.heldRms), tail);

        EXPECT_TRUE (phrase.finite);
        EXPECT_FALSE (phrase.denormal);
        // These checks are not fatal, so one failing preset still leaves the rest of the table and
        // the files complete.
        EXPECT_GT (decibels (phrase.heldRms), -60.0) << "the held chord is nearly silent";
        EXPECT_LE (phrase.peak, 1.0f) << "the output clips";
        EXPECT_TRUE (phrase.silentAtEnd) << "still sounding " << tail << " s after release";
    }
    std::printf ("renders in %s\n", folder.getFullPathName().toRawUTF8());
}

TEST_F (FactoryRender, ShowcaseMacrosOpenTheReverbAndTheDelay)
{
    auto& p = processor();
    const auto tailEnergy = [&] (std::initializer_list<std::pair<const char*, float>> macros) {
        // Reloading puts the macros back to zero, so a run does not inherit the macro raised by
        // the one before. EXPECT is needed because ASSERT cannot be used in a lambda that returns
        // a value.
        EXPECT_TRUE (manager().loadFactoryPreset (26)); // Velvet Voltage
        for (const auto& [id, value] : macros)
            p.parameterState.getParameter (id)->setValueNotifyingHost (value);
        const auto phrase = renderPhrase (p, { 45 }, 0.3, 1.5);
        // From 0.3 s after the release on, the dry note (160 ms release) has gone.
        return energyBetween (phrase.audio, phrase.releaseSample + (int) (0.3 * sampleRate),
                              phrase.releaseSample + (int) (1.3 * sampleRate));
    };

    const auto dry = tailEnergy ({});
    const auto space = tailEnergy ({ { "macro5", 1.0f } });
    const auto echo = tailEnergy ({ { "macro6", 1.0f } });
    // The limits lie a factor of 1000 apart, so a trace of the dry note cannot pass for an opened
    // effect.
    EXPECT_LT (dry, 1e-6);
    EXPECT_GT (space, 1e-3);
    EXPECT_GT (echo, 1e-3);
    EXPECT_NE (space, echo);
}
