/*
 * Turns termination signals into bytes on a non-blocking pipe. The handler writes the signal
 * number, and the program reads it back with Take from its own thread once the descriptor from
 * Install becomes readable.
 */
#include "platform/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

int pipeFds[2] = {-1, -1};

void OnSignal(int number) {
    // errno is saved and restored around the write, so the interrupted code sees it unchanged.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Full pipe: a signal is already waiting to be handled, which is enough.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

int TerminationSignals::Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // With both ends non-blocking, the handler never stalls on a full pipe and Take returns 0
        // on an empty one. On failure both ends stay -1 and no handler is installed.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            pipeFds[0] = pipeFds[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(number, &action, nullptr);
    });
    return pipeFds[0];
}

int TerminationSignals::Take() {
    if (pipeFds[0] < 0)
        return 0;
    unsigned char byte = 0;
    return ::read(pipeFds[0], &byte, 1) == 1 ? byte : 0;
}

} // namespace platform
