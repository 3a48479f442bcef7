#include "services/UpdateService.h"

#include "services/SharedService.h"

namespace orvel::services::distribution
{
std::shared_ptr<UpdateService> getSharedUpdateService()
{
    static SharedServiceSlot<UpdateService> slot;
    return slot.acquire ([] { return std::make_shared<UpdateService>(); });
}
} // namespace orvel::services::distribution
