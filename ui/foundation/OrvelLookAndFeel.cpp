/*
 * Paints JUCE's standard controls in the colours of a theme palette, translating and scaling their
 * text as it is drawn. setTheme() builds a palette and applyPalette() copies it into JUCE's colour
 * ids; the draw methods read both. A control's variant, accent and live modulation come from
 * properties set on the component. Combo box bodies, labels and knobs go through per-thread layer
 * caches, where a value the painting depends on has to be in the key or an old picture is shown
 * again. Measuring and drawing methods share helpers so that their sizes agree.
 */
#include "ui/foundation/OrvelLookAndFeel.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <cstdint>

namespace
{
namespace props = orvel::ui::properties;
using juce::Colour;
using juce::Justification;

// Used both as the opacity of a whole layer and as a factor on single colours: an outline of alpha
// 0.42 on a disabled combo box ends up at 0.42 * 0.38, about 0.16.
constexpr float disabledOpacity = 0.38f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A missing property reads as false, so a component without properties gets the plain look.
bool flag (const juce::Component& component, const juce::Identifier& name)
{
    return (bool) component.getProperties().getWithDefault (name, false);
}

bool isLiteral (const juce::Component& component)
{
    return flag (component, props::literalText);
}

// Literal text is shown as it stands. It may be a name, or text that setLocalisedText() has
// already rendered, which must not be looked up a second time.
juce::String translatedUnlessLiteral (const juce::Component& component, const juce::String& text)
{
    return isLiteral (component) ? text : orvel::ui::translate (text);
}

// Takes the unscaled height. A height that already contains the text scale would be enlarged
// twice.
juce::Font scaledFont (float height, int styleFlags)
{
    return orvel::ui::makeFont (height * orvel::ui::getTextScale(), styleFlags);
}

// getTooltipBounds() and drawTooltip() both branch on this. They have to agree, since a size
// measured by one layout does not fit text drawn by the other.
bool usesFrameworkTooltip()
{
    return orvel::ui::getTextSizeIndex() == 0 && orvel::ui::getEffectiveLanguage() == "en";
}

// Paints a disabled control at reduced opacity.
struct DisabledLayer
{
    DisabledLayer (juce::Graphics& graphics, bool enabled) : g (graphics), active (! enabled)
    {
        if (active)
            g.beginTransparencyLayer (disabledOpacity);
    }

    // Closing the layer in the destructor keeps begin and end paired on early returns too, such as
    // the transparent branch of drawButtonBackground(). The object therefore has to live until the
    // last stroke that should be faded.
    ~DisabledLayer()
    {
        if (active)
            g.endTransparencyLayer();
    }

    juce::Graphics& g;
    const bool active;
};

// Angles are radians clockwise from twelve o'clock. The two ends may come in either order, because
// they are sorted here: an arc from a set angle of 5.0 to a live angle of 4.2 runs from 4.2 to
// 5.0.
juce::Path makeArc (float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::jmin (fromAngle, toAngle), juce::jmax (fromAngle, toAngle), true);
    return arc;
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The property that holds a slider's live position, when it applies: not
// while the user holds the mouse on the slider.
const juce::var* livePositionProperty (const juce::Slider& slider)
{
    const auto& properties = slider.getProperties();
    // effectivePosition wins over modLivePosition when both are present. The pointer returned
    // refers into the slider's own property set, so it is to be read at once and not kept.
    const auto* property = properties.getVarPointer (props::effectivePosition);

    if (property == nullptr)
        property = properties.getVarPointer (props::modLivePosition);

    // Null tells the drawing code to fall back to the slider's own value, so during a drag the
    // control follows the mouse and not the modulation.
    if (property == nullptr || slider.isMouseButtonDown())
        return nullptr;

    return property;
}
} // namespace

//==============================================================================
OrvelLookAndFeel::OrvelLookAndFeel()
    : palette (orvel::ui::makeThemePalette (0))
{
    // "Segoe UI" is the interface's logical default; on Linux it resolves to
    // an installed family.
    if (const auto family = orvel::ui::resolveFontFamily ("Segoe UI"); family.isNotEmpty())
        setDefaultSansSerifTypefaceName (family);

    // The colour ids are filled from the palette made in the initialiser list, so the object can
    // paint before setTheme() has been called.
    applyPalette();
}

// The palette has to be replaced before applyPalette() copies it. Nothing here repaints a
// component; that is left to the caller.
void OrvelLookAndFeel::setTheme (int index)
{
    themeIndex = index;
    palette = orvel::ui::makeThemePalette (index);
    applyPalette();
}

void OrvelLookAndFeel::applyPalette()
{
    // Moves on every call, also when the same theme is applied again, so a new number means the
    // colours were set once more, not that they differ.
    ++paletteGeneration;
    const auto& p = palette;
    const bool light = orvel::ui::isLightTheme (orvel::ui::clampThemeIndex (themeIndex));

    // This comes first because setting the scheme makes LookAndFeel_V4 reset its colour ids from
    // these nine colours. The single setColour() calls below refine that result and would be lost
    // if they ran before it.
    setColourScheme (ColourScheme (p.windowBackground, p.widgetBackground, p.raised, p.outline, p.text, p.accent,
                                   p.text, p.accent.withAlpha (0.22f), p.text));

    setColour (juce::TextEditor::focusedOutlineColourId, p.accent.withAlpha (0.65f));
    setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.25f));
    setColour (juce::TextEditor::highlightedTextColourId, p.text);
    setColour (juce::Slider::textBoxHighlightColourId, p.accent.withAlpha (0.25f));
    setColour (juce::TooltipWindow::backgroundColourId, p.raised);
    setColour (juce::TooltipWindow::textColourId, p.text);
    setColour (juce::TooltipWindow::outlineColourId, p.accentOutline);
    // In a dark theme the white keys take the palette's text colour. The note names further down
    // then switch to the window background, as text-coloured letters would vanish on text-coloured
    // keys.
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, light ? p.raised : p.text);
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, light ? p.knobBottom : p.widgetBackground);
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, p.outline);
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, p.accent.withAlpha (0.16f));
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.48f));
    setColour (juce::MidiKeyboardComponent::textLabelColourId, light ? p.text : p.windowBackground);
    setColour (juce::ResizableWindow::backgroundColourId, p.windowBackground);
    setColour (juce::Label::textColourId, p.secondaryText);
    setColour (juce::Slider::thumbColourId, p.accent);
    setColour (juce::Slider::rotarySliderFillColourId, p.accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, p.track);
    setColour (juce::Slider::textBoxTextColourId, p.text);
    setColour (juce::Slider::textBoxBackgroundColourId, p.widgetBackground);
    setColour (juce::Slider::textBoxOutlineColourId, p.outline);
    setColour (juce::ComboBox::backgroundColourId, p.widgetBackground);
    setColour (juce::ComboBox::textColourId, p.text);
    setColour (juce::ComboBox::outlineColourId, p.outline);
    setColour (juce::ComboBox::arrowColourId, p.accent);
    setColour (juce::PopupMenu::backgroundColourId, p.raised);
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.18f));
    setColour (juce::PopupMenu::highlightedTextColourId, p.text);
    setColour (juce::TextButton::buttonColourId, p.raised);
    setColour (juce::TextButton::buttonOnColourId, p.accent.withAlpha (0.22f));
    setColour (juce::TextButton::textColourOffId, p.secondaryText);
    setColour (juce::TextButton::textColourOnId, p.text);
    setColour (juce::TextEditor::backgroundColourId, p.widgetBackground);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextEditor::outlineColourId, p.outline);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, p.outline);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, p.accent);
    setColour (juce::TabbedComponent::outlineColourId, p.outline);
}

juce::Colour OrvelLookAndFeel::getAccentColour (const juce::Component& component) const
{
    // A missing role counts as 0. That and any number outside 1 to 7 give the theme's main accent,
    // so a wrong role changes the colour but never fails.
    const auto* property = component.getProperties().getVarPointer (props::accentRole);
    const int role = property != nullptr ? (int) *property : 0;

    switch (role)
    {
        case 1: return palette.accentRole1;
        case 2: return palette.accentRole2;
        case 3: return palette.accentRole3;
        case 4: return palette.accentRole4;
        case 5: return palette.accentRole5;
        case 6: return palette.accentRole6;
        case 7: return palette.accentRole7;
        default: return palette.accent;
    }
}

//==============================================================================
void OrvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool downFlag)
{
    // Hover and press are masked by the enabled state here, so the code below can test them alone
    // and a disabled button does not react to the pointer.
    const bool enabled = button.isEnabled();
    const bool down = downFlag && enabled;
    const bool hover = highlighted && enabled;
    const DisabledLayer layer (g, enabled);

    const auto bounds = button.getLocalBounds().toFloat();
    // Half a unit of inset puts the centre of a stroke about one unit wide on pixel centres, which
    // keeps it crisp. A button of 100 by 24 gives a rectangle of 99 by 23 at (0.5, 0.5); tiny
    // buttons stop at zero size.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 1.0f));

    const bool transparent = flag (button, props::transparent);
    const bool quiet = flag (button, props::quiet);
    const bool power = flag (button, props::power);
    const bool fxRow = flag (button, props::fxRow);
    const bool sourceRow = flag (button, props::sourceRow);
    const bool primary = flag (button, props::primaryAction);
    const bool destructive = flag (button, props::destructiveAction);
    const bool chrome = flag (button, props::chromeControl);
    const bool on = button.getToggleState();
    const bool focused = button.hasKeyboardFocus (true);
    // A destructive button takes the colour of role 3 whatever accent role it carries.
    const auto tone = destructive ? palette.accentRole3 : getAccentColour (button);

    // Called last on both ways out of the method, so the ring lies on top of whatever was painted.
    const auto drawFocus = [&]
    {
        if (focused && enabled)
            orvel::ui::drawFocusRing (g, r.reduced (1.0f), palette, 4.0f);
    };

    // A transparent button paints nothing at rest. Its other flags are ignored, and
    // drawButtonText() skips it as well, so its content has to come from elsewhere.
    if (transparent)
    {
        if (hover || focused)
        {
            g.setColour (tone.withAlpha (hover ? 0.12f : 0.07f));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (tone.withAlpha (hover ? 0.42f : 0.28f));
            g.drawRoundedRectangle (r, 4.0f, 0.9f);
        }

        drawFocus();
        return;
    }

    Colour fill;

    // Flags can be combined, and the first match wins: a destructive button that is also on keeps
    // the destructive fill of 0.07 and does not get the 0.11 of a lit plain button.
    if (primary)
        fill = tone.withAlpha (down ? 0.25f : (hover ? 0.21f : 0.16f));
    else if (destructive)
        fill = tone.withAlpha (down ? 0.18f : (hover ? 0.13f : 0.07f));
    else if (on)
        fill = tone.withAlpha (sourceRow ? 0.2f : (fxRow ? 0.13f : (power ? 0.2f : 0.11f)));
    else if (sourceRow)
        fill = palette.widgetBackground.interpolatedWith (tone, hover ? 0.12f : 0.065f);
    else if (fxRow)
        fill = palette.widgetBackground.withAlpha (0.92f);
    else if (quiet || chrome)
        fill = palette.widgetBackground.withAlpha (hover ? 0.54f : 0.25f);
    else
        fill = palette.raised;

    // Primary and destructive fills have already been chosen by hover and press above, so shading
    // them here would count the state twice. For the others both steps can apply: a button pressed
    // under the pointer is brightened, then darkened.
    if (! (primary || destructive))
    {
        if (hover)
            fill = fill.brighter (0.065f);

        if (down)
            fill = fill.darker (0.09f);
    }

    g.setGradientFill (juce::ColourGradient (fill.brighter (on || primary ? 0.1f : 0.025f), 0.0f, r.getY(),
                                             fill.darker (0.1f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.0f);

    // The outline follows its own order, without a destructive case: such a button gets the
    // ordinary outline until it is on, hovered or pressed. Pressed is tested last and overrides
    // the rest.
    auto outlineColour = palette.outline.withAlpha (quiet || chrome ? 0.42f : 0.82f);

    if (primary)
        outlineColour = tone.withAlpha (0.72f);
    else if (on)
        outlineColour = tone.withAlpha (! sourceRow && ! fxRow ? 0.62f : 0.82f);
    else if (hover)
        outlineColour = tone.withAlpha (0.58f);
    else if (sourceRow)
        outlineColour = tone.withAlpha (0.28f);

    if (down)
        outlineColour = tone.withAlpha (0.88f);

    g.setColour (outlineColour);
    g.drawRoundedRectangle (r, 4.0f, primary ? 1.0f : 0.9f);

    if (down)
    {
        g.setColour (palette.shadow.withAlpha (0.28f));
        g.drawLine (r.getX() + 5.0f, r.getY() + 2.0f, r.getRight() - 5.0f, r.getY() + 2.0f, 1.4f);
    }

    const auto height = bounds.getHeight();

    // The bar along the left edge covers x from 1 to 3.5, which is why drawButtonText() insets lit
    // text by 7 and not 5. At a height of 24 it runs from y 4 to 20. Power buttons are left out,
    // since the colour of their symbol shows the state.
    if ((on || primary) && ! power)
    {
        const bool plainOn = on && ! primary && ! sourceRow && ! fxRow;
        g.setColour (tone.withAlpha (plainOn ? 0.75f : 0.95f));
        g.fillRoundedRectangle (1.0f, 4.0f, 2.5f, juce::jmax (0.0f, height - 8.0f), 1.0f);
        // A thin wash of the tone over the whole face, on top of the gradient and the bar.
        g.setColour (tone.withAlpha (primary ? 0.055f : 0.08f));
        g.fillRoundedRectangle (r.reduced (1.0f), 4.0f);
    }

    // The lamp of a row: a 10 unit halo and a 5 unit dot, both centred on x 11.5. The halo ends at
    // 16.5, clear of the row text that drawButtonText() starts at 21. An unlit source row keeps
    // its accent, while an unlit effect row turns to dim grey.
    if (fxRow || sourceRow)
    {
        const float cy = height / 2.0f;
        const auto base = on || sourceRow ? tone : palette.dimText;
        const float alpha = ! enabled ? 0.25f : (on ? 0.95f : (sourceRow ? 0.8f : 0.45f));
        g.setColour (base.withAlpha (0.18f));
        g.fillEllipse (6.5f, cy - 5.0f, 10.0f, 10.0f);
        g.setColour (base.withAlpha (alpha));
        g.fillEllipse (9.0f, cy - 2.5f, 5.0f, 5.0f);
    }

    if (power)
    {
        const float cx = bounds.getWidth() / 2.0f;
        const float cy = height / 2.0f;
        juce::Path symbol;
        // The arc leaves out 0.6 radians on each side of twelve o'clock, and the upright stroke
        // passes through that gap, from 7 units above the centre to 1 above it.
        symbol.addCentredArc (cx, cy, 5.0f, 5.0f, 0.0f, 0.6f, twoPi - 0.6f, true);
        symbol.startNewSubPath (cx, cy - 7.0f);
        symbol.lineTo (cx, cy - 1.0f);
        g.setColour (on ? tone : palette.secondaryText);
        g.strokePath (symbol, juce::PathStrokeType (1.4f));
    }

    drawFocus();
}

// The button's height picks size and weight before scaling: 24 gives 11 plain, 28 gives 12 plain,
// and 30 or more gives 12 bold.
juce::Font OrvelLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return scaledFont (buttonHeight < 26 ? 11.0f : 12.0f, buttonHeight >= 30 ? juce::Font::bold : juce::Font::plain);
}

void OrvelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // A power button is represented by the symbol painted with its background, so a label here
    // would run across it.
    if (flag (button, props::power) || flag (button, props::transparent))
        return;

    const bool fxRow = flag (button, props::fxRow);
    const bool sourceRow = flag (button, props::sourceRow);
    const bool primary = flag (button, props::primaryAction);
    const bool destructive = flag (button, props::destructiveAction);
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();
    const int w = button.getWidth();
    const int h = button.getHeight();

    // A lit button keeps its text clear of the indicator bar at its left edge (and centred).
    const int inset = on || primary ? 7 : 5;
    // Row text starts right of the lamp and ends 5 units before the edge: a width of 200 gives x
    // 21 to 195. Other buttons are inset equally on both sides to stay centred: a lit one 100 wide
    // gives x 7 to 93.
    juce::Rectangle<int> area = fxRow || sourceRow ? juce::Rectangle<int> (21, 0, juce::jmax (0, w - 26), h)
                                                   : juce::Rectangle<int> (inset, 0, juce::jmax (0, w - 2 * inset), h);

    auto colour = on || primary ? palette.text : palette.secondaryText;

    // An unlit source row leans 45 % towards its accent, matching the lamp that stays coloured.
    if (sourceRow && ! on)
        colour = palette.secondaryText.interpolatedWith (getAccentColour (button), 0.45f);

    if (destructive && enabled && button.isOver())
        colour = palette.accentRole3;

    g.setColour (colour.withAlpha (enabled ? 1.0f : disabledOpacity));

    const auto font = getTextButtonFont (button, h);

    if (fxRow)
    {
        // The badge is cut off before the name is laid out, so the two cannot overlap: of 174
        // units it takes 31 and leaves 143. In a very narrow row the badge takes everything and
        // the name gets no width.
        const auto badge = area.removeFromRight (juce::jmin (31, area.getWidth()));
        g.setFont (scaledFont (9.0f, juce::Font::bold));
        g.drawFittedText (orvel::ui::translate (on ? "ON" : "OFF"), badge, Justification::centred, 1);
    }

    const auto text = translatedUnlessLiteral (button, button.getButtonText());
    g.setFont (orvel::ui::fontFittingWidth (font, text, area.getWidth(), 0.72f));
    const auto justification = fxRow || sourceRow ? Justification::centredLeft : Justification::centred;
    // The alignment is decided from the text itself, since a translation may read from right to
    // left; the value passed in is what the control would use otherwise.
    g.drawFittedText (text, area, orvel::ui::justificationForText (text, justification), 1, 0.72f);
}

void OrvelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool downFlag)
{
    const bool enabled = button.isEnabled();
    const bool hover = highlighted && enabled;
    const bool down = downFlag && enabled;
    const bool on = button.getToggleState();
    const DisabledLayer layer (g, enabled);

    const float w = (float) button.getWidth();
    const float h = (float) button.getHeight();
    // The box sits centred in a zone of 24 units, which shrinks with very narrow buttons. With the
    // full zone the 16 unit box starts at x 4.5; at a height of 24 it starts at y 4.
    const float zone = juce::jmin (w - 1.0f, 24.0f);
    const float bx = 0.5f + (zone - 16.0f) / 2.0f;
    const float by = (h - 16.0f) / 2.0f;
    const auto tone = getAccentColour (button);

    auto boxFill = on ? tone.withAlpha (0.22f) : palette.widgetBackground;

    if (hover)
        boxFill = boxFill.brighter (0.065f);

    if (down)
        boxFill = boxFill.darker (0.09f);

    g.setColour (boxFill);
    g.fillRoundedRectangle (bx, by, 16.0f, 16.0f, 3.0f);
    g.setColour (on ? tone.withAlpha (0.88f) : palette.outline);
    g.drawRoundedRectangle (bx, by, 16.0f, 16.0f, 3.0f, 1.0f);

    if (on)
    {
        juce::Path tick;
        tick.startNewSubPath (bx + 3.3f, by + 8.0f);
        tick.lineTo (bx + 6.6f, by + 12.2f);
        tick.lineTo (bx + 13.0f, by + 3.5f);
        g.setColour (palette.text);
        g.strokePath (tick, roundStroke (1.7f));
    }

    g.setColour (on ? palette.text : palette.secondaryText);
    g.setFont (scaledFont (12.0f, on ? juce::Font::bold : juce::Font::plain));
    const auto text = translatedUnlessLiteral (button, button.getButtonText());
    // The text begins 2 units after the box's zone. For a button 120 wide that is x 26 with a
    // width of 91, so it ends at 117.
    const juce::Rectangle<int> textArea ((int) (0.5f + zone + 2.0f), 0, juce::jmax (0, (int) (w - 1.0f - zone - 4.0f)),
                                         (int) h);
    g.drawFittedText (text, textArea, orvel::ui::justificationForText (text, Justification::centredLeft), 1, 0.72f);

    if (button.hasKeyboardFocus (true) && enabled)
        orvel::ui::drawFocusRing (g, button.getLocalBounds().toFloat().reduced (1.0f), palette, 4.0f);
}

//==============================================================================
void OrvelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The editor's children count as part of it for hover, because the pointer is usually over the
    // inner text area rather than the editor itself.
    const bool enabled = editor.isEnabled();
    const bool over = enabled && editor.isMouseOver (true);

    auto colour = palette.outline;

    if (over)
        colour = palette.accent.withAlpha (0.58f);
    else if (! enabled)
        colour = palette.outline.withAlpha (disabledOpacity);

    g.setColour (colour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 4.0f, over ? 1.15f : 1.0f);

    // Inset by 1.5 units so that the ring runs inside the outline: an editor of 100 by 24 gets a
    // ring of 97 by 21. The outline colour itself does not depend on focus.
    if (editor.hasKeyboardFocus (true))
        orvel::ui::drawFocusRing (g, { 1.5f, 1.5f, juce::jmax (0.0f, (float) width - 3.0f), juce::jmax (0.0f, (float) height - 3.0f) },
                                  palette, 4.0f);
}

//==============================================================================
juce::Font OrvelLookAndFeel::getPopupMenuFont()
{
    // LookAndFeel_V4 asks for this font both when it measures a row and when it paints one, so the
    // text scale reaches the menu's size as well as its text.
    return scaledFont (12.0f, juce::Font::plain);
}

void OrvelLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Translation happens before the direction test, because the direction belongs to the words
    // shown and not to the English key.
    const auto translated = orvel::ui::translate (text);
    const bool rightToLeft = ! isSeparator
        && (orvel::ui::justificationForText (translated, Justification::centredLeft).getFlags() & Justification::right) != 0;

    if (! rightToLeft)
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                           translated, shortcutKeyText, icon, textColour);
        return;
    }

    // The base draws the row without its text; the text goes to the right.
    LookAndFeel_V4::drawPopupMenuItem (g, area, false, isActive, isHighlighted, isTicked, hasSubMenu, {},
                                       shortcutKeyText, icon, textColour);

    // The text area is worked out again here, leaving room for what the base has drawn. For a row
    // 200 by 24 without icon, shortcut or submenu, r starts as 188 by 22.
    juce::Rectangle<int> r (area.getX(), area.getY() + 1, area.getWidth() - 12, area.getHeight() - 2);
    auto font = getPopupMenuFont();
    const float maxFontHeight = (float) r.getHeight() / 1.3f;

    // Caps the font to the row: 22 units of height allow about 16.9, so the 12 unit font stays as
    // it is, while a large text scale is cut back to fit.
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    // Room at the left for a tick or an icon. With 16.9 as the largest font height it is 17 units
    // without an icon and 25 with one; the further 6 units are a gap. The limit keeps the zone
    // from exceeding the row.
    const int iconZone = juce::jmin (juce::roundToInt ((icon != nullptr ? 1.5f : 1.0f) * maxFontHeight), r.getWidth());
    r.removeFromLeft (iconZone + 6);

    const int arrowRoom = hasSubMenu ? juce::roundToInt (0.6f * font.getHeight()) : 0;
    // The shortcut stays at the right edge, so right-aligned text has to stop before it. Without a
    // shortcut 3 units remain as a margin.
    const int shortcutRoom = shortcutKeyText.isNotEmpty() ? font.getStringWidth (shortcutKeyText) + 15 : 3;
    r.removeFromRight (arrowRoom + shortcutRoom);

    // An item that cannot be chosen keeps its normal colour at half strength even while
    // highlighted; its own text colour, when given, applies outside the highlight.
    if (isHighlighted && isActive)
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    else
        g.setColour ((textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId))
                         .withMultipliedAlpha (isActive ? 1.0f : 0.5f));

    g.setFont (font);
    g.drawFittedText (translated, r, orvel::ui::justificationForText (translated, Justification::centredLeft), 1, 0.85f);
}

void OrvelLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     bool isHighlighted, const juce::PopupMenu::Item& item,
                                                     const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();

    // The base version passes the item on to drawPopupMenuItem(), which is overridden above and
    // translates. That is right for ordinary menus and for menus without a target component.
    if (target == nullptr || ! isLiteral (*target))
    {
        LookAndFeel_V4::drawPopupMenuItemWithOptions (g, area, isHighlighted, item, options);
        return;
    }

    // Menus of preset and scene names show their items verbatim.
    const auto* colour = item.colour != Colour() ? &item.colour : nullptr;
    // An item with no ID of its own shows the arrow even if its submenu is empty. An item that can
    // be chosen itself, say ID 5, shows it only when the submenu has entries.
    const bool hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
    // Calling the base class by name bypasses the translating override, so a preset whose name
    // happens to match a catalogue entry keeps its name.
    LookAndFeel_V4::drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked,
                                       hasSubMenu, item.text, item.shortcutKeyDescription, item.image.get(), colour);
}

void OrvelLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, orvel::ui::translate (sectionName));
}

void OrvelLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    // The width has to be that of the translation; measured on the English key, a longer
    // translation would be squeezed into too narrow a menu.
    LookAndFeel_V4::getIdealPopupMenuItemSize (orvel::ui::translate (text), isSeparator, standardMenuItemHeight,
                                               idealWidth, idealHeight);
}

void OrvelLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                             int standardMenuItemHeight, int& idealWidth,
                                                             int& idealHeight, const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    // The same test as in drawPopupMenuItemWithOptions(). If the two differed, a row would be
    // measured for one text and painted with another.
    const auto shown = target != nullptr && isLiteral (*target) ? text : orvel::ui::translate (text);
    LookAndFeel_V4::getIdealPopupMenuItemSize (shown, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

//==============================================================================
namespace
{
// Shared by the painting and by positionComboBoxText(), so the label ends before the separator.
// Heights of 20, 24 and 40 give 22, about 22.1 and 32.
float comboArrowZone (int height)
{
    return juce::jlimit (22.0f, 32.0f, (float) height * 0.92f);
}
} // namespace

void OrvelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    const bool hover = enabled && box.isMouseOver (true);
    const bool pressed = enabled && isButtonDown;
    // Disabled, each part is drawn faded rather than the whole through a
    // transparency layer: the parts barely overlap, so it looks the same, and
    // a layer's image costs more than the box itself.
    const auto fade = enabled ? 1.0f : disabledOpacity;

    const float w = (float) width - 1.0f;
    const float h = (float) height - 1.0f;
    const auto tone = getAccentColour (box);

    // Hover and press are folded into the gradient's colours here, and so reach the cache key
    // through topColour.
    auto top = palette.widgetBackground.brighter (hover ? 0.065f : 0.04f);

    if (pressed)
        top = top.darker (0.09f);

    const float arrowZone = comboArrowZone (height);
    const auto topColour = top.withMultipliedAlpha (fade), bottomColour = palette.widgetBackground.withMultipliedAlpha (fade);
    const auto separatorColour = (hover ? tone : palette.outline).withAlpha ((hover ? 0.28f : 0.42f) * fade);
    const auto outlineColour = (hover ? tone : palette.outline).withAlpha ((hover ? 0.72f : 0.82f) * fade);

    // The body's gradient costs a blend per pixel: the body is kept as a
    // layer while its colours and size stay the same.
    thread_local orvel::ui::PaintedLayerCache bodies (512 * 1024, orvel::ui::PaintedLayerCache::Resampling::never);
    orvel::ui::LayerKey key;
    // Enabled and pressed are not listed because they act on the body through the colours alone.
    // Hover is listed because it also changes the outline's width. The arrow and the focus ring
    // are painted after the cached body and need no entry.
    key.add (topColour).add (bottomColour).add (separatorColour).add (outlineColour).add (hover).add (arrowZone);
    bodies.draw (g, { 0.0f, 0.0f, (float) width, (float) height }, key, [&] (juce::Graphics& target)
    {
        target.setGradientFill (juce::ColourGradient (topColour, 0.0f, 0.5f, bottomColour, 0.0f, h + 0.5f, false));
        target.fillRoundedRectangle (0.5f, 0.5f, w, h, 4.0f);

        // For a box of 120 by 24 the separator falls on x 97, as 119.5 - 22.08 is 97.42. The label
        // placed by positionComboBoxText() ends at 94.
        const int separatorX = juce::roundToInt (w + 0.5f - arrowZone);
        target.setColour (separatorColour);
        target.drawVerticalLine (separatorX, 5.5f, h + 0.5f - 5.0f);

        target.setColour (outlineColour);
        target.drawRoundedRectangle (0.5f, 0.5f, w, h, 4.0f, hover ? 1.0f : 0.9f);
    }, { 4.0f, 4.0f, (float) width - 8.0f, (float) height - 8.0f });

    const float cx = w + 0.5f - arrowZone / 2.0f;
    const float cy = h / 2.0f + 0.5f;
    // The sign turns the arrow over: at 1 its tip is below the centre and it points down, at -1 it
    // points up while the box is pressed.
    const float d = pressed ? -1.0f : 1.0f;
    juce::Path arrow;
    arrow.startNewSubPath (cx - 4.0f, cy - 2.0f * d);
    arrow.lineTo (cx, cy + 2.0f * d);
    arrow.lineTo (cx + 4.0f, cy - 2.0f * d);
    g.setColour (tone.withAlpha (0.92f * fade));
    g.strokePath (arrow, roundStroke (1.5f));

    if (enabled && box.hasKeyboardFocus (true))
        orvel::ui::drawFocusRing (g, { 1.5f, 1.5f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f) }, palette, 4.0f);
}

juce::Font OrvelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    // Left unscaled on purpose: getLabelFont() and drawComboBoxTextWhenNothingSelected() apply the
    // text scale when they use the label's font, and scaling here would apply it twice.
    return orvel::ui::makeFont (12.0f, juce::Font::plain);
}

void OrvelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int arrowZone = juce::roundToInt (comboArrowZone (box.getHeight()));
    const int left = box.getComponentID() == "nav.editors" ? 10 : 6;
    // A box of 120 by 24 gives the label x 6 and a width of 88. The border is set to zero below,
    // so these bounds are exactly the area the text may use.
    label.setBounds (left, 1, juce::jmax (0, box.getWidth() - left - arrowZone - 4), juce::jmax (0, box.getHeight() - 2));
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setFont (getComboBoxFont (box));
}

void OrvelLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (box.findColour (juce::ComboBox::textColourId).withMultipliedAlpha (box.isEnabled() ? 0.5f : disabledOpacity));

    const auto text = orvel::ui::translate (box.getTextWhenNothingSelected());
    auto font = label.getFont();

    // For other languages the font is made anew from its height and style through makeFont(). This
    // is done before scaling, so the scale is applied once in either case.
    if (orvel::ui::getEffectiveLanguage() != "en")
        font = orvel::ui::makeFont (font.getHeight(), font.getStyleFlags());

    g.setFont (font.withHeight (font.getHeight() * orvel::ui::getTextScale()));
    // The label's bounds are relative to the box, and so is this Graphics, so the prompt lands
    // where a selected text would appear.
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds());
    g.drawFittedText (text, area, orvel::ui::justificationForText (text, label.getJustificationType()), 1, 0.72f);
}

//==============================================================================
juce::Font OrvelLookAndFeel::getLabelFont (juce::Label& label)
{
    // Returns a scaled copy and leaves the label's own font alone; storing the result back into
    // the label would enlarge it again at each painting.
    const auto font = label.getFont();
    return font.withHeight (font.getHeight() * orvel::ui::getTextScale());
}

void OrvelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // During editing the text editor lies over the label and shows the text, so it must not be
    // painted underneath as well.
    if (label.isBeingEdited())
    {
        LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    auto* parent = label.getParentComponent();
    juce::String text = label.getText();

    if (auto* slider = dynamic_cast<juce::Slider*> (parent))
    {
        const auto* effective = slider->getProperties().getVarPointer (props::effectiveValue);

        // A slider's text box shows the effective value in the slider's own format. While the
        // mouse is held it goes back to the label's text, so the user reads the value being set.
        if (effective != nullptr && ! slider->isMouseButtonDown())
            text = slider->getTextFromValue ((double) *effective);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (parent))
    {
        if (const auto* choice = box->getProperties().getVarPointer (props::effectiveChoiceText))
            text = choice->toString();
    }

    // This runs after the replacements above, so an effective choice is translated like an
    // ordinary one. A slider or combo box marked literal covers its inner label, which carries no
    // mark of its own.
    if (! isLiteral (label) && (parent == nullptr || ! isLiteral (*parent)))
        text = orvel::ui::translate (text);

    const auto background = label.findColour (juce::Label::backgroundColourId);
    const auto textColour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f);
    const auto outline = label.findColour (juce::Label::outlineColourId);

    const auto scaled = getLabelFont (label);
    // Height and style are carried over from the label, while the typeface is left to makeFont().
    const auto font = orvel::ui::makeFont (scaled.getHeight(), scaled.getStyleFlags());

    const auto bounds = label.getLocalBounds();
    const auto area = label.getBorderSize().subtractedFrom (bounds);
    // Counts the whole rows that fit, with 1.15 font heights for each: an area 40 high with a font
    // of 12 gives 40 / 13.8 = 2.9, so 2 rows. A label too low for one row still gets 1.
    const int lines = juce::jmax (1, (int) std::floor ((float) area.getHeight() / (font.getHeight() * 1.15f)));
    const auto justification = orvel::ui::justificationForText (text, label.getJustificationType());

    // Laying out and filling the glyphs costs far more than a blit: the
    // painted label is kept while its text, font, colours and size stay.
    const auto paintLabel = [&] (juce::Graphics& target)
    {
        target.setColour (background);
        target.fillRect (bounds);
        target.setColour (textColour);
        target.setFont (font);
        if (! text.containsChar ('\n'))
        {
            target.drawFittedText (text, area, justification, lines, 0.72f);
        }
        else
        {
            // Line by line, each on its own row: a long line is squeezed, never wrapped into
            // the next (which, with right-to-left text and numbers, splits a number in two).
            juce::StringArray rows;
            rows.addLines (text);
            // Rows share the height when there is not enough: three rows of a 12 unit font want
            // 13.8 each, but in 36 units they get 12 each.
            const auto rowHeight = juce::jmin (font.getHeight() * 1.15f, (float) area.getHeight() / (float) rows.size());
            const auto block = rowHeight * (float) rows.size();
            const auto vertical = label.getJustificationType().getFlags();
            // Places the block of rows by the label's vertical alignment. Three rows of 13.8 are
            // 41.4 high, so in an area of 60 a centred block starts 9.3 below the top.
            auto y = (float) area.getY() + ((vertical & juce::Justification::top) != 0      ? 0.0f
                                            : (vertical & juce::Justification::bottom) != 0 ? (float) area.getHeight() - block
                                                                                             : ((float) area.getHeight() - block) / 2.0f);
            for (const auto& row : rows)
            {
                // The direction is judged row by row, so a message that mixes scripts can align
                // its rows differently. Vertical centring is forced because y already places the
                // row.
                const auto rowJustification = orvel::ui::justificationForText (row, label.getJustificationType());
                target.drawFittedText (row, juce::Rectangle<float> ((float) area.getX(), y, (float) area.getWidth(), rowHeight).toNearestInt(),
                                       juce::Justification (rowJustification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred),
                                       1, 0.72f);
                y += rowHeight;
            }
        }
        target.setColour (outline);
        target.drawRect (bounds, 1);
    };
    thread_local orvel::ui::PaintedLayerCache labelLayers (1024 * 1024, orvel::ui::PaintedLayerCache::Resampling::never);
    // The key carries a hash of the text, not the text itself, split into two 32-bit halves so
    // that no bits are lost. The length is added beside it to make a mix-up of two texts less
    // likely still.
    const auto textHash = (std::uint64_t) text.hashCode64();
    const auto fontHash = (std::uint64_t) font.toString().hashCode64();
    // The typeface's address is part of the key because an equal font description can resolve to a
    // different typeface, which would give different glyphs.
    const auto typeface = (std::uint64_t) reinterpret_cast<std::uintptr_t> (font.getTypefacePtr().get());
    orvel::ui::LayerKey key;
    key.add ((std::uint32_t) textHash).add ((std::uint32_t) (textHash >> 32)).add (text.length());
    key.add ((std::uint32_t) fontHash).add ((std::uint32_t) (fontHash >> 32)).add ((std::uint32_t) typeface);
    key.add ((std::uint32_t) (typeface >> 32)).add (font.getHeight()).add (font.getHorizontalScale());
    key.add (font.getExtraKerningFactor()).add (font.getStyleFlags()).add (background).add (textColour).add (outline);
    key.add (justification.getFlags()).add (lines).add (area.getX()).add (area.getY()).add (area.getWidth());
    key.add (area.getHeight());
    labelLayers.draw (g, bounds.toFloat(), key, paintLabel);
    g.setColour (outline);
}

//==============================================================================
void OrvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    // Below 8 units the insets used further down leave nothing sensible to draw.
    if (width < 8 || height < 8)
        return;

    const auto& p = palette;
    // The dial is the largest circle that fits, less 4 units: a square of 60 gives a size of 56
    // and a radius of 28, with 2 units free on each side.
    const float size = (float) juce::jmin (width, height) - 4.0f;
    const float radius = size / 2.0f;
    const float cx = (float) x + (float) width / 2.0f;
    const float cy = (float) y + (float) height / 2.0f;
    const float left = cx - radius;
    const float top = cy - radius;
    // Positions from 0 to 1 map linearly onto this span. With JUCE's default angles of 1.2 pi and
    // 2.8 pi it is 1.6 pi, and a position of 0.5 gives 2 pi, which points straight up.
    const float span = endAngle - startAngle;
    const juce::Point<float> centre (cx, cy);
    const auto clamp01 = [] (double v) { return (float) juce::jlimit (0.0, 1.0, v); };

    // A slider that is disabled but marked as a read-only modulation target is drawn as active.
    // Inactive knobs are faded colour by colour and not through a DisabledLayer.
    const bool active = slider.isEnabled() || flag (slider, props::allowReadOnlyModTarget);
    const bool hover = active && slider.isMouseOver (true);
    const bool focused = active && slider.hasKeyboardFocus (true);
    const auto tone = getAccentColour (slider);
    const auto accentColour = active ? tone : p.dimText.withAlpha (disabledOpacity);
    const bool tinted = active && flag (slider, props::fxEditorTint);

    auto ringColour = p.accentOutline;
    auto faceColour = p.raised;
    auto trackColour = p.track;

    if (tinted)
    {
        ringColour = p.accentOutline.interpolatedWith (accentColour, 0.68f);
        faceColour = p.raised.interpolatedWith (accentColour, 0.065f);
        trackColour = p.track.interpolatedWith (accentColour, 0.42f);
    }

    // The cap covers 80 % of the dial: for a size of 56 it is 44.8 across and starts 5.6 from the
    // edge.
    const juce::Rectangle<float> cap (left + 0.1f * size, top + 0.1f * size, 0.8f * size, 0.8f * size);
    const int style = p.knobStyle;

    // Besides the look, what the knob shows: its value, modulation range and live position.
    const auto& properties = slider.getProperties();
    // Both ends must be present, as one alone says nothing. They are clamped to 0 to 1 so that the
    // arc cannot leave the track.
    const bool hasRange = active && properties.contains (props::modRangeMin) && properties.contains (props::modRangeMax);
    const float rangeLo = hasRange ? clamp01 ((double) properties[props::modRangeMin]) : 0.0f;
    const float rangeHi = hasRange ? clamp01 ((double) properties[props::modRangeMax]) : 0.0f;

    const auto* liveProperty = livePositionProperty (slider);
    const float live = liveProperty != nullptr ? (float) (double) *liveProperty : sliderPos;
    // Without a live position, live equals sliderPos and the difference is zero, which means not
    // modulated. The difference uses the unclamped value while the angle is clamped: a live
    // position of 1.2 still counts as modulation but points at the end of the track.
    const float delta = live - sliderPos;
    const float liveAngle = startAngle + span * clamp01 (live);
    const bool modulated = std::abs (delta) > 0.00001f;

    float originAngle = startAngle;

    // When zero lies inside the range, the value arc grows from it and not from the left end. For
    // -24 to 24 without skew zero is at 0.5, so the arc starts at the top and runs either way.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        originAngle = startAngle + span * (float) slider.valueToProportionOfLength (0.0);

    // Paints from back to front: base, cap, range, value arc, set mark and pointer. It may run on
    // a cached layer or directly on the window, so it has to draw through target and not through
    // g.
    const auto paintKnob = [&] (juce::Graphics& target)
    {
        // The shadow, ring and (plain style) cap and track do not move with the
        // value: painted once per look, then blitted.
        const auto paintStaticLayers = [&] (juce::Graphics& layer)
        {
            layer.setColour (p.shadow);
            layer.fillEllipse (left, top + 2.0f, size, size);

            layer.setGradientFill (juce::ColourGradient (ringColour.withAlpha (active ? 0.68f : 0.25f), left, top,
                                                         p.widgetBackground, left + size, top + size, false));
            layer.fillEllipse (left, top, size, size);
            layer.fillEllipse (left + 1.5f, top + 1.5f, juce::jmax (0.0f, size - 3.0f), juce::jmax (0.0f, size - 3.0f));

            if (style == 0)
            {
                layer.setGradientFill (juce::ColourGradient (faceColour.brighter (0.12f), cap.getX(), cap.getY(),
                                                             p.widgetBackground, cap.getRight(), cap.getBottom(), false));
                layer.fillEllipse (cap);
                layer.setColour (p.text.withAlpha (active ? 0.12f : 0.03f));
                layer.drawEllipse (cap, 0.65f);
                layer.setColour (trackColour.withAlpha (active ? 0.7f : 0.3f));
                layer.strokePath (makeArc (cx, cy, radius - 0.9f, startAngle, endAngle), roundStroke (1.6f));
            }
        };
        thread_local orvel::ui::PaintedLayerCache dialLayers (2 * 1024 * 1024);
        orvel::ui::LayerKey staticKey;
        // Style enters only as plain or not plain, because the other styles share the same shadow
        // and ring. The value is left out, so a turning knob goes on using this layer.
        staticKey.add (style == 0).add (active).add (p.shadow).add (ringColour).add (p.widgetBackground).add (faceColour);
        staticKey.add (p.text).add (trackColour).add (startAngle).add (endAngle);
        // Two units of margin at the left, right and top, and 4 at the bottom, where the shadow
        // reaches 2 units below the ring.
        dialLayers.draw (target, { left - 2.0f, top - 2.0f, size + 4.0f, size + 6.0f }, staticKey, paintStaticLayers);

        if (style != 0)
        {
            // The cap turns with the set value, while the pointer below uses the live angle. Under
            // modulation the cap stands still and only the pointer moves.
            const float knobAngle = startAngle + span * clamp01 (sliderPos);
            const auto capPath = orvel::ui::makeRotaryPointerPath (cap, style, knobAngle);
            const auto capTop = tinted ? p.knobTop.interpolatedWith (accentColour, 0.12f) : p.knobTop;
            const auto capBottom = tinted ? p.knobBottom.interpolatedWith (accentColour, 0.05f) : p.knobBottom;

            juce::ColourGradient gradient (capTop, cap.getX(), cap.getY(), capBottom, cap.getRight(), cap.getBottom(), false);

            // Styles 3 and 9 get extra stops between the two ends, so their cap shows several
            // light and dark bands instead of one even slope.
            if (style == 3)
            {
                gradient.addColour (0.32, p.knobTop.brighter (0.28f));
                gradient.addColour (0.52, p.knobBottom.interpolatedWith (p.knobTop, 0.65f));
                gradient.addColour (0.72, p.knobTop.interpolatedWith (p.knobEdge, 0.2f));
            }
            else if (style == 9)
            {
                gradient.addColour (0.24, p.knobTop.interpolatedWith (p.knobEdge, 0.15f));
                gradient.addColour (0.48, p.knobTop.darker (0.24f));
                gradient.addColour (0.7, p.knobBottom.brighter (0.24f));
            }

            target.setGradientFill (gradient);
            target.fillPath (capPath);
            target.setColour (p.knobEdge.withAlpha (active ? 0.25f : 0.08f));
            target.strokePath (capPath, juce::PathStrokeType (0.85f));

            if (style == 9)
            {
                target.setColour (p.knobEdge.withAlpha (active ? 0.22f : 0.06f));
                target.drawEllipse (cap.reduced (2.0f), 0.65f);
                target.setColour (p.knobBottom.withAlpha (0.6f));
                target.drawEllipse (cap.reduced (0.16f * size), 0.6f);
            }
            else if (style == 2)
            {
                target.setColour (p.knobEdge.withAlpha (active ? 0.28f : 0.08f));

                for (int i = 0; i < 28; ++i)
                {
                    // The 28 marks are about 12.9 degrees apart and are counted from the knob's
                    // angle, so they turn with the cap.
                    const float angle = knobAngle + (float) i * twoPi / 28.0f;
                    target.drawLine (juce::Line<float> (centre.getPointOnCircumference (0.64f * radius, angle),
                                                        centre.getPointOnCircumference (0.79f * radius, angle)), 0.8f);
                }
            }
            else if (style == 3 && size > 36.0f)
            {
                // The lines are clipped to the cap's outline. The saved state ends with this
                // block, otherwise the arcs painted later, which lie outside the cap, would be cut
                // away.
                juce::Graphics::ScopedSaveState saved (target);
                target.reduceClipRegion (capPath);
                target.setColour (p.knobEdge.withAlpha (0.06f));

                for (float lineY = cap.getY(); lineY <= cap.getBottom(); lineY += 2.0f)
                    target.drawLine (cap.getX(), lineY, cap.getRight(), lineY, 1.0f);
            }
            else if (style == 1)
            {
                target.setColour (accentColour.withAlpha (active ? 0.12f : 0.03f));
                target.drawEllipse (cap.reduced (2.0f), 1.4f);
                target.setColour (p.accentRole1.withAlpha (0.12f));
                target.drawEllipse (cap.reduced (0.13f * size), 0.7f);
            }

            // In these styles the track is painted here, over the cap. The plain style has it in
            // its static layer already.
            target.setColour (trackColour.withAlpha (active ? 0.7f : 0.3f));
            target.strokePath (makeArc (cx, cy, radius - 0.9f, startAngle, endAngle), roundStroke (1.6f));
        }

        // Modulation range.
        if (hasRange && rangeHi - rangeLo > 0.0001f)
        {
            // The range runs at radius - 4.7, inside the value arc at radius - 0.9, so both stay
            // readable. A range whose maximum lies below its minimum fails the test above and is
            // not drawn.
            const auto range = makeArc (cx, cy, radius - 4.7f, startAngle + span * rangeLo, startAngle + span * rangeHi);
            target.setColour (p.accentRole1.withAlpha (0.18f));
            target.strokePath (range, roundStroke (5.0f));
            target.setColour (p.accentRole1.withAlpha (0.92f));
            target.strokePath (range, roundStroke (2.0f));
        }

        // Live position and value arc.
        if (active && std::abs (liveAngle - originAngle) > 0.0001f)
        {
            // The live angle may lie before the origin: with a range of -24 to 24 and a value of
            // -12, the arc runs from position 0.25 up to 0.5.
            const float arcFrom = juce::jmin (originAngle, liveAngle);
            const float arcTo = juce::jmax (originAngle, liveAngle);
            const auto valueArc = makeArc (cx, cy, radius - 0.9f, arcFrom, arcTo);

            // The glow is three strokes, each narrower and stronger than the one before, painted
            // under the arc proper. All three scale with glowIntensity, so 0 turns the glow off.
            target.setColour (accentColour.withAlpha (p.glowIntensity * 0.05f));
            target.strokePath (valueArc, roundStroke (9.0f));
            target.setColour (accentColour.withAlpha (p.glowIntensity * 0.12f));
            target.strokePath (valueArc, roundStroke (6.0f));
            target.setColour (accentColour.withAlpha (p.glowIntensity * 0.28f));
            target.strokePath (valueArc, roundStroke (3.4f));

            if (style == 7)
            {
                const float segment = span / 24.0f;

                for (int i = 0; i < 24; ++i)
                {
                    // Each of the 24 segments lights the first 62 % of its slot, cut to the value
                    // arc. At a position of 0.5, counted from the left end, slots 0 to 11 are lit;
                    // from slot 12 on the cut leaves no length and they are skipped.
                    const float segmentStart = juce::jmax (arcFrom, startAngle + (float) i * segment);
                    const float segmentEnd = juce::jmin (arcTo, startAngle + (float) i * segment + 0.62f * segment);

                    if (segmentEnd <= segmentStart)
                        continue;

                    // The colour moves towards role 6 along the track: slot 0 has the pure accent,
                    // and slot 23 is mixed half and half, as 23 / 46 is 0.5.
                    target.setColour (accentColour.interpolatedWith (p.accentRole6, (float) i / 46.0f));
                    target.strokePath (makeArc (cx, cy, radius - 0.9f, segmentStart, segmentEnd), juce::PathStrokeType (2.4f));
                }
            }
            else if (style == 0)
            {
                target.setColour (accentColour);
                target.strokePath (valueArc, roundStroke (1.9f));
            }
            else
            {
                target.setGradientFill (juce::ColourGradient (accentColour, left, top + size,
                                                              accentColour.interpolatedWith (p.accentRole1, 0.45f), left + size,
                                                              top, false));
                target.strokePath (valueArc, roundStroke (1.9f));
            }
        }

        if (modulated)
        {
            // A short mark shows where the user has set the knob while the pointer is away at the
            // live position.
            const float setAngle = startAngle + span * clamp01 (sliderPos);
            target.setColour (p.text.withAlpha (0.44f));
            target.drawLine (juce::Line<float> (centre.getPointOnCircumference (0.74f * radius, setAngle),
                                                centre.getPointOnCircumference (0.86f * radius, setAngle)), 1.2f);

            // The angles can be equal although the knob counts as modulated: set to 1 with a live
            // position of 1.2, both are clamped to the end and there is no arc to draw.
            if (std::abs (setAngle - liveAngle) > 0.0001f)
            {
                target.setColour (p.accentRole1);
                target.strokePath (makeArc (cx, cy, radius - 4.7f, setAngle, liveAngle), roundStroke (2.2f));
            }
        }

        // Pointer.
        if (modulated)
            target.setColour (p.accentRole1);
        else if (active)
            target.setColour (style == 0 ? p.text : p.knobEdge);
        else
            target.setColour (p.dimText.withAlpha (disabledOpacity));

        // Drawn at the live angle, which is the set angle when nothing modulates. It covers 40 to
        // 70 % of the radius and so ends before the set mark, which starts at 74 %.
        target.drawLine (juce::Line<float> (centre.getPointOnCircumference (0.4f * radius, liveAngle),
                                            centre.getPointOnCircumference (0.7f * radius, liveAngle)),
                         size > 50.0f ? 2.0f : 1.4f);
    };

    if (modulated)
    {
        // A live position moves on every tick: kept, it would only fill the cache.
        paintKnob (g);
    }
    else
    {
        // Everything up to the pointer is one layer while the value, the range
        // and the look stay, so a repaint strokes no arc. Only at 100 %, where
        // the layer needs no resampling: elsewhere the knob is drawn in place.
        thread_local orvel::ui::PaintedLayerCache knobLayers (2 * 1024 * 1024, orvel::ui::PaintedLayerCache::Resampling::never);
        orvel::ui::LayerKey key;
        // The values and colours that paintKnob reads. A new one used there has to be added here,
        // or a knob will keep showing the picture from before it changed.
        key.add (sliderPos).add (live).add (originAngle).add (hasRange).add (rangeLo).add (rangeHi);
        key.add (style).add (active).add (tinted).add (startAngle).add (endAngle).add (p.glowIntensity);
        key.add (p.shadow).add (ringColour).add (p.widgetBackground).add (faceColour).add (p.text).add (trackColour);
        key.add (accentColour).add (p.accentRole1).add (p.accentRole6).add (p.knobTop).add (p.knobBottom).add (p.knobEdge);
        key.add (p.dimText);
        // The value arc's widest glow reaches 5.4 units past the ring's centre line.
        knobLayers.draw (g, { left - 6.0f, top - 6.0f, size + 12.0f, size + 12.0f }, key, paintKnob);
    }

    // Hover and focus are painted after the cached layer, so moving the pointer over a knob does
    // not create a second copy of it.
    if (hover)
    {
        g.setColour (accentColour.withAlpha (0.1f));
        g.drawEllipse (left - 1.0f, top - 1.0f, size + 2.0f, size + 2.0f, 2.0f);
    }

    if (focused)
        orvel::ui::drawFocusRing (g, { left + 0.5f, top + 0.5f, size - 1.0f, size - 1.0f }, p, radius);
}

void OrvelLookAndFeel::drawLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    // Sliders with two or three thumbs are left to the base class; the code below knows a single
    // value and its live position.
    if (slider.isTwoValue() || slider.isThreeValue())
    {
        LookAndFeel_V4::drawLinearSlider (g, xi, yi, wi, hi, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float x = (float) xi, y = (float) yi, w = (float) wi, h = (float) hi;
    const bool enabled = slider.isEnabled();
    const bool vertical = slider.isVertical();
    const bool hoverOrFocus = enabled && (slider.isMouseOver (true) || slider.hasKeyboardFocus (true));
    const auto tone = getAccentColour (slider);

    // The proportion is taken from the slider's value and not from sliderPos, which here is a
    // coordinate. It can then be compared directly with the live position, which is a proportion
    // too.
    const float value = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto* liveProperty = livePositionProperty (slider);
    const float live = liveProperty != nullptr ? (float) juce::jlimit (0.0, 1.0, (double) *liveProperty) : value;
    const bool modulated = std::abs (value - live) > 0.00001f;

    // Vertical sliders grow upwards: with y 0 and h 100, a proportion of 0.25 is at 75.
    // Horizontally, x 10 and w 200 put it at 60.
    const auto positionOf = [&] (float proportion) { return vertical ? y + h - h * proportion : x + w * proportion; };

    const DisabledLayer layer (g, enabled);

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        g.setColour (palette.widgetBackground);
        g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 3.0f);

        const juce::Rectangle<float> inner (x + 2.0f, y + 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f));
        const float livePosition = positionOf (live);
        // The inner area is 2 units smaller on each side than the range of positions, so the ends
        // need the limit. With x 10 and w 200 a value of 0 gives position 10, which is raised to
        // 12 and leaves an empty fill.
        auto filled = vertical ? inner.withTop (juce::jlimit (inner.getY(), inner.getBottom(), livePosition))
                               : inner.withRight (juce::jlimit (inner.getX(), inner.getRight(), livePosition));
        g.setColour (tone.withAlpha (0.22f));
        g.fillRoundedRectangle (filled, 2.0f);

        g.setColour (hoverOrFocus ? tone.withAlpha (0.68f) : palette.outline);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    }
    else
    {
        const auto track = vertical ? juce::Rectangle<float> (x + w / 2.0f - 2.0f, y, 4.0f, h)
                                    : juce::Rectangle<float> (x, y + h / 2.0f - 2.0f, w, 4.0f);
        g.setColour (palette.track);
        g.fillRoundedRectangle (track, 2.0f);

        const float livePosition = positionOf (live);
        g.setColour (tone);
        // The filled part starts at the bottom or the left end and follows the live position, as
        // does the thumb.
        g.fillRoundedRectangle (vertical ? track.withTop (livePosition) : track.withRight (livePosition), 2.0f);

        const auto thumb = vertical ? juce::Point<float> (track.getCentreX(), livePosition)
                                    : juce::Point<float> (livePosition, track.getCentreY());

        if (hoverOrFocus)
        {
            g.setColour (tone.withAlpha (0.1f));
            g.fillEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (thumb));
        }

        g.setColour (modulated ? palette.accentRole1 : tone);
        g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (thumb));
    }

    if (modulated)
    {
        // The thumb shows the live position, so the set value gets a small cross line of its own.
        const float setPosition = positionOf (value);
        g.setColour (palette.text.withAlpha (0.45f));

        if (vertical)
            g.drawLine (x + w / 2.0f - 5.0f, setPosition, x + w / 2.0f + 5.0f, setPosition, 1.0f);
        else
            g.drawLine (setPosition, y + h / 2.0f - 5.0f, setPosition, y + h / 2.0f + 5.0f, 1.0f);
    }

    if (enabled && slider.hasKeyboardFocus (true))
        orvel::ui::drawFocusRing (g, { x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f }, palette, 3.0f);
}

juce::Slider::SliderLayout OrvelLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The base supplies the text box's size and horizontal place; for rotary sliders with the box
    // below, only the dial and the box's vertical place are replaced.
    auto layout = LookAndFeel_V4::getSliderLayout (slider);

    if (slider.isRotary() && slider.getTextBoxPosition() == juce::Slider::TextBoxBelow)
    {
        // A slider of 80 by 100 with a box 20 high has 80 left: the gap is 4, the dial 76, and the
        // box moves to y 80. One of 60 by 70 with a box of 18 has 52 left: no gap, a dial of 52 at
        // x 4, and the box at y 52.
        const int available = juce::jmax (0, slider.getHeight() - slider.getTextBoxHeight());
        const int gap = available >= 80 ? 4 : 0;
        const int size = juce::jmax (0, juce::jmin (available - gap, slider.getWidth(), 76));
        layout.sliderBounds = { (slider.getWidth() - size) / 2, 0, size, size };
        layout.textBoxBounds.setY (size + gap);
    }

    return layout;
}

juce::Label* OrvelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    // The height is the unscaled one, because getLabelFont() adds the text scale when the box is
    // painted.
    label->setFont (orvel::ui::makeFont (13.0f, juce::Font::plain));
    label->setBorderSize (juce::BorderSize<int> (0, 2, 0, 2));
    return label;
}

//==============================================================================
juce::Rectangle<int> OrvelLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> pos,
                                                         juce::Rectangle<int> parent)
{
    // drawTooltip() receives the original tip and translates it again, so the text measured here
    // has to be translated in the same way.
    const auto text = orvel::ui::translate (tipText);

    if (usesFrameworkTooltip())
        return LookAndFeel_V2::getTooltipBounds (text, pos, parent);

    const auto layout = orvel::ui::layoutTooltipText (text, palette.text);
    // The padding is 7 units at each side and 3 above and below, the same amounts drawTooltip()
    // takes off for Arabic text.
    const int w = (int) std::ceil (layout.getWidth()) + 14;
    const int h = (int) std::ceil (layout.getHeight()) + 6;

    // The tip opens towards the middle of the parent. In a parent of 800 by 600 with the pointer
    // at (700, 100), a tip 150 wide goes to x 538, left of the pointer, and to y 106, below it.
    int x = pos.x > parent.getCentreX() ? pos.x - w - 12 : pos.x + 24;
    int y = pos.y > parent.getCentreY() ? pos.y - h - 6 : pos.y + 6;
    // The far edge is corrected first and the near edge last, so a tip larger than its parent
    // starts at the parent's left or top edge and is cut on the other side.
    x = juce::jmax (parent.getX(), juce::jmin (x, parent.getRight() - w));
    y = juce::jmax (parent.getY(), juce::jmin (y, parent.getBottom() - h));

    return { x, y, juce::jmin (w, parent.getWidth()), juce::jmin (h, parent.getHeight()) };
}

void OrvelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tipText, int width, int height)
{
    const auto text = orvel::ui::translate (tipText);

    if (usesFrameworkTooltip())
    {
        LookAndFeel_V4::drawTooltip (g, text, width, height);
        return;
    }

    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    const auto colour = findColour (juce::TooltipWindow::textColourId);

    if (orvel::ui::getEffectiveLanguage() == "ar")
    {
        // TextLayout does not put the words of a right-to-left line in
        // reading order here; fitted text is shaped and ordered line by line.
        const auto font = scaledFont (13.0f, juce::Font::plain);
        // The inner height decides how many lines are allowed: 40 units with a font height of 13
        // give 3. A minimum scale of 1 means the words are not squeezed.
        const auto area = bounds.reduced (7.0f, 3.0f).toNearestInt();
        g.setColour (colour);
        g.setFont (font);
        g.drawFittedText (text, area, Justification::centred,
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), 1.0f);
        return;
    }

    // Laid out again with the same font and width limit as in getTooltipBounds(), so the lines
    // break where they did when the window was measured.
    orvel::ui::layoutTooltipText (text, colour).draw (g, bounds);
}

//==============================================================================
void OrvelLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const bool enabled = button.isEnabled();
    const bool hover = isMouseOver && enabled;
    const bool down = isMouseDown && enabled;
    const bool front = button.isFrontTab();
    // The active area leaves out the space around the tab, so fill, line and focus ring keep to
    // the tab's visible part.
    const auto area = button.getActiveArea();
    const DisabledLayer layer (g, enabled);

    auto fill = front ? palette.raised : palette.surface;

    if (hover)
        fill = fill.brighter (0.065f);

    if (down)
        fill = fill.darker (0.09f);

    g.setColour (fill);
    g.fillRect (area);

    if (front)
    {
        g.setColour (palette.accent);
        // Two units along the bottom edge mark the front tab, painted over the fill.
        g.fillRect (area.getX(), area.getBottom() - 2, area.getWidth(), 2);
    }

    g.setColour (front ? palette.text : palette.secondaryText);
    g.setFont (orvel::ui::makeFont (12.0f, front ? juce::Font::bold : juce::Font::plain));
    const juce::Rectangle<int> textArea (area.getX() + 6, area.getY() + 2, juce::jmax (0, area.getWidth() - 12),
                                         juce::jmax (0, area.getHeight() - 4));
    orvel::ui::drawScaledText (g, orvel::ui::translate (button.getButtonText()), textArea, Justification::centred, 1, 0.72f);

    if (enabled && button.hasKeyboardFocus (true))
        orvel::ui::drawFocusRing (g, area.toFloat().reduced (1.0f), palette, 3.0f);
}

//==============================================================================
namespace orvel::ui
{
// Returns a copy, so a caller that keeps it does not follow a later theme change. A component
// under some other look and feel gets the palette of theme 0.
OrvelPalette getPaletteFor (const juce::Component& component)
{
    if (auto* lookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getPalette();

    return makeThemePalette (0);
}

// Styles 4, 5, 6 and 8 give outlines that turn with the angle; any other style gives an ellipse,
// where the angle has no effect. The radius comes from the width alone, so bounds are expected to
// be square.
juce::Path makeRotaryPointerPath (juce::Rectangle<float> bounds, int style, float angle)
{
    const float r = bounds.getWidth() / 2.0f;
    const float cx = bounds.getX() + r;
    const float cy = bounds.getY() + bounds.getHeight() / 2.0f;
    juce::Path path;

    const auto polygon = [&] (int corners)
    {
        for (int i = 0; i < corners; ++i)
        {
            // An angle of 0 puts the first corner at the top, and the rest follow clockwise. For a
            // hexagon of radius 10 around (10, 10), the first two corners are (10, 0) and about
            // (18.7, 5).
            const float a = angle + (float) i * twoPi / (float) corners;
            const juce::Point<float> point (cx + std::sin (a) * r, cy - std::cos (a) * r);

            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        path.closeSubPath();
    };

    switch (style)
    {
        case 4:
            // The sides are 0.8 of the bounds. A sharp corner would reach 1.13 radii from the
            // centre; the rounding brings that down to about 1.03, so the turned square stays
            // close to the circle.
            path.addRoundedRectangle (juce::Rectangle<float> (0.8f * bounds.getWidth(), 0.8f * bounds.getHeight())
                                          .withCentre ({ cx, cy }),
                                      0.24f * r);
            path.applyTransform (juce::AffineTransform::rotation (angle, cx, cy));
            break;

        case 5:
            polygon (6);
            break;

        case 6:
            polygon (8);
            break;

        case 8:
            for (int i = 0; i < 120; ++i)
            {
                const float t = (float) i * twoPi / 120.0f;
                // The radius swings between 0.88 and 1.0 of r, twelve times around the cap. With
                // 120 points each lobe gets 10, enough for the straight pieces to look curved.
                const float radius = r * (0.94f + 0.06f * std::cos (12.0f * t));
                const juce::Point<float> point (cx + std::sin (t + angle) * radius, cy - std::cos (t + angle) * radius);

                if (i == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }

            path.closeSubPath();
            break;

        default:
            path.addEllipse (bounds);
            break;
    }

    return path;
}

// Used for measuring and for painting a tooltip. The colour has no influence on the size, so the
// two callers may pass different ones.
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::centred);
    string.setWordWrap (juce::AttributedString::byWord);
    string.setReadingDirection (getEffectiveLanguage() == "ar" ? juce::AttributedString::rightToLeft
                                                               : juce::AttributedString::leftToRight);
    string.append (text, makeFont (13.0f * getTextScale(), juce::Font::plain), colour);

    juce::TextLayout layout;
    // The width limit grows with the text scale, like the font, so lines hold about as many words
    // at each size. Shorter texts report their own smaller width, which getTooltipBounds() relies
    // on.
    layout.createLayout (string, 400.0f * getTextScale());
    return layout;
}
} // namespace orvel::ui
