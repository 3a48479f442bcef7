// Route fields, the one-step route edit and the route rules.
#include "ui/pages/ModulationRoutes.h"

#include "engine/ModSources.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/pages/FxNames.h"
#include "ui/foundation/Translation.h"
#include "ui/widgets/ModulationDragDrop.h"

#include <cmath>

namespace
{
using State = juce::AudioProcessorValueTreeState;

// The raw value, or NaN when the state has no such parameter.
float rawOrNan (const State& state, const juce::String& id)
{
    // NaN fails the isfinite tests in decodeRouteSynthTarget, so a missing field falls through to
    // the next one instead of reading as 0.
    const auto* value = state.getRawParameterValue (id);
    return value != nullptr ? value->load() : std::numeric_limits<float>::quiet_NaN();
}

float rawOr (const State& state, const juce::String& id, float fallback)
{
    const auto* value = state.getRawParameterValue (id);
    return value != nullptr ? value->load() : fallback;
}

// Rounded to the nearest integer, halves away from zero.
int nearest (float v)
{
    return (int) std::round (v);
}

// Tests for NaN and infinity before the cast, which is undefined for them, and returns the low
// bound. The cast drops the fraction: 2.9 gives 2 and -0.5 gives 0.
int truncatedClamped (float v, int low, int high)
{
    if (! std::isfinite (v))
        return low;
    return juce::jlimit (low, high, (int) v);
}

// 31 is the group that moves the other four, as coversDestination lists.
bool isPitchDestination (int d)
{
    return d == 5 || d == 6 || d == 19 || d == 20 || d == 31;
}
} // namespace

//==============================================================================
ModRouteEditTransaction::ModRouteEditTransaction (OrvelAudioProcessor& p, const juce::String& transactionName)
    : processor (p)
{
    // Pending changes of an earlier gesture land in that gesture's step.
    processor.parameterState.copyState();
    // Comes after copyState, which writes waiting parameter values into the state tree; the other
    // way round they would join the new step.
    processor.undoManager.beginNewTransaction (transactionName);
}

// Flushes the edits while this transaction is current, then ends each gesture that setValue began.
// The object's scope is therefore the extent of the undo step.
ModRouteEditTransaction::~ModRouteEditTransaction()
{
    processor.parameterState.copyState();
    for (auto* parameter : touched)
        parameter->endChangeGesture();
}

// Writes one field, splitting a target number over several parameters by range. The helper ids end
// in neither "Destination" nor "FxTarget", so the recursion goes one level deep.
void ModRouteEditTransaction::setValue (const juce::String& parameterId, float value)
{
    auto x = value;
    if (parameterId.endsWith ("Destination"))
    {
        // Eleven is the length of "Destination": "mod3Destination" leaves "mod3".
        const auto prefix = parameterId.dropLastCharacters (11);
        const auto d = value;
        // Exactly one of the four fields carries a non-zero target; the rest are cleared, since
        // the decoder tries them in order and would find a stale one first. 82 goes to V2, 60 to
        // Wide, 46 to Code as 2, and 0 to 44 stay in Destination.
        setValue (prefix + "SynthTargetV2", d >= 81.0f ? d : 0.0f);
        setValue (prefix + "SynthTargetWide", d >= 48.0f && d < 81.0f ? d : 0.0f);
        setValue (prefix + "SynthTargetCode", d >= 45.0f && d < 48.0f ? d - 44.0f : 0.0f);
        if (d >= 45.0f)
            x = 0.0f;
    }
    else if (parameterId.endsWith ("FxTarget"))
    {
        const auto f = value;
        // Both helper fields store the target plus one, so that 0 can mean unused. 300 goes to
        // Wide as 301, 25 goes to Code as 26, and 24 stays in FxTarget itself.
        setValue (parameterId + "Wide", f >= 241.0f ? f + 1.0f : 0.0f);
        setValue (parameterId + "Code", f >= 25.0f && f < 241.0f ? f + 1.0f : 0.0f);
        if (f >= 25.0f)
            x = 0.0f;
    }

    // An id the state does not know is ignored.
    auto* parameter = processor.parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return;
    const auto normalised = parameter->convertTo0to1 (x);
    if (normalised == parameter->getValue())
        return; // an unchanged field records nothing
    // A parameter written twice in one edit, such as Enabled in assignModulationRoute, still gets
    // a single gesture.
    if (std::find (touched.begin(), touched.end(), parameter) == touched.end())
    {
        touched.push_back (parameter);
        parameter->beginChangeGesture();
    }
    parameter->setValueNotifyingHost (normalised);
}

//==============================================================================
namespace orvel::ui
{
// Routes count from 0 in code and from 1 in parameter ids: route 0 is "mod1".
juce::String routePrefix (int route)
{
    return "mod" + juce::String (route + 1);
}

// Reads back what ModRouteEditTransaction::setValue stored, trying the widest field first and
// moving on when a field is missing, zero or out of range. Returns 0 for no target.
int decodeRouteSynthTarget (const State& state, const juce::String& prefix)
{
    const auto v2 = rawOrNan (state, prefix + "SynthTargetV2");
    // A value that rounds outside 1..84 is not clamped; the narrower fields are tried instead.
    if (std::isfinite (v2) && v2 >= 1.0f && v2 <= 65535.0f)
        if (const auto r = nearest (v2); r >= 1 && r <= 84)
            return r;
    const auto wide = rawOrNan (state, prefix + "SynthTargetWide");
    if (std::isfinite (wide) && wide >= 1.0f && wide < 81.0f)
        return nearest (wide);
    // Undoes the offset of 44: code 1 is destination 45 and code 3 is 47.
    const auto code = rawOrNan (state, prefix + "SynthTargetCode");
    if (std::isfinite (code) && code >= 1.0f && code <= 3.0f)
        return nearest (code) + 44;
    const auto legacy = rawOrNan (state, prefix + "Destination");
    if (! std::isfinite (legacy) || legacy <= -1.0f)
        return 0;
    // Destination is truncated, not rounded like the fields above, and values over 44 become 44.
    return (int) juce::jmin (44.0f, legacy);
}

int decodeRouteFxTarget (const State& state, const juce::String& prefix)
{
    int r = 0;
    // Any positive Wide value decides the result, clamped to 0..496 after taking off the stored
    // plus one: 301 gives 300.
    const auto wide = rawOr (state, prefix + "FxTargetWide", 0.0f);
    if (wide > 0.0f)
        return juce::jlimit (0, 496, nearest (wide) - 1);
    if (const auto code = rawOr (state, prefix + "FxTargetCode", 0.0f); code > 0.0f)
        r = nearest (code) - 1;
    else
        r = truncatedClamped (rawOr (state, prefix + "FxTarget", 0.0f), -1, 497);
    return r >= 0 && r <= 496 ? r : 0;
}

// Returns a snapshot with valid still false when the route number is out of range or one of its
// ten fields is missing. Callers have to test it before using the rest.
MatrixRouteSnapshot readMatrixRoute (const OrvelAudioProcessor& processor, int route)
{
    MatrixRouteSnapshot snapshot;
    if (route < 0 || route >= matrixRouteCount)
        return snapshot;

    const auto& state = processor.parameterState;
    const auto prefix = routePrefix (route);
    static const char* const fields[] { "Enabled", "Source", "Polarity", "Via", "Destination",
                                        "FxTarget", "Amount", "CurveMode", "Curve", "SmoothingMs" };
    // Entries 4 and 5 are loaded merely to prove that the fields exist; their targets come from
    // the decoders, because the plain fields read 0 for high numbers.
    float values[10] {};
    for (int i = 0; i < 10; ++i)
    {
        const auto* value = state.getRawParameterValue (prefix + fields[i]);
        if (value == nullptr)
            return snapshot;
        values[i] = value->load();
    }

    snapshot.valid = true;
    snapshot.enabled = values[0];
    snapshot.source = values[1];
    snapshot.polarity = values[2];
    snapshot.via = values[3];
    snapshot.destination = (float) decodeRouteSynthTarget (state, prefix);
    snapshot.fxTarget = (float) decodeRouteFxTarget (state, prefix);
    snapshot.amount = values[6];
    snapshot.curveMode = values[7];
    snapshot.curve = values[8];
    snapshot.smoothingMs = values[9];
    // The macro range is held by the processor and not among the parameters read above.
    const auto range = processor.getModRouteMacroRange (route);
    snapshot.macroRangeEnabled = range.enabled;
    snapshot.macroMin = range.minimum;
    snapshot.macroMax = range.maximum;
    return snapshot;
}

//==============================================================================
int getModSourceScope (const State& state, int source)
{
    // Returns 1 for a per-voice source and 0 for a global one. Numbers outside the source table
    // count as global.
    if (source < 0 || source >= orvel::ModSource::count)
        return 0;
    const auto& entry = orvel::getModSourceName (source);
    if (entry.scopeKind == orvel::ModSource::scopePerVoice)
        return 1;
    // These sources follow a switch of their module, so the scope can change while the route stays
    // the same. With no parameter id the source is global.
    if (entry.scopeKind == orvel::ModSource::scopeModule)
        if (const auto* id = orvel::getModSourceScopeParameterId (source))
            return rawOr (state, id, 0.0f) >= 0.5f ? 1 : 0;
    return 0;
}

// Combines the scopes of Source and Via into 1 for a poly route or 0 for a global one; the result
// depends on the current scope parameters.
int getModRouteScope (const State& state, int source, int via)
{
    return orvel::isPerVoiceModRoute (source, getModSourceScope (state, source), via, getModSourceScope (state, via))
               ? 1
               : 0;
}

// Tells whether destination d can take a route of scope p, where 1 is poly. Global routes skip the
// two scope blocks and meet the final table test alone.
bool acceptsRouteDestination (const State& state, int d, int p)
{
    if (p == 1 && d >= 27 && d <= 29)
    {
        // 27 to 29 are the scene controls, so what they can accept depends on what the scene
        // drives at the moment. Custom slots are examined when custom is on or the bank is 3.
        bool customCheck = rawOr (state, "sceneCustomEnabled", 0.0f) >= 0.5f;
        if (! customCheck)
        {
            const auto bank = (int) rawOr (state, "homeSceneBank", 0.0f);
            if (bank == 2)
                return false; // the FX bank drives the rack, which is Global only
            customCheck = bank == 3;
        }
        if (customCheck)
        {
            bool anyFxMix = false, anySynth = false;
            // Refuses when some slot drives an FX mix and none drives a synth target. Slots at 43
            // and 12 pass, a lone 43 does not, and eight empty slots pass.
            for (int i = 1; i <= 8; ++i)
            {
                const auto target = (int) rawOr (state, "sceneCustom" + juce::String (i) + "Target", 0.0f);
                anyFxMix = anyFxMix || (target >= 43 && target <= 58);
                anySynth = anySynth || (target >= 1 && target <= 42);
            }
            if (anyFxMix && ! anySynth)
                return false;
        }
    }

    if (p == 1 && ((d >= 61 && d <= 64) || (d >= 81 && d <= 84)))
    {
        // Both ranges map to LFO 1 to 4: 62 gives 2 and 83 gives 3. A poly route needs that LFO to
        // be poly too; a missing scope parameter does not refuse it.
        const auto n = d <= 64 ? d - 60 : d - 80;
        const auto* scope = state.getRawParameterValue ("lfo" + juce::String (n) + "Scope");
        if (scope != nullptr && scope->load() < 0.5f)
            return false;
    }

    return orvel::isModDestinationAvailable (d, p == 1);
}

juce::String getSceneAwareDestinationName (const State& state, int d)
{
    // Only the three scene controls have a name that changes with the scene.
    if (d < 27 || d > 29)
        return orvel::getModDestinationName (d).name;

    static const char* const banks[] { "OSC MIX", "TONE", "FX" };
    const bool custom = rawOr (state, "sceneCustomEnabled", 0.0f) >= 0.5f;
    const auto bank = juce::jlimit (0, 2, (int) rawOr (state, "homeSceneBank", 0.0f));
    const juce::String bankName = custom ? "CUSTOM" : banks[bank];
    if (d == 27)
        return bankName + " X";
    if (d == 28)
        return bankName + " Y";
    // The third control is called MORPH for the first bank without custom, and DEPTH otherwise.
    return bankName + (! custom && bank == 0 ? " MORPH" : " DEPTH");
}

// Checks a snapshot without writing anything, so a caller can test an edit beforehand. The reason
// is cleared first and filled in on refusal.
bool validateMatrixRoute (const State& state, const MatrixRouteSnapshot& route, LocalisedText& reason)
{
    reason = {};
    if (! route.valid)
    {
        reason = "Route data is unavailable.";
        return false;
    }

    // Limits the floats to valid numbers before they are used for lookups.
    const auto source = truncatedClamped (route.source, 0, 33);
    const auto via = truncatedClamped (route.via, 0, 33);
    const auto d = truncatedClamped (route.destination, 0, 84);
    const auto f = truncatedClamped (route.fxTarget, 0, 496);
    if (source == 0 || (d == 0 && f == 0))
        return true; // an incomplete route is never refused

    const auto p = getModRouteScope (state, source, via);
    // An FX target takes precedence: when f is set, d plays no part.
    if (f > 0)
    {
        if (orvel::isGlobalFxModRoute (f, p == 1))
            return true;
        reason = "FX rack targets are Global-only. Change Source/Via scope to Global.";
        return false;
    }
    if (acceptsRouteDestination (state, d, p))
        return true;
    reason = ((d >= 61 && d <= 64) || (d >= 81 && d <= 84)) ? lfoScopeText (d)
                                                            : LocalisedText ("Poly Source/Via cannot target a Global-only destination.");
    return false;
}

//==============================================================================
MatrixRouteStatus evaluateMatrixRoute (const OrvelAudioProcessor& processor, int route)
{
    // Collects everything the row and the summary show for one route. An unreadable route returns
    // early with counted left unset, and countMatrixRoute then skips it.
    MatrixRouteStatus s;
    const auto snapshot = readMatrixRoute (processor, route);
    if (! snapshot.valid)
        return s;

    const auto& state = processor.parameterState;
    s.counted = true;
    s.enabled = snapshot.enabled >= 0.5f;
    const auto source = truncatedClamped (snapshot.source, 0, 33);
    const auto via = truncatedClamped (snapshot.via, 0, 33);
    const auto d = truncatedClamped (snapshot.destination, 0, 84);
    const auto f = truncatedClamped (snapshot.fxTarget, 0, 496);
    // Sources 8 to 15 with a range switched on use Min and Max in place of Amount.
    s.macroMode = source >= 8 && source <= 15 && snapshot.macroRangeEnabled;
    // Macro limits are fractions and Amount is in percent, so 1.0e-5 and 0.001 stand for the same
    // depth.
    s.zero = s.macroMode ? (std::abs (snapshot.macroMin) < 1.0e-5f && std::abs (snapshot.macroMax) < 1.0e-5f)
                         : std::abs (snapshot.amount) < 0.001f;
    s.incomplete = source == 0 || (d == 0 && f == 0);
    s.scope = getModRouteScope (state, source, via);
    // An FX target accepts global routes only, so scope 1 is enough for a conflict. An incomplete
    // route has no conflict.
    s.conflict = ! s.incomplete && (f > 0 ? s.scope == 1 : ! acceptsRouteDestination (state, d, s.scope));
    // Source 22 is Pitch Bend. This is a warning and not a conflict, so such a route still runs
    // and counts as active.
    s.pitchWarning = f == 0 && source == 22 && isPitchDestination (d);

    // The first match decides the word, so the order is a ranking: a route that is both switched
    // off and in conflict shows CONFLICT, and one that is off with zero depth shows OFF.
    if (s.incomplete)
    {
        s.word = "EMPTY";
        s.reason = "Incomplete route: choose both Source and Destination.";
    }
    else if (s.conflict)
    {
        s.word = "CONFLICT";
        s.reason = f > 0 ? "FX rack targets are Global-only. Change Source/Via scope to Global."
                         : "Poly route cannot target a Global-only destination. Change Source/Via scope or destination.";
    }
    else if (! s.enabled)
    {
        s.word = "OFF";
        s.reason = "Route is bypassed; its settings are preserved.";
    }
    else if (s.zero)
    {
        s.word = "ZERO";
        s.reason = s.macroMode ? "Macro route is configured but both Min and Max are 0%."
                               : "Route is configured but Amount is 0%.";
    }
    else if (s.scope == 1)
    {
        s.word = "P";
        s.reason = "Poly route: evaluated independently for each voice.";
    }
    else
    {
        s.word = "G";
        s.reason = "Global route: the same modulation signal is shared by all voices.";
    }

    // Sentences are kept apart as well as joined, because localisedRouteReason translates them one
    // at a time.
    s.reasonSentences.add (s.reason);
    if (via != 0 && getModSourceScope (state, via) == 1)
        s.reasonSentences.add ("Via is Poly, so the complete route is Poly.");
    if (s.pitchWarning)
        s.reasonSentences.add ("Warning: Pitch Bend already affects pitch directly; this route adds a second pitch contribution.");
    s.sourceName = orvel::getModSourceName (source).name;
    // An FX target is named by its chain row and effect, already in the interface language.
    s.targetName = f > 0 ? orvel::ui::fxModTargetName (processor, f) : juce::String (orvel::getModDestinationName (d).name);
    s.rateTag = f > 0 ? " [global control-rate FX target]" : orvel::getModDestinationRateTag (d);
    s.reason = s.reasonSentences.joinIntoString (" ") + "  " + s.sourceName + " -> " + s.targetName + s.rateTag;

    // Words without a short sign, namely OFF, P and G, serve as their own badge.
    s.badge = s.word == "CONFLICT" ? "!" : s.word == "EMPTY" ? "--" : s.word == "ZERO" ? "0" : s.word;

    // The three fixed sentences leave lineParts empty; an ordinary route builds its line from
    // parts instead.
    if (s.incomplete)
        s.line = "Choose Source and Destination";
    else if (s.conflict)
        s.line = "Conflict: target needs Global Source / Via";
    else if (s.pitchWarning)
        s.line = "Warning: extra Pitch Bend contribution";
    else
    {
        s.lineParts.add (s.enabled ? (s.zero ? "Zero depth" : s.scope == 1 ? "Poly" : "Global") : "Bypassed");
        if (s.macroMode)
            s.lineParts.add ("Macro Min-Max");
        if (via != 0)
        {
            s.viaName = orvel::getModSourceName (via).name;
            // The placeholder stays in the part so that it can be looked up for translation;
            // viaName fills it in below and in localisedRouteLine.
            s.lineParts.add ("Via %1");
        }
        if (snapshot.polarity != 0.0f || snapshot.curveMode != 0.0f || snapshot.curve != 0.0f
            || snapshot.smoothingMs != 0.0f)
            s.lineParts.add ("Details set");
    }
    // A fixed sentence becomes the single part, so localisedRouteLine can treat both cases alike.
    if (s.lineParts.isEmpty())
        s.lineParts.add (s.line);
    else
        s.line = s.lineParts.joinIntoString (" / ").replace ("%1", s.viaName);

    // Conflicts and pitch warnings colour the line and badge even when the route is off.
    const bool alarm = s.conflict || s.pitchWarning;
    s.lineColour = alarm ? 13 : 8;
    s.badgeColour = alarm ? 13 : (s.incomplete || ! s.enabled || std::abs (snapshot.amount) < 0.001f) ? 8 : 10;
    return s;
}

// Adds one route to the totals. Active routes are enabled, complete, of non-zero depth and free of
// conflict, and each is either poly or global, so those two add up to active. A route adds at most
// one warning, and does so even when it is off or at zero depth.
void countMatrixRoute (MatrixSummary& summary, const MatrixRouteStatus& s)
{
    if (! s.counted)
        return;
    if (s.enabled && ! s.incomplete && ! s.zero)
    {
        if (s.conflict)
            ++summary.warnings;
        else
        {
            ++summary.active;
            ++(s.scope == 1 ? summary.poly : summary.global);
            if (s.pitchWarning)
                ++summary.warnings;
        }
    }
    else if (s.conflict || s.pitchWarning)
        ++summary.warnings;
}

// Call this after the last countMatrixRoute, since it renders the totals as they stand: three
// active routes, one of them poly, give "ACTIVE 3   G 2   P 1   VALID".
void finishMatrixSummary (MatrixSummary& summary)
{
    summary.text = "ACTIVE " + juce::String (summary.active) + "   G " + juce::String (summary.global) + "   P "
                   + juce::String (summary.poly)
                   + (summary.warnings == 0 ? juce::String ("   VALID") : "   WARN " + juce::String (summary.warnings));
    summary.colour = summary.warnings > 0 ? 13 : 8;
}

juce::String localisedRouteReason (const MatrixRouteStatus& s)
{
    juce::StringArray sentences;
    for (const auto& sentence : s.reasonSentences)
        sentences.add (orvel::ui::translate (sentence));
    // The tag keeps its leading blank, which the catalogue's keys do not hold.
    const auto tag = s.rateTag.isEmpty() ? juce::String() : " " + orvel::ui::translate (s.rateTag.trim());
    // Keeps the layout of the English reason, with two blanks before the source name.
    return translateWithArguments ("%1  %2 -> %3", { sentences.joinIntoString (" "), orvel::ui::translate (s.sourceName),
                                                     orvel::ui::translate (s.targetName) + tag });
}

juce::String localisedRouteLine (const MatrixRouteStatus& s)
{
    juce::StringArray parts;
    // The Via part is translated with its name as an argument; the others are complete phrases.
    for (const auto& part : s.lineParts)
        parts.add (part == "Via %1" ? translateWithArguments (part, { orvel::ui::translate (s.viaName) })
                                    : orvel::ui::translate (part));
    return parts.joinIntoString (" / ");
}

juce::String localisedRouteNumber (int route, const MatrixRouteStatus& s)
{
    // "OFF" is a word; "!", "--", "0", "P" and "G" are signs in every language.
    return juce::String (route + 1) + " " + (s.badge == "OFF" ? orvel::ui::translate (s.badge) : s.badge);
}

juce::String localisedMatrixSummary (const MatrixSummary& summary)
{
    // The fourth count is passed in both cases, though the VALID text has no place for it.
    const juce::StringArray counts { juce::String (summary.active), juce::String (summary.global), juce::String (summary.poly),
                                     juce::String (summary.warnings) };
    return translateWithArguments (summary.warnings == 0 ? "ACTIVE %1   G %2   P %3   VALID" : "ACTIVE %1   G %2   P %3   WARN %4",
                                   counts);
}

LocalisedText blockedMessage (const char* head, const LocalisedText& reason)
{
    // The reason is nested, not pasted in as text, so head and reason can be translated separately
    // when the message is rendered.
    return LocalisedText { juce::String (head) + ": %1" }.withNested (0, reason);
}

juce::String blockedStatus (const char* head, const juce::String& reason)
{
    // Renders at once, so unlike blockedMessage the result does not follow a later language
    // change.
    return blockedMessage (head, LocalisedText (reason)).render();
}

MatrixSummary summariseMatrixRoutes (const OrvelAudioProcessor& processor)
{
    MatrixSummary summary;
    for (int route = 0; route < matrixRouteCount; ++route)
        countMatrixRoute (summary, evaluateMatrixRoute (processor, route));
    finishMatrixSummary (summary);
    return summary;
}
} // namespace orvel::ui

//==============================================================================
namespace orvel::ui
{
namespace
{
// The same two ranges for which acceptsRouteDestination looks at an LFO's scope; here they select
// the message that explains the refusal.
bool isLfoRateOrPhase (int d)
{
    return (d >= 61 && d <= 64) || (d >= 81 && d <= 84);
}

juce::String oneDecimal (double x)
{
    return juce::String (x, 1);
}
} // namespace

// Connects a source to a synth destination d or, when f is not 0, to an FX target. It checks the
// scope, picks a row, validates the result and only then writes, so a refusal changes no
// parameter. A source outside 1..33 or a missing target returns the default result.
RouteAssignment assignModulationRoute (OrvelAudioProcessor& processor, int source, int d, int f)
{
    RouteAssignment result;
    if (source < 1 || source > 33 || (d == 0 && f == 0))
        return result;

    const auto& state = processor.parameterState;
    // Judged without a Via, which is how a fresh row starts. A reused row may have one, and
    // validateMatrixRoute checks that case below.
    const bool perVoice = orvel::isPerVoiceModRoute (source, getModSourceScope (state, source), 0, 0);
    const bool allowed = f != 0 ? orvel::isGlobalFxModRoute (f, perVoice) : acceptsRouteDestination (state, d, perVoice ? 1 : 0);
    // Set ahead of the refusals below, so each early return reports an error; cleared once the
    // route is written.
    result.error = true;
    if (! allowed)
    {
        result.message = f == 0 && isLfoRateOrPhase (d)
                             ? LocalisedText ("ROUTE BLOCKED / %1").withNested (0, lfoScopeText (d))
                             : LocalisedText ("ROUTE BLOCKED: use a Global source for a shared target, or set the destination LFO to Poly on MOD.");
        return result;
    }

    // Looks for a row that already makes this connection and notes the first empty one on the way.
    // The scan goes on past an empty row because a match further down is preferred: with row 0
    // empty and row 5 matching, row 5 is used and no duplicate arises.
    int reused = -1, free = -1;
    for (int route = 0; route < matrixRouteCount && reused < 0; ++route)
    {
        const auto prefix = routePrefix (route);
        const auto* sourceValue = state.getRawParameterValue (prefix + "Source");
        // Rows with missing parameters can be neither matched nor filled.
        if (sourceValue == nullptr || state.getRawParameterValue (prefix + "Destination") == nullptr
            || state.getRawParameterValue (prefix + "FxTarget") == nullptr)
            continue;
        const auto routeSource = (int) sourceValue->load();
        const auto routeDestination = decodeRouteSynthTarget (state, prefix);
        const auto routeFx = decodeRouteFxTarget (state, prefix);
        if (routeSource == source && routeDestination == d && routeFx == f)
            reused = route;
        else if (free < 0 && routeSource == 0 && routeDestination == 0 && routeFx == 0)
            free = route;
    }
    const auto position = reused >= 0 ? reused : free;
    if (position < 0)
    {
        result.message = "MATRIX FULL: remove or reuse a route before assigning.";
        return result;
    }

    // Builds the row as it will be after the edit, including the Via cleared for a fresh row, and
    // validates that instead of the stored state.
    auto snapshot = readMatrixRoute (processor, position);
    snapshot.source = (float) source;
    snapshot.destination = (float) d;
    snapshot.fxTarget = (float) f;
    if (reused < 0)
        snapshot.via = 0.0f;
    LocalisedText reason;
    if (! validateMatrixRoute (state, snapshot, reason))
    {
        result.message = blockedMessage ("ROUTE BLOCKED", reason);
        return result;
    }

    const auto p = routePrefix (position);
    {
        // Disabled while its fields change, so no block evaluates a half-written route.
        ModRouteEditTransaction edit (processor, "Assign modulation route");
        edit.setValue (p + "Enabled", 0.0f);
        edit.setValue (p + "Source", (float) source);
        edit.setValue (p + "Destination", (float) d);
        edit.setValue (p + "FxTarget", (float) f);
        // A depth already set is kept. Near zero the new connection would have no effect, so it
        // starts at 25%.
        const auto* amount = state.getRawParameterValue (p + "Amount");
        if (amount == nullptr || std::abs (amount->load()) < 0.001f)
            edit.setValue (p + "Amount", 25.0f);
        // A fresh row may hold leftovers of an earlier route, so its details are reset; a reused
        // row keeps what the user set.
        if (reused < 0)
        {
            for (const auto* field : { "Via", "Polarity", "CurveMode", "Curve", "SmoothingMs" })
                edit.setValue (p + field, 0.0f);
            // Macros start with a range of 0 to 0.25, that is 0% to 25%. Other sources drop any
            // range left on the row.
            if (source >= 8 && source <= 15)
                processor.setModRouteMacroRange (position, 0.0f, 0.25f, true);
            else
                processor.clearModRouteMacroRange (position);
        }
        // Switched on last, when the other fields hold their final values.
        edit.setValue (p + "Enabled", 1.0f);
    }

    // Read after the edit has closed, so the message shows the depth now in force, whether kept or
    // newly set.
    const auto* amountValue = state.getRawParameterValue (p + "Amount");
    const auto amount = amountValue != nullptr ? amountValue->load() : 25.0f;
    const auto range = processor.getModRouteMacroRange (position);
    // Gives "0.0%..25.0%" for a fresh macro route and "+25.0%" for another fresh route. A negative
    // amount brings its own sign.
    const auto amountText = source >= 8 && source <= 15 && range.enabled
                                ? oneDecimal (100.0 * range.minimum) + "%.." + oneDecimal (100.0 * range.maximum) + "%"
                                : (amount >= 0.0f ? "+" : "") + oneDecimal (amount) + "%";
    const LocalisedText target = f != 0 ? orvel::ui::fxModTargetText (processor, f)
                                        : LocalisedText (getSceneAwareDestinationName (state, d));
    result.route = position;
    result.error = false;
    // The third argument is an empty slot that the nested target fills, so the target's name can
    // be translated separately.
    const juce::StringArray arguments { juce::String (position + 1), juce::String (orvel::getModSourceName (source).name),
                                        juce::String(), amountText };
    result.message = LocalisedText { "MOD %1: %2 -> %3  %4", arguments, 0x2u }.withNested (2, target);
    return result;
}

//==============================================================================
namespace
{
// summariseRouteSpans reads these by position, v[4] being Amount and v[11] SynthTargetV2, so a
// change of order must be made there too.
const char* const spanFields[12] { "Enabled",      "Source",       "Destination",  "FxTarget",
                                   "Amount",       "Polarity",     "Via",          "SynthTargetCode",
                                   "FxTargetCode", "FxTargetWide", "SynthTargetWide", "SynthTargetV2" };

// Group destinations and the members they move.
bool coversDestination (int route, int overlay)
{
    // True when a route to the first argument moves the second. It works one way: route 31 covers
    // 5, but route 5 does not cover 31, and the five groups do not cover their own number.
    switch (route)
    {
        case 30: return overlay == 1 || overlay == 2 || overlay == 17 || overlay == 18;
        case 31: return overlay == 5 || overlay == 6 || overlay == 19 || overlay == 20;
        case 32: return overlay == 15 || overlay == 16 || overlay == 25 || overlay == 26;
        case 36: return overlay == 3 || overlay == 11;
        case 37: return overlay == 4 || overlay == 12;
        default: return route == overlay;
    }
}

// Pitch, pan and cutoff-like destinations move half the travel at full amount.
bool isHalfScaleDestination (int d)
{
    // Asked about the route's own destination, so the groups 31 and 36 appear here next to their
    // members.
    switch (d)
    {
        case 3: case 5: case 6: case 7: case 8: case 11: case 19: case 20: case 21: case 22:
        case 31: case 36: case 45: case 46: case 47:
            return true;
        default:
            return false;
    }
}
} // namespace

// Looks up every pointer once, so that summariseRouteSpans need not build id strings on each call.
// The pointers belong to the state and are valid as long as it exists; a missing parameter leaves
// a null.
void buildRouteValueCache (const juce::AudioProcessorValueTreeState& state, RouteValueCache& cache)
{
    for (int route = 0; route < matrixRouteCount; ++route)
        for (size_t field = 0; field < 12; ++field)
            cache[(size_t) route][field] = state.getRawParameterValue (routePrefix (route) + spanFields[field]);
}

RouteSpanSummaries summariseRouteSpans (const OrvelAudioProcessor& processor, const RouteValueCache& cache)
{
    RouteSpanSummaries summaries;
    const auto& state = processor.parameterState;
    for (size_t route = 0; route < summaries.size(); ++route)
    {
        float v[12];
        // A null pointer reads as 0, which the decoding below takes as unused.
        for (size_t field = 0; field < 12; ++field)
            v[field] = cache[route][field] != nullptr ? cache[route][field]->load() : 0.0f;

        auto& s = summaries[route];
        s.source = truncatedClamped (v[1], 0, 33);
        // A route that is off or has no source keeps its other fields at their defaults.
        if (v[0] < 0.5f || s.source < 1)
            continue;

        // The decoding rules of the route readers, on the cached values.
        int d = 0;
        // Must stay in step with decodeRouteSynthTarget and decodeRouteFxTarget, or the spans
        // drawn would disagree with the targets the rows show.
        if (std::isfinite (v[11]) && v[11] >= 1.0f && v[11] <= 65535.0f && nearest (v[11]) >= 1 && nearest (v[11]) <= 84)
            d = nearest (v[11]);
        else if (std::isfinite (v[10]) && v[10] >= 1.0f && v[10] < 81.0f)
            d = nearest (v[10]);
        else if (std::isfinite (v[7]) && v[7] >= 1.0f && v[7] <= 3.0f)
            d = nearest (v[7]) + 44;
        else
            d = truncatedClamped (v[2], 0, 44);
        int f = 0;
        if (v[9] > 0.0f)
            f = juce::jlimit (0, 496, nearest (v[9]) - 1);
        else
        {
            const auto r = v[8] > 0.0f ? nearest (v[8]) - 1 : truncatedClamped (v[3], -1, 497);
            f = r >= 0 && r <= 496 ? r : 0;
        }

        s.destination = d;
        s.fxTarget = f;
        s.amount = v[4];
        s.polarity = truncatedClamped (v[5], 0, 3);
        // Via matters here only for the scope; its value does not scale the span.
        const auto via = truncatedClamped (v[6], 0, 33);
        const auto range = processor.getModRouteMacroRange ((int) route);
        s.macroRangeEnabled = range.enabled;
        s.macroMin = range.minimum;
        s.macroMax = range.maximum;
        const bool perVoice = getModRouteScope (state, s.source, via) == 1;
        // Routes refused for their scope are left out, so spanForTarget shows no movement for
        // them.
        s.counted = f != 0 ? orvel::isGlobalFxModRoute (f, perVoice) : acceptsRouteDestination (state, d, perVoice ? 1 : 0);
    }
    return summaries;
}

// Adds up how far the counted routes can push one target down (lo) and up (hi), as fractions of
// its travel. A non-zero fxTarget selects FX routes; otherwise destination is used. The sums are
// not limited, so two bipolar routes at 100% give -2 and 2.
ModulationSpan spanForTarget (const RouteSpanSummaries& routes, int destination, int fxTarget, double fxScale)
{
    ModulationSpan span;
    for (const auto& r : routes)
    {
        if (! r.counted)
            continue;
        double h = 1.0;
        if (fxTarget == 0)
        {
            if (r.fxTarget != 0 || r.destination < 1 || ! coversDestination (r.destination, destination))
                continue;
            // The factor depends on the route's destination and not on the control drawn, so a
            // group passes its own scale to its members.
            h = isHalfScaleDestination (r.destination) ? 0.5 : 1.0;
        }
        else
        {
            if (r.fxTarget != fxTarget)
                continue;
            h = fxScale;
        }

        if (r.source >= 8 && r.source <= 15 && r.macroRangeEnabled)
        {
            // Min may lie above Max, so the two are sorted: 0.5 and 0 at half scale add 0 to lo
            // and 0.25 to hi.
            const auto a = h * r.macroMin, b = h * r.macroMax;
            span.lo += std::min (a, b);
            span.hi += std::max (a, b);
        }
        else
        {
            // Polarity 1 forces bipolar and 2 unipolar; other values follow the source's own kind.
            const bool unipolar = r.polarity == 1 ? false : r.polarity == 2 ? true : orvel::getModSourceName (r.source).unipolar;
            const auto x = h * juce::jlimit (-1.0, 1.0, (double) r.amount / 100.0);
            if (unipolar)
            {
                // A unipolar source moves one way, so the sign of the amount picks the side: -50%
                // adds -0.5 to lo and nothing to hi.
                span.lo += std::min (x, 0.0);
                span.hi += std::max (x, 0.0);
            }
            else
            {
                // A bipolar source swings both ways, so the sign does not matter: -50% widens both
                // sides by 0.5.
                span.lo -= std::abs (x);
                span.hi += std::abs (x);
            }
        }
        ++span.count;
    }
    return span;
}
} // namespace orvel::ui
