/*
 * Drives the whole audio processor without a host or a message loop. Each test prepares a
 * processor, sets parameters by id, feeds timed MIDI through processBlock with render and measures
 * the collected samples. Results that the audio callback leaves for the message thread are checked
 * twice: first in the atomics it fills, then after a direct call of handleAsyncUpdate has applied
 * them. Preparation has to come before rendering, and rendering before that call.
 */
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that hosts use.
// An unknown id fails the test here, though only this helper returns early.
void setParameter (OrvelAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameterState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The reverse of setParameter. The id must exist, as the pointer is used unchecked.
float valueOf (OrvelAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameterState.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// A plain sine voice: one oscillator on the sine frame, no filter colour.
void makeSineSound (OrvelAudioProcessor& p)
{
    // Switches off oscillators 2 to 4, so only the first one is left to sound.
    for (int n = 2; n <= 4; ++n)
        setParameter (p, "osc" + juce::String (n) + "Enabled", 0.0f);
    setParameter (p, "wavetablePosition", 0.0f);
    setParameter (p, "filterMode", 3.0f); // bypass
    setParameter (p, "subEnabled", 0.0f);
    setParameter (p, "noiseEnabled", 0.0f);
}

struct Rendered
{
    std::vector<float> left, right;
};

// Renders blocks, placing each message at its absolute sample position.
Rendered render (OrvelAudioProcessor& p, int numSamples, std::vector<std::pair<int, juce::MidiMessage>> messages = {})
{
    Rendered out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Only whole blocks are rendered, so the output may be longer than asked: 9600 samples take 19
    // blocks and give 9728.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        midi.clear();
        // The full list is searched for every block, so messages may be given in any order. A
        // message at 48000 falls into the block starting at 47616 and is added at offset 384.
        for (const auto& [position, message] : messages)
            if (position >= start && position < start + blockSize)
                midi.addEvent (message, position - start);
        buffer.clear();
        p.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
    return out;
}

std::unique_ptr<OrvelAudioProcessor> preparedProcessor()
{
    auto p = std::make_unique<OrvelAudioProcessor>();
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

// Frequency of the strongest FFT bin, refined by parabolic interpolation.
double peakFrequency (const std::vector<float>& signal, size_t offset)
{
    // 2^14 is 16384 samples, so one bin is 48000 / 16384, about 2.93 Hz wide. That is too coarse
    // for a tolerance of 0.5 Hz, hence the interpolation below. The signal must hold at least
    // offset + 16384 samples.
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The in-place transform needs room for twice its size.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        // A Hann window fades both ends to zero, so cutting the tone off in mid-cycle does not
        // smear its peak over many bins.
        const auto window = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) size);
        data[(size_t) i] = signal[offset + (size_t) i] * window;
    }
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Starting at 1 and stopping before size / 2 skips the constant part and keeps both neighbours
    // of the best bin inside the spectrum.
    int best = 1;
    for (int k = 2; k < size / 2; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    const auto a = data[(size_t) best - 1], b = data[(size_t) best], c = data[(size_t) best + 1];
    // The top of the parabola through the three bins, as an offset from the middle one. With a =
    // 1, b = 3 and c = 2 it is -0.5 / -3, about 0.17 bins upwards. Silence gives 0 / 0, which is
    // not a number and fails the comparison in the test.
    const auto shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + shift) * sampleRate / size;
}

// The largest magnitude in the range, without the sample at to. The range is cut at the end of the
// signal, and an empty one gives 0.
float peak (const std::vector<float>& signal, size_t from, size_t to)
{
    float result = 0.0f;
    for (size_t i = from; i < to && i < signal.size(); ++i)
        result = std::max (result, std::abs (signal[i]));
    return result;
}

TEST (AudioCallback, NoteSoundsAtItsPitchAndReleasesToSilence)
{
    auto p = preparedProcessor();
    makeSineSound (*p);
    const auto out = render (*p, 48000 * 3, { { 100, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                              { 48000, juce::MidiMessage::noteOff (1, 69) } });
    EXPECT_NEAR (peakFrequency (out.left, 8000), 440.0, 0.5);
    EXPECT_GT (peak (out.left, 8000, 40000), 0.005f);
    EXPECT_EQ (peak (out.left, 0, 100), 0.0f); // nothing before the note
    // Exactly zero, not just quiet: the voice must have ended by then, not still be fading.
    EXPECT_EQ (peak (out.left, 48000 + 48000, out.left.size()), 0.0f); // one second after the release
}

TEST (AudioCallback, PitchBendAndInputChannelFilter)
{
    {
        auto p = preparedProcessor();
        makeSineSound (*p);
        // 16383 is the wheel's upper end. It arrives before the note, so a new voice must take up
        // a bend that is already there: 440 Hz raised by 2 semitones is about 493.9 Hz.
        const auto out = render (*p, 48000, { { 0, juce::MidiMessage::pitchWheel (1, 16383) },
                                              { 10, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } });
        EXPECT_NEAR (peakFrequency (out.left, 20000), 440.0 * std::pow (2.0, 2.0 / 12.0), 1.0); // default range 2
    }
    {
        auto p = preparedProcessor();
        makeSineSound (*p);
        setParameter (*p, "midiInputMode", 1.0f);    // one channel
        // The parameter counts channels from 0, while the MIDI messages below count from 1.
        setParameter (*p, "midiInputChannel", 2.0f); // channel 3
        auto out = render (*p, 4096, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
        EXPECT_EQ (peak (out.left, 0, out.left.size()), 0.0f);
        out = render (*p, 4096, { { 0, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100) } });
        EXPECT_GT (peak (out.left, 1000, out.left.size()), 0.01f);
    }
    {
        // MPE lower zone with one member channel: channel 3 is outside the zone,
        // and notes on the master channel are not played.
        auto p = preparedProcessor();
        makeSineSound (*p);
        setParameter (*p, "midiInputMode", 2.0f);
        // The value 0 stands for one member channel, which leaves only channel 2 to play notes.
        setParameter (*p, "mpeMemberChannels", 0.0f);
        auto out = render (*p, 4096, { { 0, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100) },
                                       { 0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } });
        EXPECT_EQ (peak (out.left, 0, out.left.size()), 0.0f);
        out = render (*p, 4096, { { 0, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) } });
        EXPECT_GT (peak (out.left, 1000, out.left.size()), 0.01f);
    }
}

TEST (AudioCallback, SameMidiGivesBitIdenticalOutput)
{
    std::vector<std::pair<int, juce::MidiMessage>> messages;
    for (int i = 0; i < 12; ++i)
    {
        // Twelve overlapping notes from 48 to 81 with rising velocities. The first is held for
        // 8700 samples and each later one 200 longer, so several voices start and stop at
        // different times.
        messages.push_back ({ 300 + i * 1500, juce::MidiMessage::noteOn (1, 48 + i * 3, (juce::uint8) (60 + i * 5)) });
        messages.push_back ({ 9000 + i * 1700, juce::MidiMessage::noteOff (1, 48 + i * 3) });
    }
    messages.push_back ({ 5000, juce::MidiMessage::controllerEvent (1, 1, 90) });
    messages.push_back ({ 7000, juce::MidiMessage::pitchWheel (1, 2000) });

    auto first = preparedProcessor();
    auto second = preparedProcessor();
    // Both processors get the same settings. Any start value taken from a clock or a shared random
    // generator would show up as a difference.
    for (auto* p : { first.get(), second.get() })
    {
        setParameter (*p, "unisonVoices", 4);
        setParameter (*p, "noiseGain", -20);
        setParameter (*p, "lfo1Wave", 3);
        setParameter (*p, "mod1Source", 1);
        setParameter (*p, "mod1Destination", 3);
        setParameter (*p, "mod1Amount", 40);
    }
    const auto a = render (*first, 48000, messages);
    const auto b = render (*second, 48000, messages);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    // Two silent outputs would be equal as well, so this makes sure that something was played.
    EXPECT_GT (peak (a.left, 0, a.left.size()), 0.01f);
}

TEST (AudioCallback, MacroControllerAndLearnHandBack)
{
    auto p = preparedProcessor();
    // The parameter holds the controller number plus one. The learned controller 1 therefore reads
    // back as 2 further down.
    setParameter (*p, "macro2CC", 75.0f); // controller 74
    p->macroLearnTarget = 2;              // macro 3 learns the next controller

    render (*p, blockSize, { { 0, juce::MidiMessage::controllerEvent (1, 64, 127) }, // the pedal never completes a learn
                             { 1, juce::MidiMessage::controllerEvent (1, 1, 127) },
                             { 2, juce::MidiMessage::controllerEvent (1, 74, 64) } });
    EXPECT_EQ (p->learnedMacroIndex.load(), 2);
    EXPECT_EQ (p->learnedMacroCc.load(), 1);
    EXPECT_NEAR (p->macroValues[1].load(), 64.0f / 127.0f, 1e-6f);
    // One bit for each macro that MIDI has moved, counted from 0: bit 1 is macro 2 and bit 2 is
    // macro 3.
    EXPECT_EQ (p->midiMacroMask.load(), 0b110);

    // The message thread writes the learned controller and the MIDI values back.
    p->handleAsyncUpdate();
    EXPECT_EQ (juce::roundToInt (valueOf (*p, "macro3CC")), 2);
    EXPECT_NEAR (valueOf (*p, "macro3"), 100.0f, 0.01f);
    EXPECT_NEAR (valueOf (*p, "macro2"), 100.0f * 64.0f / 127.0f, 0.01f);
    // Both hand-over fields are back at their idle values, so the same change is not applied
    // twice.
    EXPECT_EQ (p->midiMacroMask.load(), 0);
    EXPECT_EQ (p->learnedMacroIndex.load(), -1);
}

TEST (AudioCallback, MonoListeningRampsToTheMonoSum)
{
    auto p = preparedProcessor();
    // Panned to one side, the two channels would differ if the mono sum were not in use.
    setParameter (*p, "pan", -100.0f); // hard left
    p->monoListening = true;
    const auto out = render (*p, 9600, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    // After the 25 ms ramp both sides carry the mono sum.
    for (size_t i = 2400; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], out.right[i]) << i;
    EXPECT_GT (peak (out.right, 2400, out.right.size()), 0.01f);
}

// A host transport that is always playing, at the tempo the test sets. Each call builds its answer
// afresh, so a changed bpm counts from the next block.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        if (withPosition)
            info.setPpqPosition (8.0);
        return info;
    }
    double bpm = 120.0;
    bool withPosition = false;
};

TEST (AudioCallback, TempoRuleAndLatencyHandBack)
{
    auto p = preparedProcessor();
    FixedPlayHead head;
    head.bpm = 1000.0;
    p->setPlayHead (&head);
    render (*p, blockSize);
    // A tempo of 1000 is limited to 400, the highest the processor uses.
    EXPECT_DOUBLE_EQ (p->blockTempoBpm.load(), 400.0);
    EXPECT_TRUE (p->hostTransportRunning);
    // Not a number compares false with everything, so a plain range limit may let it through. The
    // expected result is 120.
    head.bpm = std::numeric_limits<double>::quiet_NaN();
    render (*p, blockSize);
    EXPECT_DOUBLE_EQ (p->blockTempoBpm.load(), 120.0);
    // Without a play head the tempo comes from the parameter. This also drops the pointer to head,
    // which is destroyed before the processor.
    p->setPlayHead (nullptr);
    setParameter (*p, "performanceTempoBpm", 90.0f);
    render (*p, blockSize);
    EXPECT_DOUBLE_EQ (p->blockTempoBpm.load(), 90.0);
    EXPECT_FALSE (p->hostTransportRunning);

    // A lookahead effect in the rack changes the latency the host is told.
    p->setParameterValue ("fxSlot4TypeCode", 30.0f); // Lookahead Limiter
    render (*p, blockSize);
    // 240 samples are 5 ms at 48 kHz. The callback only leaves the number here; handleAsyncUpdate
    // passes it on and sets the field back to -1, meaning nothing is pending.
    EXPECT_EQ (p->pendingLatency.load(), 240);
    p->handleAsyncUpdate();
    EXPECT_EQ (p->getLatencySamples(), 240);
    EXPECT_EQ (p->pendingLatency.load(), -1);
}

TEST (AudioCallback, SamplePeaksAndMeterWhileTheEditorLooks)
{
    auto p = preparedProcessor();
    // Both switches are set before rendering, since the values checked below are gathered during
    // the callback.
    p->peakMeteringEnabled = true;
    p->outputMeter.meteringEnabled = true;
    render (*p, 48000, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) } });
    // Reads the peak and resets it in one step, so a peak written by the audio thread in between
    // would not be lost.
    const auto left = p->outputPeaks[0].exchange (0.0f);
    EXPECT_GT (left, 0.01f);
    EXPECT_LE (left, 2.0f);
    EXPECT_GT (p->outputMeter.read().rmsLeft, 0.001f);
    EXPECT_GT (p->performanceStats.activeVoices.load(), 0);
    EXPECT_EQ (p->performanceStats.polyphony.load(), 16);
}
} // namespace
