#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace orvel::ui
{
// Counts the value changes of any of a processor's parameters, so that a view
// can tell with one load that no parameter moved since it last looked. Every
// write that reaches the state's values (a control, the host's automation, a
// restored state) notifies the processor's listeners; those may run on any
// thread, so the count is an atomic and nothing else.
class ParameterWriteCounter final : private juce::AudioProcessorListener
{
public:
    explicit ParameterWriteCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ParameterWriteCounter() override { processor.removeListener (this); }

    std::uint64_t get() const noexcept { return writes.load (std::memory_order_acquire); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        writes.fetch_add (1, std::memory_order_acq_rel);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        writes.fetch_add (1, std::memory_order_acq_rel);
    }

    juce::AudioProcessor& processor;
    std::atomic<std::uint64_t> writes { 0 };

    JUCE_DECLARE_NON_COPYABLE (ParameterWriteCounter)
};
} // namespace orvel::ui
