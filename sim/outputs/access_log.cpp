#include "sim/outputs/access_log.h"

#include "sim/outputs/access_log_writer.h"

namespace sim {

namespace {

RegisterAccess entries[access_log_capacity];
size_t count = 0;
const RegisterAccess none{false, 0, 0};

}  // namespace

void access_log_clear()
{
    count = 0;
}

size_t access_log_size()
{
    return count < access_log_capacity ? count : access_log_capacity;
}

const RegisterAccess& access_log_at(size_t index)
{
    return index < count && index < access_log_capacity ? entries[index] : none;
}

void access_log_record(bool store, uint64_t phys, uint32_t value)
{
    if (count < access_log_capacity) entries[count] = {store, phys, value};
    ++count;
}

}  // namespace sim
