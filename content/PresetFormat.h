#pragma once

#include "platform/AtomicFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>

// The ".orvelpreset" document: root `OrvelPreset`, written as format version 2,
// read as version 1 or 2. The rules every reader applies live here; the writer
// that builds a document from the current sound is
// OrvelPresetManager::createPresetXml.

inline constexpr const char* presetFileExtension = ".orvelpreset";
inline constexpr int presetWriterFormatVersion = 2;
inline constexpr const char* presetPluginVersion = "1.0.19";

// Preset and browser-state files are read whole; anything larger is refused
// before it is read. Several times the size of a full document with state children.
inline constexpr juce::int64 maximumPresetFileBytes = 16 * 1024 * 1024;
// The framework's XML reader recurses per element level; deeper documents are
// refused before it sees them. Same bound as a host state (a preset carries
// children of that state one level down).
inline constexpr int maximumPresetXmlNesting = 32;

// False only for the macros' MIDI controller-number parameters ("macro" ... "CC"),
// which no preset saves, loads, resets, snapshots or varies.
bool isPresetParameter (const juce::String& parameterId);

// The current local time in the framework's ISO 8601 form with separators,
// milliseconds and the UTC offset ("Z" for none).
juce::String nowUtcText();
juce::String timeText (juce::Time time);

// Writes the document (XML declaration, UTF-8 without byte-order mark, CR LF
// line ends) to a temporary file beside the target, then lets it replace the
// target. False on any failure; the target then keeps its previous content.
bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& document);
// The same; returns 0 or the errno of the failed step (EEXIST when `existing`
// is keep and the name is taken).
int writeXmlAtomicallyWithError (const juce::File& file, const juce::XmlElement& document,
                                 orvel::platform::ExistingTarget existing);

namespace orvel::presets
{
// The leading decimal integer of a text (after blanks, with an optional sign),
// saturated to the 32-bit range; 0 when there is none.
int32_t leadingInteger (const juce::String& text) noexcept;
int32_t integerAttribute (const juce::XmlElement& element, const juce::StringRef name, int32_t absentValue);

// Reads a file as an XML document with the size and nesting limits above;
// null when it is missing, too large, not UTF-8, holds a zero byte or a
// document type declaration, nests too deeply, is cut off, has text after its
// root element or does not parse.
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

// The same file read for its header alone: the root element with its
// attributes, `Metadata` with its attributes and `Dependencies/Wavetable` with
// `id` and `oscillator`, only the attribute names a header holds. The whole
// file is still checked as parseXmlFile checks it, but a file full of other
// names (parameters of other versions, anything) adds none of them to the
// framework's process-wide string pool, so a first scan of many such files
// does not slow down file by file.
std::unique_ptr<juce::XmlElement> parsePresetHeaderFile (const juce::File& file);

// The same header reading over text already in memory (a whole file, or the
// part of one that holds its header, closed by the caller).
std::unique_ptr<juce::XmlElement> parsePresetHeaderText (const char* text, size_t size);

// The status text for a document that fails the checks every reader applies
// (root, the four version numbers and, for the loader, a `Parameters` child),
// or an empty text when it passes. Null is an unparseable file.
juce::String checkPresetDocument (const juce::XmlElement* document, bool requireParameters);

// The four oscillator wavetable ids: the root attributes ("factory:core" when
// absent), then each `Dependencies/Wavetable` with a non-empty id for an
// oscillator named exactly "A".."D", later ones winning.
std::array<juce::String, 4> readWavetableIds (const juce::XmlElement& document);

// The shortest decimal text that reads back as the same 32-bit value.
juce::String floatText (float value);

inline constexpr const char* wavetableIdProperties[4] { "oscAWavetableId", "oscBWavetableId", "oscCWavetableId", "oscDWavetableId" };
inline constexpr const char* oscillatorLetters[4] { "A", "B", "C", "D" };
} // namespace orvel::presets
