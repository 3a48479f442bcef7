#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The background of an assembled page: the backdrop, the header with its
// title, subtitle and wave, and a card with a tab for each section the layout
// pass hands it; nothing under a look-and-feel that is not Orvel's. It never takes input. Its picture is
// kept in an image while its page is the one shown, since the backdrop and
// the cards are costly to draw and change only with the frames or the theme.
class OrvelPageBackground : public juce::Component
{
public:
    // One card of the page: its rectangle in page units, tab title, optional
    // subtitle, accent role (1..7 a role colour, else the theme accent) and whether
    // the card and its tab are drawn emphasised.
    struct Section
    {
        juce::Rectangle<int> area;
        juce::String title;
        juce::String subtitle;
        int accentRole = 0;
        bool emphasised = false;

        bool operator== (const Section& other) const
        {
            return area == other.area && title == other.title && subtitle == other.subtitle
                   && accentRole == other.accentRole && emphasised == other.emphasised;
        }
    };

    OrvelPageBackground();

    void setTitle (const juce::String& title, const juce::String& subtitle);
    // Repaints only when the frames differ from the ones shown.
    void setSections (std::vector<Section> frames);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }
    const std::vector<Section>& getSections() const noexcept { return sections; }

    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;

    // Whether the header draws its wave ornament; a page whose top row shows
    // live waves turns it off.
    void setShowHeaderWave (bool show);

private:
    void updateOpacity();

    juce::String title, subtitle;
    std::vector<Section> sections;
    bool showHeaderWave = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelPageBackground)
};

using OrvelSectionFrame = OrvelPageBackground::Section;

// A drawer's panel background in the current palette (theme 0 when the
// look-and-feel is not Orvel's). Clicks pass through to the drawer.
class OrvelDrawerBackground : public juce::Component
{
public:
    OrvelDrawerBackground();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelDrawerBackground)
};
