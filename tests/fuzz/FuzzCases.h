#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel::fuzz
{
// The kept inputs of a fuzz target (tests/fuzz/cases/<target>). The compiler
// may have been given a relative path (ccache rewrites paths below the source
// root), so the folder is also looked for above the test program.
inline juce::File casesFolder (const char* target)
{
    const juce::String source (__FILE__);
    const auto relative = juce::String ("tests/fuzz/cases/") + target;
    std::vector<juce::File> candidates;
    if (juce::File::isAbsolutePath (source))
        candidates.push_back (juce::File (source).getParentDirectory().getChildFile ("cases").getChildFile (target));
    for (auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        candidates.push_back (folder.getChildFile (relative));

    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;
    return {};
}
} // namespace orvel::fuzz
