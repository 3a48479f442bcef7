// The output meters, the OUTPUT page and the small chrome widgets: ballistics
// on a synthetic clock, readings, bars, the finish panel against a real
// processor with a hand-written meter block, the latch keyboard and the logo
// driven with real mouse and key events.
#include "EditorTestSupport.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/ChromeWidgets.h"
#include "ui/widgets/OrvelModuleVisual.h"
#include "ui/widgets/OrvelOutputFinishPanel.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>
#include <limits>

using orvel::test::click;
using orvel::test::findById;
using orvel::test::mouseEventAt;
using orvel::ui::MeterBallistics;

namespace
{
// Feeds the meters and small widgets chosen levels, times and events, then reads back their public
// state, their text or single pixels of an image. Every time is passed in as a number of seconds,
// so holds, falls and expiry come out the same on each run. The finish panel tests share one
// processor between a writer played by the test and the panel that reads it, and the panel has to
// be shown before it takes anything. The keyboard tests likewise watch the note state and the
// latch they share with their processor.
const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");

juce::String reading (const MeterBallistics& b, int channel = 0)
{
    // The last argument adds the unit " dBFS"; it stays off here so that the expected texts are
    // bare numbers.
    return orvel::ui::formatMeterReading (b, channel, false);
}

// Compares red, green and blue one by one and ignores alpha, so a transparent pixel can still
// count as near to a dark colour. The tolerance leaves room for gradients and blended edges.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

//==============================================================================
TEST (MeterBallistics, ReadingsFollowTheFloorTheBelowRangeMarkAndSilence)
{
    // One peak fed at 0 s and the text expected at readAt.
    struct Case
    {
        float peak;
        double readAt;
        const char* expected; // nullptr: minus infinity
    };
    // A peak of 0.001 is -60 dB, the lowest value shown as a number, and 0.0005 is about -66 dB,
    // which gives the below-range mark. Both texts outlast the peak for the one second of the
    // hold. At 1.05 s the held value has begun to fall, and the reading turns to silence.
    const Case cases[] {
        { 0.001f, 0.0, "-60.0" },  { 0.001f, 0.5, "-60.0" },  { 0.001f, 1.0, "-60.0" },  { 0.001f, 1.05, nullptr },
        { 0.0005f, 0.0, "< -60" }, { 0.0005f, 1.0, "< -60" }, { 0.0005f, 1.05, nullptr }, { 0.0f, 0.0, nullptr },
        { 0.5f, 0.0, "-6.0" },     { 1.0f, 0.0, "0.0" },
    };
    for (const auto& c : cases)
    {
        MeterBallistics b;
        b.update (c.peak, c.peak, 0.0);
        // Cases at 0.0 read the first update itself. The others get one silent update at readAt,
        // so what they show comes from the hold and the fall alone.
        if (c.readAt > 0.0)
            b.update (0.0f, 0.0f, c.readAt);
        EXPECT_EQ (reading (b), c.expected != nullptr ? juce::String (c.expected) : minusInfinity)
            << c.peak << " read at " << c.readAt;
    }

    MeterBallistics fresh;
    EXPECT_EQ (fresh.readingState (0), 2) << "silent before any update";
    EXPECT_EQ (orvel::ui::formatMeterReading (fresh, 1, true), minusInfinity + " dBFS");
}

TEST (MeterBallistics, BadPeaksCountAsSilenceAndOnlyAboveOneIsOver)
{
    // An infinite peak compares greater than 1 and would light the lamp if it were not sorted out
    // first. NaN compares false with everything, so a plain range check can let it through.
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), -2.0f };
    for (const auto peak : bad)
    {
        MeterBallistics b;
        b.update (peak, peak, 0.0);
        EXPECT_FALSE (b.over[0] || b.over[1]) << peak;
        EXPECT_EQ (reading (b), minusInfinity) << peak;
        // The level rests at the floor of -60 and not at NaN or minus infinity, from which no
        // later fall could be worked out.
        EXPECT_FLOAT_EQ (b.levelDb[0], -60.0f) << peak;
    }

    MeterBallistics b;
    // Exactly 1 is full scale and not yet over; 1.0001 is. The two channels differ to show that
    // each has its own lamp.
    b.update (1.0f, 1.0001f, 0.0);
    EXPECT_FALSE (b.over[0]);
    EXPECT_TRUE (b.over[1]);
    // Five seconds are enough for the level and the held peak to reach the floor, so a lamp that
    // followed either of them would be out by now.
    b.update (0.0f, 0.0f, 5.0);
    EXPECT_TRUE (b.over[1]) << "the lamp stays until it is cleared";
}

TEST (MeterBallistics, LevelFallsAt24AndTheHeldPeakAt12AfterItsHold)
{
    MeterBallistics b;
    // Starting at 10 s catches a meter that counts the time since zero as elapsed: it would drop
    // 240 dB at once.
    b.update (1.0f, 0.5f, 10.0);
    EXPECT_FLOAT_EQ (b.levelDb[0], 0.0f) << "the first update does not let the level fall";

    // Half a second at 24 dB/s takes the level from 0 to -12. The peak is held until 11.0.
    b.update (0.0f, 0.0f, 10.5);
    EXPECT_NEAR (b.levelDb[0], -12.0f, 1.0e-4f);
    EXPECT_NEAR (b.peakDb[0], 0.0f, 1.0e-4f) << "held for one second";

    // One more second takes the level from -12 to -36. The hold ended at 11.0, so only half of
    // that second counts for the peak: 0.5 times 12 is 6 dB.
    b.update (0.0f, 0.0f, 11.5);
    EXPECT_NEAR (b.levelDb[0], -36.0f, 1.0e-4f);
    EXPECT_NEAR (b.peakDb[0], -6.0f, 1.0e-4f) << "falls 12 dB/s from the end of the hold";

    // Two more seconds would put the level at -84, so it stops at the floor. The peak falls from
    // -6 by 24 to -30.
    b.update (0.0f, 0.0f, 13.5);
    EXPECT_FLOAT_EQ (b.levelDb[0], -60.0f);
    EXPECT_NEAR (b.peakDb[0], -30.0f, 1.0e-4f);
    // The held peak must not drop below the level.
    EXPECT_GE (b.peakDb[0], b.levelDb[0]);

    // A peak equal to the held one restarts the hold.
    MeterBallistics h;
    h.update (0.5f, 0.5f, 0.0);
    const auto held = h.peakDb[0];
    // The equal peak at 0.9 s moves the end of the hold from 1.0 to 1.9 s. Without the restart the
    // peak would already be 6 dB lower at 1.5 s.
    h.update (0.5f, 0.5f, 0.9);
    h.update (0.0f, 0.0f, 1.5);
    EXPECT_FLOAT_EQ (h.peakDb[0], held) << "the hold runs until 1.9 s";
    // 2.4 s is half a second past the end of the hold, hence 6 dB.
    h.update (0.0f, 0.0f, 2.4);
    EXPECT_NEAR (h.peakDb[0], held - 6.0f, 1.0e-3f);
}

//==============================================================================
TEST (MeterBars, SegmentedBarsLeaveOnePixelGaps)
{
    auto palette = orvel::ui::makeThemePalette (0);
    // Sets the flag on the shared palette at each call, so no render depends on the one before it.
    // The image starts out cleared, which makes an alpha of 0 mean that nothing was drawn there.
    const auto render = [&palette] (bool segmented, float height)
    {
        palette.segmentedMeters = segmented;
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        // A level of 6 dB fills the bar up to its right end, so each column tested below 100 is
        // either a segment or a gap.
        orvel::ui::drawMeterBar (g, { 0.0f, 0.0f, 100.0f, height }, 6.0f, palette);
        return image;
    };

    // Segments repeat every 10 pixels: columns 0 to 8 are filled, 9 is the gap and 10 starts the
    // next one.
    const auto tall = render (true, 12.0f);
    EXPECT_GT (tall.getPixelAt (5, 5).getAlpha(), 200);
    EXPECT_EQ (tall.getPixelAt (9, 5).getAlpha(), 0) << "the gap closing a 10-pixel segment";
    EXPECT_GT (tall.getPixelAt (10, 5).getAlpha(), 200);

    // At a height of 6 the pattern repeats every 4 pixels: columns 0 to 2 are filled and 3 is the
    // gap.
    const auto thin = render (true, 6.0f);
    EXPECT_EQ (thin.getPixelAt (3, 3).getAlpha(), 0) << "4-pixel segments on thin bars";
    EXPECT_GT (thin.getPixelAt (2, 3).getAlpha(), 200);

    const auto solid = render (false, 12.0f);
    EXPECT_GT (solid.getPixelAt (9, 5).getAlpha(), 200);
    // The colours are taken just inside the ends, where the gradient has already moved a little;
    // the wider tolerance allows for that.
    EXPECT_TRUE (near (solid.getPixelAt (1, 5), palette.meterLow, 12));
    EXPECT_TRUE (near (solid.getPixelAt (98, 5), palette.meterOver, 12)) << "the gradient ends in the over colour";

    const auto empty = [&palette]
    {
        palette.segmentedMeters = false;
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        // -90 dB lies below the floor, so not even the first column may be filled. The function
        // draws no track of its own either, or the alpha would not be 0.
        orvel::ui::drawMeterBar (g, { 0.0f, 0.0f, 100.0f, 12.0f }, -90.0f, palette);
        return image;
    }();
    EXPECT_EQ (empty.getPixelAt (0, 5).getAlpha(), 0);
}

TEST (StereoOutputMeter, AClickOrAPlainReturnOrSpaceClearsTheLamps)
{
    OrvelStereoOutputMeter meter;
    meter.setBounds (0, 0, 182, 46);
    // Lights both lamps again, always at a later time than the last update. It returns their
    // state, so each case can first assert that there is something to clear.
    const auto overload = [&meter]
    {
        meter.ballistics.update (2.0f, 2.0f, meter.ballistics.lastUpdate + 0.1);
        return meter.ballistics.over[0] && meter.ballistics.over[1];
    };

    // The flag is both the expected return value and the expected effect: a key that clears the
    // lamps is consumed, and any other key is left for the parent components.
    struct KeyCase
    {
        juce::KeyPress key;
        bool clears;
    };
    const KeyCase keys[] {
        { juce::KeyPress (juce::KeyPress::returnKey), true },
        { juce::KeyPress (juce::KeyPress::spaceKey), true },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress ('a'), false },
    };
    for (const auto& k : keys)
    {
        ASSERT_TRUE (overload());
        EXPECT_EQ (meter.keyPressed (k.key), k.clears) << k.key.getTextDescription();
        EXPECT_EQ (meter.ballistics.over[0], ! k.clears) << k.key.getTextDescription();
    }

    ASSERT_TRUE (overload());
    meter.mouseDown (mouseEventAt (meter, { 50.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (meter.ballistics.over[0] || meter.ballistics.over[1]) << "any button clears";
}

//==============================================================================
namespace
{
// Holds one processor and one panel for each test. The page is a plain parent without a window;
// adding the panel to it or removing it is what the panel sees as being shown or hidden.
class FinishPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        // A component without a look-and-feel of its own asks its parents, so the panel gets this
        // one once it is on the page.
        page.setLookAndFeel (&lookAndFeel);
        panel = std::make_unique<OrvelOutputFinishPanel> (*processor);
        // The panel starts at 0, 0 and has the size of the image, so pixel positions in the tests
        // are also positions in the panel.
        panel->setBounds (0, 0, 1600, 1000);
    }

    void TearDown() override
    {
        // The panel refers to the processor, so it goes first. Some tests have already destroyed
        // it, and then the reset does nothing.
        panel.reset();
        page.setLookAndFeel (nullptr);
    }

    void show() { page.addAndMakeVisible (*panel); }
    void hide() { page.removeChildComponent (panel.get()); }

    // Writes the meter block as the audio thread would, with the given counter.
    void publish (uint32_t counter, float rms, float correlation, float foldDown)
    {
        auto& m = processor->outputMeter;
        m.rmsLeft = rms;
        m.rmsRight = rms;
        m.correlation = correlation;
        m.monoSumDb = foldDown;
        // With no second thread here, the counter can be set straight to an odd, zero or repeated
        // value to show one moment of the exchange.
        m.sequence = counter;
    }

    // Paints the panel and its children into a cleared image. This works without a window and also
    // while the panel is not on the page.
    juce::Image paintPanel()
    {
        juce::Image image (juce::Image::ARGB, 1600, 1000, true);
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
        return image;
    }

    // Members are destroyed in reverse order, so the look-and-feel outlives the page that uses it.
    OrvelLookAndFeel lookAndFeel;
    juce::Component page;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelOutputFinishPanel> panel;
};
} // namespace

TEST_F (FinishPanel, TakesEachMeterBlockOnceUnderAnEvenNonZeroCounterAndLetsItExpire)
{
    // The block itself is valid, with an even counter above zero, so the hidden page is the one
    // reason not to take it.
    publish (4, 0.5f, 0.25f, -1.5f);
    panel->updateTelemetry (1.0f, 1.0f, 1.0);
    EXPECT_LT (panel->getBallistics().lastUpdate, 0.0) << "a hidden page changes nothing";
    EXPECT_EQ (panel->getSnapshot().sequence, 0u);

    show();
    EXPECT_TRUE (processor->outputMeter.meteringEnabled.load());

    // heldSequence and rms describe the snapshot after the tick; 0 means that it holds no block.
    // receivedAt keeps the time of the last block taken, even after that block has been cleared.
    struct Step
    {
        uint32_t counter;
        double now;
        uint32_t heldSequence;
        double receivedAt;
        float rms;
    };
    // Block 6 arrives at 10.1. At 10.3 it is 0.2 s old and stays; at 10.41 it is 0.31 s old and
    // goes. It is not taken again at 10.5 because its number is still remembered, so the readouts
    // stay empty until block 8.
    const Step steps[] {
        { 3, 10.0, 0, 0.0, 0.0f },    // odd: the writer is inside
        { 0, 10.05, 0, 0.0, 0.0f },   // nothing published yet
        { 6, 10.1, 6, 10.1, 0.5f },   // taken
        { 6, 10.3, 6, 10.1, 0.5f },   // the same block is not taken twice
        { 6, 10.41, 0, 10.1, 0.0f },  // more than 0.3 s old: cleared
        { 6, 10.5, 0, 10.1, 0.0f },   // and still not taken again
        { 7, 10.6, 0, 10.1, 0.0f },   // a writer stuck inside gives zeros for the tick
        { 8, 10.7, 8, 10.7, 0.5f },
    };
    for (const auto& s : steps)
    {
        // The values are the same in each step, so the counter alone can tell a new block from an
        // old one.
        publish (s.counter, 0.5f, 0.25f, -1.5f);
        panel->updateTelemetry (0.0f, 0.0f, s.now);
        const auto& snapshot = panel->getSnapshot();
        EXPECT_EQ (snapshot.sequence, s.heldSequence) << s.now;
        EXPECT_DOUBLE_EQ (snapshot.receivedAt, s.receivedAt) << s.now;
        EXPECT_FLOAT_EQ (snapshot.rmsLeft, s.rms) << s.now;
    }
    EXPECT_EQ (panel->getSnapshot().lastSequence, 8u);
}

TEST_F (FinishPanel, HidingStopsMeteringAndMonoListeningAndClearsTheSnapshot)
{
    show();
    auto* mono = dynamic_cast<juce::Button*> (findById (*panel, "output.mono"));
    // A failed lookup and a component that is no button both end up as null, so one check covers
    // them.
    ASSERT_NE (mono, nullptr);
    click (*mono);
    EXPECT_TRUE (processor->monoListening.load());
    publish (2, 0.5f, 0.5f, 0.0f);
    panel->updateTelemetry (0.0f, 0.0f, 1.0);
    EXPECT_EQ (panel->getSnapshot().sequence, 2u);

    hide();
    // Leaving the page undoes what it switched on in the processor, so nobody is left listening in
    // mono without the button in view. The remembered block number returns to 0 as well, so the
    // block present at the next visit counts as new.
    EXPECT_FALSE (processor->outputMeter.meteringEnabled.load());
    EXPECT_FALSE (processor->monoListening.load());
    EXPECT_FALSE (mono->getToggleState());
    EXPECT_EQ (panel->getSnapshot().lastSequence, 0u);

    show();
    EXPECT_FALSE (mono->getToggleState()) << "the page comes back in stereo";
    click (*mono);
    // The panel is destroyed while shown and in mono, without being hidden first. The button
    // belongs to it, so the pointer must not be used from here on.
    panel.reset();
    EXPECT_FALSE (processor->monoListening.load()) << "closing the editor ends mono listening";
    EXPECT_FALSE (processor->outputMeter.meteringEnabled.load());
}

TEST_F (FinishPanel, ClearPeaksClearsOnlyItsOwnPeaksAndLamps)
{
    show();
    OrvelStereoOutputMeter header;
    // A second meter gets the same overload as the panel. Its lamps would go out too if the two
    // shared their ballistics.
    header.ballistics.update (2.0f, 2.0f, 1.0);
    panel->updateTelemetry (2.0f, 2.0f, 1.0);
    ASSERT_TRUE (panel->getBallistics().over[0]);

    click (*findById (*panel, "output.clear"));
    EXPECT_FALSE (panel->getBallistics().over[0] || panel->getBallistics().over[1]);
    // Clearing drops the held peak to the floor at once, without waiting for the hold or the fall.
    EXPECT_FLOAT_EQ (panel->getBallistics().peakDb[0], -60.0f);
    EXPECT_TRUE (header.ballistics.over[0]) << "the header meter keeps its lamps";
}

TEST_F (FinishPanel, DialsCarryTheirIdsAndMonoBassReadsOffAtZero)
{
    auto& monoBass = panel->getDial (4);
    EXPECT_EQ (monoBass.getSlider().getComponentID(), "output.finishMonoBass");
    EXPECT_EQ (panel->getDial (7).getSlider().getComponentID(), "output.masterGain");
    EXPECT_TRUE (monoBass.helpText.startsWith ("Reduce low-frequency side information."));

    // The synchronous notification lets the dial react before its text is read on the next line;
    // no message loop runs here to deliver it later.
    monoBass.getSlider().setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (monoBass.getValueText(), "Off");
    monoBass.getSlider().setValue (120.0, juce::sendNotificationSync);
    EXPECT_NE (monoBass.getValueText(), "Off");
    EXPECT_NE (panel->getDial (0).getValueText(), "Off") << "only MONO BASS has a zero text";

    // FINISH off: no compensation is shown, whatever the engine holds.
    processor->parameterState.getParameter ("finishEnabled")->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (panel->getShownGainCompensationDb(), 0.0f);
}

TEST_F (FinishPanel, PaintsAFlatTonalLineANegativeCorrelationAndExpiredReadouts)
{
    show();
    processor->parameterState.getParameter ("finishEnabled")->setValueNotifyingHost (1.0f);
    const auto& p = lookAndFeel.getPalette();

    // Unprepared (sample rate 0): drawn for 48 kHz; BODY and AIR at 0 dB lie on the centre line.
    publish (2, 0.5f, -0.5f, -3.0f);
    panel->updateTelemetry (0.5f, 0.5f, 1.0);
    auto image = paintPanel();
    // The centre line is at y = 627. The check 20 pixels higher makes sure that the accent colour
    // found there is a line and not a filled area.
    const int centreY = 553 + 74;
    EXPECT_TRUE (near (image.getPixelAt (500, centreY), p.accent, 40)) << image.getPixelAt (500, centreY).toDisplayString (true);
    EXPECT_FALSE (near (image.getPixelAt (500, centreY - 20), p.accent, 40)) << "nothing above the line";

    // A correlation of -0.5 places the marker 131 to the left of x = 1282, at 1151.
    const int markerX = 1282 - 131;
    EXPECT_TRUE (near (image.getPixelAt (markerX, 512), p.meterOver, 10)) << "a correlation below 0 marks in the over colour";

    // 0.3 s later without a new block: no marker, no RMS.
    panel->updateTelemetry (0.0f, 0.0f, 1.4);
    // 1.4 is 0.4 s after the block arrived, past the limit of 0.3 s. The panel must be painted
    // again, because the earlier image still has the marker.
    EXPECT_FLOAT_EQ (panel->getSnapshot().rmsLeft, 0.0f);
    image = paintPanel();
    EXPECT_FALSE (near (image.getPixelAt (markerX, 512), p.meterOver, 10));
}

// A group title stands clear above the names of its dials, the second as far
// as the first; Arabic letters reach higher and lower than Latin ones, so a
// title that only just fits in English touches the names there.
TEST_F (FinishPanel, GroupTitlesKeepTheSameClearanceAboveTheirDialNames)
{
    show();
    // One text as it was drawn, with the area it was given.
    struct Drawn
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    std::vector<Drawn> drawn;
    // The callback captures nothing and reaches the list through the context pointer, which is
    // handed back to it with each drawn text.
    orvel::ui::setDrawnTextObserver ([] (void* context, const juce::String& text, const juce::Font&, juce::Rectangle<int> area,
                                         juce::Justification, int, float)
                                     { static_cast<std::vector<Drawn>*> (context)->push_back ({ text, area }); },
                                     &drawn);
    for (const auto* language : { "de", "ar" })
    {
        const orvel::test::ScopedInterfaceSettings settings (language, orvel::ui::getTextSizeIndex());
        // Texts of the language before must go, or a title that reads the same in both would be
        // found at its old place.
        drawn.clear();
        paintPanel();
        // Finds a drawn text by its translation and returns the first match. An empty rectangle
        // means that it was not drawn, which the assertions below catch.
        const auto areaOf = [&drawn] (const char* english)
        {
            const auto text = orvel::ui::translate (english);
            for (const auto& d : drawn)
                if (d.text == text)
                    return d.area;
            return juce::Rectangle<int>();
        };
        const auto tone = areaOf ("TONE & CHARACTER"), stereo = areaOf ("STEREO & LEVEL");
        ASSERT_FALSE (tone.isEmpty()) << language;
        ASSERT_FALSE (stereo.isEmpty()) << language;
        // The dials draw their names in the top band of their bounds: rows 0-3 and 4-7.
        const auto toneClearance = panel->getDial (0).getY() - tone.getBottom();
        const auto stereoClearance = panel->getDial (4).getY() - stereo.getBottom();
        EXPECT_GE (toneClearance, 4) << language;
        EXPECT_EQ (stereoClearance, toneClearance) << language;
    }
    // The list is local to this test, so the observer must be gone before a later paint could
    // write to it.
    orvel::ui::setDrawnTextObserver (nullptr, nullptr);
}

// In every theme the page draws its meter bars in the theme's colours,
// segmented where the theme asks for it. With ORVEL_SNAPSHOT_DIR set, each
// theme is written there as a PNG to look at.
TEST_F (FinishPanel, PaintsInEveryTheme)
{
    show();
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_SNAPSHOT_DIR", {});
    publish (2, 0.3f, 0.4f, -1.0f);
    // The left peak of 0.5 is -6 dB and the right one of 1.2 is over full scale. The panel is not
    // updated again, so the pictures differ by theme alone.
    panel->updateTelemetry (0.5f, 1.2f, 1.0);
    for (int theme = 0; theme < orvel::ui::numThemes; ++theme)
    {
        lookAndFeel.setTheme (theme);
        const auto& p = lookAndFeel.getPalette();
        const auto image = paintPanel();
        // The left bar (y 195..219) at -6 dB starts in the low colour; segments
        // are 9 wide with a 1-unit gap, so x = 1061 shows the track between them.
        EXPECT_TRUE (near (image.getPixelAt (1056, 207), p.meterLow, 40)) << theme;
        // Both sides must agree: a segmented theme shows the track in the gap, and a solid one
        // must show the bar there.
        EXPECT_EQ (near (image.getPixelAt (1061, 207), p.widgetBackground, 12), p.segmentedMeters) << theme;
        if (folder.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile ("output-theme-" + juce::String (theme) + ".png"));
            // JUCE opens an existing file for appending. Going back to the start and cutting it
            // off there makes a second run replace the picture.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
}

//==============================================================================
// Headless, the framework cannot find the key under a point (that needs a
// window), so the key handlers are called as the framework calls them.
namespace
{
// The keyboard holds references to the note state and the latch of the processor, so the processor
// is declared first and destroyed last.
class LatchKeyboard : public ::testing::Test
{
protected:
    void SetUp() override { keyboard.setBounds (0, 0, 840, 80); }

    // Returns what the keyboard tells the framework: true asks it to play the note, false keeps it
    // out. The note is passed directly, so the position in the event does not choose the key.
    bool press (int note, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return keyboard.mouseDownOnKey (note, mouseEventAt (keyboard, { 100.0f, 70.0f }, mods));
    }

    OrvelAudioProcessor processor;
    OrvelLatchKeyboard keyboard { processor.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard,
                                  processor.keyboardLatch };
};
} // namespace

TEST_F (LatchKeyboard, ASecondClickReleasesALatchedNote)
{
    processor.keyboardLatch.setEnabled (true);
    EXPECT_FALSE (press (60)) << "the framework starts no note of its own";
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60)) << "latched past the mouse release";
    EXPECT_EQ (processor.keyboardLatch.latchedCount(), 1);

    // The same key again takes the note out of the note state and out of the latch, so the two
    // stay in step.
    press (60);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
    EXPECT_EQ (processor.keyboardLatch.latchedCount(), 0);

    EXPECT_FALSE (press (62, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 62)) << "a right click does nothing";

    // A note another source holds on the keyboard's channel is not latched.
    processor.keyboardState.noteOn (1, 64, 0.5f);
    // If this click latched the note, the next one would release a note that belongs to the other
    // source.
    press (64);
    EXPECT_EQ (processor.keyboardLatch.latchedCount(), 0);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 64));

    // The keyboard's channel is the one latched and released.
    keyboard.setMidiChannel (5);
    press (67);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (5, 67));
    press (67);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (5, 67));

    // Returning false keeps the framework from playing the keys a drag passes over.
    EXPECT_FALSE (keyboard.mouseDraggedToKey (65, mouseEventAt (keyboard, { 100.0f, 70.0f }))) << "drags play nothing";
}

TEST_F (LatchKeyboard, WithoutTheLatchTheFrameworkPlaysClicksAndDrags)
{
    // True leaves the note to the framework, which is not running here. A note that sounded now
    // could come only from the keyboard's own code.
    EXPECT_TRUE (press (60));
    EXPECT_TRUE (press (60, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (keyboard.mouseDraggedToKey (62, mouseEventAt (keyboard, { 100.0f, 70.0f })));
    EXPECT_EQ (processor.keyboardLatch.latchedCount(), 0);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60)) << "nothing latched behind the framework's back";
}

TEST (LogoButton, OpensItsMenuOnARightClickAndShiftF10Only)
{
    OrvelLogoButton logo;
    logo.setBounds (0, 0, 190, 44);
    int requests = 0, clicks = 0;
    bool fromMouse = false;
    // The handler gets the mouse event, or null when the request came from the keys and there is
    // no mouse position to use.
    logo.onMenuRequested = [&] (const juce::MouseEvent* event)
    {
        ++requests;
        fromMouse = event != nullptr;
    };
    logo.onClick = [&] { ++clicks; };

    click (logo);
    EXPECT_EQ (requests, 0);
    EXPECT_EQ (clicks, 0) << "a left click has no effect at all";

    logo.mouseDown (mouseEventAt (logo, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (requests, 1);
    EXPECT_TRUE (fromMouse);

    EXPECT_TRUE (logo.keyPressed (juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (requests, 2);
    EXPECT_FALSE (fromMouse);

    logo.keyPressed (juce::KeyPress (juce::KeyPress::F10Key));
    EXPECT_EQ (requests, 2) << "F10 without Shift goes to the framework";
}

TEST (LogoButton, PaintsTheWordmarkInsideItsBoxWithTheLastLetterInTheAccent)
{
    OrvelLookAndFeel lookAndFeel;
    OrvelLogoButton logo;
    logo.setLookAndFeel (&lookAndFeel);
    logo.setBounds (0, 0, 190, 44);
    juce::Image image (juce::Image::ARGB, 190, 44, true);
    {
        juce::Graphics g (image);
        logo.paintEntireComponent (g, false);
    }
    const auto& p = lookAndFeel.getPalette();
    // Five cells of 174 / 5.1 from x = 6: the L's stem stands at the start of the last one.
    const auto stemX = (int) std::round (6.0f + 4.0f * 174.0f / 5.1f);
    EXPECT_TRUE (near (image.getPixelAt (stemX, 22), p.accent, 30)) << image.getPixelAt (stemX, 22).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (8, 22), p.text, 30)) << "the O's left side";
    // The rows below the wordmark must stay empty; an alpha under 8 is let through as a faint
    // trace of a smoothed edge.
    for (int y = 37; y < 44; ++y)
        for (int x = 0; x < 190; ++x)
            ASSERT_LT (image.getPixelAt (x, y).getAlpha(), 8) << "a stroke left the box at " << x << ", " << y;
    logo.setLookAndFeel (nullptr);
}

TEST (EnvelopeActivity, HighlightsOnlyALiveStageAndClampsItsProgress)
{
    OrvelLookAndFeel lookAndFeel;
    OrvelEnvelopeActivity strip;
    strip.setLookAndFeel (&lookAndFeel);
    strip.setBounds (0, 0, 500, 20);
    // Writes the public fields and paints at once. The level is the same in each picture, so
    // differences come from the stage, the active flag and the progress.
    const auto render = [&strip] (int stage, bool active, float progress)
    {
        strip.stage = stage;
        strip.active = active;
        strip.stageProgress = progress;
        strip.level = 1.0f;
        juce::Image image (juce::Image::ARGB, 500, 20, true);
        juce::Graphics g (image);
        strip.paintEntireComponent (g, false);
        return image;
    };

    // Cell 2 (HOLD) spans x = 100..197; its bottom edge line shows the progress.
    const auto idle = render (0, true, 0.5f);
    const auto inactive = render (2, false, 0.5f);
    EXPECT_EQ (idle.getPixelAt (190, 19), inactive.getPixelAt (190, 19));
    // Pixel 190 lies near the right end of the cell: progress held to 1 reaches it, and progress
    // held to 0 leaves it with the highlight alone.
    const auto full = render (2, true, 1.4f);
    const auto none = render (2, true, -0.2f);
    EXPECT_NE (full.getPixelAt (190, 19), none.getPixelAt (190, 19)) << "1.4 fills the whole cell";
    EXPECT_NE (none.getPixelAt (190, 19), idle.getPixelAt (190, 19)) << "the current cell is lighter";
    // Pixel 102 is near the left end, where even a small fill would show first.
    EXPECT_EQ (none.getPixelAt (102, 19), render (2, true, 0.0f).getPixelAt (102, 19)) << "-0.2 fills nothing";
    strip.setLookAndFeel (nullptr);
}
