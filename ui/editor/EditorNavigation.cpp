// Page navigation: the strip, the hidden page menu and the CHARACTER tone view.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/widgets/OrvelOscillatorLabPanel.h"

namespace
{
// Entry i labels the page in PageStripMembers::pageOrder[i], so both lists must change together.
// This is not the tab order of tabNames.
constexpr const char* stripNames[editorPageCount] { "HOME", "SYNTH", "TONE", "WAVE", "MOD", "FX",
                                                    "OUTPUT", "MSEG", "ROUTING", "MACROS", "ARP" };
} // namespace

// Runs after the tabs are added, because the closing sync reads the current page, and before
// assembleCanvas(), which moves the strip onto the canvas.
void OrvelAudioProcessorEditor::setupDetailNavigation()
{
    addAndMakeVisible (pageStrip.container);
    pageStrip.previous.setComponentID ("nav.previousPage");
    pageStrip.previous.setBounds (0, 0, 28, 26);
    pageStrip.previous.setTooltip ("Previous editor page");
    pageStrip.previous.onClick = [this] { stepDetailPage (-1); };
    pageStrip.container.addAndMakeVisible (pageStrip.previous);

    for (int i = 0; i < editorPageCount; ++i)
    {
        auto& button = pageStrip.pageButtons[(size_t) i];
        // i is the position in the strip and page is the tab index. The component ID and the click
        // use page, so they still match if the strip is reordered.
        const auto page = PageStripMembers::pageOrder[(size_t) i];
        const juce::String name (stripNames[i]);
        button.setButtonText (name);
        button.setComponentID ("nav.detail." + juce::String (page));
        // Each 60 wide button is followed by a gap of 8. The last one, i = 10, spans 714 to 774,
        // just before the next arrow at 780.
        button.setBounds (34 + 68 * i, 0, 60, 26);
        button.setTitle (name + " editor page");
        button.setTooltip ("Open " + name + " editor");
        button.onClick = [this, page] { showPage (page); };
        pageStrip.container.addAndMakeVisible (button);
    }

    pageStrip.next.setComponentID ("nav.nextPage");
    pageStrip.next.setBounds (780, 0, 28, 26);
    pageStrip.next.setTooltip ("Next editor page");
    pageStrip.next.onClick = [this] { stepDetailPage (1); };
    pageStrip.container.addAndMakeVisible (pageStrip.next);

    syncPageNavigation();
}

void OrvelAudioProcessorEditor::stepDetailPage (int delta)
{
    const auto current = getCurrentPage();
    int position = 0;
    for (int i = 0; i < editorPageCount; ++i)
        if (PageStripMembers::pageOrder[(size_t) i] == current)
            position = i;

    // Adding the count keeps the left side from going negative when stepping back: from position
    // 0, (0 - 1 + 11) % 11 is 10, the last page.
    const auto next = (position + delta + editorPageCount) % editorPageCount;
    showPage (PageStripMembers::pageOrder[(size_t) next]);
}

// An index out of range changes nothing, not even the drawers. The tab must switch before the
// sync, which reads the current page back from pageTabs.
void OrvelAudioProcessorEditor::showPage (int page)
{
    if (page < 0 || page >= pageTabs.getNumTabs())
        return;

    pageTabs.setCurrentTabIndex (page, true);
    closeDrawers();
    syncPageNavigation();
    resized();
}

// Also forgets which preset the save drawer was managing, so that state does not outlast the
// drawer.
void OrvelAudioProcessorEditor::closeDrawers()
{
    saveDrawer.container.setVisible (false);
    saveDrawer.managedPresetId = {};
    saveDrawer.managingExisting = false;
    browserDrawer.container.setVisible (false);
    compareButton.setToggleState (false, juce::dontSendNotification);
    creativeDrawer.container.setVisible (false);
}

void OrvelAudioProcessorEditor::syncPageNavigation()
{
    const auto current = getCurrentPage();
    // Item IDs are the tab index plus one, since a combo box keeps 0 for no selection. The quiet
    // update stops the menu's handler from showing the page again.
    pageMenu.setSelectedId (current + 1, juce::dontSendNotification);
    pageStrip.container.setVisible (true);
    for (int i = 0; i < editorPageCount; ++i)
        pageStrip.pageButtons[(size_t) i].setToggleState (PageStripMembers::pageOrder[(size_t) i] == current,
                                                          juce::dontSendNotification);
    pageStrip.container.toFront (false);
}

// Only sets the view; callers coming from another page must also call showPage().
void OrvelAudioProcessorEditor::setCharacterToneView (int view)
{
    toneView = juce::jlimit (0, 2, view);
    if (oscillatorLabPanel != nullptr)
        oscillatorLabPanel->setFmMode (toneView == 2);
    resized();
    refreshCharacterPageHeader();
}
