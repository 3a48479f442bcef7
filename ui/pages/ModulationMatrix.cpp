// The MOD MATRIX view: eight rows over the filtered list of the 64 routes,
// the status pass that judges every route, and the row menu's copy, paste,
// duplicate and remove.
#include "ui/editor/OrvelAudioProcessorEditor.h"

#include "engine/ModSources.h"
#include "processor/OrvelAudioProcessor.h"
#include "processor/ParameterLayout.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/Translation.h"
#include "ui/pages/FxNames.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>

namespace
{
using Matrix = ModulationMatrixMembers;
// The destination box holds one combined list: indexes 0 to 84 are synth destinations, and indexes
// 85 to 580 are FX targets 1 to 496. FX target 0 means none and has no entry of its own, hence the
// minus one in the last position.
constexpr int synthDestinationCount = 85; // 0..84
constexpr int fxTargetCount = 496;
constexpr int lastDestinationPosition = synthDestinationCount + fxTargetCount - 1; // 580

// The editor's own names for codes 0..47; the engine names the rest.
const char* const ownDestinationNames[48] {
    "None", "OSC1 WT Pos", "OSC2 WT Pos", "Filter1 Cutoff", "Filter1 Resonance", "OSC1 Pitch", "OSC2 Pitch",
    "OSC1 Pan", "OSC2 Pan", "OSC1 Level", "OSC2 Level", "Filter2 Cutoff", "Filter2 Resonance", "FM Amount",
    "Ring Amount", "OSC1 Warp", "OSC2 Warp", "OSC3 WT Pos", "OSC4 WT Pos", "OSC3 Pitch", "OSC4 Pitch", "OSC3 Pan",
    "OSC4 Pan", "OSC3 Level", "OSC4 Level", "OSC3 Warp", "OSC4 Warp", "Vector X", "Vector Y", "Vector Morph",
    "All OSC WT Pos", "All OSC Pitch", "All OSC Warp", "Amp Level", "Sub Level", "Noise Level", "Both Filter Cutoff",
    "Both Filter Resonance", "Filter1 Drive", "Filter1 Mix", "Filter1 Key Track", "Filter2 Drive", "Filter2 Mix",
    "Filter2 Key Track", "Filter Balance", "Filter Stereo Spread", "Filter1 Cutoff Spread", "Filter2 Cutoff Spread",
};

// Builds the combined list once, on the first call, and hands out the same array afterwards. An
// item's index has to equal what destinationPosition returns, so the synth names come first and
// the FX names follow in target order. The FX names here are starting texts that
// refreshMatrixRouteStatus replaces.
const juce::StringArray& destinationItems()
{
    static const juce::StringArray items = []
    {
        juce::StringArray list;
        for (int d = 0; d < synthDestinationCount; ++d)
            list.add (d < 48 ? juce::String (ownDestinationNames[d]) : juce::String (orvel::getModDestinationName (d).name));
        for (int f = 1; f <= fxTargetCount; ++f)
            list.add (orvel::getFxModDestinationName (f));
        return list;
    }();
    return items;
}

// Item ids are the index plus one because a JUCE combo box reserves id 0 for no selection. Items
// are appended without clearing, so a second call on the same box would duplicate the list.
void fill (juce::ComboBox& box, const juce::StringArray& items)
{
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
}

// Position in the DESTINATION box: FX targets follow the 85 synth destinations.
int destinationPosition (int d, int f)
{
    // An FX target takes precedence over the synth destination. Target 1 gives 1 + 84 = 85 and
    // target 496 gives 580; with no target, destination 40 gives 40. Values beyond either range
    // are clamped, so the result is a valid index into the list.
    return f > 0 ? juce::jmin (f + synthDestinationCount - 1, lastDestinationPosition) : juce::jlimit (0, 84, d);
}

bool isConfigured (const MatrixRouteSnapshot& s)
{
    // Amount and Enabled play no part here: a bypassed or zero-depth route still counts as
    // configured once it has a source, destination or FX target. The ASSIGNED filter, the row menu
    // and the search for an empty slot share this test.
    return s.valid && ((int) s.source != 0 || (int) s.destination != 0 || (int) s.fxTarget != 0);
}

bool isPitchDestination (int d)
{
    // These are the positions of the pitch entries in the name table: OSC1 and OSC2 at 5 and 6,
    // OSC3 and OSC4 at 19 and 20, and All OSC Pitch at 31. Reordering the table means changing
    // these numbers too.
    return d == 5 || d == 6 || d == 19 || d == 20 || d == 31;
}

// The slider keeps a plain pointer to the parameter state, so the state must outlive it. No range
// is set and no parameter is bound here; refreshMatrixRows attaches the parameter of whichever
// route the row shows.
void styleSlider (orvel::ui::ParameterSlider& slider, juce::AudioProcessorValueTreeState& state, const char* suffix)
{
    slider.parameterState = &state;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setScrollWheelEnabled (false);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 24);
    slider.setTextValueSuffix (suffix);
}

// The value editor of a slider's text box, if one is open.
juce::Label* sliderTextBox (const juce::Slider& slider)
{
    // JUCE keeps a slider's text box as a child Label, which is why the children are searched. The
    // label is returned whether or not it is being edited, so callers must also ask isBeingEdited.
    // Null means the slider has no label child.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

// Builds the controls that stay for the life of the view and gives them their callbacks, without
// tying a row to a route. The rows become usable after refreshMatrixRows binds them, and
// layoutMatrixView gives them their places. It fills the combo boxes by appending, so it must run
// just once.
void OrvelAudioProcessorEditor::setupMatrixView()
{
    auto& x = modulationPageMembers.matrix;
    auto& view = modulationPageMembers.views[2];
    auto& state = orvelProcessor.parameterState;
    const auto& palette = lookAndFeel.getPalette();
    const auto& sources = orvel::modSourceChoiceTexts();

    x.status.setText ("MATRIX READY", juce::dontSendNotification);                                             // 2
    x.status.setComponentID ("matrix.status");
    x.status.setJustificationType (juce::Justification::centredLeft);
    x.status.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    x.status.setTooltip ("Live route validation: effective Global/Poly scope, incomplete routes, zero-depth routes and "
                         "expression conflicts.");
    view.addAndMakeVisible (x.status);

    // The ids 1, 2 and 3 follow the order of this list, and collectVisibleMatrixRoutes tests for 2
    // and 3 by number. Inserting or reordering an entry changes what the filter does.
    x.viewFilter.addItemList ({ "ALL ROUTES", "ASSIGNED", "WARNINGS" }, 1);                                       // 3
    x.viewFilter.setSelectedId (1, juce::dontSendNotification);
    x.viewFilter.setComponentID ("matrix.view");
    x.viewFilter.setTooltip ("Show all 64 slots, configured routes (including bypassed/incomplete), or routes with warnings.");
    x.sourceFilter.addItem ("ALL SOURCES", 1);
    // Source 0 is left out: its id would be 1, which ALL SOURCES already holds. The other ids are
    // the source code plus one, so source 22 has id 23, and collectVisibleMatrixRoutes compares
    // them in that form.
    for (int s = 1; s < orvel::ModSource::count; ++s)
        x.sourceFilter.addItem (orvel::getModSourceName (s).name, s + 1);
    x.sourceFilter.setSelectedId (1, juce::dontSendNotification);
    x.sourceFilter.setComponentID ("matrix.sourceFilter");
    x.sourceFilter.setTooltip ("Filter by the route's main Source. This does not change any routing or sound.");
    for (auto* filter : { &x.viewFilter, &x.sourceFilter })
    {
        // The page indexes the filtered list, so a page chosen under the old filter means nothing
        // in the new one. Both filters therefore go back to the first bank before the rows are
        // rebuilt.
        filter->onChange = [this]
        {
            modulationPageMembers.matrix.page = 0;
            refreshMatrixRows();
        };
        view.addAndMakeVisible (*filter);
    }

    x.detailsButton.setClickingTogglesState (true);                                                            // 4
    x.detailsButton.setComponentID ("matrix.details");
    x.detailsButton.setTooltip ("Show polarity, Via, curve and smoothing for the visible routes. Hidden details remain active.");
    // The flag kept in the members is what layoutMatrixView reads, so it must be stored before
    // resized runs. No parameter or row binding changes when details are shown or hidden.
    x.detailsButton.onClick = [this]
    {
        auto& m = modulationPageMembers.matrix;
        m.details = m.detailsButton.getToggleState();
        resized();
    };
    view.addAndMakeVisible (x.detailsButton);

    x.empty.setText ("No matching routes. Choose ALL ROUTES / ALL SOURCES to edit an empty slot.",             // 5
                     juce::dontSendNotification);
    x.empty.setComponentID ("matrix.empty");
    x.empty.setJustificationType (juce::Justification::centred);
    // Added hidden; refreshMatrixRows shows it when the filtered list is empty.
    view.addChildComponent (x.empty);

    x.bankTitle.setText ("ROUTE BANK", juce::dontSendNotification);                                            // 6
    x.midiCcTitle.setText ("MIDI CC", juce::dontSendNotification);
    for (auto* title : { &x.bankTitle, &x.midiCcTitle })
    {
        title->setJustificationType (juce::Justification::centredRight);
        orvel::ui::setLabelColourSlot (*title, palette, 9);
        view.addAndMakeVisible (*title);
    }
    // Controller numbers start at 0, so CC 0 takes id 1 and CC 127 takes id 128. The list is
    // filled before the attachment ties the box to its parameter.
    for (int k = 0; k <= 127; ++k)
        x.midiCc.addItem ("CC " + juce::String (k), k + 1);
    x.midiCc.setTooltip ("Select which MIDI CC is exposed as the generic MIDI CC modulation source.");
    x.midiCcAttachment = orvel::ui::makeComboAttachment (state, "modMidiCcNumber", x.midiCc);
    view.addAndMakeVisible (x.midiCc);

    x.bank.setComponentID ("matrix.bank");                                                                     // 7
    x.bank.onChange = [this]
    {
        auto& m = modulationPageMembers.matrix;
        // Bank ids are the page plus one. With nothing selected the id is 0, and the lower limit
        // turns the resulting -1 into page 0.
        m.page = juce::jmax (0, m.bank.getSelectedId() - 1);
        refreshMatrixRows();
    };
    x.previous.setComponentID ("matrix.prev");
    x.previous.setTooltip ("Previous bank of eight modulation routes.");
    x.next.setComponentID ("matrix.next");
    x.next.setTooltip ("Next bank of eight modulation routes.");
    for (const int step : { -1, 1 })
    {
        auto& button = step < 0 ? x.previous : x.next;
        button.onClick = [this, step]
        {
            auto& m = modulationPageMembers.matrix;
            const int n = juce::jmax (1, m.bank.getNumItems());
            // The steps wrap around. With eight banks, going back from page 0 gives (0 + 8 - 1) %
            // 8 = 7, and going on from page 7 gives 16 % 8 = 0. Adding n keeps the left side from
            // going negative, and the minimum of 1 for n prevents a division by zero.
            m.page = (m.page + n + step) % n;
            // Selected without notification, as the box's own onChange would otherwise rebuild the
            // rows a second time.
            m.bank.setSelectedId (m.page + 1, juce::dontSendNotification);
            refreshMatrixRows();
        };
        view.addAndMakeVisible (button);
    }
    view.addAndMakeVisible (x.bank);

    for (int r = 0; r < Matrix::rowCount; ++r)                                                                 // 8
    {
        // The drag callbacks below capture this reference, so the row storage must not move or be
        // reallocated after setup.
        auto& row = x.rows[(size_t) r];
        const auto id = [r] (const char* key) { return "matrix.row." + juce::String (r + 1) + "." + key; };
        row.number.setComponentID (id ("number"));
        row.number.setJustificationType (juce::Justification::centred);
        row.number.getProperties().set (orvel::ui::properties::literalText, true); // already in the interface language
        row.number.setColour (juce::Label::textColourId, palette.getColourSlot (8));
        row.status.setComponentID (id ("status"));
        row.status.setJustificationType (juce::Justification::centredLeft);
        row.status.setFont (orvel::ui::makeDefaultSansFont (12.0f, juce::Font::plain));
        row.status.getProperties().set (orvel::ui::properties::literalText, true); // composed in the interface language
        row.enabled.setComponentID (id ("enabled"));
        row.enabled.setTooltip ("Enable / bypass this modulation route without deleting its settings.");
        row.source.setComponentID (id ("source"));
        row.via.setComponentID (id ("via"));
        fill (row.source, sources);
        fill (row.via, sources);
        row.polarity.setComponentID (id ("polarity"));
        fill (row.polarity, { "Native", "Bipolar", "Unipolar", "Invert" });
        row.curveMode.setComponentID (id ("curveMode"));
        fill (row.curveMode, { "Power", "S-Curve" });
        row.destination.setComponentID (id ("destination"));
        fill (row.destination, destinationItems());
        // The destination box gets a callback where the other boxes get attachments, because one
        // choice has to write two parameters, Destination and FxTarget. Code that sets its
        // selection must therefore suppress notification, or it would count as a user edit.
        row.destination.onChange = [this, r] { changeMatrixDestination (r); };
        row.amount.setComponentID (id ("amount"));
        row.curve.setComponentID (id ("curve"));
        row.smoothing.setComponentID (id ("smoothing"));
        styleSlider (row.amount, state, " %");
        styleSlider (row.curve, state, " %");
        styleSlider (row.smoothing, state, " ms");
        for (auto* slider : { &row.amount, &row.curve, &row.smoothing })
        {
            // Held sliders are counted for isMatrixRowEditing, so with two of the row's sliders
            // held, releasing one doesn't end the editing state. The lower limit of 0 absorbs a
            // drag end that has no matching start.
            slider->onDragStart = [&row] { ++row.slidersHeld; };
            slider->onDragEnd = [&row] { row.slidersHeld = juce::jmax (0, row.slidersHeld - 1); };
        }
        row.menu.setComponentID (id ("menu"));
        row.menu.setTooltip ("Route actions: Copy, Paste, Duplicate or Remove.");
        // The callback captures the row, not a route, since the same row shows different routes as
        // the page and filters change. The route is looked up at the moment of the click.
        row.menu.onClick = [this, r] { showMatrixRouteMenu (r); };
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &row.number, &row.status, &row.enabled, &row.source, &row.polarity, &row.via, &row.destination,
                 &row.amount, &row.curveMode, &row.curve, &row.smoothing, &row.menu })
            view.addChildComponent (c);
    }

    // The order is fixed by layoutMatrixView, which places the headers by index and switches the
    // text of entry 2 between the compact and detailed layouts.
    static const char* const headerTexts[9] { "ON", "SOURCE", "ROUTE STATUS / DETAILS", "VIA", "DESTINATION",          // 9
                                              "AMOUNT", "CURVE", "SMOOTH", "MENU" };
    for (int k = 0; k < 9; ++k)
    {
        auto& header = x.headers[(size_t) k];
        header.setText (headerTexts[k], juce::dontSendNotification);
        header.setJustificationType (juce::Justification::centred);
        orvel::ui::setLabelColourSlot (header, palette, 9);
        view.addAndMakeVisible (header);
    }
}

// Tests each route slot against both filters and returns the matching route indexes in ascending
// order, so a route must pass the two together. It reads current parameter values and stores
// nothing; the list the rows use is the copy that refreshMatrixRows last saved in visibleRoutes.
std::vector<int> OrvelAudioProcessorEditor::collectVisibleMatrixRoutes() const
{
    const auto& x = modulationPageMembers.matrix;
    const auto& state = orvelProcessor.parameterState;
    const int v = x.viewFilter.getSelectedId(), s = x.sourceFilter.getSelectedId();
    std::vector<int> routes;
    for (int i = 0; i < orvel::ui::matrixRouteCount; ++i)
    {
        const auto snapshot = orvel::ui::readMatrixRoute (orvelProcessor, i);
        if (! snapshot.valid)
            continue;
        const int source = (int) snapshot.source;
        // Ids 0 and 1 let any source through. From 2 on, the id is the source code plus one, so id
        // 6 keeps the routes whose source is 5.
        if (s >= 2 && s != source + 1)
            continue;
        if (v == 2 && ! isConfigured (snapshot))
            continue;
        if (v == 3)
        {
            // A route is kept under WARNINGS when validation rejects it, or when it passes but
            // sends source 22 to a synth pitch destination. The second case needs its own test
            // because validation alone would let the route drop out of the list. The reason text
            // is required by the call and isn't used here.
            orvel::ui::LocalisedText reason;
            const bool pitchWarning = (int) snapshot.fxTarget == 0 && source == 22
                                      && isPitchDestination ((int) snapshot.destination);
            if (orvel::ui::validateMatrixRoute (state, snapshot, reason) && ! pitchWarning)
                continue;
        }
        routes.push_back (i);
    }
    return routes;
}

// Maps a screen row to a route through the saved list: page 2, row 3 is entry 2 * 8 + 3 = 19, and
// that entry may hold any route number when a filter is active. Returns -1 for a row out of range
// or past the end of the list. A negative row can wrap in the unsigned index, but the row test
// catches it first.
int OrvelAudioProcessorEditor::visibleMatrixRouteAt (int row) const
{
    const auto& x = modulationPageMembers.matrix;
    const auto index = (size_t) (x.page * Matrix::rowCount + row);
    if (row < 0 || row >= Matrix::rowCount || index >= x.visibleRoutes.size())
        return -1;
    return x.visibleRoutes[index];
}

// Rebuilds the list and ties the eight rows to the routes of the current page. Call it when the
// set of visible routes may have changed; for new values on the same rows refreshMatrixRouteStatus
// is enough. It discards unfinished typing and closes the rows' open popups.
void OrvelAudioProcessorEditor::refreshMatrixRows()
{
    auto& x = modulationPageMembers.matrix;
    auto& state = orvelProcessor.parameterState;
    ++x.rowsRebuilt;

    x.visibleRoutes = collectVisibleMatrixRoutes();                                                             // 1
    const int count = (int) x.visibleRoutes.size();
    // Rounds up to whole banks: 64 routes give 71 / 8 = 8, 17 give 24 / 8 = 3, and none give 0. If
    // the list has shrunk, the page is pulled back, for instance from 7 to 2 with 17 routes. The
    // inner maximum keeps the upper limit at 0 when there are no banks.
    const int banks = (count + 7) / 8;
    x.page = juce::jlimit (0, juce::jmax (banks - 1, 0), x.page);

    x.bank.clear (juce::dontSendNotification);                                                                 // 2
    if (count == 0)
        x.bank.addItem ("NO MATCHES", 1);
    // The labels count entries of the filtered list, not MOD numbers. With 17 matches the third
    // bank reads "17 - 17", as its end is cut to the count.
    for (int b = 0; b < banks; ++b)
        x.bank.addItem (juce::String (8 * b + 1) + " - " + juce::String (juce::jmin (8 * b + 8, count)), b + 1);
    // This also covers the empty case: the page is then 0, so id 1 selects NO MATCHES.
    x.bank.setSelectedId (x.page + 1, juce::dontSendNotification);
    x.bank.setTooltip ("Visible entries in this view; row numbers retain their original MOD slot identities.");

    x.previous.setEnabled (banks > 1);                                                                         // 3
    x.next.setEnabled (banks > 1);
    x.empty.setVisible (count == 0);

    for (int r = 0; r < Matrix::rowCount; ++r)                                                                 // 4
    {
        auto& row = x.rows[(size_t) r];
        // Open editors and popups must close while the row is still bound to its old route.
        // Passing true throws away the half-typed text, so it isn't committed to either route. A
        // popup left open could otherwise apply its choice to the route that takes over the row.
        for (auto* slider : { &row.amount, &row.curve, &row.smoothing })
            if (auto* box = sliderTextBox (*slider); box != nullptr && box->isBeingEdited())
                box->hideEditor (true);
        for (auto* box : { &row.source, &row.polarity, &row.via, &row.destination, &row.curveMode })
            box->hidePopup();
        // The old attachments go before the new route is shown, so that filling the controls can't
        // write into the parameters of the previous route.
        row.unbind();

        const int n = visibleMatrixRouteAt (r);
        // layoutMatrixView reads this field to decide what to show, with -1 marking an unused row.
        row.route = n;
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &row.number, &row.status, &row.enabled, &row.source, &row.polarity, &row.via, &row.destination,
                 &row.amount, &row.curveMode, &row.curve, &row.smoothing, &row.menu })
            c->setVisible (n >= 0);
        if (n < 0)
            continue;

        const auto prefix = orvel::ui::routePrefix (n);
        row.number.setText ("MOD " + juce::String (n + 1), juce::dontSendNotification);
        // The button is attached only if the parameter exists; otherwise the row works without an
        // Enabled binding.
        if (state.getParameter (prefix + "Enabled") != nullptr)
            row.enabledAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                state, prefix + "Enabled", row.enabled);
        row.sourceAttachment = orvel::ui::makeComboAttachment (state, prefix + "Source", row.source);
        row.polarityAttachment = orvel::ui::makeComboAttachment (state, prefix + "Polarity", row.polarity);
        row.viaAttachment = orvel::ui::makeComboAttachment (state, prefix + "Via", row.via);
        row.amountAttachment = orvel::ui::makeSliderAttachment (state, prefix + "Amount", row.amount);
        row.curveModeAttachment = orvel::ui::makeComboAttachment (state, prefix + "CurveMode", row.curveMode);
        row.curveAttachment = orvel::ui::makeSliderAttachment (state, prefix + "Curve", row.curve);
        row.smoothingAttachment = orvel::ui::makeSliderAttachment (state, prefix + "SmoothingMs", row.smoothing);
        if (const auto snapshot = orvel::ui::readMatrixRoute (orvelProcessor, n); snapshot.valid)
            row.destination.setSelectedItemIndex (destinationPosition ((int) snapshot.destination, (int) snapshot.fxTarget),
                                                  juce::dontSendNotification);
    }

    // Needs the new visibleRoutes and page, because it finds each row's route through them. The
    // layout comes last, as it depends on the route numbers stored above, and is skipped while the
    // editor has no size.
    refreshMatrixRouteStatus();                                                                                // 5
    if (! getLocalBounds().isEmpty())
        resized();
}

// Brings names, badges, destinations and the summary up to date without touching bindings or the
// filtered list. A route whose new values no longer match the filter therefore keeps its row until
// refreshMatrixRows runs.
void OrvelAudioProcessorEditor::refreshMatrixRouteStatus()
{
    auto& x = modulationPageMembers.matrix;
    const auto& palette = lookAndFeel.getPalette();
    const auto& state = orvelProcessor.parameterState;
    orvel::ui::MatrixSummary summary;

    // FX targets are named by chain row and effect: renamed when the chain or the language changes.
    if (const auto key = orvel::ui::fxModTargetNamingKey (orvelProcessor); key != x.fxNamingKey)
    {
        x.fxNamingKey = key;
        x.fxTargetNames.clearQuick();
        for (int f = 1; f <= fxTargetCount; ++f)
            x.fxTargetNames.add (orvel::ui::fxModTargetName (orvelProcessor, f));
    }
    // Each row remembers the naming key its box was last filled with, so the 496 renames per box
    // are skipped while that key is current.
    for (auto& row : x.rows)
    {
        if (row.fxNamingKey == x.fxNamingKey)
            continue;
        row.fxNamingKey = x.fxNamingKey;
        for (int f = 1; f <= fxTargetCount; ++f)
            row.destination.changeItemText (synthDestinationCount + f, x.fxTargetNames[f - 1]);
    }

    // The loop covers the whole matrix, not just the visible page, because the summary describes
    // all routes. An uncounted route is skipped altogether, leaving any row that shows it as it
    // was.
    for (int l = 0; l < orvel::ui::matrixRouteCount; ++l)
    {
        const auto status = orvel::ui::evaluateMatrixRoute (orvelProcessor, l);                                 // 1, 2
        if (! status.counted)
            continue;
        orvel::ui::countMatrixRoute (summary, status);

        for (int q = 0; q < Matrix::rowCount; ++q)                                                             // 3
        {
            if (visibleMatrixRouteAt (q) != l)
                continue;
            auto& row = x.rows[(size_t) q];
            // Entries 27 to 29 are the vector destinations, whose names depend on the current
            // state. Here d is the item index and d + 1 the id, and an item is changed only when
            // its text differs.
            for (int d = 27; d <= 29; ++d)
                if (const auto name = orvel::ui::getSceneAwareDestinationName (state, d); row.destination.getItemText (d) != name)
                    row.destination.changeItemText (d + 1, name);
            const auto snapshot = orvel::ui::readMatrixRoute (orvelProcessor, l);
            // The box has no attachment, so this is how it picks up a destination changed
            // elsewhere. Selecting again after the renames also matters because changeItemText
            // alters the list entry, not the text already displayed in the box.
            row.destination.setSelectedItemIndex (destinationPosition ((int) snapshot.destination, (int) snapshot.fxTarget),
                                                  juce::dontSendNotification);
            // In macro mode the route's depth comes from its Min/Max range, so the Amount slider
            // is locked and its tooltip points to the page where the range is edited.
            row.amount.setEnabled (! status.macroMode);
            row.amount.setTooltip (status.macroMode ? "Macro Min/Max mode is active for this route. Edit the range on the "
                                                      "Macros / MIDI page."
                                                    : "Modulation depth for this route.");
            // Shown in the interface language, composed from translated pieces on every pass.
            const auto reason = orvel::ui::localisedRouteReason (status);
            row.number.setText (orvel::ui::localisedRouteNumber (l, status), juce::dontSendNotification);
            row.number.setColour (juce::Label::textColourId, palette.getColourSlot (status.badgeColour));
            row.number.setTooltip (reason);
            row.status.setText (orvel::ui::localisedRouteLine (status), juce::dontSendNotification);
            row.status.setColour (juce::Label::textColourId, palette.getColourSlot (status.lineColour));
            row.status.setTooltip (reason);
        }
    }
    // Runs after the loop, when the counts are complete, and before the summary's text and colour
    // are used below.
    orvel::ui::finishMatrixSummary (summary);

    // A message set by showMatrixStatus holds the line until its time is up; the first pass after
    // that puts the summary back. No timer is started here. The message is rendered again on each
    // pass, so it follows a language change.
    if (x.statusExpiryMs > orvel::ui::editorEnvironment().nowMs())                                              // 4
    {
        x.status.setText (x.statusMessage.render(), juce::dontSendNotification);
        x.status.setColour (juce::Label::textColourId, palette.getColourSlot (x.statusIsError ? 13 : 10));
    }
    else
    {
        x.status.setText (orvel::ui::localisedMatrixSummary (summary), juce::dontSendNotification);
        x.status.setColour (juce::Label::textColourId, palette.getColourSlot (summary.colour));
    }
}

// Splits the combined list position back into two parameters, the reverse of destinationPosition.
// Position 40 writes Destination 40 and FxTarget 0; position 90 writes Destination 0 and FxTarget
// 90 - 85 + 1 = 6. An unused row or an empty selection writes nothing.
void OrvelAudioProcessorEditor::changeMatrixDestination (int row)
{
    const int n = visibleMatrixRouteAt (row);
    const int p = n >= 0 ? modulationPageMembers.matrix.rows[(size_t) row].destination.getSelectedItemIndex() : -1;
    if (n < 0 || p < 0)
        return;
    const auto prefix = orvel::ui::routePrefix (n);
    // The object lives to the end of the function, so both writes belong to one named edit. Each
    // choice writes both fields, which clears the kind of target that wasn't chosen; an old
    // FxTarget left behind would override a new synth destination.
    ModRouteEditTransaction edit (orvelProcessor, "Change modulation destination");
    edit.setValue (prefix + "Destination", p >= synthDestinationCount ? 0.0f : (float) p);
    edit.setValue (prefix + "FxTarget", p >= synthDestinationCount ? (float) (p - synthDestinationCount + 1) : 0.0f);
    refreshMatrixRouteStatus();
    refreshModulationRanges();
    refreshMacroAssignments (false);
}

// Turns to the page that holds a route, keeping the user's filters if the route already passes
// them. Otherwise both filters are reset, silently so that their callbacks don't rebuild the rows
// in between.
void OrvelAudioProcessorEditor::revealMatrixRoute (int route, bool showMatrixView)
{
    auto& x = modulationPageMembers.matrix;
    if (showMatrixView)                                                                                         // 1
        showModulationView (2);
    auto routes = collectVisibleMatrixRoutes();                                                                 // 2
    if (std::find (routes.begin(), routes.end(), route) == routes.end())
    {
        x.viewFilter.setSelectedId (1, juce::dontSendNotification);
        x.sourceFilter.setSelectedId (1, juce::dontSendNotification);
        routes = collectVisibleMatrixRoutes();
    }
    // The search is repeated because the list may have been replaced. A route at entry 19 is on
    // page 19 / 8 = 2. One that is still absent, such as an invalid slot, leads to page 0.
    const auto found = std::find (routes.begin(), routes.end(), route);                                        // 3
    x.page = found != routes.end() ? (int) (found - routes.begin()) / Matrix::rowCount : 0;
    refreshMatrixRows();
}

// Shows a message for 3000 ms in the matrix status line and also passes it to showTransientStatus.
// The fields must be set before the refresh, which reads the expiry time to choose between message
// and summary. A newer message replaces the older one and restarts the time.
void OrvelAudioProcessorEditor::showMatrixStatus (const orvel::ui::LocalisedText& message, bool isError)
{
    auto& x = modulationPageMembers.matrix;
    x.statusMessage = message;
    x.statusExpiryMs = orvel::ui::editorEnvironment().nowMs() + 3000.0;
    x.statusIsError = isError;
    showTransientStatus (message, isError);
    refreshMatrixRouteStatus();
}

// Writes a whole snapshot into one slot, overwriting what was there. It returns nothing, so a
// blocked paste is reported only in the status line; callers that announce success have to
// validate beforehand. The rows aren't rebuilt here, which is also left to the caller.
void OrvelAudioProcessorEditor::pasteMatrixRoute (int route, const MatrixRouteSnapshot& s)
{
    if (! s.valid || route < 0 || route >= orvel::ui::matrixRouteCount)
        return;
    orvel::ui::LocalisedText reason;
    // Validation comes before the first write, so a rejected snapshot leaves the target slot as it
    // was.
    if (! orvel::ui::validateMatrixRoute (orvelProcessor.parameterState, s, reason))
    {
        showMatrixStatus (orvel::ui::blockedMessage ("PASTE BLOCKED", reason), true);
        return;
    }
    const auto p = orvel::ui::routePrefix (route);
    // Off while its fields change, so no block evaluates a half-written route.
    ModRouteEditTransaction edit (orvelProcessor, "Paste modulation route");
    edit.setValue (p + "Enabled", 0.0f);
    edit.setValue (p + "Source", s.source);
    edit.setValue (p + "Polarity", s.polarity);
    edit.setValue (p + "Via", s.via);
    // The synth destination is cleared when an FX target is set, keeping the rule that a route has
    // one kind of target.
    edit.setValue (p + "Destination", s.fxTarget > 0.0f ? 0.0f : s.destination);
    edit.setValue (p + "FxTarget", s.fxTarget);
    edit.setValue (p + "Amount", s.amount);
    edit.setValue (p + "CurveMode", s.curveMode);
    edit.setValue (p + "Curve", s.curve);
    edit.setValue (p + "SmoothingMs", s.smoothingMs);
    // The macro range is set through the processor rather than the edit object. It has to be in
    // place before the next line restores Enabled, or the route could run with the slot's previous
    // range. A bypassed snapshot stays bypassed after pasting.
    orvelProcessor.setModRouteMacroRange (route, s.macroMin, s.macroMax, s.macroRangeEnabled);
    edit.setValue (p + "Enabled", s.enabled);
}

void OrvelAudioProcessorEditor::removeMatrixRoute (int route)
{
    if (route < 0 || route >= orvel::ui::matrixRouteCount)
        return;
    const auto p = orvel::ui::routePrefix (route);
    ModRouteEditTransaction edit (orvelProcessor, "Remove modulation route");
    // Enabled is first in the list, so the route is off before its other fields change. With
    // Source, Destination and FxTarget at 0 the slot no longer counts as configured and can be
    // reused by findFirstEmptyMatrixRoute.
    for (const auto* field : { "Enabled", "Source", "Polarity", "Via", "Destination", "FxTarget", "Amount", "CurveMode",
                               "Curve", "SmoothingMs" })
        edit.setValue (p + field, 0.0f);
    // The macro range isn't among the fields above, so it needs this separate call; without it the
    // emptied slot would keep its old range.
    orvelProcessor.clearModRouteMacroRange (route);
}

// Returns the lowest slot with no source, destination or FX target, or -1 if there is none. A slot
// that has just an Amount or curve set counts as empty, and a duplicate will overwrite it. The
// skipped route is the one being copied, so it can't be chosen as its own target.
int OrvelAudioProcessorEditor::findFirstEmptyMatrixRoute (int skip) const
{
    for (int route = 0; route < orvel::ui::matrixRouteCount; ++route)
    {
        if (route == skip)
            continue;
        const auto s = orvel::ui::readMatrixRoute (orvelProcessor, route);
        if (s.valid && ! isConfigured (s))
            return route;
    }
    return -1;
}

void OrvelAudioProcessorEditor::showMatrixRouteMenu (int row)
{
    const int n = visibleMatrixRouteAt (row);
    if (n < 0)
        return;
    const bool configured = isConfigured (orvel::ui::readMatrixRoute (orvelProcessor, n));
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSectionHeader ("MOD " + juce::String (n + 1));
    menu.addItem (1, "Copy route", configured);
    // Any valid copy enables Paste, even one that would now fail validation; that test is made
    // when the item is chosen, against the state at that time.
    menu.addItem (2, "Paste route", modulationPageMembers.matrix.copiedRoute.valid);
    menu.addItem (3, "Duplicate to first empty slot", configured);
    menu.addSeparator();
    menu.addItem (4, "Remove route", configured);

    // The menu is answered later, when the editor may be gone or the row may show another route.
    // The safe pointer turns null in the first case, and capturing the route number instead of the
    // row keeps the action on the route that was clicked.
    juce::Component::SafePointer<OrvelAudioProcessorEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&modulationPageMembers.matrix.rows[(size_t) row].menu)
                            .withMinimumWidth (230),
                        [safe, n] (int item)
                        {
                            if (safe != nullptr)
                                safe->handleModRouteClipboardAction (n, item);
                        });
}

// Carries out a menu choice on route n, using the item ids from showMatrixRouteMenu. Where routes
// change, the rows are rebuilt before the message is shown, since the edit can add the route to or
// drop it from the filtered list.
void OrvelAudioProcessorEditor::handleModRouteClipboardAction (int n, int item)
{
    auto& x = modulationPageMembers.matrix;
    const auto& state = orvelProcessor.parameterState;
    const auto number = juce::String (n + 1);
    orvel::ui::LocalisedText reason;
    switch (item)
    {
        case 1:
            // The copy holds the values of this moment, so later edits to the route don't alter
            // what is pasted.
            x.copiedRoute = orvel::ui::readMatrixRoute (orvelProcessor, n);
            showMatrixStatus ({ "COPIED MOD %1", { number } }, false);
            break;
        case 2:
            // pasteMatrixRoute makes the same check but can't report the outcome, so it's made
            // here as well to avoid announcing a paste that was blocked.
            if (! orvel::ui::validateMatrixRoute (state, x.copiedRoute, reason))
            {
                showMatrixStatus (orvel::ui::blockedMessage ("PASTE BLOCKED", reason), true);
                break;
            }
            pasteMatrixRoute (n, x.copiedRoute);
            refreshMatrixRows();
            refreshModulationRanges();
            showMatrixStatus ({ "PASTED -> MOD %1", { number } }, false);
            break;
        case 3:
        {
            // Duplicate works from a fresh snapshot and leaves the copied route alone, so a later
            // Paste still uses the earlier copy. A full matrix is reported before validation is
            // tried.
            const int e = findFirstEmptyMatrixRoute (n);
            const auto snapshot = orvel::ui::readMatrixRoute (orvelProcessor, n);
            if (e < 0)
                showMatrixStatus ("DUPLICATE BLOCKED: ALL 64 ROUTES ARE OCCUPIED", true);
            else if (! orvel::ui::validateMatrixRoute (state, snapshot, reason))
                showMatrixStatus (orvel::ui::blockedMessage ("DUPLICATE BLOCKED", reason), true);
            else
            {
                pasteMatrixRoute (e, snapshot);
                // The new slot may lie on another page or outside the filters, so this moves to it
                // and rebuilds the rows.
                revealMatrixRoute (e, true);
                refreshModulationRanges();
                showMatrixStatus ({ "DUPLICATED -> MOD %1", { juce::String (e + 1) } }, false);
            }
            break;
        }
        case 4:
            removeMatrixRoute (n);
            refreshMatrixRows();
            refreshModulationRanges();
            showMatrixStatus ({ "REMOVED MOD %1", { number } }, false);
            break;
        // Dismissing the menu returns 0, which ends up here and changes nothing.
        default:
            break;
    }
}

// Tells whether the user is in the middle of an action that a row rebuild would interrupt, as
// refreshMatrixRows closes text editors and popups and rebinds sliders.
bool OrvelAudioProcessorEditor::isMatrixRowEditing() const
{
    // This looks at the whole application, so a modal component outside the matrix counts too.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return true;
    for (const auto& row : modulationPageMembers.matrix.rows)
    {
        if (row.slidersHeld > 0)
            return true;
        for (const auto* slider : { &row.amount, &row.curve, &row.smoothing })
        {
            // Covers a press on the slider itself, alongside the drag count tested above. Typing
            // in the text box involves neither and has its own test below.
            if (slider->isMouseButtonDown())
                return true;
            if (const auto* box = sliderTextBox (*slider); box != nullptr && box->isBeingEdited())
                return true;
        }
        for (const auto* box : { &row.source, &row.destination, &row.polarity, &row.via, &row.curveMode })
            if (box->isPopupActive())
                return true;
    }
    return false;
}

// Places the view at fixed coordinates in one of two forms: compact, with one line per route and
// its status text, or detailed, with a second line in place of the status. Hidden controls get
// bounds as well, so switching form needs no other preparation.
void OrvelAudioProcessorEditor::layoutMatrixView()
{
    auto& x = modulationPageMembers.matrix;
    const bool d = x.details;

    x.status.setBounds (34, 146, 340, 24);
    x.viewFilter.setBounds (382, 144, 148, 28);
    x.sourceFilter.setBounds (538, 144, 174, 28);
    x.detailsButton.setBounds (720, 144, 88, 28);
    // The stored flag is the source of truth and the button follows it, silently.
    x.detailsButton.setToggleState (d, juce::dontSendNotification);
    x.midiCcTitle.setBounds (820, 146, 66, 24);
    x.midiCc.setBounds (892, 144, 104, 28);
    x.bankTitle.setBounds (1224, 146, 92, 24);
    x.previous.setBounds (1322, 144, 30, 28);
    x.bank.setBounds (1356, 144, 174, 28);
    x.next.setBounds (1534, 144, 30, 28);

    auto& h = x.headers;
    h[0].setBounds (88, 176, 42, 22);
    h[1].setBounds (136, 176, 260, 22);
    // Header 2 serves both forms: it names the status column when compact and moves to the second
    // header line as POLARITY when detailed.
    h[2].setText (d ? "POLARITY" : "ROUTE STATUS / DETAILS", juce::dontSendNotification);
    h[2].setBounds (d ? juce::Rectangle<int> (136, 200, 150, 22) : juce::Rectangle<int> (1080, 176, 434, 22));
    h[3].setBounds (294, 200, 222, 22);
    h[4].setBounds (404, 176, 310, 22);
    h[5].setBounds (722, 176, 350, 22);
    h[6].setBounds (524, 200, 532, 22);
    h[7].setBounds (1064, 200, 450, 22);
    h[8].setBounds (1522, 176, 44, 22);
    // These are VIA, CURVE and SMOOTH, whose controls are on the second line and so appear in the
    // detailed form alone.
    for (const int k : { 3, 6, 7 })
        h[(size_t) k].setVisible (d);

    x.empty.setBounds (50, d ? 296 : 284, 1500, 60);

    for (int r = 0; r < Matrix::rowCount; ++r)
    {
        auto& row = x.rows[(size_t) r];
        // Detailed rows are 72 apart to fit two lines: row 0 has its first line at 226 and its
        // second at 260, ending at 288, before row 1 starts at 298. Compact rows are 67 apart, so
        // row 7 starts at 214 + 469 = 683.
        const int y = d ? 226 + 72 * r : 214 + 67 * r;
        const bool shown = row.route >= 0;
        row.number.setBounds (34, y, 50, 30);
        row.enabled.setBounds (98, y + 3, 26, 24);
        row.source.setBounds (136, y, 260, 30);
        row.destination.setBounds (404, y, 310, 30);
        row.amount.setBounds (722, y, 350, 30);
        row.status.setBounds (1080, y, 434, 30);
        row.menu.setBounds (1522, y, 44, 30);
        const int second = y + 34;
        row.polarity.setBounds (136, second, 150, 28);
        row.via.setBounds (294, second, 222, 28);
        row.curveMode.setBounds (524, second, 110, 28);
        row.curve.setBounds (642, second, 414, 28);
        row.smoothing.setBounds (1064, second, 450, 28);

        // Visibility combines the form with whether the row has a route. It has to be set again
        // here because refreshMatrixRows shows both sets of controls for a used row.
        row.status.setVisible (shown && ! d);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &row.polarity, &row.via, &row.curveMode,
                                                                            &row.curve, &row.smoothing })
            c->setVisible (shown && d);
    }
}
