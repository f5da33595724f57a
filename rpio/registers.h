// Addressing of the mapped register blocks: every block is a run of 32-bit
// registers named by their byte offsets, as the SoC's manual names them.
#pragma once

#include <cstdint>

namespace RPIO {

// The register at a byte offset into a mapped block.
inline volatile uint32_t* regAt(volatile uint32_t* block, uint32_t byte_offset)
{
    return block + byte_offset / sizeof(uint32_t);
}

}  // namespace RPIO
