/*
 * Lists, previews and auditions library wavetables, loads them into oscillators, and imports, cuts
 * and deletes user WAVs. selectedId drives the page: list clicks, filters, target changes and
 * finished work set it, and refreshPreview() then finds its bank and updates the buttons and the
 * status. Slow work goes through runInBackground(): one half runs on the worker with captured
 * values, the other on the message thread, where the id or a Request shows whether the user has
 * moved on. updatingList marks list changes made by code, so the list's selection callback ignores
 * them.
 */
#include "ui/views/SoundDesignViews.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/LocalisedText.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* noMatchText = "No wavetables match the current filters. Use RESET FILTERS to show all sources.";
constexpr const char* regionTooShortText = "Select at least 32 samples, with START before END.";
constexpr const char* regionHintText =
    "Save the selected time range as a new library WAV. The original and currently loaded sound stay unchanged.";
constexpr const char* sourceHintText = "Select a User WAV to view its source and create a region.";

// Numbers outside 0 to 3 clamp to the nearest end: 2 gives C, and both 3 and 7 give D.
juce::String oscillatorLetter (int oscillator)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, oscillator)));
}

// Falls back to theme 0 when the component is drawn by some other look and feel, as it may be
// before it has a parent.
OrvelPalette paletteOf (const juce::Component& component)
{
    if (auto* orvel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return orvel->getPalette();
    return orvel::ui::makeThemePalette (0);
}
} // namespace

// Wires every control first and scans last, since rescan() reads the target box and sets the
// status label. Initial values are set without notification, so no callback runs on a half-built
// page. The rows stay empty until the scan's result is applied.
OrvelWavetableBrowser::OrvelWavetableBrowser (OrvelAudioProcessor& owner) : processor (owner)
{
    targetBox.setComponentID ("wavetable.target");
    // Item ids start at 1, so an id is the oscillator's index plus one; getTargetOscillator() and
    // setTargetOscillator() convert between the two.
    targetBox.addItemList ({ "OSC A", "OSC B", "OSC C", "OSC D" }, 1);
    targetBox.setSelectedId (1, juce::dontSendNotification);
    targetBox.setTooltip ("Choose which oscillator receives the selected wavetable.");
    targetBox.onChange = [this] { selectLoadedWavetable(); };

    sourceBox.setComponentID ("wavetable.source");
    // The ids become 1 for All, 2 for Factory and 3 for User. refreshList() and regionFinished()
    // use these numbers, so the order of the items matters.
    sourceBox.addItemList ({ "All", "Factory", "User" }, 1);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.onChange = [this] { refreshList(); };

    searchEditor.setComponentID ("wavetable.search");
    // The placeholder is drawn in the editor's own font: it must carry the script fallbacks.
    searchEditor.setFont (orvel::ui::makeFont (14.0f, juce::Font::plain));
    orvel::ui::setPlaceholder (searchEditor, "Search wavetables...", orvel::ui::makeThemePalette (0).dimText);
    searchEditor.onTextChange = [this] { refreshList(); };

    orvel::ui::setButtonRole (importButton, 1);
    importButton.onClick = [this] { beginImport(); };
    orvel::ui::setButtonRole (rescanButton, 1);
    rescanButton.onClick = [this] { rescan(); };
    clearButton.setComponentID ("wavetable.clear");
    orvel::ui::setButtonRole (clearButton, 1);
    clearButton.setTooltip ("Clear the search and show all sources. The loaded oscillators are unchanged.");
    clearButton.onClick = [this]
    {
        // Both filters are reset silently, so the list is rebuilt once, with both cleared, and not
        // once for each of them.
        searchEditor.setText ({}, false);
        sourceBox.setSelectedId (1, juce::dontSendNotification);
        refreshList();
    };
    loadButton.setComponentID ("wavetable.load");
    orvel::ui::setButtonRole (loadButton, 2);
    loadButton.onClick = [this] { loadSelectedToOscillator(); };
    deleteButton.setComponentID ("wavetable.delete");
    orvel::ui::setButtonRole (deleteButton, 4);
    deleteButton.setTooltip ("Delete the selected User WAV from the library. A confirmation explains which oscillators will change.");
    deleteButton.onClick = [this] { confirmDeleteUser(); };
    regionButton.setComponentID ("wavetable.region.create");
    orvel::ui::setButtonRole (regionButton, 1);
    regionButton.onClick = [this] { createRegionFromSelection(); };

    autoAuditionButton.setComponentID ("wavetable.audition.auto");
    autoAuditionButton.setName ("Automatic wavetable audition");
    autoAuditionButton.setClickingTogglesState (true);
    autoAuditionButton.setToggleState (processor.isWavetableAuditionEnabled(), juce::dontSendNotification);
    autoAuditionButton.onClick = [this]
    {
        // The processor keeps the setting, so it is written before refreshAuditionState() reads it
        // back. Switching off silences a running audition; switching on plays the selected table
        // at once if the page is showing.
        processor.setWavetableAuditionEnabled (autoAuditionButton.getToggleState());
        if (! autoAuditionButton.getToggleState())
            processor.stopWavetableAudition();
        refreshAuditionState();
        if (processor.isWavetableAuditionEnabled() && isPageShowing())
            processor.auditionWavetable (previewBank);
    };
    replayButton.setComponentID ("wavetable.audition.replay");
    replayButton.setName ("Replay selected wavetable");
    replayButton.setTooltip ("Replay the selected wavetable: dry C3 note scanning its frames. The loaded preset stays unchanged.");
    replayButton.onClick = [this]
    {
        if (isPageShowing())
            processor.auditionWavetable (previewBank);
    };

    for (auto* slider : { &startSlider, &endSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 78, 28);
        slider->setRange (0.0, 100.0, 0.01);
        slider->setTextValueSuffix (" %");
        slider->setNumDecimalPlacesToDisplay (2);
        slider->setTooltip ("Select the source time range. CREATE REGION saves a separate WAV; LOAD TO OSC uses it.");
        slider->onValueChange = [this]
        {
            updateRegionHint();
            repaint();
        };
    }
    startSlider.setComponentID ("wavetable.region.start");
    endSlider.setComponentID ("wavetable.region.end");
    startSlider.setValue (0.0, juce::dontSendNotification);
    endSlider.setValue (100.0, juce::dontSendNotification);
    startLabel.setText ("START", juce::dontSendNotification);
    endLabel.setText ("END", juce::dontSendNotification);
    for (auto* label : { &startLabel, &endLabel })
    {
        // The END cell is 42 units wide: room for the longer translations.
        label->setFont (orvel::ui::makeFont (12.0f, juce::Font::bold));
        label->setBorderSize ({ 0, 2, 0, 2 });
    }

    statusLabel.setComponentID ("wavetable.status");
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    setStatus ("User WAV import: automatic frame detection, resampling to 2048 samples, mip-map generation.");

    listBox.setComponentID ("wavetable.list");
    listBox.setName ("Wavetable Browser");
    // The list keeps a plain pointer to the page, which the destructor takes away again.
    listBox.setModel (this);
    listBox.setRowHeight (46);
    listBox.setMultipleSelectionEnabled (false);
    listBox.setOutlineThickness (0);

    for (auto* child : std::initializer_list<juce::Component*> {
             &targetBox, &sourceBox, &searchEditor, &importButton, &rescanButton, &clearButton, &loadButton,
             &deleteButton, &regionButton, &autoAuditionButton, &replayButton, &startSlider, &endSlider, &startLabel,
             &endLabel, &statusLabel, &listBox })
        addAndMakeVisible (child);

    refreshAuditionState();
    rescan();
}

// Resetting the worker drops queued jobs and joins the running one while the page's members still
// exist. Results already posted but not yet applied find their safe pointer empty later and do
// nothing. The list loses its model here because rows, which the model reads, is destroyed before
// listBox.
OrvelWavetableBrowser::~OrvelWavetableBrowser()
{
    processor.stopWavetableAudition();
    worker.reset();
    listBox.setModel (nullptr);
}

bool OrvelWavetableBrowser::isPageShowing() const
{
    return orvel::ui::editorEnvironment().isShowing (*this);
}

int OrvelWavetableBrowser::getTargetOscillator() const
{
    // With nothing chosen the id is 0, which gives -1 and clamps to 0, so the result can be used
    // as an oscillator index.
    return juce::jlimit (0, 3, targetBox.getSelectedId() - 1);
}

void OrvelWavetableBrowser::setTargetOscillator (int oscillator)
{
    // Set silently, because onChange would also call selectLoadedWavetable(). The direct call
    // below runs once, even when the target was already this one.
    targetBox.setSelectedId (juce::jlimit (0, 3, oscillator) + 1, juce::dontSendNotification);
    selectLoadedWavetable();
}

// rows holds what passes the current filters, so an id that is in the library but filtered out
// gives false. Loading and deleting use this to refuse a table the user cannot see in the list.
bool OrvelWavetableBrowser::isRowId (const juce::String& id) const
{
    return std::find (rows.begin(), rows.end(), id) != rows.end();
}

void OrvelWavetableBrowser::setStatus (const juce::String& pattern, const juce::StringArray& arguments)
{
    // Fills the placeholders by position: "Loaded %1 into OSC %2." with Bass and C becomes "Loaded
    // Bass into OSC C." The label gets the pattern and the arguments separately, so it can
    // translate the pattern alone.
    statusText = pattern;
    for (int i = 0; i < arguments.size(); ++i)
        statusText = statusText.replace ("%" + juce::String (i + 1), arguments[i]);
    // Names and numbers inside it stay as they are; a language change renders it again.
    orvel::ui::setLocalisedText (statusLabel, { pattern, arguments });
}

//==============================================================================
void OrvelWavetableBrowser::runInBackground (std::function<std::function<void (OrvelWavetableBrowser&)>()> work)
{
    // Taken here: the worker never reads the editor's environment.
    auto postBack = orvel::ui::editorEnvironment().postToMessageThread;
    // The work has no access to the page and must capture the values it needs. The safe pointer is
    // looked up only in the posted step, on the thread that also destroys the page, so the page
    // cannot vanish between the test and the call. If the worker cannot start its thread, the work
    // runs inside this call, but its result still takes the posted route.
    worker->post ([safe = juce::Component::SafePointer<OrvelWavetableBrowser> (this), work = std::move (work),
                   postBack = std::move (postBack)]() mutable
                  {
                      auto apply = work();
                      postBack ([safe, apply = std::move (apply)]
                                {
                                    if (auto* page = safe.getComponent())
                                        apply (*page);
                                });
                  });
}

void OrvelWavetableBrowser::rescan()
{
    processor.stopWavetableAudition();
    auditionWantedFor = {};
    // Forgetting the overview's id makes the next refreshPreview() read the source again and put
    // the region sliders back to the full range, even when the same table is selected.
    overviewId = {};
    sourceOverview = {};
    setStatus ("Scanning the wavetable library...");
    auto& library = processor.wavetableLibrary;
    // The scan can take a while, so the request records what was selected when it began. If that
    // still holds, the selection moves to the table loaded in the target oscillator; if not, the
    // rows are renewed around the user's newer choice.
    runInBackground ([&library, request = currentRequest (true)]
                     {
                         library.refreshNow();
                         return [request] (OrvelWavetableBrowser& page)
                         {
                             if (! page.isCurrent (request))
                             {
                                 page.refreshListKeepingSelection();
                                 return;
                             }
                             page.refreshList();
                             page.selectLoadedWavetable();
                         };
                     });
}

// Without a target the request holds -1, which isCurrent() accepts for any oscillator. Results
// that load a sound ask with the target: a request for table X and OSC B goes stale when the user
// switches to OSC C, even if X stays selected.
OrvelWavetableBrowser::Request OrvelWavetableBrowser::currentRequest (bool withTarget) const
{
    return { selectedId, withTarget ? getTargetOscillator() : -1 };
}

bool OrvelWavetableBrowser::isCurrent (const Request& request) const
{
    return request.id == selectedId && (request.target < 0 || request.target == getTargetOscillator());
}

void OrvelWavetableBrowser::refreshListKeepingSelection()
{
    // Lists what the worker added or removed, leaving the selection, its
    // preview and the status alone, unless the selection itself went away.
    const bool wasUpdating = updatingList;
    updatingList = true;
    refreshList();
    updatingList = wasUpdating;
    // The first pass ran with updatingList set, so selectedId was left as it was. If that id is no
    // longer listed, a second, ordinary pass selects the first row or clears the selection. A
    // caller that had already set the flag settles the selection itself.
    if (! wasUpdating && ! isRowId (selectedId))
        refreshList();
}

// Rebuilds rows from the entries that pass both filters, then settles the selection. When
// updatingList is already set, only the rows, the highlight and the reset button change;
// selectedId and the preview are then the caller's to bring in line.
void OrvelWavetableBrowser::refreshList()
{
    const auto remembered = selectedId;
    rows.clear();
    const auto search = searchEditor.getText().trim();
    const int source = sourceBox.getSelectedId();
    for (const auto& entry : processor.wavetableLibrary.getEntries())
    {
        // Any id other than 2 or 3 lets every kind through, so All needs no case of its own.
        const bool sourceMatches = (source == 2 && entry.kind == OrvelWavetableLibrary::factoryKind)
                                   || (source == 3 && entry.kind == OrvelWavetableLibrary::userKind)
                                   || (source != 2 && source != 3);
        // A plain substring search: wildcard or bracket characters match themselves.
        if (sourceMatches && (search.isEmpty() || entry.name.containsIgnoreCase (search)))
            rows.push_back (entry.id);
    }

    const auto found = std::find (rows.begin(), rows.end(), remembered);
    // Keeps the remembered table if it is still listed, else takes the first row, else -1. With
    // rows A, B and C and C remembered this is 2; if a search leaves only A and B it is 0.
    const int index = found != rows.end() ? (int) (found - rows.begin()) : (rows.empty() ? -1 : 0);

    // Changing the list's selection calls selectedRowsChanged(), which returns at once while the
    // flag is set. The old value is put back afterwards, not false, so a caller that set the flag
    // keeps it.
    const bool wasUpdating = updatingList;
    updatingList = true;
    listBox.updateContent();
    if (index >= 0)
    {
        listBox.selectRow (index, false, true);
        listBox.scrollToEnsureRowIsOnscreen (index);
    }
    else
    {
        listBox.deselectAllRows();
    }
    updatingList = wasUpdating;

    if (! wasUpdating)
    {
        if (index < 0)
        {
            selectedId = {};
            processor.stopWavetableAudition();
            refreshPreview();
        }
        else
        {
            selectedId = rows[(size_t) index];
            refreshPreview();
            // Typing in the search box gets here on each change, so a table is heard only when the
            // selection really moved, not when it survived the filter.
            if (selectedId != remembered && isPageShowing())
                auditionSelection();
        }
    }

    // Tests the text untrimmed, so a search of nothing but spaces, which filters nothing out, can
    // still be cleared.
    clearButton.setEnabled (searchEditor.getText().isNotEmpty() || sourceBox.getSelectedId() != 1);
}

// Makes the selection follow the target oscillator, without an audition when its table is listed.
// When the filters hide that table, refreshList() falls back to the first row, so the selection
// can then differ from what the oscillator has loaded.
void OrvelWavetableBrowser::selectLoadedWavetable()
{
    selectedId = processor.getOscillatorWavetableId (getTargetOscillator());
    const auto found = std::find (rows.begin(), rows.end(), selectedId);
    if (found != rows.end())
    {
        const bool wasUpdating = updatingList;
        updatingList = true;
        listBox.selectRow ((int) (found - rows.begin()), false, true);
        updatingList = wasUpdating;
        refreshPreview();
    }
    else
    {
        refreshList();
    }
}

// Brings the region controls, buttons, status and previewBank in line with selectedId, so it has
// to follow each change of that id. A bank already built is shown at once. A listed table without
// one is built on the worker and comes back through bankArrived().
void OrvelWavetableBrowser::refreshPreview()
{
    auto& library = processor.wavetableLibrary;
    // Read once per selection: further calls for the same id leave the region sliders where the
    // user put them. An overview whose ok is false turns the region controls off in
    // updateRegionHint().
    if (overviewId != selectedId)
    {
        overviewId = selectedId;
        startSlider.setValue (0.0, juce::dontSendNotification);
        endSlider.setValue (100.0, juce::dontSendNotification);
        juce::String ignored;
        sourceOverview = selectedId.isNotEmpty() ? library.readSourceOverview (selectedId, ignored)
                                                 : OrvelWavetableLibrary::SourceOverview {};
    }
    updateRegionHint();

    {
        // Queued builds compare their own id with this one under the same lock. After quick clicks
        // on A, B and C it holds C, so a build of B that has not started is skipped. It is set
        // before the early returns, so an empty selection calls off queued builds too.
        const std::lock_guard<std::mutex> guard (wantedBank->lock);
        wantedBank->id = selectedId;
    }

    if (selectedId.isEmpty())
    {
        // Reset first, because refreshAuditionState() enables the replay button by whether a bank
        // is set.
        previewBank.reset();
        refreshAuditionState();
        loadButton.setEnabled (false);
        deleteButton.setEnabled (false);
        setStatus (noMatchText);
        repaint();
        return;
    }

    juce::String error;
    previewBank = library.findLoadedBank (selectedId);
    const auto entry = library.findEntry (selectedId);
    if (previewBank == nullptr && entry != nullptr)
    {
        // Decoding a table can take half a second: the worker builds it and
        // the preview follows when it arrives.
        setStatus ("Loading %1...", { entry->name });
        loadButton.setEnabled (false);
        deleteButton.setEnabled (entry->kind == OrvelWavetableLibrary::userKind);
        refreshAuditionState();
        repaint();
        // The build for this id is already on its way. Only the latest id is remembered, so
        // selecting A, B and A again can post A twice; once the first result has set previewBank,
        // bankArrived() drops the second.
        if (pendingBankId == selectedId)
            return;
        pendingBankId = selectedId;
        runInBackground ([&library, id = selectedId, wanted = wantedBank]() -> std::function<void (OrvelWavetableBrowser&)>
                         {
                             {
                                 // Passed over while queued: nobody waits for it any more.
                                 const std::lock_guard<std::mutex> guard (wanted->lock);
                                 // A null bank with an empty error means skipped. bankArrived()
                                 // tells it from a failed build by the missing error text.
                                 if (wanted->id != id)
                                     return [id] (OrvelWavetableBrowser& page) { page.bankArrived (id, nullptr, {}); };
                             }
                             // The lock is released before the build starts, so refreshPreview()
                             // on the message thread does not wait for a decode when it sets the
                             // wanted id.
                             juce::String loadError;
                             auto bank = library.loadBank (id, loadError, true);
                             return [id, bank = std::move (bank), loadError] (OrvelWavetableBrowser& page)
                             { page.bankArrived (id, bank, loadError); };
                         });
        return;
    }

    if (previewBank == nullptr)
        previewBank = library.loadBank (selectedId, error, true); // not listed: says so without reading a file
    showPreview (error);
}

// Shared end of the immediate path in refreshPreview() and the late one in bankArrived().
// previewBank must be set before the call: null means failure, which shows the error, stops the
// audition and forgets one still waiting.
void OrvelWavetableBrowser::showPreview (const juce::String& error)
{
    if (previewBank == nullptr)
    {
        processor.stopWavetableAudition();
        auditionWantedFor = {};
    }
    refreshAuditionState();
    if (previewBank != nullptr)
        setStatus ("Preview ready: %1 frames.", { juce::String (previewBank->getNumFrames()) });
    else
        setStatus (error);

    // Looked up again, because the library can change while a bank is being built. Without an
    // entry both buttons are off, even if the bank itself arrived.
    const auto entry = processor.wavetableLibrary.findEntry (selectedId);
    loadButton.setEnabled (entry != nullptr && previewBank != nullptr);
    deleteButton.setEnabled (entry != nullptr && entry->kind == OrvelWavetableLibrary::userKind);
    repaint();
}

void OrvelWavetableBrowser::bankArrived (const juce::String& id, Bank bank, const juce::String& error)
{
    // Done before the early returns, so that selecting this id later can ask for a new build. The
    // comparison keeps an older result from clearing the mark of a newer build.
    if (pendingBankId == id)
        pendingBankId = {};
    // Another table was selected meanwhile: this result is dropped.
    if (id != selectedId || previewBank != nullptr)
        return;
    if (bank == nullptr && error.isEmpty())
    {
        // Skipped while queued, and selected again since: build it now.
        refreshPreview();
        return;
    }
    previewBank = std::move (bank);
    showPreview (error);
    // The wish to hear this table was noted when it was selected, before its bank existed. The
    // page may have been hidden since, so that is tested again. The wish is cleared below either
    // way, so a later arrival starts no sound.
    if (previewBank != nullptr && auditionWantedFor == id && isPageShowing())
        processor.auditionWavetable (previewBank);
    auditionWantedFor = {};
}

// Must follow refreshPreview(), which sets either previewBank or pendingBankId. With a bank it
// plays now; with a build under way it leaves the wish for bankArrived(); after a failed build
// neither holds and nothing plays.
void OrvelWavetableBrowser::auditionSelection()
{
    if (previewBank != nullptr)
        processor.auditionWavetable (previewBank);
    else if (selectedId.isNotEmpty() && pendingBankId == selectedId)
        auditionWantedFor = selectedId;
}

// May take two passes. Without a built bank the first pass posts the build and returns;
// loadArrived() then calls this again, and the second pass finds the bank and loads it. An empty
// selection, or one the filters hide, is refused.
void OrvelWavetableBrowser::loadSelectedToOscillator()
{
    if (selectedId.isEmpty() || ! isRowId (selectedId))
        return;
    auto& library = processor.wavetableLibrary;
    // The processor is given the id and not the bank, so the bank is held here, or by previewBank
    // after the move below, until the load is done.
    auto built = library.findLoadedBank (selectedId);
    if (built == nullptr)
    {
        // A double click can come before the preview's bank: the worker builds
        // it and the load follows here. The result holds the bank until then,
        // so loading it finds it built.
        const auto entry = library.findEntry (selectedId);
        setStatus ("Loading %1...", { entry != nullptr ? entry->name : selectedId });
        runInBackground ([&library, request = currentRequest (true)]
                         {
                             juce::String error;
                             auto bank = library.loadBank (request.id, error, true);
                             return [request, bank = std::move (bank), error] (OrvelWavetableBrowser& page)
                             { page.loadArrived (request, bank, error); };
                         });
        return;
    }
    // The preview's own build may have finished with its result still on the
    // way: take the bank now, so the late result cannot write over the load's status.
    if (previewBank == nullptr)
        bankArrived (selectedId, std::move (built), {});
    const int target = getTargetOscillator();
    juce::String error;
    if (processor.setOscillatorWavetable (target, selectedId, error, false))
        setStatus ("Loaded %1 into OSC %2.", { processor.getOscillatorWavetableName (target), oscillatorLetter (target) });
    else
        setStatus (error);
}

// Drops the result silently if the table or the target has changed, leaving the newer status
// alone. Otherwise the posted closure still holds the bank while the load runs again, so no second
// build is posted.
void OrvelWavetableBrowser::loadArrived (const Request& request, const Bank& bank, const juce::String& error)
{
    if (! isCurrent (request))
        return;
    if (bank == nullptr)
    {
        setStatus (error);
        return;
    }
    loadSelectedToOscillator();
}

// Reads the setting back from the processor instead of trusting the button, so it also serves
// after the setting was changed elsewhere. Replay needs both the setting and a bank.
void OrvelWavetableBrowser::refreshAuditionState()
{
    const bool on = processor.isWavetableAuditionEnabled();
    autoAuditionButton.setToggleState (on, juce::dontSendNotification);
    autoAuditionButton.setTooltip (on ? "Auto audition ON. Click the speaker to mute. Dry C3 wavetable scan; no oscillator or preset changes."
                                      : "Auto audition OFF. Click the crossed-out speaker to enable previews.");
    replayButton.setEnabled (on && previewBank != nullptr);
}

void OrvelWavetableBrowser::visibilityChanged()
{
    if (! isPageShowing())
    {
        processor.stopWavetableAudition();
        // Otherwise a bank that arrives after the page was hidden and shown again would start to
        // sound.
        auditionWantedFor = {};
    }
    refreshAuditionState();
}

void OrvelWavetableBrowser::lookAndFeelChanged()
{
    // The placeholder is given its colour as a value, so a new palette reaches it only by setting
    // it again.
    orvel::ui::setPlaceholder (searchEditor, "Search wavetables...", paletteOf (*this).dimText);
    repaint();
}

//==============================================================================
int OrvelWavetableBrowser::getNumRows()
{
    return (int) rows.size();
}

void OrvelWavetableBrowser::selectedRowsChanged (int lastRowSelected)
{
    if (updatingList)
        return;
    // An emptied selection gives -1. The id is cleared before refreshPreview(), which then takes
    // its path for no selection.
    if (lastRowSelected < 0 || lastRowSelected >= (int) rows.size())
    {
        selectedId = {};
        processor.stopWavetableAudition();
        refreshPreview();
        return;
    }
    const auto old = selectedId;
    selectedId = rows[(size_t) lastRowSelected];
    refreshPreview();
    // Compared with the old id, so selecting the same row again does not restart the sound.
    if (selectedId != old && isPageShowing())
        auditionSelection();
}

void OrvelWavetableBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    selectedId = rows[(size_t) row];
    loadSelectedToOscillator();
}

//==============================================================================
void OrvelWavetableBrowser::beginImport()
{
    // Kept in a member because launchAsync() returns at once and the chooser has to live as long
    // as its dialog.
    chooser = std::make_unique<juce::FileChooser> (orvel::ui::translate ("Import wavetable WAV"), juce::File(), "*.wav",
                                                   true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<OrvelWavetableBrowser> (this)] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              // The page may have closed while the dialog was open, and a
                              // cancelled dialog gives an empty file.
                              if (safe == nullptr || file == juce::File())
                                  return;
                              safe->importFromFile (file);
                          });
}

void OrvelWavetableBrowser::importFromFile (const juce::File& file)
{
    setStatus ("Importing %1...", { file.getFileName() });
    auto& library = processor.wavetableLibrary;
    // The request includes the target, because the finished import is loaded into that oscillator.
    runInBackground ([&library, file, request = currentRequest (true)]
                     {
                         const auto result = library.importWav (file);
                         // Built here and held until applied, so loading it finds it built.
                         Bank bank;
                         if (result.ok)
                         {
                             // A failed build is not reported here: importFinished() loads the
                             // same id and shows the error it gets from that.
                             juce::String ignored;
                             bank = library.loadBank (result.id, ignored, true);
                         }
                         // The bank is not passed on, but its capture is needed: it keeps the
                         // built bank alive until importFinished() has loaded it.
                         return [result, bank, request] (OrvelWavetableBrowser& page) { page.importFinished (result, request); };
                     });
}

void OrvelWavetableBrowser::importFinished (const OrvelWavetableLibrary::ImportResult& result, const Request& request)
{
    if (! isCurrent (request))
    {
        // The file stays imported and listed; the selection and the status
        // now belong to what the user did meanwhile.
        if (result.ok)
            refreshListKeepingSelection();
        return;
    }
    const int target = request.target;
    setStatus (result.message);
    if (! result.ok)
        return;
    // Set first, so refreshList() remembers the new id and highlights it. If the filters hide the
    // import, the first row is selected instead, while the load below still uses the imported id.
    selectedId = result.id;
    refreshList();
    refreshPreview();
    juce::String error;
    // refreshPreview() has written its own status by now, so the import's message is set again
    // after the load.
    if (processor.setOscillatorWavetable (target, result.id, error, false))
        setStatus (result.message);
    else
        setStatus ("Imported, but could not load: %1", { error });
}

void OrvelWavetableBrowser::updateRegionHint()
{
    const bool valid = sourceOverview.ok;
    for (juce::Component* c : { (juce::Component*) &startSlider, (juce::Component*) &endSlider, (juce::Component*) &startLabel,
                                (juce::Component*) &endLabel })
        c->setEnabled (valid);
    // Converts the percent range to samples. For a source of 44100 samples, 0 to 0.05 % is 22.05,
    // which is too short, and 0 to 0.1 % is 44.1, which is enough. START beyond END gives a
    // negative span, which also disables the button.
    const double span = (endSlider.getValue() - startSlider.getValue()) * (double) sourceOverview.lengthInSamples / 100.0;
    regionButton.setEnabled (valid && span >= 32.0);
    regionButton.setTooltip (valid && span < 32.0 ? regionTooShortText : regionHintText);
}

void OrvelWavetableBrowser::createRegionFromSelection()
{
    if (! sourceOverview.ok || ! regionButton.isEnabled())
        return;
    setStatus ("Saving the region...");
    // Keeps a second click from queuing the same region while this one is saved.
    // updateRegionHint() decides again, at the latest in regionFinished().
    regionButton.setEnabled (false);
    auto& library = processor.wavetableLibrary;
    // The sliders are read now, on the message thread, and turned from percent into fractions: 25
    // % becomes 0.25. The request has no target, because a region is not loaded into an
    // oscillator.
    runInBackground ([&library, request = currentRequest (false), start = (float) (startSlider.getValue() / 100.0),
                      end = (float) (endSlider.getValue() / 100.0)]
                     {
                         const auto result = library.createRegion (request.id, start, end);
                         Bank bank;
                         if (result.ok)
                         {
                             juce::String ignored;
                             bank = library.loadBank (result.id, ignored, true);
                         }
                         return [result, bank, request] (OrvelWavetableBrowser& page) { page.regionFinished (result, request); };
                     });
}

void OrvelWavetableBrowser::regionFinished (const OrvelWavetableLibrary::ImportResult& result, const Request& request)
{
    // Comes before any return, so the button is available again whether the save worked, failed or
    // went stale.
    updateRegionHint();
    if (! isCurrent (request))
    {
        // As for an import: the region's WAV stays written and listed.
        if (result.ok)
            refreshListKeepingSelection();
        return;
    }
    if (result.ok)
    {
        // The search is cleared and the source set to User so that the new region passes both
        // filters and refreshList() can highlight it.
        searchEditor.setText ({}, false);
        sourceBox.setSelectedId (3, juce::dontSendNotification);
        selectedId = result.id;
        // Selected and previewed, but neither auditioned nor loaded.
        updatingList = true;
        refreshList();
        updatingList = false;
        refreshPreview();
    }
    // Set last, since refreshPreview() writes the status too. After a failure this message is the
    // only news, and the selection stays as it was.
    setStatus (result.message);
    repaint();
}

// Gives an empty string for an id the library does not list. If OSC A and OSC C use the table, the
// list reads "OSC A, OSC C"; if none does, it is the translated NONE.
juce::String OrvelWavetableBrowser::buildDeleteMessage (const juce::String& id) const
{
    const auto entry = processor.wavetableLibrary.findEntry (id);
    if (entry == nullptr)
        return {};
    juce::StringArray users;
    for (int i = 0; i < 4; ++i)
        if (processor.getOscillatorWavetableId (i) == entry->id)
            users.add ("OSC " + oscillatorLetter (i));
    const auto usersText = users.isEmpty() ? orvel::ui::translate ("NONE") : users.joinIntoString (", ");
    return orvel::ui::translateWithArguments ("Permanently delete \"%1\" and its library WAV file? This cannot be undone.",
                                              { entry->name })
           + "\n\n" + orvel::ui::translate ("Any oscillator using this wavetable will switch to the Factory table. Currently:")
           + " " + usersText + ".\n\n"
           + orvel::ui::translate ("Saved presets that reference this WAV will need the file restored or relinked.");
}

void OrvelWavetableBrowser::confirmDeleteUser()
{
    const auto entry = processor.wavetableLibrary.findEntry (selectedId);
    if (entry == nullptr || entry->kind != OrvelWavetableLibrary::userKind || ! isRowId (selectedId))
        return;
    // Copied, because the box returns at once and the selection can change before the user
    // answers. What gets deleted is the table named in the question.
    const auto id = entry->id;
    const auto name = entry->name;
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, orvel::ui::translate ("Delete user wavetable?"), buildDeleteMessage (id),
        orvel::ui::translate ("DELETE WAV"), orvel::ui::translate ("CANCEL"), this,
        juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<OrvelWavetableBrowser> (this), id, name] (int result)
            {
                // The OK button gives 1. The page may be gone by the time the answer comes.
                if (safe != nullptr && result == 1)
                    safe->deleteConfirmed (id, name);
            }));
}

void OrvelWavetableBrowser::deleteConfirmed (const juce::String& id, const juce::String& displayName)
{
    auto& library = processor.wavetableLibrary;
    // Looked up again, as the table can have left the library while the question was open.
    const auto entry = library.findEntry (id);
    if (entry == nullptr || entry->kind != OrvelWavetableLibrary::userKind)
    {
        // The list comes before the status here and at the end, because refreshing it also
        // refreshes the preview, which writes a status of its own.
        refreshList();
        setStatus ("The selected User wavetable is no longer available.");
        return;
    }
    juce::String error;
    // Deleting comes before the oscillators are touched, so a failed delete leaves each of them on
    // its table.
    if (! library.deleteUserWavetable (id, error))
    {
        setStatus (error);
        return;
    }
    juce::String fallbackError;
    for (int i = 0; i < 4; ++i)
    {
        if (processor.getOscillatorWavetableId (i) != id)
            continue;
        juce::String loadError;
        // A failure does not end the loop: the other oscillators still get the Factory table, and
        // the last error is the one shown.
        if (! processor.setOscillatorWavetable (i, OrvelWavetableLibrary::factoryCoreId, loadError, false))
            fallbackError = loadError;
    }
    refreshList();
    if (fallbackError.isNotEmpty())
        setStatus ("Deleted User wavetable: %1. Factory fallback failed: %2", { displayName, fallbackError });
    else
        setStatus ("Deleted User wavetable: %1.", { displayName });
}
