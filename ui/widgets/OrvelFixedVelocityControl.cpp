/*
 * Couples a toggle and a level bar to the two fixed-velocity parameters and shows the level as a
 * percentage. Binding sets up the controls, attaches each one whose parameter exists, and then
 * replaces the text functions the attachment installed. From then on shown and typed texts go
 * through the two static conversions, while the slider itself works in levels up to 127.
 */
#include "ui/widgets/OrvelFixedVelocityControl.h"

#include "ui/widgets/DrawingSupport.h"

OrvelFixedVelocityControl::~OrvelFixedVelocityControl()
{
    // The attachments refer to the toggle and the slider, so they are released while both still
    // exist.
    levelAttachment.reset();
    toggleAttachment.reset();
}

juce::String OrvelFixedVelocityControl::levelToText (double value)
{
    return juce::String (juce::jlimit (0.0, 100.0, value * 100.0 / 127.0), 1) + "%";
}

double OrvelFixedVelocityControl::textToLevel (const juce::String& text, double currentLevel)
{
    // The framework would read anything that is not a number as 0 and silence
    // every new note: such text leaves the level as it is.
    const auto number = text.trim().trimCharactersAtEnd ("%").trim();
    // The last test turns away text such as "-" or "e", which has only permitted characters but no
    // digit.
    if (number.isEmpty() || ! number.containsOnly ("0123456789.,+-eE") || ! number.containsAnyOf ("0123456789"))
        return currentLevel;
    const auto percent = number.replaceCharacter (',', '.').getDoubleValue();
    if (! std::isfinite (percent))
        return currentLevel;
    // Typing 50% gives 63.5; 150% is held to 100% and gives 127.
    return juce::jlimit (0.0, 100.0, percent) * 127.0 / 100.0;
}

void OrvelFixedVelocityControl::bind (juce::AudioProcessorValueTreeState& state, const juce::String& componentId)
{
    setComponentID (componentId);

    toggle.setButtonText ("FIX LEVEL");
    toggle.setClickingTogglesState (true);
    toggle.setComponentID (componentId + ".enabled");
    toggle.setTooltip ("Use a fixed note velocity regardless of how hard you play.");
    orvel::ui::setButtonRole (toggle, 1);

    level.setSliderStyle (juce::Slider::LinearBar);
    level.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 58, 24);
    level.setRange (0.0, 127.0, 1.0);
    level.setName ("fixedVelocityLevel");
    level.setComponentID (componentId + ".level");
    level.setTooltip ("Fixed note level from 0% to 100%. Zero silences new notes. Applies to MIDI, the keyboard and ARP / sequencer.");
    level.getProperties().set ("parameterId", "fixedVelocityLevel");

    addAndMakeVisible (toggle);
    addAndMakeVisible (level);

    // Dropping the old attachments first means that a rebind to a state without a parameter leaves
    // that control unattached.
    levelAttachment.reset();
    toggleAttachment.reset();
    if (state.getParameter ("fixedVelocityEnabled") != nullptr)
        toggleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "fixedVelocityEnabled", toggle);
    if (state.getParameter ("fixedVelocityLevel") != nullptr)
        levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, "fixedVelocityLevel", level);

    // After the attachment, which installs the parameter's own text functions.
    level.textFromValueFunction = [] (double value) { return levelToText (value); };
    level.valueFromTextFunction = [this] (const juce::String& text) { return textToLevel (text, level.getValue()); };
    level.updateText();
}

void OrvelFixedVelocityControl::resized()
{
    toggle.setBounds (0, 0, 94, getHeight());
    // The bar keeps at least the 58 px of its text box, so below a width of 158 px it runs past
    // the right edge.
    level.setBounds (100, 0, juce::jmax (58, getWidth() - 100), getHeight());
}
