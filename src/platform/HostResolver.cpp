/*
 * Resolves a list of hosts under one deadline. ResolveIpv4Hosts answers dotted addresses itself
 * and queues the other names in a shared Lookups. Detached workers running LookUpUntilDone take
 * names from that queue. The caller waits on the condition variable until every queued name has an
 * answer or the deadline passes. It then marks the work abandoned and copies the answers out under
 * the mutex.
 */
#include "platform/HostResolver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// What the caller and the workers share; the last of them to go frees it, so
// a worker that outlives the deadline writes into memory still its own.
struct Lookups {
    std::mutex mutex;
    std::condition_variable settled;
    std::vector<std::string> names;
    std::vector<std::size_t> slots; // where each name's answer goes
    std::vector<std::optional<Ipv4Address>> answers;
    // The mutex guards every field. next is the index of the next name a worker takes; open counts
    // the queued names not yet answered, and its reaching zero wakes the caller.
    std::size_t next = 0;
    std::size_t open = 0;
    // Set by the caller once it stops waiting; workers take no more names, and a lookup already
    // running stores into answers that nobody reads.
    bool abandoned = false;
};

void LookUpUntilDone(const std::shared_ptr<Lookups>& lookups) {
    std::unique_lock<std::mutex> lock(lookups->mutex);
    while (!lookups->abandoned && lookups->next < lookups->names.size()) {
        const std::size_t index = lookups->next++;
        const std::string name = lookups->names[index];
        // The lock is released during the blocking lookup, so other workers can take names and the
        // caller can time out meanwhile.
        lock.unlock();
        std::optional<Ipv4Address> answer = ResolveIpv4Host(name.c_str());
        lock.lock();
        // slots maps the queue position back to the position in hosts, which is why answers was
        // sized to hosts.size().
        lookups->answers[lookups->slots[index]] = answer;
        if (--lookups->open == 0)
            lookups->settled.notify_all();
    }
}

} // namespace

std::vector<std::optional<Ipv4Address>> ResolveIpv4Hosts(const std::vector<std::string>& hosts,
                                                         std::chrono::milliseconds deadline,
                                                         std::size_t workers) {
    std::vector<std::optional<Ipv4Address>> answers(hosts.size());
    auto lookups = std::make_shared<Lookups>();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        in_addr dotted{};
        if (::inet_pton(AF_INET, hosts[i].c_str(), &dotted) == 1) {
            // A dotted address needs no lookup and never enters the queue.
            answers[i] = dotted.s_addr;
            continue;
        }
        lookups->names.push_back(hosts[i]);
        lookups->slots.push_back(i);
    }
    if (lookups->names.empty())
        return answers;
    lookups->answers.resize(hosts.size());
    lookups->open = lookups->names.size();
    const auto until = std::chrono::steady_clock::now() + deadline;
    // At least one thread, and no more than there are names: with 3 names and 32 workers, 3
    // threads start.
    const std::size_t threads = std::clamp<std::size_t>(workers, 1, lookups->names.size());
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            std::thread(LookUpUntilDone, lookups).detach();
        } catch (const std::system_error&) {
            // In that case every lookup runs here in full, and the wait below returns at once
            // because open is already zero. If a later thread fails, the threads already started
            // carry on.
            if (i == 0) // not even one worker: look up here, one name after another
                LookUpUntilDone(lookups);
            break;
        }
    }
    std::unique_lock<std::mutex> lock(lookups->mutex);
    // The predicate guards against spurious wakeups. Names still open when `until` passes keep
    // their empty answer.
    lookups->settled.wait_until(lock, until, [&] { return lookups->open == 0; });
    lookups->abandoned = true;
    // The answers are copied while the lock is held, so a late worker cannot be writing them at
    // the same moment.
    for (std::size_t slot : lookups->slots)
        answers[slot] = lookups->answers[slot];
    return answers;
}

} // namespace platform
