#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

// The rack's structure lives beside the parameters in the state tree's
// FxRackState child; these helpers read it the same way wherever it is read
// (a load, the re-read after undo or redo, a rack preset).
namespace orvel
{
inline constexpr const char* fxRackStateType = "FxRackState";
inline constexpr int fxRackSlots = 16;

// "position" + (chain position + 1) and "slot" + (slot + 1) + "Branch".
juce::Identifier fxChainPositionProperty (int position);
juce::Identifier fxSlotBranchProperty (int slot);

// "fxSlot" + (slot + 1) + suffix.
juce::String fxSlotParameterId (int slot, const juce::String& suffix);

// A number held by a tree property: numbers and booleans as they are, text
// only when all of it is a decimal number ("12", "-0.5", "1e3"); nothing for
// any other text or kind of value. Text such as "9e999" gives infinity.
std::optional<double> readNumberProperty (const juce::var& value);

// An integer property as the rack reads it: missing gives fallback; numbers
// and numeric text are truncated toward zero; text that is not a number,
// infinities and not-a-number also give fallback. Values beyond the int range
// are limited to it, so a crafted file can never overflow the conversion.
int readFxRackInteger (const juce::ValueTree& tree, const juce::Identifier& property, int fallback);

// The chain order stored in an FxRackState tree (or an invalid tree, which
// reads as all properties missing), repaired into a permutation of 0..15: a
// position that names a slot outside 0..15 or one already taken falls back to
// its own index, else to the lowest slot not yet taken.
std::array<int, fxRackSlots> repairFxChainOrder (const juce::ValueTree& rackState);
} // namespace orvel
