#include "ui/home/HomePanels.h"

#include "engine/EngineTelemetry.h"
#include "engine/WavetableBank.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::ui
{
namespace
{
const juce::Colour labBackground (0xff081118);
const juce::Colour panelOutline (0xff1e4254);
const juce::Colour captionText (0xff9ab9c7);
constexpr double liveWindowMs = 300.0;
constexpr const char* positionIds[4] = { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition",
                                         "osc4WavetablePosition" };

int intervalForQuality (int q) noexcept
{
    static constexpr int intervals[5] = { 125, 67, 33, 17, 8 };
    return intervals[std::clamp (q, 0, 4)];
}

// Stretches small over all of large with bilinear sampling at pixel centres
// and edges clamped, stepping through the source as the software renderer's
// transformed blit does, so the pixels are the ones that blit would give
// (the weights factor into a vertical pass per row and a horizontal one).
// columns holds per column its fraction and its left and right source
// offsets into a row of four sums per source pixel.
void enlargeBilinear (const juce::Image& small, juce::Image& large, std::vector<std::uint32_t>& rowSums,
                      std::vector<int>& columns)
{
    const juce::Image::BitmapData src (small, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (large, juce::Image::BitmapData::writeOnly);
    const int sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
    const int maxX = sw - 1, maxY = sh - 1;
    rowSums.resize ((size_t) sw * 4); // sized once per layer size
    const float sx = (float) sw / (float) dw, sy = (float) sh / (float) dh;

    // Positions in 1/256 pixel, half a pixel back to the sample centres; along
    // a row the renderer steps from the span's ends in whole increments,
    // carrying the remainder.
    const int n1 = (int) (0.5f * sx * 256.0f), n2 = (int) (((float) dw + 0.5f) * sx * 256.0f);
    int step = (n2 - n1) / dw, remainder = (n2 - n1) % dw, firstModulo = remainder;
    if (firstModulo <= 0)
    {
        firstModulo += dw;
        remainder += dw;
        --step;
    }
    firstModulo -= dw;
    columns.resize ((size_t) dw * 3);
    for (int column = 0, hiX = n1 - 128, modulo = firstModulo; column < dw; ++column)
    {
        const int loX = hiX >> 8;
        columns[(size_t) (3 * column)] = hiX & 255;
        columns[(size_t) (3 * column + 1)] = 4 * std::clamp (loX, 0, maxX);
        columns[(size_t) (3 * column + 2)] = 4 * std::clamp (loX + 1, 0, maxX);
        modulo += remainder;
        hiX += step;
        if (modulo > 0)
        {
            modulo -= dw;
            ++hiX;
        }
    }

    for (int row = 0; row < dh; ++row)
    {
        const int hiY = (int) (((float) row + 0.5f) * sy * 256.0f) - 128;
        const auto fy = (std::uint32_t) (hiY & 255);
        const int loY = hiY >> 8;
        const auto* top = src.getLinePointer (std::clamp (loY, 0, maxY));
        const auto* bottom = src.getLinePointer (std::clamp (loY + 1, 0, maxY));
        auto* out = dst.getLinePointer (row);

        std::uint32_t any = 0;
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const auto sum = (256 - fy) * top[x * src.pixelStride + c] + fy * bottom[x * src.pixelStride + c];
                rowSums[(size_t) (4 * x + c)] = sum;
                any |= sum;
            }
        if (any == 0)
        {
            for (int x = 0; x < dw; ++x)
                std::fill (out + x * dst.pixelStride, out + x * dst.pixelStride + 4, (juce::uint8) 0);
            continue;
        }

        for (int column = 0; column < dw; ++column)
        {
            const auto fraction = (std::uint32_t) columns[(size_t) (3 * column)];
            const auto* left = rowSums.data() + columns[(size_t) (3 * column + 1)];
            const auto* right = rowSums.data() + columns[(size_t) (3 * column + 2)];
            auto* pixel = out + column * dst.pixelStride;
            if ((left[0] | left[1] | left[2] | left[3] | right[0] | right[1] | right[2] | right[3]) == 0)
            {
                pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
                continue;
            }
            for (int c = 0; c < 4; ++c)
                pixel[c] = (juce::uint8) ((32768u + (256 - fraction) * left[c] + fraction * right[c]) >> 16);
        }
    }
}
} // namespace

SurfaceLiveTest::SurfaceLiveTest (OrvelAudioProcessor& owner) : processor (owner)
{
    setComponentID ("surface.liveTest.content");
    setSize (1040, 540);
    startTimer (33);
    timerWhileShowing.update();
}

SurfaceLiveTest::~SurfaceLiveTest()
{
    stopTimer();
}

float SurfaceLiveTest::parameter (const char* id) const
{
    if (auto* raw = processor.parameterState.getRawParameterValue (id))
        return raw->load();
    return 0.0f;
}

void SurfaceLiveTest::setMode (int newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    sourceDirty = true;
    repaint();
}

void SurfaceLiveTest::timerCallback()
{
    if (! editorEnvironment().isShowing (*this))
        return;
    poll();
}

void SurfaceLiveTest::poll()
{
    const int q = std::clamp (processor.getUiVisualQuality(), 0, 4);
    if (q != qualityIndex)
        sourceDirty = true;
    qualityIndex = q;

    // Read into the member-free local copy: the block is plain data.
    EngineTelemetry t;
    if (telemetrySource)
        telemetrySource (t);
    else
        processor.engine.readTelemetry (t);
    const double now = editorEnvironment().nowMs();

    const bool newBlock = q >= 1 && t.sequence != 0 && t.sequence != lastCounter;
    const bool nowLive = q >= 1 && t.sequence != 0 && t.activeVoiceCount > 0
                         && (newBlock || now - lastUpdateMs <= liveWindowMs);
    if (nowLive != live)
        sourceDirty = true;
    live = nowLive;

    bool changed = false;
    std::array<float, 4> sculpt {};
    if (live)
        sculpt = t.sculptAmounts;
    else
    {
        const int sculptMode = (int) parameter ("vectorSculptMode");
        if (sculptMode >= 1 && sculptMode <= 4)
            sculpt[(size_t) (sculptMode - 1)] = std::clamp (parameter ("vectorSculptAmount") / 100.0f, 0.0f, 1.0f);
    }
    const auto unit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    const float x = unit (live ? t.vectorX : parameter ("vectorX") / 100.0f);
    const float y = unit (live ? t.vectorY : parameter ("vectorY") / 100.0f);
    const std::array<float, 4> corners { (1.0f - x) * y, x * y, (1.0f - x) * (1.0f - y), x * (1.0f - y) };
    const int atmosphere = processor.getVectorAtmosphere();
    if (sculpt != sculptWeights || corners != cornerWeights || atmosphere != atmosphereBits)
    {
        sculptWeights = sculpt;
        cornerWeights = corners;
        atmosphereBits = atmosphere;
        sourceDirty = true;
        changed = true;
    }

    for (int k = 0; k < 4; ++k)
    {
        auto bank = processor.getOscillatorWavetable (k);
        const float position = live ? t.wavetablePositions[(size_t) k] : parameter (positionIds[k]) / 100.0f;
        const float phase = live ? t.oscillatorPhases[(size_t) k] : 0.0f;
        if (position != positions[(size_t) k] || phase != phaseOffsets[(size_t) k] || bank != banks[(size_t) k])
        {
            positions[(size_t) k] = position;
            phaseOffsets[(size_t) k] = phase;
            banks[(size_t) k] = std::move (bank);
            sourceDirty = true;
            changed = true;
        }
    }

    const int interval = intervalForQuality (q);
    if (interval != getTimerInterval())
        startTimer (interval);

    if (newBlock)
    {
        lastCounter = t.sequence;
        lastUpdateMs = now;
        std::move (history.begin() + 1, history.end(), history.begin());
        std::copy (t.scope.begin(), t.scope.end(), history.back().begin());
        peak = t.peakHold;
        cleared = false;
        changed = true;
        ++outputVersion;
    }

    if (! cleared && (q == 0 || now - lastUpdateMs > liveWindowMs))
    {
        for (auto& line : history)
            line.fill (0.0f);
        peak = 0.0f;
        cleared = true;
        ++outputVersion;
        repaint();
    }
    else if (changed)
        repaint();
}

float SurfaceLiveTest::outputScale (const History& h) noexcept
{
    float m = 0.0f;
    for (const auto& line : h)
        for (const float v : line)
            if (std::isfinite (v))
                m = std::max (m, std::abs (v));
    return std::min (0.9f / std::max (0.01f, m), 8.0f);
}

void SurfaceLiveTest::layoutPanels (juce::Rectangle<int>& source, juce::Rectangle<int>& output,
                                    juce::Rectangle<int>& heading, juce::Rectangle<int>& caption) const
{
    source = output = heading = caption = {};
    if (mode == 2)
    {
        auto area = getLocalBounds().reduced (18);
        area.setSize (std::max (0, getWidth() - 36), std::max (0, getHeight() - 36));
        heading = area.removeFromTop (std::min (30, area.getHeight()));
        caption = area.removeFromTop (std::min (25, area.getHeight()));
        const int left = std::clamp ((area.getWidth() - 16) / 2, 0, area.getWidth());
        source = area.removeFromLeft (left);
        area.removeFromLeft (std::min (area.getWidth(), 16));
        output = area;
        return;
    }
    auto area = getLocalBounds().reduced (4);
    area.setSize (std::max (0, getWidth() - 8), std::max (0, getHeight() - 8));
    (mode == 0 ? source : output) = area;
}

juce::Rectangle<int> SurfaceLiveTest::getSourcePanelBounds() const
{
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    return source;
}

juce::Rectangle<int> SurfaceLiveTest::getOutputPanelBounds() const
{
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    return output;
}

void SurfaceLiveTest::paint (juce::Graphics& g)
{
    g.fillAll (labBackground);
    juce::Rectangle<int> source, output, heading, caption;
    layoutPanels (source, output, heading, caption);
    const bool visualsOn = processor.getUiVisualQuality() > 0;

    if (mode == 2)
    {
        g.setColour (juce::Colours::white);
        g.setFont (makeFont (18.0f, juce::Font::plain));
        drawLocalisedLine (g, "SURFACE LAB / LIVE SOURCE + OUTPUT", heading, juce::Justification::centredLeft);
        g.setColour (captionText);
        g.setFont (makeFont (12.0f, juce::Font::plain));
        drawLocalisedLine (g,
                           visualsOn ? "Left: current WT position and oscillator phase. Right: measured output "
                                       "history after filters and FX."
                                     : "VISUALS OFF - enable a quality mode in Tools",
                           caption, juce::Justification::centredLeft);
    }

    if (mode != 1)
    {
        // The image keeps the colours it was drawn in: a new theme redraws it.
        auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
        const auto palette = orvelLook != nullptr ? orvelLook->getPalette() : makeThemePalette (0);
        const std::array<std::uint32_t, 4> colours { palette.accent.getARGB(), palette.accentRole1.getARGB(),
                                                     palette.accentRole2.getARGB(), palette.accentRole4.getARGB() };
        if (colours != sourceColours)
        {
            sourceColours = colours;
            sourceDirty = true;
        }
        if (sourceDirty || sourceImage.getWidth() != std::max (1, source.getWidth())
            || sourceImage.getHeight() != std::max (1, source.getHeight()))
        {
            sourceImage = juce::Image (juce::Image::ARGB, std::max (1, source.getWidth()),
                                       std::max (1, source.getHeight()), true);
            juce::Graphics ig (sourceImage);
            paintPanel (ig, source.withPosition (0, 0), true);
            sourceDirty = false;
            ++sourceRenderCount;
        }
        g.drawImageAt (sourceImage, source.getX(), source.getY());
    }
    if (mode != 0)
        paintPanel (g, output, false);
}

void SurfaceLiveTest::paintPanel (juce::Graphics& g, juce::Rectangle<int> panel, bool sourcePanel)
{
    const int x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();
    g.setFont (makeFont (12.0f, juce::Font::plain));
    g.setColour (panelOutline);
    g.drawRoundedRectangle (panel.toFloat().reduced (0.5f), 5.0f, 1.0f);

    const int titleRow = std::min (h, 23);
    const int captionRow = std::max (0, std::min (h - titleRow, 20));
    g.setColour (juce::Colours::white);
    drawLocalisedLine (g, sourcePanel ? "LIVE SOURCE" : "LIVE OUTPUT", { x, y, w, titleRow },
                       juce::Justification::centred);
    g.setColour (captionText);
    const juce::Rectangle<int> captionArea (x, y + h - captionRow, w, captionRow);
    if (sourcePanel)
        drawLocalisedLine (g, live ? "WT modulation + oscillator phase" : "Static source / no active voice", captionArea,
                           juce::Justification::centred);
    else
    {
        const float db = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -90.0f) : -90.0f;
        drawTranslatedText (g, translateWithArguments ("Post FX / peak %1 dB", { juce::String (db, 1) }), captionArea,
                            juce::Justification::centred, 1, 0.72f);
    }

    const juce::Rectangle<int> plot (x + 8, y + titleRow + 8, std::max (w - 16, 0),
                                     std::max (h - titleRow - captionRow - 16, 0));
    if (plot.isEmpty())
        return;

    auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    const auto palette = orvelLook != nullptr ? orvelLook->getPalette() : makeThemePalette (0);
    const bool mist = processor.getUiVisualQuality() > 0 && (atmosphereBits & 1) != 0;

    // The output traces change only with a new block, yet the lab repaints
    // whole for any change of the source: they are kept as a layer at scale 1
    // (elsewhere they are drawn in place, as crisp as the context allows).
    auto& context = g.getInternalContext();
    if (sourcePanel || context.isVectorDevice() || context.getPhysicalPixelScaleFactor() != 1.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot);
        paintTraces (g, plot, sourcePanel, palette, mist);
        return;
    }

    const std::array<std::uint32_t, 9> key { outputVersion,
                                             palette.accent.getARGB(),
                                             palette.accentRole1.getARGB(),
                                             palette.accentRole2.getARGB(),
                                             palette.accentRole4.getARGB(),
                                             mist ? 1u : 0u,
                                             (std::uint32_t) plot.getWidth(),
                                             (std::uint32_t) plot.getHeight(),
                                             1u };
    if (key != outputLayerKey || ! outputLayer.isValid())
    {
        if (outputLayer.getWidth() != plot.getWidth() || outputLayer.getHeight() != plot.getHeight())
            outputLayer = juce::Image (juce::Image::ARGB, plot.getWidth(), plot.getHeight(), true);
        else
            outputLayer.clear (outputLayer.getBounds());
        juce::Graphics layer (outputLayer);
        layer.addTransform (juce::AffineTransform::translation ((float) -plot.getX(), (float) -plot.getY()));
        paintTraces (layer, plot, false, palette, mist, &outputLayer);
        outputLayerKey = key;
        ++outputRenderCount;
    }
    g.drawImageAt (outputLayer, plot.getX(), plot.getY());
}

void SurfaceLiveTest::paintTraces (juce::Graphics& g, juce::Rectangle<int> plot, bool sourcePanel,
                                   const OrvelPalette& palette, bool mist, juce::Image* clearedTarget)
{
    const float x0 = (float) plot.getX(), y0 = (float) plot.getY();
    const float pw = (float) plot.getWidth(), ph = (float) plot.getHeight();
    const float scale = outputScale (history);
    const auto& core = *WavetableBank::factoryCore();

    for (int i = 0; i < historyLines; ++i)
    {
        const float u = (float) i / (float) (historyLines - 1);
        auto& path = linePaths[(size_t) i];
        path.clear();
        for (int j = 0; j < historyPoints; ++j)
        {
            const float a = (float) j / (float) (historyPoints - 1);
            float v = 0.0f;
            if (sourcePanel)
            {
                const double phase = 3.0 * a + 0.035 * u;
                std::array<float, 4> s {};
                for (size_t k = 0; k < 4; ++k)
                {
                    const auto& bank = banks[k] != nullptr ? *banks[k] : core;
                    s[k] = applyVectorSculpt (bank.sample (6, phase + phaseOffsets[k], positions[k]), sculptWeights,
                                              cornerWeights[k]);
                }
                v = ((1.0f - a) * s[0] + a * s[1]) * (1.0f - u) + ((1.0f - a) * s[2] + a * s[3]) * u;
            }
            else
                v = scale * history[(size_t) i][(size_t) j];
            v = std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
            const juce::Point<float> p (x0 + ((0.5f - u) * 0.08f + 0.84f * a + 0.08f) * pw,
                                        y0 + (0.58f * u + 0.23f - 0.16f * v) * ph);
            if (j == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
    }

    const auto lineGradient = [&palette, x0, pw] (int i)
    {
        const float u = (float) i / (float) (historyLines - 1);
        juce::ColourGradient gradient (palette.accent.withAlpha (0.4f + 0.5f * u), x0, 0.0f,
                                       palette.accentRole2.withAlpha (0.4f + 0.5f * u), x0 + pw, 0.0f, false);
        gradient.addColour (0.42, palette.accentRole4.withAlpha (0.5f + 0.4f * u));
        gradient.addColour (0.68, palette.accentRole1.withAlpha (0.5f + 0.4f * u));
        return gradient;
    };

    if (mist)
    {
        // The faint wide halos are stroked at half resolution into a layer laid
        // under the lines: a quarter of the pixels of the costliest strokes,
        // and no visible difference in a soft glow.
        const int gw = std::max (1, (int) std::ceil (pw * 0.5f)), gh = std::max (1, (int) std::ceil (ph * 0.5f));
        if (glowLayer.getWidth() != gw || glowLayer.getHeight() != gh)
            glowLayer = juce::Image (juce::Image::ARGB, gw, gh, true);
        else
            glowLayer.clear (glowLayer.getBounds());
        {
            juce::Graphics glow (glowLayer);
            glow.addTransform (juce::AffineTransform::translation (-x0, -y0).scaled (0.5f));
            for (int i = 0; i < historyLines; ++i)
            {
                glow.setGradientFill (lineGradient (i));
                glow.setOpacity (0.08f);
                glow.strokePath (linePaths[(size_t) i], juce::PathStrokeType (14.0f));
                glow.setOpacity (0.12f);
                glow.strokePath (linePaths[(size_t) i], juce::PathStrokeType (6.0f));
            }
        }
        auto& context = g.getInternalContext();
        if (! context.isVectorDevice() && context.getPhysicalPixelScaleFactor() == 1.0f)
        {
            // Enlarged here rather than by a transformed blit, which resamples
            // every pixel the slow way; the samples are the same.
            // Into a cleared layer the glow is written as it is, not blended.
            if (clearedTarget != nullptr)
                enlargeBilinear (glowLayer, *clearedTarget, glowRowSums, glowColumns);
            else
            {
                if (glowEnlarged.getWidth() != plot.getWidth() || glowEnlarged.getHeight() != plot.getHeight())
                    glowEnlarged = juce::Image (juce::Image::ARGB, plot.getWidth(), plot.getHeight(), false);
                enlargeBilinear (glowLayer, glowEnlarged, glowRowSums, glowColumns);
                g.drawImageAt (glowEnlarged, plot.getX(), plot.getY());
            }
        }
        else
            g.drawImage (glowLayer, plot.toFloat());
    }

    for (int i = 0; i < historyLines; ++i)
    {
        g.setGradientFill (lineGradient (i));
        g.setOpacity (1.0f);
        g.strokePath (linePaths[(size_t) i], juce::PathStrokeType (1.2f));
    }
}
} // namespace orvel::ui
