/*
 * Runs a small brick-breaking game in a JUCE component, with lives, levels and a score. Positions
 * are fractions of the playing field, and painting and mouse input convert between those and
 * pixels. A 60 Hz timer drives the ticks, which read the clock, move the paddle from held arrow
 * keys and advance the ball in sub-steps. Two flags steer the flow: inPlay says a ball is in
 * flight, while paused says time stands still. After changing paused, updatePauseState has to run
 * so that the button text and the timer follow.
 */
#include "ui/home/HomePanels.h"

#include "ui/editor/EditorEnvironment.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
// These limits apply to the ball's centre, in fractions of the field, and not to its edge.
constexpr float wallLeft = 0.012f;
constexpr float wallRight = 0.988f;
constexpr float ceiling = 0.012f;
// Widened by the ball's radius, so a ball whose centre is just past the paddle's end still
// bounces.
constexpr float paddleReach = OrvelVectorBreakPanel::paddleHalfWidth + OrvelVectorBreakPanel::ballRadius;
constexpr float startVx = 0.24f;
constexpr float startVy = -0.55f;

double nowMs()
{
    return orvel::ui::editorEnvironment().nowMs();
}

bool showing (const juce::Component& c)
{
    return orvel::ui::editorEnvironment().isShowing (c);
}
} // namespace

OrvelVectorBreakPanel::OrvelVectorBreakPanel()
{
    bricks.fill (1);
    setComponentID ("home.vector.break");
    setWantsKeyboardFocus (true);

    closeButton.setComponentID ("home.vector.break.close");
    closeButton.setTooltip ("Return to Dodeze Dazo. Escape also closes the game.");
    // Neither button takes keyboard focus, so a click on one does not draw Space and the arrow
    // keys away from the panel or set off the pause in focusLost.
    closeButton.setWantsKeyboardFocus (false);
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    pauseButton.setComponentID ("home.vector.break.pause");
    pauseButton.setWantsKeyboardFocus (false);
    pauseButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (pauseButton);
}

OrvelVectorBreakPanel::~OrvelVectorBreakPanel()
{
    stopTimer();
}

// Counts cells equal to exactly 1, so the array must hold nothing but 0 and 1.
int OrvelVectorBreakPanel::bricksLeft() const noexcept
{
    return (int) std::count (bricks.begin(), bricks.end(), (uint8_t) 1);
}

// Sets the ball's state as given, without range checks, and leaves the pause state and timer
// alone.
void OrvelVectorBreakPanel::placeBall (float x, float y, float velocityX, float velocityY, bool ballInPlay)
{
    ballX = x;
    ballY = y;
    vx = velocityX;
    vy = velocityY;
    inPlay = ballInPlay;
}

// An index out of range is ignored. Clearing the last brick here does not advance the level,
// because stepBall tests for an empty wall only after a hit.
void OrvelVectorBreakPanel::setBrick (int index, bool present) noexcept
{
    if (index >= 0 && index < brickCount)
        bricks[(size_t) index] = present ? 1 : 0;
}

// After a game over this resets everything and then falls through to launch, so one call is enough
// to play again. With a ball already in flight it changes nothing. It does not touch paused, so
// callers clear that themselves.
void OrvelVectorBreakPanel::launchOrRestart()
{
    if (gameOver)
    {
        bricks.fill (1);
        ballX = 0.5f;
        ballY = restingY;
        vx = startVx;
        vy = startVy;
        paddleX = 0.5f;
        score = 0;
        lives = 3;
        level = 1;
        inPlay = false;
        gameOver = false;
    }
    if (inPlay)
        return;
    ballX = paddleX;
    ballY = restingY;
    inPlay = true;
    vx = 0.22f;
    // Upward speed grows with the level up to a cap: level 1 gives 0.55, level 5 gives 0.69, and
    // from level 13 on it stays at 0.95. Negative is up, since y grows downwards.
    vy = -std::min (0.55f + 0.035f * (float) (level - 1), 0.95f);
}

void OrvelVectorBreakPanel::togglePlay()
{
    if (inPlay)
        paused = ! paused;
    else
    {
        launchOrRestart();
        paused = false;
    }
    updatePauseState();
    repaint();
}

void OrvelVectorBreakPanel::resume()
{
    paused = false;
    updatePauseState();
}

void OrvelVectorBreakPanel::updatePauseState()
{
    // Made once: a state change while playing allocates nothing.
    static const juce::String playText ("PLAY"), pauseText ("PAUSE");
    pauseButton.setButtonText (paused ? playText : pauseText);
    static const juce::Identifier pausedProperty ("paused");
    getProperties().set (pausedProperty, paused);
    // Restarting the clock here keeps time spent paused or hidden out of the first tick after
    // resuming.
    lastTickMs = nowMs();
    if (paused || ! showing (*this))
        stopTimer();
    else if (! isTimerRunning())
        startTimerHz (60);
}

// Clamping the centre keeps the whole paddle inside the field. Before a launch the ball rides
// along on the paddle, but after a game over it stays where it fell.
void OrvelVectorBreakPanel::movePaddle (float x)
{
    paddleX = std::clamp (x, paddleHalfWidth, 1.0f - paddleHalfWidth);
    if (! inPlay && ! gameOver)
    {
        ballX = paddleX;
        ballY = restingY;
    }
}

void OrvelVectorBreakPanel::setPaddleFromMouse (float mouseX)
{
    // Inverse of the mapping in paint, which has a 12 pixel margin on both sides. In a panel 424
    // wide, mouse x 212 gives (212 - 12) / 400 = 0.5. The lower bound of 1 prevents division by
    // zero in a very narrow panel.
    movePaddle ((mouseX - 12.0f) / (float) std::max (getWidth() - 24, 1));
    repaint();
}

void OrvelVectorBreakPanel::close()
{
    stopTimer();
    paused = true;
    setVisible (false);
    // The callback comes last, after the panel is paused and hidden, so nothing here uses the
    // panel once it returns.
    if (onClose)
        onClose();
}

void OrvelVectorBreakPanel::timerCallback()
{
    tick();
}

void OrvelVectorBreakPanel::tick()
{
    if (! showing (*this))
    {
        // Stops the timer but leaves paused as it was; updatePauseState starts it again when the
        // panel is showing and not paused.
        stopTimer();
        return;
    }
    const double now = nowMs();
    const double elapsed = now - lastTickMs;
    lastTickMs = now;
    if (paused)
        return;
    const float dt = (float) std::min (elapsed * 0.001, 0.05);

    if (hasKeyboardFocus (true))
    {
        // Held keys are polled rather than taken from key events, so movement is smooth and scales
        // with elapsed time: 0.9 field widths per second. Both arrows together cancel out.
        const int direction = (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey) ? 1 : 0)
                              - (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey) ? 1 : 0);
        if (direction != 0)
            movePaddle (paddleX + (float) direction * dt * 0.9f);
    }

    if (inPlay)
    {
        // Sub-steps keep the ball from passing through a brick or the paddle
        // in one long step; a stalled tick counts as at most 50 ms.
        const float d = std::clamp (dt, 0.0f, 0.05f);
        // Each sub-step lasts at most about 1/240 s. For example, 10 ms gives ceil(2.4) = 3 steps.
        // The loop also ends early once the ball is lost or the wall is cleared.
        const int n = std::max (1, (int) std::ceil (240.0f * d));
        for (int i = 0; i < n && inPlay; ++i)
            stepBall (d / (float) n);
    }
    // A lost ball or a cleared level ends in the paused state, which stops the timer until the
    // player launches again.
    if (! inPlay)
    {
        paused = true;
        updatePauseState();
    }
    repaint();
}

// Advances the ball by h seconds, handling walls first, then paddle or loss, then bricks. The
// previous position is kept because it tells which side the ball came from.
void OrvelVectorBreakPanel::stepBall (float h)
{
    const float x0 = ballX, y0 = ballY;
    ballX += vx * h;
    ballY += vy * h;

    if (ballX < wallLeft)
    {
        ballX = wallLeft;
        // Setting the sign, rather than flipping it, means the ball always heads back into the
        // field even if it touches the wall on consecutive steps.
        vx = std::abs (vx);
    }
    else if (ballX > wallRight)
    {
        ballX = wallRight;
        vx = -std::abs (vx);
    }
    if (ballY < ceiling)
    {
        ballY = ceiling;
        vy = std::abs (vy);
    }

    // Counts as a hit only if the ball's lower edge crossed the paddle line during this step while
    // falling, so a ball already below the line cannot be caught.
    if (vy > 0.0f && y0 + ballRadius <= paddleLine && ballY + ballRadius >= paddleLine
        && std::abs (ballX - paddleX) < paddleReach)
    {
        const float k = std::clamp ((ballX - paddleX) / paddleHalfWidth, -1.0f, 1.0f);
        const float s = std::sqrt (vx * vx + vy * vy);
        // The hit position sets the angle and the total speed is kept. With speed 0.6 and a hit
        // halfway to the right end, vx is 0.24 and vy about -0.55. The 0.08 floor keeps vy at 0.28
        // or more, so the ball never leaves almost flat.
        vx = 0.8f * s * k;
        vy = -std::sqrt (std::max (s * s - vx * vx, 0.08f));
        ballY = paddleLine - ballRadius;
    }
    else if (ballY > lostY)
    {
        --lives;
        inPlay = false;
        if (lives <= 0)
            gameOver = true;
        else
        {
            ballX = paddleX;
            ballY = restingY;
        }
        return;
    }

    for (int i = 0; i < brickCount; ++i)
    {
        if (bricks[(size_t) i] == 0)
            continue;
        const int row = i / brickColumns;
        const float left = brickLeft (i % brickColumns);
        const float top = brickTop (row);
        if (! (left <= ballX + ballRadius && ballX - ballRadius <= left + brickWidth && top <= ballY + ballRadius
               && ballY - ballRadius <= top + brickHeight))
            continue;

        bricks[(size_t) i] = 0;
        score += brickPoints (row);
        // The previous position picks the face that was hit: fully above bounces up, fully below
        // bounces down, anything else is a side hit. The ball is then moved flush with that face,
        // out of the brick.
        if (y0 + ballRadius <= top)
        {
            vy = -std::abs (vy);
            ballY = top - ballRadius;
        }
        else if (y0 - ballRadius >= top + brickHeight)
        {
            vy = std::abs (vy);
            ballY = top + brickHeight + ballRadius;
        }
        else if (left <= x0)
        {
            ballX = left + brickWidth + ballRadius;
            vx = std::abs (vx);
        }
        else
        {
            ballX = left - ballRadius;
            vx = -std::abs (vx);
        }

        // Clearing the wall refills it and returns the ball to the paddle; score and lives carry
        // over, and the next launch uses the new level's speed.
        if (bricksLeft() == 0)
        {
            ++level;
            bricks.fill (1);
            ballX = paddleX;
            ballY = restingY;
            inPlay = false;
        }
        // One brick at most is removed per sub-step, so a ball touching two neighbours bounces
        // once.
        break;
    }
}

bool OrvelVectorBreakPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key == juce::KeyPress::spaceKey)
    {
        if (inPlay)
            togglePlay();
        else
        {
            launchOrRestart();
            resume();
            repaint();
        }
        return true;
    }
    // Arrow keys are claimed here so that they go no further; the movement itself happens in tick.
    return key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey;
}

bool OrvelVectorBreakPanel::keyStateChanged (bool)
{
    return hasKeyboardFocus (true)
           && (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey)
               || juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey));
}

void OrvelVectorBreakPanel::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    // The paddle moves first, so a launch starts from the point that was clicked.
    setPaddleFromMouse (event.position.x);
    if (! inPlay)
    {
        launchOrRestart();
        resume();
    }
    else if (paused)
        resume();
    repaint();
}

void OrvelVectorBreakPanel::mouseMove (const juce::MouseEvent& event)
{
    setPaddleFromMouse (event.position.x);
}

void OrvelVectorBreakPanel::mouseDrag (const juce::MouseEvent& event)
{
    setPaddleFromMouse (event.position.x);
}

void OrvelVectorBreakPanel::focusLost (FocusChangeType)
{
    paused = true;
    updatePauseState();
    repaint();
}

void OrvelVectorBreakPanel::visibilityChanged()
{
    // Hiding the panel pauses the game, while showing it again does not resume it by itself.
    if (! showing (*this))
        paused = true;
    updatePauseState();
}

void OrvelVectorBreakPanel::resized()
{
    const int w = getWidth();
    closeButton.setBounds (w - 36, 9, 26, 22);
    pauseButton.setBounds (w - 117, 9, 74, 22);
}

void OrvelVectorBreakPanel::paint (juce::Graphics& g)
{
    auto* orvelLook = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvelLook == nullptr)
        return;
    const auto& palette = orvelLook->getPalette();
    const auto colour = [&palette] (int slot) { return palette.getColourSlot (slot); };

    const int w = getWidth(), h = getHeight();
    const float pw = (float) std::max (w - 24, 1);
    // The field starts 58 pixels down, below the title and status, and leaves 30 pixels at the
    // bottom for the help line.
    const float ph = (float) std::max (h - 88, 1);
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill (juce::ColourGradient (colour (2), 0.0f, 0.0f, colour (4), 0.0f, (float) h, false));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (colour (5));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    g.setColour (colour (10));
    g.setFont (orvel::ui::makeFont (14.0f, juce::Font::bold));
    orvel::ui::drawLocalisedText (g, "ZOZUVU ZIVAV", { 14, 10, 180, 20 }, juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (colour (8));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    const auto status = orvel::ui::translate ("SCORE") + " " + juce::String (score) + "   "
                        + orvel::ui::translate ("LIVES") + " " + juce::String (lives) + "   "
                        + orvel::ui::translate ("LEVEL") + " " + juce::String (level);
    orvel::ui::drawTranslatedText (g, status, { 14, 36, std::max (0, w - 28), 16 }, juce::Justification::centredLeft,
                                   1, 0.72f);

    g.setColour (colour (19).withAlpha (0.35f));
    for (int i = 1; i <= 9; ++i)
    {
        const float x = 12.0f + (float) i * pw / 10.0f;
        g.drawLine (x, 58.0f, x, 58.0f + ph);
    }
    for (int j = 1; j <= 11; ++j)
    {
        const float y = 58.0f + (float) j * ph / 12.0f;
        g.drawLine (12.0f, y, 12.0f + pw, y);
    }

    // One palette slot per brick row; a new row needs its own entry, or it falls back to slot 0.
    static constexpr int rowColours[brickRows] = { 10, 11, 12, 13, 10 };
    for (int i = 0; i < brickCount; ++i)
    {
        if (bricks[(size_t) i] == 0)
            continue;
        const int row = i / brickColumns;
        const juce::Rectangle<float> brick (12.0f + brickLeft (i % brickColumns) * pw, 58.0f + brickTop (row) * ph,
                                            brickWidth * pw, brickHeight * ph);
        const auto c = colour (rowColours[row]);
        g.setColour (c.withAlpha (0.1f));
        g.fillRoundedRectangle (brick.expanded (2.0f), 2.0f);
        g.setColour (c.withAlpha (0.58f));
        g.fillRoundedRectangle (brick, 2.0f);
        g.setColour (c);
        g.drawRoundedRectangle (brick, 2.0f, 0.8f);
    }

    const float paddleLeft = 12.0f + pw * (paddleX - paddleHalfWidth);
    const float paddleTop = 58.0f + paddleLine * ph;
    g.setColour (colour (10).withAlpha (0.16f));
    // The drawn width is a literal 0.2 of the field while the left edge comes from
    // paddleHalfWidth, so the two must be changed together.
    g.fillRoundedRectangle (paddleLeft - 3.0f, paddleTop - 3.0f, 0.2f * pw + 6.0f, 10.0f, 4.0f);
    g.setColour (colour (10));
    g.fillRoundedRectangle (paddleLeft, paddleTop, 0.2f * pw, 5.0f, 2.0f);

    // Using the smaller field dimension keeps the ball round in a stretched panel, and it is never
    // drawn with a radius below 3 pixels.
    const float r = std::max (ballRadius * std::min (pw, ph), 3.0f);
    const juce::Point<float> centre (12.0f + ballX * pw, 58.0f + ballY * ph);
    g.setColour (colour (11).withAlpha (0.15f));
    g.fillEllipse (juce::Rectangle<float> (2.0f * r + 6.0f, 2.0f * r + 6.0f).withCentre (centre));
    g.setColour (colour (7));
    g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));

    if (paused || ! inPlay)
    {
        const int boxTop = 58 + (int) (ph / 2.0f) - 36;
        const int boxW = (int) pw;
        g.setColour (colour (4).withAlpha (0.92f));
        g.fillRoundedRectangle (12.0f, (float) boxTop, pw, 72.0f, 5.0f);
        g.setColour (colour (7));
        g.setFont (orvel::ui::makeFont (20.0f, juce::Font::bold));
        // gameOver is tested first because inPlay is false both then and before a launch.
        orvel::ui::drawLocalisedText (g, gameOver ? "GAME OVER" : (inPlay ? "PAUSED" : "READY?"), { 12, boxTop, boxW, 37 },
                                      juce::Justification::centred, 1, 0.72f);
        g.setColour (colour (8));
        g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, inPlay ? "Space / click to resume" : "Space / click to launch",
                                      { 12, boxTop + 42, boxW, 30 }, juce::Justification::centred, 1, 0.72f);
    }

    g.setColour (colour (9));
    g.setFont (orvel::ui::makeFont (11.0f, juce::Font::plain));
    orvel::ui::drawLocalisedText (g, "Mouse or arrows  /  Space: play-pause  /  Esc: return",
                                  { 12, h - 24, std::max (0, w - 24), 18 }, juce::Justification::centred, 1, 0.72f);
}
