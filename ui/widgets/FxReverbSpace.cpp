// The reverb picture of the FX performance panel: early reflections in a
// stylised room on the left, three decay tails on the right, values below.
#include "ui/widgets/FxPerformancePanel.h"

#include "processor/SharedTables.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/PaintedLayerCache.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>
#include <cstdint>

namespace
{
// The curves below are built from radians, so one full turn is 2 * pi; plain factors such as 13 *
// t count radians across the view, not waves.
constexpr float pi = juce::MathConstants<float>::pi;

// Nearest whole number, halves to the even neighbour.
int nearest (float v)
{
    // The limit keeps the cast inside the range of int and leaves room for the + 6 a caller adds.
    // Non-finite input gives 0, because casting NaN or infinity to int is undefined. With the
    // default rounding mode 8.4 gives 8 and 2.5 gives 2.
    return std::isfinite (v) ? (int) std::nearbyint (juce::jlimit (-1.0e9f, 1.0e9f, v)) : 0;
}

float fract (float v)
{
    // Using floor rather than truncation keeps the result from 0 up to 1 for negative input too:
    // -0.25 gives 0.75. The looping animations rely on this to wrap without a jump in direction.
    return v - std::floor (v);
}

void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    // The same path is stroked three times, widest and faintest first, so the sharp core ends up
    // on top. withAlpha replaces the alpha of the colour, so both halos have a fixed strength and
    // a caller's alpha affects the core alone. A width of 1.25 gives strokes of 8.25, 4.25 and
    // 1.25.
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    g.setColour (colour.withAlpha (0.07f));
    g.strokePath (path, juce::PathStrokeType (width + 7.0f, joint, juce::PathStrokeType::rounded));
    g.setColour (colour.withAlpha (0.18f));
    g.strokePath (path, juce::PathStrokeType (width + 3.0f, joint, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (width, joint, juce::PathStrokeType::rounded));
}

// Indexed by the mode number, which the drawing code below also compares with literals (3 is
// SPRING, 8 is GATED). Reordering the names means changing those comparisons too.
const char* const modeNames[12] { "ROOM", "HALL", "PLATE", "SPRING", "CAVE", "COSMIC",
                                  "SHIMMER", "REVERSE", "GATED", "DUAL", "DUCKED", "DISTORTED" };
} // namespace

namespace orvel::ui::fxpicture
{
// Rounds the decay up to the next 5 s step, so the time axis does not shift with small decay
// changes: 7 s gives 10 s, while 3 s gives 5 s and is raised to 6 s.
float tailSpanSeconds (float decaySeconds)
{
    // The finite check comes first because a limit does not remove NaN; the upper bound keeps the
    // span a finite number the tails can be divided by.
    const auto decay = std::isfinite (decaySeconds) ? juce::jlimit (0.0f, 1.0e5f, decaySeconds) : 0.0f;
    return juce::jmax (5.0f * std::ceil (decay / 5.0f), 6.0f);
}

float preDelayFraction (float preDelayMs, float spanSeconds)
{
    // Milliseconds become seconds before the division: 200 ms in a 6 s view is 0.2 / 6, about
    // 0.033. The cap of 0.3 leaves at least 70 % of the view for the tails, and a non-finite
    // quotient counts as no delay.
    const auto fraction = preDelayMs * 0.001f / spanSeconds;
    return std::isfinite (fraction) ? juce::jlimit (0.0f, 0.3f, fraction) : 0.0f;
}
} // namespace orvel::ui::fxpicture

// Works in three steps: clean the values, derive a layout from the area, then run one painting
// lambda twice, first through a cached layer for the still parts and then directly for the moving
// ones. Static, so whatever it shows has to come in through the arguments or the global text
// settings.
void FxPerformancePanel::drawReverbSpace (juce::Graphics& context, juce::Rectangle<float> area, const OrvelPalette& palette,
                                          const ReverbSpaceInfo& in, float phase)
{
    // Non-finite values from a damaged slot draw as neutral ones.
    const auto finite = [] (float v, float fallback) { return std::isfinite (v) ? v : fallback; };
    // Works on a copy, so the cleaned values feed both the drawing and the cache key further down
    // while the caller's struct stays untouched.
    auto info = in;
    info.decaySeconds = finite (info.decaySeconds, 1.0f);
    info.size = finite (info.size, 0.0f);
    info.damping = finite (info.damping, 0.0f);
    info.dampingHz = finite (info.dampingHz, 0.0f);
    info.diffusion = finite (info.diffusion, 0.0f);
    info.width = finite (info.width, 0.0f);
    info.preDelayMs = finite (info.preDelayMs, 0.0f);
    info.lowCutHz = finite (info.lowCutHz, 0.0f);
    info.duck = finite (info.duck, 0.0f);
    info.mix = finite (info.mix, 0.0f);
    // A frozen reverb holds its moving parts at their phase 0 position. A non-finite phase must
    // not reach the sines, where it would turn path points into NaN.
    if (info.freeze || ! std::isfinite (phase))
        phase = 0.0f;

    const auto titleColour = palette.text, captionColour = palette.secondaryText, divider = palette.outline;
    const auto first = palette.accentRole1, second = palette.accent;

    // Height is handed out in order: title up to 20, value text up to 30, and the plots get what
    // remains. An area 500 by 260 gives th 20, r 220, tb 30 and ph 190; at height 60 ph is 0 and
    // both views come out empty, so they are skipped.
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto x0 = x + 14.0f, w0 = juce::jmax (w - 28.0f, 0.0f), h0 = juce::jmax (h - 20.0f, 0.0f);
    const auto th = juce::jmin (h0, 20.0f);
    const auto r = h0 - th;
    const auto plotTop = y + 10.0f + th;
    const auto tb = juce::jmin (r, 30.0f);
    const auto textTop = plotTop + r - tb;
    const auto ph = r - tb;
    // The left view takes 57 % of the inner width. With w0 = 472, s is about 269, the left view is
    // about 249 wide and the right one about 159.
    const auto s = 0.57f * w0;
    const juce::Rectangle<float> left (x0 + 10.0f, plotTop + 3.0f, juce::jmax (s - 20.0f, 0.0f), juce::jmax (ph - 6.0f, 0.0f));
    const juce::Rectangle<float> right (x0 + s + 22.0f, plotTop + 4.0f, juce::jmax (w0 - s - 44.0f, 0.0f), juce::jmax (ph - 8.0f, 0.0f));
    // Maps fractions of the left view to pixels, with 0 at the top. The shapes below are written
    // in these fractions, so they scale with the panel, while stroke widths and dot sizes stay in
    // pixels.
    const auto at = [&left] (float fx, float fy) { return juce::Point<float> (left.getX() + left.getWidth() * fx, left.getY() + left.getHeight() * fy); };

    // Limited before it indexes modeNames. The left view follows the mode even when classic is
    // set; the title, the tail shapes and the value text are what classic changes.
    const auto mode = juce::jlimit (0, 11, info.mode);
    // The rooms' dots move with the phase, their walls and reflections do not.
    const bool roomView = ! (mode == 2 || mode == 11 || mode == 3 || mode == 5 || mode == 6 || mode == 7);

    // One pass draws what stays still (titles, walls and reflections, the
    // gauge, the tails and value lines), the other what moves with the
    // phase; the two never overlap.
    const auto paintPass = [&] (juce::Graphics& g, bool still)
    {
        // A new element belongs in exactly one pass: under still if it depends on nothing but the
        // values in the cache key, outside it if it reads the phase.
        if (still)
        {
            g.setColour (divider.withAlpha (0.55f));
            const auto dividerX = (float) std::round (x0 + s);
            g.drawLine (dividerX, plotTop, dividerX, plotTop + ph, 1.0f);

            // Titles.
            const juce::Rectangle<float> titleBand (x0, y + 10.0f, w0, th);
            // The mode alone: "ROOM / SPACE" said the same word twice wherever a language
            // names the room and the space alike (German "RAUM").
            const auto title = info.classic ? juce::String ("CLASSIC / DIFFUSE SPACE") : juce::String (modeNames[mode]);
            const auto [titleBox, stateBox] = orvel::ui::splitBandForReadingOrder (titleBand, title);
            g.setColour (titleColour);
            g.setFont (orvel::ui::makeFont (13.0f, juce::Font::bold));
            orvel::ui::drawLocalisedLine (g, title, titleBox.toNearestInt(), juce::Justification::centredLeft);
            g.setColour (info.freeze ? titleColour : captionColour);
            g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
            orvel::ui::drawLocalisedLine (g, info.freeze ? "FROZEN" : "REFLECTIONS / TAIL", stateBox.toNearestInt(),
                                          juce::Justification::centredRight);
        }

        // Left view.
        const auto spread = juce::jlimit (0.0f, 1.0f, info.size) * 0.16f + 0.3f;
        // Diffusion sets the number of strands or reflections: 0 gives 6, 0.7 gives 8 + 6 = 14, 1
        // gives 18. The limit in the next step bounds the work for values outside that range.
        const auto lines = nearest (12.0f * info.diffusion) + 6;
        const auto lineCount = juce::jlimit (1, 64, lines);
        // Longer decays swing wider, from about 0.1 of the view height at 0.1 s to 0.21 at 30 s.
        const auto amplitude = juce::jlimit (0.1f, 30.0f, info.decaySeconds) * 0.11f / 30.0f + 0.1f;

        if (! left.isEmpty())
        {
            if (! still && (mode == 2 || mode == 11))
            {
                // Radians across the strand: 13 is about two waves, 29 between four and five.
                const auto k = mode == 11 ? 29.0f : 13.0f;
                for (int i = 0; i < lineCount; ++i)
                {
                    juce::Path path;
                    for (int j = 0; j <= 120; ++j)
                    {
                        const auto t = (float) j / 120.0f;
                        // Strands are spaced from 0.22 to 0.77 of the height, with the divisor
                        // held at 1 or more for a single strand. sin (pi * t) pins both ends, so
                        // just the middle swings. Full damping leaves 45 % of the swing, and the
                        // 0.48 * i offset keeps neighbours out of step.
                        auto fy = 0.55f * (float) i / (float) juce::jmax (1, lineCount - 1) + 0.22f
                                  + amplitude * (1.0f - 0.55f * info.damping) * std::sin (pi * t) * std::sin (k * t + phase + 0.48f * (float) i);
                        // A fine ripple of about twelve waves that does not depend on the phase,
                        // so it stays in place while the strand moves.
                        if (mode == 11)
                            fy += 0.025f * std::sin (77.0f * t + (float) i);
                        // t runs from 0.5 - spread to 0.5 + spread, centred in the view; size 1
                        // gives a spread of 0.46 and so 92 % of the width.
                        const auto p = at (0.5f + 2.0f * spread * (t - 0.5f), fy);
                        j == 0 ? path.startNewSubPath (p) : path.lineTo (p);
                    }
                    // Later strands are brighter: with 14 of them the core alpha goes from 0.25 to
                    // about 0.76.
                    glowStroke (g, path, first.withAlpha (0.55f * (float) i / (float) lineCount + 0.25f), 1.25f);
                }
            }
            else if (! still && mode == 3)
            {
                for (int i = 0; i < 2; ++i)
                {
                    juce::Path path;
                    // The coil can reach 29 turns at size 1, so 260 steps leave about nine points
                    // per turn; noticeably fewer would make the coil look jagged.
                    for (int j = 0; j <= 260; ++j)
                    {
                        const auto t = (float) j / 260.0f;
                        // The turns depend on size (12 at 0, 20.5 at 0.5) and stay put. Only the
                        // last term carries the phase, a slow sway that shrinks to nothing at
                        // damping 1.
                        const auto fy = 0.34f * (float) i + 0.33f + (0.25f * amplitude + 0.1f) * std::sin (2.0f * pi * t * (17.0f * info.size + 12.0f))
                                        + 0.04f * (1.0f - info.damping) * std::sin (15.0f * t + phase);
                        const auto p = at (0.5f + 2.0f * spread * (t - 0.5f), fy);
                        j == 0 ? path.startNewSubPath (p) : path.lineTo (p);
                    }
                    glowStroke (g, path, i == 0 ? first : second, 1.6f);
                }
            }
            else if (! still && (mode == 5 || mode == 6 || mode == 7))
            {
                for (int i = 0; i < 6; ++i)
                {
                    // Six rings share one cycle, a sixth apart, and a cycle takes 40 units of
                    // phase (0.025 * 40 = 1). At the wrap a ring jumps back to its start.
                    const auto p = fract ((float) i / 6.0f + 0.025f * phase);
                    // p is the progress of the ring. Mode 7 turns it round, so its rings shrink
                    // towards the centre instead of growing out of it.
                    const auto rho = (mode == 7 ? 1.0f - p : p) * spread;
                    juce::Path ring;
                    for (int k = 0; k <= 100; ++k)
                    {
                        const auto theta = 2.0f * pi * (float) k / 100.0f;
                        // Eight lobes of at most 4.5 % of the radius at diffusion 1. The factor on
                        // theta has to stay whole: then the point at k = 100 falls on the first
                        // one and the ring meets itself without being closed.
                        const auto rr = rho * (1.0f + 0.045f * info.diffusion * std::sin (8.0f * theta + phase));
                        auto fy = 0.52f + 0.75f * rr * std::sin (theta);
                        // Stacks the rings by index, not by progress, so each keeps its own height
                        // while it grows: ring 0 sits 0.13 lower, ring 5 0.095 higher.
                        if (mode == 6)
                            fy += 0.13f - 0.045f * (float) i;
                        const auto point = at (0.5f + rr * std::cos (theta), fy);
                        k == 0 ? ring.startNewSubPath (point) : ring.lineTo (point);
                    }
                    // Fades with progress from 0.8 to 0.22, in mode 7 as well, where the ring is
                    // faintest as it reaches the centre.
                    g.setColour (((i % 2) == 0 ? first : second).withAlpha (0.58f * (1.0f - p) + 0.22f));
                    g.strokePath (ring, juce::PathStrokeType (1.4f));
                }
                const auto centre = at (0.5f, 0.52f);
                g.setColour (titleColour);
                g.fillEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f);
            }
            else if (roomView)
            {
                const bool dual = mode == 9;
                // Two rooms have to fit side by side, so each gets a little under half of the
                // single room's width.
                const auto halfWidth = dual ? 0.47f * spread : spread;
                for (int room = 0; room < (dual ? 2 : 1); ++room)
                {
                    // Width moves the two rooms apart: centres at 0.38 and 0.62 for 0, at 0.25 and
                    // 0.75 for 1. At small widths and large sizes the rooms overlap.
                    const auto c = dual ? 0.5f + (room == 0 ? -1.0f : 1.0f) * (0.13f * info.width + 0.12f) : 0.5f;
                    juce::Path outline;
                    if (mode == 4)
                    {
                        // Twelve corners alternate between the full radius and 78 % of it, which
                        // makes the uneven wall. Corner 12 is even like corner 0, so it lands on
                        // the same point.
                        for (int k = 0; k <= 12; ++k)
                        {
                            const auto angle = 2.0f * pi * (float) k / 12.0f;
                            const auto factor = (k % 2) == 0 ? 1.0f : 0.78f;
                            const auto p = at (c + halfWidth * factor * std::cos (angle), 0.5f + 0.39f * factor * std::sin (angle));
                            k == 0 ? outline.startNewSubPath (p) : outline.lineTo (p);
                        }
                        outline.closeSubPath();
                    }
                    else
                    {
                        outline.addRectangle (juce::Rectangle<float> (at (c - halfWidth, 0.18f), at (c + halfWidth, 0.82f)));
                    }
                    if (still)
                    {
                        g.setColour (first.withAlpha (0.055f));
                        g.fillPath (outline);
                        g.setColour (first.withAlpha (0.7f));
                        g.strokePath (outline, juce::PathStrokeType (1.3f));
                    }

                    // Four nested frames suggest depth. From j = 1 to 4 the half width shrinks
                    // from 0.86 to 0.44 of the room's, and the top edge moves down from about 0.22
                    // to 0.33.
                    if (still && mode == 1)
                    {
                        g.setColour (first.withAlpha (0.35f));
                        for (int j = 1; j <= 4; ++j)
                        {
                            const auto q = (float) j / 5.0f;
                            const auto half = (1.0f - 0.7f * q) * halfWidth;
                            g.drawRoundedRectangle (juce::Rectangle<float> (at (c - half, 0.18f + 0.19f * q), at (c + half, 0.82f - 0.19f * q)), 3.0f, 1.0f);
                        }
                    }

                    for (int j = 0; j < lineCount; ++j)
                    {
                        // Runs from 0 to 1 over the reflections and sets where they hit the walls;
                        // the divisor is held at 1 or more so that a single line gives 0.
                        const auto o = (float) j / (float) juce::jmax (1, lineCount - 1);
                        juce::Path reflection;
                        // A path starts left of the middle, bounces off the right wall, then the
                        // left one, and ends right of the middle. For o = 0 it hits the right wall
                        // at 0.2 and the left one at 0.8; o = 1 mirrors that.
                        reflection.startNewSubPath (at (c - 0.7f * halfWidth, 0.5f));
                        reflection.lineTo (at (c + halfWidth, 0.2f + 0.6f * o));
                        reflection.lineTo (at (c - halfWidth, 0.8f - 0.6f * o));
                        reflection.lineTo (at (c + 0.65f * halfWidth, 0.5f));
                        // Damping dims the reflections, and later ones are weaker: without damping
                        // the alpha falls from 0.45 at o = 0 to about 0.16 at o = 1.
                        const auto alpha = ((1.0f - info.damping) * 0.3f + 0.15f) * (1.0f - 0.65f * o);
                        if (still)
                        {
                            g.setColour (((j % 2) == 0 ? first : second).withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
                            g.strokePath (reflection, juce::PathStrokeType (0.8f));
                            // The still pass ends here for this reflection; what follows in the
                            // loop body belongs to the moving dots.
                            continue;
                        }
                        const auto f = fract (0.06f * phase + o);
                        // The dot travels along the first leg and then starts over. For o = 1 and
                        // f = 0.5 its height is 0.5 + 0.15 = 0.65, the middle of a leg from 0.5 to
                        // 0.8. Changing the leg's end points above means changing this line as
                        // well.
                        const auto dot = at (c - 0.7f * halfWidth + 1.7f * halfWidth * f, 0.5f + 0.6f * f * (o - 0.5f));
                        g.setColour (first.withAlpha (0.7f));
                        g.fillEllipse (dot.x - 1.7f, dot.y - 1.7f, 3.4f, 3.4f);
                    }

                    if (still && (mode == 8 || mode == 10))
                    {
                        // Two upright bars mark the gate: fixed at 62 % of the half width in mode
                        // 8, following the duck amount in mode 10, where 0 puts both in the centre
                        // and 1 puts them on the walls.
                        const auto gate = mode == 8 ? 0.62f : info.duck;
                        g.setColour (titleColour);
                        for (const auto bx : { c - gate * halfWidth, c + gate * halfWidth })
                            g.drawLine ({ at (bx, 0.14f), at (bx, 0.86f) }, 2.0f);
                    }
                }
            }

            // Width gauge.
            if (still)
            {
                const auto gaugeCentre = juce::Point<float> (left.getX() + left.getWidth() / 2.0f, left.getY() + 0.92f * left.getHeight());
                // In pixels, not in fractions of the view: width 1 draws a bar 60 long whatever
                // the panel's size.
                const auto halfLength = 30.0f * info.width;
                g.setColour (second.withAlpha (0.6f));
                g.drawLine (gaugeCentre.x - halfLength, gaugeCentre.y, gaugeCentre.x + halfLength, gaugeCentre.y, 2.0f);
                g.fillEllipse (gaugeCentre.x - halfLength - 2.0f, gaugeCentre.y - 2.0f, 4.0f, 4.0f);
                g.fillEllipse (gaugeCentre.x + halfLength - 2.0f, gaugeCentre.y - 2.0f, 4.0f, 4.0f);
            }
        }

        // Right view: the tails.
        const auto span = orvel::ui::fxpicture::tailSpanSeconds (info.decaySeconds);
        const auto preDelay = orvel::ui::fxpicture::preDelayFraction (info.preDelayMs, span);
        const auto curveHeight = juce::jmax (juce::jmax (right.getHeight() - 18.0f, 0.0f) - 6.0f, 0.0f);
        const auto baseLine = right.getY() + 6.0f + curveHeight;
        if (still && ! right.isEmpty())
        {
            g.setColour (palette.secondaryOutline.withAlpha (0.5f));
            for (int k = 0; k <= 4; ++k)
            {
                const auto gx = (float) std::round (right.getX() + right.getWidth() * (float) k / 4.0f);
                g.drawLine (gx, right.getY() + 6.0f, gx, baseLine, 1.0f);
            }
            for (int c = 0; c < 3; ++c)
            {
                juce::Path tail;
                for (int j = 0; j <= 150; ++j)
                {
                    const auto t = (float) j / 150.0f;
                    // Seconds since the tails began, not since the left edge. With a 10 s span and
                    // a delay fraction of 0.02, the middle of the view is at 4.8 s.
                    const auto tau = juce::jmax (t - preDelay, 0.0f) * span;
                    float level = 0.0f;
                    if (t >= preDelay)
                    {
                        // Freeze wins over the mode and draws a flat line. Mode 7 draws a triangle
                        // that peaks when tau equals the decay time. Otherwise the level falls to
                        // 0.001, which is -60 dB, at the decay time; damping shortens this for the
                        // second and third tail, to 73 % and 46 % at full damping.
                        if (info.freeze)
                            level = 0.8f;
                        else if (mode == 7 && ! info.classic)
                            level = juce::jmax (1.0f - std::abs (tau / juce::jmax (info.decaySeconds, 1.0e-6f) - 1.0f), 0.0f);
                        else
                            level = std::pow (0.001f, tau / ((1.0f - 0.27f * (float) c * info.damping) * juce::jmax (info.decaySeconds, 0.1f)));
                        // Mode 8 cuts the tail off after 35 % of the decay time, so a 2 s decay
                        // drops to zero at 0.7 s. Frozen and classic tails are exempt.
                        if (! info.freeze && mode == 8 && ! info.classic && tau > 0.35f * info.decaySeconds)
                            level = 0.0f;
                    }
                    // The damping is not limited here, so an extreme value can make the divisor
                    // zero or negative and the power non-finite; such a point is put on the base
                    // line.
                    if (! std::isfinite (level))
                        level = 0.0f;
                    // Scales the tails to 1, 0.87 and 0.74 of the height, so they stay apart even
                    // where their levels are equal, as under freeze.
                    const juce::Point<float> p (right.getX() + right.getWidth() * t, baseLine - (1.0f - 0.13f * (float) c) * level * curveHeight);
                    j == 0 ? tail.startNewSubPath (p) : tail.lineTo (p);
                }
                if (c == 0)
                    glowStroke (g, tail, first.withAlpha (0.85f), 1.8f);
                else
                    glowStroke (g, tail, second.withAlpha (c == 1 ? 0.62f : 0.39f), 1.0f);
            }
            g.setColour (captionColour);
            g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
            orvel::ui::drawLocalisedLine (g, "0 s", right.toNearestInt(), juce::Justification::bottomLeft);
            orvel::ui::drawLocalisedLine (g, juce::String (nearest (span)) + " s", right.toNearestInt(), juce::Justification::bottomRight);
        }

        // Text band.
        const auto l1 = juce::jmin (tb, 15.0f);
        if (still && tb > 0.0f)
        {
            // The values as the dials show them (one rule per unit), each kept
            // in its reading order inside a right-to-left line.
            const auto& dials = orvel::getExtendedFxDescriptor (orvel::firstExtendedFxType).parameters;
            const auto shown = [] (float value, double interval, const char* unit)
            { return orvel::ui::isolateLeftToRight (orvel::ui::formatValueWithUnit ((double) value, interval, unit, true)); };
            const auto percent = [&shown] (float fraction) { return shown (100.0f * fraction, 0.01, "%"); };
            const auto size = percent (info.size);
            const auto pre = shown (info.preDelayMs, dials[5].interval, "ms");
            // The classic reverb gets its own wording, with an approximate tail time and, in the
            // second line, damping as a percentage instead of a frequency.
            const auto line1 = info.classic
                                   ? orvel::ui::translateWithArguments ("TAIL ~ %1    SIZE %2    PRE %3",
                                                                        { shown (info.decaySeconds, 0.01, "s"), size, pre })
                                   : orvel::ui::translateWithArguments ("DECAY %1    SIZE %2    PRE %3    DIFF %4",
                                                                        { shown (info.decaySeconds, dials[0].interval, "s"), size,
                                                                          pre, percent (info.diffusion) });
            const auto line2 = info.classic
                                   ? orvel::ui::translateWithArguments ("DAMP %1", { percent (info.damping) })
                                   : orvel::ui::translateWithArguments ("DAMP %1    LOW CUT %2    DUCK %3",
                                                                        { shown (info.dampingHz, dials[2].interval, "Hz"),
                                                                          shown (info.lowCutHz, dials[7].interval, "Hz"),
                                                                          percent (info.duck) });
            const auto widthMix = orvel::ui::translateWithArguments ("WIDTH %1   MIX %2", { percent (info.width), percent (info.mix) });
            g.setColour (titleColour);
            g.setFont (orvel::ui::makeFont (11.5f, juce::Font::plain));
            // Right to left the first line ends before the mix bar.
            auto line1Box = juce::Rectangle<float> (x0, textTop, w0, l1);
            // The split returns the whole band for left-to-right text, so a changed box is the
            // sign of right-to-left. The right edge then stops 10 pixels before the mix bar, which
            // starts at x + w - 78.
            if (orvel::ui::splitBandForReadingOrder (line1Box, line1).first != line1Box)
                line1Box = line1Box.withRight (juce::jmax (x0, x + w - 88.0f));
            orvel::ui::drawLocalisedLine (g, line1, line1Box.toNearestInt(), juce::Justification::centredLeft);
            g.setColour (captionColour);
            g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
            // Right to left the second line is right-aligned: it keeps clear of WIDTH / MIX.
            auto line2Box = juce::Rectangle<float> (x0, textTop + l1, w0, tb - l1);
            // Same test as for the first line; the edge at 185 leaves 10 pixels to the WIDTH / MIX
            // box, which starts at x + w - 175.
            if (orvel::ui::splitBandForReadingOrder (line2Box, line2).first != line2Box)
                line2Box = line2Box.withRight (juce::jmax (x0, x + w - 185.0f));
            orvel::ui::drawLocalisedLine (g, line2, line2Box.toNearestInt(), juce::Justification::centredLeft);
            g.setColour (titleColour);
            orvel::ui::drawLocalisedLine (g, widthMix, juce::Rectangle<float> (x + w - 175.0f, textTop + l1, 155.0f, tb - l1).toNearestInt(),
                                          juce::Justification::centredRight);

            g.setColour (divider);
            g.fillRoundedRectangle (x + w - 78.0f, textTop + l1 - 4.0f, 58.0f, 2.0f, 1.0f);
            g.setColour (first);
            // The fill is limited to the track's 58 pixels: a mix of 0.25 draws 14.5, and values
            // above 1 do not run past the end.
            g.fillRoundedRectangle (x + w - 78.0f, textTop + l1 - 4.0f, 58.0f * juce::jlimit (0.0f, 1.0f, info.mix), 2.0f, 1.0f);
        }
    };

    // The still pass is kept as a picture while its inputs stay the same.
    thread_local orvel::ui::PaintedLayerCache stills (5 * 512 * 1024, orvel::ui::PaintedLayerCache::Resampling::never);
    // The key has to hold whatever the still pass reads besides the area; a value left out would
    // keep an outdated picture on screen. The phase is absent on purpose, since adding it would
    // repaint the layer on each animation step.
    orvel::ui::LayerKey key;
    key.add (info.mode).add (info.classic).add (info.freeze).add (info.decaySeconds).add (info.size).add (info.damping);
    key.add (info.dampingHz).add (info.diffusion).add (info.width).add (info.preDelayMs).add (info.lowCutHz);
    key.add (info.duck).add (info.mix).add (titleColour).add (captionColour).add (divider).add (first).add (second);
    key.add (palette.secondaryOutline).add (orvel::ui::getTextScale());
    // The language changes both the translated words and the reading order of the boxes, so a
    // switch has to give a new picture.
    key.add ((std::uint32_t) orvel::ui::getEffectiveLanguage().hashCode());
    stills.draw (context, area, key, [&] (juce::Graphics& layer) { paintPass (layer, true); });
    // Drawn after the still layer, because the dots run on top of the reflection lines; this pass
    // is repainted on each call.
    paintPass (context, false);
}
