#pragma once

#include "EditorTestSupport.h"

#include "content/PresetLibrary.h"
#include "tests/support/MessagePump.h"

namespace orvel::test
{
// A new editor reads the preset library on a worker; this runs the message
// loop until the list is complete and shown (or the time is up).
inline bool waitForPresetLibrary (OrvelAudioProcessor& processor, int timeoutMs = 20000)
{
    return pumpMessagesUntil ([&] { return ! orvel::presets::isBackgroundScanRunning (*processor.presetManager); },
                              timeoutMs);
}

// A preset file below the preset root (the test data root), written as the
// program writes them: root attributes, optional metadata, one parameter.
inline void writePreset (const juce::String& relativePath, const juce::String& rootAttributes, const juce::String& metadata = {})
{
    const auto file = OrvelPresetManager::getPresetRootFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvelPreset " + rootAttributes + ">\n"
                          + (metadata.isEmpty() ? juce::String() : "<Metadata " + metadata + "/>\n")
                          + "<Parameters><Parameter id=\"masterGain\" value=\"0.5\"/></Parameters>\n</OrvelPreset>\n");
}

// No preset files, no favourites or history, no cached headers.
inline void clearLibrary()
{
    OrvelPresetManager::getPresetRootFolder().deleteRecursively();
    OrvelPresetManager::getBrowserStateFile().deleteFile();
    orvel::presets::clearHeaderCache();
}
} // namespace orvel::test
