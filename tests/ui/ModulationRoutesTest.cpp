// Route fields, the one-step route edit and the route rules, on a real
// processor without an editor.
#include "UiTestProcessor.h"

#include "processor/OrvelAudioProcessor.h"
#include "ui/pages/ModulationRoutes.h"
#include "ui/widgets/ModulationDragDrop.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture for each test, so routes and scopes never carry over from one
// test to the next. Within a test they do, and several tests rely on it.
class ModulationRoutes : public ::testing::Test
{
protected:
    // The id must exist, since the pointer that comes back is used without a check.
    float raw (const juce::String& id) const { return processor.parameterState.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        // A failed ASSERT leaves only this helper, not the calling test. The id is printed so that
        // a misspelt one can be found.
        ASSERT_NE (parameter, nullptr) << id;
        // Parameters take normalised values from 0 to 1, so the plain value is converted first.
        // Tests can then write codes such as 82 directly.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // A route from source to destination (or FX target) with an amount, written directly.
    void route (int index, int source, int destination, float amount = 50.0f, int via = 0, int fxTarget = 0)
    {
        // The edit stays open until the function ends, so the five writes form one transaction.
        // The index counts from 0 while the ids count from 1: route 5 is written to the mod6
        // fields.
        ModRouteEditTransaction edit (processor, "test route");
        const auto prefix = orvel::ui::routePrefix (index);
        edit.setValue (prefix + "Source", (float) source);
        edit.setValue (prefix + "Via", (float) via);
        edit.setValue (prefix + "Destination", (float) destination);
        edit.setValue (prefix + "FxTarget", (float) fxTarget);
        edit.setValue (prefix + "Amount", amount);
    }

    OrvelAudioProcessor processor;
};
} // namespace

TEST_F (ModulationRoutes, EveryCodeIsSpreadOverItsFieldsAndReadsBackInBothReaders)
{
    struct SynthCase { int code; float legacy, code3, wide, v2; };
    // A destination code goes to exactly one of four fields, chosen by its size. Codes up to 44 go
    // to the legacy field, 45 to 47 are stored less 44 (47 becomes 3), 48 to 80 go to the wide
    // field and 81 to 84 to V2, both unchanged. The other fields must be 0. The rows sit on the
    // edges of these bands.
    const SynthCase synthCases[] {
        { 44, 44, 0, 0, 0 }, { 45, 0, 1, 0, 0 }, { 47, 0, 3, 0, 0 }, { 48, 0, 0, 48, 0 },
        { 80, 0, 0, 80, 0 }, { 81, 0, 0, 0, 81 }, { 84, 0, 0, 0, 84 }, { 0, 0, 0, 0, 0 },
    };
    for (const auto& c : synthCases)
    {
        { ModRouteEditTransaction edit (processor, "write"); edit.setValue ("mod7Destination", (float) c.code); }
        SCOPED_TRACE (c.code);
        EXPECT_EQ (raw ("mod7Destination"), c.legacy);
        EXPECT_EQ (raw ("mod7SynthTargetCode"), c.code3);
        EXPECT_EQ (raw ("mod7SynthTargetWide"), c.wide);
        EXPECT_EQ (raw ("mod7SynthTargetV2"), c.v2);
    }

    struct FxCase { int code; float legacy, code2, wide; };
    // FX targets have three fields. Codes up to 24 are stored as they are, while the two higher
    // fields hold the code plus one: 25 becomes 26, and 241 becomes 242 in the wide field. The
    // shift has to be undone when reading.
    const FxCase fxCases[] {
        { 24, 24, 0, 0 }, { 25, 0, 26, 0 }, { 240, 0, 241, 0 }, { 241, 0, 0, 242 }, { 496, 0, 0, 497 }, { 0, 0, 0, 0 },
    };
    for (const auto& c : fxCases)
    {
        { ModRouteEditTransaction edit (processor, "write"); edit.setValue ("mod7FxTarget", (float) c.code); }
        SCOPED_TRACE (c.code);
        EXPECT_EQ (raw ("mod7FxTarget"), c.legacy);
        EXPECT_EQ (raw ("mod7FxTargetCode"), c.code2);
        EXPECT_EQ (raw ("mod7FxTargetWide"), c.wide);
    }

    // Every code, written one after another so stale higher fields would show.
    const auto& state = processor.parameterState;
    // Counting down is what exposes stale fields. When 81 gives way to 80, V2 must be cleared,
    // because a V2 value left behind would win over the wide field and the route would still read
    // 81.
    for (int d = 84; d >= 0; --d)
    {
        { ModRouteEditTransaction edit (processor, "write"); edit.setValue ("mod64Destination", (float) d); }
        ASSERT_EQ (orvel::ui::decodeRouteSynthTarget (state, "mod64"), d);
        // The processor decodes the fields with its own reader, which takes an index from 0, so
        // mod64 is 63 here. Both readers must agree or the matrix would show a different target
        // from the one in use.
        ASSERT_EQ (processor.getModRouteSynthTarget (63), d);
    }
    // The same downward run crosses the FX edges at 241 to 240 and at 25 to 24.
    for (int f = 496; f >= 0; --f)
    {
        { ModRouteEditTransaction edit (processor, "write"); edit.setValue ("mod64FxTarget", (float) f); }
        ASSERT_EQ (orvel::ui::decodeRouteFxTarget (state, "mod64"), f);
        ASSERT_EQ (processor.getModRouteFxTarget (63), f);
    }
}

TEST_F (ModulationRoutes, ContradictoryFieldsDecodeByPrecedence)
{
    struct Case { float v2, wide, code, legacy; int expected; };
    // These fields are set one by one, past the route edit, to build states it would not write. A
    // V2 value counts only within its own band, so 82 wins over legacy 3, but 100 gives way to
    // wide 50 and 85 to legacy 44. Code 2 beats legacy 40 and reads as 44 + 2 = 46.
    const Case synth[] {
        { 82, 0, 0, 3, 82 }, { 100, 50, 0, 0, 50 }, { 0, 0, 0, 12, 12 }, { 0, 0, 2, 40, 46 }, { 85, 0, 0, 44, 44 },
    };
    for (const auto& c : synth)
    {
        set ("mod3SynthTargetV2", c.v2);
        set ("mod3SynthTargetWide", c.wide);
        set ("mod3SynthTargetCode", c.code);
        set ("mod3Destination", c.legacy);
        EXPECT_EQ (orvel::ui::decodeRouteSynthTarget (processor.parameterState, "mod3"), c.expected) << c.v2 << " " << c.wide;
        EXPECT_EQ (processor.getModRouteSynthTarget (2), c.expected);
    }

    struct FxCase { float wide, code, legacy; int expected; };
    // Wide comes before code and code before legacy, and the first two are read less one: 300
    // gives 299 and 50 gives 49.
    const FxCase fx[] { { 0, 0, 7, 7 }, { 300, 50, 7, 299 }, { 0, 50, 7, 49 } };
    for (const auto& c : fx)
    {
        set ("mod3FxTargetWide", c.wide);
        set ("mod3FxTargetCode", c.code);
        set ("mod3FxTarget", c.legacy);
        EXPECT_EQ (orvel::ui::decodeRouteFxTarget (processor.parameterState, "mod3"), c.expected) << c.wide;
    }

    // Fields the state lacks read as nothing at all; a route outside 1..64 is no route.
    EXPECT_EQ (orvel::ui::decodeRouteSynthTarget (processor.parameterState, "mod65"), 0);
    EXPECT_EQ (orvel::ui::decodeRouteFxTarget (processor.parameterState, "mod65"), 0);
    orvel::ui::LocalisedText reason;
    // Index 64 would be route 65, one past the last. Validation must refuse such a route and say
    // why, not judge it by its fields.
    EXPECT_FALSE (orvel::ui::readMatrixRoute (processor, 64).valid);
    EXPECT_FALSE (orvel::ui::validateMatrixRoute (processor.parameterState, orvel::ui::readMatrixRoute (processor, -1), reason));
    EXPECT_EQ (reason.render(), "Route data is unavailable.");
}

TEST_F (ModulationRoutes, AnEditIsOneNamedUndoStepAndAnUnchangedWriteIsNone)
{
    auto& undo = processor.undoManager;
    // Plants a leftover in the highest field, which would hide any lower code written later.
    set ("mod5SynthTargetV2", 82.0f);
    // Copying the state first pushes pending parameter values into the tree. The history is
    // cleared only after that, so the planted 82 is the starting point of the undo and not a step
    // in it.
    processor.parameterState.copyState();
    undo.clearUndoHistory();

    {
        ModRouteEditTransaction edit (processor, "Change modulation destination");
        edit.setValue ("mod5Destination", 50.0f);
        edit.setValue ("mod5Amount", 30.0f);
        // Asked while the edit is still open. The description is read only after the scope has
        // closed.
        EXPECT_TRUE (edit.changedAnything());
    }
    EXPECT_EQ (raw ("mod5SynthTargetV2"), 0.0f); // the stale higher field does not survive
    EXPECT_EQ (raw ("mod5SynthTargetWide"), 50.0f);
    EXPECT_EQ (orvel::ui::readMatrixRoute (processor, 4).destination, 50.0f);
    EXPECT_EQ (undo.getUndoDescription(), "Change modulation destination");

    {
        // Writing the values that are already there is no change, and an unknown field is passed
        // over without counting as one. The edit must therefore leave no empty step under its own
        // name.
        ModRouteEditTransaction edit (processor, "Nothing");
        edit.setValue ("mod5Destination", 50.0f);
        edit.setValue ("mod5Amount", 30.0f);
        edit.setValue ("mod5NoSuchField", 1.0f);
        EXPECT_FALSE (edit.changedAnything());
    }
    EXPECT_EQ (undo.getUndoDescription(), "Change modulation destination");

    // One undo has to restore all the fields the edit touched, including the V2 value it cleared
    // on the way and the amount.
    undo.undo();
    EXPECT_EQ (raw ("mod5SynthTargetV2"), 82.0f);
    EXPECT_EQ (raw ("mod5SynthTargetWide"), 0.0f);
    EXPECT_EQ (raw ("mod5Amount"), 0.0f);
}

TEST_F (ModulationRoutes, RulesJudgeScopeConflictsWarningsAndZeroDepth)
{
    using orvel::ui::evaluateMatrixRoute;
    const auto& state = processor.parameterState;

    // LFO 1 (source 1) Poly onto an FX target is a conflict; Global is fine.
    set ("lfo1Scope", 1.0f);
    route (0, 1, 0, 50.0f, 0, 9);
    auto s = evaluateMatrixRoute (processor, 0);
    EXPECT_EQ (s.badge, "!");
    EXPECT_EQ (s.line, "Conflict: target needs Global Source / Via");
    EXPECT_TRUE (s.reason.startsWith ("FX rack targets are Global-only. Change Source/Via scope to Global."));
    EXPECT_EQ (s.lineColour, 13);
    // Only the scope changes here, not the route. The same route turns from conflict to Global, so
    // its status has to be worked out from the current parameters at each call.
    set ("lfo1Scope", 0.0f);
    s = evaluateMatrixRoute (processor, 0);
    EXPECT_EQ (s.badge, "G");
    EXPECT_EQ (s.line, "Global");
    EXPECT_EQ (s.badgeColour, 10);

    // Velocity (Poly) onto LFO 2 Rate needs LFO 2 to be Poly.
    route (1, 5, 62);
    orvel::ui::LocalisedText reason;
    set ("lfo2Scope", 0.0f);
    // The rejection carries a reason that depends on the destination, here the label for code 62.
    EXPECT_FALSE (orvel::ui::validateMatrixRoute (state, orvel::ui::readMatrixRoute (processor, 1), reason));
    EXPECT_EQ (reason.render(), orvel::ui::lfoScopeLabel (62));
    set ("lfo2Scope", 1.0f);
    EXPECT_TRUE (orvel::ui::validateMatrixRoute (state, orvel::ui::readMatrixRoute (processor, 1), reason));
    // The reason still held the text of the failed check above, so an accepted route has to empty
    // it.
    EXPECT_TRUE (reason.isEmpty());

    // Mod Wheel via Velocity is Poly.
    route (2, 6, 3, 50.0f, 5);
    s = evaluateMatrixRoute (processor, 2);
    EXPECT_EQ (s.badge, "P");
    EXPECT_TRUE (s.reason.contains (" Via is Poly, so the complete route is Poly."));
    EXPECT_EQ (s.line, "Poly / Via Velocity");

    // Pitch Bend (Poly) onto All OSC Pitch: active, with the pitch warning.
    route (3, 22, 31);
    s = evaluateMatrixRoute (processor, 3);
    // A warning does not block the route: it still counts as active in the summary below.
    EXPECT_TRUE (s.pitchWarning);
    EXPECT_EQ (s.line, "Warning: extra Pitch Bend contribution");

    // An enabled macro route with an empty macro range is zero depth.
    route (4, 10, 3);
    processor.setModRouteMacroRange (4, 0.0f, 0.0f, true);
    // The amount is 50, yet a macro range of 0 to 0 leaves nothing to apply, so the route is
    // reported as zero depth.
    s = evaluateMatrixRoute (processor, 4);
    EXPECT_EQ (s.badge, "0");
    EXPECT_EQ (s.line, "Zero depth / Macro Min-Max");
    EXPECT_TRUE (s.reason.startsWith ("Macro route is configured but both Min and Max are 0%."));

    // A disabled incomplete route is EMPTY first.
    route (5, 0, 3);
    set ("mod6Enabled", 0.0f);
    // Source 0 means the route is incomplete. It is switched off as well, but EMPTY is the state
    // that gets shown.
    s = evaluateMatrixRoute (processor, 5);
    EXPECT_EQ (s.word, "EMPTY");
    EXPECT_EQ (s.badge, "--");

    // The counts depend on the scopes as they were left above: LFO 1 Global makes route 1 the G,
    // and routes 2 to 4 are the P 3. The zero-depth and the empty route are not counted at all.
    const auto summary = orvel::ui::summariseMatrixRoutes (processor);
    EXPECT_EQ (summary.text, "ACTIVE 4   G 1   P 3   WARN 1"); // routes 1-4; route 4 warns
    EXPECT_EQ (summary.colour, 13);
}

// What the matrix shows is composed from translated pieces, so no English
// word is left inside a German line, reason, summary or status.
TEST_F (ModulationRoutes, StatusTextsAreComposedInTheInterfaceLanguage)
{
    route (0, 6, 3, 50.0f, 5);          // Mod Wheel via Velocity: Poly
    route (1, 10, 3);                   // Macro 3 with an empty range: zero depth
    processor.setModRouteMacroRange (1, 0.0f, 0.0f, true);
    route (2, 1, 9);                    // LFO 1, switched off
    set ("mod3Enabled", 0.0f);

    // Holds German for the rest of the test. The routes were made before it, so texts must be
    // translated when they are shown and not when the route is written.
    orvel::test::ScopedInterfaceSettings german ("de", 0);
    using namespace orvel::ui;
    const auto poly = evaluateMatrixRoute (processor, 0);
    EXPECT_EQ (localisedRouteLine (poly), "Poly / Via Anschlag");
    EXPECT_EQ (localisedRouteReason (poly), "Poly-Route: wird für jede Stimme einzeln berechnet. Via ist Poly, daher ist "
                                            "die ganze Route Poly.  MODULATIONSRAD -> Filter 1 Cutoff [Ziel mit Steuerrate]");
    EXPECT_EQ (localisedRouteNumber (0, poly), "1 P");
    EXPECT_EQ (localisedRouteLine (evaluateMatrixRoute (processor, 1)), "Keine Tiefe / Makro Min-Max");
    // This route has a source and a destination, so being switched off shows as off rather than as
    // empty. The index 2 is shown as 3.
    EXPECT_EQ (localisedRouteNumber (2, evaluateMatrixRoute (processor, 2)), "3 AUS");
    // Only the first route is active; the zero-depth and the disabled one drop out of the counts.
    EXPECT_EQ (localisedMatrixSummary (summariseMatrixRoutes (processor)), "AKTIV 1   G 0   P 1   GÜLTIG");
    EXPECT_EQ (blockedStatus ("PASTE BLOCKED", "FX rack targets are Global-only. Change Source/Via scope to Global."),
               "EINFÜGEN BLOCKIERT: Ziele im FX-Rack sind nur global. Stelle den Bereich von Quelle/Via auf Global.");
    // The new route lands in the fourth place because the first three are taken, including the one
    // that is switched off.
    EXPECT_EQ (assignModulationRoute (processor, 1, 11, 0).message.render(), "MOD 4: LFO 1 -> Filter 2 Cutoff  +25.0%");
}

TEST_F (ModulationRoutes, PolyRoutesToTheSceneAxesFollowTheSceneBank)
{
    const auto& state = processor.parameterState;
    struct Case { float customOn, bank; int lane1, lane2; bool accepted; const char* morphName; };
    // With custom off the bank decides: banks 0 and 1 accept a Poly route, bank 2 does not. With
    // custom on the bank no longer matters and the lanes decide. FX lane 43 alone is refused, but
    // adding synth lane 5 makes it acceptable, so one synth lane is enough.
    const Case cases[] {
        { 0, 0, 0, 0, true, "OSC MIX MORPH" }, { 0, 1, 0, 0, true, "TONE DEPTH" }, { 0, 2, 0, 0, false, "FX DEPTH" },
        { 1, 2, 0, 0, true, "CUSTOM DEPTH" },  // every lane Off
        { 1, 0, 43, 0, false, "CUSTOM DEPTH" }, // an FX mix lane and no synth lane
        { 1, 0, 43, 5, true, "CUSTOM DEPTH" },
    };
    for (const auto& c : cases)
    {
        set ("sceneCustomEnabled", c.customOn);
        set ("homeSceneBank", c.bank);
        // All eight lanes are written for each case, otherwise lane 1 from an earlier row would
        // still count in a later one.
        for (int i = 1; i <= 8; ++i)
            set ("sceneCustom" + juce::String (i) + "Target", i == 1 ? (float) c.lane1 : i == 2 ? (float) c.lane2 : 0.0f);
        SCOPED_TRACE (c.morphName);
        // The last argument is the scope, 1 for Poly and 0 for Global. A Global route is accepted
        // in each of the cases, so only the Poly answer varies.
        EXPECT_EQ (orvel::ui::acceptsRouteDestination (state, 27, 1), c.accepted);
        EXPECT_TRUE (orvel::ui::acceptsRouteDestination (state, 27, 0));
        EXPECT_EQ (orvel::ui::getSceneAwareDestinationName (state, 29), c.morphName);
    }
}
