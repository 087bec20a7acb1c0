/*
 * Reports 2 only when uname succeeds and names the Linux kernel, else 0.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>

#include <cstring>

namespace platform {

int PlatformFamily() {
    struct utsname name {};
    if (::uname(&name) != 0)
        return 0;
    return std::strcmp(name.sysname, "Linux") == 0 ? 2 : 0;
}

} // namespace platform
