#include "processor/StateXmlWriter.h"

#include <charconv>
#include <cmath>

namespace orvel
{
namespace
{
// The characters the framework's XML writer leaves as they are; every other
// character is written as an entity.
constexpr bool isPlainXmlCharacter (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ','
        || c == ';' || c == ':' || c == '-' || c == '(' || c == ')' || c == '_' || c == '+' || c == '=' || c == '?' || c == '!'
        || c == '$' || c == '#' || c == '@' || c == '[' || c == ']' || c == '/' || c == '|' || c == '*' || c == '%' || c == '~'
        || c == '{' || c == '}' || c == '\'' || c == '\\';
}

struct PlainCharacterTable
{
    constexpr PlainCharacterTable()
    {
        for (int c = 0; c < 128; ++c)
            plain[c] = isPlainXmlCharacter ((unsigned char) c);
    }
    bool plain[128] {};
};
constexpr PlainCharacterTable plainCharacters;

void appendDecimal (std::string& out, long long number)
{
    char buffer[24];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), number);
    out.append (buffer, result.ptr);
}

// An attribute value as the framework escapes it: new lines and returns too.
void appendEscaped (std::string& out, const juce::String& text)
{
    auto p = text.getCharPointer();
    for (;;)
    {
        const auto byte = (unsigned char) *p.getAddress();
        if (byte == 0)
            break;
        if (byte < 128 && plainCharacters.plain[byte])
        {
            out.push_back ((char) byte);
            ++p;
            continue;
        }
        const auto character = (juce::uint32) p.getAndAdvance();
        // Malformed UTF-8 can decode to a plain character (an overlong form)
        // or to 0 (a stray continuation byte): the framework writes the first
        // as itself and ends the text at the second, and so must we, or
        // reading the text back and saving again gives other bytes.
        if (character == 0)
            break;
        if (character < 128 && plainCharacters.plain[character])
        {
            out.push_back ((char) character);
            continue;
        }
        switch (character)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            default:
                out += "&#";
                appendDecimal (out, (long long) (int) character);
                out.push_back (';');
                break;
        }
    }
}

// A name as it was read, every byte of it. The framework writes only as many
// bytes as the decoded characters need, which cuts a name that holds an
// overlong form short by a byte on every save; a name read from a document
// can hold no character that would need escaping.
void appendRaw (std::string& out, const juce::String& text)
{
    out.append (text.toRawUTF8());
}

bool appendPropertyValue (std::string& out, const juce::var& value)
{
    if (value.isDouble() && appendDoublePropertyText (out, (double) value))
        return true;
    if (value.isInt() || value.isInt64())
    {
        appendDecimal (out, (long long) (juce::int64) value);
        return true;
    }
    if (value.isBinaryData())
        return false; // written under a "base64:" name of its own
    appendEscaped (out, value.toString());
    return true;
}

const juce::Identifier valueName { "value" };

// overriddenValue stands in for the element's "value" property (see
// appendStateXmlText); childValues is asked for each child's.
bool appendElement (std::string& out, const juce::ValueTree& tree, const juce::ValueTree* lastChild,
                    const std::optional<double>& overriddenValue = {}, const StateChildValue* childValues = nullptr)
{
    const auto type = tree.getType().toString();
    if (type.isEmpty())
        return false;
    out.push_back ('<');
    appendRaw (out, type);

    bool valueWritten = false;
    auto appendAttribute = [&out] (const juce::Identifier& name, const juce::var& value) {
        out.push_back (' ');
        appendRaw (out, name.toString());
        out += "=\"";
        if (! appendPropertyValue (out, value))
            return false;
        out.push_back ('"');
        return true;
    };
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (overriddenValue.has_value() && name == valueName)
        {
            valueWritten = true;
            if (! appendAttribute (name, juce::var (*overriddenValue)))
                return false;
        }
        else if (! appendAttribute (name, tree.getProperty (name)))
        {
            return false;
        }
    }
    if (overriddenValue.has_value() && ! valueWritten && ! appendAttribute (valueName, juce::var (*overriddenValue)))
        return false;

    const bool hasLastChild = lastChild != nullptr && lastChild->isValid();
    if (tree.getNumChildren() == 0 && ! hasLastChild)
    {
        out += "/>";
        return true;
    }
    out.push_back ('>');
    for (const auto& child : tree)
        if (! appendElement (out, child, nullptr, childValues != nullptr ? (*childValues) (child) : std::optional<double>()))
            return false;
    if (hasLastChild && ! appendElement (out, *lastChild, nullptr))
        return false;
    out += "</";
    appendRaw (out, type);
    out.push_back ('>');
    return true;
}
} // namespace

bool appendDoublePropertyText (std::string& out, double number)
{
    const auto magnitude = std::abs (number);
    if (magnitude == 0.0)
    {
        // What is left of "0.000000000000000e+00" once trimmed; many values are zero.
        out += std::signbit (number) ? "-0.0" : "0.0";
        return true;
    }
    if (! (magnitude > 1.0e-5 && magnitude < 1.0e6))
        return false; // scientific notation and non-finite values

    // The framework's digits: fixed notation, one decimal for a whole number,
    // else as many as the magnitude leaves of about 16 significant digits.
    const auto places = [number, magnitude] {
        if ((double) (int) number == number)
            return 1;
        if (magnitude < 1.0)
        {
            if (magnitude >= 1.0e-3)
                return magnitude >= 1.0e-1 ? 16 : magnitude >= 1.0e-2 ? 17 : 18;
            return magnitude >= 1.0e-4 ? 19 : 20;
        }
        if (magnitude < 1.0e3)
            return magnitude < 1.0e1 ? 15 : magnitude < 1.0e2 ? 14 : 13;
        return magnitude < 1.0e4 ? 12 : magnitude < 1.0e5 ? 11 : 10;
    }();

    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), number, std::chars_format::fixed, places);
    if (result.ec != std::errc())
        return false;
    // Trailing zeros go, one digit stays after the point.
    auto* end = result.ptr;
    while (end[-1] == '0' && end[-2] != '.')
        --end;
    out.append (buffer, end);
    return true;
}

bool appendStateXmlText (std::string& out, const juce::ValueTree& tree, const juce::ValueTree& lastChild)
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    return appendElement (out, tree, &lastChild);
}

bool appendStateXmlText (std::string& out, const juce::ValueTree& tree, const juce::ValueTree& lastChild,
                         const StateChildValue& valueOf)
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    return appendElement (out, tree, &lastChild, {}, &valueOf);
}
} // namespace orvel
