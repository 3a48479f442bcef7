#pragma once

#include "ui/foundation/OrvelPalette.h"
#include "ui/home/FilterResponse.h"
#include "ui/home/LineCoverage.h"
#include "ui/widgets/OrvelDial.h"
#include "ui/widgets/OrvelNoiseSelector.h"
#include "ui/widgets/TimerWhileShowing.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <vector>

class OrvelAudioProcessor;

namespace orvel::ui
{
// The HOME page's sections, in canvas units. Sizes are never negative: on a
// page too small for a section it is empty and its painter skips it.
struct HomeLayout
{
    std::array<juce::Rectangle<int>, 4> oscillators;
    juce::Rectangle<int> vectorCore;
    std::array<juce::Rectangle<int>, 2> filters;
    juce::Rectangle<int> soundDna;
    juce::Rectangle<int> scenes;
    juce::Rectangle<int> performance;
    juce::Rectangle<int> fxRack;
};

// Integer arithmetic only, so a given size always gives the same pixels.
HomeLayout computeHomeLayout (int width, int height);

// Integer division rounding half away from zero (den > 0).
int roundDivide (long long numerator, long long denominator) noexcept;

// A target row's value as a proportion 0..1 of its range (log rows in octaves).
float normaliseSceneTargetValue (int row, float value);

// The sculpt waveshaper every view drawing a sculpted oscillator shape applies:
// weights of Sharpen, Round, Flatten and Invert (not normalised) and an amount.
float applyVectorSculpt (float sample, const std::array<float, 4>& weights, float amount) noexcept;

// Four strokes: three soft halos and the line itself.
void strokeWideGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width);
void drawGridLines (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int columns, int rows);

// SceneMetadata: corner names and colours per bank, and the last starting point.
inline constexpr int sceneNameMaxLength = 18;
juce::Identifier sceneMetadataType();
juce::String sceneNameKey (int bank, int corner);
juce::String sceneColourKey (int bank, int corner);
// The first SceneMetadata child of the state tree, or an invalid tree.
juce::ValueTree findSceneMetadata (const juce::ValueTree& state);
// A whole-number property (colour, starting point), written as a number and
// read back from a restored host state or preset file as its text: either
// gives the number. Missing, other text and fractions give fallback.
int readSceneMetadataInteger (const juce::ValueTree& metadata, const juce::String& key, int fallback);
// Writes one property, creating the child on first use; both through undo.
void writeSceneMetadata (juce::ValueTree state, const juce::String& key, const juce::var& value,
                         juce::UndoManager* undo);

// One named undo step: earlier changes are flushed out of it, every write is a
// whole change gesture, and the writes end up inside it. Writes skip values
// whose normalised form differs from the current one by no more than `epsilon`.
class NamedUndoStep
{
public:
    // An empty name makes an unnamed step (a single control's write).
    NamedUndoStep (juce::AudioProcessorValueTreeState& state, const juce::String& name);
    ~NamedUndoStep();

    // Plain value; false when the parameter does not exist or nothing changed.
    bool write (const juce::String& parameterId, float plainValue, float epsilon = 0.0f);

private:
    juce::AudioProcessorValueTreeState& state;
    juce::Array<juce::RangedAudioParameter*> open;

    JUCE_DECLARE_NON_COPYABLE (NamedUndoStep)
};
} // namespace orvel::ui

// Shared unison and detune of oscillators A-D in the HOME header.
class OrvelSharedUnisonPanel : public juce::Component
{
public:
    OrvelSharedUnisonPanel();
    void bindControls (juce::AudioProcessorValueTreeState& state);
    void paint (juce::Graphics& g) override;
    void resized() override;

    OrvelDial unisonDial;
    OrvelDial detuneDial;
};

// The overlay on a filter card's curve: drag, arrows and keys edit cutoff and
// resonance, each gesture one undo step "Edit filter response". Its onClick
// (set by the page) pauses or resumes the card's display.
class OrvelFilterGraph : public juce::Button
{
public:
    OrvelFilterGraph();
    ~OrvelFilterGraph() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Point<float> getHandlePosition() const;
    // which: 0 cutoff (Hz), 1 resonance (percent).
    void setEditedParameter (int which, float value);
    void endEdit();

    std::function<orvel::ui::FilterResponseSettings()> getResponseInputs;
    std::function<bool()> canEditCutoff;
    std::function<float()> getDisplayCutoff;
    std::function<void()> onEditStarted;
    std::function<void()> onExactCutoff;

    juce::AudioProcessorValueTreeState* parameterState = nullptr;
    juce::RangedAudioParameter* cutoffParameter = nullptr;
    juce::RangedAudioParameter* resonanceParameter = nullptr;

    bool isDragging() const noexcept { return dragging; }
    juce::TextButton& getPauseButton() noexcept { return pauseButton; }

private:
    float currentCutoff() const;
    float currentResonance() const;
    bool cutoffEditable() const { return ! canEditCutoff || canEditCutoff(); }
    void pauseOrResume();

    float dragStartCutoff = 18000.0f;
    float dragStartResonance = 0.0f;
    bool cutoffGestureOpen = false;
    bool resonanceGestureOpen = false;
    juce::Point<float> lastMouse;
    bool dragging = false;
    bool transactionOpen = false;
    juce::TextButton pauseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFilterGraph)
};

// An oscillator strip's on/off switch.
class OrvelOscillatorPowerButton : public juce::TextButton
{
public:
    OrvelOscillatorPowerButton();
    ~OrvelOscillatorPowerButton() override = default;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    int oscillatorIndex = 0; // picks the accent: A and B, C, D
};

// The sub oscillator and the noise source over the DODUV ERE card. Members
// are declared so that every attachment goes before the control it binds and
// the callbacks go last.
class OrvelSubNoisePanel : public juce::Component
{
public:
    explicit OrvelSubNoisePanel (juce::AudioProcessorValueTreeState& state);
    ~OrvelSubNoisePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Escape closes the panel when the page listens; other keys pass on.
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    std::function<void()> onOpenNebula;

    OrvelDial subLevelDial;
    OrvelDial noiseLevelDial;
    juce::TextButton subEnabledButton { "SUB" };
    juce::TextButton noiseEnabledButton { "NOISE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> subEnabledAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noiseEnabledAttachment;
    juce::TextButton closeButton { "DNA" };
    juce::TextButton nebulaButton { "NEBULA" };
    juce::ComboBox subWaveformBox;
    juce::ComboBox subOctaveBox;
    juce::Label subWaveformLabel;
    juce::Label subOctaveLabel;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subWaveformAttachment;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subOctaveAttachment;
    juce::ComboBox subRouteBox;
    juce::ComboBox noiseRouteBox;
    juce::Label subRouteLabel;
    juce::Label noiseRouteLabel;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> subRouteAttachment;
    std::unique_ptr<orvel::ui::ParameterComboBoxAttachment> noiseRouteAttachment;
    OrvelNoiseSelector noiseSelector;
    juce::Label noiseLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelSubNoisePanel)
};

// The granular cloud layer over the DODUV ERE card.
class OrvelNebulaPanel : public juce::Component
{
public:
    explicit OrvelNebulaPanel (juce::AudioProcessorValueTreeState& state);
    ~OrvelNebulaPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onClose;
    std::function<void()> onOpenSubNoise;

    std::array<OrvelDial, 4> dials;
    juce::TextButton closeButton { "DNA" };
    juce::TextButton subNoiseButton { "SUB / NOISE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelNebulaPanel)
};

namespace orvel
{
class WavetableBank;
struct EngineTelemetry;
} // namespace orvel

namespace orvel::ui
{
// The live counterpart of the surface view: waterfalls of 24 lines of 128
// points, LIVE SOURCE (the four oscillators blended at their live positions
// and phases) and LIVE OUTPUT (the latest scope traces, newest in front).
// Polls on its own timer and repaints only when something changed.
class SurfaceLiveTest : public juce::Component,
                        private juce::Timer
{
public:
    static constexpr int historyLines = 24;
    static constexpr int historyPoints = 128;
    using History = std::array<std::array<float, historyPoints>, historyLines>;

    explicit SurfaceLiveTest (OrvelAudioProcessor& processor);
    ~SurfaceLiveTest() override;

    void paint (juce::Graphics& g) override;

    // 0 LIVE SOURCE only, 1 LIVE OUTPUT only, 2 heading and both panels.
    // A new mode re-renders the source image and repaints.
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }
    void markSourceDirty() noexcept { sourceDirty = true; }

    // One poll: what the timer does while the lab is on screen.
    void poll();

    // The panels of the current mode in local coordinates (empty when absent).
    juce::Rectangle<int> getSourcePanelBounds() const;
    juce::Rectangle<int> getOutputPanelBounds() const;

    // Auto-scale of the output waterfall for a history: min(0.9 / m, 8), m its
    // largest magnitude (at least 0.01).
    static float outputScale (const History& history) noexcept;

    const History& getHistory() const noexcept { return history; }
    float getPeak() const noexcept { return peak; }
    bool isLive() const noexcept { return live; }
    bool isSourceDirty() const noexcept { return sourceDirty; }
    int getSourceRenderCount() const noexcept { return sourceRenderCount; }
    int getOutputRenderCount() const noexcept { return outputRenderCount; }
    int getPollInterval() const noexcept { return getTimerInterval(); }

    // Tests replace the engine's telemetry; unset reads the processor's engine.
    std::function<void (orvel::EngineTelemetry&)> telemetrySource;

private:
    void timerCallback() override;
    void layoutPanels (juce::Rectangle<int>& source, juce::Rectangle<int>& output, juce::Rectangle<int>& heading,
                       juce::Rectangle<int>& caption) const;
    // panelImage: the image g draws into at scale 1 with the panel in place, if any.
    void paintPanel (juce::Graphics& g, juce::Rectangle<int> panel, bool sourcePanel, juce::Image* panelImage = nullptr);
    // plotPixels: an image of the plot's size that holds exactly the plot's
    // pixels; the traces are then written into it directly and g is not used,
    // and the area of it they may touch is returned: within it every pixel is
    // written (transparent where nothing is drawn), outside it none is.
    // Without it they are drawn through g.
    juce::Rectangle<int> paintTraces (juce::Graphics& g, juce::Rectangle<int> plot, bool sourcePanel,
                                      const OrvelPalette& palette, bool mist, juce::Image* plotPixels = nullptr);
    // Each line's colours per pixel column, as gradientColumns gives them:
    // they change only with the palette and the plot's width.
    void updateLineColours (const OrvelPalette& palette, int plotWidth, bool halos, bool strokes);
    float parameter (const char* id) const;

    OrvelAudioProcessor& processor;
    int mode = 2;
    History history {};
    uint32_t lastCounter = 0;
    float peak = 0.0f;
    double lastUpdateMs = 0.0;
    int qualityIndex = -1;
    bool cleared = true;
    bool sourceDirty = true;
    juce::Image sourceImage;
    std::array<float, 4> positions {};
    std::array<float, 4> phaseOffsets {};
    std::array<std::shared_ptr<const orvel::WavetableBank>, 4> banks;
    bool live = false;
    std::array<float, 4> sculptWeights {};
    std::array<float, 4> cornerWeights {};
    int atmosphereBits = -1;
    int sourceRenderCount = 0;
    std::array<std::array<juce::Point<float>, historyPoints>, historyLines> linePoints;
    std::array<juce::Path, historyLines> linePaths; // reused: their storage stays
    orvel::ui::LineCoverage lineCoverage;
    struct LineColours
    {
        std::vector<juce::PixelARGB> outer, inner, both; // halos, at half resolution
        std::vector<juce::PixelARGB> stroke;
    };
    std::array<LineColours, historyLines> lineColours;
    std::array<std::uint32_t, 5> lineColoursKey {}; // the palette's four line colours and the plot's width
    bool haloColoursKept = false, strokeColoursKept = false;
    juce::Image glowLayer; // the halos at half resolution
    std::vector<std::uint32_t> glowColumns; // the same, drawn a column at a time
    // The output panel's traces at scale 1, redrawn when their key changes:
    // the history's version, the colours, the mist and the plot's size.
    juce::Image outputLayer;
    juce::Rectangle<int> outputLayerArea; // the part of it the traces touch
    std::vector<std::uint16_t> glowRowSums;
    std::vector<std::uint8_t> glowHalves;
    std::array<std::uint32_t, 4> sourceColours {};
    std::array<std::uint32_t, 9> outputLayerKey {};
    std::uint32_t outputVersion = 0;
    int outputRenderCount = 0;

    // Last: the timer stops while this is not on screen.
    orvel::ui::TimerWhileShowing timerWhileShowing { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SurfaceLiveTest)
};
} // namespace orvel::ui

// A small brick game over the field. The field is 0..1 both ways, mapped to
// pixels only when painting; the ball steps on a 60 Hz timer only while it is
// in play and the game is not paused. Fixed-size state: nothing is allocated
// while playing.
class OrvelVectorBreakPanel : public juce::Component,
                              private juce::Timer
{
public:
    static constexpr int brickColumns = 9;
    static constexpr int brickRows = 5;
    static constexpr int brickCount = brickColumns * brickRows;
    static constexpr float ballRadius = 0.012f;
    static constexpr float paddleLine = 0.94f;
    static constexpr float paddleHalfWidth = 0.1f;
    static constexpr float restingY = 0.9f;
    static constexpr float lostY = 1.04f;
    static constexpr float brickWidth = 0.098f;
    static constexpr float brickHeight = 0.036f;
    static float brickLeft (int column) noexcept { return 0.025f + 0.106f * (float) column; }
    static float brickTop (int row) noexcept { return 0.09f + 0.052f * (float) row; }
    static int brickPoints (int row) noexcept { return 50 - 10 * row; }

    OrvelVectorBreakPanel();
    ~OrvelVectorBreakPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;
    void visibilityChanged() override;

    void launchOrRestart();
    void togglePlay();
    void updatePauseState();
    // One physics sub-step of h seconds.
    void stepBall (float h);
    void movePaddle (float x);
    void setPaddleFromMouse (float mouseX);
    // One timer tick (also what tests call to advance the game).
    void tick();

    void setPaused (bool shouldPause) { paused = shouldPause; }
    bool isPaused() const noexcept { return paused; }
    bool isInPlay() const noexcept { return inPlay; }
    bool isGameOver() const noexcept { return gameOver; }
    bool isTicking() const noexcept { return isTimerRunning(); }
    int getScore() const noexcept { return score; }
    int getLives() const noexcept { return lives; }
    int getLevel() const noexcept { return level; }
    float getPaddleX() const noexcept { return paddleX; }
    juce::Point<float> getBall() const noexcept { return { ballX, ballY }; }
    juce::Point<float> getVelocity() const noexcept { return { vx, vy }; }
    bool hasBrick (int index) const noexcept { return index >= 0 && index < brickCount && bricks[(size_t) index] != 0; }
    int bricksLeft() const noexcept;

    // Test set-up: place the ball and its velocity, and the bricks present.
    void placeBall (float x, float y, float velocityX, float velocityY, bool ballInPlay = true);
    void setBrick (int index, bool present) noexcept;

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getPauseButton() noexcept { return pauseButton; }

    std::function<void()> onClose;

private:
    void timerCallback() override;
    void close();
    void resume();

    std::array<uint8_t, brickCount> bricks {};
    float ballX = 0.5f, ballY = restingY;
    float vx = 0.24f, vy = -0.55f;
    float paddleX = 0.5f;
    int score = 0;
    int lives = 3;
    int level = 1;
    bool inPlay = false;
    bool gameOver = false;
    juce::TextButton closeButton { "X" };
    juce::TextButton pauseButton { "PAUSE" };
    bool paused = true;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelVectorBreakPanel)
};
