/*
 * Holds the process's chosen text step together with the minimum steps its windows ask for, and
 * turns the larger of the two into a font scale. The free functions work on one shared object that
 * is loaded on first use. Painters pick up a new step the next time they draw, while text editors
 * keep their old font until applyTextSize walks their tree.
 */
#include "ui/widgets/TextSizePreference.h"

#include "platform/DataRoot.h"
#include "platform/RegistrySettings.h"

#include <cmath>

namespace orvel::ui
{
TextSizePreference TextSizePreference::load (const juce::File& file)
{
    TextSizePreference preference;
    const auto percentage = orvel::platform::readSettingsFile (file).getProperty ("percentage", {});

    // Only a JSON integer counts: 120.0 parses as a double, "120" as a string.
    if (percentage.isInt() || percentage.isInt64())
        for (int i = 0; i < 4; ++i)
            if ((juce::int64) percentage == percentages[i])
                preference.index = i;

    return preference;
}

bool TextSizePreference::setIndex (int newIndex, bool persist, const juce::File& file)
{
    newIndex = juce::jlimit (0, 3, newIndex);

    if (newIndex != index)
    {
        index = newIndex;
        ++changeCounter;
    }

    if (! persist)
        return true;

    // The var made from this object below takes shared ownership of it, so it needs no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 1);
    object->setProperty ("percentage", getPercentage());
    return orvel::platform::writeSettingsFileAtomically (file, juce::var (object));
}

void TextSizePreference::setMinimumIndex (const void* window, int newMinimum)
{
    // A request below the chosen step changes nothing on screen: with step 2 chosen, a minimum
    // going from 0 to 1 leaves the counter alone.
    const auto before = getIndexInForce();
    newMinimum = juce::jlimit (0, 3, newMinimum);
    if (newMinimum > 0)
        minimumsByWindow[window] = newMinimum;
    else
        minimumsByWindow.erase (window);
    // Recomputed from all windows, so a withdrawn request can lower it: of 3 and 1, removing 3
    // leaves 1.
    minimumIndex = 0;
    for (const auto& entry : minimumsByWindow)
        minimumIndex = juce::jmax (minimumIndex, entry.second);
    if (getIndexInForce() != before)
        ++changeCounter;
}

int minimumTextSizeIndexForScale (float windowScale)
{
    constexpr float labelHeight = 11.0f, smallestPixels = 9.0f;
    if (! std::isfinite (windowScale) || windowScale <= 0.0f)
        return 0;
    // At scale 0.75, step 0 gives 8.25 px and step 1 gives 9.075, so 1 is returned. The small
    // tolerance keeps rounding from pushing an exact 9 px up a step.
    for (int step = 0; step < 3; ++step)
        if (labelHeight * (float) TextSizePreference::percentages[step] / 100.0f * windowScale >= smallestPixels - 0.001f)
            return step;
    return 3;
}

void setMinimumTextSizeIndex (const void* window, int index)
{
    textSizePreference().setMinimumIndex (window, index);
}

juce::File getTextSizePreferenceFile()
{
    return orvel::platform::getUserDataRoot().getChildFile ("Preferences").getChildFile ("text-size.json");
}

TextSizePreference& textSizePreference()
{
    static TextSizePreference preference = TextSizePreference::load (getTextSizePreferenceFile());
    return preference;
}

int getTextSizeIndex()
{
    // The chosen step alone; a window's minimum raises getTextScale but not this.
    return textSizePreference().index;
}

float getTextScale()
{
    return (float) TextSizePreference::percentages[textSizePreference().getIndexInForce()] / 100.0f;
}

bool setTextSizeIndex (int index, bool persist)
{
    return textSizePreference().setIndex (index, persist, getTextSizePreferenceFile());
}

void applyTextSize (juce::Component& root)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&root))
    {
        auto font = editor->getFont();

        if (auto* label = dynamic_cast<juce::Label*> (editor->getParentComponent()))
        {
            // The label's own font, which the look-and-feel already scales.
            font = label->getLookAndFeel().getLabelFont (*label);
        }
        else
        {
            auto& props = editor->getProperties();

            if (! props.contains (properties::nominalTextHeight))
                props.set (properties::nominalTextHeight, (double) font.getHeight());

            font.setHeight ((float) (double) props[properties::nominalTextHeight] * getTextScale());
        }

        editor->setFont (font);
        // setFont covers text inserted later; the text already there needs this call.
        editor->applyFontToAllText (font);
    }

    for (auto* child : root.getChildren())
        applyTextSize (*child);
}
} // namespace orvel::ui
