/*
 * Decides which preset rows a browser query shows and in what order. Both public query functions
 * split the search text into folded words and hand each row to matches(), which runs the cheap
 * tests on flags, percentages and exact filters first and builds the joined search text only for
 * rows that pass them. No state is kept between calls, so the returned positions are valid only
 * for the list that was passed in.
 */
#include "content/PresetSearch.h"

#include <algorithm>

namespace orvel
{
namespace
{
// Only A-Z fold: every byte of a non-ASCII character compares as it is, so a
// search never depends on the locale.
char foldAscii (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
}

std::string foldedCopy (const std::string& text)
{
    std::string folded (text);
    for (auto& c : folded)
        c = foldAscii (c);
    return folded;
}

bool equalsIgnoringAsciiCase (const std::string& a, const std::string& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii (a[i]) != foldAscii (b[i]))
            return false;
    return true;
}

bool isSearchSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Empty, or the text of an "All ..." item of any of the four boxes.
bool isInactiveFilter (const std::string& filter)
{
    if (filter.empty())
        return true;
    for (const char* word : { "all", "all types", "all banks", "all characters", "all genres" })
        if (equalsIgnoringAsciiCase (filter, word))
            return true;
    return false;
}

bool passesFilter (const std::string& filter, const std::string& value)
{
    return isInactiveFilter (filter) || equalsIgnoringAsciiCase (filter, value);
}

// Three-way switch: 1 wants the flag set, 2 wants it clear, and any other number lets the row
// through.
bool passesChoice (int32_t choice, bool flag) noexcept
{
    return choice == 1 ? flag : (choice == 2 ? ! flag : true);
}

// The query's words, lower-cased, prepared once per filter run.
struct SearchWords
{
    std::vector<std::string> words;

    explicit SearchWords (const std::string& text)
    {
        const auto folded = foldedCopy (text);
        size_t i = 0;
        while (i < folded.size())
        {
            while (i < folded.size() && isSearchSpace (folded[i]))
                ++i;
            // Leading, trailing and repeated white space yields no empty word: "  Warm  PAD "
            // becomes "warm" and "pad".
            const auto start = i;
            while (i < folded.size() && ! isSearchSpace (folded[i]))
                ++i;
            if (i > start)
                words.push_back (folded.substr (start, i - start));
        }
    }
};

// Fields are joined by a space, which no search word can contain, so a word never matches across
// the border of two fields.
std::string haystackOf (const PresetBrowserEntry& entry)
{
    std::string haystack;
    for (const auto* field : { &entry.name, &entry.type, &entry.bank, &entry.author, &entry.description,
                               &entry.character, &entry.genre, &entry.tags })
    {
        if (field->empty())
            continue;
        if (! haystack.empty())
            haystack += ' ';
        haystack += *field;
    }
    for (auto& c : haystack)
        c = foldAscii (c);
    return haystack;
}

bool matches (const PresetBrowserEntry& entry, const PresetBrowserQuery& query, const SearchWords& search)
{
    if (! passesChoice (query.source, entry.factory))
        return false;
    if (query.favouritesOnly && ! entry.favourite)
        return false;
    if (query.recentsOnly && entry.recentPosition < 0)
        return false;
    if (! matchesPercentBucket (entry.brightness, query.brightness) || ! matchesPercentBucket (entry.motion, query.motion)
        || ! matchesPercentBucket (entry.cpu, query.cpu))
        return false;
    if (! passesChoice (query.mpe, entry.mpe))
        return false;
    if (! passesFilter (query.type, entry.type) || ! passesFilter (query.bank, entry.bank)
        || ! passesFilter (query.character, entry.character) || ! passesFilter (query.genre, entry.genre))
        return false;

    // A query without words accepts the row here, before any text is joined.
    if (search.words.empty())
        return true;

    const auto haystack = haystackOf (entry);
    // Each word must occur somewhere, as a substring and in any order or field: "pad war" finds a
    // row named "Warm Pad".
    for (const auto& word : search.words)
        if (haystack.find (word) == std::string::npos)
            return false;
    return true;
}
} // namespace

bool matchesPercentBucket (int32_t value, int32_t bucket) noexcept
{
    // Clamping first puts out-of-range values in the end buckets: -5 counts as low and 250 as
    // high.
    const auto clamped = std::clamp (value, 0, 100);
    if (bucket <= 0)
        return true;
    if (bucket == 1)
        return clamped <= 33;
    if (bucket == 2)
        return clamped >= 34 && clamped <= 66;
    return clamped >= 67;
}

bool matchesPresetBrowserQuery (const PresetBrowserEntry& entry, const PresetBrowserQuery& query)
{
    return matches (entry, query, SearchWords (query.text));
}

std::vector<size_t> filterPresetBrowserEntries (const std::vector<PresetBrowserEntry>& entries, const PresetBrowserQuery& query)
{
    std::vector<size_t> positions;
    positions.reserve (entries.size());

    // Split once here, so the text is not folded again for each row.
    const SearchWords search (query.text);
    for (size_t i = 0; i < entries.size(); ++i)
        if (matches (entries[i], query, search))
            positions.push_back (i);

    // Rows without a recent position were already dropped by matches(), so the -1 of such a row
    // cannot sort ahead of the newest at 0. The stable sort keeps list order among equal
    // positions.
    if (query.recentsOnly)
        std::stable_sort (positions.begin(), positions.end(), [&entries] (size_t a, size_t b) {
            return entries[a].recentPosition < entries[b].recentPosition;
        });
    return positions;
}
} // namespace orvel
