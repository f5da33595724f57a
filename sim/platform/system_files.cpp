// The files that describe the simulated system: a fixture tree named by
// HALVORY_SIM_ROOT, and the board's own device-tree model and revision code
// wherever the tree has none.
#include "platform/system_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/models/kernel/pwm_sysfs.h"
#include "sim/room/world.h"

namespace {

constexpr char model_path[] = "/proc/device-tree/model";
constexpr char revision_path[] = "/proc/device-tree/system/linux,revision";

long copy_out(const void* data, size_t length, char* buffer, size_t size)
{
    const size_t n = length < size ? length : size;
    std::memcpy(buffer, data, n);
    return static_cast<long>(n);
}

}  // namespace

namespace platform {

const char* system_root()
{
    const char* root = std::getenv("HALVORY_SIM_ROOT");
    return root != nullptr && root[0] != '\0' ? root : nullptr;
}

long board_file(const char* path, char* buffer, size_t size)
{
    const sim::BoardInfo& board = *sim::world().board;
    if (std::strcmp(path, model_path) == 0 && board.dt_model != nullptr)
        return copy_out(board.dt_model, std::strlen(board.dt_model) + 1, buffer,
                        size);  // with its NUL, as the kernel gives it
    if (std::strcmp(path, revision_path) == 0 && board.revision != 0) {
        // One big-endian 32-bit cell.
        const uint8_t cell[] = {static_cast<uint8_t>(board.revision >> 24), static_cast<uint8_t>(board.revision >> 16),
                                static_cast<uint8_t>(board.revision >> 8), static_cast<uint8_t>(board.revision)};
        return copy_out(cell, sizeof cell, buffer, size);
    }
    return sim::pwm_overlay_file(path, buffer, size);
}

}  // namespace platform
