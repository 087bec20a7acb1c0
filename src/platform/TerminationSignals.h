#pragma once

// SIGTERM, SIGINT and SIGHUP turned into bytes on a pipe: the program notices
// them on its own thread (a watch on `Install()`'s descriptor), ends its
// tunnels there and then exits, instead of ending with the tunnel left up.
namespace platform {

class TerminationSignals {
  public:
    // Installs the handlers once; the pipe's read end (non-blocking), or -1
    // when it could not be made.
    static int Install();
    // The next signal received, 0 when none is waiting.
    static int Take();
};

} // namespace platform
