#include "content/OrvelWavetableLibrary.h"

OrvelWavetableLibrary::OrvelWavetableLibrary()
{
    rescan();
}

void OrvelWavetableLibrary::rescan()
{
    entries.clear();
    entries.push_back ({ factoryCoreId, "Factory Core" });
}

const OrvelWavetableLibrary::Entry* OrvelWavetableLibrary::findEntry (const juce::String& id) const
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

std::shared_ptr<const orvel::WavetableBank> OrvelWavetableLibrary::loadBank (const juce::String& id, juce::String& errorText, bool)
{
    if (id == factoryCoreId)
        return orvel::WavetableBank::factoryCore();

    errorText = "Wavetable is not present in the library.";
    return nullptr;
}
