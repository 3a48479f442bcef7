#pragma once

#include "ui/widgets/OrvelPageBackground.h"
#include "ui/widgets/OrvelPresetBrowserListModel.h"
#include "ui/widgets/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The three preset drawers that float over the pages. Each is a container
// with its background; their fields and buttons are added with their drawers.

// "preset.save.drawer": save and manage a user preset.
struct PresetSaveDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;
    juce::String managedPresetId;
    bool managingExisting = false;

    juce::Label title { {}, "SAVE USER PRESET" };
    // NAME, TYPE, AUTHOR, BANK, CHARACTER, GENRE, TAGS, DESCRIPTION, BRIGHTNESS, MOTION, CPU, MPE.
    std::array<juce::Label, 12> captions;
    juce::Label dependencyCaption { {}, "WAVETABLE DEPENDENCIES" }, dependencyStatus;
    orvel::ui::TextField author, bank, character, genre, tags, description;
    // Brightness, motion, CPU.
    std::array<juce::Slider, 3> amounts;
    juce::ToggleButton mpe { "MPE" };
    juce::TextButton locate { "LOCATE MISSING" }, relink { "RELINK FOLDER" }, duplicate { "DUPLICATE" },
        commit { "SAVE PRESET" }, close { "CLOSE" };
    // The one chooser of a wavetable repair; a new request replaces it.
    std::unique_ptr<juce::FileChooser> dependencyFileChooser;
};

// "preset.browser": search, filter and load presets.
struct PresetBrowserDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;

    // Title, SEARCH, then the nine filter captions in box order.
    juce::Label title, searchCaption;
    std::array<juce::Label, 9> filterCaptions;
    orvel::ui::TextField search;
    // SOURCE, TYPE, BANK, CHARACTER, GENRE, BRIGHTNESS, MOTION, CPU, MPE.
    std::array<juce::ComboBox, 9> filters;
    juce::ToggleButton favouritesOnly, recentsOnly;
    // Declared before the list so that the list lets go of it first.
    std::unique_ptr<OrvelPresetBrowserListModel> listModel;
    juce::ListBox list;
    juce::Label details, name;
    juce::TextButton moreFilters { "MORE FILTERS" }, resetFilters { "RESET FILTERS" }, favourite { "FAVORITE" },
        load { "LOAD" }, manage { "SAVE / MANAGE" }, clearRecents { "CLEAR RECENTS" }, close { "CLOSE" },
        importPack { "IMPORT PACK" }, exportPack { "EXPORT CURRENT + WT" };

    // One package export or import at a time; the chooser of the last dialog.
    bool portableJobRunning = false;
    std::unique_ptr<juce::FileChooser> portableChooser;

    // What the captions that carry counts were last built from.
    int matchCount = 0, totalCount = 0, extraFilterCount = 0;

    enum Filter { source, type, bank, character, genre, brightness, motion, cpu, mpe };
};

// "drawer.compare": Compare A/B, Controlled Random and Mutate.
struct CreativePresetDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;

    juce::Label title { {}, "COMPARE A/B + CONTROLLED RANDOM / MUTATE" }, status, seedCaption { {}, "SEED" },
        amountCaption { {}, "AMOUNT" }, locksCaption { {}, "SECTION LOCKS" };
    orvel::ui::TextField seed;
    juce::Slider amount;
    // OSC, FILTER, MOD, FX, PERF, VOICE: the order the variation takes them in.
    std::array<juce::ToggleButton, 6> locks;
    juce::TextButton captureA { "CAPTURE A" }, restoreA { "RESTORE A" }, captureB { "CAPTURE B" },
        restoreB { "RESTORE B" }, swap { "SWAP A/B" }, newSeed { "NEW SEED" }, randomize { "RANDOMIZE" },
        mutate { "MUTATE" }, close { "CLOSE" };
};
