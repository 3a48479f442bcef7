#pragma once

#include "content/OrvelPresetManager.h"
#include "content/PresetFormat.h"
#include "content/PresetLibrary.h"
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvel::test
{
// Every preset test starts from empty preset folders and an empty header cache.
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        OrvelPresetManager::getPresetRootFolder().deleteRecursively();
        orvel::presets::clearHeaderCache();
    }
};

inline juce::File userPresetFile (const juce::String& relativePath)
{
    return OrvelPresetManager::getUserPresetFolder().getChildFile (relativePath);
}

inline juce::File writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// A small preset document: root attributes as written text, then the body.
inline std::string presetDocument (const std::string& rootAttributes, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<OrvelPreset " + rootAttributes + ">\r\n" + body + "</OrvelPreset>\r\n";
}

inline std::string parameterElement (const std::string& id, const std::string& value)
{
    return "<Parameter id=\"" + id + "\" value=\"" + value + "\"/>";
}

inline float normalisedValue (OrvelAudioProcessor& processor, const juce::String& id)
{
    return processor.parameterState.getParameter (id)->getValue();
}

inline void setNormalised (OrvelAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (value);
}

// Every parameter value and the state tree's properties and children (in type
// order) as text: what a listener would hear plus everything a save would carry.
inline juce::String soundFingerprint (OrvelAudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
        text << juce::String (parameter->getValue(), 7) << ",";

    const auto& state = processor.parameterState.state;
    for (int i = 0; i < state.getNumProperties(); ++i)
        text << "\n" << state.getPropertyName (i).toString() << "=" << state[state.getPropertyName (i)].toString();

    juce::StringArray children;
    for (const auto& child : state)
        if (! child.hasType ("PARAM") && ! child.hasType ("PresetIdentity"))
            children.add (child.toXmlString());
    children.sort (false);
    return text + "\n" + children.joinIntoString ("\n");
}

// Empty when the texts are equal; otherwise a short excerpt of each around the
// first difference, so a failing comparison of fingerprints stays readable.
inline std::string firstDifference (const juce::String& expectedText, const juce::String& actualText)
{
    const auto expected = expectedText.toStdString();
    const auto actual = actualText.toStdString();
    const auto at = (size_t) (std::mismatch (expected.begin(), expected.begin() + (std::ptrdiff_t) std::min (expected.size(), actual.size()),
                                             actual.begin()).first - expected.begin());
    if (at == expected.size() && at == actual.size())
        return {};
    const auto from = at > 80 ? at - 80 : 0;
    auto excerpt = [from] (std::string text) {
        text = text.substr (from, 160);
        std::replace (text.begin(), text.end(), '\n', '|');
        return text;
    };
    return "expected ..." + excerpt (expected) + "... actual ..." + excerpt (actual) + "...";
}

} // namespace orvel::test
