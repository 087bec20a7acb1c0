// A client that only holds a tunnel, for the tests that end a client from
// outside (kill -9, SIGTERM) or run one as another user:
//   tunnel_client BUS ADDRESS MODE
// It removes what an earlier client left, dials, prints "leftovers N" and
// "connected 1" (or 0), and holds the tunnel until SIGTERM, SIGINT or SIGHUP,
// which end the tunnel as the program does, or until it is killed.
#include "core/CRasMorvex.h"
#include "platform/NetworkManagerRemoteAccess.h"
#include "platform/TerminationSignals.h"
#include "platform/TextCodec.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tunnel_client BUS ADDRESS MODE\n");
        return 2;
    }
    const int signals = platform::TerminationSignals::Install();
    platform::NetworkManagerRemoteAccess::Options options;
    options.busAddress = argv[1];
    options.activationTimeout = std::chrono::seconds(10);
    core::CRasMorvex dialer(std::make_unique<platform::NetworkManagerRemoteAccess>(options));
    std::printf("leftovers %d\n", dialer.RemoveLeftovers());
    const int connected = dialer.Connect(platform::FromUtf8(argv[2]), u"tester", u"test-password",
                                         std::atoi(argv[3]));
    std::printf("connected %d\n", connected);
    std::fflush(stdout);
    if (connected != 1)
        return 1;
    pollfd readable{signals, POLLIN, 0};
    while (platform::TerminationSignals::Take() == 0)
        ::poll(&readable, 1, -1);
    core::CRasMorvex::EndAllTunnels();
    std::printf("ended\n");
    std::fflush(stdout);
    std::_Exit(0);
}
