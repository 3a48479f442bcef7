// The SYNTH page's selectors: switching the oscillator pair, the filter or
// the envelope moves the affected dials to other parameters (release, bind,
// overlay codes, relayout). One iteration is one switch, alternating 1 / 2.
#include "processor/OrvelAudioProcessor.h"
#include "ui/editor/EditorEnvironment.h"
#include "ui/editor/OrvelAudioProcessorEditor.h"
#include "tests/ui/UiTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void synthPageRebind (benchmark::State& state)
{
    const auto saved = orvel::ui::editorEnvironment();
    orvel::ui::editorEnvironment().isShowing = [] (const juce::Component&) { return true; };

    static constexpr const char* boxIds[] { "detail.synth.oscillatorPair", "detail.synth.filter", "synth.envelope" };
    {
        OrvelAudioProcessor processor;
        processor.parameterState.state.setProperty ("uiScale", 1.0, nullptr);
        OrvelAudioProcessorEditor editor (processor);
        editor.showPage (synthPage);
        auto* box = dynamic_cast<juce::ComboBox*> (orvel::test::findById (editor, boxIds[state.range (0)]));
        if (box == nullptr)
        {
            state.SkipWithError ("selector not found");
        }
        else
        {
            int id = 1;
            for (auto _ : state)
            {
                id = 3 - id;
                box->setSelectedId (id, juce::sendNotificationSync);
            }
        }
    }
    orvel::ui::editorEnvironment() = saved;
}
BENCHMARK (synthPageRebind)->ArgName ("pair0_filter1_envelope2")->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
} // namespace
