// The DODEZE DAZO section: its six views, corner values and labels, and the
// XY drags of the field and the scene pad.
#include "engine/SceneMorph.h"
#include "engine/VectorMotion.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/home/FieldComposite.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Palette slots in the order A, B, C, D. The same table colours the corners and the four
// oscillator traces, so oscillator 0 shares its colour with corner A.
constexpr int cornerSlots[] = { 10, 14, 11, 12 };
constexpr juce::uint32 dreamCornerColours[] = { 0xff26e9df, 0xff40b5ff, 0xffb677fa, 0xffffc67b };
constexpr const char* cornerLetters[] = { "A", "B", "C", "D" };

// Falls back to JUCE's counter when the environment has no clock set. surfaceRenderDue measures
// the render interval with it, so surfaceLastRenderMs has to come from the same clock.
double clockMs()
{
    auto& environment = orvel::ui::editorEnvironment();
    return environment.nowMs ? environment.nowMs() : juce::Time::getMillisecondCounterHiRes();
}

// NaN and both infinities become 0, so positive infinity does not end up at 1. std::clamp alone
// would hand a NaN on to the drawing coordinates.
float clamp01 (double v)
{
    return std::isfinite (v) ? (float) std::clamp (v, 0.0, 1.0) : 0.0f;
}

juce::String fixed (double v, int decimals)
{
    return juce::String (std::isfinite (v) ? v : 0.0, decimals);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification j,
               float height)
{
    g.setFont (orvel::ui::makeFont (height, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, text, area, j, 1, 0.72f);
}

void drawNumber (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height)
{
    g.setFont (orvel::ui::makeFont (height, juce::Font::plain));
    orvel::ui::drawTranslatedText (g, text, area, juce::Justification::centred, 1, 0.72f);
}
} // namespace

// The 182 taken from the height is 60 above the field and 122 below it. A section too small for
// that gives a size of 0, not a negative one, which paintVectorCore tests with isEmpty().
juce::Rectangle<int> OrvelDashboard::getVectorFieldBounds() const
{
    const auto v = layout.vectorCore;
    return { v.getX() + 24, v.getY() + 60, std::max (0, v.getWidth() - 48), std::max (0, v.getHeight() - 182) };
}

// The area where positions 0 to 1 land, 28 units inside the field on each side. That leaves room
// for a corner drawn at its edge: radius 22, 3 to the outer ring and half of its 5 unit stroke
// make 27.5. Width and height are taken separately, so it need not be square.
juce::Rectangle<int> OrvelDashboard::getVectorMappingSquare() const
{
    const auto v = layout.vectorCore;
    return { v.getX() + 52, v.getY() + 88, std::max (0, v.getWidth() - 104), std::max (0, v.getHeight() - 238) };
}

void OrvelDashboard::writeFieldLabel (juce::Label& label, const juce::String& text)
{
    // The text arrives translated piece by piece; the label must not translate it again.
    label.getProperties().set (orvel::ui::properties::literalText, true);
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

// Decides whether the surface image must be rendered again and changes nothing itself. Differences
// in size, style, quality, sculpt mode or amount, base position or bank count at once. The pulse,
// the sculpt weights and the effective positions have to move by more than 0.002 and then wait for
// the minimum interval.
bool OrvelDashboard::surfaceRenderDue (juce::Rectangle<int> field)
{
    const int q = std::clamp (lastVisualQuality, 0, 4);
    const int s = orvel::ui::surfaceImageScale (zudovEred, q);
    const bool glow = (atmosphereMask & 1) != 0 && q > 0;
    const int mode = (int) orvel::ui::findFrameValue (*this, "vectorSculptMode", getParameterValue ("vectorSculptMode", 0.0f), false);
    const float amount = (float) orvel::ui::findFrameValue (*this, "vectorSculptAmount",
                                                            getParameterValue ("vectorSculptAmount", 0.0f), false);
    const auto& r = surfaceRecord;
    // The amount is tested as not equal, so a NaN on either side renders again. The image is
    // surfaceImageScale times the field, with at least 2 pixels a side: a field 300 wide at scale
    // 2 needs an image 600 wide.
    if (surfaceDirty || ! vectorCoreImage.isValid() || vectorCoreImage.getWidth() != std::max (2, s * field.getWidth())
        || vectorCoreImage.getHeight() != std::max (2, s * field.getHeight()) || r.glow != glow || r.dream != zudovEred
        || r.sculptMode != mode || ! (r.sculptAmount == amount) || r.quality != q)
        return true;
    static const char* positionIds[] = { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition",
                                         "osc4WavetablePosition" };
    for (int k = 0; k < 4; ++k)
        if (r.basePosition[(size_t) k] != getParameterValue (positionIds[k], 0.0f) / 100.0f
            || processor.getOscillatorWavetableId (k) != surfaceBankIds[(size_t) k]
            || processor.getOscillatorWavetable (k) != surfaceBanks[(size_t) k])
            return true;

    bool changed = zudovEred && std::abs (r.pulse - getSurfacePulse()) > 0.002f;
    // With all sculpt weights close to 0 a moving position is not counted, so dragging the base
    // does not by itself cost a render.
    const bool sculpting = std::any_of (sculptWeights.begin(), sculptWeights.end(), [] (float w) { return w > 0.001f; });
    if (sculpting)
    {
        const juce::Point<float> position = telemetryLive && telemetry.activeVoiceCount > 0
                                                ? juce::Point<float> (telemetry.vectorX, telemetry.vectorY)
                                                : juce::Point<float> (getParameterValue ("vectorX", 0.0f) / 100.0f,
                                                                      getParameterValue ("vectorY", 0.0f) / 100.0f);
        changed = changed || position.getDistanceFrom (r.position) > 0.002f;
    }
    for (int k = 0; k < 4 && ! changed; ++k)
        changed = std::abs (sculptWeights[(size_t) k] - r.sculpt[(size_t) k]) > 0.002f
                  || std::abs (getEffectiveWavetablePosition (k) - r.effectivePosition[(size_t) k]) > 0.002f;
    if (! changed)
        return false;
    // A change that comes too early is not lost: the record still holds the old values, so the
    // next paint finds the difference again. Quality 0 renders without waiting.
    return q == 0 || clockMs() - surfaceLastRenderMs >= orvel::ui::surfaceMinimumIntervalMs (q);
}

// Paints the section from back to front in the numbered steps and writes the three labels on the
// way. It also keeps the caches that make this cheap: the backdrop, the surface image, its
// resampled display copies and the field composite, each rebuilt when what it depends on changes.
// The sub-views of SURFACE and the modes 4 and 5 leave early, after writing their labels.
void OrvelDashboard::paintVectorCore (juce::Graphics& g)
{
    const auto V = layout.vectorCore;
    if (V.isEmpty())
        return;
    const auto p = [this] (int slot) { return palette.getColourSlot (slot); };
    const int q = std::clamp (lastVisualQuality, 0, 4);
    const float L = std::clamp (smoothedOutputLevel, 0.0f, 1.0f);
    const bool live = telemetryLive;
    const int voices = live ? telemetry.activeVoiceCount : 0;
    const bool dream = zudovEred;
    const bool mist = (atmosphereMask & 1) != 0, halos = (atmosphereMask & 2) != 0, plasma = (atmosphereMask & 4) != 0;
    const int vx = V.getX(), vy = V.getY();

    const auto F = getVectorFieldBounds();
    const auto Ff = F.toFloat();
    const bool surfaceLike = vectorViewMode == 0 || vectorViewMode == 3;
    const bool dreamShown = dream && surfaceLike;
    const bool fieldUsable = ! F.isEmpty();

    // 1. Frame and legend. The card and the field's static background are
    // drawn once into a backdrop at the screen's pixel scale and reused.
    bool backdropSkipsField = false;
    {
        const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // Kind 6 keeps the sub-views of SURFACE apart from its main view: they share mode 0 but
        // get no field background in the backdrop.
        const int kind = vectorViewMode == 0 && surfaceViewIndex != 0 ? 6 : vectorViewMode;
        // Everything the backdrop drawing reads has to be in this key, down to the translated
        // title. A new input to the drawing below that is missing here would leave an old picture
        // standing.
        const auto key = juce::String (theme) + "|" + V.toString() + "|" + juce::String (kind) + "|"
                         + juce::String ((int) dreamShown) + "|" + juce::String (scale) + "|"
                         + orvel::ui::translate ("DODEZE DAZO");
        if (key != vectorBackdropKey || ! vectorBackdrop.isValid())
        {
            vectorBackdropKey = key;
            // The field composite contains the backdrop's pixels, and this count in its key makes
            // it follow a new backdrop.
            ++vectorBackdropGeneration;
            vectorBackdrop = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) V.getWidth() * scale)),
                                          std::max (1, juce::roundToInt ((float) V.getHeight() * scale)), true);
            juce::Graphics b (vectorBackdrop);
            // Moves the section's top left corner to 0, 0 and then scales, so the code below can
            // draw in component coordinates: at scale 2 a point 10 units into the section lands on
            // pixel 20.
            b.addTransform (juce::AffineTransform::translation ((float) -vx, (float) -vy).scaled (scale));
            b.setColour (p (0));
            b.fillRect (V);
            paintSectionFrame (b, V, "DODEZE DAZO", p (10), true);
            if (fieldUsable && (surfaceLike || vectorViewMode == 1 || vectorViewMode == 2) && kind != 6)
            {
                b.reduceClipRegion (F);
                if (surfaceLike)
                {
                    b.setColour (dreamShown && theme == 0 ? juce::Colour (0xff06111e) : p (4));
                    b.fillRect (F);
                    orvel::ui::drawGridLines (b, Ff, p (19).withAlpha (dreamShown ? 0.24f : 0.78f), dreamShown ? 20 : 16,
                                              dreamShown ? 16 : 12);
                    if (dreamShown)
                    {
                        const float y = Ff.getY() + 0.515f * Ff.getHeight();
                        b.setColour (p (7).withAlpha (0.21f));
                        b.drawLine (Ff.getX(), y, Ff.getRight(), y, 0.7f);
                        b.drawLine (Ff.getCentreX(), Ff.getY(), Ff.getCentreX(), Ff.getBottom(), 0.7f);
                        b.setColour (p (7).withAlpha (0.65f));
                        for (const float x : { Ff.getX() + 2.0f, Ff.getRight() - 2.0f, Ff.getCentreX() })
                            b.fillEllipse (x - 1.3f, y - 1.3f, 2.6f, 2.6f);
                    }
                }
                else if (vectorViewMode == 1)
                {
                    b.setColour (p (4));
                    b.fillRect (F);
                    b.setGradientFill (juce::ColourGradient (p (10).withAlpha (0.08f), (float) vx + 84.0f, (float) vy + 140.0f,
                                                             juce::Colours::transparentBlack, (float) (V.getRight() - 64),
                                                             (float) (V.getBottom() - 142), true));
                    b.fillRect (F);
                    orvel::ui::drawGridLines (b, Ff, p (19).withAlpha (0.84f), 16, 10);
                }
                else
                {
                    b.setColour (p (4));
                    b.fillRect (F);
                    orvel::ui::drawGridLines (b, Ff, p (19).withAlpha (0.65f), 12, 8);
                }
            }
        }
        // Where the field's composite will be drawn, opaque, the backdrop
        // under it would only be painted over: leave that part out (drawn
        // below after all if the composite cannot be made).
        backdropSkipsField = scale == 1.0f && vectorBackdrop.getBounds() == V.withZeroOrigin() && surfaceLike && fieldUsable
                             && ! (vectorViewMode == 0 && surfaceViewIndex != 0);
        // The same scale and size tests guard the composite in step 6, so the two places have to
        // be changed together. The excluded region ends with the saved state; otherwise later
        // drawing in the field would be cut away as well.
        if (backdropSkipsField)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion (F);
            g.drawImage (vectorBackdrop, V.toFloat());
        }
        else
        {
            g.drawImage (vectorBackdrop, V.toFloat());
        }
    }
    const bool livePosition = vectorViewMode == 3 && live && voices > 0;
    const bool motion = vectorViewMode == 3 && getParameterValue ("vectorMotionEnabled", 0.0f) >= 0.5f;
    const bool twoKeys = livePosition || motion;
    g.setColour (p (8));
    g.drawEllipse ((float) vx + 25.0f, (float) vy + 41.0f, 8.0f, 8.0f, 1.2f);
    drawText (g, twoKeys ? "BASE" : "BASE POSITION", { vx + 39, vy + 36, twoKeys ? 43 : 170, 18 },
              juce::Justification::centredLeft, 11.0f);
    if (twoKeys)
    {
        g.setColour (p (10));
        g.fillEllipse ((float) vx + 91.0f, (float) vy + 41.0f, 8.0f, 8.0f);
        g.setColour (p (8));
        drawText (g, livePosition ? "LIVE POSITION" : "BASE + MOTION", { vx + 105, vy + 36, 150, 18 },
                  juce::Justification::centredLeft, 11.0f);
    }

    const auto tr = [] (const char* text) { return orvel::ui::translate (text); };

    // 2. The live sub-views of SURFACE are drawn by the component over the field.
    if (vectorViewMode == 0 && surfaceViewIndex != 0)
    {
        writeFieldLabel (coordinatesLabel, tr (surfaceViewIndex == 1 ? "LIVE SOURCE / EFFECTIVE WT POS + PHASE"
                                                                       : "LIVE OUTPUT / POST FILTER + FX"));
        writeFieldLabel (weightsLabel, orvel::ui::translateWithArguments ("SURFACE VIEW %1 / 3",
                                                                          { juce::String (std::clamp (surfaceViewIndex, 0, 2) + 1) }));
        writeFieldLabel (statusLabel, tr ("CLICK THE VIEW BUTTON TO CYCLE"));
        return;
    }

    // 3. SCOPE and VIZER.
    if (vectorViewMode == 4 || vectorViewMode == 5)
    {
        if (vectorViewMode == 4)
            paintOutputScope (g, F);
        else
            paintColourOrgan (g, F);
        const float peak = telemetry.peakHold;
        // A peak of 0.5 reads -6.0 dB. Silence, a stale snapshot or a value that is not finite
        // reads as the floor of -80, and the logarithm never sees 0.
        const double db = live && peak > 0.0f && std::isfinite (peak) ? std::max (-80.0, 20.0 * std::log10 ((double) peak)) : -80.0;
        writeFieldLabel (coordinatesLabel, tr ("OUTPUT / POST FILTER + FX + MASTER"));
        writeFieldLabel (weightsLabel, orvel::ui::translateWithArguments ("LEVEL %1 dB    VOICES %2",
                                                                          { fixed (db, 1), juce::String (voices) }));
        writeFieldLabel (statusLabel, tr (q == 0 ? "VISUALS OFF" : (vectorViewMode == 4 ? "LIVE OUTPUT" : "COLOUR ORGAN")));
        return;
    }

    // 4.-5. SURFACE, WAVE, SHAPE, ORBIT.
    if (surfaceLike && fieldUsable && surfaceRenderDue (F))
    {
        paintSurfaceView (F.getWidth(), F.getHeight());
        // Cleared after a render and not in modes 1 and 2, where the first test above fails, so a
        // change made there is rendered when the surface is shown again.
        surfaceDirty = false;
    }
    std::array<juce::Colour, 4> cornerColour;
    for (int c = 0; c < 4; ++c)
        cornerColour[(size_t) c] = getSceneColour (c, dreamShown && theme == 0 ? juce::Colour (dreamCornerColours[c])
                                                                                 : p (cornerSlots[c]));

    // 6. Field background.
    if (fieldUsable)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (F);
        if (surfaceLike)
        {
            // Fill and grid are in the backdrop; the rendered images go on top.
            const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
            // The display copies are made again for a new render or another screen scale. A new
            // field size needs no test here, since surfaceRenderDue then asks for a render.
            if (surfaceDisplayRender != surfaceRenderCount || surfaceDisplayScale != scale)
            {
                surfaceDisplayRender = surfaceRenderCount;
                surfaceDisplayScale = scale;
                const auto resample = [&F, scale] (const juce::Image& source)
                {
                    if (! source.isValid())
                        return juce::Image();
                    const int ow = std::max (1, juce::roundToInt ((float) F.getWidth() * scale));
                    const int oh = std::max (1, juce::roundToInt ((float) F.getHeight() * scale));
                    // Already at the display's size: a redraw would only copy it.
                    if (source.getWidth() == ow && source.getHeight() == oh && source.getFormat() == juce::Image::ARGB)
                        return source;
                    juce::Image out (juce::Image::ARGB, ow, oh, true);
                    juce::Graphics r (out);
                    r.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                    r.drawImage (source, out.getBounds().toFloat());
                    return out;
                };
                surfaceDisplay = resample (vectorCoreImage);
                // The glow is a blurred quarter-size image: a bilinear stretch shows it as the renderer would.
                glowDisplay = vectorCoreOverlay.isValid()
                                  ? orvel::ui::resizeBilinear (vectorCoreOverlay, std::max (1, juce::roundToInt ((float) F.getWidth() * scale)),
                                                               std::max (1, juce::roundToInt ((float) F.getHeight() * scale)))
                                  : juce::Image();
            }
            // Layers are stacked from bottom to top: the glow, the surface, and the surface once
            // more on top of itself to brighten it. They hold pointers to the display images, so
            // those must not be replaced before the layers are drawn.
            std::array<orvel::ui::FieldLayer, 3> layers;
            int count = 0;
            if (mist && q > 0 && glowDisplay.isValid())
                layers[(size_t) count++] = { &glowDisplay, dreamShown ? L * 0.2f + 0.75f : L * 0.15f + 0.45f };
            if (surfaceDisplay.isValid())
            {
                layers[(size_t) count++] = { &surfaceDisplay, 1.0f };
                float b = 0.0f;
                for (int k = 0; k < 4; ++k)
                    b += getOscillatorFilterBrightness (k) / 4.0f;
                // The mean filter brightness times the level sets how strong the second pass is:
                // 0.8 at level 0.5 gives 0.3. At silence it is 0 and the layer is left out, which
                // also saves the blend.
                const float e = std::clamp (b * L * 0.75f, 0.0f, 0.75f);
                if (e > 0.001f)
                    layers[(size_t) count++] = { &surfaceDisplay, e };
            }
            // At the screen's own scale the backdrop under the field is a plain copy, so the layers
            // can be blended over it off screen in one pass and drawn once.
            bool composed = false;
            if (scale == 1.0f && vectorBackdrop.getBounds() == V.withZeroOrigin())
            {
                // Opacities enter the key in steps of 1/255, so a level change too small for such
                // a step reuses the composite: 0.45 becomes 115. An unused layer is -1, which no
                // real opacity can give.
                const auto alphaKey = [&layers, count] (int i)
                { return i < count ? (juce::int64) juce::roundToInt (std::clamp (layers[(size_t) i].opacity, 0.0f, 1.0f) * 255.0f) : -1; };
                const std::array<juce::int64, 6> key { surfaceDisplayRender, vectorBackdropGeneration, count, alphaKey (0),
                                                       alphaKey (1), alphaKey (2) };
                // The render count stands for the pixels of both display images and the generation
                // for the backdrop. The size is tested beside the key, as the key does not hold
                // it.
                if (key == fieldCompositeKey && fieldComposite.getBounds() == F.withZeroOrigin())
                {
                    composed = true;
                }
                else
                {
                    if (fieldComposite.getBounds() != F.withZeroOrigin())
                        fieldComposite = juce::Image (juce::Image::ARGB, F.getWidth(), F.getHeight(), false);
                    composed = orvel::ui::composeFieldLayers (fieldComposite, vectorBackdrop, F.getPosition() - V.getPosition(),
                                                              layers.data(), count);
                    fieldCompositeKey = composed ? key : std::array<juce::int64, 6> {};
                }
            }
            if (composed)
            {
                g.drawImageAt (fieldComposite, F.getX(), F.getY());
            }
            else
            {
                // The backdrop went down without its field part, which is put back here before the
                // layers; without this the field would show whatever lies behind the section.
                if (backdropSkipsField)
                    g.drawImage (vectorBackdrop, V.toFloat()); // clipped to the field here
                for (int i = 0; i < count; ++i)
                    drawFieldImage (g, *layers[(size_t) i].image, F, layers[(size_t) i].opacity);
            }
        }
        else
        {
            const bool liveV = live && voices > 0;
            std::array<std::shared_ptr<const orvel::WavetableBank>, 4> banks;
            std::array<float, 4> positions {};
            for (int i = 0; i < 4; ++i)
            {
                // Fetched once a paint and held in shared pointers, so a bank swapped meanwhile
                // stays alive until the paths are done. An empty slot takes the factory bank,
                // because sampleOf dereferences each entry.
                banks[(size_t) i] = processor.getOscillatorWavetable (i);
                if (banks[(size_t) i] == nullptr)
                    banks[(size_t) i] = orvel::WavetableBank::factoryCore();
                positions[(size_t) i] = getEffectiveWavetablePosition (i);
            }
            const auto sampleOf = [this, &banks, &positions] (int i, double phase)
            {
                const float s = sampleOscillatorShape (i, *banks[(size_t) i], 8, phase, positions[(size_t) i]);
                return orvel::ui::applyVectorSculpt (s, sculptWeights, cornerWeights[(size_t) i]);
            };
            if (vectorViewMode == 1)
            {
                // Baselines as fractions of the field height, top to bottom. A sample of 1 rises
                // 0.105 of the height: in a field 300 high the first trace sits at 60 and peaks at
                // 28.5.
                static constexpr float centres[] = { 0.2f, 0.4f, 0.62f, 0.8f };
                for (int i = 0; i < 4; ++i)
                {
                    const double offset = liveV ? telemetry.oscillatorPhases[(size_t) i] : 0.0;
                    juce::Path path;
                    for (int k = 0; k < 400; ++k)
                    {
                        // The phase runs from 0 to 2 over 400 points, and dividing by 399 puts the
                        // last one on the field's right edge. With a voice sounding, the
                        // oscillator's own phase is added and the trace moves with it.
                        const float s = sampleOf (i, 2.0 * k / 399.0 + offset);
                        const float x = Ff.getX() + Ff.getWidth() * (float) k / 399.0f;
                        const float y = Ff.getY() + Ff.getHeight() * centres[i] - Ff.getHeight() * s * 0.105f;
                        if (k == 0)
                            path.startNewSubPath (x, y);
                        else
                            path.lineTo (x, y);
                    }
                    const auto colour = p (cornerSlots[i]).interpolatedWith (p (7), L * 0.42f)
                                            .withAlpha (getOscillatorFilterBrightness (i));
                    if (q < 2)
                    {
                        g.setColour (colour);
                        g.strokePath (path, juce::PathStrokeType (1.1f));
                    }
                    else
                    {
                        orvel::ui::strokeWideGlowPath (g, path, colour, L * 0.7f + 1.1f);
                    }
                }
            }
            else
            {
                const float morph = std::clamp (getParameterValue ("vectorAmount", 0.0f) / 100.0f + (liveV ? telemetry.getFloat (77) : 0.0f),
                                                0.0f, 1.0f);
                const float px = liveV ? telemetry.vectorX : getParameterValue ("vectorX", 0.0f) / 100.0f;
                const float py = liveV ? telemetry.vectorY : getParameterValue ("vectorY", 0.0f) / 100.0f;
                const auto gains = orvel::vectorCornerGains (px, py, morph);
                static const char* gainIds[] = { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" };
                std::array<float, 4> weight {};
                float sum = 0.0f, lit = 0.0f;
                for (int i = 0; i < 4; ++i)
                {
                    float wgt = 0.0f;
                    if (liveV)
                    {
                        wgt = telemetry.oscillatorLevels[(size_t) i];
                    }
                    else
                    {
                        const float gain = getParameterValue (gainIds[i], -100.0f);
                        // Works out what the mix would be with no voice sounding: the gain
                        // parameter goes from dB to a factor, is multiplied by its corner gain and
                        // goes back to dB, the unit findFrameValue is given. A gain of -6 dB with
                        // a corner gain of 0.5 gives about -12 dB. A corner gain of 0 ends at the
                        // floor of -100, which counts as silence below.
                        const double plain = gain <= -100.0f ? -100.0 : std::max (-100.0, 20.0 * std::log10 (std::pow (10.0, gain / 20.0) * gains[(size_t) i]));
                        const double d = orvel::ui::findFrameValue (*this, gainIds[i], std::isfinite (plain) ? plain : -100.0, false);
                        wgt = d <= -100.0 || ! std::isfinite (d) ? 0.0f : (float) std::pow (10.0, d / 20.0);
                    }
                    weight[(size_t) i] = std::isfinite (wgt) ? wgt : 0.0f;
                    sum += weight[(size_t) i];
                    lit += getOscillatorFilterBrightness (i) * weight[(size_t) i];
                }
                // The brightness of the curve is the mean over the oscillators weighted by their
                // levels. With nothing sounding it is 1, which avoids a division by zero.
                const float alphaFactor = sum > 0.0f ? lit / sum : 1.0f;
                // Divides down loud mixes and leaves quiet ones small: a sum of 2.5 is scaled by 1
                // / 2.5, a sum of 0.4 is not scaled.
                const float norm = std::max (sum, 1.0f);
                juce::Path path;
                for (int j = 0; j < 192; ++j)
                {
                    float v = 0.0f;
                    for (int i = 0; i < 4; ++i)
                        if (weight[(size_t) i] > 0.0f)
                            v += sampleOf (i, 2.0 * j / 191.0) * weight[(size_t) i];
                    const float x = Ff.getX() + Ff.getWidth() * (float) j / 191.0f;
                    const float y = Ff.getCentreY() - v / norm * Ff.getHeight() * 0.22f;
                    if (j == 0)
                        path.startNewSubPath (x, y);
                    else
                        path.lineTo (x, y);
                }
                const auto colour = p (10).interpolatedWith (p (7), L * 0.6f).withAlpha ((L * 0.35f + 0.65f) * alphaFactor);
                if (q < 2)
                {
                    g.setColour (colour);
                    g.strokePath (path, juce::PathStrokeType (1.3f));
                }
                else
                {
                    orvel::ui::strokeWideGlowPath (g, path, colour, L + 1.25f);
                }
            }
        }
    }

    // 7. Field border.
    if (fieldUsable)
    {
        g.setColour (p (6).withAlpha (0.7f));
        g.drawRoundedRectangle (Ff, 3.0f, 1.0f);
    }

    // 8. Positions.
    const float bx = clamp01 (getParameterValue ("vectorX", 0.0f) / 100.0);
    const float by = clamp01 (getParameterValue ("vectorY", 0.0f) / 100.0);
    const int bank = getActiveSceneBank();
    // Starts at the base, so outside mode 3 the corner values and lines below follow the base
    // position.
    juce::Point<float> livePoint (bx, by);
    if (vectorViewMode == 3)
    {
        // With live telemetry the bank's position is read from x, y pairs: bank 2 has entries 4
        // and 5. Without it the motion position is shifted by how far the frame value stands from
        // the base: base 0.5, frame 0.6 and motion 0.7 give 0.8.
        const float fx = (float) orvel::ui::findFrameValue (*this, "vectorX", getParameterValue ("vectorX", 0.0f), false) / 100.0f;
        const float fy = (float) orvel::ui::findFrameValue (*this, "vectorY", getParameterValue ("vectorY", 0.0f), false) / 100.0f;
        if (live)
            livePoint = { clamp01 (telemetry.sceneBankPositions[(size_t) (2 * bank)]),
                          clamp01 (telemetry.sceneBankPositions[(size_t) (2 * bank + 1)]) };
        else if (motion && q > 0)
            livePoint = { clamp01 (fx - bx + processor.liveVectorPosition[0].load (std::memory_order_relaxed)),
                          clamp01 (fy - by + processor.liveVectorPosition[1].load (std::memory_order_relaxed)) };
        else
            livePoint = { clamp01 (fx), clamp01 (fy) };
    }
    const float m = clamp01 (orvel::ui::findFrameValue (*this, "vectorAmount", getParameterValue ("vectorAmount", 0.0f), false) / 100.0);

    const auto P = getVectorMappingSquare().toFloat();
    // Position y grows upwards and screen y downwards, so y is taken from the bottom edge.
    // dragXYTo does the reverse; if the two disagreed, a dragged point would jump away from the
    // pointer.
    const auto map = [&P] (juce::Point<float> xy) { return juce::Point<float> (P.getX() + xy.x * P.getWidth(), P.getBottom() - xy.y * P.getHeight()); };
    const auto basePoint = map ({ bx, by });
    const auto liveScreen = map (livePoint);

    // 9. Orbit path.
    if (motion && fieldUsable)
    {
        // A depth is the full width of the motion, so half of it goes to each side of the base.
        // Points beyond the range are held at its edge: base 0.9 with depth 0.4 would reach 1.1
        // and is drawn at 1, which flattens the path there.
        const float dx = clamp01 (getParameterValue ("vectorMotionDepthX", 0.0f) / 100.0);
        const float dy = clamp01 (getParameterValue ("vectorMotionDepthY", 0.0f) / 100.0);
        const int shape = (int) getParameterValue ("vectorMotionShape", 0.0f);
        juce::Path orbit;
        if (shape == 3)
        {
            // Shape 3, shown as MOTION RANDOM in the status, is drawn as the box spanned by the
            // depths instead of a curve. The two corners may come in either order, since the
            // rectangle sorts their coordinates.
            const auto a = map ({ clamp01 (bx - dx / 2.0f), clamp01 (by - dy / 2.0f) });
            const auto b = map ({ clamp01 (bx + dx / 2.0f), clamp01 (by + dy / 2.0f) });
            orbit.addRoundedRectangle (juce::Rectangle<float> (a, b), 5.0f);
        }
        else
        {
            for (int j = 0; j <= 160; ++j)
            {
                const float a = (float) j / 160.0f, angle = 2.0f * pi * a;
                // Shape 0 is an ellipse and shape 1 a figure eight, with y running twice as fast.
                // The last case uses two triangle waves a quarter turn apart: a = 0, 0.25, 0.5 and
                // 0.75 give (-1, 0), (0, 1), (1, 0) and (0, -1), the points of a diamond.
                float u = 0.0f, v = 0.0f;
                if (shape == 0)
                    u = std::cos (angle), v = std::sin (angle);
                else if (shape == 1)
                    u = std::sin (angle), v = std::sin (2.0f * angle);
                else
                    u = 1.0f - 4.0f * std::abs (a - std::floor (a) - 0.5f),
                    v = 1.0f - 4.0f * std::abs (a + 0.25f - std::floor (a + 0.25f) - 0.5f);
                const auto point = map ({ clamp01 (bx + dx * u / 2.0f), clamp01 (by + dy * v / 2.0f) });
                if (j == 0)
                    orbit.startNewSubPath (point);
                else
                    orbit.lineTo (point);
            }
        }
        g.setColour (p (10).withAlpha (0.102f));
        g.strokePath (orbit, juce::PathStrokeType (6.0f));
        g.setColour (p (10).withAlpha (0.85f));
        g.strokePath (orbit, juce::PathStrokeType (1.3f));
    }

    // 10. Corner values.
    const auto anchors = readSceneAnchors();
    // Corners A, B, C, D as x, y: A and B at the top, C and D at the bottom. The comparison below
    // is exact, so the smallest move of one anchor switches bank 0 to the other formula.
    static constexpr float defaults[4][2] = { { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    bool atDefaults = true;
    std::array<float, 8> anchorArray {};
    for (int c = 0; c < 4; ++c)
    {
        atDefaults = atDefaults && anchors[(size_t) c].x == defaults[c][0] && anchors[(size_t) c].y == defaults[c][1];
        anchorArray[(size_t) (2 * c)] = anchors[(size_t) c].x;
        anchorArray[(size_t) (2 * c + 1)] = anchors[(size_t) c].y;
    }
    // Bank 0 shows a gain factor for each corner, the other banks the plain weights. With moved
    // anchors the factor goes from 1 towards the square root of the weight as the morph rises: a
    // weight of 0.25 gives 1 at morph 0, 0.75 at 0.5 and 0.5 at 1.
    std::array<float, 4> shown {};
    const auto weights = orvel::computeVectorWeights (livePoint.x, livePoint.y, anchorArray);
    if (bank == 0)
    {
        if (atDefaults)
            shown = orvel::vectorCornerGains (livePoint.x, livePoint.y, m);
        else
            for (size_t c = 0; c < 4; ++c)
                shown[c] = (std::sqrt (std::max (weights[c], 0.0f)) - 1.0f) * m + 1.0f;
    }
    else
    {
        shown = weights;
    }

    // 11. Corners.
    const float r = dreamShown ? 22.0f : 18.0f;
    for (int c = 0; c < 4; ++c)
    {
        const auto colour = cornerColour[(size_t) c];
        const auto pt = map (anchors[(size_t) c]);
        if (surfaceLike)
        {
            g.setColour (colour.withAlpha (0.22f));
            g.drawLine ({ pt, liveScreen }, 0.7f);
        }
        if (halos && q > 0)
        {
            juce::ColourGradient halo (colour.withAlpha (L * 0.1f + 0.22f), pt.x, pt.y, colour.withAlpha (0.0f), pt.x + 32.0f, pt.y, true);
            halo.addColour (0.55, colour.withAlpha (0.1f));
            g.setGradientFill (halo);
            g.fillEllipse (pt.x - 32.0f, pt.y - 32.0f, 64.0f, 64.0f);
        }
        g.setColour (p (4).withAlpha (0.85f));
        g.fillEllipse (pt.x - r, pt.y - r, 2.0f * r, 2.0f * r);
        g.setColour (colour.withAlpha (dreamShown ? 0.22f : 0.15f));
        g.drawEllipse (pt.x - r - 3.0f, pt.y - r - 3.0f, 2.0f * r + 6.0f, 2.0f * r + 6.0f, 5.0f);
        g.setColour (colour);
        g.drawEllipse (pt.x - r, pt.y - r, 2.0f * r, 2.0f * r, dreamShown ? 2.2f : 1.7f);
        if (halos && q > 0)
            for (int j = 0; j < 3; ++j)
            {
                // The three arcs of a corner lie 2.15 radians apart. Corners A and C turn one way,
                // B and D the other way a little slower. The angle comes from plasmaPhase, which
                // the timer moves, so painting twice in one tick leaves the arcs where they are.
                const float a = (float) plasmaPhase * (c == 0 || c == 2 ? 1.0f : -0.8f) + 1.7f * (float) c + 2.15f * (float) j;
                const float s = 0.3f * std::sin (0.6f * a + (float) j) + 0.42f;
                juce::Path arc;
                arc.addCentredArc (pt.x, pt.y, r + 0.7f, r + 0.7f, 0.0f, a, a + 0.62f, true);
                g.setColour (colour.withAlpha (0.22f * s));
                g.strokePath (arc, juce::PathStrokeType (7.0f));
                g.setColour (colour.interpolatedWith (p (7), 0.75f).withAlpha (std::clamp (s, 0.0f, 1.0f)));
                g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        g.setColour (colour);
        drawText (g, cornerLetters[c], { (int) pt.x - 16, (int) pt.y - 14, 32, 28 }, juce::Justification::centred, 19.0f);
        // The value tag sits below the circle for A and B and above it for C and D, which points
        // it into the field while the anchors are at their defaults. The upward offset includes
        // the tag's height of 16: -39 puts its lower edge 23 units above the centre, close to the
        // 24 below.
        const int o = c < 2 ? (dreamShown ? 29 : 24) : (dreamShown ? -44 : -39);
        const juce::Rectangle<float> tag (pt.x - 25.0f, pt.y + (float) o, 50.0f, 16.0f);
        g.setColour (p (4).withAlpha (0.86f));
        g.fillRoundedRectangle (tag, 3.0f);
        g.setColour (colour);
        const float value = shown[(size_t) c];
        drawNumber (g, bank == 0 ? fixed (value, 2) + "x" : juce::String (juce::roundToInt (value * 100.0f)) + "%",
                    tag.toNearestInt(), 11.0f);
    }

    // 12. Cursor.
    if (motion)
    {
        g.setColour (p (8).withAlpha (0.65f));
        g.drawLine ({ basePoint, liveScreen }, 1.0f);
    }
    if (surfaceLike && fieldUsable)
    {
        const auto cursorPoint = vectorViewMode == 3 ? liveScreen : basePoint;
        if (q > 0 && plasma && plasmaEnergy >= 0.01f)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (F);
            const float e = std::min (plasmaEnergy, 1.0f);
            const float t = 7.0f * (float) plasmaPhase;
            const auto c = surfaceColourAt ((cursorPoint.x - Ff.getX()) / Ff.getWidth());
            g.setGradientFill (juce::ColourGradient (c.withAlpha (0.23f * e), cursorPoint.x, cursorPoint.y, c.withAlpha (0.0f), cursorPoint.x + 48.0f,
                                                     cursorPoint.y, true));
            g.fillEllipse (cursorPoint.x - 48.0f, cursorPoint.y - 48.0f, 96.0f, 96.0f);
            // Each strand takes its direction from its index, swayed by at most 0.17 radians. The
            // angle does not depend on the count, so the three strands of quality 1 stand where
            // the first three of seven do.
            const int strands = q == 1 ? 3 : 7;
            for (int k = 0; k < strands; ++k)
            {
                const float h = 5.37f * (float) k;
                const float a = h + 0.17f * std::sin (h + t);
                const juce::Point<float> d (std::cos (a), std::sin (a));
                const float s = std::sin (0.6f * t + h);
                juce::Path strand;
                strand.startNewSubPath (cursorPoint + d * 10.0f);
                for (int n = 1; n <= 7; ++n)
                {
                    // Strands start 10 units from the cursor and reach 22 to 45 units further at
                    // full energy, shrinking with it. The sideways sway is multiplied by sin(pi n
                    // / 7), which is 0 at n = 7, so the tip stays on the strand's own line.
                    const float R = ((0.5f * s + 0.5f) * 23.0f + 22.0f) * e * (float) n / 7.0f + 10.0f;
                    const float W = 6.0f * std::sin (2.0f * t + h + 2.4f * (float) n) * std::sin (pi * (float) n / 7.0f) * e;
                    strand.lineTo (cursorPoint + d * R + juce::Point<float> (-d.y, d.x) * W);
                }
                g.setColour (c.withAlpha (0.12f * e));
                g.strokePath (strand, juce::PathStrokeType (7.0f));
                g.setColour (c.withAlpha (0.55f * e));
                g.strokePath (strand, juce::PathStrokeType (2.3f));
                g.setColour (c.interpolatedWith (p (7), 0.8f).withAlpha (0.85f * e));
                g.strokePath (strand, juce::PathStrokeType (0.8f));
            }
        }
        if (dreamShown && q > 0 && mist)
        {
            const auto c = surfaceColourAt (bx);
            g.setGradientFill (juce::ColourGradient (c.withAlpha (0.22f), basePoint.x, basePoint.y, c.withAlpha (0.0f),
                                                     basePoint.x + 26.0f, basePoint.y, true));
            g.fillEllipse (basePoint.x - 26.0f, basePoint.y - 26.0f, 52.0f, 52.0f);
        }
        const float br = dreamShown ? 12.0f : 9.0f;
        g.setColour (dreamShown && theme == 0 ? juce::Colour (0xff08202c) : p (4));
        g.fillEllipse (basePoint.x - br, basePoint.y - br, 2.0f * br, 2.0f * br);
        g.setColour (p (7));
        g.drawEllipse (basePoint.x - br, basePoint.y - br, 2.0f * br, 2.0f * br, dreamShown ? 4.0f : 2.2f);
    }
    if (vectorViewMode == 3 && (motion || live))
    {
        g.setColour (p (4));
        g.fillEllipse (liveScreen.x - 9.0f, liveScreen.y - 9.0f, 18.0f, 18.0f);
        g.setColour (p (10));
        g.fillEllipse (liveScreen.x - 6.0f, liveScreen.y - 6.0f, 12.0f, 12.0f);
        g.setColour (p (7));
        g.drawEllipse (liveScreen.x - 9.0f, liveScreen.y - 9.0f, 18.0f, 18.0f, 1.2f);
    }

    // 13. Labels.
    const auto percent = [] (float v) { return fixed (100.0 * v, 1); };
    juce::String coordinates;
    if (vectorViewMode == 3 && (motion || live))
        coordinates = orvel::ui::translateWithArguments (live ? "BASE X %1% / Y %2%    LIVE X %3% / Y %4%"
                                                              : "BASE X %1% / Y %2%    BASE + MOTION X %3% / Y %4%",
                                                         { percent (bx), percent (by), percent (livePoint.x), percent (livePoint.y) });
    else
        coordinates = orvel::ui::translateWithArguments ("BASE X %1% / Y %2%", { percent (bx), percent (by) });
    writeFieldLabel (coordinatesLabel, coordinates);
    writeFieldLabel (weightsLabel, orvel::ui::translateWithArguments ("GAINS  A %1   B %2   C %3   D %4    MORPH %5%",
                                                                      { fixed (shown[0], 2), fixed (shown[1], 2), fixed (shown[2], 2),
                                                                        fixed (shown[3], 2), juce::String (juce::roundToInt (100.0f * m)) }));
    juce::String status;
    if (getParameterValue ("sceneLayered", 0.0f) >= 0.5f)
    {
        static constexpr const char* bankNames[] = { "OSC MIX", "TONE", "FX", "CUSTOM" };
        juce::StringArray parts;
        for (int b = 0; b < 4; ++b)
        {
            // The active bank keeps its depth in vectorAmount and the others in their
            // sceneLayerDepth. Banks at 0 are left out, and with all of them at 0 the status is
            // empty. Untranslated, depths of 80 and 25 for the first and third bank read OSC MIX
            // 80% + FX 25%.
            const auto id = b == bank ? juce::String ("vectorAmount") : "sceneLayerDepth" + juce::String (b);
            const double depth = orvel::ui::findFrameValue (*this, id, getParameterValue (id, 0.0f), false);
            if (depth > 0.0)
                parts.add (tr (bankNames[b]) + " " + juce::String (juce::roundToInt (depth)) + "%");
        }
        status = parts.joinIntoString (" + ");
    }
    else if (vectorViewMode == 3 && motion)
    {
        static constexpr const char* shapes[] = { "MOTION ORBIT", "MOTION FIGURE 8", "MOTION DIAMOND", "MOTION RANDOM" };
        // The phase counts turns, so 0.25 reads as 90 deg.
        const float phase = processor.vectorMotionPhase.load (std::memory_order_relaxed);
        status = tr (shapes[std::clamp ((int) getParameterValue ("vectorMotionShape", 0.0f), 0, 3)]) + " | "
                 + tr (getParameterValue ("vectorMotionRateMode", 0.0f) >= 0.5f ? "SYNC" : "FREE") + " | "
                 + juce::String (juce::roundToInt ((std::isfinite (phase) ? phase : 0.0f) * 360.0f)) + " deg";
    }
    else if (vectorViewMode == 3)
    {
        status = tr ("MOTION OFF | DRAG TO SET BASE");
    }
    else
    {
        status = tr ("BASE POSITION | MOTION DISPLAY IN ORBIT");
    }
    writeFieldLabel (statusLabel, status);
}

// XY field ------------------------------------------------------------------

bool OrvelDashboard::pressStartsDrag (juce::Point<float> position)
{
    // Chooses what a press grabs: the area it maps to, and a corner, or the base when dragCorner
    // stays -1. It opens no gesture itself; mouseDown does that with the choice left in dragCorner
    // and dragOnScenePad.
    juce::Rectangle<float> mapping;
    float radius = 0.0f;
    // The pad is tested first and reaches 11 units beyond its edge, so an anchor drawn on the edge
    // can be grabbed from outside.
    const auto pad = getSceneFieldBounds();
    if (sceneEditorVisible && pad.expanded (11.0f).contains (position))
    {
        // A drag still open is closed before the new choice is stored, because endXYDrag resets
        // dragCorner and, for an open drag, dragOnScenePad.
        endXYDrag();
        dragOnScenePad = true;
        mapping = pad;
        radius = 12.0f;
    }
    else if ((vectorViewMode == 0 || vectorViewMode == 3) && getVectorFieldBounds().contains (position.toInt()))
    {
        endXYDrag();
        dragOnScenePad = false;
        mapping = getVectorMappingSquare().toFloat();
        radius = 22.0f;
    }
    else
    {
        return false;
    }

    const auto anchors = readSceneAnchors();
    dragCorner = -1;
    // Corners are tried in the order A to D and the first hit wins, so of two anchors on the same
    // spot the earlier one is taken. A press outside all four radii grabs the base.
    for (int c = 0; c < 4; ++c)
    {
        const juce::Point<float> drawn (mapping.getX() + anchors[(size_t) c].x * mapping.getWidth(),
                                        mapping.getBottom() - anchors[(size_t) c].y * mapping.getHeight());
        if (drawn.getDistanceFrom (position) < radius)
        {
            dragCorner = c;
            selectedSceneCorner = c;
            break;
        }
    }
    return true;
}

void OrvelDashboard::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.position;
    if (! pressStartsDrag (position))
        return;
    // The gesture has to be open before the first write. dragXYTo then moves the point to the
    // pointer at once, so a click without movement already sets it.
    beginXYDrag (dragCorner >= 0 ? "Move scene point" : "Move Vector base");
    dragXYTo (position);
}

void OrvelDashboard::mouseDrag (const juce::MouseEvent& event)
{
    if (dragActive)
        dragXYTo (event.position);
}

void OrvelDashboard::mouseUp (const juce::MouseEvent&)
{
    endXYDrag();
}

void OrvelDashboard::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto v = layout.vectorCore;
    const auto at = event.position.toInt();
    if (event.mods.isShiftDown() && juce::Rectangle<int> (v.getX() + 12, v.getY() + 4, 160, 24).contains (at))
    {
        openVectorBreak();
        return;
    }
    if (! ((vectorViewMode == 0 || vectorViewMode == 3) && getVectorFieldBounds().contains (at)))
        return;

    // JUCE calls this after the second press's mouseUp, which ended its drag:
    // the reset then is a step of its own, on the base whatever was pressed.
    const bool ownStep = ! dragActive;
    if (ownStep)
    {
        // With dragCorner at -1 beginXYDrag opens its gestures on the base parameters, which are
        // the bank's own position or vectorX and vectorY. A lookup can come back null, hence the
        // test below.
        dragCorner = -1;
        dragOnScenePad = false;
        beginXYDrag ("Reset Vector base");
    }
    for (auto* parameter : { baseXParameter, baseYParameter })
        if (parameter != nullptr)
        {
            const float target = parameter->getDefaultValue(); // already normalised
            if (std::abs (target - parameter->getValue()) >= 1.0e-7f)
                parameter->setValueNotifyingHost (target);
        }
    if (ownStep)
        endXYDrag();
    repaint (layout.vectorCore);
}

// Opens one undo step and the change gestures for a drag. The caller sets dragCorner first,
// because it decides which parameters are moved. endXYDrag must follow, as it closes the gestures
// opened here.
void OrvelDashboard::beginXYDrag (const juce::String& name)
{
    if (dragActive)
        return;
    processor.parameterState.copyState(); // earlier edits stay out of this step
    if (auto* undo = processor.parameterState.undoManager)
        undo->beginNewTransaction (name);
    // The base is the active bank's own position while OWN XY is on.
    const bool ownXY = getParameterValue ("sceneOwnXY", 0.0f) >= 0.5f;
    const auto prefix = "scenePosition" + juce::String (getActiveSceneBank());
    baseXParameter = processor.parameterState.getParameter (ownXY ? prefix + "X" : juce::String ("vectorX"));
    baseYParameter = processor.parameterState.getParameter (ownXY ? prefix + "Y" : juce::String ("vectorY"));

    // Grabbing the base of a bank above 0 while vectorAmount is exactly 0 sets it to 100, in a
    // gesture of its own but in the same undo step. The fallback of -1 keeps a missing parameter
    // from passing as 0.
    if (dragCorner < 0 && getActiveSceneBank() > 0 && getParameterValue ("vectorAmount", -1.0f) == 0.0f)
        if (auto* amount = processor.parameterState.getParameter ("vectorAmount"))
        {
            const float normalised = amount->convertTo0to1 (100.0f);
            if (normalised != amount->getValue())
            {
                amount->beginChangeGesture();
                amount->setValueNotifyingHost (normalised);
                amount->endChangeGesture();
            }
            requestRepaint();
        }
    dragActive = true;
    if (dragCorner < 0)
    {
        dragXParameter = baseXParameter;
        dragYParameter = baseYParameter;
    }
    else
    {
        // The id is made of bank, corner and axis: bank 1 with corner C, index 2, gives
        // sceneAnchor12X.
        const auto key = "sceneAnchor" + juce::String (getActiveSceneBank()) + juce::String (dragCorner);
        dragXParameter = processor.parameterState.getParameter (key + "X");
        dragYParameter = processor.parameterState.getParameter (key + "Y");
    }
    for (auto* parameter : { dragXParameter, dragYParameter })
        if (parameter != nullptr)
            parameter->beginChangeGesture();
}

void OrvelDashboard::dragXYTo (juce::Point<float> position)
{
    const auto R = dragOnScenePad ? getSceneFieldBounds() : getVectorMappingSquare().toFloat();
    // Written as not greater than 0 so that a NaN size is refused along with an empty one, before
    // the divisions.
    if (! (R.getWidth() > 0.0f && R.getHeight() > 0.0f))
        return;
    // Clamped, so a pointer that leaves the area holds the point at the edge. A pointer a quarter
    // of the way across and a quarter down gives X = 0.25 and Y = 0.75.
    const float X = std::clamp ((position.x - R.getX()) / R.getWidth(), 0.0f, 1.0f);
    const float Y = std::clamp (1.0f - (position.y - R.getY()) / R.getHeight(), 0.0f, 1.0f);
    auto* xParameter = dragActive ? dragXParameter : baseXParameter;
    auto* yParameter = dragActive ? dragYParameter : baseYParameter;
    for (const auto& [parameter, value] : { std::pair { xParameter, X }, std::pair { yParameter, Y } })
        if (parameter != nullptr)
        {
            // The parameters count in percent, so 0.25 is passed as 25 and converted to the host's
            // 0 to 1. A change under 1.0e-7 is not sent, which keeps a still pointer from filling
            // the host with equal values.
            const float normalised = parameter->convertTo0to1 (value * 100.0f);
            if (std::abs (normalised - parameter->getValue()) >= 1.0e-7f)
                parameter->setValueNotifyingHost (normalised);
        }
    repaint (layout.vectorCore);
}

void OrvelDashboard::endXYDrag()
{
    // May be called with no drag open, as pressStartsDrag and mouseUp do, and then it clears the
    // corner alone. So the gestures are ended once for each beginXYDrag that opened them.
    if (! dragActive)
    {
        dragCorner = -1;
        return;
    }
    processor.parameterState.copyState(); // the drag's writes land in its own step
    dragActive = false;
    for (auto* parameter : { dragXParameter, dragYParameter })
        if (parameter != nullptr)
            parameter->endChangeGesture();
    dragCorner = -1;
    // Cleared after the gestures are ended, which need the pointers. The base parameters are kept.
    dragXParameter = nullptr;
    dragYParameter = nullptr;
    dragOnScenePad = false;
    if (auto* undo = processor.parameterState.undoManager)
        undo->beginNewTransaction(); // a later single write starts its own step
}

// drawImage takes its opacity from the graphics state, which would carry over to what is drawn
// next, so it is put back to 1.
void OrvelDashboard::drawFieldImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, float opacity)
{
    // At the image's own pixel scale this is a plain copy, not a resampling.
    g.setOpacity (opacity);
    g.drawImage (image, area.toFloat());
    g.setOpacity (1.0f);
}
