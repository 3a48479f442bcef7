/*
 * Shares work between the calling thread and one helper, or runs both parts in order on the
 * caller. The row version cuts a range in two and passes the halves to the general one; both
 * consult the same atomic switch.
 */
#include "ui/foundation/SideBySide.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace orvel::ui
{
namespace
{
std::atomic<bool> sideBySideEnabled { true };
}

void setSideBySideEnabled (bool enabled) noexcept
{
    sideBySideEnabled.store (enabled);
}

bool isSideBySideEnabled() noexcept
{
    return sideBySideEnabled.load();
}

void runSideBySide (const std::function<void()>& here, const std::function<void()>& there)
{
    static const bool severalCores = juce::SystemStats::getNumCpus() > 1;
    if (severalCores && isSideBySideEnabled())
    {
        std::thread helper;
        try
        {
            // A failed start throws and leaves `helper` not joinable, so control falls through to
            // the sequential calls at the end.
            helper = std::thread (there);
        }
        catch (const std::system_error&)
        {
        }
        if (helper.joinable())
        {
            // Joined however `here` ends: a running thread must not be dropped.
            struct Join
            {
                std::thread& thread;
                ~Join() { thread.join(); }
            } join { helper };
            here();
            return;
        }
    }
    here();
    there();
}

void runRowsSideBySide (int rows, int split, const std::function<void (int, int)>& work)
{
    if (rows <= 0)
        return;
    // With 10 rows a split of 14 becomes 10, and the helper gets the empty range [10, 10).
    split = std::clamp (split, 0, rows);
    if (isSideBySideEnabled())
        runSideBySide ([&] { work (0, split); }, [&] { work (split, rows); });
    else
        work (0, rows);
}
} // namespace orvel::ui
