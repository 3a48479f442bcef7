// The DODEZE DAZO surface: the Surface ridges and the Zudov Ered terrain,
// rendered off screen into cached images that the field's paint composites.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/SideBySide.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr float baseX[32] = { 0.0f,   0.04f,  0.087f, 0.128f, 0.162f, 0.195f, 0.23f,  0.268f, 0.289f, 0.347f, 0.381f,
                              0.442f, 0.477f, 0.496f, 0.515f, 0.542f, 0.563f, 0.595f, 0.612f, 0.626f, 0.655f, 0.675f,
                              0.706f, 0.746f, 0.769f, 0.798f, 0.83f,  0.847f, 0.882f, 0.896f, 0.961f, 1.0f };
constexpr float baseY[32] = { -0.018f, -0.01f, 0.04f,  0.0f,   0.04f,  0.012f, 0.1f,   0.14f,  0.11f,   0.235f, 0.185f,
                              0.26f,   0.304f, 0.288f, 0.335f, 0.285f, 0.288f, 0.36f,  0.27f,  0.307f,  0.174f, 0.135f,
                              0.159f,  0.17f,  0.067f, 0.048f, 0.0f,   0.008f, -0.018f, 0.0f,  -0.067f, -0.08f };
constexpr float layerX[23] = { 0.0f,  0.06f, 0.12f, 0.18f, 0.23f, 0.28f, 0.33f, 0.38f, 0.43f,  0.48f, 0.53f, 0.58f,
                               0.62f, 0.66f, 0.70f, 0.74f, 0.78f, 0.82f, 0.86f, 0.90f, 0.94f, 0.975f, 1.0f };
constexpr float layerY[5][23] = {
    { -0.025f, -0.015f, -0.025f, 0.015f, 0.02f, 0.09f, 0.035f, 0.16f, 0.09f, 0.18f, 0.23f, 0.13f, 0.1f, 0.055f, 0.13f,
      0.05f, 0.1f, 0.025f, -0.025f, -0.02f, -0.04f, -0.07f, -0.08f },
    { -0.075f, -0.06f, -0.1f, -0.045f, -0.055f, 0.005f, 0.065f, 0.105f, 0.075f, 0.135f, 0.075f, 0.03f, -0.03f, 0.075f,
      0.005f, -0.03f, -0.05f, -0.03f, -0.065f, -0.055f, -0.075f, -0.1f, -0.11f },
    { -0.12f, -0.145f, -0.16f, -0.1f, -0.155f, -0.095f, -0.035f, -0.065f, -0.08f, -0.06f, -0.1f, -0.165f, -0.035f,
      -0.12f, -0.085f, -0.06f, -0.12f, -0.135f, -0.09f, -0.095f, -0.1f, -0.11f, -0.12f },
    { -0.155f, -0.195f, -0.175f, -0.22f, -0.2f, -0.245f, -0.18f, -0.145f, -0.21f, -0.155f, -0.205f, -0.28f, -0.205f,
      -0.14f, -0.16f, -0.2f, -0.15f, -0.165f, -0.145f, -0.125f, -0.13f, -0.125f, -0.12f },
    { -0.17f, -0.21f, -0.23f, -0.21f, -0.27f, -0.29f, -0.2f, -0.17f, -0.275f, -0.36f, -0.325f, -0.29f, -0.235f, -0.22f,
      -0.285f, -0.23f, -0.205f, -0.17f, -0.155f, -0.145f, -0.135f, -0.125f, -0.12f },
};

float hermiteProfile (float x, const float* xs, const float* ys, int n) noexcept
{
    int i = 0;
    while (i < n - 1 && ! (x <= xs[i + 1]))
        ++i;
    if (i >= n - 1)
        return ys[n - 1];
    const float t = std::clamp ((x - xs[i]) / (xs[i + 1] - xs[i]), 0.0f, 1.0f);
    const float m0 = 0.32f * (ys[i + 1] - ys[std::max (i - 1, 0)]);
    const float m1 = 0.32f * (ys[std::min (i + 2, n - 1)] - ys[i]);
    const float t2 = t * t, t3 = t2 * t;
    return (2.0f * t3 - 3.0f * t2 + 1.0f) * ys[i] + (t3 - 2.0f * t2 + t) * m0 + (3.0f * t2 - 2.0f * t3) * ys[i + 1]
           + (t3 - t2) * m1;
}

juce::Colour rampColour (const juce::Colour* colours, const float* stops, int n, float x)
{
    if (! (x > stops[0]))
        return colours[0];
    for (int k = 1; k < n; ++k)
        if (x <= stops[k])
            return colours[k - 1].interpolatedWith (colours[k],
                                                    std::clamp ((x - stops[k - 1]) / (stops[k] - stops[k - 1]), 0.0f, 1.0f));
    return colours[n - 1];
}

void addPoint (juce::Path& path, int k, float x, float y)
{
    if (k == 0)
        path.startNewSubPath (x, y);
    else
        path.lineTo (x, y);
}

// A line of the given thickness as a quad, the shape drawLine fills.
void addThinLine (juce::Path& path, juce::Point<float> a, juce::Point<float> b, float thickness)
{
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    if (! (length > 0.0f))
        return;
    const juce::Point<float> n (-d.y * 0.5f * thickness / length, d.x * 0.5f * thickness / length);
    path.startNewSubPath (a + n);
    path.lineTo (b + n);
    path.lineTo (b - n);
    path.lineTo (a - n);
    path.closeSubPath();
}

// Every step-th point of a row (and its last): the quarter-size glow image
// is blurred, so its strokes need no more detail than a glow pixel.
juce::Path coarse (const juce::Point<float>* points, int count, int step)
{
    juce::Path path;
    for (int k = 0; k < count; k += step)
        addPoint (path, k, points[k].x, points[k].y);
    if ((count - 1) % step != 0)
        path.lineTo (points[count - 1]);
    return path;
}

double nowMs()
{
    auto& environment = orvel::ui::editorEnvironment();
    return environment.nowMs ? environment.nowMs() : juce::Time::getMillisecondCounterHiRes();
}

// cos and sin of 2 pi n / 512, so the harmonic waves at k / 512 need no trigonometry.
const std::array<std::array<float, 512>, 2>& harmonicTable()
{
    static const auto table = []
    {
        std::array<std::array<float, 512>, 2> t {};
        for (int n = 0; n < 512; ++n)
        {
            t[0][(size_t) n] = (float) std::cos (juce::MathConstants<double>::twoPi * n / 512.0);
            t[1][(size_t) n] = (float) std::sin (juce::MathConstants<double>::twoPi * n / 512.0);
        }
        return t;
    }();
    return table;
}
} // namespace

namespace orvel::ui
{
float sampleSurfaceProfileBase (float x) noexcept
{
    return hermiteProfile (x, baseX, baseY, 32);
}

float sampleSurfaceProfile (float x, int profile) noexcept
{
    if (profile <= 0)
        return sampleSurfaceProfileBase (x);
    return hermiteProfile (x, layerX, layerY[std::min (profile, 5) - 1], 23);
}

int surfaceImageScale (bool zudovEred, int visualQuality) noexcept
{
    return zudovEred || visualQuality > 2 ? 1 : 2;
}

int surfaceRowCount (int visualQuality) noexcept
{
    return visualQuality == 1 ? 28 : (visualQuality >= 3 ? 44 : 64);
}

int surfaceMinimumIntervalMs (int visualQuality) noexcept
{
    static constexpr int intervals[] = { 0, 67, 33, 16, 8 };
    return intervals[std::clamp (visualQuality, 0, 4)];
}
} // namespace orvel::ui

juce::Colour OrvelDashboard::surfaceColourAt (float x) const
{
    if (zudovEred && theme == 0)
    {
        static const juce::Colour colours[] = { juce::Colour (0xff25d2c6), juce::Colour (0xff27dceb),
                                                juce::Colour (0xff34d7f7), juce::Colour (0xff3c9df7),
                                                juce::Colour (0xffbd7df0), juce::Colour (0xfff092c9),
                                                juce::Colour (0xffffb18a), juce::Colour (0xffffbc76) };
        static constexpr float stops[] = { 0.0f, 0.24f, 0.43f, 0.59f, 0.70f, 0.80f, 0.90f, 1.0f };
        return rampColour (colours, stops, 8, x);
    }
    const juce::Colour colours[] = { palette.getColourSlot (10), palette.getColourSlot (10), palette.getColourSlot (14),
                                     palette.getColourSlot (11), palette.getColourSlot (12) };
    static constexpr float stops[] = { 0.0f, 0.27f, 0.49f, 0.72f, 1.0f };
    return rampColour (colours, stops, 5, x);
}

float OrvelDashboard::getSurfacePulse() const
{
    if (lastVisualQuality <= 0)
        return 0.0f;
    return (float) std::sin (3.0 * plasmaPhase) * smoothedOutputLevel;
}

juce::Image OrvelDashboard::blurGlowImage (const juce::Image& source)
{
    static const auto weights = []
    {
        std::array<float, 7> w {};
        float sum = 0.0f;
        for (int i = 0; i < 7; ++i)
            sum += (w[(size_t) i] = std::exp (-(float) ((i - 3) * (i - 3)) / 6.48f));
        for (auto& v : w)
            v /= sum;
        return w;
    }();
    if (! source.isValid())
        return {};
    const auto input = source.convertedToFormat (juce::Image::ARGB);
    const int w = input.getWidth(), h = input.getHeight();
    juce::Image across (juce::Image::ARGB, w, h, true);
    juce::Image result (juce::Image::ARGB, w, h, true);

    // Where every tap is clear the sum is exactly zero, which the cleared
    // images already hold: only the box around the glow's lines is summed,
    // widened by the three taps each side.
    int top = h, bottom = -1, left = w, right = -1;
    {
        const juce::Image::BitmapData in (input, juce::Image::BitmapData::readOnly);
        jassert (in.pixelStride == 4);
        for (int y = 0; y < h; ++y)
        {
            const auto* line = in.getLinePointer (y);
            int first = -1, last = -1;
            for (int x = 0; x < w; ++x)
            {
                juce::uint32 v;
                std::memcpy (&v, line + 4 * (size_t) x, sizeof (v));
                if (v != 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            }
            if (first >= 0)
            {
                top = std::min (top, y);
                bottom = y;
                left = std::min (left, first);
                right = std::max (right, last);
            }
        }
    }
    if (bottom < 0)
        return result;

    // Taps outside the image add nothing; the edge is not renormalised. Each
    // output pixel is summed in floats tap by tap, in the same order for
    // every pixel (the four channels side by side in one vector), so the
    // result does not depend on the loop shape.
    using Four = float __attribute__ ((vector_size (16)));
    using FourWide = double __attribute__ ((vector_size (32)));
    using FourInt = int __attribute__ ((vector_size (16)));
    using FourBytes = juce::uint8 __attribute__ ((vector_size (4)));
    // Each pass reads every pixel seven times: its channels are made floats once.
    std::vector<Four> channels ((size_t) w * (size_t) h);
    const auto toFloats = [&channels, w] (const juce::Image& from, int y0, int y1)
    {
        const juce::Image::BitmapData in (from, juce::Image::BitmapData::readOnly);
        for (int y = y0; y <= y1; ++y)
        {
            const auto* line = in.getLinePointer (y);
            auto* to = channels.data() + (size_t) y * (size_t) w;
            for (int x = 0; x < w; ++x)
            {
                FourBytes b;
                std::memcpy (&b, line + 4 * (size_t) x, sizeof (b));
                to[x] = __builtin_convertvector (b, Four);
            }
        }
    };
    const auto store = [] (juce::uint8* o, Four sum)
    {
        // The sums are never negative: truncating v + 0.5 rounds half up, as lround does.
        const FourInt v = __builtin_convertvector (__builtin_convertvector (sum, FourWide) + 0.5, FourInt);
        for (int c = 0; c < 4; ++c)
            o[c] = (juce::uint8) std::min (v[c], 255);
    };
    const auto pass = [&channels, &store, w, h] (juce::Image& to, bool horizontal, int y0, int y1, int x0, int x1)
    {
        juce::Image::BitmapData out (to, juce::Image::BitmapData::readWrite);
        std::array<const Four*, 7> taps {};
        for (int y = y0; y <= y1; ++y)
        {
            // The source of tap i for pixel x is taps[i][x] (null when outside).
            for (int i = 0; i < 7; ++i)
            {
                const int sy = horizontal ? y : y + i - 3;
                taps[(size_t) i] = sy < 0 || sy >= h ? nullptr : channels.data() + (size_t) sy * (size_t) w;
            }
            auto* q = out.getLinePointer (y);
            const bool rowsInside = std::all_of (taps.begin(), taps.end(), [] (const Four* t) { return t != nullptr; });
            for (int x = x0; x <= x1; ++x)
            {
                Four sum = {};
                // Inside the image every tap counts: the same sums without the tests.
                if (rowsInside && (! horizontal || (x >= 3 && x + 3 < w)))
                {
                    for (int i = 0; i < 7; ++i)
                        sum += weights[(size_t) i] * taps[(size_t) i][horizontal ? x + i - 3 : x];
                }
                else
                {
                    for (int i = 0; i < 7; ++i)
                    {
                        const int sx = horizontal ? x + i - 3 : x;
                        if (taps[(size_t) i] != nullptr && sx >= 0 && sx < w)
                            sum += weights[(size_t) i] * taps[(size_t) i][sx];
                    }
                }
                store (q + 4 * (size_t) x, sum);
            }
        }
    };
    left = std::max (0, left - 3);
    right = std::min (w - 1, right + 3);
    toFloats (input, top, bottom);
    pass (across, true, top, bottom, left, right);
    toFloats (across, top, bottom);
    pass (result, false, std::max (0, top - 3), std::min (h - 1, bottom + 3), left, right);
    return result;
}

float OrvelDashboard::sculptedSample (int i, double phase) const
{
    const auto& bank = surfaceBanks[(size_t) i] != nullptr ? *surfaceBanks[(size_t) i] : *orvel::WavetableBank::factoryCore();
    const float v = sampleOscillatorShape (i, bank, 6, phase, std::clamp (surfaceRecord.effectivePosition[(size_t) i], 0.0f, 1.0f));
    return orvel::ui::applyVectorSculpt (v, sculptWeights, cornerWeights[(size_t) i]);
}

void OrvelDashboard::paintSurfaceView (int W, int H)
{
    // The glow transform divides by the size: an empty field renders nothing.
    if (W <= 0 || H <= 0)
        return;
    const double t0 = nowMs();
    const int q = std::clamp (lastVisualQuality, 0, 4);
    surfaceRecord.dream = zudovEred;
    surfaceRecord.quality = q;

    const int s = orvel::ui::surfaceImageScale (zudovEred, q);
    const int iw = std::max (2, s * W), ih = std::max (2, s * H);
    if (vectorCoreImage.isValid() && vectorCoreImage.getWidth() == iw && vectorCoreImage.getHeight() == ih)
        vectorCoreImage.clear (vectorCoreImage.getBounds());
    else
        vectorCoreImage = juce::Image (juce::Image::ARGB, iw, ih, true);

    const bool glow = (atmosphereMask & 1) != 0 && q > 0;
    surfaceRecord.glow = glow;
    const int gw = glow ? std::max (2, W / 4) : 2, gh = glow ? std::max (2, H / 4) : 2;
    if (surfaceGlowScratch.isValid() && surfaceGlowScratch.getWidth() == gw && surfaceGlowScratch.getHeight() == gh)
        surfaceGlowScratch.clear (surfaceGlowScratch.getBounds());
    else
        surfaceGlowScratch = juce::Image (juce::Image::ARGB, gw, gh, true);

    const double modeValue = orvel::ui::findFrameValue (*this, "vectorSculptMode", getParameterValue ("vectorSculptMode", 0.0f), false);
    surfaceRecord.sculptMode = std::isfinite (modeValue) ? (int) modeValue : 0;
    surfaceRecord.sculptAmount = (float) orvel::ui::findFrameValue (*this, "vectorSculptAmount",
                                                                    getParameterValue ("vectorSculptAmount", 0.0f), false);
    surfaceRecord.sculpt = sculptWeights;
    if (telemetryLive && telemetry.activeVoiceCount > 0)
        surfaceRecord.position = { telemetry.vectorX, telemetry.vectorY };
    else
        surfaceRecord.position = { getParameterValue ("vectorX", 0.0f) / 100.0f, getParameterValue ("vectorY", 0.0f) / 100.0f };

    static const char* positionIds[] = { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition",
                                         "osc4WavetablePosition" };
    for (int k = 0; k < 4; ++k)
    {
        surfaceBanks[(size_t) k] = processor.getOscillatorWavetable (k);
        surfaceBankIds[(size_t) k] = processor.getOscillatorWavetableId (k);
        surfaceRecord.basePosition[(size_t) k] = getParameterValue (positionIds[k], 0.0f) / 100.0f;
        surfaceRecord.effectivePosition[(size_t) k] = getEffectiveWavetablePosition (k);
    }

    {
        juce::Graphics surface (vectorCoreImage);
        surface.addTransform (juce::AffineTransform::scale ((float) s));
        juce::Graphics glowContext (surfaceGlowScratch);
        glowContext.addTransform (juce::AffineTransform::scale ((float) gw / (float) W, (float) gh / (float) H));

        if (zudovEred)
        {
            buildSurfaceField (surface, glowContext, W, H);
        }
        else
        {
            const float w = (float) W, h = (float) H;
            const auto ridge = [this, w] (float alpha)
            {
                juce::ColourGradient gradient (surfaceColourAt (0.0f).withAlpha (alpha), 0.08f * w, 0.0f,
                                               surfaceColourAt (1.0f).withAlpha (alpha), 0.92f * w, 0.0f, false);
                for (const float stop : { 0.27f, 0.49f, 0.72f })
                    gradient.addColour (stop, surfaceColourAt (stop).withAlpha (alpha));
                return gradient;
            };
            const auto line = palette.getColourSlot (7).withAlpha (0.065f);
            // Every ridge stroke has the ramp's colours at one alpha, so over a
            // clear image they add up to the ramp at their joint coverage: the
            // strokes go into a one-channel mask, tinted once at the end.
            if (surfaceRidgeMask.isValid() && surfaceRidgeMask.getWidth() == iw && surfaceRidgeMask.getHeight() == ih)
                surfaceRidgeMask.clear (surfaceRidgeMask.getBounds());
            else
                surfaceRidgeMask = juce::Image (juce::Image::SingleChannel, iw, ih, true);
            juce::Path connectors; // filled once: hundreds of separate lines cost far more
            std::array<juce::Point<float>, 128> previous {}, points {};
            std::array<juce::Path, 32> rows;
            for (int j = 0; j < 32; ++j)
            {
                const float K = (float) j / 31.0f;
                auto& row = rows[(size_t) j];
                for (int k = 0; k < 128; ++k)
                {
                    const float O = (float) k / 127.0f;
                    const double phase = 0.035 * K + 3.0 * O;
                    const float blend = ((1.0f - O) * sculptedSample (0, phase) + O * sculptedSample (1, phase)) * (1.0f - K)
                                        + ((1.0f - O) * sculptedSample (2, phase) + O * sculptedSample (3, phase)) * K;
                    const float x = (0.86f * O + 0.07f + 0.1f * (0.5f - K)) * w;
                    const float y = (0.24f + 0.58f * K - (0.75f + 0.25f * std::sin (pi * K)) * blend * 0.17f) * h;
                    points[(size_t) k] = { x, y };
                    addPoint (row, k, x, y);
                }
                if (glow && j % (q <= 1 ? 4 : 2) == 0)
                {
                    const auto glowRow = coarse (points.data(), 128, 2);
                    glowContext.setGradientFill (ridge (0.19f));
                    glowContext.strokePath (glowRow, juce::PathStrokeType (13.0f));
                    glowContext.setGradientFill (ridge (0.05f));
                    glowContext.strokePath (glowRow, juce::PathStrokeType (30.0f));
                    auto shape = glowRow;
                    const float base = (0.58f * K + 0.29f) * h;
                    shape.lineTo (points[127].x, base);
                    shape.lineTo (points[0].x, base);
                    shape.closeSubPath();
                    glowContext.setGradientFill (ridge (0.018f));
                    glowContext.fillPath (shape);
                    if (j % 3 == 0)
                        for (int k = 3; k < 128; k += 7)
                        {
                            const auto [x, y] = points[(size_t) k];
                            const auto c = surfaceColourAt ((float) k / 127.0f);
                            juce::Path flame;
                            flame.startNewSubPath (x, y);
                            flame.cubicTo (x - 4.0f, y - 8.0f, x + 8.0f, y - 14.0f, x + 1.0f, y - 24.0f);
                            glowContext.setColour (c.withAlpha (0.28f));
                            glowContext.strokePath (flame, juce::PathStrokeType (2.0f));
                            surface.setColour (c.withAlpha (0.3f));
                            const juce::Rectangle<float> dot (x + 2.0f, y - 6.0f, 1.3f, 1.3f);
                            juce::Graphics::ScopedSaveState state (surface); // a small edge table, as for the strokes
                            surface.reduceClipRegion (dot.expanded (1.0f).getSmallestIntegerContainer());
                            surface.fillEllipse (dot);
                        }
                }
                if (j > 0)
                    for (int k = 0; k < 128; k += 5)
                        addThinLine (connectors, previous[(size_t) k], points[(size_t) k], 0.5f);
                previous = points;
            }

            // The mask's strokes, in two bands of rows side by side. A pixel's
            // coverage depends only on its own row of each stroke's edge table,
            // so the bands give the pixels one pass would. Each thread draws
            // into an image of its own: the framework's images tell their
            // listeners of every write, and that list is not safe for two
            // threads at once. `top` is the band's first row in `target`.
            const auto strokeBand = [&rows, &glow, q, s] (juce::Image& target, int top, juce::Rectangle<int> band)
            {
                juce::Graphics mask (target);
                mask.reduceClipRegion (band.translated (0, -top));
                mask.addTransform (juce::AffineTransform::translation (0.0f, (float) -top));
                mask.addTransform (juce::AffineTransform::scale ((float) s));
                // A fill's edge table spans the clip's rows: clipped to the stroke's
                // own bounds it spans only those. A mitred joint reaches at most three
                // widths beyond a segment's edge (further it is cut blunt), so the
                // clip leaves the stroke whole.
                const auto strokeRow = [&mask] (const juce::Path& row, juce::Rectangle<float> bounds, float alpha, float width)
                {
                    juce::Graphics::ScopedSaveState state (mask);
                    mask.setColour (juce::Colours::white.withAlpha (alpha));
                    mask.reduceClipRegion (bounds.expanded (4.0f * width + 2.0f).getSmallestIntegerContainer());
                    mask.strokePath (row, juce::PathStrokeType (width));
                };
                for (int j = 0; j < 32; ++j)
                {
                    const float K = (float) j / 31.0f;
                    const auto& row = rows[(size_t) j];
                    const auto rowBounds = row.getBounds();
                    if (glow)
                        strokeRow (row, rowBounds, 0.1f, 3.0f);
                    strokeRow (row, rowBounds, 0.42f + 0.3f * K, 1.05f);
                    if (glow && q < 3 && j % 5 == 0)
                    {
                        strokeRow (row, rowBounds, 0.1f, 6.5f);
                        strokeRow (row, rowBounds, 0.04f, 10.5f);
                    }
                }
            };
            // The ridges run from about 0.24 to 0.82 of the height: split in the middle.
            const int split = std::clamp ((int) std::lround (0.53 * (double) ih), 1, ih - 1);
            if (orvel::ui::isSideBySideEnabled())
            {
                juce::Image lower (juce::Image::SingleChannel, iw, ih - split, true);
                orvel::ui::runSideBySide ([&] { strokeBand (surfaceRidgeMask, 0, { 0, 0, iw, split }); },
                                          [&] { strokeBand (lower, split, { 0, split, iw, ih - split }); });
                const juce::Image::BitmapData from (lower, juce::Image::BitmapData::readOnly);
                juce::Image::BitmapData to (surfaceRidgeMask, juce::Image::BitmapData::readWrite);
                for (int y = 0; y < from.height; ++y)
                    std::memcpy (to.getLinePointer (split + y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));
            }
            else
            {
                strokeBand (surfaceRidgeMask, 0, { 0, 0, iw, ih });
            }

            // The ridges go over the sparks drawn so far, as each row's own strokes did.
            tintSurfaceRidges (ridge (1.0f), (float) s);
            surface.setColour (line);
            surface.fillPath (connectors);
        }
    }

    // The Zudov Ered glow is blurred where it was drawn, beside the surface's lines.
    if (! (zudovEred && glow))
        vectorCoreOverlay = glow ? blurGlowImage (surfaceGlowScratch) : juce::Image();
    surfaceLastRenderMs = t0;
    ++surfaceRenderCount;
    surfaceRenderTotalMs += nowMs() - t0;
}

void OrvelDashboard::buildSurfaceField (juce::Graphics& /* lines go straight into the image */, juce::Graphics& glowContext, int W, int H)
{
    const int q = std::clamp (lastVisualQuality, 0, 4);
    const bool glow = surfaceRecord.glow;
    const float w = (float) W, h = (float) H;
    const float pulse = getSurfacePulse();
    surfaceRecord.pulse = pulse;

    std::array<orvel::ui::WaveHarmonics, 4> records;
    for (int i = 0; i < 4; ++i)
        records[(size_t) i] = orvel::ui::analyseWaveHarmonics ({ *this, i, surfaceBanks[(size_t) i] });

    const int N = orvel::ui::surfaceRowCount (q);
    constexpr int columns = 240;
    if ((int) surfaceHeightField.size() != N * columns)
    {
        surfaceHeightField.assign ((size_t) (N * columns), 0.0f);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const float e = (float) r / (float) (N - 1), f = (float) c / 239.0f;
                const float base = std::max (std::sin (pi * f), 0.0f);
                const float tt = std::pow (base, 0.65f);
                float sum = 0.0f;
                for (int k = 0; k < 6; ++k)
                {
                    const float hk = (float) k / 5.0f;
                    const float centre = hk + 0.016f * std::sin ((hk + 2.0f * f) * twoPi) * std::sin (pi * hk);
                    const float C = (e - centre) / (k == 0 ? 0.06f : 0.082f);
                    sum += std::max (orvel::ui::sampleSurfaceProfile (f, k) + 0.36f * hk * tt + 0.085f * f, 0.0f)
                           * std::exp (-C * C);
                }
                surfaceHeightField[(size_t) (r * columns + c)]
                    = sum - (0.36f * e * tt + 0.085f * f)
                      + (0.009f * std::sin ((10.7f * f + 3.3f * e) * twoPi) + 0.02f * std::sin ((4.8f * f - 2.4f * e) * twoPi))
                            * std::sin (pi * e) * base;
            }
    }
    surfaceFieldRows = N;

    // The resynthesised waves at k / 512: harmonic n at k is entry (n k) mod 512.
    const auto& table = harmonicTable();
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& r = records[i];
        std::array<float, 24> cosine {}, sine {};
        for (size_t n = 0; n < 24; ++n)
        {
            const float g = 1.0f / std::sqrt ((float) (n + 1));
            cosine[n] = r.cosine[n] * g;
            sine[n] = r.sine[n] * g;
        }
        for (int k = 0; k <= 512; ++k)
        {
            float sum = 0.0f;
            for (int n = 1; n <= 24; ++n)
            {
                const auto at = (size_t) ((n * k) & 511);
                sum += cosine[(size_t) n - 1] * table[0][at] + sine[(size_t) n - 1] * table[1][at];
            }
            surfaceWaves[i][(size_t) k] = std::clamp (r.displayScale * sum, -1.0f, 1.0f);
        }
    }
    float rms[4];
    for (size_t i = 0; i < 4; ++i)
        rms[i] = records[i].rms;

    const auto tint = [this] (float x, float t)
    {
        auto c = surfaceColourAt (x);
        if (theme == 0 && x > 0.52f)
            c = c.interpolatedWith (juce::Colour (0xff9363e4), t * std::clamp ((x - 0.45f) * 4.0f, 0.0f, 0.95f));
        return c;
    };
    const auto terrain = [&tint, w] (float t, float alpha, float whiten)
    {
        const auto at = [&] (float x, float a) { return tint (x, t).interpolatedWith (juce::Colours::white, whiten).withAlpha (a); };
        juce::ColourGradient gradient (at (0.0f, 0.05f * alpha), 0.0f, 0.0f, at (1.0f, 0.05f * alpha), w, 0.0f, false);
        gradient.addColour (0.075, at (0.075f, 0.5f * alpha));
        gradient.addColour (0.93, at (0.93f, 0.3f * alpha));
        for (const float stop : { 0.24f, 0.43f, 0.59f, 0.70f, 0.80f, 0.90f })
            gradient.addColour (stop, at (stop, alpha));
        return gradient;
    };

    // Every line is drawn as coverage by our own drawer and blended at once
    // with its stroke's colours, in the order the strokes are made. The
    // surface image is at scale 1 in this style; the glow image is scaled.
    const float gx = (float) surfaceGlowScratch.getWidth() / w, gy = (float) surfaceGlowScratch.getHeight() / h;
    const float glowThickness = std::sqrt (gx * gy);
    const auto toGlow = [gx, gy] (juce::Point<float> p) { return juce::Point<float> (p.x * gx, p.y * gy); };
    surfaceLineStroke = 0;
    surfaceLines.setSize (vectorCoreImage.getWidth(), vectorCoreImage.getHeight());
    glowLines.setSize (glow ? surfaceGlowScratch.getWidth() : 0, glow ? surfaceGlowScratch.getHeight() : 0);
    const auto glowTransform = juce::AffineTransform::scale (gx, gy);

    // Every 4th point of a row (and its last), in the glow image's pixels:
    // the glow is blurred, so its strokes need no more detail.
    const auto addCoarse = [&toGlow] (std::vector<juce::Point<float>>& to, const juce::Point<float>* points, int count)
    {
        for (int k = 0; k < count; k += 4)
            to.push_back (toGlow (points[k]));
        if ((count - 1) % 4 != 0)
            to.push_back (toGlow (points[count - 1]));
    };

    const int meshStep = q == 1 ? 12 : (q >= 3 ? 4 : 2);

    // Each column's position and its sine are the same on every row.
    std::array<float, columns> across {}, lift {};
    for (int j = 0; j < columns; ++j)
    {
        across[(size_t) j] = (float) j / 239.0f;
        lift[(size_t) j] = std::sin (pi * across[(size_t) j]);
    }

    // First every row's points; then the lines of the surface image and those
    // of the glow image are drawn side by side, each in its own order.
    std::vector<std::array<juce::Point<float>, columns>> rowPoints ((size_t) N);
    std::vector<float> rowT ((size_t) N), rowU ((size_t) N), rowQ ((size_t) N);
    // The rows are independent of each other: two halves side by side.
    orvel::ui::runRowsSideBySide (N, N / 2, [&] (int fromRow, int toRow)
    {
        for (int hRow = fromRow; hRow < toRow; ++hRow)
        {
            const float t = (float) hRow / (float) (N - 1);
            const float u = 5.0f * t - (float) std::lround (5.0f * t);
            const float Q = std::exp (-(u / 0.22f) * (u / 0.22f));
            const float v = std::sin (pi * t);
            rowT[(size_t) hRow] = t;
            rowU[(size_t) hRow] = u;
            rowQ[(size_t) hRow] = Q;
            auto& points = rowPoints[(size_t) hRow];
            const float* field = surfaceHeightField.data() + (size_t) hRow * columns;
            for (int j = 0; j < columns; ++j)
            {
                const float D = across[(size_t) j], E = lift[(size_t) j];
                const float R = 1.4f * D + 0.2f * t;
                const float F = (R - std::floor (R)) * 512.0f;
                const int G = std::clamp ((int) F, 0, 511);
                float wave[4];
                for (size_t i = 0; i < 4; ++i)
                    wave[i] = surfaceWaves[i][(size_t) G] + (F - (float) G) * (surfaceWaves[i][(size_t) G + 1] - surfaceWaves[i][(size_t) G]);
                const auto bilinear = [D, t] (const float* x)
                {
                    const float top = x[0] + (x[1] - x[0]) * D, bottom = x[2] + (x[3] - x[2]) * D;
                    return top + (bottom - top) * t;
                };
                const float al = bilinear (wave);
                const float rmsMix = bilinear (rms);
                const float J = std::clamp ((float) j + (0.012f * pulse + 0.045f * al) * E * 239.0f, 0.0f, 239.0f);
                const int whole = (int) J;
                const int idx = std::min (whole, 238);
                const float height = field[idx] + (J - (float) idx) * (field[idx + 1] - field[idx]);
                const float slope = (field[idx + 1] - (whole == 0 ? 0.0f : field[idx - 1])) * 239.0f * 0.5f;
                float L = height + ((0.11f * v + 0.07f) * al + 0.012f * rmsMix + 0.025f * pulse * std::sin ((1.5f * D + t) * twoPi)) * E;
                if (L < -0.38f)
                    L = -0.38f - 0.035f * std::tanh ((-L - 0.38f) / 0.035f);
                else if (L > 0.34f)
                    L = 0.34f + 0.075f * std::tanh ((L - 0.34f) / 0.075f);
                const float x = (0.065f - 0.04f * t + (0.87f + 0.08f * t) * D + 0.024f * E * v * std::sin ((0.9f * D + 0.6f * t) * twoPi)
                                 - 0.05f * E * (1.0f - Q) * (0.7f * v + 0.3f) * std::tanh (0.4f * slope)
                                 + 0.0017f * E * std::sin (7.13f * (float) j + 17.0f * t))
                                * w;
                const float y = (0.515f - L) * h;
                points[(size_t) j] = { x, y };
            }
        }
    });

    // Each of the six ridges is the last row that lies close enough to its depth.
    std::array<int, 6> ridgeRow;
    ridgeRow.fill (-1);
    for (int hRow = 0; hRow < N; ++hRow)
    {
        const float t = rowT[(size_t) hRow];
        const int d = std::clamp ((int) std::lround (5.0f * t), 0, 5);
        if (std::abs (t - (float) d / 5.0f) < 0.51f / (float) (N - 1))
            ridgeRow[(size_t) d] = hRow;
    }

    // Rows that also get a bright line (and, some of them, flames and sparkles).
    const auto isBright = [glow, q, &rowQ] (int hRow)
    {
        return glow && (hRow == 0 || rowQ[(size_t) hRow] > 0.35f) && (q != 1 || hRow % 2 == 0);
    };
    const auto hasFlames = [q, N] (int hRow) { return q >= 2 && hRow < (3 * N) / 4 && hRow % 4 == 0; };
    // A flame rising from a row's column c, and its colour.
    struct Flame
    {
        juce::Path path;
        juce::Colour colour;
        juce::Point<float> tip;
    };
    const auto flameAt = [&tint, &rowPoints, &rowT] (int hRow, int c)
    {
        const float sv = std::sin (13.0f * (float) c + 31.0f * (float) hRow);
        const float k = 8.0f + 16.0f * std::abs (sv);
        const auto [x, y] = rowPoints[(size_t) hRow][(size_t) c];
        Flame flame;
        flame.path.startNewSubPath (x, y);
        flame.path.cubicTo (x + 6.0f * sv, y - 0.35f * k, x - 7.0f * sv, y - 0.7f * k, x + 8.0f * sv, y - k);
        flame.colour = tint ((float) c / 239.0f, rowT[(size_t) hRow]);
        flame.tip = { x + 8.0f * sv + 0.4f, y - k + 0.4f };
        return flame;
    };

    // The surface image: only this thread opens it.
    const auto drawSurface = [&]
    {
        std::vector<juce::Point<float>> meshEnds, sparkles;
        meshEnds.reserve ((size_t) (2 * N * (224 / meshStep + 1)));
        for (int hRow = 0; hRow < N; ++hRow)
        {
            const float t = rowT[(size_t) hRow], Q = rowQ[(size_t) hRow];
            const auto& points = rowPoints[(size_t) hRow];
            if (hRow > 0)
                for (int c = 8; c < 232; c += meshStep)
                {
                    meshEnds.push_back (rowPoints[(size_t) hRow - 1][(size_t) c]);
                    meshEnds.push_back (points[(size_t) c]);
                }
            if (isBright (hRow))
            {
                surfaceLines.addPolyline (points.data(), columns, 4.0f);
                blendSurfaceLines (surfaceLines, vectorCoreImage, terrain (t, 0.07f, 0.0f), 1.0f);
                if (hasFlames (hRow))
                    for (int c = 12; c <= 222; c += 7)
                    {
                        const auto flame = flameAt (hRow, c);
                        surfaceLines.addPath (flame.path, {}, 0.5f);
                        surfaceLines.compositeSolid (vectorCoreImage, flame.colour.withAlpha (0.1f).getPixelARGB());
                        surfaceLines.addDot (flame.tip, 0.8f);
                        surfaceLines.compositeSolid (vectorCoreImage, flame.colour.withAlpha (0.35f).getPixelARGB());
                    }
                if (q >= 2 && Q > 0.6f)
                    for (int c = 10; c <= 229; c += 3)
                        sparkles.push_back ({ points[(size_t) c].x + 5.0f * std::sin (19.17f * (float) c + 13.3f * (float) hRow) + 0.225f,
                                              points[(size_t) c].y + 9.0f * std::sin (7.37f * (float) c - 3.1f * (float) hRow) + 0.225f });
            }
            surfaceLines.addPolyline (points.data(), columns, 0.45f + 0.4f * Q);
            blendSurfaceLines (surfaceLines, vectorCoreImage, terrain (t, 0.045f + 0.55f * Q, 0.0f), 1.0f);
        }

        for (size_t i = 0; i + 1 < meshEnds.size(); i += 2)
            surfaceLines.addLine (meshEnds[i], meshEnds[i + 1], 0.4f);
        blendSurfaceLines (surfaceLines, vectorCoreImage, terrain (0.5f, 0.16f, 0.0f), 1.0f);
        for (int d = 0; d < 6; ++d)
            if (ridgeRow[(size_t) d] >= 0)
            {
                const float t = (float) d / 5.0f;
                surfaceLines.addPolyline (rowPoints[(size_t) ridgeRow[(size_t) d]].data(), columns, 1.0f - 0.25f * t);
                blendSurfaceLines (surfaceLines, vectorCoreImage, terrain (t, 0.85f - 0.25f * t, 0.18f), 1.0f);
            }
        if (glow && q > 1)
        {
            for (const auto& centre : sparkles)
                surfaceLines.addDot (centre, 0.45f);
            blendSurfaceLines (surfaceLines, vectorCoreImage, terrain (0.5f, 0.35f, 0.12f), 1.0f);
        }
    };

    // The glow image: only this thread opens it. Its few gradients are looked
    // up afresh; the column cache belongs to the surface's strokes.
    const auto drawGlow = [&]
    {
        std::vector<juce::PixelARGB> glowColumns;
        const auto blendGlow = [&] (const juce::ColourGradient& gradient)
        {
            orvel::ui::gradientColumns (gradient, gx, glowLines.getWidth(), glowColumns);
            glowLines.composite (surfaceGlowScratch, glowColumns.data());
        };
        juce::Path ribbons;
        std::vector<juce::Point<float>> glowMeshEnds, bright;
        std::vector<int> brightStarts;
        for (int hRow = 0; hRow < N; ++hRow)
        {
            const auto& points = rowPoints[(size_t) hRow];
            if (hRow > 0)
            {
                if (std::abs (rowU[(size_t) hRow]) < 0.32f)
                {
                    ribbons.addPath (coarse (points.data(), columns, 4));
                    for (int j = columns - 1; j >= 0; j -= 4)
                        ribbons.lineTo (points[(size_t) j].x,
                                        points[(size_t) j].y + 0.028f * h * std::max (std::sin (pi * (float) j / 239.0f), 0.0f));
                    ribbons.lineTo (points[0].x, points[0].y);
                    ribbons.closeSubPath();
                }
                for (int c = 8; c < 232; c += 2 * meshStep)
                {
                    glowMeshEnds.push_back (toGlow (rowPoints[(size_t) hRow - 1][(size_t) c]));
                    glowMeshEnds.push_back (toGlow (points[(size_t) c]));
                }
            }
            if (isBright (hRow))
            {
                brightStarts.push_back ((int) bright.size());
                addCoarse (bright, points.data(), columns);
                if (hasFlames (hRow))
                    for (int c = 12; c <= 222; c += 7)
                    {
                        const auto flame = flameAt (hRow, c);
                        glowLines.addPath (flame.path, glowTransform, 2.0f * glowThickness);
                        glowLines.compositeSolid (surfaceGlowScratch, flame.colour.withAlpha (0.22f).getPixelARGB());
                    }
            }
        }

        glowContext.setGradientFill (terrain (0.5f, 0.16f, 0.0f));
        glowContext.fillPath (ribbons);
        brightStarts.push_back ((int) bright.size());
        for (const auto& [thickness, alpha] : { std::pair (12.0f, 0.2f), std::pair (27.0f, 0.055f) })
        {
            for (size_t r = 0; r + 1 < brightStarts.size(); ++r)
                glowLines.addPolyline (bright.data() + brightStarts[r], brightStarts[r + 1] - brightStarts[r], thickness * glowThickness);
            blendGlow (terrain (0.5f, alpha, 0.0f));
        }
        for (size_t i = 0; i + 1 < glowMeshEnds.size(); i += 2)
            glowLines.addLine (glowMeshEnds[i], glowMeshEnds[i + 1], 3.0f * glowThickness);
        blendGlow (terrain (0.5f, 0.09f, 0.0f));
        for (int d = 0; d < 6; ++d)
        {
            if (ridgeRow[(size_t) d] >= 0)
            {
                std::vector<juce::Point<float>> ridge;
                addCoarse (ridge, rowPoints[(size_t) ridgeRow[(size_t) d]].data(), columns);
                glowLines.addPolyline (ridge.data(), (int) ridge.size(), 5.0f * glowThickness);
            }
            blendGlow (terrain ((float) d / 5.0f, 0.38f, 0.0f));
        }
        vectorCoreOverlay = blurGlowImage (surfaceGlowScratch);
    };

    if (! glow)
        drawSurface();
    else if (orvel::ui::isSideBySideEnabled())
        orvel::ui::runSideBySide (drawSurface, drawGlow);
    else
    {
        drawSurface();
        drawGlow();
    }
}

void OrvelDashboard::blendSurfaceLines (orvel::ui::LineCoverage& lines, juce::Image& image, const juce::ColourGradient& gradient,
                                        float scaleX)
{
    if (surfaceLineStroke >= surfaceLineColours.size())
        surfaceLineColours.resize (surfaceLineStroke + 1);
    auto& colours = surfaceLineColours[surfaceLineStroke++];
    if (! (colours.gradient == gradient) || colours.scaleX != scaleX || (int) colours.columns.size() != lines.getWidth())
    {
        colours.gradient = gradient;
        colours.scaleX = scaleX;
        orvel::ui::gradientColumns (gradient, scaleX, lines.getWidth(), colours.columns);
    }
    lines.composite (image, colours.columns.data());
}

void OrvelDashboard::tintSurfaceRidges (const juce::ColourGradient& ramp, float scale)
{
    const juce::Image::BitmapData coverage (surfaceRidgeMask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (vectorCoreImage, juce::Image::BitmapData::readWrite);
    const int w = std::min (coverage.width, out.width), h = std::min (coverage.height, out.height);
    // The ramp runs along x only: one colour per column, where the gradient
    // fill would have looked it up for that pixel.
    const float x0 = ramp.point1.x * scale, x1 = ramp.point2.x * scale;
    // Each column's colour as the pixel's even and odd channel pairs (alpha
    // left out), so premultiplying takes two multiplies, not three.
    std::vector<juce::uint32> even ((size_t) w), odd ((size_t) w);
    for (int x = 0; x < w; ++x)
    {
        const float position = x1 > x0 ? std::clamp (((float) x - x0) / (x1 - x0), 0.0f, 1.0f) : 0.0f;
        const auto c = ramp.getColourAtPosition ((double) position);
        const juce::PixelARGB opaque (0, c.getRed(), c.getGreen(), c.getBlue());
        even[(size_t) x] = opaque.getEvenBytes();
        odd[(size_t) x] = opaque.getOddBytes();
    }
    // Where the alpha goes among the odd pairs.
    const juce::uint32 alphaPlace = juce::PixelARGB (1, 0, 0, 0).getOddBytes();
    jassert (out.pixelStride == 4);
    const bool packed = coverage.pixelStride == 1;
    const auto tintRows = [&] (int fromRow, int toRow)
    {
        for (int y = fromRow; y < toRow; ++y)
        {
            const auto* a = coverage.getLinePointer (y);
            auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
            for (int x = 0; x < w; ++x)
            {
                // Most of the mask is empty: step over eight empty pixels at a time.
                if (packed && (x & 7) == 0 && x + 8 <= w)
                {
                    juce::uint64 eight;
                    std::memcpy (&eight, a + x, sizeof (eight));
                    if (eight == 0)
                    {
                        x += 7;
                        continue;
                    }
                }
                const juce::uint32 alpha = a[(size_t) (x * coverage.pixelStride)];
                if (alpha == 0)
                    continue;
                // Premultiplied the way a pixel's premultiply() does it, (v alpha + 0x7f) >> 8
                // per channel and opaque as is; no channel's sum reaches into the next.
                juce::uint32 rb = even[(size_t) x], g = odd[(size_t) x];
                if (alpha != 255)
                {
                    rb = ((rb * alpha + 0x007f007fu) >> 8) & 0x00ff00ffu;
                    g = ((g * alpha + 0x007f007fu) >> 8) & 0x00ff00ffu;
                }
                const juce::uint32 native = rb | ((g | alpha * alphaPlace) << 8);
                auto& pixel = line[x];
                if (pixel.getNativeARGB() == 0) // blending over nothing gives the colour itself
                {
                    std::memcpy (static_cast<void*> (&pixel), &native, sizeof (native));
                }
                else
                {
                    juce::PixelARGB colour;
                    std::memcpy (static_cast<void*> (&colour), &native, sizeof (native));
                    pixel.blend (colour);
                }
            }
        }
    };
    // Each row on its own: split where the strokes of the mask were. Both
    // bitmaps were opened above, on this thread; the helper only writes
    // through their pointers.
    orvel::ui::runRowsSideBySide (h, (int) std::lround (0.53 * (double) h), tintRows);
}


