// The module-wide state of RPIO and the mapping of the SoC's register blocks
// from "/dev/mem".
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/conventions.h"
#include "platform/platform.h"
#include "rpio/rpio.h"
#include "rpio/rpio_state.h"

namespace RPIO {

uint32_t _gpio_pins = 60;
uint32_t _model_type = 0;
uint32_t _xosc_freq = 0;
uint32_t _plld_freq = 0;
int32_t _gpio_chip = 0;
volatile uint32_t* _gpio_reg = nullptr;
volatile uint32_t* _cm_reg = nullptr;
volatile uint32_t* _pwm_reg[2] = {nullptr, nullptr};
bool _kernel_way = false;

}  // namespace RPIO

namespace {

const char* const MEM_DEVICE = "/dev/mem";

// Offsets of the blocks from the peripheral base.
constexpr uint64_t GPIO_BLOCK = 0x200000;
constexpr uint64_t CM_BLOCK = 0x101000;
constexpr uint64_t PWM0_BLOCK = 0x20C000;
constexpr uint64_t PWM1_BLOCK = 0x20C800;  // shares the page of PWM0

// Board types from 23 on carry a BCM2712, which has none of these blocks; the
// base that the host library gives there is not a peripheral base.
constexpr int FIRST_UNSUPPORTED_MODEL_TYPE = 23;

struct Block {
    uint64_t offset;
    volatile uint32_t** reg;
};

const Block BLOCKS[] = {
    {GPIO_BLOCK, &RPIO::_gpio_reg},
    {CM_BLOCK, &RPIO::_cm_reg},
    {PWM0_BLOCK, &RPIO::_pwm_reg[0]},
    {PWM1_BLOCK, &RPIO::_pwm_reg[1]},
};
constexpr size_t BLOCK_COUNT = sizeof(BLOCKS) / sizeof(BLOCKS[0]);

bool is_supported_board(uint64_t base)
{
    return base != 0 && bcm_host_get_model_type() < FIRST_UNSUPPORTED_MODEL_TYPE;
}

// Maps the page that holds the physical address; a mapping must start on a
// page boundary, so the block is reached at its offset inside the page.
void* map_page(int fd, uint64_t phys, size_t page)
{
    const uint64_t page_start = phys & ~static_cast<uint64_t>(page - 1);
    return platform::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd,
                          static_cast<int64_t>(page_start));
}

volatile uint32_t* block_in_page(void* page_map, uint64_t phys, size_t page)
{
    const uint64_t in_page = phys & static_cast<uint64_t>(page - 1);
    return reinterpret_cast<volatile uint32_t*>(static_cast<char*>(page_map) + in_page);
}

// All four blocks or none: a block whose mapping failed must never be used, so
// the pages already mapped are released again. Returns 0 or an errno value.
int map_blocks(int fd, uint64_t base)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages[BLOCK_COUNT] = {};
    for (size_t i = 0; i < BLOCK_COUNT; ++i) {
        pages[i] = map_page(fd, base + BLOCKS[i].offset, page);
        if (pages[i] == MAP_FAILED) {
            const int error = errno;
            for (size_t j = 0; j < i; ++j) platform::munmap(pages[j], page);
            return error;
        }
    }
    for (size_t i = 0; i < BLOCK_COUNT; ++i) *BLOCKS[i].reg = block_in_page(pages[i], base + BLOCKS[i].offset, page);
    return 0;
}

}  // namespace

namespace RPIO {

bool boardWithoutBcm2835Blocks()
{
    return bcm_host_get_model_type() >= FIRST_UNSUPPORTED_MODEL_TYPE;
}

bool boardSupported()
{
    return is_supported_board(bcm_host_get_peripheral_address());
}

int32_t setupPeripheral()
{
    if (_gpio_reg != nullptr) return 0;

    // The mappings outlive the descriptor: it is closed as this returns.
    const platform::Descriptor fd(platform::open(MEM_DEVICE, O_RDWR | O_SYNC));
    if (fd.get() < 0) return -1;

    const uint64_t base = bcm_host_get_peripheral_address();  // widened without sign
    const int error = is_supported_board(base) ? map_blocks(fd.get(), base) : ENODEV;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

}  // namespace RPIO
