#pragma once

#include <string>
#include <vector>

namespace platform {

// Its own copies of `strings` as the null-ended array of C strings that
// posix_spawn and the exec calls take for a program's arguments or environment.
class CStringArray {
  public:
    explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
        pointers_.reserve(strings_.size() + 1);
        for (std::string& text : strings_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    // The pointers point into this object's strings: it is neither copied nor moved.
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;

    char* const* get() const { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

} // namespace platform
