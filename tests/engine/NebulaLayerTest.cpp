#include "engine/VoiceOscillatorSection.h"
#include "engine/WavetableBank.h"
#include "engine/WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace orvel
{
namespace
{
uint32_t bits (float v)
{
    uint32_t b = 0;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// A bank of `frames` frames, each a different mix of the first harmonics.
std::shared_ptr<const WavetableBank> mixedBank (int frames)
{
    std::vector<std::vector<float>> source ((size_t) frames, std::vector<float> (512));
    for (size_t f = 0; f < source.size(); ++f)
        for (size_t i = 0; i < 512; ++i)
        {
            const double x = 6.283185307179586 * (double) i / 512.0;
            const double tilt = (double) f / (double) std::max (1, frames - 1);
            source[f][i] = (float) (std::sin (x) + tilt * 0.5 * std::sin (3.0 * x) + (1.0 - tilt) * 0.3 * std::sin (7.0 * x));
        }
    return WavetableBank::fromFrames (std::move (source), "mixed " + std::to_string (frames));
}

struct CloudCase
{
    int quality;
    int frames;
    float sizeMs;
    float spreadAndTravel;
};
} // namespace

// A cloud's grains summed in vector lanes come out as summing them one by one
// gives them, bit for bit, and leave the same state: every grain count (and a
// change to fewer grains), banks of one frame (no lanes), two, four and 256
// frames, grains respawning often and seldom, and inputs out of range or not
// finite.
TEST (NebulaLayer, GrainsInVectorLanesMatchGrainByGrain)
{
    const bool wide = wideLanes::allow (true);
    if (! wide)
        std::cout << "[ NOTE     ] no wide lanes on this processor: the grain-by-grain path is compared with itself\n";

    const CloudCase cases[] {
        { 0, 4, 15.0f, 1.0f }, { 1, 256, 80.0f, 0.5f }, { 2, 2, 250.0f, 0.0f }, { 2, 256, 15.0f, 1.0f }, { 1, 1, 40.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("quality " + std::to_string (c.quality) + ", " + std::to_string (c.frames) + " frames, "
                      + std::to_string (c.sizeMs) + " ms");
        const auto bank = c.frames == 4 ? WavetableBank::factoryCore() : mixedBank (c.frames);
        ASSERT_NE (bank, nullptr);

        NebulaLayer laned, alone;
        for (auto* layer : { &laned, &alone })
        {
            layer->prepare (96000.0, c.quality);
            layer->setSettings (c.sizeMs, c.spreadAndTravel, c.spreadAndTravel);
        }

        constexpr int length = 40000;
        double sumOfSquares = 0.0;
        for (int t = 0; t < length; ++t)
        {
            // A held note, a glide up to the limit, then a jump down.
            double frequency = t < 12000 ? 220.0 : (t < 30000 ? 220.0 + (double) (t - 12000) * 2.5 : 55.0);
            float position = 0.5f + 0.5f * std::sin (0.0007f * (float) t);
            float pan = 1.4f * std::sin (0.0003f * (float) t);
            if (t % 9001 == 17)
                frequency = std::numeric_limits<double>::quiet_NaN();
            if (t % 7001 == 5)
                position = std::numeric_limits<float>::quiet_NaN();
            if (t % 5003 == 3)
                position = t % 2 == 0 ? -3.0f : 7.0f;
            if (t % 6007 == 11)
                pan = std::numeric_limits<float>::infinity();
            if (t == 20000)
                for (auto* layer : { &laned, &alone })
                    layer->setSettings (c.sizeMs * 0.5f, 1.0f - c.spreadAndTravel, c.spreadAndTravel);
            // Another quality: fewer grains leave lanes behind that must stay as they are.
            if (t == 25000)
                for (auto* layer : { &laned, &alone })
                    layer->prepare (96000.0, (c.quality + 2) % 3);

            wideLanes::allow (true);
            const auto got = laned.render (*bank, frequency, position, pan);
            wideLanes::allow (false);
            const auto want = alone.render (*bank, frequency, position, pan);
            ASSERT_EQ (bits (got.left), bits (want.left)) << "sample " << t;
            ASSERT_EQ (bits (got.right), bits (want.right)) << "sample " << t;
            ASSERT_TRUE (std::isfinite (got.left) && std::isfinite (got.right)) << "sample " << t;
            sumOfSquares += (double) got.left * got.left + (double) got.right * got.right;
        }
        // Both paths silent would also agree: the cloud must be heard.
        EXPECT_GT (std::sqrt (sumOfSquares / (2.0 * length)), 0.01);

        EXPECT_EQ (std::memcmp (&laned.grains, &alone.grains, sizeof laned.grains), 0);
        EXPECT_EQ (laned.state, alone.state);
    }
    wideLanes::allow (true);
}
} // namespace orvel
