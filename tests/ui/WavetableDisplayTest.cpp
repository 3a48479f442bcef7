// The oscillator frame display: its repaint rule, both views and the editor's
// feeds on the SYNTH page.
#include "EditorTestSupport.h"
#include "tests/content/WavetableTestSupport.h"

#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/views/WavetableDisplay.h"
#include "ui/widgets/DrawingSupport.h"

#include <cmath>
#include <limits>

using orvel::test::DrawnTexts;

using Access = OrvelEditorTestAccess;

namespace
{
// Builds a bank of single-cycle frames, 256 samples each, where frame f holds a sine with f + 1
// periods, so no two frames look alike. With 0 frames the source stays empty and fromFrames gives
// a null pointer, which a later test relies on.
std::shared_ptr<const orvel::WavetableBank> makeBank (int frames)
{
    std::vector<std::vector<float>> source;
    for (int f = 0; f < frames; ++f)
    {
        std::vector<float> cycle (256);
        for (size_t i = 0; i < cycle.size(); ++i)
            cycle[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / 256.0 * (1 + f));
        source.push_back (std::move (cycle));
    }
    return orvel::WavetableBank::fromFrames (std::move (source), "test");
}


class WavetableDisplayTest : public ::testing::Test
{
protected:
    WavetableDisplayTest()
    {
        // The position is in percent, so slider value 50 means halfway through the bank.
        slider.setRange (0.0, 100.0);
        display.setSize (250, 172);
    }

    orvel::test::ScopedEditorEnvironment environment;
    juce::Slider slider;
    // The display's lambda reads this member on every call, so a test swaps the bank by assigning
    // here. The slider is declared before the display because the display takes its address.
    std::shared_ptr<const orvel::WavetableBank> bank = makeBank (3);
    WavetableDisplay display { &slider, [this] { return bank; } };
};

// Each step starts from the state the steps before it left behind, so their order is part of the
// test. A step that expects false also shows that the previous refresh stored what it saw.
TEST_F (WavetableDisplayTest, RepaintsOnlyWhenPositionBankCaptionOrFrameChanged)
{
    // The providers installed below capture these two by reference and return copies, so editing
    // frame[5] or the caption shows up at the next refresh without installing a provider again.
    std::array<float, 256> frame {};
    juce::String caption;

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    const std::shared_ptr<const orvel::WavetableBank> other = makeBank (2);
    // The orvelEffectiveValue property takes precedence over the slider's own value, and removing
    // it brings back 40. NaN never compares equal to itself, so a NaN position or sample counts as
    // changed on every tick. The move to 70 is ignored while the reference view is up, since that
    // view doesn't show the position.
    const Step steps[] {
        { "first tick", [] {}, true },
        { "nothing changed", [] {}, false },
        { "position moved", [&] { slider.setValue (40.0); }, true },
        { "same position", [] {}, false },
        { "bank replaced", [&] { bank = other; }, true },
        { "bank kept", [] {}, false },
        { "position not a number", [&] { slider.getProperties().set ("orvelEffectiveValue", std::nan ("")); }, true },
        { "still not a number", [] {}, true },
        { "position back", [&] { slider.getProperties().remove ("orvelEffectiveValue"); }, true },
        { "live frame installed (wavetable view)", [&] { display.liveFrameProvider = [&] { return frame; }; }, true },
        { "live frame unchanged", [] {}, false },
        { "live frame changed", [&] { frame[5] = 0.25f; }, true },
        { "caption appears: reference view", [&] { caption = "Vintage"; display.captionProvider = [&] { return caption; }; }, true },
        { "reference: same frame", [] {}, false },
        { "reference: position ignored", [&] { slider.setValue (70.0); }, false },
        { "reference: frame changed", [&] { frame[9] = -0.5f; }, true },
        { "reference: NaN in frame", [&] { frame[3] = std::numeric_limits<float>::quiet_NaN(); }, true },
        { "reference: NaN again counts as changed", [] {}, true },
        { "reference: caption changed", [&] { frame[3] = 0.0f; caption = "Electric"; }, true },
        { "reference: all same", [] {}, false },
        { "live frame removed: forgotten and redrawn", [&] { display.liveFrameProvider = nullptr; }, true },
        { "caption without live frame is ignored", [&] { caption = "FM Operators"; }, false },
    };
    for (const auto& step : steps)
    {
        // One change, then exactly one refresh: a second call would compare against the state just
        // stored and return false.
        step.change();
        EXPECT_EQ (display.refreshFromProviders(), step.repaints) << step.what;
    }
}

TEST_F (WavetableDisplayTest, HiddenDisplayAsksNoProvider)
{
    // Both providers count into the same variable, so zero proves that a hidden display returns
    // before asking either one.
    int calls = 0;
    display.captionProvider = [&calls] { ++calls; return juce::String ("Vintage"); };
    display.liveFrameProvider = [&calls] { ++calls; return std::array<float, 256> {}; };
    environment.showing = false;
    EXPECT_FALSE (display.refreshFromProviders());
    EXPECT_EQ (calls, 0);

    // Shown again, the first tick repaints even with nothing changed.
    environment.showing = true;
    EXPECT_TRUE (display.refreshFromProviders());
    EXPECT_FALSE (display.refreshFromProviders());
    // The refresh above has just returned false, so the true that follows can come only from this
    // call making the display forget what it last showed.
    display.visibilityChanged();
    EXPECT_TRUE (display.refreshFromProviders());
}

TEST_F (WavetableDisplayTest, CaptionsOfBothViews)
{
    // Collects the text drawn while it exists, and is cleared between paints so that each check
    // sees one view's captions.
    DrawnTexts drawn;
    const std::shared_ptr<const orvel::WavetableBank> none;
    // A provider that returns null and, further down, no provider at all must both fall back to a
    // caption of 4 frames.
    WavetableDisplay empty (&slider, [none] { return none; });
    empty.setSize (250, 172);
    juce::Image image (juce::Image::ARGB, 250, 172, true);
    {
        juce::Graphics g (image);
        empty.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (drawn.texts.contains ("WAVETABLE  /  4 FRAMES")) << drawn.texts.joinIntoString ("|");

    drawn.texts.clear();
    WavetableDisplay noProvider (&slider, nullptr);
    noProvider.setSize (250, 172);
    {
        juce::Graphics g (image);
        noProvider.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (drawn.texts.contains ("WAVETABLE  /  4 FRAMES"));

    drawn.texts.clear();
    display.captionProvider = [] { return juce::String ("Hard Digital"); };
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (drawn.texts.contains ("WAVETABLE  /  3 FRAMES")) << "a caption alone keeps the wavetable view";

    drawn.texts.clear();
    // The reference view needs both a caption and a live frame. An all-zero frame is enough,
    // because having the provider counts and not the content.
    display.liveFrameProvider = [] { return std::array<float, 256> {}; };
    EXPECT_TRUE (display.isInReferenceMode());
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (drawn.texts.contains ("Hard Digital / REFERENCE WAVE")) << drawn.texts.joinIntoString ("|");
}

TEST_F (WavetableDisplayTest, PositionBarFollowsClampedPosition)
{
    OrvelLookAndFeel lookAndFeel;
    // The look and feel is a local while the display belongs to the fixture and outlives it, so it
    // has to be detached again before the test ends.
    display.setLookAndFeel (&lookAndFeel);
    // area 8..242 x 8..164; plot from x 20, width 210; bar at y 155..157.
    const auto barPixel = [this] (double position, int x)
    {
        slider.setValue (position);
        juce::Image image (juce::Image::ARGB, 250, 172, true);
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
        }
        return image.getPixelAt (x, 156);
    };
    // At 50 % the bar is filled from x 20 to 20 + 210 * 0.5 = 125, so x 60 lies inside the fill
    // and x 200 outside it. These two colours are the references for the checks below.
    const auto lit = barPixel (50.0, 60);
    const auto unlit = barPixel (50.0, 200);
    EXPECT_NE (lit, unlit);
    EXPECT_EQ (barPixel (0.0, 60), unlit) << "0 % leaves the bar empty";
    // The slider limits values to its own range, so the range must be widened before 150 or -50
    // can reach the display and exercise its own clamping.
    slider.setRange (-50.0, 150.0);
    EXPECT_EQ (barPixel (150.0, 225), lit) << "above 100 % draws a full bar";
    EXPECT_EQ (barPixel (-50.0, 30), unlit) << "below 0 % draws an empty bar";
    display.setLookAndFeel (nullptr);
}

TEST_F (WavetableDisplayTest, TinyOrEmptyBanksPaintWithoutFault)
{
    // Paints at any size. The image is kept at least 1 x 1 because JUCE images can't be empty,
    // while the display itself may still be 0 x 0.
    const auto paintAt = [this] (int width, int height)
    {
        display.setSize (width, height);
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        return image;
    };

    // No frames at all (there is no such bank: the provider has none), and one frame.
    struct Case
    {
        int frames;
        const char* caption;
    };
    for (const auto& c : { Case { 0, "WAVETABLE  /  4 FRAMES" }, Case { 1, "WAVETABLE  /  1 FRAMES" } })
    {
        bank = makeBank (c.frames);
        EXPECT_EQ (bank == nullptr, c.frames == 0);
        // The display insets its area by 8 on each side, so 16 leaves nothing to draw in, and 8
        // and 0 are smaller than the margins alone.
        for (const auto size : { 0, 8, 16 })
            paintAt (size, size);

        DrawnTexts drawn;
        paintAt (250, 172);
        EXPECT_TRUE (drawn.texts.contains (c.caption)) << c.frames << ": " << drawn.texts.joinIntoString ("|");
    }

    // A sample that is not a number draws as silence, not as a broken line.
    std::array<float, 256> frame {};
    display.liveFrameProvider = [&frame] { return frame; };
    // The all-zero frame gives the baseline picture. No caption provider is set, so the live frame
    // is drawn in the wavetable view.
    const auto silent = paintAt (250, 172);
    frame[0] = std::nanf ("");
    frame[64] = std::numeric_limits<float>::infinity();
    const auto broken = paintAt (250, 172);
    for (int y = 0; y < 172; ++y)
        for (int x = 0; x < 250; ++x)
            ASSERT_EQ (broken.getPixelAt (x, y), silent.getPixelAt (x, y)) << x << ", " << y;
}

class WavetableDisplayFeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        // Set before the editor is built, so that it opens at scale 1 and the exact bounds checked
        // at the end of the test hold.
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    }
    void TearDown() override
    {
        // The editor refers to the processor, so it must be destroyed first.
        editor.reset();
        processor.reset();
    }
    // Takes a plain value such as 2 for an engine index and converts it, because
    // setValueNotifyingHost expects 0 to 1. The id must exist, since the pointer is used
    // unchecked.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

TEST_F (WavetableDisplayFeeds, CaptionsFollowEngineAndPair)
{
    struct Case
    {
        float engine;
        const char* caption;
    };
    for (const auto& c : { Case { 0.0f, "" }, Case { 1.0f, "Vintage" }, Case { 2.0f, "Hard Digital" },
                           Case { 3.0f, "Electric" }, Case { 4.0f, "FM Operators" } })
    {
        // Parameter ids count oscillators from 1 and the caption function from 0, so osc3Engine
        // goes with index 2.
        processor->parameterState.getRawParameterValue ("osc3Engine")->store (c.engine);
        EXPECT_EQ (orvel::ui::oscillatorEngineCaption (processor->parameterState, 2), c.caption) << c.engine;
    }
    // A fractional engine value is cut off, not rounded: 2.7 gives engine 2, where rounding would
    // give 3, "Electric". The value stays in place and supplies the caption expected after the
    // pair switch below.
    processor->parameterState.getRawParameterValue ("osc3Engine")->store (2.7f);
    EXPECT_EQ (orvel::ui::oscillatorEngineCaption (processor->parameterState, 2), "Hard Digital");

    auto& page = Access::synthPage (*editor);
    auto& left = *page.wavetableDisplays[0];
    auto& right = *page.wavetableDisplays[1];
    EXPECT_EQ (left.captionProvider(), "");
    // Sent synchronously, so the displays already point at the second pair when the next line asks
    // for the caption.
    page.pairBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (left.captionProvider(), "Hard Digital") << "the left display now shows oscillator C";
    // Switching pairs redirects the existing display objects and doesn't replace them, so the left
    // and right references stay valid.
    EXPECT_EQ (&left, page.wavetableDisplays[0].get());

    // The right display reads oscillator D's bank: a two-frame user table there
    // shows on the right only.
    const auto twoFrames = OrvelWavetableLibrary::getUserWavetableFolder().getChildFile ("Two Frames.wav");
    ASSERT_TRUE (orvel::test::writeTable (twoFrames, 2));
    // The library must scan the new file before its "user:" id can be assigned. Index 3 is
    // oscillator D and index 2 is oscillator C.
    processor->wavetableLibrary.rescan();
    juce::String error;
    ASSERT_TRUE (processor->setOscillatorWavetable (3, "user:Two Frames.wav", error, false)) << error;
    ASSERT_TRUE (processor->setOscillatorWavetable (2, "factory:core", error, false)) << error;
    // Engine 0 has an empty caption, which puts both displays in the wavetable view, where the
    // frame count is drawn.
    set ("osc4Engine", 0.0f);
    set ("osc3Engine", 0.0f);
    const auto captionOf = [] (WavetableDisplay& display)
    {
        DrawnTexts drawn;
        juce::Image image (juce::Image::ARGB, 250, 172, true);
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        return drawn.texts.joinIntoString ("|");
    };
    // The count is read back from the processor and must not be 4: the factory table and the
    // fallback without a bank both show 4, so an equal count couldn't tell which bank the right
    // display reads.
    const auto userFrames = processor->getOscillatorWavetable (3)->getNumFrames();
    ASSERT_NE (userFrames, 4) << "the user table must differ from the factory one";
    EXPECT_TRUE (captionOf (right).contains ("WAVETABLE  /  " + juce::String (userFrames) + " FRAMES")) << captionOf (right);
    EXPECT_TRUE (captionOf (left).contains ("WAVETABLE  /  4 FRAMES")) << captionOf (left);
    // The second scan drops the deleted table from the library again.
    twoFrames.deleteFile();
    processor->wavetableLibrary.rescan();
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (822, 112, 250, 172));
    EXPECT_EQ (left.getBounds(), juce::Rectangle<int> (32, 112, 250, 172));
}
} // namespace
