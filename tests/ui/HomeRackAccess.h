/*
 * Forwards test calls to scene template and effect rack members of a dashboard the caller owns. It
 * keeps no state, so each call acts on the page passed in. Several accessors return references
 * into that page, which must outlive them; the non-const ones also let a test change what they
 * refer to.
 */
#pragma once

#include "ui/home/OrvelDashboard.h"

// The HOME page's starting points and compact FX rack, reached from their tests.
struct OrvelDashboardRackAccess
{
    static void applyTemplate (OrvelDashboard& d, int t) { d.applySceneTemplate (t); }
    static void applyStartingPoint (OrvelDashboard& d, int k) { d.applySceneStartingPoint (k); }
    static int& selectedCorner (OrvelDashboard& d) { return d.selectedSceneCorner; }
    static void refreshRack (OrvelDashboard& d) { d.refreshFxRack(); }
    static void showAddMenu (OrvelDashboard& d) { d.showFxAddMenu(); }
    // Returns the menu's answer handler by itself, so a test can call it with a result without
    // opening a menu.
    static std::function<void (int)> addMenuCallback (OrvelDashboard& d) { return d.makeFxAddMenuCallback(); }
    static int rebuilds (const OrvelDashboard& d) { return d.fxRackRebuildCount; }
    static int rowCount (const OrvelDashboard& d) { return d.fxRowCount; }
    static const std::array<int, 16>& rowSlots (const OrvelDashboard& d) { return d.fxRowSlots; }
    static juce::TextButton& row (OrvelDashboard& d, int r) { return d.fxRowButtons[(size_t) r]; }
    static juce::TextButton& power (OrvelDashboard& d, int r) { return d.fxRowActionButtons[(size_t) r]; }
    static juce::TextButton& addButton (OrvelDashboard& d) { return d.addEffectButton; }
    static juce::Viewport& viewport (OrvelDashboard& d) { return d.fxRackViewport; }
    static juce::Component& content (OrvelDashboard& d) { return d.fxRackContent; }
    static bool& showsFx (OrvelDashboard& d) { return d.performanceShowsFx; }
};
