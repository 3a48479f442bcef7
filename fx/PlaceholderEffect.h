#pragma once

#include <cstdint>

namespace orvel::fx
{
// Stand-in for an effect that is not built yet: it has the effect's interface
// (prepare, configure, reset, process in place), keeps its settings and passes
// the signal through unchanged. Each effect class derives from it until its own
// processing replaces it. Building an effect means rewriting its own header
// (fx/Distortion.h, ...) with the same member functions; the slot already
// prepares, configures, resets and dispatches to it by type code
// (FxSlot::processEffect, FxSlot::resetProcessor), and the extended types have
// their places in ExtendedFx::process.
template <typename Settings>
class PlaceholderEffect
{
public:
    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate > 1.0 ? newSampleRate : 1.0; }
    void configure (const Settings& newSettings) noexcept { settings = newSettings; }
    void reset() noexcept {}
    void process (float&, float&) noexcept {}

    const Settings& getSettings() const noexcept { return settings; }

protected:
    Settings settings {};
    double sampleRate = 44100.0;
};

// Stand-in for the three character effects that the slot feeds with four
// modulation values and sends idle while it is switched off and faded out.
template <typename Settings>
class PlaceholderModulatedEffect : public PlaceholderEffect<Settings>
{
public:
    void setModulation (float, float, float, float) noexcept {}
    void idle() noexcept {}
};
} // namespace orvel::fx
