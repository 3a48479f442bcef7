/*
 * Builds the page that edits the FINISH parameters and shows the metered output. The constructor
 * binds dials and buttons to the processor's parameter state, and followVisibility switches
 * metering on or off as the page is shown or taken away. While it shows, updateTelemetry advances
 * the peak ballistics, copies fresh meter blocks into the snapshot and repaints when
 * livePictureKey yields a new digest. paint then copies a cached image of the fixed artwork and
 * draws the live values over it. Mono listening is a flag on the processor rather than a
 * parameter, so it is cleared by hand whenever the page goes away.
 */
#include "ui/widgets/OrvelOutputFinishPanel.h"

#include "engine/EngineTelemetry.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/home/PictureKey.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/BoundControlRegistry.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>
#include <complex>

namespace
{
// Settings for one dial. The row's position in dialRows is also the dial's index in the panel.
struct DialRow
{
    const char* parameterId;
    const char* label;
    const char* unit;
    int accentRole;
    const char* help;
};

// Order matters: drawTonalShape and livePictureKey read indices 0 and 1 as body and air, and the
// constructor gives index 4 its "Off" text. The constructor loops over dials.size(), so there must
// be a row for each of the eight dials.
constexpr DialRow dialRows[] {
    { "finishBody", "BODY", "dB", 0, "Broad low shelf around 180 Hz. Double-click restores 0 dB." },
    { "finishAir", "AIR", "dB", 0, "Gentle upper shelf around 6 kHz. Double-click restores 0 dB." },
    { "finishDensity", "DENSITY", "%", 2,
      "Parallel ADAA soft saturation. Adds harmonics and softens peaks; this is not a brickwall limiter." },
    { "finishWidth", "WIDTH", "%", 2, "Mid/side width. 100% preserves stereo; 0% is mono; 200% doubles side level." },
    { "finishMonoBass", "MONO BASS", "Hz", 0,
      "Reduce low-frequency side information. 0 Hz = Off. The centre signal is preserved." },
    { "finishMix", "MIX", "%", 0, "Blend the original rack output with FINISH, including its trim and gain compensation." },
    { "finishTrim", "TRIM", "dB", 0, "Output trim after Gain Match, before the dry/wet blend and Master." },
    { "masterGain", "MASTER", "dB", 0, "Final instrument gain after FINISH. Shared with the Master control above." },
};

// Marks under the schematic, in Hz. The outer two match the ends of the curve, which spans three
// decades from 20 Hz to 20 kHz.
constexpr double tonalFrequencies[] { 20.0, 180.0, 6000.0, 20000.0 };

void drawText (juce::Graphics& g, const juce::String& text, float height, int style, juce::Colour colour,
               juce::Rectangle<int> area, juce::Justification justification)
{
    g.setFont (orvel::ui::makeDefaultSansFont (height, style));
    g.setColour (colour);
    // A caption starts its line in every language; its value holds the line's other end.
    if (justification == juce::Justification::centredLeft)
        orvel::ui::drawLeadingText (g, text, area);
    else
        orvel::ui::drawLocalisedText (g, text, area, justification, 1, 0.72f);
}

// A parameter ID that is not found reads as off. Switches are held as floats, hence the comparison
// with the midpoint 0.5.
bool isOn (juce::AudioProcessorValueTreeState& state, const char* id)
{
    const auto* value = state.getRawParameterValue (id);
    return value != nullptr && value->load() >= 0.5f;
}
} // namespace

// The processor is kept by reference and is written to again in the destructor, so it must outlive
// the panel.
OrvelOutputFinishPanel::OrvelOutputFinishPanel (OrvelAudioProcessor& owner)
    : processor (owner), signalFlow (owner, 2, 0)
{
    setComponentID ("output.page");
    signalFlow.setComponentID ("output.signalFlow");

    for (size_t i = 0; i < dials.size(); ++i)
    {
        auto& dial = dials[i];
        const auto& row = dialRows[i];
        dial.bind (processor.parameterState, row.parameterId, row.label, row.unit, row.accentRole);
        dial.maximumDiameter = 82;
        // Setting a plain field lays nothing out, so resized is called by hand after each of the
        // two layout settings.
        dial.resized();
        dial.valueBoxStyle = true;
        dial.resized();
        dial.repaint();
        if (dial.helpText != row.help)
        {
            dial.helpText = row.help;
            dial.updateTooltip();
        }
        // Gives IDs such as "output.finishBody", built from the parameter ID rather than from the
        // caption.
        dial.getSlider().setComponentID (juce::String ("output.") + row.parameterId);
    }
    // Index 4 is MONO BASS, where 0 Hz means that the side signal is left alone.
    dials[4].zeroText = "Off";
    dials[4].repaint();

    const auto setUp = [] (juce::TextButton& button, const char* id, const char* text, const char* tooltip, bool toggles)
    {
        button.setComponentID (id);
        button.setButtonText (text);
        button.setTooltip (tooltip);
        button.setClickingTogglesState (toggles);
    };
    setUp (finishButton, "output.enabled", "FINISH", "Enable final shaping. Off preserves the original signal.", true);
    setUp (gainMatchButton, "output.gainMatch", "GAIN MATCH",
           "Slow stereo-linked RMS compensation, limited to +/-12 dB. Allow a few seconds to settle. Trim remains manual.", true);
    setUp (monoButton, "output.mono", "MONO MONITOR",
           "Live listening tool after Master. Clears when leaving OUTPUT or closing the editor. Never saved; ignored in offline renders.",
           true);
    setUp (clearButton, "output.clear", "CLEAR PEAKS", "Clear held output peaks and overload indicators.", false);

    // An attachment sets its button from the parameter at once and then keeps the two in step. It
    // refers to the button, so it has to be destroyed first; declaring the attachments after the
    // buttons in the class ensures that.
    finishAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameterState,
                                                                                                "finishEnabled", finishButton);
    gainMatchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameterState, "finishGainMatch", gainMatchButton);

    // There is no attachment here, as mono listening is not a parameter. The button has already
    // toggled when onClick runs, so its state is the new one. The repaint updates the status line
    // without waiting for the next tick.
    monoButton.onClick = [this]
    {
        processor.monoListening = monoButton.getToggleState();
        repaint();
    };
    // Resets only the held peaks and overload marks. The RMS, correlation and fold-down values in
    // the snapshot stay as they are.
    clearButton.onClick = [this]
    {
        ballistics.clearOverloads();
        ballistics.peakDb = { orvel::ui::MeterBallistics::floorDb, orvel::ui::MeterBallistics::floorDb };
        repaint();
    };
    // The page repaints the FINISH state it shows.
    finishButton.onStateChange = [this] { repaint(); };

    for (auto& dial : dials)
        addAndMakeVisible (dial);
    for (auto* button : { &finishButton, &gainMatchButton, &monoButton, &clearButton })
        addAndMakeVisible (*button);
    addAndMakeVisible (signalFlow);
}

// Closing the editor while the page is showing need not pass through followVisibility with a
// hidden state, so metering and mono listening are switched off here as well.
OrvelOutputFinishPanel::~OrvelOutputFinishPanel()
{
    processor.outputMeter.meteringEnabled = false;
    processor.monoListening = false;
    monoButton.setToggleState (false, juce::dontSendNotification);
}

// Looks no further than the direct parent: a page inside a hidden ancestor still counts as
// showing.
bool OrvelOutputFinishPanel::isPageShowing() const
{
    // A tab component shows a page by making it its child, so both count.
    return isVisible() && getParentComponent() != nullptr;
}

void OrvelOutputFinishPanel::visibilityChanged()
{
    followVisibility();
}

void OrvelOutputFinishPanel::parentHierarchyChanged()
{
    followVisibility();
}

// Reached from both visibility and parent changes, and may run several times for one page switch,
// so it sets states outright instead of toggling them. The snapshot is dropped on every call,
// lastSequence included, so the next tick accepts whatever nonzero block it reads.
void OrvelOutputFinishPanel::followVisibility()
{
    const bool shown = isPageShowing();
    processor.outputMeter.meteringEnabled = shown;
    if (! shown)
    {
        processor.monoListening = false;
        // Without a notification the click handler does not run; the processor's flag has already
        // been cleared above.
        monoButton.setToggleState (false, juce::dontSendNotification);
    }
    snapshot = {};
}

// The peaks come from the caller, while RMS, correlation and fold-down are read from the
// processor's output meter. Times are in seconds and must come from one clock, since the age of a
// block is the difference between two calls.
void OrvelOutputFinishPanel::updateTelemetry (float peakLeft, float peakRight, double now)
{
    if (! isPageShowing())
        return;

    // Runs on every tick while showing, even when no new meter block has arrived.
    ballistics.update (peakLeft, peakRight, now);

    const auto readings = processor.outputMeter.read();
    // Sequence 0 means that nothing has been measured yet, and an unchanged number means the same
    // block again. If block 7 was taken and 7 is read once more, receivedAt is not renewed, so a
    // meter that has stopped ages out below.
    if (readings.sequence != 0 && readings.sequence != snapshot.lastSequence)
    {
        snapshot.rmsLeft = readings.rmsLeft;
        snapshot.rmsRight = readings.rmsRight;
        snapshot.correlation = readings.correlation;
        snapshot.monoFoldDownDb = readings.monoSumDb;
        snapshot.sequence = readings.sequence;
        snapshot.receivedAt = now;
        snapshot.lastSequence = readings.sequence;
    }
    // With a lifetime of 0.3 s, a block taken at 10.0 still shows at 10.2 and is cleared by a tick
    // at 10.4. Zero RMS makes hasSignal false, which turns the readouts into "--".
    if (now - snapshot.receivedAt > snapshotLifetimeSeconds)
    {
        // lastSequence stays, so the same block is never taken twice.
        snapshot.rmsLeft = snapshot.rmsRight = snapshot.correlation = snapshot.monoFoldDownDb = 0.0f;
        snapshot.sequence = 0;
    }

    // The processor's flag is the source here, so the button also follows a change made elsewhere.
    // No notification is sent, which keeps onClick from writing the value back.
    monoButton.setToggleState (processor.monoListening.load(), juce::dontSendNotification);
    signalFlow.refreshIfChanged (orvel::EngineTelemetry {}, false);
    // Peaks and RMS arrive at every tick, but a repaint is requested only when the digest differs
    // from the last one.
    if (const auto key = livePictureKey(); key != shownLivePicture)
    {
        shownLivePicture = key;
        repaint();
    }
}

// Whatever paint draws live must be added here too; otherwise a change to it stays off the screen
// until something else causes a repaint.
std::uint64_t OrvelOutputFinishPanel::livePictureKey() const
{
    orvel::ui::PictureKey key;
    key.add (ballistics.levelDb).add (ballistics.peakDb).add (ballistics.over[0]).add (ballistics.over[1]);
    key.add (ballistics.readingState (0)).add (ballistics.readingState (1));
    key.add (snapshot.rmsLeft).add (snapshot.rmsRight).add (snapshot.correlation).add (snapshot.monoFoldDownDb);
    key.add (isOn (processor.parameterState, "finishEnabled")).add (getShownGainCompensationDb());
    // The sample rate counts because the filter coefficients of the tonal curve depend on it.
    key.add (processor.getSampleRate()).add (monoButton.getToggleState());
    // Uses the same choice of value as dialDb in drawTonalShape: the slider's own value during a
    // drag, the effective value otherwise. If the two differed, the curve could move without a
    // repaint. The const_cast is there because this method is const and getSlider is not; the
    // slider is only read.
    for (const auto& dial : { &dials[0], &dials[1] })
    {
        auto& slider = const_cast<OrvelDial&> (*dial).getSlider();
        key.add (slider.isMouseButtonDown() ? slider.getValue() : orvel::ui::getEffectiveValue (slider));
    }
    return key.get();
}

// The threshold of 1.0e-5 is -100 dB relative to a linear level of 1. The louder channel decides,
// so a signal on one side alone counts.
bool OrvelOutputFinishPanel::hasSignal() const noexcept
{
    return juce::jmax (snapshot.rmsLeft, snapshot.rmsRight) > 1.0e-5f;
}

float OrvelOutputFinishPanel::getShownGainCompensationDb() const
{
    return isOn (processor.parameterState, "finishEnabled") ? processor.engine.getFinishGainCompensationDb() : 0.0f;
}

// Positions are fixed page units, not fractions of the current size, and paint and
// paintStaticLayer use matching numbers. Dials fill two rows of four: index 5 lands in column 1 of
// the second row, at x = 50 + 220 = 270 and y = 363.
void OrvelOutputFinishPanel::resized()
{
    for (int i = 0; i < 8; ++i)
        dials[(size_t) i].setBounds (50 + 220 * (i % 4), i < 4 ? 193 : 363, 184, 125);
    finishButton.setBounds (42, 116, 142, 34);
    gainMatchButton.setBounds (200, 116, 164, 34);
    monoButton.setBounds (1020, 668, 254, 34);
    clearButton.setBounds (1290, 668, 254, 34);
    signalFlow.setBounds (20, 749, 1560, 156);
}

// The static layer has to come first, since its opaque image covers the whole page. Under a
// look-and-feel that is not Orvel's there is no palette, and nothing is painted.
void OrvelOutputFinishPanel::paint (juce::Graphics& g)
{
    auto* orvelLookAndFeel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvelLookAndFeel == nullptr)
        return;
    const auto& p = orvelLookAndFeel->getPalette();
    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;

    drawStaticLayer (g, p);

    const bool finishOn = isOn (processor.parameterState, "finishEnabled");
    drawText (g, finishOn ? "ACTIVE" : "BYPASSED", 15.0f, juce::Font::bold, finishOn ? p.accent : p.secondaryText,
              { 750, 118, 190, 24 }, right);
    drawText (g, juce::String (getShownGainCompensationDb(), 1) + " dB", 16.0f, juce::Font::bold, p.accent,
              { 600, 122, 140, 22 }, left);

    drawTonalShape (g, { 52.0f, 553.0f, 884.0f, 148.0f }, p);

    orvel::ui::drawMeterReadouts (g, ballistics, snapshot.rmsLeft, snapshot.rmsRight, p);

    const bool signal = hasSignal();
    // The marker shares the bar of the static layer: centre 1282, 262 units for a correlation of
    // 1. At -0.5 its centre is 1282 - 131 = 1151, so the 6-unit marker starts at 1148. Negative
    // values take the overload colour.
    if (signal)
    {
        g.setColour (snapshot.correlation < 0.0f ? p.meterOver : p.accent);
        g.fillRoundedRectangle (1282.0f + 262.0f * snapshot.correlation - 3.0f, 502.0f, 6.0f, 21.0f, 2.0f);
    }
    drawText (g, signal ? juce::String (snapshot.correlation, 2) : juce::String ("--"), 22.0f, juce::Font::bold, p.text,
              { 1170, 463, 374, 32 }, right);
    drawText (g, signal ? juce::String (snapshot.monoFoldDownDb, 1) + " dB" : juce::String ("--"), 22.0f, juce::Font::bold,
              p.text, { 1320, 576, 224, 32 }, right);
    const bool mono = monoButton.getToggleState();
    drawText (g, mono ? "MONO MONITOR ACTIVE / LIVE ONLY" : "STEREO / MONO MONITOR IS A TEMPORARY LISTENING TOOL", 10.0f,
              juce::Font::bold, mono ? p.accentRole3 : p.dimText, { 1020, 709, 524, 16 }, left);
}

void OrvelOutputFinishPanel::drawStaticLayer (juce::Graphics& g, const OrvelPalette& p)
{
    // The backdrop, cards and fixed captions change only with the size, the
    // theme, the language or the text size: they are drawn once into an image
    // at the output's pixel scale and copied on every later paint.
    const auto scale = juce::jmax (0.1f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Any new input of paintStaticLayer has to be reflected in this key, or the old image goes on
    // being copied. The counter stands for the text size, so each change of it yields a new key.
    const auto key = juce::String (getWidth()) + "x" + juce::String (getHeight()) + "@" + juce::String (scale, 3) + ":"
                     + p.windowBackground.toString() + p.accent.toString() + p.accentRole4.toString() + p.text.toString() + ":"
                     + orvel::ui::getEffectiveLanguage() + ":" + juce::String (orvel::ui::textSizePreference().changeCounter);
    // The image is sized in physical pixels: 1600 units at a scale of 1.5 need 2400. A component
    // without area has no image to make and leaves early.
    const auto w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;
    if (key != staticLayerKey || ! staticLayer.isValid())
    {
        // Opaque (the backdrop fills it), so it is copied without blending.
        staticLayer = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics layer (staticLayer);
        // Lets paintStaticLayer draw in page units whatever the pixel scale is.
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintStaticLayer (layer, p);
        staticLayerKey = key;
    }
    // At equal sizes the image is copied directly. Otherwise it is shrunk by 1 / scale, which
    // cancels the context's own scale so that one image pixel meets one screen pixel. The lower
    // limit of 0.1 on the scale keeps this division finite.
    if (w == getWidth() && h == getHeight())
        g.drawImageAt (staticLayer, 0, 0);
    else
        g.drawImageTransformed (staticLayer, juce::AffineTransform::scale (1.0f / scale));
}

// Draws into the cached image, so nothing here may depend on meter readings or parameter values;
// those belong in paint. The backdrop goes first, then the cards, then their tabs and captions.
void OrvelOutputFinishPanel::paintStaticLayer (juce::Graphics& g, const OrvelPalette& p) const
{
    const auto bounds = getLocalBounds();
    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;

    orvel::ui::drawPageBackdrop (g, bounds, p, p.accentRole4);
    orvel::ui::drawPageHeader (g, bounds, p, "OUTPUT / FINISH",
                               "Final tone, density and stereo shaping. Monitor the actual output before returning to your mix.",
                               false, true);
    const juce::Rectangle<float> finishCard (20.0f, 72.0f, 948.0f, 661.0f), monitorCard (984.0f, 72.0f, 596.0f, 661.0f);
    orvel::ui::drawPanelCard (g, finishCard, p, p.accent, true, true);
    orvel::ui::drawPanelCard (g, monitorCard, p, p.accentRole4, true, true);
    orvel::ui::drawSectionTab (g, finishCard, p, p.accent, "FINISH", "POST FX / PRE MASTER", false);
    orvel::ui::drawSectionTab (g, monitorCard, p, p.accentRole4, "OUTPUT MONITOR", "POST MASTER / SAMPLE PEAK + RMS", false);

    // Each group title ends 4 units above the names of its dials (rows at 193 and 363).
    drawText (g, "TONE & CHARACTER", 12.0f, juce::Font::bold, p.secondaryText, { 52, 169, 840, 20 }, left);
    drawText (g, "STEREO & LEVEL", 12.0f, juce::Font::bold, p.secondaryText, { 52, 339, 840, 20 }, left);
    // 10 units short of the value's box, so a right-to-left label does not run into the value.
    drawText (g, "Gain compensation", 13.0f, juce::Font::plain, p.secondaryText, { 394, 122, 200, 22 }, left);
    drawText (g, "TONAL SHAPE / SCHEMATIC", 11.0f, juce::Font::plain, p.dimText, { 52, 526, 884, 20 }, left);
    for (const auto f : tonalFrequencies)
    {
        // The 60-unit label is centred under its point on the curve, which starts at 52, hence the
        // offset 22 = 52 - 30. For 180 Hz, log10 (9) / 3 * 884 gives 281, so x = 303 and the
        // centre is 333. The limits keep the outer labels within the schematic: 20 Hz moves from
        // 22 to 52, and 20 kHz ends at 876 + 60 = 936.
        const auto x = juce::jlimit (52, 876, 22 + (int) std::trunc (884.0 * std::log10 (f / 20.0) / 3.0));
        const auto label = f < 1000.0 ? juce::String ((int) f) + " Hz" : juce::String ((int) (f / 1000.0)) + " kHz";
        drawText (g, label, 11.0f, juce::Font::plain, p.dimText, { x, 707, 60, 22 }, juce::Justification::centred);
    }

    drawText (g, "STEREO CORRELATION", 12.0f, juce::Font::bold, p.secondaryText, { 1020, 469, 520, 22 }, left);
    g.setColour (p.widgetBackground);
    // Runs from 1020 to 1544, which puts zero correlation at 1282, where the line below is drawn.
    g.fillRoundedRectangle (1020.0f, 506.0f, 524.0f, 13.0f, 3.0f);
    g.setColour (p.outline);
    g.drawLine (1282.0f, 500.0f, 1282.0f, 526.0f);
    drawText (g, "-1  /  OPPOSED", 12.0f, juce::Font::plain, p.dimText, { 1020, 534, 160, 22 }, left);
    drawText (g, "0", 12.0f, juce::Font::plain, p.dimText, { 1264, 534, 36, 22 }, juce::Justification::centred);
    drawText (g, "MONO  /  +1", 12.0f, juce::Font::plain, p.dimText, { 1384, 534, 160, 22 }, right);
    drawText (g, "MONO FOLD-DOWN", 12.0f, juce::Font::bold, p.secondaryText, { 1020, 581, 290, 24 }, left);
    drawText (g, "Energy change when L + R are averaged.", 13.0f, juce::Font::plain, p.secondaryText,
              { 1020, 615, 524, 22 }, left);
}

// Computes the curve from two one-pole low-pass responses instead of measuring audio. The result
// depends on the BODY and AIR values and the sample rate.
void OrvelOutputFinishPanel::drawTonalShape (juce::Graphics& g, juce::Rectangle<float> r, const OrvelPalette& p) const
{
    g.setColour (p.widgetBackground);
    g.fillRoundedRectangle (r, 4.0f);

    // Units per dB: the height stands for 16 dB with 0 dB in the middle. At a height of 148 this
    // is 9.25, so the +6 dB line lies 55.5 above the centre.
    const auto s = r.getHeight() / 16.0f;
    const auto cy = r.getY() + r.getHeight() / 2.0f;
    for (const auto d : { -6.0f, 0.0f, 6.0f })
    {
        g.setColour (p.secondaryOutline.withAlpha (d == 0.0f ? 0.8f : 0.35f));
        g.drawHorizontalLine ((int) std::floor (cy - d * s), r.getX(), r.getRight());
    }

    auto fs = processor.getSampleRate();
    // The rate is 0 until the processor has been prepared. The negated test also catches NaN,
    // which a plain "fs <= 0" would let through into the divisions below.
    if (! (fs > 0.0))
        fs = 48000.0;
    const auto twoPi = juce::MathConstants<double>::twoPi;
    // One-pole coefficients for corners at 180 Hz and 6 kHz. At 48 kHz they come to about 0.023
    // and 0.544.
    const auto a1 = 1.0 - std::exp (-twoPi * 180.0 / fs);
    const auto a2 = 1.0 - std::exp (-twoPi * 6000.0 / fs);

    const auto dialDb = [] (const OrvelDial& dial)
    {
        auto& slider = const_cast<OrvelDial&> (dial).getSlider();
        return slider.isMouseButtonDown() ? slider.getValue() : orvel::ui::getEffectiveValue (slider);
    };
    // Turns dB into linear gain: 0 dB gives 1, which removes that shelf's term from the sum below,
    // and +6 dB gives about 2.
    const auto body = std::pow (10.0, dialDb (dials[0]) / 20.0);
    const auto air = std::pow (10.0, dialDb (dials[1]) / 20.0);

    juce::Path path;
    for (int i = 0; i < 240; ++i)
    {
        // 240 points at equal ratios from 20 Hz (i = 0) to 20 kHz (i = 239). Dividing by 239 puts
        // the first and last points exactly on the edges of the area.
        const auto f = 20.0 * std::pow (1000.0, i / 239.0);
        const auto omega = twoPi * f / fs;
        // This is the one-sample delay, z to the power -1, on the unit circle, so the two lines
        // below are the low-pass responses at this frequency.
        const auto z = std::polar (1.0, -omega);
        const auto l1 = a1 / (1.0 - (1.0 - a1) * z);
        const auto l2 = a2 / (1.0 - (1.0 - a2) * z);
        // The low shelf adds the low-passed part, the high shelf what its low-pass leaves over.
        // Towards 0 Hz both low-passes approach 1, so the sum approaches the body gain. The sum is
        // complex, so phase is included before the magnitude is taken.
        const auto h = 1.0 + (body - 1.0) * l1 + (air - 1.0) * (1.0 - l2);
        // The floor of 0.001, or -60 dB, keeps the logarithm finite.
        const auto m = 20.0 * std::log10 (juce::jmax (std::abs (h), 0.001));
        const juce::Point<float> point (r.getX() + (float) i * r.getWidth() / 239.0f, cy - (float) m * s);
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    // With FINISH off the curve keeps the shape of the dial settings and is only dimmed.
    const bool finishOn = isOn (processor.parameterState, "finishEnabled");
    orvel::ui::strokeGlowPath (g, path, p.accent.withAlpha (finishOn ? 1.0f : 0.35f), 1.6f);
}
