#include "sim/models/gpiochip_model.h"

#include <cstring>

namespace sim {

void GpiochipModel::reset(const BoardInfo& board)
{
    present = board.gpiochip_label != nullptr;
    std::memset(label, 0, sizeof label);
    if (present) std::strncpy(label, board.gpiochip_label, sizeof label - 1);
    lines = board.gpiochip_lines;
}

}  // namespace sim
