#pragma once

#include "engine/EngineParameterPointers.h"
#include "engine/EngineSettings.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{
// The live hardware XY values: for rows 0..4 (scene banks 0..2, the custom bank 3,
// the vector row 4) and slots 0..2 (X, Y, depth) one 64-bit word holding a sequence
// tag in the high half and the float in the low half, and the copy of each word
// last flushed into the parameters. A word that differs from its flushed copy is
// newer than the parameter.
struct LiveXYWords
{
    static constexpr int rows = 5;
    static constexpr int slots = 3;
    const std::atomic<uint64_t>* live = nullptr;    // rows × slots words, or null for none
    const std::atomic<uint64_t>* flushed = nullptr; // rows × slots words

    float valueOr (int row, int slot, float fallback) const noexcept;
};

// One modulation route's macro range, as the macro commands keep it.
struct ModRouteMacroRange
{
    bool enabled = false;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// What the settings fill needs beside the parameters: the processor's runtime
// copies and overrides, taken as they stand when the block starts.
struct EngineSettingsFillContext
{
    int32_t polyphony = 16;
    bool offlineRender = false;
    int32_t renderQualityOverride = -1;
    int32_t engineQualityOverride = -1;
    double blockTempoBpm = 120.0; // before the engine's own clamp
    std::array<float, macroCount> macroValues {};
    std::array<ModRouteMacroRange, modRouteCount> routeMacroRanges {};
    int32_t fxRoutingTopology = 0;
    std::array<int32_t, fxRackSlotCount> fxChainOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    std::array<int32_t, fxRackSlotCount> fxSlotBranches {};
    std::array<int32_t, fxRackSlotCount> fxHoldStates {}; // type × 2 + hold, 0 for none
    // Per slot, bit t set: an effect of type t still runs in the slot and reads
    // that type's settings. The slot's own type is filled in any case.
    std::array<uint32_t, fxRackSlotCount> fxTypesInUse {};
    // Odd while the message thread has a batch of parameter writes open; null for no batches.
    const std::atomic<uint64_t>* batchGeneration = nullptr;
    LiveXYWords liveXY;
};

// The oscillators' own FM blocks as last filled outside a parameter batch.
struct FmSnapshot
{
    std::array<bool, oscillatorCount> ownFm {};
    std::array<FmSettings, oscillatorCount> fm {};
};

// The vector and scene fields as last filled outside a parameter batch.
struct SceneSnapshot
{
    float vectorX = 0.5f;
    float vectorY = 0.5f;
    float vectorAmount = 0.0f;
    SceneSettings scene;
    bool filter1SceneCutoffEnabled = true;
    bool filter2SceneCutoffEnabled = true;
};

// Fills a fresh record from the parameters and the context, everything but the
// finish stage. Own FM and scene fields are all-or-nothing with respect to a
// parameter batch: a block that overlaps one uses the snapshots instead.
void fillEngineSettings (EngineSettings& settings, const EngineParameterPointers& parameters,
                         const EngineSettingsFillContext& context, FmSnapshot& fmSnapshot,
                         SceneSnapshot& sceneSnapshot) noexcept;

// The finish stage, filled after the effects hand-over of the audio callback.
void fillFinishSettings (FinishSettings& finish, const EngineParameterPointers& parameters) noexcept;

// Effect type code 0..29 from a slot's three type encodings; the newest one that is set wins.
int effectiveFxSlotType (float type, float typeV2, float typeCode) noexcept;

// A route's synth destination 0..84 and FX target 0..496 from their encodings.
int modRouteSynthTarget (float synthTargetV2, float synthTargetWide, float synthTargetCode, float destination) noexcept;
int modRouteFxTarget (float fxTargetWide, float fxTargetCode, float fxTarget) noexcept;
} // namespace orvel
