/*
 * Turns preset files into checked XML documents and XML documents into files. A read takes the
 * bytes under a size limit, passes them to the shared reader for untrusted XML, and leaves it to
 * checkPresetDocument to decide whether the result is a preset this build can load. A full read
 * keeps the whole tree, while a header read keeps a fixed list of elements and attributes. The
 * functions share no mutable state, and the readers report failure as a null document, which
 * checkPresetDocument accepts and turns into a status text.
 */
#include "content/PresetFormat.h"
#include "platform/RegularFile.h"

#include "content/PresetIds.h"
#include "processor/UntrustedXml.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>

bool isPresetParameter (const juce::String& parameterId)
{
    // Both tests must hold: "macro3CC" is excluded, while "macro3" fails the suffix test and stays
    // a preset parameter.
    return ! (parameterId.startsWith ("macro") && parameterId.endsWith ("CC"));
}

juce::String timeText (juce::Time time)
{
    return time.toISO8601 (true);
}

juce::String nowUtcText()
{
    return timeText (juce::Time::getCurrentTime());
}

bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& document)
{
    return writeXmlAtomicallyWithError (file, document, orvel::platform::ExistingTarget::replace) == 0;
}

int writeXmlAtomicallyWithError (const juce::File& file, const juce::XmlElement& document, orvel::platform::ExistingTarget existing)
{
    // The framework's default text form starts with the XML declaration; lines
    // end with CR LF and no byte-order mark is written.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    const auto text = document.toString (format);
    // The byte count leaves out the terminating null; a zero byte in the file would make
    // parseXmlFile refuse it later.
    return orvel::platform::writeFileAtomicallyWithError (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), existing);
}

namespace orvel::presets
{
int32_t leadingInteger (const juce::String& text) noexcept
{
    // The scan ends at the first character that is not a digit, so " -12abc" gives -12 and "2.9"
    // gives 2. A second sign ends it at once: "--5" gives 0.
    auto p = text.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    int64_t value = 0;
    // The cap is 2147483648, one above the largest 32-bit value, so that the negative limit can
    // still be reached. Capping at every digit also keeps the multiplication far from 64-bit
    // overflow, however long the text is.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<int64_t> (value * 10 + (int64_t) (*p - '0'), (int64_t) std::numeric_limits<int32_t>::max() + 1);

    if (negative)
        return (int32_t) std::max<int64_t> (-value, std::numeric_limits<int32_t>::min());
    // "2147483648" stops at the cap and comes down to 2147483647 here; with a minus sign it is
    // exactly the minimum above.
    return (int32_t) std::min<int64_t> (value, std::numeric_limits<int32_t>::max());
}

int32_t integerAttribute (const juce::XmlElement& element, const juce::StringRef name, int32_t absentValue)
{
    // absentValue stands in for a missing attribute only; one that is present without a leading
    // number gives 0.
    return element.hasAttribute (name) ? leadingInteger (element.getStringAttribute (name)) : absentValue;
}

namespace
{
bool readPresetFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile() || file.getSize() > maximumPresetFileBytes)
        return false;

    // Read through the one open file to its end (a size taken by path may be the
    // next version's while another instance replaces the file); one byte past
    // the limit shows a file that grew after its size was taken.
    return orvel::platform::readRegularFile (file, (size_t) maximumPresetFileBytes, bytes)
           && (juce::int64) bytes.getSize() <= maximumPresetFileBytes;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readPresetFileBytes (file, bytes))
        return {};

    // The shared reader's checks for untrusted XML (cut-off documents, zero bytes,
    // invalid UTF-8, document type declarations, deep nesting) before parsing.
    juce::String refusal;
    // The refusal text is dropped, so callers cannot tell an unreadable file from a refused one.
    return orvel::parseUntrustedXml (static_cast<const char*> (bytes.getData()), bytes.getSize(),
                                     maximumPresetXmlNesting, refusal);
}

std::unique_ptr<juce::XmlElement> parsePresetHeaderFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readPresetFileBytes (file, bytes))
        return {};
    return parsePresetHeaderText (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parsePresetHeaderText (const char* text, size_t size)
{
    // A header attribute that callers start to read must be added to these lists, or it will be
    // missing from the outline even though the file holds it.
    static constexpr std::string_view rootAttributes[] {
        "formatVersion", "minimumReaderVersion", "stateSchemaVersion", "dependencySchemaVersion", "presetId", "name",
        "category", "author", "description", "createdUtc", "modifiedUtc", "oscAWavetableId", "oscBWavetableId",
        "oscCWavetableId", "oscDWavetableId"
    };
    static constexpr std::string_view metadataAttributes[] { "bank", "author", "description", "type", "character", "genre",
                                                              "tags", "brightness", "motion", "cpu", "mpe" };
    static constexpr std::string_view wavetableAttributes[] { "id", "oscillator" };
    const auto among = [] (const auto& names, std::string_view name) {
        return std::find (std::begin (names), std::end (names), name) != std::end (names);
    };
    // The header reads Wavetable elements under Dependencies only.
    const auto keep = [&among] (int depth, std::string_view element, std::string_view attribute) {
        if (depth == 0)
            return among (rootAttributes, attribute);
        // An empty attribute name asks about the element itself, so Dependencies is kept without
        // attributes, while Metadata is kept with the listed ones.
        if (depth == 1)
            return element == "Metadata" ? attribute.empty() || among (metadataAttributes, attribute)
                                         : element == "Dependencies" && attribute.empty();
        return depth == 2 && element == "Wavetable" && (attribute.empty() || among (wavetableAttributes, attribute));
    };

    juce::String refusal;
    // The outline has no Parameters child, so it passes checkPresetDocument only with
    // requireParameters false.
    return orvel::parseUntrustedXmlOutline (text, size, maximumPresetXmlNesting, keep, refusal);
}

juce::String checkPresetDocument (const juce::XmlElement* document, bool requireParameters)
{
    if (document == nullptr || ! document->hasTagName ("OrvelPreset"))
        return "Invalid preset file.";

    // A document without this attribute counts as version 1. Testing for newer versions first
    // gives 3 the "newer" message and leaves 0 and negative numbers to the "too old or invalid"
    // one.
    const auto formatVersion = integerAttribute (*document, "formatVersion", 1);
    if (formatVersion > presetWriterFormatVersion)
        return "Preset was created by a newer Orvel format.";
    if (! isSupportedPresetFormatVersion (formatVersion))
        return "Preset format is too old or invalid.";
    if (integerAttribute (*document, "minimumReaderVersion", 1) > presetWriterFormatVersion)
        return "Preset requires a newer Orvel reader.";
    if (integerAttribute (*document, "stateSchemaVersion", 1) > 1)
        return "Preset state schema is newer than this Orvel build.";
    if (integerAttribute (*document, "dependencySchemaVersion", 1) > 1)
        return "Preset dependency schema is newer than this Orvel build.";
    if (requireParameters && document->getChildByName ("Parameters") == nullptr)
        return "Preset contains no parameter data.";
    return {};
}

std::array<juce::String, 4> readWavetableIds (const juce::XmlElement& document)
{
    std::array<juce::String, 4> ids;
    for (size_t i = 0; i < 4; ++i)
        ids[i] = document.getStringAttribute (wavetableIdProperties[i], "factory:core");

    if (const auto* dependencies = document.getChildByName ("Dependencies"))
    {
        for (const auto* wavetable : dependencies->getChildWithTagNameIterator ("Wavetable"))
        {
            const auto id = wavetable->getStringAttribute ("id");
            // An empty id must not overwrite what the root attribute or an earlier element gave.
            if (id.isEmpty())
                continue;
            const auto oscillator = wavetable->getStringAttribute ("oscillator");
            for (size_t i = 0; i < 4; ++i)
                if (oscillator == oscillatorLetters[i])
                    ids[i] = id;
        }
    }
    return ids;
}

juce::String floatText (float value)
{
    // Classic locale: a host's decimal comma must not reach the file. Nine
    // significant digits always read back as the same float; fewer usually do.
    juce::String text;
    // One third as a float fails at 6 and 7 digits and stops at 8 with 0.33333334; 0.5 stops at
    // once as "0.5", since the stream drops trailing zeros.
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out.precision (digits);
        out << (double) value;
        text = out.str();
        const auto readBack = (float) text.getDoubleValue();
        // Written as two comparisons so that a NaN, which is neither less nor greater, ends the
        // loop in the first round.
        if (! (readBack < value) && ! (value < readBack))
            break;
    }
    return text;
}
} // namespace orvel::presets
