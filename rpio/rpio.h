// RPIO: direct access to the SoC's GPIO, clock-manager and PWM blocks, the
// monotonic time base and real-time scheduling. A set of operations without
// instances over module-wide state (see rpio_state.h).
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "rpio/pin_types.h"

struct pollfd;

namespace RPIO {

// ---- Peripheral mapping and GPIO pins --------------------------------------

// Maps the peripherals and detects board, GPIO controller and clock
// frequencies; begin(0, 0, 0) detects everything. Returns the board type, or
// -1 with errno when the peripherals cannot be mapped.
// The way is the one that chosenBackend (backend.h) gives; a value of
// HALVORY_BACKEND that names none fails with EINVAL.
int32_t begin(uint32_t xosc_freq, uint32_t plld_freq, uint32_t gpio_chip);
// begin through the registers, whatever the choice.
int32_t beginRegisters(uint32_t xosc_freq, uint32_t plld_freq, uint32_t gpio_chip);
// 0 or more once the blocks are mapped, -1 with errno otherwise.
int32_t setupPeripheral();
// Whether the board that bcm_host describes has the blocks that
// setupPeripheral maps (not a Pi 5, not an unknown board).
bool boardSupported();
// Whether the board type says a BCM2712 (the Pi 5), whose pins and PWM are on
// the RP1 and reachable only through the kernel's drivers.
bool boardWithoutBcm2835Blocks();
// 0 BCM2835 family, 1 BCM2711, -1 not detected.
int32_t getGpioChipType();

void pinFunction(uint32_t pin, PinFunc func);
PinFunc pinFunction(uint32_t pin);
void pinPullUpDown(uint32_t pin, PinPull pull);
PinFunc pinMode(uint32_t pin, PinMode mode, PinPull pull);
void digitalWrite(uint32_t pin, PinStatus status);
int32_t digitalRead(uint32_t pin);
// With the kernel's drivers: the pin's line reports both edges, as
// gpio_v2_line_event records on the returned descriptor (poll it, read it).
// -1 with errno when the registers drive the pins or the pin is not held.
int watchEdges(uint32_t pin);
// From now on digitalRead knows the pin's level from its edge events instead
// of a read; delayServing takes the events as they come. False in the
// register way, whose reads cost no system call, or when the kernel refuses;
// digitalRead then reads as before.
bool followEdges(uint32_t pin);

// ---- PWM and clock generators ----------------------------------------------

// The register pair of one clock of the clock manager.
struct cm_ctldiv_t {
    volatile uint32_t ctl;
    volatile uint32_t div;
};

// The range that analogWrite takes for a range of 0.
constexpr uint64_t PWM_DEFAULT_RANGE = 1000;
// Returns the pin's PWM function code, or 8 for a pin without PWM.
int32_t analogWrite(uint32_t pin, uint64_t freq, uint64_t value, uint64_t range, bool invert, bool attach);
// Returns the pin's clock function code, or 8 for a pin without a clock.
int32_t clockOutput(uint32_t pin, uint64_t freq, uint32_t mash, bool attach);
// Stops a clock and, when enable is true, restarts it with a new source, MASH
// level and 12.12 fixed-point divisor.
void setupClock(bool enable, cm_ctldiv_t* clk, uint32_t src, uint32_t mash, uint32_t divisor);

// What a PWM pin's channel and the PWM clock were doing before a program
// borrowed them: the clock's CTL and DIV words, the channel's byte of CTL, its
// RNG and DAT.
struct pwm_save_t {
    uint32_t clock_ctl;
    uint32_t clock_div;
    uint32_t ctl;
    uint32_t rng;
    uint32_t dat;
};

// Saves what the pin's channel and the PWM clock are doing. Returns false for
// a pin without PWM.
bool savePwm(uint32_t pin, pwm_save_t& save);
// Puts back what savePwm saved: the channel's words (unless it was disabled
// then and is now), then the clock, running with its source, MASH level and
// divisor if it ran then, else stopped; a clock that already is so is left
// alone. The pin's function is not touched.
void restorePwm(uint32_t pin, const pwm_save_t& save);

// ---- Time base and delays ----------------------------------------------------

// A fresh reading of the monotonic clock, valid until the next clock reading.
timespec* clock();
int64_t nanos();
int64_t micros();
int64_t millis();

// Sleep until an absolute deadline on the monotonic clock: the anchor's time
// (or, without an anchor, the current time) plus the amount. With an anchor and
// advance true the deadline is left in the anchor, so periodic schedules do
// not drift.
void delayNanoseconds(int64_t ns, timespec* anchor = nullptr, bool advance = true);
void delayMicroseconds(int64_t us, timespec* anchor = nullptr, bool advance = true);
void delay(int64_t ms, timespec* anchor = nullptr, bool advance = true);

// What a delay serves while it sleeps: fill puts the descriptors to wait on
// into fds (at most capacity) and gives their number; serve gets them back,
// with their revents, whenever one is ready.
struct DelayService {
    size_t (*fill)(pollfd* fds, size_t capacity, void* context);
    void (*serve)(const pollfd* fds, size_t count, void* context);
    void* context;
};
// delay(ms, anchor, true) that wakes on the way for the service's descriptors
// and the followed pins' edges and then sleeps on; it returns at the deadline,
// or at once when the deadline has passed after a look at the descriptors.
void delayServing(int64_t ms, timespec* anchor, const DelayService& service);

// ---- Real-time scheduling priority -----------------------------------------

struct sched_policy_t {
    int32_t policy;
    sched_param param;
};

// Saves the caller's scheduling and switches to policy at a priority given in
// percent of that policy's range. 0 on success, else the failing call's result.
int32_t enter_rt(sched_policy_t& save, int32_t priority, int32_t policy);
int32_t leave_rt(sched_policy_t& save);
int32_t yield();

}  // namespace RPIO
