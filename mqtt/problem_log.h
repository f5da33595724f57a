// Says each problem once: a refusal that lasts (a wrong password, a wrong CA)
// gives one line with its reason, not one at every retry.
#pragma once

#include <string>

class ProblemLog {
public:
    // Writes "halvory-mqtt: TEXT" to standard error unless it is the problem
    // said last.
    void report(const std::string& text);
    // The problem is over: the next report is written whatever it says.
    void clear() { _last.clear(); }

private:
    std::string _last;
};

// One line on standard error, "halvory-mqtt: TEXT".
void log_line(const std::string& text);
