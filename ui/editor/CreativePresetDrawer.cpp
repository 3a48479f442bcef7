// The Compare A/B and Controlled Random drawer ("drawer.compare").
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

namespace
{
// Leading digits as a 64-bit number, then held to 1 .. 2^32 - 1.
uint32_t seedFromText (const juce::String& text)
{
    // The field admits ten digits, so 9999999999 still fits in 64 bits here and is held to
    // 4294967295 below; cast straight to 32 bits it would wrap to 1410065407.
    const auto value = text.trim().getLargeIntValue();
    // Text without leading digits parses as 0, so an empty field gives seed 1, just as a typed 0
    // does.
    if (value <= 0)
        return 1;
    return value > (juce::int64) 4294967295LL ? 4294967295u : (uint32_t) value;
}
} // namespace

// Called from setupChrome. The presets' state stays in the preset manager: the buttons act on it
// and then have refreshCompareStatus read it back, so the drawer keeps no copy of which slots are
// filled.
void OrvelAudioProcessorEditor::setupCreativePresetDrawer()
{
    auto& d = creativeDrawer;
    d.container.setComponentID ("drawer.compare");
    d.captureA.setComponentID ("compare.captureA");
    d.captureB.setComponentID ("compare.captureB");
    d.restoreA.setComponentID ("compare.restoreA");
    d.restoreB.setComponentID ("compare.restoreB");
    d.swap.setComponentID ("compare.swap");
    d.close.setComponentID ("compare.close");

    // Added before its siblings, the background lies behind them, and it lets clicks through to
    // the container.
    d.background.setInterceptsMouseClicks (false, false);
    d.container.addAndMakeVisible (d.background);
    d.status.setJustificationType (juce::Justification::centredLeft);
    d.status.setMinimumHorizontalScale (0.72f);
    // Composed from translated words each time it changes.
    d.status.getProperties().set (orvel::ui::properties::literalText, true);
    for (auto* label : { &d.title, &d.status, &d.seedCaption, &d.amountCaption, &d.locksCaption })
        d.container.addAndMakeVisible (label);

    // Ten digits are just enough for 4294967295 but also admit larger numbers, which seedFromText
    // holds to the limit.
    d.seed.setInputRestrictions (10, "0123456789");
    d.seed.setText ("1337", juce::dontSendNotification);
    d.seed.setTooltip ("Deterministic 32-bit seed. The same sound, locks, amount and seed reproduce the same result.");
    d.container.addAndMakeVisible (d.seed);

    d.amount.setSliderStyle (juce::Slider::LinearHorizontal);
    d.amount.setRange (0.0, 100.0, 1.0);
    d.amount.setValue (25.0, juce::dontSendNotification);
    d.amount.setTextBoxStyle (juce::Slider::TextBoxRight, false, 54, 24);
    d.amount.setTextValueSuffix (" %");
    d.amount.setTooltip ("Randomize blends toward a seeded target. Mutate changes a seeded subset by a bounded amount.");
    d.container.addAndMakeVisible (d.amount);

    for (auto* button : { &d.captureA, &d.restoreA, &d.captureB, &d.restoreB, &d.swap, &d.newSeed, &d.randomize,
                          &d.mutate, &d.close })
    {
        d.container.addAndMakeVisible (button);
        orvel::ui::setButtonRole (*button, 1);
    }
    d.title.setFont (orvel::ui::makeFont (15.0f, juce::Font::bold));
    // Must follow the loop above, which gives role 1 to each button, mutate included.
    orvel::ui::setButtonRole (d.mutate, 2);

    // The order is a contract: runControlledVariation passes the toggles on by index, so text i
    // has to name the section that the preset manager locks for index i. The loop runs to
    // locks.size(), which must not exceed these six texts.
    static constexpr const char* lockTexts[] { "LOCK OSC", "LOCK FILTER", "LOCK MOD", "LOCK FX", "LOCK PERF", "LOCK VOICE" };
    for (size_t i = 0; i < d.locks.size(); ++i)
    {
        d.locks[i].setButtonText (lockTexts[i]);
        d.locks[i].setTooltip ("Locked sections are never changed by Randomize or Mutate.");
        d.container.addAndMakeVisible (d.locks[i]);
    }

    d.captureA.setTooltip ("Capture the current sound into runtime Compare slot A.");
    d.restoreA.setTooltip ("Restore Compare A without loading another preset.");
    d.captureB.setTooltip ("Capture the current sound into runtime Compare slot B.");
    d.restoreB.setTooltip ("Restore Compare B without loading another preset.");
    d.swap.setTooltip ("Swap the stored A and B snapshots. The current sound is unchanged.");
    d.randomize.setTooltip ("Seeded sound variation, including wavetable banks, oscillator waves, warp and noise textures. "
                            "Section locks preserve their complete sound; MIDI, routing and quality stay intact.");
    d.mutate.setTooltip ("Seeded subtle variation. At low Amount it changes fewer controls by smaller offsets.");

    // Slot 0 is A and slot 1 is B throughout. The status is refreshed after the capture because
    // that is what enables the slot's Restore button.
    const auto capture = [this] (int slot)
    {
        orvelProcessor.presetManager->captureCompareSnapshot (slot, true);
        refreshCompareStatus();
        refreshPresetStatus (false);
    };
    const auto restore = [this] (int slot)
    {
        // A failed restore leaves the display as it was; only a successful one refreshes the
        // status and repaints the whole editor.
        if (! orvelProcessor.presetManager->restoreCompareSnapshot (slot))
            return;
        refreshCompareStatus();
        refreshPresetStatus (false);
        repaint();
    };
    // The handlers hold copies of the two lambdas, since the locals are gone by the time a button
    // is clicked; capturing them by reference would dangle.
    d.captureA.onClick = [capture] { capture (0); };
    d.captureB.onClick = [capture] { capture (1); };
    d.restoreA.onClick = [restore] { restore (0); };
    d.restoreB.onClick = [restore] { restore (1); };
    d.swap.onClick = [this]
    {
        orvelProcessor.presetManager->swapCompareSnapshots();
        refreshCompareStatus();
        refreshPresetStatus (false);
    };
    d.newSeed.onClick = [this]
    {
        // nextInt covers the full signed range and the cast maps it onto 0 to 4294967295, so -1
        // becomes 4294967295.
        auto value = (uint32_t) juce::Random::getSystemRandom().nextInt();
        // seedFromText would turn 0 into 1 anyway; replacing it here keeps the number on display
        // equal to the seed in use.
        if (value == 0)
            value = 1;
        creativeDrawer.seed.setText (juce::String (value), juce::dontSendNotification);
    };
    d.randomize.onClick = [this] { runControlledVariation (true); };
    d.mutate.onClick = [this] { runControlledVariation (false); };
    d.close.onClick = [this] { showCreativePresetDrawer (false); };

    addChildComponent (d.container);
    refreshCompareStatus();
}

// Opening closes the save and browser drawers, so the three do not overlap. Hiding touches only
// this drawer and the Compare button's toggle.
void OrvelAudioProcessorEditor::showCreativePresetDrawer (bool show)
{
    auto& d = creativeDrawer;
    // No notification, because the button's own click handler calls this method and would be
    // entered again.
    compareButton.setToggleState (show, juce::dontSendNotification);
    if (! show)
    {
        d.container.setVisible (false);
        return;
    }

    saveDrawer.container.setVisible (false);
    // Hiding the save drawer also drops the preset it was managing, so that state does not outlive
    // the visible drawer.
    saveDrawer.managedPresetId = {};
    saveDrawer.managingExisting = false;
    browserDrawer.container.setVisible (false);
    // Has to come before the focus choice below, which reads whether Restore A is enabled. The
    // container must be visible by then too, as a hidden component cannot take keyboard focus.
    refreshCompareStatus();
    d.container.setVisible (true);
    d.container.toFront (false);
    (d.restoreA.isEnabled() ? d.restoreA : d.captureA).grabKeyboardFocus();
}

// Derives the label, the button states and the tooltip from the manager's two slots. With only A
// captured, Restore A and Swap are enabled and Restore B is disabled.
void OrvelAudioProcessorEditor::refreshCompareStatus()
{
    auto& d = creativeDrawer;
    const auto& manager = *orvelProcessor.presetManager;
    const bool a = manager.hasCompareSnapshot (0);
    const bool b = manager.hasCompareSnapshot (1);
    const auto t = [] (const char* text) { return orvel::ui::translate (text); };

    d.status.setText (t ("COMPARE") + "  |  A: " + t (a ? "CAPTURED" : "EMPTY") + "  |  B: " + t (b ? "CAPTURED" : "EMPTY")
                          + "  |  " + t ("snapshots are runtime-only"),
                      juce::dontSendNotification);
    d.restoreA.setEnabled (a);
    d.restoreB.setEnabled (b);
    d.swap.setEnabled (a || b);
    compareButton.setTooltip (juce::String ("Compare captured sounds. A: ") + (a ? "captured" : "empty") + ", B: "
                              + (b ? "captured" : "empty") + ". Open Capture / Restore controls.");
}

// Leaves the sound before the variation in A and the result in B, so both can be compared at once.
void OrvelAudioProcessorEditor::runControlledVariation (bool randomize)
{
    auto& d = creativeDrawer;
    auto& manager = *orvelProcessor.presetManager;
    // Must precede the variation, or the starting sound would be lost. A filled A is kept: after
    // three variations in a row it still holds the sound from before the first, unless the user
    // captures again.
    if (! manager.hasCompareSnapshot (0))
        manager.captureCompareSnapshot (0, true);

    std::array<bool, 6> locks {};
    for (size_t i = 0; i < locks.size(); ++i)
        locks[i] = d.locks[i].getToggleState();

    // The amount goes over as a percentage, 25.0 for 25 %, not as a fraction.
    const auto changes = manager.applyControlledVariation (seedFromText (d.seed.getText()), (float) d.amount.getValue(),
                                                           randomize, locks);
    // Nothing changed, so B keeps its content. The status still needs a refresh because A may just
    // have been captured above.
    if (changes <= 0)
    {
        refreshCompareStatus();
        return;
    }

    manager.captureCompareSnapshot (1, false);
    refreshCompareStatus();
    refreshPresetStatus (false);
    repaint();
}

// Fixed coordinates inside the container; the right margin line is x = 916, reached by the status
// (24 + 892) and by Close (786 + 130).
void OrvelAudioProcessorEditor::layoutCreativePresetDrawer()
{
    auto& d = creativeDrawer;
    d.title.setBounds (24, 16, 680, 28);
    d.status.setBounds (24, 52, 892, 24);
    const std::array<juce::TextButton*, 5> row { &d.captureA, &d.restoreA, &d.captureB, &d.restoreB, &d.swap };
    // At a width of 128 each Capture sits 8 pixels from its Restore (24 + 128 = 152, next at 160),
    // with wider gaps of 18 and 20 setting off the pairs and Swap.
    const int rowX[] { 24, 160, 306, 442, 590 };
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->setBounds (rowX[i], 92, 128, 34);
    d.seedCaption.setBounds (24, 156, 120, 17);
    d.seed.setBounds (24, 176, 170, 32);
    d.newSeed.setBounds (204, 176, 112, 32);
    d.amountCaption.setBounds (350, 156, 170, 17);
    d.amount.setBounds (350, 174, 330, 36);
    d.locksCaption.setBounds (24, 238, 180, 17);
    // Each x is the previous x plus its width plus 8, as in 423 + 115 + 8 = 546, so changing one
    // width moves every later entry.
    const int lockX[] { 24, 157, 290, 423, 546, 684 };
    const int lockW[] { 125, 125, 125, 115, 130, 130 };
    for (size_t i = 0; i < d.locks.size(); ++i)
        d.locks[i].setBounds (lockX[i], 262, lockW[i], 30);
    d.randomize.setBounds (24, 326, 190, 40);
    d.mutate.setBounds (224, 326, 190, 40);
    d.close.setBounds (786, 414, 130, 36);
}
