// The running controller's mark: a write lock (fcntl, F_SETLK) that every
// controller takes on one fixed file at its start and holds until it ends,
// whichever way it drives the pins. halvory-check reads it, and the kernel's
// lines' consumers, to know that a controller runs, and then touches none of
// the controller's lines or registers. The lock is a hint for the check
// only: a controller that cannot take it (no /run/halvory, another
// controller holding it) runs on as before.
#pragma once

// Under the system's root (platform::system_root()); the service's
// RuntimeDirectory= makes the folder, a controller run by hand as root makes
// it too.
constexpr char controller_lock_folder[] = "/run/halvory";
constexpr char controller_lock_path[] = "/run/halvory/controller.lock";

// Takes the lock for the rest of the process, on a descriptor that no child
// gets. Nothing happens where there is no system root (a simulated board
// without a fixture tree), or when the file cannot be made or is locked.
void take_controller_lock();

// The process that holds the lock: its id, or 0 when none holds it, there is
// no such file, or it cannot be read.
long controller_lock_holder();
