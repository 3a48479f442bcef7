#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// The text ids by which favourites, recents, host projects and the browser
// refer to presets. Ids are compared as exact, case-sensitive texts.
//   "factory:" + slug of the name           built-in presets ("factory:init")
//   "factory:starter:v1:" + name            starter presets (trusted only inside FactoryContent)
//   "user:" + 32 hexadecimal digits         user presets written by this program
//   "user:legacy:" + 16 hexadecimal digits  files without a trusted id (hash of the path)
//   any id + ":copy:" + 16 digits           a repeated id within one scan
// Pure functions, callable from any thread.

inline constexpr const char* factoryPresetIdPrefix = "factory:";
inline constexpr const char* starterPresetIdPrefix = "factory:starter:v1:";
inline constexpr const char* userPresetIdPrefix = "user:";
inline constexpr const char* legacyUserPresetIdPrefix = "user:legacy:";
inline constexpr const char* copyPresetIdInfix = ":copy:";

// ASCII letters and digits in lower case, every run of other bytes one "-",
// no hyphen at either end; "preset" when nothing is left. "C" locale classes only.
std::string slugify (const std::string& utf8);
std::string makeFactoryPresetId (const std::string& utf8Name);
juce::String factoryPresetIdForName (const juce::String& name);

// 64-bit FNV-1a of the bytes as 16 lower-case hexadecimal digits.
std::string makeLegacyUserPresetId (const std::string& utf8);
// The path as the file system object reports it, with backslashes turned into
// slashes; no other normalisation, so letter case matters.
juce::String legacyUserPresetIdForFile (const juce::String& fullPath);

// "user:" + a fresh version 4 UUID as 32 lower-case hexadecimal digits.
juce::String makeRandomUserPresetId();

bool isSupportedPresetFormatVersion (int32_t version) noexcept;
