#include "StateTestSupport.h"

#include "processor/FxRackCommands.h"
#include "processor/StateXmlWriter.h"
#include "processor/UntrustedXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace statetest;

// What the framework writes for a tree: its XML copy, the last child added,
// through the processor's own block format.
juce::MemoryBlock frameworkBlock (const juce::ValueTree& tree, const juce::ValueTree& lastChild)
{
    auto xml = tree.createXml();
    if (auto last = lastChild.createXml())
        xml->addChildElement (last.release());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

std::string writerText (const juce::ValueTree& tree, const juce::ValueTree& lastChild)
{
    std::string text;
    EXPECT_TRUE (orvel::appendStateXmlText (text, tree, lastChild));
    return text;
}

std::string frameworkText (const juce::ValueTree& tree, const juce::ValueTree& lastChild)
{
    const auto block = frameworkBlock (tree, lastChild);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

std::vector<double> doublesToCompare()
{
    std::vector<double> values { 1.0, -1.0, 0.5, 3.0, 10.0, 0.1, 0.01, 0.001, 1.0e-4, 1.0e-5, 2.0e-5, 999999.0, 999999.5,
                                 1.0e6, 123456.789, -0.75, 0.3333333333333333, 2.0 / 3.0, 440.0, 20000.0, 0.0, -0.0,
                                 std::nan (""), std::numeric_limits<double>::infinity(), 1.0e300, 7.0e-300 };
    // Each side of every magnitude where the number of digits changes.
    for (const double edge : { 1.0e-5, 1.0e-4, 1.0e-3, 1.0e-2, 1.0e-1, 1.0, 1.0e1, 1.0e2, 1.0e3, 1.0e4, 1.0e5, 1.0e6 })
        for (const double value : { edge, std::nextafter (edge, 0.0), std::nextafter (edge, 2.0e6) })
            values.insert (values.end(), { value, -value });
    // Exact binary fractions whose decimal digits end on a 5 just past the
    // written digits: the rounding of a tie must agree.
    for (int k = 1; k < 4000; k += 2)
        for (const int shift : { 17, 18, 20, 24, 30, 40 })
            values.push_back (std::ldexp ((double) k, -shift) * 1000.0 + std::ldexp (1.0, -shift));
    for (int k = 1; k < 4000; ++k)
        values.push_back (std::ldexp ((double) k, -17));
    // Parameter values: floats widened, across every magnitude.
    juce::Random random (77);
    for (int i = 0; i < 200000; ++i)
    {
        const auto magnitude = std::pow (10.0, random.nextDouble() * 14.0 - 7.0);
        const auto value = (random.nextBool() ? -1.0 : 1.0) * magnitude;
        values.push_back (i % 2 == 0 ? value : (double) (float) value);
    }
    return values;
}
} // namespace

// Every double this writer formats comes out as the framework writes it, and
// it formats all but the magnitudes the framework writes in scientific form.
TEST (StateXmlWriter, DoublesAreWrittenAsTheFrameworkWritesThem)
{
    int formatted = 0, mismatches = 0;
    for (const auto value : doublesToCompare())
    {
        std::string text;
        if (! orvel::appendDoublePropertyText (text, value))
        {
            EXPECT_TRUE (text.empty());
            const auto magnitude = std::abs (value);
            EXPECT_FALSE (magnitude == 0.0 || (magnitude > 1.0e-5 && magnitude < 1.0e6)) << juce::String (value, 20);
            continue;
        }
        ++formatted;
        const auto expected = juce::var (value).toString().toStdString();
        if (text != expected && ++mismatches < 10)
            ADD_FAILURE() << juce::String (value, 20) << ": " << text << " instead of " << expected;
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (formatted, 150000);
}

// A tree with every kind of property, escapes, nesting and empty elements:
// the same bytes as the framework's XML copy written on one line.
TEST (StateXmlWriter, ATreeIsWrittenByteForByteAsTheFrameworkWritesIt)
{
    juce::ValueTree root ("ORVEL");
    root.setProperty ("int", -42, nullptr)
        .setProperty ("big", (juce::int64) 1 << 40, nullptr)
        .setProperty ("flag", true, nullptr)
        .setProperty ("off", false, nullptr)
        .setProperty ("ratio", 3.000000238418579, nullptr)
        .setProperty ("zero", 0.0, nullptr)
        .setProperty ("huge", 1.5e9, nullptr)
        .setProperty ("tiny", -2.5e-9, nullptr)
        .setProperty ("empty", "", nullptr)
        .setProperty ("name", "Dawn \"quoted\" <&> 'it' \\ a\tb\nc\rd", nullptr)
        .setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xe6\x9d\xb1 \xf0\x9f\x8e\xb9 \xd9\x84")), nullptr);
    for (int i = 0; i < 50; ++i)
        root.appendChild (juce::ValueTree ("PARAM")
                              .setProperty ("id", "param" + juce::String (i), nullptr)
                              .setProperty ("value", std::ldexp ((double) i * 37.0 - 300.0, -(i % 9)), nullptr),
                          nullptr);
    juce::ValueTree scene ("SceneMetadata");
    juce::ValueTree lane ("Lane");
    lane.appendChild (juce::ValueTree ("Point").setProperty ("x", 0.25f, nullptr), nullptr);
    lane.appendChild (juce::ValueTree ("Empty"), nullptr);
    scene.appendChild (lane, nullptr);
    root.appendChild (scene, nullptr);

    // Malformed UTF-8 as a hostile text leaves it: overlong forms of '|' and
    // '<', a stray continuation byte, a cut sequence.
    const char malformed[] = "a\xc1\xbc" "b\xc0\xbc" "c\x80" "d\xe6\x9d";
    root.setProperty ("malformed", juce::String (juce::CharPointer_UTF8 (malformed),
                                                 juce::CharPointer_UTF8 (malformed + sizeof (malformed) - 1)),
                      nullptr);

    const auto hardware = juce::ValueTree ("HardwareXY").setProperty ("enabled", 1, nullptr);
    EXPECT_EQ (writerText (root, hardware), frameworkText (root, hardware));
    EXPECT_EQ (writerText (root, {}), frameworkText (root, {}));
    // A root with nothing inside but the last child, and one with nothing at all.
    EXPECT_EQ (writerText (juce::ValueTree ("A"), hardware), frameworkText (juce::ValueTree ("A"), hardware));
    EXPECT_EQ (writerText (juce::ValueTree ("A"), {}), frameworkText (juce::ValueTree ("A"), {}));

    // Binary data is written under a name of its own: left to the framework.
    juce::MemoryBlock data ("abc", 3);
    scene.setProperty ("blob", data, nullptr);
    std::string text;
    EXPECT_FALSE (orvel::appendStateXmlText (text, root, hardware));
}

// Values handed in for the root's children are written as if each had been
// set on a copy of the tree: in place of the child's own, or appended where it
// has none; a child left out, and anything deeper, is written as it stands.
TEST (StateXmlWriter, ValuesHandedInForChildrenAreWrittenAsIfSetOnACopy)
{
    juce::ValueTree root ("ORVEL");
    root.setProperty ("value", 9.0, nullptr);
    root.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "a", nullptr).setProperty ("value", 1.0, nullptr), nullptr);
    root.appendChild (juce::ValueTree ("PARAM").setProperty ("value", "0.25", nullptr).setProperty ("id", "b", nullptr), nullptr);
    root.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "c", nullptr), nullptr);
    root.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "d", nullptr).setProperty ("value", 4.0, nullptr), nullptr);
    juce::ValueTree nested ("Lane");
    nested.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "a", nullptr).setProperty ("value", 7.0, nullptr), nullptr);
    root.appendChild (nested, nullptr);

    const std::map<juce::String, double> handedIn { { "a", 0.1f }, { "b", -3.0e-9 }, { "c", 12345.5 } };
    auto valueOf = [&handedIn] (const juce::ValueTree& child) -> std::optional<double> {
        const auto found = handedIn.find (child.getProperty ("id").toString());
        return found != handedIn.end() ? std::optional<double> (found->second) : std::nullopt;
    };

    auto copy = root.createCopy();
    for (auto child : copy)
        if (const auto value = valueOf (child))
            child.setProperty ("value", *value, nullptr);
    const auto hardware = juce::ValueTree ("HardwareXY").setProperty ("enabled", 1, nullptr);

    std::string text;
    ASSERT_TRUE (orvel::appendStateXmlText (text, root, hardware, valueOf));
    EXPECT_EQ (text, frameworkText (copy, hardware));
    // The tree itself is left as it was.
    EXPECT_EQ (root.getChild (0).getProperty ("value"), juce::var (1.0));
    EXPECT_FALSE (root.getChild (2).hasProperty ("value"));
}

// A processor's full state, every parameter away from its default and text
// with characters that need escapes: the saved block is the framework's own
// for the tree it holds, so a state saved before reads and saves the same.
TEST (StateXmlWriter, AFullSavedStateIsTheFrameworksBlockForItsTree)
{
    OrvelAudioProcessor p;
    juce::Random random (515);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    p.setMacroName (1, juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss <\"&\">")));
    p.parameterState.state.setProperty ("blobless", 1.0e-7, nullptr);

    const auto saved = saveState (p);
    const auto tree = treeFromBlock (saved);
    ASSERT_TRUE (tree.isValid());
    ASSERT_GT (tree.getNumChildren(), 1000);
    EXPECT_TRUE (blockFromTree (tree) == saved);

    // The tree that was written holds the parameters' own values.
    auto* ratio = dynamic_cast<juce::AudioParameterFloat*> (p.parameterState.getParameter ("fm4Op3Ratio"));
    ASSERT_NE (ratio, nullptr);
    const auto child = tree.getChildWithProperty ("id", "fm4Op3Ratio");
    EXPECT_EQ (child.getProperty ("value").toString(), juce::var ((double) ratio->get()).toString());
}

namespace
{
// A tree spelled out with the kind of every property value, so that two trees
// that merely compare equal (a text "1" and a number 1) still differ.
std::string describe (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return "invalid";
    std::string text = "<" + tree.getType().toString().toStdString();
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        text += " " + name.toString().toStdString() + (value.isString() ? "=s:" : value.isBinaryData() ? "=b:" : "=?:")
              + value.toString().toStdString();
    }
    text += ">";
    for (const auto& child : tree)
        text += describe (child);
    return text + "</>";
}

struct TreeReading
{
    std::string tree;
    juce::String refusal;
};

TreeReading readAsTree (const std::string& text)
{
    juce::String refusal;
    const auto tree = orvel::parseUntrustedXmlTree (text.data(), text.size(), 8, refusal);
    EXPECT_EQ (tree.isValid(), refusal.isEmpty()) << text;
    return { describe (tree), refusal };
}

// The framework's reading: its parser behind the gate, then its conversion.
TreeReading readThroughElement (const std::string& text)
{
    juce::String refusal;
    const auto xml = orvel::parseUntrustedXml (text.data(), text.size(), 8, refusal);
    return { describe (xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree()), refusal };
}
} // namespace

// Text read straight into a tree gives the tree and the refusal the gate and
// the framework's parser give, for text as it is written and for every way
// of writing XML that the direct reading leaves to the parser.
TEST (UntrustedXmlTree, ReadsEveryTextAsTheGateAndTheFrameworksParserDo)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    std::vector<std::string> texts {
        header + "<S a=\"1\" b=\"x &amp; &quot;y&quot; &lt;z&gt; &apos;q&apos;\" c=\"\"><P id=\"p1\" value=\"0.25\"/><E/></S>",
        header + "<S t=\"tab&#9;nl&#10;cr&#13; &#228;&#26481;&#127929;\" raw=\"Gr\xc3\xbc\xc3\x9f 'it' > ok\"/>",
        header + "<S><A><B><C d=\"4\"/></B></A><A/></S>",
        header + "<S a=\"1\"/>  \n",
        // Left to the framework's parser.
        header + "<S a='1'/>",
        header + "<S  a=\"1\"/>",
        header + "<S a = \"1\"/>",
        header + "<S a=\"1\" />",
        header + "<S><!-- note --><A/></S>",
        header + "<S>text<A/></S>",
        header + "<S><![CDATA[x]]></S>",
        header + "<S a=\"&AMP;\"/>",
        header + "<S a=\"&#x41;\"/>",
        header + "<S a=\"&#0;\"/>",
        header + "<S a=\"&#55296;\"/>",
        header + "<S a=\"&#99999999;\"/>",
        header + "<S a=\"&nbsp;\"/>",
        header + "<S a=\"&amp\"/>",
        header + "<S base64:a=\"YWJj\"/>",
        header + "<S><A></B></S>",
        header + "<S \xc3\xa4=\"1\"/>",
        header + "<\xc3\xa4/>",
        "<S a=\"1\"/>",
        "<?xml version=\"1.0\"?><S a=\"1\"/>",
        header + "<S a=\"1\"/><T/>",
        // Refused, by the gate or for a repeated name.
        header + "<S a=\"1\" a=\"2\"/>",
        header + "<S a=\"1\" base64:a=\"YWJj\"/>",
        header + "<S><A><B><C><D><E><F><G><H><I/></H></G></F></E></D></C></B></A></S>",
        header + "<!DOCTYPE S><S/>",
        header + "<S a=\"1\"",
        header + "<S a=\"1\"/",
        header + "<S a=\"1\">",
        header + "<S a=\"<?x?>\"/>",
    };
    // The most attributes read directly, and one more.
    for (const int count : { 256, 257 })
    {
        std::string wide = header + "<S";
        for (int i = 0; i < count; ++i)
            wide += " n" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        texts.push_back (wide + "/>");
    }

    for (const auto& text : texts)
    {
        const auto direct = readAsTree (text);
        const auto framework = readThroughElement (text);
        EXPECT_EQ (direct.tree, framework.tree) << text;
        EXPECT_EQ (direct.refusal, framework.refusal) << text;
    }
}

// A name read from a hostile document can hold overlong UTF-8 forms of the
// characters a name may have. It is written with every byte it was read
// with, so reading the saved text and saving again gives the same bytes; the
// framework's writer drops a byte of such a name on every save.
TEST (StateXmlWriter, NamesWithMalformedUtf8AreWrittenWhole)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Overlong forms of 'r', 'a' and '1' in two and three bytes.
    for (const std::string name : { "xroute5\xc1\xb2" "ax", "p\xc1\xa1q\xc1\xa1", "n\xe0\x80\xb1m" })
    {
        const auto text = header + "<S " + name + "=\"1\" ok=\"2\"><" + name + " v=\"3\"/></S>";
        juce::String refusal;
        const auto first = orvel::parseUntrustedXmlTree (text.data(), text.size(), 8, refusal);
        ASSERT_TRUE (first.isValid()) << refusal;
        const auto saved = writerText (first, {});
        const auto second = orvel::parseUntrustedXmlTree (saved.data(), saved.size(), 8, refusal);
        ASSERT_TRUE (second.isValid()) << refusal;
        EXPECT_EQ (writerText (second, {}), saved);
        EXPECT_NE (saved.find (name), std::string::npos);
    }
}

// A full saved state reads back as the framework reads it.
TEST (UntrustedXmlTree, AFullSavedStateReadsAsTheFrameworkReadsIt)
{
    OrvelAudioProcessor p;
    juce::Random random (616);
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    p.setMacroName (3, juce::String (juce::CharPointer_UTF8 ("\xd9\x84\xd9\x8a\xd9\x84 & \"n\"\t")));
    const auto saved = saveState (p);
    const std::string text (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);

    const auto direct = readAsTree (text);
    EXPECT_TRUE (direct.refusal.isEmpty());
    EXPECT_EQ (direct.tree, readThroughElement (text).tree);
}

// A number written in a state reads back as the framework's own reader reads
// it, bit for bit, however many digits it has and however it is signed.
TEST (StateNumbers, WrittenNumbersReadAsTheFrameworkReadsThem)
{
    std::vector<std::string> texts { "0", "-0", "0.0", "-0.0", "000", "007.50", "1", "-1", "3.0", "0.1", "-0.75",
                                     "123456.789", "0.000000000000000001", "0.0000000000000000001",
                                     "123456789012345678", "1234567890123456789", "99999999999999999999999",
                                     "0.30000001192092896", "0.300000011920928955", "0.3000000119209289551",
                                     "2.2250738585072014", "1.7976931348623157", "9007199254740993",
                                     "1.", ".5", "-", "+1", " 1", "1 ", "1e5", "1.5E-3", "0x10", "1,5", "nan", "-inf", "" };
    juce::Random random (31);
    for (int i = 0; i < 20000; ++i)
    {
        const auto value = (random.nextBool() ? -1.0 : 1.0) * std::pow (10.0, random.nextDouble() * 12.0 - 6.0);
        texts.push_back (juce::var (i % 2 == 0 ? value : (double) (float) value).toString().toStdString());
        texts.push_back (juce::String (value, 1 + i % 22).toStdString());
    }

    int differences = 0;
    for (const auto& text : texts)
    {
        const juce::String string (text);
        const auto number = orvel::readNumberProperty (string);
        const auto trimmed = string.trim();
        // The framework reads every decimal text; the words for NaN and
        // infinity, and nothing else, are read by the rules of their own.
        if (! number.has_value() || std::isnan (*number) || std::isinf (*number))
            continue;
        const auto expected = trimmed.getDoubleValue();
        if (std::memcmp (&*number, &expected, sizeof (double)) != 0 && ++differences < 10)
            ADD_FAILURE() << text << " reads " << juce::String (*number, 20) << " instead of " << juce::String (expected, 20);
    }
    EXPECT_EQ (differences, 0);
}

// An exponent too long for the framework's int (a hostile file's) reads as
// the zero or infinity it means, without overflowing on the way.
TEST (StateNumbers, ExponentsTooLongForAnIntReadAsZeroOrInfinity)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] {
        { "0.100007e308823467636108", std::numeric_limits<double>::infinity() },
        { "-2.5E+0000000000999999999", -std::numeric_limits<double>::infinity() },
        { "1e-99999999999", 0.0 },
        { "0.000e99999999999", 0.0 },
        { "1.5e00000000003", 1500.0 },
        { "1.5e12345678", std::numeric_limits<double>::infinity() },
    };
    for (const auto& c : cases)
    {
        const auto number = orvel::readNumberProperty (juce::String (c.text));
        ASSERT_TRUE (number.has_value()) << c.text;
        EXPECT_EQ (*number, c.expected) << c.text;
    }
}
