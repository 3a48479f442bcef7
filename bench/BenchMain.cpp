/*
 * Runs the registered benchmarks or, when the first argument is the child flag, the instance-load
 * measurement in their place, with the data root pointed at a temporary directory that is deleted
 * before returning.
 */
#include "BenchSupport.h"
#include "platform/DataRoot.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Benchmarks write no per-user files into the real home.
    const auto root = juce::File::createTempFile ("orvel-bench");
    root.createDirectory();
    ::setenv (orvel::platform::dataRootEnvironmentVariable, root.getFullPathName().toRawUTF8(), 1);

    // Constructed after the variable is set, so code run during JUCE's start-up already finds the
    // temporary root.
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 1 && juce::String (argv[1]) == orvel::bench::instanceLoadChildFlag)
    {
        orvel::bench::runInstanceLoadChild();
        root.deleteRecursively();
        return 0;
    }
    ::benchmark::Initialize (&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
