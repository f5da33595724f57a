// The changes of one one-bit signal in a Value Change Dump that halvory-sim
// wrote: "#T" stamps in microseconds and "0X" / "1X" changes of signal X.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace e2e {

struct VcdChange {
    long long us;
    bool high;
};

inline std::vector<VcdChange> vcd_changes(const std::string& path, const std::string& signal)
{
    std::vector<VcdChange> changes;
    std::ifstream vcd(path);
    std::string id;
    long long now_us = 0;
    for (std::string line; std::getline(vcd, line);) {
        if (line.find(" " + signal + " ") != std::string::npos)
            id = line.substr(std::string("$var wire 1 ").size(), 1);
        else if (!line.empty() && line[0] == '#')
            now_us = std::stoll(line.substr(1));
        else if (!id.empty() && line.size() == 2 && line.substr(1) == id)
            changes.push_back({now_us, line[0] == '1'});
    }
    return changes;
}

}  // namespace e2e
