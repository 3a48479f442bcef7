#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// SHA-256 as the content library writes it: 64 lower-case hexadecimal digits,
// the digest bytes in their standard order. Stateless; any thread.

// The digest of a byte range; the length may be 0 (the data may then be null).
juce::String sha256Hex (const void* data, size_t size);

// Exactly 64 characters, each 0-9, a-f or A-F. Writers always use lower case.
bool isSha256Hex (const juce::String& text);
