#pragma once

#include "ui/widgets/OrvelPageBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The three preset drawers that float over the pages. Each is a container
// with its background; their fields and buttons are added with their drawers.

// "preset.save.drawer": save and manage a user preset.
struct PresetSaveDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;
    juce::String managedPresetId;
    bool managingExisting = false;
};

// "preset.browser": search, filter and load presets.
struct PresetBrowserDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;
};

// "drawer.compare": Compare A/B, Controlled Random and Mutate.
struct CreativePresetDrawerMembers
{
    juce::Component container;
    OrvelDrawerBackground background;
};
