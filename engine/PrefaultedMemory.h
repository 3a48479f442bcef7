#pragma once

#include <cstddef>
#include <vector>

namespace orvel
{
// Asks the system to back the whole pages inside [data, data + bytes) with
// writable memory now, in one call, instead of one page fault each time a
// first write reaches a page (on a virtual machine a fault taken one page at a
// time costs about twenty times a page filled in such a batch). What the pages
// hold is left as it is. Ranges under 64 KiB, and systems without the request,
// are left to fault as they are written. Returns whether the whole pages of the
// range were faulted in. Never called on the audio thread.
bool prefaultForWriting (void* data, std::size_t bytes) noexcept;

// v.assign (count, value), with the storage faulted in before it is filled:
// for the long lines and tables made while preparing, whose memory is often
// fresh from the system.
template <typename T>
void assignPrefaulted (std::vector<T>& v, std::size_t count, const T& value)
{
    if (count > v.capacity())
    {
        std::vector<T> fresh;
        fresh.reserve (count);
        v.swap (fresh);
    }
    prefaultForWriting (v.data(), count * sizeof (T));
    v.assign (count, value);
}
} // namespace orvel
