#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Every host parameter of the processor with a group label and a help text
// made from its id, in the order preset files list parameters, the sound reset
// walks them and snapshots and variations take them: by group, then by name
// (natural order ignoring case), ties in the processor's order. Built once by
// the preset manager; message thread.
class OrvelParameterCatalogue
{
public:
    struct Entry
    {
        juce::String id;
        juce::String name;
        juce::String group;
        juce::String label;
        juce::String helpText;
        float defaultValue = 0.0f;
        int steps = 0;
        bool discrete = false;
    };

    // Replaces the list with one entry per parameter that carries an id, sorted.
    void rebuild (juce::AudioProcessor& processor);

    const Entry* find (const juce::String& id) const;

    static juce::String groupForParameter (const juce::String& id);
    static juce::String helpTextForParameter (const juce::String& id, const juce::String& displayName);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    size_t size() const noexcept { return entries.size(); }
    const Entry& operator[] (size_t index) const { return entries[index]; }
    auto begin() const noexcept { return entries.begin(); }
    auto end() const noexcept { return entries.end(); }

private:
    std::vector<Entry> entries;
};
