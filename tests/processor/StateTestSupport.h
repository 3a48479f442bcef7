#pragma once

#include "FxTestSupport.h"

#include "tests/support/MessagePump.h"

#include <cstring>

// Shared helpers of the host state, hardware XY and command tests.
namespace statetest
{
using orvel::test::pumpMessagesUntil;

inline juce::MemoryBlock saveState (OrvelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restoreState (OrvelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A state block around any text: magic, length, the text and its zero byte.
inline juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock blockFromTree (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

inline juce::ValueTree treeFromBlock (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

inline uint32_t bitsOf (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

// How often this processor has logged an event so far, once the diagnostics
// thread has written everything logged before this call (a state save is
// logged as a marker and waited for).
inline int loggedEventCount (OrvelAudioProcessor& p, const juce::String& event)
{
    const auto prefix = "instance=" + juce::String (p.getInstanceNumber()) + " event=";
    auto count = [&] (const juce::String& name) {
        const auto text = p.diagnosticService->getLogFile().loadFileAsString();
        int n = 0;
        for (int i = text.indexOf (prefix + name + " "); i >= 0; i = text.indexOf (i + 1, prefix + name + " "))
            ++n;
        return n;
    };
    const auto marks = count ("state_saved");
    saveState (p);
    for (int i = 0; i < 500 && count ("state_saved") <= marks; ++i)
        juce::Thread::sleep (10);
    return count (event);
}
} // namespace statetest
