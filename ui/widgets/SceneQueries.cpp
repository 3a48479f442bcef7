/*
 * Answers whether scenes drive or lock a parameter, and computes the cutoff they currently give.
 * Everything is read afresh from the parameter state, so there is no cache to invalidate.
 * sceneLayerWeight is the base: a weight above 0 makes a layer count as driving a cutoff, and 100
 * with its relative switch off makes it lock. currentSceneCutoff goes further and runs the
 * engine's own morph on a temporary settings record, while blendSceneCorners works only on the
 * numbers passed in.
 */
#include "ui/widgets/SceneQueries.h"

#include "engine/EditorSnapshots.h"
#include "engine/SceneMorph.h"

#include <cmath>
#include <memory>

namespace orvel::ui
{
namespace
{
float raw (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    // An id without a parameter reads as 0, so isOn treats a missing switch as off.
    if (const auto* value = state.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return 0.0f;
}

bool isOn (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return raw (state, id) >= 0.5f;
}

// Truncated toward zero; a value that is not a number reads 0.
int whole (float v)
{
    return std::isfinite (v) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, v) : 0;
}

int activeBank (const juce::AudioProcessorValueTreeState& state)
{
    // The custom switch overrides the chosen bank and makes layer 3 the active one.
    return isOn (state, "sceneCustomEnabled") ? 3 : whole (raw (state, "homeSceneBank"));
}

int customTarget (const juce::AudioProcessorValueTreeState& state, int scene)
{
    return whole (raw (state, "sceneCustom" + juce::String (scene) + "Target"));
}

bool anyCustomTarget (const juce::AudioProcessorValueTreeState& state, int target)
{
    for (int n = 1; n <= 8; ++n)
        if (customTarget (state, n) == target)
            return true;
    return false;
}

int cutoffTarget (int filterIndex)
{
    // Custom target numbers for the two cutoffs: 10 for filter 0, and 14 for any other index.
    return filterIndex == 0 ? 10 : 14;
}

int slotTypeForLock (const juce::AudioProcessorValueTreeState& state, int slot)
{
    const auto prefix = "fxSlot" + juce::String (slot);
    // The code is the type plus one, leaving 0 for "not set": code 3 means type 2, and code 0
    // falls back to the older Type parameter. It is rounded, so 2.9999 still counts as 3.
    const auto code = (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, raw (state, prefix + "TypeCode")));
    if (code >= 1)
        return code - 1;
    return whole (raw (state, prefix + "Type"));
}
} // namespace

float sceneLayerWeight (const juce::AudioProcessorValueTreeState& state, int layer)
{
    // The active bank takes the main amount and is tested first, so its own layer depth is
    // ignored. Other layers count only in layered mode. Weights are in percent.
    if (layer == activeBank (state))
        return raw (state, "vectorAmount");
    if (isOn (state, "sceneLayered") && layer >= 0 && layer <= 3)
        return raw (state, "sceneLayerDepth" + juce::String (layer));
    return 0.0f;
}

// Tells whether scenes fully determine a parameter. Each block needs its layer at 100 or more and
// that layer's relative switch off; below full weight the parameter's own value is not regarded as
// locked.
bool isSceneLocked (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    if (id.isEmpty())
        return false;

    if (sceneLayerWeight (state, 3) >= 100.0f && ! isOn (state, "sceneCustomRelativeControls"))
        for (int n = 1; n <= 8; ++n)
            if (const auto target = customTarget (state, n);
                target >= 2 && target <= 58 && orvel::sceneTargetAffectsParameter (state, id, target))
                return true;

    if (sceneLayerWeight (state, 1) >= 100.0f && ! isOn (state, "sceneRelativeTone"))
    {
        if (id == "wavetablePosition" || id == "osc2WavetablePosition" || id == "osc3WavetablePosition"
            || id == "osc4WavetablePosition" || id == "filterDriveDb" || id == "vectorSculptAmount")
            return true;
        // The cutoff is locked by this layer only while its scene switch is on; in manual mode it
        // stays free.
        if (id == "filterCutoffHz" && isOn (state, "filter1SceneCutoffEnabled"))
            return true;
    }

    if (sceneLayerWeight (state, 2) >= 100.0f && ! isOn (state, "sceneRelativeFx"))
    {
        if (id == "fxDistDriveDb" || id == "fxDelayMix" || id == "fxReverbMix" || id == "fxChorusMix")
            return true;
        if (id.startsWith ("fxSlot"))
        {
            // Splits the id into slot and control: "fxSlot12Mix" leaves "12Mix", giving slot 12
            // and suffix "Mix". A slot outside 1 to 16 is ignored.
            const auto rest = id.substring (6);
            const auto digits = rest.initialSectionContainingOnly ("0123456789");
            const auto slot = digits.getIntValue();
            if (digits.isNotEmpty() && digits.length() <= 2 && slot >= 1 && slot <= 16)
            {
                const auto suffix = rest.substring (digits.length());
                const auto type = slotTypeForLock (state, slot);
                // The same suffix locks only for certain slot types, so the answer for an id can
                // change when the slot's type changes.
                if (suffix == "DistDriveDb" && type == 1)
                    return true;
                if (suffix == "Mix" && (type == 2 || type == 4 || type == 5 || type == 14 || type == 15 || type == 23))
                    return true;
            }
        }
    }
    return false;
}

bool sceneTargetsFilterCutoff (const juce::AudioProcessorValueTreeState& state, int filterIndex)
{
    // Layer 1 reaches filter 0 alone; filter 1 can be driven only through a custom target.
    if (filterIndex == 0 && sceneLayerWeight (state, 1) > 0.0f)
        return true;
    if (sceneLayerWeight (state, 3) > 0.0f)
        return anyCustomTarget (state, cutoffTarget (filterIndex));
    return false;
}

bool isSceneCutoffActive (const juce::AudioProcessorValueTreeState& state, int filterIndex)
{
    return sceneTargetsFilterCutoff (state, filterIndex)
           && isOn (state, filterIndex == 0 ? "filter1SceneCutoffEnabled" : "filter2SceneCutoffEnabled");
}

bool isSceneCutoffLocked (const juce::AudioProcessorValueTreeState& state, int filterIndex)
{
    if (! isSceneCutoffActive (state, filterIndex))
        return false;
    if (filterIndex == 0 && sceneLayerWeight (state, 1) >= 100.0f && ! isOn (state, "sceneRelativeTone"))
        return true;
    // The custom layer must also have a lane aimed at this cutoff, since filter 0 may be active
    // through layer 1 alone.
    return sceneLayerWeight (state, 3) >= 100.0f && ! isOn (state, "sceneCustomRelativeControls")
           && anyCustomTarget (state, cutoffTarget (filterIndex));
}

float currentSceneCutoff (const juce::AudioProcessorValueTreeState& state, int filterIndex, float motionX,
                          float motionY)
{
    // Settings records are large: keep them off the stack.
    auto settings = std::make_unique<orvel::EngineSettings>();
    auto& s = *settings;
    // Must come first: the capture provides the starting record, and the lines below then replace
    // the fields relevant here with the parameters' present values.
    orvel::captureSceneSettingsFromProcessor (s, state);

    // Limited because the bank is used as an array index and as part of parameter ids.
    const auto bank = juce::jlimit (0, 3, activeBank (state));
    const auto b = juce::String (bank);
    s.filter1.cutoffHz = raw (state, "filterCutoffHz");
    s.filter2.cutoffHz = raw (state, "filter2CutoffHz");
    s.filter1SceneCutoffEnabled = isOn (state, "filter1SceneCutoffEnabled");
    s.filter2SceneCutoffEnabled = isOn (state, "filter2SceneCutoffEnabled");
    s.scene.sceneBank = bank;
    s.vectorAmount = raw (state, "vectorAmount") / 100.0f;
    s.scene.sceneAmount = s.vectorAmount;
    s.scene.sceneCustomRelativeControls = isOn (state, "sceneCustomRelativeControls");
    const bool ownXY = isOn (state, "sceneOwnXY");
    // With separate positions enabled, bank 2 reads "scenePosition2X"; otherwise all banks share
    // "vectorX". Percentages become fractions, so 50 gives 0.5.
    s.vectorX = raw (state, ownXY ? "scenePosition" + b + "X" : juce::String ("vectorX")) / 100.0f;
    s.vectorY = raw (state, ownXY ? "scenePosition" + b + "Y" : juce::String ("vectorY")) / 100.0f;
    s.vectorMotion.enabled = isOn (state, "vectorMotionEnabled");
    for (int c = 0; c < 4; ++c)
    {
        auto& anchor = s.scene.sceneAnchors[(size_t) bank][(size_t) c];
        anchor.x = raw (state, "sceneAnchor" + b + juce::String (c) + "X") / 100.0f;
        anchor.y = raw (state, "sceneAnchor" + b + juce::String (c) + "Y") / 100.0f;
    }
    // Copied after the loop, once the bank's four anchors hold their current values.
    s.scene.activeSceneAnchors = s.scene.sceneAnchors[(size_t) bank];
    const char* corners = "ABCD";
    // Ids count from 1 and the array from 0, so "sceneToneA2" fills element 1 of corner 0.
    for (size_t c = 0; c < 4; ++c)
        s.scene.sceneTone[c][1] = raw (state, juce::String ("sceneTone") + corners[c] + "2");
    for (int n = 1; n <= 8; ++n)
    {
        auto& lane = s.scene.sceneCustomLanes[(size_t) n - 1];
        const auto prefix = "sceneCustom" + juce::String (n);
        lane.target = whole (raw (state, prefix + "Target"));
        lane.curve = whole (raw (state, prefix + "Curve"));
        for (size_t c = 0; c < 4; ++c)
            lane.corners[c] = raw (state, prefix + corners[c]) / 100.0f;
    }

    // The morph writes to a copy, so its source settings stay unchanged while it reads them.
    auto morphed = std::make_unique<orvel::EngineSettings> (s);
    orvel::evaluateSceneMorph (*morphed, s, motionX, motionY);
    return filterIndex == 0 ? morphed->filter1.cutoffHz : morphed->filter2.cutoffHz;
}

// Blends four values across four corners by the weights for the point x, y. The input is stored
// corner by corner, so value i of corner c is at 4 * c + i.
void blendSceneCorners (std::array<float, 4>& out, const std::array<float, 16>& values, float x, float y,
                        bool logCutoff, const std::array<float, 8>& anchors)
{
    const auto w = orvel::computeVectorWeights (x, y, anchors);
    for (size_t i = 0; i < 4; ++i)
    {
        float sum = 0.0f;
        for (size_t c = 0; c < 4; ++c)
            sum += w[c] * values[4 * c + i];
        out[i] = sum;
    }
    // Replaces the linear result for value 1 with a blend in octaves. Equal weights on 100 Hz and
    // 400 Hz give 200 Hz, where the linear sum gives 250. The lower limit of 20 keeps the
    // logarithm away from zero and negative input.
    if (logCutoff)
    {
        float octaves = 0.0f;
        for (size_t c = 0; c < 4; ++c)
            octaves += w[c] * std::log2 (juce::jlimit (20.0f, 20000.0f, values[4 * c + 1]));
        out[1] = std::exp2 (octaves);
    }
}
} // namespace orvel::ui
