/*
 * Creates the tooltip window when the pointer enters the owner or one of its children, and
 * destroys it once the pointer is outside the owner's bounds.
 */
#include "ui/widgets/TooltipsWhilePointerInside.h"

namespace orvel::ui
{
TooltipsWhilePointerInside::TooltipsWhilePointerInside (juce::Component& o, int millisecondsBeforeTipAppears)
    : owner (o), delayMs (millisecondsBeforeTipAppears)
{
    owner.addMouseListener (this, true);
}

TooltipsWhilePointerInside::~TooltipsWhilePointerInside()
{
    owner.removeMouseListener (this);
}

void TooltipsWhilePointerInside::mouseEnter (const juce::MouseEvent&)
{
    // Entering another child keeps the existing window, and with it any tip in progress.
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (&owner, delayMs);
}

void TooltipsWhilePointerInside::mouseExit (const juce::MouseEvent& e)
{
    // Moving from one child to another exits the first inside the owner.
    if (! owner.getLocalBounds().contains (e.getEventRelativeTo (&owner).getPosition()))
        tooltipWindow.reset();
}
} // namespace orvel::ui
