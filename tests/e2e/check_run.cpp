#include "check_run.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>

namespace e2e {

#ifndef HALVORY_CHECK_SIM_EXE
#define HALVORY_CHECK_SIM_EXE ""
#endif

const char* check_simulator_path()
{
    return HALVORY_CHECK_SIM_EXE;
}

std::string check_root(const std::string& name)
{
    return std::string(source_dir()) + "/tests/e2e/check_roots/" + name;
}

namespace {

// The first entry that a listing of the folder gives, "." and ".." aside.
std::string first_listed(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return "";
    std::string name;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            name = entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return name;
}

}  // namespace

testing::AssertionResult listed_after_decoys(const std::string& folder, const std::string& wanted,
                                             const std::function<void(int)>& make_decoy)
{
    constexpr int most_decoys = 64;
    for (int i = 0; i < most_decoys; ++i) {
        make_decoy(i);
        const std::string first = first_listed(folder);
        if (first.empty()) return testing::AssertionFailure() << folder << " cannot be listed";
        if (first != wanted) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << folder << " lists " << wanted << " first after " << most_decoys << " decoys";
}

RunResult run_check(const Sandbox& box, const std::string& scenario, const std::vector<std::string>& args,
                    const std::string& root, const std::vector<std::string>& env)
{
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "halvory-check-sim";
    launch.args = {"-w", "2"};
    for (const auto& arg : args) launch.args.push_back(arg);
    launch.args.push_back("./halvory");
    launch.scenario = scenario;
    if (!root.empty()) launch.env.push_back("HALVORY_SIM_ROOT=" + root);
    for (const auto& variable : env) launch.env.push_back(variable);
    return run(box, launch);
}

std::string readme_block(const std::string& after)
{
    const std::string readme = read_whole(std::string(source_dir()) + "/README.md");
    const auto intro = readme.find(after);
    if (intro == std::string::npos) return "";
    const auto start = readme.find("```\n", intro) + 4;
    const auto end = readme.find("```\n", start);
    return readme.substr(start, end - start);
}

RunResult run_readme_check(const Sandbox& box, const std::vector<std::string>& env)
{
    box.write("halvory.conf", "lux_threshold = 50\ndelay_light_off=thirty\nlight_ctrl_cycle=60\n");
    box.script("halvory.sh", "exit 0\n");
    Launch launch;
    launch.program = check_simulator_path();
    launch.argv0 = "build/halvory-check-sim";
    launch.args = {"-w", "2", "./halvory"};
    launch.scenario = read_whole(std::string(source_dir()) + "/examples/check-wiring.scn");
    launch.env = env;
    return run(box, launch);
}

namespace {

bool is_line_of(const std::string& line, const std::string& name)
{
    return line.size() > 18 && line.compare(6, name.size() + 1, name + " ") == 0 && line[0] != ' ';
}

}  // namespace

std::string check_line(const RunResult& r, const std::string& name)
{
    for (const auto& line : split_lines(r.out))
        if (is_line_of(line, name)) return line;
    return "";
}

std::string todo_of(const RunResult& r, const std::string& name)
{
    std::string todos;
    bool in = false;
    for (const auto& line : split_lines(r.out)) {
        if (line.compare(0, 1, " ") != 0) {
            in = is_line_of(line, name);
            continue;
        }
        if (in) todos += (todos.empty() ? "" : "\n") + line.substr(line.find("-> ") + 3);
    }
    return todos;
}

void expect_check(const RunResult& r, const char* check, const std::string& line, const std::string& todo, int status)
{
    EXPECT_EQ(check_line(r, check), line) << r.out;
    EXPECT_NE(todo_of(r, check).find(todo), std::string::npos) << todo_of(r, check);
    EXPECT_EQ(r.status, status) << r.out;
    EXPECT_TRUE(of_kind(r.trace, "fault").empty()) << first(of_kind(r.trace, "fault"));
}

}  // namespace e2e
