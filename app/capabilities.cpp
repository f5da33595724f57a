#include "app/capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

bool drop_capabilities()
{
    // Kernels before 4.3 have no ambient set, and refuse the request.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct no_capability[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, no_capability) == 0;
}
