// The HELP / DIAGNOSTICS side panel and the support report.
#include "ui/widgets/SidePanels.h"

#include "processor/OrvelAudioProcessor.h"
#include "services/DiagnosticService.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/TranslationCatalogue.h"

namespace
{
// The panel's texts in one language, chosen when they are shown: an export
// keeps the language it started in.
juce::String tr (const juce::String& language, const char* text)
{
    // The texts hold characters outside ASCII, such as the dash in the status line and the
    // ellipsis of "Saving…", so the bytes are decoded as UTF-8 before they serve as the lookup
    // key. A plain String constructor would take them for ASCII and garble both the key and the
    // text shown.
    return orvel::ui::translateFor (orvel::ui::getTranslationCatalogue(), language, juce::String::fromUTF8 (text));
}

// Each entry is looked up as one whole text. The literals that follow each other without a comma
// join into a single key, so the five source lines make three paragraphs. A stray comma between
// them would split a key in two.
constexpr const char* bodyParagraphs[] {
    "Logs record the version, instance lifecycle, state save/restore and technical settings.",
    "Native reports record an exception code and location inside Orvel. The host may handle an exception; a report "
    "does not always mean a crash. Abrupt host termination may prevent a report.",
    "The ZIP contains only our logs, reports and technical settings. No project, audio, MIDI or e-mail data is "
    "included. Nothing is uploaded automatically.",
};

// The two overloads let refresh and the export steps write labels and buttons alike. They expect
// text that is already translated. The label sends no notification, so setting it from code does
// not look like an edit by the user.
void setLiteral (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
}

void setLiteral (juce::Button& button, const juce::String& text)
{
    button.setButtonText (text);
}
} // namespace

OrvelDiagnosticsPanel::OrvelDiagnosticsPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    setComponentID ("options.diagnostics");
    setWantsKeyboardFocus (true);

    title.setFont (orvel::ui::makeDefaultSansFont (18.0f, juce::Font::plain));
    body.setFont (orvel::ui::makeDefaultSansFont (13.0f, juce::Font::plain));
    body.setJustificationType (juce::Justification::topLeft);
    result.setJustificationType (juce::Justification::topLeft);
    openFolderButton.setComponentID ("diagnostics.openFolder");
    exportButton.setComponentID ("diagnostics.export");
    closeButton.setComponentID ("diagnostics.close");

    // Every text is written in the panel's language already.
    for (auto* component : std::initializer_list<juce::Component*> { &title, &status, &body, &result, &openFolderButton,
                                                                     &exportButton, &closeButton })
    {
        component->getProperties().set (orvel::ui::properties::literalText, true);
        addAndMakeVisible (component);
    }

    // The service is looked up at each click rather than captured, because the pointer can be
    // null. A folder that does not exist is left alone: the click then does nothing.
    openFolderButton.onClick = [this]
    {
        if (processor.diagnosticService == nullptr)
            return;
        const auto folder = processor.diagnosticService->getFolder();
        if (folder.isDirectory())
            folder.startAsProcess();
    };
    exportButton.onClick = [this] { exportReport(); };
    // Closing only hides the panel. The object lives on, so an export still running can report its
    // outcome in the result label.
    closeButton.onClick = [this] { setVisible (false); };

    // Asks without blocking: the call returns at once and the answer arrives later through the
    // callback. The OK button yields 1 and cancelling yields 0, so only an explicit REPLACE
    // answers true. The file name goes in after translation, which lets each language place %1
    // where its grammar needs it.
    confirmReplace = [this] (const juce::File& target, const juce::String& language, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, tr (language, "Replace the existing file?"),
            orvel::ui::translateFor (orvel::ui::getTranslationCatalogue(), language,
                                     "A file named %1 already exists. Saving the report replaces it.")
                .replace ("%1", target.getFileName()),
            tr (language, "REPLACE"), tr (language, "CANCEL"), this,
            juce::ModalCallbackFunction::create ([answer] (int choice) { answer (choice == 1); }));
    };

    refresh();
}

OrvelDiagnosticsPanel::~OrvelDiagnosticsPanel() = default;

// Rewrites the translated texts and counts the reports anew, so it has to run again after a
// language change or when new reports should show. The result label is not touched: the last
// export message stays in the language of that export.
void OrvelDiagnosticsPanel::refresh()
{
    const auto language = orvel::ui::getEffectiveLanguage();
    setLiteral (title, tr (language, "HELP / DIAGNOSTICS"));

    // A started service thread is what counts as "recording". Without it the folder is not read
    // and the count stays 0, even if older reports lie there. Empty report files are skipped:
    // three *.crash.txt files of which one has no bytes count as 2.
    const auto* service = processor.diagnosticService.get();
    const bool running = service != nullptr && service->isThreadStarted();
    int count = 0;
    if (running)
        for (const auto& file : service->getFolder().findChildFiles (juce::File::findFiles, false, "*.crash.txt"))
            count += file.getSize() > 0 ? 1 : 0;

    setLiteral (status, tr (language, "Local log:") + " "
                            + tr (language, running ? "recording" : "unavailable — check folder permissions") + "    "
                            + tr (language, "Exception reports:") + " " + juce::String (count));

    juce::StringArray paragraphs;
    for (const auto* paragraph : bodyParagraphs)
        paragraphs.add (tr (language, paragraph));
    setLiteral (body, paragraphs.joinIntoString ("\n\n"));
    setLiteral (openFolderButton, tr (language, "OPEN LOG FOLDER"));
    setLiteral (exportButton, tr (language, "SAVE SUPPORT ZIP"));
    setLiteral (closeButton, tr (language, "CLOSE"));
}

// Builds key=value lines in English whatever the panel's language. The performance figures are
// loaded one by one while processing may go on, so they need not stem from the same moment.
// Percentages get two decimals, 12.3456 becoming 12.35.
juce::String OrvelDiagnosticsPanel::buildReportText() const
{
    const auto& stats = processor.performanceStats;
    juce::String text;
    text << "Orvel support report\n"
         << "version=1.0.19\n"
         << "os=" << juce::SystemStats::getOperatingSystemName() << "\n"
         << "sample_rate=" << juce::String (processor.getSampleRate()) << "\n"
         << "block_size=" << processor.getBlockSize() << "\n"
         << "polyphony=" << processor.getEffectivePolyphony() << "\n"
         << "visual_quality=" << processor.getUiVisualQuality() << "\n"
         << "fx_slots=" << processor.countActiveFxSlots() << "\n"
         << "dsp_average_percent=" << juce::String (stats.smoothedLoadPercent.load(), 2) << "\n"
         << "dsp_peak_percent=" << juce::String (stats.peakLoadPercent.load(), 2) << "\n"
         << "late_blocks=" << juce::String (stats.overloadCount.load()) << "\n"
         << "This report holds no project, audio or MIDI data. Export initiated by user.\n";
    return text;
}

void OrvelDiagnosticsPanel::exportReport()
{
    const auto language = orvel::ui::getEffectiveLanguage();
    const auto name = "Orvel-support-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + ".zip";
    const auto defaultFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (name);

    // The chooser is a member because launchAsync returns while the dialog is still open; a local
    // object would be destroyed at that point and take the dialog with it.
    chooser = std::make_unique<juce::FileChooser> (tr (language, "Save local support report"), defaultFile, "*.zip", true);
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<OrvelDiagnosticsPanel> (this), language] (const juce::FileChooser& fc)
    {
        const auto chosen = fc.getResult();
        // Cancelling the dialog delivers an empty File, which ends the export here without a
        // message.
        if (safe == nullptr || chosen == juce::File())
            return;
        safe->exportTo (chosen, language);
    });
}

void OrvelDiagnosticsPanel::exportTo (const juce::File& chosen, const juce::String& language)
{
    // The extension is replaced, not appended: "report.txt" and "report" both become "report.zip",
    // while "report.zip" stays as chosen and skips the question below.
    const auto target = chosen.withFileExtension ("zip");
    // The chooser asked about replacing the name the user chose; a file under
    // the changed name has not been asked about yet.
    if (target != chosen && target.exists() && confirmReplace)
    {
        // The box may stay open for long, so the answer reaches the panel through a SafePointer
        // and is dropped if the panel has gone. The target and language are copied for the same
        // reason.
        confirmReplace (target, language, [safe = juce::Component::SafePointer<OrvelDiagnosticsPanel> (this), target, language] (bool replace)
        {
            if (safe != nullptr && replace)
                safe->startArchive (target, language);
        });
        return;
    }
    startArchive (target, language);
}

void OrvelDiagnosticsPanel::startArchive (const juce::File& target, const juce::String& language)
{
    // Disabled while an archive is pending, so one panel does not request a second. Both the
    // completion and the refusal branch below enable it again; any new way out of this method must
    // do so too.
    exportButton.setEnabled (false);
    setLiteral (result, tr (language, "Saving…"));

    // The service calls back on its own thread; the answer is posted to the
    // message thread and dropped there when the panel is gone.
    auto completion = [safe = juce::Component::SafePointer<OrvelDiagnosticsPanel> (this), language] (bool ok)
    {
        juce::MessageManager::callAsync ([safe, language, ok]
        {
            if (safe == nullptr)
                return;
            safe->exportButton.setEnabled (true);
            setLiteral (safe->result, tr (language, ok ? "ZIP saved. You can share it with support."
                                                       : "Could not save the report. Choose another folder."));
        });
    };

    // The local copy shares ownership and keeps the service alive during the request. The null
    // test comes first, so the request is made only on an existing service. The report text is
    // built here, on the calling thread, which spares the service from reading the processor on
    // its own.
    auto service = processor.diagnosticService;
    if (service == nullptr || ! service->requestSupportArchive (target, buildReportText(), completion))
    {
        // Refused (service not running, or two archives still pending): fails at once.
        exportButton.setEnabled (true);
        setLiteral (result, tr (language, "Could not save the report. Choose another folder."));
    }
}

// Texts hang from the top and buttons from the bottom, with 24 pixel margins. The result label
// ends at 374 and the buttons start at H - 60, so they stay apart from a height of 434. The export
// button ends at 447 and the close button starts at W - 150, so those two stay apart from a width
// of 597.
void OrvelDiagnosticsPanel::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto width = juce::jmax (0, W - 48);
    title.setBounds (24, 20, width, 30);
    status.setBounds (24, 58, width, 30);
    body.setBounds (24, 94, width, 234);
    result.setBounds (24, 332, width, 42);
    openFolderButton.setBounds (24, H - 60, 205, 36);
    exportButton.setBounds (242, H - 60, 205, 36);
    closeButton.setBounds (W - 150, H - 60, 126, 36);
}

void OrvelDiagnosticsPanel::paint (juce::Graphics& g)
{
    // The palette comes from the look-and-feel. Under any other class the background and border
    // are left out, while the child components still paint themselves.
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& p = orvelLookAndFeel->getPalette();
    g.setColour (p.panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (p.accent);
    // The half-pixel inset centres the one-pixel stroke inside the bounds; on the bare edge half
    // of it would be clipped. The clamps keep the size from going negative when the panel is
    // empty.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1), 8.0f, 1.0f);
}
