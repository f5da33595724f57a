// The simulated device nodes and the descriptors open on them.
#pragma once

namespace sim {

// The I2C adapter nodes there can be, and the longest path one can have.
constexpr int max_i2c_nodes = 8;
constexpr int max_path = 256;

enum class Node { mem, i2c };

struct SimulatedDescriptor {
    int fd;  // a real descriptor (of /dev/null), so that its number is unique
    Node node;
    int i2c_index;  // which of the I2C adapter nodes
    int flags;      // as the program opened it
};

// The simulated node behind fd, or nullptr for a real descriptor.
const SimulatedDescriptor* simulated_descriptor(int fd);

// One more node of the I2C adapter ("/dev/i2c-1" is always there). False
// when there are max_i2c_nodes already or the path is too long.
bool add_i2c_node(const char* path);

// Hands the name of each I2C adapter node directly in "/dev" ("i2c-1") to
// visit, as a listing of the folder gives them.
void i2c_node_names(void (*visit)(const char* name, void* context), void* context);

// Closes every simulated descriptor, untraced, and leaves "/dev/i2c-1" the
// only I2C adapter node.
void devices_reset();

}  // namespace sim
