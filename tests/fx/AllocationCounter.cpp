/*
 * Routes the replaced forms of operator new through two helpers over malloc and aligned_alloc, and
 * the matching deletes through free. The helpers raise a per-thread tally while that thread's flag
 * is set; a counter object sets the flag and reports how far the tally has moved since its
 * construction.
 */
#include "tests/fx/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
// Never reset: counters take differences, so nested ones can share it.
thread_local int64_t allocations = 0;

void* allocate (std::size_t size)
{
    // Counted before the attempt, so a failed allocation counts too.
    if (counting)
        ++allocations;

    // malloc (0) may return null, which would pass for exhaustion here, so an empty request takes
    // one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 become
    // 128. Size 0 stays 0 and is replaced by one alignment unit below.
    const auto rounded = (size + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// free() takes blocks from malloc and aligned_alloc alike and ignores null, so every delete form
// can share it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// The non-throwing forms too: left to the run-time library (or a sanitizer's),
// their blocks would come back through the free() above from another allocator.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
// Forwards to the single-object form, so the request is counted once.
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept { return operator new (size, a, tag); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace orvel::test
{
AllocationCounter::AllocationCounter() noexcept : start (allocations), wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restores the saved flag instead of clearing it, so an inner counter's end leaves an outer
    // one counting.
    counting = wasCounting;
}

int64_t AllocationCounter::count() const noexcept
{
    // Frees don't lower the result. Call it on the constructing thread, since the tally is per
    // thread.
    return allocations - start;
}
} // namespace orvel::test
