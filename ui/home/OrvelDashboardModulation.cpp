// The ENV / LFO / MSEG section: one set of dials and boxes that follows the
// selected source, its source list and the graph of the source's shape.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/TextSizePreference.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
enum class SourceKind
{
    envelope,
    lfo,
    mseg
};

// Row order of the source list, holding source indices. Index 7 is the fourth envelope and 8 and 9
// are the third and fourth LFO, so they sit beside their own kind here while their indices stay as
// they are.
constexpr int displayOrder[] = { 0, 1, 2, 7, 3, 4, 8, 9, 5, 6 };
// Palette slot of the graph's curve, looked up by source index and not by list row. Indices 0 and
// 7 share slot 10, and 6 and 9 share slot 12.
constexpr int curveSlots[] = { 10, 14, 15, 11, 13, 16, 12, 10, 17, 12 };

// An index that matches neither test counts as an envelope, even one out of range, so the
// dashboard methods clamp the selection to 0..9 before they ask.
SourceKind kindOf (int p)
{
    if (p == 3 || p == 4 || p == 8 || p == 9)
        return SourceKind::lfo;
    if (p == 5 || p == 6)
        return SourceKind::mseg;
    return SourceKind::envelope;
}

// 1..4 for LFO and MSEG numbers, 2..4 for the envelopes after the amplitude one.
int sourceNumber (int p)
{
    switch (kindOf (p))
    {
        // Indices 3 and 4 give 1 and 2, while 8 and 9 give 3 and 4.
        case SourceKind::lfo: return p <= 4 ? p - 2 : p - 5;
        case SourceKind::mseg: return p - 4;
        case SourceKind::envelope: break;
    }
    // Indices 0, 1 and 2 give 1, 2 and 3, and index 7 gives 4.
    return p == 7 ? 4 : p + 1;
}

// Start of the source's parameter ids, such as "lfo3" for index 8 or "env4" for index 7. Source 0
// gives an empty string because its ids share no such prefix, so code that builds an envelope id
// has to treat it apart.
juce::String prefixOf (int p)
{
    switch (kindOf (p))
    {
        case SourceKind::lfo: return "lfo" + juce::String (sourceNumber (p));
        case SourceKind::mseg: return "mseg" + juce::String (sourceNumber (p));
        case SourceKind::envelope: break;
    }
    return p == 0 ? juce::String() : "env" + juce::String (sourceNumber (p));
}

// The envelope ids in dial order: attack, hold, decay, sustain, release, velocity.
std::array<juce::String, 6> envelopeIds (int p)
{
    if (p == 0)
        return { "attackMs", "ampEnvHoldMs", "decayMs", "sustainPercent", "releaseMs", "velocityAmount" };
    const auto e = prefixOf (p);
    return { e + "AttackMs", e + "HoldMs", e + "DecayMs", e + "Sustain", e + "ReleaseMs", e + "Velocity" };
}

// Source 0 gives ids like "ampEnvAttackCurve" and source 1 ids like "env2AttackCurve". The stage
// text goes in as it is, so its capital letter matters.
juce::String envelopeCurveId (int p, const char* stage)
{
    return (p == 0 ? juce::String ("ampEnv") : prefixOf (p)) + stage + "Curve";
}

// A missing parameter and one that is not a choice both end in an empty list, since casting a null
// pointer gives null as well.
juce::StringArray choiceTexts (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (id)))
        return choice->choices;
    return {};
}

// Sizes are worked out by subtraction from the section's rectangle, so a small section can make
// them negative. They become zero here.
void place (juce::Component& component, int x, int y, int w, int h)
{
    component.setBounds (x, y, std::max (0, w), std::max (0, h));
}
} // namespace

namespace orvel::ui
{
// Bends a 0..1 ramp while keeping both ends fixed. The exponent grows from 1 to 6 with the size of
// the curve: at u = 0.5, a curve of 1 gives 0.5^6, about 0.016, and a curve of -1 gives the
// mirrored 0.984. u has to stay in 0..1, because a negative base with a fractional exponent is not
// a number.
float modulationCurveShape (float curve, float u) noexcept
{
    const float c = std::clamp (curve, -1.0f, 1.0f);
    if (std::abs (c) <= 1.0e-5f)
        return u;
    const float p = 5.0f * std::abs (c) + 1.0f;
    return c > 0.0f ? std::pow (u, p) : 1.0f - std::pow (1.0f - u, p);
}

// Fills 250 samples in -1..1 that span two cycles of the shape. Shapes 1 to 5 are triangle, rising
// saw, square, falling saw and sample and hold; 0 and unknown numbers fall through to the sine.
std::array<float, 250> lfoPreviewValues (int shape, float phaseDegrees) noexcept
{
    std::array<float, 250> out {};
    // The phase becomes a shift in cycles, so 90 degrees is 0.25. A value that is not finite
    // counts as no shift.
    const double k = std::isfinite (phaseDegrees) ? phaseDegrees / 360.0 : 0.0;
    // Sample & Hold: a fixed generator, so the preview is the same on every paint.
    uint32_t x = 686983322u;
    double held = 0.8947938617941058;
    // Starting from the cycle of the first sample means the first stretch shows the initial held
    // value, and a new number is drawn only when the next cycle begins.
    double heldCycle = std::floor (k);
    for (int i = 0; i < 250; ++i)
    {
        // Dividing by 249 puts the last sample exactly at the end of the second cycle. With no
        // phase shift its f is 0 again, so a rising saw ends back on -1.
        const double a = i / 249.0;
        const double u = 2.0 * a + k;
        const double cycle = std::floor (u);
        const double f = u - cycle;
        double v = 0.0;
        switch (shape)
        {
            case 1: v = 1.0 - 4.0 * std::abs (f - 0.5); break;
            case 2: v = 2.0 * f - 1.0; break;
            case 3: v = f < 0.5 ? 1.0 : -1.0; break;
            case 4: v = 1.0 - 2.0 * f; break;
            case 5:
                // One number is drawn per cycle. With no phase shift the first change comes at
                // sample 125, where u passes 1.
                if (cycle != heldCycle)
                {
                    // Three xorshift steps. Their order and shift widths fix the sequence, and the
                    // state must not be zero, or it would stay zero.
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    // The low 24 bits are scaled to 0..1 and then stretched to -1..1.
                    held = (double) (x & 0xFFFFFFu) / 16777215.0 * 2.0 - 1.0;
                    heldCycle = cycle;
                }
                v = held;
                break;
            default: v = std::sin (juce::MathConstants<double>::twoPi * f); break;
        }
        out[(size_t) i] = (float) v;
    }
    return out;
}

// Gives strictly rising times from 0 to 1 for 2 to 32 points. Without custom times, or when a
// custom one is not finite, a point takes its even spacing. The callback receives point numbers
// counted from 1 and answers in percent.
std::vector<float> msegPointTimes (int count, bool custom, const std::function<float (int)>& timePercent)
{
    const int n = std::clamp (count, 2, 32);
    std::vector<float> t ((size_t) n);
    for (int i = 0; i < n; ++i)
        t[(size_t) i] = (float) i / (float) (n - 1);
    if (! custom)
        return t;
    // The first and last points are left out of the loop, so they stay pinned at 0 and 1 whatever
    // their parameters say.
    for (int i = 1; i < n - 1; ++i)
    {
        const float raw = timePercent (i + 1) / 100.0f;
        // With four points set to 50 and 20 percent, the second lands on 0.5 and the third is
        // pushed up to 0.5005. If both ask for 100 percent they stop at 0.999 and 0.9995, which
        // keeps the lower bound of the clamp from passing the upper one.
        const float wanted = std::isfinite (raw) ? std::clamp (raw, 0.0f, 1.0f) : (float) i / (float) (n - 1);
        // Every point keeps room for the ones after it.
        t[(size_t) i] = std::clamp (wanted, t[(size_t) i - 1] + 0.0005f, 1.0f - 0.0005f * (float) (n - 1 - i));
    }
    return t;
}
} // namespace orvel::ui

// Makes a source current: the tabs and the box are set to match, the list scrolls until the tab is
// in view, and the refresh then binds the dials to the new source's parameters.
void OrvelDashboard::selectModulationSource (int index)
{
    selectedModulationSource = std::clamp (index, 0, 9);
    {
        // The flag marks these changes as coming from code. It falls back to its former value at
        // the end of this block, before the refresh raises it again for its own work.
        const juce::ScopedValueSetter<bool> guard (refreshingModulation, true);
        for (int p = 0; p < 10; ++p)
            modulationSourceButtons[(size_t) p].setToggleState (p == selectedModulationSource,
                                                                juce::dontSendNotification);
        // Box ids are the index plus one, because a combo box reads id 0 as no selection.
        modulationSourceBox.setSelectedId (selectedModulationSource + 1, juce::dontSendNotification);
    }

    const auto& tab = modulationSourceButtons[(size_t) selectedModulationSource];
    const int viewHeight = sourceListViewport.getViewHeight();
    // A hidden tab keeps stale bounds, and a viewport without height has not been laid out yet, so
    // neither gives a useful scroll target.
    if (tab.isVisible() && viewHeight > 0)
    {
        // Scrolls by the smallest step that shows the whole tab. With a view of 100 pixels at the
        // top, a tab from 116 to 141 moves the view to 41; a tab already inside leaves it alone.
        const int top = sourceListViewport.getViewPositionY();
        if (tab.getY() < top)
            sourceListViewport.setViewPosition (0, tab.getY());
        else if (tab.getBottom() > top + viewHeight)
            sourceListViewport.setViewPosition (0, tab.getBottom() - viewHeight);
    }

    // An empty key matches no source, so the refresh binds again even when the same source is
    // picked twice.
    modulationBindingKey.clear();
    refreshModulationSection();
    requestRepaint();
}

// Brings the section in line with the parameters and may be called over and over. Values and
// visibility are set on each call, while binding and layout are each held back by a text key that
// has to change first.
void OrvelDashboard::refreshModulationSection()
{
    const juce::ScopedValueSetter<bool> guard (refreshingModulation, true);
    auto& state = processor.parameterState;
    const int p = std::clamp (selectedModulationSource, 0, 9);
    const auto kind = kindOf (p);
    const bool envelope = kind == SourceKind::envelope, lfo = kind == SourceKind::lfo, mseg = kind == SourceKind::mseg;
    const auto P = prefixOf (p);
    // Switches are read as floats and count as on from 0.5; a parameter that gives the fallback
    // counts as off.
    const auto on = [this] (const juce::String& id) { return getParameterValue (id, 0.0f) >= 0.5f; };
    const auto index = [this] (const juce::String& id, float fallback) { return (int) getParameterValue (id, fallback); };
    const bool editor = sceneEditorVisible;

    if (envelope)
        loopButton.setToggleState (on (p == 0 ? juce::String ("ampEnvLoop") : P + "Loop"), juce::dontSendNotification);

    // Reads "TempoSync" for an LFO and "RateMode" for an MSEG. Envelopes have neither and stay
    // unsynced.
    const bool synced = lfo ? on (P + "TempoSync") : mseg && on (P + "RateMode");
    // The rate of an LFO and the duration of an MSEG each exist as two parameters. This switch
    // says which of the two is in force, and so which one the first dial must edit.
    const bool extended = lfo ? on (P + "UseRateHz2") : mseg && on (P + "UseDurationMs2");

    // A key such as "3:extended" names what the dials are bound to. A source change or a flip of
    // the extended switch alters it; a plain value change does not.
    const auto key = juce::String (p) + (extended ? ":extended" : ":legacy");
    const bool rebind = key != modulationBindingKey;
    modulationBindingKey = key;

    // The parameter stores the number of points minus two, so the fallback of 6 stands for 8
    // points.
    const int count = mseg ? std::clamp (index (P + "PointCount", 6.0f) + 2, 2, 32) : 0;

    if (rebind)
    {
        ++modulationRebindCount;
        if (envelope)
        {
            // These texts run in the same order as envelopeIds, and the loop pairs them by
            // position, so the three lists must change together.
            static constexpr const char* labels[] = { "ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE", "VELOCITY" };
            static constexpr const char* units[] = { "ms", "ms", "ms", "%", "ms", "%" };
            const auto ids = envelopeIds (p);
            for (size_t i = 0; i < 6; ++i)
                envLfoDials[i].bind (state, ids[i], labels[i], units[i], 1);
        }
        else if (lfo)
        {
            // An LFO binds just the first two dials. The other four keep the bindings of the
            // previous source and are hidden further down.
            envLfoDials[0].bind (state, P + (extended ? "RateHz2" : "RateHz"), "RATE", "Hz", 1);
            envLfoDials[1].bind (state, P + "PhaseDegrees", "PHASE", "deg", 1);
            // The box is shared by LFO and MSEG, so it is emptied before it takes the new source's
            // texts. Ids start at 1, which makes an id the choice index plus one.
            modulationSyncRateBox.clear (juce::dontSendNotification);
            modulationSyncRateBox.addItemList (choiceTexts (state, P + "SyncDivision"), 1);
            ++modulationMenuFillCount;
        }
        else
        {
            envLfoDials[0].bind (state, P + (extended ? "DurationMs2" : "DurationMs"), "TIME", "ms", 2);
            // The four dials edit points 2, 4, 6 and 8; odd points have no dial in this row.
            for (int i = 1; i <= 4; ++i)
                envLfoDials[(size_t) i].bind (state, P + "Point" + juce::String (2 * i), "P" + juce::String (2 * i),
                                              "%", 2);
            modulationSyncRateBox.clear (juce::dontSendNotification);
            modulationSyncRateBox.addItemList (choiceTexts (state, P + "SyncRate"), 1);
            // The four extra rates belong to "SyncExtension" and take ids 10 to 13. The
            // parameter's own choices therefore have to fit in ids 1 to 9. If its list came back
            // empty, the extras are left out too.
            if (modulationSyncRateBox.getNumItems() > 0)
                modulationSyncRateBox.addItemList ({ "8 Bars", "16 Bars", "1/32", "1/64" }, 10);
            ++modulationMenuFillCount;
        }
    }

    if (lfo)
    {
        // Two parameters form one shape number. "Wave" gives 0 to 3 while the extension is 0;
        // extension 1 gives 4, and 2 or more gives 5. paintModulationVisual repeats this rule, so
        // box and graph have to change together.
        const int w = std::max (0, index (P + "WaveExtension", 0.0f));
        const int shape = w >= 1 ? (w < 3 ? w + 3 : 5) : std::clamp (index (P + "Wave", 0.0f), 0, 3);
        modulationWaveBox.setSelectedId (shape + 1, juce::dontSendNotification);
        // The transport switch wins and shows id 3. Otherwise the two "Retrigger" values show as
        // ids 1 and 2.
        modulationRetriggerBox.setSelectedId (
            on (P + "TransportRetrigger") ? 3 : std::clamp (index (P + "Retrigger", 0.0f), 0, 1) + 1,
            juce::dontSendNotification);
        modulationRateModeBox.setSelectedId (synced ? 2 : 1, juce::dontSendNotification);
        modulationScopeBox.setSelectedId (on (P + "Scope") ? 2 : 1, juce::dontSendNotification);
        modulationSyncRateBox.setSelectedId (index (P + "SyncDivision", 0.0f) + 1, juce::dontSendNotification);
    }
    else if (mseg)
    {
        // An extension of 1 to 4 overrides "SyncRate" and picks ids 10 to 13, so 1 shows "8 Bars"
        // and 4 shows "1/64". Larger values stay on 13.
        const int e = std::max (0, index (P + "SyncExtension", 0.0f));
        const int id = e >= 1 ? (e < 5 ? e + 8 : 12) + 1 : std::clamp (index (P + "SyncRate", 0.0f), 0, 8) + 1;
        modulationSyncRateBox.setSelectedId (id, juce::dontSendNotification);
    }

    for (auto* box : { &modulationWaveBox, &modulationRetriggerBox, &modulationRateModeBox, &modulationScopeBox })
        box->setVisible (lfo && ! editor);
    modulationSyncRateBox.setVisible (synced && ! editor);
    for (int i = 0; i < 6; ++i)
    {
        auto& dial = envLfoDials[(size_t) i];
        // Envelopes show all six dials. A synced MSEG drops TIME, as the sync box replaces it, and
        // an LFO keeps both of its dials even when synced.
        const bool shown = envelope || (mseg && i < 5 && ! (synced && i == 0)) || (lfo && i < 2);
        dial.setVisible (shown && ! editor);
        // Dial i edits point 2 * i, so it is live only if the shape has that many points. With
        // five points P2 and P4 work, while P6 and P8 are greyed.
        bool enabled = ! (mseg && i >= 1 && count < 2 * i);
        // A fixed velocity leaves the amplitude envelope's VELOCITY dial without a say, so it is
        // greyed for source 0 alone.
        if (envelope && i == 5 && p == 0 && on ("fixedVelocityEnabled"))
            enabled = false;
        dial.setEnabled (enabled && dial.getParameter() != nullptr);
    }

    // A synced LFO keeps its RATE dial as a drop target for modulation, greyed.
    const bool tempoSynced = lfo && synced;
    auto& rate = envLfoDials[0];
    // Runs only when the state flips, so a refresh in between does not close a text edit in
    // progress. The dial as a whole keeps the enabled state set above; just its slider and value
    // editor are switched here.
    if (tempoSynced != rate.readOnlyModTarget)
    {
        rate.readOnlyModTarget = tempoSynced;
        rate.getValueEditor().hideEditor (true);
        rate.getSlider().getProperties().set (orvel::ui::properties::allowReadOnlyModTarget, tempoSynced);
        const bool editable = rate.getParameter() != nullptr && ! tempoSynced;
        rate.getSlider().setEnabled (editable);
        rate.getValueEditor().setEnabled (editable);
        rate.updateTooltip();
        rate.repaint();
    }

    loopButton.setVisible (envelope && ! editor);
    modulationSourceBox.setVisible (! editor);
    sourceListViewport.setVisible (! editor);
    matrixButton.setVisible (! editor);

    // Laying out only on a change keeps the timer's tick cheap.
    juce::String layoutKey;
    // Holds what the two layout methods depend on: source, sync state, scene editor, section
    // bounds and the shown sources. A further input to the layout has to be added here, or its
    // change would not move anything.
    layoutKey << p << (synced ? "s" : "f") << (editor ? "e" : "m") << layout.scenes.toString();
    for (const bool visible : sourceVisible)
        layoutKey << (visible ? "1" : "0");
    if (layoutKey != modulationLayoutKey)
    {
        modulationLayoutKey = layoutKey;
        layoutModulationSourceList();
        layoutModulationControls();
    }
}

// Stacks the shown sources without gaps in displayOrder and sizes the scrolled content to fit
// them. The add button appears once at least one source is hidden.
void OrvelDashboard::layoutModulationSourceList()
{
    ++modulationLayoutCount;
    const auto S = layout.scenes;
    const bool hidden = std::any_of (sourceVisible.begin(), sourceVisible.end(), [] (bool v) { return ! v; });
    addSourceButton.setVisible (! sceneEditorVisible && hidden);
    // The list gives up 26 pixels at the bottom when the add button is shown. A section 200 pixels
    // high leaves 148 for the list, or 122 with the button, and the height does not go below 24.
    place (sourceListViewport, S.getX() + 12, S.getY() + 42, 139, std::max (24, S.getHeight() - 52 - (hidden ? 26 : 0)));
    const int b = sourceListViewport.getWidth();
    // At the width of 139 set above this is true: tabs are 104 pixels wide and the hide buttons
    // run from 106 to 129, which is also the width of the content.
    const bool wide = b - 10 > 100;
    int r = 0;
    for (const int p : displayOrder)
    {
        auto& tab = modulationSourceButtons[(size_t) p];
        auto& hide = sourceHideButtons[(size_t) p];
        const bool visible = sourceVisible[(size_t) p];
        tab.setVisible (visible);
        hide.setVisible (visible);
        if (! visible)
            continue;
        tab.setBounds (0, 29 * r, wide ? b - 35 : 75, 25);
        hide.setBounds (wide ? b - 33 : 77, 29 * r, 23, 25);
        // Counts shown rows only, so a hidden source leaves no hole. Rows are 29 pixels apart and
        // 25 high.
        ++r;
    }
    sourceListContent.setSize (std::max (b - 10, 100), std::max (1, 29 * r));
}

// Places the boxes around the graph. Widgets of different kinds may share a spot, because
// refreshModulationSection shows just those that fit the current source.
void OrvelDashboard::layoutModulationControls()
{
    ++modulationLayoutCount;
    const auto S = layout.scenes;
    const int x = S.getX(), y = S.getY(), w = S.getWidth(), h = S.getHeight();
    // Width of one of six columns. A section 777 pixels wide gives 100, with columns starting at
    // 163, 263 and so on; in a very narrow one the width turns negative and place makes the boxes
    // empty.
    const int m = (w - 177) / 6;
    const auto column = [x, m] (int k) { return x + 163 + k * m; };
    place (modulationSourceBox, x + w - 362, y + 6, 135, 22);
    place (addSourceButton, x + 12, y + h - 30, 135, 22);
    place (loopButton, x + 155, y + 6, 56, 22);
    const int rowY = y + h - 58;
    place (modulationScopeBox, column (2), rowY, m - 6, 26);
    place (modulationWaveBox, column (3), rowY, m - 6, 26);
    place (modulationRetriggerBox, column (4), rowY, m - 6, 26);
    place (modulationRateModeBox, column (5), rowY, m - 6, 26);

    const int p = std::clamp (selectedModulationSource, 0, 9);
    const bool syncedLfo = kindOf (p) == SourceKind::lfo && getParameterValue (prefixOf (p) + "TempoSync", 0.0f) >= 0.5f;
    // A synced LFO still shows its RATE dial, so its sync box moves to the top row, where the loop
    // button of an envelope would be. A synced MSEG uses the first column of the lower row.
    if (syncedLfo)
        place (modulationSyncRateBox, x + 155, y + 6, 96, 22);
    else
        place (modulationSyncRateBox, column (0), rowY, m - 6, 26);
    // Starts six pixels after the widget to its left: the sync box ends at 251 and the loop button
    // at 211. With the scene editor open both are hidden and the control moves to the left edge.
    const int d = sceneEditorVisible ? 155 : (syncedLfo ? 257 : 217);
    place (fixedVelocityControl, x + d, y + 6, 178, 22);
}

// Builds the shape as a path first, then draws box, marks and curve through a cached layer, and
// last puts the playhead and the point dots on top of it.
void OrvelDashboard::paintModulationVisual (juce::Graphics& g)
{
    const auto S = layout.scenes;
    const juce::Rectangle<float> G ((float) S.getX() + 163.0f, (float) S.getY() + 62.0f, (float) S.getWidth() - 178.0f,
                                    (float) S.getHeight() - 142.0f);
    if (G.getWidth() <= 10.0f || G.getHeight() <= 16.0f)
        return;
    const int p = std::clamp (selectedModulationSource, 0, 9);
    const auto kind = kindOf (p);
    const auto P = prefixOf (p);
    const auto on = [this] (const juce::String& id) { return getParameterValue (id, 0.0f) >= 0.5f; };
    const auto index = [this] (const juce::String& id, float fallback) { return (int) getParameterValue (id, fallback); };
    // Value after modulation, with the stored one as its base. An id read through here must also
    // go into modulationPictureKey, or the graph would not follow its movement.
    const auto effective = [this] (const juce::String& id)
    {
        return (float) frameValue (id, getParameterValue (id, 0.0f), false);
    };
    const auto C = palette.getColourSlot (curveSlots[p]);
    const float X0 = G.getX() + 5.0f, W = G.getWidth() - 10.0f;
    const int count = kind == SourceKind::mseg ? std::clamp (index (P + "PointCount", 6.0f) + 2, 2, 32) : 0;
    const bool unipolar = kind != SourceKind::envelope && on (P + "Polarity");

    // Title and subtitle.
    g.setColour (palette.getColourSlot (7));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    const juce::String title = kind == SourceKind::envelope ? juce::String ("ENVELOPE")
                               : kind == SourceKind::lfo    ? "LFO " + juce::String (sourceNumber (p))
                                                            : "MSEG " + juce::String (sourceNumber (p));
    orvel::ui::drawLocalisedText (g, title, { S.getX() + 164, S.getY() + 38, 120, 16 },
                                  juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (palette.getColourSlot (9));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    const juce::Rectangle<int> subtitleArea (S.getX() + 286, S.getY() + 38, S.getWidth() - 302, 16);
    if (kind == SourceKind::mseg)
    {
        // The MSEG text mixes a number with words, so its words are translated one at a time and
        // the finished line goes to the call for translated text.
        const auto t = [] (const char* text) { return orvel::ui::translate (juce::String (text)); };
        const auto subtitle = juce::String (count) + " " + t ("POINTS") + " / " + t (unipolar ? "UNI" : "BI") + " / "
                              + t (on (P + "RateMode") ? "SYNC" : "FREE");
        orvel::ui::drawTranslatedText (g, subtitle, subtitleArea, juce::Justification::centredRight, 1, 0.72f);
    }
    else
    {
        orvel::ui::drawLocalisedText (g,
                                      kind == SourceKind::envelope ? "AHDSR / SUSTAIN HOLD SHOWN"
                                      : unipolar                   ? "STATIC SHAPE / UNIPOLAR"
                                                                   : "STATIC SHAPE / BIPOLAR",
                                      subtitleArea, juce::Justification::centredRight, 1, 0.72f);
    }

    // Box and grid, drawn into the curve's layer below.
    const auto paintBox = [this, &G, &C] (juce::Graphics& t)
    {
        t.setColour (palette.getColourSlot (4));
        t.fillRoundedRectangle (G, 3.0f);
        t.setGradientFill (juce::ColourGradient (C.withAlpha (0.12f), G.getX() + 70.0f, G.getY() + 10.0f,
                                                 juce::Colours::transparentBlack, G.getRight(), G.getBottom(), true));
        t.fillRoundedRectangle (G, 3.0f);
        t.setColour (palette.getColourSlot (19).withAlpha (0.82f));
        for (int i = 1; i <= 17; ++i)
        {
            const float x = G.getX() + (float) i * G.getWidth() / 18.0f;
            t.drawLine (x, G.getY(), x, G.getBottom(), 0.6f);
        }
        for (int i = 1; i <= 4; ++i)
        {
            const float y = G.getY() + (float) i * G.getHeight() / 5.0f;
            t.drawLine (G.getX(), y, G.getRight(), y, 0.6f);
        }
    };
    // The MSEG's loop or sustain marks: 0 none, 1 loop from..to, 2 sustain at from.
    int markMode = 0;
    // The shaded loop area uses the exact positions, while the marker lines use rounded ones to
    // sit on whole coordinates.
    float markFrom = 0.0f, markTo = 0.0f, markFromRounded = 0.0f, markToRounded = 0.0f;

    juce::Path path;
    std::vector<juce::Point<float>> points;
    // Borders of the envelope's stages: stage n runs from entry n - 1 to entry n. The playhead
    // uses them later.
    std::array<float, 6> stageX {};
    // Adds 23 short lines from a to b. The path must already stand at a, which is not added; the
    // last step has u = 1 and ends on b for every curve.
    const auto curveTo = [&path] (juce::Point<float> a, juce::Point<float> b, float c)
    {
        for (int j = 1; j <= 23; ++j)
        {
            const float u = (float) j / 23.0f;
            const float q = orvel::ui::modulationCurveShape (c, u);
            path.lineTo (a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * q);
        }
    };

    if (kind == SourceKind::envelope)
    {
        const auto ids = envelopeIds (p);
        const float A = std::max (0.0f, effective (ids[0]));
        const float H = std::max (0.0f, getParameterValue (ids[1], 0.0f));
        const float D = std::max (0.0f, effective (ids[2]));
        const float s = std::clamp (effective (ids[3]) / 100.0f, 0.0f, 1.0f);
        const float R = std::max (0.0f, effective (ids[4]));
        const float J = A + H;
        // Sustain has no length of its own, so it gets half of attack, decay and release together,
        // and at least 400 ms. With 10, 200 and 300 ms and no hold, it takes 400 of 910 ms in
        // total.
        const float L = std::max ((A + D + R) / 2.0f, 400.0f);
        const float E = J + D + L;
        const float T = std::max (E + R, 1.0f);
        const float times[] = { 0.0f, A, J, J + D, E, T };
        const float levels[] = { 0.0f, 1.0f, 1.0f, s, s, 0.0f };
        for (size_t k = 0; k < 6; ++k)
        {
            stageX[k] = X0 + W * times[k] / T;
            // Full level lies 9 pixels below the top of the box and zero 6 pixels above its
            // bottom. The playhead's dot uses the same formula, so both must change together.
            points.emplace_back (stageX[k], (G.getBottom() - 6.0f) - (G.getHeight() - 15.0f) * levels[k]);
        }
        // One entry per segment between the six points. Hold and sustain are level, so their curve
        // is 0; the others turn percent into -1..1.
        const float curves[] = { getParameterValue (envelopeCurveId (p, "Attack"), 0.0f) / 100.0f, 0.0f,
                                 getParameterValue (envelopeCurveId (p, "Decay"), 0.0f) / 100.0f, 0.0f,
                                 getParameterValue (envelopeCurveId (p, "Release"), 0.0f) / 100.0f };
        path.startNewSubPath (points[0]);
        for (size_t k = 1; k < 6; ++k)
            curveTo (points[k - 1], points[k], curves[k - 1]);
    }
    else if (kind == SourceKind::lfo)
    {
        const int w = std::max (0, index (P + "WaveExtension", 0.0f));
        const int shape = w >= 1 ? (w < 3 ? w + 3 : 5) : std::clamp (index (P + "Wave", 0.0f), 0, 3);
        const auto values = orvel::ui::lfoPreviewValues (shape, effective (P + "PhaseDegrees"));
        for (int i = 0; i < 250; ++i)
        {
            // A unipolar shape is moved from -1..1 to 0..1, so it fills the half of the box above
            // the centre line.
            const float v = unipolar ? (values[(size_t) i] + 1.0f) / 2.0f : values[(size_t) i];
            const juce::Point<float> point (X0 + W * (float) i / 249.0f,
                                            G.getCentreY() - (G.getHeight() - 14.0f) * v / 2.0f);
            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }
    else
    {
        const auto times = orvel::ui::msegPointTimes (count, on (P + "UsePointTimes"), [this, &P] (int point)
        {
            return getParameterValue (P + "Time" + juce::String (point),
                                      (float) (point - 1) * 100.0f / 31.0f);
        });
        for (int k = 0; k < count; ++k)
        {
            // Parameters count points from 1, hence k + 1. The percent value becomes -1..1, and
            // the step below lifts it to 0..1 for a unipolar shape.
            float v = std::clamp (getParameterValue (P + "Point" + juce::String (k + 1), 0.0f) / 100.0f, -1.0f, 1.0f);
            if (unipolar)
                v = (v + 1.0f) / 2.0f;
            points.emplace_back (X0 + W * times[(size_t) k], G.getCentreY() - (G.getHeight() - 16.0f) * v / 2.0f);
        }
        // 0 One Shot, 1 Loop, 2 Sustain.
        const int mode = on (P + "EnvelopeMode") ? (on (P + "Scope") ? 2 : 0)
                                                 : std::clamp (index (P + "Mode", 0.0f), 0, 1);
        const auto xAt = [&points] (int k) { return std::round (points[(size_t) k].x); };
        // "EnvelopeMode" takes precedence: with it on, "Scope" chooses sustain or one shot and
        // "Mode" is not read.
        if (mode == 1)
        {
            // Stopping at the last point but one leaves a point for the loop's end.
            const int ls = std::clamp (index (P + "LoopStart", 0.0f), 0, count - 2);
            const int loopEnd = index (P + "LoopEnd", 0.0f);
            // The end has to follow the start. With eight points, a start of 5 and an end of 3
            // give a loop from 5 to 6; an end past the last point is pulled back to it.
            const int le = loopEnd >= ls + 1 ? std::min (loopEnd, count - 1) : ls + 1;
            markMode = 1;
            markFrom = points[(size_t) ls].x;
            markTo = points[(size_t) le].x;
            markFromRounded = xAt (ls);
            markToRounded = xAt (le);
        }
        else if (mode == 2)
        {
            const int sp = std::clamp (index (P + "SustainPoint", 0.0f), 0, count - 2);
            markMode = 2;
            markFromRounded = xAt (sp);
        }
        path.startNewSubPath (points[0]);
        for (int k = 1; k < count; ++k)
        {
            const auto a = points[(size_t) k - 1], b = points[(size_t) k];
            // Segment k joins point k - 1 to point k, so its parameters also count from 1. Type 1
            // is a straight line, 2 and above hold the old level and then jump, and the rest
            // follow the curve amount.
            const int type = index (P + "SegmentType" + juce::String (k), 0.0f);
            if (type == 1)
            {
                path.lineTo (b);
            }
            else if (type >= 2)
            {
                path.lineTo (b.x, a.y);
                path.lineTo (b);
            }
            else
            {
                curveTo (a, b, getParameterValue (P + "Curve" + juce::String (k), 0.0f) / 100.0f);
            }
        }
    }

    // The box, the marks, the filled curve and its glow stay the same while
    // only the playhead moves: kept as a layer keyed by the curve's geometry.
    orvel::ui::PictureKey geometry;
    // The finished path stands in for the parameters that shaped it, so a new one that alters the
    // path needs no key entry of its own.
    for (juce::Path::Iterator it (path); it.next();)
        geometry.add ((int) it.elementType).add (it.x1).add (it.y1).add (it.x2).add (it.y2).add (it.x3).add (it.y3);
    const auto hash = geometry.get();
    orvel::ui::LayerKey key;
    key.add (G.getX()).add (G.getY()).add (G.getWidth()).add (G.getHeight()).add (C);
    // The layer is painted with these three palette slots besides C. A colour added to the drawing
    // below must be added here too, or a theme change could leave old pixels.
    key.add (palette.getColourSlot (4)).add (palette.getColourSlot (19)).add (palette.getColourSlot (13));
    key.add ((std::uint32_t) hash).add ((std::uint32_t) (hash >> 32));
    key.add (markMode).add (markFrom).add (markTo).add (markFromRounded).add (markToRounded);
    // The area reaches 9 pixels beyond the box so the glow of the curve has room there.
    modulationCurveLayers.draw (g, G.expanded (9.0f), key, [&] (juce::Graphics& t)
    {
        paintBox (t);
        if (markMode == 1)
        {
            t.setColour (C.withAlpha (0.08f));
            t.fillRect (juce::Rectangle<float> (markFrom, G.getY(), markTo - markFrom, G.getHeight()));
            t.setColour (C.withAlpha (0.48f));
            t.drawLine (markFromRounded, G.getY(), markFromRounded, G.getBottom(), 1.0f);
            t.drawLine (markToRounded, G.getY(), markToRounded, G.getBottom(), 1.0f);
        }
        else if (markMode == 2)
        {
            t.setColour (palette.getColourSlot (13).withAlpha (0.72f));
            t.drawLine (markFromRounded, G.getY(), markFromRounded, G.getBottom(), 1.0f);
        }
        // A copy is closed along the bottom corners for the fill. The original stays open, so the
        // glow does not trace the bottom edge.
        juce::Path area (path);
        area.lineTo (G.getRight(), G.getBottom());
        area.lineTo (G.getX(), G.getBottom());
        area.closeSubPath();
        t.setGradientFill (juce::ColourGradient::vertical (C.withAlpha (0.18f), G.getY(), C.withAlpha (0.02f),
                                                           G.getBottom()));
        t.fillPath (area);
        orvel::ui::strokeWideGlowPath (t, path, C, 1.5f);
    });

    if (kind == SourceKind::envelope && telemetryLive)
    {
        // Telemetry numbers the envelopes 0 to 3, so index 7 maps to 3. modulationPictureKey uses
        // the same mapping.
        const int slot = p == 0 ? 0 : (p == 7 ? 3 : p);
        const auto& record = telemetry.envelopes[(size_t) slot];
        const int stage = record.stage;
        // Stage 0 is idle and shows no playhead. The test also keeps the number within stageX and
        // stageNames.
        if (stage >= 1 && stage <= 5)
        {
            // Sustain lasts as long as the note does, so its playhead rests in the middle of the
            // stretch drawn for it.
            const float share = stage == 4 ? 0.5f : std::clamp (record.stageProgress, 0.0f, 1.0f);
            const float x = stageX[(size_t) stage - 1] + (stageX[(size_t) stage] - stageX[(size_t) stage - 1]) * share;
            g.setColour (C.withAlpha (0.55f));
            g.drawLine (x, G.getY() + 2.0f, x, G.getBottom() - 2.0f, 1.2f);
            const float level = std::isfinite (record.level) ? record.level : 0.0f;
            g.setColour (palette.getColourSlot (7));
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (
                { x, (G.getBottom() - 6.0f) - (G.getHeight() - 15.0f) * std::clamp (level, 0.0f, 1.0f) }));
            static constexpr const char* stageNames[] = { "IDLE", "ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE" };
            g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
            const auto text = orvel::ui::translate (juce::String (stageNames[stage])) + "  "
                              + juce::String (juce::roundToInt (level * 100.0f)) + "%";
            orvel::ui::drawTranslatedText (g, text, { (int) G.getX() + 8, (int) G.getY() + 3, 130, 15 },
                                           juce::Justification::centredLeft, 1, 0.72f);
        }
    }

    // Drawn last, over the curve and the playhead. An LFO adds no points and so gets no dots.
    for (const auto point : points)
    {
        g.setColour (C.withAlpha (0.13f));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (point));
        g.setColour (C);
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (point));
    }
}

// Condenses what can change the picture between two parameter changes into one number, so equal
// keys mean that no new paint is needed.
std::uint64_t OrvelDashboard::modulationPictureKey() const
{
    // Parameter changes repaint the whole page; between them the picture
    // moves with the modulated (frame) values and the envelope's playhead.
    const int p = std::clamp (selectedModulationSource, 0, 9);
    const auto kind = kindOf (p);
    const auto effective = [this] (const juce::String& id)
    {
        return frameValue (id, getParameterValue (id, 0.0f), false);
    };
    orvel::ui::PictureKey key;
    key.add (layout.scenes).add (theme).add (orvel::ui::getLanguageChangeCount()).add (orvel::ui::getTextScale());
    key.add (p).add (sceneEditorVisible).add (telemetryLive);
    if (kind == SourceKind::envelope)
    {
        const auto ids = envelopeIds (p);
        // These are the four envelope values that the paint code reads through its own effective
        // helper. Hold, at position 1, is read unmodulated there and is left out.
        for (const int i : { 0, 2, 3, 4 })
            key.add (effective (ids[(size_t) i]));
        if (telemetryLive)
        {
            const auto& record = telemetry.envelopes[(size_t) (p == 0 ? 0 : (p == 7 ? 3 : p))];
            key.add (record.stage).add (record.stageProgress).add (record.level);
        }
    }
    else if (kind == SourceKind::lfo)
    {
        // Phase is the one modulated value an LFO's graph uses. The MSEG graph reads stored values
        // alone, so it adds nothing here.
        key.add (effective (prefixOf (p) + "PhaseDegrees"));
    }
    return key.get();
}
