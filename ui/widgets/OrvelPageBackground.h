#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One framed section of a page: its rectangle in page units, title, optional
// subtitle, accent role 0..7 and whether it is drawn with the stronger fill.
struct OrvelSectionFrame
{
    juce::Rectangle<int> bounds;
    juce::String title;
    juce::String subtitle;
    int accentRole = 0;
    bool emphasised = false;

    bool operator== (const OrvelSectionFrame& other) const
    {
        return bounds == other.bounds && title == other.title && subtitle == other.subtitle
               && accentRole == other.accentRole && emphasised == other.emphasised;
    }
};

// The background of an assembled page: the page backdrop and the section
// frames the layout pass hands it. It never takes input. Its picture is
// kept in an image while its page is the one shown, since the backdrop and
// the cards are costly to draw and change only with the frames or the theme.
class OrvelPageBackground : public juce::Component
{
public:
    OrvelPageBackground();

    void setTitle (const juce::String& title, const juce::String& subtitle);
    // Repaints only when the frames differ from the ones shown.
    void setSections (std::vector<OrvelSectionFrame> frames);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }
    const std::vector<OrvelSectionFrame>& getSections() const noexcept { return sections; }

    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;

private:
    juce::String title, subtitle;
    std::vector<OrvelSectionFrame> sections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelPageBackground)
};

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
