// What the scenario reader must make of a text, told a second way: whole lines
// as strings, a table of statements and the C library's number readers. The
// outcome is a list of facts, one a line, that the fuzzer compares with the
// facts it reads off the parsed scenario.
#pragma once

#include <string>
#include <vector>

namespace reference {

struct ScenarioReading {
    bool accepted;
    int error_line;                  // from 1; 0 when accepted
    std::vector<std::string> facts;  // when accepted
};

ScenarioReading read_scenario(const std::string& text);

// How the facts spell a settings text: printable ASCII as it is, every other
// byte (and the backslash) as \xNN.
std::string spelled(const std::string& bytes);
// How the facts spell a time and a decimal value.
std::string spelled_time(long long ns);
std::string spelled_value(double value);

}  // namespace reference
