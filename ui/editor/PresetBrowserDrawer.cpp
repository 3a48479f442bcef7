// The preset browser drawer ("preset.browser").
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "content/PresetLibrary.h"
#include "content/PresetSearch.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/PresetListScan.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>

namespace
{
using Drawer = PresetBrowserDrawerMembers;

// Keeps the first spelling of values that differ only in case, drops blanks, sorts ignoring case.
juce::StringArray distinctChoices (const juce::StringArray& values)
{
    juce::StringArray result;
    // The first spelling met wins and is added untrimmed: "Bass", "bass", " ", "Pad" gives "Bass"
    // and "Pad".
    for (const auto& value : values)
        if (value.trim().isNotEmpty() && ! result.contains (value, true))
            result.add (value);
    result.sort (true);
    return result;
}

// The values are the presets' own texts and stay as they are; only the "All" item translates.
void refill (juce::ComboBox& box, const juce::String& allItem, const juce::StringArray& values)
{
    // Read before clear() wipes it. The "All" item is remembered as an empty string, because its
    // shown text depends on the language.
    const auto remembered = box.getSelectedId() == 1 ? juce::String() : box.getText();
    const auto choices = distinctChoices (values);
    box.clear (juce::dontSendNotification);
    box.addItem (orvel::ui::translate (allItem), 1);
    // Id 0 means no selection in a combo box and 1 is the "All" item, so "Bass" and "Pad" get 2
    // and 3.
    for (int i = 0; i < choices.size(); ++i)
        box.addItem (choices[i], i + 2);

    // The old choice is found again by its text, as ids shift when values come and go: adding
    // "Arp" moves "Bass" from 2 to 3. A value that no longer exists falls back to "All".
    int selected = 1;
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i).equalsIgnoreCase (remembered))
        {
            selected = box.getItemId (i);
            break;
        }
    // Set silently, so a refill does not filter the list by itself; the caller refreshes it
    // afterwards.
    box.setSelectedId (selected, juce::dontSendNotification);
}

// The text of a value filter; its "All" item (shown translated) restricts nothing.
std::string valueFilter (const juce::ComboBox& box)
{
    return box.getSelectedId() > 1 ? box.getText().toStdString() : std::string();
}

// Item 1 is "Any"/"All"; item n above it is bucket n - 1.
int bucketOf (const juce::ComboBox& box)
{
    // "Dark" has id 2 and gives bucket 1, "Bright" has id 4 and gives 3. A box without a selection
    // has id 0 and restricts nothing, like "Any".
    const auto id = box.getSelectedId();
    return id >= 2 ? id - 1 : 0;
}

std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

void setQuiet (juce::Button& button)
{
    orvel::ui::setButtonRole (button, 1);
}

juce::String wavetableLetter (size_t oscillator)
{
    // Oscillator 0 gives "A" and 3 gives "D".
    return juce::String::charToString ((juce::juce_wchar) ('A' + (int) oscillator));
}
} // namespace

// Builds the drawer once, hidden. The first fill at the end needs the filter items, the list model
// and the callbacks to be in place, so it has to stay last.
void OrvelAudioProcessorEditor::setupPresetBrowserDrawer()
{
    auto& d = browserDrawer;
    using F = Drawer::Filter;

    d.container.setComponentID ("preset.browser");                                                      // 1
    presetToolbar.previous.setComponentID ("preset.previous");
    presetToolbar.next.setComponentID ("preset.next");
    browseButton.setComponentID ("preset.browse");
    d.search.setComponentID ("preset.search");
    // These ids, the captions further down and d.filters are matched by position. The layout
    // relies on the same order: the first three are in the upper row, the other six behind MORE
    // FILTERS.
    static constexpr const char* filterIds[] { "preset.source", "preset.type", "preset.bank", "preset.character",
                                               "preset.genre", "preset.brightness", "preset.motion", "preset.cpu",
                                               "preset.mpe" };
    for (size_t i = 0; i < d.filters.size(); ++i)
        d.filters[i].setComponentID (filterIds[i]);
    d.favouritesOnly.setComponentID ("preset.favorites");
    d.recentsOnly.setComponentID ("preset.recents");
    d.list.setComponentID ("preset.list");
    d.details.setComponentID ("preset.details");
    d.name.setComponentID ("preset.name");
    d.load.setComponentID ("preset.load");
    d.moreFilters.setComponentID ("preset.filters.more");
    d.resetFilters.setComponentID ("preset.filters.reset");
    d.close.setComponentID ("preset.close");
    presetToolbar.deleteButton.setComponentID ("preset.delete");

    // The button's toggle state is the only record of whether the extra row is open; the layout
    // reads it, so a click has to lay out again. The filter values are not touched.
    d.moreFilters.setClickingTogglesState (true);                                                       // 2
    d.moreFilters.setTooltip ("Show character, genre, brightness, motion, CPU and MPE filters. Hidden filters remain active.");
    d.moreFilters.onClick = [this]
    {
        resized();
        refreshPresetBrowserCaptions();
    };
    d.resetFilters.setTooltip ("Clear search and all filters. Favorites and recent history are preserved.");
    d.resetFilters.onClick = [this] { resetPresetBrowserFilters(); };

    // Added first, so it lies behind the other children, and it lets clicks through.
    d.background.setInterceptsMouseClicks (false, false);                                               // 3
    d.container.addAndMakeVisible (d.background);
    d.title.setText ("PRESET BROWSER", juce::dontSendNotification);
    d.searchCaption.setText ("SEARCH", juce::dontSendNotification);
    static constexpr const char* captions[] { "SOURCE", "TYPE", "BANK", "CHARACTER", "GENRE",
                                              "BRIGHTNESS", "MOTION", "CPU", "MPE" };
    for (size_t i = 0; i < d.filterCaptions.size(); ++i)
        d.filterCaptions[i].setText (captions[i], juce::dontSendNotification);
    d.container.addAndMakeVisible (d.title);
    d.container.addAndMakeVisible (d.searchCaption);
    for (auto& caption : d.filterCaptions)
        d.container.addAndMakeVisible (caption);

    const auto& palette = lookAndFeel.getPalette();                                                    // 4
    orvel::ui::setPlaceholder (d.search, "Name, tag, author, description...", palette.getColourSlot (9));
    d.search.setTooltip ("Searches name, type, bank, author, description, character, genre and tags. Multiple words are combined.");
    d.container.addAndMakeVisible (d.search);

    // Ids count from 1 in the order given, and the query is built from them: bucketOf() and the
    // source mapping in refreshPresetBrowserList() both depend on this order. Adding or moving an
    // item changes what the others select.
    d.filters[F::source].addItemList ({ "All Sources", "Factory", "User" }, 1);                         // 5
    d.filters[F::brightness].addItemList ({ "Any", "Dark", "Balanced", "Bright" }, 1);
    d.filters[F::motion].addItemList ({ "Any", "Static", "Moderate", "Animated" }, 1);
    d.filters[F::cpu].addItemList ({ "Any", "Light", "Medium", "Heavy" }, 1);
    d.filters[F::mpe].addItemList ({ "Any", "MPE", "Non-MPE" }, 1);
    for (auto f : { F::source, F::brightness, F::motion, F::cpu, F::mpe })
        d.filters[(size_t) f].setSelectedId (1, juce::dontSendNotification);
    // These four get their items from the presets in refill(), so their texts must not go through
    // translation.
    for (auto f : { F::type, F::bank, F::character, F::genre })
        d.filters[(size_t) f].getProperties().set (orvel::ui::properties::literalText, true);
    for (auto& box : d.filters)
        d.container.addAndMakeVisible (box);

    d.favouritesOnly.setButtonText ("FAVORITES");                                                       // 6
    d.favouritesOnly.setTooltip ("Show only presets marked as favorites.");
    d.recentsOnly.setButtonText ("RECENTS");
    d.recentsOnly.setTooltip ("Show recently loaded presets, newest first.");
    d.container.addAndMakeVisible (d.favouritesOnly);
    d.container.addAndMakeVisible (d.recentsOnly);

    const auto theme0 = orvel::ui::makeThemePalette (0);                                                // 7
    // The list box holds a plain pointer to its model. It is detached first, because the
    // assignment below destroys any earlier model.
    d.list.setModel (nullptr);
    d.listModel = std::make_unique<OrvelPresetBrowserListModel> (theme0.getColourSlot (7), theme0.getColourSlot (8),
                                                                  theme0.getColourSlot (10));
    d.list.setModel (d.listModel.get());
    d.list.setRowHeight (46);
    // Load, favourite and manage act on one preset, the single selected row.
    d.list.setMultipleSelectionEnabled (false);
    d.list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    d.list.setColour (juce::ListBox::outlineColourId, palette.getColourSlot (5).withAlpha (0.24f));
    d.container.addAndMakeVisible (d.list);

    d.details.setJustificationType (juce::Justification::topLeft);                                     // 8
    d.details.setMinimumHorizontalScale (0.72f);
    d.details.setInterceptsMouseClicks (false, false);
    // Built from translated pieces around values that never translate (names, ids, numbers).
    d.details.getProperties().set (orvel::ui::properties::literalText, true);
    d.container.addAndMakeVisible (d.details);
    d.name.setFont (orvel::ui::makeFont (15.0f, juce::Font::bold));
    d.name.setJustificationType (juce::Justification::centredLeft);
    d.container.addAndMakeVisible (d.name);

    for (auto* button : { &d.moreFilters, &d.resetFilters, &d.favourite, &d.load, &d.manage,           // 9
                          &d.clearRecents, &d.close, &d.importPack, &d.exportPack })
        d.container.addAndMakeVisible (button);

    d.importPack.setComponentID ("preset.portable.import");                                              // 10
    d.importPack.setTooltip ("Import a portable preset and its referenced wavetables into Imported Packs. Existing files "
                             "are preserved; importing does not change the sound currently playing.");
    d.importPack.onClick = [this] { importPortablePreset(); };
    d.exportPack.onClick = [this] { exportPortablePreset(); };
    d.exportPack.setComponentID ("preset.portable.export");
    d.exportPack.setTooltip ("Export the currently playing sound, including unsaved edits and only its required custom "
                             "wavetables. The selected browser row does not change what is exported.");

    d.title.setFont (orvel::ui::makeFont (15.0f, juce::Font::bold));                                    // 11
    // The title carries counts: it is composed already translated.
    d.title.getProperties().set (orvel::ui::properties::literalText, true);
    // Its text carries the number of active extra filters and is translated before it is set, like
    // the title's.
    d.moreFilters.getProperties().set (orvel::ui::properties::literalText, true);
    orvel::ui::setButtonRole (d.load, 2);
    for (auto* button : { &d.favourite, &d.manage, &d.clearRecents, &d.close, &d.importPack, &d.exportPack })
        setQuiet (*button);

    // Selecting a row only shows its details; the sound changes on LOAD, Return or a double click.
    d.listModel->onRowSelected = [this] (int) { refreshPresetBrowserDetails(); };                       // 12
    // The row is selected first because loading takes its preset from the selection, not from the
    // row passed in.
    d.listModel->onRowDoubleClicked = [this] (int row)
    {
        selectBrowserRow (row);
        loadSelectedBrowserPreset();
    };
    // Each keystroke filters the whole list again.
    d.search.onTextChange = [this] { refreshPresetBrowserList (false); };
    d.search.onReturnKey = [this] { loadSelectedBrowserPreset(); };
    d.search.onEscapeKey = [this] { showPresetBrowser (false); };
    // Runs for the user's choices; refill() and the reset change the boxes silently and leave the
    // refresh to their callers.
    for (auto& box : d.filters)
        box.onChange = [this] { refreshPresetBrowserList (false); };
    d.favouritesOnly.onClick = [this] { refreshPresetBrowserList (false); };
    d.recentsOnly.onClick = [this] { refreshPresetBrowserList (false); };
    d.favourite.onClick = [this] { toggleSelectedBrowserFavorite(); };
    d.load.onClick = [this] { loadSelectedBrowserPreset(); };
    d.manage.onClick = [this]
    {
        // The index is -1 when nothing matches. The drawer is given the preset's id, which stays
        // right if the preset list is reordered meanwhile.
        if (const auto index = getSelectedBrowserPresetIndex(); index >= 0)
            openPresetManageDrawer (orvelProcessor.presetManager->presets[(size_t) index].id);
    };
    // The list is rebuilt whether or not the clearing worked, since the manager holds the history
    // that the rows and the RECENTS filter show. A failure is then reported.
    d.clearRecents.onClick = [this]
    {
        auto& manager = *orvelProcessor.presetManager;
        const bool cleared = manager.clearRecents();
        refreshPresetBrowserList (false);
        if (! cleared)
            showTransientStatus (manager.getStatusText(), true);
    };
    d.close.onClick = [this] { showPresetBrowser (false); };

    // Added without being shown; showPresetBrowser() makes it visible.
    addChildComponent (d.container);                                                                    // 13

    // The choices come before the list, because the query reads the boxes that this call fills.
    refreshPresetBrowserFilterChoices();                                                                // 14
    refreshPresetBrowserList (false);
}

// Hiding keeps the search text, the filters and the rows, so the toolbar's previous and next
// buttons go on stepping through the same matches.
void OrvelAudioProcessorEditor::showPresetBrowser (bool show)
{
    auto& d = browserDrawer;
    if (! show)
    {
        d.container.setVisible (false);
        return;
    }

    // The browser replaces the other two drawers. The save drawer's link to a managed preset is
    // dropped too, so that it does not still point at that preset when it is next used.
    saveDrawer.container.setVisible (false);
    saveDrawer.managedPresetId = {};
    saveDrawer.managingExisting = false;
    compareButton.setToggleState (false, juce::dontSendNotification);
    creativeDrawer.container.setVisible (false);

    // The list shown so far stays; the worker reads the folders again and
    // replaces it only if something changed there (while the first scan runs,
    // the list keeps filling in as it goes).
    orvel::ui::beginPresetListScan (*this, *orvelProcessor.presetManager);
    orvelProcessor.wavetableLibrary.rescan();
    // The choices are refilled before the list because a filter whose value has vanished falls
    // back to "All", and the list must be filtered with that.
    refreshPresetBrowserFilterChoices();
    refreshPresetBrowserList (false);

    // The search box can take the keyboard focus only once it is showing, so the drawer is made
    // visible first. toFront (false) leaves the focus alone.
    d.container.setVisible (true);
    d.container.toFront (false);
    d.search.grabKeyboardFocus();
}

// Refills the four boxes whose values come from the presets. It does not filter the list, so a
// call to refreshPresetBrowserList() has to follow for a changed choice to take effect.
void OrvelAudioProcessorEditor::refreshPresetBrowserFilterChoices()
{
    auto& d = browserDrawer;
    if (d.listModel == nullptr)
        return;

    // Collected from all presets, not just the matching ones, so that choosing one type does not
    // remove the others from the box.
    juce::StringArray types, banks, characters, genres;
    for (const auto& preset : orvelProcessor.presetManager->presets)
    {
        types.add (preset.category);
        banks.add (preset.bank);
        characters.add (preset.character);
        genres.add (preset.genre);
    }

    refill (d.filters[Drawer::type], "All Types", types);
    refill (d.filters[Drawer::bank], "All Banks", banks);
    refill (d.filters[Drawer::character], "All Characters", characters);
    refill (d.filters[Drawer::genre], "All Genres", genres);
}

// Turns the manager's presets into searchable entries, filters them, and builds the rows, the
// selection and the details from the result. Rows hold indexes into the manager's preset list, so
// it has to run again whenever that list changes. keepRecentOrder matters only while RECENTS is
// on.
void OrvelAudioProcessorEditor::refreshPresetBrowserList (bool keepRecentOrder)
{
    auto& d = browserDrawer;
    if (d.listModel == nullptr)
        return;
    auto& manager = *orvelProcessor.presetManager;
    auto& model = *d.listModel;

    // The selected row is preferred over the loaded preset. Its id is taken now because the list
    // box knows only a row number, which may stand for another preset once the rows are replaced.
    auto preferredId = manager.getCurrentIdentity().id;                                                 // 1
    if (const auto selected = model.getRow (d.list.getSelectedRow()))
        preferredId = selected->id;

    // One entry for each preset, in the same order: the filter returns positions in this vector,
    // which are used below as positions in manager.presets. Skipping a preset here would shift
    // them.
    std::vector<orvel::PresetBrowserEntry> entries;                                                     // 2
    entries.reserve (manager.presets.size());
    for (const auto& preset : manager.presets)
    {
        orvel::PresetBrowserEntry entry;
        entry.id = utf8 (preset.id);
        entry.name = utf8 (preset.name);
        entry.type = utf8 (preset.category);
        entry.bank = utf8 (preset.bank);
        entry.author = utf8 (preset.author);
        entry.description = utf8 (preset.description);
        entry.character = utf8 (preset.character);
        entry.genre = utf8 (preset.genre);
        entry.tags = utf8 (preset.tags);
        entry.brightness = preset.brightness;
        entry.motion = preset.motion;
        entry.cpu = preset.cpu;
        entry.mpe = preset.mpe;
        entry.factory = preset.source == OrvelPresetManager::SourceKind::factory;
        entry.favourite = manager.isFavorite (preset.id);
        entry.legacy = preset.legacy;
        entry.recentPosition = manager.getRecentIndex (preset.id);
        entries.push_back (std::move (entry));
    }

    orvel::PresetBrowserQuery query;                                                                    // 3
    query.text = utf8 (d.search.getText());
    query.type = valueFilter (d.filters[Drawer::type]);
    query.bank = valueFilter (d.filters[Drawer::bank]);
    query.character = valueFilter (d.filters[Drawer::character]);
    query.genre = valueFilter (d.filters[Drawer::genre]);
    const auto sourceId = d.filters[Drawer::source].getSelectedId();
    // "Factory" (id 2) becomes 1 and "User" (id 3) becomes 2; anything else is 0 for both sources.
    query.source = sourceId == 2 ? 1 : sourceId == 3 ? 2 : 0;
    query.brightness = bucketOf (d.filters[Drawer::brightness]);
    query.motion = bucketOf (d.filters[Drawer::motion]);
    query.cpu = bucketOf (d.filters[Drawer::cpu]);
    query.mpe = bucketOf (d.filters[Drawer::mpe]);
    query.favouritesOnly = d.favouritesOnly.getToggleState();
    query.recentsOnly = d.recentsOnly.getToggleState();
    auto result = orvel::filterPresetBrowserEntries (entries, query);

    // Keeps the rows where they are after a load from RECENTS, whose newest-first order would
    // otherwise move them. With A, B, C shown and C, A, D, B returned, the keys are 2, 0, 3, 1 and
    // the result is A, B, C, D.
    if (keepRecentOrder && query.recentsOnly)                                                           // 4
    {
        const auto shown = (int) model.rows.size();
        // The model still holds the previous rows here, so this must run before they are replaced.
        // Presets not shown before all get the number of old rows as key and follow in the
        // filter's order.
        const auto key = [&] (size_t index)
        {
            const auto row = index < manager.presets.size() ? model.findRow (manager.presets[index].id) : -1;
            return row >= 0 ? row : shown;
        };
        std::stable_sort (result.begin(), result.end(), [&] (size_t a, size_t b) { return key (a) < key (b); });
    }

    // Counts just the six filters that can be hidden, so that the MORE FILTERS button shows how
    // many still apply when their row is closed.
    d.extraFilterCount = 0;                                                                             // 5
    for (auto f : { Drawer::character, Drawer::genre, Drawer::brightness, Drawer::motion, Drawer::cpu, Drawer::mpe })
        if (d.filters[(size_t) f].getSelectedId() > 1)
            ++d.extraFilterCount;

    // Source, type and bank are not part of the count above, so they are tested one by one.
    d.resetFilters.setEnabled (d.extraFilterCount > 0 || d.search.getText().isNotEmpty()                // 6
                               || d.filters[Drawer::source].getSelectedId() > 1 || d.filters[Drawer::type].getSelectedId() > 1
                               || d.filters[Drawer::bank].getSelectedId() > 1 || query.favouritesOnly || query.recentsOnly);

    // Both counts and the extra filter count must be set before the captions are refreshed, as the
    // captions are composed from them.
    d.matchCount = (int) result.size();                                                                 // 7, 8
    d.totalCount = (int) manager.presets.size();
    // Previous and next step through the matching rows, so without a match they have nowhere to
    // go, even when the drawer is closed.
    presetToolbar.previous.setEnabled (! result.empty());
    presetToolbar.next.setEnabled (! result.empty());
    refreshPresetBrowserCaptions();

    std::vector<OrvelPresetBrowserListModel::Row> rows;                                                 // 9
    rows.reserve (result.size());
    const auto currentId = manager.getCurrentIdentity().id;
    for (const auto index : result)
    {
        if (index >= manager.presets.size())
            continue;
        const auto& preset = manager.presets[index];
        OrvelPresetBrowserListModel::Row row;
        row.index = (int) index;
        row.id = preset.id;
        row.name = preset.name;
        row.category = preset.category;
        row.bank = preset.bank;
        row.source = preset.source == OrvelPresetManager::SourceKind::factory ? "Factory" : "User";
        row.favourite = manager.isFavorite (preset.id);
        row.recent = manager.isRecent (preset.id);
        row.legacy = preset.legacy;
        // Marks the preset now loaded, which need not be the selected row.
        row.loaded = preset.id == currentId;
        rows.push_back (std::move (row));
    }
    model.rows = std::move (rows);

    // The list box takes the new row count first; a row beyond the old count could not be selected
    // otherwise.
    d.list.updateContent();                                                                             // 10
    // The preferred preset stays selected wherever it has moved to. If it was filtered out, the
    // first match takes its place, and with no match nothing is selected.
    if (const auto row = model.findRow (preferredId); row >= 0)
        selectBrowserRow (row);
    else if (! model.rows.empty())
        selectBrowserRow (0);
    else
        d.list.deselectAllRows();
    // A row can keep its number and still show another preset or a changed favourite mark.
    d.list.repaint();

    // Called directly, because selecting a row number that is already selected reports no change
    // and would leave the old preset's details standing.
    refreshPresetBrowserDetails();                                                                      // 11
}

// The texts that carry counts, composed from their translated patterns.
void OrvelAudioProcessorEditor::refreshPresetBrowserCaptions()
{
    auto& d = browserDrawer;
    // With 12 matches among 340 presets the title reads "PRESET BROWSER   /   12 OF 340" in
    // English.
    d.title.setText (orvel::ui::translate ("PRESET BROWSER") + "   /   "
                         + orvel::ui::translateWithArguments ("%1 OF %2", { juce::String (d.matchCount),
                                                                             juce::String (d.totalCount) }),
                     juce::dontSendNotification);
    // Two active extra filters give "MORE FILTERS (2)"; with none the brackets are left out.
    d.moreFilters.setButtonText (d.extraFilterCount == 0
                                     ? orvel::ui::translate ("MORE FILTERS")
                                     : orvel::ui::translate ("MORE FILTERS") + " (" + juce::String (d.extraFilterCount) + ")");

    // The count goes after a line break so that the sentence itself is found in the catalogue.
    const auto tip = "Browse the presets matching the Browser filters. Reset filters in BROWSE to return to the full library.\n"
                     "Matches: " + juce::String (d.matchCount);
    presetToolbar.previous.setTooltip (tip);
    presetToolbar.next.setTooltip (tip);
}

// The row counts within the filtered list, and the list box must already know the current rows.
void OrvelAudioProcessorEditor::selectBrowserRow (int row)
{
    auto& list = browserDrawer.list;
    list.selectRow (row, false, true);
    list.scrollToEnsureRowIsOnscreen (row);
}

// Translates the selected row to its index in the manager's presets: row 2 of a filtered list may
// be preset 57. Gives -1 without a model or a selection, so callers test for a negative value.
int OrvelAudioProcessorEditor::getSelectedBrowserPresetIndex() const
{
    const auto& d = browserDrawer;
    if (d.listModel == nullptr)
        return -1;
    const auto row = d.listModel->getRow (d.list.getSelectedRow());
    // The preset list can have become shorter since the rows were built, so the stored index is
    // checked against its present size.
    if (! row || row->index < 0 || (size_t) row->index >= orvelProcessor.presetManager->presets.size())
        return -1;
    return row->index;
}

// Fills the right side of the drawer from the selected row and decides which of its buttons can be
// used. It reads the preset's data without loading it.
void OrvelAudioProcessorEditor::refreshPresetBrowserDetails()
{
    auto& d = browserDrawer;
    if (d.listModel == nullptr)
        return;
    const auto t = [] (const char* text) { return orvel::ui::translate (text); };
    const auto index = getSelectedBrowserPresetIndex();

    // Without a preset the three buttons that act on one are disabled, and the texts left by the
    // last preset are replaced or cleared.
    if (index < 0)
    {
        d.name.setText (t ("No matching presets"), juce::dontSendNotification);
        d.name.getProperties().set (orvel::ui::properties::literalText, true);
        d.details.setText (t ("Try a different search or choose RESET FILTERS to show the full library."),
                           juce::dontSendNotification);
        d.name.setTooltip ({});
        d.details.setTooltip ({});
        d.favourite.setEnabled (false);
        d.load.setEnabled (false);
        d.manage.setEnabled (false);
        d.manage.setButtonText ("MANAGE USER");
        d.manage.setTooltip ({});
        return;
    }

    const auto& preset = orvelProcessor.presetManager->presets[(size_t) index];
    const bool factory = preset.source == OrvelPresetManager::SourceKind::factory;
    // A preset name is never translated.
    d.name.getProperties().set (orvel::ui::properties::literalText, true);
    d.name.setText (preset.name, juce::dontSendNotification);
    // Tooltips always translate: the values go after a translated head.
    d.name.setTooltip ("Name: " + preset.name);
    d.details.setTooltip ("Preset ID: " + preset.id);

    // Bank, character, genre, tags and description appear only when they have a value; the other
    // fields are always written.
    juce::String text;
    text << t (factory ? "Factory" : "User") << "  /  " << preset.category;
    if (preset.bank.isNotEmpty())
        text << "  /  " << preset.bank;
    text << "\n" << t ("Author:") << " " << preset.author << "\n";
    if (preset.character.isNotEmpty())
        text << t ("Character:") << " " << preset.character << "\n";
    if (preset.genre.isNotEmpty())
        text << t ("Genre:") << " " << preset.genre << "\n";
    if (preset.tags.isNotEmpty())
        text << t ("Tags:") << " " << preset.tags << "\n";
    text << t ("Brightness") << " " << preset.brightness << "   " << t ("Motion") << " " << preset.motion << "   CPU "
         << preset.cpu << "   MPE " << t (preset.mpe ? "Yes" : "No") << "\n";
    if (preset.description.isNotEmpty())
        text << "\n" << preset.description << "\n";

    int available = 0;
    juce::String missing;
    // An empty id stands for the core factory table. With three empty ids and a third one the
    // library does not know, the text says "Wavetables: 3/4 available", followed by a "WT C
    // missing:" line with that id, provided the core table is found.
    for (size_t i = 0; i < preset.wavetableIds.size(); ++i)
    {
        const auto id = preset.wavetableIds[i].isEmpty() ? juce::String ("factory:core") : preset.wavetableIds[i];
        if (orvelProcessor.wavetableLibrary.findEntry (id) != nullptr)
            ++available;
        else
            missing << "\n  " << orvel::ui::translateWithArguments ("WT %1 missing:", { wavetableLetter (i) }) << " " << id;
    }
    text << "\n" << orvel::ui::translateWithArguments ("Wavetables: %1/4 available", { juce::String (available) }) << missing;

    // Legacy is tested before factory, so a preset that is both shows the upgrade note.
    if (preset.legacy)
        text << "\n\n" << t ("LEGACY v1 - load is safe; load it and use top SAVE to upgrade explicitly to v2.");
    else if (factory)
        text << "\n\n" << t ("Factory preset is read-only. Load it and use top SAVE to create a User copy.");
    d.details.setText (text, juce::dontSendNotification);

    // The caption names what a click will do, not the present state.
    d.favourite.setButtonText (orvelProcessor.presetManager->isFavorite (preset.id) ? "UNFAVORITE" : "FAVORITE");
    d.favourite.setEnabled (true);
    d.load.setEnabled (true);

    // Only a User preset in the current format can be managed. For the others the disabled
    // button's caption and tooltip say why, again with legacy ahead of factory. Loading and
    // marking as favourite stay possible for all.
    if (preset.source == OrvelPresetManager::SourceKind::user && ! preset.legacy)
    {
        d.manage.setButtonText ("MANAGE USER");
        d.manage.setEnabled (true);
        d.manage.setTooltip ("Edit metadata, rename, duplicate or delete this User preset without loading it.");
    }
    else if (preset.legacy)
    {
        d.manage.setButtonText ("UPGRADE VIA SAVE");
        d.manage.setEnabled (false);
        d.manage.setTooltip ("Legacy v1 is read-only here. Load it and use the top SAVE button to upgrade to v2.");
    }
    else
    {
        d.manage.setButtonText ("FACTORY READ ONLY");
        d.manage.setEnabled (false);
        d.manage.setTooltip ("Factory presets are read-only. Load one and use the top SAVE button to create a User copy.");
    }
}

// The one way to load from the browser, shared by LOAD, Return, a double click and the toolbar's
// previous and next. It acts on the selection and does nothing without one.
void OrvelAudioProcessorEditor::loadSelectedBrowserPreset()
{
    const auto index = getSelectedBrowserPresetIndex();
    if (index < 0)
        return;
    auto& manager = *orvelProcessor.presetManager;

    // On failure the toolbar and the list stay as they were, and only the manager's message is
    // shown.
    if (! manager.loadPresetById (manager.presets[(size_t) index].id))
    {
        showTransientStatus (manager.getStatusText(), true);
        return;
    }

    // Name and type are taken from the manager after the load, so the toolbar shows the identity
    // that is really current. They are set silently.
    presetToolbar.nameField.setText (manager.getCurrentIdentity().name, juce::dontSendNotification);
    presetToolbar.typeChoice.setText (manager.getCurrentIdentity().category, juce::dontSendNotification);
    // Moves the loaded mark to the new row; true keeps the RECENTS rows in place, so that repeated
    // stepping follows the order on screen.
    refreshPresetBrowserList (true);
    showTransientStatus (manager.getStatusText(), false);
    repaint();
}

// Walks through the rows left by the browser's filters, starting from the loaded preset rather
// than the selected one, and works with the drawer closed as well.
void OrvelAudioProcessorEditor::stepPreset (int direction)
{
    auto& d = browserDrawer;
    if (d.listModel == nullptr || d.listModel->rows.empty())
        return;

    const auto rows = (int) d.listModel->rows.size();
    const auto current = d.listModel->findRow (orvelProcessor.presetManager->getCurrentIdentity().id);
    // Wraps at both ends: with 5 rows, 4 + 1 gives 10 % 5 = 0 and 0 - 1 gives 4 % 5 = 4. Adding
    // the row count keeps the remainder from going negative for a step of -1. If the loaded preset
    // is filtered out, stepping back starts at the last row and forward at the first.
    const auto row = current >= 0 ? (rows + current + direction) % rows : (direction <= -1 ? rows - 1 : 0);
    selectBrowserRow (row);
    loadSelectedBrowserPreset();
}

void OrvelAudioProcessorEditor::toggleSelectedBrowserFavorite()
{
    const auto index = getSelectedBrowserPresetIndex();
    if (index < 0)
        return;
    // A favourite that could not be saved stays unmarked, and the status says why.
    auto& manager = *orvelProcessor.presetManager;
    const bool saved = manager.toggleFavorite (manager.presets[(size_t) index].id);
    // With FAVORITES on, a preset just unmarked drops out of the list and the first remaining row
    // is selected.
    refreshPresetBrowserList (false);
    if (! saved)
        showTransientStatus (manager.getStatusText(), true);
}

void OrvelAudioProcessorEditor::resetPresetBrowserFilters()
{
    auto& d = browserDrawer;
    // Every control is reset silently, so that the list is filtered once at the end and not once
    // per control. The MORE FILTERS row stays open or closed as it was.
    d.search.setText ({}, false);
    for (auto& box : d.filters)
        box.setSelectedId (1, juce::dontSendNotification);
    d.favouritesOnly.setToggleState (false, juce::dontSendNotification);
    d.recentsOnly.setToggleState (false, juce::dontSendNotification);
    refreshPresetBrowserList (false);
}

void OrvelAudioProcessorEditor::layoutPresetBrowserDrawer()
{
    auto& d = browserDrawer;
    const bool more = d.moreFilters.getToggleState();
    // Height of the extra filter row: open, it pushes the list and the details down by this much.
    const int m = more ? 64 : 0;

    d.title.setBounds (22, 13, 430, 26);
    d.searchCaption.setBounds (22, 50, 510, 17);
    d.search.setBounds (22, 69, 510, 33);
    // Each entry holds the x position, the caption's width and the box's width of one of the first
    // three filters.
    const std::array<std::array<int, 3>, 3> row { { { 552, 120, 122 }, { 684, 120, 135 }, { 829, 120, 135 } } };
    for (size_t i = 0; i < 3; ++i)
    {
        d.filterCaptions[i].setBounds (row[i][0], 50, row[i][1], 17);
        d.filters[i].setBounds (row[i][0], 69, row[i][2], 33);
    }

    d.favouritesOnly.setBounds (22, 128, 115, 29);
    d.recentsOnly.setBounds (145, 128, 95, 29);
    d.clearRecents.setBounds (248, 128, 118, 29);
    d.moreFilters.setBounds (390, 128, 200, 29);
    d.resetFilters.setBounds (1124, 128, 160, 29);

    // The six extra filters are 200 wide with gaps of 11: the first starts at 22, the last at 22 +
    // 211 * 5 = 1077. When the row is closed they keep their bounds and are only hidden.
    for (size_t k = 0; k < 6; ++k)
    {
        const auto x = 22 + 211 * (int) k;
        d.filterCaptions[k + 3].setBounds (x, 171, 200, 17);
        d.filters[k + 3].setBounds (x, 192, 200, 30);
        d.filterCaptions[k + 3].setVisible (more);
        d.filters[k + 3].setVisible (more);
    }

    // What is added to the top is taken from the height, so the lower edge stays put: 176 + 542
    // and 240 + 478 both end at 718.
    d.list.setBounds (22, 176 + m, 790, 542 - m);
    d.name.setBounds (838, 176 + m, 446, 38);
    // Ends at 589 in both states, which keeps it clear of the fixed buttons from 606 down.
    d.details.setBounds (838, 222 + m, 446, 367 - m);
    d.favourite.setBounds (838, 606, 130, 34);
    d.load.setBounds (976, 606, 104, 34);
    d.manage.setBounds (1088, 606, 196, 34);
    d.importPack.setBounds (838, 652, 160, 34);
    d.exportPack.setBounds (1006, 652, 278, 34);
    d.close.setBounds (1159, 731, 125, 35);
}
