#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The process-wide preset header cache behind OrvelPresetManager::readPresetHeader:
// full path -> the file's size, modification time and the header last read
// from it. Shared by every preset manager of the process, guarded by one lock
// that is never held while a file is parsed, emptied whole at 4096 entries.
namespace orvel::presets
{
inline constexpr size_t maximumCachedHeaders = 4096;

size_t cachedHeaderCount();
void clearHeaderCache();
// How many preset files the header reader has parsed in this process.
uint64_t headerParseCount();
} // namespace orvel::presets
