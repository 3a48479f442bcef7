// Export and import of portable preset packages, run on the processor's jobs.
#include "ui/editor/PortablePackages.h"

#include "content/portable/PortablePackage.h"
#include "platform/AtomicFile.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/foundation/Translation.h"

namespace orvel::ui
{
juce::File defaultPackageFile (const juce::File& folder, const juce::String& presetName)
{
    // Room for a number suffix " (n)" and ".orvelpack" within one file name.
    constexpr size_t room = orvel::platform::maximumFileNameBytes - 8 - 10;
    // The byte limit follows the character limit because 128 characters can take up to 512 bytes
    // in UTF-8. Trimming comes last, since either cut can leave a space at the end, right before
    // the extension.
    auto name = orvel::platform::limitUtf8Bytes (juce::File::createLegalFileName (presetName).substring (0, 128), room).trim();
    if (name.isEmpty())
        name = "Orvel Preset";
    auto file = folder.getChildFile (name + ".orvelpack");
    // With "Pad.orvelpack" and "Pad (2).orvelpack" in the folder, the loop stops at "Pad
    // (3).orvelpack". Nothing is created here, so the name is only free at this moment.
    for (int number = 2; file.exists(); ++number)
        file = folder.getChildFile (name + " (" + juce::String (number) + ").orvelpack");
    return file;
}

juce::File withPackageExtension (const juce::File& chosen)
{
    // Asking for an empty extension is true when the name has none: "Pad" becomes "Pad.orvelpack",
    // while "Pad.zip" is kept as chosen.
    return chosen.hasFileExtension ({}) ? chosen.withFileExtension ("orvelpack") : chosen;
}
} // namespace orvel::ui

namespace
{
using SafeEditor = juce::Component::SafePointer<OrvelAudioProcessorEditor>;
constexpr const char* packagePatterns = "*.orvelpack;*.zip";
} // namespace

// Runs in stages: capture, file chooser, an overwrite question if needed, then the worker job.
// portableJobRunning covers all of them and is shared with the import, so only one of the two can
// be under way in an editor.
void OrvelAudioProcessorEditor::exportPortablePreset()
{
    auto& d = browserDrawer;
    if (d.portableJobRunning)                                                                              // 1
        return;

    // Captured before the chooser opens, so edits made while it is open do not reach the package.
    // Shared ownership lets both callbacks and the worker hold the same document.
    std::shared_ptr<juce::XmlElement> document (orvelProcessor.presetManager->captureCurrentPresetXml());  // 2, 3
    if (document == nullptr)
    {
        showTransientStatus ("Could not capture the current preset for export.", true);
        return;
    }

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);            // 4
    const auto proposal = orvel::ui::defaultPackageFile (documents, orvelProcessor.presetManager->getCurrentIdentity().name);

    d.portableJobRunning = true;                                                                           // 5
    // Assigning alone would destroy the old chooser only after the new one had been made; this way
    // the two never exist together.
    d.portableChooser.reset();                                                                             // 6
    d.portableChooser = orvel::ui::editorEnvironment().chooseFile (
        orvel::ui::translate ("Export current preset and wavetables"), proposal, packagePatterns,
        false, true,
        [safe = SafeEditor (this), document] (const juce::File& chosen)
        {
            // The editor may have been closed while the chooser was open; its flag went with it,
            // so nothing is left to reset.
            if (safe == nullptr)                                                                           // 7
                return;
            if (chosen == juce::File())
            {
                safe->browserDrawer.portableJobRunning = false;
                return;
            }
            // The extension is added before the check below, so that the check looks at the file
            // that will really be written.
            const auto target = orvel::ui::withPackageExtension (chosen);
            // A link whose target is gone does not count as existing, so links are tested
            // separately and also lead to the question.
            if (! target.exists() && ! target.isSymbolicLink())
            {
                safe->startPackageExport (document, target, false);
                return;
            }
            // The chooser asks nothing about overwriting: ask here, and replace only on yes.
            orvel::ui::editorEnvironment().confirm (
                *safe, "Replace the existing file?",
                orvel::ui::translateWithArguments ("A file named %1 already exists. Exporting replaces it.", { target.getFileName() }),
                "REPLACE", "CANCEL",
                [safe, document, target] (bool replace)
                {
                    if (safe == nullptr)
                        return;
                    if (replace)
                        safe->startPackageExport (document, target, true);
                    else
                        safe->browserDrawer.portableJobRunning = false;
                });
        });
}

// Expects portableJobRunning to be set already and clears it on both ways out: when the job
// reports back and when it can't be started.
void OrvelAudioProcessorEditor::startPackageExport (std::shared_ptr<juce::XmlElement> document, const juce::File& target,
                                                    bool replaceExisting)
{
    showTransientStatus ("Exporting preset and wavetables...", false);

    const auto wavetables = OrvelWavetableLibrary::getUserWavetableFolder();
    const auto existing = replaceExisting ? orvel::portable::ExistingFile::replace : orvel::portable::ExistingFile::keep;
    const auto launched = orvelProcessor.backgroundJobs.launch ([safe = SafeEditor (this), document, wavetables, target, existing]
    {
        // This runs on a worker thread and uses only captured values; the editor is not touched
        // until the result is back on the message thread.
        auto result = std::make_shared<orvel::portable::OperationResult> (
            orvel::portable::exportPackage (*document, wavetables, target, existing));
        orvel::ui::editorEnvironment().postToMessageThread ([safe, result]
        {
            if (safe == nullptr)                                                                           // 8
                return;
            safe->browserDrawer.portableJobRunning = false;
            safe->showTransientStatus (result->message, ! result->ok);
        });
    });
    // Without a job no result is ever posted, so the flag must be cleared here, or later exports
    // and imports would return at their first check.
    if (! launched)
    {
        browserDrawer.portableJobRunning = false;
        showTransientStatus ("Could not start the preset export worker.", true);
    }
}

// Works like the export, with the same flag, but the chosen file goes to the worker unchanged and
// a success reloads the libraries.
void OrvelAudioProcessorEditor::importPortablePreset()
{
    auto& d = browserDrawer;
    if (d.portableJobRunning)                                                                              // 1
        return;
    d.portableJobRunning = true;

    const auto presets = OrvelPresetManager::getUserPresetFolder();                                        // 2
    const auto wavetables = OrvelWavetableLibrary::getUserWavetableFolder();

    d.portableChooser.reset();                                                                             // 3
    d.portableChooser = orvel::ui::editorEnvironment().chooseFile (
        orvel::ui::translate ("Import portable preset pack"), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
        packagePatterns, false, false,
        [safe = SafeEditor (this), presets, wavetables] (const juce::File& chosen)
        {
            if (safe == nullptr)                                                                           // 4
                return;
            auto& editor = *safe;
            if (chosen == juce::File())
            {
                editor.browserDrawer.portableJobRunning = false;
                return;
            }
            editor.showTransientStatus ("Checking and importing portable preset pack...", false);

            const auto launched = editor.orvelProcessor.backgroundJobs.launch ([safe, chosen, presets, wavetables]
            {
                auto result = std::make_shared<orvel::portable::OperationResult> (
                    orvel::portable::installPackage (chosen, presets, wavetables, orvel::portable::importedPacksBank));
                orvel::ui::editorEnvironment().postToMessageThread ([safe, result]
                {
                    // The install has already finished here; with the editor gone, only the
                    // refresh and the message are dropped.
                    if (safe == nullptr)                                                                   // 5
                        return;
                    auto& e = *safe;
                    e.browserDrawer.portableJobRunning = false;
                    if (result->ok)
                    {
                        // The browser list comes last because it is built from the manager's
                        // presets and its details look up wavetables in the library. A failed
                        // import skips all three steps.
                        e.orvelProcessor.wavetableLibrary.rescan();
                        e.orvelProcessor.presetManager->refresh();
                        e.refreshPresetBrowserList (true);
                    }
                    e.showTransientStatus (result->message, ! result->ok);
                });
            });
            if (! launched)
            {
                editor.browserDrawer.portableJobRunning = false;
                editor.showTransientStatus ("Could not start the preset import worker.", true);
            }
        });
}
