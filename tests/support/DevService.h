#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The reference service, started as its own process on a free loopback port for
// the life of the object. Its data folder defaults to the shipped one;
// `moreArguments` go to its command line as they are ("--delay", "3000").
class DevService {
  public:
    explicit DevService(const std::string& dataFolder = D7_DEVSERVICE_DATA,
                        const std::string& updateFile = {},
                        const std::vector<std::string>& moreArguments = {});
    // Serves HTTPS with this certificate chain and key (PEM files).
    struct Tls {
        std::string certificate;
        std::string key;
    };
    explicit DevService(const Tls& tls);
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // "http://127.0.0.1:PORT" ("https://" when serving TLS), or the same with
    // another host name for the loopback address.
    std::string origin(const std::string& host = "127.0.0.1") const;

  private:
    void Start(std::vector<std::string> args);

    std::string scheme_ = "http";
    pid_t pid_ = -1;
    int port_ = 0;
};

// Points the program's addresses at `origin` for the life of the object.
class DevOrigin {
  public:
    explicit DevOrigin(const std::string& origin);
    ~DevOrigin();
};

} // namespace testsupport
