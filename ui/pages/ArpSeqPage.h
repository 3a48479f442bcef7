#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Members of the ARP / SEQ page.
struct ArpSeqPageMembers
{
};
