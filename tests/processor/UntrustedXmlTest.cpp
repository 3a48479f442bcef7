#include "processor/UntrustedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Built as std::string: appending to a framework string copies it each time,
// which for documents of this size costs far more than reading them.
std::string element (const char* tag, int attributes, int distinctNames, int firstName = 0)
{
    std::string text = std::string ("<") + tag;
    for (int i = 0; i < attributes; ++i)
        text += " n" + std::to_string (firstName + i % distinctNames) + "=\"v=" + std::to_string (i) + "\"";
    return text + "/>";
}

juce::String parseRefusal (const std::string& text)
{
    juce::String refusal;
    const auto xml = orvel::parseUntrustedXml (text.data(), text.size(), 8, refusal);
    EXPECT_EQ (xml == nullptr, refusal.isNotEmpty());
    return refusal;
}

std::string repeatedString (const char* text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Every attribute name enters the framework's process-wide string pool, whose
// cost grows with every new name: a document of very many names is refused
// before the parser sees it, however its names are spread.
TEST (UntrustedXml, AttributeNamesAreLimitedPerElementAndPerDocument)
{
    constexpr int limit = (int) orvel::maximumXmlDistinctNames;
    static_assert (orvel::maximumXmlAttributesPerElement == (int) orvel::maximumXmlDistinctNames);

    EXPECT_EQ (parseRefusal (element ("r", limit, limit)), "");
    EXPECT_EQ (parseRefusal (element ("r", limit + 1, limit + 1)), "The text holds an element with too many attributes.");
    EXPECT_EQ (parseRefusal (element ("r", limit + 1, 10)), "The text holds an element with too many attributes.");

    // Spread over many elements, each well within the per-element limit.
    std::string spread = "<r>";
    for (int i = 0; i <= limit; i += 100)
        spread += element ("e", 100, 100, i);
    spread += "</r>";
    EXPECT_EQ (parseRefusal (spread), "The text holds too many different attribute names.");

    // Names that repeat cost nothing new: many elements of the same few names pass.
    std::string repeated = "<r>";
    for (int i = 0; i < 2000; ++i)
        repeated += element ("e", 20, 20);
    repeated += "</r>";
    EXPECT_EQ (parseRefusal (repeated), "");

    // An '=' inside a quoted value, a comment or text is no attribute.
    const auto quoted = "<r a=\"" + repeatedString ("x=", limit + 1) + "\"><!-- " + repeatedString ("y=", limit + 1) + " -->"
                      + repeatedString ("z= ", limit + 1) + "</r>";
    EXPECT_EQ (parseRefusal (quoted), "");

    // One name twice in an element is not XML; a tree made from it would hold the property twice.
    EXPECT_EQ (parseRefusal ("<r><p id=\"a\" value=\"1\" d=\"b\" value=\"60\"/></r>"),
               "The text is not XML: an element repeats an attribute name.");
    EXPECT_EQ (parseRefusal ("<r><p id=\"a\" value=\"1\"/><p id=\"b\" value=\"2\"/></r>"), "");
    // A tree reads a "base64:" name as the name after the prefix.
    const auto encoded = juce::MemoryBlock ("1", 1).toBase64Encoding().toStdString();
    EXPECT_EQ (parseRefusal ("<r><p id=\"a\" base64:value=\"" + encoded + "\" value=\"1\"/></r>"),
               "The text is not XML: an element repeats an attribute name.");
    EXPECT_EQ (parseRefusal ("<r><p id=\"a\" base64:value=\"" + encoded + "\"/></r>"), "");
}

// The framework's parser skips an instruction inside an element as white
// space, sees text, steps back to before the instruction and starts again:
// thirteen bytes hold it forever. Instructions may only come before the root.
TEST (UntrustedXml, InstructionsAreRefusedOnceTheRootHasStarted)
{
    const char* const instruction = "The text holds a processing instruction inside an element.";
    const struct
    {
        const char* text;
        const char* refusal;
    } cases[] {
        { "<a><?x?>b</a>", instruction },
        { "<a>b<?x?>c</a>", instruction },
        { "<a><b/><?x?></a>", instruction },
        { "<a x=\"<?\"/>", instruction }, // a malformed tag could make the parser read one out of a value
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a><b/></a>", "" },
        { "<?xml version=\"1.0\"?><!-- <?x?> --><?other instruction?>\n<a/>", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseRefusal (c.text), c.refusal) << c.text;
}

// The outline keeps what its filter names and reads the kept values as the
// framework's parser does; a document that parser refuses is refused too.
TEST (UntrustedXml, AnOutlineKeepsTheNamedPartsAsTheFullParserReadsThem)
{
    const auto keep = [] (int depth, std::string_view element, std::string_view attribute) {
        if (depth == 0)
            return attribute == "name" || attribute == "note";
        return element == "Keep" && (attribute.empty() || attribute == "id");
    };
    const auto outlineOf = [&keep] (const std::string& text, juce::String& refusal) {
        return orvel::parseUntrustedXmlOutline (text.data(), text.size(), 32, keep, refusal);
    };

    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- before -->\n"
        "<Root name = 'A &amp; B &#x263A; &#9731;' note=\"&lt;tag&gt; &quot;q&quot; &apos;s&apos; &bogus;\" other=\"x\">\n"
        "  text <!-- <Keep id=\"no\"/> --> <![CDATA[ <Keep id=\"no\"/> ]]>\n"
        "  <Skip id=\"s\" a1=\"1\" a2=\"2\"><Keep id=\"inside a skipped element\"/></Skip>\n"
        "  <Keep id=\"k1\" extra=\"e\"><Keep id=\"nested\"/></Keep>\n"
        "  <Keep id='k2'/>\n"
        "</Root>\n";
    juce::String refusal;
    const auto outline = outlineOf (document, refusal);
    ASSERT_NE (outline, nullptr) << refusal;
    const auto full = juce::parseXML (juce::String::fromUTF8 (document.data(), (int) document.size()));
    ASSERT_NE (full, nullptr);

    EXPECT_EQ (outline->getTagName(), "Root");
    EXPECT_EQ (outline->getNumAttributes(), 2);
    EXPECT_EQ (outline->getStringAttribute ("name"), full->getStringAttribute ("name"));
    EXPECT_EQ (outline->getStringAttribute ("note"), full->getStringAttribute ("note"));
    EXPECT_FALSE (outline->hasAttribute ("other"));
    ASSERT_EQ (outline->getNumChildElements(), 2);
    EXPECT_EQ (outline->getChildElement (0)->getStringAttribute ("id"), "k1");
    EXPECT_EQ (outline->getChildElement (0)->getNumAttributes(), 1);
    EXPECT_EQ (outline->getChildElement (0)->getChildElement (0)->getStringAttribute ("id"), "nested");
    EXPECT_EQ (outline->getChildElement (1)->getStringAttribute ("id"), "k2");

    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    for (int i = 0; i < 40; ++i)
        deep += "</a>";
    struct Case
    {
        const char* label;
        std::string text;
    };
    const Case refused[] {
        { "unclosed child", "<Root><Keep id=\"1\"></Root>" },
        { "mismatched end tag", "<Root><Skip></Keep></Root>" },
        { "unquoted value", "<Root><Skip a=1/></Root>" },
        { "unclosed value", "<Root name=\"x/><Keep/></Root>" },
        { "repeated kept name", "<Root name=\"1\" name=\"2\"/>" },
        { "unclosed comment", "<Root><!-- never closed </Root>" },
        { "unclosed root", "<Root><Keep/>" },
        { "not UTF-8", "<Root name=\"\xff\"/>" },
        { "document type", "<!DOCTYPE r [<!ENTITY e \"x\">]><Root/>" },
        { "too deep", deep },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        juce::String why;
        EXPECT_EQ (outlineOf (c.text, why), nullptr);
        EXPECT_TRUE (why.isNotEmpty());
    }
}
} // namespace
