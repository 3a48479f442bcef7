#pragma once

#include "engine/EngineSettings.h"
#include "engine/EngineSettingsFill.h"
#include "engine/ModulationValues.h"

#include <array>
#include <cstdint>

class OrvelAudioProcessor;

namespace juce
{
class AudioProcessorValueTreeState;
class String;
} // namespace juce

namespace orvel
{
// What the editor needs to show the value the engine really plays on a bound
// control: settings records rebuilt from the parameters (to be morphed with the
// scene routines), the macro-driven part of the global modulation, and the
// value of each scene target read back from a record.
//
// The capture routines run on the message thread. They read each parameter by
// id through its atomic raw value (an id the layout lacks reads as 0), so a
// snapshot is not atomic across parameters. They allocate (id strings) and
// must never run on the audio thread; readDestinationBaseValue may.

// The scene geometry: layered and relative switches, each bank's depth (the
// active bank's from vectorAmount), position and corner anchors. Touches no
// other field; the active bank itself is not stored.
void captureSceneSettingsFromProcessor (EngineSettings& settings, const juce::AudioProcessorValueTreeState& state);
void captureSceneSettings (EngineSettings& settings, const OrvelAudioProcessor& processor);

// The scene geometry plus every sound field a scene lane can drive, converted
// as the settings fill does (percent to 0..1, dB to linear gain, ms to
// seconds). The vector position and amount, sculpt mode, Doduv ERE, active
// bank, scene amount, active anchors, TONE, FX and custom lanes, slot types
// and drives are left for the caller.
void captureMorphSnapshot (EngineSettings& settings, const juce::AudioProcessorValueTreeState& state);
void captureMorphSnapshot (EngineSettings& settings, const OrvelAudioProcessor& processor);

// The global modulation that macros 1-8 produce through the 64 routes. Only
// routes whose source is a macro and whose via is none or a macro take part;
// every other source counts as 0. Writes `values` and returns it.
ModulationValues& captureModulationSnapshot (const juce::AudioProcessorValueTreeState& state,
                                             const std::array<ModRouteMacroRange, modRouteCount>& macroRanges,
                                             ModulationValues& values);
ModulationValues& captureModulationSnapshot (const OrvelAudioProcessor& processor, ModulationValues& values);

// The value of scene target row 0..58 in `settings`, in the row's unit: gains
// in dB (floored at -100 dB), attack and release in ms, percentages 0..1, pans
// -1..1, cutoffs in Hz. Rows 0, 1 and numbers outside 0..58 read 0. The
// result is always finite: a field that is not a number reads 0 (a gain the
// -100 dB floor), an infinite one the largest float of its sign. Pure; safe on
// the audio thread.
float readDestinationBaseValue (const EngineSettings& settings, int32_t target) noexcept;

// Whether custom scene target `target` drives the parameter `parameterId`. The
// cutoff rows count only while their filter's scene cutoff switch is on.
bool sceneTargetAffectsParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                  int32_t target);
} // namespace orvel
