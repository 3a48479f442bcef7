// The Tools menu (OPTIONS) and the logo menu.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "services/UpdateService.h"
#include "ui/widgets/SidePanels.h"

namespace
{
enum ToolsItem
{
    updatesItem = 8,
    performanceItem = 80,
    helpItem = 83,
    automaticChecksItem = 84,
    midiXYItem = 750
};
} // namespace

// Only the side-panel entries of the menu so far; its other groups come with
// their own work.
void OrvelAudioProcessorEditor::showToolsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel); // its painter translates the items
    const auto status = orvel::ui::readUpdateStatus (*updateService);
    menu.addItem (updatesItem, "Updates / installer");
    menu.addItem (automaticChecksItem, "Check for updates at startup", updateService->isConfigured(), status.automaticChecks);
    menu.addItem (performanceItem, "Performance / Options");
    menu.addItem (midiXYItem, "MIDI XY");
    menu.addItem (helpItem, "Help / diagnostics");

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [safe = juce::Component::SafePointer<OrvelAudioProcessorEditor> (this)] (int id)
    {
        if (safe == nullptr)
            return;
        auto& e = *safe;
        switch (id)
        {
            case updatesItem: e.updatesButton.triggerClick(); break;
            case performanceItem: e.performanceButton.triggerClick(); break;
            case automaticChecksItem:
            {
                const auto on = ! orvel::ui::readUpdateStatus (*e.updateService).automaticChecks;
                orvel::ui::setCheckUpdatesAtStartup (*e.updateService, on);
                e.updatesPanel->refresh();
                if (! orvel::ui::readUpdateStatus (*e.updateService).automaticChecks)
                    e.updateNotice->setVisible (false);
                break;
            }
            case midiXYItem:
                e.midiXYPanel->refreshControls();
                e.togglePanel (e.midiXYPanel.get(), true);
                break;
            case helpItem:
                e.showPresetBrowser (false);
                e.showCreativePresetDrawer (false);
                e.saveDrawer.container.setVisible (false);
                for (auto* panel : { static_cast<juce::Component*> (e.performancePanel.get()),
                                     static_cast<juce::Component*> (e.updatesPanel.get()),
                                     static_cast<juce::Component*> (e.midiXYPanel.get()) })
                    panel->setVisible (false);
                e.diagnosticsPanel->refresh();
                e.diagnosticsPanel->setVisible (true);
                e.diagnosticsPanel->toFront (true);
                break;
            default: break;
        }
    });
}

void OrvelAudioProcessorEditor::showLogoMenu() {}
