// The DODEZE DAZO field of the HOME page, headless on a real processor: the
// surface renderer's images and caches, the views' labels and pixels, and
// the XY drags with their undo steps, driven by real mouse events.
#include "UiTestProcessor.h"
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/SideBySide.h"
#include "ui/home/HomePanels.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/DrawingSupport.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using orvel::test::DrawnTexts;
using orvel::test::GestureCounter;

// Reaches straight into the page's members, so a test can choose a view or a corner and read a
// label without going through buttons. The setters only write the member and trigger nothing, so a
// test has to paint afterwards before it reads what the page shows.
struct OrvelDashboardFieldTestAccess
{
    static void view (OrvelDashboard& d, int mode, int surfaceIndex = 0)
    {
        // Modes run 0 surface, 1 wave, 2 shape, 3 orbit, 4 scope, 5 vizer, the order
        // ViewsPaintTheirFieldAndPinnedPixels uses for its file names. The surface index goes back
        // to 0 unless a call gives one, so a view picked earlier does not carry over.
        d.vectorViewMode = mode;
        d.surfaceViewIndex = surfaceIndex;
    }
    static void showScenes (OrvelDashboard& d, bool show) { d.sceneEditorVisible = show; }
    static void selectCorner (OrvelDashboard& d, int corner) { d.selectedSceneCorner = corner; }
    static juce::Rectangle<float> scenePad (const OrvelDashboard& d) { return d.getSceneFieldBounds(); }
    static int selectedCorner (OrvelDashboard& d) { return d.selectedSceneCorner; }
    static juce::String coordinates (OrvelDashboard& d) { return d.coordinatesLabel.getText(); }
    static juce::String weights (OrvelDashboard& d) { return d.weightsLabel.getText(); }
    static juce::String status (OrvelDashboard& d) { return d.statusLabel.getText(); }
    // Hands out the live vector, not a copy: a test can leave a mark in it and see later whether a
    // paint overwrote it, and the reference also shows a new size after a rebuild.
    static std::vector<float>& heightField (OrvelDashboard& d) { return d.surfaceHeightField; }
    static bool gameShown (OrvelDashboard& d) { return d.vectorBreakPanel.isVisible(); }
    // The backdrop to change in place, as if it had been redrawn.
    static juce::Image& redrawnBackdrop (OrvelDashboard& d)
    {
        ++d.vectorBackdropGeneration;
        return d.vectorBackdrop;
    }
};
using Field = OrvelDashboardFieldTestAccess;

namespace
{
// Builds an event as if it had arrived at the component itself, so the point is in that
// component's coordinates. The mouse-down position is set to the same point even for a drag, which
// means the event reports no distance from the press: a handler has to work from positions.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false };
}



// Sum of the red, green and blue differences, 0 to 765, with alpha left out. For example (10, 20,
// 30) against (13, 18, 30) gives 3 + 2 + 0 = 5, so the limits in the tests below are totals over
// three channels.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Holds one real processor for the whole test and a page that open() makes afresh. Tests set
// parameters or fill the published snapshot, move the clock on through tick(), then paint and
// check pixels, labels, counters or undo steps.
class VectorField : public ::testing::Test
{
protected:
    VectorField()
    {
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        savedClock = orvel::ui::editorEnvironment().nowMs;
        // The editor clock is shared by the whole process. Replacing it with the fixture's own
        // number makes time-dependent behaviour follow what a test adds to it, not how fast the
        // machine runs.
        orvel::ui::editorEnvironment().nowMs = [this] { return now; };
    }
    // The replaced clock captures this fixture, so it has to be put back before the fixture goes
    // away; otherwise a later test would call into a destroyed object.
    ~VectorField() override { orvel::ui::editorEnvironment().nowMs = savedClock; }

    // The page at its real size with the settings the tick copies.
    OrvelDashboard& open (int quality = 2, int style = 0, int atmosphere = 7, int theme = 0, int w = 1600, int h = 915)
    {
        processor.setUiVisualQuality (quality);
        processor.setVectorSurfaceStyle (style);
        processor.setVectorAtmosphere (atmosphere);
        // Replaces and destroys the page of an earlier open(), so references taken from that one
        // are dead from here on. Images, caches and the render count start anew, while parameter
        // values stay, because they live in the processor.
        page = std::make_unique<OrvelDashboard> (processor, theme);
        page->setSize (w, h);
        page->telemetrySource = [this] (orvel::EngineTelemetry& out) { out = published; };
        // The first tick brings the settings written above into the page. Snapshots are copied out
        // of the fixture at the time of a tick, so a change to the published data has no effect
        // until the next one.
        page->tick (now);
        return *page;
    }

    // Paints the whole page, children included, into a clear image. Painting is also what renders
    // the surface and writes the label texts, so render counts and labels are checked after this
    // call. The minimum of 1 keeps the image valid for a page without width or height.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, std::max (1, page->getWidth()), std::max (1, page->getHeight()), true);
        juce::Graphics g (image);
        page->paintEntireComponent (g, true);
        return image;
    }

    // Takes the value in the parameter's own units, such as 20 for 20 %, not the 0 to 1 range a
    // host uses.
    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }

    // Where the value pair (x, y) of the field's mapping square is drawn.
    juce::Point<float> fieldPoint (float x, float y)
    {
        // X runs from the left edge and Y upwards from the bottom edge, the reverse of screen
        // coordinates. In a square 300 high whose bottom lies at 400, y = 0.25 gives 400 - 75 =
        // 325.
        const auto P = page->getVectorMappingSquare().toFloat();
        return { P.getX() + x * P.getWidth(), P.getBottom() - y * P.getHeight() };
    }

    // Calls the page's handler directly with page coordinates, without the desktop deciding which
    // component lies under the pointer. A press has to be followed by release(), which ends the
    // drag.
    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        page->mouseDown (mouse (*page, at, mods));
    }
    void dragTo (juce::Point<float> at) { page->mouseDrag (mouse (*page, at, juce::ModifierKeys::leftButtonModifier)); }
    // The modifiers are empty because the button is already up when a mouse-up is delivered.
    void release (juce::Point<float> at) { page->mouseUp (mouse (*page, at, {})); }

    juce::UndoManager& undo() { return processor.undoManager; }

    OrvelAudioProcessor processor;
    // Declared after the processor, so it is destroyed before the processor it was built on.
    std::unique_ptr<OrvelDashboard> page;
    orvel::EngineTelemetry published;
    // Milliseconds. Tests only add to it, so the page never sees time run backwards.
    double now = 1000.0;
    std::function<double()> savedClock;
};

TEST (SurfaceProfiles, BreakpointsOutsideAndProfileZero)
{
    using orvel::ui::sampleSurfaceProfile;
    using orvel::ui::sampleSurfaceProfileBase;
    // Positions outside 0 to 1 are expected to give the value of the nearer end: profile 0 gives
    // -0.018 at -0.5 as at 0, and -0.08 at 1.5 as at 1.
    const struct
    {
        int profile;
        float x, expected;
    } cases[] = {
        { 0, 0.0f, -0.018f }, { 0, 0.347f, 0.235f }, { 0, 0.595f, 0.36f },  { 0, 1.0f, -0.08f },
        { 0, -0.5f, -0.018f }, { 0, 1.5f, -0.08f },  { 1, 0.53f, 0.23f },   { 2, 0.0f, -0.075f },
        { 3, 1.0f, -0.12f },   { 4, 0.58f, -0.28f }, { 5, 0.48f, -0.36f },  { 5, 2.0f, -0.12f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sampleSurfaceProfile (c.x, c.profile), c.expected) << c.profile << " at " << c.x;
    // Exact equality, not a tolerance: profile 0 has to be the base curve itself, and the range
    // from -0.2 to 1.2 covers the held ends as well.
    for (float x = -0.2f; x < 1.2f; x += 0.013f)
        ASSERT_EQ (sampleSurfaceProfile (x, 0), sampleSurfaceProfileBase (x)) << x;
    // Between breakpoints the curve is smooth: no jump larger than the table's slopes allow.
    for (float x = 0.0f; x < 1.0f; x += 0.001f)
        ASSERT_LT (std::abs (sampleSurfaceProfileBase (x + 0.001f) - sampleSurfaceProfileBase (x)), 0.01f) << x;
}

// Blurs one white pixel and compares it with a Gaussian of seven taps per axis worked out here.
// The peak shows the centre weight, and the sum of alpha shows how much of the light stayed inside
// the image.
TEST (SurfaceBlur, InteriorKeepsItsWeightAndEdgesLoseTheTapsOutside)
{
    const auto blurOne = [] (int x, int y)
    {
        // Nine pixels leave room for the full spread around the middle: from 4 it covers 1 to 7.
        // From the corner, three of the seven taps fall outside on each axis.
        juce::Image image (juce::Image::ARGB, 9, 9, true);
        image.setPixelAt (x, y, juce::Colours::white);
        const auto out = OrvelDashboard::blurGlowImage (image);
        int sum = 0;
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 9; ++i)
                sum += out.getPixelAt (i, j).getAlpha();
        return std::pair { out.getPixelAt (x, y).getAlpha(), sum };
    };
    float w[7], total = 0.0f;
    // The weights are 1, 0.857, 0.539 and 0.249 at distances 0 to 3, since 6.48 is twice 1.8
    // squared. They add up to about 4.29, which makes the centre weight about 0.233.
    for (int i = 0; i < 7; ++i)
        total += (w[i] = std::exp (-(float) ((i - 3) * (i - 3)) / 6.48f));
    const float centre = w[3] / total;

    const auto [middle, middleSum] = blurOne (4, 4);
    // The blur weighs a pixel once across and once down, so the peak is the centre weight squared:
    // 255 * 0.233 * 0.233 is about 13.8.
    EXPECT_NEAR (middle, 255.0f * centre * centre, 1.5f);
    EXPECT_NEAR (middleSum, 255, 12); // all 49 taps inside: the energy stays

    const auto [corner, cornerSum] = blurOne (0, 0);
    EXPECT_NEAR (corner, 255.0f * centre * centre, 1.5f); // not renormalised
    // Only the centre and the three taps on the inner side remain, about 2.65 of 4.29 or 0.617 per
    // axis. Squared for both axes that leaves about 97 of the 255, so a blur that scaled the edges
    // back up to full weight would fail here.
    const float kept = (w[3] + w[4] + w[5] + w[6]) / total;
    EXPECT_NEAR (cornerSum, 255.0f * kept * kept, 12.0f);
}

// A lit pixel spreads exactly three pixels each way wherever it lies, the
// same spread as in the middle where the image's edges cut nothing off, and
// a clear glow stays clear.
TEST (SurfaceBlur, ALitPixelSpreadsThreePixelsEachWayAnywhereInTheImage)
{
    const int w = 23, h = 17;
    const auto blurred = [] (std::initializer_list<juce::Point<int>> lit)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        for (const auto p : lit)
            image.setPixelAt (p.x, p.y, juce::Colours::white);
        return OrvelDashboard::blurGlowImage (image);
    };
    // Eight pixels from the nearest edge, well over the three the blur reaches, so its spread is
    // complete and can serve as the pattern for the other positions.
    const juce::Point<int> middle (11, 8);
    const auto reference = blurred ({ middle });
    const auto near = [] (juce::Point<int> a, int x, int y) { return std::abs (x - a.x) <= 3 && std::abs (y - a.y) <= 3; };
    // The two pixels of a pair must lie more than six apart on at least one axis, so their spreads
    // do not overlap: (4, 4) covers 1 to 7 and (18, 12) covers 15 to 21 across. In an overlap the
    // light would add up, and the single reference spread would no longer match.
    for (const auto& lit : { std::vector<juce::Point<int>> { { 0, 0 } }, std::vector<juce::Point<int>> { { w - 1, h - 1 } },
                             std::vector<juce::Point<int>> { { w - 1, 0 }, { 2, h - 2 } },
                             std::vector<juce::Point<int>> { { 4, 4 }, { 18, 12 } } })
    {
        // Drawn here because the list is a vector, which cannot be passed as the initializer list
        // the helper above takes.
        juce::Image image (juce::Image::ARGB, w, h, true);
        for (const auto p : lit)
            image.setPixelAt (p.x, p.y, juce::Colours::white);
        const auto out = OrvelDashboard::blurGlowImage (image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto pixel = out.getPixelAt (x, y).getPixelARGB().getNativeARGB();
                const auto from = std::find_if (lit.begin(), lit.end(), [&] (juce::Point<int> p) { return near (p, x, y); });
                if (from == lit.end())
                {
                    ASSERT_EQ (pixel, 0u) << lit.front().toString() << " at " << x << ", " << y;
                    continue;
                }
                // Moves the offset from the lit pixel over to the middle of the reference. With
                // the pixel at (0, 0) lit, (1, 2) is compared with (12, 10).
                const auto spread = reference.getPixelAt (middle.x + x - from->x, middle.y + y - from->y).getPixelARGB();
                ASSERT_EQ (pixel, spread.getNativeARGB()) << lit.front().toString() << " at " << x << ", " << y;
                ASSERT_NE (pixel, 0u) << x << ", " << y; // even the corners of the spread show
            }
    }
    const auto clear = blurred ({});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ (clear.getPixelAt (x, y).getARGB(), 0u);
}

TEST_F (VectorField, ImageSizesRowCountsAndGlowByStyleQualityAndSize)
{
    const struct
    {
        int style, quality, atmosphere, w, h;
        // The image is the field size times 1 or 2, and the glow is a quarter of the field rounded
        // down: 638 / 4 is 159 and 379 / 4 is 94, but never under 2. The glow sizes count only
        // where the glow is on, and rows = 0 means the row count is not checked.
        int imageW, imageH, glowW, glowH, rows;
    } cases[] = {
        { 0, 2, 7, 638, 379, 1276, 758, 159, 94, 0 },  // Surface at 2x below quality 3
        { 0, 0, 7, 638, 379, 1276, 758, 2, 2, 0 },     // quality 0: no glow
        { 0, 3, 7, 638, 379, 638, 379, 159, 94, 0 },
        { 0, 2, 6, 638, 379, 1276, 758, 2, 2, 0 },     // MIST off
        { 1, 2, 7, 638, 379, 638, 379, 159, 94, 64 },  // Zudov Ered always 1x
        { 1, 0, 7, 638, 379, 638, 379, 2, 2, 64 },
        { 1, 1, 7, 638, 379, 638, 379, 159, 94, 28 },
        { 1, 4, 1, 638, 379, 638, 379, 159, 94, 44 },
        { 0, 2, 7, 5, 3, 10, 6, 2, 2, 0 },             // never below 2 x 2
        { 1, 4, 7, 1, 1, 2, 2, 2, 2, 44 },
    };
    for (const auto& c : cases)
    {
        // A new page for each case, so no image or row count can be left over from the one before.
        auto& dashboard = open (c.quality, c.style, c.atmosphere);
        dashboard.paintSurfaceView (c.w, c.h);
        const auto& image = dashboard.getSurfaceImage();
        EXPECT_EQ (image.getWidth(), c.imageW) << c.style << " q" << c.quality << " " << c.w;
        EXPECT_EQ (image.getHeight(), c.imageH) << c.style << " q" << c.quality << " " << c.w;
        const auto& glow = dashboard.getSurfaceGlowImage();
        // MIST is the lowest bit of the atmosphere value: 7 and 1 have it, 6 does not. Quality 0
        // switches the glow off whatever the bit says.
        const bool glowOn = (c.atmosphere & 1) != 0 && c.quality > 0;
        EXPECT_EQ (glow.isValid(), glowOn) << c.style << " q" << c.quality;
        if (glowOn)
        {
            EXPECT_EQ (glow.getWidth(), c.glowW);
            EXPECT_EQ (glow.getHeight(), c.glowH);
        }
        if (c.rows > 0)
        {
            EXPECT_EQ (dashboard.getSurfaceRowCount(), c.rows) << " q" << c.quality;
        }
    }

    // A field without area renders nothing and keeps what it had.
    auto& dashboard = open (2, 0, 7);
    // One call has no width and the other a negative height. The page is new, so a render count
    // still at 0 shows that both were turned away.
    dashboard.paintSurfaceView (0, 379);
    dashboard.paintSurfaceView (638, -4);
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 0);
    EXPECT_FALSE (dashboard.getSurfaceImage().isValid());
}

// The Surface mask is stroked and tinted in two bands of rows side by side,
// and the Zudov Ered lines of the surface image and of the glow image are
// drawn side by side: every pixel of both images as one pass gives it, at
// every quality, with and without MIST, on fields of several shapes.
TEST_F (VectorField, SideBySideRendersMatchOnePassPixelForPixel)
{
    // Renders the same picture with the side-by-side work allowed or not. The switch is not part
    // of the page, so it goes back to on straight after the render and cannot affect later tests.
    const auto render = [this] (int style, int quality, int atmosphere, int w, int h, bool split)
    {
        orvel::ui::setSideBySideEnabled (split);
        auto& dashboard = open (quality, style, atmosphere);
        dashboard.paintSurfaceView (w, h);
        orvel::ui::setSideBySideEnabled (true);
        const auto& glow = dashboard.getSurfaceGlowImage();
        // Copying a juce::Image shares its pixels, so the result is a real copy that stays as it
        // was whatever is drawn into the renderer's image later.
        return std::pair (dashboard.getSurfaceImage().createCopy(), glow.isValid() ? glow.createCopy() : juce::Image());
    };
    // Rows that differ, and rows with anything drawn in the first image.
    const auto compare = [] (const juce::Image& one, const juce::Image& two)
    {
        EXPECT_EQ (one.getBounds(), two.getBounds());
        EXPECT_EQ (one.isValid(), two.isValid());
        // With MIST off or quality 0 both glow images are invalid, which counts as equal. If only
        // one is invalid or the sizes differ, the checks above have already failed, and reading
        // rows of different lengths has to be avoided.
        if (! one.isValid() || one.getBounds() != two.getBounds())
            return std::pair (0, 0);
        const juce::Image::BitmapData a (one, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (two, juce::Image::BitmapData::readOnly);
        // Only the bytes that hold pixels are compared. A line can take more room in memory than
        // that, and the contents of such padding mean nothing.
        const auto rowBytes = (size_t) one.getWidth() * (size_t) a.pixelStride;
        const std::vector<juce::uint8> clear (rowBytes, 0);
        int differing = 0, lit = 0;
        for (int y = 0; y < one.getHeight(); ++y)
        {
            differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), rowBytes) != 0 ? 1 : 0;
            lit += std::memcmp (a.getLinePointer (y), clear.data(), rowBytes) != 0 ? 1 : 0;
        }
        return std::pair (differing, lit);
    };
    for (const int style : { 0, 1 })
        for (const int quality : { 0, 1, 2, 4 })
            for (const int atmosphere : { 7, 6 })
                for (const auto& [w, h] : { std::pair (638, 379), std::pair (411, 530), std::pair (7, 5) })
                {
                    SCOPED_TRACE (juce::String (style == 0 ? "Surface" : "Zudov Ered") + " q" + juce::String (quality) + " atmosphere "
                                  + juce::String (atmosphere) + " " + juce::String (w) + " x " + juce::String (h));
                    const auto one = render (style, quality, atmosphere, w, h, false);
                    const auto two = render (style, quality, atmosphere, w, h, true);
                    const auto [differing, lit] = compare (one.first, two.first);
                    EXPECT_EQ (differing, 0);
                    EXPECT_EQ (compare (one.second, two.second).first, 0);
                    // Two blank images would also be equal, so a full-size field must have
                    // something drawn in more than a third of its rows: over 252 of the 758 at
                    // double scale. The 7 x 5 field is too small for this demand.
                    if (w > 100) // a real picture
                    {
                        EXPECT_GT (lit, one.first.getHeight() / 3);
                    }
                }
}

TEST_F (VectorField, HeightFieldIsRebuiltOnlyWhenTheRowCountChanges)
{
    auto& dashboard = open (2, 1, 7);
    dashboard.paintSurfaceView (300, 200);
    auto& field = Field::heightField (dashboard);
    // 64 rows of 240 values, 15360 in all. Index 100 lies inside this size and also inside the
    // smaller one of 44 rows, so the mark can be looked up after both changes.
    ASSERT_EQ (field.size(), 64u * 240u);
    field[100] = 42.0f; // a mark the rebuild would overwrite

    processor.setUiVisualQuality (0); // {0, 2} share 64 rows
    // The page takes the new quality over at its tick; without one the next render would still use
    // the old setting.
    dashboard.tick (now += 200.0);
    dashboard.paintSurfaceView (300, 200);
    EXPECT_EQ (field[100], 42.0f);

    processor.setUiVisualQuality (3);
    dashboard.tick (now += 200.0);
    dashboard.paintSurfaceView (300, 200);
    EXPECT_EQ (dashboard.getSurfaceRowCount(), 44);
    ASSERT_EQ (field.size(), 44u * 240u);
    EXPECT_NE (field[100], 42.0f);
}

TEST_F (VectorField, SurfaceColourRampByStyleAndTheme)
{
    // This page is destroyed by the open() further down, so its checks have to come before that
    // call.
    auto& dream = open (2, 1, 7, 0);
    EXPECT_EQ (dream.surfaceColourAt (0.0f), juce::Colour (0xff25d2c6));
    // Positions below 0 and above 1 take the end colours, here and at 1.7.
    EXPECT_EQ (dream.surfaceColourAt (-3.0f), juce::Colour (0xff25d2c6));
    EXPECT_EQ (dream.surfaceColourAt (0.59f), juce::Colour (0xff3c9df7));
    EXPECT_EQ (dream.surfaceColourAt (1.7f), juce::Colour (0xffffbc76));

    auto& themed = open (2, 1, 7, 5); // Zudov Ered on another theme uses the theme ramp
    // Compared with the page's own palette, so the check holds whatever colours the theme has. The
    // first colour still stands unmixed at 0.1, and slot 14 is met exactly at 0.49.
    EXPECT_EQ (themed.surfaceColourAt (0.1f), themed.getPalette().getColourSlot (10));
    EXPECT_EQ (themed.surfaceColourAt (0.49f), themed.getPalette().getColourSlot (14));
    EXPECT_EQ (themed.surfaceColourAt (2.0f), themed.getPalette().getColourSlot (12));
}

// The Surface ridges take the ramp's colour of their column, at either image scale.
TEST_F (VectorField, SurfaceRidgesTakeTheRampColourOfTheirColumn)
{
    for (const int quality : { 2, 3 })
    {
        auto& dashboard = open (quality, 0, 7);
        dashboard.paintSurfaceView (638, 379);
        const auto& image = dashboard.getSurfaceImage();
        for (const float f : { 0.04f, 0.3f, 0.5f, 0.7f, 0.96f })
        {
            // The most opaque pixel of the column lies on a ridge line.
            const int x = juce::roundToInt (f * (float) image.getWidth());
            // A default colour is fully transparent, so the first pixel with any opacity replaces
            // it. A column with nothing drawn stays at alpha 0 and fails the check below.
            juce::Colour strongest;
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);
            ASSERT_GT (strongest.getAlpha(), 100) << quality << " at " << f;
            // The ridges span the image from 8 % to 92 % of its width, and the ramp runs over that
            // span: 0.5 gives 0.42 / 0.84 = 0.5 and 0.3 gives about 0.26. Columns at 0.04 and 0.96
            // lie outside it and take the end colours.
            const auto expected = dashboard.surfaceColourAt (std::clamp ((f - 0.08f) / 0.84f, 0.0f, 1.0f));
            // Alpha is left out because the lines are partly transparent. The limit of 24 is a
            // total over the three channels.
            EXPECT_LT (colourDistance (strongest.withAlpha (1.0f), expected), 24) << quality << " at " << f;
        }
    }
}

TEST_F (VectorField, ReRendersOnARealChangeAndNotFasterThanTheQualityAllows)
{
    auto& dashboard = open (4, 0, 7);
    paint();
    ASSERT_EQ (dashboard.getSurfaceRenderCount(), 1);
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 1); // nothing changed

    set ("vectorX", 20.0f); // the position reaches the surface only through the sculpt
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 1);

    // A live voice moves oscillator A's position: at quality 4 at most every 8 ms.
    published.sequence = 1;
    published.activeVoiceCount = 1;
    published.wavetablePositions[0] = 0.3f;
    // Only 3 ms have passed since the first render at 1000, so the change waits. The next tick
    // reaches 1008, exactly the 8 ms allowed, and the waiting change is rendered then.
    dashboard.tick (now += 3.0);
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 1);
    dashboard.tick (now += 5.0);
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 2);
    published.sequence = 2;
    published.wavetablePositions[0] = 0.301f; // within 0.002: no change
    // 20 ms is well past the 8 ms spacing, so here only the small size of the change, 0.001, can
    // hold the render back.
    dashboard.tick (now += 20.0);
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 2);

    set ("wavetablePosition", 70.0f); // a base position re-renders at once
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 3);

    processor.setUiVisualQuality (0); // quality 0: a change renders at once
    dashboard.tick (now += 1.0);
    paint();
    // Read after a paint at the new quality, so a render caused by the switch itself is not
    // counted as one caused by the sculpt amount.
    const auto before = dashboard.getSurfaceRenderCount();
    set ("vectorSculptAmount", 30.0f);
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), before + 1);
}

TEST_F (VectorField, LabelTextsOfTheEdgeCases)
{
    // OSC MIX, default corners, centre, MORPH 100 %.
    auto& dashboard = open (2);
    set ("vectorX", 50.0f);
    set ("vectorY", 50.0f);
    set ("vectorAmount", 100.0f);
    {
        // Each recorder lives in its own block around a single paint, so its list holds the texts
        // of that paint alone.
        DrawnTexts drawn;
        paint();
        EXPECT_EQ (Field::weights (dashboard), "GAINS  A 0.50   B 0.50   C 0.50   D 0.50    MORPH 100%");
        EXPECT_GE (drawn.texts.indexOf ("0.50x"), 0);
    }
    EXPECT_EQ (Field::coordinates (dashboard), "BASE X 50.0% / Y 50.0%");
    EXPECT_EQ (Field::status (dashboard), "BASE POSITION | MOTION DISPLAY IN ORBIT");

    set ("vectorAmount", 0.0f);
    paint();
    EXPECT_EQ (Field::weights (dashboard), "GAINS  A 1.00   B 1.00   C 1.00   D 1.00    MORPH 0%");

    // TONE at corner A: the tags show weights in percent.
    set ("homeSceneBank", 1.0f);
    // X 0 and Y 100 is the top left of the square, where corner A sits by default, so A has the
    // whole weight and the other three have none. MORPH is still at 0 from the step above; the
    // tags show the weights all the same.
    set ("vectorX", 0.0f);
    set ("vectorY", 100.0f);
    {
        DrawnTexts drawn;
        paint();
        int hundred = 0, zero = 0;
        // The texts are compared whole, so "100%" is not also counted as a "0%".
        for (const auto& t : drawn.texts)
            hundred += t == "100%" ? 1 : 0, zero += t == "0%" ? 1 : 0;
        EXPECT_EQ (hundred, 1);
        EXPECT_EQ (zero, 3);
    }

    // ORBIT with motion off at quality 0: one key and no live position.
    processor.setUiVisualQuality (0);
    dashboard.tick (now += 10.0);
    Field::view (dashboard, 3);
    {
        DrawnTexts drawn;
        paint();
        EXPECT_TRUE (drawn.texts.contains ("BASE POSITION"));
        EXPECT_FALSE (drawn.texts.contains ("LIVE POSITION") || drawn.texts.contains ("BASE + MOTION"));
    }
    EXPECT_EQ (Field::status (dashboard), "MOTION OFF | DRAG TO SET BASE");
    EXPECT_EQ (Field::coordinates (dashboard), "BASE X 0.0% / Y 100.0%");

    set ("vectorMotionEnabled", 1.0f);
    processor.setUiVisualQuality (2);
    dashboard.tick (now += 10.0);
    paint();
    EXPECT_EQ (Field::status (dashboard), "MOTION ORBIT | FREE | 0 deg");
    // Only the start of the live position is checked, because the number after it depends on where
    // the motion stands.
    EXPECT_TRUE (Field::coordinates (dashboard).contains ("    BASE + MOTION X "));

    // SCOPE with visuals off.
    processor.setUiVisualQuality (0);
    dashboard.tick (now += 10.0);
    Field::view (dashboard, 4);
    paint();
    EXPECT_EQ (Field::status (dashboard), "VISUALS OFF");
    // No snapshot values are set in this test, so the level shows its lowest reading and no voice
    // is counted.
    EXPECT_EQ (Field::weights (dashboard), "LEVEL -80.0 dB    VOICES 0");
    EXPECT_EQ (Field::coordinates (dashboard), "OUTPUT / POST FILTER + FX + MASTER");

    // Layered scenes: only TONE active, MORPH 40 %, other depths 0.
    Field::view (dashboard, 0);
    set ("sceneLayered", 1.0f);
    set ("vectorAmount", 40.0f);
    paint();
    EXPECT_EQ (Field::status (dashboard), "TONE 40%");

    Field::view (dashboard, 0, 2);
    paint();
    EXPECT_EQ (Field::weights (dashboard), "SURFACE VIEW 3 / 3");
    EXPECT_EQ (Field::coordinates (dashboard), "LIVE OUTPUT / POST FILTER + FX");
    EXPECT_EQ (Field::status (dashboard), "CLICK THE VIEW BUTTON TO CYCLE");
}

TEST_F (VectorField, LabelsAreComposedFromTranslatedPieces)
{
    // Set before the page is made, so its labels are composed in German from the first paint.
    orvel::test::ScopedInterfaceSettings german ("de", 0);
    auto& dashboard = open (0);
    set ("vectorMotionEnabled", 1.0f);
    const struct
    {
        int view, surfaceIndex;
    } views[] = { { 0, 0 }, { 0, 1 }, { 3, 0 }, { 4, 0 } };
    for (const auto& v : views)
    {
        Field::view (dashboard, v.view, v.surfaceIndex);
        paint();
        for (const auto& text : { Field::coordinates (dashboard), Field::weights (dashboard), Field::status (dashboard) })
        {
            // A placeholder left in the text means a value was never filled into its piece, and
            // one of these English words means a piece was not translated. Quality 0 also brings
            // the text for switched-off visuals into the check.
            EXPECT_FALSE (text.contains ("%1") || text.contains ("%2")) << text;
            EXPECT_FALSE (text.contains ("BASE ") || text.contains ("MOTION") || text.contains ("OUTPUT")
                          || text.contains ("SURFACE") || text.contains ("VISUALS") || text.contains ("CLICK"))
                << text;
        }
    }
}

// A scene's colour written straight into the state, as a preset's scene data
// is, shows on the field's corner at the next tick while nothing else repaints
// the field (no halos, no note).
TEST_F (VectorField, ASceneColourWrittenIntoTheStateShowsOnTheFieldsCornerAtTheNextTick)
{
    set ("homeSceneBank", 1.0f);
    auto& dashboard = open (2, 0, 1);
    juce::RectangleList<int> areas;
    dashboard.onAreaRepaint = [&areas] (juce::Rectangle<int> area) { areas.add (area); };
    const auto tick = [&]
    {
        areas.clear();
        dashboard.tick (now += 33.0);
    };
    // The first ticks pick up the state and may ask for repaints of their own, so they are let
    // through before the picture to compare with is taken.
    for (int i = 0; i < 3; ++i)
        tick();
    auto shown = paint();
    // A plain copy would share its pixels with the picture painted over below, and the two could
    // then never differ.
    const auto before = shown.createCopy();
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 9 ? 1 : 0;
        return count;
    };

    orvel::ui::writeSceneMetadata (processor.parameterState.state, orvel::ui::sceneColourKey (1, 1), 3, nullptr);
    tick();
    {
        juce::Graphics g (shown);
        // Pixels outside the areas the tick asked for keep the old picture. A part that changed
        // without being asked for stays stale and shows up in the comparison with a fresh paint.
        g.reduceClipRegion (areas);
        dashboard.paintEntireComponent (g, true);
    }
    const auto fresh = paint();
    EXPECT_GT (differing (before, fresh), 0) << "corner B takes the new colour";
    EXPECT_EQ (differing (shown, fresh), 0) << "nothing is left stale";
    tick();
    EXPECT_FALSE (areas.intersects (dashboard.getVectorFieldBounds())) << "and the next still tick leaves the field alone";
}

TEST_F (VectorField, ViewsPaintTheirFieldAndPinnedPixels)
{
    // Only when this variable names a folder are pictures of the field written there; the checks
    // are the same either way.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVEL_HOME_SHOTS", {});
    static constexpr const char* names[] = { "surface", "wave", "shape", "orbit", "scope", "vizer" };
    for (const int style : { 0, 1 })
        for (int mode = 0; mode < 6; ++mode)
        {
            // Style 1 is checked only in the surface and orbit views, where it gives the field
            // other colours. That makes six cases for style 0 and two for style 1.
            if (style == 1 && mode != 0 && mode != 3)
                continue;
            auto& dashboard = open (2, style, 7, 0);
            Field::view (dashboard, mode);
            const auto image = paint();
            const auto F = dashboard.getVectorFieldBounds();
            const auto& palette = dashboard.getPalette();
            const auto where = juce::String (names[mode]) + " style " + juce::String (style);

            // Between the sections the page background shows, whatever the view.
            EXPECT_EQ (image.getPixelAt (F.getX() - 30, F.getY() + 100), palette.getColourSlot (0)) << where;
            // The field is painted: its top-left inside is the field fill, not the card.
            const auto fill = style == 1 && (mode == 0 || mode == 3) ? juce::Colour (0xff06111e) : palette.getColourSlot (4);
            EXPECT_LT (colourDistance (image.getPixelAt (F.getX() + 3, F.getY() + 3), fill), 40) << where;

            if (mode < 4)
            {
                // Corner A's ring in its colour around its point (top left of the mapping square).
                const auto a = dashboard.getVectorMappingSquare().getTopLeft();
                const auto colour = style == 1 && (mode == 0 || mode == 3) ? juce::Colour (0xff26e9df) : palette.getColourSlot (10);
                // Counts pixels close to the corner's colour in a box of 53 x 53 around its point.
                // A count is used because exact positions would depend on how the ring's edge is
                // smoothed.
                int ring = 0;
                for (int y = a.y - 26; y <= a.y + 26; ++y)
                    for (int x = a.x - 26; x <= a.x + 26; ++x)
                        ring += colourDistance (image.getPixelAt (x, y), colour) < 60 ? 1 : 0;
                EXPECT_GT (ring, 40) << where;
            }
            // The surface views show their rendered image, the others draw none.
            EXPECT_EQ (dashboard.getSurfaceRenderCount() > 0, mode == 0 || mode == 3) << where;

            if (folder.isNotEmpty())
            {
                juce::File file (folder + "/field-" + names[mode] + "-style" + juce::String (style) + ".png");
                // A juce::FileOutputStream appends to a file that already exists, so an old
                // picture has to be deleted first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image.getClippedImage (dashboard.getHomeLayout().vectorCore), out);
            }
        }
}

TEST_F (VectorField, AFieldWithoutAreaPaintsNothingAndIgnoresPresses)
{
    auto& dashboard = open (2, 0, 7, 0, 120, 915); // the field is 0 units wide
    ASSERT_TRUE (dashboard.getVectorFieldBounds().isEmpty());
    paint();
    EXPECT_EQ (dashboard.getSurfaceRenderCount(), 0);
    const float x = value ("vectorX");
    const auto V = dashboard.getHomeLayout().vectorCore;
    // Presses at the card's left edge and further in, where a field with some width would begin.
    // None may move the base or leave an undo step.
    for (const float dx : { 0.0f, 10.0f, 24.0f })
    {
        press ({ (float) V.getX() + dx, (float) V.getY() + 100.0f });
        release ({ (float) V.getX() + dx, (float) V.getY() + 100.0f });
    }
    EXPECT_EQ (value ("vectorX"), x);
    EXPECT_FALSE (undo().canUndo());
}

// The field's backdrop is left out under the composite; when the layers
// cannot be composed over it (a backdrop that is not opaque there), the
// backdrop must still be drawn under them.
TEST_F (VectorField, ABackdropThatCannotBeComposedIsStillDrawnUnderTheField)
{
    for (const int style : { 0, 1 })
    {
        auto& dashboard = open (2, style, 7, 0);
        // The backdrop exists only once the page has been painted, so this paint has to come
        // before it is changed.
        paint();
        const auto F = dashboard.getVectorFieldBounds(), V = dashboard.getHomeLayout().vectorCore;
        auto& backdrop = Field::redrawnBackdrop (dashboard);
        ASSERT_EQ (backdrop.getBounds(), V.withZeroOrigin());
        // The backdrop image starts at the section's corner, so the field's rectangle is shifted
        // from page to section coordinates first.
        backdrop.clear (F - V.getPosition(), juce::Colour (0x80800000)); // half-transparent red
        dashboard.repaint();
        const auto image = paint();
        const auto corner = image.getPixelAt (F.getX() + 3, F.getY() + 3);
        // Red 0x80 at about half opacity contributes roughly 0x40. Being above 0x38 and clearly
        // redder than green, the pixel shows the backdrop came through under the field's layers.
        EXPECT_GT (corner.getRed(), 0x38) << "style " << style;
        EXPECT_GT (corner.getRed(), corner.getGreen() + 0x20) << "style " << style;
    }
}

TEST_F (VectorField, PressGrabsTheFirstCornerWithinTheRadiusElseTheBase)
{
    // Corner B sits just right of A (3 % of the width); offsets are from A.
    const struct
    {
        bool pad;
        float dx, dy;
        int corner; // -1: the base
    } cases[] = {
        { false, -21.0f, 0.0f, 0 }, { false, -22.0f, 0.0f, -1 }, { false, 8.0f, 0.0f, 0 }, // A and B both near: A first
        { true, -11.0f, 0.0f, 0 },  { true, 0.0f, 12.0f, -1 },   { true, 0.0f, 21.0f, -1 },
    };
    for (const auto& c : cases)
    {
        auto& dashboard = open();
        Field::showScenes (dashboard, c.pad);
        // Corner 3 is chosen beforehand, so finding 3 afterwards means that no corner was grabbed.
        Field::selectCorner (dashboard, 3);
        set ("sceneAnchor00X", 0.0f);
        set ("sceneAnchor00Y", 100.0f);
        set ("sceneAnchor01X", 3.0f);
        set ("sceneAnchor01Y", 100.0f);
        // The processor keeps its values from case to case, so the base is put back to 50 before
        // each press. Any other value afterwards means the base was taken.
        set ("vectorX", 50.0f);
        const auto a = c.pad ? Field::scenePad (dashboard).getTopLeft() : fieldPoint (0.0f, 1.0f);
        // Offsets to the left or downwards keep B further away than A. They place the limit
        // between 21 and 22 units on the field and between 11 and 12 on the pad.
        const auto at = a + juce::Point<float> (c.dx, c.dy);
        press (at);
        release (at);
        const auto where = juce::String (c.pad ? "pad " : "field ") + juce::String (c.dx) + ", " + juce::String (c.dy);
        EXPECT_EQ (Field::selectedCorner (dashboard), c.corner < 0 ? 3 : c.corner) << where;
        EXPECT_EQ (value ("vectorX") != 50.0f, c.corner < 0) << where;
        // B must stay where it is in each case, even where the press lies within reach of both
        // corners.
        EXPECT_EQ (value ("sceneAnchor01X"), 3.0f) << where;
    }
}

TEST_F (VectorField, MarginsClampAndYGrowsUpwards)
{
    auto& dashboard = open();
    const auto F = dashboard.getVectorFieldBounds().toFloat();
    const auto P = dashboard.getVectorMappingSquare().toFloat();

    // In the 28-unit margin: clamped to the edge; Y is 1 at the top.
    press ({ P.getCentreX(), F.getY() + 5.0f });
    release ({ P.getCentreX(), F.getY() + 5.0f });
    // The clamped value is exactly at its limit, while the other axis gets a tolerance because it
    // comes from a position inside the square.
    EXPECT_FLOAT_EQ (value ("vectorY"), 100.0f);
    EXPECT_NEAR (value ("vectorX"), 50.0f, 0.2f);
    press ({ F.getX() + 4.0f, P.getBottom() - 0.25f * P.getHeight() });
    release ({ F.getX() + 4.0f, P.getBottom() - 0.25f * P.getHeight() });
    EXPECT_FLOAT_EQ (value ("vectorX"), 0.0f);
    EXPECT_NEAR (value ("vectorY"), 25.0f, 0.2f);

    // The scene pad's hit area reaches 11 units past it; the value clamps to 0.
    Field::showScenes (dashboard, true);
    const auto s = dashboard.getHomeLayout().scenes;
    const juce::Point<float> padLeft ((float) s.getX() + 25.0f, (float) s.getY() + 150.0f);
    press (padLeft - juce::Point<float> (10.5f, 0.0f));
    release (padLeft - juce::Point<float> (10.5f, 0.0f));
    EXPECT_FLOAT_EQ (value ("vectorX"), 0.0f);
    // Moved away from 0 first, so a press that is ignored can be told from one that clamps to 0
    // again.
    set ("vectorX", 40.0f);
    press (padLeft - juce::Point<float> (11.5f, 0.0f)); // outside: nothing
    release (padLeft - juce::Point<float> (11.5f, 0.0f));
    EXPECT_FLOAT_EQ (value ("vectorX"), 40.0f);

    // Views other than SURFACE and ORBIT take no presses on the field.
    Field::showScenes (dashboard, false);
    for (const int mode : { 1, 2, 4, 5 })
    {
        Field::view (dashboard, mode);
        // 30 units right of the centre would give an X above 50, so a press that was taken could
        // not leave the value at 40.
        press (P.getCentre() + juce::Point<float> (30.0f, 0.0f));
        release (P.getCentre() + juce::Point<float> (30.0f, 0.0f));
        EXPECT_FLOAT_EQ (value ("vectorX"), 40.0f) << mode;
    }
}

TEST_F (VectorField, OneDragIsOneNamedUndoStepWithOneGesturePerParameter)
{
    open();
    set ("vectorX", 50.0f);
    set ("vectorY", 50.0f);
    set ("vectorAmount", 100.0f);
    GestureCounter x, y;
    processor.parameterState.getParameter ("vectorX")->addListener (&x);
    processor.parameterState.getParameter ("vectorY")->addListener (&y);
    // Starts well away from the corners, so the press takes the base and not a scene point.
    press (fieldPoint (0.3f, 0.3f));
    for (int i = 0; i < 20; ++i)
        dragTo (fieldPoint (0.3f + 0.02f * (float) i, 0.3f + 0.01f * (float) i));
    release (fieldPoint (0.7f, 0.6f));
    // Removed before the undo below, whose changes would otherwise reach the counters, and before
    // the counters themselves go out of scope.
    processor.parameterState.getParameter ("vectorX")->removeListener (&x);
    processor.parameterState.getParameter ("vectorY")->removeListener (&y);

    EXPECT_EQ (x.begins, 1);
    EXPECT_EQ (x.ends, 1);
    EXPECT_EQ (y.begins, 1);
    EXPECT_EQ (y.ends, 1);
    // The last drag position is 0.3 + 0.02 * 19 = 0.68. The release at 0.7 does not change the
    // value: the mouse-up only ends the drag.
    EXPECT_NEAR (value ("vectorX"), 68.0f, 0.2f);
    EXPECT_EQ (undo().getUndoDescription(), "Move Vector base");
    ASSERT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (value ("vectorX"), 50.0f);
    EXPECT_FLOAT_EQ (value ("vectorY"), 50.0f);

    // A corner drag moves that corner's parameters of the active bank.
    set ("homeSceneBank", 2.0f);
    // Separates the bank change from the drag, so that the undo below takes back the drag alone.
    undo().beginNewTransaction();
    press (fieldPoint (1.0f, 1.0f) + juce::Point<float> (-5.0f, 5.0f));
    dragTo (fieldPoint (0.8f, 0.9f));
    release (fieldPoint (0.8f, 0.9f));
    EXPECT_EQ (undo().getUndoDescription(), "Move scene point");
    // The digits 2 and 1 are the bank and the corner. The press was 5 units beside the corner, yet
    // the point lands where the pointer ends: the offset of the grab is not kept.
    EXPECT_NEAR (value ("sceneAnchor21X"), 80.0f, 0.2f);
    EXPECT_NEAR (value ("sceneAnchor21Y"), 90.0f, 0.2f);
    ASSERT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (value ("sceneAnchor21X"), 100.0f);
    EXPECT_FLOAT_EQ (value ("vectorX"), 50.0f);
}

TEST_F (VectorField, BaseDragInASceneBankWithMorphAtZeroSetsItToFullInTheSameStep)
{
    // Only a MORPH of exactly 0 is raised to 100, because the base would have no effect there. A
    // value as small as 0.5 is left as it is.
    for (const float amount : { 0.0f, 0.5f })
    {
        open();
        set ("homeSceneBank", 1.0f);
        set ("vectorAmount", amount);
        set ("vectorX", 50.0f);
        undo().beginNewTransaction();
        press (fieldPoint (0.2f, 0.5f));
        release (fieldPoint (0.2f, 0.5f));
        EXPECT_FLOAT_EQ (value ("vectorAmount"), amount == 0.0f ? 100.0f : 0.5f) << amount;
        // A single undo has to bring back both MORPH and the base, which shows that they were
        // changed in one step.
        ASSERT_TRUE (undo().undo());
        EXPECT_FLOAT_EQ (value ("vectorAmount"), amount) << amount;
        EXPECT_FLOAT_EQ (value ("vectorX"), 50.0f) << amount;
    }
}

TEST_F (VectorField, DoubleClickNearACornerResetsTheBaseInItsOwnStep)
{
    auto& dashboard = open();
    set ("vectorX", 20.0f);
    set ("vectorY", 70.0f);
    undo().beginNewTransaction();
    GestureCounter x;
    auto* parameterX = processor.parameterState.getParameter ("vectorX");
    parameterX->addListener (&x);

    // The events in the order JUCE delivers a double click: the double click
    // comes after the second release, which ended that press's drag.
    const auto at = fieldPoint (0.0f, 0.0f) + juce::Point<float> (6.0f, -4.0f); // inside corner C's radius
    const auto left = juce::ModifierKeys::leftButtonModifier;
    dashboard.mouseDown (mouse (dashboard, at, left, 1));
    dashboard.mouseUp (mouse (dashboard, at, {}, 1));
    dashboard.mouseDown (mouse (dashboard, at, left, 2));
    dashboard.mouseUp (mouse (dashboard, at, {}, 2));
    dashboard.mouseDoubleClick (mouse (dashboard, at, {}, 2));
    parameterX->removeListener (&x);

    EXPECT_FLOAT_EQ (value ("vectorX"), 50.0f);
    EXPECT_FLOAT_EQ (value ("vectorY"), 50.0f);
    // The two presses grab corner C and leave the base alone, so the one gesture counted on X is
    // the reset.
    EXPECT_EQ (x.begins, 1);
    EXPECT_EQ (x.ends, 1);
    EXPECT_EQ (undo().getUndoDescription(), "Reset Vector base");
    const float cornerX = value ("sceneAnchor02X");
    EXPECT_GT (cornerX, 0.0f); // the presses moved corner C, not the base
    ASSERT_TRUE (undo().undo());
    EXPECT_FLOAT_EQ (value ("vectorX"), 20.0f);
    EXPECT_FLOAT_EQ (value ("vectorY"), 70.0f);
    // Undoing the reset must leave the corner where the presses put it: that move is an earlier
    // step of its own and is the next one to be undone.
    EXPECT_EQ (value ("sceneAnchor02X"), cornerX);
    EXPECT_EQ (undo().getUndoDescription(), "Move scene point");
}

TEST_F (VectorField, ShiftDoubleClickOnTheTitleOpensTheGame)
{
    auto& dashboard = open();
    const auto V = dashboard.getHomeLayout().vectorCore;
    const juce::Point<float> title ((float) V.getX() + 40.0f, (float) V.getY() + 14.0f);
    dashboard.mouseDoubleClick (mouse (dashboard, title, {}, 2));
    EXPECT_FALSE (Field::gameShown (dashboard));
    // 172 units from the section's left edge at the title's height, with Shift held: only the
    // position keeps the game closed here, while the first double click failed for want of Shift.
    dashboard.mouseDoubleClick (mouse (dashboard, { (float) V.getX() + 172.0f, title.y }, juce::ModifierKeys::shiftModifier, 2));
    EXPECT_FALSE (Field::gameShown (dashboard)); // the right edge is outside
    dashboard.mouseDoubleClick (mouse (dashboard, title, juce::ModifierKeys::shiftModifier, 2));
    EXPECT_TRUE (Field::gameShown (dashboard));
    EXPECT_FALSE (undo().canUndo());
}
} // namespace
