// DODUV ERE: EVOLVE and the section's preview box.
#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/home/PictureKey.h"
#include "ui/widgets/TextSizePreference.h"
#include "ui/foundation/Fonts.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace orvel::ui
{
// Sets up, randomises and draws a dashboard section built around three percentage parameters,
// soundDnaMass, soundDnaGrain and soundDnaMotion. Dials and a button write those parameters
// through the processor's parameter state, and an evolve press turns one 32-bit word into new
// targets and writes them as a named undo step. Painting reads the same parameters back to draw a
// synthetic curve, or draws the telemetry scope when it carries signal. The picture key gathers
// the inputs of that drawing, so a change to what paintSoundDna reads for its content has to be
// mirrored in outputPictureKey.
std::array<float, 3> evolveSoundDnaTargets (uint32_t r) noexcept
{
    // Unsigned arithmetic wraps modulo 2^32, and the shift keeps the top 24 bits, which a float
    // holds exactly. Dividing by 2^24 - 1 gives 0 to 1 with both ends reachable. The same r always
    // yields the same three values.
    const auto uniform = [r] (uint32_t multiplier, uint32_t increment)
    { return (float) ((uint32_t) (r * multiplier + increment) >> 8) / 16777215.0f; };
    const float u1 = uniform (1664525u, 1013904223u);
    const float u2 = uniform (389569705u, 1196435762u);
    const float u3 = uniform (2940799637u, 3519870697u);
    // The ranges are 15-85, 10-90 and 8-83 percent, so no target lands on an extreme. For r = 0,
    // u1 is about 0.236 and the first target about 31.5.
    return { (u1 * 0.7f + 0.15f) * 100.0f, (u2 * 0.8f + 0.1f) * 100.0f, (u3 * 0.75f + 0.08f) * 100.0f };
}

float soundDnaPreviewValue (float t, float mass, float grain, float motion) noexcept
{
    // For t from 0 to 1 the carrier runs 2 cycles at motion 0 and 3.5 at motion 1, while grain
    // bends its phase with a 7-cycle sine. Mass sets only the height, 0.35 to 0.85, so inputs
    // within 0-1 stay inside the -1 to 1 that the paint expects.
    const float pi = juce::MathConstants<float>::pi;
    return std::sin (std::sin (14.0f * pi * t) * grain + pi * t * (3.0f * motion + 4.0f)) * (0.5f * mass + 0.35f);
}
} // namespace orvel::ui

void OrvelDashboard::setupSoundDna()
{
    static constexpr const char* ids[] = { "soundDnaMass", "soundDnaGrain", "soundDnaMotion" };
    static constexpr const char* labels[] = { "MASS", "GRAIN", "MOTION" };
    static constexpr const char* help[] = {
        "Adds a sub foundation with gentle oscillator level compensation. Zero preserves the original patch.",
        "Adds smoothed OSC B to A phase modulation and ring texture. Zero preserves existing FM / ring settings.",
        "Slow, independent wavetable scanning for A-D. This movement is part of the audio engine, even with the "
        "editor closed."
    };
    // ids, labels and help are parallel arrays: index k must mean the same parameter in each.
    for (int k = 0; k < 3; ++k)
    {
        auto& dial = dnaDials[(size_t) k];
        dial.bind (processor.parameterState, ids[k], labels[k], "%", 0);
        dial.maximumDiameter = 52;
        dial.resized();
        orvel::ui::setDialHelp (dial, help[k]);
        dial.setVisible (true);
    }

    evolveButton.setButtonText ("EVOLVE");
    evolveButton.setComponentID ("home.dna.evolve");
    evolveButton.setTooltip ("Make a new DNA variation. KEEP LOW preserves MASS; envelope attack, tuning, routing and "
                             "effect types remain intact.");
    evolveButton.onClick = [this] { evolveSoundDna(); };
    evolveButton.setVisible (true);

    keepLowButton.setButtonText ("KEEP LOW");
    keepLowButton.setComponentID ("home.dna.keepLow");
    keepLowButton.setTooltip ("EVOLVE keeps the current MASS setting. Attack, sub waveform/octave and oscillator "
                              "tuning are always preserved.");
    // Drops any earlier attachment before the new one is built; plain assignment would construct
    // the second while the first was still tied to the button.
    keepLowAttachment.reset();
    keepLowAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameterState, "soundDnaKeepLow", keepLowButton);
    keepLowButton.setVisible (true);
}

void OrvelDashboard::evolveSoundDna()
{
    // nextInt() may be negative; the cast keeps all 32 bits as an unsigned word.
    evolveSoundDna ((uint32_t) juce::Random::getSystemRandom().nextInt());
}

void OrvelDashboard::evolveSoundDna (uint32_t randomWord)
{
    const auto targets = orvel::ui::evolveSoundDnaTargets (randomWord);
    {
        // The braces end the step's lifetime before the repaint request, with all the writes
        // inside it.
        orvel::ui::NamedUndoStep step (processor.parameterState, "Evolve Doduv ERE");
        // Below 0.5 the switch counts as off. All three targets are computed either way, so a
        // given word produces the same grain and motion whether or not mass is held.
        if (getParameterValue ("soundDnaKeepLow", 0.0f) < 0.5f)
            step.write ("soundDnaMass", targets[0]);
        step.write ("soundDnaGrain", targets[1]);
        step.write ("soundDnaMotion", targets[2]);
    }
    requestRepaint();
}

bool OrvelDashboard::isSoundDnaPreviewLive() const
{
    float peak = 0.0f;
    for (const float v : telemetry.scope)
        peak = std::max (peak, std::abs (v));
    return telemetryLive && peak > 1.0e-6f;
}

void OrvelDashboard::paintSoundDna (juce::Graphics& g)
{
    // Nothing is drawn, not even the frame, while either panel is showing.
    if ((subNoisePanel != nullptr && subNoisePanel->isVisible()) || (nebulaPanel != nullptr && nebulaPanel->isVisible()))
        return;
    const auto s = layout.soundDna;
    if (s.isEmpty())
        return;
    paintSectionFrame (g, s, "DODUV ERE", palette.getColourSlot (10), true);

    const float left = (float) s.getX() + 14.0f;
    const float width = (float) s.getWidth() - 28.0f;
    if (width <= 0.0f)
        return;
    g.setColour (palette.getColourSlot (4));
    g.fillRoundedRectangle (left, (float) s.getY() + 52.0f, width, 62.0f, 3.0f);

    // Non-finite samples count as zero, so one bad value cannot spoil the scale for the whole
    // trace.
    float peak = 0.0f;
    for (const float v : telemetry.scope)
        peak = std::max (peak, std::isfinite (v) ? std::abs (v) : 0.0f);
    // Fresh telemetry alone is not enough: a silent scope falls back to the synthetic curve.
    const bool live = telemetryLive && peak > 1.0e-6f;

    g.setColour (palette.getColourSlot (8));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    const char* caption = live ? "OUTPUT / AUTO SCALE"
                               : (lastVisualQuality > 0 ? "DNA PREVIEW / PLAY A NOTE" : "DNA PREVIEW / VISUALS OFF");
    orvel::ui::drawLocalisedText (g, caption, { s.getX() + 14, s.getY() + 34, s.getWidth() - 28, 15 },
                                  juce::Justification::centredLeft, 1, 0.72f);

    // Middle of the 62-pixel box that starts at 52: 52 + 31 = 83.
    const float centre = (float) s.getY() + 83.0f;
    g.setColour (palette.getColourSlot (19).withAlpha (0.6f));
    g.drawHorizontalLine (juce::roundToInt (centre), left, left + width);

    const float mass = getParameterValue ("soundDnaMass", 0.0f) / 100.0f;
    const float grain = getParameterValue ("soundDnaGrain", 0.0f) / 100.0f;
    const float motion = getParameterValue ("soundDnaMotion", 0.0f) / 100.0f;
    juce::Path curve;
    // The live branch indexes the scope directly, so it needs at least 128 samples. Dividing by
    // 127 puts the last point exactly on the right edge.
    for (int i = 0; i < 128; ++i)
    {
        const float t = (float) i / 127.0f;
        float v = 0.0f;
        if (live)
        {
            const float x = std::isfinite (telemetry.scope[(size_t) i]) ? telemetry.scope[(size_t) i] : 0.0f;
            // The loudest sample reaches 1 / 1.15, about 0.87 of full height. The 1.0e-4 floor
            // stops near-silence from being blown up: a peak of 1.0e-5 draws at only 0.1.
            v = std::clamp (x / std::max (peak * 1.15f, 1.0e-4f), -1.0f, 1.0f);
        }
        else
        {
            v = orvel::ui::soundDnaPreviewValue (t, mass, grain, motion);
        }
        // Screen y grows downwards, hence the minus. Full scale moves 62 * 0.42, about 26 pixels,
        // which leaves some 5 pixels inside the box for the stroke.
        const juce::Point<float> p (left + width * t, centre - v * 62.0f * 0.42f);
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setGradientFill (juce::ColourGradient (palette.getColourSlot (10), left, (float) s.getY() + 52.0f,
                                             palette.getColourSlot (11), left + width, (float) s.getY() + 52.0f, false));
    g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

std::uint64_t OrvelDashboard::outputPictureKey() const
{
    orvel::ui::PictureKey key;
    // Language and text scale belong here because the caption is localised text.
    key.add (layout.soundDna).add (theme).add (orvel::ui::getLanguageChangeCount()).add (orvel::ui::getTextScale());
    // Only zero versus above zero matters, since the caption is all that depends on the quality
    // level.
    key.add (lastVisualQuality > 0);
    float peak = 0.0f; // as the paint measures it
    for (const float v : telemetry.scope)
        peak = std::max (peak, std::isfinite (v) ? std::abs (v) : 0.0f);
    const bool live = telemetryLive && peak > 1.0e-6f;
    key.add (live);
    // The idle curve ignores the samples, so leaving them out keeps the key steady while the scope
    // changes below the threshold.
    if (live)
        key.add (telemetry.scope);
    for (const auto* id : { "soundDnaMass", "soundDnaGrain", "soundDnaMotion" })
        key.add (getParameterValue (id, 0.0f));
    return key.get();
}
