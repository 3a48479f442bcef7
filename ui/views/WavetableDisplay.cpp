/*
 * Decides when the display needs redrawing and draws it in one of two views. Timer ticks run a
 * refresh that compares the providers' current caption, live frame, slider position and bank with
 * cached copies, and asks for a repaint when something differs. Painting doesn't use those copies
 * but asks the providers again, so it shows their newest data. Thirty unchanged ticks slow the
 * timer; a change, a wake or becoming visible brings back the fast rate. Clearing the cached state
 * is how other methods force the next refresh to repaint.
 */
#include "ui/views/WavetableDisplay.h"
#include "ui/widgets/WakeOnActivity.h"

#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>

namespace orvel::ui
{
// The index is clamped, so oscillator 7 reads "osc4Engine" and a negative one reads "osc1Engine".
juce::String oscillatorEngineCaption (const juce::AudioProcessorValueTreeState& state, int oscillator)
{
    const auto* raw = state.getRawParameterValue ("osc" + juce::String (juce::jlimit (0, 3, oscillator) + 1) + "Engine");
    // A parameter id the state doesn't know counts as 0, which gives the empty wavetable caption.
    const float value = raw != nullptr ? raw->load() : 0.0f;
    // Written as a negated comparison so that NaN also lands here and never reaches the integer
    // cast below.
    if (! (value >= 1.0f))
        return {};
    // The cast truncates, so 2.7 still selects case 2, and a value of 4 or more gets the default
    // name.
    switch ((int) value)
    {
        case 1: return "Vintage";
        case 2: return "Hard Digital";
        case 3: return "Electric";
        default: return "FM Operators";
    }
}
} // namespace orvel::ui

WavetableDisplay::WavetableDisplay (juce::Slider* slider, BankProvider provider)
    : positionSlider (slider), bankProvider (std::move (provider))
{
    startTimerHz (30);
    timerWhileShowing.update();
}

WavetableDisplay::~WavetableDisplay() = default;

// Needs both providers and a non-empty caption; paint and refreshFromProviders apply the same
// condition to a caption they have already fetched. Change all three together, or the view drawn
// and the view tracked for changes will differ.
bool WavetableDisplay::isInReferenceMode() const
{
    return liveFrameProvider != nullptr && captionProvider != nullptr && captionProvider().isNotEmpty();
}

bool WavetableDisplay::refreshFromProviders()
{
    // While hidden, the providers aren't called and the cached state stays as it was.
    if (! orvel::ui::editorEnvironment().isShowing (*this))
        return false;

    const auto caption = captionProvider != nullptr ? captionProvider() : juce::String();
    bool changed = false;

    if (liveFrameProvider != nullptr)
    {
        const auto frame = liveFrameProvider();
        // Without a cached frame the comparison fails at once, so clearing hasLiveFrame is enough
        // to make the next refresh report a change. The caption takes part because it can switch
        // the view even when the samples are equal.
        bool same = hasLiveFrame && caption == lastCaption;
        // Exact comparison on purpose: a NaN never equals itself, so it counts as a change.
        for (size_t i = 0; same && i < frame.size(); ++i)
            same = frame[i] == lastLiveFrame[i];
        if (! same)
        {
            lastCaption = caption;
            lastLiveFrame = frame;
            hasLiveFrame = true;
            changed = true;
        }
    }
    else if (hasLiveFrame)
    {
        // The live provider has gone away. Resetting the position makes the comparison further
        // down see a change, so the last live wave doesn't stay on screen.
        hasLiveFrame = false;
        lastPosition = -1.0;
    }

    // The reference view shows neither position nor bank, so their cached values are left alone
    // here. When the caption empties again, the caption difference sets changed and the wavetable
    // view gets its repaint.
    if (caption.isNotEmpty() && liveFrameProvider != nullptr)
    {
        if (changed)
            repaint();
        return changed;
    }

    const double position = positionSlider != nullptr ? orvel::ui::getEffectiveValue (*positionSlider) : 0.0;
    auto bank = bankProvider != nullptr ? bankProvider() : nullptr;
    // Banks are compared by pointer, not by content. Because lastBank shares ownership, the old
    // bank stays alive and a new one can't appear at the same address and pass for unchanged. A
    // NaN position repaints on each tick.
    if (position != lastPosition || std::isnan (position) || bank != lastBank || changed)
    {
        lastPosition = position;
        lastBank = std::move (bank);
        repaint();
        return true;
    }
    return false;
}

// At 33 ms a tick, 30 unchanged ticks take about one second, after which the resting interval
// applies. One reported change sets the count to 0 and returns to 33 ms.
void WavetableDisplay::timerCallback()
{
    constexpr int liveIntervalMs = 1000 / 30, restIntervalMs = orvel::ui::restingTimerIntervalMs, ticksToRest = 30;
    stillTicks = refreshFromProviders() ? 0 : stillTicks + 1;
    const int interval = stillTicks >= ticksToRest ? restIntervalMs : liveIntervalMs;
    // Restarting a timer begins its countdown anew, so it is restarted only when the interval
    // really changes.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void WavetableDisplay::setResting (bool editorResting)
{
    // Without this reset, a count already at 30 or more would send the timer back to its slow
    // interval on the first unchanged tick after waking.
    if (timerWhileShowing.followEditorRest (editorResting, 1000 / 30))
        stillTicks = 0;
}

void WavetableDisplay::visibilityChanged()
{
    if (orvel::ui::editorEnvironment().isShowing (*this))
    {
        // Forget what was last compared, so the first refresh after becoming visible repaints even
        // if the providers return the same data as before hiding.
        hasLiveFrame = false;
        lastPosition = -1.0;
        stillTicks = 0;
        startTimerHz (30);
        timerWhileShowing.update();
    }
    else
    {
        stopTimer();
    }
}

void WavetableDisplay::paint (juce::Graphics& g)
{
    const auto panel = findColour (juce::TextEditor::backgroundColourId);
    const auto line = findColour (juce::ComboBox::outlineColourId);
    const auto accent = findColour (juce::Slider::thumbColourId);

    // Eight pixels of margin on each side, clamped so that a tiny component gives an empty panel
    // instead of a negative size.
    const float w = (float) juce::jmax (0, getWidth() - 16);
    const float h = (float) juce::jmax (0, getHeight() - 16);
    const juce::Rectangle<float> area (8.0f, 8.0f, w, h);
    g.setColour (panel);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (line);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    const juce::Rectangle<int> captionRow (juce::roundToInt (area.getX() + 12.0f), juce::roundToInt (area.getY() + 5.0f),
                                           juce::roundToInt (juce::jmax (0.0f, w - 24.0f)),
                                           juce::roundToInt (juce::jmin (16.0f, juce::jmax (0.0f, h - 10.0f))));
    // Takes 50 pixels off the panel height for the caption row above and the position bar below,
    // stopping at 0. A component 150 high has a 134 high panel and an 84 high plot, from y 36 to
    // 120.
    const float plotH = juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, h - 24.0f) - 16.0f) - 10.0f);
    const juce::Rectangle<float> plot (area.getX() + 12.0f, area.getY() + 28.0f, juce::jmax (0.0f, w - 24.0f), plotH);

    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::bold));
    const auto caption = captionProvider != nullptr ? captionProvider() : juce::String();
    // The caption is fetched once and handed on, so the choice of view and the text drawn can't
    // disagree within one paint.
    if (caption.isNotEmpty() && liveFrameProvider != nullptr)
        paintReference (g, plot, captionRow, caption, line, accent);
    else
        paintWavetable (g, area, plot, captionRow, line, accent);
}

// Calls liveFrameProvider without checking it, so it may only be entered through the test in
// paint.
void WavetableDisplay::paintReference (juce::Graphics& g, juce::Rectangle<float> plot, juce::Rectangle<int> captionRow,
                                       const juce::String& caption, juce::Colour line, juce::Colour accent)
{
    g.setColour (accent.withAlpha (0.65f));
    orvel::ui::drawLocalisedLine (g, caption + " / REFERENCE WAVE",
                                  captionRow, juce::Justification::centredLeft);

    const float left = plot.getX(), top = plot.getY(), W = plot.getWidth(), H = plot.getHeight();
    const float mid = top + H / 2.0f;
    g.setColour (line.withAlpha (0.3f));
    // Grid lines at one, two and three quarters of the plot height; the middle one is the wave's
    // zero line.
    for (int i = 1; i <= 3; ++i)
        g.drawHorizontalLine ((int) (top + H * (float) i / 4.0f), left, left + W);

    const auto frame = liveFrameProvider();
    juce::Path wave;
    for (int j = 0; j < 256; ++j)
    {
        // Dividing by 255 puts the last of the 256 points exactly on the right edge.
        const float x = left + (float) j * W / 255.0f;
        // A NaN or infinite sample is drawn as zero, since a single one would put an unusable
        // coordinate into the path.
        const float value = std::isfinite (frame[(size_t) j]) ? frame[(size_t) j] : 0.0f;
        // Screen y grows downwards, hence the subtraction. A sample of 1 rises 35% of the plot
        // height above the middle.
        const float y = mid - H * value * 0.35f;
        if (j == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    orvel::ui::strokeGlowPath (g, wave, accent, 1.7f);
}

void WavetableDisplay::paintWavetable (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> plot,
                                       juce::Rectangle<int> captionRow, juce::Colour line, juce::Colour accent)
{
    const float left = plot.getX(), top = plot.getY(), W = plot.getWidth(), H = plot.getHeight();
    const float mid = top + H / 2.0f;

    g.setColour (line.withAlpha (0.65f));
    g.drawHorizontalLine (juce::roundToInt (mid), left, left + W);

    const double position = positionSlider != nullptr ? orvel::ui::getEffectiveValue (*positionSlider) : 0.0;
    // The slider runs in percent, so 25 becomes 0.25. Values outside 0..100 are clamped and
    // non-finite ones become 0.
    const float p = std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, (float) (position / 100.0)) : 0.0f;

    // The local pointer must live until the end of the method: table and the sampling lambda only
    // refer to the bank it owns. With no bank supplied, the factory bank is drawn.
    auto bank = bankProvider != nullptr ? bankProvider() : nullptr;
    if (bank == nullptr)
        bank = orvel::WavetableBank::factoryCore();
    const auto& table = *bank;

    g.setColour (accent.withAlpha (0.65f));
    orvel::ui::drawLocalisedLine (g, "WAVETABLE  /  " + juce::String (table.getNumFrames()) + " FRAMES",
                                  captionRow, juce::Justification::centredLeft);

    g.setColour (line.withAlpha (0.22f));
    for (int i = 1; i <= 7; ++i)
        g.drawVerticalLine ((int) (left + W * (float) i / 8.0f), top, top + H);

    // Phase 1 wraps to 0, so the last point of a trace repeats the first and the cycle closes. A
    // bank without frames gives a flat line instead of being sampled.
    const auto sampleAt = [&table] (double phase, float position01)
    {
        return table.getNumFrames() > 0 ? table.sample (8, phase >= 1.0 ? 0.0 : phase, position01) : 0.0f;
    };

    // Seven evenly spaced table positions, drawn from the last to the first so that earlier ones
    // lie on top. Baselines step by 4 pixels, from 12 below the middle for k = 6 to 12 above it
    // for k = 0.
    for (int k = 6; k >= 0; --k)
    {
        const float P = (float) k / 6.0f;
        const float baseline = mid + (float) (k - 3) * 4.0f;
        juce::Path trace;
        for (int j = 0; j < 128; ++j)
        {
            const double phase = (double) j / 127.0;
            const float x = left + (float) j * W / 127.0f;
            const float y = baseline - sampleAt (phase, P) * H * 0.27f;
            if (j == 0)
                trace.startNewSubPath (x, y);
            else
                trace.lineTo (x, y);
        }
        // Traces near the current position are stronger. With p = 0.5 the middle trace has alpha
        // 0.24 and the two outermost have 0.18.
        g.setColour (accent.withAlpha (0.12f + 0.12f * (1.0f - std::abs (P - p))));
        g.strokePath (trace, juce::PathStrokeType (0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    std::array<float, 256> live {};
    // A live frame replaces the table lookup for the main wave here too, even with an empty
    // caption. The position then affects only the trace strengths and the bar.
    const bool useLive = liveFrameProvider != nullptr;
    if (useLive)
        live = liveFrameProvider();

    juce::Path wave;
    for (int j = 0; j < 384; ++j)
    {
        const double phase = (double) j / 383.0;
        float v = 0.0f;
        if (useLive)
        {
            // Stretches the first 128-sample cycle over 384 points by linear interpolation. Point
            // 1 is at q = 0.334, about a third of the way from sample 0 to sample 1. The last
            // point is at q = 128, the first sample of the second cycle, which closes the wave.
            const double q = phase * 128.0;
            const int i = juce::jlimit (0, 128, (int) q);
            const float a = live[(size_t) i], b = live[(size_t) juce::jmin (i + 1, 129)];
            v = a + (b - a) * (float) (q - (double) i);
        }
        else
        {
            v = sampleAt (phase, p);
        }
        if (! std::isfinite (v))
            v = 0.0f;
        const float x = left + (float) j * W / 383.0f;
        const float y = mid - v * H * 0.42f;
        if (j == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }

    // The fill works on a copy, so closing it along the plot's bottom edge adds no side or bottom
    // lines to the stroked wave.
    auto fill = wave;
    fill.lineTo (left + W, top + H);
    fill.lineTo (left, top + H);
    fill.closeSubPath();
    g.setGradientFill (juce::ColourGradient::vertical (accent.withAlpha (0.13f), top, accent.withAlpha (0.0f), top + H));
    g.fillPath (fill);
    orvel::ui::strokeGlowPath (g, wave, accent, 1.7f);

    // Sits 7 pixels above the panel's bottom edge: a panel from y 8 to 142 gets its bar at 133 to
    // 135. Under 14 pixels of panel height the bar shrinks to nothing.
    const float inner = juce::jmax (0.0f, area.getHeight() - 14.0f);
    const float barHeight = juce::jmin (2.0f, inner);
    const float barTop = area.getY() + 7.0f + inner - barHeight;
    g.setColour (accent.withAlpha (0.12f));
    g.fillRect (left, barTop, W, barHeight);
    g.setColour (accent.withAlpha (0.7f));
    g.fillRect (left, barTop, juce::jmax (0.0f, p * W), barHeight);
}
