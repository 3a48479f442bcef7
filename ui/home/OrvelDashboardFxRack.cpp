#include "ui/home/OrvelDashboard.h"

void OrvelDashboard::refreshFxRack() {}
void OrvelDashboard::showFxAddMenu() {}
