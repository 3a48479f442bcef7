// Two independent parts of an off-screen render, run at the same time.
#pragma once

#include <functional>

namespace orvel::ui
{
// Runs `there` on a short-lived helper thread and `here` on the calling one,
// and returns when both are done. With one core, with side by side turned
// off, or when no thread can be started, both run here, `here` first. The
// two must not touch the same memory, nor draw into the same juce::Image or
// open its bitmap (each write tells the image's listener list, which is not
// safe for two threads). Starting a thread costs tens of microseconds: use
// this only for work of milliseconds.
void runSideBySide (const std::function<void()>& here, const std::function<void()>& there);

// Rows [0, split) here and [split, rows) on the helper; all rows in one call
// when side by side is off.
void runRowsSideBySide (int rows, int split, const std::function<void (int fromRow, int toRow)>& work);

// On by default. When off, callers render in one pass (and runSideBySide
// runs both parts here): tests compare the split render with that pass.
void setSideBySideEnabled (bool enabled) noexcept;
bool isSideBySideEnabled() noexcept;
} // namespace orvel::ui
