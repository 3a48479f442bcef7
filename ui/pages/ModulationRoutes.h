#pragma once

#include "ui/foundation/LocalisedText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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
                          LocalisedText& reason);

// What the matrix shows for one route (English texts; colours are palette indices).
struct MatrixRouteStatus
{
    bool counted = false; // false when the route's parameters are missing
    bool enabled = false, incomplete = false, zero = false, conflict = false, pitchWarning = false;
    bool macroMode = false;
    int scope = 0;
    juce::String word, reason, badge, line;
    int lineColour = 8, badgeColour = 8;

    // The English pieces reason and line are made of, so each can be shown in
    // the interface language: the reason's sentences, then "source -> target"
    // and the rate tag; the line's parts, a via source filling "Via %1".
    juce::StringArray reasonSentences, lineParts;
    juce::String sourceName, targetName, rateTag, viaName;
};

// reason and line in the interface language, composed from translated pieces.
juce::String localisedRouteReason (const MatrixRouteStatus& status);
juce::String localisedRouteLine (const MatrixRouteStatus& status);
// The number label: the route number and its badge, a word badge translated.
juce::String localisedRouteNumber (int route, const MatrixRouteStatus& status);

MatrixRouteStatus evaluateMatrixRoute (const OrvelAudioProcessor& processor, int route);

struct MatrixSummary
{
    int active = 0, global = 0, poly = 0, warnings = 0;
    juce::String text; // English
    int colour = 8;
};

// The summary text in the interface language.
juce::String localisedMatrixSummary (const MatrixSummary& summary);
// "PASTE BLOCKED: " and the like with a reason from validateMatrixRoute, kept
// as a message (shown again in whatever language is in force), and rendered.
LocalisedText blockedMessage (const char* head, const LocalisedText& reason);
juce::String blockedStatus (const char* head, const juce::String& reason);

MatrixSummary summariseMatrixRoutes (const OrvelAudioProcessor& processor);
// The same counting, one route at a time, then the text and colour.
void countMatrixRoute (MatrixSummary& summary, const MatrixRouteStatus& status);
void finishMatrixSummary (MatrixSummary& summary);

//==============================================================================
// Drag-to-modulate.

// The outcome of one assignment: the route written (-1 when refused) and the
// status to show, as an error when refused.
struct RouteAssignment
{
    int route = -1;
    LocalisedText message;
    bool error = false;
};

// Connects a source (1..33) to a synth destination or an FX target: reuses the
// route that already joins them, else takes the first free one, as one undo
// step "Assign modulation route". A refused assignment writes nothing. A source
// outside 1..33 or no target at all does nothing and says nothing.
RouteAssignment assignModulationRoute (OrvelAudioProcessor& processor, int source, int destination, int fxTarget);

// One route as the range display counts it.
struct RouteSpanSummary
{
    bool counted = false;
    int source = 0, destination = 0, fxTarget = 0, polarity = 0;
    float amount = 0.0f;
    bool macroRangeEnabled = false;
    float macroMin = 0.0f, macroMax = 0.0f;
};

using RouteSpanSummaries = std::array<RouteSpanSummary, matrixRouteCount>;

// Raw values of the twelve route fields the range display reads, per route;
// null where the state lacks the parameter.
using RouteValueCache = std::array<std::array<const std::atomic<float>*, 12>, matrixRouteCount>;
void buildRouteValueCache (const juce::AudioProcessorValueTreeState& state, RouteValueCache& cache);
RouteSpanSummaries summariseRouteSpans (const OrvelAudioProcessor& processor, const RouteValueCache& cache);

// Sum of the counted routes onto one target, in proportions of the control
// (octaves for pitch-like FX controls, see the caller). scale is the FX
// control's scale; synth targets use their own.
struct ModulationSpan
{
    double lo = 0.0, hi = 0.0;
    int count = 0;
};

ModulationSpan spanForTarget (const RouteSpanSummaries& routes, int destination, int fxTarget, double fxScale);
} // namespace orvel::ui
