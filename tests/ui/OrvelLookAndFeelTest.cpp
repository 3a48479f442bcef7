/*
 * Checks the look-and-feel by its results: colours looked up after a theme change, rectangles from
 * its layout functions, and pixels of controls painted into off-screen images. The render helper
 * starts from a transparent image, so blankness, single pixel colours and whole-image equality can
 * all be tested without a window. Controls tell the look-and-feel about roles, modulation and
 * effective values through component properties, which the tests write directly. A fixture samples
 * points along a rotary knob's arc, and a demo tree paints many kinds of control together in each
 * theme. The last test compares repeated combo box painting with a first paint on a new thread.
 */
#include "ui/foundation/OrvelLookAndFeel.h"

#include "ui/foundation/ParameterAttachments.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OrvelDial.h"

#include "ImageCompare.h"
#include "UiTestProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
namespace props = orvel::ui::properties;

// Sum of the absolute differences in red, green and blue: 0 for equal colours, 765 between black
// and white. Alpha is left out, so a fully transparent black pixel is at distance 0 from an opaque
// black one.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Paints the component with its children. Both sides are at least 1 pixel, because a component
// without a size would otherwise ask for an image that cannot be created.
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// Blank means fully transparent, not one flat colour: a single opaque black pixel is enough to
// return false.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}


TEST (OrvelLookAndFeel, MapsThePaletteOntoTheFrameworkColours)
{
    OrvelLookAndFeel lookAndFeel;
    EXPECT_EQ (lookAndFeel.getThemeIndex(), 0);

    // One object goes through all the themes in turn, so a colour that setTheme forgot to update
    // would still hold the previous theme's value and fail here.
    for (int theme = 0; theme < orvel::ui::numThemes; ++theme)
    {
        SCOPED_TRACE (theme);
        lookAndFeel.setTheme (theme);
        const auto p = orvel::ui::makeThemePalette (theme);
        EXPECT_EQ (lookAndFeel.getPalette().key, p.key);
        EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), p.windowBackground);
        EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), p.secondaryText);
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), p.accent);
        EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderOutlineColourId), p.track);
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId), p.widgetBackground);
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::outlineColourId), p.outline);
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::textColourId), p.text);
        EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::backgroundColourId), p.widgetBackground);
        EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::focusedOutlineColourId), p.accent.withAlpha (0.65f));
        EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId), p.raised);
        EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), p.accent.withAlpha (0.18f));
        EXPECT_EQ (lookAndFeel.findColour (juce::TooltipWindow::outlineColourId), p.accentOutline);
        EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonOnColourId), p.accent.withAlpha (0.22f));
        EXPECT_EQ (lookAndFeel.findColour (juce::TabbedButtonBar::frontOutlineColourId), p.accent);

        const auto scheme = lookAndFeel.getCurrentColourScheme();
        EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), p.raised);
        EXPECT_EQ (scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill), p.accent.withAlpha (0.22f));
    }

    // An index outside the themes is kept as given, while the palette falls back to that of theme
    // 0. Code that reads getThemeIndex therefore cannot assume it is below numThemes.
    lookAndFeel.setTheme (42);
    EXPECT_EQ (lookAndFeel.getThemeIndex(), 42);
    EXPECT_EQ (lookAndFeel.getPalette().key, "spectral");
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), orvel::ui::makeThemePalette (0).accent);
}

TEST (OrvelLookAndFeel, KeyboardColoursFollowLightAndDarkThemes)
{
    OrvelLookAndFeel lookAndFeel;
    using Keys = juce::MidiKeyboardComponent;

    // Theme 3 stands for the light case: white keys use the raised surface and their labels the
    // normal text colour. In the dark case below, the text colour fills the white keys, so the
    // labels switch to the window background to stay readable.
    lookAndFeel.setTheme (3);
    auto p = lookAndFeel.getPalette();
    EXPECT_EQ (lookAndFeel.findColour (Keys::whiteNoteColourId), p.raised);
    EXPECT_EQ (lookAndFeel.findColour (Keys::blackNoteColourId), p.knobBottom);
    EXPECT_EQ (lookAndFeel.findColour (Keys::textLabelColourId), p.text);

    lookAndFeel.setTheme (2);
    // The palette was copied, so it has to be fetched again after setTheme or the checks would
    // compare against theme 3.
    p = lookAndFeel.getPalette();
    EXPECT_EQ (lookAndFeel.findColour (Keys::whiteNoteColourId), p.text);
    EXPECT_EQ (lookAndFeel.findColour (Keys::blackNoteColourId), p.widgetBackground);
    EXPECT_EQ (lookAndFeel.findColour (Keys::textLabelColourId), p.windowBackground);
}

TEST (OrvelLookAndFeel, AccentRolesSelectThePaletteAccents)
{
    OrvelLookAndFeel lookAndFeel;
    // Theme 7 has a different palette from theme 0, which lets the end of the test tell this
    // palette from the fallback.
    lookAndFeel.setTheme (7);
    const auto& p = lookAndFeel.getPalette();
    juce::Component component;

    EXPECT_EQ (lookAndFeel.getAccentColour (component), p.accent);

    // Roles count from 1 and the array from 0, hence the role - 1 below.
    const juce::Colour roles[] { p.accentRole1, p.accentRole2, p.accentRole3, p.accentRole4, p.accentRole5, p.accentRole6, p.accentRole7 };

    for (int role = 1; role <= 7; ++role)
    {
        component.getProperties().set (props::accentRole, role);
        EXPECT_EQ (lookAndFeel.getAccentColour (component), roles[role - 1]) << role;
    }

    // Values just outside 1 to 7, and a negative one, must give the main accent, the same as a
    // component without the property.
    for (int role : { 0, 8, -1 })
    {
        component.getProperties().set (props::accentRole, role);
        EXPECT_EQ (lookAndFeel.getAccentColour (component), p.accent) << role;
    }

    // A component with another look-and-feel paints with theme 0.
    EXPECT_EQ (orvel::ui::getPaletteFor (component).key, "spectral");
    component.setLookAndFeel (&lookAndFeel);
    EXPECT_EQ (orvel::ui::getPaletteFor (component).key, "red");
    component.setLookAndFeel (nullptr);
}

TEST (OrvelLookAndFeel, ComboBoxTextLeavesRoomForTheArrow)
{
    OrvelLookAndFeel lookAndFeel;
    juce::ComboBox box;
    juce::Label label;

    box.setSize (100, 10);
    lookAndFeel.positionComboBoxText (box, label);
    // The width left for text is 100 - 6 - 22 - 4 = 68: left inset, arrow zone, gap. One pixel is
    // kept free at the top and bottom, so height 10 leaves 8.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 1, 100 - 6 - 22 - 4, 8));
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));

    box.setSize (200, 50);
    lookAndFeel.positionComboBoxText (box, label);
    // The arrow zone depends on the box height: it is 32 wide here against 22 before, which leaves
    // 158 for the text.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 1, 200 - 6 - 32 - 4, 48));

    // The component id alone selects this variant, with a larger left inset and a font height of
    // 12. The size is the same as in the step before.
    box.setComponentID ("nav.editors");
    lookAndFeel.positionComboBoxText (box, label);
    EXPECT_EQ (label.getX(), 10);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
}

TEST (OrvelLookAndFeel, RotaryLayoutWithTextBoxBelow)
{
    OrvelLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    slider.setSize (60, 100);

    auto layout = lookAndFeel.getSliderLayout (slider);
    // The 20 pixel text box leaves 80 in height, so the width of 60 limits the knob. The text box
    // starts at 64, a gap of 4 below it.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (layout.textBoxBounds.getY(), 64);

    slider.setSize (120, 70); // b = 50: no gap, knob limited by the height
    // The text box leaves 70 - 20 = 50 for the knob, which is centred at (120 - 50) / 2 = 35.
    layout = lookAndFeel.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (35, 0, 50, 50));
    EXPECT_EQ (layout.textBoxBounds.getY(), 50);

    slider.setSize (200, 200); // the knob never exceeds 76
    layout = lookAndFeel.getSliderLayout (slider);
    // There is room for 180, but the diameter stops at 76, centred at (200 - 76) / 2 = 62.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (62, 0, 76, 76));
    slider.setLookAndFeel (nullptr);
}

TEST (OrvelLookAndFeel, TooltipsUseTheFrameworkLayoutOnlyInEnglishAt100Percent)
{
    OrvelLookAndFeel lookAndFeel;
    const juce::String longText = juce::String::repeatedString ("Drag to edit; Shift: fine adjustment. ", 8);
    const juce::Rectangle<int> parent (0, 0, 2000, 1000);

    {
        const orvel::test::ScopedInterfaceSettings settings ("en", 0);
        const auto bounds = lookAndFeel.getTooltipBounds (longText, { 100, 100 }, parent);
        // The qualified call bypasses the override, so this compares against the framework's own
        // result for the same text, pointer and parent.
        EXPECT_EQ (bounds, lookAndFeel.LookAndFeel_V2::getTooltipBounds (longText, { 100, 100 }, parent));
        EXPECT_LE (bounds.getWidth(), 414);
    }

    {
        const orvel::test::ScopedInterfaceSettings settings ("en", 1);
        const auto bounds = lookAndFeel.getTooltipBounds (longText, { 100, 100 }, parent);
        // Under this setting the same text must come out wider than 414, which shows that the
        // framework layout is no longer in use; 454 is the upper limit.
        EXPECT_GT (bounds.getWidth(), 414);
        EXPECT_LE (bounds.getWidth(), 454);
        EXPECT_EQ (bounds.getX(), 124); // left of the centre: 24 px right of the pointer
        // The pointer is in the upper half, so the tip goes 6 pixels below it.
        EXPECT_EQ (bounds.getY(), 106);

        // Right of and below the centre the tip goes left and up; it stays inside.
        const auto corner = lookAndFeel.getTooltipBounds (longText, { 1990, 990 }, parent);
        // Both coordinates are past the centre at (1000, 500), so the tip ends 12 pixels left of
        // the pointer at 1978 and 6 above it at 984.
        EXPECT_EQ (corner.getRight(), 1990 - 12);
        EXPECT_EQ (corner.getBottom(), 990 - 6);
        // The parent is narrower here, with its centre at 600, so a pointer at 1001 sends the tip
        // to the left. It must not cross the parent's left edge.
        const auto edge = lookAndFeel.getTooltipBounds (longText, { 1001, 10 }, { 0, 0, 1200, 1000 });
        EXPECT_GE (edge.getX(), 0);
    }

    {
        const orvel::test::ScopedInterfaceSettings settings ("de", 0);
        const auto layout = orvel::ui::layoutTooltipText (longText, juce::Colours::white);
        // Text wraps at a width of 400, and eight repeats of the sentence are long enough to need
        // more than one line.
        EXPECT_LE (layout.getWidth(), 400.0f);
        EXPECT_GT (layout.getNumLines(), 1);
    }
}

TEST (OrvelLookAndFeel, TooltipsDrawInEveryLanguageMode)
{
    OrvelLookAndFeel lookAndFeel;

    for (const char* language : { "en", "de", "ar", "ja" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, 0);
        const juce::String tip = "Inactive for the current configuration.";
        const auto bounds = lookAndFeel.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 800, 600 });
        // The image is exactly as large as the bounds computed for the same text, so measuring and
        // drawing are tested together in each language.
        juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics g (image);
        lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
        EXPECT_FALSE (isBlank (image)) << language;
        // The row just below the top edge must be fully opaque at its middle; a tip with a
        // see-through background would fail although its text is drawn.
        EXPECT_EQ (image.getPixelAt (bounds.getWidth() / 2, 1).getAlpha(), 255) << language;
    }
}

TEST (OrvelLookAndFeel, SliderTextBoxesShowTheEffectiveValue)
{
    OrvelLookAndFeel lookAndFeel;
    // Builds a new slider per call and returns a picture of its text box alone. A void second
    // argument leaves the effective value property unset, so the box then shows the slider's own
    // value.
    const auto textBoxImage = [&lookAndFeel] (double value, const juce::var& effective)
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 100.0, 0.1);
        slider.setValue (value);
        slider.setSize (200, 24);

        if (! effective.isVoid())
            slider.getProperties().set (props::effectiveValue, effective);

        // The slider does not hand out its text box, so it is searched for among the children by
        // type.
        juce::Label* box = nullptr;

        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;

        // Painting has to come before the look-and-feel is detached on the next line, as the box
        // would otherwise be drawn by the default one.
        auto image = box != nullptr ? render (*box) : juce::Image();
        slider.setLookAndFeel (nullptr);
        return image;
    };

    // The slider is at 10 with an effective value of 42.5. Its box must look like that of a slider
    // really set to 42.5, and not like that of a plain slider at 10.
    const auto effective = textBoxImage (10.0, 42.5);
    EXPECT_TRUE (orvel::test::samePixels (effective, textBoxImage (42.5, {})));
    EXPECT_FALSE (orvel::test::samePixels (effective, textBoxImage (10.0, {})));
}

TEST (OrvelLookAndFeel, PopupMenusMeasureTranslatedTextUnlessLiteral)
{
    OrvelLookAndFeel lookAndFeel;
    const orvel::test::ScopedInterfaceSettings settings ("de", 0);

    int width = 0, height = 0, baseWidth = 0, baseHeight = 0;
    lookAndFeel.getIdealPopupMenuItemSize ("Use system language", false, 24, width, height);
    // The base class is given the German text directly, so equal widths mean that the override
    // translated the English text before measuring it.
    lookAndFeel.LookAndFeel_V4::getIdealPopupMenuItemSize ("Systemsprache verwenden", false, 24, baseWidth, baseHeight);
    EXPECT_EQ (width, baseWidth);

    juce::Component literalTarget;
    // Marks the menu's target component as showing literal text, for strings that must not be
    // translated. The expected width is then that of the English words.
    literalTarget.getProperties().set (props::literalText, true);
    lookAndFeel.getIdealPopupMenuItemSizeWithOptions ("Use system language", false, 24, width, height,
                                                      juce::PopupMenu::Options().withTargetComponent (&literalTarget));
    lookAndFeel.LookAndFeel_V4::getIdealPopupMenuItemSize ("Use system language", false, 24, baseWidth, baseHeight);
    EXPECT_EQ (width, baseWidth);
}

// A rotary knob painted alone; pixels on its value arc tell what it shows.
struct KnobFixture : public ::testing::Test
{
    KnobFixture()
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Angles in radians, clockwise from the top: 1.25 pi to 2.75 pi, a sweep of 270 degrees
        // with its gap at the bottom. pixelAt repeats both numbers, so they must be changed
        // together.
        slider.setRotaryParameters (3.926991f, 8.63938f, true);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (0.0, 1.0);
        slider.setSize (100, 100);
    }

    ~KnobFixture() override { slider.setLookAndFeel (nullptr); }

    // The pixel on a circle of the knob at a proportion of its travel.
    juce::Colour pixelAt (const juce::Image& image, double proportion, float radius) const
    {
        // Proportion 0.5 gives 6.283, one full turn, which is the top of the knob. The fixed
        // centre (50, 50) makes this valid only while the slider is 100 by 100.
        const float angle = 3.926991f + (8.63938f - 3.926991f) * (float) proportion;
        const auto point = juce::Point<float> (50.0f, 50.0f).getPointOnCircumference (radius, angle);
        // Pixel n covers n to n + 1 with its centre at n + 0.5, so half a pixel is taken off
        // before rounding. At radius 47.1 the top of the arc is at y = 2.9, which selects row 2.
        return image.getPixelAt (juce::roundToInt (point.x - 0.5f), juce::roundToInt (point.y - 0.5f));
    }

    bool arcShowsAccentAt (double proportion)
    {
        // Paints the slider again on each call, so it sees the latest value and properties. Radius
        // 47.1 lies on the value arc, and the limit of 90 out of 765 allows for smoothed edges.
        return distance (pixelAt (render (slider), proportion, 47.1f), accent) < 90;
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Slider slider;
    // Taken from theme 0, the theme a new look-and-feel starts with. A test that calls setTheme
    // would have to update this too.
    juce::Colour accent = orvel::ui::makeThemePalette (0).accent;
};

TEST_F (KnobFixture, ValueArcRunsFromTheStartToTheValue)
{
    slider.setValue (0.8);
    // At value 0.8 the point 0.4 lies on the filled part and 0.95 beyond it.
    EXPECT_TRUE (arcShowsAccentAt (0.4));
    EXPECT_FALSE (arcShowsAccentAt (0.95));
}

TEST_F (KnobFixture, TinyKnobsDrawNothing)
{
    // A width of 7 paints nothing at all and 8 paints something, although the height is 40 both
    // times, so the shorter side decides.
    slider.setSize (7, 40);
    EXPECT_TRUE (isBlank (render (slider)));
    slider.setSize (8, 40);
    EXPECT_FALSE (isBlank (render (slider)));
}

TEST_F (KnobFixture, DisabledKnobsDimUnlessTheyStayModulationTargets)
{
    slider.setValue (0.8);
    // The range from 0.2 to 0.6 includes the sampled point 0.4, so one angle serves both rings:
    // radius 47.1 for the value and 43.3 for the modulation range.
    slider.getProperties().set (props::modRangeMin, 0.2);
    slider.getProperties().set (props::modRangeMax, 0.6);
    slider.setEnabled (false);
    EXPECT_FALSE (arcShowsAccentAt (0.4));

    const auto modulation = orvel::ui::makeThemePalette (0).accentRole1;
    EXPECT_GT (distance (pixelAt (render (slider), 0.4, 43.3f), modulation), 90);

    // The knob is still disabled; this property alone brings both rings back to their full
    // colours.
    slider.getProperties().set (props::allowReadOnlyModTarget, true);
    EXPECT_TRUE (arcShowsAccentAt (0.4));
    EXPECT_LT (distance (pixelAt (render (slider), 0.4, 43.3f), modulation), 90);
}

TEST_F (KnobFixture, BipolarKnobsStartTheirArcAtZero)
{
    // With this range zero sits at proportion 0.5. Value 0 gives an arc of no length, so both
    // sides stay dark. Value 50 is proportion 0.75, which fills 0.5 to 0.75: 0.6 is lit and 0.3 is
    // not.
    slider.setRange (-100.0, 100.0);
    slider.setValue (0.0);
    EXPECT_FALSE (arcShowsAccentAt (0.3));
    EXPECT_FALSE (arcShowsAccentAt (0.7));

    slider.setValue (50.0);
    EXPECT_FALSE (arcShowsAccentAt (0.3));
    EXPECT_TRUE (arcShowsAccentAt (0.6));
}

TEST_F (KnobFixture, TheEffectivePositionWinsOverTheModulatedOne)
{
    slider.setValue (0.1);
    // Positions are proportions of the travel. Neither the value 0.1 nor the live position 0.2
    // reaches the sampled 0.7, so the accent there can only come from the effective position of
    // 0.8.
    slider.getProperties().set (props::modLivePosition, 0.2);
    EXPECT_FALSE (arcShowsAccentAt (0.7));

    slider.getProperties().set (props::effectivePosition, 0.8);
    EXPECT_TRUE (arcShowsAccentAt (0.7));
}

TEST (OrvelLookAndFeel, ButtonRolesDecideTheTone)
{
    OrvelLookAndFeel lookAndFeel;
    const auto p = lookAndFeel.getPalette();

    juce::TextButton destructive ("DELETE");
    destructive.setLookAndFeel (&lookAndFeel);
    destructive.setSize (120, 28);
    destructive.getProperties().set (props::accentRole, 4);
    orvel::ui::setButtonRole (destructive, 4);
    destructive.setToggleState (true, juce::dontSendNotification);

    // The accent bar at the left takes accentRole3 whatever the button's role.
    const auto bar = render (destructive).getPixelAt (2, 14);
    // Asks which of the two role colours is nearer instead of naming an exact colour, so some
    // blending at this pixel does not matter.
    EXPECT_LT (distance (bar, p.accentRole3), distance (bar, p.accentRole4));
    destructive.setLookAndFeel (nullptr);

    // A power button shows no text.
    juce::TextButton power ("POWER");
    power.setLookAndFeel (&lookAndFeel);
    power.setSize (30, 30);
    power.getProperties().set (props::power, true);
    power.setToggleState (true, juce::dontSendNotification);
    // Taken before the text is cleared, with size and toggle state unchanged, so the text is the
    // one thing that could make the two pictures differ.
    const auto withText = render (power);
    power.setButtonText ({});
    EXPECT_TRUE (orvel::test::samePixels (withText, render (power)));
    power.setLookAndFeel (nullptr);
}

// A demo component tree (a test fixture, not a product feature): every kind of
// control the look-and-feel draws, bound to parameters where they have one.
class DemoTree : public juce::Component
{
public:
    // The dials and attachments connect to this processor's parameter state, so the processor has
    // to outlive the tree.
    explicit DemoTree (orvel::test::UiTestProcessor& processor)
        : tabs (juce::TabbedButtonBar::TabsAtTop)
    {
        tabs.addTab ("SYNTH", juce::Colours::transparentBlack, -1);
        tabs.addTab ("FX", juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (0, false);

        save.setButtonText ("SAVE");
        orvel::ui::setButtonRole (save, 2);
        remove.setButtonText ("DELETE");
        orvel::ui::setButtonRole (remove, 4);
        fixLevel.setButtonText ("Fix Level");
        fixLevel.setToggleState (true, juce::dontSendNotification);
        label.setText ("CUTOFF", juce::dontSendNotification);
        editor.setText ("Init");

        // Item ids start at 1 because a JUCE combo box uses id 0 for "nothing selected".
        box.addItemList ({ "LP", "HP", "BP" }, 1);
        boxAttachment = std::make_unique<orvel::ui::ParameterComboBoxAttachment> (processor.parameterState, "filterType", box);

        pan.setSliderStyle (juce::Slider::LinearHorizontal);
        pan.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        panAttachment = std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, "masterPan", pan);

        dial.bind (processor.parameterState, "mseg1Amount", "AMOUNT", "%", 0);
        valueDial.valueBoxStyle = true;
        valueDial.bind (processor.parameterState, "attackMs", "ATTACK", "ms", 0);
        inactiveDial.bind (processor.parameterState, "releaseMs", "RELEASE", "ms", 0);
        // Has to follow the bind, which enables the knob when the parameter exists.
        inactiveDial.getSlider().setEnabled (false);

        for (auto* c : std::initializer_list<juce::Component*> { &tabs, &save, &remove, &fixLevel, &label, &editor, &box,
                                                                 &pan, &dial, &valueDial, &inactiveDial })
            addAndMakeVisible (c);

        // Comes last so that the first layout runs when the children are set up and valueDial
        // already has its style.
        setSize (400, 300);
    }

    void resized() override
    {
        // These positions are fixed because the theme test reads pixels at matching coordinates,
        // such as the pan slider at (10, 200) and the empty corner near (395, 295). Moving a
        // control means checking those samples.
        tabs.setBounds (0, 0, 200, 30);
        save.setBounds (10, 40, 90, 28);
        remove.setBounds (110, 40, 90, 28);
        fixLevel.setBounds (10, 80, 120, 24);
        label.setBounds (10, 110, 120, 20);
        editor.setBounds (10, 140, 120, 24);
        box.setBounds (10, 170, 120, 24);
        pan.setBounds (10, 200, 200, 20);
        dial.setBounds (220, 40, 80, 100);
        valueDial.setBounds (310, 40, 80, 120);
        inactiveDial.setBounds (220, 170, 80, 100);
    }

    // What the editor does when the theme changes: components re-read their colours.
    void restyle()
    {
        sendLookAndFeelChange();
        // A text editor stores a colour with the text it already holds, so a changed look-and-feel
        // colour would not reach "Init" without this call.
        editor.applyColourToAllText (getLookAndFeel().findColour (juce::TextEditor::textColourId), false);
    }

    void paint (juce::Graphics& g) override { g.fillAll (orvel::ui::getPaletteFor (*this).windowBackground); }

    juce::TabbedButtonBar tabs;
    juce::TextButton save, remove;
    juce::ToggleButton fixLevel;
    juce::Label label;
    juce::TextEditor editor;
    juce::ComboBox box;
    juce::Slider pan;
    OrvelDial dial, valueDial, inactiveDial;
    // Declared after the controls they connect, so both attachments are destroyed while the combo
    // box and the slider still exist.
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> boxAttachment;
    std::unique_ptr<orvel::ui::ParameterSliderAttachment> panAttachment;
};

TEST (OrvelLookAndFeel, DemoTreeRendersInEveryTheme)
{
    orvel::test::UiTestProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    DemoTree demo (processor);
    demo.setLookAndFeel (&lookAndFeel);
    // When the variable is not set the string is empty, no files are written and only the pixel
    // checks run.
    const auto snapshotFolder = juce::SystemStats::getEnvironmentVariable ("ORVEL_UI_SNAPSHOT_DIR", {});

    for (int theme = 0; theme < orvel::ui::numThemes; ++theme)
    {
        SCOPED_TRACE (theme);
        lookAndFeel.setTheme (theme);
        // Must follow setTheme, as the controls would otherwise be painted with colours they
        // picked up from the theme before.
        demo.restyle();
        const auto& p = lookAndFeel.getPalette();
        const auto image = render (demo);

        if (snapshotFolder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (snapshotFolder).getChildFile ("demo-" + juce::String (theme) + ".png"));
            // A JUCE file stream opens an existing file at its end. Going back to 0 and truncating
            // replaces an older picture instead of appending to it.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        // Background.
        EXPECT_EQ (image.getPixelAt (395, 295), p.windowBackground);

        // The front tab's underline is the accent; the other tab's face is `surface`.
        auto* front = demo.tabs.getTabButton (0);
        // The active area is relative to the tab button, so it is moved by the button's position
        // in the bar. The bar sits at (0, 0) in the tree, which makes the result usable as image
        // coordinates.
        const auto underline = front->getActiveArea().translated (front->getX(), front->getY());
        EXPECT_EQ (image.getPixelAt (underline.getCentreX(), underline.getBottom() - 1), p.accent);
        auto* back = demo.tabs.getTabButton (1);
        const auto backArea = back->getActiveArea().translated (back->getX(), back->getY());
        EXPECT_EQ (image.getPixelAt (backArea.getCentreX(), backArea.getY() + 3), p.surface);

        // The pan slider sits at its middle: filled track in the accent, the rest in `track`.
        EXPECT_EQ (image.getPixelAt (10 + 30, 200 + 10), p.accent);
        // The slider starts at x = 10 and is 200 wide, so its middle is at 110. Column 40 lies in
        // the filled half and column 180 in the rest, both on the centre row 210.
        EXPECT_EQ (image.getPixelAt (10 + 170, 200 + 10), p.track);
    }

    demo.setLookAndFeel (nullptr);
}
} // namespace

// A combo box's body is kept as a painted layer. After the box was painted
// one way, painting it another way (enabled or not, another theme, another
// size) must give exactly what a first paint gives: one on a thread of its
// own, whose kept layers are still empty.
TEST (OrvelLookAndFeel, AKeptComboBoxBodyFollowsEnabledThemeAndSize)
{
    struct Look
    {
        int theme;
        bool enabled;
        int width, height;
    };
    // Makes a new look-and-feel for each paint, so whatever is kept between paints cannot live in
    // that object. The opaque fill gives translucent parts of the body something definite to blend
    // with.
    const auto paint = [] (const Look& look, juce::ComboBox& box)
    {
        OrvelLookAndFeel lookAndFeel;
        lookAndFeel.setTheme (look.theme);
        juce::Image image (juce::Image::ARGB, look.width, look.height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff203040));
        lookAndFeel.drawComboBox (g, look.width, look.height, false, 0, 0, 0, 0, box);
        return image;
    };

    // The steps change the enabled state, the theme, then state and size together, then the theme
    // again. The last entry equals the first, so coming back to an earlier look is covered as
    // well.
    const Look looks[] { { 0, true, 200, 32 }, { 0, false, 200, 32 }, { 3, false, 200, 32 },
                         { 3, true, 240, 28 }, { 7, true, 240, 28 }, { 0, true, 200, 32 } };
    juce::Image previous;
    for (const auto& look : looks)
    {
        juce::ComboBox box;
        box.setBounds (0, 0, look.width, look.height);
        box.setEnabled (look.enabled);
        const auto kept = paint (look, box);
        juce::Image fresh;
        // The new thread writes to fresh through a reference, and the join makes the picture
        // complete before it is compared.
        std::thread first ([&] { fresh = paint (look, box); });
        first.join();
        EXPECT_TRUE (orvel::test::samePixels (kept, fresh)) << look.theme << " " << look.enabled << " " << look.width;
        // Guards the test itself: if two neighbouring looks were painted alike, a stale layer
        // could pass unnoticed. In the first round there is no earlier picture and previous is an
        // empty image.
        EXPECT_FALSE (orvel::test::samePixels (kept, previous)) << "each step changes what is shown";
        previous = kept;
    }
}
