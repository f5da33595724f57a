#include "sim/models/kernel/kernel_setup.h"
#include "sim/models/kernel/pwm_sysfs.h"
#include "sim/room/world.h"

#include "sim/models/memory_map.h"
#include "sim/outputs/access_log.h"
#include "sim/outputs/trace_control.h"
#include "sim/outputs/trace_extra.h"
#include "sim/outputs/vcd.h"
#include "sim/platform/devices.h"
#include "sim/room/clock_control.h"
#include "sim/room/room_wiring.h"
#include "sim/room/schedule.h"
#include "sim/room/script_time.h"
#include "sim/room/settings_file.h"

namespace sim {

namespace {

// The IR LED's ALT0 is PWM0 channel 2; the receiver module answers a 38 kHz
// carrier within its band.
constexpr int IR_LED_CHANNEL = 2;
constexpr double receiver_band_low_hz = 36000;
constexpr double receiver_band_high_hz = 40000;

bool initialised = false;

// Built on first use, so that its construction cannot run after the boot,
// whatever order the static initialisers take.
World& storage()
{
    static World w;
    return w;
}

}  // namespace

World& world()
{
    if (!initialised) reset_world(default_board());
    return storage();
}

void reset_world(const BoardInfo& board)
{
    initialised = true;
    World& w = storage();
    w.board = &board;
    w.gpio.reset(board.gpio);
    w.clocks.reset(board.xosc_hz, board.plld_hz, board.cm_osc_divisor);
    w.pwm[0].reset(0, &w.clocks);
    w.pwm[1].reset(1, &w.clocks);
    w.ir.reset();
    w.ir.set_near(false);
    w.ir.set_rx(RxMode::ok);
    w.light_sensor.reset();
    w.light_sensor.set_ambient(0);
    w.light_sensor.set_lamp(0);
    w.light_sensor.set_connected(true);
    w.i2c.reset();
    w.i2c.attach(bh1750_default_address, &w.light_sensor);
    w.gpiochip.reset(board);
    kernel_models_reset(default_kernel_setup());

    devices_reset();
    mappings_reset();
    access_log_clear();
    clock_reset();
    schedule_clear();
    settings_reset();
    script_time_set(ScriptTime{true, 0});
    trace_extras_set(0);
    clear_faults();
}

bool led_lit()
{
    World& w = world();
    if (pwm_led_lit()) return true;
    if (w.gpio.function(ir_led_pin) != FUNC_ALT0) return false;
    const double carrier = w.pwm[0].carrier_hz(IR_LED_CHANNEL);
    return carrier >= receiver_band_low_hz && carrier <= receiver_band_high_hz;
}

void after_register_store(int64_t now)
{
    world().ir.led(led_lit(), now);
    vcd_sample(now);
}

}  // namespace sim
