/*
 * Reshapes how a slider's travel maps to its values while keeping its minimum, maximum and
 * interval. The parameter id picks the mapping: gains get a pair of conversion functions, envelope
 * and LFO times and rates a skew, and other ids keep their range. Both functions read the limits
 * from the slider, so its range must be set before they are called.
 */
#include "ui/widgets/DragInteraction.h"

#include "ui/widgets/BoundControlRegistry.h"

#include <cmath>

namespace orvel::ui
{
void configureLevelInteraction (juce::Slider& slider, juce::StringRef parameterIdRef)
{
    const juce::String id (parameterIdRef);

    if (id != "oscillatorGain" && id != "osc2Gain" && id != "osc3Gain" && id != "osc4Gain"
        && id != "subGain" && id != "noiseGain")
        return;

    // 10^(dB / 40) is the square root of the linear gain: measured from the
    // bottom of the range, the position is linear in it.
    auto fromPosition = [] (double start, double end, double position)
    {
        // For a range of -60 to 6 dB, d is about 0.022: position 0 gives -60, 1 gives 6 and 0.5
        // about -5.7 dB.
        const double d = std::pow (10.0, (start - end) / 40.0);
        const double p = juce::jlimit (0.0, 1.0, position);
        return 40.0 * std::log10 (d + (1.0 - d) * p) + end;
    };

    auto toPosition = [] (double start, double end, double value)
    {
        const double b = std::pow (10.0, (start - end) / 40.0);

        // Equal limits make b exactly 1, and the division below would be by zero.
        if (b >= 1.0) // an empty range has one position
            return 0.0;

        return juce::jlimit (0.0, 1.0, (std::pow (10.0, (value - end) / 40.0) - b) / (1.0 - b));
    };

    juce::NormalisableRange<double> range (slider.getMinimum(), slider.getMaximum(),
                                           std::move (fromPosition), std::move (toPosition));
    // The constructor taking functions has no interval argument; without this line the slider
    // would lose its steps.
    range.interval = slider.getInterval();
    slider.setNormalisableRange (range);
}

void configureTimeInteraction (juce::Slider& slider, juce::StringRef parameterIdRef)
{
    const juce::String id (parameterIdRef);

    // Runs before the time test, so parameters that keep their range still get their accent.
    const int role = accentRoleForParameter (id);

    if (role >= 0)
        slider.getProperties().set (properties::accentRole, role);

    const auto endsWithAny = [&id] (std::initializer_list<const char*> suffixes)
    {
        for (auto* suffix : suffixes)
            if (id.endsWith (suffix))
                return true;

        return false;
    };

    // Suffixes are case-sensitive, so the lower-case "attackMs" group needs exact matches.
    const bool envelopeTime = id == "attackMs" || id == "decayMs" || id == "releaseMs" || id == "ampEnvHoldMs"
                              || ((id.startsWith ("env2") || id.startsWith ("env3") || id.startsWith ("env4"))
                                  && endsWithAny ({ "AttackMs", "HoldMs", "DecayMs", "ReleaseMs" }));
    const bool lfo = id.startsWith ("lfo");
    const bool lfoDelay = lfo && endsWithAny ({ "DelayMs", "FadeInMs" });
    const bool lfoSlew = lfo && id.endsWith ("SlewMs");
    const bool lfoRate = lfo && endsWithAny ({ "RateHz", "RateHz2" });

    if (! (envelopeTime || lfoDelay || lfoSlew || lfoRate))
        return;

    // The value at mid-travel. With 0 to 5000 and centre 250, a quarter of the travel gives 12.5.
    const double centre = lfoRate ? 1.0 : (lfoSlew ? 10.0 : 250.0);
    const double start = slider.getMinimum();
    const double end = slider.getMaximum();

    // The skew is a ratio of logarithms and needs a centre strictly inside the range; otherwise
    // the slider keeps its mapping.
    if (! (start < centre && centre < end))
        return;

    juce::NormalisableRange<double> range (start, end, slider.getInterval());
    range.setSkewForCentre (centre);
    slider.setNormalisableRange (range);

    if (id == "releaseMs" || id.endsWith ("ReleaseMs"))
        slider.setTooltip ("Release runs from the current envelope level to zero after Note Off. "
                           "A zero level has no tail. ENV 2-4 act while the AMP envelope keeps the voice alive.");
}
} // namespace orvel::ui
