// The GPIO chip that drives a board's pins, found by its label among the
// kernel's GPIO character devices: the chip's number is only its place, and it
// moves between kernels.
#pragma once

#include <cstdint>

namespace kernel_drivers {

constexpr int CHIP_PATH_SIZE = 32;
constexpr int CHIP_LABEL_SIZE = 32;

struct GpioChip {
    int fd;                     // open for line requests
    char path[CHIP_PATH_SIZE];  // "/dev/gpiochipN"
    char label[CHIP_LABEL_SIZE];
    uint32_t lines;
};

// Opens the chips "/dev/gpiochipN" in the order of their numbers until one
// carries one of the labels (a list that ends with nullptr). 0 with the chip
// open, or -1 with errno: ENOENT when there is no chip at all, else the error
// of a chip that could not be opened or asked, else ENODEV (no such label).
int openChipByLabel(const char* const* labels, GpioChip* chip);

// The numbers of the chips in "/dev", lowest first, at most max of them.
// Their count, or -1 with errno when "/dev" cannot be read.
int listChipNumbers(unsigned* numbers, int max);

}  // namespace kernel_drivers
