/*
 * Reads the machine's current names through HostConfiguration and keeps a remembered NetBIOS name
 * in UserDefaults under "rememberedSmbName", so that a later rename can be detected by comparing
 * the two. It also picks a host string for sharing: `_hostStringForMethods` walks the method
 * letters, and each letter asks one of the current-name readers in turn.
 * bestHostNameForLocalSharing supplies the letters from the "shareMethods" default, or "lgni" when
 * that default is missing.
 */
#include "tool/network/TMNetworkUtil.h"

#include <cctype>

#include "platform/foundation/UserDefaults.h"
#include "support/TRLogger.h"
#include "tool/network/HostConfiguration.h"
#include "tool/network/HostNameSources.h"

namespace tarvo::tool {

namespace {

void debug(const void* caller, const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(caller, support::TRLogger::kDebug, message);
}

// Shows a missing value as "(null)" in debug lines.
std::string described(const std::optional<std::string>& value) {
    return value ? *value : "(null)";
}

} // namespace

TMNetworkUtil::TMNetworkUtil(HostConfiguration& configuration, UserDefaults& defaults)
    : configuration_(configuration), defaults_(defaults) {
}

std::string TMNetworkUtil::currentHostname() {
    auto name = configuration_.sources().hostName();
    if (!name) {
        return {};
    }
    // A fully qualified name is cut at its first dot: "box.example.lan" gives "box", and a name
    // with no dot stays whole.
    return name->substr(0, name->find('.'));
}

std::optional<std::string> TMNetworkUtil::currentLocalHostName() {
    return configuration_.localHostName();
}

std::optional<std::string> TMNetworkUtil::currentNetBiosName() {
    return configuration_.netbiosName();
}

std::optional<std::string> TMNetworkUtil::currentIPAddress() {
    return configuration_.primaryIPAddress();
}

std::optional<std::string> TMNetworkUtil::rememberedNetBiosName() {
    return defaults_.string(kRememberedSmbNameKey);
}

void TMNetworkUtil::setRememberedNetBiosName(const std::optional<std::string>& name) {
    // A missing name deletes the key rather than storing an empty string.
    auto stored = name ? defaults_.set(kRememberedSmbNameKey, PlistValue::string(*name))
                       : defaults_.remove(kRememberedSmbNameKey);
    // A failed store is only logged; the caller is not told.
    if (!stored) {
        support::TRLogger::sharedLogger().log(this, support::TRLogger::kError,
                                              "can't remember the NetBIOS name: " +
                                                  stored.error().toString());
    }
}

void TMNetworkUtil::rememberCurrentNetBiosName() {
    setRememberedNetBiosName(currentNetBiosName());
}

bool TMNetworkUtil::rememberedNetBiosNameIsSameAsCurrent() {
    auto remembered = rememberedNetBiosName();
    // The remembered value must be present, so two missing names never count as the same.
    return remembered && remembered == currentNetBiosName();
}

std::optional<std::string> TMNetworkUtil::_hostStringForMethods(std::string_view methods) {
    const std::string methodsText(methods);
    for (char letter : methods) {
        std::optional<std::string> value;
        // Letters are lowercased, so "LGNI" acts like "lgni"; an unknown letter leaves the value
        // empty, so it is logged and skipped.
        switch (std::tolower(static_cast<unsigned char>(letter))) {
        case 'g':
            value = currentHostname();
            // currentHostname always returns a string, so the dereference holds; an empty name
            // falls through to the next letter.
            debug(this, "hostname = " + *value);
            break;
        case 'l':
            value = currentLocalHostName();
            debug(this, "LocalHostName = " + described(value));
            break;
        case 'n':
            value = currentNetBiosName();
            debug(this, "NetBIOSName = " + described(value));
            break;
        case 'i':
            value = currentIPAddress();
            debug(this, "IPAddress = " + described(value));
            break;
        default:
            debug(this, std::string("bogus host name '") + letter + "' in '" + methodsText + "'");
            break;
        }
        // An empty string counts as a failure, just as a missing value does.
        if (value && !value->empty()) {
            return value;
        }
        debug(this,
              std::string("host name method '") + letter + "' in '" + methodsText + "' failed");
    }
    // When every letter fails, or no letters are given, the IPv4 address is the answer, which may
    // itself be nothing. For example, "nx" with no NetBIOS name tries n, logs x as bogus, then
    // returns the address.
    return currentIPAddress();
}

std::optional<std::string> TMNetworkUtil::bestHostNameForLocalSharing() {
    auto methods = defaults_.string(kShareMethodsKey);
    // A stored "shareMethods" that is empty is treated as missing.
    return _hostStringForMethods(methods && !methods->empty() ? *methods
                                                              : std::string(kDefaultMethods));
}

} // namespace tarvo::tool
