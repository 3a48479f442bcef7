// The HOME page's controls on a real processor, headless: the pinned id
// catalogue, the callbacks' parameter writes and undo steps, the ENV / LFO /
// MSEG section and the side panels.
#include "content/OrvelPresetManager.h"
#include "ParameterTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using orvel::test::GestureCounter;
using orvel::test::findById;

// The one place where these tests touch the dashboard's own members. Counters come back by value;
// the pointers and the dial reference are valid only while that dashboard exists, so they must be
// fetched again after a new open().
struct OrvelDashboardControlsAccess
{
    static size_t watchedCount (const OrvelDashboard& d) { return d.watchedParameters.size(); }
    // The three counters only grow in meaning by comparison: a test notes one, acts, and checks by
    // how much it moved.
    static int rebinds (const OrvelDashboard& d) { return d.modulationRebindCount; }
    static int menuFills (const OrvelDashboard& d) { return d.modulationMenuFillCount; }
    static int layouts (const OrvelDashboard& d) { return d.modulationLayoutCount; }
    static int viewMode (const OrvelDashboard& d) { return d.vectorViewMode; }
    static int surfaceIndex (const OrvelDashboard& d) { return d.surfaceViewIndex; }
    // No range check here; the tests pass 0 to 4, the five dials of the section.
    static OrvelDial& sectionDial (OrvelDashboard& d, int i) { return d.envLfoDials[(size_t) i]; }
    static OrvelSubNoisePanel* subNoise (OrvelDashboard& d) { return d.subNoisePanel.get(); }
    static OrvelNebulaPanel* nebula (OrvelDashboard& d) { return d.nebulaPanel.get(); }
    static juce::Component* liveSurface (OrvelDashboard& d) { return d.surfaceLiveTest.get(); }
};
using Access = OrvelDashboardControlsAccess;

namespace
{

// Each test gets a fresh processor but no page. A test first writes the state the page should
// start from and then calls open(); get() and dialOf() need that page to exist.
class HomeControls : public ::testing::Test
{
protected:
    // Set before a page is built, because several tests compare bounds in exact pixels.
    HomeControls() { processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr); }

    // Builds the page at the fixed size the pixel checks assume. Called a second time it would
    // construct the new page before the old one is destroyed, which is why the test that reopens
    // resets the pointer first.
    OrvelDashboard& open()
    {
        dashboard = std::make_unique<OrvelDashboard> (processor, 0);
        dashboard->setSize (1600, 915);
        return *dashboard;
    }

    template <typename Type = juce::Component>
    Type& get (const juce::String& id)
    {
        // A component with the right id but another type also ends up null here and is reported as
        // missing.
        auto* found = dynamic_cast<Type*> (findById (*dashboard, id));
        if (found == nullptr)
            throw std::runtime_error (("missing " + id).toStdString());
        return *found;
    }

    // The dial whose value editor carries "home.value." + the parameter id.
    OrvelDial& dialOf (const juce::String& parameterId)
    {
        // Goes from the editor to its direct parent, so the editor must sit immediately inside its
        // dial.
        return *dynamic_cast<OrvelDial*> (get ("home.value." + parameterId).getParentComponent());
    }

    // set() and value() work in the parameter's own units, such as 20 or 5, not in the normalised
    // 0 to 1 range.
    void set (const juce::String& id, float plain) { orvel::test::setPlainValue (processor.parameterState, id, plain); }
    float value (const juce::String& id) { return orvel::test::plainValue (processor.parameterState, id); }

    juce::ValueTree& state() { return processor.parameterState.state; }

    // Declared before the dashboard, so it is destroyed after it; the page refers to the processor
    // for its whole life.
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelDashboard> dashboard;
};

TEST_F (HomeControls, PinnedCatalogueOfIdsTextsTooltipsRolesAccentsAndBindings)
{
    // The property counts sources from 0 and the component ids count from 1, so this hides
    // homeModSource4, LFO 1. It is also why "+ ADD SOURCE" is expected to be visible.
    state().setProperty ("uiHomeModVisible3", false, nullptr);
    // 99 is binary 1100011 and its low three bits are 011, so atmospheres 0 and 1 start on and 2
    // starts off.
    state().setProperty ("uiVectorAtmosphere", 99, nullptr); // hand-edited: only bits 0..2 count
    state().setProperty ("uiVectorSurfaceStyle", 7, nullptr); // clamped to Zudov Ered
    auto& page = open();

    // id, text, tooltip start, quiet role (-1 unchecked), accentRole (-1 unchecked), visible
    const struct
    {
        const char* id;
        const char* text;
        const char* tooltip;
        int quiet;
        int accent;
        bool visible;
    } buttons[] = {
        { "home.nebula.toggle", "NEBULA", "Granular wavetable cloud.", 1, -1, true },
        { "home.subNoise.toggle", "SUB / NOISE", "Show Sub / Noise controls", 1, -1, true },
        { "home.modulation.pin", "+ ADD SOURCE", "Restore a hidden modulation source", -1, -1, true },
        { "homeModSource1", "ENV 1", "Select this source.", -1, 0, true },
        { "homeModSource2", "ENV 2", "Select this source.", -1, 4, true },
        { "homeModSource4", "LFO 1", "Select this source.", -1, 1, false },
        { "homeModSource6", "MSEG 1", "Select this source.", -1, 6, true },
        { "homeModSource8", "ENV 4", "Select this source.", -1, 0, true },
        { "homeModSource10", "LFO 4", "Select this source.", -1, 2, true },
        { "home.modulation.hide1", "X", "Hide this shortcut.", 1, -1, true },
        { "home.modulation.hide4", "X", "Hide this shortcut.", 1, -1, false },
        { "home.envelope.loop", "LOOP", "Repeat attack, hold and decay", 1, -1, true },
        { "home.vector.motion", "MOTION", "Open Vector Motion controls", 1, -1, true },
        { "home.vector.liveTest", "1 / SURFACE", "Cycle Surface views", 1, -1, true },
        { "home.vector.dreamWave", "ZUDOV ERED", "Zudov Ered: flowing", 1, -1, true },
        { "home.vector.details", "DETAILS", "Show or hide Sculpt", 1, -1, true },
        { "home.vector.atmosphere.0", "MIST", "Soft coloured mist", 1, -1, false },
        { "home.vector.atmosphere.2", "PLASMA", "Electric tendrils", 1, -1, false },
        { "home.vector.view.surface", "SURFACE", "Display mode.", 1, -1, true },
        { "home.vector.view.orbit", "ORBIT", "Orbit view:", 1, -1, true },
        { "home.vector.view.wave", "WAVE", "Display mode.", 1, -1, true },
        { "home.vector.view.shape", "SHAPE", "Combined wavetable shape", 1, -1, true },
        { "home.vector.view.scope", "SCOPE", "Live output waveform", 1, -1, true },
        { "home.vector.view.vizer", "VIZER", "Colour organ", 1, -1, true },
    };
    // The trace adds the row's id to each failure, since all rows share the same checks.
    for (const auto& row : buttons)
    {
        SCOPED_TRACE (row.id);
        auto& button = get<juce::Button> (row.id);
        EXPECT_EQ (button.getButtonText(), row.text);
        EXPECT_TRUE (button.getTooltip().startsWith (row.tooltip)) << button.getTooltip();
        if (row.quiet >= 0)
        {
            EXPECT_EQ ((bool) button.getProperties()["quiet"], row.quiet == 1);
            // An absent property is a void var and reads as false, so this holds both for a
            // cleared role and for one that was never set.
            EXPECT_FALSE ((bool) button.getProperties()["primaryAction"]);
        }
        if (row.accent >= 0)
        {
            EXPECT_EQ ((int) button.getProperties()["accentRole"], row.accent);
        }
        // isVisible() is the component's own flag and does not depend on its parents or on a
        // window, so it can be checked headless.
        EXPECT_EQ (button.isVisible(), row.visible);
    }

    // Boxes: items in order with their ids, and the starting visibility.
    const struct
    {
        const char* id;
        // Item ids are not positions. ENV 4 has id 8 but is listed after ENV 3, so code must go by
        // id and not by index to find a source.
        std::vector<std::pair<int, const char*>> items;
        bool visible;
    } boxes[] = {
        { "home.modulation.source",
          { { 1, "ENV 1" }, { 2, "ENV 2" }, { 3, "ENV 3" }, { 8, "ENV 4" }, { 4, "LFO 1" }, { 5, "LFO 2" },
            { 9, "LFO 3" }, { 10, "LFO 4" }, { 6, "MSEG 1" }, { 7, "MSEG 2" } },
          true },
        { "home.modulation.wave",
          { { 1, "Sine" }, { 2, "Triangle" }, { 3, "Saw Up" }, { 4, "Square" }, { 5, "Saw Down" }, { 6, "Sample & Hold" } },
          false },
        { "home.modulation.retrigger", { { 1, "Off" }, { 2, "Note" }, { 3, "Transport" } }, false },
        { "home.modulation.rateMode", { { 1, "Free" }, { 2, "Sync" } }, false },
        { "home.modulation.scope", { { 1, "Global" }, { 2, "Poly" } }, false },
        { "home.vector.sculpt.mode",
          { { 1, "Off" }, { 2, "Sharpen" }, { 3, "Round" }, { 4, "Flatten" }, { 5, "Invert" } },
          false },
    };
    for (const auto& row : boxes)
    {
        SCOPED_TRACE (row.id);
        auto& box = get<juce::ComboBox> (row.id);
        // Asserted, because the loop below indexes the expected items with the box's own count.
        ASSERT_EQ (box.getNumItems(), (int) row.items.size());
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            const auto& item = row.items[(size_t) i];
            EXPECT_EQ (box.getItemId (i), item.first);
            EXPECT_EQ (box.getItemText (i), item.second);
        }
        EXPECT_EQ (box.isVisible(), row.visible);
    }
    // Item ids are the source index plus 1, so the page starts on source 0, ENV 1.
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.source").getSelectedId(), 1);
    EXPECT_TRUE (get<juce::ComboBox> ("home.modulation.syncRate").getTooltip().startsWith ("Active tempo division."));
    EXPECT_EQ (get ("home.modulation.scope").getTitle(), "SCOPE");
    EXPECT_EQ (get<juce::Viewport> ("home.modulation.sourcesViewport").getScrollBarThickness(), 8);

    // Dials carry no id of their own; their value editor names the parameter.
    const struct
    {
        const char* parameter;
        const char* label;
        int accent;
        int knob;
        int badge;
        const char* help;
    } dials[] = {
        { "macro1", "MACRO 1", 0, 62, 1, "Routing is defined by this preset's" },
        { "macro2", "MACRO 2", 0, 62, 2, "Routing is defined" },
        { "macro3", "MACRO 3", 1, 62, 3, "Routing is defined" },
        { "macro5", "MACRO 5", 0, 62, 5, "Routing is defined" },
        { "macro8", "MACRO 8", 1, 62, 8, "Routing is defined" },
        { "vectorAmount", "MORPH", 1, 38, 0, "OSC MIX Morph." },
        { "attackMs", "ATTACK", -1, 47, 0, "" },
        { "velocityAmount", "VELOCITY", -1, 47, 0, "" },
        { "unisonVoices", "VOICES", 0, -1, 0, "Shared unison voice count" },
        { "detuneCents", "DETUNE", 0, -1, 0, "Shared unison detune" },
    };
    for (const auto& row : dials)
    {
        SCOPED_TRACE (row.parameter);
        auto& dial = dialOf (row.parameter);
        // Checked before the next step dereferences it; a dial that was never bound ends the test
        // here.
        ASSERT_NE (dial.getParameter(), nullptr);
        EXPECT_EQ (dial.getParameter()->getParameterID(), row.parameter);
        EXPECT_EQ (dial.getLabelText(), row.label);
        // -1 marks a value this table leaves open: the accent of the envelope dials and the knob
        // size of the two unison dials.
        if (row.accent >= 0)
        {
            EXPECT_EQ ((int) dial.getSlider().getProperties()["accentRole"], row.accent);
        }
        if (row.knob > 0)
        {
            EXPECT_EQ (dial.maximumDiameter, row.knob);
        }
        EXPECT_EQ (dial.badgeNumber, row.badge);
        EXPECT_TRUE (dial.helpText.startsWith (row.help)) << dial.helpText;
        // The unison and detune dials are exempt, so this check says nothing about whether they
        // have an id.
        if (! juce::String (row.parameter).startsWith ("unison") && ! juce::String (row.parameter).startsWith ("detune"))
        {
            EXPECT_TRUE (dial.getComponentID().isEmpty());
        }
    }
    // These numbers hold for a page of 1600 by 915 at scale 1, as the fixture sets it up.
    EXPECT_EQ (get ("home.sharedUnison").getBounds(), juce::Rectangle<int> (102, 3, 112, 44));

    // Labels and the sculpt slider.
    EXPECT_EQ (get ("home.vector.coordinates").getTitle(), "Vector base and motion position");
    EXPECT_EQ (get ("home.vector.weights").getTitle(), "Vector source gain preview");
    EXPECT_EQ (get<juce::Label> ("home.vector.status").getJustificationType(), juce::Justification::centredRight);
    EXPECT_TRUE (get<juce::Label> ("home.vector.status").getTooltip().startsWith ("Base is the stored X/Y position"));
    auto& sculpt = get<juce::Slider> ("home.vector.sculpt.amount");
    EXPECT_EQ (sculpt.getTextValueSuffix(), " %");
    EXPECT_EQ (sculpt.getName(), "Sculpt amount");
    // The slider shows the percentage in the parameter's own units, so the two compare equal
    // without conversion.
    EXPECT_EQ (sculpt.getValue(), value ("vectorSculptAmount"));

    // Hand-edited interface settings show their masked and clamped values.
    EXPECT_TRUE (get<juce::Button> ("home.vector.dreamWave").getToggleState());
    EXPECT_TRUE (get<juce::Button> ("home.vector.atmosphere.0").getToggleState());
    EXPECT_TRUE (get<juce::Button> ("home.vector.atmosphere.1").getToggleState());
    EXPECT_FALSE (get<juce::Button> ("home.vector.atmosphere.2").getToggleState());
    EXPECT_TRUE (get<juce::Button> ("home.vector.view.surface").getToggleState());

    // Every catalogue id with a raw value is watched.
    size_t withRaw = 0;
    // Counts with the same condition the page is expected to use: an id without a raw value cannot
    // be watched and is left out.
    for (const auto& entry : processor.presetManager->catalogue)
        withRaw += processor.parameterState.getRawParameterValue (entry.id) != nullptr ? 1u : 0u;
    // Without a lower bound an empty catalogue would pass, since 0 watched would equal 0 found.
    EXPECT_GT (withRaw, 1000u);
    EXPECT_EQ (Access::watchedCount (page), withRaw);
}

// Sets the parameters, selects a source, picks an item as a user would and reads the parameters
// back. The rows come in pairs where one box is spread over two parameters, so both directions are
// covered: into the second parameter and back out of it.
TEST_F (HomeControls, BoxMappingsWriteTheSelectedSourcesParameters)
{
    auto& page = open();
    const struct
    {
        // `source` is the index from 0, so 3 is LFO 1, 5 is MSEG 1 and 8 is LFO 3. `itemIndex` is
        // also a position from 0 and not an item id.
        int source;
        const char* box;
        int itemIndex;
        std::vector<std::pair<const char*, float>> before;
        std::vector<std::pair<const char*, float>> after;
    } cases[] = {
        { 4, "home.modulation.wave", 4, { { "lfo2Wave", 1 }, { "lfo2WaveExtension", 0 } },
          { { "lfo2Wave", 1 }, { "lfo2WaveExtension", 1 } } },
        { 4, "home.modulation.wave", 3, { { "lfo2Wave", 1 }, { "lfo2WaveExtension", 1 } },
          { { "lfo2Wave", 3 }, { "lfo2WaveExtension", 0 } } },
        { 3, "home.modulation.retrigger", 2, { { "lfo1Retrigger", 0 }, { "lfo1TransportRetrigger", 0 } },
          { { "lfo1Retrigger", 0 }, { "lfo1TransportRetrigger", 1 } } },
        { 3, "home.modulation.retrigger", 1, { { "lfo1Retrigger", 0 }, { "lfo1TransportRetrigger", 1 } },
          { { "lfo1Retrigger", 1 }, { "lfo1TransportRetrigger", 0 } } },
        { 8, "home.modulation.rateMode", 1, { { "lfo3TempoSync", 0 } }, { { "lfo3TempoSync", 1 } } },
        { 9, "home.modulation.scope", 1, { { "lfo4Scope", 0 } }, { { "lfo4Scope", 1 } } },
        { 5, "home.modulation.syncRate", 10, { { "mseg1SyncRate", 1 }, { "mseg1SyncExtension", 0 } },
          { { "mseg1SyncRate", 1 }, { "mseg1SyncExtension", 2 } } },
        { 5, "home.modulation.syncRate", 3, { { "mseg1SyncRate", 1 }, { "mseg1SyncExtension", 2 } },
          { { "mseg1SyncRate", 3 }, { "mseg1SyncExtension", 0 } } },
        { 3, "home.modulation.syncRate", 5, { { "lfo1SyncDivision", 0 } }, { { "lfo1SyncDivision", 5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.box) + " source " + juce::String (c.source) + " item "
                      + juce::String (c.itemIndex));
        // Written before the source is selected, so the section binds to known values and a result
        // cannot be left over from the previous row.
        for (const auto& [id, v] : c.before)
            set (id, v);
        page.selectModulationSource (c.source);
        auto& box = get<juce::ComboBox> (c.box);
        // Synchronous notification runs the box's handler before this call returns. An
        // asynchronous one would need a running message loop, and the check below would read the
        // old values.
        box.setSelectedItemIndex (c.itemIndex, juce::sendNotificationSync);
        for (const auto& [id, v] : c.after)
            EXPECT_EQ (value (id), v) << id;
    }

    // An envelope's sync box and an LFO's LOOP write nothing.
    set ("mseg1SyncRate", 4.0f);
    page.selectModulationSource (1);
    get<juce::ComboBox> ("home.modulation.syncRate").setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (value ("mseg1SyncRate"), 4.0f);
    // The 5 is left over from the last row of the table above, so that row has to stay last among
    // those that write this parameter.
    EXPECT_EQ (value ("lfo1SyncDivision"), 5.0f);

    // LOOP writes the selected envelope's own parameter.
    const struct
    {
        int source;
        const char* id;
    } loops[] = { { 0, "ampEnvLoop" }, { 1, "env2Loop" }, { 2, "env3Loop" }, { 7, "env4Loop" } };
    auto& loop = get<juce::Button> ("home.envelope.loop");
    // ENV 4 is source 7, apart from the other three, so a mapping that only counts upwards from 0
    // would miss it.
    for (const auto& row : loops)
    {
        page.selectModulationSource (row.source);
        ASSERT_TRUE (loop.isVisible()) << row.id;
        loop.setToggleState (! loop.getToggleState(), juce::dontSendNotification); // as a click toggles it
        loop.onClick();
        // All four parameters start at 0, so one toggle must bring each to 1 without touching the
        // button of another source.
        EXPECT_EQ (value (row.id), 1.0f) << row.id;
        EXPECT_TRUE (loop.getToggleState());
    }
    page.selectModulationSource (3);
    EXPECT_FALSE (loop.isVisible());
}


// A drag on a dial followed at once by a LOOP click must give two entries in the undo history. If
// the click joined the open transaction of the drag, one undo would take both back.
TEST_F (HomeControls, DialDragThenLoopClickAreTwoUndoSteps)
{
    open();
    auto& undo = processor.undoManager;
    set ("ampEnvLoop", 0.0f);
    // Called for its side effect: copyState() writes pending parameter values into the tree. Doing
    // that before the history is cleared keeps the setup above from turning up later as an undo
    // step of its own.
    processor.parameterState.copyState();
    undo.clearUndoHistory();
    const float attackBefore = value ("attackMs");

    auto& slider = dialOf ("attackMs").getSlider();
    slider.setBounds (0, 0, 60, 60);
    slider.setPopupDisplayEnabled (false, false, nullptr); // no desktop window in tests
    const juce::Point<float> centre (30.0f, 30.0f);
    // Builds events by hand with the centre as the press position, so the slider sees a drag of
    // exactly the offset from there.
    const auto event = [&slider, centre] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &slider, &slider, juce::Time::getCurrentTime(), centre,
                                 juce::Time::getCurrentTime(), 1, false);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (event (centre, left));
    // Forty pixels upwards with the button still held; the release that follows carries no button.
    slider.mouseDrag (event (centre.translated (0.0f, -40.0f), left));
    slider.mouseUp (event (centre.translated (0.0f, -40.0f), {}));
    // If the drag changed nothing, the undo checks below would pass without proving anything.
    ASSERT_NE (value ("attackMs"), attackBefore);

    // Attached only around the click, so the gesture from the drag is not counted.
    GestureCounter gestures;
    processor.parameterState.getParameter ("ampEnvLoop")->addListener (&gestures);
    auto& loop = get<juce::Button> ("home.envelope.loop");
    loop.setToggleState (true, juce::dontSendNotification);
    loop.onClick();
    // The counter is a local of this test while the processor belongs to the fixture and lives
    // longer, so it must not stay registered.
    processor.parameterState.getParameter ("ampEnvLoop")->removeListener (&gestures);
    // One begin and one end mean that a host sees the click as a single complete change.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    ASSERT_EQ (value ("ampEnvLoop"), 1.0f);

    // Undo runs from newest to oldest: the first step restores LOOP alone, the second the dial.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value ("ampEnvLoop"), 0.0f);
    EXPECT_NE (value ("attackMs"), attackBefore) << "the LOOP click took the drag with it";
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value ("attackMs"), attackBefore);
}

TEST_F (HomeControls, VectorButtonsViewsSurfaceCycleZudovEredAndAtmosphere)
{
    // 7 sets all three atmosphere bits, so each later click can only switch one off.
    state().setProperty ("uiVectorAtmosphere", 7, nullptr);
    auto& page = open();
    auto& surface = get<juce::Button> ("home.vector.liveTest");
    auto& dream = get<juce::Button> ("home.vector.dreamWave");
    auto* lab = Access::liveSurface (page);
    ASSERT_NE (lab, nullptr);
    EXPECT_EQ (lab->getComponentID(), "home.vector.liveSurface");

    // View clicks: the mode, the one toggled button, and who is shown.
    const struct
    {
        // The modes do not follow the order of the buttons. SURFACE comes last so that the surface
        // cycle below starts from its own view.
        const char* id;
        int mode;
        bool surfaceShown, dreamShown;
    } views[] = {
        { "home.vector.view.orbit", 3, false, true },  { "home.vector.view.wave", 1, false, false },
        { "home.vector.view.shape", 2, false, false }, { "home.vector.view.scope", 4, false, false },
        { "home.vector.view.vizer", 5, false, false }, { "home.vector.view.surface", 0, true, true },
    };
    for (const auto& row : views)
    {
        SCOPED_TRACE (row.id);
        get<juce::Button> (row.id).onClick();
        EXPECT_EQ (Access::viewMode (page), row.mode);
        EXPECT_EQ (surface.isVisible(), row.surfaceShown);
        EXPECT_EQ (dream.isVisible(), row.dreamShown);
        // Compares addresses, so exactly the clicked row may be lit and the other five must be
        // off.
        for (const auto& other : views)
            EXPECT_EQ (get<juce::Button> (other.id).getToggleState(), &other == &row) << other.id;
    }

    // The surface cycle and the lab view.
    const char* texts[] = { "2 / SOURCE", "3 / OUTPUT", "1 / SURFACE" };
    for (int i = 0; i < 3; ++i)
    {
        surface.onClick();
        EXPECT_EQ (surface.getButtonText(), texts[i]);
        // The index runs 1, 2, 0 over the three clicks. The live view is shown for 1 and 2 and
        // hidden at 0, the mesh.
        EXPECT_EQ ((int) page.getProperties()["surfaceMode"], (i + 1) % 3);
        EXPECT_EQ (lab->isVisible(), i < 2);
    }
    // Moves to index 1, where the live view shows. Going to ORBIT and back then proves that the
    // position in the cycle survives a change of view.
    surface.onClick();
    get<juce::Button> ("home.vector.view.orbit").onClick();
    EXPECT_FALSE (lab->isVisible()); // only the SURFACE view shows it
    get<juce::Button> ("home.vector.view.surface").onClick();
    EXPECT_TRUE (lab->isVisible());

    // ZUDOV ERED: on, then from "2 / SOURCE" it stays on and returns to the mesh;
    // from "1 / SURFACE" it switches off, and in ORBIT too.
    dream.onClick();
    // The surface was at index 1, so the click switched the style on and also put the index back
    // to 0.
    EXPECT_EQ (processor.getVectorSurfaceStyle(), 1);
    EXPECT_EQ (surface.getButtonText(), "1 / SURFACE");
    EXPECT_FALSE (lab->isVisible());
    // Two clicks lead to index 2, "3 / OUTPUT". From there the button keeps style 1 and only
    // returns to the mesh; it takes another click at index 0 to switch the style off.
    surface.onClick();
    surface.onClick();
    dream.onClick();
    EXPECT_EQ (processor.getVectorSurfaceStyle(), 1);
    EXPECT_TRUE (dream.getToggleState());
    EXPECT_EQ (Access::surfaceIndex (page), 0);
    dream.onClick();
    EXPECT_EQ (processor.getVectorSurfaceStyle(), 0);
    EXPECT_FALSE (dream.getToggleState());
    dream.onClick();
    // In ORBIT the button is a plain switch: the style was just turned on, and one click turns it
    // off.
    get<juce::Button> ("home.vector.view.orbit").onClick();
    dream.onClick();
    EXPECT_EQ (processor.getVectorSurfaceStyle(), 0);

    // Atmosphere bits toggle through the processor; PLASMA off from 7 stores 3.
    get<juce::Button> ("home.vector.atmosphere.2").onClick();
    EXPECT_EQ ((int) state()["uiVectorAtmosphere"], 3);
    get<juce::Button> ("home.vector.atmosphere.0").onClick();
    // Taking bit 0 out of 3 leaves 2, so only atmosphere 1 is still on.
    EXPECT_EQ ((int) state()["uiVectorAtmosphere"], 2);

    // DETAILS shows the sculpt and atmosphere controls.
    auto& details = get<juce::Button> ("home.vector.details");
    EXPECT_FALSE (get ("home.vector.sculpt.mode").isVisible());
    details.onClick();
    EXPECT_TRUE (details.getToggleState());
    EXPECT_TRUE (get ("home.vector.sculpt.mode").isVisible());
    EXPECT_TRUE (get ("home.vector.atmosphere.1").isVisible());
    // The coordinates give up their place while the sculpt controls are shown.
    EXPECT_FALSE (get ("home.vector.coordinates").isVisible());
}

TEST_F (HomeControls, NavigationButtonsCallTheEditorsHandlers)
{
    auto& page = open();
    std::vector<int> codes;
    int motions = 0;
    // The page only reports a code; going to another page is left to whoever sets this handler.
    page.onNavigate = [&codes] (int code) { codes.push_back (code); };
    page.onOpenVectorMotion = [&motions] { ++motions; };
    get<juce::Button> ("home.vector.motion").onClick();
    // These two buttons are found by their text, and only among the page's direct children.
    for (auto* child : page.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "MATRIX" || button->getButtonText() == "ROUTING")
                button->onClick();
    EXPECT_EQ (motions, 1);
    // Sorted because the order of the children is not what is tested. Comparing the whole list
    // also catches a button that reports twice or a third one that reports at all.
    std::sort (codes.begin(), codes.end());
    EXPECT_EQ (codes, (std::vector<int> { 2, 3 }));
}

TEST_F (HomeControls, HiddenSourcesComeBackThroughTheMenuAndStaySelected)
{
    auto& page = open();
    page.selectModulationSource (4); // LFO 2
    // The hide buttons count from 1 like the tabs, while selectModulationSource() and the state
    // properties count from 0. Button 5 therefore belongs to source 4 and writes
    // uiHomeModVisible4.
    get<juce::Button> ("home.modulation.hide5").onClick();
    get<juce::Button> ("home.modulation.hide8").onClick(); // ENV 4
    EXPECT_FALSE (get ("homeModSource5").isVisible());
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.source").getSelectedId(), 5) << "hiding keeps the selection";
    EXPECT_FALSE ((bool) state()["uiHomeModVisible4"]);
    EXPECT_TRUE (get ("home.modulation.pin").isVisible());

    // The menu lists hidden sources in display order: ENV 4 before LFO 2.
    const auto menu = page.buildAddSourceMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);
    EXPECT_EQ (items, (std::vector<std::pair<int, juce::String>> { { 8, "ENV 4" }, { 5, "LFO 2" } }));

    // The list packs the visible tabs, rows 29 apart.
    EXPECT_EQ (get ("homeModSource4").getY(), 3 * 29);
    EXPECT_EQ (get ("homeModSource9").getY(), 4 * 29);

    // 0 is what a popup menu returns when it is dismissed, and 11 lies past the ten sources.
    // Neither may restore or select anything.
    page.handleAddSourceResult (0);
    page.handleAddSourceResult (11);
    EXPECT_FALSE (get ("homeModSource8").isVisible());
    page.handleAddSourceResult (8);
    EXPECT_TRUE (get ("homeModSource8").isVisible());
    EXPECT_TRUE ((bool) state()["uiHomeModVisible7"]);
    // Bringing a source back also selects it, unlike hiding, which leaves the selection alone.
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.source").getSelectedId(), 8);
    EXPECT_TRUE (get<juce::Button> ("homeModSource8").getToggleState());

    // A page built later on the same state starts with the same shortcuts.
    dashboard.reset();
    open();
    EXPECT_FALSE (get ("homeModSource5").isVisible());
    EXPECT_TRUE (get ("homeModSource8").isVisible());
}

TEST_F (HomeControls, SectionFollowsTheSourceAndRebindsOnlyOnAKeyChange)
{
    auto& page = open();
    page.setVisible (true);
    // The first tick may still bind and lay out, so the counters are read after it. The five ticks
    // that follow change no parameter and must leave all three counters where they are.
    page.tick (1000.0);
    const int rebinds = Access::rebinds (page), fills = Access::menuFills (page), layouts = Access::layouts (page);
    for (int i = 1; i <= 5; ++i)
        page.tick (1000.0 + 8.0 * i);
    EXPECT_EQ (Access::rebinds (page), rebinds);
    EXPECT_EQ (Access::menuFills (page), fills);
    EXPECT_EQ (Access::layouts (page), layouts);

    // LFO 1: RATE and PHASE only; UseRateHz2 re-binds RATE without a new selection.
    page.selectModulationSource (3);
    // The reference stays good through the changes below, because the same dial object is bound to
    // another parameter and not replaced.
    auto& rate = Access::sectionDial (page, 0);
    EXPECT_EQ (rate.getParameter()->getParameterID(), "lfo1RateHz");
    EXPECT_TRUE (Access::sectionDial (page, 1).isVisible());
    EXPECT_FALSE (Access::sectionDial (page, 2).isVisible());
    EXPECT_TRUE (get ("home.modulation.wave").isVisible());
    const int afterSelect = Access::rebinds (page);
    set ("lfo1UseRateHz2", 1.0f);
    page.tick (1100.0);
    // Exactly one more: the tick notices the changed flag and binds once, although the selected
    // source is the same.
    EXPECT_EQ (Access::rebinds (page), afterSelect + 1);
    EXPECT_EQ (rate.getParameter()->getParameterID(), "lfo1RateHz2");

    // Sync greys RATE (still a drop target), moves the sync box to the header
    // and the fixed-velocity control to the right.
    const auto s = page.getHomeLayout().scenes;
    set ("lfo1TempoSync", 1.0f);
    page.tick (1108.0);
    EXPECT_FALSE (rate.getSlider().isEnabled());
    // A disabled slider would otherwise count as inactive for modulation; this property keeps it
    // available as a drop target while the tempo sets the rate.
    EXPECT_TRUE ((bool) rate.getSlider().getProperties()[orvel::ui::properties::allowReadOnlyModTarget]);
    EXPECT_EQ (get ("home.modulation.syncRate").getBounds(), juce::Rectangle<int> (s.getX() + 155, s.getY() + 6, 96, 22));
    set ("lfo1TempoSync", 0.0f);
    page.tick (1116.0);
    EXPECT_TRUE (rate.getSlider().isEnabled());
    EXPECT_FALSE (get ("home.modulation.syncRate").isVisible());

    // MSEG dials by point count: 3 points enable TIME and P2 only; 8 enable all.
    const struct
    {
        int pointCount;
        // 5 comes after 8 on purpose: dials have to be switched off again when the count falls,
        // not only on when it rises.
        std::array<bool, 5> enabled;
    } counts[] = { { 3, { true, true, false, false, false } }, { 8, { true, true, true, true, true } },
                   { 5, { true, true, true, false, false } } };
    page.selectModulationSource (5);
    for (const auto& row : counts)
    {
        // The parameter stores the count minus 2, so 3 points are written as 1 and 8 points as 6.
        set ("mseg1PointCount", (float) (row.pointCount - 2));
        page.tick (1200.0 + row.pointCount);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (Access::sectionDial (page, i).isEnabled(), row.enabled[(size_t) i])
                << row.pointCount << " points, dial " << i;
    }
    EXPECT_EQ (Access::sectionDial (page, 1).getParameter()->getParameterID(), "mseg1Point2");
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.syncRate").getNumItems(), 13);

    // Selection is clamped.
    page.selectModulationSource (12);
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.source").getSelectedId(), 10);
    page.selectModulationSource (-1);
    EXPECT_EQ (get<juce::ComboBox> ("home.modulation.source").getSelectedId(), 1);
}

TEST (HomeModulationShapes, CurvesSampleAndHoldAndMsegTimes)
{
    // Curve 0 returns its input. Curve 1 raises it to the sixth power, so 0.5 gives 0.015625.
    // Curve -2 gives the mirrored shape with the same exponent, 0.984375, so a larger amount does
    // not bend it further.
    EXPECT_FLOAT_EQ (orvel::ui::modulationCurveShape (0.0f, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ (orvel::ui::modulationCurveShape (1.0f, 0.5f), std::pow (0.5f, 6.0f));
    EXPECT_FLOAT_EQ (orvel::ui::modulationCurveShape (-2.0f, 0.5f), 1.0f - std::pow (0.5f, 6.0f));

    // Sample & Hold: the first cycle holds the seed value, then the generator steps.
    const auto sh = orvel::ui::lfoPreviewValues (5, 0.0f);
    EXPECT_FLOAT_EQ (sh[0], 0.8947938617941058f);
    // Index 124 is the last sample of the first cycle and 125 the first of the next, so one cycle
    // covers 125 samples.
    EXPECT_FLOAT_EQ (sh[124], sh[0]);
    EXPECT_NE (sh[125], sh[0]);
    // A second call must give the same values: the generator starts afresh each time, or the
    // preview would change with every repaint.
    EXPECT_EQ (sh, orvel::ui::lfoPreviewValues (5, 0.0f));
    // A phase of 180 degrees starts the rising saw halfway through its cycle, where it crosses 0.
    const auto saw = orvel::ui::lfoPreviewValues (2, 180.0f);
    EXPECT_FLOAT_EQ (saw[0], 0.0f);

    // All three inner points ask for 50 percent. The first gets 0.5 and each later one is pushed
    // 0.0005 past its neighbour, so times keep rising and no segment has zero length. The ends
    // stay at 0 and 1.
    const auto times = orvel::ui::msegPointTimes (5, true, [] (int) { return 50.0f; });
    ASSERT_EQ (times.size(), 5u);
    EXPECT_FLOAT_EQ (times[1], 0.5f);
    EXPECT_FLOAT_EQ (times[2], 0.5005f);
    EXPECT_FLOAT_EQ (times[3], 0.501f);
    EXPECT_FLOAT_EQ (times[4], 1.0f);
    // Without custom times the callback's 0 is ignored and the points are spread evenly.
    const auto equal = orvel::ui::msegPointTimes (3, false, [] (int) { return 0.0f; });
    EXPECT_EQ (equal, (std::vector<float> { 0.0f, 0.5f, 1.0f }));
}

TEST_F (HomeControls, EnvelopeGraphShowsTheLiveStageMarker)
{
    auto& page = open();
    orvel::EngineTelemetry published;
    published.sequence = 7;
    published.activeVoiceCount = 1;
    // The drawn marker comes from here: 0.42 appears as "42%" and stage 1 as "ATTACK".
    published.envelopes[0] = { 0.42f, 0.5f, 1 };
    // Set before the tick, which is when the page fetches its telemetry. The lambda refers to a
    // local, so it is only good within this test.
    page.telemetrySource = [&published] (orvel::EngineTelemetry& out) { out = published; };
    page.setVisible (true);
    page.tick (1000.0);

    // Receives the strings. The observer is a plain function pointer, which cannot capture, so
    // this struct travels through the context argument.
    struct Texts
    {
        juce::StringArray drawn;
    } texts;
    orvel::ui::setDrawnTextObserver (
        [] (void* context, const juce::String& text, const juce::Font&, juce::Rectangle<int>, juce::Justification, int,
            float) { static_cast<Texts*> (context)->drawn.add (text); },
        &texts);
    juce::Image image (juce::Image::ARGB, 1600, 915, true);
    {
        juce::Graphics g (image);
        page.paintEntireComponent (g, false);
    }
    // Removed before anything else is painted: the observer is global and its context points to a
    // local of this test.
    orvel::ui::setDrawnTextObserver (nullptr, nullptr);
    EXPECT_TRUE (texts.drawn.contains ("ATTACK  42%")) << texts.drawn.joinIntoString (" | ");
    EXPECT_TRUE (texts.drawn.contains ("AHDSR / SUSTAIN HOLD SHOWN"));

    // Emptied so that a string from the first painting cannot satisfy the checks for the second.
    texts.drawn.clear();
    page.selectModulationSource (6);
    orvel::ui::setDrawnTextObserver (
        [] (void* context, const juce::String& text, const juce::Font&, juce::Rectangle<int>, juce::Justification, int,
            float) { static_cast<Texts*> (context)->drawn.add (text); },
        &texts);
    {
        juce::Graphics g (image);
        page.paintEntireComponent (g, false);
    }
    orvel::ui::setDrawnTextObserver (nullptr, nullptr);
    EXPECT_TRUE (texts.drawn.contains ("MSEG 2"));
    // The test sets none of the MSEG 2 parameters, so this text describes their defaults.
    EXPECT_TRUE (texts.drawn.contains ("8 POINTS / BI / FREE")) << texts.drawn.joinIntoString (" | ");
}

TEST_F (HomeControls, SidePanelsOpenCloseAndEscape)
{
    auto& page = open();
    auto* nebula = Access::nebula (page);
    auto* subNoise = Access::subNoise (page);
    ASSERT_NE (nebula, nullptr);
    ASSERT_NE (subNoise, nullptr);
    // Both panels exist from the start and are only shown and hidden, so these pointers stay valid
    // through all the clicks below.
    EXPECT_FALSE (nebula->isVisible());

    get<juce::Button> ("home.nebula.toggle").onClick();
    EXPECT_TRUE (nebula->isVisible());
    // A true result tells the framework that the key was used up and must not travel on to the
    // parent.
    EXPECT_TRUE (nebula->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (nebula->isVisible());
    EXPECT_TRUE (get ("home.nebula.toggle").isVisible());

    get<juce::Button> ("home.subNoise.toggle").onClick();
    EXPECT_TRUE (subNoise->isVisible());
    // Each panel has a button that leads to the other. It must also close its own panel, so that
    // the two never cover each other.
    get<juce::Button> ("home.subNoise.nebula").onClick();
    EXPECT_TRUE (nebula->isVisible());
    EXPECT_FALSE (subNoise->isVisible());
    get<juce::Button> ("home.nebula.subNoise").onClick();
    EXPECT_TRUE (subNoise->isVisible());
    get<juce::Button> ("home.subNoise.toggle").onClick(); // a second click closes
    EXPECT_FALSE (subNoise->isVisible());

    // Compares addresses: false must return the slider in the panel itself and not a second
    // control for the same parameter.
    EXPECT_EQ (page.getSubNoiseLevelDial (false), &subNoise->subLevelDial.getSlider());
    EXPECT_EQ (page.getSubNoiseLevelDial (true)->getComponentID(), "home.subNoise.noiseGain");

    // NEBULA is lit while the cloud is audible.
    set ("nebulaAmount", 20.0f);
    page.tick (1000.0);
    EXPECT_TRUE (get<juce::Button> ("home.nebula.toggle").getToggleState());
}

TEST (HomeSidePanels, LayoutsEscapeAndAttachments)
{
    OrvelAudioProcessor processor;
    auto& registry = orvel::ui::boundControls();
    // Taken before the panel exists. The registry is shared, so later checks compare against this
    // number and not against 0.
    const auto registered = registry.size();
    {
        // Lives in its own block, so its destructor has run by the time the registry is checked
        // again.
        OrvelSubNoisePanel panel (processor.parameterState);
        EXPECT_GT (registry.size(), registered);
        EXPECT_EQ (panel.subOctaveLabel.getText(), "SUB OCTAVE");

        const struct
        {
            int w, h, dialHeight;
        } sizes[] = { { 400, 300, 100 }, { 400, 200, 41 }, { 400, 140, 0 } };
        // setSize() lays the panel out at once, without a window. As the height shrinks the dials
        // give way first, down to a height of 0 and never below it.
        for (const auto& row : sizes)
        {
            panel.setSize (row.w, row.h);
            EXPECT_EQ (panel.subLevelDial.getHeight(), row.dialHeight) << row.h;
            EXPECT_EQ (panel.noiseLevelDial.getHeight(), row.dialHeight) << row.h;
        }
        // The label shortened at the last, smallest size; the full wording then moves to the box's
        // tooltip.
        EXPECT_EQ (panel.subOctaveLabel.getText(), "OCT");
        EXPECT_EQ (panel.subOctaveBox.getTooltip(), "SUB OCTAVE");
        EXPECT_EQ (panel.subRouteBox.getNumItems(), 4);
        EXPECT_EQ (panel.subRouteBox.getItemText (3), "Direct");
        EXPECT_EQ (panel.subWaveformBox.getNumItems(), 2);

        // Escape is used only when someone listens, and closes once.
        const juce::KeyPress escape (juce::KeyPress::escapeKey);
        EXPECT_FALSE (panel.keyPressed (escape));
        int closes = 0;
        panel.onClose = [&closes] { ++closes; };
        EXPECT_TRUE (panel.keyPressed (escape));
        // Other keys are passed on and must not call the handler, which the count of 1 confirms.
        EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
        EXPECT_EQ (closes, 1);
    }
    EXPECT_EQ (registry.size(), registered) << "the panel's attachments left the registry";
    // The entries refer to their components weakly, so a null here would be an entry whose
    // component is gone but which was not removed.
    for (const auto& entry : registry)
        EXPECT_NE (entry.component.get(), nullptr);

    OrvelNebulaPanel nebula (processor.parameterState);
    nebula.setSize (300, 282);
    // Two columns share the width less 14 on each side: (300 - 28) / 2 = 136. Dial 3 is in the
    // second column of the second row, hence one width and one height further on.
    EXPECT_EQ (nebula.dials[3].getBounds(), juce::Rectangle<int> (14 + 136, 56 + 100, 136, 100));
    EXPECT_EQ (nebula.dials[2].getComponentID(), "home.nebula.nebulaSpread");
    // No close handler is set, so Escape is left for someone else.
    EXPECT_FALSE (nebula.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    OrvelSharedUnisonPanel unison;
    // At this size the strip has no room left for the detune dial, which then has zero width.
    unison.setSize (230, 50);
    EXPECT_EQ (unison.detuneDial.getWidth(), 0);
}
} // namespace
