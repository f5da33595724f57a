// halvory-backend: prints the way the controller takes on this board,
// "registers" or "kernel", by the controller's own rule (HALVORY_BACKEND, and
// unset, the kernel's drivers only on a board without the BCM2835's blocks).
// The service's boot-time generator asks it, so that the sandbox it picks is
// the one the controller needs. Status 0, or 1 (and "invalid") for a value of
// HALVORY_BACKEND that the controller refuses.
#include <cstdio>

#include "rpio/backend.h"

int main()
{
    const RPIO::Backend backend = RPIO::chosenBackend();
    std::printf("%s\n", RPIO::backendName(backend));
    return backend == RPIO::Backend::invalid ? 1 : 0;
}
