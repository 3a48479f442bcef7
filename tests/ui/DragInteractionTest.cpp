/*
 * Checks how slider travel maps to parameter values once the level or time configuration has been
 * applied. Each test binds a slider to a parameter of a test processor, applies the configuration
 * for that parameter's id, then reads values at given positions or positions at given values. The
 * binding comes first, because the configuration works on the slider's existing range. Parameters
 * outside a configuration's scope must come through with their travel unchanged.
 */
#include "ui/widgets/DragInteraction.h"

#include "ui/foundation/ParameterAttachments.h"
#include "ui/widgets/BoundControlRegistry.h"

#include "UiTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace props = orvel::ui::properties;

// The attachment refers to the slider, so it is declared after it: the slider exists when the
// attachment is built and still exists when the attachment is destroyed.
struct BoundSlider
{
    BoundSlider (orvel::test::UiTestProcessor& processor, const char* id)
        : attachment (std::make_unique<orvel::ui::ParameterSliderAttachment> (processor.parameterState, id, slider))
    {
    }

    juce::Slider slider;
    std::unique_ptr<orvel::ui::ParameterSliderAttachment> attachment;
};

TEST (DragInteraction, LevelsTravelInTheSquareRootOfTheGain)
{
    orvel::test::UiTestProcessor processor;
    BoundSlider level (processor, "oscillatorGain");
    auto& s = level.slider;
    orvel::ui::configureLevelInteraction (s, "oscillatorGain");

    EXPECT_DOUBLE_EQ (s.proportionOfLengthToValue (0.0), -60.0);
    EXPECT_NEAR (s.proportionOfLengthToValue (1.0), 6.0, 1.0e-9);
    // Travel is linear in the square root of the gain, 10^(dB/40). The ends -60 and 6 dB give
    // 0.0316 and 1.4125; halfway is 0.7221, and 40 * log10 (0.7221) is -5.66 dB.
    EXPECT_NEAR (s.proportionOfLengthToValue (0.5), -5.66, 0.01);
    EXPECT_NEAR (s.proportionOfLengthToValue (0.25), -16.95, 0.01);
    EXPECT_NEAR (s.valueToProportionOfLength (0.0), 0.70, 0.01);
    EXPECT_NEAR (s.valueToProportionOfLength (s.proportionOfLengthToValue (0.37)), 0.37, 1.0e-9);

    // Positions outside 0..1 stay at the ends; the parameter's range is untouched.
    EXPECT_NEAR (s.proportionOfLengthToValue (1.5), 6.0, 1.0e-9);
    // A value below the range maps to the start of the travel instead of a negative position.
    EXPECT_DOUBLE_EQ (s.valueToProportionOfLength (-80.0), 0.0);
    EXPECT_DOUBLE_EQ (s.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (s.getMaximum(), 6.0);

    BoundSlider sub (processor, "subGain");
    orvel::ui::configureLevelInteraction (sub.slider, "subGain");
    // The curve is built from each slider's own ends: -11.5 dB is the middle that a range of -60
    // to 0 dB gives.
    EXPECT_NEAR (sub.slider.proportionOfLengthToValue (0.5), -11.5, 0.05);

    // Other ids keep their linear travel.
    BoundSlider other (processor, "mseg1Amount");
    orvel::ui::configureLevelInteraction (other.slider, "mseg1Amount");
    EXPECT_NEAR (other.slider.proportionOfLengthToValue (0.5), 50.0, 1.0e-6);
}

TEST (DragInteraction, TimesAndRatesGetTheirMidTravelValue)
{
    orvel::test::UiTestProcessor processor;

    BoundSlider attack (processor, "attackMs");
    orvel::ui::configureTimeInteraction (attack.slider, "attackMs");
    // JUCE's skew is ln 0.5 / ln r, where r is the share of the range below the mid-travel value.
    // A skew of 0.1877 means r is about 0.025, so 250 sits near the bottom of the range but
    // halfway along the travel.
    EXPECT_NEAR (attack.slider.getSkewFactor(), 0.1877, 0.0001);
    EXPECT_NEAR (attack.slider.proportionOfLengthToValue (0.5), 250.0, 1.0e-6);
    EXPECT_TRUE (attack.slider.getTooltip().isEmpty());

    BoundSlider rate (processor, "lfo3RateHz");
    orvel::ui::configureTimeInteraction (rate.slider, "lfo3RateHz");
    EXPECT_NEAR (rate.slider.proportionOfLengthToValue (0.5), 1.0, 1.0e-6);
    EXPECT_EQ ((int) rate.slider.getProperties()[props::accentRole], 7);

    BoundSlider slew (processor, "lfo2SlewMs");
    // Removing the property first proves that the configuration writes the role, whatever the
    // slider carried before.
    slew.slider.getProperties().remove (props::accentRole);
    orvel::ui::configureTimeInteraction (slew.slider, "lfo2SlewMs");
    EXPECT_NEAR (slew.slider.proportionOfLengthToValue (0.5), 10.0, 1.0e-6);
    EXPECT_EQ ((int) slew.slider.getProperties()[props::accentRole], 3);

    // A rate range without 1 Hz keeps its linear travel, but gets its role.
    BoundSlider fastRate (processor, "lfo2RateHz");
    fastRate.slider.getProperties().remove (props::accentRole);
    orvel::ui::configureTimeInteraction (fastRate.slider, "lfo2RateHz");
    // On linear travel the middle is the mean of the two ends, here 11.
    EXPECT_NEAR (fastRate.slider.proportionOfLengthToValue (0.5), 11.0, 1.0e-4);
    EXPECT_EQ ((int) fastRate.slider.getProperties()[props::accentRole], 3);

    // Release times also get the release tooltip.
    BoundSlider release (processor, "env2ReleaseMs");
    orvel::ui::configureTimeInteraction (release.slider, "env2ReleaseMs");
    EXPECT_NEAR (release.slider.proportionOfLengthToValue (0.5), 250.0, 1.0e-6);
    EXPECT_TRUE (release.slider.getTooltip().startsWith ("Release runs from the current envelope level to zero after Note Off."));

    // Anything else is left entirely alone.
    BoundSlider cutoff (processor, "filterCutoffHz");
    const double before = cutoff.slider.proportionOfLengthToValue (0.5);
    orvel::ui::configureTimeInteraction (cutoff.slider, "filterCutoffHz");
    // Compared with the value read beforehand, so the check holds whatever travel the parameter
    // already has.
    EXPECT_DOUBLE_EQ (cutoff.slider.proportionOfLengthToValue (0.5), before);
    EXPECT_FALSE (cutoff.slider.getProperties().contains (props::accentRole));
}

TEST (DragInteraction, TheSliderStillWritesParameterUnits)
{
    orvel::test::UiTestProcessor processor;
    BoundSlider attack (processor, "attackMs");
    orvel::ui::configureTimeInteraction (attack.slider, "attackMs");

    // The synchronous notification makes the attachment write the parameter before the next line
    // reads it. The value passed is 250 in parameter units, not the position 0.5.
    attack.slider.setValue (attack.slider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
    EXPECT_NEAR (processor.value ("attackMs"), 250.0f, 0.01f);
}
} // namespace
