// Giving up every capability once the start-up no longer needs one. Opening
// /dev/mem takes CAP_SYS_RAWIO, but the kernel checks it at the open only:
// the register mappings stay valid without it, and so does the open bus.
#pragma once

// Effective, permitted and inheritable capabilities to none, and the ambient
// set cleared. The bounding set stays as it is: lowering it takes
// CAP_SETPCAP, and with none permitted nothing can be gained from it anyway.
// False with errno set when the kernel refused.
bool drop_capabilities();
