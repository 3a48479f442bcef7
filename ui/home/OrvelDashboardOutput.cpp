// The output views of the DODEZE DAZO area (SCOPE and VIZER) and the harmonic
// outline of an oscillator's shape.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace orvel::ui
{
namespace
{
// cos and sin of 2 pi n / 256: harmonic k at sample i is entry (k i) mod 256,
// so the analysis (run per surface render) needs no trigonometry.
const std::array<std::array<double, 256>, 2>& cycleTable()
{
    // The function-local static runs the lambda on the first call and keeps the result, so later
    // calls cost only the guard check. Row 0 holds the cosines and row 1 the sines.
    static const auto table = []
    {
        std::array<std::array<double, 256>, 2> t {};
        for (int n = 0; n < 256; ++n)
        {
            t[0][(size_t) n] = std::cos (juce::MathConstants<double>::twoPi * n / 256.0);
            t[1][(size_t) n] = std::sin (juce::MathConstants<double>::twoPi * n / 256.0);
        }
        return t;
    }();
    return table;
}
} // namespace

// Correlates one cycle with harmonics 1 to 24, then rebuilds the curve from them to find a drawing
// scale. The mean of the cycle gets no coefficient, so a constant offset affects rms but not the
// outline.
WaveHarmonics analyseWaveCycle (const std::array<float, 256>& cycle) noexcept
{
    WaveHarmonics h;
    const auto& table = cycleTable();
    double sum = 0.0;
    std::array<double, 24> c {}, s {};
    for (int i = 0; i < 256; ++i)
    {
        // A NaN or infinite sample counts as silence; otherwise it would spread into every
        // coefficient and the rms.
        const double v = std::isfinite (cycle[(size_t) i]) ? cycle[(size_t) i] : 0.0;
        sum += v * v / 256.0;
        for (int k = 1; k <= 24; ++k)
        {
            // The mask equals mod 256 because k * i is never negative: for k = 3 and i = 100, 300
            // & 255 gives entry 44.
            const auto at = (size_t) ((k * i) & 255);
            // Dividing by 128, half the sample count, makes a coefficient equal the amplitude: a
            // cosine of height 0.5 at harmonic k yields 0.5.
            c[(size_t) k - 1] += table[0][at] * v / 128.0;
            s[(size_t) k - 1] += table[1][at] * v / 128.0;
        }
    }
    for (size_t k = 0; k < 24; ++k)
    {
        h.cosine[k] = (float) c[k];
        h.sine[k] = (float) s[k];
    }
    h.rms = (float) std::sqrt (sum);
    // Measures the peak of the same weighted sum that evaluateWaveHarmonics returns. The 1 / sqrt
    // (k) weight must stay identical in both places, or displayScale no longer fits the drawn
    // curve.
    float peak = 0.0f;
    for (int j = 0; j < 256; ++j)
    {
        double v = 0.0;
        for (int k = 1; k <= 24; ++k)
        {
            const auto at = (size_t) ((k * j) & 255);
            v += (h.cosine[(size_t) k - 1] * table[0][at] + h.sine[(size_t) k - 1] * table[1][at]) / std::sqrt ((double) k);
        }
        peak = std::max (peak, (float) std::abs (v));
    }
    // Scales the peak to 0.85, with gain capped at 48 and faded out below an rms of 0.015, so near
    // silence isn't blown up to full height. A peak of 0.5 at normal level gives 1.7; a sine of
    // height 0.01 hits the cap, then its rms of about 0.0071 cuts 48 to about 22.6. A flat outline
    // gets 0, which also avoids dividing by zero.
    h.displayScale = peak <= 1.0e-5f ? 0.0f : std::min (0.85f / peak, 48.0f) * std::clamp (h.rms / 0.015f, 0.0f, 1.0f);
    return h;
}

WaveHarmonics analyseWaveHarmonics (const WaveHarmonicsInput& input)
{
    // Without a bank in the input, the factory one is used, since the loop below dereferences the
    // pointer for each sample.
    auto bank = input.bank != nullptr ? input.bank : orvel::WavetableBank::factoryCore();
    // The clamp keeps the index valid for the corner weights and the dashboard calls below.
    const int i = std::clamp (input.oscillator, 0, 3);
    const float position = input.dashboard.getEffectiveWavetablePosition (i);
    const auto& weights = input.dashboard.getSculptWeights();
    const float corner = input.dashboard.getCornerWeights()[(size_t) i];
    std::array<float, 256> cycle {};
    // Phase runs from 0 to 255/256. The end point is left out because it equals the start, and the
    // analysis expects exactly one period.
    for (int n = 0; n < 256; ++n)
        cycle[(size_t) n] = applyVectorSculpt (input.dashboard.sampleOscillatorShape (i, *bank, 6, n / 256.0, position),
                                               weights, corner);
    return analyseWaveCycle (cycle);
}

// Phase is counted in cycles, so 0 and 1 give the same height. It may fall between table entries,
// hence the direct trigonometry. The result is unscaled: displayScale has to be applied
// separately.
float evaluateWaveHarmonics (const WaveHarmonics& h, float phase) noexcept
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    double sum = 0.0;
    for (int k = 1; k <= 24; ++k)
        sum += (h.cosine[(size_t) k - 1] * std::cos (twoPi * k * phase) + h.sine[(size_t) k - 1] * std::sin (twoPi * k * phase))
               / std::sqrt ((double) k);
    return (float) sum;
}
} // namespace orvel::ui

void OrvelDashboard::paintOutputScope (juce::Graphics& g, juce::Rectangle<int> field)
{
    if (field.isEmpty())
        return;
    // Restores the caller's clip region on every return path.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (field);
    g.setColour (palette.getColourSlot (4));
    g.fillRect (field);
    const int x = field.getX(), y = field.getY(), w = field.getWidth(), h = field.getHeight();
    orvel::ui::drawGridLines (g, field.toFloat(), palette.getColourSlot (19).withAlpha (0.65f), 12, 8);
    g.setColour (palette.getColourSlot (6));
    g.drawHorizontalLine (y + h / 2, (float) x, (float) (x + w));

    if (lastVisualQuality > 0 && telemetryLive)
    {
        const float peak = std::isfinite (telemetry.peakHold) ? telemetry.peakHold : 0.0f;
        // The held peak sets the vertical scale, but not below 0.02, so faint noise stays small:
        // with a peak of 0.01 the trace reaches only half its full swing.
        const float gain = std::max (peak, 0.02f);
        juce::Path path;
        for (int i = 0; i < 128; ++i)
        {
            const float sample = std::isfinite (telemetry.scope[(size_t) i]) ? telemetry.scope[(size_t) i] : 0.0f;
            const float v = std::clamp (sample / gain, -1.0f, 1.0f);
            // Dividing by 127 puts the last of the 128 points on the right edge. A full-scale
            // sample moves 0.44 of the height from the centre, leaving a margin above and below.
            const juce::Point<float> p ((float) x + (float) w * (float) i / 127.0f, (float) y + (float) h / 2.0f - (float) h * v * 0.44f);
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        const auto colour = palette.getColourSlot (10).interpolatedWith (palette.getColourSlot (7), smoothedOutputLevel * 0.5f);
        if (lastVisualQuality < 2)
        {
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }
        else
        {
            orvel::ui::strokeWideGlowPath (g, path, colour, 1.5f);
        }
        g.setColour (palette.getColourSlot (8));
        g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, "POST FX / AUTO SCALE", { x + 10, y + 7, 180, 18 },
                                      juce::Justification::centredLeft, 1, 0.72f);
        // Leaves before the prompt below, which is meant for a scope with no trace.
        return;
    }
    g.setColour (palette.getColourSlot (8));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    // Reaching this with visuals on means telemetry isn't live, so the quality level alone picks
    // the message.
    orvel::ui::drawLocalisedText (g, lastVisualQuality > 0 ? "PLAY A NOTE TO SEE THE OUTPUT" : "VISUALS OFF / ENABLE IN TOOLS",
                                  { x + 18, y + 18, std::max (w - 36, 0), std::max (h - 36, 0) },
                                  juce::Justification::centred, 1, 0.72f);
}

void OrvelDashboard::paintColourOrgan (juce::Graphics& g, juce::Rectangle<int> field)
{
    if (field.isEmpty())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (field);
    g.setColour (palette.getColourSlot (4));
    g.fillRect (field);
    const int x = field.getX(), y = field.getY(), w = field.getWidth(), h = field.getHeight();

    const float L = (float) x + 20.0f;
    // Three equal columns between 20 pixel margins: a width of 340 gives 100 each, centred 70, 170
    // and 270 from the left. A field too narrow for the margins gives 0, which the checks in the
    // loop rely on.
    const float D = (float) std::max (w - 40, 0) / 3.0f;
    const float H0 = (float) std::max (h - 40, 0);
    const float T = (float) y + 20.0f;
    const float u = T + 0.36f * H0;
    const float B0 = T + 0.63f * H0;
    const float S = 0.19f * H0;
    // Twelve segments share the meter height with 3 pixels between them. Once S drops below 60 the
    // 2 pixel minimum takes over and the gaps shrink.
    const float bh = std::max (S / 12.0f - 3.0f, 2.0f);
    const int yl = (int) (T + 0.87f * H0);
    static constexpr float hues[] = { 0.54f, 0.84f, 0.1f };
    static constexpr const char* names[] = { "LOW", "MID", "HIGH" };

    for (int i = 0; i < 3; ++i)
    {
        const auto c = juce::Colour::fromHSV (hues[i], 0.82f, 1.0f, 1.0f);
        const float raw = lastVisualQuality > 0 ? bandEnergies[(size_t) i] : 0.0f;
        // Finiteness is tested first because clamp would pass NaN through. With visuals off the
        // energy is 0, so the orbs and meters are still drawn in their dim resting state.
        const float E = std::isfinite (raw) ? std::clamp (raw, 0.0f, 1.0f) : 0.0f;
        const float F = L + ((float) i + 0.5f) * D;
        // The halo is reserved for quality 2 and up. Its radius of 0.63 D exceeds half a column,
        // so it spills over the neighbours, including the column already painted to its left.
        if (lastVisualQuality > 1 && E > 0.01f && D > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (c.withAlpha (0.5f * E), F, u, juce::Colours::transparentBlack,
                                                     F + 0.63f * D, u, true));
            g.fillEllipse (F - 0.63f * D, u - 0.63f * D, 1.26f * D, 1.26f * D);
        }
        // The orb grows from 0.16 D at rest to 0.33 D at full energy; the rings below start from
        // this radius and spread further apart as energy rises.
        const float R = (0.17f * E + 0.16f) * D;
        for (int n = 3; n >= 1; --n)
        {
            const float radius = (4.0f * E + 7.0f) * (float) n + R;
            g.setColour (c.withAlpha (0.15f * E / (float) n + 0.04f));
            g.drawEllipse (F - radius, u - radius, 2.0f * radius, 2.0f * radius, 1.3f);
        }
        if (R > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (c.interpolatedWith (juce::Colours::white, 0.7f * E).withAlpha (0.88f * E + 0.12f),
                                                     F, u - 0.25f * R, c.withAlpha (0.65f * E + 0.04f), F + R, u + R, true));
            g.fillEllipse (F - R, u - R, 2.0f * R, 2.0f * R);
            g.setColour (c.withAlpha (0.7f * E + 0.25f));
            g.drawEllipse (F - R, u - R, 2.0f * R, 2.0f * R, 1.5f);
        }
        if (D > 0.0f)
            for (int k = 0; k < 12; ++k)
            {
                // Segment 0 is the lowest, and the one at the level's edge lights partially. For E
                // = 0.3, 12 E is 3.6: segments 0 to 2 are fully lit, segment 3 gets 0.6 of the
                // added opacity, and the rest keep the 0.07 base.
                g.setColour (c.withAlpha (0.82f * std::clamp (12.0f * E - (float) k, 0.0f, 1.0f) + 0.07f));
                g.fillRoundedRectangle (F - 0.29f * D, B0 + (1.0f - (float) (k + 1) / 12.0f) * S, 0.58f * D, bh, 2.0f);
            }
        g.setColour (c);
        g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, names[i], { (int) (F - 0.5f * D), yl, (int) D, 20 }, juce::Justification::centred,
                                      1, 0.72f);
    }
    // Drawn after the loop so that the halos can't cover the caption.
    g.setColour (palette.getColourSlot (8));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, lastVisualQuality > 0 ? "COLOUR ORGAN / OUTPUT ENERGY" : "VISUALS OFF / ENABLE IN TOOLS",
                                  { x + 16, y + 10, std::max (w - 32, 0), 20 }, juce::Justification::centred, 1, 0.72f);
}
