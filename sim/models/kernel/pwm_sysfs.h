// The kernel's PWM class in sysfs on the simulated board: the chip of the
// block that GPIO13's overlay muxes (and the Pi 5's fan chip beside it), its
// export and unexport, and each channel's attributes with the rules of
// drivers/pwm/sysfs.c and core.c. The state belongs to the chip, not to a
// descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

enum class PwmFile {
    none,  // under the class, but not there
    class_folder,
    chip_folder,
    npwm,
    export_channel,
    unexport_channel,
    device,
    channel_folder,
    period,
    duty_cycle,
    enable,
    polarity
};

struct PwmPath {
    PwmFile file;
    int chip;
    uint32_t channel;
};

// Whether the path lies in "/sys/class/pwm", and what it names there.
bool pwm_path(const char* path, PwmPath* where);
bool pwm_is_folder(PwmFile file);

// An attribute's text as a read shows it; its length, or -1 with errno.
long pwm_show(const PwmPath& where, char* text, size_t size);
// A write of an attribute: 0 when accepted, else -1 with the kernel's errno.
int pwm_store(const PwmPath& where, const char* data, size_t size);
// The target of a chip's device link, or of the chip's own class link.
long pwm_link(const PwmPath& where, char* buffer, size_t size);
// The names in a folder of the class.
int pwm_list(const PwmPath& where, void (*visit)(const char* name, void* context), void* context);

// The device tree's file of the pwm overlay's pin group on Pi 1 to 4, its
// pins as one big-endian cell: the bytes, or -1 with ENOENT (no overlay, or
// another path).
long pwm_overlay_file(const char* path, char* buffer, size_t size);

// GPIO13 muxed to the chip's channel 1, enabled with a 36 to 40 kHz period
// and a duty strictly between 0 and the period.
bool pwm_led_lit();

}  // namespace sim
