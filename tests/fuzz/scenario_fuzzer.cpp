// Fuzzes the scenario reader. For every input:
// - it accepts or refuses the text as the reference reader does, and refuses
//   it at the same line;
// - what it accepts holds the same board and timed statements;
// - a refused text was good up to the line before the refusal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/room/scenario.h"
#include "sim/room/scenario_statements.h"
#include "tests/fuzz/scenario_reference.h"

namespace {

// Too large for the stack.
sim::Scenario scenario;

std::string pooled(uint32_t offset, uint32_t length)
{
    return std::string(scenario.pool + offset, length);
}

const char* rx_name(sim::RxMode mode)
{
    switch (mode) {
    case sim::RxMode::ok: return "ok";
    case sim::RxMode::stuck_low: return "low";
    case sim::RxMode::stuck_high: return "high";
    }
    return "?";
}

std::string script_time(const sim::ScriptTime& time)
{
    return time.real ? "real" : reference::spelled_time(time.takes_ns);
}

std::string timed_fact(const sim::TimedStatement& t)
{
    std::string fact = "at " + reference::spelled_time(t.at_ns) + " " + sim::action_word(t.action);
    switch (t.action) {
    case sim::Action::lux: fact += " " + reference::spelled_value(t.lux); break;
    case sim::Action::settings:
    case sim::Action::settings_rename:
    case sim::Action::settings_link:
    case sim::Action::command: fact += " " + reference::spelled(pooled(t.text, t.text_length)); break;
    case sim::Action::script_takes: fact += " takes " + script_time(t.script); break;
    case sim::Action::rx: fact += std::string(" ") + rx_name(t.rx); break;
    case sim::Action::motion:
    case sim::Action::near:
    case sim::Action::sensor: fact += t.on ? " on" : " off"; break;
    default: break;
    }
    return fact + " | " + pooled(t.line, t.line_length);
}

std::string kernel_fact(const sim::KernelSetup& k)
{
    return "kernel chip " + std::to_string(k.chip_number) + (k.chip_denied ? " denied" : "") + " decoy " +
           (k.decoy_given ? std::string(k.decoy_label) + " " + std::to_string(k.decoy_lines) + " " +
                                std::to_string(k.decoy_number)
                          : std::string("default")) +
           (k.keep_outputs ? " keep" : "") + " pwmchip " +
           (!k.pwmchip_given     ? std::string("default")
            : !k.pwmchip_present ? std::string("none")
                                 : std::to_string(k.pwmchip_number)) +
           (k.pwm_left_lit ? " left-lit" : "") + (k.pwm_export_denied ? " export-denied" : "") + " overlay-pin " +
           std::to_string(k.overlay_pin);
}

// The parsed scenario as the reference's list of facts.
std::vector<std::string> facts_of(const sim::Scenario& s)
{
    std::vector<std::string> facts = {
        std::string("board ") + (s.board != nullptr ? s.board->name : "none"),
        "gpiochip " + (!s.gpiochip_given     ? std::string("default")
                       : !s.gpiochip_present ? std::string("none")
                                             : std::string(s.gpiochip_label) + " " + std::to_string(s.gpiochip_lines)),
        std::string("mem denied ") + (s.mem_denied ? "yes" : "no"),
        "mem map-fail " + std::to_string(s.mem_map_fail),
        std::string("mem locked-down ") + (s.mem_locked_down ? "yes" : "no"),
        "mem map-denied " + std::to_string(s.mem_map_denied),
        "clock pwm " + (s.pwm_clock_given ? std::to_string(s.pwm_clock_src) + " " + std::to_string(s.pwm_clock_div) +
                                                " " + std::to_string(s.pwm_clock_mash)
                                          : std::string("none")),
        "sensor address " + std::to_string(s.sensor_address),
        "lamp " + reference::spelled_value(s.lamp_lux),
        std::string("clock ") + (!s.clock_given                    ? "default"
                                 : s.clock == sim::ClockMode::fast ? "fast"
                                                                   : "real"),
        "uptime " + reference::spelled_time(s.uptime_ns),
        "script " + script_time(s.script),
        kernel_fact(s.kernel),
    };
    for (int i = 0; i < s.kernel.held_count; ++i)
        facts.push_back("line " + std::to_string(s.kernel.held[i].offset) + " " + s.kernel.held[i].consumer + " held");
    for (uint32_t pin = 0; pin < sim::GpioModel::pins; ++pin)
        if (s.pin_function[pin] >= 0)
            facts.push_back("pin " + std::to_string(pin) + " func " + std::to_string(s.pin_function[pin]));
    for (int i = 0; i < s.extra_i2c_count; ++i) facts.push_back(std::string("i2c ") + s.extra_i2c_paths[i]);
    for (size_t i = 0; i < s.timed_count; ++i) facts.push_back(timed_fact(s.timed[i]));
    return facts;
}

[[noreturn]] void differs(const char* what, const std::string& expected, const std::string& actual)
{
    std::fprintf(stderr, "scenario reader differs from the reference: %s\nexpected: %s\nactual:   %s\n", what,
                 expected.c_str(), actual.c_str());
    std::abort();
}

// The text up to (not including) line `line`, counted from 1.
std::string lines_before(const std::string& text, int line)
{
    size_t end = 0;
    for (int i = 1; i < line; ++i) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::ScenarioError error{};
    const bool accepted = sim::parse_scenario(text.data(), text.size(), &scenario, &error);
    const reference::ScenarioReading expected = reference::read_scenario(text);

    if (accepted != expected.accepted)
        differs("accepted", expected.accepted ? "yes" : "no at line " + std::to_string(expected.error_line),
                accepted ? "yes" : "no at line " + std::to_string(error.line) + ": " + error.reason);
    if (!accepted) {
        if (error.line != expected.error_line)
            differs("line of the refusal", std::to_string(expected.error_line),
                    std::to_string(error.line) + ": " + error.reason);
        if (error.reason[0] == '\0') differs("reason of the refusal", "some reason", "none");
        const std::string good = lines_before(text, error.line);
        if (!sim::parse_scenario(good.data(), good.size(), &scenario, &error))
            differs("the lines before a refusal", "accepted",
                    "refused at line " + std::to_string(error.line) + ": " + error.reason);
        return 0;
    }

    const std::vector<std::string> actual = facts_of(scenario);
    for (size_t i = 0; i < actual.size() || i < expected.facts.size(); ++i) {
        const std::string e = i < expected.facts.size() ? expected.facts[i] : "(nothing)";
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        if (e != a) differs("fact", e, a);
    }
    return 0;
}
