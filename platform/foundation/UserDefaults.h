#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

namespace tarvo {

// One domain of user defaults. A persistent domain is a property list file:
// a reverse-DNS name ("com.tarvo.panelApp2") lives in
// $HOME/Library/Preferences/<name>.plist, an absolute domain
// ("/Library/Preferences/com.apple.GSS.NTLM") is that path plus ".plist"
// under the system root. The standard defaults of a program also see its
// argument domain ("-Key value" pairs given at launch), which wins on reads
// and is never written.
//
// Every read loads the file afresh and every change is written at once
// (atomically), so that several processes can share a domain.
class UserDefaults {
public:
    explicit UserDefaults(std::string domain);

    // The running program's standard defaults. Its domain is the one given
    // to setStandardDomain, else the executable's file name.
    static UserDefaults& standard();
    static void setStandardDomain(std::string domain);

    // Takes "-Key value" pairs from a program's arguments as the argument
    // domain of the standard defaults (argv[0] is skipped).
    static void setArguments(int argc, const char* const* argv);

    // The file behind `domain`.
    static std::filesystem::path pathForDomain(std::string_view domain);

    const std::string& domain() const { return domain_; }
    std::filesystem::path path() const { return pathForDomain(domain_); }

    // Typed reads; nothing when the key is missing or holds another type.
    // boolean() also reads the strings "YES"/"NO"/"true"/"false"/"1"/"0"
    // (case-insensitive) and integers, as argument values are strings.
    std::optional<PlistValue> object(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;

    // The whole persistent domain (empty when its file is missing or unreadable).
    PlistValue::Dictionary persistentDomain() const;

    Result<void> set(std::string_view key, PlistValue value);
    Result<void> remove(std::string_view key);

private:
    Result<void> change(std::string_view key, const std::optional<PlistValue>& value);

    std::string domain_;
    mutable std::mutex mutex_;
};

} // namespace tarvo
