// The HOME page's side panels: the granular cloud and Sub / Noise cards that
// take the DODUV ERE card's place, and the shared unison header.
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/home/HomePanels.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/DragInteraction.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>

namespace
{
// The cast guards the palette lookup: a panel under any look and feel other than OrvelLookAndFeel
// gets makeThemePalette (0) instead, so the paint methods have colours to work with before the
// app's own look and feel is in place.
OrvelPalette panelPalette (const juce::Component& panel)
{
    if (dynamic_cast<OrvelLookAndFeel*> (&panel.getLookAndFeel()) != nullptr)
        return orvel::ui::getPaletteFor (panel);
    return orvel::ui::makeThemePalette (0);
}

// Clamps sizes only; x and y pass through as given. The layouts below subtract fixed margins from
// the panel size, which goes negative on a small panel: at a width of 100, the wave box's a - 64
// is 31 - 64 = -33 and becomes 0.
void placeNonNegative (juce::Component& c, int x, int y, int w, int h)
{
    c.setBounds (x, y, std::max (0, w), std::max (0, h));
}

// Escape closes a side panel, but only when someone listens: otherwise the
// key belongs to whoever is next in line.
bool closeOnEscape (const juce::KeyPress& key, const std::function<void()>& onClose)
{
    // Returning false leaves the key unconsumed, so JUCE offers it to the parent component.
    if (key != juce::KeyPress::escapeKey || ! onClose)
        return false;
    onClose();
    return true;
}

// tabInset is the width kept free at the right of the header for the navigation buttons, so it has
// to change together with their x positions in the panel's resized().
void paintSideCard (juce::Graphics& g, const juce::Component& panel, int accentSlot, int tabInset,
                    const juce::String& title)
{
    const auto palette = panelPalette (panel);
    const int w = panel.getWidth(), h = panel.getHeight();
    // Leaves one pixel at the left, top and right, and four at the bottom: a height of 200 gives a
    // card from 1 to 196. The nested std::max calls keep the height from going below zero.
    const juce::Rectangle<float> card (1.0f, 1.0f, (float) std::max (w - 2, 0),
                                       (float) std::max (std::max (h - 2, 0) - 3, 0));
    const auto accent = palette.getColourSlot (accentSlot);
    orvel::ui::drawPanelCardFill (g, card, palette, accent, true, true);
    orvel::ui::drawSectionTab (g, card.withWidth ((float) std::max (w - 2 - tabInset, 0)), palette, accent, title, {},
                               true);
}

// The owner shows the button but does not own it. Both panels pass lambdas that capture their own
// this, so a button must not outlive its panel.
void setupNavigationButton (juce::Component& owner, juce::TextButton& button, const juce::String& id,
                            const juce::String& tooltip, std::function<void()> click)
{
    button.setComponentID (id);
    button.setTooltip (tooltip);
    orvel::ui::setButtonRole (button, 1);
    button.onClick = std::move (click);
    owner.addAndMakeVisible (button);
}

void setupCaption (juce::Component& owner, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    owner.addAndMakeVisible (label);
}

// A choice parameter's box; a parameter that is not a choice leaves the box
// empty and unbound.
std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> bindChoiceBox (juce::AudioProcessorValueTreeState& state,
                                                                       juce::ComboBox& box, const juce::String& id)
{
    // getParameter gives null for an unknown id and the cast passes null through, so a missing
    // parameter and one of another type end in the same empty result.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (id));
    if (choice == nullptr)
        return {};
    // Item ids start at 1 because a JUCE combo box reserves 0 for "nothing selected": choice 0
    // becomes item 1. The entries go in first so that the attachment meets a filled box. The
    // caller has to keep the returned attachment, since the binding lasts only as long as it does.
    box.addItemList (choice->choices, 1);
    return std::make_unique<orvel::ui::ParameterComboBoxAttachment> (state, id, box);
}
} // namespace

// Builds the four dials from one table, then the two header buttons. Sizes and positions are left
// to resized(), and both callbacks may still be unset at this point.
OrvelNebulaPanel::OrvelNebulaPanel (juce::AudioProcessorValueTreeState& state)
{
    setComponentID ("home.nebula.panel");
    setWantsKeyboardFocus (true);
    struct Row
    {
        // Serves as the parameter id and as the end of the component id: "nebulaSize" gives
        // "home.nebula.nebulaSize". Renaming it changes both.
        const char* id;
        const char* label;
        const char* unit;
        int accent;
        const char* help;
    };
    // Matched to dials by index, so the table needs at least one row per dial. The order also sets
    // the place in the grid: AMOUNT and SIZE on top, SPREAD and TRAVEL below.
    static constexpr Row rows[] = {
        { "nebulaAmount", "AMOUNT", "%", 0, "Dry / cloud blend. 0% bypasses grain processing; SUB stays independent." },
        { "nebulaSize", "SIZE", "ms", 0, "Grain duration: 15-250 ms. Short grains add texture; long grains form a cloud." },
        { "nebulaSpread", "SPREAD", "%", 1, "Pitch scatter up to +/-70 cents and stereo spread. 0% is mono at centre pan." },
        { "nebulaTravel", "TRAVEL", "%", 1,
          "Each grain explores nearby wavetable frames. Existing WT POS modulation stays active." },
    };
    for (size_t i = 0; i < dials.size(); ++i)
    {
        auto& dial = dials[i];
        dial.bind (state, rows[i].id, rows[i].label, rows[i].unit, rows[i].accent);
        dial.setComponentID ("home.nebula." + juce::String (rows[i].id));
        orvel::ui::setDialHelp (dial, rows[i].help);
        // The explicit resized() after the new cap lets the dial lay itself out with it now,
        // without waiting for a change of bounds.
        dial.maximumDiameter = 64;
        dial.resized();
        addAndMakeVisible (dial);
    }
    setupNavigationButton (*this, closeButton, "home.nebula.close", "Return to DODUV ERE", [this]
    {
        // Tested at click time through this, not copied at construction, so the callback can be
        // assigned or replaced later; while it is unset a click does nothing.
        if (onClose)
            onClose();
    });
    setupNavigationButton (*this, subNoiseButton, "home.nebula.subNoise", "Open SUB / NOISE controls in HOME", [this]
    {
        if (onOpenSubNoise)
            onOpenSubNoise();
    });
}

OrvelNebulaPanel::~OrvelNebulaPanel() = default;

void OrvelNebulaPanel::paint (juce::Graphics& g)
{
    // The inset of 184 ends the tab at w - 185, 13 pixels before the SUB / NOISE button, which
    // resized() puts at w - 172.
    paintSideCard (g, *this, 11, 184, "NEBULA CLOUD");
    const int w = getWidth(), h = getHeight();
    g.setColour (panelPalette (*this).getColourSlot (8));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, "OSC A-D / GRANULAR WAVETABLE", { 16, 37, w - 32, 16 },
                                  juce::Justification::centredLeft);
    orvel::ui::drawLocalisedLine (g, "0% BYPASS / ECO: FEWER GRAINS", { 16, h - 27, w - 32, 16 },
                                  juce::Justification::centredLeft);
}

void OrvelNebulaPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    placeNonNegative (closeButton, w - 66, 6, 52, 22);
    placeNonNegative (subNoiseButton, w - 172, 6, 98, 22);
    // A two by two grid of dials. The 28 is a 14 pixel margin on either side; the 82 is 56 pixels
    // for the header and caption plus 26 at the bottom. A 308 x 282 panel gives cells of 140 x
    // 100, with the last one at (154, 156). Integer division leaves an odd pixel at the right or
    // bottom.
    const int c = (w - 28) / 2, d = (h - 82) / 2;
    for (int i = 0; i < 4; ++i)
        placeNonNegative (dials[(size_t) i], 14 + (i % 2) * c, 56 + (i / 2) * d, c, d);
}

bool OrvelNebulaPanel::keyPressed (const juce::KeyPress& key)
{
    return closeOnEscape (key, onClose);
}

// Sets up the level dials and enable buttons in two loops that tell the noise half from the sub
// half by address, then the selectors one by one. The bindings are made here once; resized() only
// moves things and shortens one caption.
OrvelSubNoisePanel::OrvelSubNoisePanel (juce::AudioProcessorValueTreeState& state)
{
    setComponentID ("home.subNoise.panel");
    setOpaque (false);
    setWantsKeyboardFocus (true);

    for (auto* dial : { &subLevelDial, &noiseLevelDial })
    {
        const bool noise = dial == &noiseLevelDial;
        const juce::String id = noise ? "noiseGain" : "subGain";
        dial->bind (state, id, noise ? "NOISE LEVEL" : "SUB LEVEL", "dB", 2);
        // The id goes on the inner slider, which is also what configureLevelInteraction works on,
        // whereas the nebula panel names the dial itself.
        dial->getSlider().setComponentID ("home.subNoise." + id);
        orvel::ui::configureLevelInteraction (dial->getSlider(), id);
        dial->maximumDiameter = 78;
        dial->resized();
        addAndMakeVisible (*dial);
    }

    for (auto* button : { &subEnabledButton, &noiseEnabledButton })
    {
        const bool noise = button == &noiseEnabledButton;
        button->setComponentID (noise ? "home.subNoise.noiseEnabled" : "home.subNoise.subEnabled");
        // A JUCE TextButton does not toggle by default. The attachment made below writes the
        // toggle state to the parameter, so without this a click would not switch the source.
        button->setClickingTogglesState (true);
        orvel::ui::setButtonRole (*button, 1);
        button->setTooltip ("Enable or mute this source while preserving its level and sound settings.");
        addAndMakeVisible (*button);
        (noise ? noiseEnabledAttachment : subEnabledAttachment) =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                state, noise ? "noiseEnabled" : "subEnabled", *button);
    }

    setupNavigationButton (*this, closeButton, "home.subNoise.close", "Return to DODUV ERE", [this]
    {
        if (onClose)
            onClose();
    });
    setupNavigationButton (*this, nebulaButton, "home.subNoise.nebula", "Open NEBULA CLOUD controls in HOME", [this]
    {
        if (onOpenNebula)
            onOpenNebula();
    });

    setupCaption (*this, subWaveformLabel, "SUB WAVE");
    subWaveformBox.setComponentID ("home.subNoise.subWaveform");
    subWaveformBox.setTooltip ("SUB WAVE");
    addAndMakeVisible (subWaveformBox);
    // Stays null if the parameter is not a choice; the box is then still visible, but empty and
    // without effect on the state.
    subWaveformAttachment = bindChoiceBox (state, subWaveformBox, "subWaveform");

    setupCaption (*this, subOctaveLabel, "SUB OCTAVE");
    subOctaveBox.setComponentID ("home.subNoise.subOctave");
    subOctaveBox.setTooltip ("SUB OCTAVE");
    addAndMakeVisible (subOctaveBox);
    subOctaveAttachment = bindChoiceBox (state, subOctaveBox, "subOctave");

    setupCaption (*this, noiseLabel, "NOISE TEXTURE");
    noiseSelector.setComponentID ("home.subNoise.noiseType");
    noiseSelector.bind (state);
    addAndMakeVisible (noiseSelector);

    // One text for both route boxes, so their explanations cannot drift apart.
    const juce::String routeTip = "Route this source before the AMP envelope and global FX. Direct bypasses the voice "
                                  "filters only. Both may include a bypassed filter branch in Parallel.";
    setupCaption (*this, subRouteLabel, "SUB FILTER");
    subRouteBox.setComponentID ("home.subNoise.subFilterRoute");
    subRouteBox.setTooltip (routeTip);
    addAndMakeVisible (subRouteBox);
    subRouteAttachment = bindChoiceBox (state, subRouteBox, "subFilterRoute");

    setupCaption (*this, noiseRouteLabel, "NOISE FILTER");
    noiseRouteBox.setComponentID ("home.subNoise.noiseFilterRoute");
    noiseRouteBox.setTooltip (routeTip);
    addAndMakeVisible (noiseRouteBox);
    noiseRouteAttachment = bindChoiceBox (state, noiseRouteBox, "noiseFilterRoute");
}

OrvelSubNoisePanel::~OrvelSubNoisePanel() = default;

void OrvelSubNoisePanel::paint (juce::Graphics& g)
{
    // The inset of 169 ends the tab at w - 170, 20 pixels before the NEBULA button at w - 150.
    paintSideCard (g, *this, 12, 169, "SUB / NOISE");
}

void OrvelSubNoisePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Two column widths: a has a 10 pixel gap between the columns and serves the selectors, d has
    // none and serves the buttons and dials. Both keep 14 pixel side margins. At a width of 400, a
    // is 181 and d is 186.
    const int a = (w - 38) / 2, d = (w - 28) / 2;
    placeNonNegative (closeButton, w - 66, 6, 52, 22);
    placeNonNegative (nebulaButton, w - 150, 6, 76, 22);
    placeNonNegative (subWaveformLabel, 14, 40, a - 64, 16);
    placeNonNegative (subWaveformBox, 14, 59, a - 64, 25);
    // The full caption does not fit beside the wave box; the tooltip keeps it.
    subOctaveLabel.setText ("OCT", juce::dontSendNotification);
    // The octave box shares the left column with the wave box: at a = 181 the wave box ends at
    // 131, and this one runs from 135 to 195, the column's right edge.
    placeNonNegative (subOctaveLabel, a - 46, 40, 60, 16);
    placeNonNegative (subOctaveBox, a - 46, 59, 60, 25);
    placeNonNegative (noiseLabel, a + 24, 40, a, 16);
    placeNonNegative (noiseSelector, a + 24, 59, a, 25);
    placeNonNegative (subRouteLabel, 14, 87, a, 15);
    placeNonNegative (subRouteBox, 14, 104, a, 23);
    placeNonNegative (noiseRouteLabel, a + 24, 87, a, 15);
    placeNonNegative (noiseRouteBox, a + 24, 104, a, 23);
    placeNonNegative (subEnabledButton, 20, 130, d - 12, 22);
    placeNonNegative (noiseEnabledButton, d + 20, 130, d - 12, 22);
    // Leaves 5 pixels below the dials, which start at 154, and caps their height at 100: a height
    // of 240 gives 81, one of 300 gives 100. Below 159 the result is negative and placeNonNegative
    // makes it 0.
    const int e = std::min (h - 159, 100);
    placeNonNegative (subLevelDial, 14, 154, d, e);
    placeNonNegative (noiseLevelDial, d + 14, 154, d, e);
}

bool OrvelSubNoisePanel::keyPressed (const juce::KeyPress& key)
{
    return closeOnEscape (key, onClose);
}

// Ties the dials to parameters shared by all four oscillators. It adds no child and sets no
// bounds, so showing and placing the dials is a separate step. The voice count is a plain number
// and gets an empty unit.
void OrvelSharedUnisonPanel::bindControls (juce::AudioProcessorValueTreeState& state)
{
    unisonDial.bind (state, "unisonVoices", "VOICES", {}, 0);
    orvel::ui::setDialHelp (unisonDial, "Shared unison voice count for A-D. Voice allocation is structural; use Detune "
                                        "for smooth modulation.");
    detuneDial.bind (state, "detuneCents", "DETUNE", "ct", 0);
    orvel::ui::setDialHelp (detuneDial, "Shared unison detune for A-D. For independent oscillator tuning, use each "
                                        "oscillator's FINE control.");
}

void OrvelSharedUnisonPanel::paint (juce::Graphics& g)
{
    const auto palette = panelPalette (*this);
    const int w = getWidth(), h = getHeight();
    // The half pixel inset centres the one pixel outline on pixel middles: at a width of 200 the
    // edges lie at 0.5 and 199.5, so the stroke fills whole pixels and stays inside the component.
    const juce::Rectangle<float> box (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0));
    g.setGradientFill (juce::ColourGradient::vertical (palette.getColourSlot (3), 0.0f, palette.getColourSlot (2),
                                                       box.getBottom()));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (palette.getColourSlot (5).withAlpha (0.85f));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setColour (palette.getColourSlot (7));
    g.setFont (orvel::ui::makeFont (13.0f, juce::Font::bold));
    orvel::ui::drawLocalisedText (g, "UNISON", { 12, 9, 76, 16 }, juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (palette.getColourSlot (8));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, "OSC A-D", { 12, 27, 76, 14 }, juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (palette.getColourSlot (5).withAlpha (0.65f));
    // The divider stands 6 pixels right of the text column, which ends at 12 + 76 = 88. Moving
    // either means moving both.
    g.drawLine (94.0f, 11.0f, 94.0f, (float) h - 11.0f, 1.0f);
}
