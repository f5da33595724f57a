// After the start-up the controller holds no capability, and its light
// script none either. Run as root the simulator starts with root's full set,
// so the drop shows; run otherwise, there is nothing to drop.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e_run.h"

namespace e2e {
namespace {

// The script's own process and each of its ancestors, one line each: the
// pid, then its CapPrm and CapEff lines.
constexpr char recording_script[] =
    "p=$$\n"
    "while [ \"$p\" -gt 1 ] && [ -r /proc/$p/status ]; do\n"
    "    echo \"$p $(grep -E '^Cap(Prm|Eff):' /proc/$p/status | tr -s '\\t\\n' '  ')\" >>caps\n"
    "    p=$(awk '/^PPid:/ {print $2}' /proc/$p/status)\n"
    "done\n"
    "exit 0\n";

// "CapEff: ... CapPrm: ..." of that pid, as the script saw it.
std::string capabilities_of(const std::string& record, int pid)
{
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(std::to_string(pid) + " ", 0) == 0) return line.substr(line.find(' ') + 1);
    return "(not seen)";
}

TEST(Capabilities, NoneAfterTheStartUpInTheControllerAndItsScript)
{
    Sandbox box;
    box.script("halvory-sim.sh", recording_script);
    RunResult r = run(box, sim_launch(box, "script takes 0\nat 0 lux 5\nat 1 motion on\nat 2 end\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string none = "CapPrm: 0000000000000000 CapEff: 0000000000000000 ";  // in the order of the file
    const std::string record = box.read("caps");
    EXPECT_EQ(capabilities_of(record, r.pid), none) << record;
    const std::string script = record.substr(0, record.find('\n'));
    EXPECT_EQ(script.substr(script.find(' ') + 1), none) << record;
    // The registers mapped before the drop still switch the light.
    EXPECT_EQ(of_kind(r.trace, "light").size(), 1u);
}

}  // namespace
}  // namespace e2e
