// The two filter cards: their model part, offered responses and painting.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/SceneQueries.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cmath>

namespace orvel::ui
{
// Response numbers are the response box's item ids minus one, so LP is 0, Bypass 3 and Comb - 8.
// The same test greys out items in refreshFilterControls and vets a choice in
// onFilterResponseChosen, which keeps the list and the accepted values in step.
bool isFilterResponseOffered (const FilterResponseInputs& m, int response) noexcept
{
    if (response == 3)
        return true; // Bypass, for every model
    // Legacy filters know just the first three responses besides Bypass. This must come before the
    // switch, which would otherwise judge them by the newer models' lists.
    if (m.legacy)
        return response >= 0 && response <= 2;
    // These model numbers are not menu positions: Formant is the fourth menu entry, yet it is
    // model 5 here and offers response 6 (Vowel) alone. A new model needs its own case, since the
    // default leaves it with nothing but Bypass.
    switch (m.model)
    {
        case 0: return response == 0 || response == 1 || response == 2 || response == 4 || response == 5;
        case 1: return response == 0;
        case 2:
        case 4: return response == 0 || response == 1 || response == 2 || response == 4;
        case 3: return response == 7 || response == 8;
        case 5: return response == 6;
        default: return false;
    }
}
} // namespace orvel::ui

namespace
{
// The first filter's older parameters carry no number: filterCutoffHz sits beside filter2CutoffHz.
// Later ones, such as filter1StereoEnabled and filter2StereoEnabled, number both filters, so
// callers combine this prefix with a separate "filter" + n form. Mixing up the two schemes yields
// an ID for a different or non-existent parameter.
juce::String filterPrefix (int k)
{
    return k == 0 ? "filter" : "filter2";
}
} // namespace

// Gathers the old model and mode together with the V2 model, response and slope, and lets
// makeFilterResponseInputs settle which apply. Painting, refreshing and both box handlers read the
// filter through here, so they agree on whether it is legacy. k is 0 or 1.
orvel::ui::FilterResponseInputs OrvelDashboard::getFilterResponseInputs (int k) const
{
    const auto n = juce::String (k + 1);
    return orvel::ui::makeFilterResponseInputs ((int) getParameterValue ("filter" + n + "Model", 0.0f),
                                                (int) getParameterValue (k == 0 ? "filterMode" : "filter2Mode", 0.0f),
                                                (int) getParameterValue ("filter" + n + "ModelV2", 0.0f),
                                                (int) getParameterValue ("filter" + n + "ResponseV2", 0.0f),
                                                getParameterValue ("filter" + n + "SlopeV2", 1.0f) >= 0.5f);
}

// Draws the card from back to front: frame, cached plot backdrop, one or two response curves, then
// the labels. The numbers behind the curves come from getFilterCurve, which filterPictureKey also
// uses, so the picture and its key rest on the same values.
void OrvelDashboard::paintFilterSection (juce::Graphics& g, int k)
{
    const auto card = layout.filters[(size_t) (k & 1)];
    if (card.isEmpty())
        return;
    const auto n = juce::String (k + 1);
    const auto accent = palette.getColourSlot (k == 0 ? 10 : 11);
    const auto second = palette.getColourSlot (k == 0 ? 11 : 12);
    paintSectionFrame (g, card, "FILTER " + n, accent, true);

    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    // The plot takes two thirds of the card's width less margins, and the height left after 72
    // pixels above it and 96 below. A card of 400 by 300 gives (800 - 80) / 3 = 240 by 300 - 168 =
    // 132.
    const int px = x + 16, py = y + 72, pw = (2 * w - 80) / 3, ph = h - 168;
    // A card too small for a plot still keeps the frame painted above; everything below needs a
    // positive width and height.
    if (pw <= 0 || ph <= 0)
        return;
    const juce::Rectangle<float> plot ((float) px, (float) py, (float) pw, (float) ph);
    // Curves are inset by 6 pixels at the sides and 8 at top and bottom, so a curve point at 0 or
    // 1 does not lie on the plot's edge.
    const float cx = (float) px + 6.0f, cy = (float) py + 8.0f;
    const float cw = (float) std::max (pw - 12, 0), ch = (float) std::max (ph - 16, 0);
    // The plot's fill, glow, grid and 0 dB line are the same every tick: a layer.
    orvel::ui::LayerKey backdropKey;
    // The key has to hold every value the painting lambda reads. The inset coordinates follow from
    // px, py, pw and ph and need no entry, but a further colour or size used in the lambda must be
    // added here, or a stale layer would be shown.
    backdropKey.add (px).add (py).add (pw).add (ph).add (accent);
    backdropKey.add (palette.getColourSlot (4)).add (palette.getColourSlot (19)).add (palette.getColourSlot (9));
    plotBackdropLayers.draw (g, plot.expanded (1.0f), backdropKey, [&] (juce::Graphics& t)
    {
        t.setColour (palette.getColourSlot (4));
        t.fillRoundedRectangle (plot, 5.0f);
        t.setGradientFill (juce::ColourGradient (accent.withAlpha (0.14f), (float) px + 0.35f * (float) pw,
                                                 (float) py + 0.25f * (float) ph, juce::Colours::transparentBlack,
                                                 (float) (px + pw), (float) (py + ph), true));
        t.fillRoundedRectangle (plot, 5.0f);
        orvel::ui::drawGridLines (t, plot, palette.getColourSlot (19).withAlpha (0.82f), 10, 5);
        t.setColour (palette.getColourSlot (9).withAlpha (0.35f));
        t.drawLine (cx, cy + 0.4f * ch, cx + cw, cy + 0.4f * ch, 0.7f);
    }, plot.reduced (6.0f));

    const auto curveInputs = getFilterCurve (k);
    const bool paused = curveInputs.paused;
    const bool liveVoices = curveInputs.liveVoices;
    const auto& settings = curveInputs.settings;
    const double cl = curveInputs.left, cr = curveInputs.right;

    // An exact comparison is enough, because getFilterCurve gives both sides the very same number
    // when there is no spread. Two sides clamped to the same limit also draw as one curve.
    const bool two = cl != cr;
    for (int side = 0; side < (two ? 2 : 1); ++side)
    {
        auto curveSettings = settings;
        // getFilterCurve leaves the cutoff in its settings unset and returns left and right
        // separately, so each pass fills it into its own copy.
        curveSettings.cutoff = side == 0 ? cl : cr;
        const auto curve = orvel::ui::computeFilterResponseCurve (curveSettings);
        juce::Path path;
        for (int i = 0; i < orvel::ui::FilterResponseCurve::pointCount; ++i)
        {
            const auto& p = curve.points[(size_t) i];
            // Curve points run from 0 to 1 on both axes, with y growing downwards as on screen: y
            // = 0.4 falls on the 0 dB line of the backdrop.
            const juce::Point<float> at (cx + cw * p.x, cy + ch * p.y);
            if (i == 0)
                path.startNewSubPath (at);
            else
                path.lineTo (at);
        }
        const auto colour = side == 0 ? accent : second;
        // The saved state ends with each pass, so the clip to the plot does not cut off the labels
        // drawn beneath it afterwards.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot.getSmallestIntegerContainer());
        // The fill works on a copy closed through the plot's bottom corners. The glow strokes the
        // open path; stroking the closed one would also outline the sides and the floor.
        auto fill = path;
        fill.lineTo ((float) (px + pw), (float) (py + ph));
        fill.lineTo ((float) px, (float) (py + ph));
        fill.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.1f), 0.0f, (float) py, colour.withAlpha (0.0f), 0.0f,
                                                 (float) (py + ph), false));
        g.fillPath (fill);
        orvel::ui::strokeWideGlowPath (g, path, colour, 1.5f);
    }

    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    g.setColour (palette.getColourSlot (9));
    orvel::ui::drawLocalisedText (g, "20 Hz", { px, py + ph + 2, 40, 12 }, juce::Justification::centredLeft, 1, 0.72f);
    // Paused wins over live, since liveVoices can be true while the frozen values are on show.
    orvel::ui::drawLocalisedText (g, paused ? "PAUSED" : (liveVoices ? "LIVE SCHEMATIC" : "SCHEMATIC"),
                                  { px + 41, py + ph + 2, pw - 87, 12 }, juce::Justification::centred, 1, 0.72f);
    orvel::ui::drawLocalisedText (g, "20 kHz", { px + pw - 45, py + ph + 2, 45, 12 }, juce::Justification::centredRight,
                                  1, 0.72f);
    g.setColour (accent);
    orvel::ui::drawLocalisedText (g, two ? "L" : "L = R", { px + 8, py + 3, 42, 13 }, juce::Justification::centredLeft,
                                  1, 0.72f);
    if (two)
    {
        g.setColour (second);
        orvel::ui::drawLocalisedText (g, "R", { px + 30, py + 3, 20, 13 }, juce::Justification::centredLeft, 1, 0.72f);
    }
}

namespace
{
constexpr const char* legacyModelNames[] = { "Clean SVF", "Ladder 24", "OTA 12", "Comb" };
// Needed because the parameter's order differs from the menu's: Bypass is item 4 but code 9, which
// moves Notch (item 5) to code 4 and Comb - (item 9) to code 8. Entry 0 merely fills the index, as
// item ids start at 1.
constexpr int responseCodeById[] = { 0, 1, 2, 3, 9, 4, 5, 6, 7, 8 }; // item id 1..9 -> ResponseV2
} // namespace

// Wires both cards in one pass and ends with refreshFilterControls, which supplies the selections,
// enabled states and help texts that depend on the current model. The lambdas capture f, n and
// prefix by value because they run long after the loop's locals are gone.
void OrvelDashboard::setupFilterCards()
{
    for (int f = 0; f < 2; ++f)
    {
        const auto n = juce::String (f + 1);
        const auto prefix = filterPrefix (f);
        const auto indexed = "filter" + n;

        auto& details = filterDetailsButtons[(size_t) f];
        details.setComponentID ("home.filter" + n + ".details");
        details.setButtonText ("CHARACTER");
        details.setTitle ("Filter " + n + " character");
        orvel::ui::setButtonRole (details, 1);
        details.setTooltip ("Open Filter " + n + " model, response, slope, drive and vowel controls on CHARACTER.");
        details.onClick = [this, f]
        {
            // Tested at the click rather than at setup, so the callback may be assigned after this
            // method has run.
            if (onOpenFilter)
                onOpenFilter (f);
        };
        details.setVisible (true);

        auto& graph = filterGraphs[(size_t) f];
        graph.setComponentID ("home.filter" + n + ".preview");
        graph.getPauseButton().setComponentID ("home.filter" + n + ".pause");
        graph.parameterState = &processor.parameterState;
        graph.cutoffParameter = processor.parameterState.getParameter (prefix + "CutoffHz");
        graph.resonanceParameter = processor.parameterState.getParameter (prefix + "Resonance");
        graph.setTitle (orvel::ui::translate ("Filter " + n + " cutoff / resonance"));
        graph.setTooltip (orvel::ui::translate ("Drag horizontally for Cutoff and vertically for Resonance. Shift: fine adjustment. "
                                     "Escape: cancel drag. Arrows: adjust. Enter or double-click: exact Cutoff. "
                                     "Right-click or II: pause / resume the display."));
        graph.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        graph.getProperties().set ("paused", false);
        graph.onClick = [this, f] { toggleFilterDisplayPause (f); };
        // Starting an edit ends a pause; otherwise the handle and curve would stay at the frozen
        // cutoff while the user drags. The flag is cleared directly, as toggleFilterDisplayPause
        // would flip it and could start a pause instead.
        graph.onEditStarted = [this, f]
        {
            filterDisplayPaused[(size_t) f] = false;
            filterGraphs[(size_t) f].getProperties().set ("paused", false);
            repaint (layout.filters[(size_t) f]);
        };
        // Horizontal editing is refused where the cutoff parameter does not steer the sound
        // picture: for Formant, and while the scene sets the cutoff absolutely.
        // refreshFilterControls disables the cutoff dial on the same two grounds, and also for
        // Bypass.
        graph.canEditCutoff = [this, f]
        {
            return getFilterResponseInputs (f).model != 5
                   && ! orvel::ui::isSceneCutoffAbsolute (processor.parameterState, f);
        };
        // Returns the stored value while paused, so the handle stays with the frozen curve, and
        // otherwise the current frame's value.
        graph.getDisplayCutoff = [this, f, prefix]
        {
            if (filterDisplayPaused[(size_t) f])
                return (float) pausedFilterCutoff[(size_t) f];
            return (float) frameValue (prefix + "CutoffHz", getParameterValue (prefix + "CutoffHz", 18000.0f),
                                                      false);
        };
        graph.getResponseInputs = [this, f, n]
        {
            orvel::ui::FilterResponseSettings r;
            // This covers the model and vowel settings; cutoff is set to zero and resonance is not
            // filled in here. VowelMorph is stored in percent, so 50 becomes 0.5, the same
            // conversion getFilterCurve makes.
            r.cutoff = 0.0;
            r.model = getFilterResponseInputs (f);
            r.vowelA = (int) getParameterValue ("filter" + n + "VowelA", 0.0f);
            r.vowelB = (int) getParameterValue ("filter" + n + "VowelB", 3.0f);
            r.morph = getParameterValue ("filter" + n + "VowelMorph", 0.0f) / 100.0;
            r.formantShift = getParameterValue ("filter" + n + "FormantShift", 0.0f);
            return r;
        };
        // Reuses the cutoff dial's own Return key handling for typed entry instead of a second
        // editor. The checks skip a dial without a parameter or with a disabled slider.
        graph.onExactCutoff = [this, f]
        {
            auto& dial = filterDials[(size_t) (f * 4)];
            if (dial.getParameter() != nullptr && dial.getSlider().isEnabled())
                dial.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        };
        graph.setVisible (true);

        auto& sceneCutoff = sceneCutoffButtons[(size_t) f];
        sceneCutoff.setComponentID ("home." + indexed + ".sceneCutoff");
        // Starts hidden; sceneCutoff.refresh(), called from refreshFilterControls, decides when it
        // shows.
        sceneCutoff.setVisible (false);
        sceneCutoff.getProperties().set ("accentRole", f);
        sceneCutoff.bind (processor, f);
        sceneCutoff.onModeChanged = [this]
        {
            refreshFilterControls();
            requestRepaint();
        };

        auto& stereo = filterStereoButtons[(size_t) f];
        stereo.setComponentID ("home.filter" + n + ".stereo");
        stereo.setClickingTogglesState (true);
        orvel::ui::setButtonRole (stereo, 1);
        stereo.setTooltip ("Stereo cutoff separation. OFF matches left/right cutoffs and retains the L/R Spread value "
                           "and modulation assignments.");
        stereo.getProperties().set ("accentRole", f);
        stereo.setVisible (true);
        // The attachment binds the toggle state to the parameter in both directions. JUCE notifies
        // button listeners such as the attachment before it calls onClick, so the refresh below
        // reads the new setting.
        filterStereoAttachments[(size_t) f] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.parameterState, indexed + "StereoEnabled", stereo);
        stereo.onClick = [this]
        {
            refreshFilterControls();
            requestRepaint();
        };

        auto& spread = filterSpreadDials[(size_t) f];
        spread.setComponentID ("home.filter" + n + ".spread");
        spread.bind (processor.parameterState, indexed + "CutoffSpread", "L/R SPREAD", "st", f);
        spread.valueBoxStyle = true;
        spread.maximumDiameter = 40;
        orvel::ui::setDialHelp (spread, "Total left/right cutoff interval in semitones. Positive: higher cutoff on the right. "
                             "Zero: equal cutoffs.");
        // The size limit is a plain field whose assignment starts no layout, hence the direct call
        // to resized() after setting it. The mix dial and the four main dials do the same.
        spread.resized();
        spread.setVisible (true);

        auto& mix = filterMixDials[(size_t) f];
        mix.setComponentID ("home.filter" + n + ".mix");
        mix.bind (processor.parameterState, indexed + "Mix", "MIX", "%", f);
        mix.valueBoxStyle = true;
        mix.maximumDiameter = 40;
        mix.resized();
        mix.setVisible (true);

        static constexpr const char* dialLabels[] = { "CUTOFF", "RESONANCE", "DRIVE", "KEYTRACK" };
        static constexpr const char* dialUnits[] = { "Hz", "%", "dB", "%" };
        static constexpr const char* dialSuffixes[] = { "CutoffHz", "Resonance", "DriveDb", "KeyTracking" };
        static constexpr int knobLimits[] = { 60, 56, 48, 48 };
        for (int j = 0; j < 4; ++j)
        {
            // Dials of both filters share one array, four per filter: cutoff, resonance, drive,
            // keytrack. Filter 1 owns 0 to 3 and filter 2 owns 4 to 7, so filter 2's drive is 1 *
            // 4 + 2 = 6. refreshFilterControls and onExactCutoff rely on this order.
            auto& dial = filterDials[(size_t) (f * 4 + j)];
            dial.bind (processor.parameterState, prefix + dialSuffixes[j], dialLabels[j], dialUnits[j], f);
            dial.maximumDiameter = knobLimits[j];
            dial.resized();
            dial.setVisible (true);
        }

        auto& modelBox = filterModelBoxes[(size_t) f];
        modelBox.setComponentID ("home.filter" + n + ".model");
        // Ids 101 to 105 match the modelKey that refreshFilterControls selects for a non-legacy
        // filter, and subtracting 100 gives the stored ModelV2 value 1 to 5. Inserting a name in
        // the middle would change what saved values mean.
        int id = 101;
        for (const auto* name : { "Clean / Multi", "Ladder", "State Variable", "Formant", "Comb" })
            modelBox.addItem (orvel::ui::translate (name), id++);
        modelBox.setTooltip (orvel::ui::translate ("Choose a filter model. Older saved models remain audible until you select a replacement."));
        modelBox.onChange = [this, f]
        {
            // Selections made by refreshFilterControls must not be written back as if the user had
            // chosen them.
            if (refreshingFilters)
                return;
            const int selected = filterModelBoxes[(size_t) f].getSelectedId();
            if (selected >= 101 && selected <= 105)
                setParameterValueAsOwnStep ("filter" + juce::String (f + 1) + "ModelV2", (float) (selected - 100));
            refreshFilterControls();
        };
        modelBox.setVisible (true);

        auto& responseBox = filterResponseBoxes[(size_t) f];
        responseBox.setComponentID ("home.filter" + n + ".response");
        // Ids begin at 1 because a JUCE combo box uses 0 for no selection, so an item's id is its
        // response number plus one.
        id = 1;
        for (const auto* name : { "LP", "HP", "BP", "Bypass", "Notch", "Peak", "Vowel", "Comb +", "Comb -" })
            responseBox.addItem (orvel::ui::translate (name), id++);
        responseBox.setTooltip (orvel::ui::translate ("Effective response. Unsupported choices are disabled for the active model."));
        responseBox.onChange = [this, f] { onFilterResponseChosen (f); };
        responseBox.setVisible (true);
    }
    // Runs after the loop because it touches the controls of both filters, and the boxes must
    // already hold their items.
    refreshFilterControls();
}

// Turns a menu choice into a parameter write, then refreshes, so the box shows the response that
// results from the stored parameters rather than the raw click.
void OrvelDashboard::onFilterResponseChosen (int f)
{
    if (refreshingFilters)
        return;
    const int id = filterResponseBoxes[(size_t) f].getSelectedId();
    if (id < 1 || id > 9)
        return;
    const auto model = getFilterResponseInputs (f);
    if (! orvel::ui::isFilterResponseOffered (model, id - 1))
    {
        // A response the model does not offer is not stored; the refresh puts the box back to the
        // current one.
        refreshFilterControls();
        return;
    }
    // Legacy filters keep their own mode parameter, which takes the response number directly:
    // Bypass, item 4, is written as 3. Other filters store the remapped code, where the same item
    // becomes 9.
    if (model.legacy)
        setParameterValueAsOwnStep (f == 0 ? "filterMode" : "filter2Mode", (float) (id - 1));
    else
        setParameterValueAsOwnStep ("filter" + juce::String (f + 1) + "ResponseV2", (float) responseCodeById[id]);
    refreshFilterControls();
}

// Pausing takes a snapshot of cutoff, resonance and spread for getFilterCurve to replay. Resuming
// just clears the flag; the old snapshot stays but is read only while paused.
void OrvelDashboard::toggleFilterDisplayPause (int f)
{
    const auto k = (size_t) f;
    filterDisplayPaused[k] = ! filterDisplayPaused[k];
    if (filterDisplayPaused[k])
    {
        const auto prefix = filterPrefix (f);
        const auto n = juce::String (f + 1);
        const auto effective = [this] (const juce::String& id, float fallback)
        { return frameValue (id, getParameterValue (id, fallback), false); };
        // While voices sound, the snapshot takes what telemetry reports, the same source the live
        // curve uses, so the picture does not jump when it freezes.
        if (telemetryLive && telemetry.activeVoiceCount > 0)
        {
            pausedFilterCutoff[k] = telemetry.filterCutoffHz[k];
            pausedFilterResonance[k] = telemetry.filterResonance[k];
        }
        else
        {
            pausedFilterCutoff[k] = effective (prefix + "CutoffHz", 18000.0f);
            // The parameter is in percent while the telemetry value is used as it comes, so only
            // this branch divides: 35 becomes 0.35.
            pausedFilterResonance[k] = effective (prefix + "Resonance", 0.0f) / 100.0;
        }
        // Freezes the spread in semitones, or zero with stereo off, so a later change of the
        // stereo switch does not move a paused curve.
        pausedFilterSpread[k] = getParameterValue ("filter" + n + "StereoEnabled", 1.0f) >= 0.5f
                                    ? effective ("filter" + n + "CutoffSpread", 0.0f)
                                    : 0.0;
    }
    filterGraphs[k].getProperties().set ("paused", filterDisplayPaused[k]);
    repaint (layout.filters[k]);
}

// Brings both cards' controls in line with the parameters and writes no parameter itself, so it
// can be called after an edit, a model change or a scene switch. Formant disables the
// cutoff-related controls but keeps resonance and drive; Bypass disables those as well.
void OrvelDashboard::refreshFilterControls()
{
    // Restores the earlier value on leaving the scope, so the box handlers ignore changes made in
    // here and react again afterwards.
    const juce::ScopedValueSetter<bool> guard (refreshingFilters, true);
    for (int f = 0; f < 2; ++f)
    {
        const auto m = getFilterResponseInputs (f);
        auto& modelBox = filterModelBoxes[(size_t) f];
        if (m.legacy)
        {
            // A legacy model has no menu item, so nothing is selected and its name appears as the
            // placeholder text. modelKey counts from 1: key 3 gives index 2, "OTA 12". The clamp
            // keeps other keys inside the four names.
            modelBox.setSelectedId (0, juce::dontSendNotification);
            modelBox.setTextWhenNothingSelected (orvel::ui::translate ("Saved model:") + " "
                                                 + orvel::ui::translate (legacyModelNames[std::clamp (m.modelKey - 1, 0, 3)]));
        }
        else
        {
            modelBox.setSelectedId (m.modelKey, juce::dontSendNotification);
        }
        auto& responseBox = filterResponseBoxes[(size_t) f];
        for (int r = 0; r < 9; ++r)
            responseBox.setItemEnabled (r + 1, orvel::ui::isFilterResponseOffered (m, r));
        responseBox.setSelectedId (m.response + 1, juce::dontSendNotification);

        const auto n = juce::String (f + 1);
        const bool formant = m.model == 5;
        const bool bypass = m.response == 3;
        // True when an ordinary cutoff shapes the response; it gates the scene button, stereo
        // switch, spread and keytrack, and the cutoff dial together with the scene override.
        const bool active = ! formant && ! bypass;

        auto& sceneCutoff = sceneCutoffButtons[(size_t) f];
        // Visibility, state, text and tooltip, all from parameters: a tick that
        // found none moved leaves them as they are.
        if (! tickSeesParametersStill)
            sceneCutoff.refresh();
        sceneCutoff.setEnabled (active);

        const bool stereoOn = getParameterValue ("filter" + n + "StereoEnabled", 1.0f) >= 0.5f;
        auto& stereo = filterStereoButtons[(size_t) f];
        stereo.setButtonText (stereoOn ? "STEREO ON" : "STEREO OFF");
        stereo.setEnabled (active);
        // Spread needs stereo to be on as well. Its value is only made uneditable, not reset, so
        // it returns when stereo is switched on again.
        filterSpreadDials[(size_t) f].setEnabled (stereoOn && active);
        filterGraphs[(size_t) f].setEnabled (! bypass);

        const bool override = orvel::ui::isSceneCutoffAbsolute (processor.parameterState, f);
        auto& cutoff = filterDials[(size_t) (f * 4)];
        cutoff.setEnabled (active && ! override);
        // Formant is tested first because its explanation holds even when the scene also overrides
        // the cutoff.
        orvel::ui::setDialHelp (cutoff, formant ? "Formant frequencies follow Vowel A/B, Morph and Shift on the CHARACTER page."
                             : override ? "Cutoff follows the scene. Click for manual control."
                                        : "Filter cutoff frequency.");
        filterDials[(size_t) (f * 4 + 1)].setEnabled (! bypass);
        filterDials[(size_t) (f * 4 + 2)].setEnabled (! bypass);
        auto& keytrack = filterDials[(size_t) (f * 4 + 3)];
        keytrack.setEnabled (active);
        orvel::ui::setDialHelp (keytrack, formant ? "Keytrack affects cutoff; Formant frequencies follow the vowel controls on the "
                                         "CHARACTER page."
                                       : "Filter cutoff keyboard tracking.");
    }
}

// Works out what the plot should show without drawing: picks the source of cutoff and resonance,
// adds the vowel settings and splits the cutoff into left and right. settings.cutoff is left to
// the painter, which needs one per side.
OrvelDashboard::FilterCurve OrvelDashboard::getFilterCurve (int k) const
{
    k &= 1;
    const auto n = juce::String (k + 1);
    const auto prefix = filterPrefix (k);
    float c0 = getParameterValue (prefix + "CutoffHz", 18000.0f);
    const float amount = getParameterValue ("vectorAmount", 0.0f);
    // Applies to the first filter alone, with scene bank 1 active, a positive vector amount and
    // scene cutoff enabled. The result is used only on the parameter path below; paused and live
    // curves take their cutoff elsewhere.
    if (k == 0 && getActiveSceneBank() == 1 && amount > 0.0f
        && getParameterValue ("filter1SceneCutoffEnabled", 1.0f) >= 0.5f)
    {
        const float s = blendSceneValues (1)[1];
        const float base = std::log2 (std::max (c0, 20.0f));
        // Blends in octaves rather than hertz. From 400 Hz towards a scene value of 1600 Hz at
        // amount 50, half of the two octaves is added, giving 800 Hz. Both ends are held to at
        // least 20 Hz because log2 of zero or less is unusable.
        c0 = std::pow (2.0f, base + amount / 100.0f * (std::log2 (std::max (s, 20.0f)) - base));
    }

    const bool paused = filterDisplayPaused[(size_t) (k & 1)];
    const bool liveVoices = telemetryLive && telemetry.activeVoiceCount > 0;
    double cutoff = 0.0, resonance = 0.0;
    // The order matters: a pause overrides sounding voices, and live telemetry overrides parameter
    // values. The last branch alone converts resonance from percent.
    if (paused)
    {
        cutoff = pausedFilterCutoff[(size_t) (k & 1)];
        resonance = pausedFilterResonance[(size_t) (k & 1)];
    }
    else if (liveVoices)
    {
        cutoff = telemetry.filterCutoffHz[(size_t) (k & 1)];
        resonance = telemetry.filterResonance[(size_t) (k & 1)];
    }
    else
    {
        cutoff = frameValue (prefix + "CutoffHz", c0, false);
        resonance = frameValue (prefix + "Resonance",
                                               getParameterValue (prefix + "Resonance", 0.0f), false)
                    / 100.0;
    }

    orvel::ui::FilterResponseSettings settings;
    settings.model = getFilterResponseInputs (k);
    settings.vowelA = (int) getParameterValue ("filter" + n + "VowelA", 0.0f);
    settings.vowelB = (int) getParameterValue ("filter" + n + "VowelB", 3.0f);
    settings.morph = getParameterValue ("filter" + n + "VowelMorph", 0.0f) / 100.0;
    settings.formantShift = getParameterValue ("filter" + n + "FormantShift", 0.0f);
    settings.resonance = resonance;

    double spread = 0.0;
    // Formant and Bypass have no left and right cutoff to separate, so spread stays zero and a
    // single curve is drawn, even if a pause stored a spread.
    if (settings.model.model != 5 && settings.model.response != 3)
    {
        if (paused)
            spread = pausedFilterSpread[(size_t) (k & 1)];
        else if (getParameterValue ("filter" + n + "StereoEnabled", 1.0f) >= 0.5f)
            spread = frameValue ("filter" + n + "CutoffSpread",
                                                getParameterValue ("filter" + n + "CutoffSpread", 0.0f), false);
    }
    // The finite check must come first, since std::clamp would let a NaN through to both cutoffs.
    spread = std::isfinite (spread) ? std::clamp (spread, -24.0, 24.0) : 0.0;
    if (! std::isfinite (cutoff))
        cutoff = 18000.0;
    FilterCurve curve;
    curve.paused = paused;
    curve.liveVoices = liveVoices;
    curve.settings = settings;
    // Spread is the whole interval in semitones, half to each side, hence the 24 for a 12-semitone
    // octave. At 1000 Hz and spread 12 the factor is 2^0.5, giving about 707 and 1414 Hz. A
    // negative spread puts the higher cutoff on the left. Zero skips the arithmetic so both sides
    // stay identical.
    curve.left = spread == 0.0 ? cutoff : std::clamp (cutoff / std::pow (2.0, spread / 24.0), 10.0, 20000.0);
    curve.right = spread == 0.0 ? cutoff : std::clamp (cutoff * std::pow (2.0, spread / 24.0), 10.0, 20000.0);

    return curve;
}

// Condenses what the card shows into one number, so two equal keys mean there is nothing new to
// draw. A value newly used in paintFilterSection must be added here too, or its changes could go
// unnoticed.
std::uint64_t OrvelDashboard::filterPictureKey (int k) const
{
    const auto curve = getFilterCurve (k);
    const auto& s = curve.settings;
    orvel::ui::PictureKey key;
    key.add (layout.filters[(size_t) (k & 1)]).add (theme).add (orvel::ui::getLanguageChangeCount());
    // Left and right stand in for cutoff, spread and the stereo switch, so settings.cutoff, which
    // is unset at this point, is left out.
    key.add (orvel::ui::getTextScale()).add (curve.paused).add (curve.liveVoices).add (curve.left).add (curve.right);
    key.add (s.model.model).add (s.model.response).add (s.model.legacy).add (s.model.steep).add (s.model.modelKey);
    key.add (s.vowelA).add (s.vowelB).add (s.morph).add (s.formantShift).add (s.resonance);
    const auto& graph = filterGraphs[(size_t) (k & 1)];
    key.add (graph.isVisible()).add (graph.getHandlePosition());
    return key.get();
}
