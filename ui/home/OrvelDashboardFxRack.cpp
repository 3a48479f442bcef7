// The compact FX rack of the HOME page's performance area: one row per
// effect in chain order, the used-slot counter and ADD EFFECT.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxTypes.h"

#include <algorithm>

namespace
{
// Bounds the rows as well as the slots, since each slot can fill one row. The "/16" in
// paintFxRackHeader is written out separately and has to change with it.
constexpr int rackSlots = 16;
// Rows are 21 pixels high, so a pitch of 24 leaves a gap of 3.
constexpr int rowPitch = 24;
// Marks the single row shown while the rack is off. It differs from the -1 of an unused row, but
// both are negative, which is what the click handlers and the power button's visibility test for.
constexpr int savedChainRow = -2;

// Slots count from 0 in code and from 1 in parameter IDs: slot 0 is fxSlot1Enabled.
juce::String enabledId (int slot) { return "fxSlot" + juce::String (slot + 1) + "Enabled"; }

// Skips the setters when the words are unchanged, so a rebuild caused by one row leaves the
// others' text and tooltips alone.
void setIfDifferent (juce::Button& button, const juce::String& text, const juce::String& tooltip)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
    if (button.getTooltip() != tooltip)
        button.setTooltip (tooltip);
}
} // namespace

// Decides whether refreshFxRack may skip its work, so every value the rebuild depends on has to be
// compared here. A field added to the picture but not to this test would let the rack go stale.
bool OrvelDashboard::FxRackPicture::operator== (const FxRackPicture& o) const
{
    return rackOn == o.rackOn && showsFx == o.showsFx && topology == o.topology && activeCount == o.activeCount
           && rowCount == o.rowCount && slots == o.slots && types == o.types && branches == o.branches
           && enabled == o.enabled && language == o.language;
}

void OrvelDashboard::setupFxRack()
{
    // No row refers to a slot until the refresh at the end fills in the real mapping.
    fxRowSlots.fill (-1);
    fxRowCount = 0;
    fxRackViewport.setComponentID ("home.fx.viewport");
    fxRackViewport.setScrollBarsShown (true, false);
    fxRackViewport.setScrollBarThickness (10);
    fxRackViewport.setVisible (true);
    for (int r = 0; r < rackSlots; ++r)
    {
        // A starting colour role by row position; refreshFxRack replaces it with the effect type's
        // role once a row shows an effect.
        const int role = r < 3 ? 0 : (r < 6 ? 1 : 2);
        auto& power = fxRowActionButtons[(size_t) r];
        power.setButtonText ("I/O");
        // A click must not flip the button by itself: its state is set from the slot's parameter
        // in refreshFxRack, and would otherwise be able to disagree with it.
        power.setClickingTogglesState (false);
        power.getProperties().set ("power", true);
        power.getProperties().set (orvel::ui::properties::accentRole, role);
        // Captures the row, not the slot. The slot behind a row changes as the chain does, so
        // toggleFxRow looks it up at the click.
        power.onClick = [this, r] { toggleFxRow (r); };

        auto& row = fxRowButtons[(size_t) r];
        row.setClickingTogglesState (false);
        row.getProperties().set ("fxRow", true);
        row.getProperties().set (orvel::ui::properties::accentRole, role);
        // Its text is composed from translated pieces and numbers when the rack is rebuilt.
        row.getProperties().set (orvel::ui::properties::literalText, true);
        row.onClick = [this, r] { openFxRow (r); };

        // Indexed by slot, although the loop otherwise deals with rows. The pointers are fetched
        // once so a refresh need not build and look up 16 parameter IDs; one that is null reads as
        // disabled.
        fxSlotEnabledValues[(size_t) r] = processor.parameterState.getRawParameterValue (enabledId (r));
    }
    orvel::ui::setButtonRole (addEffectButton, 1);
    addEffectButton.getProperties().set (orvel::ui::properties::accentRole, 0);
    addEffectButton.onClick = [this] { showFxAddMenu(); };
    addEffectButton.setVisible (true);
    rackOffButton.setComponentID ("home.fx.rackEnabled");
    rackOffButton.setEnabled (false);
    rackOffButton.setVisible (false);
    refreshFxRack();
}

// First collects a snapshot of the rack, then touches the controls only if it differs from the
// last one. Repeated calls with nothing changed therefore stop before any layout or repaint.
void OrvelDashboard::refreshFxRack()
{
    FxRackPicture picture;
    picture.rackOn = getParameterValue ("fxRackMode", 0.0f) >= 0.5f;
    picture.showsFx = performanceShowsFx;
    picture.topology = processor.getFxRoutingTopology();
    picture.activeCount = processor.countActiveFxSlots();
    picture.language = orvel::ui::LanguagePreference::instance().getEffective();
    picture.slots.fill (-1);
    if (picture.rackOn)
    {
        for (int position = 0; position < rackSlots; ++position)
        {
            // Walks the chain in processing order and packs the effects into consecutive rows. If
            // position 0 holds slot 4, position 1 is empty and position 2 holds slot 0, rows 0 and
            // 1 map to slots 4 and 0.
            const int slot = processor.getFxChainSlotAt (position);
            const int type = processor.getEffectiveFxSlotType (slot);
            if (type <= 0)
                continue; // rows count effects, not chain positions
            const auto r = (size_t) picture.rowCount++;
            picture.slots[r] = slot;
            picture.types[r] = type;
            picture.branches[r] = processor.getFxSlotBranch (slot);
            const auto* enabled = fxSlotEnabledValues[(size_t) std::clamp (slot, 0, rackSlots - 1)];
            picture.enabled[r] = enabled != nullptr && enabled->load() >= 0.5f;
        }
    }
    else
    {
        // With the rack off, one row stands for the whole saved chain.
        picture.slots[0] = savedChainRow;
        picture.rowCount = 1;
    }
    if (fxRackBuilt && picture == fxRackPicture)
        return;
    fxRackPicture = picture;
    fxRackBuilt = true;
    ++fxRackRebuildCount;

    const auto translate = [] (const juce::String& text) { return orvel::ui::translate (text); };
    using orvel::ui::translateWithArguments;
    // Click handlers and layoutFxRack read these members, so they are updated before the layout
    // call below.
    fxRowSlots = picture.slots;
    fxRowCount = picture.rowCount;
    const bool linear = picture.topology == 0;
    for (int r = 0; picture.rackOn && r < picture.rowCount; ++r)
    {
        const auto i = (size_t) r;
        const int type = picture.types[i];
        const int role = orvel::ui::accentRoleForFxType (type);
        auto& row = fxRowButtons[i];
        auto& power = fxRowActionButtons[i];
        row.getProperties().set (orvel::ui::properties::accentRole, role);
        power.getProperties().set (orvel::ui::properties::accentRole, role);

        const juce::String branch = picture.branches[i] == 0 ? "A" : (picture.branches[i] == 1 ? "B" : "POST");
        const auto name = translate (orvel::ui::fxTypeName (type));
        const juce::String number (r + 1), slotNumber (picture.slots[i] + 1);
        // Position is the row number and slot the fixed storage place, both shown from 1: row 2
        // holding slot 4 reads "Position 3 / stable slot 5". Topology 0 has no branches to tell
        // apart, so the branch tag is left out.
        setIfDifferent (row, number + (linear ? juce::String ("    ") : "  [" + translate (branch) + "]  ") + name,
                        linear ? translateWithArguments ("Position %1 / stable slot %2 - click to edit",
                                                         { number, slotNumber })
                               : translateWithArguments ("Position %1 / stable slot %2 / branch %3 - click to edit",
                                                         { number, slotNumber, translate (branch) }));
        const bool on = picture.enabled[i];
        power.setToggleState (on, juce::dontSendNotification);
        row.setToggleState (on, juce::dontSendNotification);
        // The tooltip names what a click will do, so an enabled effect offers Bypass.
        if (const auto tip = translateWithArguments (on ? "Bypass %1" : "Enable %1", { name }); power.getTooltip() != tip)
            power.setTooltip (tip);
    }
    if (! picture.rackOn)
    {
        auto& row = fxRowButtons[0];
        row.setToggleState (false, juce::dontSendNotification);
        setIfDifferent (row, translate ("Saved effect chain"),
                        "Open FX to review and use this saved chain in the current rack.");
    }

    // Covers all 16 rows, not just the used ones, so rows left from a longer chain are hidden.
    for (int r = 0; r < rackSlots; ++r)
    {
        const auto i = (size_t) r;
        auto& row = fxRowButtons[i];
        auto& power = fxRowActionButtons[i];
        row.getProperties().set ("fxRow", picture.rackOn);
        const bool shown = r < fxRowCount && picture.showsFx;
        row.setVisible (shown);
        row.setEnabled (true);
        // The saved-chain row has a negative slot and so gets no power button.
        power.setVisible (shown && fxRowSlots[i] >= 0);
        power.setEnabled (picture.rackOn);
    }

    setIfDifferent (addEffectButton, picture.rackOn ? "+ ADD EFFECT" : "USE SAVED CHAIN",
                    picture.rackOn ? "Add an effect to this rack."
                                   : "Open FX and review the saved chain before moving it into the rack.");
    // Stays enabled while the rack is off, as it then opens the FX page; with the rack on it is
    // disabled once all 16 slots are used.
    addEffectButton.setEnabled (! picture.rackOn || picture.activeCount < rackSlots);
    layoutFxRack();
    repaint (layout.fxRack);
}

// Places the button, then sizes the scrolling content to the row count, so it has to run again
// whenever fxRowCount changes. At a height of 300 the viewport is 222 pixels high, room for nine
// full rows.
void OrvelDashboard::layoutFxRack()
{
    const auto r = layout.fxRack;
    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // The button sits under the rows, where the page's layout puts it: at the
    // top right it would cover the used-slot counter.
    addEffectButton.setBounds (x + 14, y + h - 31, std::max (0, w - 28), 23);
    // Below these sizes the viewport's computed width or height would be zero or less. The button
    // above already has its place by then.
    if (w < 25 || h < 79)
        return;
    const int viewHeight = std::max (h - 78, 24);
    fxRackViewport.setBounds (x + 12, y + 40, w - 24, viewHeight);
    const int contentHeight = std::max (viewHeight, fxRowCount * rowPitch);
    const int contentWidth = std::max (1, fxRackViewport.getMaximumVisibleWidth());
    fxRackContent.setSize (contentWidth, contentHeight);
    // The visible width depends on whether the scroll bar shows, which the size above decides.
    const int visibleWidth = std::max (1, fxRackViewport.getMaximumVisibleWidth());
    // A scroll bar that has just appeared or gone changes the usable width, so the content is
    // sized a second time. The row buttons below take their width from the final content and stay
    // clear of the bar.
    if (visibleWidth != contentWidth)
        fxRackContent.setSize (visibleWidth, contentHeight);
    for (int i = 0; i < rackSlots; ++i)
    {
        fxRowActionButtons[(size_t) i].setBounds (0, rowPitch * i, 28, 21);
        fxRowButtons[(size_t) i].setBounds (32, rowPitch * i, std::max (fxRackContent.getWidth() - 32, 1), 21);
    }
    const int maxScroll = std::max (0, contentHeight - fxRackViewport.getHeight());
    // Removing effects shortens the content, so an old offset may lie past its end. With 16 rows
    // in a 222-pixel viewport the limit is 384 - 222 = 162.
    const int scroll = std::clamp (fxRackViewport.getViewPositionY(), 0, maxScroll);
    if (scroll != fxRackViewport.getViewPositionY())
        fxRackViewport.setViewPosition (0, scroll);
}

// The counter is read from the processor at each paint. activeCount belongs to the compared
// picture, so a changed count leads refreshFxRack to repaint this area.
void OrvelDashboard::paintFxRackHeader (juce::Graphics& g)
{
    const auto r = layout.fxRack;
    paintSectionFrame (g, r, {}, palette.getColourSlot (12), true);
    const bool rackOn = getParameterValue ("fxRackMode", 0.0f) >= 0.5f;
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    g.setColour (palette.getColourSlot (rackOn ? 8 : 9));
    const auto text = rackOn ? juce::String (processor.countActiveFxSlots()) + "/16" : juce::String ("SAVED CHAIN");
    orvel::ui::drawLocalisedText (g, text, { r.getRight() - 132, r.getY() + 9, 118, 20 },
                                  juce::Justification::centredRight, 1, 0.72f);
}

void OrvelDashboard::toggleFxRow (int row)
{
    const int slot = fxRowSlots[(size_t) std::clamp (row, 0, rackSlots - 1)];
    if (slot < 0)
        return;
    const auto id = enabledId (slot);
    // The new value is the opposite of the stored parameter, not of the button's look, and the
    // refresh then brings the button into line.
    setParameterValueAsOwnStep (id, getParameterValue (id, 0.0f) >= 0.5f ? 0.0f : 1.0f);
    refreshFxRack();
}

void OrvelDashboard::openFxRow (int row)
{
    const int slot = fxRowSlots[(size_t) std::clamp (row, 0, rackSlots - 1)];
    // An unused or saved-chain row has no slot to open and goes to the FX page instead. So does a
    // real effect row when no onOpenFxSlot handler is set.
    if (slot >= 0 && onOpenFxSlot)
        onOpenFxSlot (slot);
    else if (onNavigate)
        onNavigate (5); // the saved chain is reviewed on the FX page
}

juce::PopupMenu OrvelDashboard::buildFxAddMenu() const
{
    return orvel::ui::createFxTypeMenu ("ADD EFFECT", 0, -1);
}

std::function<void (int)> OrvelDashboard::makeFxAddMenuCallback()
{
    // The menu answers later, when the page may already be deleted. The safe pointer turns null in
    // that case and the result is dropped.
    return [page = juce::Component::SafePointer<OrvelDashboard> (this)] (int result)
    {
        if (page != nullptr)
            page->handleFxAddResult (result);
    };
}

// Opens the menu without waiting; the choice arrives in handleFxAddResult through the callback.
// With the rack off there is nothing to add to, so the click leads to the FX page.
void OrvelDashboard::showFxAddMenu()
{
    if (getParameterValue ("fxRackMode", 0.0f) < 0.5f)
    {
        if (onNavigate)
            onNavigate (5);
        return;
    }
    buildFxAddMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addEffectButton),
                                    makeFxAddMenuCallback());
}

void OrvelDashboard::handleFxAddResult (int result)
{
    const auto [type, mode] = orvel::ui::decodeFxMenuChoice (result);
    // A dismissed JUCE menu returns 0, so the range check must come before anything is added.
    if (type < 1 || type > 29)
        return; // dismissed, or an id no item has
    // The rack may have been switched off while the menu was open.
    if (getParameterValue ("fxRackMode", 0.0f) < 0.5f)
    {
        if (onNavigate)
            onNavigate (5);
        return;
    }
    // A negative result means no slot was taken, so the display needs no update.
    if (processor.addFxEffect (type, mode) < 0)
        return; // filled while the menu was open
    // Refreshing first gives the new effect its row and mapping; the page is then laid out and
    // repainted with the new count.
    refreshFxRack();
    resized();
    requestRepaint();
}
