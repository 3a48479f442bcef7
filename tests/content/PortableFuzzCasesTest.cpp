#include "PortableTestSupport.h"

#include "tests/fuzz/PortableFuzzInput.h"

using namespace orvel::test;

namespace
{
// The kept fuzz inputs live beside this source. The compiler may have been
// given a relative path (ccache rewrites paths below the source root), so the
// folder is also looked for above the test program.
juce::File casesFolder()
{
    const juce::String source (__FILE__);
    std::vector<juce::File> candidates;
    if (juce::File::isAbsolutePath (source))
        candidates.push_back (juce::File (source).getSiblingFile ("portable-cases"));

    for (auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
    {
        candidates.push_back (folder.getChildFile (source).getSiblingFile ("portable-cases"));
        candidates.push_back (folder.getChildFile ("tests/content/portable-cases"));
    }

    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;
    return {};
}
} // namespace

// Every kept input (seeds and whatever the fuzzer once crashed on) must end
// normally or with the layer's Failure.
TEST (PortableFuzzCases, KeptInputsEndInAFailureOrSuccess)
{
    const auto folder = casesFolder();
    ASSERT_TRUE (folder.isDirectory()) << "portable-cases not found";

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_NO_THROW (orvel::portable::fuzz::runInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()))
            << file.getFileName();
    }
}

// The seeds are valid: each passes its check, so the fuzzer starts from inputs
// that reach every stage.
TEST (PortableFuzzCases, SeedsPassTheirChecks)
{
    const auto folder = casesFolder();
    ASSERT_TRUE (folder.isDirectory());
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "seed-*"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const juce::MemoryBlock input (static_cast<const char*> (bytes.getData()) + 1, bytes.getSize() - 1);
        std::string sentence;
        switch (static_cast<const uint8_t*> (bytes.getData())[0] % 5)
        {
            case 0: sentence = readerSentence (input); break;
            case 1: sentence = failureOf ([&] { orvel::portable::validatePresetDocument (*orvel::portable::checkPortableXml (input, orvel::portable::presetLimit)); }); break;
            case 2: sentence = failureOf ([&] { orvel::portable::checkWavetableSettingsDocument (*orvel::portable::checkPortableXml (input, orvel::portable::settingsLimit)); }); break;
            case 3: sentence = failureOf ([&] { orvel::portable::deriveWavetableSettings (input); }); break;
            default:
            {
                const juce::String preset (orvel::portable::fuzz::fuzzPreset());
                sentence = readerSentence (orvel::portable::fuzz::storedZip (
                    { { "Preset.orvelpreset", juce::MemoryBlock (preset.toRawUTF8(), preset.getNumBytesAsUTF8()) }, { "manifest.json", input } }));
                break;
            }
        }
        EXPECT_EQ (sentence, "") << file.getFileName();
    }
}
