// Drag-to-modulate on the message thread: the overlay refresh of every drag
// tick, and the end of a drag (overlays plus the ranges of 64 routes).
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "ui/pages/ModulationRoutes.h"

#include <benchmark/benchmark.h>

#include <memory>

// The editor's friend seam, here only for the two private refreshes measured below.
struct OrvelEditorTestAccess
{
    static void refreshModulationRanges (OrvelAudioProcessorEditor& e) { e.refreshModulationRanges(); }
};

namespace
{
struct ShowingEditor
{
    ShowingEditor() : saved (orvel::ui::editorEnvironment())
    {
        auto& environment = orvel::ui::editorEnvironment();
        environment.isShowing = [] (const juce::Component&) { return true; };
        environment.nowMs = [this] { return now; };
        environment.claimUpdateNotice = [] (orvel::services::distribution::UpdateService&) { return false; };
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        // All 64 routes in use, spread over the SYNTH page's destinations.
        for (int route = 0; route < orvel::ui::matrixRouteCount; ++route)
        {
            ModRouteEditTransaction edit (processor, "bench");
            const auto prefix = orvel::ui::routePrefix (route);
            edit.setValue (prefix + "Source", (float) (route % 33 + 1));
            edit.setValue (prefix + "Destination", (float) (route % 47 + 1));
            edit.setValue (prefix + "Amount", 30.0f);
        }
        editor = std::make_unique<OrvelAudioProcessorEditor> (processor);
    }
    ~ShowingEditor()
    {
        editor.reset();
        orvel::ui::editorEnvironment() = saved;
    }

    orvel::ui::EditorEnvironment saved;
    double now = 100000.0;
    OrvelAudioProcessor processor;
    std::unique_ptr<OrvelAudioProcessorEditor> editor;
};

const juce::DragAndDropTarget::SourceDetails modDrag { "orvel-mod-source:1", nullptr, {} };

void modulationTargetsDuringDrag (benchmark::State& state)
{
    ShowingEditor showing;
    showing.editor->dragOperationStarted (modDrag);
    for (auto _ : state)
        showing.editor->refreshModulationTargets();
    showing.editor->dragOperationEnded (modDrag);
}
BENCHMARK (modulationTargetsDuringDrag)->Unit (benchmark::kMicrosecond);

// Overlays hidden again plus every control's range from the 64 routes.
void modulationDragEnd (benchmark::State& state)
{
    ShowingEditor showing;
    for (auto _ : state)
        showing.editor->dragOperationEnded (modDrag);
}
BENCHMARK (modulationDragEnd)->Unit (benchmark::kMicrosecond);
// The ranges of every overlay from all 64 routes, as each heavy pass runs them.
void modulationRangesAllOverlays (benchmark::State& state)
{
    ShowingEditor showing;
    for (auto _ : state)
        OrvelEditorTestAccess::refreshModulationRanges (*showing.editor);
}
BENCHMARK (modulationRangesAllOverlays)->Unit (benchmark::kMicrosecond);

// A whole heavy timer pass with the MOD MATRIX shown and nothing changed
// (the rows are not rebuilt; the route status is judged again).
void editorHeavyPassMatrixShown (benchmark::State& state)
{
    ShowingEditor showing;
    showing.editor->showModulationView (2);
    for (auto _ : state)
    {
        showing.now += 200.0;
        showing.editor->timerCallback();
    }
}
BENCHMARK (editorHeavyPassMatrixShown)->Unit (benchmark::kMicrosecond);
} // namespace
