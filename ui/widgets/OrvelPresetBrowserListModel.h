#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// The preset browser's list rows: star, name and a detail line (source,
// category, bank and the LEGACY v1 / RECENT / LOADED marks). The editor
// replaces the rows on each refresh and sets the two callbacks.
class OrvelPresetBrowserListModel : public juce::ListBoxModel
{
public:
    struct Row
    {
        int index = 0;
        juce::String id, name, category, bank, source;
        bool favourite = false, recent = false, legacy = false, loaded = false;
    };

    OrvelPresetBrowserListModel (juce::Colour name, juce::Colour detail, juce::Colour accent)
        : nameColour (name), detailColour (detail), accentColour (accent)
    {
    }

    int getNumRows() override { return (int) rows.size(); }
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    std::optional<Row> getRow (int rowNumber) const;
    int findRow (const juce::String& presetId) const;

    // The detail line of a row as painted: source, category, bank (when it is
    // not the source) and the marks; the source and the marks translated.
    static juce::String detailText (const Row& row);
    // The name's rectangle in a row of the given width.
    static juce::Rectangle<int> nameArea (int width) { return { 40, 5, juce::jmax (width - 255, 80), 20 }; }

    std::function<void (int)> onRowSelected;
    std::function<void (int)> onRowDoubleClicked;
    std::vector<Row> rows;
    juce::Colour nameColour, detailColour, accentColour;
};
