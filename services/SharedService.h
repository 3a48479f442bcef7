#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::services
{
// A process-wide service lives while any holder keeps it: the first user
// creates it, the last one destroys it. The weak reference is guarded by a
// spin lock because users may appear on any thread.
template <typename Service>
class SharedServiceSlot
{
public:
    template <typename Factory>
    std::shared_ptr<Service> acquire (Factory&& create)
    {
        const juce::SpinLock::ScopedLockType scope (lock);
        if (auto living = instance.lock())
            return living;

        std::shared_ptr<Service> created = create();
        instance = created;
        return created;
    }

private:
    juce::SpinLock lock;
    std::weak_ptr<Service> instance;
};
} // namespace orvel::services
