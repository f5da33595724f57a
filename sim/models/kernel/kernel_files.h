// The files of the simulated kernel's GPIO and PWM drivers as the program
// reaches them: "/dev/gpiochip*", the line requests' descriptors and
// "/sys/class/pwm". None of them is ever the host's own.
#pragma once

namespace sim {

// Each is true when the path or descriptor is the kernel drivers', with the
// call's result in *result (-1 with errno on failure).
bool kernel_open(const char* path, int flags, int* result);
bool kernel_close(int fd, int* result);
bool kernel_ioctl(int fd, unsigned request, void* arg, int* result);

// Whether fd is the kernel drivers' one; its readiness for events then goes
// into revents.
bool kernel_poll_one(int fd, short events, short* revents);

// Forgets every descriptor, untraced.
void kernel_files_reset();

}  // namespace sim
