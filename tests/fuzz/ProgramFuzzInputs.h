#pragma once

#include "platform/DataRoot.h"
#include "processor/OrvelAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// The readers of outside files that need the whole program: the bytes reach
// a prepared processor the way a user's file or a host's state block does,
// past the untrusted-XML gate into what applies the document, and a block is
// rendered afterwards so that applied values meet the audio code. Shared by
// the libFuzzer targets (scripts/fuzz.sh) and the test that replays the kept
// cases (tests/fuzz/cases/<target>). A fault aborts: output that is not a
// finite number, a state that does not save again as the same bytes, or a
// processor that cannot be returned to the known state every input starts from.
namespace orvel::fuzz
{
class ProgramFuzzHost
{
public:
    ProgramFuzzHost()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (2, blockSize);

        // The library's first scan installs and verifies the starter content
        // once per process; done here, it does not land on (and time out)
        // whichever input first names a table.
        processor.wavetableLibrary.getEntries();

        // The known state every input starts from: a fresh instance's own
        // state, restored once so that it is in the form a restore leaves.
        processor.getStateInformation (knownBlock);
        processor.setStateInformation (knownBlock.getData(), (int) knownBlock.getSize());
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        if (again != knownBlock)
            std::abort();
        for (auto* parameter : processor.getParameters())
        {
            knownValues.push_back (parameter->getValue());
            auto* raw = processor.parameterState.getRawParameterValue (
                static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
            if (raw == nullptr)
                std::abort();
            rawValues.push_back (raw);
            knownRawValues.push_back (raw->load());
        }
        knownTree = processor.parameterState.state.createCopy();
        knownHardware = processor.createHardwareXYTree();
        processor.parameterState.state.addListener (&treeWatch);

        // The known state's own render, which an input that changes nothing
        // would only repeat: a note and the mapped controllers.
        render (true);
        returnToKnownState();
    }

    ~ProgramFuzzHost()
    {
        processor.parameterState.state.removeListener (&treeWatch);
        processor.releaseResources();
    }

    // An FX preset file (".ovfx"): the first byte picks the slot and whether
    // it is read as a single effect or as a rack; the rest is the file.
    void runFxPreset (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        const auto file = scratchFile ("Input.ovfx");
        if (! overwrite (file, data + 1, size - 1))
            return;
        const int slot = (data[0] >> 1) % orvel::fxSlotCount;
        // Most inputs are refused and leave the known state, which has been
        // rendered before; only a file that changed something is rendered.
        if (! processor.loadFxPresetFile (file, slot, (data[0] & 1) != 0) && isUntouched())
            return;
        render (false);
        returnToKnownState();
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

        // Most inputs are refused by the gate and leave the known state, whose
        // round trip was checked at start and which has been rendered before;
        // only a changed state is rendered and saved.
        if (isUntouched())
            return;
        render (false);
        juce::MemoryBlock first, second;
        processor.getStateInformation (first);
        processor.setStateInformation (first.getData(), (int) first.getSize());
        processor.getStateInformation (second);
        if (first != second)
            std::abort();
        returnToKnownState();
    }

    // The shared hardware XY mapping file (MidiXY.xml) as each instance reads
    // it at start; then controller messages on the mapped axes.
    void runMidiXY (const uint8_t* data, size_t size)
    {
        const auto file = OrvelAudioProcessor::getMidiXYFile();
        if (! overwrite (file, data, size))
            return;
        processor.loadMidiXYFile();
        // A refused file, or one that maps what the known state maps, gives the
        // render the known state has already had.
        if (isUntouched())
            return;
        render (true);
        returnToKnownState();
    }

    // Whether the processor's state is the known one: every parameter's value,
    // the state tree (a value not yet written into it counts as a difference)
    // and the hardware XY mapping, which together are what a save holds.
    bool matchesKnownState() const
    {
        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getValue() != knownValues[(size_t) i])
                return false;
        return processor.parameterState.state.isEquivalentTo (knownTree)
            && processor.createHardwareXYTree().isEquivalentTo (knownHardware);
    }

private:
    // Any change to the state tree since it was last found to be the known
    // one, through any handle: a replaced tree, a property, a child.
    struct TreeWatch final : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed = true; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed = true; }
        void valueTreeParentChanged (juce::ValueTree&) override { changed = true; }
        void valueTreeRedirected (juce::ValueTree&) override { changed = replaced = true; }
        bool changed = false;
        // The whole tree was swapped for another (a restore): putting parameters
        // back one by one cannot make it the known tree again.
        bool replaced = false;
    };

    // The known state without comparing the whole tree when nothing wrote to
    // it: the comparison of its six thousand children would otherwise be
    // most of what a refused input costs.
    bool isUntouched()
    {
        if (treeWatch.changed)
        {
            if (! matchesKnownState())
                return false;
            treeWatch.changed = treeWatch.replaced = false;
            return true;
        }
        // The stored values themselves: reading them normalised converts each
        // of six thousand on every input.
        if (! rawValuesAreKnown())
            return false;
        return processor.createHardwareXYTree().isEquivalentTo (knownHardware);
    }

    bool rawValuesAreKnown() const
    {
        for (size_t i = 0; i < rawValues.size(); ++i)
            if (rawValues[i]->load (std::memory_order_relaxed) != knownRawValues[i])
                return false;
        return true;
    }

    // Each input starts from the known state, so that a kept input does the
    // same when replayed alone. What an input changed is first put back
    // directly (parameters, hardware mapping, pending live XY values); when
    // that is not enough, the known state is restored. Either way the result
    // is checked.
    void returnToKnownState()
    {
        processor.markLiveXYFlushed();
        if (! treeWatch.replaced)
        {
            if (isUntouched())
                return;
            const auto& parameters = processor.getParameters();
            for (int i = 0; i < parameters.size(); ++i)
                if (rawValues[(size_t) i]->load() != knownRawValues[(size_t) i])
                    parameters[i]->setValueNotifyingHost (knownValues[(size_t) i]);
            if (! processor.createHardwareXYTree().isEquivalentTo (knownHardware))
                processor.applyHardwareXYTree (knownHardware);
            if (isUntouched())
                return;
        }
        processor.setStateInformation (knownBlock.getData(), (int) knownBlock.getSize());
        if (! matchesKnownState())
            std::abort();
        treeWatch.changed = treeWatch.replaced = false;
    }

    static juce::File scratchFile (const char* name)
    {
        return orvel::platform::getUserDataRoot().getChildFile (name);
    }

    // In place: nothing else reads the file meanwhile, so the temporary file
    // and rename of a safe replacement would only cost time on every input.
    static bool overwrite (const juce::File& file, const uint8_t* data, size_t size)
    {
        if (! file.getParentDirectory().createDirectory())
            return false;
        // Plain calls: the framework's stream syncs the file to disk on flush.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        size_t written = 0;
        while (written < size)
        {
            const auto n = ::write (fd, data + written, size - written);
            if (n <= 0)
                break;
            written += (size_t) n;
        }
        return ::close (fd) == 0 && written == size;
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
    juce::MemoryBlock knownBlock;
    std::vector<float> knownValues;
    std::vector<std::atomic<float>*> rawValues;
    std::vector<float> knownRawValues;
    juce::ValueTree knownTree, knownHardware;
    TreeWatch treeWatch;
};
} // namespace orvel::fuzz
