// The kernel's GPIO character device on the simulated board: the pins' chip
// and a decoy beside it, the line requests of uAPI v2 checked as
// gpiolib-cdev.c checks them, and their effect on the pin models.
#pragma once

#include <cstddef>
#include <cstdint>

struct gpio_v2_line_request;

namespace sim {

constexpr int no_gpio_chip = -1;

// The chip at "/dev/gpiochipN", or no_gpio_chip.
int gpio_chip_at(const char* path);
// 0 when the chip may be opened, else the error number.
int gpio_chip_open_error(int chip);
const char* gpio_chip_path(int chip);
// The names in "/dev" that the chips have, handed to visit.
void gpio_chip_names(void (*visit)(const char* name, void* context), void* context);

// An ioctl on a chip's descriptor. A line request gives a request number in
// *line_request (for its descriptor) and 0; -1 with errno on failure.
int gpio_chip_ioctl(int chip, unsigned request, void* arg, int* line_request);
// The request's descriptor is known: it goes into the caller's struct.
void gpio_request_set_fd(gpio_v2_line_request* req, int fd);
// An ioctl on a request's descriptor.
int gpio_request_ioctl(int line_request, unsigned request, void* arg);
// Reads waiting edge events: the bytes, or -1 with errno.
long gpio_request_read(int line_request, void* buffer, size_t size);
bool gpio_request_has_event(int line_request);
// Closing the request's descriptor gives its lines back.
void gpio_request_close(int line_request);
// The chip a request was made on.
int gpio_request_chip(int line_request);

// The PIR's output changes at a statement's time: an edge event for a
// request that watches its line, if the pin's level changes.
void set_motion_with_edges(bool on, int64_t at);

}  // namespace sim
