/*
 * Builds the HOME page from child controls, gives them their places and draws the section cards
 * behind them. The constructor adds the controls hidden, runs the section set-up, applies the
 * theme and then starts the refresh timer. A resize computes one layout of section rectangles,
 * which both the child placement and the painting read, so a control and its card move together.
 * Parameter reads go through a cache of value pointers, while writes go through host gestures or
 * undo steps and then ask for a repaint. Cached images and picture keys have to be dropped
 * whenever size or theme changes, or old pixels would stay on screen.
 */
#include "ui/home/OrvelDashboard.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/OrvelPalette.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
// Widths and heights here come from subtractions on the section size, so a small window can make
// them negative. Clamping to 0 gives such a control an empty area: a width of -12 becomes 0 while
// x and y stay as computed.
void place (juce::Component& component, int x, int y, int w, int h)
{
    component.setBounds (x, y, std::max (0, w), std::max (0, h));
}
} // namespace

void orvel::ui::setDialHelp (OrvelDial& dial, const juce::String& help)
{
    if (dial.helpText == help)
        return;
    dial.helpText = help;
    dial.updateTooltip();
}

// The palette starts as theme 0 only because the member needs a value. setTheme replaces it near
// the end, with the index clamped, once the controls it colours have been set up.
OrvelDashboard::OrvelDashboard (OrvelAudioProcessor& owner, int initialTheme)
    : processor (owner), palette (orvel::ui::makeThemePalette (0)), parameterWrites (owner)
{
    // Added first, so later siblings lie above it. openVectorBreak therefore has to bring it to
    // the front when the game is shown.
    addChildComponent (vectorBreakPanel);

    // The background is a child component, so without this it would take the mouse presses meant
    // for the page behind it.
    pageBackground.setInterceptsMouseClicks (false, false);
    pageBackground.setAccessible (false);
    pageBackground.setComponentID ("home.pageHeader");
    addAndMakeVisible (pageBackground);

    // Each section's controls stay hidden until its set-up shows them.
    for (auto& dial : oscillatorDials)
        addChildComponent (dial);
    addChildComponent (sharedUnisonPanel);
    for (auto* c : std::initializer_list<juce::Component*> {
             &filterDials[0], &filterDials[1], &filterDials[2], &filterDials[3], &filterDials[4], &filterDials[5],
             &filterDials[6], &filterDials[7], &filterSpreadDials[0], &filterSpreadDials[1], &filterMixDials[0],
             &filterMixDials[1], &filterStereoButtons[0], &filterStereoButtons[1], &sceneCutoffButtons[0],
             &sceneCutoffButtons[1] })
        addChildComponent (c);
    for (auto& dial : performanceDials)
        addChildComponent (dial);
    for (auto& dial : envLfoDials)
        addChildComponent (dial);
    addChildComponent (modulationSourceBox);
    addChildComponent (fixedVelocityControl);
    addChildComponent (addSourceButton);
    addChildComponent (sourceListViewport);
    // The false keeps ownership here: the content is a member of the page, and a viewport that
    // deleted it would free it a second time. The hide buttons go into the content rather than the
    // page so that they scroll with the list.
    sourceListViewport.setViewedComponent (&sourceListContent, false);
    for (auto& button : sourceHideButtons)
        sourceListContent.addChildComponent (button);
    for (auto& dial : dnaDials)
        addChildComponent (dial);
    for (auto* c : std::initializer_list<juce::Component*> {
             &evolveButton, &keepLowButton, &macrosViewButton, &fxViewButton, &openScenesButton, &closeScenesButton,
             &captureButton, &sceneBankBox, &vectorPowerBox, &vectorScenesButton, &midiXYButton, &starterBox,
             &ownXYButton, &resetPointsButton, &goToAButton, &sceneNameLabel, &sceneOptionsButton, &hintLabel,
             &detailsButton, &subNoiseButton, &nebulaButton, &modulationWaveBox, &modulationRetriggerBox,
             &modulationRateModeBox, &modulationScopeBox, &modulationSyncRateBox, &modulationText, &matrixButton,
             &loopButton, &motionButton, &surfaceButton, &zudovEredButton, &coordinatesLabel, &weightsLabel,
             &statusLabel, &vectorAmountDial, &sculptLabel, &sculptModeBox, &sculptAmountSlider, &fxRackViewport,
             &addEffectButton, &rackOffButton, &routingButton })
        addChildComponent (c);
    for (int i = 0; i < 4; ++i)
    {
        addChildComponent (cornerButtons[(size_t) i]);
        addChildComponent (cornerDials[(size_t) i]);
        addChildComponent (oscillatorEditButtons[(size_t) i]);
        addChildComponent (oscillatorEngineButtons[(size_t) i]);
        addChildComponent (oscillatorPowerButtons[(size_t) i]);
        addChildComponent (oscillatorPreviewButtons[(size_t) i]);
    }
    for (int i = 0; i < 8; ++i)
    {
        addChildComponent (laneCurveBoxes[(size_t) i]);
        addChildComponent (laneResultLabels[(size_t) i]);
        addChildComponent (laneTargetBoxes[(size_t) i]);
        addChildComponent (laneValueSliders[(size_t) i]);
        addChildComponent (laneReadoutLabels[(size_t) i]);
    }
    for (int f = 0; f < 2; ++f)
    {
        addChildComponent (filterDetailsButtons[(size_t) f]);
        addChildComponent (filterGraphs[(size_t) f]);
        addChildComponent (filterModelBoxes[(size_t) f]);
        addChildComponent (filterResponseBoxes[(size_t) f]);
    }
    for (auto& button : modulationSourceButtons)
        addChildComponent (button);
    for (auto& button : vectorViewButtons)
        addChildComponent (button);
    for (auto& button : atmosphereButtons)
        addChildComponent (button);
    // Not owned by the viewport, for the same reason as the source list. Both buttons of each of
    // the 16 rows are children of the scrolled content.
    fxRackViewport.setViewedComponent (&fxRackContent, false);
    for (int i = 0; i < 16; ++i)
    {
        fxRackContent.addChildComponent (fxRowButtons[(size_t) i]);
        fxRackContent.addChildComponent (fxRowActionButtons[(size_t) i]);
    }

    // Opaque promises that paint covers the whole area, so nothing behind the page is drawn first.
    // The fillAll in paint keeps that promise.
    setOpaque (true);
    setComponentID ("home.dashboard");
    setup();

    setTheme (initialTheme);
    startTimerHz (20);
    // The timer was just started unconditionally; this applies the on-screen rule to it at once
    // instead of at the next visibility change.
    timerWhileShowing.update();
    // Created last because its callback captures this page and may change the timer's rate, which
    // needs the set-up above to be complete.
    wakeOnActivity = std::make_unique<orvel::ui::WakeOnActivity> (processor, processor.parameterState.state, *this,
                                                                  [this] { wakeFromRest(); });
}

// The sources of callbacks go first: the activity watcher, then the timer, then a drag that may
// still be open. After that no refresh can reach a half-destroyed page.
OrvelDashboard::~OrvelDashboard()
{
    wakeOnActivity.reset();
    stopTimer();
    endXYDrag();
    for (auto& label : laneReadoutLabels)
    {
        // The callback is cleared before the editor closes, so closing cannot write a parameter
        // from the destructor. The true discards whatever text was being typed.
        label.onTextChange = nullptr;
        label.hideEditor (true);
    }
}

// Drops the cached surface image because its pixels hold the old theme's colours. The three labels
// keep their own text colour, so they are set here, while the painted parts pick up the new
// palette at the repaint.
void OrvelDashboard::setTheme (int newTheme)
{
    theme = orvel::ui::clampThemeIndex (newTheme);
    palette = orvel::ui::makeThemePalette (theme);
    vectorCoreImage = {};
    coordinatesLabel.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    weightsLabel.setColour (juce::Label::textColourId, palette.getColourSlot (8));
    statusLabel.setColour (juce::Label::textColourId, palette.getColourSlot (10));
    sharedUnisonPanel.repaint();
    requestRepaint();
}

void OrvelDashboard::requestRepaint()
{
    forgetShownPictures(); // the next tick may find the page changed under a part
    ++repaintCount;
    repaint();
}

// The game opens paused. A running XY drag is ended first because the panel covers the field being
// dragged in.
void OrvelDashboard::openVectorBreak()
{
    endXYDrag();
    vectorBreakPanel.setVisible (true);
    vectorBreakPanel.toFront (false);
    vectorBreakPanel.setPaused (true);
    vectorBreakPanel.updatePauseState();
    // A component can only take keyboard focus while it is on screen, hence the test. toFront was
    // told not to take focus, so this is the one place that asks for it.
    if (vectorBreakPanel.isShowing())
        vectorBreakPanel.grabKeyboardFocus();
    vectorBreakPanel.repaint();
}

juce::Component* OrvelDashboard::getSubNoiseLevelDial (bool noise)
{
    if (subNoisePanel == nullptr)
        return nullptr;
    return &(noise ? subNoisePanel->noiseLevelDial : subNoisePanel->subLevelDial).getSlider();
}

// The order matters. setSubNoiseVisible (false) hides both panels and shows the section's normal
// controls again; only then are they hidden for the Nebula panel. With show true the dials go
// visible and then hidden, and with show false the second pass leaves them visible. Run the other
// way round, the call would hide the panel just opened.
void OrvelDashboard::setNebulaVisible (bool show)
{
    setSubNoiseVisible (false);
    if (nebulaPanel != nullptr)
        nebulaPanel->setVisible (show);
    nebulaButton.setVisible (! show);
    subNoiseButton.setVisible (! show);
    for (auto& dial : dnaDials)
        dial.setVisible (! show);
    evolveButton.setVisible (! show);
    keepLowButton.setVisible (! show);
    if (show && nebulaPanel != nullptr)
        nebulaPanel->toFront (false);
    repaint (layout.soundDna);
}

// Hides the Nebula panel in either case, so the two panels never share the section. The button's
// toggle state is set without notification, so that updating it does not act like a click.
void OrvelDashboard::setSubNoiseVisible (bool show)
{
    if (nebulaPanel != nullptr)
        nebulaPanel->setVisible (false);
    nebulaButton.setVisible (! show);
    if (subNoisePanel != nullptr)
        subNoisePanel->setVisible (show);
    subNoiseButton.setVisible (! show);
    subNoiseButton.setToggleState (show, juce::dontSendNotification);
    for (auto& dial : dnaDials)
        dial.setVisible (! show);
    evolveButton.setVisible (! show);
    keepLowButton.setVisible (! show);
    repaint (layout.soundDna);
}

// Acts only when the page has gone off screen. Closing the sub and noise view also closes the
// Nebula panel, so the section comes back with its normal controls.
void OrvelDashboard::visibilityChanged()
{
    if (isShowing())
        return;
    endXYDrag();
    if (subNoisePanel != nullptr)
        setSubNoiseVisible (false);
}

void OrvelDashboard::setParameterValue (const juce::String& parameterId, float value)
{
    if (auto* parameter = processor.parameterState.getParameter (parameterId))
    {
        // The comparison is made on the normalised value, which is what the parameter stores. An
        // equal value returns before the gesture and the repaint, so setting the same value twice
        // creates no host automation. An unknown id skips the write but still repaints.
        const float normalised = parameter->convertTo0to1 (value);
        if (normalised == parameter->getValue())
            return;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
    requestRepaint();
}

void OrvelDashboard::setParameterValueAsOwnStep (const juce::String& parameterId, float value)
{
    {
        // The inner scope destroys the step before the repaint is requested, so the step does not
        // stay open beyond this single write.
        orvel::ui::NamedUndoStep step (processor.parameterState, {});
        step.write (parameterId, value);
    }
    requestRepaint();
}

// The two vector ids are redirected when sceneOwnXY is on (0.5 or more): with active bank 2,
// "vectorX" reads "scenePosition2X". The nested read of sceneOwnXY cannot recurse further, since
// that id is neither of the two. The result is the plain value, not the normalised one, and the
// fallback is used only when the id does not exist.
float OrvelDashboard::getParameterValue (const juce::String& parameterId, float fallback) const
{
    auto id = parameterId;
    if (id == "vectorX" || id == "vectorY")
        if (getParameterValue ("sceneOwnXY", 0.0f) >= 0.5f)
            id = "scenePosition" + juce::String (getActiveSceneBank()) + (id == "vectorX" ? "X" : "Y");
    if (auto* raw = findRawParameter (id))
        return raw->load();
    return fallback;
}

std::atomic<float>* OrvelDashboard::findRawParameter (const juce::String& parameterId) const
{
    // The state's values live as long as the processor, so a found (or missing)
    // id stays valid for the page's whole life.
    if (const auto found = rawParameterCache.find (parameterId); found != rawParameterCache.end())
        return found->second;
    return bindRawParameter (parameterId);
}

std::atomic<float>* OrvelDashboard::bindRawParameter (const juce::String& parameterId) const
{
    // Runs once per id. A null result is stored too, so a missing id is not searched for again on
    // later reads.
    auto* raw = processor.parameterState.getRawParameterValue (parameterId);
    rawParameterCache.emplace (parameterId, raw);
    return raw;
}

// Walks from this page up through its parents, and the nearest frame that holds the id wins. A
// frame without the id does not end the search; the next ancestor is tried, and the fallback is
// returned only when none has it. An empty id gives the fallback without ever being turned into an
// Identifier.
double OrvelDashboard::frameValue (const juce::String& parameterId, double fallback, bool staticFrame) const
{
    const auto& frameName = staticFrame ? orvel::ui::properties::staticFrame : orvel::ui::properties::effectiveFrame;
    const juce::Identifier* name = nullptr;
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        const auto* frame = c->getProperties().getVarPointer (frameName);
        auto* object = frame != nullptr ? frame->getDynamicObject() : nullptr;
        if (object == nullptr || parameterId.isEmpty())
            continue;
        if (name == nullptr)
        {
            auto found = frameNameCache.find (parameterId);
            if (found == frameNameCache.end())
                found = frameNameCache.emplace (parameterId, juce::Identifier (parameterId)).first;
            // The pointer stays good for the rest of the walk, because inserting into an
            // unordered_map never moves its existing elements.
            name = &found->second;
        }
        if (const auto* value = object->getProperties().getVarPointer (*name))
            return (double) *value;
    }
    return fallback;
}

void OrvelDashboard::paintSectionFrame (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                        juce::Colour accent, bool active)
{
    // The half-pixel inset puts the card's edge on pixel centres, so a one-pixel outline stays
    // crisp: an area from 10 to 110 gives a card from 10.5 to 109.5. Areas one pixel wide or
    // smaller become empty and draw nothing.
    const juce::Rectangle<float> card ((float) area.getX() + 0.5f, (float) area.getY() + 0.5f,
                                       (float) std::max (0, area.getWidth() - 1),
                                       (float) std::max (0, area.getHeight() - 1));
    if (card.isEmpty())
        return;
    paintCardFill (g, card, accent, active, true);
    orvel::ui::drawSectionTab (g, card, palette, accent, title, {}, active);
}

// The layout must be computed before placeChildren, which reads it. The surface image and the
// picture keys belong to the old size, so both are dropped and the next tick cannot take a moved
// part as already shown.
void OrvelDashboard::resized()
{
    pageBackground.setBounds (0, 0, getWidth(), 60);
    place (sharedUnisonPanel, getWidth() - 380, 4, 368, 50);
    layout = orvel::ui::computeHomeLayout (getWidth(), getHeight());
    placeChildren();
    vectorCoreImage = {};
    forgetShownPictures();
}

void OrvelDashboard::placeChildren()
{
    for (int k = 0; k < 4; ++k)
    {
        const auto r = layout.oscillators[(size_t) k];
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        place (oscillatorEngineButtons[(size_t) k], x + w - 170, y + 2, 76, 22);
        place (oscillatorEditButtons[(size_t) k], x + w - 88, y + 2, 76, 22);
        place (oscillatorPowerButtons[(size_t) k], x + 8, y, 28, 26);
        // The preview takes the left 44 percent and the dials start at 46.5 percent. For w = 410
        // the preview ends at x + 177, the dials start at x + 190, and each of the three columns
        // is (410 - 190 - 12) / 3 = 69 wide.
        place (oscillatorPreviewButtons[(size_t) k], x + 13, y + 59, (int) (0.44 * w) - 16, h - 69);
        const int gx = x + (int) (0.465 * w);
        const int cw = (x + w - gx - 12) / 3;
        const int rh = (h - 34) / 2;
        // Maps grid cells to dial numbers, row by row. The second row reads 4, 3, 5, so dial 4
        // sits to the left of dial 3. Only the position is swapped; the indices used by
        // getOscillatorDial are unaffected.
        static constexpr int cellDial[] = { 0, 1, 2, 4, 3, 5 };
        for (int j = 0; j < 6; ++j)
            place (oscillatorDials[(size_t) (k * 6 + cellDial[j])], gx + cw * (j % 3), y + 29 + rh * (j / 3), cw, rh);
    }

    for (int f = 0; f < 2; ++f)
    {
        const auto r = layout.filters[(size_t) f];
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        // The graph gets about two thirds of the card. For w = 320 it is 560 / 3 = 186 wide, the
        // side column starts 8 pixels after it at x + 210, and that column is 94 wide.
        const int gw = (2 * w - 80) / 3;
        place (filterGraphs[(size_t) f], x + 16, y + 72, gw, h - 168);
        const int cx = x + gw + 24;
        const int cwf = x + w - cx - 16;
        place (filterStereoButtons[(size_t) f], cx, y + 72, cwf, 24);
        place (filterSpreadDials[(size_t) f], cx, y + 100, cwf / 2, h - 196);
        // Takes the remainder instead of a second half, so an odd width loses no pixel: 95 splits
        // into 47 and 48.
        place (filterMixDials[(size_t) f], cx + cwf / 2, y + 100, cwf - cwf / 2, h - 196);
        place (filterDetailsButtons[(size_t) f], x + w - 104, y + 6, 90, 22);
        place (sceneCutoffButtons[(size_t) f], x + 100, y + 6, 76, 22);
        place (filterModelBoxes[(size_t) f], x + 16, y + 40, w - 134, 25);
        place (filterResponseBoxes[(size_t) f], x + w - 110, y + 40, 94, 25);
        const int v = (w - 24) / 4;
        // Lowers the tops of the right-hand dials. The same amount is taken off their height, so
        // all four still end at y + h - 1.
        static constexpr int lift[] = { 0, 4, 12, 12 };
        for (int i = 0; i < 4; ++i)
            place (filterDials[(size_t) (f * 4 + i)], x + 12 + i * v, y + h - 78 + lift[i], v, 77 - lift[i]);
        // There is one routing button for both filters, so only the first card places it.
        if (f == 0)
            place (routingButton, x + w - 196, y + 6, 86, 22);
    }

    {
        const auto r = layout.soundDna;
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        place (subNoiseButton, x + w - 128, y + 6, 114, 22);
        place (nebulaButton, x + w - 210, y + 6, 76, 22);
        if (subNoisePanel != nullptr)
            subNoisePanel->setBounds (r);
        if (nebulaPanel != nullptr)
            nebulaPanel->setBounds (r);
        const int dnaW = w - 20;
        for (int k = 0; k < 3; ++k)
            place (dnaDials[(size_t) k], x + 10 + k * dnaW / 3, y + 126, dnaW / 3, 85);
        place (evolveButton, x + 14, y + h - 40, 86, 26);
        place (keepLowButton, x + w - 124, y + h - 40, 110, 26);
    }

    {
        const auto r = layout.performance;
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        const int rowH = (h - 42) / 2;
        for (int i = 0; i < 8; ++i)
        {
            const int column = i % 4, row = i / 4;
            // Both edges are rounded from the full width, so neighbouring dials meet without gaps
            // or overlap. For w = 322 the edges are 0, 75, 151, 226 and 302, and the widths
            // alternate between 75 and 76.
            const int left = (column * (w - 20)) / 4, right = ((column + 1) * (w - 20)) / 4;
            place (performanceDials[(size_t) i], x + 10 + left, y + 32 + row * rowH, right - left, rowH);
        }
        layoutModulationSourceList();
        place (fxViewButton, x + 14, y + 6, 44, 22);
        place (macrosViewButton, x + 64, y + 6, 72, 22);
    }

    {
        const auto r = layout.scenes;
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        place (matrixButton, x + w - 164, y + 6, 70, 22);
        place (openScenesButton, x + w - 88, y + 6, 74, 22);
        place (fixedVelocityControl, x + 155 + (sceneEditorVisible ? 0 : 62), y + 6, 178, 22);
        // The scene editor's buttons occupy the same corner as the MATRIX and open buttons placed
        // above, so the two sets must not be visible together.
        place (closeScenesButton, x + w - 100, y + 6, 86, 22);
        place (captureButton, x + w - 192, y + 6, 86, 22);
        place (starterBox, x + w - 502, y + 6, 154, 22);
        // OWN XY and GO TO share a row: below the name there is only room for the pad.
        place (ownXYButton, x + 18, y + 48, 70, 28);
        place (goToAButton, x + 92, y + 48, 70, 28);
        place (sceneNameLabel, x + 18, y + 78, 144, 20);
        place (sceneOptionsButton, x + 18, y + h - 80, 144, 21);
        place (resetPointsButton, x + 18, y + h - 54, 144, 21);
        const int m = (w - 196) / 4;
        for (int i = 0; i < 4; ++i)
        {
            place (cornerButtons[(size_t) i], x + 178 + i * m, y + 48, m - 8, 28);
            // The dial ends where its painted value line starts.
            const int dialH = getSceneColumnTextBounds (i, false).getY() - (y + 96);
            place (cornerDials[(size_t) i], x + 178 + i * (w - 196) / 4, y + 96, (w - 196) / 4 - 8, dialH);
        }
        // Lanes are numbered row by row, so lane 5 is the second column of the second row. With h
        // = 300 the rows are 88 apart; with h = 240 the formula gives 58 and the minimum of 70
        // applies.
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 4; ++i)
            {
                const auto lane = (size_t) (row * 4 + i);
                const int n = x + i * m;
                // A row's stack is 70 high: a shorter card would put a result over the next target.
                const int s = y + row * std::max ((h - 124) / 2, 70);
                place (laneTargetBoxes[lane], n + 183, s + 93, m - 18, 23);
                place (laneValueSliders[lane], n + 183, s + 117, m - 82, 18);
                place (laneCurveBoxes[lane], n + m + 106, s + 117, 59, 18);
                place (laneReadoutLabels[lane], n + 184, s + 136, m - 20, 13);
                place (laneResultLabels[lane], n + 184, s + 150, m - 20, 13);
            }
        // Below RESET POINTS and the second row of lanes.
        place (hintLabel, x + 20, y + h - 25, w - 40, 18);
        const int d = (w - 177) / 6;
        for (int j = 0; j < 6; ++j)
            place (envLfoDials[(size_t) j], x + 163 + j * d, y + h - 73, d, 66);
        layoutModulationControls();
    }

    {
        const auto r = layout.vectorCore;
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        place (motionButton, x + w - 104, y + 6, 90, 22);
        place (surfaceButton, x + w - 200, y + 6, 90, 22);
        place (zudovEredButton, x + w - 310, y + 6, 104, 22);
        // The size is clamped here because the rectangle goes to setBounds directly, not through
        // place. The live test and the game panel share this field.
        const juce::Rectangle<int> field (x + 24, y + 60, std::max (0, w - 48), std::max (0, h - 182));
        if (surfaceLiveTest != nullptr)
            surfaceLiveTest->setBounds (field);
        vectorBreakPanel.setBounds (field);
        place (sculptLabel, x + 18, y + h - 116, 45, 27);
        place (sculptModeBox, x + 65, y + h - 116, 114, 27);
        // Ends 8 pixels before the atmosphere buttons while the card is at least 478 wide; below
        // that the minimum width of 80 takes over.
        place (sculptAmountSlider, x + 186, y + h - 116, std::max (80, w - 398), 27);
        for (int j = 0; j < 3; ++j)
            place (atmosphereButtons[(size_t) j], x + w - 204 + 62 * j, y + h - 116, 59, 27);
        place (coordinatesLabel, x + 23, y + h - 80, w - 150, 16);
        place (weightsLabel, x + 23, y + h - 63, w - 150, 16);
        place (statusLabel, x + 220, y + 36, w - 244, 18);
        // The button pitch is capped at 74. For w = 600, u is 78 and the buttons are 72 wide at a
        // pitch of 74; for w = 500, u is 61 and they are 59 wide at a pitch of 61.
        const int u = (w - 130) / 6;
        for (int j = 0; j < 6; ++j)
            place (vectorViewButtons[(size_t) j], x + 18 + j * std::min (u, 74), y + h - 46, u < 74 ? u - 2 : 72, 27);
        place (vectorAmountDial, x + w - 104, y + h - 65, 86, 58);
        // This row lies over the same band as the coordinates and weights labels, so showing both
        // at once would draw one over the other.
        place (detailsButton, x + 18, y + h - 78, 90, 24);
        place (sceneBankBox, x + 114, y + h - 78, 120, 24);
        place (vectorPowerBox, x + 240, y + h - 78, 138, 24);
        place (vectorScenesButton, x + 384, y + h - 78, 72, 24);
        place (midiXYButton, x + 462, y + h - 78, 76, 24);
    }

    {
        const auto r = layout.fxRack;
        layoutFxRack();
        place (addEffectButton, r.getX() + 14, r.getY() + r.getHeight() - 31, r.getWidth() - 28, 23);
    }
}

void OrvelDashboard::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    // The window paints several repaint rectangles at once: test the region
    // itself, not its bounding box, or one small area repaints every section.
    const auto touches = [&g] (juce::Rectangle<int> area) { return g.clipRegionIntersects (area); };
    // Called before any section is painted, so that they all draw from the inputs of this one
    // frame. A repaint of either the vector core or the DNA section counts as needing them.
    updateSurfaceInputs (touches (layout.vectorCore) || touches (layout.soundDna), clip);
    g.fillAll (palette.getColourSlot (0));

    // Each section paints under the clip cut to its own rectangle (and the
    // card's shadow): every path fill then meets one or two clip rectangles
    // instead of every repaint rectangle of the page.
    const auto section = [&g, &touches] (juce::Rectangle<int> area, auto&& paintIt)
    {
        if (! touches (area))
            return;
        // Restores the full clip when the section is done; otherwise the next section would be cut
        // to this one's rectangle.
        juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (area.expanded (5)))
            paintIt();
    };
    for (int k = 0; k < 4; ++k)
        section (layout.oscillators[(size_t) k], [this, &g, k] { paintOscillatorStrips (g, k); });
    section (layout.vectorCore, [this, &g] { paintVectorCore (g); });
    for (int f = 0; f < 2; ++f)
        section (layout.filters[(size_t) f], [this, &g, f] { paintFilterSection (g, f); });
    section (layout.soundDna, [this, &g] { paintSoundDna (g); });
    section (layout.scenes, [this, &g]
    {
        paintSectionFrame (g, layout.scenes, sceneEditorVisible ? "SCENES" : "MODULATION", palette.getColourSlot (11),
                           true);
        if (sceneEditorVisible)
            paintSceneEditor (g);
        else
            paintModulationVisual (g);
    });
    section (layout.performance, [this, &g]
    {
        if (performanceShowsFx)
            paintFxRackHeader (g);
        else
            paintSectionFrame (g, layout.performance, {}, palette.getColourSlot (10), true);
    });
}


// The page header, then each section's set-up.
void OrvelDashboard::setup()
{
    pageBackground.setTitle ("HOME", "Oscillators, Dodeze Dazo, filters and performance controls.");
    pageBackground.setShowHeaderWave (false); // the strips below show the live waves
    pageBackground.repaint();
    pageBackground.setVisible (true);
    setupSidePanels();
    setupOscillatorStrips();
    setupFilterCards();
    setupMacroDials();
    setupModulationControls();
    setupVectorControls();
    setupFxRack();
    // Comes after setupModulationControls, so the first source is selected on controls that are
    // already configured.
    selectModulationSource (0);
    setupHomePerformance();
    refreshSceneDepthControl();
    watchCatalogueParameters();
}
//==============================================================================
// The dials that carry the editor's modulation target overlays.
juce::Slider* OrvelDashboard::getOscillatorDial (int oscillator, int dial)
{
    if (oscillator < 0 || oscillator > 3 || dial < 0 || dial > 5)
        return nullptr;
    // Six dials per oscillator lie in a row in one array: oscillator 2 with dial 3 is element 15.
    return &oscillatorDials[(size_t) (oscillator * 6 + dial)].getSlider();
}

juce::Slider* OrvelDashboard::getFilterDial (int filter, int dial)
{
    if (filter < 0 || filter > 1 || dial < 0 || dial > 5)
        return nullptr;
    // Spread and mix live in arrays of their own, so 4 and 5 must be handled before the shared
    // index. For filter 0 the formula below would turn dial 4 into element 4, which is the other
    // filter's first dial.
    if (dial == 4)
        return &filterSpreadDials[(size_t) filter].getSlider();
    if (dial == 5)
        return &filterMixDials[(size_t) filter].getSlider();
    return &filterDials[(size_t) (filter * 4 + dial)].getSlider();
}

juce::Slider* OrvelDashboard::getVectorMorphDial()
{
    return &vectorAmountDial.getSlider();
}

juce::Slider* OrvelDashboard::getSharedDetuneDial()
{
    return &sharedUnisonPanel.detuneDial.getSlider();
}

juce::Slider* OrvelDashboard::getGeneratorDial (int dial)
{
    if (dial < 0 || dial >= (int) envLfoDials.size())
        return nullptr;
    return &envLfoDials[(size_t) dial].getSlider();
}

void OrvelDashboard::paintCardFill (juce::Graphics& g, juce::Rectangle<float> card, juce::Colour accent, bool active,
                                    bool headerBand)
{
    // The fill reaches half a unit beyond the card and its shadow 3 below;
    // inside its corners it is opaque.
    orvel::ui::LayerKey key;
    // The key has to hold each palette colour and flag that the fill depends on. If
    // drawPanelCardFill starts to use another one, add it here, or a cached layer with the old
    // look will be reused.
    key.add (palette.shadowStrength).add (palette.shadow).add (palette.raised).add (palette.panel).add (palette.outline);
    key.add (accent).add (active).add (headerBand);
    // The layer must cover whatever the fill paints outside the card. A 100 by 50 card grows to
    // 102 by 52 around its centre, and the negative trim then adds 3 at the bottom, giving 102 by
    // 55.
    const auto extent = card.withSizeKeepingCentre (card.getWidth() + 2.0f, card.getHeight() + 2.0f).withTrimmedBottom (-3.0f);
    cardFillLayers.draw (g, extent, key,
                         [&] (juce::Graphics& target)
                         { orvel::ui::drawPanelCardFill (target, card, palette, accent, active, headerBand); },
                         card.reduced (8.0f));
    // The fill drawn in place leaves this as the current colour.
    g.setColour (headerBand ? palette.outline.withAlpha (0.42f) : accent.withAlpha (active ? 0.18f : 0.09f));
}
