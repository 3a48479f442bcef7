// The live module diagrams on the detail pages.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/widgets/OrvelModuleVisual.h"

namespace
{
// Slot, kind, index, page container (0 SYNTH, 2 ROUTING, 3 CHARACTER, 5
// PERFORMANCE, 6 ARP / SEQ) and bounds in page units. The MODULATION page's
// LFO and ENV diagrams (slots 10..13, 16..18) belong in that page's view
// containers and are placed with them.
struct VisualPlace
{
    int slot, kind, index, container;
    juce::Rectangle<int> bounds;
};

const VisualPlace visualPlaces[] {
    { 0, 0, 0, 2, { 44, 555, 452, 118 } },     { 1, 1, 0, 2, { 1074, 378, 480, 166 } },
    { 2, 2, 0, 2, { 20, 705, 1560, 180 } },    { 3, 3, 0, 3, { 182, 482, 190, 145 } },
    { 4, 3, 1, 3, { 562, 482, 190, 145 } },    { 5, 3, 2, 3, { 942, 482, 190, 145 } },
    { 6, 3, 3, 3, { 1322, 482, 190, 145 } },   { 7, 4, 0, 3, { 1128, 720, 420, 115 } },
    { 8, 5, 0, 5, { 20, 70, 1000, 565 } },     { 9, 6, 0, 5, { 1052, 408, 506, 210 } },
    { 14, 8, 0, 6, { 142, 758, 1400, 25 } },   { 15, 9, 0, 0, { 34, 574, 282, 172 } }, // synthEnvelopeVisualSlot
};
} // namespace

void OrvelAudioProcessorEditor::createModuleVisuals()
{
    for (const auto& place : visualPlaces)
    {
        auto& slot = moduleVisuals[(size_t) place.slot];
        auto& container = pageContainers[(size_t) place.container];
        slot.reset();
        slot = std::make_unique<OrvelModuleVisual> (orvelProcessor, place.kind, place.index);
        container.addAndMakeVisible (*slot);
        // In front of the page background, behind every control of the page.
        slot->toBack();
        pageBackgrounds[(size_t) place.container].toBack();
    }
    createModulationVisuals();
}

void OrvelAudioProcessorEditor::layoutModuleVisuals()
{
    for (const auto& place : visualPlaces)
        if (auto& visual = moduleVisuals[(size_t) place.slot]; visual != nullptr)
            visual->setBounds (place.bounds);
}
