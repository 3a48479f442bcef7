// The preset save and manage drawer ("preset.save.drawer") and the repair of
// the wavetable dependencies it shows.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

namespace
{
using PresetInfo = OrvelPresetManager::PresetInfo;

// Proposed when neither a managed preset nor a listed current one supplies a record, as for a
// project state; the user can edit it before saving.
constexpr const char* defaultDescription = "User preset created with Orvel native preset format v2 / UI 0.0.49.";

// Gate for managing, updating and deleting. It accepts null, so a findPreset result can be passed
// straight in: an id that no longer resolves counts as not manageable. A user preset in the legacy
// form is refused as well.
bool isManageable (const PresetInfo* preset)
{
    return preset != nullptr && preset->source == OrvelPresetManager::SourceKind::user && ! preset->legacy;
}

// Compared without regard to case. rememberedAuthor skips this name and cleanUp replaces it, so
// both must use the same constant, or one would propose what the other removes.
constexpr const char* makersName = "Fenmarrow";

// The author of the user's most recently saved preset that names one (not the
// maker), so that the next preset needs no retyping; empty when there is none.
juce::String rememberedAuthor (const OrvelPresetManager& manager)
{
    // Both strings change together: newest is the stamp of the preset that supplied author. While
    // author is empty, the first match is taken whatever its stamp, even a blank one.
    juce::String author, newest;
    for (const auto& preset : manager.presets)
    {
        const auto name = preset.author.trim();
        // The stamps are compared as text, so "most recent" relies on a format that sorts
        // chronologically, with year first and fixed widths. On equal stamps the earlier entry in
        // the list stays.
        if (preset.source == OrvelPresetManager::SourceKind::user && name.isNotEmpty()
            && ! name.equalsIgnoreCase (makersName) && (author.isEmpty() || preset.modifiedUtc > newest))
        {
            author = name;
            newest = preset.modifiedUtc;
        }
    }
    return author;
}

// Proposals the drawer never offers as they stand: blanks, the names of
// states that are not presets, and a factory bank or the maker as the author
// of what becomes the user's own preset.
void cleanUp (PresetInfo& record, const juce::String& ownAuthor)
{
    // Each rule below tests one field on its own, so a good name survives beside a replaced bank.
    // The record is the caller's copy; the stored preset changes only if the user commits the
    // drawer.
    if (record.name.trim().isEmpty() || record.name.equalsIgnoreCase ("Project State"))
        record.name = "User Preset";
    if (record.category.trim().isEmpty() || record.category.equalsIgnoreCase ("Init") || record.category.equalsIgnoreCase ("Project"))
        record.category = "User";
    if (record.bank.trim().isEmpty() || record.bank.trim().equalsIgnoreCase ("Factory"))
        record.bank = "User";
    // ownAuthor may itself be empty, when no user preset names an author yet; the field then stays
    // blank and shows its placeholder.
    if (record.author.trim().isEmpty() || record.author.trim().equalsIgnoreCase (makersName))
        record.author = ownAuthor;
}

// Zero-based index to letter: 0 gives "A" and 3 gives "D", the last of the four oscillators.
juce::String letterOf (size_t oscillator)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + (int) oscillator));
}

// True for a "user:" id that the library can't resolve. An empty id or one with another prefix
// gives false even if it has no entry, because the relink actions deal with user wavetables alone.
// The answer reflects the library's last scan, so callers rescan first.
bool isMissingDependency (const OrvelWavetableLibrary& library, const juce::String& id)
{
    const auto trimmed = id.trim();
    return trimmed.startsWith ("user:") && library.findEntry (trimmed) == nullptr;
}
} // namespace

// Builds the drawer's component tree and its fixed properties. Values come later from
// populatePresetSaveDrawer, click handlers from installPresetSaveDrawerHandlers and positions from
// layoutPresetSaveDrawer.
void OrvelAudioProcessorEditor::setupPresetSaveDrawer()
{
    auto& d = saveDrawer;
    auto& t = presetToolbar;

    // The background is added first, which keeps it behind the controls added after it, and it
    // lets the mouse through so that it takes no clicks from the container.
    d.background.setInterceptsMouseClicks (false, false);                                                // 1
    d.container.addAndMakeVisible (d.background);

    // The order is shared with captionBounds in layoutPresetSaveDrawer: entry i is the text, and
    // there the position, of label i. Adding a caption means extending both tables and the array
    // in the struct, since the loops run to the array's size.
    static constexpr const char* captions[] { "NAME", "TYPE", "AUTHOR", "BANK", "CHARACTER", "GENRE",         // 2
                                              "TAGS", "DESCRIPTION", "BRIGHTNESS", "MOTION", "CPU", "MPE" };
    for (size_t i = 0; i < d.captions.size(); ++i)
        d.captions[i].setText (captions[i], juce::dontSendNotification);
    d.container.addAndMakeVisible (d.title);
    for (auto& caption : d.captions)
        d.container.addAndMakeVisible (caption);
    d.container.addAndMakeVisible (d.dependencyCaption);

    // The name field, type choice and delete button are members of the toolbar but become children
    // of this drawer. A JUCE component has one parent, so adding them elsewhere later would take
    // them out of here.
    d.container.addAndMakeVisible (t.nameField);                                                          // 3
    t.nameField.setInputRestrictions (64);
    // The limits are maximum character counts; no character set is given, so any character may be
    // typed.
    const std::pair<juce::TextEditor*, int> limits[] { { &d.author, 64 }, { &d.bank, 48 }, { &d.character, 48 },
                                                       { &d.genre, 48 }, { &d.tags, 192 }, { &d.description, 768 } };
    for (const auto& [field, limit] : limits)
    {
        field->setInputRestrictions (limit);
        d.container.addAndMakeVisible (field);
    }
    d.description.setMultiLine (true, true);
    // Without this, Return in a multi-line JUCE editor would be treated as the return key command
    // and not as a line break.
    d.description.setReturnKeyStartsNewLine (true);
    d.description.setScrollbarsShown (true);
    d.container.addAndMakeVisible (t.typeChoice);

    for (auto& slider : d.amounts)                                                                         // 4
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        // Whole steps from 0 to 100; a value set outside that range is clamped by the slider, so
        // the drawer shows and reads back the clamped number.
        slider.setRange (0.0, 100.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 42, 24);
        d.container.addAndMakeVisible (slider);
    }
    d.container.addAndMakeVisible (d.mpe);
    d.dependencyStatus.setJustificationType (juce::Justification::topLeft);
    // Long wavetable names may be squeezed to 72 percent of their width before the label shortens
    // them.
    d.dependencyStatus.setMinimumHorizontalScale (0.72f);
    d.dependencyStatus.setInterceptsMouseClicks (false, false);
    // Wavetable names and ids are the user's; the fixed words are translated when composed.
    d.dependencyStatus.getProperties().set (orvel::ui::properties::literalText, true);
    d.container.addAndMakeVisible (d.dependencyStatus);

    d.locate.setTooltip ("Locate the first missing user wavetable and restore it under the dependency ID expected by the preset."); // 5
    d.relink.setTooltip ("Scan a moved library folder recursively and repair exact filename matches for all missing wavetable dependencies.");
    for (auto* button : { &d.locate, &d.relink, &t.deleteButton, &d.duplicate, &d.commit, &d.close })
        d.container.addAndMakeVisible (button);

    d.container.setComponentID ("preset.save.drawer");                                                   // 6
    t.saveButton.setComponentID ("preset.save");
    d.commit.setComponentID ("preset.save.commit");
    t.nameField.setComponentID ("preset.save.name");

    orvel::ui::setButtonRole (d.commit, 2);                                                               // 7
    orvel::ui::setButtonRole (t.deleteButton, 4);
    for (auto* button : { &d.duplicate, &d.close, &d.locate, &d.relink })
        orvel::ui::setButtonRole (*button, 1);
    d.title.setFont (orvel::ui::makeFont (15.0f, juce::Font::bold));
    t.deleteButton.setButtonText ("DELETE USER PRESET");
    d.duplicate.setTooltip ("Duplicate the selected v2 user preset without changing the loaded sound.");
    d.commit.setTooltip ("Save sound + metadata, or update metadata when managing an existing user preset.");

    // Added without being made visible, unlike the children above: the drawer stays hidden until
    // showPresetSaveDrawer opens it.
    addChildComponent (d.container);                                                                      // 8
}

// Connects the buttons to the editor's methods. The save button is a toggle for new presets, while
// managing an existing one is entered through openPresetManageDrawer.
void OrvelAudioProcessorEditor::installPresetSaveDrawerHandlers()
{
    auto& d = saveDrawer;                                                                                 // 9
    presetToolbar.saveButton.onClick = [this]
    {
        // A click while the drawer is open closes it, also when it was managing a preset. The
        // managed id and flag are cleared before opening, because populatePresetSaveDrawer reads
        // them to choose its record and its wording.
        const bool open = ! saveDrawer.container.isVisible();
        saveDrawer.managedPresetId = {};
        saveDrawer.managingExisting = false;
        showPresetSaveDrawer (open);
    };
    presetToolbar.deleteButton.onClick = [this] { confirmDeleteUserPreset(); };
    d.close.onClick = [this] { closePresetSaveDrawer(); };
    d.locate.onClick = [this] { repairNextMissingPresetDependency(); };
    d.relink.onClick = [this] { repairPresetDependenciesFromFolder(); };
    d.duplicate.onClick = [this] { duplicateManagedPreset(); };
    d.commit.onClick = [this] { commitPresetSaveDrawer(); };
}

// Hides the drawer and leaves managing mode, so that a later opening can't apply edits to the
// preset managed before. It doesn't refresh the status; callers do that themselves. An open file
// dialog is left alone.
void OrvelAudioProcessorEditor::closePresetSaveDrawer()
{
    saveDrawer.container.setVisible (false);
    saveDrawer.managedPresetId = {};
    saveDrawer.managingExisting = false;
}

// Opens or closes the drawer for the mode already held in managedPresetId and managingExisting;
// callers set both before calling with true.
void OrvelAudioProcessorEditor::showPresetSaveDrawer (bool show)
{
    auto& d = saveDrawer;
    if (! show)
    {
        closePresetSaveDrawer();
        refreshPresetStatus (false);
        return;
    }

    // The other two drawers are closed so that one is open at a time. The compare button is set
    // without notification, which leaves its click handler out of it.
    browserDrawer.container.setVisible (false);
    compareButton.setToggleState (false, juce::dontSendNotification);
    creativeDrawer.container.setVisible (false);

    // The container must be visible before the name field can take keyboard focus. The name is
    // selected after it is filled in, so typing replaces the proposal at once.
    d.container.setVisible (true);
    populatePresetSaveDrawer();
    d.container.toFront (false);
    presetToolbar.nameField.grabKeyboardFocus();
    presetToolbar.nameField.selectAll();
    refreshPresetStatus (false);
}

// Entry to managing mode. An id that is unknown, not the user's or legacy leaves the drawer
// exactly as it was, open or closed.
void OrvelAudioProcessorEditor::openPresetManageDrawer (const juce::String& presetId)
{
    if (! isManageable (orvelProcessor.presetManager->findPreset (presetId)))
        return;
    saveDrawer.managedPresetId = presetId;
    saveDrawer.managingExisting = true;
    showPresetSaveDrawer (true);
}

void OrvelAudioProcessorEditor::populatePresetSaveDrawer()
{
    auto& d = saveDrawer;
    auto& manager = *orvelProcessor.presetManager;
    const auto current = manager.getCurrentIdentity();

    // The managed preset has priority, then the one the current sound came from. If neither is in
    // the list, as with a project state, concerned stays null and the record is composed from the
    // identity and the oscillators.
    const PresetInfo* concerned = nullptr;                                                               // 1
    if (d.managedPresetId.isNotEmpty())
        concerned = manager.findPreset (d.managedPresetId);
    if (concerned == nullptr && current.id.isNotEmpty())
        concerned = manager.findPreset (current.id);

    // A copy, so that the adjustments below and in cleanUp don't touch the manager's entry.
    PresetInfo record;                                                                                    // 2
    if (concerned != nullptr)
    {
        record = *concerned;
        // A factory or starter sound saved as the user's own: the user's bank, the user's name.
        if (concerned->source != OrvelPresetManager::SourceKind::user)
        {
            record.bank = "User";
            record.author = {};
        }
    }
    else
    {
        // A project's name is not proposed as a preset name. Other unlisted sounds keep theirs,
        // subject to cleanUp: a category of "Init", for instance, becomes "User".
        record.name = current.source == OrvelPresetManager::SourceKind::project ? juce::String ("User Preset") : current.name;
        record.category = current.category;
        record.bank = "User";
        record.description = defaultDescription;
        for (int i = 0; i < 4; ++i)
            record.wavetableIds[(size_t) i] = orvelProcessor.getOscillatorWavetableId (i);
    }
    // Runs after both branches. The author cleared above for a factory sound is filled here with
    // the user's own name, so the sound's original author is not carried into the user's preset.
    cleanUp (record, rememberedAuthor (manager));                                                         // 3

    d.title.setText (d.managingExisting ? "MANAGE USER PRESET" : "SAVE CURRENT SOUND AS USER PRESET",     // 4
                     juce::dontSendNotification);
    d.commit.setButtonText (d.managingExisting ? "APPLY METADATA" : "SAVE PRESET");

    // Everything is set without notification: filling in the fields is not an edit by the user and
    // must not set off change handlers.
    presetToolbar.nameField.setText (record.name, juce::dontSendNotification);                           // 5
    presetToolbar.typeChoice.setText (record.category, juce::dontSendNotification);
    d.author.setText (record.author, juce::dontSendNotification);
    d.bank.setText (record.bank, juce::dontSendNotification);
    d.character.setText (record.character, juce::dontSendNotification);
    d.genre.setText (record.genre, juce::dontSendNotification);
    d.tags.setText (record.tags, juce::dontSendNotification);
    d.description.setText (record.description, juce::dontSendNotification);
    d.amounts[0].setValue (record.brightness, juce::dontSendNotification);
    d.amounts[1].setValue (record.motion, juce::dontSendNotification);
    d.amounts[2].setValue (record.cpu, juce::dontSendNotification);
    d.mpe.setToggleState (record.mpe, juce::dontSendNotification);

    // Managing mode alone is not enough, since the preset may have gone from the list. When a new
    // preset is being saved, both buttons are disabled even if the current sound is a user preset.
    const bool manageable = d.managingExisting && isManageable (concerned);                                // 6
    presetToolbar.deleteButton.setEnabled (manageable);
    d.duplicate.setEnabled (manageable);

    refreshPresetDependencyStatus();                                                                      // 7
}

// Collects the fields into a fresh record, trimmed so that blanks read as empty. It carries no
// preset id; callers hand that to the manager separately. The wavetable ids have no field in the
// drawer and come from the live oscillators, also in managing mode.
OrvelPresetManager::PresetInfo OrvelAudioProcessorEditor::readPresetSaveDrawer() const
{
    const auto& d = saveDrawer;
    PresetInfo record;
    record.name = presetToolbar.nameField.getText().trim();
    record.category = presetToolbar.typeChoice.getText().trim();
    record.author = d.author.getText().trim();
    record.bank = d.bank.getText().trim();
    record.character = d.character.getText().trim();
    record.genre = d.genre.getText().trim();
    record.tags = d.tags.getText().trim();
    record.description = d.description.getText().trim();
    record.brightness = juce::roundToInt (d.amounts[0].getValue());
    record.motion = juce::roundToInt (d.amounts[1].getValue());
    record.cpu = juce::roundToInt (d.amounts[2].getValue());
    record.mpe = d.mpe.getToggleState();
    for (int i = 0; i < 4; ++i)
        record.wavetableIds[(size_t) i] = orvelProcessor.getOscillatorWavetableId (i);
    return record;
}

// Saves a new preset or updates the managed one's metadata, depending on the mode. The fields are
// read first, before the list refresh or the closing of the drawer can affect anything.
void OrvelAudioProcessorEditor::commitPresetSaveDrawer()
{
    auto& d = saveDrawer;
    auto& manager = *orvelProcessor.presetManager;
    const auto record = readPresetSaveDrawer();                                                           // 1

    bool ok = false;                                                                                      // 2
    juce::String failure;
    if (d.managingExisting && d.managedPresetId.isNotEmpty())
    {
        // Checked again because the preset could have been removed since the drawer opened;
        // openPresetManageDrawer tested it only at that moment.
        if (isManageable (manager.findPreset (d.managedPresetId)))
            ok = manager.updateUserPresetMetadata (d.managedPresetId, record);
        else
            // The manager was not asked, so its status says nothing about this; say why here.
            failure = "Only user presets can be managed.";
    }
    else
    {
        ok = manager.saveUserPreset (record);
    }

    refreshPresetList();                                                                                  // 3
    refreshPresetStatus (false);

    // After a failure the drawer stays open with the typed text and the managed id, so the user
    // can correct it and commit again.
    if (ok)                                                                                               // 4
        closePresetSaveDrawer();

    showTransientStatus (failure.isNotEmpty() ? failure : manager.getStatusText(), ! ok);                  // 5
}

// Copies the managed preset, gives the copy the drawer's present contents, including edits not yet
// applied, and goes on managing the copy. The edits are not written to the original.
void OrvelAudioProcessorEditor::duplicateManagedPreset()
{
    auto& d = saveDrawer;
    auto& manager = *orvelProcessor.presetManager;
    if (! d.managingExisting || d.managedPresetId.isEmpty())
        return;
    const auto* managed = manager.findPreset (d.managedPresetId);
    if (managed == nullptr)
        return;

    // A name the user has changed is taken as it stands; an unchanged or empty one gets a suffix.
    // With "Warm Pad" managed, "Warm Pad" gives "Warm Pad Copy" and "Warm Pad 2" stays. The
    // comparison is case-sensitive, so "warm pad" counts as changed. This is the last use of the
    // managed pointer, before the manager changes its presets.
    auto name = presetToolbar.nameField.getText().trim();                                                 // 1
    if (name.isEmpty() || name == managed->name)
        name = managed->name + " Copy";

    auto record = readPresetSaveDrawer();                                                                 // 2
    // The record still holds the field's text, which may equal the original's name. Without this
    // line the metadata update would put that name on the copy.
    record.name = name;

    juce::String newId;                                                                                   // 3
    // On failure the drawer keeps managing the original with its fields untouched.
    if (! manager.duplicateUserPreset (d.managedPresetId, name, newId))
        return;
    manager.updateUserPresetMetadata (newId, record);
    // Must come before populatePresetSaveDrawer, which looks up this id; the list is refreshed in
    // between.
    d.managedPresetId = newId;
    refreshPresetList();
    populatePresetSaveDrawer();
    refreshPresetStatus (false);
}

// Asks first, then deletes in the callback. The target is the managed preset, or the current one
// outside managing mode, and must be a user preset that isn't legacy.
void OrvelAudioProcessorEditor::confirmDeleteUserPreset()
{
    auto& d = saveDrawer;
    auto& manager = *orvelProcessor.presetManager;
    const auto target = d.managingExisting && d.managedPresetId.isNotEmpty() ? d.managedPresetId          // 1
                                                                              : manager.getCurrentIdentity().id;
    const auto currentId = manager.getCurrentIdentity().id;

    const auto* preset = manager.findPreset (target);                                                     // 2
    if (! isManageable (preset))
        return;

    // The middle sentence depends on the target: deleting the active preset costs the user the
    // current sound, deleting another one doesn't.
    const auto message = orvel::ui::translateWithArguments ("Permanently delete \"%1\" from the User library?",  // 3
                                                            { preset->name })
                         + "\n\n"
                         + orvel::ui::translate (target == currentId
                                                     ? "This is the active preset. Deleting it loads Init and discards current sound edits."
                                                     : "The current sound will remain loaded.")
                         + "\n\n" + orvel::ui::translate ("This file deletion cannot be undone.");

    // The callback takes the two ids by value and no preset pointer, since the manager's list may
    // change while the question is open. The SafePointer turns null if the editor is destroyed
    // meanwhile.
    orvel::ui::editorEnvironment().confirm (                                                              // 4
        *this, "Delete user preset?", message, "Delete", "Cancel",
        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this), target, currentId] (bool confirmed)
        {
            if (! confirmed || safe == nullptr)
                return;
            auto& editor = *safe;
            auto& presets = *editor.orvelProcessor.presetManager;
            // The answer was for the sound that was current when the question was asked.
            if (presets.getCurrentIdentity().id != currentId)
                return;
            const bool deleted = presets.deleteUserPreset (target);
            // List and status are refreshed whether or not the deletion worked; the drawer closes
            // only when the preset is really gone.
            editor.refreshPresetList();
            editor.refreshPresetStatus (false);
            if (deleted)
                editor.closePresetSaveDrawer();
        });
}

//==============================================================================
std::array<juce::String, 4> OrvelAudioProcessorEditor::getPresetDependencyIds() const
{
    // Chooses whose wavetables the drawer reports and repairs: in managing mode those stored in
    // the managed preset, otherwise those the four oscillators use now. The status and both
    // repairs go through here, so they agree on the set.
    const auto& d = saveDrawer;
    std::array<juce::String, 4> ids;
    if (d.managingExisting && d.managedPresetId.isNotEmpty())
    {
        // If the managed preset is no longer listed, four empty ids are returned, and not the
        // oscillators' ids, which would belong to a different sound.
        if (const auto* preset = orvelProcessor.presetManager->findPreset (d.managedPresetId))
            ids = preset->wavetableIds;
        return ids;
    }
    for (int i = 0; i < 4; ++i)
        ids[(size_t) i] = orvelProcessor.getOscillatorWavetableId (i);
    return ids;
}

// Composes one line per oscillator and enables the repair buttons. Called when the drawer is
// filled and after each repair attempt.
void OrvelAudioProcessorEditor::refreshPresetDependencyStatus()
{
    auto& d = saveDrawer;
    auto& library = orvelProcessor.wavetableLibrary;
    // Picks up files added or removed since the last scan; the lookups below would otherwise
    // answer from old entries.
    library.rescan();                                                                                     // 1

    const auto ids = getPresetDependencyIds();
    juce::StringArray lines;                                                                              // 2
    int found = 0;
    bool missing = false;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // An oscillator without an id is reported as using the factory core table. This replaces
        // the local copy only, not the stored id.
        auto id = ids[i].trim();
        if (id.isEmpty())
            id = "factory:core";
        const auto entry = library.findEntry (id);
        found += entry != nullptr ? 1 : 0;
        // Tests the original id, not the replacement. An unresolved id without the "user:" prefix
        // therefore shows as missing in its line but doesn't enable the repair buttons, which
        // couldn't repair it.
        missing = missing || isMissingDependency (library, ids[i]);
        // A resolved id shows the entry's name, an unresolved one the id itself, so the user can
        // tell which file is wanted: "WT B: user:abc  [MISSING]".
        lines.add ("WT " + letterOf (i) + ": " + (entry != nullptr ? entry->name : id)
                   + (entry != nullptr ? "  [OK]" : "  [" + orvel::ui::translate ("MISSING") + "]"));
    }
    d.dependencyStatus.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
    // The count follows a translated head so that the tooltip translates as a whole.                    // 3
    d.dependencyStatus.setTooltip ("Wavetable dependencies available: " + juce::String (found) + "/4\n"
                                   "Relink restores missing user WAVs without changing the saved preset reference.");

    d.locate.setEnabled (missing);                                                                        // 4
    d.relink.setEnabled (missing);
}

// Repairs one dependency per click, the first missing one from A to D. With B and D missing, the
// first successful repair settles B, and the next click asks for D.
void OrvelAudioProcessorEditor::repairNextMissingPresetDependency()
{
    auto& library = orvelProcessor.wavetableLibrary;
    library.rescan();                                                                                     // 1
    juce::String target;
    for (const auto& id : getPresetDependencyIds())
        if (isMissingDependency (library, id))
        {
            target = id.trim();
            break;
        }

    // The rescan may have found the file after all. Then no dialog is opened, and the refresh
    // brings the lines and buttons up to date.
    if (target.isEmpty())                                                                                 // 2
    {
        refreshPresetDependencyStatus();
        return;
    }

    auto& chooser = saveDrawer.dependencyFileChooser;                                                     // 3, 4
    // The old chooser is destroyed before the new one is created; assignment alone would create
    // the second while the first still exists. The member then keeps the chooser alive after this
    // method returns, for as long as the dialog needs it.
    chooser.reset();
    chooser = orvel::ui::editorEnvironment().chooseFile (
        orvel::ui::translateWithArguments ("Locate source WAV for %1", { target }), {}, "*.wav", false, false,
        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this), target] (const juce::File& file)
        {
            // An empty file means nothing was chosen, so the library is left as it is.
            if (safe == nullptr || file == juce::File())
                return;
            const auto result = safe->orvelProcessor.wavetableLibrary.repairMissingDependency (target, file);
            // Runs after failure too, so the drawer shows the real state before the message
            // appears.
            safe->refreshPresetDependencyStatus();
            if (! result.ok)
                orvel::ui::editorEnvironment().notify (*safe, true, "Wavetable relink", result.message);
        });
}

// Collects the missing ids and repairs them in two stages: the folder search on a worker, then the
// changes to the library on the message thread.
void OrvelAudioProcessorEditor::repairPresetDependenciesFromFolder()
{
    auto& library = orvelProcessor.wavetableLibrary;
    library.rescan();                                                                                     // 1
    juce::StringArray collected;
    for (const auto& id : getPresetDependencyIds())
        if (isMissingDependency (library, id))
            collected.add (id.trim());

    if (collected.isEmpty())                                                                              // 2
    {
        refreshPresetDependencyStatus();
        return;
    }

    auto& chooser = saveDrawer.dependencyFileChooser;                                                     // 3, 4
    chooser.reset();
    chooser = orvel::ui::editorEnvironment().chooseFile (
        orvel::ui::translate ("Select the moved wavetable library folder"), {}, {}, true, false,
        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this), collected] (const juce::File& folder)
        {
            if (safe == nullptr || folder == juce::File())
                return;
            // The walk of a large tree stays off the message thread and ends
            // early when the processor goes; the repairs change the library, so
            // they run back there, and only while the editor that asked is still open.
            auto& jobs = safe->orvelProcessor.backgroundJobs;
            // The worker only carries the SafePointer along; it is tested on the message thread,
            // where components are destroyed. Folder and ids are copies, so the search needs
            // nothing from the editor. The stop flag belongs to the processor's background jobs,
            // not to the editor.
            const auto launched = jobs.launch ([safe, folder, collected, stop = &jobs.stopFlag()]
            {
                // Held by a shared pointer so that the result passes to the message thread without
                // copying it, and lives until the posted callback has finished with it.
                auto search = std::make_shared<OrvelWavetableLibrary::RelinkSearch> (
                    OrvelWavetableLibrary::searchRelinkFolder (folder, collected, stop));
                // An interrupted search is dropped whole: no partial result is applied and nothing
                // is posted.
                if (search->stopped)
                    return;
                orvel::ui::editorEnvironment().postToMessageThread ([safe, search, wanted = collected.size()]
                {
                    // A second test is needed because the editor may have closed during the
                    // search.
                    if (safe == nullptr)
                        return;
                    const auto result = safe->orvelProcessor.wavetableLibrary.applyRelinkSearch (*search);
                    safe->refreshPresetDependencyStatus();
                    // A failure is reported as an error and a partial repair as a plain notice:
                    // with three wanted and two repaired, the notice appears. A complete repair is
                    // silent, since the refreshed lines already show it.
                    if (! result.ok)
                        orvel::ui::editorEnvironment().notify (*safe, true, "Wavetable relink", result.message);
                    else if (result.repairedCount < wanted)
                        orvel::ui::editorEnvironment().notify (*safe, false, "Wavetable relink", result.message);
                });
            });
            // Without a worker neither the search nor its callback will run, so this is the one
            // place where the user can be told.
            if (! launched)
                orvel::ui::editorEnvironment().notify (*safe, true, "Wavetable relink", "Could not start the wavetable relink worker.");
        });
}

// Sets the placeholders of the save drawer and also of the browser's search field, then passes the
// palette's colours to the browser list. It must run again when the palette changes, as the
// colours are stored in the components.
void OrvelAudioProcessorEditor::applyDrawerPlaceholders (juce::Colour placeholderColour)
{
    auto& d = saveDrawer;
    const std::pair<juce::TextEditor*, const char*> placeholders[] { { &d.author, "Author" }, { &d.bank, "Bank" },
                                                                     { &d.character, "Character" }, { &d.genre, "Genre" },
                                                                     { &d.tags, "space separated tags" },
                                                                     { &d.description, "Describe the preset..." } };
    for (const auto& [field, text] : placeholders)
        orvel::ui::setPlaceholder (*field, text, placeholderColour);

    auto& browser = browserDrawer;
    orvel::ui::setPlaceholder (browser.search, "Name, tag, author, description...", placeholderColour);
    const auto& palette = lookAndFeel.getPalette();
    browser.list.setColour (juce::ListBox::outlineColourId, palette.getColourSlot (5).withAlpha (0.24f));
    // The model may not have been created yet; the placeholders and the outline are set
    // regardless.
    if (auto* model = browser.listModel.get())
    {
        model->nameColour = palette.getColourSlot (7);
        model->detailColour = palette.getColourSlot (8);
        model->accentColour = palette.getColourSlot (10);
        // Makes rows already on screen redraw with the new colours.
        browser.list.repaint();
    }
}

// Fixed coordinates within the container, whose own bounds are not set here. The two columns run
// from 20 to 370 and from 390 to 740, and the full-width fields also end at 740.
void OrvelAudioProcessorEditor::layoutPresetSaveDrawer()
{
    auto& d = saveDrawer;
    auto& t = presetToolbar;
    d.title.setBounds (20, 12, 520, 25);
    // In the order of the captions in setupPresetSaveDrawer. Rows repeat every 64 pixels: a
    // caption at 47 is 17 high and ends at 64, its field runs from 66 to 98, and the next caption
    // starts at 111. Moving a field means moving its caption here too.
    const juce::Rectangle<int> captionBounds[] { { 20, 47, 330, 17 },  { 390, 47, 330, 17 },  { 20, 111, 330, 17 },
                                                 { 390, 111, 330, 17 }, { 20, 175, 330, 17 }, { 390, 175, 330, 17 },
                                                 { 20, 239, 700, 17 },  { 20, 303, 700, 17 }, { 20, 417, 205, 17 },
                                                 { 260, 417, 205, 17 }, { 500, 417, 150, 17 }, { 665, 417, 75, 17 } };
    for (size_t i = 0; i < d.captions.size(); ++i)
        d.captions[i].setBounds (captionBounds[i]);
    t.nameField.setBounds (20, 66, 350, 32);
    t.typeChoice.setBounds (390, 66, 350, 32);
    d.author.setBounds (20, 130, 350, 32);
    d.bank.setBounds (390, 130, 350, 32);
    d.character.setBounds (20, 194, 350, 32);
    d.genre.setBounds (390, 194, 350, 32);
    d.tags.setBounds (20, 258, 720, 32);
    d.description.setBounds (20, 322, 720, 82);
    d.amounts[0].setBounds (20, 438, 205, 34);
    d.amounts[1].setBounds (260, 438, 205, 34);
    d.amounts[2].setBounds (500, 438, 150, 34);
    d.mpe.setBounds (665, 438, 75, 34);
    d.dependencyCaption.setBounds (20, 486, 700, 17);
    // Four lines share this height, about 16 pixels each; a larger font or another line needs more
    // room, and the repair buttons start at 582.
    d.dependencyStatus.setBounds (20, 507, 720, 65);
    d.locate.setBounds (20, 582, 170, 30);
    d.relink.setBounds (202, 582, 170, 30);
    t.deleteButton.setBounds (20, 660, 170, 34);
    d.duplicate.setBounds (202, 660, 135, 34);
    d.commit.setBounds (423, 660, 145, 34);
    d.close.setBounds (580, 660, 160, 34);
}
