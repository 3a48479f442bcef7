// A slider's text box follows what it is made from (the look, its palette,
// the language, the slider's own colours and text-box settings), and is not
// remade when a page is shown again with none of them changed.
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/OrvelDial.h"

#include <gtest/gtest.h>

namespace
{
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

struct ParameterSliderTextBox : ::testing::Test
{
    ParameterSliderTextBox()
    {
        page.setSize (200, 60);
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 56, 22);
        slider.setBounds (0, 0, 120, 28);
        page.addAndMakeVisible (slider);
        page.setLookAndFeel (&look);
    }
    ~ParameterSliderTextBox() override { page.setLookAndFeel (nullptr); }

    OrvelLookAndFeel look;
    juce::Component page;
    orvel::ui::ParameterSlider slider;
};

TEST_F (ParameterSliderTextBox, AShownAgainPageKeepsItsTextBoxes)
{
    page.sendLookAndFeelChange();
    auto* box = textBoxOf (slider);
    ASSERT_NE (box, nullptr);
    // A mark, not the address: a remade box may come back at the same one.
    box->getProperties().set ("madeBefore", true);
    for (int i = 0; i < 3; ++i)
        page.sendLookAndFeelChange();
    ASSERT_NE (textBoxOf (slider), nullptr);
    EXPECT_TRUE (textBoxOf (slider)->getProperties().contains ("madeBefore"));
}

TEST_F (ParameterSliderTextBox, TheTextBoxFollowsWhatItIsMadeFrom)
{
    const auto textColour = [this] { return textBoxOf (slider)->findColour (juce::Label::textColourId); };

    // A new theme: the palette's text colour.
    look.setTheme (0);
    page.sendLookAndFeelChange();
    const auto dark = textColour();
    look.setTheme (3);
    page.sendLookAndFeelChange();
    EXPECT_NE (textColour(), dark);
    EXPECT_EQ (textColour(), slider.findColour (juce::Slider::textBoxTextColourId));

    // The slider's own colour.
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::orange);
    EXPECT_EQ (textColour(), juce::Colours::orange);
    slider.removeColour (juce::Slider::textBoxTextColourId);
    EXPECT_EQ (textColour(), look.findColour (juce::Slider::textBoxTextColourId));

    // Its text-box settings: a read-only box, then none.
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 56, 22);
    ASSERT_NE (textBoxOf (slider), nullptr);
    EXPECT_FALSE (textBoxOf (slider)->isEditableOnDoubleClick());
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 56, 22);
    EXPECT_EQ (textBoxOf (slider), nullptr);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 56, 22);
    ASSERT_NE (textBoxOf (slider), nullptr);

    // The language: the box's font is the new language's once the page is shown.
    const auto previous = orvel::ui::getPreferredLanguage();
    ASSERT_TRUE (orvel::ui::setInterfaceLanguage ("th", false));
    page.sendLookAndFeelChange();
    EXPECT_EQ (textBoxOf (slider)->getFont().getTypefaceName(), "Noto Sans Thai");
    orvel::ui::setInterfaceLanguage (previous, false);
    page.sendLookAndFeelChange();
    EXPECT_NE (textBoxOf (slider)->getFont().getTypefaceName(), "Noto Sans Thai");

    // The tooltip the box shows as its own.
    slider.setTooltip ("Step pitch");
    page.sendLookAndFeelChange();
    EXPECT_EQ (textBoxOf (slider)->getTooltip(), "Step pitch");
}
} // namespace
