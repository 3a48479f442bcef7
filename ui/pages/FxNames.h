#pragma once

#include "ui/foundation/LocalisedText.h"

#include <juce_core/juce_core.h>

class OrvelAudioProcessor;

// How the editor names an effect to the user: by its row in the FX chain as
// the FX page numbers it (01, 02, ... over the slots that hold an effect, in
// chain order) and its effect's name. Stored slot indices never show.
namespace orvel::ui
{
// The row 0.. of the slot among the active slots in chain order; -1 when it holds no effect.
int fxChainRow (const OrvelAudioProcessor& processor, int slot);

// A row as the chain prints it: "05".
juce::String fxRowNumber (int row);

// A message about one effect: `pattern` takes the row as %1 and the effect's
// name as %2 (translated whenever it is shown), then `extra` as %3...
LocalisedText fxRowMessage (const char* pattern, int row, int type, const juce::StringArray& extra = {});

// fxRowMessage() for the effect a slot holds, at its current row.
LocalisedText fxSlotMessage (const OrvelAudioProcessor& processor, const char* pattern, int slot,
                             const juce::StringArray& extra = {});

// The display name of an FX modulation target 0..496 in the current
// language: "FX 05 Space Reverb / MIX" (the control named as the FX page
// labels it), "FX -- Empty / MIX" for a slot that holds no effect, "None" for 0.
juce::String fxModTargetName (const OrvelAudioProcessor& processor, int code);
// The same as a message, for a status that may outlive a language change.
LocalisedText fxModTargetText (const OrvelAudioProcessor& processor, int code);

// Changes whenever a name fxModTargetName() gives may change: a row's
// effect, the chain order or the interface language.
juce::String fxModTargetNamingKey (const OrvelAudioProcessor& processor);
} // namespace orvel::ui
