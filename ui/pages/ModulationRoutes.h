#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class OrvelAudioProcessor;

// The editor's view of the 64 modulation routes: how a destination or FX
// target is spread over its route fields, the decoded copy of one route, the
// one-step route edit, and the rules that judge a route. Message thread only.
// Kept free of the editor so every page that writes routes uses the same code.

// The editor's decoded copy of one route.
struct MatrixRouteSnapshot
{
    bool valid = false;
    float enabled = 0.0f, source = 0.0f, polarity = 0.0f, via = 0.0f;
    float destination = 0.0f; // decoded synth destination 0..84
    float fxTarget = 0.0f;    // decoded FX target 0..496
    float amount = 0.0f, curveMode = 0.0f, curve = 0.0f, smoothingMs = 0.0f;
    bool macroRangeEnabled = false;
    float macroMin = 0.0f, macroMax = 0.0f;
};

// One undoable edit of several route fields: it flushes the state, opens one
// named undo step, writes only values that differ, and ends the change
// gestures it began in the order it began them.
class ModRouteEditTransaction
{
public:
    ModRouteEditTransaction (OrvelAudioProcessor& processor, const juce::String& transactionName);
    ~ModRouteEditTransaction();

    // An id ending in "Destination" or "FxTarget" takes a whole code and
    // rewrites every field it is stored in.
    void setValue (const juce::String& parameterId, float value);

    // Whether any value was written.
    bool changedAnything() const noexcept { return ! touched.empty(); }

private:
    OrvelAudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> touched;

    JUCE_DECLARE_NON_COPYABLE (ModRouteEditTransaction)
};

namespace orvel::ui
{
constexpr int matrixRouteCount = 64;

// "mod" + (route + 1) for route 0..63.
juce::String routePrefix (int route);

// Route fields read back by the precedence of their storage; fields that do
// not exist are skipped.
int decodeRouteSynthTarget (const juce::AudioProcessorValueTreeState& state, const juce::String& prefix);
int decodeRouteFxTarget (const juce::AudioProcessorValueTreeState& state, const juce::String& prefix);

MatrixRouteSnapshot readMatrixRoute (const OrvelAudioProcessor& processor, int route);

//==============================================================================
// Route rules.

// 0 Global, 1 Poly; a module source follows its Scope parameter.
int getModSourceScope (const juce::AudioProcessorValueTreeState& state, int source);
// 1 when the source or a via other than 0 is Poly.
int getModRouteScope (const juce::AudioProcessorValueTreeState& state, int source, int via);
bool acceptsRouteDestination (const juce::AudioProcessorValueTreeState& state, int destination, int routeScope);
juce::String getSceneAwareDestinationName (const juce::AudioProcessorValueTreeState& state, int destination);
// True when the route is allowed; otherwise reason says why (English).
bool validateMatrixRoute (const juce::AudioProcessorValueTreeState& state, const MatrixRouteSnapshot& route,
                          juce::String& reason);

// What the matrix shows for one route (English texts; colours are palette indices).
struct MatrixRouteStatus
{
    bool counted = false; // false when the route's parameters are missing
    bool enabled = false, incomplete = false, zero = false, conflict = false, pitchWarning = false;
    bool macroMode = false;
    int scope = 0;
    juce::String word, reason, badge, line;
    int lineColour = 8, badgeColour = 8;
};

MatrixRouteStatus evaluateMatrixRoute (const OrvelAudioProcessor& processor, int route);

struct MatrixSummary
{
    int active = 0, global = 0, poly = 0, warnings = 0;
    juce::String text;
    int colour = 8;
};

MatrixSummary summariseMatrixRoutes (const OrvelAudioProcessor& processor);
} // namespace orvel::ui
