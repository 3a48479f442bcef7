#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string_view>

// XML that comes from outside the program (host projects, files in the user's
// folders) is checked before the framework's reader sees it: that reader
// recurses once per element level, so a crafted document nested deeply enough
// would exhaust the stack; and every attribute name it meets enters the
// framework's process-wide string pool, a sorted array that never shrinks, so
// a document of hundreds of thousands of distinct names takes minutes to
// parse and slows every later parse. Also the atomic text write that every document
// file of the processor uses.
namespace orvel
{
// The deepest element nesting of an XML text, counted so that it is never
// below what the framework's recursive reader would reach: comments, CDATA
// and processing instructions are skipped as the reader skips them, quoted
// attribute values only where an '=' opens them, and every other '<' that is
// not an end tag counts as an element.
int xmlNestingDepth (const char* text, size_t size);

// Far above what real documents hold (a full saved state has about 6,200
// distinct attribute names), far below what makes parsing slow.
constexpr int maximumXmlAttributesPerElement = 16384;
constexpr size_t maximumXmlDistinctNames = 16384;

// Why the text must not reach the framework's parser, or empty: nesting deeper
// than maximumNesting, more than maximumXmlAttributesPerElement attributes on
// one element or maximumXmlDistinctNames distinct attribute names, or a
// processing instruction ("<?" anywhere after the root element's start:
// followed by text inside an element, the parser steps back before it and
// loops forever). Counted on the raw bytes as
// xmlNestingDepth counts elements.
juce::String xmlShapeProblem (const char* text, size_t size, int maximumNesting);

// Parses UTF-8 text as an XML document. Null, with the reason in refusal,
// when the text is empty, holds a zero byte, is not UTF-8, carries a document
// type declaration (entity definitions could expand without bound), nests
// deeper than maximumNesting, has any other shape xmlShapeProblem refuses or
// does not parse. A leading byte-order mark is
// skipped.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t size, int maximumNesting,
                                                    juce::String& refusal);

// The tree juce::ValueTree::fromXml makes of what parseUntrustedXml returns,
// after the same checks with the same refusals: invalid, with the reason in
// refusal, for any text parseUntrustedXml refuses. Text in the form written
// for a tree (the host state) is read without an XmlElement in between.
juce::ValueTree parseUntrustedXmlTree (const char* bytes, size_t size, int maximumNesting, juce::String& refusal);

// Which parts of a document parseUntrustedXmlOutline keeps: asked with the
// element's depth (0 for the root) and tag name and an empty attribute name
// whether an element is kept (the root always is; a child only under a kept
// parent), then for each of a kept element's attributes whether that one is.
using XmlOutlineFilter = std::function<bool (int depth, std::string_view element, std::string_view attribute)>;

// The parts of a document that a caller names, read without the framework's
// parser: only the kept attribute names become identifiers, so reading the
// header of a file full of names this program never uses leaves nothing in the
// framework's process-wide string pool (which never shrinks, and which every
// later parse searches). The whole text passes the checks of
// parseUntrustedXml and must be well formed (tags closed in order, attribute
// values quoted, no repeated attribute name in a kept element); null with the
// reason in refusal otherwise. Kept values have the five named and the
// numeric character references resolved.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlOutline (const char* bytes, size_t size, int maximumNesting,
                                                           const XmlOutlineFilter& keep, juce::String& refusal);

// Writes the text as UTF-8 into a temporary file beside the target and lets
// it replace the target, so a reader sees the old or the new file, never half
// of one. Creates the parent folder. False when any step fails; the target is
// then left as it was.
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);
} // namespace orvel
