#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo {

// A process-wide notification centre for the engine's own notifications
// ("HTTPConnectionDidDie"). Observers are called synchronously on the
// thread that posts, outside the centre's lock, so an observer may add or
// remove observers or post again.
//
// Thread safety: every operation may be called from any thread. An observer
// removed while a post is under way on another thread may still receive
// that one post; observers therefore capture their owner weakly.
class HTTPNotificationCenter {
public:
    using Observer = std::function<void(const std::shared_ptr<void>& object)>;
    using Token = std::uint64_t;

    // The centre on which the engine posts.
    static HTTPNotificationCenter& defaultCenter();

    // Registers `observer` for `name`; the token removes it again.
    Token addObserver(std::string name, Observer observer);
    void removeObserver(Token token);

    // Calls every observer of `name` with `object`, in registration order.
    void post(const std::string& name, const std::shared_ptr<void>& object);

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<const Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};

// The name a connection posts, with itself as the object, when it has ended.
inline constexpr const char* kHTTPConnectionDidDieNotification = "HTTPConnectionDidDie";

} // namespace tarvo
