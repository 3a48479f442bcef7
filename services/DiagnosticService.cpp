#include "services/DiagnosticService.h"

#include "services/SharedService.h"

#include "platform/DataRoot.h"

namespace orvel::services::diagnostics
{
DiagnosticService::DiagnosticService (juce::File diagnosticsFolder) : folder (std::move (diagnosticsFolder)) {}

DiagnosticService::~DiagnosticService() = default;

void DiagnosticService::logEvent (int32_t, int32_t, double, double) noexcept
{
    // No log is open yet, so every event counts as dropped.
    droppedEvents.fetch_add (1, std::memory_order_relaxed);
}

std::shared_ptr<DiagnosticService> getSharedDiagnosticService()
{
    static SharedServiceSlot<DiagnosticService> slot;
    return slot.acquire ([] { return std::make_shared<DiagnosticService> (platform::getUserDataRoot().getChildFile ("Diagnostics")); });
}
} // namespace orvel::services::diagnostics
