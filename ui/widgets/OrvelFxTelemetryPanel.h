#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// SIGNAL / LEVEL of the selected FX slot: input, output and either its gain
// reduction (compressing effects) or the rack's output level. Read-only; the
// editor's timer copies the rack's meter block into it and repaints it.
class OrvelFxTelemetryPanel : public juce::Component
{
public:
    struct SlotMeter
    {
        float inputDb = -72.0f;
        float outputDb = -72.0f;
        float gainReductionDb = 0.0f;
    };

    OrvelFxTelemetryPanel();

    std::array<SlotMeter, 16> slotMeters {};
    std::array<float, 3> rackLevels { -72.0f, -72.0f, -72.0f };
    int selectedSlot = 0;
    int selectedType = 0;
    bool parallelRouting = false;

    // True when the third row shows the slot's gain reduction ("GR"), false
    // for the rack's output level ("RACK").
    static bool showsGainReduction (int type) noexcept;

    // "-inf dB" at -71.95 or below (never for gain reduction), else one decimal and " dB".
    static juce::String formatReading (float valueDb, bool gainReduction);

    // Bar fraction 0..1: GR over 24 dB, levels over -72..+6 dB; 0 when not finite.
    static float barFraction (float valueDb, bool gainReduction) noexcept;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelFxTelemetryPanel)
};
