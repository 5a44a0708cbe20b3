#include "platform/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dispatch/PoolAwareWait.h"
#include "platform/dispatch/WorkerPool.h"

namespace tarvo::dispatch {

namespace {

// Marks `queue` current on the calling thread for the scope's lifetime. The
// scopes form a stack through the thread's frames, innermost on top: a
// thread inside sync() onto B from a block of A holds both, so both are
// current. The thread-local is a plain pointer, so it stays usable while
// the process exits.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* queue) : queue_(queue), below_(top) {
        top = this;
    }
    ~CurrentQueueScope() { top = below_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

    static bool holds(const DispatchQueue* queue) {
        for (const CurrentQueueScope* scope = top; scope != nullptr; scope = scope->below_) {
            if (scope->queue_ == queue) {
                return true;
            }
        }
        return false;
    }
    static const DispatchQueue* innermost() { return top ? top->queue_ : nullptr; }

private:
    static thread_local const CurrentQueueScope* top;
    const DispatchQueue* queue_;
    const CurrentQueueScope* below_;
};

thread_local const CurrentQueueScope* CurrentQueueScope::top = nullptr;

// Blocks one drain runs before it yields its worker to other queues.
constexpr int kDrainBatch = 64;

} // namespace

// The queue is "owned" while a drain is posted or running, or while a sync()
// caller runs its block; blocks queued meanwhile wait for the owner. A sync()
// caller queues a ticket; whoever owns the queue when the ticket reaches the
// front hands ownership to the waiting thread instead of running anything.
struct DispatchQueue::State {
    struct SyncTicket {
        std::condition_variable granted;
        bool isGranted = false;
    };
    struct Item {
        Block block;
        SyncTicket* ticket = nullptr;
    };

    explicit State(std::string text) : label(std::move(text)) {}

    const std::string label;
    std::mutex mutex;
    std::deque<Item> items;
    bool owned = false;

    // With the lock held and the queue owned by the caller: passes ownership
    // on, to a waiting sync() caller, to a new drain, or gives it up.
    // `yielding`: a drain that ran its batch goes behind the other waiting work.
    void passOwnershipLocked(DispatchQueue& queue, bool yielding = false) {
        if (items.empty()) {
            owned = false;
        } else if (items.front().ticket != nullptr) {
            grantFrontTicketLocked();
        } else {
            auto drainLater = [self = queue.shared_from_this()] { self->state_->drain(*self); };
            if (yielding) {
                WorkerPool::shared().postBehindWaiting(std::move(drainLater));
            } else {
                WorkerPool::shared().post(std::move(drainLater));
            }
        }
    }

    void grantFrontTicketLocked() {
        SyncTicket* ticket = items.front().ticket;
        items.pop_front();
        ticket->isGranted = true;
        // Notified under the lock: the ticket lives on the waiter's stack and
        // is gone as soon as the waiter sees isGranted.
        ticket->granted.notify_one();
    }

    void drain(DispatchQueue& queue) {
        CurrentQueueScope scope(&queue);
        for (int run = 0; run < kDrainBatch; ++run) {
            Block block;
            {
                std::lock_guard lock(mutex);
                if (items.empty()) {
                    owned = false;
                    return;
                }
                if (items.front().ticket != nullptr) {
                    grantFrontTicketLocked();
                    return;
                }
                block = std::move(items.front().block);
                items.pop_front();
            }
            block();
        }
        std::lock_guard lock(mutex);
        passOwnershipLocked(queue, true);
    }
};

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label)));
}

DispatchQueue::DispatchQueue(std::string label)
    : state_(std::make_shared<State>(std::move(label))) {
}

DispatchQueue::~DispatchQueue() = default;

const std::string& DispatchQueue::label() const {
    return state_->label;
}

void DispatchQueue::async(Block block) {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back({std::move(block), nullptr});
    if (!state_->owned) {
        state_->owned = true;
        WorkerPool::shared().post([self = shared_from_this()] { self->state_->drain(*self); });
    }
}

void DispatchQueue::asyncOrRunNow(Block block) {
    if (isCurrent()) {
        async(std::move(block));
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->owned) {
            state_->items.push_back({std::move(block), nullptr});
            return;
        }
        state_->owned = true;
    }
    runOwned(block);
}

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->owned) {
            state_->owned = true;
        } else {
            State::SyncTicket ticket;
            state_->items.push_back({nullptr, &ticket});
            waitOnWorkerSafely(
                lock, ticket.granted, [&] { return ticket.isGranted; }, std::nullopt);
        }
    }
    runOwned(block);
}

void DispatchQueue::runOwned(const Block& block) {
    // The calling thread owns the queue; it passes it on however the block
    // ends.
    struct Release {
        DispatchQueue& queue;
        ~Release() {
            std::lock_guard lock(queue.state_->mutex);
            queue.state_->passOwnershipLocked(queue);
        }
    } release{*this};
    CurrentQueueScope scope(this);
    block();
}

bool DispatchQueue::isCurrent() const {
    return CurrentQueueScope::holds(this);
}

DispatchQueue* DispatchQueue::current() {
    return const_cast<DispatchQueue*>(CurrentQueueScope::innermost());
}

} // namespace tarvo::dispatch
