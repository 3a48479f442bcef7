/*
 * Gives editor tests a way into the editor and a controlled world to run it in. The access struct
 * forwards to the editor's members and private steps, so a test can read or drive one part
 * directly. While a scoped environment object lives, it replaces the process-wide editor hooks:
 * calls that would open a dialog, take focus or post work are recorded or held in its fields until
 * the test answers them. The fixture holds that environment around a processor and its editor. Two
 * recorders and the click helpers then observe or poke individual components.
 */
#pragma once

#include "ParameterTestSupport.h"
#include "UiTestProcessor.h"
#include "UiTestSupport.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/home/OrvelDashboard.h"
#include "ui/views/SoundDesignViews.h"
#include "ui/widgets/OrvelOscillatorLabPanel.h"
#include "ui/widgets/SidePanels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

// The editor's private parts that a test looks at, as a user would see them.
struct OrvelEditorTestAccess
{
    using Editor = OrvelAudioProcessorEditor;
    // Accessors that return a pointer hand out the editor's own object without a check: the result
    // is null when the editor holds no such part, and the editor keeps ownership. A test can
    // therefore assert that a panel is absent as well as look inside one.
    static juce::Component* performancePanel (Editor& e) { return e.performancePanel.get(); }
    static juce::Component* updatesPanel (Editor& e) { return e.updatesPanel.get(); }
    static OrvelUpdateNotice* updateNotice (Editor& e) { return e.updateNotice.get(); }
    static juce::Component* midiXYPanel (Editor& e) { return e.midiXYPanel.get(); }
    // Accessors that return a reference through a smart pointer dereference it unchecked, so the
    // part must exist before the call.
    static juce::MouseListener& tooltips (Editor& e) { return *e.tooltips; }
    static juce::Component& saveDrawer (Editor& e) { return e.saveDrawer.container; }
    static juce::Component& browserDrawer (Editor& e) { return e.browserDrawer.container; }
    static juce::Component& creativeDrawer (Editor& e) { return e.creativeDrawer.container; }
    static juce::ComboBox& pageMenu (Editor& e) { return e.pageMenu; }
    static juce::ComboBox& scaleBox (Editor& e) { return e.scaleBox; }
    static OrvelDial& masterDial (Editor& e) { return e.masterDial; }
    static OrvelOledDisplay& oled (Editor& e) { return e.oledDisplay; }
    static juce::Label& statusLine (Editor& e) { return e.presetToolbar.statusLine; }
    static OrvelOscillatorLabPanel* oscillatorLab (Editor& e) { return e.oscillatorLabPanel.get(); }
    static juce::Button& initButton (Editor& e) { return e.presetToolbar.initButton; }
    static juce::TextEditor& nameField (Editor& e) { return e.presetToolbar.nameField; }
    // The index goes straight into the container through an unsigned cast, so the caller must keep
    // it within the number of backgrounds; a negative value turns into a huge one.
    static OrvelPageBackground& background (Editor& e, int index) { return e.pageBackgrounds[(size_t) index]; }
    static SynthPageMembers& synthPage (Editor& e) { return e.synthPageMembers; }
    static PresetBrowserDrawerMembers& browser (Editor& e) { return e.browserDrawer; }
    static PresetSaveDrawerMembers& saveDrawerMembers (Editor& e) { return e.saveDrawer; }
    static CreativePresetDrawerMembers& creativeDrawerMembers (Editor& e) { return e.creativeDrawer; }
    static PresetToolbarMembers& presetToolbar (Editor& e) { return e.presetToolbar; }
    static ModulationPageMembers& modulationPage (Editor& e) { return e.modulationPageMembers; }
    static RoutingPageMembers& routingPage (Editor& e) { return e.routingPageMembers; }
    static CharacterPageMembers& characterPage (Editor& e) { return e.characterPageMembers; }
    static ArpSeqPageMembers& arpSeqPage (Editor& e) { return e.arpSeqPageMembers; }
    static void refreshFilterControls (Editor& e) { e.refreshFilterControls(); }
    static void refreshSequencerStepDetails (Editor& e) { e.refreshSequencerStepDetails(); }
    static void refreshPatternBankStatus (Editor& e) { e.refreshPatternBankStatus(); }
    static void refreshRoutingFilter2Response (Editor& e) { e.refreshRoutingFilter2Response(); }
    static void refreshLfoRateControls (Editor& e) { e.refreshLfoRateControls(); }
    static void refreshModulationRanges (Editor& e) { e.refreshModulationRanges(); }
    static void addDialControl (Editor& e, juce::Component& page, orvel::ui::ParameterSlider& dial, juce::Label& title,
                                const juce::String& name, const juce::String& suffix)
    {
        e.addDialControl (page, dial, title, name, suffix);
    }
    static OrvelDashboard& dashboard (Editor& e) { return *e.dashboard; }
    static int wavetableTarget (Editor& e) { return e.wavetableBrowser->getTargetOscillator(); }
    static OrvelWavetableBrowser& wavetableBrowser (Editor& e) { return *e.wavetableBrowser; }
    static FxPageMembers& fxPage (Editor& e) { return e.fxPageMembers; }
    static OrvelMsegEditor& msegEditor (Editor& e) { return *e.msegEditor; }
    static void selectFxSlot (Editor& e, int slot) { e.selectFxSlot (slot); }
    // Needs no editor object, because the layout function is a static member; a test can pass bare
    // components and a rectangle and then read the bounds.
    static void placeDialCell (juce::Component& d, juce::Component& l, juce::Rectangle<int> c) { Editor::placeDialCell (d, l, c); }
    static void placeLabelledControl (juce::Component& c, juce::Component& l, juce::Rectangle<int> r) { Editor::placeLabelledControl (c, l, r); }
    // The FX page.
    static void refreshFxRack (Editor& e) { e.refreshFxRack(); }
    static void refreshFxMeters (Editor& e) { e.refreshFxMeters(); }
    // The test supplies the menu result itself, so the handling of a choice can be tested without
    // a menu on screen.
    static void addFxEffectFromMenu (Editor& e, int result) { e.addFxEffectFromMenu (result); }
    static void replaceFxSlotFromMenu (Editor& e, int slot, int result) { e.replaceFxSlotFromMenu (slot, result); }
    static void dropFxSlotRow (Editor& e, int dragged, int target, bool after) { e.dropFxSlotRow (dragged, target, after); }
    static void showFxAddEffectMenu (Editor& e) { e.showFxAddEffectMenu(); }
    // The PERFORMANCE page.
    static PerformancePageMembers& performancePage (Editor& e) { return e.performancePageMembers; }
    static juce::ComboBox& modSourceBox (Editor& e) { return e.modulationInteraction.sourceBox; }
    static juce::Button& dragModButton (Editor& e) { return *e.modulationInteraction.assignButton; }
    static void refreshMacroLearnStatus (Editor& e) { e.refreshMacroLearnStatus(); }
    static std::vector<std::unique_ptr<OrvelModulationTargetOverlay>>& modulationOverlays (Editor& e)
    {
        return e.modulationInteraction.overlays;
    }
    static void setModulationAssignArmed (Editor& e, bool armed) { e.setModulationAssignArmed (armed); }
    static juce::Colour macroColour (Editor& e, int index) { return e.getMacroDisplayColour (index); }
    static const OrvelPalette& palette (Editor& e) { return e.lookAndFeel.getPalette(); }
    static OrvelLookAndFeel& lookAndFeel (Editor& e) { return e.lookAndFeel; }
    // The MOD MATRIX view.
    static ModulationMatrixMembers& matrix (Editor& e) { return e.modulationPageMembers.matrix; }
    static void refreshMatrixRows (Editor& e) { e.refreshMatrixRows(); }
    static void refreshMatrixRouteStatus (Editor& e) { e.refreshMatrixRouteStatus(); }
    static void matrixMenuAction (Editor& e, int route, int item) { e.handleModRouteClipboardAction (route, item); }
    static bool isMatrixRowEditing (const Editor& e) { return e.isMatrixRowEditing(); }
    static void revealMatrixRoute (Editor& e, int route, bool show) { e.revealMatrixRoute (route, show); }
    // Returns the same vector as modulationOverlays, so a change made through one is seen through
    // the other.
    static std::vector<std::unique_ptr<OrvelModulationTargetOverlay>>& overlays (Editor& e)
    {
        return e.modulationInteraction.overlays;
    }
};

namespace orvel::test
{
// The FX chain's visible row texts, top to bottom ("01  Delay", ...).
inline juce::StringArray fxChainRowTexts (FxPageMembers& page)
{
    // Slots are stored in an order that need not match the chain, so each visible row is paired
    // with its chain position and sorted on it. Rows "B" at position 2 and "A" at position 1 come
    // out as "A", "B". Should two rows share a position, the pair comparison falls back to their
    // texts. With no visible rows the result is empty.
    std::vector<std::pair<int, juce::String>> rows;
    for (auto& slot : page.slots)
        if (slot.row->isVisible())
            rows.emplace_back (slot.row->chainPosition, slot.row->getButtonText());
    std::sort (rows.begin(), rows.end());
    juce::StringArray texts;
    for (auto& row : rows)
        texts.add (row.second);
    return texts;
}

// A controllable clock, an editor that counts as showing, and a display area
// chosen by the test; the real environment comes back afterwards.
class ScopedEditorEnvironment
{
public:
    // The copy in the initialiser list is taken before the body overwrites any hook; taken later,
    // it would save the test's hooks instead of the real ones. The hooks capture this object's
    // address, so it must stay in place while they are installed.
    ScopedEditorEnvironment() : saved (orvel::ui::editorEnvironment())
    {
        auto& environment = orvel::ui::editorEnvironment();
        // Reads the field at call time, so a test moves the clock simply by assigning to it; time
        // stands still otherwise.
        environment.nowMs = [this] { return now; };
        environment.isShowing = [this] (const juce::Component&) { return showing; };
        environment.usableDisplayArea = [this] (const juce::Component&) { return displayArea; };
        // Counts each request, including those refused, so a test can tell "never asked" from
        // "asked and denied".
        environment.claimUpdateNotice = [this] (orvel::services::distribution::UpdateService&)
        {
            ++claims;
            return claimResult;
        };
        // Dialogs are held for the test to answer; none ever opens.
        environment.confirm = [this] (juce::Component&, const juce::String& title, const juce::String& message,
                                      const juce::String&, const juce::String&, std::function<void (bool)> answer)
        {
            // Only the latest answer callback is kept: a second question replaces the first one's
            // callback, though both texts stay in the list. The test calls the stored callback
            // with true or false to play the user.
            questions.add (title + "|" + message);
            pendingAnswer = std::move (answer);
        };
        environment.notify = [this] (juce::Component&, bool warning, const juce::String& title, const juce::String& message)
        {
            notices.add (juce::String (warning ? "warning|" : "information|") + title + "|" + message);
        };
        environment.chooseFile = [this] (const juce::String& title, const juce::File& initial, const juce::String& pattern,
                                         bool folder, bool save,
                                         std::function<void (const juce::File&)> chosen) -> std::unique_ptr<juce::FileChooser>
        {
            // Flags are appended only when set, folder before save: title "Export", pattern
            // "*.wav" and save alone give "Export|*.wav|save".
            choosers.add (title + "|" + pattern + (folder ? "|folder" : "") + (save ? "|save" : ""));
            chooserStart = initial;
            pendingChoice = std::move (chosen);
            // No chooser object is created, so the caller gets null and the outcome arrives only
            // when the test calls the stored callback with a file.
            return nullptr;
        };
        environment.focus = [this] (juce::Component& component) { focused = &component; };
        environment.postToMessageThread = [this] (std::function<void()> function)
        {
            // Posting may happen on a worker thread while the test thread collects the queue, so
            // both sides take the same lock.
            const std::lock_guard<std::mutex> guard (postedLock);
            posted.push_back (std::move (function));
        };
    }

    // Puts the saved hooks back while the fields are still alive, so no installed hook is left
    // pointing at a destroyed object. Work still queued is dropped without being run.
    ~ScopedEditorEnvironment() { orvel::ui::editorEnvironment() = saved; }

    double now = 100000.0;
    bool showing = true;
    std::optional<juce::Rectangle<int>> displayArea;
    bool claimResult = false;
    int claims = 0;
    juce::StringArray questions, notices, choosers;
    std::function<void (bool)> pendingAnswer;
    std::function<void (const juce::File&)> pendingChoice;
    juce::File chooserStart;
    // Not cleared when that component is deleted, so use it for comparison with a component known
    // to be alive.
    juce::Component* focused = nullptr; // the last component given keyboard focus
    // Results posted by workers, run when the test says.
    std::vector<std::function<void()>> posted;
    std::mutex postedLock;
    void runPosted()
    {
        // The queue is swapped out under the lock and run after it is released. A function may
        // therefore post again without deadlocking on the non-recursive mutex or disturbing the
        // loop. If A and B are queued and A posts C, this call runs A and B, and C waits for the
        // next call.
        std::vector<std::function<void()>> due;
        {
            const std::lock_guard<std::mutex> guard (postedLock);
            due.swap (posted);
        }
        for (auto& f : due)
            f();
    }

private:
    orvel::ui::EditorEnvironment saved;
};

// Counts the repaints a component asks for (its own and its children's), in
// place of the picture it caches: install with setCachedComponentImage, which
// itself asks for one.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Draws nothing, so the component stays blank while the recorder is installed. The component
    // takes ownership of the recorder, which must be heap allocated and is gone once the component
    // is.
    void paint (juce::Graphics&) override {}
    // Returning true lets the repaint request carry on to the parent; false would stop it here and
    // change the behaviour under test.
    bool invalidateAll() override { ++repaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
    void releaseResources() override {}
    // Installing already adds to this, so note the value afterwards and compare against it.
    int repaints = 0;
};

// Records every component under `root` whose visibility changes.
struct VisibilityRecorder : juce::ComponentListener
{
    // Walks the tree once, root included. Components added below it later are not watched.
    explicit VisibilityRecorder (juce::Component& root) { watch (root); }
    ~VisibilityRecorder() override
    {
        // A safe pointer turns null when its component is deleted, so components that died during
        // the test are skipped and the rest stop calling this recorder.
        for (auto& c : watched)
            if (c != nullptr)
                c->removeComponentListener (this);
    }
    void watch (juce::Component& c)
    {
        c.addComponentListener (this);
        watched.push_back (&c);
        for (auto* child : c.getChildren())
            watch (*child);
    }
    // Fires for a component's own visibility flag, so hiding a parent does not list its children.
    // Each change adds an entry: hiding and showing the same component lists it twice.
    void componentVisibilityChanged (juce::Component& c) override
    {
        // A component with neither an id nor a name still counts, by its type.
        changed.add (c.getComponentID().isNotEmpty() ? c.getComponentID()
                     : c.getName().isNotEmpty()      ? c.getName()
                                                     : juce::String ("unnamed ") + typeid (c).name());
    }
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    juce::StringArray changed;
};

// A real processor and its editor at scale 1.0, with the seams above; the
// editor goes first at the end. Fixtures add their own steps after SetUp.
class EditorTest : public ::testing::Test
{
protected:
    // The scale is stored before the editor is built so that it is already there when the
    // constructor runs. A derived fixture must call this first, since both pointers are null until
    // then.
    void SetUp() override
    {
        processor = std::make_unique<OrvelAudioProcessor>();
        processor->parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        editor = std::make_unique<OrvelAudioProcessorEditor> (*processor);
    }

    void TearDown() override
    {
        // The editor was built on a reference to the processor, so it has to be destroyed while
        // the processor still exists.
        editor.reset();
        processor.reset();
    }

    // The parameter id must exist, since an unknown one yields a null pointer that is dereferenced
    // here. The value is in the parameter's own range, not normalised to 0..1.
    float raw (const juce::String& id) const { return processor->parameterState.getRawParameterValue (id)->load(); }

    // A host's write of a real value.
    void set (const juce::String& id, float value) { setPlainValue (processor->parameterState, id, value); }

    // Declared first so that its hooks are in place before SetUp builds the editor and remain
    // until both other members are gone.
    ScopedEditorEnvironment environment;
    std::unique_ptr<OrvelAudioProcessor> processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

// A real mouse click on a component (press and release inside it).
inline void click (juce::Component& component)
{
    // The handlers are called directly on the component, with no hit test, so a child covering the
    // centre or a hidden state does not matter. A 100 by 40 component is pressed at (50, 20). It
    // must survive its own mouseDown, because mouseUp follows on the same reference.
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    component.mouseDown (mouseEventAt (component, centre));
    component.mouseUp (mouseEventAt (component, centre, {}));
}

// Reports only the component's own flag; the one for its children has to be fetched with it and is
// ignored. A container that lets clicks through to its children but takes none itself gives false.
inline bool takesClicks (const juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self;
}
} // namespace orvel::test
