// The PERFORMANCE / OPTIONS side panel.
#include "ui/widgets/SidePanels.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"

namespace
{
constexpr const char* captionTexts[] { "POLYPHONY", "LIMIT POLICY", "LIVE QUALITY", "OFFLINE EXPORT" };
// Entry i belongs to item id i + 1 of the second box, and -1 stands for using the preset's limit.
// The change handler and refreshStats both rely on this pairing, so new entries also need the loop
// limits and the clamp to 6 adjusted.
constexpr int overrideVoices[] { -1, 4, 8, 16, 32, 64 };

// One checkbox. The property string serves as the end of the component id, as the flag passed to
// setLockFlag and as the name read back by getStateFlag, so the three stay in step.
struct ToggleRow
{
    const char* text;
    const char* property;
    const char* tooltip;
};

// Indexed in parallel with the toggles, so there must be at least as many rows as toggles. The
// order here also decides the grid position, left to right and then down.
constexpr ToggleRow toggleRows[] {
    { "Lock Master Volume", "lockMaster", "" },
    { "Lock preset Quality", "lockQuality", "" },
    { "Lock preset Polyphony", "lockPolyphony", "" },
    { "Lock MIDI / MPE settings", "lockMidi", "" },
    { "Lock entire FX rack", "lockFx",
      "Keeps rack controls, legacy effects, order and routing across sound loads and A/B. Does not freeze modulation routes." },
    { "Preserve previous FX tails", "preserveFxTails",
      "The previous rack receives silence and decays for up to 30 seconds. A new preset replaces the older spillover. Temporarily uses an extra rack's DSP." },
};
} // namespace

// Builds the controls and connects them to the processor. The choice and checkbox handlers write
// to the processor first and then call refreshStats, so the panel shows what the processor reports
// instead of assuming that the request was taken as given.
OrvelPerformanceOptionsPanel::OrvelPerformanceOptionsPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    setComponentID ("options.performance");

    title.setText ("PERFORMANCE / OPTIONS", juce::dontSendNotification);
    title.setFont (orvel::ui::makeDefaultSansFont (18.0f, juce::Font::plain));
    // The statistics line is translated from its template when it is written.
    statistics.getProperties().set (orvel::ui::properties::literalText, true);
    hint.setText ("DSP = processing time / audio block budget. LATE counts over-budget callbacks, not driver dropouts.",
                  juce::dontSendNotification);
    hint.setFont (orvel::ui::makeDefaultSansFont (12.0f, juce::Font::plain));
    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setText (captionTexts[i], juce::dontSendNotification);

    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i].setComponentID ("options.choice" + juce::String ((int) i));

    for (const auto voices : { 4, 8, 16, 32, 64 })
        boxes[0].addItem (juce::String (voices), voices);
    boxes[0].setTooltip ("Edits the sound's limit in Use preset mode, or the global limit when Force is enabled. Older sounds default to 16.");
    boxes[0].onChange = [this]
    {
        processor.setPolyphony (boxes[0].getSelectedId());
        refreshStats();
    };

    boxes[1].addItem ("Use preset limit", 1);
    for (int i = 1; i < 6; ++i)
        boxes[1].addItem (orvel::ui::translateWithArguments ("Force %1 voices", { juce::String (overrideVoices[i]) }), i + 1);
    boxes[1].onChange = [this]
    {
        // Id 3 reads entry 2 and forces 8 voices. With nothing selected the id is 0, which the
        // clamp turns into 1, meaning the preset's limit.
        processor.setPolyphonyOverride (overrideVoices[juce::jlimit (1, 6, boxes[1].getSelectedId()) - 1]);
        refreshStats();
    };

    boxes[2].addItem ("Use preset quality", 1);
    boxes[3].addItem ("Same as live quality", 1);
    // The two quality boxes share ids 2 to 4 and differ only in what id 1 means, so the same
    // offset of 2 converts both.
    for (auto* box : { &boxes[2], &boxes[3] })
    {
        box->addItem ("Force ECO 1x", 2);
        box->addItem ("Force NORMAL 2x", 3);
        box->addItem ("Force HIGH 4x", 4);
    }
    boxes[2].onChange = [this]
    {
        // Id 1 becomes -1, no override; ids 2, 3 and 4 become 0, 1 and 2. refreshStats adds the 2
        // back.
        processor.setEngineQualityOverride (boxes[2].getSelectedId() - 2);
        refreshStats();
    };
    boxes[3].setTooltip ("Applied only when the host reports offline/non-realtime rendering. Realtime exports retain live quality.");
    boxes[3].onChange = [this]
    {
        processor.setRenderQualityOverride (boxes[3].getSelectedId() - 2);
        refreshStats();
    };

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        auto& toggle = toggles[i];
        const auto& row = toggleRows[i];
        toggle.setButtonText (row.text);
        toggle.setComponentID (juce::String ("options.") + row.property);
        toggle.setTooltip (row.tooltip);
        // The reference is to the element in toggles, not to a loop copy, so it remains valid
        // after the constructor; the property name is copied into the handler.
        toggle.onClick = [this, &toggle, property = juce::String (row.property)]
        {
            processor.setLockFlag (property, toggle.getToggleState());
            refreshStats();
        };
    }

    closeButton.setButtonText ("CLOSE");
    // Closing only hides the panel; the settings were already applied as each control changed.
    closeButton.onClick = [this] { setVisible (false); };
    resetMetersButton.setButtonText ("RESET METERS");
    // The audio thread zeroes the figures at its next block.
    resetMetersButton.onClick = [this] { processor.performanceStats.resetRequested = true; };
    panicButton.setButtonText ("PANIC");
    panicButton.setComponentID ("options.panic");
    panicButton.onClick = [this] { processor.panic(); };
    clearFxButton.setButtonText ("CLEAR FX");
    clearFxButton.setComponentID ("options.clearFx");
    clearFxButton.onClick = [this] { processor.resetFxHoldControls(); };

    for (auto* child : std::initializer_list<juce::Component*> { &title, &statistics, &hint })
        addAndMakeVisible (child);
    for (auto& caption : captions)
        addAndMakeVisible (caption);
    for (auto& box : boxes)
        addAndMakeVisible (box);
    for (auto& toggle : toggles)
        addAndMakeVisible (toggle);
    for (auto* button : { &closeButton, &resetMetersButton, &panicButton, &clearFxButton })
        addAndMakeVisible (button);

    // Fills in the selections and checkboxes from the processor, so the panel does not start with
    // blank boxes.
    refreshStats();
}

OrvelPerformanceOptionsPanel::~OrvelPerformanceOptionsPanel() = default;

// Rewrites the statistics line and sets every box and checkbox from the processor. All updates are
// made without notification; otherwise setting a box would run its change handler, which calls
// this method again.
void OrvelPerformanceOptionsPanel::refreshStats()
{
    auto& stats = processor.performanceStats;
    const auto polyphony = processor.getEffectivePolyphony();
    // The figures are loaded one after another, so a line may combine values from neighbouring
    // audio blocks. That is harmless for a display, but they should not be treated as one
    // consistent set.
    const auto text = orvel::ui::translateWithArguments (
        "DSP %1%    PEAK %2%    VOICES %3 / %4    LATE %5",
        { juce::String (stats.smoothedLoadPercent.load(), 1), juce::String (stats.peakLoadPercent.load(), 1),
          juce::String (stats.activeVoices.load()), juce::String (polyphony), juce::String (stats.overloadCount.load()) });
    statistics.setText (text, juce::dontSendNotification);

    // Shows the effective limit, which may come from the override. A count other than the five
    // listed matches no item and leaves the box without a selection.
    boxes[0].setSelectedId (polyphony, juce::dontSendNotification);
    // Starts from the preset item, so an override that is not in the table shows as "Use preset
    // limit". An override of 16 is entry 3 and selects id 4.
    int limitId = 1;
    for (int i = 1; i < 6; ++i)
        if (processor.polyphonyOverride.load() == overrideVoices[i])
            limitId = i + 1;
    boxes[1].setSelectedId (limitId, juce::dontSendNotification);
    boxes[2].setSelectedId (processor.getEngineQualityOverride() + 2, juce::dontSendNotification);
    boxes[3].setSelectedId (processor.renderQualityOverride.load() + 2, juce::dontSendNotification);

    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i].setToggleState (processor.getStateFlag (toggleRows[i].property), juce::dontSendNotification);
}

void OrvelPerformanceOptionsPanel::resized()
{
    const auto W = getWidth();
    // The 52 pixels are two side margins of 22 and a gap of 8. At a width of 560 each column is
    // 254 wide: the left runs from 22 to 276, the right from 284 to 538.
    const auto c = (W - 52) / 2;
    const auto column = [c] (size_t i) { return i % 2 == 0 ? 22 : c + 30; };

    title.setBounds (22, 15, 500, 28);
    closeButton.setBounds (W - 78, 16, 58, 26);
    // Widths are held at 0 or more, because a panel not yet given its size would otherwise yield
    // negative ones.
    statistics.setBounds (22, 54, juce::jmax (0, W - 44), 26);
    hint.setBounds (22, 82, juce::jmax (0, W - 44), 34);
    for (size_t i = 0; i < 4; ++i)
    {
        // Even indices go left and odd ones right, with i / 2 as the row. Captions therefore sit
        // at 124 and 188, with their boxes 24 pixels lower.
        captions[i].setBounds (column (i), 124 + 64 * (int) (i / 2), juce::jmax (0, c), 20);
        boxes[i].setBounds (column (i), 148 + 64 * (int) (i / 2), juce::jmax (0, c), 29);
    }
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i].setBounds (column (i), 264 + 34 * (int) (i / 2), juce::jmax (0, c), 29);
    resetMetersButton.setBounds (22, 382, 150, 30);
    clearFxButton.setBounds (182, 382, 150, 30);
    panicButton.setBounds (W - 172, 382, 150, 30);
}

void OrvelPerformanceOptionsPanel::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    // The colours come from this look and feel's palette, so under any other one nothing is drawn.
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& p = orvelLookAndFeel->getPalette();
    g.setColour (p.panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (p.accent);
    // The outline is inset by 1 pixel because half of its 1.5 pixel stroke falls outside the
    // rectangle and would be clipped at the edge.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2), 8.0f, 1.5f);
}
