/*
 * Builds the id of each engine parameter, passes it to the lookup and stores the result in a named
 * field, so that code holding the finished object needs no id strings. The constructor handles the
 * single parameters itself and calls a helper for each repeated block such as an oscillator's FM
 * set, a filter, a route or an effect slot. Results are stored unchecked, so a misspelt id leaves
 * the field with whatever the lookup gives for an unknown one. The lookups do not depend on each
 * other, but the ids must agree exactly with those of the parameter layout. Numbers in ids mostly
 * start at 1 while the arrays start at 0; scene banks and anchor corners count from 0 in both.
 */
#include "engine/EngineParameterPointers.h"

#include "processor/SharedTables.h"

namespace orvel
{
namespace
{
using juce::String;

// Fills one FM set under the prefix that the caller chooses. The constructor uses it for the
// shared set with "fm4" and for the set of each oscillator with, for example, "osc2Fm4", so an id
// added here must exist under all of those prefixes.
void lookUpFm (FmParameterPointers& fm, const ParameterLookup& find, const String& prefix)
{
    fm.algorithm = find (prefix + "Algorithm");
    fm.index = find (prefix + "Index");
    fm.feedback = find (prefix + "Feedback");
    fm.modSource = find (prefix + "ModSource");
    fm.modDepth = find (prefix + "ModDepth");
    for (size_t k = 0; k < 4; ++k)
    {
        // Operators are numbered from 1 in the ids: k = 2 under "osc2Fm4" gives osc2Fm4Op3Ratio
        // and its siblings, stored at index 2.
        const auto op = prefix + "Op" + String (k + 1);
        fm.ratio[k] = find (op + "Ratio");
        fm.level[k] = find (op + "Level");
        fm.attack[k] = find (op + "Attack");
        fm.decay[k] = find (op + "Decay");
        fm.sustain[k] = find (op + "Sustain");
        fm.release[k] = find (op + "Release");
    }
}

// The number k must be 1 or 2, and it decides the spelling of the ids. For filter 1 the two
// prefixes differ, giving filterMode but filter1Model; for filter 2 both are "filter2", so its ids
// are regular throughout.
void lookUpFilter (FilterParameterPointers& f, const ParameterLookup& find, int k)
{
    // Filter 1 keeps its older ids for the first five fields.
    const String legacy = k == 1 ? "filter" : "filter2";
    const String indexed = "filter" + String (k);
    f.mode = find (legacy + "Mode");
    f.cutoffHz = find (legacy + "CutoffHz");
    f.resonance = find (legacy + "Resonance");
    f.driveDb = find (legacy + "DriveDb");
    f.keyTracking = find (legacy + "KeyTracking");
    f.model = find (indexed + "Model");
    f.driveStyle = find (indexed + "DriveStyle");
    f.mix = find (indexed + "Mix");
    // The V2 ids are looked up in addition to the plain mode and model, not instead of them. No
    // choice between the two forms is made here.
    f.modelV2 = find (indexed + "ModelV2");
    f.responseV2 = find (indexed + "ResponseV2");
    f.slopeV2 = find (indexed + "SlopeV2");
    f.vowelA = find (indexed + "VowelA");
    f.vowelB = find (indexed + "VowelB");
    f.vowelMorph = find (indexed + "VowelMorph");
    f.formantShift = find (indexed + "FormantShift");
    f.cutoffSpread = find (indexed + "CutoffSpread");
    f.stereoEnabled = find (indexed + "StereoEnabled");
    f.sceneCutoffEnabled = find (indexed + "SceneCutoffEnabled");
}

// Fills only the fields whose ids follow one pattern for the amp envelope and the numbered ones.
// Attack, decay, sustain, release and velocity are set by the constructor, because the amp
// envelope spells those ids differently.
void lookUpEnvelopeShape (EnvelopeParameterPointers& e, const ParameterLookup& find, const String& prefix)
{
    e.holdMs = find (prefix + "HoldMs");
    e.attackCurve = find (prefix + "AttackCurve");
    e.decayCurve = find (prefix + "DecayCurve");
    e.releaseCurve = find (prefix + "ReleaseCurve");
    e.retrigger = find (prefix + "Retrigger");
    e.loop = find (prefix + "Loop");
}

// Expects a number counted from 1, so n = 3 gives ids such as lfo3Wave. The caller does the shift
// to the array index.
void lookUpLfo (LfoParameterPointers& l, const ParameterLookup& find, int n)
{
    const auto p = "lfo" + String (n);
    l.wave = find (p + "Wave");
    l.waveExtension = find (p + "WaveExtension");
    // Two rate parameters and the switch between them are all stored, so whoever reads the rate
    // has to look at the switch as well. The MSEG durations below follow the same pattern.
    l.rateHz = find (p + "RateHz");
    l.rateHz2 = find (p + "RateHz2");
    l.useRateHz2 = find (p + "UseRateHz2");
    l.phaseDegrees = find (p + "PhaseDegrees");
    l.retrigger = find (p + "Retrigger");
    l.transportRetrigger = find (p + "TransportRetrigger");
    l.scope = find (p + "Scope");
    l.tempoSync = find (p + "TempoSync");
    l.syncDivision = find (p + "SyncDivision");
    l.polarity = find (p + "Polarity");
    l.delayMs = find (p + "DelayMs");
    l.fadeInMs = find (p + "FadeInMs");
    l.slewMs = find (p + "SlewMs");
}

// Takes a number counted from 1, like the LFO helper. The points and curve segments are filled in
// two loops because their arrays have sizes of their own.
void lookUpMseg (MsegParameterPointers& m, const ParameterLookup& find, int n)
{
    const auto p = "mseg" + String (n);
    m.mode = find (p + "Mode");
    m.envelopeMode = find (p + "EnvelopeMode");
    m.rateMode = find (p + "RateMode");
    m.syncRate = find (p + "SyncRate");
    m.syncExtension = find (p + "SyncExtension");
    m.durationMs = find (p + "DurationMs");
    m.durationMs2 = find (p + "DurationMs2");
    m.useDurationMs2 = find (p + "UseDurationMs2");
    m.retrigger = find (p + "Retrigger");
    m.transportRetrigger = find (p + "TransportRetrigger");
    m.scope = find (p + "Scope");
    m.polarity = find (p + "Polarity");
    m.pointCount = find (p + "PointCount");
    m.usePointTimes = find (p + "UsePointTimes");
    m.loopStart = find (p + "LoopStart");
    m.loopEnd = find (p + "LoopEnd");
    m.sustainPoint = find (p + "SustainPoint");
    // The point array sets the loop length for the times too, so the time array must be at least
    // as long. Index 0 holds mseg1Point1 and mseg1Time1 for the first MSEG.
    for (size_t k = 0; k < m.point.size(); ++k)
    {
        m.point[k] = find (p + "Point" + String (k + 1));
        m.time[k] = find (p + "Time" + String (k + 1));
    }
    // Segment types share the index and the length of the curves, so those two arrays must also
    // match in size.
    for (size_t k = 0; k < m.curve.size(); ++k)
    {
        m.curve[k] = find (p + "Curve" + String (k + 1));
        m.segmentType[k] = find (p + "SegmentType" + String (k + 1));
    }
}

// Fills one modulation route; n counts from 1, so route index 0 uses ids that start with "mod1".
// The same spelling is used by captureModulationSnapshot, so a renamed id has to change in both
// places.
void lookUpRoute (RouteParameterPointers& r, const ParameterLookup& find, int n)
{
    const auto p = "mod" + String (n);
    r.source = find (p + "Source");
    r.destination = find (p + "Destination");
    r.amount = find (p + "Amount");
    r.enabled = find (p + "Enabled");
    r.via = find (p + "Via");
    r.polarity = find (p + "Polarity");
    r.curve = find (p + "Curve");
    r.curveMode = find (p + "CurveMode");
    r.smoothingMs = find (p + "SmoothingMs");
    // A route's target is stored in several forms: three for an effect target and, with
    // destination above, four for a synth target. All are kept, because a target can be worked out
    // only by weighing the forms of its group together.
    r.fxTarget = find (p + "FxTarget");
    r.fxTargetCode = find (p + "FxTargetCode");
    r.fxTargetWide = find (p + "FxTargetWide");
    r.synthTargetCode = find (p + "SynthTargetCode");
    r.synthTargetWide = find (p + "SynthTargetWide");
    r.synthTargetV2 = find (p + "SynthTargetV2");
}

// Looks up the parameters of every effect kind for the slot, whichever kind is selected at the
// moment, so changing a slot's type needs no new lookup. A field is named after its id without the
// slot prefix and with a small first letter, which makes a wrong pairing easy to spot.
void lookUpSlot (FxSlotParameterPointers& s, const ParameterLookup& find, int n)
{
    const auto p = "fxSlot" + String (n);
    // The slot type exists in three forms as well. They are stored side by side, and this helper
    // gives none of them priority.
    s.type = find (p + "Type");
    s.typeV2 = find (p + "TypeV2");
    s.typeCode = find (p + "TypeCode");
    s.enabled = find (p + "Enabled");
    s.inputDb = find (p + "InputDb");
    s.outputDb = find (p + "OutputDb");
    s.mix = find (p + "Mix");
    s.quality = find (p + "Quality");
    s.holdCc = find (p + "HoldCc");
    s.holdLatch = find (p + "HoldLatch");
    s.distMode = find (p + "DistMode");
    s.distDriveDb = find (p + "DistDriveDb");
    s.distOutputDb = find (p + "DistOutputDb");
    s.chorusRateHz = find (p + "ChorusRateHz");
    s.chorusDepthMs = find (p + "ChorusDepthMs");
    s.chorusDelayMs = find (p + "ChorusDelayMs");
    s.chorusFeedback = find (p + "ChorusFeedback");
    s.phaserRateHz = find (p + "PhaserRateHz");
    s.phaserDepth = find (p + "PhaserDepth");
    s.phaserFeedback = find (p + "PhaserFeedback");
    s.dimensionRateHz = find (p + "DimensionRateHz");
    s.dimensionDepthMs = find (p + "DimensionDepthMs");
    s.dimensionDelayMs = find (p + "DimensionDelayMs");
    s.dimensionWidth = find (p + "DimensionWidth");
    s.flangerRateHz = find (p + "FlangerRateHz");
    s.flangerDepthMs = find (p + "FlangerDepthMs");
    s.flangerDelayMs = find (p + "FlangerDelayMs");
    s.flangerFeedback = find (p + "FlangerFeedback");
    s.flangerStereoPhase = find (p + "FlangerStereoPhase");
    // The low and high bands have a frequency and a gain; only the middle band has a Q as well.
    s.eqLowFrequencyHz = find (p + "EqLowFrequencyHz");
    s.eqLowGainDb = find (p + "EqLowGainDb");
    s.eqMidFrequencyHz = find (p + "EqMidFrequencyHz");
    s.eqMidGainDb = find (p + "EqMidGainDb");
    s.eqMidQ = find (p + "EqMidQ");
    s.eqHighFrequencyHz = find (p + "EqHighFrequencyHz");
    s.eqHighGainDb = find (p + "EqHighGainDb");
    s.compressorThresholdDb = find (p + "CompressorThresholdDb");
    s.compressorRatio = find (p + "CompressorRatio");
    s.compressorAttackMs = find (p + "CompressorAttackMs");
    s.compressorReleaseMs = find (p + "CompressorReleaseMs");
    s.compressorKneeDb = find (p + "CompressorKneeDb");
    s.compressorMakeupDb = find (p + "CompressorMakeupDb");
    s.limiterThresholdDb = find (p + "LimiterThresholdDb");
    s.limiterCeilingDb = find (p + "LimiterCeilingDb");
    s.limiterReleaseMs = find (p + "LimiterReleaseMs");
    s.limiterKneeDb = find (p + "LimiterKneeDb");
    // Delay times are kept in milliseconds and, further down, as tempo divisions for left and
    // right. The delayTempoSync switch is stored with them, so a reader has both kinds at hand.
    s.delayTimeLeftMs = find (p + "DelayTimeLeftMs");
    s.delayTimeRightMs = find (p + "DelayTimeRightMs");
    s.delayFeedback = find (p + "DelayFeedback");
    s.delayCrossFeedback = find (p + "DelayCrossFeedback");
    s.delayLowpassHz = find (p + "DelayLowpassHz");
    s.delayRouting = find (p + "DelayRouting");
    s.delayTempoSync = find (p + "DelayTempoSync");
    s.delaySyncLeftDivision = find (p + "DelaySyncLeftDivision");
    s.delaySyncRightDivision = find (p + "DelaySyncRightDivision");
    s.reverbSize = find (p + "ReverbSize");
    s.reverbDamping = find (p + "ReverbDamping");
    s.reverbWidth = find (p + "ReverbWidth");
    s.reverbPreDelayMs = find (p + "ReverbPreDelayMs");
    // The slot reverb has an input mode and a tempo-synced pre-delay, which the single fxReverb
    // group in the constructor does not look up.
    s.reverbInputMode = find (p + "ReverbInputMode");
    s.reverbPreDelaySync = find (p + "ReverbPreDelaySync");
    s.reverbPreDelayDivision = find (p + "ReverbPreDelayDivision");
    s.reactorTwist = find (p + "ReactorTwist");
    s.reactorBodyHz = find (p + "ReactorBodyHz");
    s.reactorBite = find (p + "ReactorBite");
    s.reactorCoupling = find (p + "ReactorCoupling");
    s.reactorKeepLow = find (p + "ReactorKeepLow");
    s.reactorCharacter = find (p + "ReactorCharacter");
    s.reactorQuality = find (p + "ReactorQuality");
    s.vidoziMetal = find (p + "VidoziMetal");
    s.vidoziToneHz = find (p + "VidoziToneHz");
    s.vidoziAttack = find (p + "VidoziAttack");
    s.vidoziRaw = find (p + "VidoziRaw");
    s.vidoziKeepLow = find (p + "VidoziKeepLow");
    s.vidoziQuality = find (p + "VidoziQuality");
    s.ruzuzudiHeat = find (p + "RuzuzudiHeat");
    s.ruzuzudiBody = find (p + "RuzuzudiBody");
    s.ruzuzudiPressure = find (p + "RuzuzudiPressure");
    s.ruzuzudiToneHz = find (p + "RuzuzudiToneHz");
    s.ruzuzudiKeepLow = find (p + "RuzuzudiKeepLow");
    s.ruzuzudiMode = find (p + "RuzuzudiMode");
    s.shimmerGate = find (p + "ShimmerGate");
    s.shimmerTails = find (p + "ShimmerTails");
    s.shimmerCascade = find (p + "ShimmerCascade");

    // The same index selects the record and its descriptor, so extendedFxDescriptors must have at
    // least as many entries as s.extended and keep the same order. A reordered table would bind
    // the records to the ids of another effect.
    for (size_t t = 0; t < s.extended.size(); ++t)
    {
        const auto& descriptor = extendedFxDescriptors[t];
        auto& e = s.extended[t];
        // The slot prefix and the descriptor's own prefix are joined, so the ids of slot 2 begin
        // with "fxSlot2" followed by idPrefix.
        const auto ep = p + descriptor.idPrefix;
        e.mode = find (ep + "Mode");
        e.sync = find (ep + "Sync");
        e.division = find (ep + "Division");
        // Parameters are named P1, P2 and so on but stored from index 0. Entries past
        // parameterCount are not assigned here, and the count must not exceed the size of the
        // params array.
        for (int i = 0; i < descriptor.parameterCount; ++i)
            e.params[(size_t) i] = find (ep + "P" + String (i + 1));
    }
}
} // namespace

// Performs all lookups in one pass; find is used during construction and not kept. The ids are
// assembled as juce::String objects, which allocate memory, so this object should be built ahead
// of time and not on the audio thread.
EngineParameterPointers::EngineParameterPointers (const ParameterLookup& find)
{
    for (int n = 1; n <= oscillatorCount; ++n)
    {
        // The number n goes into the ids and i into the arrays: the ids starting with "osc3" end
        // up at index 2.
        const auto i = (size_t) (n - 1);
        const auto osc = "osc" + String (n);
        oscEngine[i] = find (osc + "Engine");
        oscSourceShape[i] = find (osc + "SourceShape");
        oscCharacter[i] = find (osc + "Character");
        oscDrift[i] = find (osc + "Drift");
        oscEnabled[i] = find (osc + "Enabled");
        oscWave[i] = find (osc + "Wave");
        oscOwnFm[i] = find (osc + "FmOwn");
        // Each oscillator gets an FM set of its own besides sharedFm, which is filled after the
        // loop. The oscOwnFm entry is stored along with it, and no choice between the two sets is
        // made here.
        lookUpFm (ownFm[i], find, osc + "Fm4");
        warpMode[i] = find (osc + "WarpMode");
        warpAmount[i] = find (osc + "WarpAmount");
        filterRoute[i] = find (osc + "FilterRoute");
        // Six parameters of the first oscillator have ids without its number. Most simply lose the
        // prefix, as in "pan" against "osc2Pan", but the gain is "oscillatorGain", so the name
        // cannot be derived by rule. Its other ids, such as osc1WarpAmount, are regular.
        const bool first = n == 1;
        position[i] = find (first ? String ("wavetablePosition") : osc + "WavetablePosition");
        phaseDegrees[i] = find (first ? String ("phaseDegrees") : osc + "PhaseDegrees");
        pan[i] = find (first ? String ("pan") : osc + "Pan");
        coarse[i] = find (first ? String ("coarseSemitones") : osc + "CoarseSemitones");
        fine[i] = find (first ? String ("fineCents") : osc + "FineCents");
        gain[i] = find (first ? String ("oscillatorGain") : osc + "Gain");
    }
    lookUpFm (sharedFm, find, "fm4");
    subEnabled = find ("subEnabled");
    noiseEnabled = find ("noiseEnabled");
    randomPhase = find ("randomPhase");
    unisonPhaseSpread = find ("unisonPhaseSpread");
    unisonVoices = find ("unisonVoices");
    detuneCents = find ("detuneCents");
    stereoSpread = find ("stereoSpread");
    unisonCurve = find ("unisonCurve");
    unisonRandomDetune = find ("unisonRandomDetune");
    unisonRandomPan = find ("unisonRandomPan");
    subFilterRoute = find ("subFilterRoute");
    noiseFilterRoute = find ("noiseFilterRoute");
    syncMode = find ("syncMode");
    fmAmount = find ("fmAmount");
    ringAmount = find ("ringAmount");
    qualityMode = find ("qualityMode");
    voiceLimit = find ("voiceLimit");

    // From here to sceneRelativeFx the ids are single ones without a bank number. The values that
    // belong to one bank follow in the loop.
    vectorX = find ("vectorX");
    vectorY = find ("vectorY");
    vectorAmount = find ("vectorAmount");
    vectorSculptMode = find ("vectorSculptMode");
    vectorSculptAmount = find ("vectorSculptAmount");
    soundDnaMass = find ("soundDnaMass");
    soundDnaGrain = find ("soundDnaGrain");
    soundDnaMotion = find ("soundDnaMotion");
    homeSceneBank = find ("homeSceneBank");
    sceneCustomEnabled = find ("sceneCustomEnabled");
    sceneOwnXY = find ("sceneOwnXY");
    sceneCustomRelativeControls = find ("sceneCustomRelativeControls");
    sceneGlobalSculpt = find ("sceneGlobalSculpt");
    sceneLayered = find ("sceneLayered");
    sceneRelativeTone = find ("sceneRelativeTone");
    sceneRelativeFx = find ("sceneRelativeFx");
    // Scene banks count from 0 in the ids, unlike oscillators and slots, so b is used without
    // adding 1: the first bank's depth is sceneLayerDepth0.
    for (size_t b = 0; b < 4; ++b)
    {
        const auto bank = String ((int) b);
        sceneLayerDepth[b] = find ("sceneLayerDepth" + bank);
        scenePositionX[b] = find ("scenePosition" + bank + "X");
        scenePositionY[b] = find ("scenePosition" + bank + "Y");
        for (size_t c = 0; c < 4; ++c)
        {
            // Two digits follow each other, bank before corner: b = 1 and c = 2 give
            // sceneAnchor12X. Swapping them would still form existing ids, so the error would show
            // only as anchors in the wrong place.
            sceneAnchorX[b][c] = find ("sceneAnchor" + bank + String ((int) c) + "X");
            sceneAnchorY[b][c] = find ("sceneAnchor" + bank + String ((int) c) + "Y");
        }
    }
    for (size_t c = 0; c < 4; ++c)
    {
        // The tone and effect ids name corners by letter, not by digit as the anchors do. Corner 2
        // becomes "C", and with lane 0 the id is sceneToneC1.
        const auto corner = String::charToString ((juce::juce_wchar) ('A' + c));
        for (size_t lane = 0; lane < 4; ++lane)
        {
            sceneTone[c][lane] = find ("sceneTone" + corner + String ((int) lane + 1));
            sceneFx[c][lane] = find ("sceneFx" + corner + String ((int) lane + 1));
        }
    }
    for (size_t k = 0; k < 8; ++k)
    {
        // Custom lanes count from 1 and their corner values end in a bare letter: k = 2 and c = 1
        // give sceneCustom3B, next to sceneCustom3Target and sceneCustom3Curve.
        const auto lane = "sceneCustom" + String ((int) k + 1);
        laneTarget[k] = find (lane + "Target");
        laneCurve[k] = find (lane + "Curve");
        for (size_t c = 0; c < 4; ++c)
            laneCorners[k][c] = find (lane + String::charToString ((juce::juce_wchar) ('A' + c)));
    }
    nebulaAmount = find ("nebulaAmount");
    nebulaSize = find ("nebulaSize");
    nebulaSpread = find ("nebulaSpread");
    nebulaTravel = find ("nebulaTravel");
    // The ids of this group begin with "vectorMotion", while the field names keep only the
    // "motion" part.
    motionEnabled = find ("vectorMotionEnabled");
    motionShape = find ("vectorMotionShape");
    motionRateMode = find ("vectorMotionRateMode");
    motionRateHz = find ("vectorMotionRateHz");
    motionSyncRate = find ("vectorMotionSyncRate");
    motionDepthX = find ("vectorMotionDepthX");
    motionDepthY = find ("vectorMotionDepthY");
    motionPhaseDegrees = find ("vectorMotionPhaseDegrees");
    motionRetrigger = find ("vectorMotionRetrigger");
    motionDirection = find ("vectorMotionDirection");

    subWaveform = find ("subWaveform");
    subOctave = find ("subOctave");
    subGain = find ("subGain");
    noiseGain = find ("noiseGain");
    noiseType = find ("noiseType");
    noiseExtension = find ("noiseExtension");
    // Filter numbers start at 1 in the ids, so array index 0 belongs to filter 1, the one with the
    // mixed spelling.
    lookUpFilter (filters[0], find, 1);
    lookUpFilter (filters[1], find, 2);
    filterRouting = find ("filterRouting");
    filterSplitMode = find ("filterSplitMode");
    filterStereoSpread = find ("filterStereoSpread");
    filterBalance = find ("filterBalance");
    filterStrictSerial = find ("filterStrictSerial");

    // The amp envelope's main ids have no prefix, and two of them deviate further: sustainPercent
    // and velocityAmount, against env2Sustain and env2Velocity. The remaining shape fields do
    // follow a prefix, "ampEnv", and can go through the helper.
    ampEnvelope.attackMs = find ("attackMs");
    ampEnvelope.decayMs = find ("decayMs");
    ampEnvelope.sustain = find ("sustainPercent");
    ampEnvelope.releaseMs = find ("releaseMs");
    ampEnvelope.velocity = find ("velocityAmount");
    lookUpEnvelopeShape (ampEnvelope, find, "ampEnv");
    // The numbered envelopes start at 2, so env2 is stored at index 0 and env4 at index 2. The amp
    // envelope is held apart in ampEnvelope and takes no place in this array.
    for (int n = 2; n <= 4; ++n)
    {
        auto& e = envelopes[(size_t) (n - 2)];
        const auto p = "env" + String (n);
        e.attackMs = find (p + "AttackMs");
        e.decayMs = find (p + "DecayMs");
        e.sustain = find (p + "Sustain");
        e.releaseMs = find (p + "ReleaseMs");
        e.velocity = find (p + "Velocity");
        lookUpEnvelopeShape (e, find, p);
    }

    voiceMode = find ("voiceMode");
    glideMs = find ("glideMs");
    retriggerMode = find ("retriggerMode");
    pitchBendRange = find ("pitchBendRange");
    midiInputMode = find ("midiInputMode");
    midiInputChannel = find ("midiInputChannel");
    mpeMemberChannels = find ("mpeMemberChannels");
    mpeMemberBendRange = find ("mpeMemberBendRange");
    mpeMasterBendRange = find ("mpeMasterBendRange");
    fixedVelocityEnabled = find ("fixedVelocityEnabled");
    fixedVelocityLevel = find ("fixedVelocityLevel");
    masterGain = find ("masterGain");
    // Each macro has its value and a second parameter ending in "CC": index 0 holds macro1 and
    // macro1CC.
    for (size_t k = 0; k < macroCount; ++k)
    {
        macros[k] = find ("macro" + String ((int) k + 1));
        macroCc[k] = find ("macro" + String ((int) k + 1) + "CC");
    }
    for (int n = 1; n <= 4; ++n)
        lookUpLfo (lfos[(size_t) (n - 1)], find, n);
    modMidiCcNumber = find ("modMidiCcNumber");
    for (int n = 1; n <= 2; ++n)
        lookUpMseg (msegs[(size_t) (n - 1)], find, n);
    // Route ids run from mod1 up to the number modRouteCount, so raising that constant requires
    // the matching parameters in the layout.
    for (int n = 1; n <= modRouteCount; ++n)
        lookUpRoute (routes[(size_t) (n - 1)], find, n);

    performanceTempoBpm = find ("performanceTempoBpm");
    arpEnabled = find ("arpEnabled");
    arpMode = find ("arpMode");
    arpRate = find ("arpRate");
    arpOctaves = find ("arpOctaves");
    arpGate = find ("arpGate");
    arpSwing = find ("arpSwing");
    chordEnabled = find ("chordEnabled");
    chordTranspose = find ("chordTranspose");
    for (size_t i = 0; i < 4; ++i)
        chordInterval[i] = find ("chordInterval" + String ((int) i + 1));
    seqEnabled = find ("seqEnabled");
    seqRate = find ("seqRate");
    seqLength = find ("seqLength");
    // The length of the steps array sets how many sequencer steps are looked up, starting with
    // seq1 at index 0. The general id seqLength is a separate parameter and has no influence on
    // this loop.
    for (size_t k = 0; k < steps.size(); ++k)
    {
        const auto p = "seq" + String ((int) k + 1);
        // The six results are given by position, so their order has to follow the members of the
        // step type. Exchanging two lines would compile and silently swap, say, gate and velocity.
        steps[k] = { find (p + "Pitch"), find (p + "Velocity"), find (p + "Gate"),
                     find (p + "Probability"), find (p + "Ratchet"), find (p + "Mod") };
    }

    // These effects exist once each and have ids starting with "fx" and the effect name. They are
    // independent of the rack slots, whose ids start with "fxSlot" and which are filled below.
    fxDistEnabled = find ("fxDistEnabled");
    fxDistMode = find ("fxDistMode");
    fxDistDriveDb = find ("fxDistDriveDb");
    fxDistMix = find ("fxDistMix");
    fxDistOutputDb = find ("fxDistOutputDb");
    fxChorusEnabled = find ("fxChorusEnabled");
    fxChorusRateHz = find ("fxChorusRateHz");
    fxChorusDepthMs = find ("fxChorusDepthMs");
    fxChorusDelayMs = find ("fxChorusDelayMs");
    fxChorusFeedback = find ("fxChorusFeedback");
    fxChorusMix = find ("fxChorusMix");
    fxPhaserEnabled = find ("fxPhaserEnabled");
    fxPhaserRateHz = find ("fxPhaserRateHz");
    fxPhaserDepth = find ("fxPhaserDepth");
    fxPhaserFeedback = find ("fxPhaserFeedback");
    fxPhaserMix = find ("fxPhaserMix");
    fxDelayEnabled = find ("fxDelayEnabled");
    fxDelayTimeLeftMs = find ("fxDelayTimeLeftMs");
    fxDelayTimeRightMs = find ("fxDelayTimeRightMs");
    fxDelayFeedback = find ("fxDelayFeedback");
    fxDelayCrossFeedback = find ("fxDelayCrossFeedback");
    fxDelayLowpassHz = find ("fxDelayLowpassHz");
    fxDelayMix = find ("fxDelayMix");
    fxReverbEnabled = find ("fxReverbEnabled");
    fxReverbSize = find ("fxReverbSize");
    fxReverbDamping = find ("fxReverbDamping");
    fxReverbWidth = find ("fxReverbWidth");
    fxReverbPreDelayMs = find ("fxReverbPreDelayMs");
    fxReverbMix = find ("fxReverbMix");
    // These six apply to the effects section as a whole, not to a single slot, so they carry no
    // slot number.
    fxRackMode = find ("fxRackMode");
    fxRackParallelMix = find ("fxRackParallelMix");
    fxSendDb = find ("fxSendDb");
    fxReturnDb = find ("fxReturnDb");
    fxDryDb = find ("fxDryDb");
    fxLevelMatch = find ("fxLevelMatch");
    // Slot 1 goes to index 0. With the full set of effect parameters for each slot, this loop
    // performs a large share of the lookups.
    for (int n = 1; n <= fxRackSlotCount; ++n)
        lookUpSlot (fxSlots[(size_t) (n - 1)], find, n);

    // The finish group comes once and its field names equal the ids, so a new entry needs the same
    // word in both places.
    finishEnabled = find ("finishEnabled");
    finishBody = find ("finishBody");
    finishAir = find ("finishAir");
    finishDensity = find ("finishDensity");
    finishWidth = find ("finishWidth");
    finishMonoBass = find ("finishMonoBass");
    finishGainMatch = find ("finishGainMatch");
    finishMix = find ("finishMix");
    finishTrim = find ("finishTrim");
}
} // namespace orvel
