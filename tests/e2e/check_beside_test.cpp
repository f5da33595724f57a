// halvory-check beside a running controller, whichever way each of them
// takes: the check finds the controller by the lock it holds (and, on the
// kernel's chip, by its lines' consumer), requests, reconfigures and frees
// none of its lines and stores to none of its registers, and reports the
// light's line as held by it; the controller switches the light afterwards.
// The controller runs on the real clock; the check beside it on the same
// system root, where the lock file lives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "check_run.h"
#include "e2e_run.h"

namespace e2e {
namespace {

struct Pairing {
    std::string name;
    bool controller_kernel;
    bool check_kernel;
};

class CheckBeside : public testing::TestWithParam<Pairing> {};

TEST_P(CheckBeside, TouchesNoneOfTheControllersLinesOrRegisters)
{
    const Pairing& pairing = GetParam();
    Sandbox system;  // its folder stands for the system's root of both
    system.make_dir("run");
    Sandbox controller_box;
    controller_box.script("halvory-sim.sh", quiet_script);
    Launch controller =
        sim_launch(controller_box, "clock real\nat 0 lux 5\nat 3 motion on\nat 3.5 motion off\nat 4 end\n");
    controller.env = {"HALVORY_SIM_ROOT=" + system.dir()};
    if (pairing.controller_kernel) controller.env.push_back("HALVORY_BACKEND=kernel");
    controller.timeout_seconds = 60;

    Sandbox check_box;
    check_box.script("halvory.sh", quiet_script);
    // A controller on the kernel's drivers holds its lines under its name.
    std::string check_scenario = i2c_pins;
    if (pairing.controller_kernel)
        check_scenario += "line 6 held halvory\nline 10 held halvory\nline 21 held halvory\n";
    const std::string lock = system.dir() + "/run/halvory/controller.lock";
    RunResult check;
    int controller_pid = -1;
    controller.while_running = [&](int pid) {
        controller_pid = pid;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::access(lock.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The check runs while the controller's first cycles do.
        check = run_check(check_box, check_scenario, {"-w", "1", "--light", "off"}, system.dir(),
                          {pairing.check_kernel ? "HALVORY_BACKEND=kernel" : "HALVORY_BACKEND=registers"});
    };
    const RunResult r = run(controller_box, controller);
    ASSERT_EQ(r.status, 0) << r.err;

    // Nothing of the controller's touched: no line requested, reconfigured or
    // released, no pin's function, pull or level, no carrier or clock.
    EXPECT_EQ(of_kinds(check.trace, {"line", "func", "pull", "set", "pwm", "clock", "pwmchip", "light"}),
              std::vector<std::string>{})
        << check.out;
    EXPECT_EQ(check_line(check, "light"), "FAIL  light       GPIO21 held by the running controller, pid " +
                                              std::to_string(controller_pid) + ", not tested: not switched")
        << check.out;
    if (pairing.check_kernel) {
        const std::string held = "held by the running controller, pid " + std::to_string(controller_pid);
        EXPECT_NE(check_line(check, "lines").find("GPIO21 " + held), std::string::npos) << check.out;
    }
    // The controller switches the light as it would have without the check.
    const std::vector<std::string> light = of_kind(r.trace, "light");
    ASSERT_EQ(light.size(), 1u) << r.out;
    EXPECT_GE(time_of(light[0]), 3000.0);
    EXPECT_EQ(r.out.find("LIGHT ON\n") != std::string::npos, true) << r.out;
}

INSTANTIATE_TEST_SUITE_P(BothWays, CheckBeside,
                         testing::Values(Pairing{"registers_beside_registers", false, false},
                                         Pairing{"kernel_beside_registers", false, true},
                                         Pairing{"registers_beside_kernel", true, false},
                                         Pairing{"kernel_beside_kernel", true, true}),
                         ByName());

// Without a HALVORY_BACKEND of its own the check takes the service's: the
// last HALVORY_BACKEND= line of /etc/default/halvory, read, never run.
TEST(CheckWay, IsTheServicesWay)
{
    Sandbox system;
    system.make_dir("etc");
    system.make_dir("etc/default");
    system.write("etc/default/halvory", "HALVORY_BACKEND=registers\nHALVORY_BACKEND=\"kernel\"\n");
    Sandbox box;
    box.script("halvory.sh", quiet_script);
    const RunResult r = run_check(box, i2c_pins, {"-w", "1"}, system.dir());
    EXPECT_EQ(check_line(r, "way"),
              "ok    way         the kernel's GPIO and PWM drivers: HALVORY_BACKEND=kernel in "
              "/etc/default/halvory")
        << r.out;
    // The check's own variable comes first.
    const RunResult own = run_check(box, i2c_pins, {"-w", "1"}, system.dir(), {"HALVORY_BACKEND=registers"});
    EXPECT_EQ(check_line(own, "way"), "") << own.out;
    EXPECT_NE(check_line(own, "registers"), "") << own.out;
}

}  // namespace
}  // namespace e2e
