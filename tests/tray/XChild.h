#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace traytest {

// A child program that ends with this test program, however that ends, and
// is stopped when the object goes.
class Child {
  public:
    // Starts `argv` with `keepFd` (if not -1) left open in the child.
    static std::optional<Child> Start(const std::vector<std::string>& argv, int keepFd = -1);
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&&) = delete;
    ~Child();
    void Stop();
    // Waits for the program to end by itself; true when it ended with 0.
    bool Wait();
    pid_t pid() const { return pid_; }

  private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Xvfb on a free display number.
class XServer {
  public:
    static std::optional<XServer> Start();
    const std::string& display() const { return display_; }

  private:
    XServer(Child child, std::string display)
        : child_(std::move(child)), display_(std::move(display)) {}
    Child child_;
    std::string display_;
};

} // namespace traytest
