#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>
#include <string>

// The host state is saved as the framework's single-line XML text of the
// state tree. Building that text through an XmlElement copy of the whole tree
// costs more than the rest of a save together; this writes the same bytes
// straight from the tree.
namespace orvel
{
// Appends the framework's text for a double property value (what
// juce::var (number).toString() gives) when the number is one this writer
// formats itself: zero, or a magnitude between 1e-5 and 1e6 exclusive.
// False, with nothing appended, otherwise.
bool appendDoublePropertyText (std::string& out, double number);

// Appends the XML text that juce::AudioProcessor::copyXmlToBinary writes for
// tree.createXml() with lastChild.createXml() added as its last child element
// (lastChild may be invalid): the header, then the element on one line.
// False when the tree holds something this writer leaves to the framework (a
// binary property, an empty type); out may then hold a partial text.
bool appendStateXmlText (std::string& out, const juce::ValueTree& tree, const juce::ValueTree& lastChild);

// The same text as if, before writing, each child of the tree (not deeper)
// for which valueOf gives a number had had its "value" property set to that
// number as a double: in its place when the child has one, else appended as
// its last property. Saves the copy of the whole tree that setting the values
// would otherwise need.
using StateChildValue = std::function<std::optional<double> (const juce::ValueTree& child)>;
bool appendStateXmlText (std::string& out, const juce::ValueTree& tree, const juce::ValueTree& lastChild,
                         const StateChildValue& valueOf);
} // namespace orvel
