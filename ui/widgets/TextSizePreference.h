#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace orvel::ui
{
// The interface's text size: step 0..3 = 100, 110, 120, 130 %. One value per
// process, shared by every open editor, kept in
// "Preferences/text-size.json" under the user data root as
// {"version": 1, "percentage": 100|110|120|130}.
//
// Painters read the scale where they draw (getTextScale()); text editors,
// whose fonts are set once, are rescaled by applyTextSize(). Every change of
// the step bumps `changeCounter`, so an editor that keeps the counter it last
// applied notices a change made from another editor.
//
// Message thread only.
struct TextSizePreference
{
    int index = 0;         // step 0..3
    int changeCounter = 1; // 1 right after loading

    static constexpr int percentages[] { 100, 110, 120, 130 };

    // Reads the file: a missing or unreadable file, invalid JSON, a root that
    // is not an object, or a "percentage" that is not exactly one of the four
    // integers (115, "120", 120.0, true, ...) gives step 0.
    static TextSizePreference load (const juce::File& file);

    // Clamps the step to 0..3; a different step is stored and bumps the
    // counter. With persist, the file is written (even when the step did not
    // change) through a temporary file that replaces it; the result is false
    // only when that write fails, and the new step then stays in force.
    bool setIndex (int newIndex, bool persist, const juce::File& file);

    int getPercentage() const noexcept { return percentages[index]; }
    float getScale() const noexcept { return (float) getPercentage() / 100.0f; }

    // The steps that open windows ask for while they are shown small (see
    // minimumTextSizeIndexForScale), by window; the largest is in force unless
    // the chosen step is larger. Never stored.
    std::map<const void*, int> minimumsByWindow;
    int minimumIndex = 0;
    // Clamps to 0..3 (0 withdraws the window's request); bumps the counter
    // when the step in force changes.
    void setMinimumIndex (const void* window, int newMinimum);
    int getIndexInForce() const noexcept { return juce::jmax (index, minimumIndex); }
};

// Labels that matter (dial and section titles) are 11 canvas units high; a
// window shown at `windowScale` keeps them at least 9 pixels high with the
// smallest step that does so, up to 130 %. That holds down to a scale of
// 9 / (11 x 1.3) = 0.63, the smallest readable fit (a 1366 x 768 screen fits
// at 0.64 to 0.68); below it, 130 % is the most the layouts hold.
int minimumTextSizeIndexForScale (float windowScale);
inline constexpr float smallestReadableScale = 9.0f / (11.0f * 1.3f);

// A window's automatic minimum step (the editor sets it for its scale, and 0 when it closes).
void setMinimumTextSizeIndex (const void* window, int index);

// <user data root>/Preferences/text-size.json
juce::File getTextSizePreferenceFile();

// The process's preference, read from the file on the first call.
TextSizePreference& textSizePreference();

int getTextSizeIndex();

// 1.0f, 1.1f, 1.2f or 1.3f: the chosen step, or the window's minimum when larger.
float getTextScale();

// Sets the process's step (see TextSizePreference::setIndex) and, with
// persist, writes text-size.json.
bool setTextSizeIndex (int index, bool persist);

// Rescales the font of every text editor in the tree (the component first,
// then its children in order). A label's in-place editor takes the label's
// font from the label's look-and-feel; any other editor scales the height it
// had before its first pass (kept in `orvelNominalTextHeight`), so repeated
// passes never compound.
void applyTextSize (juce::Component& root);

namespace properties
{
inline const juce::Identifier nominalTextHeight { "orvelNominalTextHeight" };
} // namespace properties
} // namespace orvel::ui
