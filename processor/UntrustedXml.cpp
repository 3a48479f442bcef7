#include "processor/UntrustedXml.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvel
{
namespace
{
struct XmlShape
{
    int deepest = 0;
    int mostAttributes = 0;
    size_t distinctNames = 0;
    size_t firstElement = std::string_view::npos;
};

// One pass over the raw text. Every '=' outside a quoted value inside a tag
// counts as an attribute, and the name before it as an attribute name, so the
// counts are never below what the parser would create. Stops collecting names
// once more than nameLimit are seen.
XmlShape measureXml (const char* text, size_t size, size_t nameLimit)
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
    auto isSpace = [] (char c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) c); };

    XmlShape shape;
    std::unordered_set<std::string_view> names;
    int depth = 0;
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

        shape.firstElement = juce::jmin (shape.firstElement, i);
        shape.deepest = juce::jmax (shape.deepest, ++depth);
        char quote = 0;
        char previous = 0;
        int attributes = 0;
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
            else if (c == '=')
            {
                ++attributes;
                if (names.size() <= nameLimit)
                {
                    auto end = j;
                    while (end > i + 1 && isSpace (text[end - 1]))
                        --end;
                    auto start = end;
                    while (start > i + 1 && ! isSpace (text[start - 1]) && text[start - 1] != '"' && text[start - 1] != '\''
                           && text[start - 1] != '=')
                        --start;
                    names.emplace (text + start, end - start);
                }
            }
            if (! isSpace (c))
                previous = c;
        }
        shape.mostAttributes = juce::jmax (shape.mostAttributes, attributes);
        if (j >= size)
            break;
        if (text[j - 1] == '/')
            depth = juce::jmax (0, depth - 1);
        i = j + 1;
    }
    shape.distinctNames = names.size();
    return shape;
}
// The framework's parser keeps both of two attributes of one name, and a tree
// made from the element then holds a property twice: what is read and what is
// saved again differ. XML does not allow it. The names are read as a tree
// reads them, in one walk (the element's own access by index walks its list
// from the start each time, which is quadratic in the attributes); a name is
// pooled, so two equal names share one text.
bool repeatsAnAttributeName (const juce::XmlElement& element, juce::NamedValueSet& attributes, std::vector<const void*>& names)
{
    attributes.setFromXmlAttributes (element);
    if (attributes.size() > 1)
    {
        names.clear();
        for (int i = 0; i < attributes.size(); ++i)
            names.push_back (attributes.getName (i).getCharPointer().getAddress());
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;
    }
    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttributeName (*child, attributes, names))
            return true;
    return false;
}

bool repeatsAnAttributeName (const juce::XmlElement& element)
{
    juce::NamedValueSet attributes;
    std::vector<const void*> names;
    return repeatsAnAttributeName (element, attributes, names);
}
} // namespace

int xmlNestingDepth (const char* text, size_t size)
{
    return measureXml (text, size, 0).deepest;
}

juce::String xmlShapeProblem (const char* text, size_t size, int maximumNesting)
{
    const auto shape = measureXml (text, size, maximumXmlDistinctNames);
    if (shape.deepest > maximumNesting)
        return "The text nests its elements too deeply.";
    if (shape.mostAttributes > maximumXmlAttributesPerElement)
        return "The text holds an element with too many attributes.";
    if (shape.distinctNames > maximumXmlDistinctNames)
        return "The text holds too many different attribute names.";
    // Searched on the raw bytes from the root's start on, quotes, comments and
    // all: a malformed tag can make the parser read an instruction out of
    // what looks like a value. Written documents escape every '<' there.
    if (shape.firstElement < size
        && std::string_view (text + shape.firstElement, size - shape.firstElement).find ("<?") != std::string_view::npos)
        return "The text holds a processing instruction inside an element.";
    return {};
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
    if (const auto problem = xmlShapeProblem (bytes, size, maximumNesting); problem.isNotEmpty())
        return refuse (problem);

    juce::XmlDocument document (juce::String::fromUTF8 (bytes, (int) size));
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return refuse ("The text is not XML: " + document.getLastParseError());
    if (repeatsAnAttributeName (*xml))
        return refuse ("The text is not XML: an element repeats an attribute name.");

    refusal.clear();
    return xml;
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    return platform::writeTextFileAtomically (target, text);
}
} // namespace orvel
