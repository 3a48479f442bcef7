#include "ui/views/SoundDesignViews.h"

OrvelWavetableBrowser::OrvelWavetableBrowser (OrvelAudioProcessor& owner) : processor (owner) {}

void OrvelWavetableBrowser::setTargetOscillator (int oscillator)
{
    targetOscillator = juce::jlimit (0, 3, oscillator);
}

void OrvelWavetableBrowser::refreshAuditionState() {}

OrvelMsegEditor::OrvelMsegEditor (OrvelAudioProcessor& owner) : processor (owner) {}
