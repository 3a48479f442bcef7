// The live module diagrams, the page and drawer backgrounds and the oscillator
// preview, on a real processor, headless.
#include "EditorTestSupport.h"
#include "TextSweep.h"

#include "engine/EngineTelemetry.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelPageBackground.h"
#include "ui/widgets/OscillatorPreview.h"

#include <cmath>

namespace
{
// The diagrams are tested without an audio run: tests fill the telemetry by hand and pass it to
// the refresh. They are local to each test and so are destroyed before the look and feel they
// point to.
class ModuleVisuals : public ::testing::Test
{
protected:
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The index counts from 0, and the default size of 400 by 200 is tall enough for the framed
    // drawing. The caller owns the result and must let it go before the fixture does.
    std::unique_ptr<OrvelModuleVisual> make (int kind, int index = 0, int w = 400, int h = 200)
    {
        auto visual = std::make_unique<OrvelModuleVisual> (processor, kind, index);
        visual->setLookAndFeel (&lookAndFeel);
        visual->setBounds (0, 0, w, h);
        return visual;
    }

    // Whether a refresh found something new to show.
    bool refreshes (OrvelModuleVisual& visual)
    {
        // A diagram keeps a hash of what it last showed. Comparing it before and after the call
        // tells whether the refresh took in anything new, without painting.
        const auto before = visual.getShownStateHash();
        visual.refreshIfChanged (telemetry, false);
        return visual.getShownStateHash() != before;
    }

    static juce::Image paint (juce::Component& component)
    {
        // The image starts fully transparent, so a pixel with alpha 0 afterwards proves that
        // nothing was drawn there.
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // Declared first, so it is in place before the processor is built and goes away after it.
    // Tests switch its showing flag to stand in for a visible window.
    orvel::test::ScopedEditorEnvironment environment;
    OrvelAudioProcessor processor;
    OrvelLookAndFeel lookAndFeel;
    orvel::EngineTelemetry telemetry;
};
} // namespace

TEST_F (ModuleVisuals, IdsWatchedListsAndEnvelopeIndex)
{
    auto osc = make (3, 2);
    EXPECT_EQ (osc->getComponentID(), "detail.visual.3.2");
    EXPECT_EQ (osc->getWatchedParameterIds()[2], "osc3WavetablePosition");
    // The first oscillator's position has no osc prefix, unlike those of the others, so an id
    // built from the index alone would be wrong for it.
    EXPECT_EQ (make (3, 0)->getWatchedParameterIds()[2], "wavetablePosition");
    EXPECT_EQ (make (0)->getWatchedParameterIds().size(), 11 + 4 * 2 * 5);
    EXPECT_EQ (make (8)->getWatchedParameterIds().size(), 97);
    // Kinds end at 10. Kind 11 stands for an unknown one and must watch nothing.
    EXPECT_TRUE (make (11)->getWatchedParameterIds().isEmpty());
    // The diagrams share pages with controls, so they must let mouse clicks pass through.
    EXPECT_FALSE (orvel::test::takesClicks (*osc));
    EXPECT_FALSE (osc->isAccessible());

    // Every watched id is a real parameter.
    for (int kind = 0; kind <= 10; ++kind)
    {
        // Kinds 3, 7 and 9 are asked for their fourth item, whose ids are put together from the
        // index and so could name a parameter that does not exist.
        const auto visual = make (kind, kind == 3 || kind == 7 || kind == 9 ? 3 : 0);
        for (const auto& id : visual->getWatchedParameterIds())
            EXPECT_NE (processor.parameterState.getParameter (id), nullptr) << kind << " " << id;
    }

    auto envelope = make (9);
    const struct
    {
        int asked, index;
        juce::String firstId;
    } cases[] { { 7, 3, "env4AttackMs" }, { -2, 0, "attackMs" }, { 1, 1, "env2AttackMs" } };
    // The cases run on one object and each moves it to a different envelope: 7 is clamped to 3,
    // then -2 to 0, then 1 is taken as it is.
    for (const auto& c : cases)
    {
        // Refreshing first gives the diagram a hash to lose. The 0 checked below then comes from
        // the change of envelope, which forces the next refresh to draw again.
        envelope->refreshIfChanged (telemetry, false);
        envelope->setEnvelopeIndex (c.asked);
        EXPECT_EQ (envelope->getIndex(), c.index);
        EXPECT_EQ (envelope->getWatchedParameterIds()[0], c.firstId);
        EXPECT_EQ (envelope->getShownStateHash(), 0u);
    }
    auto lfo = make (7, 1);
    // Only envelope diagrams follow this call, so the LFO keeps its index.
    lfo->setEnvelopeIndex (3);
    EXPECT_EQ (lfo->getIndex(), 1);
}

TEST_F (ModuleVisuals, RepaintsOnlyWhenWhatItShowsChangesAndOnlyWhileShowing)
{
    auto unison = make (4);
    // A hidden diagram must not take in the new state either. Were the hash updated now, the first
    // refresh after it is shown would find no difference and leave it undrawn.
    environment.showing = false;
    EXPECT_FALSE (refreshes (*unison));
    environment.showing = true;
    EXPECT_TRUE (refreshes (*unison));
    EXPECT_FALSE (refreshes (*unison));
    set ("detuneCents", 33.0f);
    EXPECT_TRUE (refreshes (*unison));

    // A new bank repaints the phase shape though no parameter moved.
    auto phase = make (3, 1);
    // This refresh only takes in the present state, so that the later results reflect the
    // published bank and nothing else.
    refreshes (*phase);
    EXPECT_FALSE (refreshes (*phase));
    // The bank goes to slot 1, the same oscillator the diagram shows, and holds one silent frame
    // of 2048 samples.
    processor.oscillatorWavetables.publish (1, orvel::WavetableBank::fromFrames ({ std::vector<float> (2048, 0.0f) }, "Flat"));
    EXPECT_TRUE (refreshes (*phase));

    // Macro names and colours repaint the cards and the levels.
    auto cards = make (5), levels = make (6);
    refreshes (*cards);
    refreshes (*levels);
    processor.setMacroName (2, "Bloom");
    EXPECT_TRUE (refreshes (*cards));
    EXPECT_TRUE (refreshes (*levels));
    // Macro names and colours are no watched parameters, so they need their own place in the hash.
    // The cards were refreshed after the name change, which leaves the colour as the only
    // difference here.
    processor.setMacroColour (4, 6);
    EXPECT_TRUE (refreshes (*cards));

    // An unknown kind shows an empty card: only its first refresh is new.
    auto unknown = make (11);
    EXPECT_TRUE (refreshes (*unknown));
    // The same change repainted the unison diagram above. An unknown kind watches no parameters,
    // so it has to stay still.
    set ("detuneCents", 3.0f);
    EXPECT_FALSE (refreshes (*unknown));
}

TEST_F (ModuleVisuals, FxFlowFollowsOrderBranchAndExtendedEffects)
{
    auto flow = make (10);
    refreshes (*flow);
    // With no effects the flow runs from the input straight to DRY. Entry 1 holds the main chain
    // and entry 2 what comes after it.
    EXPECT_EQ (flow->describeFxFlow()[1], "IN > DRY");
    EXPECT_EQ (flow->describeFxFlow()[2], "POST: DRY > FINISH > MASTER > OUT");

    // Extended effects keep the plain type parameter at 0: the flow must still see them.
    const auto first = processor.addFxEffect (12, 0);
    // Adding returns the slot index, negative on failure. The index is used to build ids and to
    // move slots below, so the test cannot go on without it.
    ASSERT_GE (first, 0);
    EXPECT_TRUE (refreshes (*flow));
    const auto second = processor.addFxEffect (1, 0);
    const auto third = processor.addFxEffect (20, 0);
    ASSERT_GE (third, 0);
    EXPECT_TRUE (refreshes (*flow));
    // Slot indices start at 0 and parameter ids at 1, hence the + 1.
    set ("fxSlot" + juce::String (third + 1) + "Enabled", 0.0f);
    EXPECT_TRUE (refreshes (*flow));
    // A disabled effect keeps its place in the chain and is marked, so the user still sees where
    // it sits.
    EXPECT_EQ (flow->describeFxFlow()[1], "IN > 01 > 02 > 03 (off)");

    processor.moveFxSlot (second, -1);
    EXPECT_TRUE (refreshes (*flow));
    processor.setFxSlotBranch (first, 2);
    EXPECT_TRUE (refreshes (*flow));
    // Branch 2 takes the effect out of the main chain and puts it in front of DRY on the POST
    // line. Only the leading 0 of its two-digit label is checked.
    EXPECT_TRUE (flow->describeFxFlow()[2].startsWith ("POST: 0"));
    processor.removeFxSlot (third);
    EXPECT_TRUE (refreshes (*flow));
    // After so many edits a last refresh without one must find nothing, which shows that the hash
    // is stable and not merely different each time.
    EXPECT_FALSE (refreshes (*flow));
}

TEST_F (ModuleVisuals, VectorFollowsTheLiveEngineWhileVoicesSound)
{
    auto vector = make (0);
    set ("vectorX", 20.0f);
    set ("vectorY", 70.0f);
    vector->refreshIfChanged (telemetry, true);
    // No voice sounds yet, so the position comes from the parameters, scaled from percent: 20
    // becomes 0.2.
    EXPECT_FLOAT_EQ (vector->getShownVectorPosition().first, 0.2f);
    telemetry.activeVoiceCount = 2;
    telemetry.vectorX = 0.9f;
    telemetry.vectorY = 0.1f;
    const auto before = vector->getShownStateHash();
    vector->refreshIfChanged (telemetry, true);
    // No parameter has moved, so the new hash can come only from the telemetry.
    EXPECT_NE (vector->getShownStateHash(), before);
    EXPECT_FLOAT_EQ (vector->getShownVectorPosition().first, 0.9f);
    // The telemetry still holds 0.9 and 0.1, but with no voice left it no longer counts, and Y
    // returns to the parameter's 70, shown as 0.7.
    telemetry.activeVoiceCount = 0;
    vector->refreshIfChanged (telemetry, true);
    EXPECT_FLOAT_EQ (vector->getShownVectorPosition().second, 0.7f);
}

TEST_F (ModuleVisuals, SixtyPixelsOrLessDrawTheCompactLine)
{
    // Below the frame's footer, inside its edge: the framed drawing fills it, the compact line leaves it clear.
    for (const auto kind : { 7, 9 })
        for (const auto height : { 60, 61 })
        {
            auto visual = make (kind, 0, 300, height);
            const auto image = paint (*visual);
            // The limit includes 60. At height 61 the pixel at y 57 lies inside the drawn frame;
            // at height 60 the pixel at y 56 must be untouched.
            EXPECT_EQ (image.getPixelAt (150, height - 4).getAlpha() > 0, height == 61) << kind << " " << height;
        }
}

TEST_F (ModuleVisuals, TextsAndGeometryOfTheDrawings)
{
    // From one second up the time is given in seconds with two decimals. 999.94 stays below that
    // limit and is rounded to one decimal in milliseconds.
    EXPECT_EQ (OrvelModuleVisual::formatEnvelopeTime (1500.0f), "1.50 s");
    EXPECT_EQ (OrvelModuleVisual::formatEnvelopeTime (999.94f), "999.9 ms");

    auto unison = make (4);
    const juce::Rectangle<float> inner (0.0f, 0.0f, 400.0f, 120.0f);
    const struct
    {
        float voices;
        size_t drawn;
    } voiceCases[] { { 0.0f, 1 }, { 1.0f, 1 }, { 12.0f, 8 } };
    // Each case reuses the same diagram, so the positions must be worked out from the current
    // voice count at each call.
    for (const auto& c : voiceCases)
    {
        // Storing straight into the raw value skips the parameter's own range, so the drawing
        // itself has to cope with counts such as 0 and 12.
        processor.parameterState.getRawParameterValue ("unisonVoices")->store (c.voices);
        const auto points = unison->unisonVoicePositions (inner);
        EXPECT_EQ (points.size(), c.drawn) << c.voices;
        if (c.drawn == 1)
        {
            // A single voice has nothing to spread across, so it sits in the middle of the 400
            // wide area.
            EXPECT_FLOAT_EQ (points[0].x, 200.0f);
        }
    }
    // The voice count is still 12 from the last case, so this checks eight points. Without detune
    // they all lie on one line at y 70.
    set ("detuneCents", 0.0f);
    for (auto p : unison->unisonVoicePositions (inner))
        EXPECT_FLOAT_EQ (p.y, 70.0f);

    auto flow = make (2);
    const struct
    {
        float routing, split, strict;
        juce::String caption;
        // The route is the filter choice asked for and the target is the one that really applies.
        // Strict serial sends routes 0 to 2 to the first filter of the chain, so route 2 gives 1
        // under 2 > 1, while route 3 is passed on unchanged. Split turns route 2 into 0, and
        // parallel leaves it at 2.
        int route, target;
    } routingCases[] {
        { 2.0f, 0.0f, 0.0f, "SERIAL  2 > 1", 0, 0 },
        { 1.0f, 0.0f, 0.0f, "SERIAL  1 > 2", 2, 2 },
        { 2.0f, 0.0f, 1.0f, "SERIAL  2 > 1", 2, 1 }, // strict: only the chain's first filter
        { 1.0f, 0.0f, 1.0f, "SERIAL  1 > 2", 1, 0 },
        { 0.0f, 1.0f, 0.0f, "SPLIT", 2, 0 },
        { 0.0f, 0.0f, 0.0f, "PARALLEL / BALANCE", 2, 2 },
        { 2.0f, 0.0f, 1.0f, "SERIAL  2 > 1", 3, 3 },
    };
    for (const auto& c : routingCases)
    {
        // All three settings are written for each case, because a strict or split flag left from
        // the row before would change the result.
        set ("filterRouting", c.routing);
        set ("filterSplitMode", c.split);
        set ("filterStrictSerial", c.strict);
        EXPECT_EQ (flow->describeFilterMode(), c.caption);
        EXPECT_EQ (flow->effectiveFilterTarget (c.route), c.target) << c.caption << " route " << c.route;
    }
}

TEST_F (ModuleVisuals, OutOfRangeStateDrawsWithoutFault)
{
    // Values no control could send are stored directly, including one that is not a number, so
    // that the painting code meets them unfiltered.
    processor.parameterState.getRawParameterValue ("osc1Engine")->store (7.0f);
    processor.parameterState.getRawParameterValue ("seqLength")->store (99.0f);
    processor.parameterState.getRawParameterValue ("unisonVoices")->store (12.0f);
    processor.parameterState.getRawParameterValue ("attackMs")->store (std::numeric_limits<float>::quiet_NaN());
    processor.setMacroColour (0, 9);
    for (int kind = 0; kind <= 11; ++kind)
        for (const auto height : { 40, 182 })
        {
            auto visual = make (kind, kind == 9 ? 9 : 0, 480, height);
            // The picture is thrown away: the point is that painting finishes.
            paint (*visual);
        }
    // Colour index 9 draws in the text colour (clamped to 7): the first card's full level bar.
    set ("macro1", 100.0f);
    // Makes new cards for each reading, so the colour set just before is the one that gets
    // painted. The sampled pixel lies in the level bar of the first card.
    const auto barPixel = [this]
    {
        auto cards = make (5, 0, 1000, 565);
        return paint (*cards).getPixelAt (237, 146);
    };
    const auto close = [] (juce::Colour a, juce::Colour b)
    {
        // Adds up the differences of the three channels and allows for shading on the bar, which
        // keeps it from matching the palette colour exactly.
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue()) < 160;
    };
    const auto textBar = barPixel();
    EXPECT_TRUE (close (textBar, lookAndFeel.getPalette().text)) << textBar.toDisplayString (true);
    processor.setMacroColour (0, 0);
    const auto accentBar = barPixel();
    EXPECT_TRUE (close (accentBar, lookAndFeel.getPalette().accent)) << accentBar.toDisplayString (true);
    // Guards the tolerance: if the two bars counted as close to each other, the checks above could
    // not tell the accent from the text colour.
    EXPECT_FALSE (close (accentBar, textBar));
}

//==============================================================================
TEST_F (ModuleVisuals, BackgroundsPaintOnlyUnderOrvelsLookAndFeelExceptTheDrawer)
{
    juce::LookAndFeel_V4 foreign;
    OrvelPageBackground page;
    page.setBounds (0, 0, 200, 150);
    page.setTitle ("SYNTH", "VOICE");
    OrvelDrawerBackground drawer;
    drawer.setBounds (0, 0, 200, 150);

    page.setLookAndFeel (&foreign);
    drawer.setLookAndFeel (&foreign);
    // The page draws nothing without its own look and feel, as it has no palette to take colours
    // from.
    EXPECT_EQ (paint (page).getPixelAt (100, 75).getAlpha(), 0);
    const auto drawn = paint (drawer).getPixelAt (100, 75);
    // The drawer falls back to theme 0 and fills its area completely. Its middle should be about
    // halfway between the panel and the raised colour, with a small margin in brightness.
    const auto theme0 = orvel::ui::makeThemePalette (0);
    EXPECT_EQ (drawn.getAlpha(), 255);
    EXPECT_NEAR (drawn.getBrightness(), theme0.panel.interpolatedWith (theme0.raised, 0.5f).getBrightness(), 0.08f);

    page.setLookAndFeel (&lookAndFeel);
    // The card begins at y 80, so the pixel at y 75 lies above it and shows the page's own ground.
    page.setSections ({ { { 10, 80, 180, 60 }, "SUB / NOISE", "FOUNDATION LAYERS", 2, false } });
    EXPECT_EQ (paint (page).getPixelAt (100, 75).getAlpha(), 255);
    // Both components are detached before the look and feels they were given can go.
    page.setLookAndFeel (nullptr);
    drawer.setLookAndFeel (nullptr);
}

// A card's tab dot is painted in the card's accent: roles 1..7 pick their own,
// any other role the theme's accent, whatever accent the page's title chose.
TEST_F (ModuleVisuals, ASectionWithoutARoleIsPaintedInTheThemeAccent)
{
    const auto& palette = lookAndFeel.getPalette();
    OrvelPageBackground page;
    page.setLookAndFeel (&lookAndFeel);
    page.setBounds (0, 0, 800, 200);
    page.setTitle ("MODULATION", "SOURCES"); // the page accent is role 1's
    // If the theme used one colour for both, a card that wrongly took the page's accent would go
    // unnoticed.
    ASSERT_NE (palette.accentRole1, palette.accent);
    const struct
    {
        int role;
        juce::Colour expected;
    } cases[] = { { 0, palette.accent }, { 8, palette.accent }, { -1, palette.accent }, { 3, palette.accentRole3 },
                  { 1, palette.accentRole1 } };
    std::vector<OrvelSectionFrame> sections;
    // The cards are 140 wide and start every 150 pixels from x 10. The fifth ends at 750, inside
    // the page's 800, so no dot is cut off.
    for (int i = 0; i < (int) std::size (cases); ++i)
        sections.push_back ({ { 10 + 150 * i, 80, 140, 100 }, "SECTION", {}, cases[i].role, true });
    page.setSections (sections);
    const auto image = paint (page);
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        // The middle of the tab's dot, fully covered at full alpha.
        const auto dot = image.getPixelAt (10 + 150 * i + 18, 80 + 16);
        EXPECT_EQ (dot, cases[i].expected) << "role " << cases[i].role << " " << dot.toDisplayString (true);
    }
    page.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (ModuleVisuals, PreviewOfASineTableIsTwoWholeCyclesFromPhaseZero)
{
    // One frame holds a single cycle of 2048 samples, so any shift or wrong length in the preview
    // shows as a misplaced zero or peak.
    std::vector<float> sine (2048);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (juce::MathConstants<double>::twoPi * (double) i / 2048.0);
    // Slot 2 is the third oscillator. Its engine and position are set below so that this table is
    // what the preview reads.
    processor.oscillatorWavetables.publish (2, orvel::WavetableBank::fromFrames ({ sine }, "Sine"));
    set ("osc3Engine", 0.0f);
    set ("osc3WavetablePosition", 0.0f);

    // Two cycles over 256 samples give 128 samples each: a zero every 64, the first peak at 32 and
    // the first trough at 96. The last argument leaves the warp out.
    const auto samples = orvel::ui::renderOscillatorPreview (processor, 2, nullptr, false);
    // Zero crossings at 0, 64, 128 and 192; peaks at 32 and 160, troughs at 96 and 224.
    for (const auto i : { 0, 64, 128, 192 })
        EXPECT_NEAR (samples[(size_t) i], 0.0f, 0.03f) << i;
    for (const auto i : { 32, 160 })
        EXPECT_NEAR (samples[(size_t) i], 1.0f, 0.05f) << i;
    for (const auto i : { 96, 224 })
        EXPECT_NEAR (samples[(size_t) i], -1.0f, 0.05f) << i;
}

TEST_F (ModuleVisuals, PreviewCacheKeysTheShapeTheBankAndTheWarp)
{
    set ("osc2Engine", 0.0f);
    // A warp mode with a high amount makes the two previews clearly different. With no amount they
    // could match, and a mixed-up cache would go unnoticed.
    set ("osc2WarpMode", 5.0f);
    set ("osc2WarpAmount", 80.0f);
    const auto plain = orvel::ui::renderOscillatorPreview (processor, 1, nullptr, false);
    const auto warped = orvel::ui::renderOscillatorPreview (processor, 1, nullptr, true);
    EXPECT_NE (plain, warped);
    // Alternating calls hit their own entries.
    EXPECT_EQ (orvel::ui::renderOscillatorPreview (processor, 1, nullptr, false), plain);
    // The two versions are asked for in turn. If the warp flag were missing from the key, one of
    // them would be returned for the other.
    EXPECT_EQ (orvel::ui::renderOscillatorPreview (processor, 1, nullptr, true), warped);

    // A new bank renders again with every parameter unchanged.
    std::vector<float> square (2048);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i < 1024 ? 0.8f : -0.8f;
    // The shape is new but no parameter has moved, so a cache that looked at parameters alone
    // would return the old preview.
    processor.oscillatorWavetables.publish (1, orvel::WavetableBank::fromFrames ({ square }, "Square"));
    EXPECT_NE (orvel::ui::renderOscillatorPreview (processor, 1, nullptr, false), plain);

    // Oscillator A reads wavetablePosition on the Wavetable engine and its Wave otherwise.
    set ("osc1Engine", 1.0f);
    set ("osc1SourceShape", 3.0f);
    set ("osc1Character", 0.0f);
    set ("wavetablePosition", 0.0f);
    set ("osc1Wave", 0.0f);
    const auto vintage = orvel::ui::renderOscillatorPreview (processor, 0, nullptr, false);
    set ("wavetablePosition", 90.0f);
    // On this engine the wavetable position is not read, so moving it from 0 to 90 must leave the
    // preview exactly as it was. The Wave parameter, changed next, has to alter it.
    EXPECT_EQ (orvel::ui::renderOscillatorPreview (processor, 0, nullptr, false), vintage);
    set ("osc1Wave", 90.0f);
    EXPECT_NE (orvel::ui::renderOscillatorPreview (processor, 0, nullptr, false), vintage);
}

TEST_F (ModuleVisuals, FilterResponseInputsName)
{
    using orvel::ui::makeFilterResponseInputs;
    const struct
    {
        int a, b, c, d;
        bool s;
        int model, response;
        bool legacy, steep;
        int key;
    } cases[] {
        { 0, 1, 2, 2, false, 1, 0, false, false, 102 }, // Ladder offers only LP
        { 0, 0, 4, 0, true, 5, 6, false, true, 104 },   // Formant's default is Vowel
        { 0, 0, 5, 9, false, 3, 3, false, false, 105 }, // Bypass stays for every model
        { 1, 2, 0, 4, true, 1, 2, true, true, 2 },      // Legacy ignores the newer choices
        { 2, 0, 0, 0, true, 2, 0, true, false, 3 },
        { 0, 0, 9, 12, false, 3, 3, false, false, 105 },
        { -1, 7, 0, 0, false, 0, 3, true, false, 1 },
        { 0, 0, 1, 5, false, 0, 5, false, false, 101 },
        { 0, 0, 3, 5, false, 4, 0, false, false, 103 }, // State Variable has no Peak
        { 0, 0, 5, 1, false, 3, 7, false, false, 105 },
    };
    for (const auto& c : cases)
    {
        const auto r = makeFilterResponseInputs (c.a, c.b, c.c, c.d, c.s);
        EXPECT_EQ (r.model, c.model) << c.c << "/" << c.d;
        EXPECT_EQ (r.response, c.response) << c.c << "/" << c.d;
        EXPECT_EQ (r.legacy, c.legacy);
        EXPECT_EQ (r.steep, c.steep);
        EXPECT_EQ (r.modelKey, c.key);
    }
}

// The two captions of a header or footer line (the envelope's, the LFO
// wave's above and below) as drawn: apart, and inside the card, in a
// right-to-left, a CJK and a long-word language at both text sizes.
TEST_F (ModuleVisuals, TheTwoCaptionsOfALineAreDrawnApartInEveryScript)
{
    for (const int kind : { 7, 9 })
    {
        auto visual = make (kind, 0, 300, 150);
        // The four languages and two text sizes are tried for both kinds, and each pass sweeps the
        // same component again under its own settings.
        for (const auto* language : { "en", "ar", "ja", "de" })
            for (const int textSize : { 0, 3 })
            {
                orvel::test::ScopedInterfaceSettings settings (language, textSize);
                orvel::test::TextSweep sweep;
                sweep.language = language;
                sweep.fitFails = textSize == 0;
                sweep.visit (*visual, "kind " + juce::String (kind));
                // The findings are printed with the failure, so the caption at fault can be seen
                // without running the sweep again.
                for (const auto* finding : { "overlap", "cut", "rtl" })
                    EXPECT_TRUE (sweep.lines (finding).isEmpty()) << sweep.lines (finding).joinIntoString ("\n");
            }
        visual->setLookAndFeel (nullptr);
    }
}

TEST (ModuleVisualHeaders, PhaseTextComesFromTheCatalogueWithItsDegreeSign)
{
    const struct
    {
        const char* language;
        const char* expected;
    } cases[] { { "en", "PHASE  90\xc2\xb0" }, { "ja", "\xe4\xbd\x8d\xe7\x9b\xb8  90\xc2\xb0" }, { "de", "PHASE  90\xc2\xb0" } };
    for (const auto& c : cases)
    {
        orvel::test::ScopedInterfaceSettings settings (c.language, 0);
        // The expected text holds UTF-8 bytes, so it is wrapped as such before the comparison;
        // read as plain characters, the degree sign would not match. 90.2 is shown as 90.
        EXPECT_EQ (OrvelModuleVisual::formatPhaseText (90.2f), juce::String (juce::CharPointer_UTF8 (c.expected))) << c.language;
    }
}

TEST_F (ModuleVisuals, PageDiagramsSitBetweenTheBackgroundAndTheControls)
{
    // Set before the editor is built, so the pages are laid out at scale 1 and the bounds below
    // can be compared pixel for pixel.
    processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
    OrvelAudioProcessorEditor editor (processor);
    // Hidden pages are out of the window's tree: look through every tab's page.
    const auto find = [&editor] (const juce::String& id) -> juce::Component*
    {
        auto& tabs = editor.getPageTabs();
        for (int i = 0; i < tabs.getNumTabs(); ++i)
            if (auto* page = tabs.getTabContentComponent (i))
                if (auto* found = orvel::test::findById (*page, id))
                    return found;
        return nullptr;
    };
    // The bounds are relative to each diagram's parent, not to the window, so they hold whichever
    // tab is open.
    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
    } placed[] { { "detail.visual.0.0", { 44, 555, 452, 118 } }, { "detail.visual.3.2", { 942, 482, 190, 145 } },
                 { "detail.visual.5.0", { 20, 70, 1000, 565 } }, { "detail.visual.8.0", { 142, 758, 1400, 25 } },
                 { "detail.visual.9.0", { 34, 574, 282, 172 } } };
    for (const auto& p : placed)
    {
        auto* visual = find (p.id);
        ASSERT_NE (visual, nullptr) << p.id;
        EXPECT_EQ (visual->getBounds(), p.bounds) << p.id;
        auto* page = visual->getParentComponent();
        const auto index = page->getIndexOfChildComponent (visual);
        // Children are painted in index order, so index 0 is the furthest back. The background
        // must hold that place or it would cover the diagram.
        EXPECT_TRUE (dynamic_cast<OrvelPageBackground*> (page->getChildComponent (0)) != nullptr) << p.id;
        EXPECT_GT (index, 0) << p.id;
    }
    // The SYNTH page's controls lie in front of its diagram.
    auto* envelope = find ("detail.visual.9.0");
    auto* noise = find ("detail.synth.noiseType");
    ASSERT_NE (noise, nullptr);
    // A higher index lies in front. If the order were reversed, the diagram would be painted over
    // the control.
    EXPECT_GT (envelope->getParentComponent()->getIndexOfChildComponent (noise),
               envelope->getParentComponent()->getIndexOfChildComponent (envelope));
}

TEST_F (ModuleVisuals, AFrameAboveWinsOverTheRawValue)
{
    juce::Component page;
    auto unison = make (4);
    // The diagram has to be a child of the page, because the frame of live values is read from a
    // component above it.
    page.addAndMakeVisible (*unison);
    set ("detuneCents", 10.0f);
    EXPECT_FLOAT_EQ (unison->readValue ("detuneCents"), 10.0f);
    // Takes in the value 10 first, so that the refresh at the end can differ only because of the
    // frame.
    refreshes (*unison);

    // The object is reference counted: wrapping it in a var hands it to the page's properties, so
    // it is not deleted here.
    auto* frame = new juce::DynamicObject();
    frame->setProperty ("detuneCents", 30.0);
    page.getProperties().set (orvel::ui::properties::effectiveFrame, juce::var (frame));
    EXPECT_FLOAT_EQ (unison->readValue ("detuneCents"), 30.0f);
    // An id the frame does not contain falls back to the raw parameter, so a frame needs to list
    // only the values that differ.
    EXPECT_FLOAT_EQ (unison->readValue ("stereoSpread"), processor.parameterState.getRawParameterValue ("stereoSpread")->load());
    EXPECT_TRUE (refreshes (*unison)) << "the live value is what the diagram shows";
}
