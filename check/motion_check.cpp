// Motion: the PIR's level now, then the edges on GPIO10 while someone walks
// past (sampled, or with the kernel's drivers as the line's edge events). Set up as the controller sets it up (input with pull-down), and given
// back its function afterwards; while the controller runs, only read.
#include <linux/gpio.h>
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "app/wiring.h"
#include "check/checks.h"
#include "check/header_pins.h"
#include "check/saved_function.h"
#include "check/watch.h"
#include "platform/platform.h"
#include "rpio/rpio.h"

namespace {

constexpr char name[] = "motion";
// A PIR's output stays high for a second or more: 10 ms samples see every pulse.
constexpr int64_t sample_ms = 10;

struct Watch {
    bool high_now;
    int rising;
    int falling;
    bool ever_low;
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

// With the kernel's drivers the line reports its edges itself, stamped by the
// kernel: none is missed between samples, however short.
Watch watch_motion_edges(int fd, int32_t seconds)
{
    Watch w{RPIO::digitalRead(motion_pin) != 0, 0, 0, false};
    w.ever_low = !w.high_now;
    prompt("walk past the motion sensor now (%d s)", static_cast<int>(seconds));
    const int64_t end_ms = RPIO::millis() + static_cast<int64_t>(seconds) * 1000;
    for (int64_t left = end_ms - RPIO::millis(); left > 0; left = end_ms - RPIO::millis()) {
        pollfd ready{fd, POLLIN, 0};
        const int n = platform::poll(&ready, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        gpio_v2_line_event events[16];
        const long got = platform::read(fd, events, sizeof events);
        for (long i = 0; i < got / static_cast<long>(sizeof events[0]); ++i) {
            if (events[i].id == GPIO_V2_LINE_EVENT_RISING_EDGE) {
                ++w.rising;
            } else {
                ++w.falling;
                w.ever_low = true;
            }
        }
    }
    return w;
}

Watch watch(int32_t seconds)
{
    const int fd = RPIO::watchEdges(motion_pin);
    return fd >= 0 ? watch_motion_edges(fd, seconds) : watch_motion(seconds);
}

void report_watch(Report& report, const Watch& w, int32_t seconds)
{
    const char* now = w.high_now ? "high" : "low";
    if (w.rising > 0) {
        report.line(Verdict::ok, name, "GPIO10 %s; %d rising edge%s in %d s", now, w.rising, w.rising == 1 ? "" : "s",
                    static_cast<int>(seconds));
        return;
    }
    if (!w.ever_low) {
        report.line(Verdict::warn, name, "GPIO10 high the whole %d s", static_cast<int>(seconds));
        report.todo("a PIR stays high while it warms up (up to a minute after power-on) or sees motion; if it "
                    "never falls, check its output wire and its hold-time setting");
        return;
    }
    report.line(Verdict::warn, name, "GPIO10 %s; no rising edge in %d s", now, static_cast<int>(seconds));
    report.todo("walk past during the watch; check the PIR's OUT on %s, its 5 V and GND; "
                "after power-on it needs up to a minute", pin_label(motion_pin).text);
}

}  // namespace

void check_motion(CheckContext& context)
{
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
    RPIO::pinMode(motion_pin, INPUT, PULL_DOWN);
    report_watch(context.report, watch(seconds), seconds);
}
