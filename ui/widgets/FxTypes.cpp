#include "ui/widgets/FxTypes.h"

#include "processor/SharedTables.h"

namespace orvel::ui
{
juce::String fxTypeCategory (int type)
{
    switch (type)
    {
        case 1: return "Distortion";
        case 2: case 3: case 6: case 7: case 11: return "Modulation";
        case 4: return "Delay";
        case 5: return "Reverb";
        case 8: case 26: return "EQ";
        case 9: case 10: case 27: case 28: case 29: return "Dynamics";
        case 12: case 13: return "TolvaneFXs";
        default: break;
    }
    if (type >= 14 && type <= 25)
        return orvel::extendedFxDescriptors[(size_t) (type - 14)].category;
    return "FX";
}

int accentRoleForFxType (int type)
{
    const auto family = fxTypeCategory (type);
    if (family == "Reverb") return 1;
    if (family == "Distortion") return 2;
    if (family == "Pitch") return 3;
    if (family == "Delay") return 4;
    if (family == "Stereo" || family == "EQ") return 5;
    if (family == "Dynamics" || family == "Lo-Fi") return 6;
    if (family == "Granular" || family == "Spectral" || family == "TolvaneFXs") return 7;
    return 0;
}
} // namespace orvel::ui
