#include "ui/home/OrvelDashboard.h"

#include "ui/foundation/OrvelPalette.h"

OrvelDashboard::OrvelDashboard (OrvelAudioProcessor& owner, int initialTheme)
    : processor (owner), theme (orvel::ui::clampThemeIndex (initialTheme))
{
}

void OrvelDashboard::setTheme (int newTheme)
{
    theme = orvel::ui::clampThemeIndex (newTheme);
    repaint();
}

void OrvelDashboard::openVectorBreak() {}
