/*
 * Turns the processor's FX slots and rack settings into preset trees and files and back, and sets
 * up the built-in effects and racks. Loading goes in stages: readFxPresetFile checks bytes, text,
 * XML and kind, checkFxPresetTree turns the entries into full parameter ids with values, and
 * applyFxPresetTree writes only after the whole tree has passed, so a refused preset changes no
 * parameter. Effect presets store ids without their slot prefix and can therefore load into
 * another slot; rack presets store full ids and may carry a copy of the rack state.
 */
#include "processor/FxPresets.h"
#include "platform/RegularFile.h"
#include "platform/Folders.h"

#include "processor/FxRackCommands.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/SharedTables.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{
using orvel::fxSlotCount;

// These names are part of the file format: changing one makes presets already saved unreadable.
const juce::Identifier schemaProperty { "schema" };
const juce::Identifier kindProperty { "kind" };
const juce::Identifier branchProperty { "branch" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier valueType { "Value" };

// The parameters outside the "fxSlot" family that belong to a rack preset. Saving and checking
// share this list, so an id added here is both written and accepted.
constexpr const char* rackLevelIds[] { "fxRackMode", "fxRackParallelMix", "fxSendDb", "fxReturnDb", "fxDryDb" };

// A preset nests two levels (root, then Value or FxRackState); anything far
// deeper is crafted, and the recursive XML reader must never see it.
constexpr int maximumXmlNesting = 8;

bool isRackLevelId (const juce::String& id)
{
    for (const auto* rackId : rackLevelIds)
        if (id == rackId)
            return true;
    return false;
}

// createFxPresetTree leaves these ids out, so loading a preset saved by it does not write the
// current hold settings.
bool isHoldSetting (const juce::String& id)
{
    return id.endsWith ("HoldCc") || id.endsWith ("HoldLatch");
}

// Value trees have no text content: a document that carries text besides
// whitespace is not one of ours.
bool holdsOnlyElements (const juce::XmlElement& element)
{
    // The recursion goes as deep as the document does, so the nesting limit has to be enforced
    // before this is called.
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            if (child->getText().containsNonWhitespaceChars())
                return false;
        }
        else if (! holdsOnlyElements (*child))
        {
            return false;
        }
    }
    return true;
}
} // namespace

namespace orvel
{
bool writeFxPresetFile (const juce::File& target, const juce::ValueTree& preset)
{
    const auto xml = preset.createXml();
    // An invalid tree gives no XML; testing that first avoids creating a folder for nothing.
    if (xml == nullptr || ! orvel::platform::ensureFolderExists (target.getParentDirectory()))
        return false;

    auto format = juce::XmlElement::TextFormat();
    format.newLineChars = "\r\n";
    return writeTextFileAtomically (target, xml->toString (format));
}

// Returns an invalid tree with the reason in refusal, or the preset with refusal emptied. The
// order matters: size, bytes and nesting are settled before the XML parser sees the text.
juce::ValueTree readFxPresetFile (const juce::File& file, const juce::String& expectedKind, juce::String& refusal)
{
    auto refuse = [&refusal] (const juce::String& reason) {
        refusal = reason;
        return juce::ValueTree();
    };

    if (! file.existsAsFile())
        return refuse ("The file does not exist.");
    // Turns an oversized file away without reading it; the count after the read has the final
    // word.
    if (file.getSize() > maximumFxPresetFileBytes)
        return refuse ("The file is larger than " + juce::String (maximumFxPresetFileBytes) + " bytes.");

    // One byte more than allowed tells a file that grew after the size check.
    juce::MemoryBlock data;
    if (! orvel::platform::readRegularFile (file, (size_t) maximumFxPresetFileBytes, data))
        return refuse ("The file cannot be read.");
    if ((juce::int64) data.getSize() > maximumFxPresetFileBytes)
        return refuse ("The file is larger than " + juce::String (maximumFxPresetFileBytes) + " bytes.");

    auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    // A UTF-8 byte-order mark is skipped. A file holding only those three bytes then counts as
    // empty.
    if (size >= 3 && (unsigned char) bytes[0] == 0xef && (unsigned char) bytes[1] == 0xbb && (unsigned char) bytes[2] == 0xbf)
        bytes += 3, size -= 3;
    if (size == 0)
        return refuse ("The file is empty.");
    // A zero byte would end the text early, and the parser would see less than the checks did.
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            return refuse ("The file is not a text file.");
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return refuse ("The file is not UTF-8 text.");

    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    // Presets never carry a document type; its entity definitions could expand without bound.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return refuse ("The file holds a document type declaration.");
    if (orvel::xmlNestingDepth (bytes, size) > maximumXmlNesting)
        return refuse ("The file nests its elements too deeply.");
    if (const auto problem = orvel::xmlShapeProblem (bytes, size, maximumXmlNesting); problem.isNotEmpty())
        return refuse (problem.replace ("The text", "The file"));

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return refuse ("The file is not XML: " + document.getLastParseError());
    if (! xml->hasTagName (fxPresetType))
        return refuse ("The file is not an Orvel FX preset (root element " + xml->getTagName() + ").");
    if (! holdsOnlyElements (*xml))
        return refuse ("The file holds text where only elements belong.");

    auto tree = juce::ValueTree::fromXml (*xml);
    const auto kind = tree.getProperty (kindProperty).toString();
    // A missing kind reads as an empty string and so matches neither "effect" nor "rack".
    if (kind != expectedKind)
        return refuse ("The file holds an FX preset of kind \"" + kind + "\", not \"" + expectedKind + "\".");

    refusal.clear();
    return tree;
}

const char* getFactoryFxRackName (int layout) noexcept
{
    // Any layout other than 0 and 1 counts as the third, as in loadFactoryFxRack, so name and
    // content stay in step.
    return layout == 0 ? "Ambient Send" : layout == 1 ? "Drive + POST Master" : "Parallel Texture";
}
} // namespace orvel

//==============================================================================
juce::ValueTree OrvelAudioProcessor::createFxPresetTree (int slot, bool isRack)
{
    // The slot matters for an effect preset only; a rack preset covers all slots.
    slot = juce::jlimit (0, fxSlotCount - 1, slot);
    juce::ValueTree tree (orvel::fxPresetType);
    tree.setProperty (schemaProperty, 1, nullptr);
    tree.setProperty (kindProperty, isRack ? "rack" : "effect", nullptr);

    // Slots count from 0 in code and from 1 in parameter ids: slot 0 has the prefix "fxSlot1".
    const auto slotPrefix = "fxSlot" + juce::String (slot + 1);
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        if (isHoldSetting (id))
            continue;

        juce::String storedId;
        if (isRack)
        {
            if (! id.startsWith ("fxSlot") && ! isRackLevelId (id))
                continue;
            storedId = id;
        }
        else
        {
            // The slot number must end where the prefix ends, or slot 1 would take slots 10..16.
            if (! id.startsWith (slotPrefix) || juce::CharacterFunctions::isDigit (id[slotPrefix.length()]))
                continue;
            // For slot 2, "fxSlot3Mix" is stored as "Mix"; checkFxPresetTree later puts the prefix
            // of the target slot in front.
            storedId = id.substring (slotPrefix.length());
        }

        juce::ValueTree value (valueType);
        value.setProperty (idProperty, storedId, nullptr);
        // Stored in the parameter's own units, not as 0 to 1, which is also what the range check
        // and setParameterValue work with on loading.
        value.setProperty (valueProperty, (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (value, nullptr);
    }

    // The branch of a single slot is no parameter and travels as a property of the root. The rack
    // state is copied because a tree node can have only one parent; adding the live node would
    // take it out of the processor's state.
    if (! isRack)
        tree.setProperty (branchProperty, getFxSlotBranch (slot), nullptr);
    else if (const auto rack = parameterState.state.getChildWithName (orvel::fxRackStateType); rack.isValid())
        tree.appendChild (rack.createCopy(), nullptr);
    return tree;
}

// Fills values with full ids and values in parameter units, and changes nothing in the processor.
// After a refusal values may be partly filled and must be thrown away. The slot has to be in range
// already; applyFxPresetTree clamps it before the call.
bool OrvelAudioProcessor::checkFxPresetTree (const juce::ValueTree& tree, int slot,
                                             juce::Array<std::pair<juce::String, float>>& values,
                                             juce::String& refusal) const
{
    auto refuse = [&refusal] (const juce::String& reason) {
        refusal = reason;
        return false;
    };

    if (! tree.hasType (orvel::fxPresetType))
        return refuse ("The tree is not an Orvel FX preset.");
    const auto schema = orvel::readNumberProperty (tree.getProperty (schemaProperty));
    if (! schema.has_value() || *schema != 1.0)
        return refuse ("The preset's schema is missing or not 1.");
    const auto kind = tree.getProperty (kindProperty).toString();
    const bool isRack = kind == "rack";
    if (! isRack && kind != "effect")
        return refuse ("The preset's kind is neither \"effect\" nor \"rack\".");

    const auto slotPrefix = "fxSlot" + juce::String (slot + 1);
    // Holds full ids. It catches duplicates here and tells the loop over defaults below which
    // values the preset did bring.
    std::set<juce::String> seen;
    for (const auto& child : tree)
    {
        if (child.hasType (orvel::fxRackStateType))
        {
            // The rack state holds no Value entries; applyFxPresetTree copies its properties
            // later.
            if (isRack)
                continue;
            return refuse ("An effect preset holds a rack state.");
        }
        if (! child.hasType (valueType))
            return refuse ("The preset holds an element of unknown type " + child.getType().toString() + ".");

        const auto id = child.getProperty (idProperty).toString();
        juce::String fullId;
        if (isRack)
        {
            if (! id.startsWith ("fxSlot") && ! isRackLevelId (id))
                return refuse ("A rack preset may not set " + id + ".");
            fullId = id;
        }
        else
        {
            // Only a name may follow the slot prefix: "0Mix" on slot 1 would reach slot 10.
            if (! juce::CharacterFunctions::isLetter (id[0]))
                return refuse ("The effect value id \"" + id + "\" does not start with a letter.");
            fullId = slotPrefix + id;
        }

        auto* parameter = parameterState.getParameter (fullId);
        if (parameter == nullptr)
            return refuse ("The preset names an unknown parameter " + fullId + ".");
        if (! child.hasProperty (valueProperty))
            return refuse ("The value of " + fullId + " is missing.");
        const auto number = orvel::readNumberProperty (child.getProperty (valueProperty));
        if (! number.has_value())
            return refuse ("The value of " + fullId + " is not a number.");
        // Narrowed before the test because a number such as 1e300 is finite as a double but has no
        // finite float.
        const auto value = (float) *number;
        if (! std::isfinite (value))
            return refuse ("The value of " + fullId + " is not finite.");
        if (! seen.insert (fullId).second)
            return refuse ("The preset sets " + fullId + " twice.");
        const auto& range = parameter->getNormalisableRange();
        // The margin of 0.01 allows for rounding in stored numbers: with a range of 0 to 100,
        // 100.005 passes and 100.02 is refused.
        if (value < range.start - 0.01f || value > range.end + 0.01f)
            return refuse ("The value of " + fullId + " lies outside its range.");
        // A type code beyond the known effects would silently empty the slot.
        if (fullId.endsWith ("TypeCode") && std::round (value) > (float) (orvel::lastExtendedFxType + 1))
            return refuse ("The preset names an unknown effect type in " + fullId + ".");
        values.add ({ fullId, value });
    }

    // Has to precede the defaults below, which would otherwise give even an empty preset some
    // values.
    if (values.isEmpty())
        return refuse ("The preset holds no values.");

    // Values that older presets lack take their defaults, not whatever the slot held.
    const int firstSlot = isRack ? 0 : slot;
    const int lastSlot = isRack ? fxSlotCount - 1 : slot;
    // Each slot covered has ten such ids, SpaceP10 to SpaceP16 and three Shimmer switches. A
    // preset that ends at SpaceP9 gets defaults for all ten. Other ids missing from a preset are
    // not added, so they are not written.
    for (int s = firstSlot; s <= lastSlot; ++s)
    {
        juce::StringArray ids;
        for (int k = 10; k <= 16; ++k)
            ids.add (orvel::fxSlotParameterId (s, "SpaceP" + juce::String (k)));
        for (const auto* suffix : { "ShimmerGate", "ShimmerTails", "ShimmerCascade" })
            ids.add (orvel::fxSlotParameterId (s, suffix));
        for (const auto& id : ids)
            if (seen.count (id) == 0)
                if (auto* parameter = parameterState.getParameter (id))
                    values.add ({ id, parameter->convertFrom0to1 (parameter->getDefaultValue()) });
    }
    return true;
}

// Checks the whole tree first and only then writes. refusal may be null; otherwise it receives the
// reason, or is emptied on success.
bool OrvelAudioProcessor::applyFxPresetTree (const juce::ValueTree& tree, int slot, juce::String* refusal)
{
    slot = juce::jlimit (0, fxSlotCount - 1, slot);
    juce::Array<std::pair<juce::String, float>> values;
    juce::String reason;
    if (! checkFxPresetTree (tree, slot, values, reason))
    {
        if (refusal != nullptr)
            *refusal = reason;
        return false;
    }

    // The check has admitted only two kinds, so whatever is not a rack is an effect.
    const bool isRack = tree.getProperty (kindProperty).toString() == "rack";
    getOrCreateFxRackState();
    // Opens a new undo step under the name of the action; the rack property changes below are
    // handed to the same undo manager.
    undoManager.beginNewTransaction (isRack ? "Load FX rack preset" : "Load FX effect preset");
    for (const auto& [id, value] : values)
        setParameterValue (id, value);

    if (! isRack)
    {
        // A preset without a branch puts the slot on branch 0.
        setFxSlotBranch (slot, orvel::readFxRackInteger (tree, branchProperty, 0));
    }
    else if (const auto source = tree.getChildWithName (orvel::fxRackStateType); source.isValid())
    {
        auto rack = getOrCreateFxRackState();
        // Counts down because removing a property shifts those after it. With the loop that
        // follows, the live rack node ends up with the preset's properties and no others, while
        // the node itself stays in place. Child nodes are not copied.
        for (int i = rack.getNumProperties(); --i >= 0;)
            if (const auto name = rack.getPropertyName (i); ! source.hasProperty (name))
                rack.removeProperty (name, &undoManager);
        for (int i = 0; i < source.getNumProperties(); ++i)
        {
            const auto name = source.getPropertyName (i);
            rack.setProperty (name, source.getProperty (name), &undoManager);
        }
        // The preset's slot values were just written in full: a rack state without
        // a bank schema must not have them overwritten by the legacy seeding.
        if (orvel::readFxRackInteger (rack, "bankSchema", 0) <= 0)
            rack.setProperty ("bankSchema", 1, &undoManager);
        // Comes after bankSchema is settled, since a missing schema is what would let the legacy
        // seeding in.
        loadFxRackState();
    }
    if (refusal != nullptr)
        refusal->clear();
    return true;
}

// Demands the kind that fits the request, so an effect file cannot be loaded as a rack or the
// reverse.
bool OrvelAudioProcessor::loadFxPresetFile (const juce::File& file, int slot, bool isRack, juce::String* refusal)
{
    juce::String reason;
    const auto tree = orvel::readFxPresetFile (file, isRack ? "rack" : "effect", reason);
    if (! tree.isValid())
    {
        if (refusal != nullptr)
            *refusal = reason;
        return false;
    }
    // Sets or empties refusal itself, so nothing is left to pass on here.
    return applyFxPresetTree (tree, slot, refusal);
}

void OrvelAudioProcessor::applyFactoryFxEffect (int slot, int typeCode, int mode)
{
    // An unknown type is ignored without any change, whereas slot and mode are clamped to the
    // nearest valid value. This also guards the descriptor lookup below.
    if (typeCode < orvel::firstExtendedFxType || typeCode > orvel::lastExtendedFxType)
        return;
    slot = juce::jlimit (0, fxSlotCount - 1, slot);
    const auto& descriptor = orvel::getExtendedFxDescriptor (typeCode);
    auto write = [this, slot] (const juce::String& suffix, float value) {
        setParameterValue (orvel::fxSlotParameterId (slot, suffix), value);
    };

    undoManager.beginNewTransaction ("Change FX type");
    // The type goes first, so the values written after it have the last word.
    setFxSlotTypeParameters (slot, typeCode);
    write ("Enabled", 1.0f);
    write ("Quality", 0.0f);
    write ("InputDb", 0.0f);
    write ("OutputDb", 0.0f);
    write ("Mix", 100.0f);

    const juce::String prefix (descriptor.idPrefix);
    // With seven modes, a request for mode 9 becomes 6.
    mode = juce::jlimit (0, descriptor.modeCount - 1, mode);
    write (prefix + "Mode", (float) mode);
    // Parameter ids count from 1 and the table from 0: "P1" takes parameters[0].
    for (int k = 1; k <= descriptor.parameterCount; ++k)
        write (prefix + "P" + juce::String (k), descriptor.parameters[(size_t) k - 1].defaultValue);
    write (prefix + "Sync", 0.0f);
    write (prefix + "Division", 6.0f); // "1/16"

    // These three switches are not covered by the descriptor loop above, so they are reset here
    // for this type.
    if (typeCode == 14)
    {
        write ("ShimmerGate", 0.0f);
        write ("ShimmerTails", 1.0f);
        write ("ShimmerCascade", 0.0f);
        if (mode == 6) // "Shimmer"
        {
            // Replaces the defaults just written for P1 to P9, so P1 becomes 8 and P3 becomes
            // 9000; higher numbers keep their defaults.
            constexpr float shimmer[9] { 8.0f, 75.0f, 9000.0f, 85.0f, 100.0f, 0.0f, 0.0f, 80.0f, 0.0f };
            for (int k = 1; k <= 9; ++k)
                write (prefix + "P" + juce::String (k), shimmer[k - 1]);
        }
    }
}

// Replaces the whole rack: clears it, sets the levels, fills the slots in order, then assigns
// branches and topology. Each applyFactoryFxEffect call opens its own undo transaction, so one
// rack load is spread over several.
void OrvelAudioProcessor::loadFactoryFxRack (int layout)
{
    struct Entry
    {
        int typeCode;
        int mode;
        int branch; // -1: not set
    };
    struct Layout
    {
        std::vector<Entry> slots;
        int topology;
    };
    // In the second layout, slot 0 gets type 19 in mode 0 with no branch assigned, slots 1 to 3
    // get types 26, 28 and 29 on branch 2, and the topology is 0.
    static const Layout layouts[3] {
        { { { 17, 0, -1 }, { 14, 5, 1 }, { 29, 1, 2 } }, 2 },                             // "Ambient Send"
        { { { 19, 0, -1 }, { 26, 0, 2 }, { 28, 1, 2 }, { 29, 1, 2 } }, 0 },               // "Drive + POST Master"
        { { { 21, 0, 0 }, { 16, 6, 0 }, { 15, 0, 1 }, { 14, 6, 1 }, { 29, 1, 2 } }, 1 }, // "Parallel Texture"
    };
    const auto index = layout == 0 ? 0 : layout == 1 ? 1 : 2;
    const auto& chosen = layouts[index];

    // Needed because the loops below touch only the three, four or five slots that the layout
    // lists.
    clearFxRack();
    setParameterValue ("fxRackMode", 1.0f);
    setParameterValue ("fxRackParallelMix", 50.0f);
    setParameterValue ("fxSendDb", 0.0f);
    setParameterValue ("fxReturnDb", -12.0f);
    setParameterValue ("fxDryDb", 0.0f);

    for (size_t s = 0; s < chosen.slots.size(); ++s)
        applyFactoryFxEffect ((int) s, chosen.slots[s].typeCode, chosen.slots[s].mode);
    // An entry of -1 is skipped, so this loop does not touch that slot's branch.
    for (size_t s = 0; s < chosen.slots.size(); ++s)
        if (chosen.slots[s].branch >= 0)
            setFxSlotBranch ((int) s, chosen.slots[s].branch);
    setFxRoutingTopology (chosen.topology);

    // Must follow the effects loop, where applyFactoryFxEffect sets Quality to 0 for every slot it
    // fills. The id means the first slot, index 0.
    if (index == 1)
        setParameterValue ("fxSlot1Quality", 1.0f); // HIGH
}
