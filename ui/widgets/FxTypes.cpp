/*
 * Turns integer effect type codes into names, families, accent roles, menu entries and parameter
 * ids, and implements the rack row that is dragged to reorder the chain. The family string is the
 * hub: the accent role and the menu group are both worked out from it by comparing text, so a new
 * or renamed family has to be added there too. A dragged row travels as prefixed text holding its
 * slot index, which the receiving row parses on hover and again on drop. The row never reorders
 * anything itself; it hands source, target and side to its move callback.
 */
#include "ui/widgets/FxTypes.h"

#include "processor/SharedTables.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

namespace orvel::ui
{
namespace
{
// Written by fxSlotDescription and demanded by parseFxSlotDescription, so a drag from some other
// component is told apart from a row's drag.
const juce::String slotPrefix { "orvel-fx-slot:" };

bool isExtended (int type)
{
    return type >= orvel::firstExtendedFxType && type <= orvel::lastExtendedFxType;
}

// Merges two families into one submenu, so types 8 (EQ) and 9 (Dynamics) are listed together.
// Their accent roles stay separate, 5 and 6, because accentRoleForFxType uses the unmerged family.
juce::String menuGroup (int type)
{
    const auto family = fxTypeCategory (type);
    return family == "EQ" || family == "Dynamics" ? juce::String ("EQ / Dynamics") : family;
}
} // namespace

juce::String fxTypeName (int type)
{
    // The array position is the type code, so entries cannot be reordered, and the bound of 13
    // below has to follow the array size.
    static const char* const builtIn[14] { "Empty", "Distortion", "Chorus", "Phaser", "Delay", "Reverb", "Dimension",
                                           "Flanger", "3-Band EQ", "Compressor", "Limiter", "Durer Ovavori", "Vidozi",
                                           "Ruzuzudi" };
    if (type >= 0 && type <= 13)
        return builtIn[type];
    if (isExtended (type))
        return orvel::getExtendedFxDescriptor (type).displayName;
    return "Empty";
}

// Codes 26 to 29 are answered in the switch and do not reach the descriptor table. The table is
// read for 14 to 25, shifted by 14, so type 25 reads entry 11.
juce::String fxTypeCategory (int type)
{
    switch (type)
    {
        case 1: return "Distortion";
        case 2: case 3: case 6: case 7: case 11: return "Modulation";
        case 4: return "Delay";
        case 5: return "Reverb";
        case 8: case 26: return "EQ";
        case 9: case 10: case 27: case 28: case 29: return "Dynamics";
        case 12: case 13: return "TolvaneFXs";
        default: break;
    }
    if (type >= 14 && type <= 25)
        return orvel::extendedFxDescriptors[(size_t) (type - 14)].category;
    return "FX";
}

// A family that matches none of these strings, such as Modulation or the FX fallback, gets 0,
// which paintButton draws in the palette's plain accent.
int accentRoleForFxType (int type)
{
    const auto family = fxTypeCategory (type);
    if (family == "Reverb") return 1;
    if (family == "Distortion") return 2;
    if (family == "Pitch") return 3;
    if (family == "Delay") return 4;
    if (family == "Stereo" || family == "EQ") return 5;
    if (family == "Dynamics" || family == "Lo-Fi") return 6;
    if (family == "Granular" || family == "Spectral" || family == "TolvaneFXs") return 7;
    return 0;
}

juce::PopupMenu createFxTypeMenu (const juce::String& title, int currentType, int currentMode)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (title);

    // The order here is the order of the submenus. A type whose group is not spelled exactly like
    // one of these entries would not appear in the menu.
    static const char* const groups[] { "Reverb", "Delay", "Pitch", "Stereo", "Modulation", "Distortion",
                                        "TolvaneFXs", "Lo-Fi", "Granular", "Spectral", "EQ / Dynamics" };
    for (const auto* group : groups)
    {
        std::vector<int> types;
        // Type 5 is left out, so the Reverb group is shown only when an extended type belongs to
        // that family. Its name and category still resolve elsewhere.
        for (int type = 1; type <= orvel::lastExtendedFxType; ++type)
            if (type != 5 && menuGroup (type) == group)
                types.push_back (type);
        if (types.empty())
            continue;

        // Each extended type owns a span of 32 ids: mode 2 of type 14 becomes 1000 + 448 + 2 =
        // 1450, and type 15 starts at 1480. A type with more than 32 modes would run into the next
        // type's ids. Built-in types use their own code as the id, far below these.
        const auto modesOf = [currentType, currentMode] (int type)
        {
            juce::PopupMenu modes;
            const auto& descriptor = orvel::getExtendedFxDescriptor (type);
            for (int m = 0; m < descriptor.modeCount; ++m)
                modes.addItem (fxMenuItemId (type, m), descriptor.modeNames[(size_t) m], true,
                               type == currentType && m == currentMode);
            return modes;
        };

        juce::PopupMenu sub;
        // A group holding a single extended type lists its modes directly, which saves one menu
        // level. A single built-in type has no modes to list and takes the other branch.
        if (types.size() == 1 && isExtended (types.front()))
        {
            sub = modesOf (types.front());
        }
        else
        {
            for (const auto type : types)
            {
                if (isExtended (type))
                    sub.addSubMenu (fxTypeName (type), modesOf (type), true);
                else
                    sub.addItem (type, fxTypeName (type), true, type == currentType);
            }
        }
        menu.addSubMenu (group, sub, true);
    }
    return menu;
}

// The clamp keeps the descriptor lookup within the extended range. A built-in type, say 3,
// therefore yields the id belonging to type 14, so the result has meaning only for an extended
// choice. The mode half of the pair is not used, and slot 0 gives an id starting with fxSlot1.
juce::String fxSlotModeParameterId (std::pair<int, int> choice, int slotIndex)
{
    const auto& descriptor = orvel::getExtendedFxDescriptor (juce::jlimit (14, 29, choice.first));
    return "fxSlot" + juce::String (slotIndex + 1) + descriptor.idPrefix + "Mode";
}

juce::String fxSlotDescription (int slotIndex)
{
    return slotPrefix + juce::String (slotIndex);
}

int parseFxSlotDescription (const juce::var& description)
{
    const auto text = description.toString();
    if (! text.startsWith (slotPrefix))
        return -1;
    const auto digits = text.substring (slotPrefix.length());
    if (digits.isEmpty())
        return -1;
    int value = 0;
    // For the digits 12 the value goes 1, then 12. For 160 it goes 1, then 16, and is refused
    // before the last digit is read. Because value is at most 15 before each step, it never
    // exceeds 159.
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (int) (c - '0');
        if (value >= 16)
            return -1; // stops before any overflow
    }
    return value;
}
} // namespace orvel::ui

//==============================================================================
OrvelFxSlotRow::OrvelFxSlotRow (int slot, MoveCallback move) : slotIndex (slot), onMove (std::move (move))
{
    // The toggle state marks the selected row in paintButton, so a click must not flip it by
    // itself.
    setClickingTogglesState (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void OrvelFxSlotRow::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on each press so that a new gesture can start its own drag, whatever became of the
    // previous one.
    dragging = false;
    juce::TextButton::mouseDown (e);
}

void OrvelFxSlotRow::mouseDrag (const juce::MouseEvent& e)
{
    // The flag limits a press to one drag start, and the distance test keeps a slightly shaky
    // click from becoming a drag.
    if (dragging || e.getDistanceFromDragStart() <= 5)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Leaving the flag false here means the release is still handled as an ordinary click.
    if (container == nullptr)
        return;
    dragging = true;
    container->startDragging (orvel::ui::fxSlotDescription (slotIndex), this, juce::ScaledImage(), false, nullptr,
                              &e.source);
}

void OrvelFxSlotRow::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // Released after a drag: back to normal without reporting a click.
        setState (juce::Button::buttonNormal);
        dragging = false;
        return;
    }
    juce::TextButton::mouseUp (e);
}

// Foreign drags parse to -1 and a row's own drag carries its own index, so both are turned away.
bool OrvelFxSlotRow::isInterestedInDragSource (const SourceDetails& details)
{
    const auto source = orvel::ui::parseFxSlotDescription (details.description);
    return source >= 0 && source != slotIndex;
}

void OrvelFxSlotRow::updateDragHover (const SourceDetails& details)
{
    const auto source = orvel::ui::parseFxSlotDescription (details.description);
    dragOver = source >= 0 && source != slotIndex;
    // The position is relative to this row. With a height of 47 the split is at 23, so y = 22
    // drops before and y = 23 drops after.
    dropAfter = details.localPosition.y >= getHeight() / 2;
    repaint();
}

void OrvelFxSlotRow::itemDragEnter (const SourceDetails& details) { updateDragHover (details); }

void OrvelFxSlotRow::itemDragMove (const SourceDetails& details) { updateDragHover (details); }

void OrvelFxSlotRow::itemDragExit (const SourceDetails&)
{
    // dropAfter can keep its old value, because painting reads it only while dragOver is set.
    dragOver = false;
    repaint();
}

void OrvelFxSlotRow::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    const auto source = orvel::ui::parseFxSlotDescription (details.description);
    // The side is taken from the drop position, not from the last hover. A row whose chainPosition
    // is still -1 takes no drop. The callback must leave this row alive, since repaint() runs
    // after it returns.
    if (source >= 0 && source != slotIndex && onMove && chainPosition >= 0)
        onMove (source, slotIndex, details.localPosition.y >= getHeight() / 2);
    repaint();
}

void OrvelFxSlotRow::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    const auto role = (int) getProperties().getWithDefault ("accentRole", 0);
    const juce::Colour roles[] { palette.accentRole1, palette.accentRole2, palette.accentRole3, palette.accentRole4,
                                 palette.accentRole5, palette.accentRole6, palette.accentRole7 };
    // Roles count from 1 and the array from 0, so role 3 reads roles[2]. A missing property gives
    // 0 and falls back to the plain accent.
    const auto accent = role >= 1 && role <= 7 ? roles[role - 1] : palette.accent;
    const auto textColour = findColour (juce::Label::textColourId, true);
    const auto w = getWidth(), h = getHeight();
    const auto r = getLocalBounds().reduced (2).toFloat();
    const bool selected = getToggleState();
    const bool focused = hasKeyboardFocus (true);

    // The first match wins, so selection outranks pressing, pressing outranks hovering, and a
    // disabled row under the pointer still gets 0.16.
    const auto alpha = selected ? 0.22f : down ? 0.2f : highlighted ? 0.16f : slotEnabled ? 0.11f : 0.035f;
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (alpha), r.getTopLeft(),
                                             palette.widgetBackground.withAlpha (0.8f), r.getBottomRight(), false));
    g.fillRoundedRectangle (r, 6.0f);

    const bool strong = selected || focused;
    g.setColour (accent.withAlpha (strong ? 0.95f : slotEnabled ? 0.48f : 0.2f));
    g.drawRoundedRectangle (r, 6.0f, strong ? 1.5f : 1.0f);

    g.setColour (accent.withAlpha (slotEnabled ? 0.9f : 0.3f));
    g.fillRoundedRectangle (3.0f, 8.0f, 3.0f, (float) juce::jmax (0, h - 16), 1.5f);

    g.setColour (textColour.withAlpha (slotEnabled ? 0.94f : 0.48f));
    g.setFont (orvel::ui::makeFont (13.0f, juce::Font::bold));
    // With slot controls the name ends at x = 202 instead of 274, which leaves the space beyond it
    // free.
    const juce::Rectangle<int> nameArea { 70, 4, hasSlotControls ? 132 : 204, 23 };
    if ((bool) getProperties().getWithDefault (orvel::ui::properties::literalText, false))
        orvel::ui::drawTranslatedText (g, getButtonText(), nameArea, juce::Justification::centredLeft, 1, 0.72f);
    else
        orvel::ui::drawLocalisedText (g, getButtonText(), nameArea, juce::Justification::centredLeft, 1, 0.72f);

    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
    g.setColour (accent.withAlpha (slotEnabled ? 0.85f : 0.35f));
    const auto family = getProperties().getWithDefault ("fxFamily", "FX").toString();
    orvel::ui::drawLocalisedLine (g, family.toUpperCase(), { 70, 27, 130, 17 }, juce::Justification::centredLeft);

    g.setColour (textColour.withAlpha (0.42f));
    const auto c = r.getCentreY();
    const auto gx = (float) (w - 24);
    // Nine grip dots centred on gx: the columns run from -7.0 to 4.2 + 2.8 = 7.0, and the 1.4
    // offset centres the rows on c.
    for (const auto dx : { -7.0f, -1.4f, 4.2f })
        for (const auto dy : { -6.0f, 0.0f, 6.0f })
            g.fillRect (gx + dx, c - 1.4f + dy, 2.8f, 2.8f);

    if (dragOver)
    {
        g.setColour (accent);
        // Two pixels inside the edge, so the 3 pixel line, 0.5 to 3.5 at the top, is not clipped.
        const auto y = dropAfter ? (float) h - 2.0f : 2.0f;
        g.drawLine (5.0f, y, (float) w - 5.0f, y, 3.0f);
        g.fillEllipse (2.0f, y - 3.0f, 6.0f, 6.0f);
    }
}
