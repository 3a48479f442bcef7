#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The tab index of the editor's pages.
enum EditorPage
{
    homePage = 0,
    wavetablePage = 1,
    synthPage = 2,
    modulationPage = 3,
    msegPage = 4,
    routingPage = 5,
    characterPage = 6,
    fxPage = 7,
    performancePage = 8,
    arpSeqPage = 9,
    outputPage = 10,
    editorPageCount = 11
};

// The strip of page buttons over every page, in its own order, with the
// previous and next arrows.
struct PageStripMembers
{
    static constexpr std::array<int, editorPageCount> pageOrder { homePage, synthPage, characterPage, wavetablePage,
                                                                  modulationPage, fxPage, outputPage, msegPage,
                                                                  routingPage, performancePage, arpSeqPage };

    juce::Component container;
    juce::TextButton previous { "<" };
    juce::TextButton next { ">" };
    std::array<juce::TextButton, editorPageCount> pageButtons;
};
