/*
 * Pins the palettes that makeThemePalette builds from a theme index. Two tables hold the expected
 * values: full slot arrays for indices 0 and 1, and rows of fourteen base colours for indices 2 to
 * 12. The tests build a palette from each row's index and compare it field by field, turning every
 * colour into a plain number first so that it can be held against the literals. Mixed outline
 * colours are pinned separately for a few themes, and the last tests cover indices outside the
 * table, the list of display names and the independence of copies. The tests share only these
 * constant tables, so they can run in any order.
 */
#include "ui/foundation/OrvelPalette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace
{
using orvel::ui::makeThemePalette;

// Packs the colour as 0xAARRGGBB, the form the tables use, so a failed comparison prints numbers:
// opaque red gives 0xffff0000.
std::uint32_t argb (juce::Colour c) { return c.getARGB(); }

// Every colour slot (0..19) of every theme, as the themes are published.
// The table themes' derived slots (outline, accentOutline, track,
// secondaryOutline) are the pinned results of their mixing rules.
struct ThemeColours
{
    int index;
    const char* key;
    const char* name;
    // The position is the number given to getColourSlot, so the order matters. Slot 10 is the
    // accent, for example, which makes Spectral's accent 0xff19e8ff.
    std::array<std::uint32_t, 20> slots;
    // The top byte is opacity: 0xa0000000 is black at 160/255, about 63 percent.
    std::uint32_t shadow;
    int knobStyle;
    std::array<std::uint32_t, 3> knob;
    float glow, shadowStrength;
    bool segmented;
    std::array<std::uint32_t, 4> meters;
};

const ThemeColours inlineThemes[] {
    { 0, "spectral", "Spectral",
      { 0xff040b13, 0xff07121d, 0xff0a141d, 0xff121e29, 0xff030a11, 0xff2e4e60, 0xff43d1ff, 0xffedf8fc, 0xffa8c0cc, 0xff647a88,
        0xff19e8ff, 0xffce60ff, 0xffffb647, 0xffff76a6, 0xff45acff, 0xff52da97, 0xffffdd5c, 0xff9770ff, 0xff1a4d63, 0xff143242 },
      0xa0000000, 0, { 0xff223746, 0xff080f16, 0xffedf8fc }, 1.0f, 0.92f, false, { 0xff268cd3, 0xff35c7ed, 0xffca78ed, 0xffff5268 } },
    { 1, "graphite", "Graphite",
      { 0xff131313, 0xff1a1a1a, 0xff202020, 0xff292929, 0xff181818, 0xff484848, 0xff777777, 0xffeeeeee, 0xffafafaf, 0xff757575,
        0xffe0e0e0, 0xffababab, 0xff838383, 0xffcacaca, 0xffbebebe, 0xff979797, 0xffd6d6d6, 0xffa4a4a4, 0xff4c4c4c, 0xff373737 },
      0x78000000, 0, { 0xff343434, 0xff101010, 0xffeeeeee }, 1.0f, 0.92f, false, { 0xff757575, 0xffb8b8b8, 0xffdddddd, 0xffffffff } },
};

TEST (OrvelPalette, InlineThemesCarryEveryPinnedValue)
{
    for (const auto& expected : inlineThemes)
    {
        // Adds the theme's key to each failure in this pass, since the expectations themselves do
        // not say which row they belong to.
        SCOPED_TRACE (expected.key);
        const auto p = makeThemePalette (expected.index);
        EXPECT_EQ (p.key, expected.key);
        EXPECT_EQ (p.displayName, expected.name);

        // The bound comes from the palette while the expected array has a fixed 20 entries, so a
        // new slot needs a new entry in every row or the index runs past the array.
        for (int slot = 0; slot < OrvelPalette::numColourSlots; ++slot)
            EXPECT_EQ (argb (p.getColourSlot (slot)), expected.slots[(size_t) slot]) << "slot " << slot;

        EXPECT_EQ (argb (p.shadow), expected.shadow);
        EXPECT_EQ (p.knobStyle, expected.knobStyle);
        EXPECT_EQ (argb (p.knobTop), expected.knob[0]);
        EXPECT_EQ (argb (p.knobBottom), expected.knob[1]);
        EXPECT_EQ (argb (p.knobEdge), expected.knob[2]);
        EXPECT_FLOAT_EQ (p.glowIntensity, expected.glow);
        EXPECT_FLOAT_EQ (p.shadowStrength, expected.shadowStrength);
        EXPECT_EQ (p.segmentedMeters, expected.segmented);
        EXPECT_EQ (argb (p.meterLow), expected.meters[0]);
        EXPECT_EQ (argb (p.meterMid), expected.meters[1]);
        EXPECT_EQ (argb (p.meterHigh), expected.meters[2]);
        EXPECT_EQ (argb (p.meterOver), expected.meters[3]);
    }
}

// The table themes: the base colours w0..w13 land in their fields.
struct TableTheme
{
    // Passed to makeThemePalette; it is not the row's position, since the first row here is theme
    // 2.
    int index;
    const char* key;
    const char* name;
    // Fourteen values fill fifteen fields, because w[1] is both surface and panel. The third
    // accent role is not in the row; it follows from whether the theme is light or dark.
    std::array<std::uint32_t, 14> w;
    int knobStyle;
    std::array<std::uint32_t, 3> knob;
    float glow;
    bool segmented;
    // Low, mid and high only; the colour for overs is set by the light or dark rule.
    std::array<std::uint32_t, 3> meters;
};

const TableTheme tableThemes[] {
    { 2, "synthwave", "Neon Violet", { 0xff10081d, 0xff1c1032, 0xff302044, 0xff0d0718, 0xfff9edff, 0xffcbb6dc, 0xff9682ac, 0xfff576de, 0xff9f95ff, 0xffffc57b, 0xff53daed, 0xff7ce1ba, 0xffffde8a, 0xffc496ff }, 1, { 0xff362151, 0xff10091f, 0xffffe9fb }, 1.35f, false, { 0xff8d5ae8, 0xfff576de, 0xffffd28a } },
    { 3, "classic", "Classic", { 0xffe6dfd0, 0xffeee9df, 0xfffaf5eb, 0xffddd6c8, 0xff272c32, 0xff4e5356, 0xff6e706e, 0xff255d85, 0xff805885, 0xff925d25, 0xff306ea3, 0xff38715c, 0xff86651c, 0xff6b558c }, 2, { 0xff434c56, 0xff141d27, 0xfffff3dd }, 0.12f, true, { 0xff255d85, 0xff28796d, 0xff9b6e13 } },
    { 4, "gold", "Gold", { 0xff120f0b, 0xff221b13, 0xff33291b, 0xff100c08, 0xfffff2d8, 0xffd3c2a0, 0xffa48f6b, 0xffe8c06c, 0xffd8a184, 0xffcde0b0, 0xffaacddd, 0xffb4d4a1, 0xffffd681, 0xffc3aedc }, 3, { 0xffb29359, 0xff332516, 0xfffff8da }, 0.35f, false, { 0xff947143, 0xffe8c06c, 0xffffedb4 } },
    { 5, "premium", "Pearl", { 0xffe9edf0, 0xfff3f5f7, 0xffffffff, 0xffdfe5e9, 0xff202b38, 0xff46576a, 0xff667585, 0xff086d7a, 0xff655397, 0xff856428, 0xff245c9a, 0xff22725b, 0xff80671d, 0xff655397 }, 4, { 0xff536575, 0xff1d2e3b, 0xffe4fdff }, 0.2f, false, { 0xff246ba1, 0xff08796f, 0xff8c681b } },
    { 6, "ultimate", "Ultimate", { 0xff050b10, 0xff0c1720, 0xff172633, 0xff04090e, 0xffe6f6ff, 0xffa9c2d1, 0xff7b96aa, 0xff8edcff, 0xffb4b9ff, 0xffa8e9d1, 0xff73baf4, 0xff8dd7b7, 0xffe8da9f, 0xffc5aaf5 }, 5, { 0xff263f51, 0xff0a111c, 0xffe2f8ff }, 0.3f, true, { 0xff3e90c3, 0xff8edcff, 0xffb8b6ff } },
    { 7, "red", "Red", { 0xff16080e, 0xff251219, 0xff3a202a, 0xff10070c, 0xffffedf1, 0xffd9b5bf, 0xffa7808e, 0xffff7c89, 0xffd2a1f5, 0xffffcb8b, 0xff9dbeec, 0xffa1d9b7, 0xffffd68a, 0xffcb9ee8 }, 6, { 0xff522a35, 0xff1d0b14, 0xfffff1ee }, 0.6f, true, { 0xffab436a, 0xffff929c, 0xffffd58d } },
    { 8, "green", "Green", { 0xff06110e, 0xff10221b, 0xff1b3428, 0xff040c08, 0xffe6ffef, 0xffb0d6c0, 0xff7da890, 0xff80ef9c, 0xff75d8d0, 0xffe3d780, 0xff8bbfeb, 0xff87e6b0, 0xffe6eb8c, 0xffc4b0ec }, 7, { 0xff224431, 0xff07190e, 0xffc8ffd5 }, 0.5f, true, { 0xff369269, 0xff80ef9c, 0xffe6eb8c } },
    { 9, "yellow", "Yellow", { 0xff141309, 0xff252315, 0xff393521, 0xff0e0d06, 0xfffffbdc, 0xffd9d1a1, 0xffa59c67, 0xffffe471, 0xffbad796, 0xffe9b297, 0xffa2c9e7, 0xffb0dfa4, 0xffffe993, 0xffd0b7ef }, 4, { 0xff4b4530, 0xff19160c, 0xfffff3b0 }, 0.18f, true, { 0xff8c803b, 0xffffe471, 0xffffb967 } },
    { 10, "orange", "Orange", { 0xff1c100b, 0xff2d1e14, 0xff443124, 0xff140b07, 0xfffff0e1, 0xffd8bda6, 0xffaa886d, 0xffffb477, 0xffffd899, 0xffd2b0a2, 0xffa0c6cf, 0xffb9d3a2, 0xffffdf91, 0xffc6b4e5 }, 8, { 0xff794a30, 0xff241209, 0xffffe7c1 }, 0.28f, true, { 0xffab642f, 0xffffb477, 0xffffe19d } },
    { 11, "pink", "Pink", { 0xff190e19, 0xff2a192a, 0xff3e2a3f, 0xff120913, 0xffffeff9, 0xffd7b8d1, 0xffa887a3, 0xffffa4dd, 0xffc0aeff, 0xffffd0b4, 0xff9dcff3, 0xffb5e9ce, 0xffffe3a2, 0xffd3b5f6 }, 4, { 0xff684561, 0xff261326, 0xfffff0fb }, 0.85f, false, { 0xffa05dab, 0xffffa4dd, 0xffffd0b4 } },
    { 12, "vip", "Atelier", { 0xff101114, 0xff1b1d22, 0xff2c2f36, 0xff0b0c0f, 0xfff5f0e7, 0xffc2bdb4, 0xff97938d, 0xffdec89b, 0xffaaa9ce, 0xffd0a899, 0xffa0becd, 0xffaec4b0, 0xffd7c58c, 0xffbbb0cd }, 9, { 0xffa5a39d, 0xff32363c, 0xfff8e4b7 }, 0.14f, false, { 0xff668fa8, 0xffb8cbd3, 0xffd9b887 } },
};

TEST (OrvelPalette, TableThemesTakeTheirRowAndTheLightOrDarkRules)
{
    for (const auto& t : tableThemes)
    {
        SCOPED_TRACE (t.key);
        const auto p = makeThemePalette (t.index);
        // Classic and Pearl are the rows with pale backgrounds and dark text, such as 0xffe6dfd0
        // behind 0xff272c32. A further light theme has to be added to this condition, or it is
        // held to the dark values below.
        const bool light = t.index == 3 || t.index == 5;

        EXPECT_EQ (p.key, t.key);
        EXPECT_EQ (p.displayName, t.name);
        EXPECT_EQ (argb (p.windowBackground), t.w[0]);
        EXPECT_EQ (argb (p.surface), t.w[1]);
        EXPECT_EQ (argb (p.panel), t.w[1]);
        EXPECT_EQ (argb (p.raised), t.w[2]);
        EXPECT_EQ (argb (p.widgetBackground), t.w[3]);
        EXPECT_EQ (argb (p.text), t.w[4]);
        EXPECT_EQ (argb (p.secondaryText), t.w[5]);
        EXPECT_EQ (argb (p.dimText), t.w[6]);
        EXPECT_EQ (argb (p.accent), t.w[7]);
        EXPECT_EQ (argb (p.accentRole1), t.w[8]);
        EXPECT_EQ (argb (p.accentRole2), t.w[9]);
        // The row skips a role here: w[9] is role 2 and w[10] is role 4.
        EXPECT_EQ (argb (p.accentRole4), t.w[10]);
        EXPECT_EQ (argb (p.accentRole5), t.w[11]);
        EXPECT_EQ (argb (p.accentRole6), t.w[12]);
        EXPECT_EQ (argb (p.accentRole7), t.w[13]);

        // These values depend on light or dark alone, so every row of one kind shares them.
        EXPECT_EQ (argb (p.accentRole3), light ? 0xffa33139u : 0xffff8793u);
        EXPECT_EQ (argb (p.meterOver), light ? 0xffc32943u : 0xffff5268u);
        EXPECT_EQ (argb (p.shadow), light ? 0x29000000u : 0xa6000000u);
        // Atelier has a strength of its own and is tested first, as it would otherwise be expected
        // to have the dark 0.7.
        EXPECT_FLOAT_EQ (p.shadowStrength, t.index == 12 ? 0.52f : (light ? 0.12f : 0.7f));

        if (light)
        {
            EXPECT_EQ (argb (p.track), 0xff9ba4a9u);
        }
        else if (t.index != 12)
        {
            // Atelier is left out because its outline is replaced after the mix: its track is
            // 0xff5a5449 and its outline 0xff46474d.
            EXPECT_EQ (p.track, p.outline);
        }

        if (t.index != 12)
        {
            EXPECT_EQ (p.secondaryOutline, p.outline);
        }

        EXPECT_EQ (p.knobStyle, t.knobStyle);
        EXPECT_EQ (argb (p.knobTop), t.knob[0]);
        EXPECT_EQ (argb (p.knobBottom), t.knob[1]);
        EXPECT_EQ (argb (p.knobEdge), t.knob[2]);
        EXPECT_FLOAT_EQ (p.glowIntensity, t.glow);
        EXPECT_EQ (p.segmentedMeters, t.segmented);
        EXPECT_EQ (argb (p.meterLow), t.meters[0]);
        EXPECT_EQ (argb (p.meterMid), t.meters[1]);
        EXPECT_EQ (argb (p.meterHigh), t.meters[2]);
    }
}

TEST (OrvelPalette, MixedOutlinesMatchTheirWorkedValues)
{
    // The pinned numbers show the mix. A dark outline lies about 32 percent of the way from w[1]
    // to the accent, a light one about 40 percent from w[1] to the secondary text w[5], and an
    // accent outline about 80 percent from w[1] to the accent. Neon Violet's red channel runs from
    // 28 to 245, and 28 + 0.32 * 217 is about 97, pinned as 0x62 (98).
    EXPECT_EQ (argb (makeThemePalette (2).outline), 0xff623169u);
    EXPECT_EQ (argb (makeThemePalette (2).accentOutline), 0xffc961bbu);
    EXPECT_EQ (argb (makeThemePalette (3).outline), 0xffadaca7u);
    EXPECT_EQ (argb (makeThemePalette (3).accentOutline), 0xff4d7896u);
    EXPECT_EQ (argb (makeThemePalette (5).outline), 0xffadb5beu);
    EXPECT_EQ (argb (makeThemePalette (5).accentOutline), 0xff368892u);

    // Atelier replaces its outlines, but its track keeps the mixed colour.
    const auto atelier = makeThemePalette (12);
    EXPECT_EQ (argb (atelier.outline), 0xff46474du);
    EXPECT_EQ (argb (atelier.accentOutline), 0xffb8a686u);
    EXPECT_EQ (argb (atelier.secondaryOutline), 0xff373a41u);
    EXPECT_EQ (argb (atelier.track), 0xff5a5449u);
}

TEST (OrvelPalette, IndicesOutsideTheTableGiveSpectral)
{
    // The values sit just below the first theme, just past the last one (12), and far out on both
    // sides.
    for (int index : { -1, 13, 255, std::numeric_limits<int>::min() })
    {
        EXPECT_EQ (makeThemePalette (index).key, "spectral") << index;
        // An index out of range falls back to 0 and not to the nearest end: 13 gives 0, not 12.
        EXPECT_EQ (orvel::ui::clampThemeIndex (index), 0) << index;
    }

    EXPECT_EQ (makeThemePalette (1).key, "graphite");
    EXPECT_EQ (makeThemePalette (2).displayName, "Neon Violet");
    EXPECT_EQ (orvel::ui::clampThemeIndex (12), 12);

    // The position in this list has to equal the theme index, so the order is part of the check:
    // entry 12 is Atelier.
    EXPECT_EQ (orvel::ui::getThemeDisplayNames(),
               juce::StringArray ({ "Spectral", "Graphite", "Neon Violet", "Classic", "Gold", "Pearl", "Ultimate", "Red",
                                    "Green", "Yellow", "Orange", "Pink", "Atelier" }));
}

TEST (OrvelPalette, CopiesAreIndependentValues)
{
    auto original = makeThemePalette (4);
    auto copy = original;
    copy.key = "changed";
    copy.accent = juce::Colours::red;
    EXPECT_EQ (original.key, "gold");
    EXPECT_EQ (argb (original.accent), 0xffe8c06cu);
    // Slot 10 reads the accent field as it is now, so a field changed after construction shows
    // through the slot too.
    EXPECT_EQ (argb (copy.getColourSlot (10)), argb (juce::Colours::red));
    // Slots end at 19; the next number gives the default colour, which is transparent black.
    EXPECT_EQ (copy.getColourSlot (20), juce::Colour());
}
} // namespace
