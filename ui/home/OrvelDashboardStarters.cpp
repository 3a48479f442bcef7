#include "ui/home/OrvelDashboard.h"

void OrvelDashboard::applySceneTemplate (int) {}
void OrvelDashboard::applySceneStartingPoint (int) {}
