#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{
// The framework's JSON parser recurses once per nesting level, so a small
// hostile text of nested brackets exhausts the stack, and it accumulates a
// number's integer part in 64 bits and its exponent in 32 bits without overflow
// checks (undefined behaviour past 18 and 9 digits). A text passes when it nests
// at most `maximumNesting` levels, no number has more than 18 digits before its
// exponent and no exponent more than 4 digits; everything else is left to the
// parser itself.
bool isJsonSafeToParse (const juce::String& text, int maximumNesting);
} // namespace orvel::platform
