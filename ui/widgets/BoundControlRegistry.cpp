/*
 * Keeps one list of which component shows which parameter state, and supplies the value lookups,
 * text formatting and id decoding that go with such controls. Live values travel as component
 * properties: they are read from the control itself or from frames on its ancestors, and removed
 * when the owner unregisters. The formatting and decoding functions hold no state and depend only
 * on their arguments.
 */
#include "ui/widgets/BoundControlRegistry.h"

#include "processor/SharedTables.h"

#include <cmath>
#include <cstdio>

namespace orvel::ui
{
// Built on the first call. Callers get the list itself, so registering or unregistering while
// looping over it can invalidate their iterators and references.
std::vector<BoundControl>& boundControls()
{
    static std::vector<BoundControl> registry;
    return registry;
}

// Doesn't look for duplicates: registering twice gives two entries, and one unregister call
// removes both.
void registerBoundControl (const void* owner, juce::AudioProcessorValueTreeState& state, juce::Component& component)
{
    boundControls().push_back ({ owner, &state, juce::WeakReference<juce::Component> (&component) });
}

void unregisterBoundControl (const void* owner)
{
    auto& registry = boundControls();

    for (size_t i = 0; i < registry.size();)
    {
        if (registry[i].attachment != owner)
        {
            ++i;
            continue;
        }

        // The weak reference is null once the component has been deleted; the entry is then simply
        // erased. On a living component, losing the effective value makes getEffectiveValue fall
        // back to the slider's own value.
        if (auto* component = registry[i].component.get())
        {
            auto& props = component->getProperties();
            props.remove (properties::parameterId);
            props.remove (properties::effectiveValue);
            props.remove (properties::effectivePosition);
            props.remove (properties::modLivePosition);
            props.remove (properties::effectiveChoiceText);
            props.remove (properties::sceneLocked);
        }

        // Erase in place (order kept) and look at the same position again.
        registry.erase (registry.begin() + (std::ptrdiff_t) i);
    }
}

int accentRoleForParameter (const juce::String& id)
{
    if (id.startsWith ("ampEnv") || id == "attackMs" || id == "decayMs" || id == "sustainPercent"
        || id == "releaseMs" || id == "velocityAmount")
        return 0;

    struct PrefixRole
    {
        const char* prefix;
        int role;
    };

    // The first matching prefix wins, and only the beginning of the id is compared, so a more
    // specific prefix has to stand above a shorter one it starts with.
    static constexpr PrefixRole rules[] {
        { "lfo1", 1 }, { "lfo2", 3 }, { "lfo3", 7 }, { "lfo4", 2 },
        { "env2", 4 }, { "env3", 5 }, { "env4", 0 },
        { "mseg1", 6 }, { "mseg2", 2 },
    };

    for (const auto& rule : rules)
        if (id.startsWith (rule.prefix))
            return rule.role;

    return -1;
}

double getEffectiveValue (const juce::Slider& slider)
{
    // During a drag the slider's own value wins, so that readers follow the hand and not a
    // property written earlier.
    if (slider.isMouseButtonDown())
        return slider.getValue();

    // Asking for a pointer tells a missing property from a stored 0.
    const auto* property = slider.getProperties().getVarPointer (properties::effectiveValue);
    return property != nullptr ? (double) *property : slider.getValue();
}

double findFrameValue (const juce::Component& component, const juce::String& parameterId,
                       double fallback, bool staticFrame)
{
    const auto& frameName = staticFrame ? properties::staticFrame : properties::effectiveFrame;
    // An Identifier must not be built from an empty string, so "_" takes its place. It is never
    // looked up, because the test below skips empty ids.
    const juce::Identifier id (parameterId.isEmpty() ? juce::String ("_") : parameterId);

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        const auto* frame = c->getProperties().getVarPointer (frameName);

        if (frame == nullptr)
            continue;

        // A frame that lacks the id doesn't end the search; the walk goes on to the parent.
        if (auto* object = frame->getDynamicObject())
            if (parameterId.isNotEmpty() && object->hasProperty (id))
                return (double) object->getProperty (id);
    }

    return fallback;
}

juce::String formatValueForInterval (double value, double interval)
{
    int decimals = 3;

    if (interval > 0.0)
    {
        decimals = 0;
        double b = interval;

        // Multiplies by ten until the interval is whole: 0.25 becomes 2.5, then 25, giving 2
        // decimals. The tolerance absorbs binary rounding. Zero is excluded as a whole number, or
        // an interval of 0.000001 would count as whole at once and get no decimals.
        while (decimals < 6)
        {
            const double r = std::round (b);

            if (r != 0.0 && std::abs (b - r) <= 1.0e-5)
                break;

            b *= 10.0;
            ++decimals;
        }
    }

    // Large enough for any double: the biggest has 309 digits before the point, and at most 6
    // follow it.
    char buffer[512];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    juce::String text (buffer);

    // Only text with a point is trimmed, so "100" keeps its zeros while "2.00" becomes "2".
    if (text.containsChar ('.'))
    {
        text = text.trimCharactersAtEnd ("0");

        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }

    // A small negative such as -0.001 at two decimals prints as "-0.00" and arrives here as "-0".
    if (text == "-0")
        text = "0";

    return text;
}

juce::String formatValueWithUnit (double value, double interval, const juce::String& unit, bool smartUnits)
{
    // Order matters: the kilo and second forms must be tried before the plain Hz and ms ones. The
    // limit is tested on the unrounded value, so 12340 Hz gives "12.34 kHz", while 999.96 Hz at
    // interval 0.01 gives "1000 Hz". Hz below 100 falls through to the parameter's own interval.
    if (smartUnits)
    {
        const double magnitude = std::abs (value);

        if (unit == "Hz" && magnitude >= 1000.0)
            return formatValueForInterval (value / 1000.0, 0.01) + " kHz";

        if (unit == "ms" && magnitude >= 1000.0)
            return formatValueForInterval (value / 1000.0, 0.01) + " s";

        if (unit == "%" || unit == "dB" || unit == "ct")
            return formatValueForInterval (value, juce::jmax (0.1, interval)) + " " + unit;

        if (unit == "Hz" && magnitude >= 100.0)
            return formatValueForInterval (value, juce::jmax (0.1, interval)) + " Hz";

        if (unit == "ms")
            return formatValueForInterval (value, juce::jmax (0.1, interval)) + " ms";

        if (unit == "x")
            return formatValueForInterval (value, juce::jmax (0.01, interval)) + " x";
    }

    auto text = formatValueForInterval (value, interval);
    return unit.isNotEmpty() ? text + " " + unit : text;
}

std::pair<int, int> decodeFxMenuChoice (int id)
{
    if (id >= 1 && id <= 13)
        return id == 5 ? std::pair<int, int> { 0, -1 } : std::pair<int, int> { id, -1 };

    if (id >= 1000)
    {
        // Extended ids are 1000 + 32 * type + mode, so 1643 splits into type 20 and mode 3. The
        // type range is tested first, so a descriptor is requested only for a type within it.
        const int type = (id - 1000) / 32;
        const int mode = (id - 1000) % 32;

        if (type >= firstExtendedFxType && type <= lastExtendedFxType
            && mode < getExtendedFxDescriptor (type).modeCount)
            return { type, mode };
    }

    return { 0, -1 };
}

// Group 0 has 3 parameters a slot, groups 1 to 3 have 4 and group 4 has 16. Slots 8 to 15 of
// groups 0 to 3 have ranges of their own after slots 0 to 7. For example, 62 gives group 2, slot
// 1, parameter 1, 200 gives group 2, slot 13, parameter 3, and 300 gives group 4, slot 3,
// parameter 11.
FxControlIndex decodeControlIndex (int n)
{
    if (n >= 1 && n <= 24)
        return { 0, (n - 1) / 3, (n - 1) % 3 };

    if (n >= 25 && n <= 120)
        return { (n - 25) / 32 + 1, ((n - 25) % 32) / 4, (n - 25) % 4 };

    if (n >= 121 && n <= 144)
        return { 0, (n - 121) / 3 + 8, (n - 121) % 3 };

    if (n >= 145 && n <= 240)
        return { (n - 145) / 32 + 1, ((n - 145) % 32) / 4 + 8, (n - 145) % 4 };

    if (n >= 241 && n <= 496)
        return { 4, (n - 241) / 16, (n - 241) % 16 };

    return {};
}
} // namespace orvel::ui
