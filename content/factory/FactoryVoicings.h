#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The authored voicing blocks of the modern factory presets: for each named
// preset a fixed list of parameter values (in ascending byte order of the ids,
// the order in which they are written), eight macro names and the FX chain
// order (entry k is the zero-based slot that runs at place k).
namespace orvel::factory
{
struct VoicingValue
{
    const char* id;
    float value; // the parameter's real value
};

struct VoicingBlock
{
    const char* name;
    const VoicingValue* values;
    size_t size;
    std::array<const char*, 8> macroNames;
    std::array<int32_t, 8> fxPositions;

    const VoicingValue* begin() const noexcept { return values; }
    const VoicingValue* end() const noexcept { return values + size; }
};

constexpr size_t voicingBlockCount = 24;

// The 24 blocks in factory order.
const std::array<const VoicingBlock*, voicingBlockCount>& voicingBlocks();

// The block whose name equals `name` byte for byte; null when none does.
const VoicingBlock* findVoicingBlock (const char* name);

// The data files, eight blocks each.
extern const VoicingBlock voicingBlocksA[8];
extern const VoicingBlock voicingBlocksB[8];
extern const VoicingBlock voicingBlocksC[8];
} // namespace orvel::factory
