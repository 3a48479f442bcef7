#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

class OrvelPresetManager;

// The process-wide preset header cache behind OrvelPresetManager::readPresetHeader:
// full path -> the file's size, modification time and the header last read
// from it. Shared by every preset manager of the process, guarded by one lock
// that is never held while a file is parsed, emptied whole at 4096 entries,
// and kept on disk between processes (headerCacheFile).
namespace orvel::presets
{
inline constexpr size_t maximumCachedHeaders = 4096;

size_t cachedHeaderCount();
void clearHeaderCache();
// How many preset files the header reader has parsed in this process.
uint64_t headerParseCount();

// The cache's copy on disk, beside the browser state in the preset root. A
// scan adds its entries to the cache once per process (again after
// clearHeaderCache) and writes it anew when what it read differs from it.
juce::File headerCacheFile();

// The manager's refresh with the folders read on a worker the library owns
// per manager, so that a large library never holds up the message thread.
// The list gets the order and ids of OrvelPresetManager::rescanPresets. The
// first scan of a manager empties it down to the factory presets at once and
// appends the starter and user entries as they are read; onProgress runs on
// the message thread after each batch and once more when the scan is
// complete. A later scan keeps the list shown until it is complete, then
// replaces it and runs onProgress once, or leaves it alone, without running
// onProgress, when nothing changed. A call while the manager's scan runs only
// replaces onProgress. A rescan of the manager, and its
// destruction, stop and join the scan first. Message thread only.
void refreshInBackground (OrvelPresetManager& manager, std::function<void()> onProgress);
bool isBackgroundScanRunning (const OrvelPresetManager& manager);
// While the manager's first scan is filling the list: starts it again from the
// top, so that it sees a change made to the folders meanwhile, keeping the list
// shown until the new one is complete, and returns true. Else false.
bool restartFillingScan (OrvelPresetManager& manager);
// Stops the manager's background scan and joins its worker; the list keeps what arrived.
void stopBackgroundScan (const OrvelPresetManager& manager);

// After this manager wrote, moved or deleted one user preset file: takes the
// entry of `removed` out of the list and puts the header of `added` in at its
// place in path order, reading no other file (either may be a default File;
// both may be the same file). The header cache forgets `removed` and its copy
// on disk is brought up to date by the next scan. While the manager's scan
// runs, it starts again on its worker instead, keeping the list shown; where
// the list was never read, or the change could shift another entry's id (two
// files with one id), the folders are read again at once.
// Message thread only.
void applyUserFileChange (OrvelPresetManager& manager, const juce::File& removed, const juce::File& added);
} // namespace orvel::presets
