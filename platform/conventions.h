// The conventions that every folder keeps, written once: how a failure is
// reported and which failures are fatal, and how names are made. Below them,
// the owner through which a handle is released on every path.
//
// Errors
// - System wrappers (platform/, kernel_drivers/, RPIO::begin and the calls
//   behind it, TWI's calls on i2c-dev): -1 with errno on failure, as the calls
//   themselves; on success 0, or what the call names (a descriptor, a count, a
//   board type). A call that returns an error number instead says so
//   (platform::clock_nanosleep, as clock_nanosleep).
// - Drivers (drivers/): false on failure; the bus's errno is left as it was.
// - Pin operations (RPIO::pinMode, pinPullUpDown, pinFunction, digitalWrite,
//   digitalRead) report nothing: a pin that the way does not drive is left
//   alone. What can fail about a pin fails in RPIO::begin, which requests or
//   maps everything at once.
// - A function code: RPIO::analogWrite and RPIO::clockOutput give the pin's
//   function code, or 8 (FUNC_NONE) for a pin without that function; handed
//   on to RPIO::pinFunction it changes nothing.
// - Where a caller must tell outcomes apart, a documented result enumeration
//   (SettingsReadResult, SettingsFileKind): each value an outcome of its own.
// - Fatal: only the start-up's. Each failure before the control loop prints
//   one line "Error: WHAT = strerror(errno)" (or "Error: WHAT" when no call
//   failed) on standard output and ends the controller with status 255. Once
//   the loop runs nothing ends it: a failed measurement is "PIR (?)", a light
//   script that failed its "system(...) = N" line, a settings file that cannot
//   be read leaves the settings as they were.
// - errno is taken at once after the failing call. Whatever is released on
//   the way out keeps it (Owned below), so the caller prints the failure's own
//   text.
//
// Names
// - The library layers (rpio/, drivers/, kernel_drivers/) keep the naming of
//   the controller's documented interface: classes in upper case (IRPS, TWI,
//   LineRequest), operations in lower camel case (digitalWrite), module state
//   and class fields with a leading underscore in snake case (_gpio_reg);
//   constants UPPER_CASE, as the datasheet and the interface name registers
//   and codes (GPFSEL0, FUNC_ALT0). The interface's older names stay as they
//   are (cm_ctldiv_t, BH1750_MODE, enter_rt).
// - The programs around it (app/'s own helpers, check/, mqtt/, sim/,
//   service/, bench/), and platform/, whose calls are named as the system's,
//   use snake_case functions and variables and PascalCase types; constants
//   snake_case (motion_pin), with UPPER_CASE only for macros and for a
//   register, a field of one or a hardware code that a program models or
//   decodes (the simulator's GPFSEL0, a board revision's fields).
// - In every folder: a helper inside one file (an anonymous namespace) is
//   snake_case, as are the values of a scoped enumeration (Backend::kernel,
//   Bias::pull_up) and the fields of a plain structure.
// scripts/check-names holds each folder to its part; CI runs it.
#pragma once

#include <cerrno>

#include "platform/platform.h"

namespace platform {

// Holds one handle and releases it when it goes out of scope, unless it was
// handed on; a small stand-in for unique_ptr with a deleter, which neither
// allocates nor throws. The release keeps errno as it was, so that an error
// path can simply return. Not copyable: one owner per handle.
template <typename Handle, void (*release_handle)(Handle&)>
class Owned {
public:
    explicit Owned(const Handle& handle) : _handle(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (!_owned) return;
        const int error = errno;
        release_handle(_handle);
        errno = error;
    }

    Handle& get() { return _handle; }
    const Handle& get() const { return _handle; }
    // Hands the handle on: the caller releases it from now on.
    Handle release()
    {
        _owned = false;
        return _handle;
    }

private:
    Handle _handle;
    bool _owned = true;
};

// Closes a descriptor, unless it is -1 (nothing was opened).
inline void close_descriptor(int& fd)
{
    if (fd >= 0) platform::close(fd);
    fd = -1;
}

// An open descriptor, or -1: the result of platform::open taken as it is.
using Descriptor = Owned<int, close_descriptor>;

}  // namespace platform
