#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the CHARACTER (TONE) page.
struct CharacterPageMembers
{
};
