// Loads the built Orvel.vst3 bundle the way a host does and checks what a host sees.
#include "processor/OrvelAudioProcessor.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wsign-conversion", "-Wextra", "-Wpedantic")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <set>
#include <dlfcn.h>

namespace
{
// If the configured path is a symbolic link, this follows it to the real bundle. A path that is no
// link comes back unchanged.
juce::File bundle()
{
    return juce::File (ORVEL_VST3_BUNDLE).getLinkedTarget();
}

// The parameter id a VST 3 host sees for one of our string ids.
juce::String vst3ParameterId (const juce::String& id)
{
    // hashCode is a signed 32-bit number. The cast and mask clear its top bit, so a hash of -1
    // becomes 0x7fffffff and the host id "2147483647". Two string ids whose hashes differ only in
    // that bit would end up with the same host id.
    const auto hash = (uint32_t) id.hashCode() & 0x7fffffffu;
    return juce::String ((juce::int64) hash);
}

// The bundle is scanned once for the whole suite, and the tests share the format and description.
// Plug-in instances are not shared: each test creates its own through createInstance, so parameter
// changes in one test do not carry over to the next.
class HostedOrvel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        format = new juce::VST3PluginFormat();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundle().getFullPathName());
        ASSERT_EQ (found.size(), 1) << bundle().getFullPathName();
        // The scan results belong to the local OwnedArray, which deletes them when this function
        // returns, so the suite keeps a copy of its own.
        description = new juce::PluginDescription (*found[0]);
    }

    static void TearDownTestSuite()
    {
        delete description;
        delete format;
        // Cleared so that neither static pointer dangles if the suite is set up again in the same
        // process.
        description = nullptr;
        format = nullptr;
    }

    static std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        // Creation is synchronous at 48 kHz with blocks of 256 samples, the same figures the tests
        // later pass to prepareToPlay. A failure is recorded here but null is still returned, so
        // callers assert on the result before using it.
        auto instance = format->createInstanceFromDescription (*description, 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Takes the plug-in's own string id and hashes it, because the host side knows a parameter
    // only by its numeric id. The returned pointer belongs to the instance and must not outlive
    // it; an id that matches nothing gives null.
    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        const auto hostId = vst3ParameterId (id);
        for (auto* p : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted && hosted->getParameterID() == hostId)
                return p;
        return nullptr;
    }

    static inline juce::VST3PluginFormat* format = nullptr;
    static inline juce::PluginDescription* description = nullptr;
};

TEST_F (HostedOrvel, ReportsItsIdentity)
{
    EXPECT_EQ (description->name, "Orvel");
    EXPECT_EQ (description->manufacturerName, "Fenmarrow");
    EXPECT_EQ (description->version, "1.0.19");
    EXPECT_EQ (description->category, "Instrument|Synth");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->numInputChannels, 0);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_GE (instance->getTailLengthSeconds(), 30.0);
}

// Hosts store these class ids in their projects: two fixed words, then the
// manufacturer and plug-in codes.
TEST_F (HostedOrvel, FactoryDeclaresTheClassIds)
{
    const auto library = bundle().getChildFile ("Contents/x86_64-linux/Orvel.so");
    // The binary is opened directly, without JUCE's hosting layer, to read the raw factory data.
    // RTLD_NOW resolves every function at load time, so an undefined symbol fails here with a
    // dlerror message instead of at some later call.
    void* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << ::dlerror();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Fenmarrow");

    // Writes each word out with its highest byte first, whatever the machine's byte order:
    // 0xABCDEF01 becomes AB CD EF 01. Four words fill the 16 bytes of a class id.
    auto bigEndianWords = [] (std::initializer_list<uint32_t> words) {
        std::vector<unsigned char> bytes;
        for (auto w : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back ((unsigned char) (w >> shift));
        return bytes;
    };
    const auto component = bigEndianWords ({ 0xABCDEF01u, 0x9182FAEBu, 0x464E4B51u /* FNKQ */, 0x4F525658u /* ORVX */ });

    bool foundComponent = false;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        // A factory can list classes of several categories, each with its own id. Only the audio
        // component is compared with the expected bytes, and the flag makes the test fail if no
        // such class turns up.
        if (std::strcmp (classInfo.category, "Audio Module Class") == 0)
        {
            foundComponent = true;
            EXPECT_STREQ (classInfo.name, "Orvel");
            EXPECT_EQ (0, std::memcmp (classInfo.cid, component.data(), 16));
        }
    }
    EXPECT_TRUE (foundComponent);
    // The factory's code lives inside the library, so its reference has to be given back before
    // the library is unloaded.
    factory->release();
    ::dlclose (handle);
}

TEST_F (HostedOrvel, ExposesEveryParameterInLayoutOrder)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    // A processor built directly in the test process serves as the expected side: its parameter
    // list defines the order, names and defaults that the hosted copy must show.
    OrvelAudioProcessor reference;
    std::map<juce::String, juce::RangedAudioParameter*> byHostId;
    for (auto* p : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        byHostId[vst3ParameterId (ranged->paramID)] = ranged;
    }
    // Two string ids with the same host id would share one map entry, so a collision shows up as a
    // map smaller than the parameter count.
    ASSERT_EQ ((int) byHostId.size(), orvel::parameterCount) << "host ids must not collide";

    // The wrapper adds its own parameters (bypass, MIDI controllers); ours keep their order.
    int next = 0;
    for (auto* p : instance->getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        const auto it = byHostId.find (hosted->getParameterID());
        if (it == byHostId.end())
            continue;
        // next counts only the plug-in's own parameters, because wrapper parameters were skipped
        // above without advancing it. With a host list of A, bypass, B, it is 0 at A and 1 at B,
        // whatever B's host index is.
        auto* expected = reference.getParameters()[next];
        ASSERT_EQ (it->second, expected) << "host index " << p->getParameterIndex() << " " << it->second->paramID;
        EXPECT_EQ (p->getName (128), expected->getName (128));
        EXPECT_EQ (p->isAutomatable(), expected->isAutomatable()) << it->second->paramID;
        EXPECT_NEAR (p->getDefaultValue(), expected->getDefaultValue(), 1.0e-6f) << it->second->paramID;
        ++next;
    }
    // The order check inside the loop cannot notice parameters missing from the end of the host's
    // list; this count does.
    EXPECT_EQ (next, orvel::parameterCount);
}

TEST_F (HostedOrvel, ParameterChangesAndStateRoundTrip)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    auto* cutoff = findParameter (*first, "filterCutoffHz");
    auto* slotMix = findParameter (*first, "fxSlot14Mix");
    ASSERT_NE (cutoff, nullptr);
    ASSERT_NE (slotMix, nullptr);

    // The cutoff is moved inside a change gesture, as a user's drag would be, and the slot mix
    // below without one. Both ways must end up in the saved state.
    cutoff->beginChangeGesture();
    cutoff->setValueNotifyingHost (0.25f);
    cutoff->endChangeGesture();
    slotMix->setValueNotifyingHost (0.4f);
    EXPECT_NEAR (cutoff->getValue(), 0.25f, 1.0e-4f);

    // The host's automation reaches the processor during playback.
    first->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // One block is run before saving, so that values set on the host side have been handed to the
    // processor when the state is taken.
    first->processBlock (buffer, midi);
    first->releaseResources();

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    // The second instance must start from its default, which shows that the first one's change did
    // not leak across. The value checked after the restore then comes from the state.
    EXPECT_NEAR (findParameter (*second, "filterCutoffHz")->getValue(), findParameter (*second, "filterCutoffHz")->getDefaultValue(), 1.0e-4f);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (findParameter (*second, "filterCutoffHz")->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (findParameter (*second, "fxSlot14Mix")->getValue(), 0.4f, 1.0e-4f);
}

// Every parameter away from its default, saved by one hosted instance and
// restored into another: the restored instance saves the very same state, and
// every parameter the host sees has the same value, bit for bit.
TEST_F (HostedOrvel, AStateRestoredInAnotherInstanceIsBitExact)
{
    // Besides supplying the ids, this processor is a scratch pad: each random value is first set
    // on its parameter here and read back snapped, before it goes to the hosted instance.
    OrvelAudioProcessor reference;
    std::map<juce::String, juce::RangedAudioParameter*> ours;
    for (auto* p : reference.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ours[vst3ParameterId (ranged->paramID)] = ranged;

    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    // Values the parameters can hold (on their steps), so the host's view of
    // the first instance is what the plug-in itself holds.
    juce::Random random (4711);
    for (auto* p : first->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted && ours.count (hosted->getParameterID()) != 0)
        {
            auto* own = ours[hosted->getParameterID()];
            // A switch has just two values on its steps, so it gets exactly 0 or 1 and not a
            // random fraction.
            const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (own) != nullptr;
            // On a parameter with steps of 0.25, a random 0.3 would read back as 0.25. The loop
            // below then sets the value again until converting it to real units and back leaves it
            // unchanged, with at most eight tries.
            own->setValueNotifyingHost (isSwitch ? (random.nextBool() ? 1.0f : 0.0f) : random.nextFloat());
            // Snapping to a step can land between two floats: settle on one that snaps to itself.
            for (int i = 0; i < 8 && own->convertTo0to1 (own->convertFrom0to1 (own->getValue())) != own->getValue(); ++i)
                own->setValueNotifyingHost (own->getValue());
            // The hosted parameter gets the settled value, not the raw random one, so the
            // plug-in's own snapping has nothing left to round and the two sides can be compared
            // bit for bit.
            p->setValueNotifyingHost (own->getValue());
        }

    first->setPlayConfigDetails (0, 2, 48000.0, 256);
    first->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);
    first->releaseResources();

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    // The second instance saves straight after its restore, with no audio block in between, so the
    // state must be complete as soon as setStateInformation returns.
    second->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain.getSize(), saved.getSize());
    EXPECT_TRUE (savedAgain == saved);

    int compared = 0, differences = 0;
    for (auto* p : first->getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if (hosted == nullptr || ours.count (hosted->getParameterID()) == 0)
            continue;
        // The hosted parameter carries only the hashed id, so the map leads back to the string id
        // that findParameter expects.
        auto* restored = findParameter (*second, ours[hosted->getParameterID()]->paramID);
        ASSERT_NE (restored, nullptr);
        ++compared;
        const auto a = p->getValue(), b = restored->getValue();
        // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0. Every mismatch is
        // counted, but only the first nine are printed.
        if (std::memcmp (&a, &b, sizeof (a)) != 0 && ++differences < 10)
            ADD_FAILURE() << ours[hosted->getParameterID()]->paramID << " " << a << " became " << b;
    }
    // Guards against an empty pass: had the ids matched nothing, the loop would have found no
    // differences either.
    EXPECT_EQ (compared, orvel::parameterCount);
    EXPECT_EQ (differences, 0);
}

// The host moves every parameter between its steps, saves, moves them all
// again and restores into the same instance: the next save is the same bytes,
// and every value the host sees is the one a fresh instance restores.
TEST_F (HostedOrvel, ARestoreIntoTheSameInstanceIsExact)
{
    OrvelAudioProcessor reference;
    std::set<juce::String> ours;
    for (auto* p : reference.getParameters())
        ours.insert (vst3ParameterId (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID));

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // These pointers are collected once and used across all the restores below. They belong to the
    // instance, which lives until the end of the test.
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted && ours.count (hosted->getParameterID()) != 0)
            parameters.push_back (p);
    ASSERT_EQ ((int) parameters.size(), orvel::parameterCount);

    juce::Random random (31);

    // A fresh instance's state, all defaults, comes back exactly as well.
    juce::MemoryBlock freshState, freshAgain;
    instance->getStateInformation (freshState);
    for (auto* p : parameters)
        p->setValueNotifyingHost (random.nextFloat());
    // The parameters were scattered just before this, so a restore that left one of them alone
    // would show up in the next save.
    instance->setStateInformation (freshState.getData(), (int) freshState.getSize());
    instance->getStateInformation (freshAgain);
    EXPECT_TRUE (freshAgain == freshState);

    for (auto* p : parameters)
        p->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock saved;
    // This test never runs an audio block, so the save itself has to pick up the values the host
    // has just set.
    instance->getStateInformation (saved);

    for (auto* p : parameters)
        p->setValueNotifyingHost (random.nextFloat());
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    instance->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain.getSize(), saved.getSize());
    EXPECT_TRUE (savedAgain == saved);

    auto fresh = createInstance();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto& freshParameters = fresh->getParameters();
    int differences = 0;
    for (auto* p : parameters)
    {
        // The random values may lie between steps, so what the host sent is no fair yardstick; a
        // fresh instance's restore is. Both instances come from the same plug-in, so a parameter
        // has the same index in each.
        const auto a = p->getValue(), b = freshParameters[p->getParameterIndex()]->getValue();
        if (std::memcmp (&a, &b, sizeof (a)) != 0 && ++differences < 10)
            ADD_FAILURE() << p->getName (64) << " reads " << a << ", a fresh restore " << b;
    }
    EXPECT_EQ (differences, 0);
}

// Renders the hosted plug-in block by block with messages at absolute positions.
std::vector<float> renderHosted (juce::AudioPluginInstance& instance, int numSamples,
                                 const std::vector<std::pair<int, juce::MidiMessage>>& messages)
{
    // Equals the block size the callers pass to prepareToPlay; the two must change together.
    constexpr int blockSize = 256;
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Only whole blocks are rendered, so the result can be longer than asked: 144000 samples take
    // 563 blocks and give 144128.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        midi.clear();
        // The range is half open, so a message falls into exactly one block: position 24000 goes
        // into the block starting at 23808, at offset 192. The list need not be sorted, and
        // messages past the last block are dropped.
        for (const auto& [position, message] : messages)
            if (position >= start && position < start + blockSize)
                midi.addEvent (message, position - start);
        // The plug-in renders into this same buffer, so the previous block's output is wiped
        // before it is passed in again.
        buffer.clear();
        instance.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return left;
}

// Finds the strongest spectral peak in 16384 samples from offset, which the signal must contain.
// Bins are about 2.93 Hz apart, too coarse for the half-hertz tolerance used below, so the peak is
// refined between bins.
double strongestFrequency (const std::vector<float>& signal, size_t offset)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The JUCE transform works in place and needs room for twice the transform size, although only
    // the first half is filled with input.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = signal[offset + (size_t) i] * (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / size));
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Starting above bin 0 and stopping below size / 2 leaves out any DC offset and ensures that
    // the peak has a neighbour on both sides.
    int best = 1;
    for (int k = 2; k < size / 2; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    // Fits a parabola through the peak and its neighbours. Magnitudes 1, 4, 3 give 0.5 * (1 - 3) /
    // (1 - 8 + 3) = 0.25, a quarter bin above the peak.
    const double a = data[(size_t) best - 1], b = data[(size_t) best], c = data[(size_t) best + 1];
    return (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * 48000.0 / size;
}

// Peak absolute value over the half-open range, cut off at the end of the signal. An empty range
// gives 0.
float largest (const std::vector<float>& signal, size_t from, size_t to)
{
    float result = 0.0f;
    for (size_t i = from; i < std::min (to, signal.size()); ++i)
        result = std::max (result, std::abs (signal[i]));
    return result;
}

TEST_F (HostedOrvel, PlaysNotesThroughTheHost)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // A plain sine: oscillator A alone on its first frame, filter bypassed.
    const std::pair<const char*, float> plainSine[] {
        { "osc2Enabled", 0.0f }, { "osc3Enabled", 0.0f }, { "osc4Enabled", 0.0f },
        { "wavetablePosition", 0.0f }, { "filterMode", 1.0f }, { "subEnabled", 0.0f }, { "noiseEnabled", 0.0f },
    };
    for (const auto& [id, normalised] : plainSine)
        findParameter (*instance, id)->setValueNotifyingHost (normalised);

    instance->setPlayConfigDetails (0, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    // Note 69 is A4, 440 Hz. It starts at sample 64, is bent fully up at 24000 (16383 is the top
    // of the 14-bit wheel) and is released at 48000.
    const auto out = renderHosted (*instance, 48000 * 3,
                                   { { 64, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110) },
                                     { 24000, juce::MidiMessage::pitchWheel (1, 16383) },
                                     { 48000, juce::MidiMessage::noteOff (1, 69) } });
    instance->releaseResources();

    // Exact silence up to the note's own sample shows that its offset inside the first block is
    // kept.
    EXPECT_EQ (largest (out, 0, 64), 0.0f);
    // The analysis windows avoid the events: this one covers samples 4000 to 20384, before the
    // bend, and the next 28000 to 44384, before the release. The bend is expected to be two
    // semitones, about 493.9 Hz.
    EXPECT_NEAR (strongestFrequency (out, 4000), 440.0, 0.5);
    EXPECT_NEAR (strongestFrequency (out, 28000), 440.0 * std::pow (2.0, 2.0 / 12.0), 1.0);
    EXPECT_EQ (largest (out, 48000 * 2, out.size()), 0.0f); // silent a second after the release
}

TEST_F (HostedOrvel, TwoInstancesGiveIdenticalOutput)
{
    std::vector<std::pair<int, juce::MidiMessage>> messages;
    // Eight notes start between samples 100 and 6400 and end between 9000 and 13900, so all are
    // held together for a while. The modulation wheel moves at 3000, while notes are still being
    // added.
    for (int i = 0; i < 8; ++i)
    {
        messages.push_back ({ 100 + 900 * i, juce::MidiMessage::noteOn (1, 50 + 4 * i, (juce::uint8) (70 + 6 * i)) });
        messages.push_back ({ 9000 + 700 * i, juce::MidiMessage::noteOff (1, 50 + 4 * i) });
    }
    messages.push_back ({ 3000, juce::MidiMessage::controllerEvent (1, 1, 100) });

    std::vector<float> outputs[2];
    for (auto& out : outputs)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        instance->setPlayConfigDetails (0, 2, 48000.0, 256);
        instance->prepareToPlay (48000.0, 256);
        out = renderHosted (*instance, 24000, messages);
        instance->releaseResources();
    }
    // Two silent renders would also be identical, so the output has to be audible first. The
    // comparison after it is exact, sample by sample.
    EXPECT_GT (largest (outputs[0], 0, outputs[0].size()), 0.01f);
    EXPECT_EQ (outputs[0], outputs[1]);
}
} // namespace

// The host opens the editor from the bundle. A new instance has no stored
// scale, so it opens fitted to the screen: never above 100 %, in the canvas's
// 16:10 proportion. Needs a display (the test command runs it under Xvfb).
TEST_F (HostedOrvel, OpensItsEditorFittedToTheScreen)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto area = display->userArea;
    // fit is the scale in thousandths and also the height in pixels, as the canvas is 1600 by
    // 1000. A 1280 by 1024 area gives min (1000, 775, 934) = 775, so 1240 by 775; a 1920 by 1080
    // area is limited by height to 990, so 1584 by 990.
    const auto fit = juce::jmin (1000, (area.getWidth() - 40) * 1000 / 1600, area.getHeight() - 90);
    EXPECT_EQ (editor->getWidth(), (int) std::lround (1600 * fit / 1000.0)) << area.toString();
    EXPECT_EQ (editor->getHeight(), (int) std::lround (fit)) << area.toString();

    // The processor keeps a pointer to its active editor, so it must be told before the editor is
    // destroyed.
    instance->editorBeingDeleted (editor.get());
    editor.reset();
}

// The editor open while the host plays on an audio thread of its own and,
// between the editor's own work on the message thread, restores and saves
// states: each restore holds exactly and the sound stays finite. Under
// ThreadSanitizer (scripts/sanitize.sh thread) this is the run that shows a
// race between the editor, the audio thread and the state calls.
TEST_F (HostedOrvel, OpensItsEditorWhileTheHostPlaysAndRestoresStates)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display: run under xvfb-run";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (0, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    auto* gain = findParameter (*instance, "masterGain");
    ASSERT_NE (gain, nullptr);
    juce::MemoryBlock states[2];
    for (int i = 0; i < 2; ++i)
    {
        // The two states differ in the master gain. The second is saved last, so the first restore
        // below, of state 0, already changes something, as does each alternating restore after it.
        gain->setValueNotifyingHost (i == 0 ? 0.25f : 0.75f);
        instance->getStateInformation (states[i]);
    }
    ASSERT_FALSE (states[0] == states[1]);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> stop { false }, finite { true };
    // The thread uses locals by reference and must be joined before they go out of scope. Until
    // the join, use EXPECT and not ASSERT: an early return would destroy a joinable std::thread
    // and end the process.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop.load(); ++block)
        {
            buffer.clear();
            midi.clear();
            // A note starts every 40 blocks and all notes are released 20 blocks later. The pitch
            // climbs a semitone each time, 60 at block 0 and 61 at block 40, and is back at 60 at
            // block 480.
            if (block % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block / 40 % 12, (juce::uint8) 100), 0);
            else if (block % 40 == 20)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            instance->processBlock (buffer, midi);
            // The flag only ever goes from true to false, so one bad sample in either channel
            // fails the test at the end.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    if (! std::isfinite (buffer.getSample (c, s)))
                        finite = false;
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        const auto& state = states[round % 2];
        instance->setStateInformation (state.getData(), (int) state.getSize());
        // The editor's timers and repaints run meanwhile.
        orvel::test::pumpMessagesUntil ([] { return false; }, 150);
        // Saved after the editor and the audio thread have had time to run, so the comparison also
        // fails if either changed a parameter after the restore.
        juce::MemoryBlock again;
        instance->getStateInformation (again);
        EXPECT_TRUE (again == state) << "round " << round;
    }
    // The audio thread must have finished before the editor is closed and releaseResources is
    // called, so that no processBlock call overlaps them.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());

    instance->editorBeingDeleted (editor.get());
    editor.reset();
    instance->releaseResources();
}
