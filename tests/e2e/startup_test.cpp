// Start-up as a user meets it: the command line, the usage text, the two
// start-up errors, the boards the controller runs on, and the program path
// from which the settings file and the light script are named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "e2e_run.h"

namespace e2e {
namespace {

const std::string printing_script = "echo \"ran $1\"\n";

const std::string options_line = "options: -d device ... I2C device name (\"/dev/i2c-1\")";

// The usage text is four writes; only the copyright line's wording is free.
void expect_usage(const std::string& err, const std::string& invalid)
{
    auto lines = split_lines(err);
    ASSERT_EQ(lines.size(), 6u) << err;
    EXPECT_FALSE(lines[1].empty()) << "copyright line";
    EXPECT_EQ(err,
              "Halvory, Version 1.00\n" + lines[1] + "\n\n" + options_line + "\n\ninvalid option: " + invalid + "\n");
}

// ---- Boards ------------------------------------------------------------------

struct BoardCase {
    const char* board;
    bool gpiochip;     // false: the scenario says `gpiochip none`
    const char* base;  // peripheral base, as the trace prints addresses: "0xfe"
    bool bcm2711;
};

void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.board;
}

std::string board_name(const testing::TestParamInfo<BoardCase>& info)
{
    return std::string(info.param.board) + (info.param.gpiochip ? "" : "_without_gpiochip");
}

// What the start-up leaves in the trace. On the BCM2835 family each pull is a
// GPPUD/GPPUDCLK sequence with three 2 us waits, latched at its first wait;
// on the BCM2711 a pull is one register write. The PWM clock start waits 2 us
// twice, the channel 2 us and 10 us.
std::vector<std::string> startup_trace(const BoardCase& c)
{
    const std::string base = c.base;
    std::vector<std::string> lines = {
        "0.000 open /dev/i2c-1",        "0.000 open /dev/mem",          "0.000 map " + base + "200000",
        "0.000 map " + base + "101000", "0.000 map " + base + "20c000", "0.000 map " + base + "20c000",
        "0.000 close /dev/mem",
    };
    if (c.gpiochip) {
        lines.push_back("0.000 open /dev/gpiochip0");
        lines.push_back("0.000 close /dev/gpiochip0");
    }
    const std::vector<std::string> bcm2835 = {
        "0.002 pull 10 down",
        "0.006 func 21 1",
        "0.012 set 21 0",
        "0.014 pull 6 up",
        "0.018 set 13 0",
        "0.018 func 13 1",
        "0.024 func 13 0",
        "0.028 clock pwm 6 0xa000 1",
        "0.040 pwm 0 2 en=1 ms=1 pol=0 rng=1315 dat=438",
    };
    const std::vector<std::string> bcm2711 = {
        "0.000 pull 10 down",
        "0.000 func 21 1",
        "0.000 set 21 0",
        "0.000 pull 6 up",
        "0.000 set 13 0",
        "0.000 func 13 1",
        "0.000 func 13 0",
        "0.004 clock pwm 6 0xf000 1",
        "0.016 pwm 0 2 en=1 ms=1 pol=0 rng=1315 dat=438",
    };
    for (const auto& line : c.bcm2711 ? bcm2711 : bcm2835) lines.push_back(line);
    return lines;
}

class BoardStartup : public testing::TestWithParam<BoardCase> {};

// A run of one second without motion: the start-up, the first cycle's script
// run at the start of the 300 ms grid, and nothing else until the end.
TEST_P(BoardStartup, SetsUpPinsAndCarrierOnly)
{
    const BoardCase& c = GetParam();
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    std::string scenario = std::string("board ") + c.board + "\n";
    if (!c.gpiochip) scenario += "gpiochip none\n";
    scenario += "at 1 end\n";

    RunResult r = run_sim(box, scenario);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = startup_trace(c);
    expected.push_back(c.bcm2711 ? "0.016 script off 0" : "0.040 script off 0");
    expected.push_back("1000.000 state 6 func=0 pull=up level=1");
    expected.push_back("1000.000 state 10 func=0 pull=down level=0");
    expected.push_back("1000.000 state 13 func=0 pull=none level=0");
    expected.push_back("1000.000 state 21 func=1 pull=none level=0");
    expected.push_back("1000.000 end");
    EXPECT_EQ(without_scenario(r.trace), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardStartup,
    testing::Values(BoardCase{"pi1b", true, "0x20", false}, BoardCase{"pi1b", false, "0x20", false},
                    BoardCase{"pi3b", true, "0x3f", false}, BoardCase{"pi3b", false, "0x3f", false},
                    BoardCase{"zero2w", true, "0x3f", false}, BoardCase{"zero2w", false, "0x3f", false},
                    BoardCase{"pi4b", true, "0xfe", true}, BoardCase{"pi4b", false, "0xfe", true}),
    board_name);

// The controller believes the chip's own line count: with 16 lines the light
// output GPIO21 is out of range, so it is never set up or switched, though
// the loop still decides and reports.
TEST(GpioChipDetection, LineCountLimitsThePins)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box,
                          "gpiochip pinctrl-bcm2711 16\nscript takes 0\n"
                          "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 3 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\n");
    EXPECT_EQ(between(of_kinds(r.trace, {"func", "pull", "set", "clock", "pwm"}), 0, 1),
              (std::vector<std::string>{"0.000 pull 10 down", "0.000 pull 6 up", "0.000 set 13 0", "0.000 func 13 1",
                                        "0.000 func 13 0", "0.004 clock pwm 6 0xf000 1",
                                        "0.016 pwm 0 2 en=1 ms=1 pol=0 rng=1315 dat=438"}));
    EXPECT_EQ(of_kind(r.trace, "light"), std::vector<std::string>{});
    EXPECT_EQ(count(r.trace, "3000.000 state 21 func=0 pull=none level=0"), 1);
}

// An unknown label leaves the line count alone and takes the board type's
// fallback: a pi4b is still a BCM2711.
TEST(GpioChipDetection, UnknownLabelFallsBackOnTheBoardType)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "gpiochip pinctrl-rp1 54\nat 1 end\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected = startup_trace(BoardCase{"pi4b", true, "0xfe", true});
    std::vector<std::string> actual = without_scenario(r.trace);
    ASSERT_GE(actual.size(), expected.size());
    actual.resize(expected.size());
    EXPECT_EQ(actual, expected);
}

// ---- Command line ------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* invalid;  // what the message names
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, SimulatorPrintsUsageAndOpensNothing)
{
    Sandbox box;
    RunResult r = run_sim(box, "at 5 end\n", GetParam().args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    expect_usage(r.err, GetParam().invalid);
    EXPECT_EQ(without_scenario(r.trace), std::vector<std::string>{});
}

TEST_P(UsageErrors, ControllerPrintsUsage)
{
    Sandbox box;
    RunResult r = run_controller(box, GetParam().args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    expect_usage(r.err, GetParam().invalid);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageErrors,
                         testing::Values(UsageCase{"unknown_letter", {"-x"}, "x"},
                                         UsageCase{"h_is_no_help", {"-h"}, "h"},
                                         UsageCase{"d_without_argument", {"-d"}, "d"},
                                         UsageCase{"bad_letter_after_d", {"-d", "/dev/i2c-1", "-x"}, "x"},
                                         UsageCase{"d_missing_after_d", {"-d", "/dev/i2c-1", "-d"}, "d"},
                                         UsageCase{"operand_alone", {"extra"}, "extra"},
                                         UsageCase{"operand_before_options", {"extra", "-d", "/dev/i2c-1"}, "extra"},
                                         UsageCase{"operand_after_options", {"-d", "/dev/i2c-1", "extra"}, "extra"},
                                         UsageCase{"first_of_two_operands", {"first", "second"}, "first"}),
                         ByName());

struct BusCase {
    const char* name;
    std::vector<std::string> args;
    const char* opened;
};

void PrintTo(const BusCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusChoice : public testing::TestWithParam<BusCase> {};

// The light sensor answers on whichever simulated bus was opened.
TEST_P(BusChoice, OpensTheLastDeviceGiven)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box,
                          "i2c /dev/i2c-0\ni2c /dev/i2c-3\nscript takes 0\n"
                          "at 0 lux 5\nat 2 motion on\nat 2.3 motion off\nat 3 end\n",
                          GetParam().args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PIR (5-)\nLIGHT ON\n");
    EXPECT_EQ(first(of_kinds(r.trace, {"open", "close"})), std::string("0.000 open ") + GetParam().opened);
    int bus_opens = 0;
    for (const auto& line : of_kind(r.trace, "open")) bus_opens += line.find("/dev/i2c-") != std::string::npos;
    EXPECT_EQ(bus_opens, 1);
    EXPECT_EQ(count(r.trace, "2460.016 i2c 0x23 r 0x00 0x0c"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BusChoice,
    testing::Values(BusCase{"default", {}, "/dev/i2c-1"}, BusCase{"one_option", {"-d", "/dev/i2c-0"}, "/dev/i2c-0"},
                    BusCase{"attached_argument", {"-d/dev/i2c-3"}, "/dev/i2c-3"},
                    BusCase{"last_of_two", {"-d", "/dev/i2c-0", "-d", "/dev/i2c-3"}, "/dev/i2c-3"}),
    ByName());

TEST(StartupErrors, MissingBusDevice)
{
    Sandbox box;
    const std::string expected = "Error: TWI::begin(/nonexistent/i2c-9) = No such file or directory\n";
    RunResult sim = run_sim(box, "at 5 end\n", {"-d", "/nonexistent/i2c-9"});
    EXPECT_EQ(sim.status, 255);
    EXPECT_EQ(sim.out, expected);
    EXPECT_EQ(sim.err, "");
    EXPECT_EQ(without_scenario(sim.trace), std::vector<std::string>{});

    RunResult pi = run_controller(box, {"-d", "/nonexistent/i2c-9"});
    EXPECT_EQ(pi.status, 255);
    EXPECT_EQ(pi.out, expected);
    EXPECT_EQ(pi.err, "");
}

// This PC has neither an I2C bus 1 nor "/dev/mem", so the Pi executable shows
// both start-up errors in their order.
TEST(StartupErrors, PiExecutableOnThisPc)
{
    struct stat info;
    if (::stat("/dev/mem", &info) == 0 || ::stat("/dev/i2c-1", &info) == 0) {
        GTEST_SKIP() << "this machine has /dev/mem or /dev/i2c-1";
    }
    Sandbox box;
    RunResult plain = run_controller(box, {});
    EXPECT_EQ(plain.status, 255);
    EXPECT_EQ(plain.out, "Error: TWI::begin(/dev/i2c-1) = No such file or directory\n");
    EXPECT_EQ(plain.err, "");

    RunResult null_bus = run_controller(box, {"-d", "/dev/null"});
    EXPECT_EQ(null_bus.status, 255);
    EXPECT_EQ(null_bus.out, "Error: RPIO::begin() = No such file or directory\n");
    EXPECT_EQ(null_bus.err, "");
}

struct MappingCase {
    const char* name;
    const char* scenario;
    const char* error;
    int maps_before;  // mappings that succeed before the failure
};

void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MappingFailure : public testing::TestWithParam<MappingCase> {};

// The bus was opened first, so it is closed again; nothing is configured.
TEST_P(MappingFailure, ReportsAndClosesTheBus)
{
    const MappingCase& c = GetParam();
    Sandbox box;
    Launch launch = sim_launch(box, std::string(c.scenario) + "at 5 end\n");
    launch.env = {"HALVORY_BACKEND=registers"};
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string("Error: RPIO::begin() = ") + c.error + "\n");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> trace = without_scenario(r.trace);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(first(trace), "0.000 open /dev/i2c-1");
    EXPECT_EQ(last(trace), "0.000 close /dev/i2c-1");
    EXPECT_EQ(of_kinds(trace, {"func", "pull", "set", "clock", "pwm", "fault", "state", "end"}),
              std::vector<std::string>{});
    const std::vector<std::string> pages = {"0.000 map 0xfe200000", "0.000 map 0xfe101000", "0.000 map 0xfe20c000"};
    std::vector<std::string> maps = of_kind(trace, "map");
    ASSERT_GE(maps.size(), static_cast<size_t>(c.maps_before));
    EXPECT_LT(maps.size(), 4u);
    for (int i = 0; i < c.maps_before; ++i) EXPECT_EQ(maps[i], pages[i]);
}

INSTANTIATE_TEST_SUITE_P(
    StartupErrors, MappingFailure,
    testing::Values(MappingCase{"mem_denied", "mem denied\n", "Permission denied", 0},
                    MappingCase{"pi5", "board pi5\n", "No such device", 0},
                    MappingCase{"first_map_fails", "mem map-fail 1\n", "Cannot allocate memory", 0},
                    MappingCase{"second_map_fails", "mem map-fail 2\n", "Cannot allocate memory", 1},
                    MappingCase{"third_map_fails", "mem map-fail 3\n", "Cannot allocate memory", 2},
                    MappingCase{"fourth_map_fails", "mem map-fail 4\n", "Cannot allocate memory", 3}),
    ByName());

TEST(StartupErrors, DeniedMemOpensNoMapping)
{
    Sandbox box;
    RunResult r = run_sim(box, "mem denied\nat 5 end\n");
    EXPECT_EQ(without_scenario(r.trace), (std::vector<std::string>{"0.000 open /dev/i2c-1", "0.000 close /dev/i2c-1"}));
}

// Only four pages are mapped, so a fifth mapping's failure never happens.
TEST(StartupErrors, FailureBeyondTheLastMappingIsHarmless)
{
    Sandbox box;
    box.script("halvory-sim.sh", quiet_script);
    RunResult r = run_sim(box, "mem map-fail 5\nat 1 end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(of_kind(r.trace, "map").size(), 4u);
    EXPECT_EQ(count(r.trace, "1000.000 end"), 1);
}

// ---- Program path ------------------------------------------------------------

struct PathCase {
    const char* name;     // the program's file name, started as ./NAME
    const char* command;  // the light script's command line for "off"
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramPath : public testing::TestWithParam<PathCase> {};

// The settings file is the plain path with ".conf"; the script path is quoted
// for the shell whenever the name holds a character the shell would act on.
TEST_P(ProgramPath, RunsExactlyItsOwnScript)
{
    const PathCase& c = GetParam();
    Sandbox box;
    box.script(std::string(c.name) + ".sh", printing_script);
    box.write(std::string(c.name) + ".conf", "lux_threshold=20\n");
    RunResult r = run(box, sim_launch(box, "at 1 end\n", {}, c.name));

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(20, 30, 10) + "ran off\n");
    EXPECT_EQ(of_kind(r.trace, "script"), std::vector<std::string>{"0.016 script off 0"});
    EXPECT_FALSE(box.exists("injected"));
    EXPECT_FALSE(box.exists("injected.sh"));
    EXPECT_FALSE(box.exists("off"));
}

TEST_P(ProgramPath, FailureLineShowsTheCommandAsRun)
{
    const PathCase& c = GetParam();
    Sandbox box;
    // The failing run takes no simulated time: a shell that a busy machine
    // starts slowly cannot carry the clock past the end before the line.
    RunResult r = run(box, sim_launch(box, "script takes 0\nat 1 end\n", {}, c.name));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("system(\"") + c.command + "\") = 32512\n");
    EXPECT_EQ(of_kind(r.trace, "script"), std::vector<std::string>{"0.016 script off 32512"});
    EXPECT_FALSE(box.exists("injected"));
}

INSTANTIATE_TEST_SUITE_P(Startup, ProgramPath,
                         testing::Values(PathCase{"halvory-sim", "./halvory-sim.sh off"},
                                         PathCase{"safe+x,y:z@w%v-1_2.3", "./safe+x,y:z@w%v-1_2.3.sh off"},
                                         PathCase{"my halvory", "'./my halvory.sh' off"},
                                         PathCase{"it's", "'./it'\\''s.sh' off"},
                                         PathCase{"halvory;touch injected", "'./halvory;touch injected.sh' off"},
                                         PathCase{"a$(touch injected)b", "'./a$(touch injected)b.sh' off"}),
                         [](const testing::TestParamInfo<PathCase>& case_info) {
                             return std::to_string(case_info.index) + "_" +
                                    case_names::identifier(case_info.param.name);
                         });

// The program path exactly as given: the light script that runs is the file
// beside the settings file, also for a bare name (never one found on PATH)
// and for a path that starts with "-" (never taken as the shell's option).
// "@" stands for the sandbox's absolute path.
struct GivenPathCase {
    const char* name;
    const char* argv0;
    const char* command;  // the command line for "off"
};

void PrintTo(const GivenPathCase& c, std::ostream* os)
{
    *os << c.argv0;
}

class GivenProgramPath : public testing::TestWithParam<GivenPathCase> {
protected:
    std::string absolute(const std::string& text) const
    {
        const auto at = text.find('@');
        return at == std::string::npos ? text : text.substr(0, at) + box.dir() + text.substr(at + 1);
    }

    void SetUp() override
    {
        box.make_dir("-x");
        box.make_dir("decoys");
    }

    // The program's files, as named in the sandbox.
    std::string beside() const
    {
        const std::string given = GetParam().argv0;
        return given.rfind("@/", 0) == 0 ? given.substr(2) : given;
    }

    RunResult run_given()
    {
        // What PATH would find: it must never run.
        for (const char* decoy : {"decoys/ctl.sh", "decoys/my ctl.sh", "decoys/it's.sh"})
            box.script(decoy, "touch \"$(dirname \"$0\")/../decoy-ran\"\n");
        Launch launch;
        launch.program = simulator_path();
        launch.argv0 = absolute(GetParam().argv0);
        launch.scenario = "script takes 0\nat 1 end\n";
        launch.env = {"PATH=" + box.path("decoys") + ":/usr/bin:/bin"};
        return run(box, launch);
    }

    Sandbox box;
};

TEST_P(GivenProgramPath, RunsTheScriptBesideTheSettingsFile)
{
    box.write(beside() + ".conf", "lux_threshold=20\n");
    box.script(beside() + ".sh", printing_script);
    RunResult r = run_given();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, echo(20, 30, 10) + "ran off\n");
    EXPECT_FALSE(box.exists("decoy-ran"));
}

TEST_P(GivenProgramPath, FailureLineShowsTheCommandAsRun)
{
    RunResult r = run_given();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "system(\"" + absolute(GetParam().command) + "\") = 32512\n");
    EXPECT_FALSE(box.exists("decoy-ran"));
}

INSTANTIATE_TEST_SUITE_P(Startup, GivenProgramPath,
                         testing::Values(GivenPathCase{"bare", "ctl", "./ctl.sh off"},
                                         GivenPathCase{"dash_folder", "-x/ctl", "./-x/ctl.sh off"},
                                         GivenPathCase{"relative", "./ctl", "./ctl.sh off"},
                                         GivenPathCase{"absolute", "@/ctl", "@/ctl.sh off"},
                                         GivenPathCase{"bare_with_space", "my ctl", "'./my ctl.sh' off"},
                                         GivenPathCase{"bare_with_quote", "it's", "'./it'\\''s.sh' off"},
                                         GivenPathCase{"dash_folder_with_quotes", "-x/my \"ctl\"",
                                                       "'./-x/my \"ctl\".sh' off"}),
                         ByName());

// A relative program path of `length` characters whose last element holds
// `middle`: four folders of 200 characters (file names stay below 255), made
// in the sandbox, and a last element to fill the length.
std::string long_program_path(const Sandbox& box, size_t length, const std::string& middle)
{
    std::string path = ".";
    for (int i = 0; i < 4; ++i) {
        path += "/" + std::string(200, static_cast<char>('p' + i));
        ::mkdir(box.path(path).c_str(), 0755);
    }
    path += "/";
    std::string last = "h" + middle;
    last += std::string(length - path.size() - last.size(), 'x');
    return path + last;
}

RunResult run_by_path(const Sandbox& box, const std::string& argv0, const std::vector<std::string>& args = {})
{
    Launch launch;
    launch.program = simulator_path();
    launch.argv0 = argv0;
    launch.args = args;
    launch.scenario = "at 1 end\n";
    return run(box, launch);
}

void expect_refused(const RunResult& r)
{
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
    EXPECT_EQ(split_lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.out.empty() ? ' ' : r.out.back(), '\n');
    EXPECT_EQ(r.out.find("TWI::begin"), std::string::npos) << r.out;
    EXPECT_EQ(without_scenario(r.trace), std::vector<std::string>{}) << "opened something";
}

// The script prefix (the path, ".sh" and a space) has 1015 characters at most.
TEST(LongProgramPath, LongestPathThatFitsRunsItsScript)
{
    Sandbox box;
    const std::string argv0 = long_program_path(box, 1011, "");
    ASSERT_EQ(argv0.size(), 1011u);
    box.script(argv0 + ".sh", printing_script);
    RunResult r = run_by_path(box, argv0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ran off\n");
    EXPECT_EQ(of_kind(r.trace, "script"), std::vector<std::string>{"0.016 script off 0"});
}

TEST(LongProgramPath, OneCharacterMoreIsRefused)
{
    Sandbox box;
    const std::string argv0 = long_program_path(box, 1012, "");
    ASSERT_EQ(argv0.size(), 1012u);
    box.script(argv0 + ".sh", printing_script);
    expect_refused(run_by_path(box, argv0));
    expect_refused(run_by_path(box, argv0, {"-d", "/nonexistent/i2c-9"}));
}

// The options are read before the path is judged.
TEST(LongProgramPath, UsageErrorComesFirst)
{
    Sandbox box;
    RunResult r = run_by_path(box, long_program_path(box, 1012, ""), {"-x"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    expect_usage(r.err, "x");
}

// The quotes count: "'" PATH ".sh'" " " must fit the same 1015 characters.
TEST(LongProgramPath, QuotedPathLimit)
{
    Sandbox box;
    const std::string fits = long_program_path(box, 1009, " a");
    box.script(fits + ".sh", printing_script);
    RunResult r = run_by_path(box, fits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ran off\n");

    expect_refused(run_by_path(box, long_program_path(box, 1010, " a")));
}

TEST(LongProgramPath, PiExecutableRefusesBeforeOpeningTheBus)
{
    Sandbox box;
    Launch launch;
    launch.program = controller_path();
    launch.argv0 = long_program_path(box, 1012, "");
    launch.args = {"-d", "/nonexistent/i2c-9"};
    launch.with_scenario = false;
    launch.with_trace = false;
    RunResult r = run(box, launch);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("TWI::begin"), std::string::npos) << r.out;
    EXPECT_EQ(split_lines(r.out).size(), 1u);
}

}  // namespace
}  // namespace e2e
