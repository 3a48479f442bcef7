#pragma once

#include "ui/foundation/OrvelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The one look-and-feel of the editor. It keeps the palette of the current
// theme, maps it onto the framework's colour ids and draws buttons, toggle
// buttons, combo boxes, popup menus, tab buttons, text editor outlines,
// labels, sliders and tooltips. Every visible text it draws is translated and
// set in a makeFont() font scaled by the text-size preference.
//
// Widgets style themselves through component properties (BoundControlRegistry.h):
// the boolean button roles, `accentRole`, the effective-value and modulation
// properties and `orvelLiteralText`. Widgets read the palette by a dynamic
// cast of their look-and-feel (orvel::ui::getPaletteFor does it).
//
// Message thread only.
class OrvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvelLookAndFeel();

    // Stores the index unchanged and shows its palette (theme 0 for an index
    // outside 0..12). Repaints nothing: the caller repaints and restyles.
    void setTheme (int index);
    int getThemeIndex() const noexcept { return themeIndex; }
    const OrvelPalette& getPalette() const noexcept { return palette; }

    // Maps the palette onto the colour scheme and the framework's colour ids.
    void applyPalette();

    // Counts the palettes applied: what a widget made from this look (a
    // slider's text box) is current while the count stands.
    std::uint32_t getPaletteGeneration() const noexcept { return paletteGeneration; }

    // accentRole 1..7 -> accentRole1..7; any other value or none -> accent.
    juce::Colour getAccentColour (const juce::Component& component) const;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    // Text editors
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Popup menus
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Tooltips
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Tabs
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

private:
    int themeIndex = 0;
    std::uint32_t paletteGeneration = 0;
    OrvelPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelLookAndFeel)
};

namespace orvel::ui
{
// The palette of the component's look-and-feel when that is an
// OrvelLookAndFeel, else the palette of theme 0.
OrvelPalette getPaletteFor (const juce::Component& component);

// The knob cap of a knob style, for a cap square and a knob angle (radians
// clockwise from twelve o'clock): 4 a rounded square, 5 a hexagon, 6 an
// octagon, 8 a 12-lobed circle, all turning with the angle; any other style
// an ellipse filling the bounds.
juce::Path makeRotaryPointerPath (juce::Rectangle<float> bounds, int style, float angle);

// A tooltip's text layout: centred, wrapped by word, 13 px scaled, right to
// left in "ar", at most 400 px times the text scale wide.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
} // namespace orvel::ui
