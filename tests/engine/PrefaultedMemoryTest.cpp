#include "engine/PrefaultedMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#if defined(__linux__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Which pages of a mapping are in memory, one flag per page.
std::vector<bool> residentPages (void* mapping, std::size_t pages, std::size_t pageBytes)
{
    std::vector<unsigned char> flags (pages);
    EXPECT_EQ (::mincore (mapping, pages * pageBytes, flags.data()), 0);
    std::vector<bool> resident (pages);
    for (std::size_t p = 0; p < pages; ++p)
        resident[p] = (flags[p] & 1) != 0;
    return resident;
}

TEST (PrefaultedMemory, BringsInTheWholePagesOfTheRangeAndNoOthers)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
    constexpr std::size_t pages = 64;
    auto* mapping = static_cast<unsigned char*> (
        ::mmap (nullptr, pages * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (mapping, MAP_FAILED);
    ::madvise (mapping, pages * pageBytes, MADV_NOHUGEPAGE);
    if (::madvise (mapping + (pages - 1) * pageBytes, pageBytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    {
        ::munmap (mapping, pages * pageBytes);
        GTEST_SKIP() << "this kernel cannot fault pages in ahead";
    }

    // From the middle of page 1 to the middle of page 40: pages 2..39 are whole.
    EXPECT_TRUE (orvel::prefaultForWriting (mapping + pageBytes + pageBytes / 2, 39 * pageBytes));
    const auto resident = residentPages (mapping, pages, pageBytes);
    for (std::size_t p = 0; p < pages - 1; ++p)
        EXPECT_EQ (resident[p], p >= 2 && p <= 39) << "page " << p;

    // A short range is left to fault as it is written.
    EXPECT_FALSE (orvel::prefaultForWriting (mapping + 44 * pageBytes, 8 * 1024));
    EXPECT_FALSE (residentPages (mapping, pages, pageBytes)[44]);

    // The pages brought in read as zeros, as fresh pages do (reading the others
    // would bring them in too, so they are read last).
    for (std::size_t i = 0; i < pages * pageBytes; ++i)
        ASSERT_EQ (mapping[i], 0) << "byte " << i;
    ::munmap (mapping, pages * pageBytes);
}
#endif

TEST (PrefaultedMemory, AssignLeavesWhatAssignLeaves)
{
    struct Case
    {
        std::size_t before, count;
    };
    // Empty, growing past the capacity, shrinking, the same size, large.
    for (const auto c : { Case { 0, 100 }, Case { 10, 50'000 }, Case { 50'000, 10 }, Case { 300, 300 }, Case { 0, 1 << 20 } })
    {
        std::vector<float> v (c.before, 7.0f);
        orvel::assignPrefaulted (v, c.count, 0.25f);
        ASSERT_EQ (v.size(), c.count);
        std::size_t wrong = 0;
        for (const auto x : v)
            wrong += x != 0.25f ? 1 : 0;
        EXPECT_EQ (wrong, 0u) << c.before << " -> " << c.count;
    }
}
} // namespace
