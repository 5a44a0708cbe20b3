/*
 * Reads typed values out of the decoded instruction dictionary for command handlers, which reach
 * the run's watchdog and command runner through the same context. Each accessor looks the key up
 * once and converts leniently. It answers nothing, an empty list or the caller's fallback when the
 * key is missing or its value cannot be read as the asked type.
 */
#include "tool/ToolContext.h"

#include <cstdlib>

namespace tarvo::tool {

ToolContext::ToolContext(PlistValue::Dictionary instructions, WatchdogTimer& watchdog,
                         CommandRunner& runner)
    : instructions_(std::move(instructions)), watchdog_(watchdog), runner_(runner) {
}

std::optional<std::string> ToolContext::string(std::string_view key) const {
    auto found = instructions_.find(key);
    // Only a true string is taken here: a number under the key is not turned into text.
    if (found == instructions_.end() || found->second.asString() == nullptr) {
        return std::nullopt;
    }
    return *found->second.asString();
}

std::optional<std::int64_t> ToolContext::integer(std::string_view key) const {
    auto found = instructions_.find(key);
    if (found == instructions_.end()) {
        return std::nullopt;
    }
    const PlistValue& value = found->second;
    // An integer is tried before a real, and a real is truncated toward zero, so 2.9 gives 2 and
    // -2.9 gives -2.
    if (auto number = value.asInteger()) {
        return number;
    }
    if (auto real = value.asReal()) {
        return static_cast<std::int64_t>(*real);
    }
    // A boolean reads as 1 for true and 0 for false.
    if (auto flag = value.asBoolean()) {
        return *flag ? 1 : 0;
    }
    if (const std::string* text = value.asString()) {
        char* end = nullptr;
        // strtoll skips leading white space and takes an optional sign and then the leading
        // digits, so " 42abc" gives 42. A string with no digits leaves `end` at the start and
        // falls through to nothing.
        long long number = std::strtoll(text->c_str(), &end, 10);
        if (end != text->c_str()) {
            return number;
        }
    }
    return std::nullopt;
}

bool ToolContext::boolean(std::string_view key, bool fallback) const {
    auto found = instructions_.find(key);
    if (found == instructions_.end()) {
        return fallback;
    }
    if (auto flag = found->second.asBoolean()) {
        return *flag;
    }
    if (auto number = found->second.asInteger()) {
        return *number != 0;
    }
    if (auto real = found->second.asReal()) {
        return *real != 0;
    }
    // A string value such as "YES" is not read as a boolean and gives the fallback.
    return fallback;
}

std::vector<std::string> ToolContext::strings(std::string_view key) const {
    auto found = instructions_.find(key);
    if (found == instructions_.end()) {
        return {};
    }
    if (const std::string* text = found->second.asString()) {
        return {*text};
    }
    std::vector<std::string> result;
    // List items that are not strings are dropped, so ["a", 3, "b"] gives {"a", "b"}; a value of
    // any other type gives an empty list.
    if (const auto* list = found->second.asArray()) {
        for (const auto& item : *list) {
            if (const std::string* text = item.asString()) {
                result.push_back(*text);
            }
        }
    }
    return result;
}

} // namespace tarvo::tool
