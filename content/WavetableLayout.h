#pragma once

#include <cstdint>
#include <vector>

// The frame layout of a decoded wavetable WAV: a single cycle, a row of
// equal-length cycles, or a recording that the table position scans window by
// window. Pure functions of the mono samples, with a bounded amount of work
// whatever the length; no JUCE, so the starter-archive builder shares them.

struct WavetableLayout
{
    int32_t frameSize = 2048;  // samples per source frame
    int32_t sourceFrames = 1;  // frames in the source (windows for a recording)
    int32_t frames = 1;        // frames the bank gets, at most 256
    float confidence = 0.0f;   // 0..1
    bool sampledAudio = false; // a recording, cut into Hann windows
};

WavetableLayout analyseWavetableLayout (const std::vector<float>& samples);

// Up to 256 frames of frameSize samples each; empty when nothing can be cut.
std::vector<std::vector<float>> extractWavetableFrames (const std::vector<float>& samples, const WavetableLayout& layout);

// 0..1, lower is a better fit of frameCount frames of frameSize samples.
float scoreFrameLayout (const std::vector<float>& samples, int frameSize, int frameCount);

// 0..1, how strongly each frame repeats itself after lag samples.
float scoreFramePeriodicity (const std::vector<float>& samples, int lag, int frameSize, int frameCount);
