#include "engine/PrefaultedMemory.h"

#include <cstdint>

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace orvel
{
bool prefaultForWriting (void* data, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t smallest = 64 * 1024; // below this the call costs more than the faults it saves
    if (data == nullptr || bytes < smallest)
        return false;
    static const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    if (pageBytes == 0 || (pageBytes & (pageBytes - 1)) != 0)
        return false;
    const auto first = reinterpret_cast<std::uintptr_t> (data);
    const auto start = (first + pageBytes - 1) & ~(pageBytes - 1);
    const auto end = (first + bytes) & ~(pageBytes - 1);
    // A kernel without the request refuses it; the writes then fault as before.
    return end > start
           && ::madvise (reinterpret_cast<void*> (start), (std::size_t) (end - start), MADV_POPULATE_WRITE) == 0;
#else
    (void) data;
    (void) bytes;
    return false;
#endif
}
} // namespace orvel
