#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/foundation/LocalisedText.h"

#include <functional>

namespace orvel::ui
{
// "orvel-mod-source:" + a source number 1..33: a dragged modulation source.
juce::String modulationSourceDescription (int source);

// The source number 1..33 of a modulation drag description, else -1.
int parseModulationSourceDescription (const juce::var& description);

// An enabled control takes modulation; a disabled one only when it carries
// allowReadOnlyModTarget.
bool acceptsModulationTarget (const juce::Component& component);

// "LFO n / SCOPE: Poly (HOME / MOD)" in the interface language, for the rate
// and phase destinations 61-64 and 81-84 (n = 1..4), n = 0 for any other code.
juce::String lfoScopeLabel (int modDestination);
// The same as a message, for a status that may outlive a language change.
LocalisedText lfoScopeText (int modDestination);
} // namespace orvel::ui

// The "DRAG MOD" button: pulled more than 3 pixels with a source selected, it
// drags that source; otherwise it is an ordinary button.
class OrvelModulationDragButton : public juce::TextButton
{
public:
    OrvelModulationDragButton (const juce::String& text, std::function<int()> getSource);

    std::function<int()> getSource;
    bool dragging = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelModulationDragButton)
};

// A transparent component over one modulatable control: it highlights while a
// source can be dropped or clicked onto it and hands the owner the source and
// the control's destinations. Hidden and click-transparent until its owner
// shows it.
class OrvelModulationTargetOverlay : public juce::Component,
                                     public juce::DragAndDropTarget,
                                     public juce::SettableTooltipClient
{
public:
    using AssignCallback = std::function<void (int source, int modDestination, int fxModDestination)>;

    OrvelModulationTargetOverlay (juce::Component* target, int modDestination, const juce::String& label,
                                  AssignCallback onAssign, std::function<int()> selectedSource,
                                  std::function<void()> onDone, int fxModDestination);

    juce::Component::SafePointer<juce::Component> target;
    int modDestination = 0;
    int fxModDestination = 0;
    juce::String label;
    AssignCallback onAssign;
    std::function<int()> selectedSource;
    std::function<void()> onDone;
    bool hovering = false;
    bool armed = false;
    bool scopeCompatible = true;

    // Stores the verdict (also as the property scopeCompatible) and sets the
    // tooltip "source > label" with the tail that explains it, in the interface
    // language; sourceName comes already translated. No repaint.
    void setScopeCompatible (const juce::String& sourceName, bool compatible);

    // The badge text drawn from 52 pixels of height.
    juce::String getBadgeText() const;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool targetAccepts() const;
    bool isLfoDestination() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelModulationTargetOverlay)
};
