#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Controlled Random and Controlled Mutate: a seeded, reproducible change of the
// current sound. The computation here is pure; the preset manager builds the
// candidates from its catalogue and applies the changes as one undo step.
namespace orvel
{
// One parameter that may take part, in catalogue order.
struct VariationCandidate
{
    uint64_t catalogueIndex = 0;
    std::string parameterId; // UTF-8
    std::string group;       // the catalogue's group label
    float value = 0.0f;      // current normalised value
    bool discrete = false;
    int32_t steps = 0;
};

// The sections that the lock switches keep untouched, in switch order.
enum VariationSection : int
{
    variationSectionOscillators = 0,
    variationSectionFilters = 1,
    variationSectionModulation = 2,
    variationSectionEffects = 3,
    variationSectionPerformance = 4,
    variationSectionVoice = 5,
    variationSectionNever = 6,
};

struct VariationOptions
{
    uint32_t seed = 0;    // 0 stands for 0x9E3779B9
    float amount = 0.0f;  // 0..1; outside clamped, not finite counts as 0
    bool randomize = true; // false: Mutate
    std::array<bool, 6> sectionLocks {};
};

struct VariationChange
{
    uint64_t catalogueIndex = 0;
    float value = 0.0f; // new normalised value
};

// The changes for the candidates, at most one each, in candidate order. Reads
// only its arguments; the same arguments always give the same list.
std::vector<VariationChange> makeControlledVariation (const std::vector<VariationCandidate>& candidates,
                                                      const VariationOptions& options);

// True when the parameter may be varied at all (whatever the locks): switches,
// modes, routing selectors and stored codes, MIDI controller numbers, master
// level, quality and tempo never are.
bool isVariationCandidate (const VariationCandidate& candidate);

// The section 0..6 of a parameter by its catalogue group, then by its id.
int variationLockGroup (const std::string& group, const std::string& parameterId);
} // namespace orvel
