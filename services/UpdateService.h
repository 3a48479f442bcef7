#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::services::distribution
{
// The process-wide update service. This first form only exists and is shared;
// checks, signed update information and downloads come with the full service.
class UpdateService
{
public:
    UpdateService() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (UpdateService)
};

// The living service while any holder keeps it, else a new one with the built-in configuration.
std::shared_ptr<UpdateService> getSharedUpdateService();
} // namespace orvel::services::distribution
