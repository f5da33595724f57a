#include "rpio/backend.h"

#include <cstdlib>
#include <cstring>

#include "rpio/rpio.h"

namespace {

const char* const BACKEND_VARIABLE = "HALVORY_BACKEND";

}  // namespace

namespace RPIO {

Backend chosenBackend()
{
    const char* const value = std::getenv(BACKEND_VARIABLE);
    if (value == nullptr) return boardWithoutBcm2835Blocks() ? Backend::kernel : Backend::registers;
    if (std::strcmp(value, "registers") == 0) return Backend::registers;
    if (std::strcmp(value, "kernel") == 0) return Backend::kernel;
    return Backend::invalid;
}

const char* backendName(Backend backend)
{
    switch (backend) {
    case Backend::registers: return "registers";
    case Backend::kernel: return "kernel";
    case Backend::invalid: break;
    }
    return "invalid";
}

}  // namespace RPIO
