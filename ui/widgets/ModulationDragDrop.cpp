/*
 * Turns a modulation source number into drag text and back, and supplies both ends of the drag: a
 * button that starts it and an overlay that receives it. The button packs the selected source into
 * a string, the drag container carries it, and the overlay parses it and calls onAssign with the
 * source and its two destination numbers, then onDone. A click on an armed overlay takes the same
 * route with the number from selectedSource. targetAccepts and scopeCompatible steer the tooltip,
 * badge and colours, not the assignment.
 */
#include "ui/widgets/ModulationDragDrop.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

namespace orvel::ui
{
namespace
{
const juce::String sourcePrefix { "orvel-mod-source:" };
}

juce::String modulationSourceDescription (int source)
{
    return sourcePrefix + juce::String (source);
}

// Digits are read one by one, so a sign, a space or trailing text is refused instead of being
// skipped. "orvel-mod-source:12" gives 12, while "orvel-mod-source:0", "orvel-mod-source:34" and
// the bare prefix give -1.
int parseModulationSourceDescription (const juce::var& description)
{
    const auto text = description.toString();
    if (! text.startsWith (sourcePrefix))
        return -1;
    const auto digits = text.substring (sourcePrefix.length());
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (int) (c - '0');
        // Tested after each digit, so value never gets beyond 33 * 10 + 9 = 339.
        if (value > 33)
            return -1; // stops before any overflow
    }
    return value >= 1 ? value : -1;
}

bool acceptsModulationTarget (const juce::Component& component)
{
    // isEnabled() is also false when a parent is disabled. A property that was never set reads as
    // false.
    return component.isEnabled() || (bool) component.getProperties()[properties::allowReadOnlyModTarget];
}

LocalisedText lfoScopeText (int code)
{
    // Both ranges fold onto the same four numbers: 62 and 82 both give 2.
    const int n = code >= 61 && code <= 64 ? code - 60 : code >= 81 && code <= 84 ? code - 80 : 0;
    // The words are those of the SCOPE box and the page buttons; the pattern lets a language order them.
    return { "LFO %1 / %2: %3 (%4 / %5)", { juce::String (n), "SCOPE", "Poly", "HOME", "MOD" }, 0x1eu };
}

juce::String lfoScopeLabel (int code)
{
    return lfoScopeText (code).render();
}
} // namespace orvel::ui

//==============================================================================
OrvelModulationDragButton::OrvelModulationDragButton (const juce::String& buttonText, std::function<int()> source)
    : juce::TextButton (buttonText), getSource (std::move (source))
{
}

void OrvelModulationDragButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on each press as well as in mouseUp, so a press cannot inherit the flag of an
    // earlier drag.
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void OrvelModulationDragButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    // Until the pointer is more than 3 pixels away nothing is started, so a slightly shaky click
    // stays a click. Once dragging is set, further moves must not start a second drag.
    if (dragging || e.getDistanceFromDragStart() <= 3 || ! getSource)
        return;
    // The source is asked for at this moment, not at the press. Zero or less means none is
    // selected, and the gesture goes on as an ordinary button press.
    const auto source = getSource();
    if (source <= 0)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    // Set only when a source and a container were found, because mouseUp swallows the click
    // whenever this flag is set.
    dragging = true;
    container->startDragging (orvel::ui::modulationSourceDescription (source), this, juce::ScaledImage(), false,
                              nullptr, &e.source);
}

void OrvelModulationDragButton::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // The base class never sees this release, so the drag does not also count as a click; the
        // pressed look has to be undone by hand.
        setState (juce::Button::buttonNormal);
        dragging = false;
        return;
    }
    juce::TextButton::mouseUp (e);
}

//==============================================================================
OrvelModulationTargetOverlay::OrvelModulationTargetOverlay (juce::Component* targetComponent, int destination,
                                                            const juce::String& text, AssignCallback assign,
                                                            std::function<int()> source, std::function<void()> done,
                                                            int fxDestination)
    : target (targetComponent),
      modDestination (destination),
      fxModDestination (fxDestination),
      label (text),
      onAssign (std::move (assign)),
      selectedSource (std::move (source)),
      onDone (std::move (done))
{
    setVisible (false);
    // Showing the overlay is not enough for clicking: the owner must also turn mouse interception
    // on before mouseUp can be reached.
    setInterceptsMouseClicks (false, false);
}

bool OrvelModulationTargetOverlay::targetAccepts() const
{
    // target is a SafePointer and turns null when the control is deleted, so an overlay may
    // outlive its control.
    return target != nullptr && orvel::ui::acceptsModulationTarget (*target);
}

bool OrvelModulationTargetOverlay::isLfoDestination() const noexcept
{
    return (modDestination >= 61 && modDestination <= 64) || (modDestination >= 81 && modDestination <= 84);
}

void OrvelModulationTargetOverlay::setScopeCompatible (const juce::String& sourceName, bool compatible)
{
    scopeCompatible = compatible;
    getProperties().set ("scopeCompatible", compatible);

    // The tail explains the verdict; each sentence is a catalogue text, and the
    // patterns let a language place the source, the target and the sentence.
    const auto name = orvel::ui::translate (label);
    const auto sentence = [&] (const char* text)
    { return orvel::ui::translateWithArguments ("%1 > %2. %3", { sourceName, name, orvel::ui::translate (text) }); };
    juce::String tip;
    // The order of the cases matters: an FX destination is tested before the LFO ranges, so a
    // target with both gets the FX sentence. The text is fixed at the time of the call; a later
    // change of the target's enabled state needs a new call.
    if (compatible)
        tip = targetAccepts() ? sentence ("Release here to assign; a highlighted target can also be clicked.")
                              : sentence ("This control is inactive in the current mode.");
    else if (fxModDestination != 0)
        tip = sentence ("FX requires a Global source. Set the LFO/MSEG Scope to Global in MOD, or select a Macro/Mod Wheel.");
    else if (isLfoDestination())
        tip = orvel::ui::translateWithArguments ("%1 > %2 / %3", { sourceName, name, orvel::ui::lfoScopeLabel (modDestination) });
    else
        tip = sentence ("This shared target needs a Global source. For LFO rate, set the destination LFO to Poly in MOD.");
    setTooltip (tip);
}

juce::String OrvelModulationTargetOverlay::getBadgeText() const
{
    if (scopeCompatible)
        return targetAccepts() ? label : juce::String ("INACTIVE");
    return isLfoDestination() ? juce::String ("Poly") : juce::String ("GLOBAL ONLY");
}

bool OrvelModulationTargetOverlay::isInterestedInDragSource (const SourceDetails& details)
{
    return orvel::ui::parseModulationSourceDescription (details.description) > 0;
}

void OrvelModulationTargetOverlay::itemDragEnter (const SourceDetails& details)
{
    hovering = orvel::ui::parseModulationSourceDescription (details.description) > 0;
    repaint();
}

void OrvelModulationTargetOverlay::itemDragExit (const SourceDetails&)
{
    hovering = false;
    repaint();
}

void OrvelModulationTargetOverlay::itemDropped (const SourceDetails& details)
{
    hovering = false;
    // Parsed again rather than relying on hovering, which only serves the highlight. The callback
    // gets both destination numbers and has to choose between them.
    const auto source = orvel::ui::parseModulationSourceDescription (details.description);
    if (source > 0 && onAssign)
    {
        onAssign (source, modDestination, fxModDestination);
        if (onDone)
            onDone();
    }
    repaint();
}

void OrvelModulationTargetOverlay::mouseUp (const juce::MouseEvent&)
{
    // A click assigns only while the owner has set armed; nothing here clears it, so that is left
    // to the owner, for example in onDone.
    if (! armed || ! selectedSource || ! onAssign)
        return;
    if (const auto source = selectedSource(); source > 0)
    {
        onAssign (source, modDestination, fxModDestination);
        if (onDone)
            onDone();
    }
}

void OrvelModulationTargetOverlay::paint (juce::Graphics& g)
{
    const bool usable = targetAccepts() && scopeCompatible;
    const auto c = usable ? findColour (juce::Slider::thumbColourId, true)
                          : findColour (juce::Label::textColourId, true).withAlpha (0.38f);
    const auto r = getLocalBounds().reduced (2).toFloat();
    const bool active = hovering || armed;

    g.setColour (c.withAlpha (active ? 0.18f : 0.07f));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (c.withAlpha (active ? 0.95f : 0.55f));
    g.drawRoundedRectangle (r, 6.0f, active ? 2.0f : 1.0f);

    const auto h = getHeight(), w = getWidth();
    // Below 52 pixels the frame stands alone, as the badge takes a strip 16 pixels high from y =
    // 1.
    if (h >= 52)
    {
        g.setColour (findColour (juce::Label::textColourId, true));
        g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
        orvel::ui::drawLocalisedText (g, getBadgeText(), { 4, 1, juce::jmax (0, w - 8), juce::jmax (0, juce::jmin (h, 18) - 2) },
                                      juce::Justification::centred, 1, 0.72f);
    }
}
