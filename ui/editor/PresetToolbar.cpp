// The preset toolbar and the status line that every editor operation reports in.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "content/PresetLibrary.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/PresetListScan.h"
#include "ui/foundation/Translation.h"

namespace
{
// The loop in setupPresetToolbar() runs to a fixed 11, so the count there must change with this
// table. Entry i gets item id i + 1, because a ComboBox reserves id 0 for "nothing selected".
constexpr const char* presetTypes[] { "User", "Bass", "Lead", "Pad", "Keys", "Pluck",
                                      "Brass", "Sequence", "Performance", "Atmosphere", "FX" };
} // namespace

void OrvelAudioProcessorEditor::setupPresetToolbar()
{
    auto& t = presetToolbar;
    for (auto* component : std::initializer_list<juce::Component*> { &t.previous, &t.next, &t.statusLine, &t.nameField,  // 1
                                                                     &t.typeChoice, &t.initButton, &t.saveButton,
                                                                     &t.deleteButton, &undoButton, &redoButton })
        addAndMakeVisible (component);

    t.previous.setComponentID ("preset.previous");
    t.next.setComponentID ("preset.next");
    t.saveButton.setComponentID ("preset.save");
    t.deleteButton.setComponentID ("preset.delete");
    t.statusLine.setComponentID ("preset.status");
    t.nameField.setComponentID ("preset.save.name");

    t.statusLine.setJustificationType (juce::Justification::centredLeft);                                         // 2
    t.statusLine.setColour (juce::Label::textColourId, lookAndFeel.getPalette().getColourSlot (8));

    for (int i = 0; i < 11; ++i)                                                                                   // 4
        t.typeChoice.addItem (presetTypes[i], i + 1);
    // Id 1 is the first table entry, "User". No notification is sent, so filling the box does not
    // count as a user's choice.
    t.typeChoice.setSelectedId (1, juce::dontSendNotification);
    t.typeChoice.setEditableText (true);
    t.typeChoice.setTextWhenNothingSelected ("User");

    t.previous.onClick = [this] { stepPreset (-1); };                                                              // 5
    t.next.onClick = [this] { stepPreset (1); };
    // The preset is loaded first, then the save fields and the browser are brought into line with
    // it. Passing false at the end drops any transient message, so the line shows the manager's
    // own text at once.
    t.initButton.onClick = [this]
    {
        orvelProcessor.presetManager->loadInitPreset();
        presetToolbar.nameField.setText ("Init", juce::dontSendNotification);
        presetToolbar.typeChoice.setText ("User", juce::dontSendNotification);
        refreshPresetList();
        refreshPresetStatus (false);
    };
    undoButton.onClick = [this]
    {
        if (orvelProcessor.undoManager.canUndo())
        {
            // undo() returns false when nothing was undone. The runtime state is rebuilt from the
            // tree only after a real change.
            if (orvelProcessor.undoManager.undo())
                orvelProcessor.syncRuntimeStateFromTree();
            refreshPresetStatus (false);
        }
    };
    redoButton.onClick = [this]
    {
        if (orvelProcessor.undoManager.canRedo())
        {
            if (orvelProcessor.undoManager.redo())
                orvelProcessor.syncRuntimeStateFromTree();
            refreshPresetStatus (false);
        }
    };

    // The list is filled later by the scan's callback. Until then the next line shows whatever
    // status the manager has now.
    orvel::ui::beginPresetListScan (*this, *orvelProcessor.presetManager);                                        // 6
    refreshPresetStatus (false);
    startTimerHz (8);                                                                                              // 7
}

// Blocking counterpart of beginPresetListScan(): the manager's refresh() returns before the
// browser is rebuilt from it. The status line is left alone, so a caller that needs it updated
// calls refreshPresetStatus() as well, as the INIT handler does.
void OrvelAudioProcessorEditor::refreshPresetList()
{
    orvelProcessor.presetManager->refresh();
    refreshPresetBrowserFilterChoices();
    refreshPresetBrowserList (false);
}

void orvel::ui::beginPresetListScan (OrvelAudioProcessorEditor& editor, OrvelPresetManager& manager)
{
    // The editor can be closed while the scan is running, so the callback holds a SafePointer and
    // gives up when it has become null.
    orvel::presets::refreshInBackground (manager, [shown = juce::Component::SafePointer<OrvelAudioProcessorEditor> (&editor)]
    {
        if (shown == nullptr)
            return;
        shown->refreshPresetBrowserFilterChoices();
        shown->refreshPresetBrowserList (false);
        // True lets a running transient message stay, unless the scan changed the manager's status
        // text.
        shown->refreshPresetStatus (true);
    });
}

void OrvelAudioProcessorEditor::showTransientStatus (const orvel::ui::LocalisedText& message, bool isError)
{
    transientStatus.message = message;
    // Snapshot of the manager's text under the message. refreshPresetStatus() compares against it
    // to notice that the manager has reported something newer.
    transientStatus.baseline = orvelProcessor.presetManager->getStatusText();
    transientStatus.isError = isError;
    // The message lasts three seconds: set at 10000 ms it still shows at 12999 and is gone at
    // 13000. Only a call to refreshPresetStatus() after that moment takes it off the line.
    transientStatus.expiryMs = orvel::ui::editorEnvironment().nowMs() + 3000.0;
    // Must be true, since false would zero the expiry set just above and the message would never
    // appear.
    refreshPresetStatus (true);
}

// Recomputes the line and the state of the delete, undo and redo buttons from their sources on
// each call, so it can be called at any time. With keepTransient false a running message is
// dropped.
void OrvelAudioProcessorEditor::refreshPresetStatus (bool keepTransient)
{
    auto& line = presetToolbar.statusLine;
    auto& manager = *orvelProcessor.presetManager;
    const auto previousText = line.getText();                                                                      // 1

    // A manager text that differs from the baseline wins over the message, even before the three
    // seconds are up. Zeroing the expiry makes this final: the message does not return if the old
    // text does.
    if (! keepTransient || manager.getStatusText() != transientStatus.baseline)                                    // 2
        transientStatus.expiryMs = 0.0;

    const bool showing = orvel::ui::editorEnvironment().nowMs() < transientStatus.expiryMs;                       // 3
    const auto text = showing ? transientStatus.message.render() : manager.getStatusText();

    const bool identity = ! showing
                          && (text.startsWith ("Factory / ") || text.startsWith ("User / ") || text.startsWith ("Project / "));
    // A transient message is already rendered, and a text with a source prefix carries a preset's
    // name, so both are flagged literal. The flag is set before setText() so that it is in place
    // when the label takes the new text.
    line.getProperties().set (orvel::ui::properties::literalText, showing || identity);                             // 4

    line.setText (text, juce::dontSendNotification);                                                               // 5
    line.setTooltip (text);

    const auto& palette = lookAndFeel.getPalette();                                                                // 6
    line.setColour (juce::Label::textColourId,
                    palette.getColourSlot (showing ? (transientStatus.isError ? 13 : 10) : 8));

    // Repainting the whole editor is limited to a real change of text, as this method also runs
    // when nothing has changed.
    if (text != previousText)                                                                                      // 7
        repaint();

    // While the save drawer is open on an existing preset, DELETE refers to that preset and not to
    // the loaded one.
    const auto& managedId = saveDrawer.container.isVisible() && saveDrawer.managingExisting                        // 8
                                ? saveDrawer.managedPresetId
                                : manager.getCurrentIdentity().id;
    const auto* preset = manager.findPreset (managedId);
    // An id that is not found gives null and disables the button, as do presets from other sources
    // and legacy user presets.
    presetToolbar.deleteButton.setEnabled (preset != nullptr && preset->source == OrvelPresetManager::SourceKind::user
                                           && ! preset->legacy);

    auto& undoManager = orvelProcessor.undoManager;                                                                // 9
    undoButton.setEnabled (undoManager.canUndo());
    undoButton.setTooltip (undoManager.canUndo() ? "Undo: " + undoManager.getUndoDescription() : "Nothing to undo");
    redoButton.setEnabled (undoManager.canRedo());
    redoButton.setTooltip (undoManager.canRedo() ? "Redo: " + undoManager.getRedoDescription() : "Nothing to redo");

    refreshCompareStatus();                                                                                        // 10
}
