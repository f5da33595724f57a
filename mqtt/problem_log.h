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
    // Writes text, when given, as the news that it is over.
    void clear(const std::string& text = "");
    bool reporting() const { return !_last.empty(); }

private:
    std::string _last;
};

// One line on standard error, "halvory-mqtt: TEXT".
void log_line(const std::string& text);
