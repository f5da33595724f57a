// Where the journal's cursor is kept: under the state directory that systemd
// hands the service, the first of several, else under /var/lib.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mqtt/journal_source.h"

namespace {

TEST(CursorPath, UnderTheServicesStateDirectoryElseVarLib)
{
    struct Case {
        const char* state_directory;  // nullptr: not set
        const char* path;
    };
    const Case cases[] = {
        {nullptr, "/var/lib/halvory-mqtt/cursor"},
        {"", "/var/lib/halvory-mqtt/cursor"},
        {"/var/lib/private/halvory-mqtt", "/var/lib/private/halvory-mqtt/cursor"},
        {"/var/lib/halvory-mqtt:/var/lib/other", "/var/lib/halvory-mqtt/cursor"},
    };
    for (const Case& c : cases) {
        if (c.state_directory == nullptr)
            unsetenv("STATE_DIRECTORY");
        else
            setenv("STATE_DIRECTORY", c.state_directory, 1);
        EXPECT_EQ(default_cursor_path(), c.path) << (c.state_directory ? c.state_directory : "not set");
    }
    unsetenv("STATE_DIRECTORY");
}

}  // namespace
