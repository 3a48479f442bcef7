/*
 * Checks the list that OrvelParameterCatalogue builds from a processor's parameters, sorted by
 * group and then by name, and the rules that give an id its group and help text. The first test
 * rebuilds the catalogue from the real processor and compares each entry with the live parameter
 * it describes. The second calls the static rule functions directly with a table of ids. The third
 * uses a tiny processor, where two parameters share a name and the order in which they were added
 * has to decide.
 */
#include "content/OrvelParameterCatalogue.h"
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// A processor with a handful of parameters, for the ordering rules the real
// layout cannot show (equal names, unknown ids).
class SmallProcessor : public juce::AudioProcessor
{
public:
    // The order of this list is part of the test: zetaLevel is added before alphaLevel and both
    // are called "Same", so breaking the tie by id would give a different result. The processor
    // takes ownership of each parameter added.
    SmallProcessor()
    {
        for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>> {
                 { "zetaLevel", "Same" }, { "alphaLevel", "Same" }, { "voiceLimit", "Polyphony" },
                 { "macro1CC", "Macro 1 MIDI CC" }, { "lfo2Rate", "LFO 2 Rate" }, { "lfo10Rate", "LFO 10 Rate" } })
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, 0.0f, 1.0f, 0.25f));
    }

    // The functions from here on exist so that the abstract AudioProcessor can be instantiated; no
    // audio runs through them.
    const juce::String getName() const override { return "Small"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (ParameterCatalogue, CoversTheWholeLayoutInGroupThenNameOrder)
{
    OrvelAudioProcessor processor;
    OrvelParameterCatalogue catalogue;
    catalogue.rebuild (processor);

    ASSERT_EQ (catalogue.size(), (size_t) orvel::parameterCount);
    // Collects each id once. Since each id also has to exist in the processor, equal sizes at the
    // end mean that no parameter is listed twice and none is missing.
    std::set<juce::String> ids;
    for (const auto& entry : catalogue)
    {
        ids.insert (entry.id);
        auto* parameter = processor.parameterState.getParameter (entry.id);
        ASSERT_NE (parameter, nullptr) << entry.id;
        EXPECT_EQ (entry.name, parameter->getName (128));
        // JUCE gives the default normalised to the range 0 to 1, so the entry holds that and not a
        // value in the parameter's own unit.
        EXPECT_EQ (entry.defaultValue, parameter->getDefaultValue());
        EXPECT_EQ (entry.steps, parameter->getNumSteps());
        EXPECT_EQ (entry.discrete, parameter->isDiscrete());
        EXPECT_EQ (entry.group, OrvelParameterCatalogue::groupForParameter (entry.id));
    }
    EXPECT_EQ (ids.size(), catalogue.size());

    // Groups are contiguous and in natural order; names in natural order inside each.
    std::vector<juce::String> groups;
    // Walks the entries once and notes a group whenever it differs from the one before. A group
    // that came back later would be noted twice.
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& entry = catalogue[i];
        // The first entry always takes this branch, so the comparison below never reads before the
        // start of the catalogue. Equal names are allowed there.
        if (groups.empty() || groups.back() != entry.group)
            groups.push_back (entry.group);
        else
            EXPECT_LE (catalogue[i - 1].name.compareNatural (entry.name, false), 0) << entry.id;
    }
    // The strict comparison also proves that groups are contiguous: a sequence A, B, A fails at
    // the second A.
    for (size_t g = 1; g < groups.size(); ++g)
        EXPECT_LT (groups[g - 1].compareNatural (groups[g], false), 0) << groups[g];

    auto position = [&] (const juce::String& group) {
        return std::find (groups.begin(), groups.end(), group) - groups.begin();
    };
    EXPECT_LT (position ("Amp"), position ("Cross Mod"));
    EXPECT_LT (position ("Cross Mod"), position ("ENV 2"));
    EXPECT_LT (position ("LFO 1"), position ("LFO 2"));
    EXPECT_LT (position ("LFO 3"), position ("LFO 4"));
    EXPECT_LT (position ("OSC 4"), position ("Other"));

    auto indexOf = [&] (const juce::String& id) {
        for (size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue[i].id == id)
                return (int) i;
        return -1;
    };
    EXPECT_LT (indexOf ("mod2Source"), indexOf ("mod10Source")); // "Mod 2" before "Mod 10"

    // The order is a pure function of the layout.
    OrvelParameterCatalogue again;
    // Rebuilding twice shows that a rebuild replaces the entries; if it appended them, the size
    // would double.
    again.rebuild (processor);
    again.rebuild (processor);
    ASSERT_EQ (again.size(), catalogue.size());
    for (size_t i = 0; i < catalogue.size(); ++i)
        ASSERT_EQ (again[i].id, catalogue[i].id) << i;

    EXPECT_EQ (catalogue.find ("masterGain")->group, "Master");
    EXPECT_EQ (catalogue.find ("noSuchParameter"), nullptr);
}

TEST (ParameterCatalogue, GroupsAndHelpTextsFollowTheFirstMatchingRule)
{
    // One id with the group and help text it must get.
    struct Row
    {
        const char* id;
        const char* group;
        const char* help; // null: "Orvel parameter: " + name
    };
    // Several rows sit next to a similar id with another result, which is where the order of the
    // rules shows. mod1CurveMode has its own text although it begins with mod1Curve, and
    // filterStereoSpread belongs to Filter Routing although filterCutoffHz belongs to Filter 1.
    // voiceLimit matches no specific group and ends up in "Other".
    const Row rows[] {
        { "lfo3RateHz", "LFO 3", "Controls modulation rate." },
        { "filterCutoffHz", "Filter 1", "Controls filter cutoff frequency." },
        { "filterRouting", "Filter Routing", nullptr },
        { "filter1Model", "Filter 1", nullptr },
        { "filter2Model", "Filter 2", nullptr },
        { "filterStereoSpread", "Filter Routing",
          "Moves Filter 1 and Filter 2 toward opposite sides in Parallel or Split routing. Zero retains the original stereo image; serial routing ignores this control." },
        { "modMidiCcNumber", "Modulation Matrix", nullptr },
        { "osc1WarpMode", "OSC 1", "Controls oscillator phase-domain waveform warping." },
        { "unisonVoices", "Unison", "Controls multi-oscillator unison behaviour." },
        { "voiceLimit", "Other", nullptr },
        { "mod1SynthTargetCode", "Modulation Matrix",
          "Stores an extended synth destination while preserving the original host automation range of the legacy destination selector." },
        { "mod1Enabled", "Modulation Matrix", "Enables or bypasses this modulation route without deleting its settings." },
        { "mod1Source", "Modulation Matrix", "Selects the primary modulation source." },
        { "mod1CurveMode", "Modulation Matrix", "Selects the route curve family: legacy-compatible Power or symmetric S-Curve." },
        { "mod1Curve", "Modulation Matrix", "Shapes the selected modulation curve; zero is linear." },
        { "mod1Amount", "Modulation Matrix", "Controls bipolar modulation depth." },
        { "masterGain", "Master", "Controls signal level." },
        { "qualityMode", "Engine", "Selects internal DSP quality and oversampling factor." },
        { "pitchBendRange", "Performance", nullptr },
        { "performanceTempoBpm", "Performance / Clock", nullptr },
        { "oscillatorGain", "OSC 1", "Controls signal level." },
        { "attackMs", "Amp", "Controls envelope attack time." },
        { "fxSlot1HoldCc", "FX / Slot Rack", nullptr },
        { "macro1CC", "Performance / Macros", nullptr },
    };

    OrvelAudioProcessor processor;
    for (const auto& row : rows)
    {
        auto* parameter = processor.parameterState.getParameter (row.id);
        // The rule functions accept any text, so this check keeps the table tied to ids that the
        // real layout has.
        ASSERT_NE (parameter, nullptr) << row.id;
        const auto name = parameter->getName (128);
        EXPECT_EQ (OrvelParameterCatalogue::groupForParameter (row.id), row.group) << row.id;
        // The fallback is built from the displayed name, not from the id.
        EXPECT_EQ (OrvelParameterCatalogue::helpTextForParameter (row.id, name),
                   row.help != nullptr ? juce::String (row.help) : "Orvel parameter: " + name)
            << row.id;
    }

    // Rules on ids the layout may not have: containment ignores case, prefixes do not.
    EXPECT_EQ (OrvelParameterCatalogue::groupForParameter ("someUNISONthing"), "Unison");
    // The capital M keeps this id out of the Modulation Matrix group, where ids such as mod1Source
    // go.
    EXPECT_EQ (OrvelParameterCatalogue::groupForParameter ("Modulation"), "Other");
    EXPECT_EQ (OrvelParameterCatalogue::groupForParameter ("finishDrive"), "Output / Finish");
    // The name "x" is missing from the expected text, which shows that a rule matched and the
    // fallback was not used.
    EXPECT_EQ (OrvelParameterCatalogue::helpTextForParameter ("finishDrive", "x"),
               "Controls the optional post-FX, pre-Master Output Finish processor. Default-off preserves existing sounds.");
}

TEST (ParameterCatalogue, EqualNamesKeepTheProcessorsOrder)
{
    SmallProcessor processor;
    OrvelParameterCatalogue catalogue;
    catalogue.rebuild (processor);

    std::vector<juce::String> order;
    for (const auto& entry : catalogue)
        order.push_back (entry.id);
    // "LFO 1" (lfo10Rate begins with "lfo1"), "LFO 2", "Other", "Performance / Macros";
    // inside "Other" by name, and the two named "Same" in the processor's order.
    const std::vector<juce::String> expected { "lfo10Rate", "lfo2Rate", "voiceLimit", "zetaLevel", "alphaLevel", "macro1CC" };
    // Both parameters named "Same" compare equal, so zetaLevel stays first only if the sort keeps
    // the processor's order for ties.
    EXPECT_EQ (order, expected);
    // Here too the fallback text takes the displayed name, "Polyphony", and not the id voiceLimit.
    EXPECT_EQ (catalogue.find ("voiceLimit")->helpText, "Orvel parameter: Polyphony");
}
