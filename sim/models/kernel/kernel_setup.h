// What a scenario says about the simulated kernel's GPIO and PWM drivers:
// where the chips are, which lines other programs hold, what a controller
// that was killed left behind.
#pragma once

#include <cstdint>

namespace sim {

constexpr int kernel_name_size = 32;  // the kernel's label and consumer fields
constexpr int max_held_lines = 8;

struct HeldLine {
    uint32_t offset;
    char consumer[kernel_name_size];
};

struct KernelSetup {
    uint32_t chip_number;  // the board's chip is "/dev/gpiochipN"
    bool chip_denied;      // opening it fails with EACCES
    bool decoy_given;      // else the board's own decoy, if it has one
    bool decoy_present;
    char decoy_label[kernel_name_size];
    uint32_t decoy_lines;
    uint32_t decoy_number;
    int held_count;
    HeldLine held[max_held_lines];
    bool keep_outputs;   // released lines stay as they are (Raspberry Pi OS)
    bool pwmchip_given;  // else the board's own number
    bool pwmchip_present;
    uint32_t pwmchip_number;
    bool pwm_left_lit;       // GPIO13's channel exported and lit at the start
    bool pwm_export_denied;  // writing a chip's export fails with EACCES
    uint32_t overlay_pin;    // the pin that the PWM overlay muxes
};

// Nothing said: the board's chips where the board has them.
KernelSetup default_kernel_setup();

// Puts the kernel's models into their state for the board, as the setup says.
void kernel_models_reset(const KernelSetup& setup);

}  // namespace sim
