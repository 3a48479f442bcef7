#include "content/OrvelPresetManager.h"

#include "platform/DataRoot.h"

OrvelPresetManager::OrvelPresetManager (juce::AudioProcessor& owner,
                                        juce::AudioProcessorValueTreeState& state,
                                        juce::UndoManager& undo,
                                        std::function<void()> stateLoaded)
    : onStateLoaded (std::move (stateLoaded)), processor (owner), parameterState (state), undoManager (undo)
{
    current = { "Init", "factory:init", {}, Source::factory };
    statusText = "Ready";
}

void OrvelPresetManager::restoreProjectIdentity()
{
    current = { "Project State", {}, "Project", Source::project };
    statusText = "Project state loaded.";

    const auto identity = parameterState.state.getChildWithName ("PresetIdentity");
    if (identity.isValid() && (int) identity.getProperty ("schema", 0) == 1)
    {
        const auto name = identity.getProperty ("name").toString().trim().substring (0, 128);
        if (name.isNotEmpty())
        {
            current.name = name;
            current.category = identity.getProperty ("category", "Project").toString().substring (0, 128);
            current.id = identity.getProperty ("id").toString().substring (0, 256);
            current.source = (Source) juce::jlimit (0, 2, (int) identity.getProperty ("source", 2));
            statusText = "Project state loaded: " + name;
        }
    }

    if (onStateLoaded)
        onStateLoaded();
}

juce::File OrvelPresetManager::getUserPresetFolder()
{
    return orvel::platform::getUserDataRoot().getChildFile ("Presets").getChildFile ("User");
}
