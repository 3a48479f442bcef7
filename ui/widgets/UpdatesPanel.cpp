// The updates panel, the update notice and the settings routines the editor's
// menu shares with them.
#include "ui/widgets/SidePanels.h"

#include "platform/FileReveal.h"
#include "services/UpdateService.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"

using orvel::services::distribution::UpdateService;

namespace
{
void paintPanelFrame (juce::Component& component, juce::Graphics& g, float lineWidth)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel());
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& p = orvelLookAndFeel->getPalette();
    g.setColour (p.panel);
    g.fillRoundedRectangle (component.getLocalBounds().toFloat(), 8.0f);
    g.setColour (p.accent);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, component.getWidth() - 2),
                            (float) juce::jmax (0, component.getHeight() - 2), 8.0f, lineWidth);
}

constexpr const char* choiceNotSavedText = "Could not save the preference.";
constexpr const char* automaticTooltip = "Check once when Orvel opens. You can still check manually.";
constexpr const char* automaticUnavailableTooltip = "This build has no update configuration, so Orvel never checks for updates.";

// The service's status in the interface language: its failures end in a
// common sentence, and two texts carry a value of their own.
juce::String translateStatus (const juce::String& text)
{
    using namespace orvel::services::distribution;
    const juce::String suffix (updateStatusTexts::failureSuffix);
    // The cause and the common ending are translated separately and joined by one space, so each
    // cause needs only one entry of its own. A text that is nothing but the ending fails the
    // length test and is translated whole further down.
    if (text.endsWith (suffix) && text.length() > suffix.length())
        return orvel::ui::translate (text.dropLastCharacters (suffix.length())) + " " + orvel::ui::translate (suffix.trim());

    // The part between head and tail is cut out and passed as %1, so the translation can place it
    // where its grammar wants it. Head and tail must match the service's wording exactly,
    // otherwise the text is looked up as a whole.
    const juce::String notConfiguredHead ("Updates are not configured in this build. Visit "), notConfiguredTail (" for releases.");
    if (text.startsWith (notConfiguredHead) && text.endsWith (notConfiguredTail))
        return orvel::ui::translateWithArguments ("Updates are not configured in this build. Visit %1 for releases.",
                                                  { text.substring (notConfiguredHead.length(),
                                                                    text.length() - notConfiguredTail.length()) });

    // For "You are up to date (1.2.0)." the head is 20 characters and the tail 2 of 27, so
    // characters 20 to 24, "1.2.0", become %1.
    const juce::String upToDateHead ("You are up to date ("), upToDateTail (").");
    if (text.startsWith (upToDateHead) && text.endsWith (upToDateTail))
        return orvel::ui::translateWithArguments ("You are up to date (%1).",
                                                  { text.substring (upToDateHead.length(), text.length() - upToDateTail.length()) });
    return orvel::ui::translate (text);
}
} // namespace

namespace orvel::ui
{
UpdateStatus readUpdateStatus (UpdateService& service)
{
    UpdateStatus status;
    // Held until the copy is complete, so progress, flags and version fit together. Callers then
    // use the copy without the lock and may be slightly behind the service.
    const juce::ScopedLock scope (service.jobLock);
    status.statusText = service.statusText;
    status.availableUpdate = service.availableUpdate;
    status.savedInstaller = service.savedInstaller;
    status.checking = service.checking;
    status.downloading = service.downloading;
    status.verifyingSavedInstaller = service.verifyingSavedInstaller;
    status.openingInstaller = service.openingInstaller;
    status.automaticChecks = service.automaticChecks;
    status.reminderDue = service.isReminderDue();
    status.downloadProgress = service.downloadProgress;
    return status;
}

bool setCheckUpdatesAtStartup (UpdateService& service, bool on)
{
    const auto changed = service.changeSettings ([on] (UpdateService& s) { s.automaticChecks = on; });
    if (on)
        service.requestCheck (false, true);
    return changed;
}

bool remindUpdateLater (UpdateService& service)
{
    // The time, the version it applies to and the cleared notice are set in one change, so a
    // refused change leaves none of them half done. When no update is known, the reminder's
    // version is left empty.
    return service.changeSettings ([] (UpdateService& s)
    {
        s.remindUntil = juce::Time::currentTimeMillis() + UpdateService::remindLaterMs;
        s.reminderVersion = s.availableUpdate.has_value() ? s.availableUpdate->version : juce::String();
        s.noticeVersion.clear();
    });
}
} // namespace orvel::ui

//==============================================================================
OrvelUpdatesPanel::OrvelUpdatesPanel (UpdateService& updateService) : service (updateService)
{
    setComponentID ("updates.panel");

    const auto font = [] (float height) { return juce::Font (height); };
    titleLabel.setText ("ORVEL / UPDATES", juce::dontSendNotification);
    titleLabel.setFont (font (19.0f));
    statusLabel.setFont (font (14.0f));
    adviceLabel.setText ("Save your work before choosing Run installer. Close Orvel and all DAWs before continuing in the "
                         "installer. Your presets and wavetables are kept.",
                         juce::dontSendNotification);
    adviceLabel.setFont (font (13.0f));
    laterHintLabel.setText ("Remind me in 24 hours.", juce::dontSendNotification);
    laterHintLabel.setFont (font (13.0f));
    skipHintLabel.setText ("Do not notify me about this version again.", juce::dontSendNotification);
    skipHintLabel.setFont (font (13.0f));

    // Written translated by refresh.
    versionsLabel.getProperties().set (orvel::ui::properties::literalText, true);
    statusLabel.getProperties().set (orvel::ui::properties::literalText, true);

    notesEditor.setComponentID ("updates.notes");
    notesEditor.setMultiLine (true, true);
    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);

    automaticToggle.setButtonText ("Check for updates at startup");
    automaticToggle.setTooltip (automaticTooltip);
    automaticToggle.setComponentID ("updates.automatic");

    const auto setUp = [] (juce::TextButton& button, const char* text, const char* id)
    {
        button.setButtonText (text);
        // CANCEL and CLOSE pass null and keep an unset component ID.
        if (id != nullptr)
            button.setComponentID (id);
    };
    setUp (checkButton, "CHECK NOW", "updates.check");
    setUp (downloadButton, "DOWNLOAD INSTALLER", "updates.download");
    setUp (runButton, "RUN INSTALLER", "updates.run");
    setUp (showButton, "SHOW INSTALLER", "updates.folder");
    setUp (cancelButton, "CANCEL", nullptr);
    setUp (laterButton, "LATER (24H)", "updates.later");
    setUp (skipButton, "SKIP VERSION", "updates.skip");
    setUp (closeButton, "CLOSE", nullptr);

    automaticToggle.onClick = [this]
    {
        // Set before refresh, which reads it to add the warning. The same refresh puts the box
        // back to the service's value, so a refused click does not leave it showing a choice that
        // was not made.
        choiceNotSaved = ! orvel::ui::setCheckUpdatesAtStartup (service, automaticToggle.getToggleState());
        refresh();
    };
    checkButton.onClick = [this]
    {
        service.requestCheck (true, false);
        refresh();
    };
    downloadButton.onClick = [this]
    {
        service.requestDownload();
        refresh();
    };
    runButton.onClick = [this]
    {
        service.requestOpenInstaller();
        refresh();
    };
    showButton.onClick = [this]
    {
        // Read again at the click, because the service may have changed its installer since the
        // last refresh. The disk is checked here too, as refresh looks at the file only when the
        // path changes.
        const auto installer = orvel::ui::readUpdateStatus (service).savedInstaller;
        // Shown in the file manager, never run.
        if (installer.existsAsFile())
            orvel::platform::revealFileToUser (installer);
    };
    // No refresh here: the button stays until a later refresh finds the service no longer busy.
    cancelButton.onClick = [this] { service.cancel(); };
    laterButton.onClick = [this] { finishSettingsChoice (orvel::ui::remindUpdateLater (service)); };
    skipButton.onClick = [this]
    {
        // The button is disabled while no update is known, but that is as of the last refresh. The
        // version is therefore tested again inside the change, on the service's present state.
        finishSettingsChoice (service.changeSettings ([] (UpdateService& s)
        {
            if (s.availableUpdate.has_value())
                s.skippedVersion = s.availableUpdate->version;
        }));
    };
    closeButton.onClick = [this]
    {
        // Closing is a settings change as well, so a refused change keeps the panel open with the
        // warning. With no update known the callback alters nothing, and the panel still hides if
        // the change is accepted.
        finishSettingsChoice (service.changeSettings ([] (UpdateService& s)
        {
            if (s.availableUpdate.has_value())
                s.noticeVersion = s.availableUpdate->version;
        }));
    };

    for (auto* child : std::initializer_list<juce::Component*> {
             &titleLabel, &versionsLabel, &statusLabel, &adviceLabel, &laterHintLabel, &skipHintLabel, &notesEditor,
             &automaticToggle, &checkButton, &downloadButton, &runButton, &showButton, &cancelButton, &laterButton,
             &skipButton, &closeButton })
        addAndMakeVisible (child);

    // Last, because it writes into the labels, buttons and editor set up above; the panel has its
    // texts before it is first shown.
    refresh();
}

void OrvelUpdatesPanel::finishSettingsChoice (bool changed)
{
    // When another process held the settings the choice did not happen: the
    // panel stays, saying so, instead of closing as if it had.
    choiceNotSaved = ! changed;
    if (changed)
        setVisible (false);
    // Also runs after hiding, so a warning left by an earlier refused choice is gone when the
    // panel is shown again.
    refresh();
}

// Rebuilds the texts and button states from one copy of the service's state, so they agree with
// each other within a pass. It starts no work in the service, and button handlers call it after a
// request to show the result at once.
void OrvelUpdatesPanel::refresh()
{
    const auto s = orvel::ui::readUpdateStatus (service);
    const bool known = s.availableUpdate.has_value();

    auto versions = orvel::ui::translate ("Installed:") + " " + service.configuration.currentVersion + "  /  "
                    + service.configuration.channel;
    if (known)
        versions << "    " << orvel::ui::translate ("Available:") << " " << s.availableUpdate->version;
    versionsLabel.setText (versions, juce::dontSendNotification);

    auto statusText = translateStatus (s.statusText);
    // The fraction is cut, not rounded: 0.456 shows as 45%, and 100% appears only when the
    // progress reaches 1.
    if (s.downloading)
        statusText << "  " << juce::String ((int) (s.downloadProgress * 100.0f)) << "%";
    if (choiceNotSaved)
        statusText << "\n" << orvel::ui::translate (choiceNotSavedText);
    statusLabel.setText (statusText, juce::dontSendNotification);

    // Replaced only when it changed, so the scroll position survives the timer's refreshes.
    const auto notes = known && s.availableUpdate->notes.isNotEmpty()
                           ? s.availableUpdate->notes
                           : orvel::ui::translate ("Release notes will appear here when a newer verified release is available.");
    if (notesEditor.getText() != notes)
        notesEditor.setText (notes, false);

    const bool configured = service.isConfigured();
    // Without an update configuration nothing is ever checked: the box shows
    // that, and why, while the stored choice stays for a build that has one.
    automaticToggle.setToggleState (configured && s.automaticChecks, juce::dontSendNotification);
    automaticToggle.setEnabled (configured);
    automaticToggle.setTooltip (configured ? automaticTooltip : automaticUnavailableTooltip);

    // Any of the four jobs blocks starting another: check, download, run and show are disabled,
    // and CANCEL appears in their row.
    const bool busy = s.checking || s.downloading || s.verifyingSavedInstaller || s.openingInstaller;
    // The timer refreshes on every tick: the file is looked at only when the
    // service names another one.
    if (s.savedInstaller != checkedInstaller)
    {
        checkedInstaller = s.savedInstaller;
        // Both the remembered path and the service's may be the empty File, meaning no installer.
        // They are then equal on the first refresh, this block is skipped and installerExists
        // keeps its initial false.
        installerExists = checkedInstaller != juce::File() && checkedInstaller.existsAsFile();
    }
    const bool saved = installerExists;
    checkButton.setEnabled (configured && ! busy);
    downloadButton.setEnabled (known && ! busy);
    // DOWNLOAD and RUN take turns in the same place, so exactly one of them may be visible. An
    // installer that is named but not found on disk brings DOWNLOAD back.
    downloadButton.setVisible (! saved);
    runButton.setVisible (saved);
    showButton.setVisible (saved);
    runButton.setEnabled (! busy);
    showButton.setEnabled (! busy);
    cancelButton.setVisible (busy);
    // Both act on a particular version, so they need a known update; a running job does not block
    // them.
    laterButton.setEnabled (known);
    skipButton.setEnabled (known);
}

void OrvelUpdatesPanel::resized()
{
    const auto w = getWidth();
    const auto wide = juce::jmax (0, w - 48);
    titleLabel.setBounds (24, 17, 500, 30);
    closeButton.setBounds (w - 90, 18, 66, 28);
    versionsLabel.setBounds (24, 55, wide, 28);
    statusLabel.setBounds (24, 90, wide, 50);
    notesEditor.setBounds (24, 147, wide, 155);
    adviceLabel.setBounds (24, 315, wide, 60);
    automaticToggle.setBounds (24, 386, wide, 28);
    checkButton.setBounds (24, 430, 135, 36);
    // Shares its rectangle with runButton; refresh decides which one shows.
    downloadButton.setBounds (169, 430, 190, 36);
    runButton.setBounds (169, 430, 190, 36);
    showButton.setBounds (369, 430, 170, 36);
    // Takes what is left of the row up to the 24 px right margin: at a width of 700 it is 127 wide
    // and ends at 676. Narrower than 573, it shrinks to nothing.
    cancelButton.setBounds (549, 430, juce::jmax (0, w - 573), 36);
    // Two equal columns with 24 px at the left, between them and at the right, 72 in all. At a
    // width of 700 each is 314 wide; the second starts at 362 and ends at 676.
    const auto h = juce::jmax (0, (w - 72) / 2);
    laterHintLabel.setBounds (24, 484, h, 38);
    skipHintLabel.setBounds (h + 48, 484, h, 38);
    laterButton.setBounds (24, 532, h, 36);
    skipButton.setBounds (h + 48, 532, h, 36);
}

void OrvelUpdatesPanel::paint (juce::Graphics& g)
{
    paintPanelFrame (*this, g, 1.5f);
}

//==============================================================================
OrvelUpdateNotice::OrvelUpdateNotice (UpdateService& updateService, std::function<void()> viewCallback)
    : onView (std::move (viewCallback)), service (updateService)
{
    setComponentID ("updates.notice");
    titleLabel.setComponentID ("updates.notice.title");
    messageLabel.setComponentID ("updates.notice.message");
    titleLabel.setFont (juce::Font (18.0f));
    // The owner writes both texts translated.
    titleLabel.getProperties().set (orvel::ui::properties::literalText, true);
    messageLabel.getProperties().set (orvel::ui::properties::literalText, true);

    viewButton.setButtonText ("View update");
    viewButton.setComponentID ("updates.notice.details");
    notNowButton.setButtonText ("Not now");
    notNowButton.setComponentID ("updates.notice.later");
    closeButton.setButtonText ("X");
    closeButton.setComponentID ("updates.notice.close");

    viewButton.onClick = [this]
    {
        // Hidden before the callback runs, so the notice is already gone when the callback acts.
        // Without a callback the click only hides it.
        setVisible (false);
        if (onView)
            onView();
    };
    notNowButton.onClick = [this] { postpone(); };
    // The X postpones just like "Not now", so closing also stores a reminder and can be refused in
    // the same way.
    closeButton.onClick = [this] { postpone(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &messageLabel, &viewButton, &notNowButton, &closeButton })
        addAndMakeVisible (child);
}

// Hides the notice only once the reminder is stored. On refusal the warning replaces the message
// and stays until the owner writes that text again or a later click succeeds.
void OrvelUpdateNotice::postpone()
{
    if (orvel::ui::remindUpdateLater (service))
    {
        setVisible (false);
        return;
    }
    // Another process held the settings: the reminder was not stored, so the
    // notice stays and says so rather than coming back unasked.
    messageLabel.setText (orvel::ui::translate (choiceNotSavedText), juce::dontSendNotification);
}

void OrvelUpdateNotice::resized()
{
    const auto w = getWidth();
    // Positions are fixed for a width of 580: the message and the button row both run from 24 to
    // 556, leaving 24 px on each side. Only the X follows the actual width, staying 10 px from the
    // right edge.
    titleLabel.setBounds (24, 20, 480, 30);
    messageLabel.setBounds (24, 61, 532, 44);
    viewButton.setBounds (24, 124, 216, 38);
    notNowButton.setBounds (252, 124, 304, 38);
    closeButton.setBounds (w - 40, 10, 30, 30);
}

void OrvelUpdateNotice::paint (juce::Graphics& g)
{
    paintPanelFrame (*this, g, 1.0f);
}
