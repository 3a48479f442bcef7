#pragma once

#include "engine/WavetableBank.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The wavetable library: the built-in bank first, then installed and user
// wavetables. This first form lists the built-in bank only; WAV import, the
// description files and the bank cache arrive with the library proper.
class OrvelWavetableLibrary
{
public:
    struct Entry
    {
        juce::String id;
        juce::String displayName;
    };

    static constexpr const char* factoryCoreId = "factory:core";

    OrvelWavetableLibrary();

    // Rebuilds the entry list. Message thread.
    void rescan();

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const Entry* findEntry (const juce::String& id) const;

    // The bank of a wavetable id, or null with a readable reason in errorText.
    std::shared_ptr<const orvel::WavetableBank> loadBank (const juce::String& id, juce::String& errorText, bool updateDescription);

private:
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (OrvelWavetableLibrary)
};
