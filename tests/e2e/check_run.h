// Runs halvory-check-sim as a user runs halvory-check on the Pi: in a
// sandbox, with a scenario and, where a test needs one, a fixture tree for the
// system's files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e_run.h"

namespace e2e {

const char* check_simulator_path();

// A fixture tree under tests/e2e/check_roots.
std::string check_root(const std::string& name);

// The I2C pins as the kernel's I2C driver leaves them, which every scenario
// of a working board needs.
constexpr char i2c_pins[] = "pin 2 func 4\npin 3 func 4\n";

// Makes decoy entries in `folder`, by make_decoy(0), make_decoy(1) ..., until
// a listing of it (readdir's order: by hash on ext4, newest first on tmpfs)
// gives one of them before `wanted`, so that a search must pass them.
testing::AssertionResult listed_after_decoys(const std::string& folder, const std::string& wanted,
                                             const std::function<void(int)>& make_decoy);

// halvory-check-sim SCENARIO with -w 2 and the program path ./halvory in the
// sandbox, then args; root: HALVORY_SIM_ROOT, if any; env: more variables.
RunResult run_check(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args = {},
                    const std::string& root = "", const std::vector<std::string>& env = {});

// The README's first code block after the text `after`; "" when not found.
std::string readme_block(const std::string& after);
// The README's run under "Checking the wiring": a new user's settings and
// script, examples/check-wiring.scn, -w 2; env: more variables.
RunResult run_readme_check(const Sandbox& box, const std::vector<std::string>& env = {});

// The report line of one check ("board", "motion", ...), and the lines of
// what to do that follow it, joined by "\n".
std::string check_line(const RunResult& r, const std::string& name);
std::string todo_of(const RunResult& r, const std::string& name);

// Expects the check's report line whole, a part of what to do under it, the
// exit status, and no fault of the simulated board.
void expect_check(const RunResult& r, const char* check, const std::string& line, const std::string& todo, int status);

}  // namespace e2e
