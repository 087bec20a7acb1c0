#pragma once

#include <cstdint>
#include <string>

// The words in which a latency is shown: a speed word and a status word.
namespace core {

struct LatencyWords {
    std::u16string speed;  // "防PING", "慢", "中" or "快"
    std::u16string status; // "无法连接" or "可连接"
};

// Speed: 800 is "防PING"; above 600 "慢", above 350 "中", else "快", compared
// as unsigned numbers so that negative values count as slow. Status: 1000 is
// "无法连接", anything else "可连接".
LatencyWords ClassifyLatency(std::int32_t latency);

} // namespace core
