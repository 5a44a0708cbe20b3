/*
 * Reads and writes defaults domains as property-list dictionaries stored in files, reading the
 * file again on every access and rewriting it whole on each change. State shared by the whole
 * process, the standard domain name and the argument values, sits in a function-local static
 * behind one mutex. Each UserDefaults instance has its own mutex around the read, change and write
 * of its file. The typed getters all go through object, which checks the argument values only on
 * the current standard instance.
 */
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

struct StandardState {
    std::mutex mutex;
    std::optional<std::string> domain;
    PlistValue::Dictionary arguments;
};

StandardState& standardState() {
    static StandardState state;
    return state;
}

std::string executableName() {
    std::error_code error;
    // Gives "unknown" when the link cannot be read, as on a system without /proc.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("unknown") : exe.filename().string();
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
}

UserDefaults& UserDefaults::standard() {
    auto& state = standardState();
    std::lock_guard lock(state.mutex);
    // Instances are held by unique_ptr and never erased, so references handed out stay valid;
    // after setStandardDomain a later call returns a different instance for the new domain.
    static std::map<std::string, std::unique_ptr<UserDefaults>> byDomain;
    std::string domain = state.domain.value_or(executableName());
    auto& slot = byDomain[domain];
    if (!slot) {
        slot = std::make_unique<UserDefaults>(domain);
    }
    return *slot;
}

void UserDefaults::setStandardDomain(std::string domain) {
    auto& state = standardState();
    std::lock_guard lock(state.mutex);
    state.domain = std::move(domain);
}

void UserDefaults::setArguments(int argc, const char* const* argv) {
    PlistValue::Dictionary arguments;
    // i + 1 < argc ensures each key has a value. A word without a leading '-' is skipped on its
    // own, and a value is taken even when it begins with '-'. Example: "prog -Debug YES -v" gives
    // {"Debug": "YES"}, since "-v" has no value after it.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view key = argv[i];
        if (key.size() > 1 && key[0] == '-') {
            arguments[std::string(key.substr(1))] = PlistValue::string(argv[i + 1]);
            ++i;
        }
    }
    auto& state = standardState();
    std::lock_guard lock(state.mutex);
    state.arguments = std::move(arguments);
}

std::filesystem::path UserDefaults::pathForDomain(std::string_view domain) {
    // Example: "/Library/Preferences/x" becomes "Library/Preferences/x.plist" under the root;
    // "com.a.b" becomes $HOME/Library/Preferences/com.a.b.plist.
    if (!domain.empty() && domain.front() == '/') {
        return SystemRoot::resolve(std::string(domain) + ".plist");
    }
    return SystemRoot::homeDirectory() / "Library" / "Preferences" /
           (std::string(domain) + ".plist");
}

PlistValue::Dictionary UserDefaults::persistentDomain() const {
    auto value = PropertyList::readFile(path());
    // A missing file, a read error and a top level that is not a dictionary all give an empty
    // domain.
    if (!value || !value->asDictionary()) {
        return {};
    }
    return *value->asDictionary();
}

std::optional<PlistValue> UserDefaults::object(std::string_view key) const {
    // standard() takes and releases the state mutex before it returns, so the lock below never
    // nests inside it.
    if (this == &standard()) {
        auto& state = standardState();
        std::lock_guard lock(state.mutex);
        if (auto found = state.arguments.find(key); found != state.arguments.end()) {
            return found->second;
        }
    }
    std::lock_guard lock(mutex_);
    auto values = persistentDomain();
    if (auto found = values.find(key); found != values.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto value = object(key);
    if (value && value->asString()) {
        return *value->asString();
    }
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    // The types are tried in the order boolean, integer, string; a string other than the six words
    // gives nothing.
    if (auto b = value->asBoolean()) {
        return b;
    }
    if (auto i = value->asInteger()) {
        return *i != 0;
    }
    if (auto s = value->asString()) {
        auto text = lowercase(*s);
        if (text == "yes" || text == "true" || text == "1") {
            return true;
        }
        if (text == "no" || text == "false" || text == "0") {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto i = value->asInteger()) {
        return i;
    }
    if (auto b = value->asBoolean()) {
        return *b ? 1 : 0;
    }
    if (auto s = value->asString()) {
        try {
            std::size_t used = 0;
            // stoll throws on text that is not a number or is out of range, which is caught below;
            // used == size rejects trailing text such as "12px".
            auto parsed = std::stoll(*s, &used);
            if (used == s->size()) {
                return parsed;
            }
        } catch (...) {
        }
    }
    return std::nullopt;
}

Result<void> UserDefaults::set(std::string_view key, PlistValue value) {
    return change(key, std::move(value));
}

Result<void> UserDefaults::remove(std::string_view key) {
    return change(key, std::nullopt);
}

Result<void> UserDefaults::change(std::string_view key, const std::optional<PlistValue>& value) {
    std::lock_guard lock(mutex_);
    auto values = persistentDomain();
    if (value) {
        values[std::string(key)] = *value;
    } else if (values.erase(std::string(key)) == 0) {
        return {};
    }
    auto file = path();
    std::error_code error;
    // The folder is created first, so the first write to a new domain has a place to go.
    std::filesystem::create_directories(file.parent_path(), error);
    return PropertyList::writeFile(file, PlistValue::dictionary(std::move(values)));
}

} // namespace tarvo
