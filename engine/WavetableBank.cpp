#include "engine/WavetableBank.h"

namespace orvel
{
std::shared_ptr<const WavetableBank> WavetableBank::factoryCore()
{
    static const std::shared_ptr<const WavetableBank> bank = std::make_shared<const WavetableBank> ("Factory Core");
    return bank;
}
} // namespace orvel
