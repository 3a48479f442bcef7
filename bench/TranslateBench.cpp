#include "ui/foundation/LanguagePreference.h"
#include "ui/foundation/Translation.h"

#include <benchmark/benchmark.h>

// translate() runs in every paint of every visible text. A composite text
// (split at " / ", each piece looked up, a count word after a number) in
// German; the figure to watch is its cost per call.
static void translateCompositeText (benchmark::State& state)
{
    const auto previous = orvel::ui::getPreferredLanguage();
    orvel::ui::setInterfaceLanguage ("de", false);
    const juce::String texts[] { "Current page / all editors", "SYNTH editor page  /  16 steps", "UNDO" };

    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize (orvel::ui::translate (text));

    state.SetItemsProcessed (state.iterations() * 3);
    orvel::ui::setInterfaceLanguage (previous, false);
}
BENCHMARK (translateCompositeText)->Unit (benchmark::kMicrosecond);
