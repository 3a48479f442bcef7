#include "ui/foundation/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>
#include <algorithm>

using orvel::ui::runSideBySide;
using orvel::ui::setSideBySideEnabled;

// Both parts run once; the second on a thread of its own unless side by side
// is off (or there is one core), and it has finished when the call returns,
// also when the first part throws.
TEST (SideBySide, RunsBothPartsOnceAndWaitsForTheHelper)
{
    const auto caller = std::this_thread::get_id();
    for (const bool enabled : { true, false })
    {
        setSideBySideEnabled (enabled);
        int hereRuns = 0, thereRuns = 0;
        std::thread::id hereThread, thereThread;
        runSideBySide ([&] { ++hereRuns; hereThread = std::this_thread::get_id(); },
                       [&] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); ++thereRuns; thereThread = std::this_thread::get_id(); });
        EXPECT_EQ (hereRuns, 1);
        EXPECT_EQ (thereRuns, 1);
        EXPECT_EQ (hereThread, caller);
        if (enabled && std::thread::hardware_concurrency() > 1)
        {
            EXPECT_NE (thereThread, caller);
        }
        if (! enabled)
        {
            EXPECT_EQ (thereThread, caller);
        }
    }
    setSideBySideEnabled (true);

    std::atomic<bool> finished { false };
    EXPECT_THROW (runSideBySide ([] { throw std::runtime_error ("here failed"); },
                                 [&] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); finished = true; }),
                  std::runtime_error);
    if (std::thread::hardware_concurrency() > 1)
    {
        EXPECT_TRUE (finished.load());
    }
}

// Every row is worked exactly once, whatever the split (clamped to the rows),
// side by side or not.
TEST (SideBySide, RowsAreSplitIntoTwoRangesThatCoverEveryRowOnce)
{
    const struct
    {
        int rows, split;
    } cases[] = { { 10, 5 }, { 10, 0 }, { 10, 10 }, { 10, -3 }, { 10, 40 }, { 1, 0 }, { 0, 0 } };
    for (const bool enabled : { true, false })
        for (const auto& c : cases)
        {
            setSideBySideEnabled (enabled);
            std::vector<std::atomic<int>> worked ((size_t) std::max (c.rows, 0));
            orvel::ui::runRowsSideBySide (c.rows, c.split, [&] (int from, int to)
            {
                for (int row = from; row < to; ++row)
                    ++worked[(size_t) row];
            });
            for (int row = 0; row < c.rows; ++row)
                EXPECT_EQ (worked[(size_t) row].load(), 1) << c.rows << " rows split at " << c.split << " row " << row;
        }
    setSideBySideEnabled (true);
}
