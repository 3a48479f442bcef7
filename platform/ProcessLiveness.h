#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace orvel::platform
{
// Whether another run of the program still lives, for files that carry the id
// of the process that owns them. A process we may not signal still exists, so
// it counts as alive; an id that names no process, or none at all, is gone.
class ProcessLiveness
{
public:
    static bool isAlive (int64_t processId) noexcept;

    // The text of a running marker: a decimal process id and nothing else
    // (surrounding white space is tolerated). Anything else names no process.
    static std::optional<int64_t> parseProcessId (const juce::String& text);
    static bool isAlive (const juce::String& processIdText);

    static int64_t currentProcessId() noexcept;
};
} // namespace orvel::platform
