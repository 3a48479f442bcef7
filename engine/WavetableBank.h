#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orvel
{
// An immutable band-limited wavetable bank, shared as a pointer to a constant bank.
// This first form carries the name and frame storage; the mip levels and the
// built-in "Factory Core" content arrive with the bank builder.
class WavetableBank
{
public:
    static constexpr int mipLevels = 11;
    static constexpr int frameSize = 2048;
    static constexpr int maxFrames = 256;

    explicit WavetableBank (juce::String bankName) : name (std::move (bankName)) {}

    // The process-wide built-in bank, built on first use.
    static std::shared_ptr<const WavetableBank> factoryCore();

    const juce::String& getName() const noexcept { return name; }
    int getNumFrames() const noexcept { return numFrames; }

private:
    juce::String name;
    int numFrames = 0;
};
} // namespace orvel
