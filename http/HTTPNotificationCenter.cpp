/*
 * Keeps a mutex-guarded list of token, name and observer entries. Adding and removing edit the
 * list under the lock, while post copies the shared pointers of the matching observers under the
 * lock and calls them only after releasing it, so an observer removed meanwhile stays alive until
 * that post returns.
 */
#include "http/HTTPNotificationCenter.h"

#include <algorithm>

namespace tarvo {

HTTPNotificationCenter& HTTPNotificationCenter::defaultCenter() {
    // Never destroyed: connections may post while static destructors run.
    static auto* center = new HTTPNotificationCenter();
    return *center;
}

HTTPNotificationCenter::Token HTTPNotificationCenter::addObserver(std::string name,
                                                                  Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so 0 never names a registered observer.
    const Token token = nextToken_++;
    entries_.push_back(
        {token, std::move(name), std::make_shared<const Observer>(std::move(observer))});
    return token;
}

void HTTPNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void HTTPNotificationCenter::post(const std::string& name, const std::shared_ptr<void>& object) {
    std::vector<std::shared_ptr<const Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.name == name) {
                observers.push_back(e.observer);
            }
        }
    }
    for (const auto& observer : observers) {
        (*observer)(object);
    }
}

} // namespace tarvo
