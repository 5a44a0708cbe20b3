/*
 * Answers the machine's NetBIOS name, local host name and primary IPv4 address. Each name lookup
 * first builds a small dictionary from the live HostNameSources. If that has no string under the
 * key, it reads the preference file under the system root and logs each miss at info level. The IP
 * address has no file fallback.
 */
#include "tool/network/HostConfiguration.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"
#include "support/TRLogger.h"
#include "tool/network/HostNameSources.h"
#include "tool/network/PlistDescription.h"

namespace tarvo::tool {

namespace {

void info(const void* caller, const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(caller, support::TRLogger::kInfo, message);
}

// The dictionary in the preference file at `absolutePath` under the root.
std::optional<PlistValue> readDictionary(const char* absolutePath) {
    // The absolute path is resolved under the system root. An unreadable file, or one whose top
    // level is not a dictionary, gives nothing.
    auto value = PropertyList::readFile(SystemRoot::resolve(absolutePath));
    if (!value || value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return std::move(value).value();
}

const std::string* stringAt(const PlistValue::Dictionary& values, std::string_view key) {
    auto found = values.find(key);
    // Answers null both for a missing key and for a value that is not a string.
    return found == values.end() ? nullptr : found->second.asString();
}

} // namespace

PlistValue::Dictionary HostConfiguration::smb_copy_global_configuration() {
    PlistValue::Dictionary values;
    if (auto name = sources_.netbiosName()) {
        // The dictionary stays empty when the source has no name, which netbiosName then treats as
        // a miss.
        values.emplace(kNetbiosNameKey, PlistValue::string(*name));
    }
    return values;
}

PlistValue::Dictionary HostConfiguration::copy_host_names_configuration() {
    PlistValue::Dictionary values;
    if (auto name = sources_.localHostName()) {
        values.emplace(kLocalHostNameKey, PlistValue::string(*name));
    } else {
        info(this, "can't copy host names dynamic store");
    }
    return values;
}

std::optional<std::string> HostConfiguration::netbiosName() {
    const auto global = smb_copy_global_configuration();
    if (const auto* name = stringAt(global, kNetbiosNameKey)) {
        return *name;
    }
    // The file is read only after the live source has missed.
    auto plist = readDictionary(kSmbServerPlist);
    if (plist) {
        if (const auto* name = stringAt(*plist->asDictionary(), kNetbiosNameKey)) {
            return *name;
        }
    }
    info(this, std::string("can't find netbios name at keypath=") + kNetbiosNameKey +
                   " in plistInfo=" + plistDescription(plist) + " read from path " +
                   kSmbServerPlist);
    return std::nullopt;
}

std::optional<std::string> HostConfiguration::localHostName() {
    const auto hostNames = copy_host_names_configuration();
    if (const auto* name = stringAt(hostNames, kLocalHostNameKey)) {
        return *name;
    }
    info(this, "can't find local host name in configuration dictionary");
    const PlistValue* step = nullptr;
    auto plist = readDictionary(kPreferencesPlist);
    if (plist) {
        step = &*plist;
        // Each of System, Network and HostNames must be a dictionary; if, say, "Network" is a
        // string, `step` becomes null and the file gives no name.
        for (const char* key : {"System", "Network", "HostNames"}) {
            step = step->find(key);
            if (step == nullptr || step->asDictionary() == nullptr) {
                step = nullptr;
                break;
            }
        }
    }
    if (step != nullptr) {
        if (const auto* name = stringAt(*step->asDictionary(), kLocalHostNameKey)) {
            return *name;
        }
    }
    info(this, "can't find local host name in preferences plist");
    return std::nullopt;
}

std::optional<std::string> HostConfiguration::primaryIPAddress() {
    // A missing address is passed on as is, with nothing logged.
    return sources_.primaryIPv4Address();
}

} // namespace tarvo::tool
