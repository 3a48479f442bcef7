// The Tools menu (OPTIONS) and the logo menu, and what their items do.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "services/UpdateService.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/TranslationCatalogue.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/SidePanels.h"
#include "ui/widgets/TextSizePreference.h"

namespace
{
// These ids link buildToolsMenu() to handleToolsMenuResult(). None may be 0, which PopupMenu
// returns when it is dismissed, and ranges must not overlap. Skins and languages have no last id
// because their count is known only at run time: skins have room for 480 entries before
// textLarger, languages for 150 before midiXYItem.
enum ToolsItem
{
    undoItem = 1,
    redoItem = 2,
    browserItem = 3,
    saveItem = 4,
    matrixItem = 5,
    compareItem = 6,
    updatesItem = 8,
    visualQualityFirst = 20,
    visualQualityLast = 24,
    atmosphereFirst = 30,
    atmosphereLast = 32,
    qualityFirst = 40,
    qualityLast = 43,
    performanceItem = 80,
    panicItem = 81,
    clearFxItem = 82,
    helpItem = 83,
    automaticChecksItem = 84,
    skinFirst = 90,
    textLarger = 570,
    textSmaller = 571,
    textReset = 572,
    textStepFirst = 580,
    textStepLast = 583,
    systemLanguageItem = 590,
    languageFirst = 600,
    midiXYItem = 750,
    exportItem = 1100,
    importItem = 1101,
    fitItem = 1102
};

enum LogoItem
{
    breakItem = 1
};

constexpr int modulationPageItem = 4;  // page menu id of MODULATION
// Given to showModulationView() once the MODULATION page has been selected.
constexpr int modulationMatrixView = 2;

const char* const visualQualityNames[] { "Off - static interface", "Eco - 15 fps", "Full - 30 fps",
                                         "Ultra - 60 fps (experimental)", "Outstanding - 120 fps (experimental)" };
// Parallel to visualQualityNames: both are indexed by id - visualQualityFirst, so the order and
// the five entries must match.
const char* const visualQualityStatus[] { "VISUAL FEEDBACK OFF", "VISUAL FEEDBACK: ECO / 15 FPS",
                                          "VISUAL FEEDBACK: FULL / 30 FPS",
                                          "VISUAL FEEDBACK: ULTRA / 60 FPS (EXPERIMENTAL)",
                                          "VISUAL FEEDBACK: OUTSTANDING / 120 FPS (EXPERIMENTAL)" };
// Entry i stands for bit i of the atmosphere mask, so reordering the names would attach them to
// other bits.
const char* const atmosphereNames[] { "Vector: soft mist", "Vector: animated corner halos", "Vector: cursor plasma" };
// Entry 0 means no override (-1), and entries 1 to 3 mean override values 0 to 2.
const char* const qualityNames[] { "Use preset quality", "Force ECO 1x - all presets", "Force NORMAL 2x - all presets",
                                   "Force HIGH 4x - all presets" };
} // namespace

// Built from the state at each opening; the texts stay English, the menu's
// painter translates them.
juce::PopupMenu OrvelAudioProcessorEditor::buildToolsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    auto& undo = orvelProcessor.undoManager;
    // Undo and redo stay in the menu when there is nothing to do, but greyed out.
    menu.addItem (undoItem, "Undo " + undo.getUndoDescription(), undo.canUndo());
    menu.addItem (redoItem, "Redo " + undo.getRedoDescription(), undo.canRedo());
    menu.addSeparator();

    // Export and import share one flag: while a portable job is running, neither can be started
    // from here.
    const auto jobFree = ! browserDrawer.portableJobRunning;
    menu.addItem (browserItem, "Open preset browser");
    menu.addItem (saveItem, "Save / manage user preset");
    menu.addItem (exportItem, "Export current preset with wavetables...", jobFree);
    menu.addItem (importItem, "Import portable preset pack...", jobFree);
    // The tick shows the current state, but choosing the item always turns fitting on. It does not
    // toggle.
    menu.addItem (fitItem, "Fit interface to current screen", true, fitToScreen);
    menu.addItem (matrixItem, "Open full modulation matrix");
    menu.addItem (compareItem, "Compare A/B + Random / Mutate");
    menu.addSeparator();

    const auto status = orvel::ui::readUpdateStatus (*updateService);
    menu.addItem (updatesItem, "Updates / installer");
    // Without an update configuration nothing is checked: the item shows unticked (the stored choice is kept).
    const bool configured = updateService->isConfigured();
    menu.addItem (automaticChecksItem, "Check for updates at startup", configured, configured && status.automaticChecks);
    menu.addItem (performanceItem, "Performance / Options");
    menu.addItem (midiXYItem, "MIDI XY");
    menu.addItem (panicItem, "Panic - stop notes and clear FX");
    menu.addItem (clearFxItem, "Clear FX tails / holds");
    // Unlike the labels around it, this one picks its Polish wording here, from the effective
    // language.
    menu.addItem (helpItem, orvel::ui::getEffectiveLanguage() == "pl" ? "Pomoc / diagnostyka" : "Help / diagnostics");

    juce::PopupMenu quality;
    const auto forced = orvelProcessor.getEngineQualityOverride();
    // Any negative override ticks "Use preset quality". Otherwise the tick sits one entry further
    // on: override 1 ticks entry 2, "Force NORMAL 2x".
    for (int i = 0; i < 4; ++i)
        quality.addItem (qualityFirst + i, qualityNames[i], true, i == 0 ? forced < 0 : forced == i - 1);
    menu.addSubMenu ("Engine quality", quality);

    juce::PopupMenu skin;
    const auto themes = orvel::ui::getThemeDisplayNames();
    for (int i = 0; i < themes.size(); ++i)
        skin.addItem (skinFirst + i, themes[i], true, i == themeShown);
    menu.addSubMenu ("Skin", skin);

    juce::PopupMenu textSize;
    const auto step = orvel::ui::getTextSizeIndex();
    // Steps run from 0 to 3. At step 3 "A+" is greyed out, at step 0 both "A-" and the reset are,
    // which keeps the handler's current + 1 and current - 1 within the range.
    textSize.addItem (textLarger, "A+  Increase text size", step < 3);
    textSize.addItem (textSmaller, "A-  Decrease text size", step > 0);
    textSize.addItem (textReset, "Reset text size (100%)", step != 0);
    textSize.addSeparator();
    for (int i = 0; i < 4; ++i)
        textSize.addItem (textStepFirst + i, juce::String (orvel::ui::TextSizePreference::percentages[i]) + "%", true, step == i);
    menu.addSubMenu ("A+ / Text size", textSize);

    juce::PopupMenu language;
    const auto preferred = orvel::ui::getPreferredLanguage();
    // The ticks follow the preferred setting, not the language in effect. With "system" chosen
    // this item is ticked, and not the locale that it resolves to.
    language.addItem (systemLanguageItem, "Use system language", true, preferred == "system");
    language.addSeparator();
    const auto& locales = orvel::ui::getTranslationCatalogue().locales;
    // The id carries the position in the catalogue, and the handler uses it to index the same
    // list: 602 is locales[2].
    for (size_t i = 0; i < locales.size(); ++i)
        language.addItem (languageFirst + (int) i, locales[i].name, true, preferred == locales[i].code);
    menu.addSubMenu ("Language", language);
    menu.addSeparator();

    juce::PopupMenu feedback;
    const auto visual = orvelProcessor.getUiVisualQuality();
    for (int i = 0; i < 5; ++i)
        feedback.addItem (visualQualityFirst + i, visualQualityNames[i], true, visual == i);
    feedback.addSeparator();
    const auto atmosphere = orvelProcessor.getVectorAtmosphere();
    // Atmospheres are independent bits, so several can be ticked at once: a mask of 5 ticks
    // entries 0 and 2.
    for (int i = 0; i < 3; ++i)
        feedback.addItem (atmosphereFirst + i, atmosphereNames[i], true, (atmosphere & (1 << i)) != 0);
    menu.addSubMenu ("Visual feedback", feedback);
    return menu;
}

void OrvelAudioProcessorEditor::showToolsMenu()
{
    // The call returns before a choice is made. The editor may be gone when the callback runs,
    // hence the SafePointer.
    buildToolsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                    [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this)] (int id)
    {
        if (safe != nullptr)
            safe->handleToolsMenuResult (id);
    });
}

// Ranges of ids are handled first, each returning when done, and single items go to the switch. A
// new range needs its own test above the switch, since an id that matches nothing is silently
// ignored.
void OrvelAudioProcessorEditor::handleToolsMenuResult (int id)
{
    if (id == 0)
        return;

    if ((id >= textLarger && id <= textReset) || (id >= textStepFirst && id <= textStepLast))
    {
        const auto current = orvel::ui::getTextSizeIndex();
        // From step 1, "A+" gives 2 and "A-" gives 0, while id 582 selects step 2 directly.
        const auto step = id == textLarger ? current + 1 : id == textSmaller ? current - 1 : id == textReset ? 0 : id - textStepFirst;
        // A failed write does not stop the change: the new size is still applied below, and the
        // status adds that the preference could not be saved.
        const auto written = orvel::ui::setTextSizeIndex (step, true);
        textSizeChangeCount = orvel::ui::textSizePreference().changeCounter; // applied here, not again by the timer
        orvel::ui::applyTextSize (*this);
        auto text = orvel::ui::translate ("Text size") + ": " + juce::String (orvel::ui::textSizePreference().getPercentage()) + "%";
        if (! written)
            text << " / " << orvel::ui::translate ("Could not save the preference.");
        showTransientStatus (text, ! written);
        repaint();
        canvas.repaint();
        return;
    }

    // The language range ends where the catalogue does, which also keeps the index below within
    // the list.
    const auto localeCount = (int) orvel::ui::getTranslationCatalogue().locales.size();
    if (id == systemLanguageItem || (id >= languageFirst && id < languageFirst + localeCount))
    {
        const auto code = id == systemLanguageItem ? juce::String ("system")
                                                   : orvel::ui::getTranslationCatalogue().locales[(size_t) (id - languageFirst)].code;
        // The language is switched before the component tree is translated and the status shown,
        // so both use the new one. As with text size, a failed save is only reported.
        const auto written = orvel::ui::setInterfaceLanguage (code, true);
        orvel::ui::translateComponentTree (*this);
        showTransientStatus (written ? "Language changed" : "Language changed for this session. Could not save the preference.",
                             ! written);
        canvas.repaint();
        return;
    }

    if (id >= visualQualityFirst && id <= visualQualityLast)
    {
        orvelProcessor.setUiVisualQuality (id - visualQualityFirst);
        applyVisualQuality();
        // Id 22 gives index 2, "VISUAL FEEDBACK: FULL / 30 FPS".
        showTransientStatus (visualQualityStatus[id - visualQualityFirst], false);
        return;
    }
    if (id >= atmosphereFirst && id <= atmosphereLast)
    {
        // XOR flips just the chosen bit and leaves the others: with a mask of 5, id 31 gives 7,
        // and choosing it again gives 5.
        orvelProcessor.setVectorAtmosphere (orvelProcessor.getVectorAtmosphere() ^ (1 << (id - atmosphereFirst)));
        repaint();
        return;
    }
    if (id >= qualityFirst && id <= qualityLast)
    {
        // The extra - 1 turns the first entry into -1, "follow the preset". Id 42 becomes override
        // 1.
        orvelProcessor.setEngineQualityOverride (id - qualityFirst - 1);
        // Has to run before the message is built, because the override's name is read back from
        // the quality box on the routing page.
        refreshLiveStatus();
        const auto& shown = routingPageMembers.choices[RoutingPageMembers::qualityChoice].box;
        showTransientStatus (id == qualityFirst ? juce::String ("QUALITY: FOLLOW PRESET") : "QUALITY OVERRIDE: " + shown.getText(),
                             false);
        return;
    }
    if (id >= skinFirst && id < skinFirst + orvel::ui::getThemeDisplayNames().size())
    {
        orvelProcessor.setUiSkin (id - skinFirst);
        applyTheme (id - skinFirst);
        return;
    }

    switch (id)
    {
        // Undo and redo go through the buttons, so the handlers from setupPresetToolbar() also
        // sync the runtime state and refresh the status. triggerClick() posts the click, which
        // means it runs after this method has returned.
        case undoItem: undoButton.triggerClick(); break;
        case redoItem: redoButton.triggerClick(); break;
        case browserItem: showPresetBrowser (true); break;
        case saveItem:
            // Leftovers from managing an existing preset are cleared before the drawer opens.
            // Otherwise refreshPresetStatus() would keep tying DELETE to the preset managed last.
            saveDrawer.managedPresetId = {};
            saveDrawer.managingExisting = false;
            showPresetSaveDrawer (true);
            break;
        case matrixItem:
            // The synchronous notification lets the page change finish before the matrix view is
            // chosen. An asynchronous one would arrive after showModulationView().
            pageMenu.setSelectedId (modulationPageItem, juce::sendNotificationSync);
            showModulationView (modulationMatrixView);
            break;
        case compareItem: showCreativePresetDrawer (true); break;
        case updatesItem: updatesButton.triggerClick(); break;
        case automaticChecksItem:
        {
            // Toggles the service's present setting, not the tick drawn when the menu was opened.
            const auto on = ! orvel::ui::readUpdateStatus (*updateService).automaticChecks;
            orvel::ui::setCheckUpdatesAtStartup (*updateService, on);
            updatesPanel->refresh();
            // The setting is read back instead of relying on the requested value. Once checks are
            // off, a notice still on screen is hidden; switching them on leaves the notice as it
            // is.
            if (! orvel::ui::readUpdateStatus (*updateService).automaticChecks)
                updateNotice->setVisible (false);
            break;
        }
        case performanceItem: performanceButton.triggerClick(); break;
        case midiXYItem:
            // Controls are brought up to date before the panel is shown.
            midiXYPanel->refreshControls();
            togglePanel (midiXYPanel.get(), true);
            break;
        case panicItem: orvelProcessor.panic(); break;
        case clearFxItem: orvelProcessor.resetFxHoldControls(); break;
        case helpItem:
            // The drawers and panels are closed first, so that nothing closed here affects the
            // diagnostics panel afterwards. The panel is refreshed before it becomes visible and
            // then brought to the front with keyboard focus.
            showPresetBrowser (false);
            showPresetSaveDrawer (false);
            showCreativePresetDrawer (false);
            closePanels();
            diagnosticsPanel->refresh();
            diagnosticsPanel->setVisible (true);
            diagnosticsPanel->toFront (true);
            break;
        case exportItem: exportPortablePreset(); break;
        case importItem: importPortablePreset(); break;
        case fitItem: setFitToScreen (true); break;
        default: break;
    }
}

juce::PopupMenu OrvelAudioProcessorEditor::buildLogoMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addItem (breakItem, orvel::ui::translate ("Take a little break"));
    return menu;
}

void OrvelAudioProcessorEditor::showLogoMenu()
{
    // The deletion check dismisses an open menu when the editor goes away, and the SafePointer
    // covers the callback itself.
    buildLogoMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&logoButton).withDeletionCheck (*this),
                                   [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this)] (int id)
    {
        if (safe != nullptr)
            safe->handleLogoMenuResult (id);
    });
}

void OrvelAudioProcessorEditor::handleLogoMenuResult (int id)
{
    // Also covers 0, the result of a dismissed menu.
    if (id != breakItem)
        return;
    // The page is switched and the panels are closed before the dashboard is asked to open the
    // break. The dashboard pointer may be null, and then only the page and panels change.
    showPage (0);
    closePanels();
    if (dashboard != nullptr)
        dashboard->openVectorBreak();
}
