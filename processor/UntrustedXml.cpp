#include "processor/UntrustedXml.h"

#include "platform/AtomicFile.h"

#include <cctype>
#include <cstring>

namespace orvel
{
int xmlNestingDepth (const char* text, size_t size)
{
    auto startsWith = [&] (size_t i, const char* s) {
        for (size_t k = 0; s[k] != 0; ++k)
            if (i + k >= size || text[i + k] != s[k])
                return false;
        return true;
    };
    auto find = [&] (size_t from, const char* s) {
        for (size_t i = from; i < size; ++i)
            if (startsWith (i, s))
                return i;
        return size;
    };

    int depth = 0, deepest = 0;
    size_t i = 0;
    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        const char* closer = startsWith (i, "<!--")        ? "-->"
                           : startsWith (i, "<![CDATA[")   ? "]]>"
                           : startsWith (i, "<?")          ? "?>"
                           : startsWith (i, "<!")          ? ">"
                           : startsWith (i, "</")          ? ">"
                                                           : nullptr;
        if (closer != nullptr)
        {
            if (startsWith (i, "</"))
                depth = juce::jmax (0, depth - 1);
            const auto end = find (i + 2, closer);
            if (end >= size)
                break;
            i = end + std::strlen (closer);
            continue;
        }

        deepest = juce::jmax (deepest, ++depth);
        char quote = 0;
        char previous = 0;
        size_t j = i + 1;
        for (; j < size; ++j)
        {
            const auto c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                {
                    quote = 0;
                    previous = c;
                }
                continue;
            }
            if ((c == '"' || c == '\'') && previous == '=')
                quote = c;
            else if (c == '>')
                break;
            if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) c))
                previous = c;
        }
        if (j >= size)
            break;
        if (text[j - 1] == '/')
            depth = juce::jmax (0, depth - 1);
        i = j + 1;
    }
    return deepest;
}

namespace
{
// A case-insensitive search for a markup declaration such as "<!DOCTYPE" in raw
// bytes; only '<' positions are compared, so a large document costs one pass.
bool containsDeclaration (const char* text, size_t size, const char* declaration)
{
    const auto length = std::strlen (declaration);
    for (auto* p = static_cast<const char*> (std::memchr (text, '<', size)); p != nullptr;
         p = static_cast<const char*> (std::memchr (p + 1, '<', size - (size_t) (p + 1 - text))))
    {
        if ((size_t) (text + size - p) < length)
            return false;
        bool same = true;
        for (size_t k = 1; k < length && same; ++k)
            same = std::toupper ((unsigned char) p[k]) == declaration[k];
        if (same)
            return true;
    }
    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t size, int maximumNesting,
                                                    juce::String& refusal)
{
    auto refuse = [&refusal] (const juce::String& reason) {
        refusal = reason;
        return std::unique_ptr<juce::XmlElement>();
    };

    if (size >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb && (unsigned char) bytes[2] == 0xbf)
        bytes += 3, size -= 3;
    if (size == 0)
        return refuse ("The text is empty.");
    if (size > (size_t) std::numeric_limits<int>::max())
        return refuse ("The text is too long.");
    if (std::memchr (bytes, 0, size) != nullptr)
        return refuse ("The text holds a zero byte.");
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return refuse ("The text is not UTF-8.");

    // The framework's parser accepts a document cut off inside its root tag and
    // ignores what follows the root; a whole document ends with '>'.
    auto end = size;
    while (end > 0 && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) bytes[end - 1]))
        --end;
    if (end == 0 || bytes[end - 1] != '>')
        return refuse ("The text is not XML: it is cut off.");

    // Searched on the bytes: a case-folding search over the converted text costs
    // more than the parse itself for a full preset.
    if (containsDeclaration (bytes, size, "<!DOCTYPE") || containsDeclaration (bytes, size, "<!ENTITY"))
        return refuse ("The text holds a document type declaration.");
    if (xmlNestingDepth (bytes, size) > maximumNesting)
        return refuse ("The text nests its elements too deeply.");

    juce::XmlDocument document (juce::String::fromUTF8 (bytes, (int) size));
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return refuse ("The text is not XML: " + document.getLastParseError());

    refusal.clear();
    return xml;
}

bool readFileBytes (const juce::File& file, size_t maximumBytes, juce::MemoryBlock& data)
{
    data.reset();
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    char buffer[8192];
    while (data.getSize() <= maximumBytes)
    {
        const auto wanted = juce::jmin (sizeof (buffer), maximumBytes + 1 - data.getSize());
        const auto got = in.read (buffer, (int) wanted);
        if (got <= 0)
            break;
        data.append (buffer, (size_t) got);
    }
    return true;
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    return platform::writeTextFileAtomically (target, text);
}
} // namespace orvel
