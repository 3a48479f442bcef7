/*
 * Turns a theme index into a complete colour record. Themes 0 and 1 are written out colour by
 * colour, while themes 2 to 12 each come from one table row of fourteen base colours, with the
 * outlines, shadow and a few fixed colours worked out from them. makeThemePalette picks the
 * builder and falls back to theme 0, so the table code sees only indices it has a row for. Each
 * call builds a new record and nothing is kept between calls. The slot lookup at the top reads a
 * finished record by number.
 */
#include "ui/foundation/OrvelPalette.h"

#include <array>
#include <cstdint>

// The slot numbers follow the member order of the record, so a new colour placed in the middle
// would shift the meaning of later numbers for callers. The shadow, knob and meter colours have no
// slot.
juce::Colour OrvelPalette::getColourSlot (int slot) const noexcept
{
    switch (slot)
    {
        case 0:  return windowBackground;
        case 1:  return surface;
        case 2:  return panel;
        case 3:  return raised;
        case 4:  return widgetBackground;
        case 5:  return outline;
        case 6:  return accentOutline;
        case 7:  return text;
        case 8:  return secondaryText;
        case 9:  return dimText;
        case 10: return accent;
        case 11: return accentRole1;
        case 12: return accentRole2;
        case 13: return accentRole3;
        case 14: return accentRole4;
        case 15: return accentRole5;
        case 16: return accentRole6;
        case 17: return accentRole7;
        case 18: return track;
        case 19: return secondaryOutline;
        default: return {};
    }
}

namespace orvel::ui
{
namespace
{
// One row of the table themes 2..12. w0..w13 are the base colours from which
// the whole palette is derived (see makeTablePalette).
struct ThemeRow
{
    const char* key;
    const char* displayName;
    // Fixed positions: 0 to 3 are backgrounds, 4 to 6 the three text strengths, 7 the accent, 8
    // and 9 accent roles 1 and 2, and 10 to 13 roles 4 to 7. Role 3 is not in the row;
    // makeTablePalette supplies it.
    std::array<std::uint32_t, 14> w;
    int knobStyle;
    std::uint32_t knobTop, knobBottom, knobEdge;
    float glowIntensity;
    bool segmentedMeters;
    std::uint32_t meterLow, meterMid, meterHigh;
};

// Row n is theme n + 2, so "synthwave" is theme 2 and "vip" is theme 12. Moving a row changes what
// a stored theme index shows, and also breaks the literal indices in isLightTheme and in the theme
// 12 branch of makeTablePalette. A new row needs numThemes raised with it.
constexpr std::array<ThemeRow, 11> themeTable {{
    { "synthwave", "Neon Violet",
      { 0xff10081d, 0xff1c1032, 0xff302044, 0xff0d0718, 0xfff9edff, 0xffcbb6dc, 0xff9682ac,
        0xfff576de, 0xff9f95ff, 0xffffc57b, 0xff53daed, 0xff7ce1ba, 0xffffde8a, 0xffc496ff },
      1, 0xff362151, 0xff10091f, 0xffffe9fb, 1.35f, false, 0xff8d5ae8, 0xfff576de, 0xffffd28a },
    { "classic", "Classic",
      { 0xffe6dfd0, 0xffeee9df, 0xfffaf5eb, 0xffddd6c8, 0xff272c32, 0xff4e5356, 0xff6e706e,
        0xff255d85, 0xff805885, 0xff925d25, 0xff306ea3, 0xff38715c, 0xff86651c, 0xff6b558c },
      2, 0xff434c56, 0xff141d27, 0xfffff3dd, 0.12f, true, 0xff255d85, 0xff28796d, 0xff9b6e13 },
    { "gold", "Gold",
      { 0xff120f0b, 0xff221b13, 0xff33291b, 0xff100c08, 0xfffff2d8, 0xffd3c2a0, 0xffa48f6b,
        0xffe8c06c, 0xffd8a184, 0xffcde0b0, 0xffaacddd, 0xffb4d4a1, 0xffffd681, 0xffc3aedc },
      3, 0xffb29359, 0xff332516, 0xfffff8da, 0.35f, false, 0xff947143, 0xffe8c06c, 0xffffedb4 },
    { "premium", "Pearl",
      { 0xffe9edf0, 0xfff3f5f7, 0xffffffff, 0xffdfe5e9, 0xff202b38, 0xff46576a, 0xff667585,
        0xff086d7a, 0xff655397, 0xff856428, 0xff245c9a, 0xff22725b, 0xff80671d, 0xff655397 },
      4, 0xff536575, 0xff1d2e3b, 0xffe4fdff, 0.2f, false, 0xff246ba1, 0xff08796f, 0xff8c681b },
    { "ultimate", "Ultimate",
      { 0xff050b10, 0xff0c1720, 0xff172633, 0xff04090e, 0xffe6f6ff, 0xffa9c2d1, 0xff7b96aa,
        0xff8edcff, 0xffb4b9ff, 0xffa8e9d1, 0xff73baf4, 0xff8dd7b7, 0xffe8da9f, 0xffc5aaf5 },
      5, 0xff263f51, 0xff0a111c, 0xffe2f8ff, 0.3f, true, 0xff3e90c3, 0xff8edcff, 0xffb8b6ff },
    { "red", "Red",
      { 0xff16080e, 0xff251219, 0xff3a202a, 0xff10070c, 0xffffedf1, 0xffd9b5bf, 0xffa7808e,
        0xffff7c89, 0xffd2a1f5, 0xffffcb8b, 0xff9dbeec, 0xffa1d9b7, 0xffffd68a, 0xffcb9ee8 },
      6, 0xff522a35, 0xff1d0b14, 0xfffff1ee, 0.6f, true, 0xffab436a, 0xffff929c, 0xffffd58d },
    { "green", "Green",
      { 0xff06110e, 0xff10221b, 0xff1b3428, 0xff040c08, 0xffe6ffef, 0xffb0d6c0, 0xff7da890,
        0xff80ef9c, 0xff75d8d0, 0xffe3d780, 0xff8bbfeb, 0xff87e6b0, 0xffe6eb8c, 0xffc4b0ec },
      7, 0xff224431, 0xff07190e, 0xffc8ffd5, 0.5f, true, 0xff369269, 0xff80ef9c, 0xffe6eb8c },
    { "yellow", "Yellow",
      { 0xff141309, 0xff252315, 0xff393521, 0xff0e0d06, 0xfffffbdc, 0xffd9d1a1, 0xffa59c67,
        0xffffe471, 0xffbad796, 0xffe9b297, 0xffa2c9e7, 0xffb0dfa4, 0xffffe993, 0xffd0b7ef },
      4, 0xff4b4530, 0xff19160c, 0xfffff3b0, 0.18f, true, 0xff8c803b, 0xffffe471, 0xffffb967 },
    { "orange", "Orange",
      { 0xff1c100b, 0xff2d1e14, 0xff443124, 0xff140b07, 0xfffff0e1, 0xffd8bda6, 0xffaa886d,
        0xffffb477, 0xffffd899, 0xffd2b0a2, 0xffa0c6cf, 0xffb9d3a2, 0xffffdf91, 0xffc6b4e5 },
      8, 0xff794a30, 0xff241209, 0xffffe7c1, 0.28f, true, 0xffab642f, 0xffffb477, 0xffffe19d },
    { "pink", "Pink",
      { 0xff190e19, 0xff2a192a, 0xff3e2a3f, 0xff120913, 0xffffeff9, 0xffd7b8d1, 0xffa887a3,
        0xffffa4dd, 0xffc0aeff, 0xffffd0b4, 0xff9dcff3, 0xffb5e9ce, 0xffffe3a2, 0xffd3b5f6 },
      4, 0xff684561, 0xff261326, 0xfffff0fb, 0.85f, false, 0xffa05dab, 0xffffa4dd, 0xffffd0b4 },
    { "vip", "Atelier",
      { 0xff101114, 0xff1b1d22, 0xff2c2f36, 0xff0b0c0f, 0xfff5f0e7, 0xffc2bdb4, 0xff97938d,
        0xffdec89b, 0xffaaa9ce, 0xffd0a899, 0xffa0becd, 0xffaec4b0, 0xffd7c58c, 0xffbbb0cd },
      9, 0xffa5a39d, 0xff32363c, 0xfff8e4b7, 0.14f, false, 0xff668fa8, 0xffb8cbd3, 0xffd9b887 },
}};

// The words are alpha, red, green, blue from the top byte down; a colour written without its
// leading ff would be fully transparent.
juce::Colour argb (std::uint32_t value) { return juce::Colour (value); }

// Theme 0 is also what makeThemePalette returns for an index that has no theme.
OrvelPalette makeSpectralPalette()
{
    OrvelPalette p;
    p.key = "spectral";
    p.displayName = "Spectral";
    p.windowBackground = argb (0xff040b13);
    p.surface = argb (0xff07121d);
    p.panel = argb (0xff0a141d);
    p.raised = argb (0xff121e29);
    p.widgetBackground = argb (0xff030a11);
    p.outline = argb (0xff2e4e60);
    p.accentOutline = argb (0xff43d1ff);
    p.text = argb (0xffedf8fc);
    p.secondaryText = argb (0xffa8c0cc);
    p.dimText = argb (0xff647a88);
    p.accent = argb (0xff19e8ff);
    p.accentRole1 = argb (0xffce60ff);
    p.accentRole2 = argb (0xffffb647);
    p.accentRole3 = argb (0xffff76a6);
    p.accentRole4 = argb (0xff45acff);
    p.accentRole5 = argb (0xff52da97);
    p.accentRole6 = argb (0xffffdd5c);
    p.accentRole7 = argb (0xff9770ff);
    p.track = argb (0xff1a4d63);
    p.secondaryOutline = argb (0xff143242);
    // The top byte a0 gives the shadow an alpha of 160 out of 255, about 0.63.
    p.shadow = argb (0xa0000000);
    p.knobStyle = 0;
    p.knobTop = argb (0xff223746);
    p.knobBottom = argb (0xff080f16);
    p.knobEdge = argb (0xffedf8fc);
    p.glowIntensity = 1.0f;
    p.shadowStrength = 0.92f;
    p.segmentedMeters = false;
    p.meterLow = argb (0xff268cd3);
    p.meterMid = argb (0xff35c7ed);
    p.meterHigh = argb (0xffca78ed);
    p.meterOver = argb (0xffff5268);
    return p;
}

// Every colour here is a pure grey, so accent roles and meter zones differ by lightness alone, and
// the over-level zone is white instead of red.
OrvelPalette makeGraphitePalette()
{
    OrvelPalette p;
    p.key = "graphite";
    p.displayName = "Graphite";
    p.windowBackground = argb (0xff131313);
    p.surface = argb (0xff1a1a1a);
    p.panel = argb (0xff202020);
    p.raised = argb (0xff292929);
    p.widgetBackground = argb (0xff181818);
    p.outline = argb (0xff484848);
    p.accentOutline = argb (0xff777777);
    p.text = argb (0xffeeeeee);
    p.secondaryText = argb (0xffafafaf);
    p.dimText = argb (0xff757575);
    p.accent = argb (0xffe0e0e0);
    p.accentRole1 = argb (0xffababab);
    p.accentRole2 = argb (0xff838383);
    p.accentRole3 = argb (0xffcacaca);
    p.accentRole4 = argb (0xffbebebe);
    p.accentRole5 = argb (0xff979797);
    p.accentRole6 = argb (0xffd6d6d6);
    p.accentRole7 = argb (0xffa4a4a4);
    p.track = argb (0xff4c4c4c);
    p.secondaryOutline = argb (0xff373737);
    p.shadow = argb (0x78000000);
    p.knobStyle = 0;
    p.knobTop = argb (0xff343434);
    p.knobBottom = argb (0xff101010);
    p.knobEdge = argb (0xffeeeeee);
    p.glowIntensity = 1.0f;
    p.shadowStrength = 0.92f;
    p.segmentedMeters = false;
    p.meterLow = argb (0xff757575);
    p.meterMid = argb (0xffb8b8b8);
    p.meterHigh = argb (0xffdddddd);
    p.meterOver = argb (0xffffffff);
    return p;
}

// Needs an index of 2 to 12: the row lookup is unchecked, and makeThemePalette does the range
// test.
OrvelPalette makeTablePalette (int themeIndex)
{
    const auto& row = themeTable[(size_t) (themeIndex - 2)];
    const auto w = [&row] (size_t i) { return argb (row.w[i]); };

    // Defaults before the row is applied: theme 0's knob and meter values.
    const auto spectral = makeSpectralPalette();
    OrvelPalette p;
    p.knobStyle = 0;
    p.knobTop = spectral.knobTop;
    p.knobBottom = spectral.knobBottom;
    p.knobEdge = spectral.knobEdge;
    p.glowIntensity = 1.0f;
    p.shadowStrength = 0.92f;
    p.segmentedMeters = false;
    p.meterLow = spectral.meterLow;
    p.meterMid = spectral.meterMid;
    p.meterHigh = spectral.meterHigh;
    p.meterOver = spectral.meterOver;

    p.key = row.key;
    p.displayName = row.displayName;
    p.windowBackground = w (0);
    p.surface = w (1);
    // Table themes have no separate panel colour, so panels and surfaces look the same.
    p.panel = w (1);
    p.raised = w (2);
    p.widgetBackground = w (3);

    const bool light = isLightTheme (themeIndex);
    // The second argument is the share of the surface colour. Dark themes keep 32 % of the accent,
    // light ones 40 % of the secondary text. In theme 2 the red channel goes from 245 towards 28
    // and ends near 245 * 0.32 + 28 * 0.68 = 97.
    const auto mixedOutline = light ? w (5).interpolatedWith (w (1), 0.6f)
                                    : w (7).interpolatedWith (w (1), 0.68f);
    p.outline = mixedOutline;
    // Much stronger than the plain outline: 80 % accent and 20 % surface.
    p.accentOutline = w (7).interpolatedWith (w (1), 0.2f);
    p.text = w (4);
    p.secondaryText = w (5);
    p.dimText = w (6);
    p.accent = w (7);
    p.accentRole1 = w (8);
    p.accentRole2 = w (9);
    // Fixed reds, because this role also colours destructive buttons and should read as red
    // whatever the theme's accent; the darker one stands out on light surfaces.
    p.accentRole3 = light ? argb (0xffa33139) : argb (0xffff8793);
    p.accentRole4 = w (10);
    p.accentRole5 = w (11);
    p.accentRole6 = w (12);
    p.accentRole7 = w (13);
    p.track = light ? argb (0xff9ba4a9) : mixedOutline;
    p.secondaryOutline = mixedOutline;
    // Black shows far more strongly on a light background, so light themes get a lower alpha here
    // and a lower shadowStrength below.
    p.shadow = juce::Colours::black.withAlpha (light ? 0.16f : 0.65f);

    p.knobStyle = row.knobStyle;
    p.knobTop = argb (row.knobTop);
    p.knobBottom = argb (row.knobBottom);
    p.knobEdge = argb (row.knobEdge);
    p.glowIntensity = row.glowIntensity;
    p.shadowStrength = light ? 0.12f : 0.7f;

    // Has to come after the general derivation, because it overwrites four values set there. The
    // shadow colour itself stays black at 0.65 alpha.
    if (themeIndex == 12)
    {
        // Atelier uses fixed neutral outlines instead of the accent mix; its
        // track keeps the mixed colour.
        p.outline = argb (0xff46474d);
        p.accentOutline = argb (0xffb8a686);
        p.shadowStrength = 0.52f;
        p.secondaryOutline = argb (0xff373a41);
    }

    p.segmentedMeters = row.segmentedMeters;
    p.meterLow = argb (row.meterLow);
    p.meterMid = argb (row.meterMid);
    p.meterHigh = argb (row.meterHigh);
    // The over-level colour is not part of the row, so it is the same red in all dark table
    // themes.
    p.meterOver = light ? argb (0xffc32943) : argb (0xffff5268);
    return p;
}
} // namespace

// Not a clamp to the nearest end: 13 and -1 both give 0, matching the fallback in
// makeThemePalette.
int clampThemeIndex (int themeIndex) noexcept
{
    return themeIndex >= 0 && themeIndex < numThemes ? themeIndex : 0;
}

// These are theme indices, not table rows; the rows are 1 and 3. An index outside the range gives
// false, which agrees with the dark theme 0 shown for it.
bool isLightTheme (int themeIndex) noexcept
{
    return themeIndex == 3 || themeIndex == 5;
}

OrvelPalette makeThemePalette (int themeIndex)
{
    if (themeIndex == 1)
        return makeGraphitePalette();

    if (themeIndex >= 2 && themeIndex < numThemes)
        return makeTablePalette (themeIndex);

    return makeSpectralPalette();
}

// Takes each name from the palette itself, so the list cannot drift from the themes, and a name's
// position is its theme index.
juce::StringArray getThemeDisplayNames()
{
    juce::StringArray names;

    for (int i = 0; i < numThemes; ++i)
        names.add (makeThemePalette (i).displayName);

    return names;
}
} // namespace orvel::ui
