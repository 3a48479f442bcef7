// The four oscillator strips: their controls, the live shape and the helpers
// other views of the page use to show an oscillator.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DragInteraction.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OscillatorPreview.h"
#include "ui/widgets/TextSizePreference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* letters[] = { "A", "B", "C", "D" };
// Colour role per oscillator: the first two share role 0, so the four strips use palette slots 10,
// 10, 11 and 12.
constexpr int accentRoles[] = { 0, 0, 1, 2 };

// The first oscillator's id has no number, while the second one's is "osc2WavetablePosition".
juce::String positionId (int i)
{
    return i == 0 ? juce::String ("wavetablePosition") : "osc" + juce::String (i + 1) + "WavetablePosition";
}

juce::Colour oscillatorAccent (const OrvelPalette& palette, int i)
{
    return palette.getColourSlot (10 + accentRoles[std::clamp (i, 0, 3)]);
}

// Lets a drawing loop treat its first point like the others: index 0 opens the line and later ones
// extend it. A loop that starts elsewhere would add to whatever the path held before.
void addPoint (juce::Path& path, int k, juce::Point<float> p)
{
    if (k == 0)
        path.startNewSubPath (p);
    else
        path.lineTo (p);
}
} // namespace

OrvelOscillatorPowerButton::OrvelOscillatorPowerButton()
{
    setName ("Oscillator power");
    setClickingTogglesState (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Draws the power symbol in the strip's accent colour when on and in grey when off, with a soft
// plate behind it while hovered, pressed or focused.
void OrvelOscillatorPowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto palette = orvel::ui::getPaletteFor (*this);
    const auto accent = oscillatorAccent (palette, oscillatorIndex);
    const bool on = getToggleState();
    const bool focused = hasKeyboardFocus (false);
    const auto bounds = getLocalBounds().toFloat();
    if (highlighted || down || focused)
    {
        g.setColour ((on ? accent : palette.getColourSlot (8)).withAlpha (down ? 0.17f : 0.09f));
        g.fillRoundedRectangle (bounds.reduced (2.0f), 5.0f);
        if (focused)
        {
            g.setColour (palette.getColourSlot (7).withAlpha (0.8f));
            g.drawRoundedRectangle (bounds.reduced (2.5f), 5.0f, 1.0f);
        }
    }
    const float cx = (float) getWidth() / 2.0f;
    // The symbol drops by half a pixel while pressed.
    const float cy = (float) getHeight() / 2.0f + (down ? 0.5f : 0.0f);
    juce::Path symbol;
    // Angles run clockwise from the top, so an arc from 45 to 315 degrees leaves a quarter open
    // there, and the short upright line fills that gap.
    symbol.addCentredArc (cx, cy + 0.6f, 6.0f, 6.0f, 0.0f, juce::MathConstants<float>::pi / 4.0f,
                          7.0f * juce::MathConstants<float>::pi / 4.0f, true);
    symbol.startNewSubPath (cx, cy - 7.0f);
    symbol.lineTo (cx, cy - 0.8f);
    const float e = isEnabled() ? 1.0f : 0.35f;
    const auto stroke = [&g, &symbol] (juce::Colour colour, float width)
    {
        g.setColour (colour);
        g.strokePath (symbol, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    if (on)
    {
        // The widest and faintest stroke goes first, so the three add up to a glow with a sharp
        // line on top. A disabled button scales their alpha by 0.35.
        stroke (accent.withAlpha (0.08f * e), 7.0f);
        stroke (accent.withAlpha (0.18f * e), 3.7f);
        stroke (accent.withAlpha (e), 1.7f);
    }
    else
    {
        stroke (palette.getColourSlot (9).withAlpha ((highlighted ? 0.85f : 0.58f) * e), 1.7f);
    }
}

// Gives the strips' widgets their ids, texts, parameters and callbacks. The tables below are
// matched by position, so a control sits at the same place in each of them.
void OrvelDashboard::setupOscillatorStrips()
{
    static constexpr const char* labels[] = { "WAVE", "TUNE", "LEVEL", "FINE", "DRIFT", "PAN" };
    static constexpr const char* units[] = { "%", "st", "dB", "ct", "ct", "%" };
    static constexpr const char* names[] = { "wave", "tune", "level", "fine", "drift", "pan" };
    // The first oscillator's ids do not follow the "osc" plus number pattern of the others, apart
    // from its drift, so they are spelled out.
    static constexpr const char* parametersA[] = { "wavetablePosition", "coarseSemitones", "oscillatorGain",
                                                   "fineCents", "osc1Drift", "pan" };
    static constexpr const char* suffixes[] = { "WavetablePosition", "CoarseSemitones", "Gain",
                                                "FineCents", "Drift", "Pan" };
    for (int o = 0; o < 4; ++o)
    {
        const auto n = juce::String (o + 1);
        const juce::String letter (letters[o]);
        for (int i = 0; i < 6; ++i)
        {
            // Six dials per oscillator in one flat array, so the third oscillator's TUNE is at 2 *
            // 6 + 1 = 13. refreshOscillatorControls counts on the WAVE dial being the first of its
            // six.
            auto& dial = oscillatorDials[(size_t) (o * 6 + i)];
            const auto id = o == 0 ? juce::String (parametersA[i]) : "osc" + n + suffixes[i];
            // The WAVE dial starts on the wavetable position. The refresh that ends this method
            // rebinds it when the engine calls for another parameter.
            dial.bind (processor.parameterState, id, labels[i], units[i], accentRoles[o]);
            dial.setComponentID ("home.osc" + n + "." + names[i]);
            dial.maximumDiameter = 45;
            if (i == 2)
                orvel::ui::configureLevelInteraction (dial.getSlider(), id);
            if (i == 3)
                orvel::ui::setDialHelp (dial, "Precise tuning for this oscillator only, from -100 to +100 cents. It "
                                              "works in every engine. For LFO or envelope pitch modulation, drop the "
                                              "source on TUNE.");
            if (i == 4)
                orvel::ui::setDialHelp (dial, "Slow organic pitch drift for this oscillator only, in cents. Hold a "
                                              "note to hear it. Zero keeps tuning stable; an LFO or envelope can "
                                              "modulate the drift amount.");
            // The diameter limit above is a plain field, so the dial is laid out again by hand to
            // take it up.
            dial.resized();
            dial.setVisible (true);
        }

        auto& power = oscillatorPowerButtons[(size_t) o];
        power.setComponentID ("home.osc" + n + ".enabled");
        // paintButton picks the accent colour from this index, so it is set before the repaint.
        power.oscillatorIndex = o;
        power.repaint();
        // The symbol is the face; the name is for screen readers only.
        power.setTitle ("OSC " + letter + " power");
        power.setTooltip ("Enable or mute this oscillator. Tuning, waveform and level are preserved.");
        orvel::ui::setButtonRole (power, 1);
        power.setVisible (true);
        // Ties the button to its parameter in both directions and sets it to the current value
        // straight away. The attachment refers to the button, so it must be gone before the button
        // is destroyed.
        oscillatorPowerAttachments[(size_t) o] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.parameterState, "osc" + n + "Enabled", power);

        auto& engine = oscillatorEngineButtons[(size_t) o];
        engine.setComponentID ("home.osc" + n + ".engine");
        engine.setButtonText ("ENGINE");
        engine.setTooltip ("Open and focus the sound engine for OSC " + letter + " on TONE.");
        orvel::ui::setButtonRole (engine, 1);
        // The index is captured by value because the loop moves on before a click can come.
        // Without a handler the click does nothing.
        engine.onClick = [this, o]
        {
            if (onOpenOscillator)
                onOpenOscillator (o);
        };
        engine.setVisible (true);

        auto& wave = oscillatorEditButtons[(size_t) o];
        wave.setComponentID ("home.osc" + n + ".edit");
        wave.setButtonText ("WAVE");
        orvel::ui::setButtonRole (wave, 1);
        wave.setTooltip ("Open the wavetable browser for this oscillator.");
        wave.setEnabled (true);
        // The engine is read at the moment of the click, so a change made since the last refresh
        // is respected. Oscillators 0 to 3 ask for pages 10 to 13.
        wave.onClick = [this, o, n]
        {
            // The browser serves the Wavetable engine only.
            if ((int) getParameterValue ("osc" + n + "Engine", 0.0f) == 0 && onNavigate)
                onNavigate (10 + o);
        };
        wave.setVisible (true);

        auto& preview = oscillatorPreviewButtons[(size_t) o];
        preview.setName ("Oscillator preview");
        preview.setComponentID ("home.osc" + n + ".preview");
        preview.setTitle ("OSC " + letter + " animation");
        preview.setTooltip ("Click to pause the waveform animation. Click again to resume. WT POS remains editable.");
        preview.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Mirrors oscillatorPaused for the button itself; toggleOscillatorPreviewPause keeps the
        // two in step from here on.
        preview.getProperties().set ("paused", false);
        preview.onClick = [this, o] { toggleOscillatorPreviewPause (o); };
        preview.setVisible (true);
    }
    sharedUnisonPanel.bindControls (processor.parameterState);
    sharedUnisonPanel.setVisible (true);
    // Comes last because it changes widgets set up above: the WAVE dial's binding and the
    // tooltips.
    refreshOscillatorControls();
}

// Follows the engine and the on state of the oscillators. The costly part, binding the WAVE dial,
// waits for another engine; the power tooltip is written each time.
void OrvelDashboard::refreshOscillatorControls()
{
    for (int i = 0; i < 4; ++i)
    {
        const auto n = juce::String (i + 1);
        const juce::String letter (letters[i]);
        const int engine = (int) getParameterValue ("osc" + n + "Engine", 0.0f);
        if (engine != refreshedEngine[(size_t) i])
        {
            // Rebinding only on a change keeps a running gesture and the modulation overlay.
            refreshedEngine[(size_t) i] = engine;
            auto& dial = oscillatorDials[(size_t) (i * 6)];
            // Engine 0 scans the frames of its wavetable, while the other engines have a wave
            // parameter of their own, so the same dial edits a different id and shows a different
            // label.
            if (engine == 0)
                dial.bind (processor.parameterState, positionId (i), "WT POS", "%", accentRoles[i]);
            else
                dial.bind (processor.parameterState, "osc" + n + "Wave", "WAVE", "%", accentRoles[i]);
            orvel::ui::setDialHelp (dial, engine == 0
                                              ? "Scan the wavetable frames. Drag a modulation source here to animate "
                                                "the wave."
                                              : "Continuously morph this engine's wave. Drag an LFO or envelope here "
                                                "to animate it.");
            auto& wave = oscillatorEditButtons[(size_t) i];
            wave.setButtonText ("WAVE");
            // The browser has nothing to offer the other engines, so the button is greyed for them
            // and its tooltip says why.
            wave.setEnabled (engine == 0);
            wave.setTooltip (engine == 0 ? "Open the wavetable browser for OSC " + letter + "."
                                         : juce::String ("WAVE opens the wavetable library and is available only for "
                                                         "the Wavetable engine. Use ENGINE to choose or edit this "
                                                         "oscillator's engine."));
        }
        // Stands outside the engine test because muting does not change the engine. The fallback
        // of 1 makes a missing parameter read as on.
        const bool on = getParameterValue ("osc" + n + "Enabled", 1.0f) >= 0.5f;
        oscillatorPowerButtons[(size_t) i].setTooltip (
            on ? "OSC " + letter + " is on. Click to mute; sound settings are preserved."
               : "OSC " + letter + " is muted. Click to enable the preserved sound settings.");
    }
}

juce::Rectangle<int> OrvelDashboard::getOscillatorShapeBounds (int i) const
{
    const auto r = layout.oscillators[(size_t) std::clamp (i, 0, 3)];
    // Takes 44 percent of the strip less 16 pixels, so a strip of 400 by 200 gets a shape box of
    // 160 by 131. Small strips give an empty box, which the paint code tests for.
    return { r.getX() + 13, r.getY() + 59, std::max (0, (int) (0.44 * r.getWidth()) - 16),
             std::max (0, r.getHeight() - 69) };
}

// Wavetable position in 0..1 from the knob, then the scene blend, then the frame value. The pause
// code subtracts it from the effective position to find what modulation adds.
float OrvelDashboard::getBaseWavetablePosition (int i) const
{
    const auto id = positionId (std::clamp (i, 0, 3));
    float p = getParameterValue (id, 0.0f) / 100.0f;
    // Moves the position towards the blended scene value by the vector amount: a knob at 0.2, a
    // scene value of 0.8 and an amount of 50 percent give 0.5. That scene value is the same for
    // all four oscillators.
    if (getActiveSceneBank() == 1)
        p += getParameterValue ("vectorAmount", 0.0f) / 100.0f * (blendSceneValues (1)[0] - p);
    // Frame values are in the parameter's own percent, so the position is scaled up for the call
    // and back down afterwards.
    const double framed = frameValue (id, p * 100.0, true) / 100.0;
    return std::isfinite (framed) ? (float) std::clamp (framed, 0.0, 1.0) : 0.0f;
}

float OrvelDashboard::getEffectiveWavetablePosition (int i) const
{
    i = std::clamp (i, 0, 3);
    double p = 0.0;
    // While voices sound, the position they report is shown as it is. Otherwise it is worked out
    // from the base position and the frame value.
    if (telemetryLive && telemetry.activeVoiceCount > 0)
        p = telemetry.wavetablePositions[(size_t) i];
    else
        p = frameValue (positionId (i), getBaseWavetablePosition (i) * 100.0, false) / 100.0;
    return std::isfinite (p) ? (float) std::clamp (p, 0.0, 1.0) : 0.0f;
}

// Estimates how much of the played note gets through filter k, from 0 for closed to 1 for open.
// The strips use it to dim their curves.
float OrvelDashboard::getFilterBrightnessAtNote (int k) const
{
    const auto n = juce::String (k + 1);
    // Without a note, telemetry holds a negative number and note 69 stands in for it.
    const double note = telemetry.note >= 0 ? telemetry.note : 69;
    // The response is probed at six times the note's frequency, so 2640 Hz for note 69. Very low
    // and very high notes are held to 500 and 12000 Hz.
    const double f = std::clamp (6.0 * 440.0 * std::pow (2.0, (note - 69.0) / 12.0), 500.0, 12000.0);
    const double db = orvel::ui::filterResponseDb (
        f, telemetry.filterCutoffHz[(size_t) k], telemetry.filterResonance[(size_t) k], getFilterResponseInputs (k),
        (int) getParameterValue ("filter" + n + "VowelA", 0.0f), (int) getParameterValue ("filter" + n + "VowelB", 3.0f),
        getParameterValue ("filter" + n + "VowelMorph", 0.0f) / 100.0, getParameterValue ("filter" + n + "FormantShift", 0.0f));
    // Maps -48 dB to 0 and 0 dB to 1, so -12 dB gives 0.75. A response that is not finite counts
    // as open.
    const double u = std::isfinite (db) ? std::clamp ((db + 48.0) / 48.0, 0.0, 1.0) : 1.0;
    // The live mix adds the routed modulation the engine applies on top of the knob.
    const float offset = k == 0 ? telemetry.modulation.filter1Mix : telemetry.modulation.filter2Mix;
    const double mix = std::clamp (getParameterValue ("filter" + n + "Mix", 100.0f) / 100.0
                                       + (std::isfinite (offset) ? (double) offset : 0.0),
                                   0.0, 1.0);
    // The share that bypasses the filter keeps full brightness. A response of 0.25 at half mix
    // gives 0.625, and a mix of zero gives 1 whatever the filter does.
    return (float) (1.0 - (1.0 - u) * mix);
}

float OrvelDashboard::getOscillatorFilterBrightness (int i) const
{
    return getOscillatorFilterBrightness (i, nullptr);
}

// Combines the two filter brightnesses along the oscillator's route. atNote may carry both values
// worked out beforehand; null makes them be computed here.
float OrvelDashboard::getOscillatorFilterBrightness (int i, const std::array<float, 2>* atNote) const
{
    if (! (telemetryLive && telemetry.activeVoiceCount > 0))
        return 1.0f;
    const int route = std::clamp ((int) getParameterValue ("osc" + juce::String (i + 1) + "FilterRoute", 0.0f), 0, 3);
    // Route 3 passes neither filter, so the curve keeps full brightness. Routes 0 and 1 lead to
    // the first and second filter, and 2 to both.
    if (route == 3)
        return 1.0f;
    const float b1 = atNote != nullptr ? (*atNote)[0] : getFilterBrightnessAtNote (0);
    const float b2 = atNote != nullptr ? (*atNote)[1] : getFilterBrightnessAtNote (1);
    float m = 1.0f;
    if (getParameterValue ("filterSplitMode", 0.0f) >= 0.5f)
    {
        // In split mode route 2 is treated like route 0 and follows the first filter.
        m = route == 1 ? b2 : b1;
    }
    else
    {
        // Side by side, an oscillator sent to both filters gets their average. The serial cases
        // below replace this value.
        m = route == 0 ? b1 : (route == 1 ? b2 : (b1 + b2) / 2.0f);
        const int routing = std::clamp ((int) getParameterValue ("filterRouting", 0.0f), 0, 2);
        if (routing != 0)
        {
            // In strict serial order the sound passes both filters whatever its route, so their
            // brightnesses multiply.
            if (getParameterValue ("filterStrictSerial", 0.0f) >= 0.5f)
                m = b1 * b2;
            else if (routing == 1)
                m = route == 0 ? b1 * b2 : (route == 1 ? b2 : b2 * (b1 + 1.0f) / 2.0f);
            else
                m = route == 1 ? b1 * b2 : (route == 0 ? b1 : b1 * (b2 + 1.0f) / 2.0f);
        }
    }
    // Keeps a floor of 0.42, so a curve stays visible behind a closed filter.
    return 0.42f + 0.58f * m;
}

// Gives one sample of an oscillator's shape to other views. It relies on stripEngine and
// stripCycle, so updateSurfaceInputs has to run first or the shape is that of an earlier state.
float OrvelDashboard::sampleOscillatorShape (int i, const orvel::WavetableBank& bank, int mip, double phase,
                                             float position) const
{
    i = std::clamp (i, 0, 3);
    if (stripEngine[(size_t) i] == 0)
        return bank.sample (mip, phase, position);
    const auto& c = stripCycle[(size_t) i];
    // The first 128 entries hold one cycle. Subtracting the floor wraps the phase into 0..1,
    // negative values included.
    const double x = (phase - std::floor (phase)) * 128.0;
    const int j = std::clamp ((int) x, 0, 127);
    // Blends two neighbouring entries. The highest index read is 128, which still lies inside the
    // 256 entries.
    return c[(size_t) j] + (c[(size_t) j + 1] - c[(size_t) j]) * (float) (x - j);
}

// Pausing stores what the picture is made of, and resuming simply stops using that snapshot. The
// flag flips after the snapshot is taken, so the values come from the running state.
void OrvelDashboard::toggleOscillatorPreviewPause (int i)
{
    const auto k = (size_t) std::clamp (i, 0, 3);
    if (! oscillatorPaused[k])
    {
        auto& snap = pausedShapeSnapshot[k];
        snap.phase = telemetryLive && telemetry.activeVoiceCount > 0 ? telemetry.oscillatorPhases[k] : 0.0f;
        // Stores what modulation added and not the position itself. A snapshot at 0.5 over a base
        // of 0.3 keeps 0.2, so turning the knob to 0.6 moves the paused shape to 0.8.
        snap.positionOffset = getEffectiveWavetablePosition ((int) k) - getBaseWavetablePosition ((int) k);
        snap.level = smoothedOutputLevel;
        snap.brightness = getOscillatorFilterBrightness ((int) k);
        // The cycle is rendered afresh here instead of being taken from the strip's cache.
        snap.cycle = orvel::ui::renderOscillatorPreview (processor, (int) k, this, true);
    }
    oscillatorPaused[k] = ! oscillatorPaused[k];
    auto& button = oscillatorPreviewButtons[k];
    button.getProperties().set ("paused", oscillatorPaused[k]);
    button.setTooltip (oscillatorPaused[k]
                           ? "Animation paused. Click to resume. WT POS remains editable."
                           : "Click to pause waveform animation. Brightness follows velocity and routed filters.");
    repaint (getOscillatorShapeBounds ((int) k));
}

// Refreshes what the surface view and the strips read while painting. Without an explicit need, an
// oscillator whose preview button lies outside the clip is skipped and keeps its former values.
void OrvelDashboard::updateSurfaceInputs (bool needed, juce::Rectangle<int> clip)
{
    for (int k = 0; k < 4; ++k)
    {
        if (! needed && ! clip.intersects (oscillatorPreviewButtons[(size_t) k].getBounds()))
            continue;
        const int engine = (int) getParameterValue ("osc" + juce::String (k + 1) + "Engine", 0.0f);
        // Compared before the new engine is stored, or the difference would be lost.
        if (engine != stripEngine[(size_t) k])
            surfaceDirty = true;
        stripEngine[(size_t) k] = engine;
        // The Wavetable engine is sampled straight from its bank, so a rendered cycle is fetched
        // for the other engines only.
        if (engine > 0)
        {
            const auto cycle = orvel::ui::renderOscillatorPreview (processor, k, this, true);
            // An exact comparison of the samples is enough here, as equal inputs give equal cycles
            // and leave the surface untouched.
            if (cycle != stripCycle[(size_t) k])
                surfaceDirty = true;
            stripCycle[(size_t) k] = cycle;
        }
    }

    // Fills the two members that paintOscillatorStrips applies to its curves, so this has to run
    // ahead of that paint.
    computeVectorWeights (sculptWeights, cornerWeights);
}

// Works out the sculpt amounts and the corner shares into the caller's arrays. That lets the paint
// inputs and the picture keys share one rule without the const key code touching the members.
void OrvelDashboard::computeVectorWeights (std::array<float, 4>& sculpt, std::array<float, 4>& corners) const
{
    sculpt = {};
    if (telemetryLive && telemetry.activeVoiceCount > 0)
    {
        // With voices sounding, the amounts reported by telemetry replace the calculation below.
        sculpt = telemetry.sculptAmounts;
    }
    else
    {
        float mode = getParameterValue ("vectorSculptMode", 0.0f);
        float amount = getParameterValue ("vectorSculptAmount", 0.0f) / 100.0f;
        const float depth = getParameterValue ("vectorAmount", 0.0f) / 100.0f;
        if (getActiveSceneBank() == 1 && depth > 0.0f)
        {
            const float s = blendSceneValues (1)[2];
            // A chosen mode moves its amount towards the scene value: 0.2 with a depth of 0.5 and
            // a scene value of 0.6 gives 0.4. With no mode set, the scene brings in mode 2 by
            // itself, scaled by the depth.
            if ((int) mode != 0)
                amount += depth * (s - amount);
            else
            {
                mode = 2.0f;
                amount = depth * s;
            }
        }
        const int m = (int) frameValue ("vectorSculptMode", mode, false);
        const double a = frameValue ("vectorSculptAmount", amount * 100.0, false);
        // Modes 1 to 4 map to entries 0 to 3, so at most one entry is filled. Mode 0, an unknown
        // mode or an amount that is not finite leaves them at zero.
        if (m >= 1 && m <= 4 && std::isfinite (a))
            sculpt[(size_t) (m - 1)] = (float) std::clamp (a / 100.0, 0.0, 1.0);
    }

    const auto axis = [this] (const char* id)
    {
        const double v = frameValue (id, getParameterValue (id, 50.0f), false) / 100.0;
        // A broken value falls back to the middle, so the corner shares stay usable.
        return std::isfinite (v) ? (float) std::clamp (v, 0.0, 1.0) : 0.5f;
    };
    const float x = axis ("vectorX"), y = axis ("vectorY");
    // The four shares add up to 1, and share i belongs to oscillator i. With x at 0.25 and y at 1
    // the first gets 0.75, the second 0.25 and the others nothing.
    corners = { (1.0f - x) * y, x * y, (1.0f - y) * (1.0f - x), (1.0f - y) * x };
}

// Paints one strip from the card up to its curve. The values that move come from getStripShape,
// which also feeds stripPictureKeys, so the keys follow what is drawn.
void OrvelDashboard::paintOscillatorStrips (juce::Graphics& g, int i)
{
    const auto strip = layout.oscillators[(size_t) std::clamp (i, 0, 3)];
    const int x = strip.getX(), y = strip.getY(), w = strip.getWidth(), h = strip.getHeight();
    if (strip.isEmpty())
        return;
    const auto n = juce::String (i + 1);
    const auto accent = oscillatorAccent (palette, i);
    const bool enabled = getParameterValue ("osc" + n + "Enabled", 1.0f) >= 0.5f;
    const int left44 = (int) (0.44 * w);

    const juce::Rectangle<float> card ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (w - 1, 0),
                                       (float) std::max (h - 1, 0));
    paintCardFill (g, card, accent, enabled, false);
    g.setGradientFill (juce::ColourGradient (palette.getColourSlot (3).brighter (enabled ? 0.13f : 0.075f), 0.0f,
                                             (float) y + 1.5f, juce::Colours::transparentBlack, 0.0f, (float) y + 25.5f,
                                             false));
    g.fillRoundedRectangle ((float) x + 1.5f, (float) y + 1.5f, (float) std::max (w - 1, 0) - 2.0f, 24.0f, 6.0f);
    g.setColour (palette.getColourSlot (5).withAlpha (0.42f));
    g.drawLine ((float) x + 1.5f, (float) y + 26.0f, (float) (x + w) - 1.5f, (float) y + 26.0f);

    g.setColour (palette.getColourSlot (enabled ? 7 : 9));
    g.setFont (orvel::ui::makeFont (13.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, "OSC " + juce::String (letters[i]), { x + 43, y + 1, std::max (w - 143, 60), 24 },
                                  juce::Justification::centredLeft, 1, 0.72f);

    static constexpr const char* engineNames[] = { "Vintage", "Hard Digital", "Electric", "FM Operators" };
    // The clamp bounds the index into the four names, which start at engine 1. Engine 0 shows the
    // name of its wavetable instead.
    const int engine = std::clamp ((int) getParameterValue ("osc" + n + "Engine", 0.0f), 0, 4);
    const auto engineText = engine == 0 ? "Wavetable  /  " + processor.getOscillatorWavetableName (i)
                                        : juce::String (engineNames[engine - 1]);
    g.setColour (palette.getColourSlot (enabled ? 8 : 9));
    g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, engineText, { x + 14, y + 35, left44 - 16, 20 }, juce::Justification::centredLeft,
                                  1, 0.72f);

    const auto box = getOscillatorShapeBounds (i);
    g.setColour (palette.getColourSlot (4));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    orvel::ui::drawGridLines (g, box.toFloat().reduced (3.0f), palette.getColourSlot (19).withAlpha (0.65f), 7, 3);

    const juce::Rectangle<int> labelArea (x + 18, y + 64, std::max (left44 - 26, 0), std::max (h - 79, 0));
    // A muted strip ends here with its card and label, and no wavetable or preview is fetched for
    // it.
    if (! enabled)
    {
        g.setColour (palette.getColourSlot (9));
        g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, "MUTED", labelArea, juce::Justification::centred, 1, 0.72f);
        return;
    }
    if (box.isEmpty())
        return;

    auto bank = processor.getOscillatorWavetable (i);
    // Falls back to the factory bank, so the code below can use the pointer without testing it
    // again.
    if (bank == nullptr)
        bank = orvel::WavetableBank::factoryCore();
    const auto shape = getStripShape (i);
    const bool paused = shape.paused;
    const bool liveVoices = shape.liveVoices;
    const float position = shape.position, phase = shape.phase, level = shape.level, brightness = shape.brightness;
    const auto& cycle = shape.cycle;

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps wide glows and shifted traces inside the box. The saved state lifts the clip again
    // when the method returns.
    g.reduceClipRegion (box);
    const float L = (float) box.getX() + 8.0f, T = (float) box.getY() + 8.0f;
    const float W = (float) std::max (box.getWidth() - 16, 0), H = (float) std::max (box.getHeight() - 16, 0);
    const float mid = T + H / 2.0f;
    const juce::Rectangle<int> smallLabel (labelArea.withHeight (std::min (labelArea.getHeight(), 12)));
    const bool fancy = lastVisualQuality >= 2;

    if (engine > 0)
    {
        juce::Path path;
        for (int k = 0; k < 256; ++k)
        {
            // The 256 entries hold two cycles, so a phase of 0.25 starts the drawing at entry 32.
            // The remainder wraps the read position, and the neighbour index wraps from 255 to 0.
            const float p = std::fmod (phase * 128.0f + (float) k, 256.0f);
            const int j = std::clamp ((int) p, 0, 255);
            const float v = cycle[(size_t) j] + (cycle[(size_t) ((j + 1) % 256)] - cycle[(size_t) j]) * (p - (float) j);
            addPoint (path, k, { L + (float) k * W / 255.0f, mid - v * H * 0.38f });
        }
        // A louder output pulls the line up to halfway towards the text colour, while the filter
        // brightness sets its alpha.
        const auto colour = accent.interpolatedWith (palette.getColourSlot (7), level * 0.5f).withAlpha (brightness);
        if (fancy)
            orvel::ui::strokeWideGlowPath (g, path, colour, 1.5f);
        else
        {
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }
        g.setColour (palette.getColourSlot (8));
        g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, paused ? "PAUSED" : (liveVoices ? "LIVE SHAPE" : "SHAPE"), smallLabel,
                                      juce::Justification::centredRight, 1, 0.72f);
        return;
    }

    const float weight = cornerWeights[(size_t) i];
    // Seven traces sit around the current position, and trace 3 is the curve itself. Lower visual
    // quality draws that one alone.
    for (int t = 6; t >= 0; --t)
    {
        if (! fancy && t != 3)
            continue;
        const float offset = ((float) t / 6.0f - 0.5f);
        // Neighbours reach 0.13 to either side, so a position of 0.5 shows frames from 0.37 to
        // 0.63. The same offset shifts them by up to 6 pixels up or down.
        const float q = std::clamp (position + offset * 0.26f, 0.0f, 1.0f);
        juce::Path path;
        for (int k = 0; k < 192; ++k)
        {
            const double u = phase + k / 191.0;
            float v = 0.0f;
            // The main curve reads the prepared cycle, which is frozen while paused. The faint
            // ones are sampled from the bank, and one without frames leaves them flat before
            // sculpting.
            if (t == 3)
            {
                const double xs = (u - std::floor (u)) * 128.0;
                const int j = std::clamp ((int) xs, 0, 127);
                v = cycle[(size_t) j] + (cycle[(size_t) j + 1] - cycle[(size_t) j]) * (float) (xs - j);
            }
            else if (bank->getNumFrames() > 0)
            {
                v = bank->sample (8, u - std::floor (u), q);
            }
            // Applied to every trace here, while the branch for the other engines returns before
            // it and draws its cycle unsculpted.
            v = orvel::ui::applyVectorSculpt (v, sculptWeights, weight);
            addPoint (path, k, { L + W * (float) k / 191.0f, mid - v * H * 0.36f + offset * 12.0f });
        }
        if (t == 3)
        {
            const auto colour = accent.interpolatedWith (palette.getColourSlot (7), level * 0.55f).withAlpha (brightness);
            if (fancy)
                orvel::ui::strokeWideGlowPath (g, path, colour, level * 0.65f + 1.35f);
            else
            {
                g.setColour (colour);
                g.strokePath (path, juce::PathStrokeType (1.35f));
            }
        }
        else
        {
            g.setColour (accent.withAlpha (brightness * 0.12f));
            g.strokePath (path, juce::PathStrokeType (0.8f));
        }
    }
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    if (paused)
    {
        g.setColour (palette.getColourSlot (7));
        orvel::ui::drawLocalisedText (g, "PAUSED", smallLabel, juce::Justification::centredRight, 1, 0.72f);
    }
    else if (bank->getNumFrames() == 1)
    {
        g.setColour (palette.getColourSlot (8));
        orvel::ui::drawLocalisedText (g, "1 FRAME", smallLabel, juce::Justification::centredRight, 1, 0.72f);
    }
}

// Collects what a strip's picture depends on, live or paused. A caller that asks for several
// strips can pass the filter brightnesses to have them computed once.
OrvelDashboard::StripShape OrvelDashboard::getStripShape (int i, const std::array<float, 2>* filterBrightness) const
{
    i = std::clamp (i, 0, 3);
    StripShape shape;
    const auto n = juce::String (i + 1);
    shape.enabled = getParameterValue ("osc" + n + "Enabled", 1.0f) >= 0.5f;
    shape.engine = std::clamp ((int) getParameterValue ("osc" + n + "Engine", 0.0f), 0, 4);
    shape.paused = oscillatorPaused[(size_t) i];
    shape.liveVoices = telemetryLive && telemetry.activeVoiceCount > 0;
    if (shape.paused)
    {
        const auto& snap = pausedShapeSnapshot[(size_t) i];
        // Only the knob still acts on a paused shape: the stored offset is added to today's base
        // position, and the sum is held to 0..1.
        shape.position = std::clamp (getBaseWavetablePosition (i) + snap.positionOffset, 0.0f, 1.0f);
        shape.phase = snap.phase;
        shape.level = snap.level;
        shape.brightness = snap.brightness;
        shape.cycle = snap.cycle;
    }
    else
    {
        shape.position = getEffectiveWavetablePosition (i);
        shape.phase = shape.liveVoices ? telemetry.oscillatorPhases[(size_t) i] : 0.0f;
        shape.level = smoothedOutputLevel;
        shape.brightness = getOscillatorFilterBrightness (i, filterBrightness);
        shape.cycle = stripPreviewCycle (i);
    }
    // The phase goes on into index arithmetic, where a value that is not finite has no valid
    // integer form.
    if (! std::isfinite (shape.phase))
        shape.phase = 0.0f;
    return shape;
}

// Gives each strip a number that changes with its picture, so strips that stay the same need no
// repaint.
std::array<std::uint64_t, 4> OrvelDashboard::stripPictureKeys() const
{
    // What the four strips share is worked out once.
    std::array<float, 4> sculpt {}, corners {};
    computeVectorWeights (sculpt, corners);
    // Full brightness is a mere placeholder without voices, as getOscillatorFilterBrightness then
    // returns 1 before it looks at these values.
    std::array<float, 2> filterBrightness { 1.0f, 1.0f };
    if (telemetryLive && telemetry.activeVoiceCount > 0)
        filterBrightness = { getFilterBrightnessAtNote (0), getFilterBrightnessAtNote (1) };
    std::array<std::uint64_t, 4> keys {};
    for (int i = 0; i < 4; ++i)
    {
        // Has to come before cycleKey is read below: for a running strip this call goes through
        // stripPreviewCycle, which renders again if needed and updates that key.
        const auto shape = getStripShape (i, &filterBrightness);
        orvel::ui::PictureKey key;
        key.add (getOscillatorShapeBounds (i)).add (theme).add (lastVisualQuality);
        key.add (orvel::ui::getLanguageChangeCount()).add (orvel::ui::getTextScale());
        key.add (shape.enabled).add (shape.engine).add (shape.paused).add (shape.liveVoices);
        key.add (shape.position).add (shape.phase).add (shape.level).add (shape.brightness);
        // A paused strip hashes its snapshot. A running one reuses the key made when its cycle was
        // rendered, which saves hashing 256 samples each time.
        const std::uint64_t cycleKey = shape.paused ? orvel::ui::PictureKey().add (shape.cycle).get()
                                                    : stripPreviews[(size_t) i].cycleKey;
        key.addBytes (&cycleKey, sizeof (cycleKey));
        // The bank counts by its address, so loading another one changes the key. Of the corner
        // shares, just the strip's own matters to it.
        key.add (processor.getOscillatorWavetable (i).get()).add (sculpt).add (corners[(size_t) i]);
        keys[(size_t) i] = key.get();
    }
    return keys;
}

// Hashes the effective frame values found on this component and its parents, so stripPreviewCycle
// can tell by one number whether modulation has moved.
std::uint64_t OrvelDashboard::readEffectiveFrameKey() const
{
    orvel::ui::PictureKey key;
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        const auto* frame = c->getProperties().getVarPointer (orvel::ui::properties::effectiveFrame);
        // Components without the property, or with something other than an object in it, add
        // nothing.
        if (auto* object = frame != nullptr ? frame->getDynamicObject() : nullptr)
        {
            // Address and property count come first, so the same values on another component give
            // another key.
            key.add (static_cast<const void*> (c)).add (object->getProperties().size());
            // Identifier texts are pooled, so equal names share one address, and hashing the
            // address stands in for hashing the text.
            for (const auto& property : object->getProperties())
                key.add (static_cast<const void*> (property.name.getCharPointer().getAddress()))
                    .add ((double) property.value);
        }
    }
    return key.get();
}

// Returns the strip's cycle from a cache and renders it only if the frame key, the bank or a
// watched parameter differs. The reference points into the cache, so a later render for the same
// strip changes what it shows.
const std::array<float, 256>& OrvelDashboard::stripPreviewCycle (int i) const
{
    i = std::clamp (i, 0, 3);
    auto& cache = stripPreviews[(size_t) i];
    // The parameters are looked up on first use, and the list is kept from then on.
    if (cache.parameters.empty())
        bindStripPreviewInputs (i);

    bool same = cache.valid && cache.frameKey == effectiveFrameKey;
    const auto bank = processor.getOscillatorWavetable (i);
    same = same && cache.bank == bank;
    // Runs to the end even after a difference is found, so that the saved bits all match the
    // coming render. Leaving early would keep old bits and cause another render next time.
    for (size_t k = 0; k < cache.parameters.size(); ++k)
    {
        const float v = cache.parameters[k]->load (std::memory_order_relaxed);
        // Compares bit patterns instead of floats. A value that is not a number never equals
        // itself as a float and would force a render on each call.
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        same = same && bits == cache.bits[k];
        cache.bits[k] = bits;
    }
    if (! same)
    {
        cache.cycle = orvel::ui::renderOscillatorPreview (processor, i, this, true);
        // Hashed once per render, so stripPictureKeys can reuse it.
        cache.cycleKey = orvel::ui::PictureKey().add (cache.cycle).get();
        cache.bank = bank;
        cache.frameKey = effectiveFrameKey;
        cache.valid = true;
    }
    return cache.cycle;
}

void OrvelDashboard::bindStripPreviewInputs (int i) const
{
    auto& cache = stripPreviews[(size_t) i];
    // Every parameter of this oscillator and of the shared FM: more than the
    // preview reads, never less. The values live as long as the processor.
    const auto own = "osc" + juce::String (i + 1);
    // Added by name because the first oscillator's position id does not start with "osc1".
    const auto position = positionId (i);
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            // The digit test keeps a short number from matching a longer one, as "osc1" would
            // match an id that starts with "osc10".
            const auto& id = withId->paramID;
            if ((id.startsWith (own) && ! juce::CharacterFunctions::isDigit (id[own.length()]))
                || id.startsWith ("fm4") || id == position)
                if (auto* raw = findRawParameter (id))
                    cache.parameters.push_back (raw);
        }
    // Gives each parameter its slot for the comparison. The zeros need not match anything, since
    // the cache is not valid until its first render.
    cache.bits.assign (cache.parameters.size(), 0);
}
