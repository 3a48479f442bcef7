/*
 * Builds the texts that name effects by their place in the active chain, not by their slot number.
 * fxChainRow turns a slot into a row, and the message functions combine that row with the effect's
 * type. Modulation targets add a control name that depends on the kind of destination and on the
 * effect in the slot. Because chain order, types and language all change these names,
 * fxModTargetNamingKey gives callers a string to compare before they rebuild them.
 */
#include "ui/pages/FxNames.h"

#include "engine/ModSources.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/FxTypes.h"

namespace orvel::ui
{
namespace
{
// The dial labels of the FX page for the effects whose four dials are modulation targets.
const char* const effectControlNames[3][4] { { "TWIST", "BODY", "BITE", "COUPLING" },
                                             { "METAL", "TONE", "ATTACK", "RAW" },
                                             { "HEAT", "BODY", "PRESSURE", "TONE" } };
const char* const levelNames[3] { "WET IN", "WET OUT", "MIX" };

// In the current language.
LocalisedText controlText (const orvel::FxModDestination& d, int type)
{
    using K = orvel::FxModDestination;
    // The kind is used directly as the index, so input to mix must keep the values 0 to 2 in the
    // order of levelNames.
    if (d.kind >= K::input && d.kind <= K::mix)
        return levelNames[d.kind];
    // The kind's distance from reactor picks the row of names, so these kinds must stay
    // consecutive and in table order.
    if (d.kind >= K::reactor && d.kind <= K::ruzuzudi)
        return effectControlNames[d.kind - K::reactor][juce::jlimit (0, 3, d.control)];
    // A generic parameter names the dial of the effect the slot holds, when it has one.
    if (type >= orvel::firstExtendedFxType && type <= orvel::lastExtendedFxType)
    {
        const auto& descriptor = orvel::getExtendedFxDescriptor (type);
        if (d.control < descriptor.parameterCount)
            return juce::String (descriptor.parameters[(size_t) d.control].name);
    }
    // Fallback for a control without a name of its own; controls count from zero, so control 0
    // reads "PARAM 1".
    return { "PARAM %1", { juce::String (d.control + 1) } };
}
} // namespace

// With slots 5 and 2 active in that order, slot 2 is row 1. A slot outside the active chain gives
// -1.
int fxChainRow (const OrvelAudioProcessor& processor, int slot)
{
    const auto count = processor.countActiveFxSlots();
    for (int p = 0; p < count; ++p)
        if (processor.getActiveFxSlot (p) == slot)
            return p;
    return -1;
}

juce::String fxRowNumber (int row)
{
    // Row 0 becomes "01" and row 11 becomes "12"; a negative row becomes "--".
    return row >= 0 ? juce::String (row + 1).paddedLeft ('0', 2) : juce::String ("--");
}

LocalisedText fxRowMessage (const char* pattern, int row, int type, const juce::StringArray& extra)
{
    LocalisedText text { pattern, { fxRowNumber (row), fxTypeName (type) }, 0x2u };
    // Extra arguments follow the row number and type, so a pattern reaches the first of them as
    // %3.
    text.arguments.addArray (extra);
    return text;
}

LocalisedText fxSlotMessage (const OrvelAudioProcessor& processor, const char* pattern, int slot, const juce::StringArray& extra)
{
    return fxRowMessage (pattern, fxChainRow (processor, slot), processor.getEffectiveFxSlotType (slot), extra);
}

LocalisedText fxModTargetText (const OrvelAudioProcessor& processor, int code)
{
    const auto d = orvel::FxModDestination::decode (code);
    if (! d.isValid())
        return "None";
    const auto row = fxChainRow (processor, d.slot);
    // A slot outside the chain is named with type 0, whatever type it holds, and its row shows as
    // "--".
    const auto type = row >= 0 ? processor.getEffectiveFxSlotType (d.slot) : 0;
    return LocalisedText { "FX %1 %2 / %3", { fxRowNumber (row), fxTypeName (type) }, 0x2u }.withNested (2, controlText (d, type));
}

juce::String fxModTargetName (const OrvelAudioProcessor& processor, int code)
{
    return fxModTargetText (processor, code).render();
}

juce::String fxModTargetNamingKey (const OrvelAudioProcessor& processor)
{
    // With a language count of 3 and slots 5 and 2 holding types 12 and 7, the key is
    // "3:5/12:2/7". Reordering the chain changes it too.
    juce::String key (orvel::ui::getLanguageChangeCount());
    const auto count = processor.countActiveFxSlots();
    for (int p = 0; p < count; ++p)
    {
        const auto slot = processor.getActiveFxSlot (p);
        key << ":" << slot << "/" << processor.getEffectiveFxSlotType (slot);
    }
    return key;
}
} // namespace orvel::ui
