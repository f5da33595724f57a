#include "sim/platform/devices.h"

#include <fcntl.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "sim/models/i2c_adapter.h"
#include "sim/models/kernel/kernel_files.h"
#include "sim/models/memory_map.h"
#include "sim/outputs/trace.h"
#include "sim/room/clock_control.h"
#include "sim/room/world.h"

namespace sim {

namespace {

constexpr char mem_node[] = "/dev/mem";
constexpr char default_i2c_node[] = "/dev/i2c-1";

// The program holds at most a few at once: "/dev/mem" is closed right after
// use, the I2C node stays open. The GPIO chips are the kernel model's.
constexpr int max_descriptors = 16;

SimulatedDescriptor table[max_descriptors];
bool in_use[max_descriptors];

int i2c_count;
char i2c_paths[max_i2c_nodes][max_path];

bool identify(const char* path, Node* node, int* i2c_index)
{
    if (std::strcmp(path, mem_node) == 0) {
        *node = Node::mem;
        return true;
    }
    for (int i = 0; i < i2c_count; ++i) {
        if (std::strcmp(path, i2c_paths[i]) == 0) {
            *node = Node::i2c;
            *i2c_index = i;
            return true;
        }
    }
    return false;
}

const char* node_path(const SimulatedDescriptor& d)
{
    switch (d.node) {
    case Node::mem: return mem_node;
    case Node::i2c: break;
    }
    return i2c_paths[d.i2c_index];
}

int slot_of(int fd)
{
    if (fd < 0) return -1;
    for (int i = 0; i < max_descriptors; ++i)
        if (in_use[i] && table[i].fd == fd) return i;
    return -1;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// Refusals as the kernel gives them: no permission for the memory device.
int refusal(Node node)
{
    if (node == Node::mem && mem_faults().denied) return EACCES;
    if (node == Node::mem && mem_faults().locked_down) return EPERM;
    return 0;
}

int open_node(const char* path, Node node, int i2c_index, int flags)
{
    int error = refusal(node);
    if (error != 0) return fail(error);
    int slot = 0;
    while (slot < max_descriptors && in_use[slot]) ++slot;
    if (slot == max_descriptors) return fail(EMFILE);
    const int fd = ::open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    table[slot] = {fd, node, i2c_index, flags};
    in_use[slot] = true;
    trace("open %s", path);
    return fd;
}

// What a hardware adapter reports: plain I2C messages, and the SMBus
// transfers that i2c-dev emulates with them.
int adapter_functions(void* arg)
{
    if (arg == nullptr) return fail(EFAULT);
    const unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
    std::memcpy(arg, &functions, sizeof functions);
    return 0;
}

// The kernel takes the request as a 32-bit number.
int node_ioctl(const SimulatedDescriptor& d, unsigned request, void* arg)
{
    switch (d.node) {
    case Node::mem: return fail(ENOTTY);
    case Node::i2c:
        if (request == I2C_FUNCS) return adapter_functions(arg);
        if (request != I2C_RDWR) return fail(ENOTTY);
        if (arg == nullptr) return fail(EFAULT);
        return i2c_rdwr(static_cast<i2c_rdwr_ioctl_data*>(arg));
    }
    return fail(ENOTTY);
}

}  // namespace

const SimulatedDescriptor* simulated_descriptor(int fd)
{
    const int slot = slot_of(fd);
    return slot < 0 ? nullptr : &table[slot];
}

bool add_i2c_node(const char* path)
{
    if (i2c_count == max_i2c_nodes || std::strlen(path) >= static_cast<size_t>(max_path)) return false;
    std::memset(i2c_paths[i2c_count], 0, max_path);
    std::strncpy(i2c_paths[i2c_count], path, max_path - 1);
    ++i2c_count;
    return true;
}

void i2c_node_names(void (*visit)(const char* name, void* context), void* context)
{
    constexpr char dev[] = "/dev/";
    for (int i = 0; i < i2c_count; ++i) {
        const char* name = i2c_paths[i] + sizeof dev - 1;
        if (std::strncmp(i2c_paths[i], dev, sizeof dev - 1) == 0 && std::strchr(name, '/') == nullptr)
            visit(name, context);
    }
}

void devices_reset()
{
    for (int i = 0; i < max_descriptors; ++i) {
        if (in_use[i]) ::close(table[i].fd);
        in_use[i] = false;
    }
    kernel_files_reset();
    i2c_count = 0;
    add_i2c_node(default_i2c_node);
}

}  // namespace sim

namespace platform {

int open(const char* path, int flags)
{
    sim::clock_poll();
    if (path == nullptr) return sim::fail(EFAULT);
    int kernel_fd = -1;
    if (sim::kernel_open(path, flags, &kernel_fd)) return kernel_fd;
    sim::Node node = sim::Node::mem;
    int i2c_index = 0;
    // A file the program creates gets the usual permissions, less the umask.
    constexpr mode_t create_mode = 0666;
    if (!sim::identify(path, &node, &i2c_index)) return ::open(path, flags, create_mode);
    return sim::open_node(path, node, i2c_index, flags);
}

int close(int fd)
{
    sim::clock_poll();
    int kernel_result = -1;
    if (sim::kernel_close(fd, &kernel_result)) return kernel_result;
    const int slot = sim::slot_of(fd);
    if (slot < 0) return ::close(fd);
    sim::trace("close %s", sim::node_path(sim::table[slot]));
    sim::in_use[slot] = false;
    return ::close(sim::table[slot].fd);
}

int ioctl(int fd, unsigned long request, void* arg)
{
    sim::clock_poll();
    int kernel_result = -1;
    if (sim::kernel_ioctl(fd, static_cast<unsigned>(request), arg, &kernel_result)) return kernel_result;
    const int slot = sim::slot_of(fd);
    if (slot < 0) return ::ioctl(fd, request, arg);
    return sim::node_ioctl(sim::table[slot], static_cast<unsigned>(request), arg);
}

}  // namespace platform
