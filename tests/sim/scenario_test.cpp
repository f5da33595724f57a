#include "sim/room/scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "case_names.h"

namespace {

struct Parsed {
    std::unique_ptr<sim::Scenario> scenario = std::make_unique<sim::Scenario>();
    sim::ScenarioError error{};
    bool ok = false;
};

Parsed parse(const std::string& text)
{
    Parsed p;
    p.ok = sim::parse_scenario(text.data(), text.size(), p.scenario.get(), &p.error);
    return p;
}

std::string line_of(const sim::Scenario& s, size_t i)
{
    return std::string(s.pool + s.timed[i].line, s.timed[i].line_length);
}

std::string text_of(const sim::Scenario& s, size_t i)
{
    return std::string(s.pool + s.timed[i].text, s.timed[i].text_length);
}

TEST(Scenario, BoardStatementsSetTheBoard)
{
    Parsed p = parse(
        "# a comment\n"
        "\n"
        "board pi3b   # the board\n"
        "gpiochip pinctrl-other 32\n"
        "mem map-fail 3\n"
        "i2c /dev/i2c-7\n"
        "i2c /dev/i2c-8\n"
        "lamp 12.5\n"
        "clock real\r\n");
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    const sim::Scenario& s = *p.scenario;
    EXPECT_STREQ(s.board->name, "pi3b");
    EXPECT_TRUE(s.gpiochip_given);
    EXPECT_TRUE(s.gpiochip_present);
    EXPECT_STREQ(s.gpiochip_label, "pinctrl-other");
    EXPECT_EQ(s.gpiochip_lines, 32u);
    EXPECT_FALSE(s.mem_denied);
    EXPECT_EQ(s.mem_map_fail, 3);
    ASSERT_EQ(s.extra_i2c_count, 2);
    EXPECT_STREQ(s.extra_i2c_paths[1], "/dev/i2c-8");
    EXPECT_DOUBLE_EQ(s.lamp_lux, 12.5);
    EXPECT_TRUE(s.clock_given);
    EXPECT_EQ(s.clock, sim::ClockMode::real);
    EXPECT_EQ(s.timed_count, 0u);
}

TEST(Scenario, WhatOtherUsersLeftAtReset)
{
    Parsed p = parse(
        "board unknown\n"
        "mem locked-down\n"
        "mem map-denied 2\n"
        "pin 10 func 4\n"
        "pin 57 func 7\n"
        "clock pwm 6 0x2000 1\n"
        "sensor address 0x5c\n"
        "at 1 sensor off\n");
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    const sim::Scenario& s = *p.scenario;
    EXPECT_STREQ(s.board->name, "unknown");
    EXPECT_EQ(s.board->peripheral_base, 0u);
    EXPECT_TRUE(s.mem_locked_down);
    EXPECT_EQ(s.mem_map_denied, 2);
    EXPECT_EQ(s.pin_function[10], 4);
    EXPECT_EQ(s.pin_function[57], 7);
    EXPECT_EQ(s.pin_function[11], -1);
    EXPECT_TRUE(s.pwm_clock_given);
    EXPECT_EQ(s.pwm_clock_src, 6u);
    EXPECT_EQ(s.pwm_clock_div, 0x2000u);
    EXPECT_EQ(s.pwm_clock_mash, 1u);
    EXPECT_EQ(s.sensor_address, 0x5c);
    ASSERT_EQ(s.timed_count, 1u);
    EXPECT_EQ(s.timed[0].action, sim::Action::sensor);

    Parsed defaults = parse("");
    EXPECT_FALSE(defaults.scenario->mem_locked_down);
    EXPECT_EQ(defaults.scenario->mem_map_denied, 0);
    EXPECT_FALSE(defaults.scenario->pwm_clock_given);
    EXPECT_EQ(defaults.scenario->sensor_address, 0x23);
}

TEST(Scenario, DefaultsWithoutBoardStatements)
{
    Parsed p = parse("gpiochip none\nmem denied\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.scenario->board, nullptr);  // pi4b when started
    EXPECT_FALSE(p.scenario->gpiochip_present);
    EXPECT_TRUE(p.scenario->mem_denied);
    EXPECT_FALSE(p.scenario->clock_given);
    EXPECT_DOUBLE_EQ(p.scenario->lamp_lux, 0);
}

TEST(Scenario, TimedStatementsKeepTimeActionAndLine)
{
    Parsed p = parse(
        "at 0 lux 5\n"
        "at 2   motion on\n"
        "at 2.25 near off\n"
        "at 3 sensor off\n"
        "at 3 rx low\n"
        "at 3.000000001 rx ok\n"
        "at 4 settings \"lux_threshold = 20\\n# not a comment\\t\\\\\\\"\\r\"  # a comment\n"
        "at 5 settings-touch\n"
        "at 6 settings-remove\n"
        "at 150 end\n");
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    const sim::Scenario& s = *p.scenario;
    ASSERT_EQ(s.timed_count, 10u);
    EXPECT_EQ(s.timed[0].at_ns, 0);
    EXPECT_EQ(s.timed[0].action, sim::Action::lux);
    EXPECT_DOUBLE_EQ(s.timed[0].lux, 5);
    EXPECT_EQ(s.timed[1].at_ns, 2000000000);
    EXPECT_TRUE(s.timed[1].on);
    EXPECT_EQ(line_of(s, 1), "motion on");
    EXPECT_EQ(s.timed[2].at_ns, 2250000000);
    EXPECT_EQ(s.timed[2].action, sim::Action::near);
    EXPECT_FALSE(s.timed[2].on);
    EXPECT_EQ(s.timed[3].action, sim::Action::sensor);
    EXPECT_EQ(s.timed[4].rx, sim::RxMode::stuck_low);
    EXPECT_EQ(s.timed[5].at_ns, 3000000001);
    EXPECT_EQ(s.timed[5].rx, sim::RxMode::ok);
    EXPECT_EQ(s.timed[6].action, sim::Action::settings);
    EXPECT_EQ(text_of(s, 6), "lux_threshold = 20\n# not a comment\t\\\"\r");
    EXPECT_EQ(line_of(s, 6), "settings \"lux_threshold = 20\\n# not a comment\\t\\\\\\\"\\r\"");
    EXPECT_EQ(s.timed[7].action, sim::Action::settings_touch);
    EXPECT_EQ(s.timed[8].action, sim::Action::settings_remove);
    EXPECT_EQ(s.timed[9].action, sim::Action::end);
    EXPECT_EQ(s.timed[9].at_ns, 150000000000);
}

TEST(Scenario, LuxIsExactDecimal)
{
    Parsed p = parse("at 0 lux 0.1\nat 0 lux 300\nat 0 lux 12.345\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.scenario->timed[0].lux, 0.1);
    EXPECT_EQ(p.scenario->timed[1].lux, 300.0);
    EXPECT_EQ(p.scenario->timed[2].lux, 12.345);
}

struct BadCase {
    const char* text;
    int line;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << case_names::quoted(c.text) << " -> line " << c.line << ": " << c.reason;
}

class ScenarioErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioErrors, NameTheLineAndTheReason)
{
    const BadCase& c = GetParam();
    Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.line, c.line);
    EXPECT_STREQ(p.error.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioErrors,
    ::testing::Values(
        BadCase{"bogus\n", 1, "unknown statement \"bogus\""},
        BadCase{"board pi4b\n\nboard pi9\n", 3, "unknown board \"pi9\""}, BadCase{"board\n", 1, "missing argument"},
        BadCase{"board pi4b pi3b\n", 1, "unexpected \"pi3b\""},
        BadCase{"gpiochip pinctrl-bcm2711\n", 1, "missing argument"},
        BadCase{"gpiochip x 5x\n", 1, "bad number \"5x\""},
        BadCase{"gpiochip x 4294967296\n", 1, "bad number \"4294967296\""},
        BadCase{"gpiochip abcdefghijklmnopqrstuvwxyz0123456 5\n", 1,
                "label too long \"abcdefghijklmnopqrstuvwxyz0123456\""},
        BadCase{"mem allowed\n", 1, "bad argument \"allowed\""}, BadCase{"mem map-fail 0\n", 1, "bad number \"0\""},
        BadCase{"mem map-fail -1\n", 1, "bad number \"-1\""}, BadCase{"mem denied now\n", 1, "unexpected \"now\""},
        BadCase{"lamp -3\n", 1, "bad number \"-3\""}, BadCase{"lamp 1e3\n", 1, "bad number \"1e3\""},
        BadCase{"lamp 2.\n", 1, "bad number \"2.\""}, BadCase{"clock slow\n", 1, "bad argument \"slow\""},
        BadCase{"i2c a\ni2c b\ni2c c\ni2c d\ni2c e\ni2c f\ni2c g\ni2c h\n", 8, "too many i2c adapters"},
        BadCase{"at 1 lux 5\nboard pi3b\n", 2, "board statement after a timed one"},
        BadCase{"at 1 lux 5\nlamp 3\n", 2, "board statement after a timed one"},
        BadCase{"at 1 board pi3b\n", 1, "a board statement takes no time: \"board\""},
        BadCase{"lux 5\n", 1, "no time given for statement \"lux\""},
        BadCase{"at 2 lux 5\nat 1.5 lux 6\n", 2, "time out of order"}, BadCase{"at x lux 5\n", 1, "bad time \"x\""},
        BadCase{"at -1 lux 5\n", 1, "bad time \"-1\""}, BadCase{"at .5 lux 5\n", 1, "bad time \".5\""},
        BadCase{"at 1.0000000001 lux 5\n", 1, "bad time \"1.0000000001\""},
        BadCase{"at 1000000000 end\n", 1, "bad time \"1000000000\""}, BadCase{"at 1\n", 1, "missing argument"},
        BadCase{"at 1 lux\n", 1, "missing argument"}, BadCase{"at 1 lux five\n", 1, "bad number \"five\""},
        BadCase{"at 1 motion yes\n", 1, "bad argument \"yes\""},
        BadCase{"at 1 rx stuck\n", 1, "bad argument \"stuck\""}, BadCase{"at 1 end now\n", 1, "unexpected \"now\""},
        BadCase{"at 1 jump\n", 1, "unknown statement \"jump\""},
        BadCase{"at 1 settings lux_threshold=3\n", 1, "bad argument \"lux_threshold=3\""},
        BadCase{"at 1 settings \"open\n", 1, "unterminated text"},
        BadCase{"at 1 settings \"a\\qb\"\n", 1, "bad escape \"\\q\""},
        BadCase{"at 1 settings \"a\"b\n", 1, "text goes on after its closing quote"},
        BadCase{"at 1 settings \"a\" \"b\"\n", 1, "unexpected \"\"b\"\""},
        BadCase{"a b c d e f g h i\n", 1, "too many words"}, BadCase{"uptime\n", 1, "missing argument"},
        BadCase{"uptime -1\n", 1, "bad number \"-1\""},
        BadCase{"uptime 4611686018.427387904\n", 1, "bad number \"4611686018.427387904\""},
        BadCase{"uptime 99999999999\n", 1, "bad number \"99999999999\""},
        BadCase{"uptime 1.0000000001\n", 1, "bad number \"1.0000000001\""},
        BadCase{"at 1 uptime 5\n", 1, "a board statement takes no time: \"uptime\""},
        BadCase{"script\n", 1, "missing argument"}, BadCase{"script runs 1\n", 1, "bad argument \"runs\""},
        BadCase{"script takes\n", 1, "missing argument"}, BadCase{"script takes -1\n", 1, "bad number \"-1\""},
        BadCase{"script takes fake\n", 1, "bad number \"fake\""}, BadCase{"script takes 1 2\n", 1, "unexpected \"2\""},
        BadCase{"at 1 script takes\n", 1, "missing argument"},
        BadCase{"at 1 lux 5\nscript takes 1\n", 2, "board statement after a timed one"},
        BadCase{"at 1 settings-rename a=1\n", 1, "bad argument \"a=1\""},
        BadCase{"at 1 settings-fifo now\n", 1, "unexpected \"now\""},
        BadCase{"at 1 settings-dir x\n", 1, "unexpected \"x\""}, BadCase{"at 1 settings-link\n", 1, "missing argument"},
        BadCase{"at 1 settings-link \"\"\n", 1, "bad argument \"\"\"\""},
        BadCase{"mem map-denied 0\n", 1, "bad number \"0\""}, BadCase{"mem locked-down now\n", 1, "unexpected \"now\""},
        BadCase{"pin 58 func 1\n", 1, "bad pin \"58\""}, BadCase{"pin 10 mode 1\n", 1, "bad argument \"mode\""},
        BadCase{"pin 10 func 8\n", 1, "bad number \"8\""}, BadCase{"pin 10 func\n", 1, "missing argument"},
        BadCase{"clock pwm 6 2000 1\n", 1, "bad number \"2000\""},
        BadCase{"clock pwm 6 0x1000000 1\n", 1, "bad number \"0x1000000\""},
        BadCase{"clock pwm 16 0x2000 1\n", 1, "bad number \"16\""},
        BadCase{"clock pwm 6 0x2000 4\n", 1, "bad number \"4\""},
        BadCase{"clock pwm 6 0x2000\n", 1, "missing argument"},
        BadCase{"sensor address 0x80\n", 1, "bad address \"0x80\""},
        BadCase{"sensor address 92\n", 1, "bad address \"92\""},
        BadCase{"sensor off\n", 1, "no time given for statement \"sensor\""},
        BadCase{"at 1 sensor address 0x5c\n", 1, "unexpected \"0x5c\""},
        BadCase{"at 1 pin 10 func 4\n", 1, "a board statement takes no time: \"pin\""}),
    case_names::described_by([](const BadCase& c) { return std::string(c.text); }));

TEST(Scenario, RefusesANulByteAndOverlongLines)
{
    Parsed nul = parse(std::string("board pi4b\nat 1 lux 5\0\n", 22));
    EXPECT_FALSE(nul.ok);
    EXPECT_EQ(nul.error.line, 2);
    EXPECT_STREQ(nul.error.reason, "NUL byte in line");

    Parsed longline = parse("at 1 settings \"" + std::string(sim::max_scenario_line, 'x') + "\"\n");
    EXPECT_FALSE(longline.ok);
    EXPECT_STREQ(longline.error.reason, "line too long");
}

TEST(Scenario, FixedStorageLimitsAreErrors)
{
    std::string many;
    for (size_t i = 0; i <= sim::max_timed_statements; ++i) many += "at 1 motion on\n";
    Parsed p = parse(many);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.line, static_cast<int>(sim::max_timed_statements) + 1);
    EXPECT_STREQ(p.error.reason, "too many timed statements");

    const std::string over(sim::max_settings_text + 1, 'x');
    Parsed q = parse("at 1 lux 5\nat 1 settings \"" + over + "\"\n");
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.error.line, 2);
    EXPECT_STREQ(q.error.reason, "text too long");
}

// A week of events, written by a generator, and settings texts of megabytes
// (written escaped, twice as long) fit the fixed storage.
TEST(Scenario, HoldsAGeneratedWeekAndLargeSettingsTexts)
{
    std::string week;
    for (int i = 0; i < 100000; ++i) week += "at " + std::to_string(i * 6) + (i % 2 ? " motion off\n" : " motion on\n");
    Parsed p = parse(week);
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    EXPECT_EQ(p.scenario->timed_count, 100000u);
    EXPECT_EQ(p.scenario->timed[99999].at_ns, 599994 * int64_t{1000000000});

    std::string escaped;
    for (size_t i = 0; i < (size_t{1} << 20); ++i) escaped += "\\n";
    Parsed q = parse("at 1 settings \"" + escaped + "\"\nat 2 settings-rename \"" + escaped + "\"\n");
    ASSERT_TRUE(q.ok) << q.error.line << ": " << q.error.reason;
    EXPECT_EQ(q.scenario->timed[0].text_length, size_t{1} << 20);
    EXPECT_EQ(text_of(*q.scenario, 1), std::string(size_t{1} << 20, '\n'));
    EXPECT_EQ(line_of(*q.scenario, 0).size(), escaped.size() + 11);
}

TEST(Scenario, UptimeAndScriptTimes)
{
    Parsed d = parse("");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.scenario->uptime_ns, 4000900000000);
    EXPECT_TRUE(d.scenario->script.real);

    Parsed p = parse(
        "uptime 4294967.295999999\n"
        "script takes 2.5\n"
        "at 1 script takes real\n"
        "at 2 script takes 0\n");
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    const sim::Scenario& s = *p.scenario;
    EXPECT_EQ(s.uptime_ns, 4294967295999999);
    EXPECT_FALSE(s.script.real);
    EXPECT_EQ(s.script.takes_ns, 2500000000);
    EXPECT_EQ(s.timed[0].action, sim::Action::script_takes);
    EXPECT_TRUE(s.timed[0].script.real);
    EXPECT_FALSE(s.timed[1].script.real);
    EXPECT_EQ(s.timed[1].script.takes_ns, 0);
    EXPECT_EQ(line_of(s, 1), "script takes 0");

    // The largest uptime below 2^62 ns, and 0.
    EXPECT_EQ(parse("uptime 4611686018.427387903\n").scenario->uptime_ns, (int64_t{1} << 62) - 1);
    EXPECT_EQ(parse("uptime 0\n").scenario->uptime_ns, 0);
}

TEST(Scenario, SettingsReplacements)
{
    Parsed p = parse(
        "at 1 settings-rename \"a=1\\n\"\n"
        "at 2 settings-fifo\n"
        "at 3 settings-dir\n"
        "at 4 settings-link /dev/zero\n"
        "at 5 settings-link \"a b\"\n");
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.reason;
    const sim::Scenario& s = *p.scenario;
    EXPECT_EQ(s.timed[0].action, sim::Action::settings_rename);
    EXPECT_EQ(text_of(s, 0), "a=1\n");
    EXPECT_EQ(s.timed[1].action, sim::Action::settings_fifo);
    EXPECT_EQ(s.timed[2].action, sim::Action::settings_dir);
    EXPECT_EQ(s.timed[3].action, sim::Action::settings_link);
    EXPECT_EQ(text_of(s, 3), "/dev/zero");
    EXPECT_EQ(line_of(s, 3), "settings-link /dev/zero");
    EXPECT_EQ(text_of(s, 4), "a b");
}

TEST(Scenario, ALastLineWithoutNewlineCounts)
{
    Parsed p = parse("at 1 motion on\nat 2 end");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.scenario->timed_count, 2u);
}

TEST(Scenario, DemonstrationIsTheExampleFile)
{
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/tests/sim/"));
    std::ifstream in(root + "/examples/evening.scn");
    ASSERT_TRUE(in.good());
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), sim::demonstration_scenario);

    Parsed p = parse(sim::demonstration_scenario);
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ(p.scenario->board->name, "pi4b");
    EXPECT_DOUBLE_EQ(p.scenario->lamp_lux, 200);
    EXPECT_EQ(p.scenario->timed_count, 9u);
}

}  // namespace
