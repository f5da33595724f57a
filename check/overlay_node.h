// Where the device tree holds the pwm overlay's pin group ("pwm_pins", with
// brcm,pins and brcm,function): under the GPIO node of Pi 1 to 4 at a fixed
// path, under the RP1's GPIO node on the Pi 5, whose path names its PCIe bus.
#pragma once

#include <cstddef>

// The node's folder ("/proc/device-tree/.../pwm_pins") in path; false when
// the device tree has no such node.
bool find_overlay_node(char* path, size_t size);
