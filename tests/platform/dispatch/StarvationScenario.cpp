/*
 * Builds three tiers of queues in which each outer block waits on work it puts on two middle
 * queues, and each piece of middle work waits on one inner queue. The chosen WaitKind decides how
 * each of those waits is made. The result is true only if every outer block finishes within
 * kPatience and every inner block was counted.
 */
#include "tests/platform/dispatch/StarvationScenario.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace tarvo::dispatch::test {

namespace {

using QueueList = std::vector<std::shared_ptr<DispatchQueue>>;

// Names are the prefix followed by the index, so a prefix of "outer" and a count of 8 give
// "outer0" to "outer7".
QueueList makeQueues(const std::string& prefix, int count) {
    QueueList queues;
    for (int i = 0; i < count; ++i) {
        queues.push_back(DispatchQueue::create(prefix + std::to_string(i)));
    }
    return queues;
}

// Runs `items` on `targets` and returns once all of them ran, waiting in the
// way the scenario asks for.
void runAndWait(WaitKind kind, const std::vector<DispatchQueue*>& targets,
                const DispatchQueue::Block& item) {
    // Each target signals once, so waiting targets.size() times returns only after all of them
    // ran. That is also why `item` and `done` can be captured by reference: neither goes out of
    // scope before the last wait returns.
    if (kind == WaitKind::Semaphore) {
        DispatchSemaphore done(0);
        for (DispatchQueue* target : targets) {
            target->async([&] {
                item();
                done.signal();
            });
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            done.wait();
        }
        return;
    }
    // Group and Sync both end here. For Sync, this is only reached for the inner hop, because
    // runStarvationScenario calls sync() itself for the middle hop.
    DispatchGroup group;
    for (DispatchQueue* target : targets) {
        group.async(*target, [&item] { item(); });
    }
    group.wait();
}

} // namespace

bool runStarvationScenario(WaitKind kind) {
    constexpr int kOuter = 8;
    constexpr int kMiddle = 4;
    constexpr int kInner = 3;
    constexpr int kBlocksPerOuter = 3;
    // Shared with the blocks, so that a run that failed to finish in time
    // leaves nothing dangling behind.
    struct Shared {
        QueueList outer = makeQueues("outer", kOuter);
        QueueList middle = makeQueues("middle", kMiddle);
        QueueList inner = makeQueues("inner", kInner);
        std::atomic<int> innerRuns{0};
    };
    // The blocks hold copies of this pointer, so the queues and the counter stay alive for blocks
    // still queued after a timed-out wait has returned false.
    auto shared = std::make_shared<Shared>();
    DispatchGroup all;

    for (int round = 0; round < kBlocksPerOuter; ++round) {
        for (int o = 0; o < kOuter; ++o) {
            all.async(*shared->outer[o], [shared, o, kind] {
                // Outer queue o uses inner queue o % 3 and middle queues o % 4 and (o + 1) % 4.
                // Queue 3, for example, uses inner 0 and middle 3 and 0, so several outer queues
                // contend for each middle and inner queue.
                DispatchQueue* innerQueue = shared->inner[o % kInner].get();
                const DispatchQueue::Block innermost = [&] { ++shared->innerRuns; };
                const DispatchQueue::Block middleWork = [&] {
                    // The Sync kind applies only to the middle hop; the wait on the inner queue
                    // uses a group instead.
                    runAndWait(kind == WaitKind::Sync ? WaitKind::Group : kind, {innerQueue},
                               innermost);
                };
                DispatchQueue* first = shared->middle[o % kMiddle].get();
                DispatchQueue* second = shared->middle[(o + 1) % kMiddle].get();
                if (kind == WaitKind::Sync) {
                    first->sync(middleWork);
                    second->sync(middleWork);
                } else {
                    runAndWait(kind, {first, second}, middleWork);
                }
            });
        }
    }
    // 8 outer queues times 3 rounds give 24 outer blocks. Each runs middleWork on two middle
    // queues, and each of those runs innermost once, so 48 inner runs are expected.
    return all.waitFor(kPatience) && shared->innerRuns.load() == kOuter * kBlocksPerOuter * 2;
}

} // namespace tarvo::dispatch::test
