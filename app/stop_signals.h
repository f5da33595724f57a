// The signals whose default action ends the process, held back while the IR
// LED may be lit: the controller installs no handlers, so a stop that arrived
// during a burst ends the process the moment the burst is over and the LED
// is dark, with the same default action and exit status as before.
#pragma once

#include <signal.h>

// Blocks SIGTERM, SIGINT, SIGHUP and SIGQUIT for its lifetime; the mask the
// process had before is put back at the end, which delivers any that came.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t _before;
};
