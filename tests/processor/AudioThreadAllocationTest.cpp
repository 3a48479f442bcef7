// The audio callback must not allocate: every heap allocation made on the
// calling thread while counting is on is recorded. malloc itself is interposed
// (operator new and JUCE's heap blocks both end up there); under a sanitizer,
// which owns malloc, its allocation hook counts instead.
#include "processor/OrvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEL_COUNT_THROUGH_SANITIZER 1
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t), void (*) (const volatile void*));
#else
#define ORVEL_COUNT_THROUGH_SANITIZER 0
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}
#endif

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

void noteAllocation() noexcept
{
    if (countingAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

struct CountAllocationsOnThisThread
{
    CountAllocationsOnThisThread()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~CountAllocationsOnThisThread() { countingAllocations = false; }
};
} // namespace

#if ORVEL_COUNT_THROUGH_SANITIZER
namespace
{
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
                                [] (const volatile void*, size_t) { noteAllocation(); }, [] (const volatile void*) {})
                            != 0;
} // namespace
#else
extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}
#endif

namespace
{
void setParameter (OrvelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (AudioThread, ProcessBlockAllocatesNothing)
{
    {
        // The interposition itself must work, or the test below proves nothing.
        // Called through a volatile pointer so the compiler cannot drop the pair.
        void* (*volatile allocate) (size_t) = std::malloc;
        void (*volatile release) (void*) = std::free;
        CountAllocationsOnThisThread counting;
        release (allocate (64));
        juce::MemoryBlock block (1000);
        EXPECT_GE (allocationCount.load(), 2);
    }

    OrvelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "unisonVoices", 4);
    setParameter (processor, "fxSlot1TypeCode", 2); // a Distortion in the rack
    processor.peakMeteringEnabled = true;
    processor.outputMeter.meteringEnabled = true;
    processor.monoListening = true;

    // The hardware XY pad follows controller 16 and pitch bend; a wavetable preview plays.
    orvel::HardwareXYMapping mapping;
    mapping.enabled = true;
    mapping.x = { 1, 16, 0, 0.0f, 1.0f, false };
    mapping.y = { 3, 0, 0, 0.0f, 1.0f, true };
    processor.setHardwareXYMapping (mapping, false);
    processor.auditionWavetable (orvel::WavetableBank::factoryCore());

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    auto runBlock = [&] (int block) {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 20);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 4096 + 100 * block), 30);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 20) % 24), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0), 50);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 16, (block * 7) % 128), 60);
        buffer.clear();
        processor.processBlock (buffer, midi);
    };

    // The first blocks may set up what the framework creates lazily.
    for (int block = 0; block < 4; ++block)
        runBlock (block);

    int allocations = 0;
    {
        CountAllocationsOnThisThread counting;
        for (int block = 4; block < 100; ++block)
            runBlock (block);
        allocations = allocationCount.load();
    }
    // The message thread's side (render, learn arming, flush) is not counted.
    processor.auditionWavetable (orvel::WavetableBank::factoryCore());
    processor.beginHardwareXYLearn (1);
    processor.handleAsyncUpdate();
    {
        CountAllocationsOnThisThread counting;
        for (int block = 100; block < 200; ++block)
        {
            if (block == 100)
                setParameter (processor, "qualityMode", 2); // quality change while notes sound
            runBlock (block);
        }
        allocations += allocationCount.load();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (processor.hardwareXY.getLearnAxis(), 0); // the learn completed in a counted block
    EXPECT_NE (processor.getLiveXYValue (4, 0, -1.0f), -1.0f);
}
} // namespace

namespace
{
// A slot type a host automates reaches the audio thread before any effect was
// prepared for it: the callback allocates nothing, the slot plays dry (the
// output is the same as without the change) and asks for the effect; once the
// message thread has prepared it, the effect fades in. A second change hands
// the first effect back to be freed on the message thread.
TEST (AudioThread, AutomatedSlotTypeChangesAllocateNothingAndFadeTheEffectIn)
{
    OrvelAudioProcessor automated, reference;
    for (auto* p : { &automated, &reference })
    {
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
    }

    juce::AudioBuffer<float> buffer (2, 512), referenceBuffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    int allocations = 0;
    float largestDifference = 0.0f, firstDifference = 0.0f;

    const auto runBlock = [&] (int block, bool counted) {
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        buffer.clear();
        referenceBuffer.clear();
        {
            CountAllocationsOnThisThread counting;
            automated.processBlock (buffer, midi);
            if (counted)
                allocations += allocationCount.load();
        }
        reference.processBlock (referenceBuffer, midi);
        largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                largestDifference = std::max (largestDifference, std::abs (buffer.getSample (ch, i) - referenceBuffer.getSample (ch, i)));
        firstDifference = std::abs (buffer.getSample (0, 0) - referenceBuffer.getSample (0, 0));
    };

    for (int block = 0; block < 4; ++block)
        runBlock (block, false);

    int block = 4;
    for (const auto typeCode : { 2, 4 }) // Chorus, then Delay
    {
        SCOPED_TRACE (typeCode);
        // The host moves the type between two blocks; the reference stays as it was.
        setParameter (automated, "fxSlot1TypeCode", (float) (typeCode + 1));

        // Dry while nothing is prepared (the previous effect fades out first;
        // the finish stage's dynamics keep a trace of what it played).
        for (int n = 0; n < 8; ++n, ++block)
            runBlock (block, true);
        if (typeCode == 2)
        {
            EXPECT_EQ (largestDifference, 0.0f);
        }
        EXPECT_LT (largestDifference, 1.0e-6f);

        // The message thread prepares the effect and frees what came back.
        automated.handleAsyncUpdate();
        runBlock (block++, true);
        EXPECT_LT (firstDifference, 1.0e-3f); // fades in from dry
        for (int n = 0; n < 8; ++n, ++block)
            runBlock (block, true);
        EXPECT_GT (largestDifference, 1.0e-3f); // the effect sounds
    }
    EXPECT_EQ (allocations, 0);

    // Back to an empty slot: the delay goes back and is freed on the message thread.
    setParameter (automated, "fxSlot1TypeCode", 1.0f);
    runBlock (block++, true);
    automated.handleAsyncUpdate();
    EXPECT_EQ (automated.engine.getFxEffects().retiredCount(), 0);
    EXPECT_EQ (allocations, 0);
}
} // namespace

#include "ui/editor/EditorEnvironment.h"
#include "ui/home/HomePanels.h"

namespace
{
// The brick game steps on the message thread 60 times a second: a whole
// game of play, from launch through lost balls and relaunches, makes no
// heap allocation.
TEST (BrickGame, PlayingAllocatesNothing)
{
    auto& environment = orvel::ui::editorEnvironment();
    const auto saved = environment;
    double now = 1000.0;
    environment.nowMs = [&now] { return now; };
    environment.isShowing = [] (const juce::Component&) { return true; };
    {
        OrvelVectorBreakPanel game;
        game.setSize (600, 400);
        game.setVisible (true);
        game.togglePlay(); // launch outside the count: the first state texts are made here
        game.togglePlay();
        game.togglePlay();
        ASSERT_TRUE (game.isInPlay());

        int launches = 0;
        {
            CountAllocationsOnThisThread counting;
            for (int tick = 0; tick < 60 * 120 && ! game.isGameOver(); ++tick)
            {
                now += 1000.0 / 60.0;
                game.movePaddle (game.getBall().x + (tick % 300 < 150 ? 0.05f : 0.11f)); // misses now and then
                game.tick();
                if (! game.isInPlay() && ! game.isGameOver())
                {
                    game.togglePlay();
                    ++launches;
                }
            }
            EXPECT_EQ (allocationCount.load(), 0);
        }
        EXPECT_GT (launches, 0);
        EXPECT_GT (game.getScore(), 0);
    }
    environment = saved;
}
} // namespace
