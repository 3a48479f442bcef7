#pragma once

#include <cstdint>

namespace orvel::test
{
// Counts heap allocations made through operator new on the calling thread while
// an instance lives. The fx test program replaces the global operator new for
// this (AllocationCounter.cpp), so audio-thread code can be shown to allocate
// nothing.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    int64_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    int64_t start = 0;
    bool wasCounting = false;
};
} // namespace orvel::test
