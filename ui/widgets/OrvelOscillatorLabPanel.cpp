#include "ui/widgets/OrvelOscillatorLabPanel.h"

OrvelOscillatorLabPanel::OrvelOscillatorLabPanel (OrvelAudioProcessor& owner) : processor (owner)
{
    getProperties().set ("focusedOscillator", 0);
    getProperties().set ("fmMode", false);
}

void OrvelOscillatorLabPanel::setFmMode (bool on)
{
    fmMode = on;
    getProperties().set ("fmMode", on);
}

void OrvelOscillatorLabPanel::refreshPreview() {}
void OrvelOscillatorLabPanel::refreshFmBankControls() {}
