// FX type helpers and menu, the rack row with drag reorder, modulation drag
// and drop, and the SIGNAL / LEVEL panel: real mouse events, a few pixels.
#include "UiTestProcessor.h"

#include "ui/foundation/OrvelPalette.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/FxTypes.h"
#include "ui/widgets/ModulationDragDrop.h"
#include "ui/widgets/OrvelFxTelemetryPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A parent that is also a drag container. Widgets placed in it can start a drag; the row that
// stands alone further down shows that no drag starts without one.
struct DragHost : juce::Component, juce::DragAndDropContainer
{
};

using orvel::test::mouseDragEventAt;

// Press at (10, 10), pull `distance` pixels to the right, release there.
void pull (juce::Component& c, float distance)
{
    // `start` is passed with all three events as the press position, so the widget measures
    // exactly `distance` pixels of travel. The release carries empty modifiers because no button
    // is held any more.
    const juce::Point<float> start { 10.0f, 10.0f }, end { 10.0f + distance, 10.0f };
    c.mouseDown (mouseDragEventAt (c, start, start));
    c.mouseDrag (mouseDragEventAt (c, end, start));
    c.mouseUp (mouseDragEventAt (c, end, start, {}));
}

// Paints the component and its children into a cleared ARGB image, so pixels nobody paints keep
// alpha 0. The ink count for the badge relies on that. The component needs a size before the call.
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

struct MenuEntry
{
    juce::String path; // "Group/Sub/Item"
    int id = 0;
    bool ticked = false;
};

// Walks the menu depth first and appends to `out` in menu order. It never clears `out`, so a
// caller that reuses the vector must empty it first.
void collect (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& out)
{
    // The iterator starts before the first item, so next() has to run before getItem(); as the
    // loop condition it also ends an empty menu at once.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // The submenu test comes first, so a group adds its children and not itself. An item with
        // neither submenu nor id, such as a separator, is dropped.
        if (item.subMenu != nullptr)
            collect (*item.subMenu, path + item.text + "/", out);
        else if (item.itemID != 0)
            out.push_back ({ path + item.text, item.itemID, item.isTicked });
    }
}
} // namespace

//==============================================================================
TEST (FxTypes, NamesFamiliesAndRoles)
{
    struct Case
    {
        int type;
        const char* name;
        const char* family;
        int role;
    };
    // Types -1, 0 and 30 are the out-of-range rows and fall back to "Empty", "FX" and role 0,
    // while 29 still has a name. Role 0 alone does not mean an empty slot: type 11 has it too.
    for (const auto& c : { Case { -1, "Empty", "FX", 0 }, Case { 0, "Empty", "FX", 0 }, Case { 30, "Empty", "FX", 0 },
                           Case { 1, "Distortion", "Distortion", 2 }, Case { 5, "Reverb", "Reverb", 1 },
                           Case { 8, "3-Band EQ", "EQ", 5 }, Case { 11, "Durer Ovavori", "Modulation", 0 },
                           Case { 12, "Vidozi", "TolvaneFXs", 7 }, Case { 13, "Ruzuzudi", "TolvaneFXs", 7 },
                           Case { 14, "Space Reverb", "Reverb", 1 }, Case { 16, "Pitch / Harmony", "Pitch", 3 },
                           Case { 20, "Lo-Fi", "Lo-Fi", 6 }, Case { 22, "Spectral / Formant", "Spectral", 7 },
                           Case { 26, "4-Band Parametric EQ", "EQ", 5 }, Case { 29, "Lookahead Limiter", "Dynamics", 6 } })
    {
        EXPECT_EQ (orvel::ui::fxTypeName (c.type), c.name) << c.type;
        EXPECT_EQ (orvel::ui::fxTypeCategory (c.type), c.family) << c.type;
        EXPECT_EQ (orvel::ui::accentRoleForFxType (c.type), c.role) << c.type;
    }
    // The call counts slots from 0 and the parameter id counts from 1, so index 2 gives "fxSlot3".
    EXPECT_EQ (orvel::ui::fxSlotModeParameterId ({ 15, 0 }, 2), "fxSlot3EchoMode");
}

TEST (FxTypes, MenuGroupsIdsAndTicks)
{
    std::vector<MenuEntry> entries;
    // Type 15 with mode 2 is the current choice. A menu id for a type with modes is 1000 + 32 *
    // type + mode, here 1000 + 480 + 2 = 1482.
    collect (orvel::ui::createFxTypeMenu ("REPLACE Character Delay", 15, 2), "", entries);

    std::vector<int> reverbIds;
    for (const auto& e : entries)
    {
        EXPECT_NE (e.id, 5) << "the legacy reverb is never offered";
        if (e.path.startsWith ("Reverb/"))
            reverbIds.push_back (e.id);
        // Type 0 is what decoding returns for an id it refuses, so a type of at least 1 shows that
        // the menu and the decoder agree on this entry.
        const auto [type, mode] = orvel::ui::decodeFxMenuChoice (e.id);
        EXPECT_GE (type, 1) << e.path;
        // Compared for each entry, so a tick on a wrong entry fails just as a missing one on 1482
        // does.
        EXPECT_EQ (e.ticked, e.id == 1482) << e.path;
        if (e.id == 1482)
        {
            EXPECT_EQ (e.path, "Delay/Character Delay/Reverse");
        }
    }
    // Asserted, because front() and back() on an empty vector are undefined. Type 14 has modes 0
    // to 11: 1000 + 448 = 1448 up to 1459.
    ASSERT_EQ (reverbIds.size(), 12u) << "Space Reverb's modes sit directly under Reverb";
    EXPECT_EQ (reverbIds.front(), 1448);
    EXPECT_EQ (reverbIds.back(), 1459);

    // Matches the whole path, so an entry that moves to another group fails even if its own text
    // is unchanged.
    const auto has = [&entries] (const juce::String& path)
    { return std::any_of (entries.begin(), entries.end(), [&] (const auto& e) { return e.path == path; }); };
    EXPECT_TRUE (has ("Delay/Delay"));
    EXPECT_TRUE (has ("Modulation/Durer Ovavori"));
    EXPECT_TRUE (has ("TolvaneFXs/Vidozi"));
    // The slash with spaces belongs to the group's own name; only the one before "Limiter" was
    // added by collect().
    EXPECT_TRUE (has ("EQ / Dynamics/Limiter"));

    entries.clear();
    // Mode -1 stands for a type without a mode, and the ticked id is then the bare type number, 4.
    // The vector was cleared because collect() appends.
    collect (orvel::ui::createFxTypeMenu ("ADD EFFECT", 4, -1), "", entries);
    for (const auto& e : entries)
        EXPECT_EQ (e.ticked, e.id == 4) << e.path;

    EXPECT_EQ (orvel::ui::decodeFxMenuChoice (5).first, 0);
    // This is 1460, one past the last Space Reverb mode, and it must be refused rather than read
    // as a mode that does not exist.
    EXPECT_EQ (orvel::ui::decodeFxMenuChoice (1000 + 32 * 14 + 12).first, 0);
}

TEST (FxTypes, DescriptionsParseDigitByDigit)
{
    struct Case
    {
        const char* text;
        int slot;
        int source;
    };
    // Each text goes to both parsers, and a parser answers -1 to the other's prefix. Slots end at
    // 15 and sources run from 1 to 33. The long numbers catch wrapping: 4294967303 is 2^32 + 7 and
    // would read as slot 7 in 32 bits, 4294967297 as source 1. The twenty nines do not fit 64 bits
    // either.
    for (const auto& c : { Case { "orvel-fx-slot:7", 7, -1 }, Case { "orvel-fx-slot:07", 7, -1 },
                           Case { "orvel-fx-slot:15", 15, -1 }, Case { "orvel-fx-slot:16", -1, -1 },
                           Case { "orvel-fx-slot:", -1, -1 }, Case { "orvel-fx-slot:-1", -1, -1 },
                           Case { "orvel-fx-slot:3a", -1, -1 }, Case { "orvel-fx-slot:4294967303", -1, -1 },
                           Case { "orvel-fx-slot:99999999999999999999", -1, -1 },
                           Case { "orvel-mod-source:33", -1, 33 }, Case { "orvel-mod-source:1", -1, 1 },
                           Case { "orvel-mod-source:0", -1, -1 }, Case { "orvel-mod-source:34", -1, -1 },
                           Case { "orvel-mod-source:", -1, -1 }, Case { "orvel-mod-source:+3", -1, -1 },
                           Case { "orvel-mod-source:4294967297", -1, -1 }, Case { "something else", -1, -1 } })
    {
        EXPECT_EQ (orvel::ui::parseFxSlotDescription (juce::var (c.text)), c.slot) << c.text;
        EXPECT_EQ (orvel::ui::parseModulationSourceDescription (juce::var (c.text)), c.source) << c.text;
    }
}

//==============================================================================
TEST (FxSlotRow, DragStartsOnlyBeyondFivePixelsAndThenReportsNoClick)
{
    // Five pixels are still a click and six are a drag, so the limit itself belongs to the click.
    for (const auto& [distance, drags] : { std::pair { 5.0f, false }, std::pair { 6.0f, true } })
    {
        // Declared before the row, so the row is destroyed first and leaves a parent that still
        // exists.
        DragHost host;
        host.setSize (400, 400);
        OrvelFxSlotRow row (3, {});
        host.addAndMakeVisible (row);
        row.setBounds (0, 0, 300, 48);
        int clicks = 0;
        row.onClick = [&clicks] { ++clicks; };
        pull (row, distance);
        EXPECT_EQ (clicks, drags ? 0 : 1) << distance;
    }

    OrvelFxSlotRow alone (3, {}); // no drag container: never a drag
    alone.setBounds (0, 0, 300, 48);
    const juce::Point<float> start { 10.0f, 10.0f };
    alone.mouseDown (mouseDragEventAt (alone, start, start));
    alone.mouseDrag (mouseDragEventAt (alone, { 60.0f, 10.0f }, start));
    // Fifty pixels is far beyond the limit, so only the lack of a container can keep the flag
    // down.
    EXPECT_FALSE (alone.dragging);
}

TEST (FxSlotRow, DropsReportTheHalfAndNeedAPlacedRow)
{
    // Each entry holds the dragged slot, the slot of the row dropped on, and whether the drop fell
    // in the lower half.
    std::vector<std::tuple<int, int, bool>> moves;
    OrvelFxSlotRow row (4, [&moves] (int s, int t, bool after) { moves.emplace_back (s, t, after); });
    row.setBounds (0, 0, 300, 48);
    juce::Component source;
    using Details = juce::DragAndDropTarget::SourceDetails;

    row.itemDropped (Details ("orvel-fx-slot:2", &source, { 10, 30 }));
    EXPECT_TRUE (moves.empty()) << "a row the page has not placed yet only clears the highlight";

    // Giving the row a position makes it accept drops. From here on a refusal comes from the
    // description: its own slot 4, or a modulation source.
    row.chainPosition = 1;
    EXPECT_FALSE (row.isInterestedInDragSource (Details ("orvel-fx-slot:4", &source, { 10, 10 })));
    EXPECT_TRUE (row.isInterestedInDragSource (Details ("orvel-fx-slot:2", &source, { 10, 10 })));
    EXPECT_FALSE (row.isInterestedInDragSource (Details ("orvel-mod-source:2", &source, { 10, 10 })));

    row.itemDragEnter (Details ("orvel-fx-slot:4", &source, { 10, 30 }));
    EXPECT_FALSE (row.dragOver) << "a row dragged over itself shows no marker";

    // The row is 48 pixels high, so y 24 is exactly the middle and already counts as "after".
    row.itemDragMove (Details ("orvel-fx-slot:2", &source, { 10, 24 }));
    EXPECT_TRUE (row.dragOver);
    EXPECT_TRUE (row.dropAfter);
    const auto accent = orvel::ui::makeThemePalette (0).accent;
    // The marker for "after" lies along the bottom edge, so the sample is taken at y 46. Comparing
    // display strings without alpha compares the RGB values only.
    const auto marked = render (row).getPixelAt (150, 46);
    EXPECT_EQ (marked.toDisplayString (false), accent.toDisplayString (false));

    // On a 48 pixel row, y 30 is the lower half and reports true, y 5 the upper half and reports
    // false. The earlier drop on the unplaced row added nothing, so two moves are expected.
    row.itemDropped (Details ("orvel-fx-slot:2", &source, { 10, 30 }));
    row.itemDropped (Details ("orvel-fx-slot:9", &source, { 10, 5 }));
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[0], std::make_tuple (2, 4, true));
    EXPECT_EQ (moves[1], std::make_tuple (9, 4, false));
    EXPECT_FALSE (row.dragOver);
    // The flag alone would not prove that the marker is gone, so the same pixel is painted and
    // read again.
    EXPECT_NE (render (row).getPixelAt (150, 46).toDisplayString (false), accent.toDisplayString (false));
}

//==============================================================================
TEST (ModulationDragDrop, ButtonDragsOnlyWithASourceBeyondThreePixels)
{
    struct Case
    {
        int source;
        float distance;
        bool drags;
    };
    // Three pixels are a click and four a drag, a shorter limit than the row's. Source 0 means
    // nothing is selected, and then even 50 pixels start no drag.
    for (const auto& c : { Case { 5, 3.0f, false }, Case { 5, 4.0f, true }, Case { 0, 50.0f, false } })
    {
        DragHost host;
        host.setSize (200, 100);
        OrvelModulationDragButton button ("DRAG MOD", [&c] { return c.source; });
        host.addAndMakeVisible (button);
        button.setBounds (0, 0, 120, 30);
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };
        const juce::Point<float> start { 10.0f, 10.0f }, end { 10.0f + c.distance, 10.0f };
        button.mouseDown (mouseDragEventAt (button, start, start));
        button.mouseDrag (mouseDragEventAt (button, end, start));
        // Read between the drag and the release, because the release resets the flag.
        EXPECT_EQ (button.dragging, c.drags) << c.source << " " << c.distance;
        button.mouseUp (mouseDragEventAt (button, end, start, {}));
        EXPECT_FALSE (button.dragging);
        if (c.drags)
        {
            EXPECT_EQ (clicks, 0) << "a release after a drag is no click";
        }

        // Without a pull the press is an ordinary click. (Headless, the
        // framework's own drag handling cannot see the pointer over the
        // button, so the click is checked without the intermediate drag.)
        clicks = 0;
        // The same button is pressed again, so a finished drag must leave nothing behind that
        // swallows the next click.
        button.mouseDown (mouseDragEventAt (button, start, start));
        button.mouseUp (mouseDragEventAt (button, start, start, {}));
        EXPECT_EQ (clicks, 1);
    }
}

TEST (ModulationDragDrop, OverlayAssignsByDropOrArmedClickWhateverTheScope)
{
    // The overlay is given this slider's address, so the slider is declared first and outlives it.
    juce::Slider target;
    std::vector<std::tuple<int, int, int>> assigned;
    int done = 0, selected = 7;
    // Destination 3 and FX destination 0 are fixed here and come back with every assignment. The
    // callbacks assign, report the selected source, and signal that an assignment is done.
    OrvelModulationTargetOverlay overlay (
        &target, 3, "FILTER 1 CUTOFF", [&assigned] (int s, int d, int f) { assigned.emplace_back (s, d, f); },
        [&selected] { return selected; }, [&done] { ++done; }, 0);
    EXPECT_FALSE (overlay.isVisible());
    // Both start as true, so the check proves that the call wrote false. Until the overlay is
    // shown for a drag, clicks must reach the control beneath it.
    bool self = true, children = true;
    overlay.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    overlay.setBounds (0, 0, 80, 60);
    // Marks the source as incompatible before any assignment; the drop and the armed click below
    // must go through all the same.
    overlay.setScopeCompatible ("LFO 1", false);
    juce::Component source;
    using Details = juce::DragAndDropTarget::SourceDetails;
    EXPECT_FALSE (overlay.isInterestedInDragSource (Details ("orvel-fx-slot:2", &source, {})));
    overlay.itemDragEnter (Details ("orvel-mod-source:12", &source, {}));
    EXPECT_TRUE (overlay.hovering);
    overlay.itemDropped (Details ("orvel-mod-source:12", &source, {}));
    EXPECT_FALSE (overlay.hovering);
    ASSERT_EQ (assigned.size(), 1u);
    // Source 12 comes from the drag description, 3 and 0 from the constructor.
    EXPECT_EQ (assigned[0], std::make_tuple (12, 3, 0));
    EXPECT_EQ (done, 1);

    const auto centre = juce::Point<float> { 40.0f, 30.0f };
    overlay.mouseUp (mouseDragEventAt (overlay, centre, centre, {}));
    EXPECT_EQ (assigned.size(), 1u) << "not armed";
    overlay.armed = true;
    overlay.mouseUp (mouseDragEventAt (overlay, centre, centre, {}));
    ASSERT_EQ (assigned.size(), 2u);
    // An armed click has no description to read, so the source is the callback's 7 and not the 12
    // dropped before.
    EXPECT_EQ (assigned[1], std::make_tuple (7, 3, 0));
    // The callback captured this variable by reference, so the overlay sees "no source" at the
    // next click without being told.
    selected = 0;
    overlay.mouseUp (mouseDragEventAt (overlay, centre, centre, {}));
    EXPECT_EQ (assigned.size(), 2u) << "no source selected";
}

TEST (ModulationDragDrop, TooltipTailsAndBadges)
{
    juce::Slider enabled, disabled;
    disabled.setEnabled (false);
    struct Case
    {
        juce::Slider* target;
        int destination;
        int fxDestination;
        bool compatible;
        const char* tooltip;
        const char* badge;
    };
    // The rows fix which text wins: a disabled target, then an incompatible FX destination, then
    // destination 63 with its own scope text, and last the general wording for a shared target.
    const std::vector<Case> cases {
        { &enabled, 3, 0, true, "LFO 1 > X. Release here to assign; a highlighted target can also be clicked.", "X" },
        { &disabled, 3, 0, true, "LFO 1 > X. This control is inactive in the current mode.", "INACTIVE" },
        { &enabled, 3, 40, false, "LFO 1 > X. FX requires a Global source. Set the LFO/MSEG Scope to Global in MOD, or select a Macro/Mod Wheel.", "GLOBAL ONLY" },
        { &enabled, 63, 0, false, "LFO 1 > X / LFO 3 / SCOPE: Poly (HOME / MOD)", "Poly" },
        { &enabled, 3, 0, false, "LFO 1 > X. This shared target needs a Global source. For LFO rate, set the destination LFO to Poly in MOD.", "GLOBAL ONLY" },
    };
    for (const auto& c : cases)
    {
        OrvelModulationTargetOverlay overlay (c.target, c.destination, "X", {}, {}, {}, c.fxDestination);
        // The source name given here opens the tooltip, so it has to be set before the text is
        // read.
        overlay.setScopeCompatible ("LFO 1", c.compatible);
        EXPECT_EQ (overlay.getTooltip(), c.tooltip);
        EXPECT_EQ (overlay.getBadgeText(), c.badge);
        EXPECT_EQ ((bool) overlay.getProperties()["scopeCompatible"], c.compatible);
    }

    // This property on the target lifts the INACTIVE badge, and the overlay shows its label
    // although the slider is still disabled. It is set after the loop, whose second row needs the
    // slider without it.
    disabled.getProperties().set ("allowReadOnlyModTarget", true);
    OrvelModulationTargetOverlay readOnly (&disabled, 61, "LFO 1 RATE", {}, {}, {}, 0);
    EXPECT_EQ (readOnly.getBadgeText(), "LFO 1 RATE");

    // The badge appears from 52 pixels of height.
    const auto inkRows = [] (int height)
    {
        juce::Slider target;
        OrvelModulationTargetOverlay overlay (&target, 3, "WWWWWWWW", {}, {}, {}, 0);
        overlay.setBounds (0, 0, 120, height);
        const auto image = render (overlay);
        int ink = 0;
        // Counts strong pixels in the strip where the badge text would be. The alpha limit of 100
        // leaves out faint painting behind it.
        for (int x = 20; x < 100; ++x)
            for (int y = 5; y < 14; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    ++ink;
        return ink;
    };
    EXPECT_EQ (inkRows (51), 0);
    EXPECT_GT (inkRows (52), 0);
}

//==============================================================================
TEST (FxTelemetryPanel, ReadingsRowsAndBars)
{
    struct Case
    {
        float value;
        bool gr;
        const char* text;
        float fraction;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Levels span -72 to +6 dB, so the bar is (value + 72) / 78. Gain reduction is clamped: -80
    // gives an empty bar and 30 a full one. The text has its own limit: -71.95 still reads "-inf
    // dB" while its bar has already begun. NaN and infinity show the resting reading.
    for (const auto& c : { Case { -72.0f, false, "-inf dB", 0.0f }, Case { -71.95f, false, "-inf dB", 0.05f / 78.0f },
                           Case { -71.9f, false, "-71.9 dB", 0.1f / 78.0f }, Case { 0.0f, true, "0.0 dB", 0.0f },
                           Case { -80.0f, true, "-80.0 dB", 0.0f }, Case { 30.0f, true, "30.0 dB", 1.0f },
                           Case { nan, false, "-inf dB", 0.0f }, Case { nan, true, "0.0 dB", 0.0f },
                           Case { std::numeric_limits<float>::infinity(), false, "-inf dB", 0.0f } })
    {
        EXPECT_EQ (OrvelFxTelemetryPanel::formatReading (c.value, c.gr), c.text) << c.value;
        EXPECT_NEAR (OrvelFxTelemetryPanel::barFraction (c.value, c.gr), c.fraction, 1.0e-6) << c.value;
    }
    // Runs past 29, the last type with a name: any higher number still counts as one that shows
    // gain reduction.
    for (int type = -1; type <= 40; ++type)
        EXPECT_EQ (OrvelFxTelemetryPanel::showsGainReduction (type),
                   type == 9 || type == 10 || type == 13 || type == 27 || type == 28 || type >= 29)
            << type;
}

TEST (FxTelemetryPanel, BarEndAndAFrameOnlyPanel)
{
    OrvelFxTelemetryPanel panel;
    panel.setBounds (0, 0, 300, 120);
    panel.selectedSlot = 2;
    panel.slotMeters[2].inputDb = -33.0f; // half the bar: 94.5 of 189 px from x 45
    // The fill ends at x 139.5, so 130 and 150 lie about ten pixels to either side, clear of a
    // softened edge.
    const auto image = render (panel);
    // Row 1: top 29, inset 10, so the bar runs y 39..45.
    const auto filled = image.getPixelAt (130, 42), empty = image.getPixelAt (150, 42);
    const auto thumb = panel.findColour (juce::Slider::thumbColourId, true);
    // Sums the RGB differences. The filled pixel need not equal the thumb colour exactly, it only
    // has to be nearer to it than the empty one.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    EXPECT_LT (distance (filled, thumb), distance (empty, thumb));
    EXPECT_GT (filled.getAlpha(), empty.getAlpha());

    // 14 px tall: the frame and nothing inside it.
    OrvelFxTelemetryPanel flat;
    flat.setBounds (0, 0, 300, 14);
    // The two panels differ only in this reading, +6 against -72. If any part of a bar or a number
    // were drawn at this height, the images would differ.
    flat.slotMeters[0].inputDb = 6.0f;
    const auto thin = render (flat);
    OrvelFxTelemetryPanel empty14;
    empty14.setBounds (0, 0, 300, 14);
    empty14.slotMeters[0].inputDb = -72.0f;
    const auto reference = render (empty14);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 14; ++y)
            ASSERT_EQ (thin.getPixelAt (x, y), reference.getPixelAt (x, y)) << x << "," << y;
}
