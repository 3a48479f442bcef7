#pragma once

#include <juce_graphics/juce_graphics.h>

// One colour theme of the editor: a plain value record, copied freely.
// The theme index is stored by the editor (state property `uiSkin`); every
// reader builds the record through orvel::ui::makeThemePalette, so an index
// outside 0..12 always shows theme 0.
struct OrvelPalette
{
    juce::String key;         // lower-case theme key ("spectral", "graphite", ...)
    juce::String displayName; // shown in the theme menu

    // The 20 colour slots, in slot order 0..19.
    juce::Colour windowBackground;
    juce::Colour surface;
    juce::Colour panel;
    juce::Colour raised;
    juce::Colour widgetBackground;
    juce::Colour outline;
    juce::Colour accentOutline;
    juce::Colour text;
    juce::Colour secondaryText;
    juce::Colour dimText;
    juce::Colour accent;
    juce::Colour accentRole1; // also the modulation colour
    juce::Colour accentRole2;
    juce::Colour accentRole3; // also destructive buttons
    juce::Colour accentRole4;
    juce::Colour accentRole5;
    juce::Colour accentRole6; // far end of the segmented value arc
    juce::Colour accentRole7;
    juce::Colour track;
    juce::Colour secondaryOutline;

    juce::Colour shadow; // drop shadows, with their own alpha

    int knobStyle = 0; // 0 plain, 1..9 styled caps
    juce::Colour knobTop;
    juce::Colour knobBottom;
    juce::Colour knobEdge;

    float glowIntensity = 1.0f;  // factor on the rotary value-arc glow
    float shadowStrength = 0.92f; // factor on background shadows
    bool segmentedMeters = false;

    juce::Colour meterLow;
    juce::Colour meterMid;
    juce::Colour meterHigh;
    juce::Colour meterOver;

    static constexpr int numColourSlots = 20;

    // Colour slot 0..19 (windowBackground .. secondaryOutline); other
    // indices give transparent black. Pages that name colours by number use it.
    juce::Colour getColourSlot (int slot) const noexcept;
};

namespace orvel::ui
{
inline constexpr int numThemes = 13;

// The palette of theme 0..12; any other index (negative included) gives theme 0.
OrvelPalette makeThemePalette (int themeIndex);

// The index when it is 0..12, else 0.
int clampThemeIndex (int themeIndex) noexcept;

// True for the two light themes (3 "Classic" and 5 "Pearl").
bool isLightTheme (int themeIndex) noexcept;

// The 13 display names in theme-index order (the theme menu).
juce::StringArray getThemeDisplayNames();
} // namespace orvel::ui
