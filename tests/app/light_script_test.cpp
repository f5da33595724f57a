#include "app/light_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "case_names.h"
#include "capture.h"
#include "temp_dir.h"

namespace {

struct PrefixCase {
    std::string program;
    std::string prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os)
{
    *os << case_names::quoted(c.program) << " -> " << case_names::quoted(c.prefix);
}

class ScriptPrefixTest : public testing::TestWithParam<PrefixCase> {};

TEST_P(ScriptPrefixTest, ArgumentSlotFollowsThePrefix)
{
    const PrefixCase& c = GetParam();
    ASSERT_TRUE(script_prefix_fits(c.program.c_str()));
    EXPECT_EQ(script_prefix_length(c.program.c_str()), c.prefix.size());
    format_script(c.program.c_str());
    EXPECT_EQ(std::string(script), c.prefix);
    EXPECT_EQ(script_arg, script + c.prefix.size());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ScriptPrefixTest,
    testing::Values(PrefixCase{"./a", "./a.sh "},            // slot at byte 7
                    PrefixCase{"halvory", "./halvory.sh "},  // bare: never looked up on PATH
                    PrefixCase{"-x/ctl", "./-x/ctl.sh "},    // never an option to the shell
                    PrefixCase{"-", "./-.sh "}, PrefixCase{"", "./.sh "}, PrefixCase{"my ctl", "'./my ctl.sh' "},
                    PrefixCase{"/opt/x_y.z/A+B-c,d:e@f%9", "/opt/x_y.z/A+B-c,d:e@f%9.sh "},
                    PrefixCase{"./my prog", "'./my prog.sh' "}, PrefixCase{"./it's", "'./it'\\''s.sh' "},
                    PrefixCase{"''", "'./'\\'''\\''.sh' "}, PrefixCase{"x=y", "'./x=y.sh' "},
                    PrefixCase{"./a;b", "'./a;b.sh' "}, PrefixCase{"./$HOME", "'./$HOME.sh' "},
                    PrefixCase{"./\xc3\xa9", "'./\xc3\xa9.sh' "},
                    PrefixCase{"/" + std::string(1010, 'a'), "/" + std::string(1010, 'a') + ".sh "}),
    case_names::described_by([](const PrefixCase& c) { return c.program; }));

// The path that the check looks at is the file that the command runs.
TEST(ScriptPath, IsTheFileTheCommandRuns)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ctl", "./ctl.sh"},         {"-x/ctl", "./-x/ctl.sh"}, {"./ctl", "./ctl.sh"},
        {"/abs/ctl", "/abs/ctl.sh"}, {"my ctl", "./my ctl.sh"}, {"it's", "./it's.sh"},
    };
    for (const auto& [program, path] : cases) {
        char buffer[64];
        EXPECT_EQ(script_path(program, buffer, sizeof buffer), std::strlen(path)) << program;
        EXPECT_STREQ(buffer, path);
    }
    char small[5];
    EXPECT_EQ(script_path("ctl", small, sizeof small), 8u);
    EXPECT_STREQ(small, "./ct");
}

TEST(ScriptPrefix, LongestPathsThatFit)
{
    // 1011 characters give the longest prefix, 1015, with the slot at byte 1015.
    const std::string longest = "./" + std::string(1009, 'a');
    format_script(longest.c_str());
    EXPECT_EQ(script_arg, script + 1015);
    EXPECT_FALSE(script_prefix_fits((longest + "a").c_str()));
    // "./" in front of a bare name or a leading "-" counts too.
    EXPECT_TRUE(script_prefix_fits(std::string(1009, 'a').c_str()));
    EXPECT_FALSE(script_prefix_fits(std::string(1010, 'a').c_str()));
    EXPECT_FALSE(script_prefix_fits(("-/" + std::string(1008, 'a')).c_str()));

    // Quoting takes three characters more: the quotes and nothing else.
    const std::string quoted = "./" + std::string(1005, 'a') + " b";
    EXPECT_EQ(script_prefix_length(quoted.c_str()), 1015u);
    EXPECT_TRUE(script_prefix_fits(quoted.c_str()));
    EXPECT_FALSE(script_prefix_fits((quoted + "c").c_str()));
    // Each embedded quote takes three more.
    EXPECT_FALSE(script_prefix_fits(std::string(400, '\'').c_str()));
}

// A prefix that does not fit is cut at 1015 characters and terminated there,
// the slot behind the cut: "off" and its terminator end inside the buffer,
// and nothing behind the slot is written.
TEST(ScriptPrefix, PrefixTooLongIsCutWithTheSlotInsideTheBuffer)
{
    for (const std::string& program :
         {std::string(5000, '\''), "./" + std::string(2000, 'a'), "-" + std::string(1200, 'b')}) {
        memset(script, 'x', sizeof script);
        format_script(program.c_str());
        EXPECT_EQ(script[1015], '\0');
        EXPECT_EQ(strlen(script), 1015u);
        EXPECT_EQ(script_arg, script + 1015);
        EXPECT_EQ(std::string(script + 1016, sizeof script - 1016), std::string(8, 'x'));
        EXPECT_LE(script_arg + sizeof "off", script + sizeof script);
    }
}

class ControlTest : public testing::Test {
protected:
    // The program lives in the temporary directory, which is also the
    // working directory, so that anything a wrong command line does shows
    // there.
    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(saved_cwd), 0); }

    int run(const std::string& program, bool on)
    {
        format_script(program.c_str());
        return control(on);
    }

    TempDir dir;
    char saved_cwd[PATH_MAX];
    Capture out{stdout};
    Capture err{stderr};
};

TEST_F(ControlTest, SuccessPrintsNothing)
{
    write_script(dir / "light.sh", "echo \"$1\" >> runs\n");
    EXPECT_EQ(run("./light", false), 0);
    EXPECT_EQ(std::string(script), "./light.sh off");
    EXPECT_EQ(control(true), 0);
    // Nothing of "off" is left behind "on".
    EXPECT_EQ(std::string(script), "./light.sh on");
    EXPECT_EQ(read_file(dir / "runs"), "off\non\n");
    EXPECT_EQ(out.take(), "");
}

struct FailureCase {
    const char* name;
    const char* body;  // nullptr: no script file
    mode_t mode;
    int status;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControlFailureTest : public ControlTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ControlFailureTest, ReportsTheStatus)
{
    const FailureCase& c = GetParam();
    const std::string program = dir / "light";
    if (c.body != nullptr) write_script(program + ".sh", c.body, c.mode);

    // Reported at every run.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run(program, false), c.status);
        EXPECT_EQ(out.take(), "system(\"" + program + ".sh off\") = " + std::to_string(c.status) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ControlFailureTest,
                         testing::Values(FailureCase{"exits_1", "exit 1\n", 0755, 256},
                                         FailureCase{"missing", nullptr, 0, 32512},
                                         FailureCase{"not_executable", "exit 0\n", 0644, 32256}),
                         [](const testing::TestParamInfo<FailureCase>& case_info) { return case_info.param.name; });

TEST_F(ControlTest, FailureLineShowsTheQuotedCommandLine)
{
    write_script(dir / "it's.sh", "exit 2\n");
    EXPECT_EQ(run("./it's", true), 512);
    EXPECT_EQ(out.take(), "system(\"'./it'\\''s.sh' on\") = 512\n");
}

struct SpecialCase {
    const char* program;  // in the working directory
    const char* decoy;    // what an unquoted command line would run instead, or nullptr
};

void PrintTo(const SpecialCase& c, std::ostream* os)
{
    *os << case_names::quoted(c.program);
    if (c.decoy != nullptr) *os << " (decoy " << case_names::quoted(c.decoy) << ")";
}

class ControlSpecialPathTest : public ControlTest, public testing::WithParamInterface<SpecialCase> {};

TEST_P(ControlSpecialPathTest, RunsTheRightScriptAndNothingElse)
{
    const SpecialCase& c = GetParam();
    const std::string script_file = std::string(c.program) + ".sh";
    write_script(dir / script_file, "echo \"$1\" > marker\n");
    std::set<std::string> expected = {script_file, "marker"};
    if (c.decoy != nullptr) {
        write_script(dir / c.decoy, "touch decoy-ran\n");
        expected.insert(c.decoy);
    }

    EXPECT_EQ(run(std::string("./") + c.program, false), 0);
    EXPECT_EQ(read_file(dir / "marker"), "off\n");
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(out.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, ControlSpecialPathTest,
                         testing::Values(SpecialCase{"a b", "a"}, SpecialCase{"a;touch pwned", "a"},
                                         SpecialCase{"a&b", "a"}, SpecialCase{"a>b", "a"}, SpecialCase{"it's", nullptr},
                                         SpecialCase{"a\"b", nullptr}, SpecialCase{"$(touch pwned)", nullptr},
                                         SpecialCase{"`touch pwned`", nullptr},
                                         // A glob: it would also match the decoy.
                                         SpecialCase{"*", "a.sh"}),
                         case_names::described_by([](const SpecialCase& c) { return std::string(c.program); }));

}  // namespace
