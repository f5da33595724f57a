#include "app/capabilities.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace {

// The value of one line of /proc/self/status ("CapEff:\t0000..."), or "".
std::string status_field(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

constexpr char no_capability[] = "0000000000000000";

// Checked in a child process, which keeps its capabilities from the test's;
// its exit status is the first check that failed.
int drop_in_child(const std::string& locked_file)
{
    const std::string bounding = status_field("CapBnd");
    // A mapping made while privileged, as the register pages are.
    const int fd = open(locked_file.c_str(), O_RDWR);
    void* page = fd >= 0 ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (page == MAP_FAILED) return 10;
    close(fd);

    if (!drop_capabilities()) return 11;
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        if (status_field(set) != no_capability) return 12;
    if (status_field("CapBnd") != bounding) return 13;
    // Root without CAP_DAC_OVERRIDE now meets the file's mode like anyone.
    if (open(locked_file.c_str(), O_RDWR) >= 0 || errno != EACCES) return 14;
    static_cast<volatile char*>(page)[0] = 'x';  // the mapping still works
    return munmap(page, 4096) == 0 ? 0 : 15;
}

TEST(DropCapabilities, NoneLeftButTheBoundingSetAndTheMappingsStay)
{
    if (geteuid() != 0 || status_field("CapEff") == no_capability)
        GTEST_SKIP() << "needs root with capabilities, whose drop it shows";
    TempDir dir;
    const std::string locked = dir / "locked";
    {
        std::ofstream(locked) << std::string(4096, '\0');
    }
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    const pid_t child = fork();
    if (child == 0) _exit(drop_in_child(locked));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no mapping, 11: the drop failed, 12: a capability is left, "
                                         "13: the bounding set changed, 14: the locked file opened, "
                                         "15: the mapping went";
}

}  // namespace
