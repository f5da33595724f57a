// The simulated device nodes and the descriptors open on them.
#pragma once

namespace sim {

enum class Node { mem, gpiochip, i2c };

struct SimulatedDescriptor {
    int fd;         // a real descriptor (of /dev/null), so that its number is unique
    Node node;
    int i2c_index;  // which of world().i2c_paths
    int flags;      // as the program opened it
};

// The simulated node behind fd, or nullptr for a real descriptor.
const SimulatedDescriptor* simulated_descriptor(int fd);

// Closes every simulated descriptor, untraced.
void devices_reset();

}  // namespace sim
