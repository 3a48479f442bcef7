/*
 * Renders a short stretch of an oscillator's wave for display, and separately maps filter choices
 * to a model and response. For the wave, parameter values become engine settings and a 17-number
 * key; if the key and wavetable bank match the thread's cache entry, its samples are returned.
 * Otherwise a fresh Oscillator is prepared, run until it has settled, and recorded into that
 * entry. The filter mapping depends on its arguments alone.
 */
#include "ui/widgets/OscillatorPreview.h"

#include "engine/Oscillator.h"
#include "processor/OrvelAudioProcessor.h"
#include "ui/widgets/BoundControlRegistry.h"

#include <memory>

namespace orvel::ui
{
namespace
{
constexpr int previewLength = 256;
// Samples run and discarded before recording. At 128 samples per cycle this is 16 whole cycles, so
// the recording starts at the same point of the base cycle as phase 0.
constexpr int settleLength = 2048;
constexpr double previewRate = 48000.0;
constexpr double previewFrequency = 375.0; // 128 samples per cycle at 48 kHz

// Every id the preview reads, built once so that a cache hit builds no text.
struct FmIds
{
    juce::String algorithm, index, feedback;
    std::array<juce::String, 4> ratio, level;

    explicit FmIds (const juce::String& prefix)
        : algorithm (prefix + "Algorithm"), index (prefix + "Index"), feedback (prefix + "Feedback")
    {
        for (int k = 0; k < 4; ++k)
        {
            // Operator ids count from 1 while the arrays count from 0: with prefix "fm4", k = 0
            // gives "fm4Op1Ratio".
            ratio[(size_t) k] = prefix + "Op" + juce::String (k + 1) + "Ratio";
            level[(size_t) k] = prefix + "Op" + juce::String (k + 1) + "Level";
        }
    }
};

struct OscillatorIds
{
    juce::String engine, sourceShape, character, tablePosition, wave, warpMode, warpAmount, fmOwn;
    FmIds ownFm;

    explicit OscillatorIds (int oscillator)
        : ownFm ("osc" + juce::String (oscillator + 1) + "Fm4")
    {
        const auto osc = "osc" + juce::String (oscillator + 1);
        engine = osc + "Engine";
        sourceShape = osc + "SourceShape";
        character = osc + "Character";
        // The first oscillator's table position has an id without a number, unlike the other
        // three.
        tablePosition = oscillator == 0 ? juce::String ("wavetablePosition") : osc + "WavetablePosition";
        wave = osc + "Wave";
        warpMode = osc + "WarpMode";
        warpAmount = osc + "WarpAmount";
        fmOwn = osc + "FmOwn";
    }
};

struct PreviewIds
{
    FmIds sharedFm { "fm4" };
    std::array<OscillatorIds, 4> oscillators { OscillatorIds (0), OscillatorIds (1), OscillatorIds (2), OscillatorIds (3) };
};

const PreviewIds& previewIds()
{
    // Built on the first call and shared afterwards; the references handed out stay valid until
    // the program ends.
    static const PreviewIds ids;
    return ids;
}

struct CacheEntry
{
    // Slots 0 to 5 hold engine, shape, character, position and warp; 6 to 8 the FM globals; 9 to
    // 16 four ratio and level pairs. A new setting that changes the wave needs a slot here, or
    // stale samples are returned.
    std::array<float, 17> key {};
    const WavetableBank* bankIdentity = nullptr;
    // Holding the bank keeps its address from being reused by another bank, which would make the
    // pointer comparison match wrongly.
    std::shared_ptr<const WavetableBank> bank;
    std::array<float, previewLength> samples {};
    bool valid = false;
};

struct PreviewCache
{
    std::array<CacheEntry, 8> entries;
};

PreviewCache& threadCache()
{
    // One cache per thread means entries need no lock.
    thread_local PreviewCache cache;
    return cache;
}

float readRaw (OrvelAudioProcessor& processor, const juce::Component* frame, const juce::String& id)
{
    // An unknown parameter id reads as 0. Without a frame component the raw value is returned
    // unchanged.
    const auto* raw = processor.parameterState.getRawParameterValue (id);
    const auto value = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    return frame != nullptr ? (float) findFrameValue (*frame, id, value, false) : value;
}

int toInt (float v, int lo, int hi)
{
    // The float is first limited to one step beyond the range so that the cast cannot overflow,
    // then the integer is limited exactly. For 0..5, 7.2 becomes 6 and then 5; infinity and NaN
    // give 0.
    return std::isfinite (v) ? juce::jlimit (lo, hi, (int) juce::jlimit ((float) lo - 1.0f, (float) hi + 1.0f, v)) : 0;
}
} // namespace

std::array<float, 256> renderOscillatorPreview (OrvelAudioProcessor& processor, int oscillator,
                                                const juce::Component* frame, bool includeWarp)
{
    const auto o = juce::jlimit (0, 3, oscillator);
    const auto& ids = previewIds().oscillators[(size_t) o];
    const auto read = [&processor, frame] (const juce::String& id) { return readRaw (processor, frame, id); };

    // Limited before the cast because converting an out-of-range float to int is undefined; a
    // value that is not finite selects engine 0.
    const auto engine = (int) juce::jlimit (-1.0e6f, 1.0e6f, std::isfinite (read (ids.engine)) ? read (ids.engine) : 0.0f);
    OscillatorSettings settings;
    settings.engine = engine;
    settings.sourceShape = (int) juce::jlimit (-1.0e6f, 1.0e6f, std::isfinite (read (ids.sourceShape)) ? read (ids.sourceShape) : 0.0f);
    settings.character = read (ids.character) * 0.01f;
    settings.drift = 0.0f;

    const auto* ownFlag = processor.parameterState.getRawParameterValue (ids.fmOwn);
    const auto& fmIds = ownFlag != nullptr && ownFlag->load() >= 0.5f ? ids.ownFm : previewIds().sharedFm;
    FmSettings fm;
    fm.algorithm = (int) juce::jlimit (-1.0e6f, 1.0e6f, std::isfinite (read (fmIds.algorithm)) ? read (fmIds.algorithm) : 0.0f);
    fm.index = read (fmIds.index) * 0.01f;
    fm.feedback = read (fmIds.feedback) * 0.01f;
    for (size_t k = 0; k < 4; ++k)
    {
        auto& op = fm.operators[k];
        op.ratio = read (fmIds.ratio[k]);
        op.level = read (fmIds.level[k]) * 0.01f;
        // Attack and decay of 1 ms are 48 samples each at the preview rate, so both end well
        // within the discarded samples and the recording shows the sustained level.
        op.attackSeconds = 0.001f;
        op.decaySeconds = 0.001f;
        op.sustain = 1.0f;
    }

    std::shared_ptr<const WavetableBank> bank;
    // Other engines leave the bank null, so swapping a wavetable does not invalidate their cached
    // samples.
    if (engine == Oscillator::engineWavetable)
        bank = processor.getOscillatorWavetable (o);

    const auto position = (engine == Oscillator::engineWavetable ? read (ids.tablePosition) : read (ids.wave)) * 0.01f;

    int warpMode = 0;
    float warpAmount = 0.0f;
    if (includeWarp && engine != Oscillator::engineFm)
    {
        warpMode = toInt (read (ids.warpMode), 0, 5);
        // With warp mode 0 the amount stays 0 in the key, so moving the amount control does not
        // force a new rendering.
        if (warpMode != 0)
            warpAmount = read (ids.warpAmount) * 0.01f;
    }

    const bool character = engine >= 1 && engine <= 3;
    const bool fmEngine = engine == Oscillator::engineFm;
    std::array<float, 17> key {};
    key[0] = (float) engine;
    // Shape and character enter the key for engines 1 to 3 only; elsewhere they stay 0 and
    // changing them still hits the cache.
    key[1] = character ? (float) settings.sourceShape : 0.0f;
    key[2] = character ? settings.character : 0.0f;
    key[3] = position;
    key[4] = (float) warpMode;
    key[5] = warpAmount;
    if (fmEngine)
    {
        key[6] = (float) fm.algorithm;
        key[7] = fm.index;
        key[8] = fm.feedback;
        for (size_t k = 0; k < 4; ++k)
        {
            key[9 + 2 * k] = fm.operators[k].ratio;
            key[10 + 2 * k] = fm.operators[k].level;
        }
    }

    // Two entries per oscillator, without and with warp: oscillator 2 with warp uses entry 5. Both
    // variants can be drawn in turn without evicting each other.
    auto& entry = threadCache().entries[(size_t) (o * 2 + (includeWarp ? 1 : 0))];
    if (entry.valid && entry.bankIdentity == bank.get() && entry.key == key) // NaN never compares equal
        return entry.samples;

    // The factory bank stands in for rendering only. The entry records the original null pointer,
    // so that the next call, which also compares null, can hit.
    const auto renderBank = bank != nullptr ? bank : WavetableBank::factoryCore();
    Oscillator voice;
    voice.prepare (previewRate, renderBank);
    voice.configure (settings, fm);
    voice.setFrequency (previewFrequency);
    voice.resetPhase (0.0);
    voice.noteOn (true);

    // In the wavetable engine, an amount of 0.000001 or less takes the unwarped call even if a
    // mode is chosen.
    const bool warped = warpMode != 0 && warpAmount > 1.0e-6f;
    const auto sample = [&]
    {
        if (engine != Oscillator::engineWavetable)
            return voice.renderSample (position, 0.0, warpMode, warpAmount, 0.0f);
        if (warped)
            return voice.renderWarpedWavetableSample (position, 0.0, warpMode, warpAmount);
        return voice.renderWavetableSample (position, 0.0);
    };
    // Advances the voice past its start; the results are dropped on purpose.
    for (int i = 0; i < settleLength; ++i)
        sample();
    for (auto& s : entry.samples)
        s = sample();

    entry.key = key;
    entry.bankIdentity = bank.get();
    entry.bank = bank;
    entry.valid = true;
    return entry.samples;
}

FilterResponseInputs makeFilterResponseInputs (int legacyModel, int legacyMode, int modelChoice, int responseChoice,
                                               bool steep)
{
    FilterResponseInputs result;
    const auto c = juce::jlimit (0, 5, modelChoice);
    // Choice 0 means the older pair of settings decides, and the newer response and slope
    // arguments are ignored. Here only model 1 is steep.
    if (c == 0)
    {
        const auto a = juce::jlimit (0, 3, legacyModel);
        result.model = a;
        result.response = juce::jlimit (0, 3, legacyMode);
        result.legacy = true;
        result.steep = a == 1;
        result.modelKey = a + 1;
        return result;
    }

    // Maps the newer choice to a model number: choice 3 gives 4 and choice 5 gives 3. Entry 0 is
    // never read, since choice 0 has already returned.
    static constexpr int modelOfChoice[] { 0, 0, 1, 4, 5, 3 };
    result.model = modelOfChoice[c];
    result.legacy = false;
    result.steep = steep;
    result.modelKey = c + 100;

    // Formant and Comb have responses of their own, so their defaults are 6 and 7; the other
    // models default to 0.
    const auto defaultResponse = result.model == 5 ? 6 : result.model == 3 ? 7 : 0;
    if (responseChoice == 0)
    {
        result.response = defaultResponse;
    }
    else
    {
        // The choice order differs from the response numbers: choice 3 gives 2, and choice 9 gives
        // 3, the bypass.
        static constexpr int responseOfChoice[] { 0, 0, 1, 2, 4, 5, 6, 7, 8, 3 };
        result.response = responseOfChoice[juce::jlimit (0, 9, responseChoice)];
    }

    // Bypass is accepted for every model, so it leaves before the check that would replace it.
    if (result.response == 3)
        return result;

    const auto offered = [&result]
    {
        switch (result.model)
        {
            case 0: return result.response == 0 || result.response == 1 || result.response == 2 || result.response == 4 || result.response == 5;
            case 1: return result.response == 0;
            case 3: return result.response == 7 || result.response == 8;
            case 4: return result.response == 0 || result.response == 1 || result.response == 2 || result.response == 4;
            case 5: return result.response == 6;
            default: return true;
        }
    }();
    // A response the model lacks falls back to its default. Model choice 2 with response choice 2
    // gives model 1 and response 1, which is not offered, so the response becomes 0.
    if (! offered)
        result.response = defaultResponse;
    return result;
}
} // namespace orvel::ui
