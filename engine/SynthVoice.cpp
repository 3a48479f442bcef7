/*
 * Renders one voice of the synthesizer, from a note event to stereo samples added onto the
 * caller's buffers. A note start or legato change sets pitch, random state and envelopes. Then
 * each inner (oversampled) sample runs smoothers, glide, modulators and scene morph, a control
 * update when one is due, and finally sources, filters, amp gain and the anti-alias low-pass. A
 * block is rendered sample by sample, or gathered into a chunk whose filtering is done in one go,
 * and both paths share the same filter, oversampler and envelope state. Modulation is held twice:
 * as summed for the current sample, and as last taken over at a control update. The amp envelope
 * decides whether the voice sounds, and a note of -1 marks one that has ended.
 */
#include "engine/SynthVoice.h"

#include "engine/EditorSnapshots.h"
#include "engine/FlushToZero.h"
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace orvel
{
// swapWith exchanges voices byte by byte, which rules out members that own memory, such as a
// vector or a string. A pointer from a voice into itself would pass this test and still be wrong
// after a swap, because it would point into the other record.
static_assert (std::is_trivially_copyable_v<SynthVoice>, "the engine copies and swaps voices as whole records");

namespace
{
// NaN goes to the lower bound: a bad value can never leak into the sound.
inline float limit (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
inline float limit01 (float v) noexcept { return limit (v, 0.0f, 1.0f); }

// A modulation offset that is not finite counts as 0.
inline float offset (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// A setting limited on arrival; a value that is not a number takes the fallback.
inline void limitField (float& v, float lo, float hi, float fallback) noexcept
{
    // The NaN test has to come first: std::clamp hands a NaN back unchanged, since both of its
    // comparisons are false. Infinities need no test, they end on the nearer bound.
    v = std::isnan (v) ? fallback : std::clamp (v, lo, hi);
}

// The arpeggiator's and the effects' settings are four fifths of the record and
// the engine runs both. Copying them into every sounding voice at each block,
// and into a cold voice at each note start, cost more than the rest of a
// settings update. A voice takes everything else, and of the effects only the
// few values its scene morph and its telemetry read.
void takeVoiceSettings (EngineSettings& to, const EngineSettings& from) noexcept
{
    // offsetof needs a standard-layout type and memcpy a trivially copyable one. A member of
    // EngineSettings that breaks either stops the build here.
    static_assert (std::is_standard_layout_v<EngineSettings> && std::is_trivially_copyable_v<EngineSettings>);
    constexpr auto skipFrom = offsetof (EngineSettings, arpeggiator);
    constexpr auto skipTo = offsetof (EngineSettings, finish);
    // Nothing a voice reads may lie between the two skipped blocks.
    constexpr auto alignUp = [] (std::size_t at, std::size_t alignment) { return (at + alignment - 1) / alignment * alignment; };
    // Proves that the gap holds the arpeggiator block, the effects block and alignment padding,
    // and nothing else. A field added between them would be left out of the copy unnoticed, so it
    // fails to compile instead. Fields before the arpeggiator or from finish on are copied without
    // any change here.
    static_assert (alignUp (skipFrom + sizeof (ArpeggiatorSettings), alignof (FxRackSettings)) == offsetof (EngineSettings, fx)
                   && alignUp (offsetof (EngineSettings, fx) + sizeof (FxRackSettings), alignof (FinishSettings)) == skipTo);
    auto* out = reinterpret_cast<unsigned char*> (&to);
    const auto* in = reinterpret_cast<const unsigned char*> (&from);
    // Two copies, one on either side of the gap. What lies inside the gap keeps the bytes the
    // voice had before.
    std::memcpy (out, in, skipFrom);
    std::memcpy (out + skipTo, in + skipTo, sizeof (EngineSettings) - skipTo);

    // The scene state serves as the carrier for the effect values a voice does need. Arpeggiator
    // settings, and effect settings the scene state does not hold, stay stale in a voice's record
    // and must not be read from it.
    SceneMorphState effects;
    effects.capture (from);
    effects.storeFxInto (to);
}

// A spread that is not finite means no spread.
inline void limitSpread (float& v, float range) noexcept
{
    v = std::isfinite (v) ? std::clamp (v, -range, range) : 0.0f;
}

// Maps a random state to -1 up to, but not including, 1. The top 24 bits fit a float exactly: a
// state of 0x80000000 gives 8388608, a half after the scaling, and so 0.
inline float unitFromState (uint32_t s) noexcept
{
    return (float) (s >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

const WavetableBank* factoryBank() noexcept
{
    // The process-wide bank lives until the process ends; it is built on the
    // first call (at prepare, never while audio runs).
    static const WavetableBank* const bank = WavetableBank::factoryCore().get();
    return bank;
}

// An envelope time with a modulation of t octaves; unmodulated times pass unchanged.
inline float modulatedTime (float seconds, float octaves) noexcept
{
    const float t = offset (octaves);
    if (t == 0.0f)
        return seconds;
    // With 0.2 s, +1 octave gives 0.4 s and -2 octaves give 0.05 s. A time of 0 stays 0 even when
    // the power overflows to infinity, because the resulting NaN goes to the lower bound.
    return limit (std::exp2 (t) * seconds, 0.0f, 60.0f);
}

bool sameFm (const FmSettings& a, const FmSettings& b) noexcept
{
    // Exact comparison is intended: the question is whether anything was edited, not whether it is
    // audible. A NaN differs from itself and therefore counts as a change.
    if (a.algorithm != b.algorithm || a.index != b.index || a.feedback != b.feedback || a.modSource != b.modSource
        || a.modDepth != b.modDepth)
        return false;

    for (size_t i = 0; i < a.operators.size(); ++i)
    {
        const auto& x = a.operators[i];
        const auto& y = b.operators[i];
        if (x.ratio != y.ratio || x.level != y.level || x.attackSeconds != y.attackSeconds || x.decaySeconds != y.decaySeconds
            || x.sustain != y.sustain || x.releaseSeconds != y.releaseSeconds)
            return false;
    }
    return true;
}

// FM sources have their own numbers, which fmSourceValue decodes: 0 is no source and 16 is
// velocity. A number beyond the range lands on the nearer end, so 20 reads velocity and -3 reads
// nothing.
inline int fmSourceNumber (int32_t source) noexcept { return std::clamp (source, 0, 16); }
inline float fmDepth (float depth) noexcept { return std::isfinite (depth) ? limit (depth, -1.0f, 1.0f) : 0.0f; }

// Module scope of a route's source: 0 Global, 1 Poly (only LFOs and MSEGs have one).
int moduleScopeOf (int source, const EngineSettings& settings) noexcept
{
    switch (source)
    {
        case ModSource::lfo1: return settings.lfos[0].scope;
        case ModSource::lfo2: return settings.lfos[1].scope;
        case ModSource::lfo3: return settings.lfos[2].scope;
        case ModSource::lfo4: return settings.lfos[3].scope;
        case ModSource::mseg1: return settings.msegs[0].scope;
        case ModSource::mseg2: return settings.msegs[1].scope;
        default: return 0;
    }
}

// Words of the modulation record the voice reads per inner sample; every other
// synth word acts at control rate.
constexpr std::array<int, 22> perSampleWords { 0, 1, 2, 3, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34 };

// Whether an active route of `matrix` writes a word the voice reads per inner sample.
bool writesPerSampleWord (const ModMatrix& matrix) noexcept
{
    // The answer decides through stretchAllowed whether a run of samples may share one modulation
    // record. A word that the sources start to read per sample must join the list above, or a
    // stretch would apply the value of its last sample to all of its samples.
    const auto& routes = matrix.getRoutes();
    for (int i = 0; i < modRouteCount; ++i)
    {
        if (! ModMatrix::isRouteActive (routes[(size_t) i]))
            continue;
        const int word = matrix.getCompiledRoute (i).synthWord.index;
        if (std::find (perSampleWords.begin(), perSampleWords.end(), word) != perSampleWords.end())
            return true;
    }
    return false;
}

// Share of an oscillator gain that counts towards the headroom: 0 below 0.001,
// 1 from 0.01, a smooth step between.
inline float audibility (float gain) noexcept
{
    if (gain <= 0.001f)
        return 0.0f;
    if (gain >= 0.01f)
        return 1.0f;
    // Halfway, at a gain of 0.0055, t is 0.5 and the result 0.25 * 2 = 0.5. The curve is flat at
    // both ends, so the headroom does not kink when a slot fades in or out.
    const float t = (gain - 0.001f) / 0.009f;
    return t * t * (3.0f - 2.0f * t);
}
} // namespace

// The routes as a voice's own matrix compiles them. Effect targets are removed, and when the scene
// moves nothing but effects, per-voice routes to the vector destinations are switched off. The
// settings themselves stay untouched, since the work is done on a copy.
std::array<ModRoute, modRouteCount> filterVoiceRoutes (const std::array<ModRoute, modRouteCount>& routes,
                                                       const EngineSettings& settings) noexcept
{
    const auto& scene = settings.scene;
    // Scene bank 2 counts as effects only as it stands, while bank 3 depends on what its custom
    // lanes point at. Any other bank leaves the vector routes on.
    bool effectsOnly = scene.sceneBank == 2;
    if (scene.sceneBank == 3)
    {
        bool fxLane = false;
        bool synthLane = false;
        for (const auto& lane : scene.sceneCustomLanes)
        {
            fxLane = fxLane || (lane.target >= 43 && lane.target <= 58);
            synthLane = synthLane || (lane.target >= 1 && lane.target <= 42);
        }
        // Lanes at 45 and 50 make it effects only; 45 together with 7 does not, since 7 is a synth
        // target. Lanes outside 1 to 58 count for neither side, so a bank without usable lanes
        // keeps its vector routes.
        effectsOnly = fxLane && ! synthLane;
    }

    auto out = routes;
    for (auto& route : out)
    {
        route.fxTarget = 0;
        const bool vectorDestination = route.destination >= ModDestination::vectorX && route.destination <= ModDestination::vectorMorph;
        if (effectsOnly && vectorDestination
            && isPerVoiceModRoute (route.source, moduleScopeOf (route.source, settings), route.via, moduleScopeOf (route.via, settings)))
            route.enabled = false;
    }
    return out;
}

//==============================================================================
SynthVoice::SynthVoice() noexcept = default;

void SynthVoice::storeBanks (const BankSet& newBanks) noexcept
{
    // Replaces a missing bank here, at the one place where banks are stored, so the code that
    // plays them needs no null test.
    for (size_t k = 0; k < (size_t) slotCount; ++k)
        banks[k] = newBanks[k] != nullptr ? newBanks[k] : factoryBank();
}

void SynthVoice::prepare (double newSampleRate, const BankSet& newBanks) noexcept
{
    // A rate that is not finite becomes 44100, and zero or a negative one becomes 1. The divisions
    // by the rate in setQuality depend on this.
    sampleRate = std::isfinite (newSampleRate) ? std::max (newSampleRate, 1.0) : 44100.0;
    storeBanks (newBanks);
    // Must follow both the rate and the banks: it derives the inner rate from the first and hands
    // the second to the oscillator section.
    setQuality (settings.qualityMode);
    configureEnvelopes();
    configureModulators();
    compileRoutes();
    updateLfoUsage();
    updateUnisonPans();
    updateFilters();
}

void SynthVoice::setQuality (int quality) noexcept
{
    // The oversampling factors are made for 44.1 and 48 kHz. At a higher host
    // rate the rate itself gives the headroom they buy, so the inner rate stops
    // at what the quality reaches at 48 kHz (2x runs at 1x from 96 kHz on, 4x
    // at 2x at 96 kHz and at 1x at 192 kHz) rather than doubling the voice's
    // cost once more on top of the rate's own doubling.
    const int qualityIndex = quality == 0 ? 0 : (quality == 2 ? 2 : 1);
    // Quality 0 runs at 1x, 1 at 2x and 2 at 4x; any other value counts as 1.
    const int qualityFactor = qualityIndex == 0 ? 1 : (qualityIndex == 2 ? 4 : 2);
    factor = qualityFactor;
    // At quality 2 and 96 kHz, 4 * 96000 = 384000 exceeds 192192, so the factor drops to 2, and
    // 192000 passes. The 0.1 % of slack lets a rate slightly above 48 kHz keep its full factor.
    // Halving keeps the factor at 4, 2 or 1.
    while (factor > 1 && (double) factor * sampleRate > (double) qualityFactor * 48000.0 * 1.001)
        factor /= 2;

    // The control rate is a matter of time, not of samples: at 96 and 192 kHz
    // the update comes every 16 and 32 output samples, as often per second as
    // at 48 kHz.
    const int rateMultiple = std::max (1, (int) (sampleRate / 48000.0 + 1.0e-6));
    // Counted in inner samples, hence the factor. The rate multiple is a whole number: 44.1 kHz
    // truncates to 0 and is lifted to 1, 88.2 kHz (1.8375) gives 1 and 96 kHz gives 2. The small
    // addend before truncation keeps a quotient a hair below a whole number from losing a step.
    controlInterval = controlIntervalOutputSamples * factor * rateMultiple;
    innerRate = (double) factor * sampleRate;
    // The offset that hides a restart falls to about 37 % within 1 ms. At an inner rate of 96 kHz
    // that is a factor of about 0.9896 per inner sample.
    restartDecay = (float) std::exp (-1.0 / (0.001 * innerRate));
    // The share of the remaining distance an FM glide covers per inner sample, for a time constant
    // of 15 ms: about 0.00069 at 96 kHz.
    fmCoefficient = (float) (1.0 - std::exp (-1.0 / (0.015 * innerRate)));

    // Whatever runs once per inner sample is prepared with the inner rate. The oversamplers at the
    // end get the output rate and the factor, since they bridge the two.
    section.prepare (innerRate, qualityIndex, banks, factoryBank(), settings);
    filterSection.prepare (innerRate);
    for (auto& envelope : envelopes)
        envelope.setSampleRate (innerRate);
    for (auto& lfo : lfos)
        lfo.prepare (innerRate);
    for (auto& mseg : msegs)
        mseg.prepare (innerRate);
    matrix.prepare (innerRate);
    for (auto& oversampler : oversamplers)
        oversampler.prepare (sampleRate, factor);

    // A countdown of 0 drops below 1 on the next inner sample, so a control update comes at once
    // instead of after a leftover count from the old interval.
    controlCountdown = 0;
    configureEnvelopes();
    configureModulators();
    updateOscillatorFrequencies();
    updateFilters();
}

//==============================================================================
void SynthVoice::limitSettings (EngineSettings& s) const noexcept
{
    // Runs after a settings copy and again after each scene morph, because both write into the
    // record. The last argument is what a NaN turns into; it differs by field, for example 0.5 for
    // the vector position and 18000 Hz for a cutoff.
    limitField (s.wavetablePosition, 0.0f, 1.0f, 0.0f);
    // Phases are wrapped, not clamped: a position one turn further on is the same point of the
    // cycle.
    s.phaseDegrees = (float) wrapPhase ((double) s.phaseDegrees);
    limitField (s.randomPhase, 0.0f, 1.0f, 0.0f);
    limitField (s.unisonPhaseSpread, 0.0f, 1.0f, 0.0f);
    s.unisonVoices = std::clamp (s.unisonVoices, 1, maxUnison);
    limitField (s.detuneCents, 0.0f, 100.0f, 0.0f);
    limitField (s.stereoSpread, 0.0f, 1.0f, 0.0f);
    limitField (s.pan, -1.0f, 1.0f, 0.0f);
    s.coarseSemitones = std::clamp (s.coarseSemitones, -24, 24);
    limitField (s.fineCents, -100.0f, 100.0f, 0.0f);
    limitField (s.oscillatorGain, 0.0f, 2.0f, 0.0f);
    limitField (s.osc1WarpAmount, 0.0f, 1.0f, 0.0f);

    for (auto* tone : { &s.osc2, &s.osc3, &s.osc4 })
    {
        limitField (tone->wavetablePosition, 0.0f, 1.0f, 0.0f);
        tone->phase = (float) wrapPhase ((double) tone->phase);
        limitField (tone->pan, -1.0f, 1.0f, 0.0f);
        tone->coarseSemitones = std::clamp (tone->coarseSemitones, -24, 24);
        limitField (tone->fineCents, -100.0f, 100.0f, 0.0f);
        limitField (tone->gain, 0.0f, 2.0f, 0.0f);
        limitField (tone->warpAmount, 0.0f, 1.0f, 0.0f);
    }

    for (auto& route : s.oscillatorFilterRoute)
        route = std::clamp (route, 0, 3);
    s.subFilterRoute = std::clamp (s.subFilterRoute, 0, 3);
    s.noiseFilterRoute = std::clamp (s.noiseFilterRoute, 0, 3);
    s.noiseType = std::clamp (s.noiseType, 0, VoiceOscillatorSection::noiseTypeCount - 1);

    limitField (s.fmAmount, 0.0f, 1.0f, 0.0f);
    limitField (s.ringAmount, 0.0f, 1.0f, 0.0f);
    limitField (s.vectorX, 0.0f, 1.0f, 0.5f);
    limitField (s.vectorY, 0.0f, 1.0f, 0.5f);
    limitField (s.vectorAmount, 0.0f, 1.0f, 0.0f);
    limitField (s.unisonCurve, 0.0f, 1.0f, 0.0f);
    limitField (s.unisonRandomPan, 0.0f, 1.0f, 0.0f);
    limitField (s.unisonRandomDetune, 0.0f, 50.0f, 0.0f);
    // Two octaves exist: anything below -1 becomes -2, and everything else, 0 and positive values
    // included, becomes -1.
    s.subOctave = s.subOctave < -1 ? -2 : -1;
    limitField (s.subGain, 0.0f, 2.0f, 0.0f);
    limitField (s.noiseGain, 0.0f, 2.0f, 0.0f);

    for (auto* filter : { &s.filter1, &s.filter2 })
    {
        limitField (filter->cutoffHz, 10.0f, 20000.0f, 18000.0f);
        limitField (filter->resonance, 0.0f, 1.0f, 0.0f);
        limitField (filter->drive, 1.0f, 32.0f, 1.0f);
        limitField (filter->keyTracking, 0.0f, 2.0f, 0.0f);
        limitField (filter->mix, 0.0f, 1.0f, 1.0f);
    }
    limitSpread (s.filter1CutoffSpread, 24.0f);
    limitSpread (s.filter2CutoffSpread, 24.0f);
    limitSpread (s.filterStereoSpread, 1.0f);
    limitField (s.filterBalance, 0.0f, 1.0f, 0.5f);

    auto& amp = s.ampEnvelope;
    limitField (amp.attackSeconds, 0.0f, 10.0f, 0.01f);
    limitField (amp.decaySeconds, 0.0f, 10.0f, 0.15f);
    limitField (amp.sustain, 0.0f, 1.0f, 0.75f);
    limitField (amp.releaseSeconds, 0.0f, 20.0f, 0.25f);
    limitField (amp.velocityAmount, 0.0f, 1.0f, 1.0f);
    limitField (s.glideSeconds, 0.0f, 5.0f, 0.0f);
}

// Whether a slot's FM jumps when new settings arrive, looking at the bank the slot really uses
// before and after. applySettings asks this for a sounding voice and passes the answers to the
// oscillator configuration.
bool SynthVoice::slotFmChanged (const EngineSettings& oldSettings, const EngineSettings& newSettings, int slot) const noexcept
{
    const auto k = (size_t) slot;
    const bool oldOwn = oldSettings.oscillatorOwnFm[k];
    const bool newOwn = newSettings.oscillatorOwnFm[k];
    // A slot that uses the shared bank before and after answers no here, even if the shared FM
    // values were edited.
    if (! oldOwn && ! newOwn)
        return false;

    // Compares what the slot hears rather than where it is stored: a slot that gets its own bank
    // with the same values as the shared one has not changed so far.
    const auto& before = oldOwn ? oldSettings.oscillatorFm[k] : oldSettings.fm;
    const auto& after = newOwn ? newSettings.oscillatorFm[k] : newSettings.fm;
    if (! sameFm (before, after))
        return true;

    // Same values under another owner: only a different modulation value can jump.
    return oldOwn != newOwn && slotFmModulation[k] != sharedFmModulation;
}

void SynthVoice::applySettings (const EngineSettings& newSettings) noexcept
{
    const int oldQuality = settings.qualityMode;
    const int oldNoiseType = settings.noiseType;
    const bool voiceSounding = isActive();

    // Has to be worked out before the copy below overwrites the old settings. For a silent voice
    // all flags stay false.
    std::array<bool, slotCount> fmChanged {};
    if (voiceSounding)
        for (int k = 0; k < slotCount; ++k)
            fmChanged[(size_t) k] = slotFmChanged (settings, newSettings, k);

    // A voice in its own morph keeps the morphed values across blocks.
    const bool keepMorph = voiceMorphActive;
    SceneMorphState morphBase;
    // Saves the morphed values before the incoming unmorphed ones replace them. They are put back
    // further down, once the oscillators have been configured.
    if (keepMorph)
        morphBase = captureSceneMorphBase (settings);

    const auto& oldAnchors = settings.scene.activeSceneAnchors;
    const auto& newAnchors = newSettings.scene.activeSceneAnchors;
    // Also needs the old settings and so comes before the copy. The negated equality makes a NaN
    // coordinate count as moved, which drops the cache rather than keeping weights for other
    // anchors.
    for (size_t c = 0; c < oldAnchors.size(); ++c)
        if (! (oldAnchors[c].x == newAnchors[c].x && oldAnchors[c].y == newAnchors[c].y))
            section.invalidateVectorCache();

    // From here on the old settings are gone. The copied values are limited before any section
    // sees them.
    takeVoiceSettings (settings, newSettings);
    limitSettings (settings);
    section.setAnchors (settings);
    section.applyNebulaSettings (settings);
    section.applyMotionSettings (settings, ! voiceSounding);

    if (settings.noiseType != oldNoiseType)
        section.clearNoiseState();

    // Re-preparing every module is costly and restarts the control countdown, so it happens for a
    // real change alone. It comes before the configuration steps below, which then work at the new
    // inner rate.
    if (settings.qualityMode != oldQuality)
        setQuality (settings.qualityMode);

    section.updateSubNoiseRouting (settings, voiceSounding);
    section.configureOscillators (settings, fmChanged);

    if (keepMorph)
    {
        // Without this a voice in its own morph would fall back to the unmorphed sound at the
        // start of a block, until its next morph pass. The values are limited again, since the
        // morph has written over limited ones.
        applySceneMorphToSettings (settings, morphBase);
        limitSettings (settings);
    }

    updateSmootherTargets();
    configureEnvelopes();
    configureModulators();
    compileRoutes();
    // Asks the matrix which sources its routes use, so it must follow compileRoutes.
    updateLfoUsage();
    updateUnisonPans();
    // A silent voice can skip this: startNote and legatoNote compute the frequencies from the new
    // note.
    if (voiceSounding)
        updateOscillatorFrequencies();
    updateFilters();
}

//==============================================================================
void SynthVoice::updateSmootherTargets() noexcept
{
    // Only a sounding voice glides to new values. A silent one takes them at
    // once: gliding there would start its next note from whatever it last
    // played (or from the defaults after a load), a swell no later note has.
    const bool voiceSounding = isActive();
    const bool jump = ! smoothersInitialised || ! voiceSounding;
    section.updateSmootherTargets (settings, jump);
    filterSection.updateSmootherTargets (settings, voiceSounding);
    smoothersInitialised = true;
    updateSmootherCountdown();
}

void SynthVoice::updateSmootherCountdown() noexcept
{
    // The longer of the two sections' remaining glides. At 0 nothing moves, which lets
    // advanceSmoothers return at once and lets renderBlockWith use the chunk path.
    smootherCountdown = std::max (section.getSmootherSamplesRemaining(), filterSection.getSmootherSamplesRemaining());
}

void SynthVoice::advanceSmoothers() noexcept
{
    if (smootherCountdown == 0)
        return;
    --smootherCountdown;
    section.advanceSmoothers();
    filterSection.advanceSmoothers();
}

void SynthVoice::configureEnvelope (int index) noexcept
{
    Envelope::Settings e;
    // Envelope 0 is the amp envelope with its own settings block. Envelopes 1 and up are stored
    // from index 0, hence the index - 1 below. Both lists fill the fields by position, so they
    // must keep the order of Envelope::Settings.
    if (index == 0)
    {
        const auto& a = settings.ampEnvelope;
        e = { a.attackSeconds, a.decaySeconds, a.sustain, a.releaseSeconds, a.holdSeconds,
              a.attackCurve, a.decayCurve, a.releaseCurve, a.loop };
    }
    else
    {
        const auto& s = settings.envelopes[(size_t) (index - 1)];
        e = { s.attackSeconds, s.decaySeconds, s.sustain, s.releaseSeconds, s.holdSeconds,
              s.attackCurve, s.decayCurve, s.releaseCurve, s.loop };
    }

    // Reads the modulation in effect, not the running sums, so times change at control updates and
    // not between them. Attack, decay and release can be modulated; hold and sustain are used as
    // set.
    const auto& times = modulationInEffect.envTime[(size_t) index];
    e.attack = modulatedTime (e.attack, times[0]);
    e.decay = modulatedTime (e.decay, times[1]);
    e.release = modulatedTime (e.release, times[2]);
    envelopes[(size_t) index].configure (e);
}

void SynthVoice::configureEnvelopes() noexcept
{
    for (int i = 0; i < envelopeCount; ++i)
        configureEnvelope (i);
}

void SynthVoice::configureModulators() noexcept
{
    for (size_t k = 0; k < (size_t) lfoCount; ++k)
        applyLfoSettings (lfos[k], settings.lfos[k]);
    for (size_t m = 0; m < (size_t) msegCount; ++m)
        msegs[m].configure (settings.msegs[m]);
}

void SynthVoice::compileRoutes() noexcept
{
    matrix.compile (filterVoiceRoutes (settings.modRoutes, settings));
    perSampleRoutes = writesPerSampleWord (matrix);
}

void SynthVoice::updateLfoUsage() noexcept
{
    // Whether the shared FM bank's glide or an own bank's reads FM source `fmSource`;
    // a glide at a depth of 0 adds a zero.
    const auto readByFmGlide = [this] (int fmSource)
    {
        if (fmSourceNumber (settings.fm.modSource) == fmSource && fmDepth (settings.fm.modDepth) != 0.0f)
            return true;
        for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
        {
            const auto& own = settings.oscillatorFm[slot];
            if (settings.oscillatorOwnFm[slot] && fmSourceNumber (own.modSource) == fmSource && fmDepth (own.modDepth) != 0.0f)
                return true;
        }
        return false;
    };

    constexpr std::array<int, lfoCount> lfoSources { ModSource::lfo1, ModSource::lfo2, ModSource::lfo3, ModSource::lfo4 };
    // FM sources count the LFOs from 1, so LFO index 0 is FM source 1. While a flag is false,
    // evaluateModulation keeps a per-voice LFO in time but reports 0 for it outside telemetry
    // capture. The flags must therefore be renewed whenever routes or FM sources change.
    for (size_t k = 0; k < (size_t) lfoCount; ++k)
        lfoInUse[k] = matrix.isSourceUsed (lfoSources[k]) || readByFmGlide ((int) k + 1);

    // The voice MSEGs feed nothing but the matrix.
    msegInUse[0] = matrix.isSourceUsed (ModSource::mseg1);
    msegInUse[1] = matrix.isSourceUsed (ModSource::mseg2);

    // ENV 2-4 feed the matrix and the FM glides (FM sources 5..7).
    constexpr std::array<int, 3> envelopeSources { ModSource::env2, ModSource::env3, ModSource::env4 };
    for (size_t e = 0; e < envelopeInUse.size(); ++e)
        envelopeInUse[e] = matrix.isSourceUsed (envelopeSources[e]) || readByFmGlide ((int) e + 5);
}

void SynthVoice::updateUnisonPans() noexcept
{
    section.updateUnisonPans (settings, modulationInEffect);
}

void SynthVoice::updateOscillatorFrequencies() noexcept
{
    section.updateOscillatorFrequencies (settings, modulationInEffect, pitch, pitchBend);
}

void SynthVoice::resetUnisonPhases() noexcept
{
    section.resetUnisonPhases (settings, noteRandom);
}

void SynthVoice::updateFilters() noexcept
{
    filterSection.update (settings, modulationInEffect, pitch);
    // Stored at each filter update and not just on captured samples, so a telemetry copy shows the
    // cutoff and resonance last set.
    for (int p = 0; p < FilterSection::pathCount; ++p)
    {
        telemetry.filterCutoffHz[(size_t) p] = filterSection.getEffectiveCutoff (p);
        telemetry.filterResonance[(size_t) p] = filterSection.getEffectiveResonance (p);
    }
}

//==============================================================================
void SynthVoice::reset() noexcept
{
    // Clears what notes and controllers have left behind. Settings, banks, rates and the
    // oversampling factor stay, so the voice can play again without another prepare.
    sharedFmModulation = 0.0f;
    slotFmModulation = {};
    section.reset();

    lastOutput = {};
    restartOffset = {};
    restartPending = false;
    telemetry = EngineTelemetry {};
    captureFlag = false;
    voiceMorphActive = false;
    invalidateSceneMorphCache();

    filterSection.reset();
    for (auto& oversampler : oversamplers)
        oversampler.reset();
    for (auto& envelope : envelopes)
        envelope.reset();
    for (auto& lfo : lfos)
        lfo.reset();
    for (auto& mseg : msegs)
        mseg.reset();
    matrix.reset();

    // -1 means no note. The render functions write the same value when the amp envelope runs out.
    note = -1;
    channel = 1;
    age = 0;
    gate = false;
    modWheel = channelPressure = polyPressure = mpeTimbre = midiCcValue = releaseVelocity = mpePressure = 0.0f;
    pitchBend = 0.0f;
    macros = {};
    motionX = motionY = 0.0f;
    globalLfoValues = {};
    globalMsegValues = {};
    // 69 is A4 in MIDI note numbers, a valid pitch to hold until a note sets another.
    pitch = targetPitch = 69.0;
    glideStep = 0.0;
    glideSamplesLeft = 0;
    modulation = {};
    modulationInEffect = {};
    lfoValues = {};
    envelopeValues = {};
    msegValues = {};
    controlCountdown = 0;
}

void SynthVoice::startNote (int newNote, float newVelocity, int newChannel, uint64_t newAge) noexcept
{
    // Must be read before the amp envelope is started below, after which the voice would look
    // active in any case. If it was sounding, the next rendered sample measures the jump from the
    // old output to the new one and covers it with a decaying offset.
    const bool wasSounding = isActive();
    restartPending = wasSounding;
    if (! wasSounding)
    {
        // After silence there is no old output to join on to. Leftovers from an earlier note would
        // add a click of their own.
        lastOutput = {};
        restartOffset = {};
        section.updateSubNoiseRouting (settings, false);
    }

    section.clearNoiseState();

    // The random state, nebula restart and pitch below all use these limited values, so they have
    // to be stored first.
    note = std::clamp (newNote, 0, 127);
    channel = std::clamp (newChannel, 1, 16);
    velocity = limit01 (newVelocity);
    age = newAge;

    section.restartNebula (age, note, settings);

    gate = true;
    polyPressure = releaseVelocity = mpePressure = 0.0f;
    glideStep = 0.0;
    glideSamplesLeft = 0;
    // A fresh note begins on its pitch. Gliding belongs to legatoNote.
    pitch = targetPitch = (double) note;

    auto& state = section.randomState;
    // Mixes age, note and the previous state in unsigned arithmetic, which wraps by definition.
    // Nothing here depends on time or addresses, so the same events from the same start state draw
    // the same numbers.
    state = (((uint32_t) age - (uint32_t) note * 2048144789u - 1640531527u) ^ state) * 1664525u + 1013904223u;
    // Leaves a value from -0.5 to just under 0.5; sourceValue doubles it to fill the range of a
    // modulation source.
    noteRandom = unitFromState (state) * 0.5f;

    // Sums of the previous note must not stretch the envelope times of this one. The envelopes
    // start unmodulated, and the control update on the first sample brings in the new modulation.
    modulation = {};
    modulationInEffect = {};
    configureEnvelopes();

    for (size_t k = 0; k < (size_t) lfoCount; ++k)
    {
        // A free-running LFO in a voice that still sounds keeps its rate and phase modulation, so
        // its waveform does not jump in the middle of the sound. The others begin this note
        // unmodulated.
        if (! wasSounding || settings.lfos[k].retriggerMode == Lfo::onNote)
        {
            lfos[k].setRateModulation (0.0f);
            lfos[k].setPhaseModulation (0.0f);
        }
    }

    section.rollUnisonRandoms();
    for (auto& lfo : lfos)
        lfo.noteRetrigger();
    for (auto& mseg : msegs)
        mseg.noteOn();
    // Starts at 1 because the amp envelope is started separately at the end, once pitch, phases
    // and filters are ready for the note.
    for (size_t e = 1; e < (size_t) envelopeCount; ++e)
        envelopes[e].noteOn (settings.envelopes[e - 1].retriggerFromZero);

    modulation = {};
    modulationInEffect = {};
    controlCountdown = 0;

    updateUnisonPans();
    updateOscillatorFrequencies();
    resetUnisonPhases();

    // The filters are cleared even in a sounding voice. The break this makes in the waveform is
    // covered by the restart offset.
    filterSection.resetFilters();
    // In a sounding voice the low-pass history belongs to output that the restart offset
    // continues. Clearing it there would bring back the step the offset removes, because the
    // offset is added ahead of the low-pass.
    if (! wasSounding)
        for (auto& oversampler : oversamplers)
            oversampler.reset();
    updateFilters();

    envelopes[0].noteOn (settings.ampEnvelope.retriggerFromZero);
    for (auto& slot : section.oscillators)
        for (auto& osc : slot)
            osc.noteOn (true);
}

// Moves the voice to another note without the full restart of startNote: filters, oversamplers and
// noise keep their state, and the pitch may glide from where it is. The two flags decide whether
// the envelopes and the oscillator phases with their on-note LFOs start over.
void SynthVoice::legatoNote (int newNote, float newVelocity, int newChannel, uint64_t newAge, float glideSeconds,
                             bool retriggerEnvelopes, bool retriggerOscillators) noexcept
{
    const bool wasSounding = isActive();
    restartPending = wasSounding;
    age = newAge;
    gate = true;
    polyPressure = releaseVelocity = mpePressure = 0.0f;

    note = std::clamp (newNote, 0, 127);
    channel = std::clamp (newChannel, 1, 16);
    velocity = limit01 (newVelocity);
    targetPitch = (double) note;

    const float glide = limit (glideSeconds, 0.0f, 5.0f);
    if (glide > 0.0f)
    {
        // At an inner rate of 96 kHz, 0.1 s makes 9600 steps, and from note 60 to 72 each step
        // adds 0.00125 semitones. The minimum of one step avoids a division by zero. An unfinished
        // glide is simply redirected, since the distance is taken from the current pitch.
        const auto samples = std::max (1, (int32_t) ((double) glide * innerRate));
        glideStep = (targetPitch - pitch) / (double) samples;
        glideSamplesLeft = samples;
    }
    else
    {
        pitch = targetPitch;
        glideStep = 0.0;
        glideSamplesLeft = 0;
    }

    auto& state = section.randomState;
    state = (((uint32_t) age - (uint32_t) note * 1028477387u + 2135587861u) ^ state) * 1664525u + 1013904223u;
    noteRandom = unitFromState (state) * 0.5f;

    modulation = {};
    modulationInEffect = {};
    configureEnvelopes();

    for (size_t k = 0; k < (size_t) lfoCount; ++k)
    {
        // In a sounding voice an LFO loses its rate and phase modulation just when it is about to
        // restart. One that runs on keeps them until the next control update.
        if (! wasSounding || (retriggerOscillators && settings.lfos[k].retriggerMode == Lfo::onNote))
        {
            lfos[k].setRateModulation (0.0f);
            lfos[k].setPhaseModulation (0.0f);
        }
    }

    section.rollUnisonRandoms();
    if (retriggerOscillators)
        for (auto& lfo : lfos)
            lfo.noteRetrigger();
    // The MSEGs get a note-on for each legato note, whatever the two flags say.
    for (auto& mseg : msegs)
        mseg.noteOn();
    if (retriggerEnvelopes)
        for (size_t e = 1; e < (size_t) envelopeCount; ++e)
            envelopes[e].noteOn (settings.envelopes[e - 1].retriggerFromZero);

    updateUnisonPans();
    updateOscillatorFrequencies();
    // Otherwise the waveforms run on with their phases and only the frequency changes.
    if (retriggerOscillators)
        resetUnisonPhases();

    // Without this the amp envelope goes on from its present stage. A voice whose envelope has
    // already ended then stays silent, so such a call needs a voice that is still sounding.
    if (retriggerEnvelopes)
        envelopes[0].noteOn (settings.ampEnvelope.retriggerFromZero);
    for (auto& slot : section.oscillators)
        for (auto& osc : slot)
            osc.noteOn (retriggerEnvelopes);

    // The modulation was cleared above, so the next inner sample has to make a control update to
    // put the new note's modulation into effect.
    controlCountdown = 0;
    updateFilters();
}

void SynthVoice::release() noexcept
{
    // The voice goes on sounding through its release stage. The render functions notice the end of
    // the amp envelope and clear the note then, not here.
    gate = false;
    polyPressure = 0.0f;
    envelopes[0].release();
    for (auto& slot : section.oscillators)
        for (auto& osc : slot)
            osc.noteOff();
    for (size_t e = 1; e < (size_t) envelopeCount; ++e)
        envelopes[e].release();
    for (auto& mseg : msegs)
        mseg.release();
}

void SynthVoice::keyUp() noexcept
{
    // Lowers the gate and the key's pressure but leaves the envelopes alone: the note holds until
    // release is called.
    gate = false;
    polyPressure = 0.0f;
}

//==============================================================================
void SynthVoice::setControllers (float newModWheel, float newChannelPressure, float newTimbre, float newMidiCc,
                                 const std::array<float, macroCount>& newMacros) noexcept
{
    // A controller value that is not finite is dropped and the last good one stays. Replacing it
    // with 0 would make the sound jump.
    const auto store = [] (float& field, float value)
    {
        if (std::isfinite (value))
            field = limit01 (value);
    };

    store (modWheel, newModWheel);
    store (channelPressure, newChannelPressure);
    store (mpeTimbre, newTimbre);
    store (midiCcValue, newMidiCc);
    for (size_t m = 0; m < macros.size(); ++m)
        store (macros[m], newMacros[m]);
}

void SynthVoice::setPolyPressure (float value) noexcept
{
    if (std::isfinite (value))
        polyPressure = limit01 (value);
}

void SynthVoice::setReleaseVelocity (float value) noexcept
{
    if (std::isfinite (value))
        releaseVelocity = limit01 (value);
}

void SynthVoice::setMpePressure (float value) noexcept
{
    if (std::isfinite (value))
        mpePressure = limit01 (value);
}

void SynthVoice::setPitchBend (float semitones) noexcept
{
    // NaN alone is ignored; an infinite bend ends at 96 semitones up or down. A sounding voice is
    // retuned right away instead of at its next control update.
    if (std::isnan (semitones))
        return;
    pitchBend = std::clamp (semitones, -96.0f, 96.0f);
    if (isActive())
        updateOscillatorFrequencies();
}

void SynthVoice::setVectorMotion (float x, float y) noexcept
{
    // Motion is an offset of at most half the pad in either direction. sourceValue doubles it, so
    // that as a modulation source it covers -1 to 1.
    motionX = limit (x, -0.5f, 0.5f);
    motionY = limit (y, -0.5f, 0.5f);
}

void SynthVoice::setGlobalModulators (float lfo1, float lfo2, float lfo3, float lfo4, float mseg1, float mseg2) noexcept
{
    // Just stored. evaluateModulation picks them up for those LFOs and MSEGs whose scope is
    // global, and a value that is not finite arrives as 0.
    globalLfoValues = { offset (lfo1), offset (lfo2), offset (lfo3), offset (lfo4) };
    globalMsegValues = { offset (mseg1), offset (mseg2) };
}

void SynthVoice::setTempo (double bpm) noexcept
{
    for (auto& lfo : lfos)
        lfo.setTempo (bpm);
    for (auto& mseg : msegs)
        mseg.setTempo (bpm);
}

void SynthVoice::transportRetrigger() noexcept
{
    for (auto& lfo : lfos)
        lfo.transportRetrigger();
    for (auto& mseg : msegs)
        mseg.transportRetrigger();
}

void SynthVoice::setWavetableBanks (const BankSet& newBanks) noexcept
{
    storeBanks (newBanks);
    section.setBanks (banks, factoryBank());
    // A silent voice leaves both steps to its next note start.
    if (isActive())
    {
        updateOscillatorFrequencies();
        resetUnisonPhases();
    }
}

void SynthVoice::setSceneMorphContext (const SceneMorphState* context) noexcept
{
    // The voice keeps the pointer without owning the state, so the state must outlive its use
    // here. Contents that change behind the same pointer go unnoticed: the cached inputs would
    // still match, and invalidateSceneMorphCache has to be called.
    if (context == sceneMorphContext)
        return;
    sceneMorphContext = context;
    invalidateSceneMorphCache();
}

void SynthVoice::invalidateSceneMorphCache() noexcept
{
    // With the countdown at 0 the next morph pass runs on the next inner sample that needs one,
    // not up to a millisecond later.
    sceneMorphCountdown = 0;
    sceneMorphCacheValid = false;
}

//==============================================================================
float SynthVoice::fmSourceValue (int source) const noexcept
{
    // This numbering is separate from ModSource: 1 to 4 are the LFOs, 5 to 7 ENV 2 to 4, 8 to 15
    // the macros and 16 velocity. updateLfoUsage and advanceModulatorStretch rely on the same
    // numbers.
    if (source >= 1 && source <= 4)
        return lfoValues[(size_t) (source - 1)];
    if (source >= 5 && source <= 7)
        return envelopeValues[(size_t) (source - 5)];
    if (source >= 8 && source <= 15)
        return macros[(size_t) (source - 8)];
    if (source == 16)
        return velocity;
    return 0.0f;
}

float SynthVoice::sourceValue (int source) const noexcept
{
    if (source >= ModSource::macro1 && source <= ModSource::macro8)
        return macros[(size_t) (source - ModSource::macro1)];

    switch (source)
    {
        case ModSource::lfo1: return lfoValues[0];
        case ModSource::lfo2: return lfoValues[1];
        case ModSource::lfo3: return lfoValues[2];
        case ModSource::lfo4: return lfoValues[3];
        case ModSource::env2: return envelopeValues[0];
        case ModSource::env3: return envelopeValues[1];
        case ModSource::env4: return envelopeValues[2];
        case ModSource::velocity: return velocity;
        case ModSource::modWheel: return modWheel;
        case ModSource::aftertouch: return std::max (channelPressure, polyPressure);
        case ModSource::mseg1: return msegValues[0];
        case ModSource::mseg2: return msegValues[1];
        // The value of the previous inner sample: the amp envelope is advanced after the
        // modulation has been evaluated.
        case ModSource::ampEnv: return envelopes[0].getValue();
        // Note 60 gives 0, note 90 gives 0.5, and from 120 up it stays at 1. The pitch is the
        // gliding one, so the source slides along with a glide.
        case ModSource::keyTrack: return limit ((float) ((pitch - 60.0) / 60.0), -1.0f, 1.0f);
        case ModSource::noteRandom: return limit (2.0f * noteRandom, -1.0f, 1.0f);
        case ModSource::gate: return gate ? 1.0f : 0.0f;
        case ModSource::pitchBend:
        {
            // With a range of 12 a bend of 6 semitones reads 0.5. The divisor is at least 1, so a
            // range of 0 or one that is not a number cannot divide by zero.
            const float bendRange = settings.mpeEnabled ? settings.mpeMemberBendRange : settings.pitchBendRange;
            return limit (pitchBend / std::max (1.0f, offset (bendRange)), -1.0f, 1.0f);
        }
        case ModSource::channelPressure: return channelPressure;
        case ModSource::polyPressure: return polyPressure;
        case ModSource::vectorMotionX: return limit (2.0f * motionX, -1.0f, 1.0f);
        case ModSource::vectorMotionY: return limit (2.0f * motionY, -1.0f, 1.0f);
        case ModSource::mpeTimbre: return mpeTimbre;
        case ModSource::releaseVelocity: return releaseVelocity;
        case ModSource::midiCc: return midiCcValue;
        case ModSource::mpePressure: return mpePressure;
        default: return 0.0f;
    }
}

// Advances the modulators by one inner sample and sums the routes. The LFOs and envelopes come
// first because the FM glides read them, and the matrix comes last because it reads all sources.
// Unread modulators still move, so they are in the right place when a route or the telemetry needs
// them.
void SynthVoice::evaluateModulation() noexcept
{
    for (size_t k = 0; k < (size_t) lfoCount; ++k)
    {
        // Scope 0 takes the engine's value as delivered. The voice's own LFO stands still
        // meanwhile.
        if (settings.lfos[k].scope == 0)
        {
            lfoValues[k] = globalLfoValues[k];
        }
        else if (captureFlag || lfoInUse[k])
        {
            lfoValues[k] = lfos[k].process();
        }
        else
        {
            // Kept in time without computing a waveform nothing reads.
            lfos[k].advance();
            lfoValues[k] = 0.0f;
        }
    }

    for (size_t e = 0; e < envelopeValues.size(); ++e)
    {
        if (captureFlag || envelopeInUse[e])
        {
            // Velocity scales the envelope by the set amount: amount 0.5 at velocity 0.4 gives 0.2
            // + 0.5 = 0.7, and amount 0 leaves the envelope at full height.
            const float amount = limit01 (settings.envelopes[e].velocity);
            envelopeValues[e] = envelopes[e + 1].process() * (amount * velocity + (1.0f - amount));
        }
        else
        {
            // Like an unused LFO: kept in time, its curve worked out only when read.
            envelopes[e + 1].advance();
            envelopeValues[e] = 0.0f;
        }
    }

    // FM modulation: each value glides towards depth x source over 15 ms.
    const auto& fm = settings.fm;
    sharedFmModulation = flushToZero (sharedFmModulation
                                + (fmDepth (fm.modDepth) * fmSourceValue (fmSourceNumber (fm.modSource)) - sharedFmModulation) * fmCoefficient);
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        // Slots without their own bank copy the shared glide on each sample. One that later gets
        // its own bank therefore starts gliding from the shared value, without a jump.
        if (settings.oscillatorOwnFm[k])
        {
            const auto& own = settings.oscillatorFm[k];
            auto& y = slotFmModulation[k];
            y = flushToZero (y + (fmDepth (own.modDepth) * fmSourceValue (fmSourceNumber (own.modSource)) - y) * fmCoefficient);
        }
        else
        {
            slotFmModulation[k] = sharedFmModulation;
        }
    }

    for (size_t m = 0; m < (size_t) msegCount; ++m)
    {
        if (settings.msegs[m].scope == 0)
        {
            msegValues[m] = globalMsegValues[m];
        }
        else if (captureFlag || msegInUse[m])
        {
            msegValues[m] = msegs[m].process();
        }
        else
        {
            // Like an unused LFO: kept in time, no value computed.
            msegs[m].advance();
            msegValues[m] = 0.0f;
        }
    }

    // The source values feed only the matrix and the telemetry.
    const bool routed = matrix.getActiveRouteCount() > 0;
    // With no route to feed and nothing to capture, collecting the sources can be skipped.
    // modulationCleared remembers that the sums are already zero, which spares clearing the record
    // on each sample.
    if (! routed && ! captureFlag)
    {
        if (! modulationCleared)
        {
            modulation = {};
            modulationCleared = true;
        }
        return;
    }

    // The matrix reads only the sources its routes name; the telemetry shows all.
    if (captureFlag)
    {
        for (int source = 1; source < ModSource::count; ++source)
            sources.set (source, sourceValue (source));
    }
    else
    {
        // Each pass handles the lowest set bit and then removes it: 0b10100 yields source 2, then
        // 4. Sources no route uses keep an old value in the list, which the matrix does not read.
        for (auto used = matrix.usedSources(); used != 0; used &= used - 1)
        {
            const int source = __builtin_ctzll (used);
            sources.set (source, sourceValue (source));
        }
    }

    if (captureFlag)
        telemetry.sourceValues = sources.values;

    // Without routes every sum is 0: clear them once instead of every sample.
    if (routed)
    {
        matrix.evaluateVoiceInPlace (sources, modulation);
        modulationCleared = false;
    }
    else if (! modulationCleared)
    {
        modulation = {};
        modulationCleared = true;
    }
}

void SynthVoice::applyVoiceSceneMorph (const ModulationValues& values) noexcept
{
    if (sceneMorphContext == nullptr)
        return;

    const auto& context = *sceneMorphContext;
    const bool sceneActive = hasActiveScene (context);
    const bool vectorModulated = sceneActive && (values.vectorX != 0.0f || values.vectorY != 0.0f || values.vectorMorph != 0.0f);
    const bool moving = context.vectorMotionEnabled && sceneActive && (motionX != 0.0f || motionY != 0.0f);

    // voiceMorphActive keeps this going for one more pass after modulation and motion have
    // stopped, because the settings still hold the last morphed values.
    if (! vectorModulated && ! moving && ! voiceMorphActive)
        return;

    // Limits the costly morph to about once per millisecond, which is every 96 inner samples at 96
    // kHz.
    if (--sceneMorphCountdown > 0)
        return;
    sceneMorphCountdown = std::max (1, (int32_t) (0.001 * innerRate));

    const std::array<float, 5> inputs { values.vectorX, values.vectorY, values.vectorMorph, motionX, motionY };
    // Steady inputs would produce the same settings again. The comparison covers these five inputs
    // alone, so a change to the scene itself has to invalidate the cache.
    if (sceneMorphCacheValid && inputs == sceneMorphCache)
        return;
    sceneMorphCache = inputs;
    sceneMorphCacheValid = true;

    // A copy, since the vector modulation is written into it and the context has to stay as it was
    // for the next pass.
    SceneMorphState base = context;
    applyVectorModulation (base, values.vectorX, values.vectorY, values.vectorMorph);
    applySceneMorphToSettings (settings, evaluateVoiceSceneMorph (base, motionX, motionY));
    limitSettings (settings);

    // Smoothers, envelopes and nebula take the morphed values at once. Unison pans, pitches and
    // filters follow at the next control update.
    updateSmootherTargets();
    configureEnvelopes();
    section.applyNebulaSettings (settings);

    // Once both stop, this last pass has put the unmodulated morph back.
    voiceMorphActive = vectorModulated || moving;
}

// Makes the current sums the ones in effect and lets everything that works at control rate follow
// them. Callers that gather a chunk pass false when the filters would not change, so the chunk can
// run on through the update.
void SynthVoice::controlRateUpdate (bool filtersChange) noexcept
{
    // Compared before the next line overwrites the old times. Reconfiguring the envelopes is
    // skipped while their time modulation stands still.
    const bool timesChanged = modulation.envTime != modulationInEffect.envTime;
    modulationInEffect = modulation;
    if (timesChanged)
        configureEnvelopes();

    for (size_t k = 0; k < (size_t) lfoCount; ++k)
    {
        lfos[k].setRateModulation (modulationInEffect.lfoRate[k]);
        lfos[k].setPhaseModulation (modulationInEffect.lfoPhase[k]);
    }

    section.refreshMotionValue();
    updateUnisonPans();
    section.updateCharacterAndDrift (modulationInEffect);
    updateOscillatorFrequencies();
    if (filtersChange)
        updateFilters();
}

//==============================================================================
void SynthVoice::renderStereoSample (float& left, float& right, bool captureTelemetry) noexcept
{
    // The voice has ended: the buffers are left as they are, since a voice adds to them and does
    // not overwrite.
    if (! envelopes[0].isActive())
    {
        note = -1;
        return;
    }

    float outLeft = 0.0f;
    float outRight = 0.0f;
    for (int i = 0; i < factor; ++i)
    {
        // The capture falls on the last inner sample, the one whose low-pass output becomes the
        // output sample.
        captureFlag = captureTelemetry && i == factor - 1;
        const auto inner = renderInnerSample();
        // Each inner sample has to pass through the low-pass to keep its history right, although
        // just the result of the last one is used.
        outLeft = oversamplers[0].process (inner.left);
        outRight = oversamplers[1].process (inner.right);
    }
    captureFlag = false;

    left = flushToZero (left + outLeft);
    right = flushToZero (right + outRight);
}

// One inner sample from modulators to gain. gatherInnerSample and gatherStretch do the same work
// in pieces, so a change to the order or the formulas here must be made there too, or the sound
// would depend on which path a block takes.
StereoSamplePair SynthVoice::renderInnerSample() noexcept
{
    auto& amp = envelopes[0];
    if (! amp.isActive())
    {
        note = -1;
        return {};
    }

    advanceSmoothers();

    if (glideSamplesLeft > 0)
    {
        --glideSamplesLeft;
        pitch += glideStep;
        if (glideSamplesLeft == 0)
            pitch = targetPitch;
        // Retunes once per control interval during a glide and once at its end, since 0 is a
        // multiple too. The pitch was set to the exact target just before, so rounding in the
        // steps does not remain in the tuning.
        if (glideSamplesLeft % controlInterval == 0)
            updateOscillatorFrequencies();
    }

    section.advanceMotion();
    evaluateModulation();
    applyVoiceSceneMorph (modulation);

    // Comes after the evaluation, so an update takes over the sums of this very sample, and before
    // the sources, which then already use them.
    if (--controlCountdown < 1)
    {
        controlRateUpdate();
        controlCountdown = controlInterval;
    }

    const auto paths = section.render (settings, modulation, modulationInEffect, slotFmModulation, motionX, motionY, noteRandom);
    const auto filtered = filterSection.process (paths.path1, paths.path2, paths.direct);

    const float e = amp.process();
    // An envelope that ends on a value above 0 still plays this sample. It is silent when the
    // envelope has ended and its value is 0 as well.
    if (! (amp.isActive() || e > 0.0f))
    {
        note = -1;
        return {};
    }

    // Headroom: more room while slots C and D are silent; a fully engaged vector pad always gets the most.
    const float audible = audibility (section.getSlotGain (2)) + audibility (section.getSlotGain (3));
    // No audible C or D gives 0.16, one gives 0.16 - 0.025 = 0.135 and both give 0.12. The two
    // slopes meet at 0.135, so the level does not step as slots fade in.
    const float headroom = audible <= 1.0f ? 0.16f - 0.025f * audible
                                           : (audible < 2.0f ? 0.135f - 0.015f * (audible - 1.0f) : 0.12f);
    const float velocityAmount = settings.ampEnvelope.velocityAmount;
    // With an amount of 0.8, velocity 0.5 gives 0.4 + 0.2 = 0.6. Fixed velocity bypasses the
    // amount and uses the note's velocity directly.
    const float velocityFactor = settings.fixedVelocityEnabled ? velocity : velocityAmount * velocity + (1.0f - velocityAmount);
    // No modulation gives 1, -1 silences the voice and +1 doubles it. The limit keeps a larger
    // negative sum from inverting the signal.
    const float level = limit (offset (modulation.ampLevel) + 1.0f, 0.0f, 2.0f);
    // The last factor blends from the headroom to 0.16 as the vector morph goes from 0 to 1: with
    // a headroom of 0.12 and a morph of 0.5 it is 0.14.
    const float gain = e * velocityFactor * level * ((0.16f - headroom) * section.effectiveMorph + headroom);

    std::array<float, 2> out { gain * filtered.left, gain * filtered.right };

    if (restartPending)
    {
        // If the old note left off at 0.3 and the new one begins at 0.05, the offset is 0.25 and
        // this sample still comes out as 0.3. The difference then fades within a few milliseconds.
        restartOffset = { lastOutput[0] - out[0], lastOutput[1] - out[1] };
        restartPending = false;
    }

    for (size_t c = 0; c < 2; ++c)
    {
        out[c] += restartOffset[c];
        restartOffset[c] *= restartDecay;
        // Ends the decay at an exact zero. flushChunk looks for that zero to switch to its shorter
        // loop.
        if (std::abs (restartOffset[c]) < 1.0e-12f)
            restartOffset[c] = 0.0f;
    }

    lastOutput = out;

    if (captureFlag)
        captureTelemetryValues();

    return { out[0], out[1] };
}

//==============================================================================
// The inner samples since the last flush. Samples gathered while the voice
// sounds come first; the one on which the amp envelope ends goes through the
// filters only; after it come zeros for the rest of that output sample.
struct SynthVoice::Chunk
{
    static constexpr int capacity = FilterSection::maxChunk;
    // A stretch of sources is rendered at once; a chunk gathers stretches for
    // the filter and the anti-alias low-pass, whose set-up it shares out.
    static constexpr int stretchCapacity = VoiceOscillatorSection::maxStretch;
    static_assert (capacity >= stretchCapacity);
    // Left uninitialised, as filling them for each block would be wasted work. Just the entries
    // below the counters that follow have been written.
    std::array<float, capacity> path1Left, path1Right, path2Left, path2Right, directLeft, directRight, gain, left, right;
    // amplified <= filtered <= count holds throughout. The three drift apart when the note ends
    // inside a chunk: the ending sample is filtered but gets no gain, and padding after it is
    // counted only.
    int count = 0;
    int filtered = 0;
    int amplified = 0;
};

struct SynthVoice::BlockTarget
{
    float* left;
    float* right;
    int index;         // the output sample the next inner sample belongs to
    int innerInOutput; // inner samples of it already through the anti-alias low-pass
};

// Does the work of renderInnerSample up to the gain, but stores the unfiltered sources and the
// gain in the chunk. Filtering, restart offset and output wait for flushChunk. The caller has to
// leave room in the chunk, since it is not checked here.
void SynthVoice::gatherInnerSample (Chunk& chunk, BlockTarget& target) noexcept
{
    auto& amp = envelopes[0];
    if (! amp.isActive())
    {
        // An ended voice adds an empty place to complete the current output sample. flushChunk
        // fills it with zeros.
        note = -1;
        ++chunk.count;
        return;
    }

    advanceSmoothers();

    if (glideSamplesLeft > 0)
    {
        --glideSamplesLeft;
        pitch += glideStep;
        if (glideSamplesLeft == 0)
            pitch = targetPitch;
        if (glideSamplesLeft % controlInterval == 0)
            updateOscillatorFrequencies();
    }

    section.advanceMotion();
    evaluateModulation();
    applyVoiceSceneMorph (modulation);

    if (--controlCountdown < 1)
    {
        // The filters take new settings here: what came before runs on the old ones.
        const bool filtersChange = filterSection.updateChanges (settings, modulation, pitch);
        // The gathered samples must pass the filters before controlRateUpdate changes them. The
        // test uses the running sums, because those are what the update is about to take over.
        if (filtersChange)
            flushChunk (chunk, target);
        controlRateUpdate (filtersChange);
        controlCountdown = controlInterval;
    }

    const auto paths = section.render (settings, modulation, modulationInEffect, slotFmModulation, motionX, motionY, noteRandom);
    // Read after the possible flush, which sets the count back to 0. An index taken earlier would
    // leave a hole at the start of the chunk.
    const auto j = (size_t) chunk.count;
    chunk.path1Left[j] = paths.path1.left;
    chunk.path1Right[j] = paths.path1.right;
    chunk.path2Left[j] = paths.path2.left;
    chunk.path2Right[j] = paths.path2.right;
    chunk.directLeft[j] = paths.direct.left;
    chunk.directRight[j] = paths.direct.right;
    ++chunk.count;
    ++chunk.filtered;

    const float e = amp.process();
    // The final sample stays counted as filtered, so the filter state moves on as in the sample
    // path, but it gets no gain and comes out silent.
    if (! (amp.isActive() || e > 0.0f))
    {
        note = -1;
        return;
    }

    // Headroom: more room while slots C and D are silent; a fully engaged vector pad always gets the most.
    const float audible = audibility (section.getSlotGain (2)) + audibility (section.getSlotGain (3));
    const float headroom = audible <= 1.0f ? 0.16f - 0.025f * audible
                                           : (audible < 2.0f ? 0.135f - 0.015f * (audible - 1.0f) : 0.12f);
    const float velocityAmount = settings.ampEnvelope.velocityAmount;
    const float velocityFactor = settings.fixedVelocityEnabled ? velocity : velocityAmount * velocity + (1.0f - velocityAmount);
    const float level = limit (offset (modulation.ampLevel) + 1.0f, 0.0f, 2.0f);
    chunk.gain[j] = e * velocityFactor * level * ((0.16f - headroom) * section.effectiveMorph + headroom);
    ++chunk.amplified;
}

void SynthVoice::flushChunk (Chunk& chunk, BlockTarget& target) noexcept
{
    const int count = chunk.count;
    if (count == 0)
        return;

    const FilterSection::ChunkInput input { chunk.path1Left.data(), chunk.path1Right.data(), chunk.path2Left.data(),
                                            chunk.path2Right.data(), chunk.directLeft.data(), chunk.directRight.data() };
    // Filters just the samples that have sources. Places added after the note ended hold no
    // values.
    filterSection.processChunk (input, chunk.left.data(), chunk.right.data(), chunk.filtered);

    const auto amplified = (size_t) chunk.amplified;
    for (size_t j = 0; j < amplified; ++j)
    {
        // Once no restart offset is left (an offset that ran out is +0), each
        // sample only takes its gain; +0.0f keeps what adding the offset did.
        if (! restartPending && j > 0 && restartOffset[0] == 0.0f && restartOffset[1] == 0.0f)
        {
            for (size_t i = j; i < amplified; ++i)
            {
                chunk.left[i] = chunk.gain[i] * chunk.left[i] + 0.0f;
                chunk.right[i] = chunk.gain[i] * chunk.right[i] + 0.0f;
            }
            // The next chunk, or a note that restarts this voice, needs the last real output to
            // measure its jump from.
            lastOutput = { chunk.left[amplified - 1], chunk.right[amplified - 1] };
            break;
        }

        std::array<float, 2> out { chunk.gain[j] * chunk.left[j], chunk.gain[j] * chunk.right[j] };

        if (restartPending)
        {
            restartOffset = { lastOutput[0] - out[0], lastOutput[1] - out[1] };
            restartPending = false;
        }

        for (size_t c = 0; c < 2; ++c)
        {
            out[c] += restartOffset[c];
            restartOffset[c] *= restartDecay;
            if (std::abs (restartOffset[c]) < 1.0e-12f)
                restartOffset[c] = 0.0f;
        }

        lastOutput = out;
        chunk.left[j] = out[0];
        chunk.right[j] = out[1];
    }
    // Only a block in which the voice ends has a silent tail.
    if (chunk.amplified < count)
        for (size_t j = (size_t) chunk.amplified; j < (size_t) count; ++j)
            chunk.left[j] = chunk.right[j] = 0.0f;

    // Runs over the silent places too, so the low-pass has seen a whole number of output samples
    // once the last one is complete.
    Oversampler::processStereo (oversamplers[0], oversamplers[1], chunk.left.data(), chunk.right.data(), count);
    for (size_t j = 0; j < (size_t) count; ++j)
    {
        // At a factor of 4 the entries 3, 7 and 11 reach the output when the chunk begins on an
        // output sample. The position lives in the target, so a chunk flushed in the middle of an
        // output sample is continued by the next one.
        if (++target.innerInOutput == factor)
        {
            auto& l = target.left[target.index];
            auto& r = target.right[target.index];
            l = flushToZero (l + chunk.left[j]);
            r = flushToZero (r + chunk.right[j]);
            ++target.index;
            target.innerInOutput = 0;
        }
    }

    // Empties the chunk but not the target, which remembers where the output goes on.
    chunk.count = chunk.filtered = chunk.amplified = 0;
}

bool SynthVoice::stretchAllowed() const noexcept
{
    // Without a route writing a per-sample word those words stay all zeros and
    // the rest acts only at control updates; a glide retunes the oscillators
    // between control updates.
    return ! perSampleRoutes && glideSamplesLeft == 0;
}

// Returns how many inner samples were gathered, which may be fewer than asked for: a stretch ends
// before the next control update, at a capacity limit or with the note. It returns 0 if the amp
// envelope is no longer active.
int SynthVoice::gatherStretch (Chunk& chunk, BlockTarget& target, int samples) noexcept
{
    // The same steps as gatherInnerSample, in another order: first the
    // modulators, the control update and the amp envelope of every sample up
    // to the next control update, then the sources of all of them at once.
    // Nothing the sources read changes in between (stretchAllowed).
    auto& amp = envelopes[0];
    std::array<std::array<float, Chunk::stretchCapacity>, slotCount> fm;
    std::array<float, Chunk::stretchCapacity> levels;
    int start = 0;
    int count = 0;
    bool ended = false;

    const bool modulatorStretch = modulatorStretchAllowed();
    while (count < samples && amp.isActive())
    {
        // Stops ahead of a sample that would bring a control update, because the samples so far
        // must be rendered with the old values. The first sample is exempt, so a due update
        // happens at the start of a stretch.
        if (count > 0 && (controlCountdown <= 1 || start + count >= Chunk::capacity || count >= Chunk::stretchCapacity))
            break;

        // After the first sample has taken any due update, the rest can go one modulator at a
        // time. With a countdown of 32, 31 more samples fit before the next update. The same
        // subtraction of 1 removes the sample already gathered from the other limits.
        if (count == 1 && modulatorStretch)
        {
            // The rest up to the next control update, the limit or the end of the note.
            const int most = std::min ({ samples, controlCountdown, Chunk::capacity - start, Chunk::stretchCapacity }) - 1;
            const auto c = (size_t) count;
            count += advanceModulatorStretch (most, levels.data() + c,
                                              { fm[0].data() + c, fm[1].data() + c, fm[2].data() + c, fm[3].data() + c }, ended);
            break;
        }

        advanceSmoothers();
        section.advanceMotion();
        evaluateModulation();
        applyVoiceSceneMorph (modulation);

        if (--controlCountdown < 1)
        {
            // As in gatherInnerSample: a chunk runs on through an update that leaves the filters as they are.
            const bool filtersChange = filterSection.updateChanges (settings, modulation, pitch);
            // Can happen on the first sample of a stretch alone, as later ones stop before an
            // update. It therefore flushes earlier stretches and no part of this one.
            if (filtersChange)
                flushChunk (chunk, target);
            controlRateUpdate (filtersChange);
            controlCountdown = controlInterval;
        }
        if (count == 0)
            start = chunk.count;

        for (size_t k = 0; k < (size_t) slotCount; ++k)
            fm[k][(size_t) count] = slotFmModulation[k];

        const float e = amp.process();
        levels[(size_t) count] = e;
        ++count;
        if (! (amp.isActive() || e > 0.0f))
        {
            ended = true;
            break;
        }
    }

    if (count == 0)
        return 0;

    const auto j = (size_t) start;
    const VoiceOscillatorSection::StretchOutput out { chunk.path1Left.data() + j, chunk.path1Right.data() + j,
                                                      chunk.path2Left.data() + j, chunk.path2Right.data() + j,
                                                      chunk.directLeft.data() + j, chunk.directRight.data() + j };
    // One call for the whole stretch: the modulation records are those after its last sample,
    // while the FM values are given sample by sample because their glides move all the time.
    section.renderStretch (settings, modulation, modulationInEffect, { fm[0].data(), fm[1].data(), fm[2].data(), fm[3].data() },
                           motionX, motionY, noteRandom, count, out);

    // Headroom: more room while slots C and D are silent; a fully engaged vector pad always gets the most.
    const float audible = audibility (section.getSlotGain (2)) + audibility (section.getSlotGain (3));
    const float headroom = audible <= 1.0f ? 0.16f - 0.025f * audible
                                           : (audible < 2.0f ? 0.135f - 0.015f * (audible - 1.0f) : 0.12f);
    const float velocityAmount = settings.ampEnvelope.velocityAmount;
    const float velocityFactor = settings.fixedVelocityEnabled ? velocity : velocityAmount * velocity + (1.0f - velocityAmount);
    const float level = limit (offset (modulation.ampLevel) + 1.0f, 0.0f, 2.0f);
    const float morphGain = (0.16f - headroom) * section.effectiveMorph + headroom;
    // If the note ended, its last sample has been filtered but gets no gain, as in
    // gatherInnerSample.
    const int amplified = ended ? count - 1 : count;
    for (int s = 0; s < amplified; ++s)
        chunk.gain[j + (size_t) s] = levels[(size_t) s] * velocityFactor * level * morphGain;

    chunk.count += count;
    chunk.filtered += count;
    chunk.amplified += amplified;
    if (ended)
        note = -1;
    return count;
}

bool SynthVoice::modulatorStretchAllowed() const noexcept
{
    // No smoother moves and the scene morph leaves the settings alone: each
    // sample's steps before the sources are only the modulators' own.
    // Routes (control-rate ones included) run the matrix, whose smoothing
    // moves every sample.
    const bool morphIdle = sceneMorphContext == nullptr || (! voiceMorphActive && ! hasActiveScene (*sceneMorphContext));
    return smootherCountdown == 0 && ! captureFlag && morphIdle && matrix.getActiveRouteCount() == 0;
}

// Advances all modulators by up to `most` samples and returns how many it did, fewer if the amp
// envelope ends. It writes the amp levels and each slot's FM values for those samples, and sets
// `ended` when the last one is silent. `most` must not reach the next control update.
int SynthVoice::advanceModulatorStretch (int most, float* levels, const std::array<float*, slotCount>& fm, bool& ended) noexcept
{
    // The steps gatherStretch takes sample by sample, one modulator at a time:
    // each keeps its own state, so the order between them does not matter.
    // Only values something reads (the FM glides) are kept per sample.
    auto& amp = envelopes[0];
    int n = 0;
    while (n < most && amp.isActive())
    {
        // Steps inside a moving stage cannot end the note: they go as one run.
        if (const int inside = amp.stepsInsideStage(); inside > 1)
        {
            // Several steps in one call are possible because the amp envelope stays within its
            // stage. The step that may change the stage or end the note goes through process
            // below, where the end is tested.
            const int run = std::min (inside, most - n);
            amp.processStretch (levels + n, run);
            n += run;
            continue;
        }
        const float e = amp.process();
        levels[n++] = e;
        if (! (amp.isActive() || e > 0.0f))
        {
            ended = true;
            break;
        }
    }
    if (n == 0)
        return 0;

    section.advanceMotion (n);
    // The caller keeps n below the countdown, so it stays at 1 or more and no update is skipped.
    controlCountdown -= n;

    constexpr auto capacity = (size_t) Chunk::stretchCapacity;
    std::array<std::array<float, capacity>, lfoCount> lfoSamples;
    std::array<bool, lfoCount> lfoPerSample {};
    std::array<Lfo*, lfoCount> unread {};
    int unreadCount = 0;
    for (size_t k = 0; k < (size_t) lfoCount; ++k)
    {
        if (settings.lfos[k].scope == 0)
        {
            lfoValues[k] = globalLfoValues[k];
        }
        else if (lfoInUse[k])
        {
            // Kept sample by sample since an FM glide may read them. The last one becomes the
            // current value, as if evaluateModulation had run n times.
            for (size_t s = 0; s < (size_t) n; ++s)
                lfoSamples[k][s] = lfos[k].process();
            lfoValues[k] = lfoSamples[k][(size_t) n - 1];
            lfoPerSample[k] = true;
        }
        else
        {
            unread[(size_t) unreadCount++] = &lfos[k];
            lfoValues[k] = 0.0f;
        }
    }
    Lfo::advanceTogether (unread.data(), unreadCount, n);

    // An envelope the FM glides read at a depth of 0 adds a zero whatever its value.
    const auto& sharedFm = settings.fm;
    const auto fmReads = [this, &sharedFm] (int source)
    {
        if (fmSourceNumber (sharedFm.modSource) == source && fmDepth (sharedFm.modDepth) != 0.0f)
            return true;
        for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
        {
            const auto& own = settings.oscillatorFm[slot];
            if (settings.oscillatorOwnFm[slot] && fmSourceNumber (own.modSource) == source && fmDepth (own.modDepth) != 0.0f)
                return true;
        }
        return false;
    };
    std::array<std::array<float, capacity>, 3> envelopeSamples;
    std::array<bool, 3> envelopePerSample {};
    for (size_t e = 0; e < envelopeValues.size(); ++e)
    {
        const float amount = limit01 (settings.envelopes[e].velocity);
        const float scale = amount * velocity + (1.0f - amount);
        auto& envelope = envelopes[e + 1];
        if (fmReads (5 + (int) e))
        {
            for (size_t s = 0; s < (size_t) n; ++s)
                envelopeSamples[e][s] = envelope.process() * scale;
            envelopeValues[e] = envelopeSamples[e][(size_t) n - 1];
            envelopePerSample[e] = true;
        }
        else
        {
            // Nothing reads the values in between, so the envelope jumps ahead and its value is
            // taken once at the end.
            envelope.skip (n);
            envelopeValues[e] = envelope.getValue() * scale;
        }
    }

    // Gives a source as it was at sample s. Sources without a stored row, such as macros, velocity
    // and global LFOs, stay the same for the whole stretch.
    const auto sourceAt = [&] (int source, size_t s)
    {
        if (source >= 1 && source <= 4 && lfoPerSample[(size_t) (source - 1)])
            return lfoSamples[(size_t) (source - 1)][s];
        if (source >= 5 && source <= 7 && envelopePerSample[(size_t) (source - 5)])
            return envelopeSamples[(size_t) (source - 5)][s];
        return fmSourceValue (source);
    };
    // A glide resting at 0 with a depth of 0 stays at +0 whatever its source
    // gives (a product that is not finite flushes to 0 as well): nothing to step.
    bool fmResting = sharedFmModulation == 0.0f && fmDepth (sharedFm.modDepth) == 0.0f;
    // Slots on the shared bank follow it and need no test of their own. One slot that is still
    // moving is enough to take the full loop below.
    for (size_t k = 0; k < (size_t) slotCount && fmResting; ++k)
        fmResting = ! settings.oscillatorOwnFm[k]
                 || (slotFmModulation[k] == 0.0f && fmDepth (settings.oscillatorFm[k].modDepth) == 0.0f);
    if (fmResting)
    {
        // Written although it already compares equal to 0: a negative zero does so too, and this
        // makes it +0 like the values filled in below.
        sharedFmModulation = 0.0f;
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            slotFmModulation[k] = 0.0f;
            std::fill_n (fm[k], n, 0.0f);
        }
    }
    for (size_t s = 0; s < (size_t) n && ! fmResting; ++s)
    {
        sharedFmModulation = flushToZero (sharedFmModulation
                                    + (fmDepth (sharedFm.modDepth) * sourceAt (fmSourceNumber (sharedFm.modSource), s) - sharedFmModulation) * fmCoefficient);
        for (size_t k = 0; k < (size_t) slotCount; ++k)
        {
            if (settings.oscillatorOwnFm[k])
            {
                const auto& own = settings.oscillatorFm[k];
                auto& y = slotFmModulation[k];
                y = flushToZero (y + (fmDepth (own.modDepth) * sourceAt (fmSourceNumber (own.modSource), s) - y) * fmCoefficient);
            }
            else
            {
                slotFmModulation[k] = sharedFmModulation;
            }
            fm[k][s] = slotFmModulation[k];
        }
    }

    for (size_t m = 0; m < (size_t) msegCount; ++m)
    {
        if (settings.msegs[m].scope == 0)
        {
            msegValues[m] = globalMsegValues[m];
        }
        else if (msegInUse[m])
        {
            for (int s = 0; s < n; ++s)
                msegValues[m] = msegs[m].process();
        }
        else
        {
            msegs[m].advance (n);
            msegValues[m] = 0.0f;
        }
    }
    return n;
}

void SynthVoice::renderBlock (float* left, float* right, int numSamples, bool captureTelemetry) noexcept
{
    // Without per-sample values the voice keeps the motion and global modulators last set for the
    // whole block, which is what permits stretches.
    renderBlockWith (left, right, numSamples, captureTelemetry, nullptr);
}

void SynthVoice::renderBlock (float* left, float* right, int numSamples, bool captureTelemetry,
                              const EngineSampleValues& values) noexcept
{
    renderBlockWith (left, right, numSamples, captureTelemetry, &values);
}

void SynthVoice::takeEngineValues (const EngineSampleValues& values, int sample) noexcept
{
    const auto i = (size_t) sample;
    setVectorMotion (values.motionX[i], values.motionY[i]);
    setGlobalModulators (values.lfos[0][i], values.lfos[1][i], values.lfos[2][i], values.lfos[3][i], values.msegs[0][i],
                         values.msegs[1][i]);
}

// Renders a block by switching between the sample path, for anything that can change between
// control updates, and the chunk path for the rest. Both add to the output. If the voice ends
// early, the remaining samples of the buffers stay untouched.
void SynthVoice::renderBlockWith (float* left, float* right, int numSamples, bool captureTelemetry,
                                  const EngineSampleValues* values) noexcept
{
    Chunk chunk;
    BlockTarget target { left, right, 0, 0 };
    const bool sceneActive = sceneMorphContext != nullptr && hasActiveScene (*sceneMorphContext);

    int i = 0;
    while (i < numSamples && envelopes[0].isActive())
    {
        // Moving smoothers, a per-voice morph (both can change the filters'
        // settings between two updates) and the capture take the sample path.
        const bool capture = captureTelemetry && i == numSamples - 1;
        if (capture || smootherCountdown != 0 || sceneActive || voiceMorphActive)
        {
            // Gathered samples must go through filters and oversamplers before this one does. The
            // flush also finishes their output, so the sample path can write at i directly.
            flushChunk (chunk, target);
            if (values != nullptr)
                takeEngineValues (*values, i);
            renderStereoSample (left[i], right[i], capture);
            // The sample path writes without the target, so its index is moved along by hand for
            // the next chunk.
            target.index = ++i;
            continue;
        }

        // Up to the capture sample nothing above changes: the rest goes in stretches.
        const int end = captureTelemetry ? numSamples - 1 : numSamples;
        // Counted in inner samples from here on. The last output sample is left out when telemetry
        // is wanted and takes the sample path in the next round.
        int inner = (end - i) * factor;
        int gathered = 0;
        while (gathered < inner && envelopes[0].isActive())
        {
            // Each output sample's inner samples take that sample's engine values.
            if (values != nullptr && gathered % factor == 0)
                takeEngineValues (*values, i + gathered / factor);
            // Stretches need constant engine values, so per-sample values force the single-sample
            // way. That is also the fallback when a stretch gathers nothing.
            const int done = values == nullptr && stretchAllowed() ? gatherStretch (chunk, target, inner - gathered) : 0;
            if (done == 0)
                gatherInnerSample (chunk, target);
            gathered += std::max (done, 1);
            if (chunk.count > Chunk::capacity - factor)
                flushChunk (chunk, target);
        }
        // A voice that ended inside an output sample fills it with silence.
        while (gathered % factor != 0)
        {
            // At a factor of 4, a note that ends after 6 inner samples gets 2 silent ones, so the
            // chunk holds 2 whole output samples and the division below is exact.
            gatherInnerSample (chunk, target);
            ++gathered;
        }
        i += gathered / factor;
        if (chunk.count > Chunk::capacity - factor)
            flushChunk (chunk, target);
    }
    // Whatever is still gathered must be written before the chunk goes out of scope with this
    // call.
    flushChunk (chunk, target);
}

//==============================================================================
void SynthVoice::captureTelemetryValues() noexcept
{
    // Control-rate entries as they act, the per-sample ones as this sample has them.
    telemetry.modulation = modulationInEffect;
    // These words act on each inner sample, so the copy taken at the last control update can be
    // out of date for them.
    for (const int word : perSampleWords)
        telemetry.modulation.setWord (word, modulation.getWord (word));

    for (size_t k = 0; k < (size_t) lfoCount; ++k)
        telemetry.lfoRateHz[k] = (float) lfos[k].getRateHz();

    telemetry.wavetablePositions = section.effectivePositions;
    telemetry.vectorX = section.effectiveVectorX;
    telemetry.vectorY = section.effectiveVectorY;
    telemetry.fillSceneBanks (settings, motionX, motionY);

    for (size_t row = 0; row < telemetry.sceneTargetValues.size(); ++row)
        telemetry.sceneTargetValues[row] = readDestinationBaseValue (settings, (int32_t) row);

    const std::array<int32_t, slotCount> coarse { settings.coarseSemitones, settings.osc2.coarseSemitones,
                                                  settings.osc3.coarseSemitones, settings.osc4.coarseSemitones };
    const std::array<float, slotCount> fine { settings.fineCents, settings.osc2.fineCents, settings.osc3.fineCents,
                                              settings.osc4.fineCents };
    for (size_t k = 0; k < (size_t) slotCount; ++k)
    {
        telemetry.coarseSemitones[k] = (float) coarse[k];
        telemetry.fineCents[k] = fine[k];
        // The level as heard in the mix: the slot's smoothed gain, its effective level and its
        // share from the vector pad, multiplied.
        telemetry.oscillatorLevels[k] = section.getSlotGain ((int) k) * section.effectiveLevels[k] * section.cornerGains[k];
        telemetry.oscillatorPans[k] = limit (section.getSlotPan ((int) k) + offset (modulationInEffect.oscPan[k]), -1.0f, 1.0f);
        telemetry.warpAmounts[k] = section.effectiveWarps[k];
        telemetry.fmModulation[k] = slotFmModulation[k];
        telemetry.sculptAmounts[k] = section.getSculptWeight ((int) k);
    }

    telemetry.vectorSculptMode = settings.vectorSculptMode;
    telemetry.fmAmount = section.effectiveFmAmount;
    telemetry.ringAmount = section.effectiveRingAmount;
    telemetry.pitchBend = pitchBend;
    telemetry.sharedFmModulation = sharedFmModulation;
}

EngineTelemetry SynthVoice::copyTelemetry() const noexcept
{
    EngineTelemetry out;
    copyTelemetry (out);
    return out;
}

void SynthVoice::copyTelemetry (EngineTelemetry& out) const noexcept
{
    // Most values date from the last captured sample. Note, velocity, envelopes and phases are
    // then overwritten with the state of this moment, so they are current even if nothing was
    // captured lately.
    out = telemetry;
    out.note = note;
    out.velocity = velocity;
    for (size_t e = 0; e < (size_t) envelopeCount; ++e)
    {
        out.envelopes[e].level = envelopes[e].getValue();
        out.envelopes[e].stageProgress = envelopes[e].getStageProgress();
        out.envelopes[e].stage = (int32_t) envelopes[e].getStage();
    }
    for (int k = 0; k < slotCount; ++k)
        out.oscillatorPhases[(size_t) k] = (float) section.getOscillator (k, 0).phase;
}

void SynthVoice::swapWith (SynthVoice& other) noexcept
{
    // Swapping with itself would break the rule that the two ranges given to std::swap_ranges must
    // not overlap.
    if (&other == this)
        return;

    // Plain records: exchanging their bytes exchanges the voices.
    auto* a = reinterpret_cast<unsigned char*> (this);
    auto* b = reinterpret_cast<unsigned char*> (&other);
    // Everything changes place, including settings, random state and the pointers to banks and
    // scene context. A reference to a voice held elsewhere stays with the storage and afterwards
    // sees the other voice.
    std::swap_ranges (a, a + sizeof (SynthVoice), b);
}
} // namespace orvel
