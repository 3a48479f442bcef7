#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel::services::diagnostics
{
// Event ids of the diagnostic log.
enum EventId : int32_t
{
    instanceCreated = 0,
    instanceClosed = 1,
    prepared = 2,
    released = 3,
    stateSaved = 4,
    stateLoaded = 5,
    stateRejected = 6,
    soundStateApplied = 7,
    effectAdded = 11,
    effectRemoved = 12,
};

// The process-wide diagnostic service, shared by every processor of the process.
// This first form keeps the instance counter and takes events; the log file,
// service thread and support archive come with the full service.
class DiagnosticService
{
public:
    explicit DiagnosticService (juce::File diagnosticsFolder);
    ~DiagnosticService();

    // Hands out the next processor instance number (the first is 1).
    int32_t takeInstanceNumber() noexcept { return instanceCounter.fetch_add (1); }

    // Never blocks and never fails; an event that cannot be queued is counted as dropped.
    void logEvent (int32_t eventId, int32_t instanceNumber, double a, double b) noexcept;

    const juce::File& getFolder() const noexcept { return folder; }
    int64_t getDroppedEventCount() const noexcept { return droppedEvents.load(); }

    std::atomic<int32_t> instanceCounter { 1 };

private:
    const juce::File folder;
    std::atomic<int64_t> droppedEvents { 0 };

    JUCE_DECLARE_NON_COPYABLE (DiagnosticService)
};

// The living service while any holder keeps it, else a new one writing into
// "Diagnostics" under the user data root.
std::shared_ptr<DiagnosticService> getSharedDiagnosticService();
} // namespace orvel::services::diagnostics
