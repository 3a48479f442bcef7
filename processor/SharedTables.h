#pragma once

#include <array>
#include <juce_core/juce_core.h>

// One target a custom scene lane can drive. A lane's target parameter holds the
// row index into sceneTargetInfos (row 0 is "Off").
struct SceneTargetInfo
{
    const char* label;       // choice text and editor label
    const char* parameterId; // empty for rows 0 and 1 (no single parameter)
    const char* unit;        // "%", "dB", "Hz", "ms", "st", "ct", "pan" or empty
    float minimum;
    float maximum;
    bool logarithmic;
};

inline constexpr int sceneTargetCount = 59;
extern const std::array<SceneTargetInfo, sceneTargetCount> sceneTargetInfos;

namespace orvel
{
struct ExtendedFxParameter
{
    const char* name = "";
    const char* unit = ""; // shown after the value, with its leading space
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float interval = 0.001f;
    // A switch or a choice: the names of its steps from the minimum up,
    // separated by "|" ("Off|On"); empty for a value with a unit.
    const char* stateTexts = "";
};

struct ExtendedFxDescriptor
{
    const char* idPrefix;    // used in parameter ids: "fxSlot" + slot + idPrefix + ...
    const char* displayName;
    const char* category;    // groups the effect menu
    const char* description;
    std::array<const char*, 12> modeNames; // the first modeCount are used, the rest are empty
    int modeCount;
    std::array<ExtendedFxParameter, 16> parameters; // the first parameterCount are used
    int parameterCount;
    bool timeBased;
};

inline constexpr int firstExtendedFxType = 14;
inline constexpr int lastExtendedFxType = 29;

// The extended effect types 14..29 in type-code order.
extern const std::array<ExtendedFxDescriptor, 16> extendedFxDescriptors;

// Descriptor of an extended effect type; codes outside 14..29 are clamped to it.
const ExtendedFxDescriptor& getExtendedFxDescriptor (int typeCode) noexcept;

// Tempo-division choice texts: index i is note value i / 3 of the list, plain,
// dotted ("D") or triplet ("T") for i % 3 = 0, 1, 2.
const juce::StringArray& tempoDivisionChoices();      // 33 entries, "1/64" .. "16/1 T"
const juce::StringArray& shortTempoDivisionChoices(); // the first 13, "1/64" .. "1/4"
const juce::StringArray& preDelayDivisionChoices();   // 10 entries, "1/128" .. "1/16"

// Lengths in beats (quarter notes) of the division lists' entries.
float tempoDivisionBeats (int index) noexcept;
float preDelayDivisionBeats (int index) noexcept;
} // namespace orvel
