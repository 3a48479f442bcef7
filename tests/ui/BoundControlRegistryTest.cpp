/*
 * Checks how controls are tied to an owner and released again, and pins the results of the helpers
 * that read and format control values. The registry is one list reached through boundControls(),
 * so the first test counts entries per owner and ends by removing what it registered. Live values
 * travel as component properties, which the tests write by hand and then read back through the
 * helpers. The other tests are mostly tables of input and expected result that mark the edges of
 * the number formats and of two integer encodings.
 */
#include "ui/widgets/BoundControlRegistry.h"

#include "UiTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace props = orvel::ui::properties;
using orvel::ui::boundControls;

// Compares addresses and never reads through owner, so any local variable can serve as a key. An
// owner with several entries is counted once for each.
size_t entriesOf (const void* owner)
{
    size_t count = 0;

    for (const auto& entry : boundControls())
        count += entry.attachment == owner ? 1u : 0u;

    return count;
}

TEST (BoundControlRegistry, UnregisteringRemovesEveryEntryOfTheOwnerAndItsLiveProperties)
{
    orvel::test::UiTestProcessor processor;
    juce::Slider first, second, other;
    // The values do not matter; the two distinct addresses stand for two owners.
    int ownerKey = 0, otherKey = 0;

    // The calls interleave the owners and name first twice, so removal has to go through the whole
    // list and pass over a foreign entry instead of stopping at its first match.
    orvel::ui::registerBoundControl (&ownerKey, processor.parameterState, first);
    orvel::ui::registerBoundControl (&otherKey, processor.parameterState, other);
    orvel::ui::registerBoundControl (&ownerKey, processor.parameterState, first);
    orvel::ui::registerBoundControl (&ownerKey, processor.parameterState, second);

    // other gets the same properties as the rest, so the checks below can tell removal by owner
    // from removal everywhere.
    for (auto* slider : { &first, &second, &other })
    {
        auto& p = slider->getProperties();
        p.set (props::parameterId, "attackMs");
        p.set (props::effectiveValue, 1.0);
        p.set (props::effectivePosition, 0.5);
        p.set (props::modLivePosition, 0.4);
        p.set (props::effectiveChoiceText, "LP");
        p.set (props::sceneLocked, true);
        p.set (props::modRangeMin, 0.1);
        p.set (props::accentRole, 3);
    }

    orvel::ui::unregisterBoundControl (&ownerKey);

    EXPECT_EQ (entriesOf (&ownerKey), 0u);
    EXPECT_EQ (entriesOf (&otherKey), 1u);

    for (auto* slider : { &first, &second })
    {
        const auto& p = slider->getProperties();

        for (const auto& removed : { props::parameterId, props::effectiveValue, props::effectivePosition,
                                     props::modLivePosition, props::effectiveChoiceText, props::sceneLocked })
            EXPECT_FALSE (p.contains (removed)) << removed.toString();

        // Only the live values go; what the modulation layer and page set stays.
        EXPECT_TRUE (p.contains (props::modRangeMin));
        EXPECT_TRUE (p.contains (props::accentRole));
    }

    EXPECT_TRUE (other.getProperties().contains (props::effectiveValue));

    // Unknown owners and dead components are harmless.
    orvel::ui::unregisterBoundControl (&ownerKey);
    {
        // The slider dies at the closing brace while its entry stays, as the count of 1 below
        // shows. The unregister call after that has to work without the component.
        juce::Slider temporary;
        orvel::ui::registerBoundControl (&ownerKey, processor.parameterState, temporary);
    }
    EXPECT_EQ (entriesOf (&ownerKey), 1u);
    orvel::ui::unregisterBoundControl (&ownerKey);
    orvel::ui::unregisterBoundControl (&otherKey);
    EXPECT_EQ (entriesOf (&ownerKey) + entriesOf (&otherKey), 0u);
}

TEST (BoundControlRegistry, AccentRolesByParameterId)
{
    // -1 means no role. "releaseMsX" gets -1 although it begins with "releaseMs", so a known
    // beginning is not enough. Roles are not unique to a source: "lfo4Shape" and "mseg2Rate" both
    // give 2, and "env4AttackMs" shares 0 with the amp envelope.
    const std::pair<const char*, int> cases[] {
        { "ampEnvHoldMs", 0 }, { "attackMs", 0 }, { "decayMs", 0 }, { "sustainPercent", 0 }, { "releaseMs", 0 },
        { "velocityAmount", 0 }, { "lfo1RateHz", 1 }, { "lfo2Depth", 3 }, { "lfo3RateHz", 7 }, { "lfo4Shape", 2 },
        { "env2AttackMs", 4 }, { "env3DecayMs", 5 }, { "env4AttackMs", 0 }, { "mseg1Rate", 6 }, { "mseg2Rate", 2 },
        { "filterCutoffHz", -1 }, { "fxSlot3Mix", -1 }, { "", -1 }, { "releaseMsX", -1 },
    };

    for (const auto& [id, role] : cases)
        EXPECT_EQ (orvel::ui::accentRoleForParameter (id), role) << id;
}

TEST (BoundControlRegistry, EffectiveValueFallsBackToTheSliderValue)
{
    juce::Slider slider;
    slider.setRange (0.0, 10.0);
    slider.setValue (3.0);
    EXPECT_DOUBLE_EQ (orvel::ui::getEffectiveValue (slider), 3.0);

    // The property wins over the slider's own value, which is still 3.0 here.
    slider.getProperties().set (props::effectiveValue, 7.5);
    EXPECT_DOUBLE_EQ (orvel::ui::getEffectiveValue (slider), 7.5);
}

TEST (BoundControlRegistry, FrameValuesAreFoundUpTheParentChain)
{
    juce::Component editor, page, control;
    editor.addAndMakeVisible (page);
    page.addAndMakeVisible (control);

    // The var made below shares ownership of this reference-counted object, so no delete is
    // needed.
    auto* effective = new juce::DynamicObject();
    effective->setProperty ("filterCutoffHz", 2400.0);
    editor.getProperties().set (props::effectiveFrame, juce::var (effective));

    auto* staticFrame = new juce::DynamicObject();
    staticFrame->setProperty ("filterCutoffHz", 1800.0);
    editor.getProperties().set (props::staticFrame, juce::var (staticFrame));

    // A nearer frame that lacks the id does not stop the walk.
    auto* nearer = new juce::DynamicObject();
    nearer->setProperty ("attackMs", 5.0);
    page.getProperties().set (props::effectiveFrame, juce::var (nearer));

    // The control has no frame and the page's frame knows just "attackMs", so the walk goes on to
    // the editor and finds 2400. With true as the last argument the static frame is read instead,
    // giving 1800.
    EXPECT_DOUBLE_EQ (orvel::ui::findFrameValue (control, "filterCutoffHz", -1.0, false), 2400.0);
    EXPECT_DOUBLE_EQ (orvel::ui::findFrameValue (control, "filterCutoffHz", -1.0, true), 1800.0);
    EXPECT_DOUBLE_EQ (orvel::ui::findFrameValue (control, "attackMs", -1.0, false), 5.0);
    // No frame holds this id, so the caller's fallback comes back. The empty id below uses -2 as
    // its fallback to show that the value is passed through.
    EXPECT_DOUBLE_EQ (orvel::ui::findFrameValue (control, "releaseMs", -1.0, false), -1.0);
    EXPECT_DOUBLE_EQ (orvel::ui::findFrameValue (control, "", -2.0, false), -2.0);
}

TEST (BoundControlRegistry, FormatsNumbersWithTheDecimalsOfTheirInterval)
{
    // The interval sets the decimals and trailing zeros are dropped: 2.0 at 0.01 gives "2", while
    // 100 at 10 keeps its zeros. A value that rounds to zero loses its minus sign. An interval of
    // 0 or below gives up to three decimals (0.12345 becomes "0.123"), and a tiny one stops at
    // six.
    const std::tuple<double, double, const char*> cases[] {
        { 0.5, 0.0, "0.5" }, { 2.0, 0.01, "2" }, { -0.0001, 0.1, "0" }, { 1.25, 0.25, "1.25" },
        { 12.0, 1.0, "12" }, { 3.14159, 0.001, "3.142" }, { 1.0 / 3.0, 1.0e-9, "0.333333" },
        { 1234.5, 0.1, "1234.5" }, { -2.5, 0.5, "-2.5" }, { 100.0, 10.0, "100" }, { 0.12345, -1.0, "0.123" },
    };

    for (const auto& [value, interval, text] : cases)
        EXPECT_EQ (orvel::ui::formatValueForInterval (value, interval), text) << value << " / " << interval;
}

TEST (BoundControlRegistry, SmartUnits)
{
    using orvel::ui::formatValueWithUnit;
    // Size is judged without the sign, so -1200 Hz becomes "-1.2 kHz". With interval 0 these units
    // show one decimal: 12.34 % becomes "12.3 %". The tie 12.5 at interval 1 is expected as "12",
    // not "13".
    const std::tuple<double, double, const char*, const char*> cases[] {
        { 1500.0, 1.0, "Hz", "1.5 kHz" }, { 250.0, 1.0, "Hz", "250 Hz" }, { 50.0, 0.01, "Hz", "50 Hz" },
        { 50.123, 0.01, "Hz", "50.12 Hz" }, { 2500.0, 1.0, "ms", "2.5 s" }, { 12.34, 0.0, "%", "12.3 %" },
        { 1.5, 0.0, "x", "1.5 x" }, { -3.26, 0.0, "dB", "-3.3 dB" }, { 12.5, 0.01, "ms", "12.5 ms" }, { 12.5, 1.0, "ms", "12 ms" },
        { -1200.0, 1.0, "Hz", "-1.2 kHz" }, { 7.0, 1.0, "st", "7 st" }, { 7.0, 1.0, "", "7" },
    };

    for (const auto& [value, interval, unit, text] : cases)
        EXPECT_EQ (formatValueWithUnit (value, interval, unit, true), text) << value << " " << unit;

    // With the last argument false there is no change of unit and no cut to one decimal.
    EXPECT_EQ (formatValueWithUnit (1500.0, 1.0, "Hz", false), "1500 Hz");
    EXPECT_EQ (formatValueWithUnit (12.34, 0.0, "%", false), "12.34 %");
}

TEST (BoundControlRegistry, DecodesFxMenuChoices)
{
    using orvel::ui::decodeFxMenuChoice;
    EXPECT_EQ (decodeFxMenuChoice (1), std::make_pair (1, -1));
    EXPECT_EQ (decodeFxMenuChoice (13), std::make_pair (13, -1));
    EXPECT_EQ (decodeFxMenuChoice (5), std::make_pair (0, -1));
    // A choice with a second number is 1000 + 32 * first + second, so 1451 gives 14 and 3. For 29
    // the second number 1 is accepted and 2 is not; 13 is valid as a plain choice but not in this
    // form. Every refused value gives 0 and -1.
    EXPECT_EQ (decodeFxMenuChoice (1000 + 32 * 14 + 3), std::make_pair (14, 3));
    EXPECT_EQ (decodeFxMenuChoice (1000 + 32 * 29 + 1), std::make_pair (29, 1));
    EXPECT_EQ (decodeFxMenuChoice (1000 + 32 * 29 + 2), std::make_pair (0, -1));
    EXPECT_EQ (decodeFxMenuChoice (1000 + 32 * 13), std::make_pair (0, -1));
    EXPECT_EQ (decodeFxMenuChoice (1000 + 32 * 30), std::make_pair (0, -1));
    EXPECT_EQ (decodeFxMenuChoice (999), std::make_pair (0, -1));
    EXPECT_EQ (decodeFxMenuChoice (0), std::make_pair (0, -1));
    EXPECT_EQ (decodeFxMenuChoice (-7), std::make_pair (0, -1));
}

TEST (BoundControlRegistry, DecodesFxModulationTargets)
{
    // Targets count from 1. In group 0 a slot takes 3 numbers: 24 = 1 + 7 * 3 + 2 is slot 7,
    // parameter 2. Slots 8 to 15 of groups 0 to 3 start again at 121, after the first eight slots
    // of all four groups. Group 4 has 16 numbers per slot: 496 = 241 + 15 * 16 + 15. Anything
    // outside 1 to 496 gives -1 in all three fields.
    const std::pair<int, std::array<int, 3>> cases[] {
        { 1, { 0, 0, 0 } }, { 24, { 0, 7, 2 } }, { 25, { 1, 0, 0 } }, { 57, { 2, 0, 0 } }, { 120, { 3, 7, 3 } },
        { 121, { 0, 8, 0 } }, { 144, { 0, 15, 2 } }, { 145, { 1, 8, 0 } }, { 240, { 3, 15, 3 } },
        { 241, { 4, 0, 0 } }, { 496, { 4, 15, 15 } }, { 0, { -1, -1, -1 } }, { 497, { -1, -1, -1 } },
        { -5, { -1, -1, -1 } },
    };

    for (const auto& [target, expected] : cases)
    {
        const auto decoded = orvel::ui::decodeControlIndex (target);
        EXPECT_EQ ((std::array<int, 3> { decoded.group, decoded.slot, decoded.parameter }), expected) << target;
    }
}
} // namespace
