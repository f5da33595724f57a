// Register access: /dev/mem opens, and the GPIO, clock-manager and PWM pages
// map, through the controller's own RPIO::begin. The causes of a refusal are
// told apart: not root, kernel lockdown or a missing capability, and a kernel
// that keeps the pages of its own drivers (CONFIG_IO_STRICT_DEVMEM).
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "check/checks.h"
#include "check/controller_lines.h"
#include "check/kernel_config.h"
#include "platform/platform.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "registers";
constexpr char mem_device[] = "/dev/mem";
constexpr char relaxed[] = "iomem=relaxed";

void open_refused(Report& report, int error)
{
    if (error == EACCES) {
        report.line(Verdict::fail, name, "%s: %s: not root", mem_device, std::strerror(error));
        report.todo("run it as root: sudo halvory-check");
        return;
    }
    if (error == EPERM) {
        char mode[64];
        if (const char* lockdown = lockdown_mode(mode, sizeof mode)) {
            report.line(Verdict::fail, name, "%s: %s: kernel lockdown (%s)", mem_device, std::strerror(error),
                        lockdown);
            report.todo("a locked-down kernel gives no /dev/mem: boot with lockdown=none and Secure Boot off");
            return;
        }
        report.line(Verdict::fail, name, "%s: %s: no CAP_SYS_RAWIO", mem_device, std::strerror(error));
        report.todo("run it as root with all capabilities: not in a container or a sandbox that drops CAP_SYS_RAWIO");
        return;
    }
    if (error == ENOENT) {
        report.line(Verdict::fail, name, "%s: %s", mem_device, std::strerror(error));
        report.todo("this kernel has no /dev/mem (CONFIG_DEVMEM): use one that has, as Raspberry Pi OS's does");
        return;
    }
    report.line(Verdict::fail, name, "%s: %s", mem_device, std::strerror(error));
    report.todo("the controller cannot reach the GPIO without /dev/mem");
}

// The kernel refuses pages that one of its drivers holds (the GPIO, the PWM)
// when it was built with CONFIG_IO_STRICT_DEVMEM, unless booted with
// iomem=relaxed: the case of Debian's and Ubuntu's own arm64 kernels.
void map_denied(Report& report)
{
    char source[128];
    const KernelOption strict = io_strict_devmem(source, sizeof source);
    const bool has_relaxed = kernel_command_line_has(relaxed);
    if (strict == KernelOption::set && !has_relaxed) {
        report.line(Verdict::fail, name, "mapping refused: CONFIG_IO_STRICT_DEVMEM=y (%s), no %s in /proc/cmdline",
                    source, relaxed);
        report.todo("boot with %s: %s", relaxed, command_line_advice());
        return;
    }
    if (has_relaxed) {
        report.line(Verdict::fail, name, "mapping refused (%s) although the kernel was booted with %s",
                    std::strerror(EPERM), relaxed);
        report.todo(
            "a security module or a container refuses /dev/mem mappings: run it on the Pi's own system as root");
        return;
    }
    if (strict == KernelOption::not_set) {
        report.line(Verdict::fail, name, "mapping refused (%s) although CONFIG_IO_STRICT_DEVMEM is not set (%s)",
                    std::strerror(EPERM), source);
        report.todo(
            "a security module or a container refuses /dev/mem mappings: run it on the Pi's own system as root");
        return;
    }
    report.line(Verdict::fail, name, "mapping refused (%s); kernel configuration not found", std::strerror(EPERM));
    report.todo("the kernel probably keeps its drivers' pages (CONFIG_IO_STRICT_DEVMEM): boot with %s: %s", relaxed,
                command_line_advice());
}

void map_failed(Report& report, int error)
{
    if (error == EPERM) {
        map_denied(report);
        return;
    }
    if (error == ENODEV) {
        report.line(Verdict::fail, name, "not mapped: this board has no such registers");
        report.todo("see the board line");
        return;
    }
    report.line(Verdict::fail, name, "mapping failed: %s", std::strerror(error));
    if (error == ENOMEM || error == EAGAIN)
        report.todo("the pages are locked in memory (MAP_LOCKED): raise the limit of locked memory (ulimit -l)");
    else
        report.todo("the controller fails at start-up the same way: \"%s\"", start_up_failure(error).text);
}

}  // namespace

void check_registers(CheckContext& context)
{
    // Opened on its own first, so that a refusal at the open is told apart
    // from one at the mapping.
    const int fd = platform::open(mem_device, O_RDWR | O_SYNC);
    if (fd < 0) {
        open_refused(context.report, errno);
        return;
    }
    platform::close(fd);

    if (RPIO::beginRegisters(0, 0, 0) < 0) {
        map_failed(context.report, errno);
        return;
    }
    context.registers = true;
    context.report.line(Verdict::ok, name, "%s maps the GPIO, clock-manager and PWM pages", mem_device);
}
