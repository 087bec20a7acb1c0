/*
 * Parses delay specs into one delay shared by every path plus delays for single paths, and answers
 * the delay for a request path. An exact path entry wins; otherwise the shared delay applies,
 * which stays zero until set.
 */
#include "ReplyDelays.h"

#include <charconv>
#include <optional>

namespace devservice {
namespace {

std::optional<std::chrono::milliseconds> ParseMilliseconds(std::string_view text) {
    long long value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text, so "12ms", " 5" or "+5" fail, as do negatives and
    // anything above kLongest.
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > ReplyDelays::kLongest.count())
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

} // namespace

bool ReplyDelays::Add(std::string_view spec) {
    // Splits at the last '=', so "/a=b=300" gives path "/a=b". With no '=', the whole spec is the
    // shared delay.
    const std::size_t equals = spec.rfind('=');
    const std::string_view path =
        equals == std::string_view::npos ? std::string_view() : spec.substr(0, equals);
    const auto delay =
        ParseMilliseconds(equals == std::string_view::npos ? spec : spec.substr(equals + 1));
    // "=300" and "x=300" are refused because a path must be present and begin with '/'.
    if (!delay || (equals != std::string_view::npos && (path.empty() || path.front() != '/')))
        return false;
    if (path.empty())
        all_ = *delay;
    else
        paths_[std::string(path)] = *delay;
    return true;
}

std::chrono::milliseconds ReplyDelays::For(const std::string& path) const {
    const auto found = paths_.find(path);
    return found == paths_.end() ? all_ : found->second;
}

} // namespace devservice
