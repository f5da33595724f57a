// The service's HALVORY_BACKEND line, read as halvory-generator reads
// /etc/default/halvory: the last such line, one quote dropped, the value up
// to a quote or a blank; the file is never run.
#include "check/service_way.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SettingCase {
    const char* text;
    bool found;
    const char* value;
};

class LastBackendSetting : public testing::TestWithParam<SettingCase> {};

TEST_P(LastBackendSetting, ReadsAsTheGeneratorReads)
{
    const SettingCase& c = GetParam();
    char value[16] = "unchanged";
    EXPECT_EQ(last_backend_setting(c.text, value, sizeof value), c.found) << c.text;
    if (c.found) {
        EXPECT_STREQ(value, c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LastBackendSetting,
    testing::Values(SettingCase{"HALVORY_BACKEND=kernel\n", true, "kernel"},
                    SettingCase{"# HALVORY_BACKEND=kernel\n", false, ""},
                    SettingCase{"HALVORY_OPTIONS=-d /dev/i2c-3\n", false, ""},
                    SettingCase{"  HALVORY_BACKEND=\"kernel\"\n", true, "kernel"},
                    SettingCase{"HALVORY_BACKEND='registers' # the Pi 4\n", true, "registers"},
                    SettingCase{"HALVORY_BACKEND=kernel\nHALVORY_BACKEND=registers\n", true, "registers"},
                    SettingCase{"HALVORY_BACKEND=kernel\nHALVORY_BACKEND=\n", true, ""},
                    SettingCase{"HALVORY_BACKEND=$(reboot)\n", true, "$(reboot)"},
                    SettingCase{"HALVORY_BACKEND=kernel", true, "kernel"},
                    SettingCase{"HALVORY_BACKEND=averyveryverylongvalue\n", true, "averyveryverylo"}));

}  // namespace
