// The owner of a handle: it releases the handle once on every way out unless
// the handle was handed on, and the caller's errno survives the release, so a
// failure after a first open still prints that failure's own text.
#include "platform/conventions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

int releases = 0;

// A release that fails as a close can fail, with an errno of its own.
void failing_release(int& handle)
{
    ++releases;
    handle = -1;
    errno = EIO;
}

using Clobbering = platform::Owned<int, failing_release>;

TEST(Owned, ReleasesOnceAndKeepsTheCallersErrno)
{
    releases = 0;
    {
        const Clobbering owned(7);
        errno = ENODEV;
    }
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(releases, 1);

    {
        Clobbering handed_on(7);
        EXPECT_EQ(handed_on.release(), 7);
    }
    EXPECT_EQ(releases, 1);
}

// Opens first, then second; -1 with errno when either fails, both closed.
int open_both(const char* first, const char* second, int* seen_first)
{
    const platform::Descriptor a(platform::open(first, O_RDONLY));
    if (a.get() < 0) return -1;
    *seen_first = a.get();
    const platform::Descriptor b(platform::open(second, O_RDONLY));
    if (b.get() < 0) return -1;
    return 0;
}

TEST(Descriptor, AFailureAfterAFirstOpenKeepsItsOwnText)
{
    int first = -1;
    errno = 0;
    EXPECT_EQ(open_both("/dev/null", "/nonexistent/halvory", &first), -1);
    EXPECT_EQ(std::string(std::strerror(errno)), "No such file or directory");
    ASSERT_GE(first, 0);
    EXPECT_EQ(fcntl(first, F_GETFD), -1) << "the first descriptor is still open";

    int held = -1;
    {
        platform::Descriptor fd(platform::open("/dev/null", O_RDONLY));
        held = fd.release();
    }
    EXPECT_GE(fcntl(held, F_GETFD), 0) << "a descriptor handed on was closed";
    ::close(held);

    const platform::Descriptor nothing(-1);  // closes nothing
    EXPECT_EQ(nothing.get(), -1);
}

}  // namespace
