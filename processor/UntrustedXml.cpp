#include "processor/UntrustedXml.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The framework's whitespace test, asked once per byte value for this text.
    bool whitespace[256];
    for (int c = 0; c < 256; ++c)
        whitespace[c] = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
    auto isSpace = [&whitespace] (char c) { return whitespace[(unsigned char) c]; };

    XmlShape shape;
    std::unordered_set<std::string_view> names;
    std::string_view recentNames[4]; // the last names added to the set
    size_t recentCount = 0;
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
                    // Most names repeat the ones just before (a list of
                    // like elements): those are in the set already.
                    const std::string_view name (text + start, end - start);
                    const auto* recentEnd = std::begin (recentNames) + std::min (recentCount, std::size (recentNames));
                    if (std::find (std::cbegin (recentNames), recentEnd, name) == recentEnd)
                    {
                        names.emplace (name);
                        recentNames[recentCount++ % std::size (recentNames)] = name;
                    }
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

namespace
{
// Every check of the gate that reads the raw text. The reason for a refusal,
// or empty with bytes and size moved past a leading byte-order mark.
juce::String textProblem (const char*& bytes, size_t& size, int maximumNesting)
{
    if (size >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb && (unsigned char) bytes[2] == 0xbf)
        bytes += 3, size -= 3;
    if (size == 0)
        return juce::String ("The text is empty.");
    if (size > (size_t) std::numeric_limits<int>::max())
        return juce::String ("The text is too long.");
    if (std::memchr (bytes, 0, size) != nullptr)
        return juce::String ("The text holds a zero byte.");
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return juce::String ("The text is not UTF-8.");

    // The framework's parser accepts a document cut off inside its root tag and
    // ignores what follows the root; a whole document ends with '>'.
    auto end = size;
    while (end > 0 && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) bytes[end - 1]))
        --end;
    if (end == 0 || bytes[end - 1] != '>')
        return juce::String ("The text is not XML: it is cut off.");

    // Searched on the bytes: a case-folding search over the converted text costs
    // more than the parse itself for a full preset.
    if (containsDeclaration (bytes, size, "<!DOCTYPE") || containsDeclaration (bytes, size, "<!ENTITY"))
        return juce::String ("The text holds a document type declaration.");
    return xmlShapeProblem (bytes, size, maximumNesting);
}

// The text this program writes for a tree: the standard header, then
// elements on one line, each attribute after one space, values in double
// quotes with only the five named and the decimal entities. Read straight
// into a tree, it is the tree juce::ValueTree::fromXml makes of the parsed
// element; any other text is left to the framework's parser.
class WrittenTreeReader
{
public:
    WrittenTreeReader (const char* bytes, size_t size) : p (bytes), end (bytes + size) {}

    // Invalid when the text is not in that form.
    juce::ValueTree read()
    {
        if (! take ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "))
            return {};
        auto tree = readElement();
        while (p < end && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) *p))
            ++p;
        return p == end ? tree : juce::ValueTree();
    }

private:
    // Far above the attributes an element of a state holds: more are left to
    // the framework, as each property set here searches the ones before it.
    static constexpr int mostAttributes = 256;

    static bool isNameCharacter (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
            || c == '.';
    }

    bool take (const char* expected)
    {
        const auto length = std::strlen (expected);
        if ((size_t) (end - p) < length || std::memcmp (p, expected, length) != 0)
            return false;
        p += length;
        return true;
    }

    std::string_view readName()
    {
        const auto* start = p;
        while (p < end && isNameCharacter (*p))
            ++p;
        return { start, (size_t) (p - start) };
    }

    // A name as a pooled identifier, looked up in the framework's pool once
    // per document: the same few names come back thousands of times.
    juce::Identifier identifierFor (std::string_view name)
    {
        const auto found = identifiers.find (name);
        if (found != identifiers.end())
            return found->second;
        juce::Identifier id (toString (name));
        identifiers.emplace (name, id);
        return id;
    }

    static juce::String toString (std::string_view utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    // A value up to its closing quote; false for anything the framework reads
    // in a way of its own (other entities, a raw '<').
    bool readValue (juce::String& value)
    {
        const auto* start = p;
        while (p < end && *p != '"' && *p != '&' && *p != '<')
            ++p;
        if (p < end && *p == '"')
        {
            value = toString ({ start, (size_t) (p - start) });
            ++p;
            return true;
        }
        text.assign (start, p);
        while (p < end && *p != '"')
        {
            if (*p == '<')
                return false;
            if (*p != '&')
            {
                text.push_back (*p++);
                continue;
            }
            static constexpr std::pair<const char*, char> named[] { { "&amp;", '&' }, { "&quot;", '"' }, { "&apos;", '\'' },
                                                                    { "&lt;", '<' }, { "&gt;", '>' } };
            const auto entity = std::find_if (std::begin (named), std::end (named), [this] (const auto& e) { return take (e.first); });
            if (entity != std::end (named))
            {
                text.push_back (entity->second);
                continue;
            }
            if (! take ("&#"))
                return false;
            uint32_t code = 0;
            int digits = 0;
            for (; p < end && *p >= '0' && *p <= '9' && digits < 8; ++p, ++digits)
                code = code * 10 + (uint32_t) (*p - '0');
            if (digits == 0 || ! take (";") || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            char encoded[4];
            const auto length = juce::CharPointer_UTF8 (encoded).getBytesRequiredFor ((juce::juce_wchar) code);
            juce::CharPointer_UTF8 (encoded).write ((juce::juce_wchar) code);
            text.append (encoded, length);
        }
        if (p == end)
            return false;
        ++p;
        value = toString (text);
        return true;
    }

    juce::ValueTree readElement()
    {
        if (! take ("<"))
            return {};
        const auto type = readName();
        if (type.empty())
            return {};
        juce::ValueTree tree { identifierFor (type) };

        for (int attributes = 0;; ++attributes)
        {
            if (take ("/>"))
                return tree;
            if (take (">"))
                break;
            if (attributes == mostAttributes || ! take (" "))
                return {};
            const auto name = readName();
            juce::String value;
            if (name.empty() || name.substr (0, 7) == "base64:" || ! take ("=\"") || ! readValue (value))
                return {};
            const auto id = identifierFor (name);
            if (tree.hasProperty (id))
                return {}; // refused by the framework's path
            tree.setProperty (id, value, nullptr);
        }

        while (! take ("</"))
        {
            auto child = readElement();
            if (! child.isValid())
                return {};
            tree.appendChild (child, nullptr);
        }
        if (readName() != type || ! take (">"))
            return {};
        return tree;
    }

    const char* p;
    const char* const end;
    std::string text; // a value with entities, as it is read
    std::unordered_map<std::string_view, juce::Identifier> identifiers; // names in the text
};
} // namespace

namespace
{
// Walks a whole document tag by tag, building only the elements and attributes
// its filter keeps. Text, comments, CDATA and processing instructions are
// skipped; a name is whatever runs up to white space, '/', '>' or '='.
class OutlineReader
{
public:
    OutlineReader (const char* bytes, size_t size, const XmlOutlineFilter& filterToUse)
        : p (bytes), end (bytes + size), keep (filterToUse) {}

    // The kept outline, or null with the reason in problem.
    std::unique_ptr<juce::XmlElement> read()
    {
        skipMisc();
        if (p == end || *p != '<')
            return fail ("no root element");
        auto root = readElement (0, nullptr);
        if (root == nullptr)
            return {};
        // What follows the root is ignored, as the framework's parser does.
        return root;
    }

    juce::String problem;

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool endsName (char c) { return isSpace (c) || c == '/' || c == '>' || c == '=' || c == '<'; }

    std::unique_ptr<juce::XmlElement> fail (const char* why)
    {
        if (problem.isEmpty())
            problem = juce::String ("The text is not XML: ") + why + ".";
        return {};
    }

    bool startsWith (const char* s) const
    {
        const auto length = std::strlen (s);
        return (size_t) (end - p) >= length && std::memcmp (p, s, length) == 0;
    }

    // Moves past the next occurrence of s; false when there is none.
    bool skipPast (const char* s)
    {
        const std::string_view rest (p, (size_t) (end - p));
        const auto found = rest.find (s);
        if (found == std::string_view::npos)
            return false;
        p += found + std::strlen (s);
        return true;
    }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // White space, comments and processing instructions before the root.
    void skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<?") ? ! skipPast ("?>") : startsWith ("<!--") ? ! skipPast ("-->") : true)
                return;
        }
    }

    std::string_view readName()
    {
        const auto* start = p;
        while (p < end && ! endsName (*p))
            ++p;
        return { start, (size_t) (p - start) };
    }

    static juce::String toString (std::string_view utf8) { return juce::String::fromUTF8 (utf8.data(), (int) utf8.size()); }

    // A raw attribute value with its character references resolved.
    static juce::String decode (std::string_view raw)
    {
        if (raw.find ('&') == std::string_view::npos)
            return toString (raw);
        std::string text;
        for (size_t i = 0; i < raw.size();)
        {
            if (raw[i] != '&')
            {
                text.push_back (raw[i++]);
                continue;
            }
            const auto semicolon = raw.find (';', i);
            const auto entity = semicolon == std::string_view::npos ? std::string_view() : raw.substr (i + 1, semicolon - i - 1);
            static constexpr std::pair<std::string_view, char> named[] { { "amp", '&' }, { "quot", '"' }, { "apos", '\'' },
                                                                         { "lt", '<' }, { "gt", '>' } };
            const auto found = std::find_if (std::begin (named), std::end (named), [&] (const auto& e) { return e.first == entity; });
            uint32_t code = 0;
            bool numeric = entity.size() > 1 && entity.size() < 10 && entity[0] == '#';
            if (numeric)
            {
                const bool hex = entity[1] == 'x' || entity[1] == 'X';
                for (size_t k = hex ? 2 : 1; k < entity.size() && numeric; ++k)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) entity[k]);
                    numeric = digit >= 0 && (hex || digit < 10);
                    code = code * (hex ? 16u : 10u) + (uint32_t) juce::jmax (0, digit);
                }
                numeric = numeric && entity.size() > (hex ? 2u : 1u) && code > 0 && code <= 0x10ffff
                       && ! (code >= 0xd800 && code <= 0xdfff);
            }
            if (found != std::end (named))
                text.push_back (found->second);
            else if (numeric)
            {
                char encoded[4];
                const auto length = juce::CharPointer_UTF8 (encoded).getBytesRequiredFor ((juce::juce_wchar) code);
                juce::CharPointer_UTF8 (encoded).write ((juce::juce_wchar) code);
                text.append (encoded, length);
            }
            else if (semicolon == std::string_view::npos)
            {
                text.push_back ('&'); // no entity: left as it stands
                ++i;
                continue;
            }
            else
            {
                text.append (entity); // an unknown entity reads as its name
            }
            i = semicolon + 1;
        }
        return toString (text);
    }

    // An element from its '<' to the end of its end tag. The element is built
    // only when parent is kept and the filter keeps it (the root always).
    std::unique_ptr<juce::XmlElement> readElement (int depth, const juce::XmlElement* parent)
    {
        ++p; // '<'
        const auto name = readName();
        if (name.empty())
            return fail ("an element has no name");
        const bool kept = depth == 0 || (parent != nullptr && keep (depth, name, {}));
        auto element = kept ? std::make_unique<juce::XmlElement> (toString (name)) : nullptr;

        for (;;)
        {
            const auto* before = p;
            skipSpace();
            if (startsWith ("/>"))
            {
                p += 2;
                return element; // null for a skipped element, with no problem noted
            }
            if (startsWith (">"))
            {
                ++p;
                break;
            }
            if (p == before)
                return fail ("attributes are not separated");
            const auto attribute = readName();
            if (attribute.empty())
                return fail ("an attribute has no name");
            skipSpace();
            if (p == end || *p != '=')
                return fail ("an attribute has no value");
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return fail ("an attribute value is not quoted");
            const char quote = *p++;
            const auto* valueStart = p;
            while (p < end && *p != quote)
                ++p;
            if (p == end)
                return fail ("an attribute value is not closed");
            const std::string_view raw (valueStart, (size_t) (p - valueStart));
            ++p;
            if (element != nullptr && keep (depth, name, attribute))
            {
                const juce::Identifier id (toString (attribute));
                if (element->hasAttribute (id.toString()))
                    return fail ("an element repeats an attribute name");
                element->setAttribute (id, decode (raw));
            }
        }

        for (;;)
        {
            while (p < end && *p != '<')
                ++p;
            if (p == end)
                return fail ("an element is not closed");
            if (startsWith ("<!--") ? ! skipPast ("-->") : startsWith ("<![CDATA[") ? ! skipPast ("]]>")
                                                         : startsWith ("<?") ? ! skipPast ("?>") : false)
                return fail ("a comment, CDATA section or instruction is not closed");
            if (p == end || *p != '<')
                continue;
            if (startsWith ("<!"))
                return fail ("a declaration stands inside an element");
            if (startsWith ("</"))
            {
                p += 2;
                if (readName() != name)
                    return fail ("an end tag does not match its element");
                skipSpace();
                if (p == end || *p != '>')
                    return fail ("an end tag is not closed");
                ++p;
                return element; // null for a skipped element, with no problem noted
            }
            auto child = readElement (depth + 1, element.get());
            if (! problem.isEmpty())
                return {};
            if (child != nullptr)
                element->addChildElement (child.release());
        }
    }

    const char* p;
    const char* const end;
    const XmlOutlineFilter& keep;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXmlOutline (const char* bytes, size_t size, int maximumNesting,
                                                           const XmlOutlineFilter& keep, juce::String& refusal)
{
    if (const auto problem = textProblem (bytes, size, maximumNesting); problem.isNotEmpty())
    {
        refusal = problem;
        return {};
    }
    OutlineReader reader (bytes, size, keep);
    auto outline = reader.read();
    refusal = outline != nullptr ? juce::String() : reader.problem;
    return outline;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t size, int maximumNesting,
                                                    juce::String& refusal)
{
    auto refuse = [&refusal] (const juce::String& reason) {
        refusal = reason;
        return std::unique_ptr<juce::XmlElement>();
    };
    if (const auto problem = textProblem (bytes, size, maximumNesting); problem.isNotEmpty())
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

juce::ValueTree parseUntrustedXmlTree (const char* bytes, size_t size, int maximumNesting, juce::String& refusal)
{
    if (const auto problem = textProblem (bytes, size, maximumNesting); problem.isNotEmpty())
    {
        refusal = problem;
        return {};
    }
    if (auto tree = WrittenTreeReader (bytes, size).read(); tree.isValid())
    {
        refusal.clear();
        return tree;
    }
    const auto xml = parseUntrustedXml (bytes, size, maximumNesting, refusal);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    return platform::writeTextFileAtomically (target, text);
}
} // namespace orvel
