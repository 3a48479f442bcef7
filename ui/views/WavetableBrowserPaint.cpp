// Layout and drawing of the WAVETABLE page.
#include "ui/views/SoundDesignViews.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/foundation/Fonts.h"
#include "ui/foundation/OrvelLookAndFeel.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/DrawingSupport.h"
#include "ui/widgets/TextSizePreference.h"

#include <cmath>

namespace
{
// Falls back to theme palette 0 when the component's look and feel is some other class, so
// painting still has a full set of colours. The palette is returned by value, so callers hold
// their own copy.
OrvelPalette paletteOf (const juce::Component& component)
{
    if (auto* orvel = dynamic_cast<OrvelLookAndFeel*> (&component.getLookAndFeel()))
        return orvel->getPalette();
    return orvel::ui::makeThemePalette (0);
}

// Divides red, green and blue by 1.15 and leaves alpha alone, so 0.46 becomes 0.40. Since the
// divisor is above 1, a channel can't leave its range.
juce::Colour darkened (juce::Colour c)
{
    return juce::Colour::fromFloatRGBA (c.getFloatRed() / 1.15f, c.getFloatGreen() / 1.15f, c.getFloatBlue() / 1.15f, c.getFloatAlpha());
}

// Moves the edges to pixel centres, so a one-pixel line along them fills whole pixels instead of
// blurring over two. An x of 20 with width 100 becomes 20.5 to 119.5. Empty rectangles stay at
// size 0 instead of going negative.
juce::Rectangle<float> halfInside (juce::Rectangle<int> r)
{
    return { (float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (0, r.getWidth() - 1),
             (float) juce::jmax (0, r.getHeight() - 1) };
}
} // namespace

// Slices one rectangle step by step; each removeFrom call shrinks what is left, so the order of
// the calls is the layout. Besides placing the child components it stores listArea, detailArea,
// previewArea, infoArea, sourceArea and regionTextArea, which paint() reads, so both must agree on
// the geometry.
void OrvelWavetableBrowser::resized()
{
    auto area = getLocalBounds().reduced (20);
    area.removeFromTop (50);

    auto toolbar = area.removeFromTop (38);
    // Holds the toolbar by reference, so each call starts where the last one and its gap ended.
    // The widths and gaps below add up to 1114 pixels; with less room, the controls at the right
    // end shrink, down to zero width.
    const auto take = [&toolbar] (juce::Component& c, int width, int gap)
    {
        c.setBounds (toolbar.removeFromLeft (width));
        toolbar.removeFromLeft (gap);
    };
    take (targetBox, 112, 8);
    take (sourceBox, 112, 8);
    take (searchEditor, 260, 6);
    take (clearButton, 122, 12);
    take (importButton, 112, 6);
    take (rescanButton, 84, 6);
    take (deleteButton, 110, 18);
    take (autoAuditionButton, 94, 6);
    take (replayButton, 38, 0);

    area.removeFromTop (12);
    statusLabel.setBounds (area.removeFromBottom (32));
    area.removeFromBottom (8);

    // The list gets a third of the width, up to 540: 1200 pixels give 400, and the cap takes over
    // from 1620.
    listArea = area.removeFromLeft (juce::jmin (area.getWidth() / 3, 540));
    area.removeFromLeft (12);
    detailArea = area;
    listBox.setBounds (listArea);

    // The 22 pixel margin and the 46 pixel strip match the title rectangle that paint() works out
    // from detailArea, so change them together.
    auto inner = detailArea.reduced (22);
    inner.removeFromTop (46);
    auto actions = inner.removeFromBottom (30);
    loadButton.setBounds (actions.removeFromRight (148));
    regionButton.setBounds (actions.removeFromLeft (166));
    inner.removeFromBottom (10);

    auto regionRow = inner.removeFromBottom (32);
    // Taking 6 off this half and leaving a gap of 12 makes both halves equal: a row of 600 splits
    // into 294, 12 and 294.
    auto startPart = regionRow.removeFromLeft (regionRow.getWidth() / 2 - 6);
    startLabel.setBounds (startPart.removeFromLeft (54));
    startSlider.setBounds (startPart);
    regionRow.removeFromLeft (12);
    endLabel.setBounds (regionRow.removeFromLeft (42));
    endSlider.setBounds (regionRow);

    inner.removeFromBottom (6);
    regionTextArea = inner.removeFromBottom (22);
    inner.removeFromBottom (6);
    sourceArea = inner.removeFromBottom (84);
    inner.removeFromBottom (10);
    infoArea = inner.removeFromBottom (58);
    inner.removeFromBottom (8);
    // The preview is the flexible part: the rows around it have fixed heights, carved from the
    // bottom up. They use 356 pixels with the margins and this inset takes 4 more, so a detail
    // area 600 high leaves a preview of 240.
    previewArea = inner.reduced (2);
}

// Paints from back to front: backdrop, header, the two cards, then the contents of the detail
// card. It relies on the rectangles stored by resized() and reads the region straight from the two
// sliders.
void OrvelWavetableBrowser::paint (juce::Graphics& g)
{
    const auto palette = paletteOf (*this);
    const auto bounds = getLocalBounds();
    orvel::ui::drawPageBackdrop (g, bounds, palette, palette.accent);
    orvel::ui::drawPageHeader (g, bounds, palette, "WAVETABLE LIBRARY",
                               "Explore frames, shape source regions and assign a table to each oscillator.", false, true);
    orvel::ui::drawPanelCard (g, halfInside (listArea), palette, palette.accent, false, false);
    orvel::ui::drawPanelCard (g, halfInside (detailArea), palette, palette.accentRole1, true, false);

    // Null when the library has no entry for the selected id; the title then becomes a prompt and
    // the analysis lines are left out, while the preview and source boxes are still drawn.
    const auto entry = processor.wavetableLibrary.findEntry (selectedId);

    {
        const auto savedFont = g.getCurrentFont();
        const auto title = entry != nullptr ? entry->name : orvel::ui::translate ("Select a wavetable");
        g.setColour (palette.text);
        g.setFont (orvel::ui::makeFont (16.0f, juce::Font::bold)); // scaled by the text size as it is drawn
        const juce::Rectangle<int> titleArea (detailArea.getX() + 22, detailArea.getY() + 22, juce::jmax (0, detailArea.getWidth() - 44),
                                              juce::jmin (46, juce::jmax (0, detailArea.getHeight() - 44)));
        orvel::ui::drawScaledText (g, title, titleArea,
                          orvel::ui::justificationForText (title, juce::Justification::centredLeft), 1, 0.72f);
        g.setFont (savedFont);
    }

    // Stacked frames: redrawn only when the bank, the box or the colours change.
    if (previewBank != paintedBank)
    {
        // Held while its picture may be cached, so no later bank can take its address.
        paintedBank = previewBank;
        // The serial stands for the bank in the key below. Going from one bank to another and back
        // gives a new number each time, so the picture is drawn again.
        ++paintedBankSerial;
    }
    // Everything paintStackedFrames() reads that changes its picture has to be in this key: the
    // bank, the box size and the four colours. A new colour or setting used there must be added
    // here, or a stale picture could stay on screen.
    orvel::ui::LayerKey key;
    key.add (paintedBankSerial).add (previewArea.getWidth()).add (previewArea.getHeight()).add (palette.windowBackground)
        .add (palette.outline).add (palette.accent).add (palette.accentRole1);
    previewLayers.draw (g, previewArea.toFloat(), key, [this, &palette] (juce::Graphics& layer) { paintStackedFrames (layer, palette); });

    // Analysis lines.
    if (entry != nullptr)
    {
        g.setColour (palette.secondaryText);
        g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
        // Each line is translated piece by piece here, so names and numbers stay as they are.
        using orvel::ui::translate;
        using orvel::ui::translateWithArguments;
        juce::StringArray lines;
        const juce::String kind = translate (entry->kind == OrvelWavetableLibrary::userKind ? "USER" : "FACTORY");
        lines.add (kind + "  /  "
                   + (entry->analysed ? translateWithArguments ("%1 frames  x  %2 source samples",
                                                                { juce::String (entry->frames), juce::String (entry->frameSize) })
                                      : translate ("Frame layout will be analysed on first load")));
        // The file details appear only with a readable source overview, so there are two or three
        // lines in all.
        if (sourceOverview.ok)
        {
            // A sample rate of zero gives 0 seconds instead of a division by zero. 96000 samples
            // at 48000 Hz give 2.000 s.
            const double seconds = sourceOverview.sampleRate > 0.0 ? (double) sourceOverview.lengthInSamples / sourceOverview.sampleRate : 0.0;
            lines.add (juce::String (juce::roundToInt (sourceOverview.sampleRate)) + " Hz  /  "
                       + translateWithArguments (sourceOverview.numChannels == 1 ? "%1 channel" : "%1 channels",
                                                 { juce::String (sourceOverview.numChannels) })
                       + "  /  " + translateWithArguments ("%1 bit", { juce::String (sourceOverview.bitsPerSample) }) + "  /  "
                       + juce::String (seconds, 3) + " s");
        }
        // sampledAudio is tested first, so a scanned recording gets its own text even when it has
        // one frame.
        lines.add (translate (entry->sampledAudio ? "Audio scan: WT POS moves through the source recording."
                              : entry->frames == 1 ? "Single cycle: WT POS has one frame; choose a source region below."
                                                   : "Wavetable: WT POS morphs between detected frames."));
        // A copy, so infoArea itself stays whole. Three lines of 19 take 57 of its 58 pixels; in a
        // shorter box the later lines get whatever height is left.
        auto rest = infoArea;
        for (const auto& line : lines)
            orvel::ui::drawScaledText (g, line, rest.removeFromTop (juce::jmin (19, rest.getHeight())),
                                       orvel::ui::justificationForText (line, juce::Justification::centredLeft), 1, 0.72f);
    }

    // Source recording and region.
    g.setColour (darkened (palette.windowBackground));
    g.fillRoundedRectangle (sourceArea.toFloat(), 4.0f);
    if (sourceOverview.ok)
    {
        const auto inner = sourceArea.reduced (2).toFloat();
        // The sliders hold percentages of the recording. With the box starting at x 100 and 400
        // wide, a start of 25 lands at x 200.
        const float s = inner.getX() + (float) startSlider.getValue() / 100.0f * inner.getWidth();
        const float e = inner.getX() + (float) endSlider.getValue() / 100.0f * inner.getWidth();
        g.setColour (palette.accent.withAlpha (0.12f));
        // The smaller edge and the absolute width keep the tint visible when start lies beyond
        // end, where a plain difference would be negative.
        g.fillRect (juce::jmin (s, e), inner.getY(), std::abs (e - s), inner.getHeight());
        g.setColour (palette.secondaryText);
        const float mid = inner.getCentreY();
        for (int i = 0; i < OrvelWavetableLibrary::SourceOverview::columnCount; ++i)
        {
            // Column 255 falls exactly on the right edge. The divisor has to stay one below
            // columnCount for the last column to end there.
            const float x = inner.getX() + (float) i * inner.getWidth() / 255.0f;
            // Screen y grows downwards, so positive peaks are subtracted from the middle. Peaks
            // are limited to -1..1, and 0.44 keeps a margin: in a box 80 high, a full peak reaches
            // 35.2 pixels from the centre line.
            const float top = mid - inner.getHeight() * juce::jlimit (-1.0f, 1.0f, sourceOverview.maximum[(size_t) i]) * 0.44f;
            const float bottom = mid - inner.getHeight() * juce::jlimit (-1.0f, 1.0f, sourceOverview.minimum[(size_t) i]) * 0.44f;
            g.drawLine (x, top, x, bottom, 1.0f);
        }
        g.setColour (palette.accent);
        // Drawn after the waveform so the region edges stay visible on top of it.
        g.drawVerticalLine (juce::roundToInt (s), inner.getY(), inner.getBottom());
        g.drawVerticalLine (juce::roundToInt (e), inner.getY(), inner.getBottom());

        g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
        const double seconds = sourceOverview.sampleRate > 0.0 ? (double) sourceOverview.lengthInSamples / sourceOverview.sampleRate : 0.0;
        // Equal values count as an empty region and take the warning branch too. In the text,
        // percentages become seconds: 25 in an 8 second recording reads 2.000.
        if (endSlider.getValue() > startSlider.getValue())
        {
            g.setColour (palette.secondaryText);
            const auto text = orvel::ui::translateWithArguments (
                "SOURCE REGION  %1 - %2 s  /  saved as a separate WAV",
                { juce::String (startSlider.getValue() * seconds / 100.0, 3), juce::String (endSlider.getValue() * seconds / 100.0, 3) });
            orvel::ui::drawScaledText (g, text, regionTextArea,
                                       orvel::ui::justificationForText (text, juce::Justification::centredLeft), 1, 0.72f);
        }
        else
        {
            g.setColour (palette.accentRole3);
            orvel::ui::drawLocalisedLine (g, "START must be before END.", regionTextArea, juce::Justification::centredLeft);
        }
    }
    else
    {
        g.setColour (palette.secondaryText);
        g.setFont (orvel::ui::makeFont (12.0f, juce::Font::plain));
        orvel::ui::drawLocalisedText (g, "Select a User WAV to view its source and create a region.",
                                      { sourceArea.getX() + 12, sourceArea.getY() + 12, juce::jmax (0, sourceArea.getWidth() - 24),
                                        juce::jmax (0, sourceArea.getHeight() - 24) },
                                      juce::Justification::centred, 2, 0.72f);
    }
}

// Draws the grid and eleven slices through the bank for the cached layer set up in paint(). It
// works in the component's coordinates, as previewArea does.
void OrvelWavetableBrowser::paintStackedFrames (juce::Graphics& g, const OrvelPalette& palette) const
{
    g.setColour (darkened (palette.windowBackground));
    g.fillRoundedRectangle (previewArea.toFloat(), 4.0f);
    g.setColour (palette.outline.withAlpha (0.55f));
    // Multiplying before dividing keeps the rounding error below one pixel. At width 505 the ninth
    // line sits at 454; dividing first would put it at 450.
    for (int i = 1; i <= 9; ++i)
        g.drawVerticalLine (previewArea.getX() + previewArea.getWidth() * i / 10, (float) previewArea.getY(), (float) previewArea.getBottom());
    for (int i = 1; i <= 5; ++i)
        g.drawHorizontalLine (previewArea.getY() + previewArea.getHeight() * i / 6, (float) previewArea.getX(), (float) previewArea.getRight());

    // The background and grid are already drawn, so without a bank an empty chart remains.
    if (previewBank == nullptr || previewArea.isEmpty())
        return;

    // The wide strokes and loud frames can reach past the box; the clip cuts them off, and the
    // saved state lifts it again on return.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (previewArea);
    const auto inner = previewArea.reduced (3).toFloat();
    // Baselines stay one amplitude away from the top and bottom edges, so a full-scale wave fits.
    // In a box 200 high the amplitude is 38 and the baselines span 118 pixels, 11.8 apart, so
    // neighbouring traces overlap on purpose of the stacked look.
    const float amp = 0.19f * (float) previewArea.getHeight();
    const float lowest = inner.getY() + inner.getHeight() - amp;
    const float highest = inner.getY() + amp;
    const auto& bank = *previewBank;
    // P runs from 0 to 1 in tenths, from the bottom baseline in accent to the top one in
    // accentRole1. Later traces are painted over earlier ones.
    for (int k = 0; k <= 10; ++k)
    {
        const float P = (float) k / 10.0f;
        const float b = lowest + (highest - lowest) * P;
        const auto c = palette.accent.interpolatedWith (palette.accentRole1, P);
        juce::Path trace;
        for (int i = 0; i < 320; ++i)
        {
            // The last point reads phase 0 again, so the curve ends at the value it began with and
            // the phase passed in stays below 1. A bank with no frames gives flat lines.
            const double phase = i == 319 ? 0.0 : (double) i / 319.0;
            const float v = bank.getNumFrames() > 0 ? bank.sample (8, phase, P) : 0.0f;
            const float x = inner.getX() + (float) i * inner.getWidth() / 319.0f;
            if (i == 0)
                trace.startNewSubPath (x, b - v * amp);
            else
                trace.lineTo (x, b - v * amp);
        }
        // The fill needs a closed shape, so a copy is taken down to the lower edge and closed. The
        // trace itself stays open, or its stroke would also outline the bottom and sides.
        auto area = trace;
        area.lineTo (inner.getX() + inner.getWidth(), b + amp);
        area.lineTo (inner.getX(), b + amp);
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient::vertical (c.withAlpha (0.065f), b - amp, c.withAlpha (0.0f), b + amp));
        g.fillPath (area);
        // A wide, faint stroke goes down first as a glow, and the thin, nearly solid one follows
        // on top.
        g.setColour (c.withAlpha (0.16f));
        g.strokePath (trace, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (c.withAlpha (0.93f));
        g.strokePath (trace, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Draws one library row. A row outside the current list, or one whose id no longer finds an entry,
// is left unpainted.
void OrvelWavetableBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    const auto entry = processor.wavetableLibrary.findEntry (rows[(size_t) row]);
    if (entry == nullptr)
        return;
    const auto accent = findColour (juce::Slider::thumbColourId);
    const auto text = findColour (juce::ComboBox::textColourId);
    if (selected)
    {
        g.setColour (accent.withAlpha (0.12f));
        g.fillRoundedRectangle (1.5f, 2.5f, (float) juce::jmax (0, width - 3), (float) juce::jmax (0, height - 5), 4.0f);
        // The selected row also gets a bar 2 pixels wide at its left edge; in a row 46 high it
        // runs from 6.5 to 39.5.
        g.setColour (accent.withAlpha (0.78f));
        g.fillRoundedRectangle (1.5f, 6.5f, 2.0f, (float) juce::jmax (0, height - 13), 1.0f);
    }
    else
    {
        g.setColour (findColour (juce::ComboBox::backgroundColourId).withAlpha (0.55f));
        g.fillRect (0, 0, width, height);
    }
    g.setColour (text);
    g.setFont (orvel::ui::makeFont (12.0f, selected ? juce::Font::bold : juce::Font::plain));
    // The name takes y 5 to 25 and the details 25 to 41, so a row needs at least 41 pixels to show
    // both.
    orvel::ui::drawScaledText (g, entry->name, { 14, 5, width - 28, 20 },
                               orvel::ui::justificationForText (entry->name, juce::Justification::centredLeft), 1, 0.72f);
    g.setColour (text.withAlpha (0.55f));
    g.setFont (orvel::ui::makeFont (9.0f, juce::Font::plain));
    const auto details = orvel::ui::translate (entry->kind == OrvelWavetableLibrary::userKind ? "USER" : "FACTORY") + "   |   "
                         + orvel::ui::translate (entry->analysed ? juce::String (entry->frames) + " frames" : juce::String ("not analysed"));
    orvel::ui::drawScaledText (g, details, { 14, 25, width - 28, 16 },
                               orvel::ui::justificationForText (details, juce::Justification::centredLeft), 1, 0.72f);
}

// The background works with any look and feel, but the symbols need the palette of
// OrvelLookAndFeel, so under another class only the background appears.
void OrvelAuditionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack, highlighted, down);
    auto* orvel = dynamic_cast<OrvelLookAndFeel*> (&getLookAndFeel());
    if (orvel == nullptr)
        return;
    const auto& palette = orvel->getPalette();
    // The replay button has no on state to show, so it lights up when it can be pressed; the other
    // style follows its toggle state.
    const bool lit = replayStyle ? isEnabled() : getToggleState();
    const auto colour = lit ? palette.accent : palette.dimText;
    const float w = (float) getWidth(), h = (float) getHeight(), c = h / 2.0f;
    g.setColour (colour);
    if (replayStyle)
    {
        juce::Path triangle;
        // The points lie 4 left and 7 right of the middle, which puts the triangle's centre of
        // mass a third of a pixel from the button's centre, so it looks centred.
        triangle.addTriangle (w / 2.0f - 4.0f, c - 7.0f, w / 2.0f + 7.0f, c, w / 2.0f - 4.0f, c + 7.0f);
        g.fillPath (triangle);
        return;
    }
    juce::Path speaker;
    speaker.startNewSubPath (12.0f, c - 4.0f);
    speaker.lineTo (17.0f, c - 4.0f);
    speaker.lineTo (23.0f, c - 9.0f);
    speaker.lineTo (23.0f, c + 9.0f);
    speaker.lineTo (17.0f, c + 4.0f);
    speaker.lineTo (12.0f, c + 4.0f);
    speaker.closeSubPath();
    g.fillPath (speaker);
    juce::Path marks;
    if (lit)
    {
        // Angles are in radians, clockwise from the top, so both arcs open to the right around
        // 1.57. The larger one reaches x 34, clear of the label that starts at 40.
        marks.addCentredArc (22.0f, c, 7.0f, 7.0f, 0.0f, 0.45f, 2.7f, true);
        marks.addCentredArc (22.0f, c, 12.0f, 12.0f, 0.0f, 0.5f, 2.65f, true);
    }
    else
    {
        // When off, a slash across the speaker replaces the sound waves, so the state does not
        // depend on colour alone.
        marks.startNewSubPath (11.0f, c + 11.0f);
        marks.lineTo (33.0f, c - 11.0f);
    }
    g.strokePath (marks, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (orvel::ui::makeFont (10.0f, juce::Font::bold));
    orvel::ui::drawLocalisedLine (g, "AUTO", { 40, 0, getWidth() - 45, getHeight() }, juce::Justification::centred);
}
