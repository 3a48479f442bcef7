/*
 * Serves preset rows to a list box: it draws them and passes selection and double clicks on to
 * optional callbacks. Row numbers coming from the list are checked through getRow before painting,
 * so a number without a row draws nothing. detailText builds the second line of a row from its
 * source, category, bank and marks.
 */
#include "ui/widgets/OrvelPresetBrowserListModel.h"

#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

// Returns a copy, so the result stays valid when rows changes later. A negative number, such as
// the -1 for no selection, gives an empty result.
std::optional<OrvelPresetBrowserListModel::Row> OrvelPresetBrowserListModel::getRow (int rowNumber) const
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return std::nullopt;
    return rows[(size_t) rowNumber];
}

// Searches from the top, so the first row wins if an ID occurs twice. Returns -1 when there is no
// match.
int OrvelPresetBrowserListModel::findRow (const juce::String& presetId) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == presetId)
            return (int) i;
    return -1;
}

void OrvelPresetBrowserListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (onRowDoubleClicked)
        onRowDoubleClicked (row);
}

// JUCE reports -1 when nothing is selected. It is passed on unchanged, so the handler has to
// expect it.
void OrvelPresetBrowserListModel::selectedRowsChanged (int lastRowSelected)
{
    if (onRowSelected)
        onRowSelected (lastRowSelected);
}

juce::String OrvelPresetBrowserListModel::detailText (const Row& row)
{
    // The category and bank are the preset's own texts: only the source and the marks translate.
    juce::StringArray pieces { orvel::ui::translate (row.source), row.category };
    // A bank that merely repeats the source is left out, ignoring case. Source "User", category
    // "Bass", bank "user" and the recent mark give "User  /  Bass  /  RECENT" before translation.
    if (row.bank.isNotEmpty() && ! row.bank.equalsIgnoreCase (row.source))
        pieces.add (row.bank);
    for (const auto& [on, mark] : { std::pair { row.legacy, "LEGACY v1" }, { row.recent, "RECENT" }, { row.loaded, "LOADED" } })
        if (on)
            pieces.add (orvel::ui::translate (mark));
    return pieces.joinIntoString ("  /  ");
}

void OrvelPresetBrowserListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                                                    bool rowIsSelected)
{
    // A list box may ask for rows past the end of the data to fill its height; those stay blank.
    const auto row = getRow (rowNumber);
    if (! row)
        return;
    const auto w = (float) width, h = (float) height;

    // Drawn first so that the star and texts lie on top. The widths and heights are held at 0 or
    // more for very small rows.
    if (rowIsSelected)
    {
        g.setColour (accentColour.withAlpha (0.12f));
        g.fillRoundedRectangle (4.5f, 3.5f, juce::jmax (w - 9.0f, 0.0f), juce::jmax (h - 7.0f, 0.0f), 4.0f);
        g.setColour (accentColour.withAlpha (0.78f));
        g.fillRoundedRectangle (4.5f, 7.5f, 2.0f, juce::jmax (h - 15.0f, 0.0f), 1.0f);
    }

    juce::Path star;
    // Ten points 36 degrees apart alternate between radius 6 and 2.8, which makes five tips.
    // Subtracting a quarter turn puts the first tip at the top, at (23, h / 2 - 6).
    for (int i = 0; i < 10; ++i)
    {
        const auto angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const auto radius = i % 2 == 0 ? 6.0f : 2.8f;
        const juce::Point<float> point (23.0f + radius * std::cos (angle), h / 2.0f + radius * std::sin (angle));
        if (i == 0)
            star.startNewSubPath (point);
        else
            star.lineTo (point);
    }
    star.closeSubPath();
    if (row->favourite)
    {
        g.setColour (accentColour);
        g.fillPath (star);
    }
    else
    {
        g.setColour (detailColour.withAlpha (0.3f));
        g.strokePath (star, juce::PathStrokeType (1.0f));
    }

    // The name is the user's own text: drawn as it is, squeezed onto one line.
    g.setColour (nameColour);
    g.setFont (orvel::ui::makeFont (12.0f, juce::Font::bold));
    orvel::ui::drawScaledText (g, row->name, nameArea (width),
                               orvel::ui::justificationForText (row->name, juce::Justification::centredLeft), 1, 0.72f);

    g.setColour (detailColour);
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    const auto shown = detailText (*row);
    // Leaves 40 units on the left for the star and 12 on the right: a width of 300 gives 248.
    // Below a width of 132 the area stays at 80. The side is chosen from the finished text, since
    // translation can change its direction.
    orvel::ui::drawScaledText (g, shown, { 40, 25, juce::jmax (width - 52, 80), 16 },
                               orvel::ui::justificationForText (shown, juce::Justification::centredLeft), 1, 0.72f);

    g.setColour (detailColour.withAlpha (0.12f));
    // The separator takes the row's last pixel line, so it does not overlap the next row.
    g.drawHorizontalLine (height - 1, 10.0f, w - 10.0f);
}
