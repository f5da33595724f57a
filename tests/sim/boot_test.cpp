// halvory-sim's boot: the environment, the scenario file and the refusals that
// end the process before main runs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class BootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("HALVORY_BUILD");
        if (build == nullptr) GTEST_SKIP() << "HALVORY_BUILD not set";
        program_ = std::string(build) + "/halvory-sim";
        struct stat info {};
        if (::stat(program_.c_str(), &info) != 0) GTEST_SKIP() << program_ << " not built";
        dir_ = ::testing::TempDir() + "boot_" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0755);
        // Run from the folder, so that the settings file, argv[0] + ".conf", lands there.
        const std::string link = dir_ + "/halvory-sim";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(program_.c_str(), link.c_str()), 0);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

    std::string read(const std::string& name)
    {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the program in the test's folder with the environment given; its exit status.
    int run(const std::string& environment)
    {
        const std::string command = "cd '" + dir_ + "' && env -u HALVORY_SIM_SCENARIO -u HALVORY_SIM_TRACE " +
                                    "-u HALVORY_SIM_CLOCK " + environment + " ./halvory-sim >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string program_;
    std::string dir_;
};

TEST_F(BootTest, AScenarioErrorEndsTheProcessWithStatus2BeforeMain)
{
    write("bad.scn", "board pi4b\n# fine so far\nbogus 3\n");
    EXPECT_EQ(run("HALVORY_SIM_SCENARIO=bad.scn HALVORY_SIM_TRACE=trace.txt"), 2);
    EXPECT_EQ(read("err.txt"), "halvory-sim: bad.scn:3: unknown statement \"bogus\"\n");
    EXPECT_EQ(read("out.txt"), "");
    EXPECT_EQ(read("trace.txt"), "");
}

TEST_F(BootTest, AMissingScenarioIsRefusedAtLine0)
{
    EXPECT_EQ(run("HALVORY_SIM_SCENARIO=missing.scn"), 2);
    EXPECT_EQ(read("err.txt"), "halvory-sim: missing.scn:0: cannot read: No such file or directory\n");
}

TEST_F(BootTest, AnUnknownClockModeIsRefused)
{
    write("ok.scn", "at 0 end\n");
    EXPECT_EQ(run("HALVORY_SIM_SCENARIO=ok.scn HALVORY_SIM_CLOCK=slow"), 2);
    EXPECT_EQ(read("err.txt"), "halvory-sim: HALVORY_SIM_CLOCK: must be fast or real\n");
}

TEST_F(BootTest, TimeZeroStatementsTakeEffectBeforeMain)
{
    write("zero.scn", "board pi1b\nat 0 motion on\nat 0 settings \"lux_threshold=3\\n\"\nat 0 end\n");
    EXPECT_EQ(run("HALVORY_SIM_SCENARIO=zero.scn HALVORY_SIM_TRACE=trace.txt HALVORY_SIM_CLOCK=real"), 0);
    EXPECT_EQ(read("trace.txt"),
              "0.000 scenario motion on\n"
              "0.000 scenario settings \"lux_threshold=3\\n\"\n"
              "0.000 state 6 func=0 pull=none level=1\n"
              "0.000 state 10 func=0 pull=none level=1\n"
              "0.000 state 13 func=0 pull=none level=0\n"
              "0.000 state 21 func=0 pull=none level=0\n"
              "0.000 end\n");
    EXPECT_EQ(read("halvory-sim.conf"), "lux_threshold=3\n");
    EXPECT_EQ(read("out.txt"), "");
    EXPECT_EQ(read("err.txt"), "");
}

}  // namespace
