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
    // The same list, built when it is first read: a new instance that never
    // needs it does not pay for several thousand names and help texts.
    void rebuildOnFirstUse (juce::AudioProcessor& processor) noexcept;

    const Entry* find (const juce::String& id) const;
    static juce::String groupForParameter (const juce::String& id);
    static juce::String helpTextForParameter (const juce::String& id, const juce::String& displayName);

    const std::vector<Entry>& getEntries() const { buildIfPending(); return entries; }
    size_t size() const { buildIfPending(); return entries.size(); }
    const Entry& operator[] (size_t index) const { buildIfPending(); return entries[index]; }
    auto begin() const { buildIfPending(); return entries.begin(); }
    auto end() const { buildIfPending(); return entries.end(); }

private:
    void buildIfPending() const;
    void build (juce::AudioProcessor& processor) const;

    mutable std::vector<Entry> entries;
    mutable juce::AudioProcessor* pendingProcessor = nullptr;
};
