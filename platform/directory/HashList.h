#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::directory {

// The password hash types of a user, as the ";ShadowHash;HASHLIST:<...>"
// value of its authentication authority names them.
class HashList {
public:
    // The types of the first shadow-hash value of `authority`, in order.
    static HashList fromAuthority(const std::vector<std::string>& authority);

    // Switches `type` on (appended) or off (removed) in the shadow-hash value
    // of `authority`, adding one when there is none.
    static void setType(std::vector<std::string>& authority, std::string_view type, bool on);

    // The types the password-policy tool may switch.
    static bool isKnownType(std::string_view type);

    bool contains(std::string_view type) const;
    // The types joined with ",".
    std::string text() const;
    const std::vector<std::string>& types() const { return types_; }

private:
    std::vector<std::string> types_;
};

} // namespace tarvo::directory
