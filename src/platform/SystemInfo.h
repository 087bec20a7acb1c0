#pragma once

namespace platform {

// The platform family in the numbering the program's gate expects: 2 for the
// family it supports (a Linux kernel with the services the program uses), 0
// for anything else.
int PlatformFamily();

} // namespace platform
