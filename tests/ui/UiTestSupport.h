#pragma once

#include "ui/widgets/DrawingSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::test
{
// The component with this id at or below root, or nullptr.
inline juce::Component* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById (*child, id))
            return found;
    return nullptr;
}

// Every text drawn while it lives.
struct DrawnTexts
{
    DrawnTexts()
    {
        orvel::ui::setDrawnTextObserver (
            [] (void* context, const juce::String& text, const juce::Font&, juce::Rectangle<int>, juce::Justification,
                int, float) { static_cast<DrawnTexts*> (context)->texts.add (text); },
            this);
    }
    ~DrawnTexts() { orvel::ui::setDrawnTextObserver (nullptr, nullptr); }
    DrawnTexts (const DrawnTexts&) = delete;
    DrawnTexts& operator= (const DrawnTexts&) = delete;
    juce::StringArray texts;
};

// Counts one parameter's value changes and gesture begins and ends.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int changes = 0, begins = 0, ends = 0;
};
} // namespace orvel::test
