#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace orvel::ui
{
// Component properties of bound controls and of the editor component.
// Message thread only: they are written by the attachments, the effective
// value engine and the pages, and read by the look-and-feel and the views.
namespace properties
{
// Controls bound to a parameter.
inline const juce::Identifier parameterId { "orvelParameterId" };           // String
inline const juce::Identifier accentRole { "accentRole" };                  // int 0..7
inline const juce::Identifier effectiveValue { "orvelEffectiveValue" };     // double, parameter units
inline const juce::Identifier effectivePosition { "orvelEffectivePosition" }; // double 0..1
inline const juce::Identifier modLivePosition { "orvelModLivePosition" };   // double 0..1
inline const juce::Identifier effectiveChoiceText { "orvelEffectiveChoiceText" }; // String
inline const juce::Identifier sceneLocked { "orvelSceneLocked" };           // bool
inline const juce::Identifier modRangeMin { "orvelModRangeMin" };           // double 0..1
inline const juce::Identifier modRangeMax { "orvelModRangeMax" };           // double 0..1
inline const juce::Identifier modRouteCount { "orvelModRouteCount" };       // int
inline const juce::Identifier allowReadOnlyModTarget { "allowReadOnlyModTarget" }; // bool
inline const juce::Identifier fxEditorTint { "fxEditorTint" };              // bool

// Frames on the editor component: objects from parameter id to value.
inline const juce::Identifier staticFrame { "orvelStaticFrame" };
inline const juce::Identifier appliedSceneFrame { "orvelAppliedSceneFrame" };
inline const juce::Identifier effectiveFrame { "orvelEffectiveFrame" };

// Boolean button roles read by the look-and-feel.
inline const juce::Identifier transparent { "transparent" };
inline const juce::Identifier quiet { "quiet" };
inline const juce::Identifier power { "power" };
inline const juce::Identifier fxRow { "fxRow" };
inline const juce::Identifier sourceRow { "sourceRow" };
inline const juce::Identifier primaryAction { "primaryAction" };
inline const juce::Identifier destructiveAction { "destructiveAction" };
inline const juce::Identifier chromeControl { "chromeControl" };
} // namespace properties

// One control bound to a parameter. `attachment` only identifies the entry:
// the attachment that registered it, or another owner key (the editor for
// controls it registers itself).
struct BoundControl
{
    const void* attachment = nullptr;
    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    juce::WeakReference<juce::Component> component;
};

// The process-wide registry of bound controls, in registration order. It
// holds the controls of every editor of every instance in the process; an
// entry whose component has died stays until its owner unregisters it.
// Message thread only, not locked.
std::vector<BoundControl>& boundControls();

// Appends an entry (the attachments call it at the end of their constructor).
void registerBoundControl (const void* owner, juce::AudioProcessorValueTreeState& state, juce::Component& component);

// Removes every entry of that owner, first removing the live-value properties
// (orvelParameterId, orvelEffectiveValue, orvelEffectivePosition,
// orvelModLivePosition, orvelEffectiveChoiceText, orvelSceneLocked) from each
// removed entry's component that still exists. Unknown owners are ignored.
void unregisterBoundControl (const void* owner);

// Accent role 0..7 of a parameter id, or -1 when the id has no role.
int accentRoleForParameter (const juce::String& parameterId);

// The slider's value while a mouse button is down on it, else its
// orvelEffectiveValue property (the slider's value when absent).
double getEffectiveValue (const juce::Slider& slider);

// Walks from the component up through its parents; the first whose frame
// (orvelStaticFrame when staticFrame is set, else orvelEffectiveFrame) holds
// the id gives its value; the fallback when none does.
double findFrameValue (const juce::Component& component, const juce::String& parameterId,
                       double fallback, bool staticFrame);

// Number text with as many decimals as the interval needs (3 for an interval
// of 0 or less, at most 6), without trailing zeros and never "-0".
juce::String formatValueForInterval (double value, double interval);

// Number and unit. With smart units: kHz above 1000 Hz, s above 1000 ms, and
// at least one decimal's resolution for %, dB, ct, Hz (100 and more), ms and x.
juce::String formatValueWithUnit (double value, double interval, const juce::String& unit, bool smartUnits);

// Item id of the FX type menu -> (effect type code, mode index); (0, -1) when
// the id chooses nothing valid.
std::pair<int, int> decodeFxMenuChoice (int menuItemId);

// An FX modulation target 1..496 decoded into its slot group, slot (0..15)
// and parameter; all -1 outside 1..496.
struct FxControlIndex
{
    int group = -1;
    int slot = -1;
    int parameter = -1;
};

FxControlIndex decodeControlIndex (int fxTarget);
} // namespace orvel::ui
