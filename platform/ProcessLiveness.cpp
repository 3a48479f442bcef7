/*
 * Checks whether a process id, given as a number or as marker text, still names an existing
 * process, and supplies the caller's own id for such markers.
 */
#include "platform/ProcessLiveness.h"

#include <cerrno>
#include <limits>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvel::platform
{
bool ProcessLiveness::isAlive (int64_t processId) noexcept
{
    // Zero and negative ids address process groups in kill(), never one process.
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return false;

    // Signal 0 delivers nothing; kill() only checks that the process exists and may be signalled.
    if (::kill (static_cast<pid_t> (processId), 0) == 0)
        return true;

    return errno == EPERM;
}

std::optional<int64_t> ProcessLiveness::parseProcessId (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Eighteen digits at most (999999999999999999) fit in 64 bits, so the conversion cannot
    // overflow. A sign is refused as well.
    if (trimmed.isEmpty() || trimmed.length() > 18 || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    const auto value = trimmed.getLargeIntValue();
    if (value <= 0)
        return std::nullopt;

    return value;
}

bool ProcessLiveness::isAlive (const juce::String& processIdText)
{
    const auto processId = parseProcessId (processIdText);
    return processId.has_value() && isAlive (*processId);
}

int64_t ProcessLiveness::currentProcessId() noexcept
{
    return static_cast<int64_t> (::getpid());
}
} // namespace orvel::platform
