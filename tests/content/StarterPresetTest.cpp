/*
 * Compares the starter content with the processor that has to play it: first the parameter table
 * with the live layout, then the installed documents with their source values, and last the
 * rendered sound of one held note. The two tests that read files begin by installing the content
 * into the user data root, and each parses the documents anew. Values in a file are normalised to
 * 0..1 while the source table holds plain units, so the comparison is made through the processor's
 * own ranges.
 */
#include "content/OrvelWavetableLibrary.h"
#include "content/StarterContent.h"
#include "platform/DataRoot.h"
#include "processor/OrvelAudioProcessor.h"
#include "resources/starter/StarterPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using orvel::starter::ParameterKind;

// Returns an empty array when the installation yields no folder, so the callers' count assertion
// fails instead of their loops passing over nothing.
juce::Array<juce::File> installedStarterPresets()
{
    const auto installed = installStarterContent (orvel::platform::getUserDataRoot());
    if (! installed.isDirectory())
        return {};
    auto files = installed.getChildFile ("Presets").findChildFiles (juce::File::findFiles, true, "*.orvelpreset");
    // The order in which a folder is listed depends on the file system; sorting keeps runs and
    // their traces comparable.
    files.sort();
    return files;
}

// Gives nullptr for an id that is not in the source table, so a caller has to check before it
// reads the source values.
const orvel::starter::StarterPreset* sourceFor (const juce::String& id)
{
    for (const auto& preset : orvel::starter::starterPresets())
        if (id == preset.id)
            return &preset;
    return nullptr;
}

// The tolerance of a stored value: half a step, or the printed precision of a skewed range.
float toleranceOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // With an interval of 0.01 on a range of 0 to 1 this gives 0.0051. Without an interval, a
    // range of 20 to 20000 gives 19980 * 0.000002 * 0.51, about 0.02. The extra 0.01 above one
    // half leaves room for float rounding.
    return std::max (range.interval, (range.end - range.start) * 2.0e-6f) * 0.51f;
}
} // namespace

TEST (StarterPresets, ParameterTableMatchesTheProcessorLayout)
{
    OrvelAudioProcessor processor;
    for (const auto& row : orvel::starter::parameterRanges)
    {
        SCOPED_TRACE (row.id);
        // The assertion after this ends the whole test, not just this row, because the lines that
        // follow dereference the pointer.
        auto* parameter = processor.parameterState.getParameter (row.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (128), row.name);

        const auto& range = parameter->getNormalisableRange();
        // Bounds are compared exactly, so the table must hold the very same float values as the
        // layout.
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        switch (row.kind)
        {
            case ParameterKind::real:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                EXPECT_EQ (range.interval, row.interval);
                // A positive centre means the row describes its skew by the value at mid-travel: a
                // centre of 1000 must be met within 0.1. Otherwise the skew factor itself is
                // compared.
                if (row.centre > 0.0f)
                    EXPECT_NEAR (range.convertFrom0to1 (0.5f), row.centre, row.centre * 1e-4f);
                else
                    EXPECT_EQ (range.skew, row.skew);
                break;
            case ParameterKind::integer: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr); break;
            case ParameterKind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr); break;
            case ParameterKind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr); break;
        }
    }
}

TEST (StarterPresets, ArchivePresetsAreValidDocumentsWithUniqueIdsAndTheirSourceValues)
{
    const auto files = installedStarterPresets();
    // The fixed count has to change together with the number of starter presets.
    ASSERT_EQ (files.size(), 24);

    OrvelAudioProcessor processor;
    OrvelWavetableLibrary library;
    std::set<juce::String> ids;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("OrvelPreset"));
        EXPECT_EQ (xml->getIntAttribute ("formatVersion"), 2);
        EXPECT_EQ (xml->getIntAttribute ("minimumReaderVersion"), 1);
        EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), JucePlugin_VersionString);
        EXPECT_EQ (xml->getStringAttribute ("name"), file.getFileNameWithoutExtension());
        EXPECT_EQ (file.getParentDirectory().getFileName(), xml->getStringAttribute ("category"));

        const auto id = xml->getStringAttribute ("presetId");
        EXPECT_TRUE (id.startsWith ("factory:starter:v1:"));
        EXPECT_TRUE (ids.insert (id).second) << "repeated id " << id;
        const auto* source = sourceFor (id);
        ASSERT_NE (source, nullptr);

        // Every wavetable a preset names is in the library, so loading it keeps its sound.
        const auto* dependencies = xml->getChildByName ("Dependencies");
        ASSERT_NE (dependencies, nullptr);
        int wavetables = 0;
        for (const auto* table : dependencies->getChildWithTagNameIterator ("Wavetable"))
        {
            EXPECT_NE (library.findEntry (table->getStringAttribute ("id")), nullptr) << table->getStringAttribute ("id");
            // Wavetables are matched by position, so the elements must stand in the same order as
            // the source array.
            EXPECT_EQ (table->getStringAttribute ("id"), source->wavetables[wavetables]);
            ++wavetables;
        }
        EXPECT_EQ (wavetables, 4);

        const auto* parameters = xml->getChildByName ("Parameters");
        ASSERT_NE (parameters, nullptr);
        std::map<juce::String, float> written;
        // A missing value attribute reads as -1, which the range check below rejects. Repeated ids
        // collapse into one map entry and so show up in the size comparison.
        for (const auto* p : parameters->getChildWithTagNameIterator ("Parameter"))
            written[p->getStringAttribute ("id")] = (float) p->getDoubleAttribute ("value", -1.0);
        EXPECT_EQ (written.size(), source->values.size());

        for (const auto& value : source->values)
        {
            SCOPED_TRACE (value.id);
            auto* parameter = processor.parameterState.getParameter (value.id);
            ASSERT_NE (parameter, nullptr);
            // Counted before the lookup, because operator[] would insert 0 for a missing id and
            // that would pass as a valid normalised value.
            ASSERT_EQ (written.count (value.id), 1u);
            const auto normalised = written[value.id];
            ASSERT_GE (normalised, 0.0f);
            ASSERT_LE (normalised, 1.0f);
            EXPECT_NEAR (parameter->convertFrom0to1 (normalised), value.value, toleranceOf (*parameter));
        }
    }
}

TEST (StarterPresets, EveryPresetPlaysAnAudibleCleanNote)
{
    const auto files = installedStarterPresets();
    ASSERT_EQ (files.size(), 24);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);

        // As a preset load does: every preset parameter back to its default, then the file's values.
        OrvelAudioProcessor processor;
        // Parameters whose id starts with "macro" and ends with "CC" are left as they are. The
        // processor is new for each file, so nothing carries over from the preset before.
        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (! (withId->paramID.startsWith ("macro") && withId->paramID.endsWith ("CC")))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        for (const auto* p : xml->getChildByName ("Parameters")->getChildWithTagNameIterator ("Parameter"))
            processor.parameterState.getParameter (p->getStringAttribute ("id"))->setValueNotifyingHost ((float) p->getDoubleAttribute ("value"));
        // An oscillator attribute of "A" sets the state property "oscAWavetableId".
        for (const auto* table : xml->getChildByName ("Dependencies")->getChildWithTagNameIterator ("Wavetable"))
            processor.parameterState.state.setProperty ("osc" + table->getStringAttribute ("oscillator") + "WavetableId",
                                                        table->getStringAttribute ("id"), nullptr);
        // Runs once parameters and wavetable ids are in place; the loop below then expects the
        // four oscillator slots to hold the ids named in the document.
        processor.applyLoadedSoundState();
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ (processor.oscillatorWavetableIds[(size_t) slot], xml->getStringAttribute (juce::String ("osc") + "ABCD"[slot] + "WavetableId"));

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // A note held for two seconds: plucks and keys speak in the first half
        // second, pads have swelled by the second.
        const int length = (int) sampleRate * 2;
        // At 48 kHz the early window is samples 0 to 23999 and the late one starts at 48000.
        // Samples in between count towards the peak and the finite check but towards neither
        // level.
        const int early = (int) sampleRate / 2, late = (int) sampleRate;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double earlySquares = 0.0, lateSquares = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (int start = 0; start < length; start += blockSize)
        {
            midi.clear();
            // The note starts at the first sample of the first block and gets no note-off, so it
            // stays held through the whole rendering.
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    // Tracked separately because std::max (peak, NaN) returns the old peak, so the
                    // peak alone would not reveal a NaN.
                    finite = finite && std::isfinite (v);
                    peak = std::max (peak, std::abs (v));
                    if (start + i < early)
                        earlySquares += (double) v * v;
                    else if (start + i >= late)
                        lateSquares += (double) v * v;
                }
        }

        // Mean square over both channels in decibels: a steady 0.1 gives 0.01, which is -20 dB.
        // The tiny offset turns silence into -300 dB instead of the logarithm of zero.
        const auto db = [] (double squares, int samples) { return 10.0 * std::log10 (squares / (2.0 * samples) + 1e-30); };
        // Taking the louder window lets a decaying sound pass on its start and a slow one on its
        // sustained part.
        const double loudest = std::max (db (earlySquares, early), db (lateSquares, length - late));
        EXPECT_TRUE (finite);
        EXPECT_GT (loudest, -40.0); // clearly audible
        EXPECT_LT (loudest, -20.0); // in line with the other sounds
        EXPECT_LT (peak, 0.5f);     // far from clipping
    }
}
