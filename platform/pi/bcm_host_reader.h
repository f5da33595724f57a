// Board information as the Raspberry Pi host support library finds it: the
// SoC's peripheral base from the device tree and the board type from the
// board's revision code. Every path is the given root followed by the usual
// absolute path ("" reads the real /proc), so a test can hand in a tree of
// its own. Nothing is allocated: small files are read into fixed buffers.
#pragma once

#include <cstdint>

// The physical address of the peripheral registers, from the first entry of
// /proc/device-tree/soc/ranges; 0 when the tree has no such entry (not a
// Raspberry Pi).
unsigned bcm_host_read_peripheral_address(const char* root);

// The board type of the revision scheme, from the device tree's
// system/linux,revision or else the "Revision" line of /proc/cpuinfo; 0 when
// no code is found or its type is unknown.
int bcm_host_read_model_type(const char* root);

// The board type that a revision code names: bits 11-4 of a new-style code,
// the published table for an old-style (Pi 1) code, 0 when unknown.
int bcm_host_model_type_of_revision(uint32_t revision);
