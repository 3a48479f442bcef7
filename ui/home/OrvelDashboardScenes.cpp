// The scene model of the HOME page: banks, anchors, target conversions and
// the SceneMetadata names and colours.
#include "engine/SceneMorph.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/SceneQueries.h"

#include <algorithm>
#include <cmath>

namespace
{
// Clamps the row so that an out-of-range index reads the first or last table entry instead of
// running past the array.
const SceneTargetInfo& targetRow (int row)
{
    return sceneTargetInfos[(size_t) std::clamp (row, 0, sceneTargetCount - 1)];
}

constexpr const char* defaultSceneNames[] = { "ROUND", "EDGE", "METAL", "AIR" };
constexpr juce::uint32 sceneColours[] = { 0xff26e9df, 0xff40b5ff, 0xffb677fa, 0xffffc67b, 0xffef719d };
} // namespace

// Returns 0 to 3. Bank 3 is reachable only through sceneCustomEnabled, which overrides
// homeSceneBank; the stored bank value alone never gives more than 2.
int OrvelDashboard::getActiveSceneBank() const
{
    if (getParameterValue ("sceneCustomEnabled", 0.0f) >= 0.5f)
        return 3;
    const float bank = getParameterValue ("homeSceneBank", 0.0f);
    // std::clamp passes NaN through, and converting NaN to int is undefined, so non-finite values
    // leave here.
    if (! std::isfinite (bank))
        return 0;
    // The float clamp comes first so the int cast always sees a representable value. The cast
    // truncates: 2.7 gives 2, and -0.5 gives 0.
    return std::clamp ((int) std::clamp (bank, -1.0f, 3.0f), 0, 2);
}

std::array<juce::Point<float>, 4> OrvelDashboard::readSceneAnchors() const
{
    static constexpr float defaults[4][2] = { { 0.0f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    const auto bank = juce::String (getActiveSceneBank());
    std::array<juce::Point<float>, 4> anchors;
    for (int c = 0; c < 4; ++c)
    {
        // Bank and corner digits are joined without a separator: bank 1, corner 2 reads
        // sceneAnchor12X and sceneAnchor12Y. Anchors are held as percentages, so the 0..1 defaults
        // are scaled up before the shared division by 100.
        const auto key = "sceneAnchor" + bank + juce::String (c);
        anchors[(size_t) c] = { getParameterValue (key + "X", defaults[c][0] * 100.0f) / 100.0f,
                                getParameterValue (key + "Y", defaults[c][1] * 100.0f) / 100.0f };
    }
    return anchors;
}

juce::String OrvelDashboard::getSceneName (int corner) const
{
    return getSceneName (corner, sceneMetadata());
}

// Taking the metadata as an argument lets a caller fetch it once and reuse it for several corners.
juce::String OrvelDashboard::getSceneName (int corner, const juce::ValueTree& metadata) const
{
    corner = std::clamp (corner, 0, 3);
    const auto key = orvel::ui::sceneNameKey (getActiveSceneBank(), corner);
    // The default applies only when the property is absent; a name stored as empty text stays
    // empty.
    const auto name = metadata.hasProperty (key) ? metadata[key].toString() : juce::String (defaultSceneNames[corner]);
    return name.substring (0, orvel::ui::sceneNameMaxLength);
}

juce::Colour OrvelDashboard::getSceneColour (int corner, juce::Colour fallback) const
{
    return getSceneColour (corner, fallback, sceneMetadata());
}

juce::Colour OrvelDashboard::getSceneColour (int corner, juce::Colour fallback, const juce::ValueTree& metadata) const
{
    corner = std::clamp (corner, 0, 3);
    // In this theme the colour index in the metadata and the fallback are both ignored.
    if (theme == 1) // graphite: one fixed accent per corner
    {
        static constexpr int slots[] = { 10, 14, 11, 12 };
        return palette.getColourSlot (slots[corner]);
    }
    const auto index = orvel::ui::readSceneMetadataInteger (
        metadata, orvel::ui::sceneColourKey (getActiveSceneBank(), corner), -1);
    // A missing entry reads as -1 and lands here too. The upper bound must follow the size of
    // sceneColours, which has five entries.
    if (index < 0 || index > 4)
        return fallback;
    return juce::Colour (sceneColours[index]);
}

// Turns the current parameter value into the row's normalised position. Rows 0 and 1 have no
// single reading here and sit at the midpoint.
float OrvelDashboard::getSceneTargetProportion (int row) const
{
    row = std::clamp (row, 0, sceneTargetCount - 1);
    if (row <= 1)
        return 0.5f;
    if (row == 18 && getParameterValue ("vectorSculptMode", 0.0f) < 0.5f)
        return 0.0f;

    static const juce::StringArray allOsc[] = {
        { "wavetablePosition", "osc2WavetablePosition", "osc3WavetablePosition", "osc4WavetablePosition" },
        { "osc1WarpAmount", "osc2WarpAmount", "osc3WarpAmount", "osc4WarpAmount" },
        { "pan", "osc2Pan", "osc3Pan", "osc4Pan" },
        { "oscillatorGain", "osc2Gain", "osc3Gain", "osc4Gain" },
    };
    const auto& info = targetRow (row);
    float value = 0.0f;
    // These rows each cover four oscillators and show their mean: 20, 40, 60 and 80 give 50, which
    // a "%" unit then turns into 0.5. The row order must match allOsc, indexed from row 2.
    if (row >= 2 && row <= 5)
    {
        for (const auto& id : allOsc[row - 2])
            value += getParameterValue (id, 0.0f);
        value /= 4.0f;
    }
    else
    {
        value = getParameterValue (info.parameterId, 0.0f);
    }
    const juce::String unit (info.unit);
    if (unit == "%" || unit == "pan")
        value /= 100.0f;
    return orvel::ui::normaliseSceneTargetValue (row, value);
}

// Expects percentages as fractions: 0.253 with unit "%" becomes "25.3 %", while 440.6 with "Hz"
// becomes "441 Hz".
juce::String OrvelDashboard::formatSceneTargetValue (int row, float value)
{
    const juce::String unit (targetRow (row).unit);
    juce::String number;
    if (unit == "%")
        number = juce::String (value * 100.0f, 1);
    else if (unit == "Hz")
        number = juce::String (juce::roundToInt (value));
    else
        number = juce::String (value, 1);
    return unit.isEmpty() ? number : number + " " + unit;
}

juce::String OrvelDashboard::formatSceneTargetProportion (int row, float proportion)
{
    const int clamped = std::clamp (row, 0, sceneTargetCount - 1);
    return formatSceneTargetValue (clamped, orvel::sceneTargetValueFromProportion (clamped, proportion));
}

// Bank 2 blends the sceneFx values with anchor set 2; any other bank blends sceneTone with set 1.
// The vector position sets the blend point.
std::array<float, 4> OrvelDashboard::blendSceneValues (int bank) const
{
    const bool tone = bank != 2;
    std::array<float, 16> corners {};
    for (int c = 0; c < 4; ++c)
    {
        const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + c));
        for (int v = 0; v < 4; ++v)
        {
            float value = getParameterValue ((tone ? "sceneTone" : "sceneFx") + letter + juce::String (v + 1), 0.0f);
            // Only some values are percentages: the first and third for tone, and all but the
            // first for effects. The rest pass through in their own units.
            if (tone ? (v == 0 || v == 2) : v > 0)
                value /= 100.0f;
            // Four values per corner, stored corner by corner: corner C's second value goes to
            // index 9.
            corners[(size_t) (c * 4 + v)] = value;
        }
    }
    std::array<float, 8> anchors {};
    const auto bankText = juce::String (tone ? 1 : 2);
    static constexpr float defaults[8] = { 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f };
    for (int c = 0; c < 4; ++c)
    {
        const auto key = "sceneAnchor" + bankText + juce::String (c);
        anchors[(size_t) (c * 2)] = getParameterValue (key + "X", defaults[c * 2] * 100.0f) / 100.0f;
        anchors[(size_t) (c * 2 + 1)] = getParameterValue (key + "Y", defaults[c * 2 + 1] * 100.0f) / 100.0f;
    }
    std::array<float, 4> out {};
    orvel::ui::blendSceneCorners (out, corners, getParameterValue ("vectorX", 50.0f) / 100.0f,
                                  getParameterValue ("vectorY", 50.0f) / 100.0f, tone, anchors);
    return out;
}

// Caches the metadata search, repeating it only when the state tree is replaced or valid has been
// cleared.
juce::ValueTree OrvelDashboard::sceneMetadata() const
{
    auto& lookup = sceneMetadataLookup;
    const auto& state = processor.parameterState.state;
    if (lookup.state != state) // a replaced state (a preset or the host's state) is a new tree
    {
        // The listener is detached before the assignment because redirecting a ValueTree that
        // still has listeners notifies them.
        lookup.state.removeListener (&lookup);
        lookup.state = state;
        lookup.state.addListener (&lookup);
        lookup.valid = false;
    }
    if (! lookup.valid)
    {
        lookup.found = orvel::ui::findSceneMetadata (state);
        // Set whatever the search returned, so an unsuccessful result is cached as well.
        lookup.valid = true;
    }
    return lookup.found;
}
