/*
 * Turns a latency into its speed word and its status word, each chosen by its own test.
 */
#include "core/LatencyWords.h"

#include "core/NodeTable.h"

namespace core {

LatencyWords ClassifyLatency(std::int32_t latency) {
    // So -1 becomes 4294967295 and reads as "慢".
    const auto asUnsigned = static_cast<std::uint32_t>(latency);
    LatencyWords words;
    if (latency == LatencyNoReply)
        words.speed = u"防PING";
    else if (asUnsigned > 600)
        words.speed = u"慢";
    else if (asUnsigned > 350)
        words.speed = u"中";
    else
        words.speed = u"快";
    words.status = latency == LatencyUnavailable ? u"无法连接" : u"可连接";
    return words;
}

} // namespace core
