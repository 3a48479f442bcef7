// Macro names and colours, route macro ranges (the Macro2State child and its
// runtime copy) and the arming side of the macro and controller-number learns.
#include "processor/OrvelAudioProcessor.h"

#include "processor/FxRackCommands.h"

#include <cmath>

namespace
{
// Used both to find the child and to filter tree changes. With another name, a child in an
// existing state would not be found and a default one would be added.
const juce::Identifier macro2StateType { "Macro2State" };
constexpr int maximumMacroNameLength = 24;

// An out-of-range index is moved to the nearest macro rather than rejected, so -1 addresses macro
// 0.
int clampMacro (int macro) noexcept
{
    return juce::jlimit (0, OrvelAudioProcessor::macroCount - 1, macro);
}

int clampRoute (int route) noexcept
{
    return juce::jlimit (0, OrvelAudioProcessor::routeCount - 1, route);
}

juce::String defaultMacroName (int macro)
{
    return "Macro " + juce::String (macro + 1);
}

// Property names count from one while indices count from zero: macro 0 is stored under name1.
juce::Identifier nameProperty (int macro) { return "name" + juce::String (macro + 1); }
juce::Identifier colourProperty (int macro) { return "colour" + juce::String (macro + 1); }
// MacroRangeFollower parses the route number back out of these names, so the prefix must stay five
// letters long with the number straight after it.
juce::Identifier routeEnabledProperty (int route) { return "route" + juce::String (route + 1) + "Enabled"; }
juce::Identifier routeMinimumProperty (int route) { return "route" + juce::String (route + 1) + "Min"; }
juce::Identifier routeMaximumProperty (int route) { return "route" + juce::String (route + 1) + "Max"; }

// A range limit from the tree: missing or not a number reads as 0; an infinite one is clamped.
float readLimit (const juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto number = orvel::readNumberProperty (tree.getProperty (property));
    return number.has_value() && ! std::isnan (*number) ? (float) juce::jlimit (-1.0, 1.0, *number) : 0.0f;
}

float clampLimit (float v) noexcept
{
    // NaN is tested first because jlimit works by comparison and would hand it back unchanged.
    // Infinity ends up at 1 or -1.
    return std::isnan (v) ? 0.0f : juce::jlimit (-1.0f, 1.0f, v);
}

float loadValue (const std::atomic<float>* pointer) noexcept
{
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : 0.0f;
}

int truncated (float v) noexcept
{
    // The bounds keep the cast to int defined; the fraction is cut off, so 64.9 gives 64.
    return std::isfinite (v) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, v) : 0;
}
} // namespace

// A juce::ValueTree is a handle to shared data, so writes through the returned object land in the
// state itself.
juce::ValueTree OrvelAudioProcessor::getOrCreateMacro2State()
{
    auto macros = parameterState.state.getChildWithName (macro2StateType);
    if (macros.isValid())
        return macros;

    // Filled before it is attached, so listeners on the state see one added child instead of a
    // change for each property.
    macros = juce::ValueTree (macro2StateType);
    for (int k = 0; k < macroCount; ++k)
    {
        macros.setProperty (nameProperty (k), defaultMacroName (k), nullptr);
        macros.setProperty (colourProperty (k), k, nullptr);
    }
    for (int r = 0; r < routeCount; ++r)
    {
        macros.setProperty (routeEnabledProperty (r), false, nullptr);
        macros.setProperty (routeMinimumProperty (r), 0.0, nullptr);
        macros.setProperty (routeMaximumProperty (r), 0.0, nullptr);
    }
    // Added without undo: undoing the first rename brings back the default name and leaves the
    // child in place.
    parameterState.state.appendChild (macros, nullptr);
    return macros;
}

void OrvelAudioProcessor::loadMacro2State()
{
    auto macros = getOrCreateMacro2State();
    // Fills gaps in a child that lacks some names or colours and keeps the values it has. Missing
    // route properties are not written; they read below as disabled with limits of 0.
    for (int k = 0; k < macroCount; ++k)
    {
        if (! macros.hasProperty (nameProperty (k)))
            macros.setProperty (nameProperty (k), defaultMacroName (k), nullptr);
        if (! macros.hasProperty (colourProperty (k)))
            macros.setProperty (colourProperty (k), k, nullptr);
    }
    for (int r = 0; r < routeCount; ++r)
    {
        routeMacroRangeEnabled[(size_t) r].store ((bool) macros.getProperty (routeEnabledProperty (r), false));
        routeMacroRangeMinimum[(size_t) r].store (readLimit (macros, routeMinimumProperty (r)));
        routeMacroRangeMaximum[(size_t) r].store (readLimit (macros, routeMaximumProperty (r)));
    }
}

juce::String OrvelAudioProcessor::getMacroName (int macro) const
{
    macro = clampMacro (macro);
    const auto macros = parameterState.state.getChildWithName (macro2StateType);
    if (! macros.isValid())
        return defaultMacroName (macro);
    // Reads without creating the child. The default covers both a missing name and one that is
    // blank after trimming, and a longer stored name is cut to 24 characters.
    const auto name = macros.getProperty (nameProperty (macro), defaultMacroName (macro)).toString().trim();
    return name.isEmpty() ? defaultMacroName (macro) : name.substring (0, maximumMacroNameLength);
}

void OrvelAudioProcessor::setMacroName (int macro, const juce::String& name)
{
    macro = clampMacro (macro);
    // Trimmed before cutting, so leading spaces do not use up the 24 characters. A blank name
    // resets the macro to its default.
    auto stored = name.trim().substring (0, maximumMacroNameLength);
    if (stored.isEmpty())
        stored = defaultMacroName (macro);
    getOrCreateMacro2State().setProperty (nameProperty (macro), stored, &undoManager);
}

int OrvelAudioProcessor::getMacroColour (int macro) const
{
    macro = clampMacro (macro);
    const auto macros = parameterState.state.getChildWithName (macro2StateType);
    if (! macros.isValid() || ! macros.hasProperty (colourProperty (macro)))
        return macro;
    // The tree may hold a number outside the eight colours, so it is limited again here.
    return juce::jlimit (0, 7, orvel::readFxRackInteger (macros, colourProperty (macro), macro));
}

void OrvelAudioProcessor::setMacroColour (int macro, int colour)
{
    macro = clampMacro (macro);
    getOrCreateMacro2State().setProperty (colourProperty (macro), juce::jlimit (0, 7, colour), &undoManager);
}

orvel::ModRouteMacroRange OrvelAudioProcessor::getModRouteMacroRange (int route) const noexcept
{
    const auto r = (size_t) clampRoute (route);
    // Three separate loads, so the result can mix old and new values if another thread is writing
    // the range.
    return { routeMacroRangeEnabled[r].load(), routeMacroRangeMinimum[r].load(), routeMacroRangeMaximum[r].load() };
}

void OrvelAudioProcessor::setModRouteMacroRange (int route, float minimum, float maximum, bool enabled)
{
    route = clampRoute (route);
    // Limited before either copy is written, so the atomics and the tree receive the same numbers.
    // The two limits are not sorted; a minimum above the maximum is stored as given.
    minimum = clampLimit (minimum);
    maximum = clampLimit (maximum);

    // The audio thread's copy first; a block may see one half-updated record.
    routeMacroRangeEnabled[(size_t) route].store (enabled);
    routeMacroRangeMinimum[(size_t) route].store (minimum);
    routeMacroRangeMaximum[(size_t) route].store (maximum);

    auto macros = getOrCreateMacro2State();
    macros.setProperty (routeEnabledProperty (route), enabled, &undoManager);
    macros.setProperty (routeMinimumProperty (route), (double) minimum, &undoManager);
    macros.setProperty (routeMaximumProperty (route), (double) maximum, &undoManager);
}

void OrvelAudioProcessor::clearModRouteMacroRange (int route)
{
    setModRouteMacroRange (route, 0.0f, 0.0f, false);
}

// Copies a route property changed in the tree back to the atomics. An undo changes the tree
// without passing through setModRouteMacroRange, so the runtime copy depends on this.
void OrvelAudioProcessor::MacroRangeFollower::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! tree.hasType (macro2StateType) || ! property.toString().startsWith ("route"))
        return;
    // For route12Max the text after the prefix is 12Max, getIntValue reads 12, and the index is
    // 11. A name without a number gives 0, hence -1, and is dropped by the range check below.
    const auto route = property.toString().substring (5).getIntValue() - 1;
    if (route < 0 || route >= routeCount)
        return;
    const auto r = (size_t) route;
    // Whichever of the three properties changed, the whole record is read again, with the same
    // limits as in loadMacro2State.
    owner.routeMacroRangeEnabled[r].store ((bool) tree.getProperty (routeEnabledProperty (route), false));
    owner.routeMacroRangeMinimum[r].store (readLimit (tree, routeMinimumProperty (route)));
    owner.routeMacroRangeMaximum[r].store (readLimit (tree, routeMaximumProperty (route)));
}

//==============================================================================
// MIDI learn, arming side

void OrvelAudioProcessor::beginMacroMidiLearn (int macro)
{
    // The hardware XY learn is cancelled first so that it does not stay armed alongside this one.
    cancelHardwareXYLearn();
    macroLearnTarget.store (clampMacro (macro));
}

void OrvelAudioProcessor::cancelMacroMidiLearn() noexcept
{
    // -1 means that no macro is waiting for a controller.
    macroLearnTarget.store (-1);
}

int OrvelAudioProcessor::getMacroMidiLearnTarget() const noexcept
{
    return macroLearnTarget.load();
}

int OrvelAudioProcessor::getMacroMidiCc (int macro) const noexcept
{
    // The parameter holds the controller number plus one, with 0 for none: 75 means CC 74, 1 means
    // CC 0, and 0 gives -1.
    return truncated (loadValue (parameterPointers.macroCc[(size_t) clampMacro (macro)])) - 1;
}

void OrvelAudioProcessor::clearMacroMidiCc (int macro)
{
    macro = clampMacro (macro);
    setParameterValue ("macro" + juce::String (macro + 1) + "CC", 0.0f);
    auto expected = macro;
    // Disarms the learn if it is waiting for this same macro; a learn armed for another macro
    // carries on. The exchange overwrites expected when it fails, hence the local copy.
    macroLearnTarget.compare_exchange_strong (expected, -1);
}

bool OrvelAudioProcessor::beginModCcMidiLearn()
{
    cancelHardwareXYLearn();
    // Returns the previous state, so true means the learn was already armed.
    return controllerNumberLearn.exchange (true);
}

bool OrvelAudioProcessor::cancelModCcMidiLearn() noexcept
{
    // True means there was an armed learn to cancel.
    return controllerNumberLearn.exchange (false);
}

bool OrvelAudioProcessor::isModCcMidiLearnActive() const noexcept
{
    return controllerNumberLearn.load();
}

int OrvelAudioProcessor::getModMidiCcNumber() const noexcept
{
    auto* value = parameterState.getRawParameterValue ("modMidiCcNumber");
    // Unlike the macro parameters, this one holds the controller number without an offset, so 0 is
    // CC 0 and there is no value for none. A missing parameter also reads as 0.
    return juce::jlimit (0, 127, truncated (loadValue (value)));
}
