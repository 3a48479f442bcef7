#pragma once

#include "platform/DataRoot.h"
#include "processor/OrvelAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The readers of outside files that need the whole program: the bytes reach
// a prepared processor the way a user's file or a host's state block does,
// past the untrusted-XML gate into what applies the document, and a block is
// rendered afterwards so that applied values meet the audio code. Shared by
// the libFuzzer targets (scripts/fuzz.sh) and the test that replays the kept
// cases (tests/fuzz/cases/<target>). A fault aborts: output that is not a
// finite number, or a state that does not save again as the same bytes.
namespace orvel::fuzz
{
class ProgramFuzzHost
{
public:
    ProgramFuzzHost()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (2, blockSize);
    }

    ~ProgramFuzzHost() { processor.releaseResources(); }

    // An FX preset file (".ovfx"): the first byte picks the slot and whether
    // it is read as a single effect or as a rack; the rest is the file.
    void runFxPreset (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        const auto file = scratchFile ("Input.ovfx");
        if (! file.replaceWithData (data + 1, size - 1))
            return;
        const int slot = (data[0] >> 1) % orvel::fxSlotCount;
        processor.loadFxPresetFile (file, slot, (data[0] & 1) != 0);
        render (false);
    }

    // A host's state block. A first byte of 0 hands the rest over as it is;
    // any other first byte wraps the rest as the framework's state block of
    // XML text, so inputs spend their bytes on the document. Saving the
    // restored state, restoring that and saving again must give the same bytes.
    void runHostState (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        juce::MemoryBlock block;
        if (data[0] == 0)
        {
            block.append (data + 1, size - 1);
        }
        else
        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356); // the framework's state block magic
            out.writeInt ((int) (size - 1) + 1);
            out.write (data + 1, size - 1);
            out.writeByte (0);
        }
        processor.setStateInformation (block.getData(), (int) block.getSize());
        render (false);

        juce::MemoryBlock first, second;
        processor.getStateInformation (first);
        processor.setStateInformation (first.getData(), (int) first.getSize());
        processor.getStateInformation (second);
        if (first != second)
            std::abort();
    }

    // The shared hardware XY mapping file (MidiXY.xml) as each instance reads
    // it at start; then controller messages on the mapped axes.
    void runMidiXY (const uint8_t* data, size_t size)
    {
        const auto file = OrvelAudioProcessor::getMidiXYFile();
        if (! file.replaceWithData (data, size))
            return;
        processor.loadMidiXYFile();
        render (true);
    }

private:
    static juce::File scratchFile (const char* name)
    {
        return orvel::platform::getUserDataRoot().getChildFile (name);
    }

    void render (bool withMappedControllers)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        if (withMappedControllers)
        {
            const auto mapping = processor.hardwareXY.getMapping();
            int position = 1;
            for (const auto& axis : { mapping.x, mapping.y })
                for (int value : { 0, 64, 127 })
                    midi.addEvent (juce::MidiMessage::controllerEvent (juce::jlimit (1, 16, axis.channel + 1),
                                                                       juce::jlimit (0, 127, axis.controller), value),
                                   position++);
        }
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);

        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    std::abort();
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 128;

    OrvelAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
};
} // namespace orvel::fuzz
