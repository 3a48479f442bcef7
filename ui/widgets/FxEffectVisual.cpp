// The per-effect pictures of the FX performance panel: one routine that lays
// out a plot, reads the slot's effective values once each and draws the view
// of the effect type, with its title and caption.
#include "ui/widgets/FxPerformancePanel.h"

#include "processor/SharedTables.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/FxTypes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// This counts segments, not points: curves are sampled at i = 0..240, so arrays holding one value
// per point need curvePoints + 1 entries.
constexpr int curvePoints = 240;

// Uses floor rather than truncation, so negative input wraps upwards too: -0.25 gives 0.75.
// Positions driven by the phase therefore stay in the plot whichever way they drift.
float fract (float v)
{
    return v - std::floor (v);
}

// Effective values of one call, each suffix read through the panel once.
class ValueCache
{
public:
    explicit ValueCache (const FxPerformancePanel& p) : panel (p) {}

    // Looks the suffix up by its text, so equal literals at different addresses share one entry.
    // On a miss it asks the panel and remembers the answer for the rest of the drawing call.
    float operator() (const char* suffix)
    {
        for (int i = 0; i < count; ++i)
            if (std::strcmp (suffixes[(size_t) i], suffix) == 0)
                return values[(size_t) i];
        // A value that is not finite becomes 0 here, so the views can divide, clamp and cast
        // without testing what they read.
        const auto v = (float) panel.getEffectiveSlotValue (suffix);
        const auto value = std::isfinite (v) ? v : 0.0f;
        // A full cache still returns correct values; further suffixes are simply read from the
        // panel again on each use.
        if (count < 32)
        {
            suffixes[(size_t) count] = suffix;
            values[(size_t) count++] = value;
        }
        return value;
    }

private:
    const FxPerformancePanel& panel;
    // Holds the pointers, not copies of the text, so a suffix must outlive the cache. The views
    // here pass string literals, which do.
    std::array<const char*, 32> suffixes {};
    std::array<float, 32> values {};
    int count = 0;
};

// The drawing area and its unit coordinates: views work in fractions of the width and height, and
// this type turns them into pixels.
struct Plot
{
    juce::Rectangle<float> r;

    // fy runs downwards, 0 at the top and 1 at the bottom, which is why views subtract to draw a
    // larger value higher. Nothing is clamped here, so callers with unbounded input must limit it
    // first.
    juce::Point<float> at (float fx, float fy) const { return { r.getX() + r.getWidth() * fx, r.getY() + r.getHeight() * fy }; }

    // Point i of a 241-point curve; v is clamped to the plot.
    juce::Point<float> point (int i, float v) const
    {
        // A value that is not finite lands at mid height, which keeps NaN or infinity out of the
        // path geometry.
        const auto y = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.5f;
        return at ((float) i / (float) curvePoints, y);
    }

    // Takes its end points through at(), so unlike curve() it does not clamp them to the plot.
    void line (juce::Graphics& g, juce::Colour c, float thickness, float x0, float y0, float x1, float y1) const
    {
        g.setColour (c);
        g.drawLine ({ at (x0, y0), at (x1, y1) }, thickness);
    }

    template <typename Fn>
    void curve (juce::Graphics& g, juce::Colour c, float width, Fn&& valueAt) const
    {
        // All values are computed before the path is built because the flat-run test below looks
        // one point ahead as well as one back.
        std::array<float, curvePoints + 1> values {};
        for (int i = 0; i <= curvePoints; ++i)
            values[(size_t) i] = valueAt ((float) i / (float) curvePoints);

        // A point inside a flat run lies on the straight line through its
        // neighbours: leaving it out draws the same line with fewer edges to
        // stroke (a grain window is flat but for its bump).
        juce::Path path;
        // A path stores a marker and two coordinates for a line point, hence three floats per
        // point.
        path.preallocateSpace (3 * (curvePoints + 1));
        for (int i = 0; i <= curvePoints; ++i)
        {
            const auto v = values[(size_t) i];
            // The comparison is deliberately exact and uses the values before clamping. The first
            // and last points are kept so the curve spans the full width, and NaN equals nothing,
            // so such a point is kept and drawn at mid height.
            if (i > 0 && i < curvePoints && values[(size_t) i - 1] == v && values[(size_t) i + 1] == v)
                continue;
            const auto p = point (i, v);
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        orvel::ui::strokeGlowPath (g, path, c, width);
    }
};

struct View
{
    juce::String title, caption;
    bool captionTranslated = false; // composed from translated pieces and numbers: drawn as it is
};

// Roles count from 1; a role outside 1..7 falls back to the general accent instead of reading past
// the array.
juce::Colour roleColour (const OrvelPalette& p, int role)
{
    const juce::Colour roles[] { p.accentRole1, p.accentRole2, p.accentRole3, p.accentRole4,
                                 p.accentRole5, p.accentRole6, p.accentRole7 };
    return role >= 1 && role <= 7 ? roles[role - 1] : p.accent;
}

// Folds a value back into -1..1 by at most four reflections.
float fold (float s)
{
    // Each pass mirrors the value at the limit it exceeds: 2.5 becomes 2 - 2.5 = -0.5 and the loop
    // stops. The pass limit bounds the work for a heavily driven input.
    for (int n = 0; n < 4 && (s > 1.0f || s < -1.0f); ++n)
        s = s > 1.0f ? 2.0f - s : -2.0f - s;
    // Catches what four reflections could not bring back: 10 goes to -8, 6, -4 and 2, and is then
    // cut to 1.
    return juce::jlimit (-1.0f, 1.0f, s);
}

// Everything a view routine needs, passed as one argument. Most fields refer to locals of
// drawEffectVisual, so a Context must not be kept after that call; the View a routine returns owns
// its own strings.
struct Context
{
    juce::Graphics& g;
    const Plot& plot;
    const OrvelPalette& palette;
    juce::Colour accent, second, caption;
    int type;
    ValueCache& value;
    // Filled for extended effect types only; for the other types it stays all zero, and their
    // views read named suffixes through value instead.
    const std::array<float, 16>& p; // P1..P16 at indices 0..15
    int mode;
    float phase;
};

//------------------------------------------------------------------------------
View drawTransfer (Context& c)
{
    // Each effect type scales its own controls into the same drive, bias and shape, so
    // transferCurveAt can plot them all. The default branch serves type 19, the one other type
    // sent here.
    float driveDb = 0.0f, bias = 0.0f;
    int shape = 1;
    switch (c.type)
    {
        case 1: driveDb = c.value ("DistDriveDb"); shape = (int) c.value ("DistMode"); break;
        case 12: driveDb = c.value ("VidoziMetal") * 0.24f; break;
        case 13: driveDb = c.value ("RuzuzudiHeat") * 0.36f; bias = 0.12f; break;
        default: driveDb = c.p[0]; bias = c.p[2] * 0.003f; shape = c.mode; break;
    }
    // Decibels to linear gain: 20 dB gives 10, 0 dB gives 1. Output gain other than 1 applies to
    // type 1 alone.
    const auto gain = std::pow (10.0f, driveDb / 20.0f);
    const auto output = c.type == 1 ? std::pow (10.0f, c.value ("DistOutputDb") / 20.0f) : 1.0f;
    const auto raw = c.type == 12 ? c.value ("VidoziRaw") : 0.0f;

    const orvel::ui::fxpicture::TransferShape transfer { c.type, shape, gain, bias, output, raw };
    // The rising diagonal is the line where output equals input, as a reference for the bent
    // curve.
    c.plot.line (c.g, c.caption.withAlpha (0.22f), 1.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    c.plot.curve (c.g, c.accent, 1.8f, [&transfer] (float t) { return orvel::ui::fxpicture::transferCurveAt (transfer, t); });

    // These two types get a second, decaying ripple. A larger k makes it die away sooner; at k = 0
    // it still has about 37 percent of its height at the right edge. The phase moves the wave
    // under that fixed decay.
    if (c.type == 19 || c.type == 13)
    {
        const auto k = c.type == 19 ? c.p[3] * 0.03f : c.value ("RuzuzudiPressure") * 0.04f;
        c.plot.curve (c.g, c.second.withAlpha (0.35f), 1.5f, [&] (float t)
                      { return 0.5f + 0.15f * std::sin (2.0f * pi * 3.0f * t + c.phase) * std::exp (-(k + 1.0f) * t); });
    }
    return { "TRANSFER / HARMONICS", "INPUT LEVEL  /  OUTPUT SHAPE" };
}

// Plots the sum of a low shelf, a high shelf and a mid bell in decibels over a logarithmic
// frequency axis. The shapes are simple approximations computed from the control values, not a
// measured filter response.
View drawEqualizer (Context& c)
{
    // The lower limit of 20 Hz keeps the divisions and the logarithm below defined when a
    // frequency reads as 0.
    const auto lowGain = c.value ("EqLowGainDb"), lowHz = juce::jmax (c.value ("EqLowFrequencyHz"), 20.0f);
    const auto highGain = c.value ("EqHighGainDb"), highHz = juce::jmax (c.value ("EqHighFrequencyHz"), 20.0f);
    const auto midGain = c.value ("EqMidGainDb"), midHz = juce::jmax (c.value ("EqMidFrequencyHz"), 20.0f);
    const auto q = juce::jmax (c.value ("EqMidQ"), 0.2f);
    c.plot.curve (c.g, c.accent, 1.8f, [&] (float t)
    {
        // Equal distances are equal frequency ratios: t = 0 is 20 Hz, t = 0.5 about 632 Hz and t =
        // 1 is 20 kHz.
        const auto f = 20.0f * std::pow (1000.0f, t);
        // The shelf gives its full gain far below lowHz and half of it exactly at lowHz; the next
        // line mirrors this for the highs.
        const auto low = lowGain / (1.0f + (f / lowHz) * (f / lowHz));
        const auto high = highGain / (1.0f + (highHz / f) * (highHz / f));
        const auto octaves = std::log2 (f / midHz);
        // The bell is measured in octaves from its centre, so it looks symmetrical on this axis.
        // With q = 1 about 37 percent of the gain is left one octave away; a higher q narrows it.
        const auto mid = midGain * std::exp (-octaves * octaves * q);
        // The plot height stands for 48 dB with 0 dB in the middle: a total of +12 dB gives 0.25,
        // and +24 dB reaches the top edge.
        return 0.5f - (low + high + mid) / 48.0f;
    });
    return { "EQUALIZER / BAND BALANCE", "20 Hz  /  1 kHz  /  20 kHz" };
}

// Draws output level against input level, both over -60..0 dB, and marks the threshold with a
// vertical line.
View drawDynamics (Context& c)
{
    const auto threshold = c.type == 9 ? c.value ("CompressorThresholdDb") : c.type == 10 ? c.value ("LimiterThresholdDb") : c.p[0];
    // Types 10 and 29 use a fixed steep ratio of 20 together with a ceiling. For the extended
    // types the ratio is held at 1 or more, which also prevents a division by zero.
    const auto ratio = c.type == 9 ? c.value ("CompressorRatio") : (c.type == 10 || c.type == 29) ? 20.0f : juce::jmax (c.p[1], 1.0f);
    const auto makeup = c.type == 9 ? c.value ("CompressorMakeupDb") : c.type == 27 ? c.p[6] : c.type == 28 ? c.p[5] : 0.0f;
    const auto ceiling = c.type == 10 ? c.value ("LimiterCeilingDb") : c.type == 29 ? c.p[1] : 0.0f;

    c.plot.line (c.g, c.caption.withAlpha (0.25f), 1.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    c.plot.curve (c.g, c.accent, 1.8f, [&] (float t)
    {
        const auto x = t * 60.0f - 60.0f;
        // Above the threshold the excess is divided by the ratio: threshold -20, ratio 4 and input
        // 0 dB give -20 + 20 / 4 = -15 dB.
        auto y = x <= threshold ? x : threshold + (x - threshold) / ratio;
        if (c.type == 10 || c.type == 29)
            y = juce::jmin (y, ceiling);
        // Type 27 also acts below the threshold. Mode 0 drops to the floor; mode 1 multiplies the
        // distance instead, so threshold -40, ratio 2 and input -50 give -60 dB. Other modes keep
        // the value computed above.
        if (c.type == 27 && x < threshold)
        {
            if (c.mode == 0)
                y = -60.0f;
            else if (c.mode == 1)
                y = threshold + (x - threshold) * ratio;
        }
        // Makeup is added after the ceiling, so it can lift the curve over the ceiling; the plot
        // clamps what passes 0 dB. An output of -15 dB without makeup lies at 1 - 45 / 60 = 0.25.
        return 1.0f - (y + makeup + 60.0f) / 60.0f;
    });
    // Clamped by hand because Plot::line does not clamp. A threshold of -20 dB sits at two thirds
    // of the width.
    const auto marker = juce::jlimit (0.0f, 1.0f, (threshold + 60.0f) / 60.0f);
    c.plot.line (c.g, c.second.withAlpha (0.35f), 1.0f, marker, 0.0f, marker, 1.0f);
    return { "DYNAMICS / TRANSFER", "INPUT dB  /  OUTPUT dB" };
}

// Draws the repeats of two delay lines as stems over time, each shorter by the feedback, with a
// dot at the tip and a moving play line.
View drawEchoes (Context& c)
{
    const auto left = c.type == 4 ? c.value ("DelayTimeLeftMs") : c.p[0];
    // Type 15 has one time and an offset in percent: 400 with an offset of 25 makes the right side
    // 500.
    const auto right = c.type == 4 ? c.value ("DelayTimeRightMs") : (c.p[4] * 0.01f + 1.0f) * left;
    // Held below 1 so that successive repeats keep shrinking, and at 0 or above so pow never sees
    // a negative base.
    const auto feedback = juce::jlimit (0.0f, 0.98f, (c.type == 4 ? c.value ("DelayFeedback") : c.p[1]) * 0.01f);
    const auto tone = c.type == 4 ? c.value ("DelayLowpassHz") : c.p[2];
    // Fits at least four repeats of the longer delay. Times of 250 and 500 give a span of 2000, so
    // the fourth right repeat lands on the right edge; short delays share a fixed 1000 ms scale.
    const auto span = juce::jmax (4.0f * juce::jmax (left, right), 1000.0f);
    // The low-pass setting shows as the brightness of the dots, from 0.2 when dark to 0.85 at 20
    // kHz.
    const auto dotAlpha = juce::jlimit (0.0f, 1.0f, tone / 20000.0f) * 0.65f + 0.2f;

    for (int j = 1; j <= 16; ++j)
    {
        // The first repeat uses the power 0, which is 1 even for zero feedback, so one echo stays
        // visible. With feedback 0.5 the heights run 0.8, 0.4, 0.2.
        const auto level = 0.8f * std::pow (feedback, (float) (j - 1));
        const auto drawRepeat = [&] (float fx, float height, juce::Colour colour, float thickness)
        {
            // Written as a negated comparison so that NaN is rejected too. Repeats past the right
            // edge are skipped instead of being piled up on it.
            if (! (fx <= 1.0f) || fx < 0.0f)
                return;
            c.plot.line (c.g, colour, thickness, fx, 0.95f, fx, 0.95f - height);
            const auto top = c.plot.at (fx, 0.95f - height);
            c.g.setColour (c.accent.withAlpha (dotAlpha));
            c.g.fillEllipse (top.x - 1.5f, top.y - 1.5f, 3.0f, 3.0f);
        };
        drawRepeat ((float) j * left / span, level, c.accent, 2.5f);
        drawRepeat ((float) j * right / span, 0.85f * level, c.second.withAlpha (0.55f), 1.5f);
    }
    // The play line crosses the plot once per 2.5 units of phase, independently of the delay
    // times.
    const auto head = fract (c.phase * 0.4f);
    c.plot.line (c.g, c.accent.withAlpha (0.12f), 1.0f, head, 0.0f, head, 1.0f);
    return { "ECHOES / FEEDBACK", "TIME  /  REPEAT LEVEL  /  STEREO SPREAD" };
}

//------------------------------------------------------------------------------
std::pair<float, float> rateAndDepth (Context& c)
{
    // Brings each type's own controls to a common rate and a depth that is divided by that type's
    // scale, so the motion views can share their drawing. Types without a case read P1 and P2,
    // which are 0 when the type is not an extended one.
    switch (c.type)
    {
        case 2: return { c.value ("ChorusRateHz"), c.value ("ChorusDepthMs") / 20.0f };
        case 3: return { c.value ("PhaserRateHz"), c.value ("PhaserDepth") * 0.01f };
        case 6: return { c.value ("DimensionRateHz"), c.value ("DimensionDepthMs") / 10.0f };
        case 7: return { c.value ("FlangerRateHz"), c.value ("FlangerDepthMs") * 0.125f };
        // The added 0.25 keeps this type's rate above zero when its control is at 0.
        case 11: return { c.value ("ReactorTwist") * 0.01f + 0.25f, c.value ("ReactorCoupling") * 0.01f };
        case 18: case 24: return { c.p[0], c.p[1] * 0.01f };
        default: return { c.p[0], c.p[1] / 20.0f };
    }
}

// Draws one sine per voice, the voices spaced evenly over a cycle: four voices lie a quarter cycle
// apart.
View drawVoiceDelays (Context& c)
{
    // Plain names, not a structured binding: lambdas capture those only from C++20 (clang holds to it).
    const auto rateDepth = rateAndDepth (c);
    const auto rate = rateDepth.first, depth = rateDepth.second;
    // The minimum rate keeps the picture moving slowly even at a rate of 0.
    const auto offset = juce::jmax (rate, 0.01f) * c.phase;
    const auto voices = c.type == 23 ? juce::jlimit (2, 6, (int) c.p[5]) : c.type == 6 ? 4 : 2;
    // The wave's height is 0.08 plus 0.3 times the depth, so the voices remain distinct waves at
    // zero depth. Colours alternate between even and odd voices.
    for (int j = 0; j < voices; ++j)
        c.plot.curve (c.g, (j % 2) == 0 ? c.accent.withAlpha (0.6f) : c.second.withAlpha (0.4f), 1.3f, [&] (float t)
                      { return 0.5f + (0.3f * depth + 0.08f) * std::sin (2.0f * pi * t + offset + 2.0f * pi * (float) j / (float) voices); });
    return { "VOICE DELAYS / STEREO MOTION", "RATE  /  DEPTH  /  VOICE SEPARATION" };
}

// Draws a row of dips that sway with the phase, and under it a fixed bar for each dip whose length
// shows the depth.
View drawNotches (Context& c)
{
    // Plain names, not a structured binding: lambdas capture those only from C++20 (clang holds to it).
    const auto rateDepth = rateAndDepth (c);
    const auto rate = rateDepth.first, depth = rateDepth.second;
    const auto offset = juce::jmax (rate, 0.01f) * c.phase;
    // Indexed by the mode of type 24; the index is clamped where it is used, so a mode beyond the
    // table takes the last entry.
    static const int sweepNotches[] { 1, 2, 4, 6, 8 };
    int notches = 9;
    if (c.type == 3)
        notches = 2;
    else if (c.type == 11)
        notches = 6;
    else if (c.type == 24)
        notches = sweepNotches[juce::jlimit (0, 4, c.mode)];
    // This starting value remains for type 11, which has no feedback control read here.
    float feedback = 0.3f;
    if (c.type == 7)
        feedback = c.value ("FlangerFeedback") * 0.01f;
    else if (c.type == 3)
        feedback = c.value ("PhaserFeedback") * 0.01f;
    else if (c.type == 24 || c.type == 25)
        feedback = c.p[3] * 0.01f;
    // The sign of the feedback is dropped: negative feedback looks like positive feedback of the
    // same size.
    const auto u = std::abs (feedback);
    // More feedback gives sharper dips: the width falls from 0.04 at zero to 0.02 at full
    // feedback.
    const auto width = 0.02f * (1.0f - u) + 0.02f;

    c.plot.curve (c.g, c.accent, 1.6f, [&] (float t)
    {
        float v = 0.2f;
        for (int j = 0; j < notches; ++j)
        {
            // At full depth the dips are spread evenly and sway by 0.09 either way. At zero depth
            // they stand still and draw in towards the middle: the first of two sits at 0.7 / 3 +
            // 0.15 = 0.383 instead of 0.333.
            const auto centre = (float) (j + 1) / (float) (notches + 1) * (0.3f * depth + 0.7f) + 0.15f * (1.0f - depth)
                                + 0.09f * depth * std::sin (offset);
            const auto d = (t - centre) / width;
            // Adding to v moves the curve down, since fy grows downwards, so each bump appears as
            // a dip below the resting level of 0.2.
            v += (0.2f * u + 0.3f) * std::exp (-d * d);
        }
        return v;
    });
    for (int j = 0; j < notches; ++j)
    {
        // The bars use the evenly spaced positions without the sway, so they stay put while the
        // dips above them move.
        const auto a = (float) (j + 1) / (float) (notches + 1);
        const auto h = 0.08f * depth;
        c.plot.line (c.g, c.second.withAlpha (0.65f), 1.5f, a - h, 0.9f, a + h, 0.9f);
        c.plot.line (c.g, c.second.withAlpha (0.45f), 1.0f, a - h, 0.86f, a - h, 0.94f);
        c.plot.line (c.g, c.second.withAlpha (0.45f), 1.0f, a + h, 0.86f, a + h, 0.94f);
    }
    const bool comb = c.type == 7 || c.type == 25;
    return { comb ? "COMB / THROUGH-ZERO SWEEP" : "ALL-PASS NOTCHES / SWEEP", "FREQUENCY  /  DEPTH  /  FEEDBACK" };
}

// Draws two cycles of the modulation for one channel and a fainter copy shifted by the stereo
// phase.
View drawModulationCycle (Context& c)
{
    // Plain names, not a structured binding: lambdas capture those only from C++20 (clang holds to it).
    const auto rateDepth = rateAndDepth (c);
    const auto rate = rateDepth.first, depth = rateDepth.second;
    const auto offset = juce::jmax (rate, 0.01f) * c.phase;
    // Type 18 sets the shift in degrees, and 180 makes the second curve the mirror image of the
    // first. Other types show a fixed quarter cycle.
    const auto stereo = c.type == 18 ? pi * c.p[5] / 180.0f : pi / 2.0f;
    c.plot.curve (c.g, c.accent, 1.7f, [&] (float t) { return 0.5f + 0.4f * depth * std::sin (4.0f * pi * t + offset); });
    c.plot.curve (c.g, c.second.withAlpha (0.4f), 1.3f,
                  [&] (float t) { return 0.5f + 0.4f * depth * std::sin (4.0f * pi * t + offset + stereo); });
    return { "MODULATION / CYCLE", "RATE  /  DEPTH  /  STEREO PHASE" };
}

// Compares a faint reference wave of three cycles with the shifted voices: the more cycles a voice
// shows, the higher its pitch.
View drawPitchVoices (Context& c)
{
    // Semitones to a frequency ratio: 12 doubles the number of cycles, -12 halves it.
    const auto ratio = std::pow (2.0f, c.p[0] / 12.0f);
    const auto voices = juce::jlimit (1, 4, (int) c.p[1]);
    const auto detune = c.p[2] * 0.001f;
    c.plot.curve (c.g, c.caption.withAlpha (0.3f), 1.5f, [&] (float t) { return 0.5f + 0.13f * std::sin (6.0f * pi * t + c.phase); });
    for (int j = 0; j < voices; ++j)
        c.plot.curve (c.g, j == 0 ? c.accent : c.second.withAlpha (0.22f), 1.4f, [&] (float t)
        {
            // Voices are spread evenly around the shifted pitch. Three voices with a detune of
            // 0.01 get factors of 0.99, 1 and 1.01; a single voice gets exactly 1 whatever the
            // detune.
            const auto spread = ((float) j - (float) (voices - 1) / 2.0f) * detune + 1.0f;
            // The extra 0.35 radians per voice keeps the curves apart when the detune is zero.
            return 0.5f + 0.31f * std::sin (6.0f * pi * t * spread * ratio + c.phase + 0.35f * (float) j);
        });
    return { "PITCH / VOICE INTERVALS", "REFERENCE  /  SHIFTED VOICES" };
}

// Draws four nested ellipses whose width follows the stereo width and whose centre follows the
// balance, with a dot circling on the outermost.
View drawStereoImage (Context& c)
{
    // 100 gives the normal width of 1 and the limit is 2. At 0 the ellipses collapse into a
    // vertical line.
    const auto width = juce::jlimit (0.0f, 2.0f, c.p[0] * 0.01f);
    const auto centre = c.p[2] * 0.002f + 0.5f;
    c.plot.line (c.g, c.caption.withAlpha (0.25f), 1.0f, 0.5f, 0.0f, 0.5f, 1.0f);
    for (int j = 0; j < 4; ++j)
    {
        const auto q = 1.0f - 0.16f * (float) j;
        juce::Path ellipse;
        // The last point repeats the angle of the first, which closes the outline without a
        // separate closing step.
        for (int k = 0; k <= 180; ++k)
        {
            const auto theta = 2.0f * pi * (float) k / 180.0f;
            const auto p = c.plot.at (centre + 0.19f * width * q * std::sin (theta), 0.5f + 0.43f * q * std::cos (theta));
            if (k == 0)
                ellipse.startNewSubPath (p);
            else
                ellipse.lineTo (p);
        }
        c.g.setColour (c.accent.withAlpha (0.7f - 0.13f * (float) j));
        c.g.strokePath (ellipse, juce::PathStrokeType (1.4f));
    }
    // Uses the same radii as the ellipse with q = 1, so the two must be changed together or the
    // dot leaves its track. One turn takes 2 pi of phase.
    const auto dot = c.plot.at (centre + 0.19f * width * std::sin (c.phase), 0.5f + 0.43f * std::cos (c.phase));
    c.g.setColour (c.second);
    c.g.fillEllipse (dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f);
    return { "STEREO IMAGE", "MID  /  SIDE  /  BALANCE" };
}

// Draws a smooth reference sine and over it the same shape held in time and rounded in level, plus
// scattered dots for the noise amount.
View drawResolution (Context& c)
{
    // The number of held steps follows the rate control: 8000 gives 40 steps. The upper limit of
    // 240 bounds the length of the path.
    const auto steps = juce::jlimit (8, 240, (int) (c.p[1] / 200.0f));
    // Levels on each side of zero: a value of 4 gives 2 to the power 3 = 8. The input is limited
    // to 2..12, so the division by levels below is never by zero.
    const auto levels = std::pow (2.0f, juce::jlimit (2.0f, 12.0f, c.p[0]) - 1.0f);
    const auto wow = c.p[2] * 0.001f;
    c.plot.curve (c.g, c.caption.withAlpha (0.22f), 1.5f, [] (float t) { return 0.5f + 0.36f * std::sin (4.0f * pi * t); });

    juce::Path stairs;
    float previousY = 0.0f;
    for (int j = 0; j <= steps; ++j)
    {
        const auto x = (float) j / (float) steps;
        // The wow term shifts the reading position back and forth before the sine is taken, so it
        // bends the timing of the steps, not their height.
        const auto y = std::round (levels * std::sin (2.0f * pi * (wow * std::sin (8.0f * x + c.phase) + 2.0f * x)));
        const auto fy = juce::jlimit (0.0f, 1.0f, 0.5f + 0.36f * y / levels);
        if (j == 0)
        {
            stairs.startNewSubPath (c.plot.at (x, fy));
        }
        else
        {
            // First runs level at the old height up to the new x, then jumps: the two segments
            // make the square stair. A single line to the new point would draw a slope instead.
            stairs.lineTo (c.plot.at (x, previousY));
            stairs.lineTo (c.plot.at (x, fy));
        }
        previousY = fy;
    }
    orvel::ui::strokeGlowPath (c.g, stairs, c.accent, 1.6f);

    c.g.setColour (c.second.withAlpha (0.25f));
    for (int j = 0; j < 20; ++j)
    {
        // The scatter comes from a sine of the index, not from random numbers, so repainting at
        // the same phase gives the same dots. With P4 at 0 they all lie on the centre line.
        const auto p = c.plot.at ((float) j / 19.0f, juce::jlimit (0.0f, 1.0f, 0.5f + 0.003f * c.p[3] * std::sin (41.0f * (float) j + c.phase)));
        c.g.fillEllipse (p.x - 1.0f, p.y - 1.0f, 2.0f, 2.0f);
    }
    return { "RESOLUTION / TAPE MOTION", "REFERENCE  /  HELD AND QUANTIZED SHAPE" };
}

// Draws each grain as a raised cosine bump on a shared baseline. It first strokes the bumps, each
// clipped to its own columns, and notes those columns; then it fills the baseline between them
// with the combined opacity of the grains that are flat there.
View drawGrains (Context& c)
{
    // A density of 50 gives 2 + 6 = 8 grains. The upper limit must not exceed the size of the
    // spans array, and the ends array further down is sized from the same 64.
    const auto grains = juce::jlimit (0, 64, 2 + (int) (0.12f * c.p[2]));
    // This is half the window's width, as a fraction of the plot: the bump reaches zero at this
    // distance on either side of its centre.
    const auto width = juce::jlimit (0.02f, 0.45f, c.p[0] * 0.0008f);
    const auto spray = c.p[3] * 0.0015f;
    const auto drift = c.p[5] > 0.5f ? 0.0f : c.phase * 0.1f * c.p[4];
    // Must equal the constant that the grain values are computed from below. Flat points are
    // recognised by exact comparison with it, so a difference would make every point count as part
    // of a bump.
    constexpr float baseline = 0.9f;
    constexpr float lineWidth = 1.2f;

    // Outside its window a grain's curve is the baseline, and stroking every
    // grain's glow along the whole width was most of the picture's cost. Each
    // grain is stroked over its own span (its joints with the baseline and a
    // little flat line either side, where its stroke is the baseline's band),
    // and the baseline once per stretch where the same grains lie flat, in the
    // strength their layers give together: all layers share the accent's
    // colour, so their order does not change the result.
    const auto& plot = c.plot;
    const auto left = plot.r.getX(), right = plot.r.getRight();
    const auto step = plot.r.getWidth() / (float) curvePoints;
    const auto lineY = plot.point (0, baseline).y;
    const auto xAt = [&] (int i) { return plot.point (i, baseline).x; };
    const auto band = [] (float x) { return juce::roundToInt (x); };
    // The extra 24 pixels above and below leave room for the glow; only the columns are meant to
    // be cut.
    const auto clipRows = plot.r.expanded (0.0f, 24.0f).getSmallestIntegerContainer();

    struct Span
    {
        int from = 0, to = 0; // the pixel columns the grain's own stroke covers; empty when flat throughout
        float coreAlpha = 0.0f;
    };
    std::array<Span, 64> spans {};
    std::array<float, curvePoints + 1> values {};
    // Read back from a Colour, so the sums below use the alpha as a Colour stores it, not the
    // original decimal.
    const auto glowOuter = c.accent.withAlpha (0.07f).getFloatAlpha(), glowInner = c.accent.withAlpha (0.18f).getFloatAlpha();
    // The sorted stretches reach 12 pixels past the plot on both sides, which covers the overhang
    // of the line ends.
    const auto outerLimit = band (left - 12.0f), outerEnd = band (right + 12.0f);
    // Half the thickness of the outer glow, the inner glow and the core: 4.1, 2.1 and 0.6 pixels.
    // Together with the alphas above they have to agree with how strokeGlowPath layers a line, or
    // the filled baseline would differ visibly from the stroked spans beside it.
    const float halfWidths[] { (lineWidth + 7.0f) / 2.0f, (lineWidth + 3.0f) / 2.0f, lineWidth / 2.0f };

    for (int j = 0; j < grains; ++j)
    {
        // Steps by the golden ratio scatter any number of grains fairly evenly: 0, 0.618, 0.236,
        // 0.854. The drift moves them all, and fract brings each back in at the other side.
        const auto position = fract (0.618034f * (float) j + drift);
        const auto centre = position + spray * std::sin (71.0f * (float) j);
        const auto height = 0.35f * std::sin (17.0f * (float) j) + 0.65f;
        const auto colour = c.accent.withAlpha (0.5f * (float) j / (float) grains + 0.22f);
        auto& span = spans[(size_t) j];
        // Set before the early exit below, because a grain that misses the plot still adds its
        // share to the baseline.
        span.coreAlpha = colour.getFloatAlpha();

        int first = -1, last = -1;
        for (int i = 0; i <= curvePoints; ++i)
        {
            const auto x = ((float) i / (float) curvePoints - centre) / width;
            const auto window = std::abs (x) <= 1.0f ? 0.5f * std::cos (pi * x) + 0.5f : 0.0f;
            values[(size_t) i] = 0.9f - 0.7f * height * window;
            // Finds the first and last sampled points that leave the baseline; both stay -1 when
            // the window touches no sample.
            if (values[(size_t) i] != baseline)
            {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        // The span keeps from equal to to, which the later loops read as flat over the whole
        // width.
        if (first < 0)
            continue;

        // The joints are the flat points next to the window; the span ends
        // half way to where the local path starts, clear of both.
        const auto margin = juce::jmax (6.0f, step);
        // The path begins two margins outside the bump while the clip begins one margin outside,
        // so the rounded end of the stroke falls in the hidden part. Near the plot's edge the path
        // starts at the edge itself.
        const auto startX = first > 0 ? juce::jmax (left, xAt (first - 1) - 2.0f * margin) : left;
        const auto endX = last < curvePoints ? juce::jmin (right, xAt (last + 1) + 2.0f * margin) : right;
        // When the bump or its lead-in reaches the edge, the span extends to the outer limit, so
        // the grain's own stroke supplies the line end there.
        span.from = first > 0 && startX > left ? band (xAt (first - 1) - margin) : outerLimit;
        span.to = last < curvePoints && endX < right ? band (xAt (last + 1) + margin) : outerEnd;

        juce::Path path;
        // The bump's points plus at most two before it and two after it.
        path.preallocateSpace (3 * (last - first + 5));
        // A bump cut off by the left edge has no lead-in, so the loop below must open the path
        // with its first point.
        bool started = first > 0;
        if (started)
        {
            path.startNewSubPath (startX, lineY);
            path.lineTo (plot.point (first - 1, baseline));
        }
        // The same points as the whole curve would keep (inside a flat run none).
        for (int i = first; i <= last; ++i)
        {
            const auto v = values[(size_t) i];
            if (i > 0 && i < curvePoints && values[(size_t) i - 1] == v && values[(size_t) i + 1] == v)
                continue;
            if (started)
                path.lineTo (plot.point (i, v));
            else
                path.startNewSubPath (plot.point (i, v));
            started = true;
        }
        if (last < curvePoints)
        {
            path.lineTo (plot.point (last + 1, baseline));
            path.lineTo (endX, lineY);
        }
        // Restores the clip at the end of each pass; without it the clips would intersect and
        // later grains would vanish.
        juce::Graphics::ScopedSaveState saved (c.g);
        // The columns are whole numbers, the same ones the baseline stretches end on, so stroke
        // and fill meet without a gap or a doubled strip.
        c.g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom (span.from, clipRows.getY(), span.to, clipRows.getBottom()));
        orvel::ui::strokeGlowPath (c.g, path, colour, lineWidth);
    }

    // The baseline between consecutive span ends, drawn by the grains flat there.
    std::array<int, 2 * 64 + 2> ends {};
    int endCount = 0;
    ends[(size_t) endCount++] = outerLimit;
    ends[(size_t) endCount++] = outerEnd;
    for (int j = 0; j < grains; ++j)
        if (spans[(size_t) j].from < spans[(size_t) j].to)
        {
            ends[(size_t) endCount++] = juce::jlimit (outerLimit, outerEnd, spans[(size_t) j].from);
            ends[(size_t) endCount++] = juce::jlimit (outerLimit, outerEnd, spans[(size_t) j].to);
        }
    // After sorting, no span begins or ends between two neighbouring entries, so the set of flat
    // grains is constant within a stretch and one fill can stand for all of them.
    std::sort (ends.begin(), ends.begin() + endCount);
    for (int k = 0; k + 1 < endCount; ++k)
    {
        const auto from = ends[(size_t) k], to = ends[(size_t) k + 1];
        // Equal ends, from spans that share a column, leave an empty stretch.
        if (from >= to)
            continue;
        // Row by row, as the layers of the grains flat here would leave it:
        // each layer covers a row by the part of its band inside the row.
        const auto x0 = juce::jmax (left, (float) from), x1 = juce::jmin (right, (float) to);
        if (x1 <= x0)
            continue;
        if (from == outerLimit || to == outerEnd)
        {
            // The core line's round caps at the ends of the plot, one per
            // flat grain (two pixels each).
            juce::Path caps;
            const auto r = halfWidths[2];
            // Angles run clockwise from the top, so pi to 2 pi is the left half of the circle; the
            // right end uses the other half.
            if (from == outerLimit)
                caps.addPieSegment (left - r, lineY - r, 2.0f * r, 2.0f * r, pi, 2.0f * pi, 0.0f);
            if (to == outerEnd)
                caps.addPieSegment (right - r, lineY - r, 2.0f * r, 2.0f * r, 0.0f, pi, 0.0f);
            // Filled once for each flat grain so the opacities build up as separate strokes would.
            // The condition skips grains whose span covers this stretch, as their own stroke has
            // already drawn it.
            for (int j = 0; j < grains; ++j)
                if (! (spans[(size_t) j].from < spans[(size_t) j].to && spans[(size_t) j].from <= from && to <= spans[(size_t) j].to))
                {
                    c.g.setColour (c.accent.withAlpha (spans[(size_t) j].coreAlpha));
                    c.g.fillPath (caps);
                }
        }
        for (int row = (int) std::floor (lineY - halfWidths[0]); row < (int) std::ceil (lineY + halfWidths[0]); ++row)
        {
            // The share of this pixel row that a band covers, 0 to 1. With lineY at 100 and a half
            // width of 0.6, row 100 gets 0.6 and row 101 gets 0.
            const auto cover = [&] (float halfWidth)
            { return juce::jlimit (0.0f, 1.0f, juce::jmin ((float) row + 1.0f, lineY + halfWidth) - juce::jmax ((float) row, lineY - halfWidth)); };
            const auto outer = cover (halfWidths[0]), inner = cover (halfWidths[1]), core = cover (halfWidths[2]);
            // The part of the background still showing through. Each layer multiplies it by one
            // minus its opacity: two layers of 0.5 leave 0.25, so a single fill of 0.75 gives the
            // same result.
            float clear = 1.0f;
            for (int j = 0; j < grains; ++j)
            {
                const auto& span = spans[(size_t) j];
                if (span.from < span.to && span.from <= from && to <= span.to)
                    continue;
                clear *= (1.0f - outer * glowOuter) * (1.0f - inner * glowInner) * (1.0f - core * span.coreAlpha);
            }
            // Stays at 1 where each grain has its own stroke over this stretch, and then nothing
            // is filled.
            if (clear < 1.0f)
            {
                c.g.setColour (c.accent.withAlpha (1.0f - clear));
                c.g.fillRect (juce::Rectangle<float> (x0, (float) row, x1 - x0, 1.0f));
            }
        }
    }
    return { "GRAIN WINDOWS / POSITION", "SIZE  /  DENSITY  /  SPRAY  /  PLAYBACK" };
}

// Draws 76 bars under an envelope of two peaks, which the formant moves, the blur widens and
// smooths, and the tilt leans to one side.
View drawSpectral (Context& c)
{
    const auto blur = c.p[1] * 0.01f;
    const auto tilt = c.p[2] / 24.0f;
    // The exponent is the value over 24, so 24 doubles the peak positions: the lower one moves
    // from 0.26 to 0.52 and the upper one to 1.24, past the right edge.
    const auto formant = std::pow (2.0f, c.p[3] / 24.0f);
    const auto peak = [] (float x, float centre, float width)
    {
        const auto d = (x - centre) / width;
        return std::exp (-d * d);
    };
    // A frozen spectrum ignores the phase, so its bars stand still.
    const auto motion = c.p[0] > 0.5f ? 0.0f : c.phase;
    for (int j = 0; j < 76; ++j)
    {
        const auto x = ((float) j + 0.5f) / 76.0f;
        const auto ripple = std::sin (3.7f * (float) j + motion);
        const auto shape = 0.75f * peak (x, 0.26f * formant, 0.12f * blur + 0.07f) + 0.6f * peak (x, 0.62f * formant, 0.15f * blur + 0.09f);
        // The ripple varies the bars between 0.2 and 1 of the envelope without blur and fades out
        // completely at full blur. The tilt factor runs from 1 - tilt at the left to 1 + tilt at
        // the right.
        const auto e = ((2.0f * x - 1.0f) * tilt + 1.0f) * (((0.4f * ripple + 0.6f) * (1.0f - blur) + blur) * shape);
        // A steep tilt can make one side negative; such bars are cut to zero instead of hanging
        // below the base.
        const auto h = std::isfinite (e) ? juce::jlimit (0.0f, 0.9f, e) : 0.0f;
        c.plot.line (c.g, c.accent.withAlpha (0.5f * h + 0.4f), 2.3f, x, 0.98f, x, 0.98f - h);
    }
    return { "SPECTRAL ENVELOPE", "FREEZE  /  BLUR  /  FORMANT POSITION" };
}

// Used for type 14 in mode 6. Draws an envelope shaped by the gate, decay, hold and ducking, and a
// tone under it that mixes the shifted and unshifted pitch; the caption spells out the switches.
View drawShimmer (Context& c)
{
    const bool gate = c.value ("ShimmerGate") > 0.5f;
    const bool tails = c.value ("ShimmerTails") > 0.5f;
    const bool cascade = c.value ("ShimmerCascade") > 0.5f;
    const bool hold = c.p[6] > 0.5f;
    const auto shift = c.p[9];
    const auto shiftMix = juce::jlimit (0.0f, 1.0f, c.p[10] * 0.01f);
    const auto depth = c.p[11] * 0.01f;
    const auto rate = juce::jmax (c.p[12], 0.01f);
    // Maps -90..0 dB to 0..1, so -45 dB gives 0.5. The same number sets the height of the
    // threshold line and lowers the gated envelope.
    const auto threshold = juce::jlimit (0.0f, 1.0f, (c.p[13] + 90.0f) / 90.0f);
    // Times are compressed logarithmically so short and long settings both remain readable: an
    // attack of 100 gives ln(101) / 18, about 0.26 of the width.
    const auto attack = juce::jlimit (0.015f, 0.5f, std::log (1.0f + juce::jmax (c.p[14], 0.0f)) / 18.0f);
    const auto release = juce::jlimit (0.025f, 0.6f, std::log (1.0f + juce::jmax (c.p[15], 0.0f)) * 0.0625f);
    const auto decay = juce::jlimit (0.15f, 1.0f, c.p[0] / 15.0f);
    const auto duck = juce::jlimit (0.0f, 1.0f, c.p[8] * 0.01f);

    const auto envelope = [&] (float x)
    {
        const auto rise = gate ? 1.0f - std::exp (-x / juce::jmax (attack, 0.01f)) : 1.0f;
        // The fall starts at 35 percent of the width, with the release time when gated and the
        // decay time otherwise. Hold removes it.
        const auto fall = hold ? 1.0f : std::exp (-juce::jmax (x - 0.35f, 0.0f) / (gate ? release : decay));
        const auto level = gate ? 1.0f - 0.5f * threshold : 1.0f;
        // Ducking lowers the start by up to 55 percent and recovers towards the right.
        const auto dip = 1.0f - 0.55f * duck * std::exp (-4.0f * x);
        return dip * fall * rise * level;
    };

    if (gate)
        c.plot.line (c.g, c.second.withAlpha (0.25f), 1.0f, 0.0f, 0.9f - 0.7f * threshold, 1.0f, 0.9f - 0.7f * threshold);
    c.plot.curve (c.g, c.second.withAlpha (0.65f), 1.4f, [&] (float t) { return 0.9f - 0.7f * envelope (t); });
    c.plot.curve (c.g, c.accent, 1.7f, [&] (float t)
    {
        const auto base = hold ? 0.0f : c.phase * 0.1f * rate;
        const auto z = 2.0f * rate * t + base;
        // The sign of the depth selects the modulation shape. Negative gives steps held for a
        // quarter of a cycle, their heights taken from a sine so they repeat on each repaint;
        // otherwise a triangle runs from -1 through 1 and back.
        const auto w = depth < 0.0f ? std::sin (std::floor (4.0f * z) * 71.37f) : 1.0f - 4.0f * std::abs (fract (z) - 0.5f);
        const auto psi = 0.25f * std::abs (depth) * w + c.p[1] * 0.01f;
        // With hold on, the same short stretch of tone is repeated four times across the plot,
        // which shows the loop.
        const auto tau = hold ? fract (4.0f * t) : t;
        const auto omega = 10.0f * pi * tau;
        const auto value = shiftMix * std::sin (omega * std::pow (2.0f, shift / 12.0f) + psi) + (1.0f - shiftMix) * std::sin (omega + psi);
        // The tone rides on 0.45 and swings by at most 0.22, and the envelope scales both, so the
        // curve settles on the 0.9 base line as the sound fades.
        return 0.9f - envelope (t) * (0.22f * value + 0.45f);
    });

    // The shift readout is translated with its number, so every piece is
    // translated here and the caption is not translated again when drawn.
    auto caption = orvel::ui::translateWithArguments ("SHIFT %1 st", { juce::String (shift, 1) });
    caption << "  /  " << orvel::ui::translate (depth < 0.0f ? "S&H" : "TRIANGLE");
    caption << "  /  " << orvel::ui::translate (cascade ? "PITCH IN FEEDBACK" : "PITCH ON INPUT");
    caption << "  /  " << orvel::ui::translate (gate ? "GATE ON" : "GATE OFF");
    caption << "  /  " << orvel::ui::translate (tails ? "BYPASS TAILS ON" : "BYPASS TAILS OFF");
    if (hold)
        caption << "  /  " << orvel::ui::translate ("HOLD 150 ms");
    // The last field marks the caption as already translated, so drawEffectVisual must neither
    // translate it again nor pass it to the usual splitter.
    return { cascade ? "SHIMMER / FEEDBACK CASCADE" : "SHIMMER / PITCH + GATE", caption, true };
}
} // namespace

namespace orvel::ui::fxpicture
{
// Gives the height of the transfer curve at horizontal position t, as a fraction of the plot with
// 0 at the top. Types without a branch of their own keep the plain tanh curve.
float transferCurveAt (const TransferShape& shape, float t)
{
    // t = 0..1 becomes an input of -1..1 before gain and bias, so the middle of the plot is zero
    // input.
    const auto s = (2.0f * t - 1.0f) * shape.driveGain + shape.bias;
    float y = std::tanh (s);
    if (shape.type == 1)
    {
        switch (shape.mode)
        {
            case 0: y = s / (std::abs (s) + 1.0f); break;
            // Unequal gains for the two halves make the curve asymmetrical: positive input
            // saturates sooner than negative.
            case 2: y = s >= 0.0f ? std::tanh (1.35f * s) : std::tanh (0.68f * s); break;
            case 3: y = fold (s); break;
            default: y = std::tanh (s); break;
        }
        y *= shape.outputGain;
    }
    else if (shape.type == 19)
    {
        if (shape.mode == 1)
            y = juce::jlimit (-1.0f, 1.0f, s);
        else if (shape.mode == 2)
            y = 2.0f * std::abs (s) / (std::abs (s) + 1.0f) - 1.0f;
    }
    else if (shape.type == 12)
    {
        // The sine folds the driven input back, faster with more raw, while the tanh factor
        // flattens the curve around zero.
        y = std::sin ((shape.raw * 0.025f + 1.0f) * s) * std::tanh (std::abs (s));
    }
    // An output of 1 lies at 0.07 and -1 at 0.93, leaving a small border. Output gain can push the
    // value further, and the plot then clamps it.
    return 0.5f - 0.43f * y;
}
} // namespace orvel::ui::fxpicture

//==============================================================================
void FxPerformancePanel::drawEffectVisual (juce::Graphics& g, juce::Rectangle<float> area, const OrvelPalette& palette,
                                           int type, const FxPerformancePanel& panel, float phase)
{
    const auto innerX = area.getX() + 14.0f, innerY = area.getY() + 8.0f;
    const auto innerW = juce::jmax (area.getWidth() - 28.0f, 0.0f), innerH = juce::jmax (area.getHeight() - 16.0f, 0.0f);
    // Height is given to the title first, then to the caption, and the plot takes what is left. An
    // area 100 high leaves 84 inside, 18 for each text line and 38 for the plot.
    const auto titleH = juce::jmin (innerH, 18.0f);
    const auto rest = innerH - titleH;
    const auto captionH = juce::jmin (rest, 18.0f);
    const Plot plot { { innerX + 2.0f, innerY + titleH + 5.0f, juce::jmax (innerW - 4.0f, 0.0f),
                        juce::jmax (rest - captionH - 10.0f, 0.0f) } };
    // Leaves before any value is read or anything painted, so a collapsed panel costs almost
    // nothing and no view divides by an empty plot.
    if (plot.r.getWidth() < 1.0f || plot.r.getHeight() < 1.0f)
        return;
    if (! std::isfinite (phase))
        phase = 0.0f;

    // Lives for this one call, so a picture is drawn from one consistent set of named values and
    // the next repaint reads fresh ones.
    ValueCache value (panel);
    std::array<float, 16> p {};
    int mode = 0;
    const bool extended = type >= orvel::firstExtendedFxType && type <= orvel::lastExtendedFxType;
    // Its fields are used only when extended is true.
    const auto& descriptor = orvel::getExtendedFxDescriptor (type);
    if (extended)
    {
        const juce::String prefix (descriptor.idPrefix);
        for (int k = 0; k < descriptor.parameterCount; ++k)
        {
            // Parameter ids count from P1 while the array counts from 0. The descriptor's
            // parameter count must therefore not exceed the 16 entries of p.
            const auto v = (float) panel.getEffectiveSlotValue (prefix + "P" + juce::String (k + 1));
            p[(size_t) k] = std::isfinite (v) ? v : 0.0f;
        }
        const auto m = (float) panel.getEffectiveSlotValue (prefix + "Mode");
        // The float is limited before the cast because converting a value outside the range of int
        // is undefined. The result is then held to the existing modes, and a descriptor with no
        // modes gives 0.
        mode = std::isfinite (m) ? juce::jlimit (0, juce::jmax (0, descriptor.modeCount - 1), (int) juce::jlimit (-1.0e6f, 1.0e6f, m)) : 0;
    }

    // Grid.
    g.setColour (palette.outline.withAlpha (0.25f));
    for (int i = 1; i <= 3; ++i)
        g.drawLine ({ plot.at (0.0f, (float) i / 4.0f), plot.at (1.0f, (float) i / 4.0f) }, 1.0f);
    g.setColour (palette.outline.withAlpha (0.12f));
    for (int i = 1; i <= 7; ++i)
        g.drawLine ({ plot.at ((float) i / 8.0f, 0.0f), plot.at ((float) i / 8.0f, 1.0f) }, 1.0f);

    // Initialised by position, so the order must follow the fields of Context; several neighbours
    // share a type, and a swap would still compile.
    Context c { g, plot, palette, roleColour (palette, orvel::ui::accentRoleForFxType (type)), palette.accentRole1,
                palette.secondaryText, type, value, p, mode, phase };
    View view;
    // A new effect type needs a case here to get a picture of its own; until then it shows the
    // modulation cycle. Types sharing a view are told apart inside it by c.type.
    switch (type)
    {
        case 1: case 12: case 13: case 19: view = drawTransfer (c); break;
        case 8: view = drawEqualizer (c); break;
        case 9: case 10: case 27: case 28: case 29: view = drawDynamics (c); break;
        case 4: case 15: view = drawEchoes (c); break;
        case 2: case 6: case 23: view = drawVoiceDelays (c); break;
        case 3: case 11: case 24: case 7: case 25: view = drawNotches (c); break;
        case 16: view = drawPitchVoices (c); break;
        case 17: view = drawStereoImage (c); break;
        case 20: view = drawResolution (c); break;
        case 21: view = drawGrains (c); break;
        case 22: view = drawSpectral (c); break;
        case 14:
            // This one mode has a view of its own; the remaining modes of type 14 use the
            // modulation cycle.
            if (mode == 6)
            {
                view = drawShimmer (c);
                break;
            }
            view = drawModulationCycle (c);
            break;
        default: view = drawModulationCycle (c); break;
    }

    const juce::Rectangle<float> titleBand (innerX, innerY, innerW, titleH);
    const juce::Rectangle<float> captionBand (innerX, innerY + innerH - captionH, innerW, captionH);
    const auto [titleBox, responseBox] = orvel::ui::splitBandForReadingOrder (titleBand, view.title);
    // A translated caption is split by its own reading order; the splitter would translate it again.
    const auto [captionBox, modeBox] = ! view.captionTranslated
        ? orvel::ui::splitBandForReadingOrder (captionBand, view.caption)
        : (orvel::ui::justificationForText (view.caption, juce::Justification::centredLeft) == juce::Justification::centredLeft
               ? std::pair { captionBand, captionBand }
               : std::pair { captionBand.withTrimmedLeft (captionBand.getWidth() * 0.42f),
                             captionBand.withWidth (captionBand.getWidth() * 0.42f) });
    g.setColour (palette.text);
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::bold));
    orvel::ui::drawLocalisedLine (g, view.title, titleBox.toNearestInt(), juce::Justification::centredLeft);
    g.setColour (palette.secondaryText);
    g.setFont (orvel::ui::makeFont (10.0f, juce::Font::plain));
    orvel::ui::drawLocalisedLine (g, "CONTROL RESPONSE", responseBox.toNearestInt(), juce::Justification::centredRight);
    // The two branches match the way the caption band was split above: composed captions are drawn
    // as they are, plain ones are translated while drawing.
    if (view.captionTranslated)
        orvel::ui::drawTranslatedText (g, view.caption, captionBox.toNearestInt(), juce::Justification::centredLeft, 1, 0.72f);
    else
        orvel::ui::drawLocalisedLine (g, view.caption, captionBox.toNearestInt(), juce::Justification::centredLeft);
    // The range test also covers a descriptor with no modes, where mode is 0 and there is no name
    // to read.
    if (extended && mode < descriptor.modeCount)
        orvel::ui::drawLocalisedLine (g, descriptor.modeNames[(size_t) mode], modeBox.toNearestInt(),
                                      juce::Justification::centredRight);
}
