// The home page's links: the page, view and control that answer each of its callbacks.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "ui/editor/EditorEnvironment.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "ui/widgets/SidePanels.h"

void OrvelAudioProcessorEditor::installHomeLinks()
{
    if (dashboard == nullptr)
        return;

    dashboard->onNavigate = [this] (int code)
    {
        if (code >= 10 && code <= 13)
        {
            if (wavetableBrowser != nullptr)
                wavetableBrowser->setTargetOscillator (code - 10);
            selectPageFromMenu (wavetablePage + 1);
        }
        else if (code == 1)
            selectPageFromMenu (synthPage + 1);
        else if (code == 2)
        {
            selectPageFromMenu (modulationPage + 1);
            showModulationView (2);
        }
        else if (code == 3)
            selectPageFromMenu (routingPage + 1);
        else if (code == 5)
            selectPageFromMenu (fxPage + 1);
        else
            selectPageFromMenu (homePage + 1);
    };

    dashboard->onOpenFxSlot = [this] (int slot)
    {
        selectFxSlot (slot);
        selectPageFromMenu (fxPage + 1);
    };

    dashboard->onOpenOscillator = [this] (int oscillator) { openOscillatorFromHome (oscillator); };

    // The tone view is set before the page shows, so it opens in that view;
    // focus comes after, so it lands on a control that is showing.
    dashboard->onOpenFilter = [this] (int filter)
    {
        setCharacterToneView (0);
        showPage (characterPage);
        auto& models = characterPageMembers.choices;
        orvel::ui::editorEnvironment().focus (models[filter == 0 ? 0 : 6].box);
    };

    dashboard->onOpenVectorMotion = [this]
    {
        showPage (routingPage);
        orvel::ui::editorEnvironment().focus (routingPageMembers.choices[8].box);
    };

    dashboard->onToggleMidiXY = [this]
    {
        if (midiXYPanel == nullptr)
            return;
        midiXYPanel->refreshControls();
        togglePanel (midiXYPanel.get(), true);
    };
}

// Goes through the page menu so that its change handler shows the page; a
// page already selected there sends nothing, so the drawers stay as they are.
void OrvelAudioProcessorEditor::selectPageFromMenu (int itemId)
{
    pageMenu.setSelectedId (itemId, juce::sendNotificationSync);
}

void OrvelAudioProcessorEditor::openOscillatorFromHome (int oscillator)
{
    setCharacterToneView (1);
    showPage (characterPage);
    if (oscillatorLabPanel == nullptr)
        return;

    const auto o = juce::jlimit (0, 3, oscillator);
    oscillatorLabPanel->getProperties().set ("focusedOscillator", o);
    // Selects the edit box's item quietly, rebinds the FM bank and focuses the engine box.
    oscillatorLabPanel->selectOscillator (o);
}
