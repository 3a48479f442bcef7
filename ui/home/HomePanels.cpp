/*
 * Gathers what the HOME page's views share: section layout, value scaling, the sculpt waveshaper,
 * stroke drawing, scene metadata and undo grouping, plus the shared unison panel's set-up. The
 * layout is worked out from the page size alone through roundDivide and nonNegative. Scene
 * metadata lives in one child of the state tree, which reads and writes both reach through
 * findSceneMetadata. A NamedUndoStep works by scope: construct it, call write as often as needed,
 * and let its destructor close the gestures and the step.
 */
#include "ui/home/HomePanels.h"
#include "processor/OrvelParameterState.h"

#include "processor/FxRackCommands.h"
#include "processor/SharedTables.h"
#include "ui/foundation/Translation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel::ui
{
// Integer division truncates towards zero, so the negative case is mirrored: 5 / 2 gives 3 and -5
// / 2 gives -3.
int roundDivide (long long numerator, long long denominator) noexcept
{
    if (numerator >= 0)
        return (int) ((2 * numerator + denominator) / (2 * denominator));
    return (int) -((-2 * numerator + denominator) / (2 * denominator));
}

namespace
{
juce::Rectangle<int> nonNegative (int x, int y, int w, int h)
{
    return { x, y, std::max (0, w), std::max (0, h) };
}
} // namespace

// Margins and gaps are 12 and the top row starts at 72. A 1600 x 1000 page gives sideW 433 and
// topH 619, and a bottom row 285 high ending at 988. Because topH never drops below 520, a short
// page takes the loss from the bottom row, which is empty at height 616 and under.
HomeLayout computeHomeLayout (int width, int height)
{
    HomeLayout out;
    const int contentW = std::max (1, width - 24);
    const int sideW = roundDivide ((long long) contentW * 275, 1000);
    const int topH = std::max (520, roundDivide ((long long) (std::max (1, height - 84) - 12) * 685, 1000));

    // Three gaps of 12 come off before the split. Taking differences of running quarters spreads
    // the remainder without losing a pixel: a span of 583 gives heights 145, 146, 146 and 146, so
    // the last strip ends level with the vector core.
    const int stripSpan = topH - 36;
    const auto q = [stripSpan] (int k) { return (k * stripSpan) / 4; };
    for (int k = 0; k < 4; ++k)
        out.oscillators[(size_t) k] = nonNegative (12, 72 + q (k) + 12 * k, sideW, q (k + 1) - q (k));

    out.vectorCore = nonNegative (sideW + 24, 72, contentW - 2 * sideW - 24, topH);

    const int filterX = width - sideW - 12;
    const int t = (topH - 12) / 2;
    out.filters[0] = nonNegative (filterX, 72, sideW, t);
    out.filters[1] = nonNegative (filterX, t + 84, sideW, topH - t - 12);

    const int y = topH + 84;
    const int h = height - topH - 96;
    const int middleW = roundDivide ((long long) (contentW - 24) * 852, 1552);
    const int sideB = (contentW - middleW - 24) / 2;
    out.soundDna = nonNegative (12, y, sideB, h);
    out.scenes = nonNegative (sideB + 24, y, middleW, h);
    // Takes the width left over, so an odd pixel from halving sideB ends up here and the right
    // margin stays 12.
    out.performance = nonNegative (middleW + sideB + 36, y, width - middleW - sideB - 48, h);
    out.fxRack = out.performance;
    return out;
}

// On a logarithmic row from 20 to 20000, a value of 632 gives about 0.5. A logarithmic row whose
// minimum is not positive is scaled linearly, and an empty or reversed range gives 0.
float normaliseSceneTargetValue (int row, float value)
{
    // An out-of-range row uses the nearest valid one.
    const auto& info = sceneTargetInfos[(size_t) std::clamp (row, 0, sceneTargetCount - 1)];
    const float lo = info.minimum;
    const float hi = info.maximum;
    float proportion = 0.0f;
    if (info.logarithmic && lo > 0.0f && hi > lo)
        proportion = std::log (std::max (value, lo) / lo) / std::log (hi / lo);
    else if (hi > lo)
        proportion = (value - lo) / (hi - lo);
    // std::clamp would let a NaN through, so non-finite results are caught first.
    if (! std::isfinite (proportion))
        return 0.0f;
    return std::clamp (proportion, 0.0f, 1.0f);
}

// Each weight pulls the sample towards one shaped copy of it. With only Sharpen at 1 and b = 1,
// 0.5 becomes 0.125. The weights are not normalised, so b times their sum above 1 pushes past the
// shaped value.
float applyVectorSculpt (float a, const std::array<float, 4>& w, float b) noexcept
{
    // Written as negated comparisons so that a NaN amount or weight also returns the sample
    // untouched.
    if (! (b > 0.0f) || ! (w[0] + w[1] + w[2] + w[3] > 0.0f))
        return a;
    const float g = std::clamp (a, -1.0f, 1.0f);
    const float l = std::clamp (1.8f * g, -1.0f, 1.0f);
    const float sharpen = g * g * g;
    const float round = 1.5f * g - 0.5f * g * g * g;
    const float flatten = 1.5f * l - 0.5f * l * l * l;
    const float invert = -g;
    return a + b * (w[0] * (sharpen - a) + w[1] * (round - a) + w[2] * (flatten - a) + w[3] * (invert - a));
}

// Widest and faintest goes first so the line ends up on top; width 2 strokes at 16, 10, 5.2 and 2.
// The halo alphas scale with the colour's own, so a translucent line gets a fainter glow.
void strokeWideGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    const float alpha = colour.getFloatAlpha();
    g.setColour (colour.withAlpha (alpha * 0.035f));
    g.strokePath (path, juce::PathStrokeType (width + 14.0f));
    g.setColour (colour.withAlpha (alpha * 0.08f));
    g.strokePath (path, juce::PathStrokeType (width + 8.0f));
    g.setColour (colour.withAlpha (alpha * 0.18f));
    g.strokePath (path, juce::PathStrokeType (width + 3.2f));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawGridLines (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int columns, int rows)
{
    if (area.isEmpty())
        return;
    g.setColour (colour);
    // Draws inner lines only, three for four columns. A count of 1 or less skips the loop, and
    // with it the division.
    for (int i = 1; i < columns; ++i)
    {
        const float x = area.getX() + (float) i * area.getWidth() / (float) columns;
        g.drawLine (x, area.getY(), x, area.getBottom(), 0.6f);
    }
    for (int i = 1; i < rows; ++i)
    {
        const float y = area.getY() + (float) i * area.getHeight() / (float) rows;
        g.drawLine (area.getX(), y, area.getRight(), y, 0.6f);
    }
}

juce::Identifier sceneMetadataType()
{
    static const juce::Identifier type ("SceneMetadata");
    return type;
}

juce::String sceneNameKey (int bank, int corner)
{
    return "bank" + juce::String (bank) + "corner" + juce::String (corner) + "name";
}

juce::String sceneColourKey (int bank, int corner)
{
    return "bank" + juce::String (bank) + "corner" + juce::String (corner) + "colour";
}

// A ValueTree is a handle to shared data, so setting a property on the result changes the state
// itself.
juce::ValueTree findSceneMetadata (const juce::ValueTree& state)
{
    return state.getChildWithName (sceneMetadataType());
}

int readSceneMetadataInteger (const juce::ValueTree& metadata, const juce::String& key, int fallback)
{
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined. A colour must therefore be stored as a signed int: -1 is read back, 4294967295
    // gives the fallback.
    const auto number = orvel::readNumberProperty (metadata.getProperty (juce::Identifier (key)));
    if (! number.has_value() || ! std::isfinite (*number) || std::trunc (*number) != *number
        || std::abs (*number) > (double) std::numeric_limits<int>::max())
        return fallback;
    return (int) *number;
}

// Taking state by value copies the handle, not the tree, so the new child lands in the caller's
// state.
void writeSceneMetadata (juce::ValueTree state, const juce::String& key, const juce::var& value,
                         juce::UndoManager* undo)
{
    auto metadata = findSceneMetadata (state);
    if (! metadata.isValid())
    {
        metadata = juce::ValueTree (sceneMetadataType());
        state.appendChild (metadata, undo);
    }
    metadata.setProperty (key, value, undo);
}

NamedUndoStep::NamedUndoStep (juce::AudioProcessorValueTreeState& s, const juce::String& name) : state (s)
{
    orvel::flushParameterEdits (state); // earlier parameter changes land in the step that was open
    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction (name);
}

NamedUndoStep::~NamedUndoStep()
{
    // Each parameter is in the list once, so every gesture begun in write is ended exactly once.
    for (auto* parameter : open)
        parameter->endChangeGesture();
    orvel::flushParameterEdits (state); // this step's writes are recorded under its own name
    if (state.undoManager != nullptr)
        state.undoManager->beginNewTransaction(); // later writes start a step of their own
}

// Epsilon is in normalised units: 0.001 on a linear 0..100 parameter ignores moves of up to 0.1.
bool NamedUndoStep::write (const juce::String& parameterId, float plainValue, float epsilon)
{
    auto* parameter = state.getParameter (parameterId);
    if (parameter == nullptr)
        return false;
    const float normalised = parameter->convertTo0to1 (plainValue);
    if (std::abs (normalised - parameter->getValue()) <= epsilon)
        return false;
    // The gesture stays open until the destructor, so repeated writes to one parameter form a
    // single gesture.
    if (! open.contains (parameter))
    {
        parameter->beginChangeGesture();
        open.add (parameter);
    }
    parameter->setValueNotifyingHost (normalised);
    return true;
}
} // namespace orvel::ui

OrvelSharedUnisonPanel::OrvelSharedUnisonPanel()
{
    setComponentID ("home.sharedVoicePanel");
    setTitle (orvel::ui::translate ("Shared unison for oscillators A-D"));
    unisonDial.setComponentID ("home.sharedUnison");
    detuneDial.setComponentID ("home.sharedDetune");
    for (auto* dial : { &unisonDial, &detuneDial })
    {
        addAndMakeVisible (*dial);
        dial->repaint();
    }
}

void OrvelSharedUnisonPanel::resized()
{
    unisonDial.setBounds (102, 3, 112, 44);
    // 240 is the dial's left edge plus a right margin of 12; a narrower panel gives it zero width.
    detuneDial.setBounds (228, 3, std::max (getWidth() - 240, 0), 44);
}
