#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The simulated ICMP network (tools/netsim) for the life of the object: a
// network namespace whose test nodes in 198.18.0.0/15 answer echo after a
// chosen delay, never answer, answer short, or drop every second request. Code reaches the nodes only from
// inside the namespace: a thread enters it with `NetSim::Inside`, and every
// thread or process it then starts is inside too.
//
// Used by the tests and by bench/; it has no test framework in it.
namespace testsupport {

// How far a round trip measured through the simulated network may lie above
// the node's delay: the kernel's and netsim's own turn-around on a busy
// machine, and under a sanitizer the time it adds to the code that measures
// (several times slower under ThreadSanitizer).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kRoundTripSlackMs = 15;
#else
inline constexpr int kRoundTripSlackMs = 5;
#endif

class NetSim {
  public:
    // Why no namespace can be made here (neither root nor a user namespace,
    // no TUN device, no iproute2); empty when it can.
    static std::string Unavailable();

    // `nodes` as netsim takes them: "198.18.0.1=30", "198.18.0.2=silent",
    // "198.18.0.3=short", "198.18.0.4=halfloss:35". Check `running()` afterwards.
    explicit NetSim(const std::vector<std::string>& nodes);
    // Stops netsim, which removes its namespace.
    ~NetSim();
    NetSim(const NetSim&) = delete;
    NetSim& operator=(const NetSim&) = delete;

    bool running() const { return !name_.empty(); }
    const std::string& error() const { return error_; }
    // The namespace's name ("ip netns exec NAME ...").
    const std::string& name() const { return name_; }
    // One line per echo request a node received so far:
    // "request DST id=ID seq=SEQ length=N checksum=ok".
    std::vector<std::string> Requests() const;

    // Moves the calling thread into the namespace and back out when it goes.
    class Inside {
      public:
        explicit Inside(const NetSim& network);
        // Any namespace "ip netns" names (the real NetworkManager's, say).
        explicit Inside(const std::string& namespaceName);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        bool entered() const { return entered_; }

      private:
        int home_ = -1;
        bool entered_ = false;
    };

  private:
    pid_t pid_ = -1;
    int lifeline_ = -1; // netsim ends when this pipe closes
    std::string name_;
    std::string error_;
    std::string logPath_;
};

} // namespace testsupport
