// Telling systemd how the service is, through the datagram socket that
// NOTIFY_SOCKET names: that the start-up is done (READY=1), and, while the
// unit's watchdog is on, that the control loop still runs (WATCHDOG=1). When
// the loop hangs (a light script that never ends, or that stopped the
// controller) the messages stop, and systemd restarts the service.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

// Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID, and removes them and
// every other WATCHDOG_ variable from the environment: the light script must
// neither speak for the controller nor see its watchdog. Once, at start-up.
void take_service_environment();

// READY=1: the start-up has succeeded.
void notify_ready();

// From the control loop only, with the time the cycle already has (its
// deadline on the monotonic clock): WATCHDOG=1 once a quarter of the
// watchdog's time has passed since the last one, so that an idle cycle
// rarely makes a system call for it.
void notify_alive(const timespec& now);

// The time between two WATCHDOG=1 messages for these values of WATCHDOG_USEC
// and WATCHDOG_PID (each may be null), in ns; 0 when the watchdog is not on
// for the process self.
int64_t alive_interval_ns(const char* usec, const char* pid, pid_t self);
