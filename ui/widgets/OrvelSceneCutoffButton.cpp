/*
 * Switches one filter's cutoff between scene and manual control by writing two processor
 * parameters. bind supplies the processor and filter, and until it has run refresh and toggle
 * return at once. refresh derives visibility, toggle state and wording from the parameters, while
 * toggle reads the scene's cutoff first, writes the change as one gesture and undo step, then
 * calls refresh and onModeChanged.
 */
#include "ui/widgets/OrvelSceneCutoffButton.h"
#include "processor/OrvelParameterState.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/SceneQueries.h"

#include <cmath>

OrvelSceneCutoffButton::OrvelSceneCutoffButton()
{
    orvel::ui::setButtonRole (*this, 1);
}

OrvelSceneCutoffButton::~OrvelSceneCutoffButton() = default;

void OrvelSceneCutoffButton::bind (OrvelAudioProcessor& owner, int filter)
{
    // Kept as a plain pointer without ownership, so the processor must outlive the button's use of
    // it.
    processor = &owner;
    filterIndex = filter;
    onClick = [this] { toggle(); };
    refresh();
}

void OrvelSceneCutoffButton::refresh()
{
    if (processor == nullptr)
        return;

    auto& state = processor->parameterState;
    const bool active = orvel::ui::isSceneCutoffActive (state, filterIndex);
    setVisible (orvel::ui::sceneTargetsFilterCutoff (state, filterIndex));
    setToggleState (active, juce::dontSendNotification);
    setButtonText (active ? "SCENE" : "MANUAL");
    setTooltip (active ? "Cutoff follows the scene. Click for manual control."
                       : "Cutoff is manual. Click to follow the scene.");
}

void OrvelSceneCutoffButton::toggle()
{
    if (processor == nullptr)
        return;

    auto& state = processor->parameterState;
    const bool active = orvel::ui::isSceneCutoffActive (state, filterIndex);
    const juce::String switchId = filterIndex == 0 ? "filter1SceneCutoffEnabled" : "filter2SceneCutoffEnabled";
    const juce::String cutoffId = filterIndex == 0 ? "filterCutoffHz" : "filter2CutoffHz";
    auto* switchParameter = state.getParameter (switchId);
    auto* cutoffParameter = state.getParameter (cutoffId);
    // Both parameters are checked before anything is written, so a missing id leaves the mode as
    // it was.
    if (switchParameter == nullptr || cutoffParameter == nullptr)
        return;

    float cutoff = 0.0f;
    if (active)
    {
        // The offsets stay 0 unless vector motion is on, so a stored offset does not shift the
        // result while motion is off.
        float mx = 0.0f, my = 0.0f;
        if (const auto* motion = state.getRawParameterValue ("vectorMotionEnabled"); motion != nullptr && motion->load() >= 0.5f)
        {
            mx = processor->vectorMotionOffset[0].load();
            my = processor->vectorMotionOffset[1].load();
        }
        cutoff = orvel::ui::currentSceneCutoff (state, filterIndex, mx, my);

        // The cutoff the effective value engine last saw applied wins.
        for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        {
            // The nearest ancestor whose frame holds this cutoff id ends the search, even if its
            // value is unusable; the computed cutoff then stands.
            const auto& frame = ancestor->getProperties()[orvel::ui::properties::appliedSceneFrame];
            if (auto* object = frame.getDynamicObject(); object != nullptr && object->hasProperty (cutoffId))
            {
                const auto applied = (double) object->getProperty (cutoffId);
                if (std::isfinite (applied) && applied > 0.0)
                    cutoff = (float) applied;
                break;
            }
        }
    }

    auto* undo = state.undoManager;
    // Edits still pending go in before the new transaction begins, so that undoing the switch does
    // not also undo them.
    orvel::flushParameterEdits (state); // flushes the parameter values into the tree
    if (undo != nullptr)
        undo->beginNewTransaction ("Edit filter response");

    switchParameter->beginChangeGesture();
    if (active)
    {
        cutoffParameter->beginChangeGesture();
        // A cutoff that is not finite becomes 20000 Hz, and others are held to 20..20000 Hz before
        // conversion to the host's 0..1 range.
        const auto hz = std::isfinite (cutoff) ? juce::jlimit (20.0f, 20000.0f, cutoff) : 20000.0f;
        cutoffParameter->setValueNotifyingHost (cutoffParameter->convertTo0to1 (hz));
        // The switch goes off only after the manual cutoff is written; the other order would
        // briefly expose the old manual value.
        switchParameter->setValueNotifyingHost (0.0f);
    }
    else
    {
        switchParameter->setValueNotifyingHost (1.0f);
    }

    // This flush must come before the empty transaction below, so that both parameter changes
    // belong to the named undo step.
    orvel::flushParameterEdits (state); // flushes the parameter values into the tree
    if (active)
        cutoffParameter->endChangeGesture();
    switchParameter->endChangeGesture();

    if (undo != nullptr)
        undo->beginNewTransaction();

    refresh();
    if (onModeChanged)
        onModeChanged();
}
