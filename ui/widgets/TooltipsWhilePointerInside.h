#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel::ui
{
// Keeps a tooltip window inside `owner` only while the pointer is over it or
// anything inside it. A tooltip window polls the pointer about eight times a
// second and listens to the pointer everywhere (which keeps the framework's
// own pointer poll running), each a round trip to the window system, whether
// or not the pointer is anywhere near: an editor at rest with the pointer
// elsewhere then pays for neither. Message thread only.
class TooltipsWhilePointerInside final : public juce::MouseListener
{
public:
    TooltipsWhilePointerInside (juce::Component& owner, int millisecondsBeforeTipAppears);
    ~TooltipsWhilePointerInside() override;

    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    juce::Component& owner;
    const int delayMs;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE (TooltipsWhilePointerInside)
};
} // namespace orvel::ui
