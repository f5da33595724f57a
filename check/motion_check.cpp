// Motion: the PIR's level now, then the edges on GPIO10 while someone walks
// past. Set up as the controller sets it up (input with pull-down), and given
// back its function afterwards; while the controller runs, only read. Through
// the kernel's drivers the edges are the kernel's own events.
#include <linux/gpio.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/header_pins.h"
#include "check/saved_function.h"
#include "check/watch.h"
#include "kernel_drivers/line_request.h"
#include "platform/platform.h"
#include "rpio/rpio.h"
#include "rpio/wiring.h"

namespace {

constexpr char name[] = "motion";
// A PIR's output stays high for a second or more: 10 ms samples see every pulse.
constexpr int64_t sample_ms = 10;

struct Watch {
    bool high_now;
    int rising;
    int falling;
    bool ever_low;
    int64_t first_rising_ns = -1;  // after the watch began, by the kernel's edge timestamps
};

Watch watch_motion(int32_t seconds)
{
    Watch w{RPIO::digitalRead(motion_pin) != 0, 0, 0, false};
    w.ever_low = !w.high_now;
    prompt("walk past the motion sensor now (%d s)", static_cast<int>(seconds));
    bool last = w.high_now;
    timespec anchor = *RPIO::clock();
    const int64_t samples = static_cast<int64_t>(seconds) * 1000 / sample_ms;
    for (int64_t i = 0; i < samples; ++i) {
        RPIO::delay(sample_ms, &anchor, true);
        const bool high = RPIO::digitalRead(motion_pin) != 0;
        if (high && !last) ++w.rising;
        if (!high && last) ++w.falling;
        if (!high) w.ever_low = true;
        last = high;
    }
    return w;
}

void report_watch(Report& report, const Watch& w, int32_t seconds)
{
    const char* now = w.high_now ? "high" : "low";
    if (w.rising > 0 && w.first_rising_ns >= 0) {
        report.line(Verdict::ok, name,
                    "GPIO10 %s; %d rising edge%s in %d s, the first %.2f s after the start (edge "
                    "events)",
                    now, w.rising, w.rising == 1 ? "" : "s", static_cast<int>(seconds),
                    static_cast<double>(w.first_rising_ns) / 1e9);
        return;
    }
    if (w.rising > 0) {
        report.line(Verdict::ok, name, "GPIO10 %s; %d rising edge%s in %d s", now, w.rising, w.rising == 1 ? "" : "s",
                    static_cast<int>(seconds));
        return;
    }
    if (!w.ever_low) {
        report.line(Verdict::warn, name, "GPIO10 high the whole %d s", static_cast<int>(seconds));
        report.todo(
            "a PIR stays high while it warms up (up to a minute after power-on) or sees motion; if it "
            "never falls, check its output wire and its hold-time setting");
        return;
    }
    report.line(Verdict::warn, name, "GPIO10 %s; no rising edge in %d s", now, static_cast<int>(seconds));
    report.todo(
        "walk past during the watch; check the PIR's OUT on %s, its 5 V and GND; "
        "after power-on it needs up to a minute",
        pin_label(motion_pin).text);
}

void count_event(Watch& w, const gpio_v2_line_event& event, int64_t start_ns)
{
    if (event.id == GPIO_V2_LINE_EVENT_RISING_EDGE) {
        if (w.rising++ == 0) w.first_rising_ns = static_cast<int64_t>(event.timestamp_ns) - start_ns;
    } else {
        ++w.falling;
        w.ever_low = true;
    }
}

// The line requested as the controller sets it up (input, pull-down), with
// both edges as events, which the kernel timestamps on the monotonic clock
// as the PIR's output changes: no pulse is missed between two samples.
bool watch_motion_edges(const KernelWay& kernel, int32_t seconds, Watch* w)
{
    static_assert(motion_line.mode == INPUT && motion_line.pull == PULL_DOWN, "the PIR's line as wired");
    const kernel_drivers::LineSetting pir = {motion_pin, false, kernel_drivers::Bias::pull_down, false, true};
    kernel_drivers::LineRequest request;
    if (kernel_drivers::requestLines(kernel.chip.fd, check_consumer, &pir, 1, &request) < 0) return false;
    const int level = kernel_drivers::readLine(request, 0);
    *w = Watch{level > 0, 0, 0, level <= 0};
    prompt("walk past the motion sensor now (%d s)", static_cast<int>(seconds));
    const int64_t start_ns = RPIO::nanos();
    const int64_t end_ns = start_ns + static_cast<int64_t>(seconds) * 1000000000;
    for (int64_t now = start_ns; now < end_ns; now = RPIO::nanos()) {
        pollfd ready = {request.fd, POLLIN, 0};
        const int64_t left_ms = (end_ns - now + 999999) / 1000000;
        const int polled = platform::poll(&ready, 1, static_cast<int>(left_ms));
        if (polled < 0 && errno != EINTR) break;  // no events will come: do not spin until the end
        if (polled <= 0) continue;
        if ((ready.revents & POLLIN) == 0) break;  // the chip went away
        gpio_v2_line_event events[16];
        const long bytes = platform::read(request.fd, events, sizeof events);
        for (long i = 0; bytes > 0 && i < bytes / static_cast<long>(sizeof events[0]); ++i)
            count_event(*w, events[i], start_ns);
    }
    kernel_drivers::releaseLines(request);
    return true;
}

void check_motion_edges(CheckContext& context)
{
    const int32_t seconds = context.options.watch_seconds;
    Watch w{false, 0, 0, false};
    if (!watch_motion_edges(context.kernel, seconds, &w)) {
        context.report.line(Verdict::fail, name, "GPIO10 not requested: %s", std::strerror(errno));
        context.report.todo("the controller's request of the line fails the same way");
        return;
    }
    report_watch(context.report, w, seconds);
}

}  // namespace

void check_motion(CheckContext& context)
{
    if (context.kernel.chosen) {
        if (!context.kernel.lines_free || context.controller_running)
            report_not_checked(context, name, "the motion input");
        else
            check_motion_edges(context);
        return;
    }
    if (!context.registers) {
        report_not_checked(context, name, "the motion input");
        return;
    }
    const int32_t seconds = context.options.watch_seconds;
    if (context.controller_running) {
        report_watch(context.report, watch_motion(seconds), seconds);
        return;
    }
    SavedFunction saved(motion_pin);
    RPIO::setUpPin(motion_line);
    report_watch(context.report, watch_motion(seconds), seconds);
}
