#include "services/UpdateBuildConfiguration.h"

// The build passes these to this file alone; the fallbacks keep other build
// set-ups compiling as a program without update configuration.
#ifndef ORVEL_UPDATE_KEY_ID
 #define ORVEL_UPDATE_KEY_ID ""
#endif
#ifndef ORVEL_UPDATE_PUBLIC_KEY
 #define ORVEL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef ORVEL_UPDATE_CHANNEL
 #define ORVEL_UPDATE_CHANNEL "stable"
#endif
#ifndef ORVEL_UPDATE_RELEASE_HOST
 #define ORVEL_UPDATE_RELEASE_HOST "https://updates.fenmarrow.com"
#endif
#ifndef ORVEL_UPDATE_GATEWAY_HOST
 #define ORVEL_UPDATE_GATEWAY_HOST "https://downloads.fenmarrow.com"
#endif
#ifndef ORVEL_UPDATE_WEBSITE
 #define ORVEL_UPDATE_WEBSITE "https://www.fenmarrow.com"
#endif

namespace orvel::services::distribution
{
const UpdateBuildConfiguration& getUpdateBuildConfiguration()
{
    static const UpdateBuildConfiguration configuration {
        ORVEL_UPDATE_KEY_ID,
        ORVEL_UPDATE_PUBLIC_KEY,
        ORVEL_UPDATE_CHANNEL,
        ORVEL_UPDATE_RELEASE_HOST,
        ORVEL_UPDATE_GATEWAY_HOST,
        ORVEL_UPDATE_WEBSITE,
    };
    return configuration;
}
} // namespace orvel::services::distribution
