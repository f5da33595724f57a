#include "sim/outputs/vcd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sim/models/ir_model.h"
#include "sim/room/room_wiring.h"
#include "sim/room/world.h"

namespace sim {

namespace {

constexpr int64_t ns_per_us = 1000;

enum Bit { motion, light, receiver, ir_led_lit, gpio13_output, near, sensor_present, script_running, bit_count };

// Names as the dump declares them, and their one-character identifiers.
constexpr const char* bit_names[bit_count] = {"motion",        "light", "receiver",       "ir_led_lit",
                                              "gpio13_output", "near",  "sensor_present", "script_running"};
constexpr char bit_ids[bit_count] = {'m', 'l', 'r', 'i', 'o', 'n', 's', 'x'};
constexpr char lux_id = 'L';

struct Signals {
    bool bits[bit_count];
    double lux_seen;
};

// Written out whenever it is this close to full: every record is far shorter.
constexpr size_t buffer_capacity = 64 * 1024;
constexpr size_t longest_record = 64;

int fd = -1;
char buffer[buffer_capacity];
size_t used = 0;

bool script_runs = false;
// The values last written, and those of the microsecond not yet written:
// changes within one microsecond are written once, as their final value.
Signals written{};
Signals pending{};
int64_t pending_us = 0;
int64_t written_us = -1;  // the last time stamp in the file; -1 before the first
int64_t last_sample_ns = 0;
// The receiver's output moves by itself between two samples (the module's
// gain control): the IR model as it was at the last sample tells when.
IrModel ir_then{};
bool receiver_follows_ir = false;

void drain()
{
    const char* data = buffer;
    while (used > 0) {
        const ssize_t n = ::write(fd, data, used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a full disk loses the dump, never the run
        data += n;
        used -= static_cast<size_t>(n);
    }
    used = 0;
}

void put(const char* format, ...) __attribute__((format(printf, 1, 2)));

void put(const char* format, ...)
{
    if (buffer_capacity - used < longest_record) drain();
    va_list args;
    va_start(args, format);
    const size_t room = buffer_capacity - used;
    const int n = std::vsnprintf(buffer + used, room, format, args);
    va_end(args);
    if (n > 0) used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

void put_bit(int bit, bool value)
{
    put("%d%c\n", value ? 1 : 0, bit_ids[bit]);
}

void put_lux(double lux)
{
    put("r%.16g %c\n", lux, lux_id);
}

Signals signals_at(int64_t t)
{
    World& w = world();
    Signals s{};
    s.bits[motion] = w.gpio.level(pir_pin, t);
    s.bits[light] = w.gpio.light_on();
    s.bits[receiver] = w.gpio.level(ir_receiver_pin, t);
    s.bits[ir_led_lit] = led_lit();
    s.bits[gpio13_output] = w.gpio.function(ir_led_pin) == FUNC_OUTPUT;
    s.bits[near] = w.ir.near();
    s.bits[sensor_present] = w.light_sensor.acknowledges();
    s.bits[script_running] = script_runs;
    s.lux_seen = w.light_sensor.light_seen();
    return s;
}

// Writes the pending microsecond: all values the first time, then the changes.
void commit()
{
    const bool first = written_us < 0;
    bool changed = first;
    for (int b = 0; b < bit_count && !changed; ++b) changed = pending.bits[b] != written.bits[b];
    if (!changed && pending.lux_seen == written.lux_seen) return;
    if (pending_us != written_us) put("#%lld\n", static_cast<long long>(pending_us));
    if (first) put("$dumpvars\n");
    for (int b = 0; b < bit_count; ++b)
        if (first || pending.bits[b] != written.bits[b]) put_bit(b, pending.bits[b]);
    if (first || pending.lux_seen != written.lux_seen) put_lux(pending.lux_seen);
    if (first) put("$end\n");
    written = pending;
    written_us = pending_us;
}

// Each run of the light script shows, a quick one in fast mode too: a run that
// starts and ends within one microsecond is written as two values at one time
// stamp. Pins that the program switches back and forth within a microsecond
// show only where they ended, as on a wire.
bool undoes_pending(const Signals& s)
{
    return pending.bits[script_running] != written.bits[script_running] &&
           s.bits[script_running] == written.bits[script_running];
}

void stage(int64_t t, const Signals& s)
{
    const int64_t us = t / ns_per_us;
    if (us > pending_us || undoes_pending(s)) commit();
    if (us > pending_us) pending_us = us;
    pending = s;
}

void flush_at_exit()
{
    vcd_flush();
}

void put_header()
{
    put("$version halvory-sim $end\n");
    put("$timescale 1us $end\n");
    put("$scope module board $end\n");
    for (int b = 0; b < bit_count; ++b) put("$var wire 1 %c %s $end\n", bit_ids[b], bit_names[b]);
    put("$var real 64 %c lux_seen $end\n", lux_id);
    put("$upscope $end\n");
    put("$enddefinitions $end\n");
}

}  // namespace

bool vcd_open(const char* path)
{
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static bool registered = false;
    if (!registered && std::atexit(flush_at_exit) == 0) registered = true;
    used = 0;
    written_us = -1;
    pending_us = 0;
    put_header();
    last_sample_ns = 0;
    receiver_follows_ir = false;
    vcd_sample(0);
    return true;
}

void vcd_sample(int64_t t)
{
    if (fd < 0) return;
    if (t < last_sample_ns) t = last_sample_ns;
    if (receiver_follows_ir) {
        const int64_t change = ir_then.next_receiver_change(last_sample_ns);
        if (change <= t) {
            Signals s = pending;
            s.bits[receiver] = ir_then.receiver_level(change);
            stage(change, s);
        }
    }
    stage(t, signals_at(t));
    last_sample_ns = t;
    ir_then = world().ir;
    receiver_follows_ir = world().gpio.function(ir_receiver_pin) != FUNC_OUTPUT;
}

void vcd_flush()
{
    if (fd < 0) return;
    commit();
    drain();
}

void vcd_finish(int64_t t)
{
    if (fd < 0) return;
    vcd_sample(t);
    commit();
    const int64_t us = (t > last_sample_ns ? t : last_sample_ns) / ns_per_us;
    if (us > written_us) put("#%lld\n", static_cast<long long>(us));
    drain();
}

void vcd_script_running(bool running, int64_t t)
{
    script_runs = running;
    vcd_sample(t);
}

}  // namespace sim
