#include "app/stop_signals.h"

namespace {

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

// Made once: a burst costs the two mask changes and nothing else.
const sigset_t held_set = stop_signals();

}  // namespace

StopSignalsHeld::StopSignalsHeld()
{
    sigprocmask(SIG_BLOCK, &held_set, &_before);
}

StopSignalsHeld::~StopSignalsHeld()
{
    sigprocmask(SIG_SETMASK, &_before, nullptr);
}
