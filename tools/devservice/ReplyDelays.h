#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

// How long the reference service holds its replies back, to show the client
// on a slow network: one delay for every address, and delays of their own for
// chosen paths ("/Checktheuseridentity.asp"), which win over it.
namespace devservice {

class ReplyDelays {
  public:
    // The longest delay taken, so that a typing slip cannot hang a test run.
    static constexpr std::chrono::milliseconds kLongest{600000};

    // "MS" for every address, or "PATH=MS" for one path; false when malformed.
    bool Add(std::string_view spec);
    std::chrono::milliseconds For(const std::string& path) const;

  private:
    std::chrono::milliseconds all_{0};
    std::map<std::string, std::chrono::milliseconds, std::less<>> paths_;
};

} // namespace devservice
