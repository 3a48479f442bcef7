/*
 * Draws one of several read-only pictures of the synth's state, chosen by kind, and repaints when
 * what it shows has changed. The constructor builds a list of parameter ids with a parallel list
 * of value pointers. refreshIfChanged hashes those values, plus processor state that is not a
 * parameter, and asks for a repaint when the hash differs; paint then picks the drawing method for
 * the kind. Some drawing methods read parameters by their position in the list, others by id, so
 * the list order is a contract. The vector pictures also need refreshIfChanged to have stored the
 * marker position before they are painted.
 */
#include "ui/widgets/OrvelModuleVisual.h"

#include "engine/EngineTelemetry.h"
#include "engine/Lfo.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/OscillatorPreview.h"

#include <cmath>
#include <cstring>

namespace orvel::ui
{
void drawCaption (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour,
                  float fontHeight)
{
    g.setColour (colour);
    g.setFont (makeFont (fontHeight, juce::Font::bold));
    drawLeadingText (g, text, area.toNearestInt());
}

// Seven inner lines cut the area into eight columns and one line halves its height; the outer
// edges stay undrawn. With a left edge of 10 and a width of 160, the verticals fall on 30, 50 and
// so on up to 150.
void drawPlotGrid (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette)
{
    g.setColour (palette.outline.withAlpha (0.35f));
    const auto x = (float) (int) area.getX();
    const auto w = area.getWidth();
    for (int i = 1; i <= 7; ++i)
        g.drawVerticalLine ((int) (x + (float) i * w / 8.0f), area.getY(), area.getBottom());
    g.drawHorizontalLine ((int) (area.getY() + area.getHeight() / 2.0f), area.getX(), area.getRight());
}
} // namespace orvel::ui

namespace
{
// Start value and multiplier of the change hash in refreshIfChanged. A word is xored in and the
// result multiplied, so the same values in another order give another hash. The arithmetic is
// unsigned, so overflow simply wraps.
constexpr std::uint64_t hashSeed = 0x14650fb0739d0383ull;
constexpr std::uint64_t hashPrime = 0x100000001b3ull;
// This must match the type of the state child exactly. A lookup that finds no such child yields an
// invalid tree with no properties, and macro names and colours would then add nothing to the hash.
const juce::Identifier macroStateType { "Macro2State" };

// Margins are subtracted before this is called, so a very small component can ask for a negative
// size: a width of 20 less 28 gives -8, which becomes 0 here.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

// The oscillator number counts from 0, so the first one takes the default branch together with
// numbers outside the range.
juce::Colour oscillatorColour (const OrvelPalette& palette, int oscillator)
{
    switch (oscillator)
    {
        case 1: return palette.accentRole4;
        case 2: return palette.accentRole1;
        case 3: return palette.accentRole2;
        default: return palette.accent;
    }
}

// The index is clamped rather than rejected: 12 picks the eighth entry, the text colour. The list
// leaves out accentRole3, so its positions are not role numbers.
juce::Colour macroColour (const OrvelPalette& palette, int colourIndex)
{
    const juce::Colour colours[] { palette.accent,      palette.accentRole1, palette.accentRole2, palette.accentRole4,
                                   palette.accentRole5, palette.accentRole6, palette.accentRole7, palette.text };
    return colours[juce::jlimit (0, 7, colourIndex)];
}

// Roles 1 to 7 map to palette slots 11 to 17, so role 3 reads slot 13. Other roles get the plain
// accent; the offset relies on the numbering of the palette slots.
juce::Colour roleColour (const OrvelPalette& palette, int role)
{
    return role >= 1 && role <= 7 ? palette.getColourSlot (10 + role) : palette.accent;
}

// A finite value for a path coordinate: a parameter that is not a number draws as 0.
float finite (float v)
{
    // Infinity is replaced as well. Clamping would not be enough, since jlimit compares and a NaN
    // passes through its comparisons unchanged, and casting a NaN to int is undefined.
    return std::isfinite (v) ? v : 0.0f;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
               float height, bool bold, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour (colour);
    g.setFont (orvel::ui::makeFont (height, bold ? juce::Font::bold : juce::Font::plain));
    orvel::ui::drawLocalisedText (g, text, area.toNearestInt(), justification, 1, 0.72f);
}

juce::String twoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}
} // namespace

// The list is built in the body because it depends on kind and index, which are set by then. The
// component id is made once from these values, such as "detail.visual.9.0"; setEnvelopeIndex
// changes the index but leaves the id as it was.
OrvelModuleVisual::OrvelModuleVisual (OrvelAudioProcessor& owner, int visualKind, int visualIndex)
    : processor (owner), kind (visualKind), index (visualIndex)
{
    setComponentID ("detail.visual." + juce::String (kind) + "." + juce::String (index));
    buildWatchedParameterIds();
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

// Fills two lists that must stay parallel. For kinds 7, 8 and 9 the order matters, because their
// drawing code calls watched with fixed positions; insert an id in the middle there and the later
// positions shift. For the other kinds the list just feeds the hash, but an id missing from it
// means that a change of that parameter causes no repaint.
void OrvelModuleVisual::buildWatchedParameterIds()
{
    watchedParameterIds.clear();
    auto& ids = watchedParameterIds;
    // The index counts from 0 while the parameter ids count from 1.
    const auto n = juce::String (index + 1);

    switch (kind)
    {
        case 0:
        case 1:
            ids.addArray ({ "vectorX", "vectorY", "vectorAmount", "vectorMotionEnabled", "vectorMotionShape",
                            "vectorMotionDepthX", "vectorMotionDepthY", "vectorMotionPhaseDegrees", "homeSceneBank",
                            "sceneCustomEnabled", "sceneOwnXY" });
            // Four banks with two axes, each with one position and four anchors, add 40 ids such
            // as "scenePosition2X" and "sceneAnchor20X". The inactive banks are watched too, so
            // the list need not be rebuilt when the bank changes.
            for (int b = 0; b < 4; ++b)
                for (const char* axis : { "X", "Y" })
                {
                    ids.add ("scenePosition" + juce::String (b) + axis);
                    for (int c = 0; c < 4; ++c)
                        ids.add ("sceneAnchor" + juce::String (b) + juce::String (c) + axis);
                }
            break;
        case 2:
            ids.addArray ({ "filterRouting", "filterSplitMode", "filterStrictSerial", "oscillatorGain", "osc2Gain",
                            "osc3Gain", "osc4Gain", "osc1FilterRoute", "osc2FilterRoute", "osc3FilterRoute",
                            "osc4FilterRoute", "subFilterRoute", "noiseFilterRoute", "finishEnabled" });
            break;
        case 3:
        {
            const auto osc = "osc" + n;
            // The wavetable position of the first oscillator has an id without the oscillator
            // prefix, hence the special case.
            ids.addArray ({ osc + "WarpMode", osc + "WarpAmount",
                            index == 0 ? juce::String ("wavetablePosition") : osc + "WavetablePosition",
                            osc + "Engine", osc + "SourceShape", osc + "Character", osc + "Wave", "fm4Algorithm",
                            "fm4Index", "fm4Feedback" });
            for (int j = 1; j <= 4; ++j)
                ids.addArray ({ "fm4Op" + juce::String (j) + "Ratio", "fm4Op" + juce::String (j) + "Level" });
            // The oscillator's own FM set is watched next to the shared one above, so an edit to
            // either set changes the hash without this list having to know which one is in use.
            ids.addArray ({ osc + "FmOwn", osc + "Fm4Algorithm", osc + "Fm4Index", osc + "Fm4Feedback" });
            for (int j = 1; j <= 4; ++j)
                ids.addArray ({ osc + "Fm4Op" + juce::String (j) + "Ratio", osc + "Fm4Op" + juce::String (j) + "Level" });
            break;
        }
        case 4:
            ids.addArray ({ "unisonVoices", "detuneCents", "stereoSpread", "unisonCurve", "unisonRandomDetune",
                            "unisonRandomPan" });
            break;
        case 5:
        case 6:
            for (int m = 1; m <= 8; ++m)
                ids.add ("macro" + juce::String (m));
            break;
        case 7:
            // This order gives the fixed positions 0 wave, 1 phase, 2 extension and 3 polarity,
            // which lfoShape and the two LFO drawings read.
            for (const char* suffix : { "Wave", "PhaseDegrees", "WaveExtension", "Polarity" })
                ids.add ("lfo" + n + suffix);
            break;
        case 8:
            ids.add ("seqLength");
            // The length sits at position 0 and the steps follow in threes. Counting steps from 0,
            // step s has its pitch at 1 + 3s, velocity at 2 + 3s and gate at 3 + 3s; step 4
            // therefore uses 13, 14 and 15. drawSequencer repeats this arithmetic.
            for (int s = 1; s <= 32; ++s)
                for (const char* suffix : { "Pitch", "Velocity", "Gate" })
                    ids.add ("seq" + juce::String (s) + suffix);
            break;
        case 9:
            // The first envelope has ids without a number, the others use the "env" prefix. Both
            // branches must keep the same order, since the drawing code reads attack, hold, decay,
            // sustain, release and the three curves as positions 0 to 7 for either.
            if (index == 0)
                ids.addArray ({ "attackMs", "ampEnvHoldMs", "decayMs", "sustainPercent", "releaseMs",
                                "ampEnvAttackCurve", "ampEnvDecayCurve", "ampEnvReleaseCurve" });
            else
                for (const char* suffix : { "AttackMs", "HoldMs", "DecayMs", "Sustain", "ReleaseMs", "AttackCurve",
                                            "DecayCurve", "ReleaseCurve" })
                    ids.add ("env" + n + suffix);
            break;
        case 10:
            for (int s = 1; s <= 16; ++s)
                ids.addArray ({ "fxSlot" + juce::String (s) + "Type", "fxSlot" + juce::String (s) + "Enabled" });
            break;
        default:
            break;
    }

    // The pointers are looked up once here so that the frequent hash pass avoids a search by name.
    // An unknown id yields a null pointer, which is still stored to keep both lists aligned; the
    // readers test for it and use 0. The pointers belong to the processor's parameter state, which
    // must outlive this component.
    watchedValues.clear();
    for (const auto& id : watchedParameterIds)
        watchedValues.push_back (processor.parameterState.getRawParameterValue (id));
}

// The search starts at this component itself and climbs to the top parent. What counts is that the
// property exists, not what value it holds.
bool OrvelModuleVisual::hasFrameAbove() const
{
    for (const auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (orvel::ui::properties::effectiveFrame))
            return true;
    return false;
}

// Reads one parameter by id, with 0 for an id that does not exist. The value stands alone, so a
// relaxed load is enough. When a frame is present the raw value is passed through findFrameValue.
// The result may still be NaN or infinite, so callers wrap it in finite before using it as a
// coordinate or casting it.
float OrvelModuleVisual::readValue (const juce::String& parameterId) const
{
    const auto* raw = processor.parameterState.getRawParameterValue (parameterId);
    const auto value = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    return hasFrameAbove() ? (float) orvel::ui::findFrameValue (*this, parameterId, value, false) : value;
}

// The counterpart of readValue for code that knows the position in the watched list. A position
// outside the list reads as 0 instead of running past the end of watchedValues.
float OrvelModuleVisual::watched (int position) const
{
    if (! juce::isPositiveAndBelow (position, watchedParameterIds.size()))
        return 0.0f;
    const auto* raw = watchedValues[(size_t) position];
    const auto value = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    return (float) orvel::ui::findFrameValue (*this, watchedParameterIds[position], value, false);
}

// The custom switch wins over the chosen home bank and selects bank 3. Otherwise the home bank is
// cut to a whole number and held in 0 to 2, so it cannot reach the custom bank; a value that is
// not finite gives bank 0.
int OrvelModuleVisual::activeSceneBank() const
{
    if (readValue ("sceneCustomEnabled") >= 0.5f)
        return 3;
    const auto bank = readValue ("homeSceneBank");
    return std::isfinite (bank) ? juce::jlimit (0, 2, (int) bank) : 0;
}

// The parameters are percentages and the result is a fraction, so 50 becomes 0.5. With sceneOwnXY
// on, the position comes from the active bank instead of the shared vectorX and vectorY. Values
// are neither clamped nor checked here; the map lambda in drawVectorMotion does that.
std::pair<float, float> OrvelModuleVisual::getVectorPosition() const
{
    if (readValue ("sceneOwnXY") >= 0.5f)
    {
        const auto b = juce::String (activeSceneBank());
        return { readValue ("scenePosition" + b + "X") * 0.01f, readValue ("scenePosition" + b + "Y") * 0.01f };
    }
    return { readValue ("vectorX") * 0.01f, readValue ("vectorY") * 0.01f };
}

// Merges two parameters into one shape number. An extension of 1 gives shape 4 and a larger one
// shape 5, whatever the wave parameter says; at 0 or below the wave itself is used, held in 0 to
// 3. Wave 2 with extension 0 gives 2, with extension 2 it gives 5. Clamping before the cast keeps
// the conversion to int within range.
int OrvelModuleVisual::lfoShape() const
{
    const auto extension = finite (watched (2));
    const auto e = (int) juce::jlimit (-1000.0f, 1000.0f, extension);
    if (e == 1)
        return 4;
    if (e > 1)
        return 5;
    return juce::jlimit (0, 3, (int) juce::jlimit (-1000.0f, 1000.0f, finite (watched (0))));
}

// Has an effect on envelope pictures alone. The envelope number is part of the watched ids, so
// both lists have to be rebuilt before the next paint or the old envelope would still be drawn.
// Clearing the hash drops the state remembered for the previous envelope.
void OrvelModuleVisual::setEnvelopeIndex (int envelope)
{
    if (kind != 9)
        return;
    index = juce::jlimit (0, 3, envelope);
    buildWatchedParameterIds();
    shownStateHash = 0;
    repaint();
}

void OrvelModuleVisual::refreshIfChanged (const orvel::EngineTelemetry& telemetry, bool live)
{
    // Leaving early keeps the stored hash as it was, so a change made while the component is
    // hidden is still noticed on the first call after it shows again.
    if (! orvel::ui::editorEnvironment().isShowing (*this))
        return;

    // Without a frame above, every shown value is the raw one: the frame lookups are skipped.
    const bool framed = hasFrameAbove();
    std::uint64_t h = hashSeed;
    for (int i = 0; i < watchedParameterIds.size(); ++i)
    {
        const auto* raw = watchedValues[(size_t) i];
        const auto v = framed ? watched (i) : (raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f);
        std::uint32_t bits = 0;
        // The bit pattern is hashed rather than the number. A parameter stuck at NaN keeps the
        // same bits and so causes no endless repaints, which a comparison of floats would, as NaN
        // is unequal to itself.
        std::memcpy (&bits, &v, sizeof (bits));
        h = (h ^ (std::uint64_t) bits) * hashPrime;
    }

    // Loading another wavetable need not change a parameter, so the address of the table is mixed
    // in. It is a different table object that triggers the repaint, not different contents at the
    // same address.
    if (kind == 3)
        h ^= (std::uint64_t) reinterpret_cast<std::uintptr_t> (processor.getOscillatorWavetable (index).get());

    if (kind == 10)
    {
        h ^= (std::uint64_t) (std::int64_t) processor.getFxRoutingTopology();
        // The multiplier 3 packs slot and branch into one number without overlap as long as the
        // branch is 0 to 2: slot 4 in branch 2 gives 14 and slot 5 in branch 0 gives 15. The
        // position in the chain counts as well, since a multiplication follows each entry.
        for (int i = 0; i < 16; ++i)
            h = (h ^ (std::uint64_t) (std::int64_t) (3 * processor.getFxChainSlotAt (i) + processor.getFxSlotBranch (i)))
                * hashPrime;
        // The type parameter stays 0 for the extended effects (their code lives
        // elsewhere), so the effective type and the active count are hashed too.
        for (int s = 0; s < 16; ++s)
            h = (h ^ (std::uint64_t) (std::int64_t) processor.getEffectiveFxSlotType (s)) * hashPrime;
        h = (h ^ (std::uint64_t) (std::int64_t) processor.countActiveFxSlots()) * hashPrime;
    }

    if (kind == 5 || kind == 6)
    {
        // The macro names and colours live as properties of one state child;
        // hashing its properties covers both with a single child lookup.
        const auto macros = processor.parameterState.state.getChildWithName (macroStateType);
        for (int i = 0; i < macros.getNumProperties(); ++i)
        {
            const auto name = macros.getPropertyName (i);
            const auto& value = macros.getProperty (name);
            std::uint64_t valueHash = 0;
            // Text goes in by its 64-bit hash, other values by the bits of their double form. Both
            // end up as one 64-bit word that is combined with the hash of the property name, so
            // two macros that trade names give a new result.
            if (value.isString())
            {
                valueHash = (std::uint64_t) value.toString().hashCode64();
            }
            else
            {
                const auto number = (double) value;
                std::memcpy (&valueHash, &number, sizeof (valueHash));
            }
            h = (h ^ (std::uint64_t) name.toString().hashCode64() ^ valueHash) * hashPrime;
        }
    }

    if (kind == 0 || kind == 1)
    {
        // This is where the marker position for drawVectorMotion is stored; paint does not work it
        // out itself. The parameters supply it unless live is set and at least one voice sounds,
        // in which case the telemetry position replaces them.
        shownVectorPosition = getVectorPosition();
        if (live && telemetry.activeVoiceCount > 0)
            shownVectorPosition = { telemetry.vectorX, telemetry.vectorY };
        // The position is rounded to steps of 1/2048 so that tiny movements cause no repaint: 0.5
        // and 0.5001 both become 1024. Clamping first keeps the rounded value well inside the
        // integer range.
        const auto toInt = [] (float v)
        { return (std::int64_t) std::nearbyint (juce::jlimit (-1.0e9f, 1.0e9f, finite (v * 2048.0f))); };
        const auto x = toInt (shownVectorPosition.first), y = toInt (shownVectorPosition.second);
        // Shifting x by 16 bits keeps it clear of y, which is at most 2048 for positions from 0 to
        // 1. Without the shift, equal x and y would cancel out in the xor.
        h ^= (std::uint64_t) ((x << 16) ^ y);
    }

    // The new hash is stored along with the repaint request, so one change asks for one repaint
    // and further calls stay quiet until something else changes.
    if (h != shownStateHash)
    {
        shownStateHash = h;
        repaint();
    }
}

// The colour role is looked up by a parameter prefix such as "lfo2" or "env1". Kinds other than 7
// count as envelopes here, so this suits just the LFO and envelope pictures.
juce::Colour OrvelModuleVisual::lfoOrEnvelopeAccent (const OrvelPalette& palette) const
{
    const auto prefix = (kind == 7 ? "lfo" : "env") + juce::String (index + 1);
    return roleColour (palette, orvel::ui::accentRoleForParameter (prefix));
}

void OrvelModuleVisual::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    // Without the program's own look and feel there is no palette to draw with, so the component
    // stays blank.
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& palette = orvelLookAndFeel->getPalette();
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // Macro cards, envelopes and LFOs draw straight into the full bounds and return before the
    // shared outer card and its inner margins are applied.
    if (kind == 5)
    {
        drawMacroCards (g, bounds, palette);
        return;
    }
    if (kind == 9 || kind == 7)
    {
        // The full drawings with header, scale and footer need more than 60 pixels of height; at
        // exactly 60 the bare curve is drawn instead.
        if (h > 60.0f)
        {
            if (kind == 9)
                drawEnvelope (g, bounds, palette);
            else
                drawWaveShape (g, bounds, palette);
        }
        else
        {
            drawCompactShape (g, bounds, palette);
        }
        return;
    }

    orvel::ui::drawPanelCard (g, nonNegative (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), palette, palette.accent, false,
                              false);
    // The sequencer gets a thinner vertical margin and so taller bars. In a component of 200 by
    // 100 its inner area is 172 by 92, while the other kinds get 172 by 76.
    const float p = kind == 8 ? 4.0f : 12.0f;
    const auto inner = nonNegative (x + 14.0f, y + p, w - 28.0f, h - 2.0f * p);
    switch (kind)
    {
        case 0:
        case 1: drawVectorMotion (g, inner, palette); break;
        case 2: drawSignalFlow (g, inner, palette); break;
        case 3: drawPhaseShape (g, inner, palette); break;
        case 4: drawUnisonSpread (g, inner, palette); break;
        case 6: drawMacroLevels (g, inner, palette); break;
        case 8: drawSequencer (g, inner, palette); break;
        case 10: drawFxSignalFlow (g, inner, palette); break;
        default: break;
    }
}

//==============================================================================
juce::String OrvelModuleVisual::formatPhaseText (float degrees)
{
    // The clamp comes before the rounding so that the value fits an int. The result is in whole
    // degrees: 89.6 is shown as 90.
    const auto whole = juce::String (juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, finite (degrees))));
    // The degree sign is not ASCII: the pattern is spelled as UTF-8 so that it matches the catalogue.
    return orvel::ui::translateWithArguments (juce::String (juce::CharPointer_UTF8 ("PHASE  %1\xc2\xb0")), { whole });
}

// The unit follows the unrounded value: 250 gives "250.0 ms" and 1500 gives "1.50 s". A value that
// is not finite reads "0.0 ms".
juce::String OrvelModuleVisual::formatEnvelopeTime (float milliseconds)
{
    const auto v = finite (milliseconds);
    if (v >= 1000.0f)
        return juce::String (v / 1000.0f, 2) + " s";
    return juce::String (v, 1) + " ms";
}

// Places six corner points for five segments (attack, hold, decay, sustain, release), then joins
// them with curved lines and adds the handles and a text footer. The values come from positions 0
// to 7 of the watched list, so the order built for kind 9 must hold.
void OrvelModuleVisual::drawEnvelope (juce::Graphics& g, juce::Rectangle<float> bounds, const OrvelPalette& palette)
{
    const auto accent = lfoOrEnvelopeAccent (palette);
    const auto layout = orvel::ui::drawVisualFrame (g, bounds, palette, accent);

    orvel::ui::drawCaption (g, layout.header, "AHDSR / SHAPE", palette.secondaryText, 10.0f);
    g.setColour (palette.secondaryText);
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, "TIME / COMPRESSED", layout.header.toNearestInt(),
                                  juce::Justification::centredRight);

    const auto attack = finite (watched (0)), hold = finite (watched (1)), decay = finite (watched (2));
    const auto sustainPercent = finite (watched (3)), release = finite (watched (4));
    const auto s = juce::jlimit (0.0f, 1.0f, sustainPercent * 0.01f);
    // Widths follow the square root of the times, so short stages stay visible beside long ones.
    // Attack 100, hold 0, decay 400 and release 225 ms give 10, 0, 20, 15 (sustain) and 15, in
    // total 60; the attack then takes a sixth of the width. Sustain has no time and gets a fixed
    // 15, which also keeps the total above zero for the division below.
    const float weights[] { std::sqrt (juce::jmax (0.0f, attack)), std::sqrt (juce::jmax (0.0f, hold)),
                            std::sqrt (juce::jmax (0.0f, decay)), 15.0f, std::sqrt (juce::jmax (0.0f, release)) };
    // Heights at the six corners: start, end of attack, end of hold, then the sustain level twice
    // for its flat stretch, and the end of release.
    const float levels[] { 0.0f, 1.0f, 1.0f, s, s, 0.0f };
    float total = 0.0f;
    for (auto d : weights)
        total += d;

    const auto plot = layout.plot;
    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    const auto bottom = py + ph;
    juce::Point<float> points[6];
    float sum = 0.0f;
    for (int k = 0; k < 6; ++k)
    {
        if (k > 0)
            sum += weights[k - 1];
        points[k] = { k == 0 ? px : px + pw * sum / total, bottom - ph * levels[k] };
    }

    for (int k = 1; k <= 5; ++k)
    {
        g.setColour (accent.withAlpha (k % 2 == 1 ? 0.012f : 0.028f));
        g.fillRect (juce::Rectangle<float> (points[k - 1].x, py, points[k].x - points[k - 1].x, ph));
        g.setColour (palette.secondaryOutline.withAlpha (0.55f));
        g.drawVerticalLine ((int) points[k].x, py, bottom);
    }

    g.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
    for (int i = 0; i <= 4; ++i)
    {
        const auto gy = py + (float) i * ph * 0.25f;
        g.setColour (palette.secondaryOutline.withAlpha (i == 2 ? 0.5f : 0.3f));
        g.drawHorizontalLine ((int) gy, px, px + pw);
        // Five lines mark steps of 25 percent, but only the even ones get a number: 100, 50 and 0.
        if (i % 2 == 0)
        {
            g.setColour (palette.secondaryText);
            orvel::ui::drawLocalisedText (g, juce::String (100 - 25 * i),
                                          juce::Rectangle<float> (layout.gutter.getX(), gy - 7.0f, 20.0f, 14.0f).toNearestInt(),
                                          juce::Justification::centredRight, 1, 0.72f);
        }
    }

    // One entry per segment. Hold and sustain have no curve parameter and stay straight, as their
    // two ends share the same level.
    const float curves[] { finite (watched (5)) * 0.01f, 0.0f, finite (watched (6)) * 0.01f, 0.0f,
                           finite (watched (7)) * 0.01f };
    juce::Path curve;
    curve.startNewSubPath (points[0]);
    for (int k = 0; k < 5; ++k)
    {
        const auto f = juce::jlimit (-1.0f, 1.0f, curves[k]);
        // The exponent runs from 1 for a straight line to 6 at full curve. With f at 0.2 it is 2,
        // so halfway through the segment the curve has covered 0.25 of the level change; at -0.2
        // it has covered 0.75. Because this is a share of the change between two corners, the same
        // formula serves rising and falling segments.
        const auto p = 5.0f * std::abs (f) + 1.0f;
        for (int j = 1; j <= 48; ++j)
        {
            const auto t = (float) j / 48.0f;
            const auto shaped = std::abs (f) <= 0.00001f ? t : (f > 0.0f ? std::pow (t, p) : 1.0f - std::pow (1.0f - t, p));
            curve.lineTo (points[k].x + (points[k + 1].x - points[k].x) * t,
                          points[k].y + (points[k + 1].y - points[k].y) * shaped);
        }
    }

    auto area = curve;
    // The curve ends at the bottom right and began at the bottom left, so closing the path runs
    // along the base line and the fill covers what lies under the curve.
    area.lineTo (px + pw, bottom);
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.16f), px, py, accent.withAlpha (0.015f), px, bottom, false));
    g.fillPath (area);
    orvel::ui::strokeGlowPath (g, curve, accent.withAlpha (0.95f), 1.8f);

    for (int k = 0; k < 6; ++k)
    {
        // Corners less than 5 pixels from the one before get no handle. A hold of 0 puts corners 1
        // and 2 on the same spot, and just the first is drawn.
        if (k > 0 && points[k].getDistanceFrom (points[k - 1]) < 5.0f)
            continue;
        const auto dot = juce::Rectangle<float> (6.0f, 6.0f).withCentre (points[k]);
        g.setColour (palette.widgetBackground);
        g.fillEllipse (dot);
        g.setColour (accent);
        g.drawEllipse (dot, 1.3f);
    }

    const auto footer = layout.footer;
    // Sustain is printed from the clamped value, so the text matches the plotted height: a
    // parameter of 120 reads "100.0%". The times are printed in full, not as the compressed
    // widths.
    const juce::String texts[] {
        orvel::ui::translateWithArguments ("A %1", { formatEnvelopeTime (attack) }),
        orvel::ui::translateWithArguments ("H %1", { formatEnvelopeTime (hold) }),
        orvel::ui::translateWithArguments ("D %1", { formatEnvelopeTime (decay) }),
        orvel::ui::translateWithArguments ("S %1", { juce::String (s * 100.0f, 1) + "%" }),
        orvel::ui::translateWithArguments ("R %1", { formatEnvelopeTime (release) }),
    };
    g.setColour (palette.secondaryText);
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
    for (int k = 0; k < 5; ++k)
    {
        const juce::Rectangle<float> cell (footer.getX() + (float) k * footer.getWidth() / 5.0f, footer.getY(),
                                           footer.getWidth() / 5.0f, footer.getHeight());
        orvel::ui::drawLocalisedText (g, texts[k], cell.toNearestInt(), juce::Justification::centredLeft, 1, 0.72f);
    }
}

// Draws the curve by running a temporary orvel::Lfo with the shown settings, so the picture
// follows that class's own waveform code and leaves other LFO objects alone.
void OrvelModuleVisual::drawWaveShape (juce::Graphics& g, juce::Rectangle<float> bounds, const OrvelPalette& palette)
{
    const auto accent = lfoOrEnvelopeAccent (palette);
    const auto polarity = finite (watched (3));
    const auto shape = lfoShape();
    // Shape 5 is drawn with four cycles in the same window instead of one, and the footer text
    // changes with it.
    const auto rate = shape == 5 ? 4.0f : 1.0f;

    const auto layout = orvel::ui::drawVisualFrame (g, bounds, palette, accent);
    orvel::ui::drawCaption (g, layout.header, "WAVE SHAPE", palette.secondaryText, 10.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
    orvel::ui::drawLocalisedLine (g, polarity >= 0.5f ? "UNIPOLAR" : "BIPOLAR", layout.header.toNearestInt(),
                                  juce::Justification::centredRight);

    const auto plot = layout.plot;
    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    const auto mid = py + ph / 2.0f;
    const char* labels[] { "+1", "", "0", "", "-1" };
    for (int i = 0; i <= 4; ++i)
    {
        g.setColour (palette.secondaryOutline.withAlpha (i == 2 ? 0.65f : 0.32f));
        g.drawVerticalLine (juce::roundToInt (px + (float) i * pw / 4.0f), py, py + ph);
        const auto gy = (float) juce::roundToInt (py + (float) i * ph / 4.0f);
        g.drawHorizontalLine ((int) gy, px, px + pw);
        if (i % 2 == 0)
        {
            g.setColour (palette.dimText);
            g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
            orvel::ui::drawLocalisedText (g, labels[i],
                                          juce::Rectangle<float> (layout.gutter.getX(), gy - 7.0f, 18.0f, 14.0f).toNearestInt(),
                                          juce::Justification::centredRight, 1, 0.72f);
        }
    }

    const auto phase = finite (watched (1));
    orvel::Lfo lfo;
    // At a sample rate of 512 the 512 samples of the loop last one second, so a rate of 1 Hz fills
    // the plot with one cycle and 4 Hz with four. The three numbers have to change together.
    lfo.prepare (512.0);
    lfo.setRateHz (rate);
    // The parameter is in degrees and is passed on as a fraction of a cycle: 90 becomes 0.25.
    lfo.setStartPhase (phase / 360.0);
    lfo.setShape (shape);
    lfo.setPolarity (polarity >= 0.5f ? 1 : 0);
    lfo.reset();
    juce::Path wave;
    for (int i = 0; i < 512; ++i)
    {
        const auto v = finite (lfo.process());
        // A value of 1 touches the top of the plot and -1 the bottom, in line with the scale
        // labels. Dividing by 511 puts the last of the 512 samples exactly on the right edge.
        const juce::Point<float> point (px + (float) i * pw / 511.0f, mid - v * ph * 0.5f);
        if (i == 0)
            wave.startNewSubPath (point);
        else
            wave.lineTo (point);
    }
    const auto start = wave.getPointAlongPath (0.0f);

    auto area = wave;
    // The fill is closed along the centre line, not the bottom, so the parts above and below zero
    // are both shaded towards zero.
    area.lineTo (px + pw, mid);
    area.lineTo (px, mid);
    area.closeSubPath();
    g.setColour (accent.withAlpha (0.07f));
    g.fillPath (area);
    orvel::ui::strokeGlowPath (g, wave, accent.withAlpha (0.95f), 1.65f);

    g.setColour (accent.withAlpha (0.2f));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (start));
    g.setColour (accent);
    g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (start));

    const auto phaseText = formatPhaseText (phase);
    orvel::ui::drawCaption (g, layout.footer, phaseText, palette.secondaryText, 9.0f);
    g.setColour (palette.dimText);
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, shape == 5 ? "4 CYCLES / EXAMPLE" : "1 CYCLE", layout.footer.toNearestInt(),
                                  juce::Justification::centredRight);
}

// The small form for heights up to 60: just the curve, without frame, labels or handles. The
// envelope is built from straight lines and ignores the three curve parameters.
void OrvelModuleVisual::drawCompactShape (juce::Graphics& g, juce::Rectangle<float> bounds, const OrvelPalette& palette)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    juce::Path path;
    if (kind == 7)
    {
        orvel::Lfo lfo;
        // The 128 samples at a rate of 128 cover one second, which is one cycle at 1 Hz. Unlike
        // the large drawing, this one keeps a single cycle for shape 5 too.
        lfo.prepare (128.0);
        lfo.setRateHz (1.0f);
        lfo.setStartPhase (finite (watched (1)) / 360.0);
        lfo.setShape (lfoShape());
        lfo.setPolarity (finite (watched (3)) >= 0.5f ? 1 : 0);
        lfo.reset();
        for (int i = 0; i < 128; ++i)
        {
            // The factor 0.4 leaves a tenth of the height free above and below a full swing: at a
            // height of 50 the curve reaches 20 pixels either way.
            const juce::Point<float> point (x + (float) i * w / 127.0f, y + h / 2.0f - finite (lfo.process()) * h * 0.4f);
            if (i == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }
    else
    {
        // Times are compressed by the square root as in drawEnvelope, but with a floor of 1 ms, so
        // a stage of zero length still gets a weight of 1 and a little width. It takes a watched
        // position, where 3 is sustain and 4 is release.
        const auto root = [this] (int position) { return std::sqrt (juce::jmax (finite (watched (position)), 1.0f)); };
        const auto a = root (0), b = root (1), c = root (2), r = root (4);
        const auto s = juce::jlimit (0.0f, 1.0f, finite (watched (3)) * 0.01f);
        const auto total = a + b + c + r + 15.0f;
        auto px = x + w * a / total;
        path.startNewSubPath (x, y + h);
        path.lineTo (px, y);
        px += w * b / total;
        path.lineTo (px, y);
        px += w * c / total;
        path.lineTo (px, y + h - h * s);
        px += w * 15.0f / total;
        path.lineTo (px, y + h - h * s);
        path.lineTo (x + w, y + h);
    }
    orvel::ui::strokeGlowPath (g, path, lfoOrEnvelopeAccent (palette).withAlpha (0.85f), 1.1f);
}

// Renders the oscillator twice, differing only in the last flag: the first result is drawn as a
// faint reference line and the second as the highlighted curve on top of it. Both share the same
// scale, so the gap between them can be compared directly.
void OrvelModuleVisual::drawPhaseShape (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 18.0f);
    orvel::ui::drawCaption (g, { x, y, w, f }, "PHASE SHAPE  /  " + juce::String::charToString ((juce::juce_wchar) ('A' + index)),
                            palette.dimText, 9.0f);
    orvel::ui::drawPlotGrid (g, { x, y + f, w, h - f }, palette);

    const auto reference = orvel::ui::renderOscillatorPreview (processor, index, this, false);
    const auto shaped = orvel::ui::renderOscillatorPreview (processor, index, this, true);
    const auto mid = y + f + (h - f) / 2.0f;
    juce::Path referencePath, shapedPath;
    for (int i = 0; i < 256; ++i)
    {
        const auto px = x + (float) i * w / 255.0f;
        // A sample of 1 lies 36 percent of the plot height above the centre, which is 36 pixels in
        // a plot of 100. Clamping to 4 keeps extreme samples from producing huge coordinates.
        const juce::Point<float> a (px, mid - (h - f) * juce::jlimit (-4.0f, 4.0f, finite (reference[(size_t) i])) * 0.36f);
        const juce::Point<float> b (px, mid - (h - f) * juce::jlimit (-4.0f, 4.0f, finite (shaped[(size_t) i])) * 0.36f);
        if (i == 0)
        {
            referencePath.startNewSubPath (a);
            shapedPath.startNewSubPath (b);
        }
        else
        {
            referencePath.lineTo (a);
            shapedPath.lineTo (b);
        }
    }
    g.setColour (palette.dimText.withAlpha (0.4f));
    g.strokePath (referencePath, juce::PathStrokeType (1.0f));
    orvel::ui::strokeGlowPath (g, shapedPath, oscillatorColour (palette, index), 1.6f);
}

// Works out one point per voice, with stereo position across and detune upwards. drawUnisonSpread
// relies on the order of the points and on the caption height of 20 used here, and it repeats the
// formulas for u, the exponent and v, so a change has to be made in both places.
std::vector<juce::Point<float>> OrvelModuleVisual::unisonVoicePositions (juce::Rectangle<float> inner) const
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 20.0f);
    const auto ph = h - f;
    const auto n = (int) juce::jlimit (-1000.0f, 1000.0f, finite (readValue ("unisonVoices")));
    // Zero or a negative number still shows one voice, and more than eight show as eight.
    const auto count = n > 0 ? juce::jmin (n, 8) : 1;
    const auto cx = x + w / 2.0f, cy = y + f + ph / 2.0f;
    // A curve of 0 gives exponent 1 and even spacing; 50 gives 2, which draws the inner voices
    // towards the centre. At -50 the sum would be 0, so the lower limit of 0.01 takes over.
    const auto exponent = juce::jlimit (0.01f, 100.0f, finite (readValue ("unisonCurve")) * 2.0f * 0.01f + 1.0f);
    const auto spread = finite (readValue ("stereoSpread"));
    // The vertical spread is full at 40 cents and does not grow beyond that; 20 cents give half.
    const auto k = juce::jlimit (0.0f, 1.0f, finite (readValue ("detuneCents")) / 40.0f);

    std::vector<juce::Point<float>> points;
    for (int i = 0; i < count; ++i)
    {
        // Voices are spread evenly from -1 to 1, so three of them lie at -1, 0 and 1. A single
        // voice is set to 0 directly, because count - 1 would make the division one by zero.
        const auto u = count == 1 ? 0.0f : 2.0f * (float) i / (float) (count - 1) - 1.0f;
        // The power is taken of the size and the sign put back afterwards, as a negative base with
        // a fractional exponent gives NaN. With exponent 2, -0.5 becomes -0.25.
        const auto v = std::copysign (std::pow (std::abs (u), exponent), u);
        points.push_back ({ cx + spread * (w * v * 0.42f) * 0.01f, cy - ph * v * 0.36f * k });
    }
    return points;
}

void OrvelModuleVisual::drawUnisonSpread (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 20.0f);
    const auto ph = h - f;
    orvel::ui::drawCaption (g, { x, y, w, f }, "UNISON SPREAD  /  RANDOM RANGE", palette.secondaryText, 9.0f);
    orvel::ui::drawPlotGrid (g, { x, y + f, w, ph }, palette);

    const auto points = unisonVoicePositions (inner);
    const auto count = (int) points.size();
    // The ellipse shows how far the random settings can be expected to blur a voice, with 4 pixels
    // as the radius at zero. In a width of 200, a random pan of 100 gives 30 + 4 = 34 pixels.
    const auto rx = juce::jlimit (0.0f, 1.0e5f, finite (readValue ("unisonRandomPan")) * 0.01f * w * 0.15f + 4.0f);
    const auto ry = juce::jlimit (0.0f, 1.0e5f, finite (readValue ("unisonRandomDetune")) / 50.0f * ph * 0.3f + 4.0f);
    for (int i = 0; i < count; ++i)
    {
        const auto u = count == 1 ? 0.0f : 2.0f * (float) i / (float) (count - 1) - 1.0f;
        const auto exponent = juce::jlimit (0.01f, 100.0f, finite (readValue ("unisonCurve")) * 2.0f * 0.01f + 1.0f);
        const auto v = std::copysign (std::pow (std::abs (u), exponent), u);
        // Shifts v from the range -1 to 1 into 0 to 1 for the colour blend, so the two outermost
        // voices get the pure end colours.
        const auto colour = palette.accent.interpolatedWith (palette.accentRole1, (v + 1.0f) / 2.0f);
        const auto centre = points[(size_t) i];
        g.setColour (colour.withAlpha (0.12f));
        g.fillEllipse (centre.x - rx, centre.y - ry, 2.0f * rx, 2.0f * ry);
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
    }
}

//==============================================================================
void OrvelModuleVisual::drawFlowConnector (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour c)
{
    juce::Path path;
    path.startNewSubPath (a);
    // The control points lie 45 pixels out horizontally at the height of their own end, so the
    // line leaves and arrives level. Between two points of equal height it becomes straight.
    path.cubicTo (a.x + 45.0f, a.y, b.x - 45.0f, b.y, b.x, b.y);
    g.setColour (c.withAlpha (0.65f));
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

// Split mode is tested first and hides the routing value: routing 2 with split on reads "SPLIT".
// With split off, 0 is parallel, 1 runs filter 1 first and 2 runs filter 2 first.
juce::String OrvelModuleVisual::describeFilterMode() const
{
    const auto routing = readValue ("filterRouting");
    const auto split = readValue ("filterSplitMode") > 0.5f;
    const bool serial = routing > 0.5f && ! split;
    if (split)
        return "SPLIT";
    if (serial)
        return routing > 1.5f ? "SERIAL  2 > 1" : "SERIAL  1 > 2";
    return "PARALLEL / BALANCE";
}

// Turns a source's route parameter into the place its line should go: 0 is filter 1, 1 is filter
// 2, 2 is both and 3 goes past the filters to the amp. Strict serial sends each route but 3 to
// whichever filter comes first, so route 0 with routing 2 becomes 1. In split mode route 2 goes to
// filter 1. The two cases exclude each other, since serial requires split to be off.
int OrvelModuleVisual::effectiveFilterTarget (int route) const
{
    const auto routing = readValue ("filterRouting");
    const auto splitMode = readValue ("filterSplitMode") > 0.5f;
    const bool serial = routing > 0.5f && ! splitMode;
    const bool twoFirst = routing > 1.5f;
    const bool split = route == 2 && splitMode;
    const bool strict = serial && route != 3 && readValue ("filterStrictSerial") > 0.5f;
    if (strict)
        return twoFirst ? 1 : 0;
    if (split)
        return 0;
    return route;
}

void OrvelModuleVisual::drawFilterRouting (juce::Graphics& g, juce::Point<float> s, int route, juce::Colour c,
                                           juce::Rectangle<float> filter1, juce::Rectangle<float> filter2,
                                           juce::Rectangle<float> amp)
{
    const auto e = effectiveFilterTarget (route);
    if (e == 3)
    {
        // The bypass line starts 19 pixels above the source point, just clear of the oscillator
        // circle with its radius of 17, and ends at the top left corner of the amp box.
        drawFlowConnector (g, { s.x, s.y - 19.0f }, amp.getTopLeft(), c);
        return;
    }
    // Target 2 satisfies this test and the next one, so it draws a line to both filters.
    if (e == 0 || e == 2)
        drawFlowConnector (g, s, { filter1.getX(), filter1.getCentreY() }, c);
    if (e == 1 || e == 2)
        drawFlowConnector (g, s, { filter2.getX(), filter2.getCentreY() }, c);
}

// Connectors are drawn before the boxes they join, and positions are mostly fixed pixel offsets
// from the left edge rather than shares of the width. The lines depend on the same filter
// parameters that describeFilterMode puts into words at the end.
void OrvelModuleVisual::drawSignalFlow (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 22.0f);
    orvel::ui::drawCaption (g, { x, y, 360.0f, f }, "SIGNAL FLOW  /  SOURCES TO OUTPUT", palette.secondaryText, 11.0f);
    const auto cy = y + f + (h - f) / 2.0f;

    const bool finishOn = readValue ("finishEnabled") > 0.5f;
    // Entries 0 and 1 are the filters, 2 the amp, and 3 to 6 the chain after it; names and colours
    // below use the same order. The last box hangs on the right edge while the others count from
    // the left: with an inner width of 1440 it starts at 1280, 40 pixels after the box before it.
    const juce::Rectangle<float> boxes[] {
        { x + 330.0f, cy - 44.0f, 140.0f, 30.0f }, { x + 330.0f, cy + 20.0f, 140.0f, 30.0f },
        { x + 610.0f, cy - 15.0f, 130.0f, 30.0f }, { x + 780.0f, cy - 15.0f, 120.0f, 30.0f },
        { x + 940.0f, cy - 15.0f, 120.0f, 30.0f }, { x + 1100.0f, cy - 15.0f, 140.0f, 30.0f },
        { x + w - 160.0f, cy - 15.0f, 150.0f, 30.0f },
    };
    const juce::String names[] { "FILTER 1", "FILTER 2", "AMP / VCA", "VOICE SUM", "FX RACK",
                                 finishOn ? "FINISH / ACTIVE" : "FINISH / BYPASS", "MASTER / OUT" };
    const juce::Colour colours[] { palette.accentRole1, palette.accentRole1, palette.accentRole4, palette.accentRole2,
                                   palette.accent, finishOn ? palette.accentRole5 : palette.dimText, palette.accentRole4 };

    const auto routing = readValue ("filterRouting");
    const bool routed = routing > 0.5f;
    const bool serial = routed && readValue ("filterSplitMode") < 0.5f;
    const bool twoFirst = routing > 1.5f;
    // Clamping before the cast keeps the conversion valid, and the outer clamp holds the result to
    // the codes 0 to 3 that effectiveFilterTarget works with.
    const auto routeOf = [this] (const juce::String& id)
    { return juce::jlimit (0, 3, (int) juce::jlimit (-1000.0f, 1000.0f, finite (readValue (id)))); };

    for (int o = 0; o < 4; ++o)
    {
        const auto colour = oscillatorColour (palette, o);
        const auto route = routeOf ("osc" + juce::String (o + 1) + "FilterRoute");
        const juce::Point<float> centre (x + 35.0f + 55.0f * (float) o, cy);
        drawFilterRouting (g, centre, route, colour, boxes[0], boxes[1], boxes[2]);
        const auto circle = juce::Rectangle<float> (34.0f, 34.0f).withCentre (centre);
        g.setColour (colour.withAlpha (0.12f));
        g.fillEllipse (circle);
        g.setColour (colour);
        g.drawEllipse (circle, 1.3f);
        drawText (g, juce::String::charToString ((juce::juce_wchar) ('A' + o)),
                  { (float) (int) (centre.x - 5.0f), (float) (int) (cy - 7.0f), 16.0f, 15.0f }, colour, 12.0f, true);
    }

    // The ring source has no route parameter here and is fixed at 2, both filters. It still passes
    // through effectiveFilterTarget, so strict serial or split mode redirects it like the others.
    const struct
    {
        const char* name;
        int route;
        juce::Colour colour;
    } sources[] { { "SUB", routeOf ("subFilterRoute"), palette.accentRole2 },
                  { "NOISE", routeOf ("noiseFilterRoute"), palette.accentRole5 },
                  { "RING", 2, palette.accentRole2 } };
    for (int i = 0; i < 3; ++i)
    {
        const juce::Rectangle<float> box (x + 12.0f + 80.0f * (float) i, cy + 37.0f, 74.0f, 24.0f);
        drawFilterRouting (g, { box.getX() + 74.0f, cy + 49.0f }, sources[i].route, sources[i].colour, boxes[0],
                           boxes[1], boxes[2]);
        orvel::ui::drawPanelCard (g, box, palette, sources[i].colour, false, false);
        drawText (g, sources[i].name, { box.getX() + 8.0f, cy + 39.0f, 58.0f, 20.0f }, sources[i].colour, 11.0f, true);
    }

    const auto rightMiddle = [] (juce::Rectangle<float> r) { return juce::Point<float> (r.getRight(), r.getCentreY()); };
    const auto leftMiddle = [] (juce::Rectangle<float> r) { return juce::Point<float> (r.getX(), r.getCentreY()); };
    // In series the first filter feeds the second and just the second reaches the amp. Parallel
    // and split modes both take the other branch, where each filter has its own line to the amp.
    if (serial)
    {
        const auto& first = twoFirst ? boxes[1] : boxes[0];
        const auto& second = twoFirst ? boxes[0] : boxes[1];
        drawFlowConnector (g, rightMiddle (first), leftMiddle (second), palette.accentRole1);
        drawFlowConnector (g, rightMiddle (second), leftMiddle (boxes[2]), palette.accentRole1);
    }
    else
    {
        for (int i = 0; i < 2; ++i)
            drawFlowConnector (g, rightMiddle (boxes[i]), leftMiddle (boxes[2]), palette.accentRole1);
    }
    // Joins box k to its right-hand neighbour, from the amp to the master output. These boxes
    // share the centre height cy, so the lines are straight.
    for (int k = 2; k <= 5; ++k)
        drawFlowConnector (g, { boxes[k].getRight(), cy }, { boxes[k + 1].getX(), cy }, palette.accent);

    const auto& amp = boxes[2];
    g.setColour (palette.accentRole1);
    const float dashes[] { 3.0f, 3.0f };
    // The dashed line drops from the bottom of the envelope card, 36 pixels above the centre, to
    // the top of the amp box. Dashes set this control path apart from the solid signal lines.
    g.drawDashedLine ({ amp.getX() + 70.0f, cy - 36.0f, amp.getX() + 70.0f, amp.getY() }, dashes, 2, 1.0f);
    orvel::ui::drawPanelCard (g, { amp.getX(), cy - 62.0f, 140.0f, 26.0f }, palette, palette.accentRole1, false, false);
    orvel::ui::drawCaption (g, { amp.getX() + 8.0f, cy - 60.0f, 124.0f, 22.0f }, "ENV 1 / VELOCITY", palette.accentRole1,
                            10.0f);

    // The boxes come last so that they are painted over the ends of the connectors.
    for (int k = 0; k < 7; ++k)
    {
        const auto& box = boxes[k];
        orvel::ui::drawPanelCard (g, box, palette, colours[k], false, false);
        drawText (g, names[k],
                  nonNegative (box.getX() + 10.0f, box.getY() + 4.0f, box.getWidth() - 20.0f, box.getHeight() - 8.0f),
                  colours[k], 11.0f, true);
    }

    orvel::ui::drawCaption (g, { x + 505.0f, cy + 39.0f, 350.0f, 20.0f }, describeFilterMode(), palette.dimText, 10.0f);
}

// Returns exactly three lines (heading, main path, common tail), a count that drawFxSignalFlow
// relies on when it indexes the result.
juce::StringArray OrvelModuleVisual::describeFxFlow() const
{
    const auto topology = processor.getFxRoutingTopology();
    juce::StringArray main, branchB, post;
    const auto off = orvel::ui::translate ("(off)");
    const auto count = juce::jlimit (0, 16, processor.countActiveFxSlots());
    for (int p = 0; p < count; ++p)
    {
        // The loop runs over places in the chain, and this finds the slot that sits there. Labels
        // show the place while branch and enabled state belong to the slot: slot index 6 at the
        // first place is labelled "01" but reads "fxSlot7Enabled".
        const auto slot = processor.getActiveFxSlot (p);
        const auto branch = processor.getFxSlotBranch (slot);
        auto label = twoDigits (p + 1);
        // A disabled slot stays in the text with a mark, so the numbering has no gaps.
        if (readValue ("fxSlot" + juce::String (slot + 1) + "Enabled") <= 0.5f)
            label << " " << off;
        // Branch 1 has a path of its own in the parallel topology alone; otherwise its slots join
        // the main chain. Branch 2 comes after the main part in either case.
        if (topology == 1)
            (branch == 1 ? branchB : branch == 2 ? post : main).add (label);
        else
            (branch == 2 ? post : main).add (label);
    }
    const auto dry = orvel::ui::translate ("DRY");
    // A path without effects is shown as dry rather than left blank. In the linear topology with
    // two active slots, the second one disabled, the main line in English reads "IN > 01 > 02
    // (off)".
    const auto join = [&dry] (const juce::StringArray& labels)
    { return labels.isEmpty() ? dry : labels.joinIntoString (" > "); };

    juce::StringArray lines;
    lines.add (topology == 1 ? "FX SIGNAL FLOW / PARALLEL A + B > POST > OUT" : "FX SIGNAL FLOW / LINEAR > POST > OUT");
    if (topology == 1)
        lines.add ("A: " + join (main) + "    |    B: " + join (branchB));
    else
        lines.add (orvel::ui::translate ("IN") + " > " + join (main));
    lines.add (orvel::ui::translate ("POST") + ": " + join (post) + " > " + orvel::ui::translate ("FINISH") + " > "
               + orvel::ui::translate ("MASTER") + " > " + orvel::ui::translate ("OUT"));
    return lines;
}

void OrvelModuleVisual::drawFxSignalFlow (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto lines = describeFxFlow();
    auto area = inner;
    const juce::Colour colours[] { palette.secondaryText, palette.accent, palette.accentRole1 };
    const float heights[] { 11.0f, 12.0f, 12.0f };
    for (int i = 0; i < 3; ++i)
    {
        const auto band = area.removeFromTop (juce::jmin (18.0f, area.getHeight()));
        orvel::ui::drawCaption (g, band, lines[i], colours[i], heights[i]);
    }
}

// Kind 0 shows the marker and the four anchors; kind 1 also draws the path or area that the motion
// covers. The marker comes from shownVectorPosition, which refreshIfChanged sets, while the rest
// is read from the parameters at paint time.
void OrvelModuleVisual::drawVectorMotion (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 18.0f);
    const auto shape = (int) juce::jlimit (-1000.0f, 1000.0f, finite (readValue ("vectorMotionShape")));
    const juce::String caption = kind == 0 ? "VECTOR POSITION" : shape == 3 ? "RANDOM / REACHABLE DEPTH" : "MOTION TRAJECTORY";
    orvel::ui::drawCaption (g, { x, y, w, f }, caption, palette.secondaryText, 9.0f);

    const auto plot = nonNegative (x + 22.0f, y + f + 7.0f, w - 44.0f, h - f - 14.0f);
    orvel::ui::drawPlotGrid (g, plot, palette);
    // Converts fractions to plot coordinates with v growing upwards. Results are clamped to the
    // plot, so a motion that would leave the field is flattened against its edge.
    const auto map = [plot] (float u, float v)
    {
        return juce::Point<float> (plot.getX() + plot.getWidth() * juce::jlimit (0.0f, 1.0f, finite (u)),
                                   plot.getBottom() - plot.getHeight() * juce::jlimit (0.0f, 1.0f, finite (v)));
    };

    if (kind == 1)
    {
        // The path is centred on the position from the parameters, not on the live one, so it
        // stays in place while the marker moves.
        const auto [bx, by] = getVectorPosition();
        // A depth of 100 reaches 0.5 to each side, which covers the full range when the base
        // position is 0.5.
        const auto dx = finite (readValue ("vectorMotionDepthX")) * 0.005f;
        const auto dy = finite (readValue ("vectorMotionDepthY")) * 0.005f;
        juce::Path path;
        if (shape >= 3)
        {
            // From shape 3 on there is no fixed path, so the rectangle marks the reachable area.
            // The constructor accepts two opposite corners in either order, which matters because
            // the map turns y upside down.
            path.addRectangle (juce::Rectangle<float> (map (bx - dx, by - dy), map (bx + dx, by + dy)));
        }
        else
        {
            // Counting up to and including 128 brings the last point back to the start, so the
            // outline closes.
            for (int i = 0; i <= 128; ++i)
            {
                const auto a = juce::MathConstants<float>::twoPi * (float) i / 128.0f;
                const auto t = (float) i / 128.0f;
                float hx = std::cos (a), hy = std::sin (a);
                if (shape == 1)
                {
                    // Doubling the frequency on the vertical axis turns the ellipse into a lying
                    // figure of eight.
                    hx = std::sin (a);
                    hy = std::sin (2.0f * a);
                }
                else if (shape == 2)
                {
                    // Two triangle waves a quarter cycle apart trace a diamond: t at 0, 0.25, 0.5
                    // and 0.75 gives (-1, 0), (0, 1), (1, 0) and (0, -1).
                    hx = 1.0f - 4.0f * std::abs (t - std::floor (t) - 0.5f);
                    hy = 1.0f - 4.0f * std::abs (t + 0.25f - std::floor (t + 0.25f) - 0.5f);
                }
                const auto point = map (bx + hx * dx, by + hy * dy);
                if (i == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
        }
        orvel::ui::strokeGlowPath (
            g, path, palette.accentRole1.withAlpha (readValue ("vectorMotionEnabled") > 0.5f ? 0.8f : 0.3f), 1.6f);
    }

    const auto marker = map (shownVectorPosition.first, shownVectorPosition.second);
    const auto bank = juce::String (activeSceneBank());
    for (int i = 0; i < 4; ++i)
    {
        const auto colour = oscillatorColour (palette, i);
        // The id is made of bank, anchor number and axis, as in buildWatchedParameterIds; bank 3
        // with anchor 1 gives "sceneAnchor31X".
        const auto corner = map (readValue ("sceneAnchor" + bank + juce::String (i) + "X") * 0.01f,
                                 readValue ("sceneAnchor" + bank + juce::String (i) + "Y") * 0.01f);
        g.setColour (colour.withAlpha (0.25f));
        g.drawLine ({ corner, marker }, 1.0f);
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (corner));
        drawText (g, juce::String::charToString ((juce::juce_wchar) ('A' + i)),
                  { corner.x - 7.0f, corner.y - 13.0f, 22.0f, 12.0f }, colour, 9.0f, true);
    }
    g.setColour (palette.accent.withAlpha (0.12f));
    g.fillEllipse (juce::Rectangle<float> (24.0f, 24.0f).withCentre (marker));
    g.setColour (palette.text);
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (marker), 2.0f);
}

// Lays out eight cards in two rows of four with fixed sizes that do not follow the component's
// size. The sixth card (i = 5) falls in column 1 of row 1, so it starts 270 pixels from the left
// and 291 from the top.
void OrvelModuleVisual::drawMacroCards (juce::Graphics& g, juce::Rectangle<float> bounds, const OrvelPalette& palette)
{
    for (int i = 0; i < 8; ++i)
    {
        const auto colour = macroColour (palette, processor.getMacroColour (i));
        const auto cx = bounds.getX() + 30.0f + 240.0f * (float) (i % 4);
        const auto cy = bounds.getY() + 46.0f + 245.0f * (float) (i / 4);
        orvel::ui::drawPanelCard (g, { cx, cy, 220.0f, 220.0f }, palette, colour, false, false);
        drawText (g, twoDigits (i + 1), { cx + 10.0f, cy + 10.0f, 30.0f, 20.0f }, colour.withAlpha (0.65f), 10.0f, true);
        const auto level = juce::jlimit (0.0f, 1.0f, finite (readValue ("macro" + juce::String (i + 1)) * 0.01f));
        g.setColour (colour.withAlpha (0.12f));
        g.fillRoundedRectangle (cx + 206.0f, cy + 48.0f, 3.0f, 135.0f, 1.5f);
        g.setColour (colour.withAlpha (0.8f));
        // The bar grows upwards from a fixed base, so its top moves down as its height shrinks: at
        // level 0.25 it starts 101.25 pixels below the top of the track and is 33.75 high.
        g.fillRoundedRectangle (cx + 206.0f, cy + 48.0f + (1.0f - level) * 135.0f, 3.0f, juce::jmax (0.0f, level * 135.0f),
                                1.5f);
        g.setColour (colour.withAlpha (0.22f));
        g.drawHorizontalLine ((int) (cy + 208.0f), cx + 14.0f, cx + 206.0f);
    }
}

void OrvelModuleVisual::drawMacroLevels (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    const auto f = juce::jmin (h, 25.0f);
    orvel::ui::drawCaption (g, { x, y, w, f }, "MACRO LEVELS", palette.secondaryText, 10.0f);
    const auto rowH = (h - f) / 8.0f;
    const auto labelW = juce::jmin (w, 118.0f);
    const auto barW = juce::jmax (0.0f, w - labelW - 10.0f);
    auto rowY = y + f;
    for (int i = 0; i < 8; ++i)
    {
        // The height is capped by what is left above the bottom edge, so rounding in the running
        // sum cannot push the last row out of the area.
        const auto rowHeight = juce::jmax (0.0f, juce::jmin (rowH, y + h - rowY));
        const auto colour = macroColour (palette, processor.getMacroColour (i));
        g.setColour (colour);
        g.setFont (orvel::ui::makeFont (10.0f, juce::Font::bold));
        // Macro names are the user's own words: drawn as they are.
        orvel::ui::drawScaledText (g, processor.getMacroName (i), juce::Rectangle<float> (x, rowY, labelW, rowHeight).toNearestInt(),
                                   orvel::ui::justificationForText (processor.getMacroName (i), juce::Justification::centredLeft),
                                   1, 0.72f);
        const auto level = juce::jlimit (0.0f, 1.0f, finite (readValue ("macro" + juce::String (i + 1)) * 0.01f));
        // The track leaves 8 pixels above and below, so it has no height at all once a row is 16
        // pixels or less.
        const auto track = nonNegative (x + labelW + 5.0f, rowY + 8.0f, barW, rowHeight - 16.0f);
        g.setColour (colour.withAlpha (0.1f));
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (colour.withAlpha (0.75f));
        // A macro at 0 still shows a mark 2 pixels wide.
        g.fillRoundedRectangle (track.withWidth (juce::jmax (2.0f, barW * level)), 2.0f);
        rowY += rowHeight;
    }
}

void OrvelModuleVisual::drawSequencer (juce::Graphics& g, juce::Rectangle<float> inner, const OrvelPalette& palette)
{
    const auto x = inner.getX(), y = inner.getY(), w = inner.getWidth(), h = inner.getHeight();
    // The width is divided by 32 whatever the sequence length, so steps keep their place when the
    // length changes; those beyond it are just drawn from the dim colour.
    const auto sw = w / 32.0f;
    const auto bottom = y + h;
    const auto length = (int) juce::jlimit (-1000.0f, 1000.0f, finite (watched (0)));
    for (int s = 0; s < 32; ++s)
    {
        const auto colour = (s < length ? palette.accent : palette.dimText).interpolatedWith (palette.accentRole1, (float) s / 31.0f);
        // Positions follow the list built for kind 8: after the length at 0, a step holds pitch,
        // velocity and gate in that order.
        const auto velocity = juce::jlimit (0.0f, 1000.0f, finite (watched (1 + 3 * s + 1)));
        const auto gate = juce::jlimit (0.0f, 1000.0f, finite (watched (1 + 3 * s + 2)));
        const auto pitch = juce::jlimit (-1000.0f, 1000.0f, finite (watched (1 + 3 * s)));
        const auto bh = juce::jmax (2.0f, h * velocity * 0.01f);
        // The bar starts 3 pixels into its column and a gate of 100 makes it 4 pixels narrower
        // than the column: 16 pixels in a column of 20. Very short gates still get 1 pixel.
        const auto bw = juce::jmax (1.0f, gate * sw * 0.01f - 4.0f);
        g.setColour (colour.withAlpha (0.35f));
        g.fillRoundedRectangle (x + (float) s * sw + 3.0f, bottom - bh, bw, bh, 1.5f);
        g.setColour (colour);
        // The dot sits at half height for pitch 0 and reaches the top or bottom edge at 25 either
        // way. With a height of 100, a pitch of 12 lifts it by 24 pixels.
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x + (float) s * sw + sw / 2.0f, y + h / 2.0f - h * pitch / 50.0f }));
    }
}
