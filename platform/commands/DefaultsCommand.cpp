/*
 * Implements a defaults command over UserDefaults. The first argument picks read, write, delete or
 * rename, the second names the domain, and the remaining arguments go to the matching helper.
 * Reads go through persistentDomain, a map from keys to PlistValue, and print scalars as plain
 * text and anything else as an XML property list. Changes go through set and remove.
 */
#include "platform/commands/DefaultsCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ostream>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace tarvo::commands {

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 64;

// Usage errors exit with 64, while a missing domain or key or a failed write exits with 1.
int usage(std::ostream& err) {
    err << "usage: defaults read DOMAIN [KEY] | write DOMAIN KEY [-bool|-string|-int|-float] "
           "VALUE | delete DOMAIN [KEY] | rename DOMAIN OLD NEW\n";
    return kUsage;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Maps the typed form of write onto a PlistValue, or nullopt for an unknown type or text that does
// not fit it. "-bool YES" is accepted after lowercasing, while "-int 12abc" fails because
// from_chars must consume the whole text.
std::optional<PlistValue> parseValue(const std::string& type, const std::string& text) {
    if (type == "-string") {
        return PlistValue::string(text);
    }
    if (type == "-bool" || type == "-boolean") {
        std::string word = lowercase(text);
        if (word == "true" || word == "yes" || word == "1") {
            return PlistValue::boolean(true);
        }
        if (word == "false" || word == "no" || word == "0") {
            return PlistValue::boolean(false);
        }
        return std::nullopt;
    }
    if (type == "-int" || type == "-integer") {
        std::int64_t value = 0;
        auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || rest != text.data() + text.size()) {
            return std::nullopt;
        }
        return PlistValue::integer(value);
    }
    if (type == "-float") {
        char* end = nullptr;
        // errno is reset before strtod so that only this call's range error, such as on "1e999",
        // is caught.
        errno = 0;
        double value = std::strtod(text.c_str(), &end);
        if (text.empty() || errno != 0 || end != text.c_str() + text.size()) {
            return std::nullopt;
        }
        return PlistValue::real(value);
    }
    return std::nullopt;
}

void printValue(const PlistValue& value, std::ostream& out) {
    if (const std::string* text = value.asString()) {
        out << *text << "\n";
    } else if (auto flag = value.asBoolean()) {
        // Booleans print as 1 or 0.
        out << (*flag ? 1 : 0) << "\n";
    } else if (auto integer = value.asInteger()) {
        out << *integer << "\n";
    } else if (auto real = value.asReal()) {
        out << *real << "\n";
    } else {
        // Dictionaries and other non-scalar values print as an XML property list, whose bytes are
        // written to the stream unchanged.
        auto xml = PropertyList::serialize(value, PropertyList::Format::Xml);
        out.write(reinterpret_cast<const char*>(xml.data()),
                  static_cast<std::streamsize>(xml.size()));
    }
}

int read(const UserDefaults& domain, std::span<const std::string> rest, std::ostream& out,
         std::ostream& err) {
    if (rest.empty()) {
        // A missing domain file is reported as an error; an existing domain prints as one
        // dictionary.
        if (!std::filesystem::exists(domain.path())) {
            err << "Domain " << domain.domain() << " does not exist\n";
            return kFailure;
        }
        printValue(PlistValue::dictionary(domain.persistentDomain()), out);
        return 0;
    }
    if (rest.size() != 1) {
        return usage(err);
    }
    auto value = domain.persistentDomain();
    auto found = value.find(rest[0]);
    if (found == value.end()) {
        err << "The domain/default pair of (" << domain.domain() << ", " << rest[0]
            << ") does not exist\n";
        return kFailure;
    }
    printValue(found->second, out);
    return 0;
}

int write(UserDefaults& domain, std::span<const std::string> rest, std::ostream& err) {
    std::optional<PlistValue> value;
    // Two arguments (key and value) store a string; three arguments (key, type and value) parse
    // the value according to the type.
    if (rest.size() == 2) {
        value = PlistValue::string(rest[1]);
    } else if (rest.size() == 3) {
        value = parseValue(rest[1], rest[2]);
        if (!value) {
            err << "defaults: cannot read \"" << rest[2] << "\" as " << rest[1] << "\n";
            return kFailure;
        }
    } else {
        return usage(err);
    }
    if (auto written = domain.set(rest[0], *value); !written) {
        err << "defaults: " << written.error().toString() << "\n";
        return kFailure;
    }
    return 0;
}

int remove(UserDefaults& domain, std::span<const std::string> rest, std::ostream& err) {
    if (rest.empty()) {
        std::error_code error;
        // Deleting a whole domain removes its file; remove returns false both on error and when no
        // file existed, and either case is reported as not found.
        if (!std::filesystem::remove(domain.path(), error)) {
            err << "Domain (" << domain.domain() << ") not found.\n";
            return kFailure;
        }
        return 0;
    }
    if (rest.size() != 1) {
        return usage(err);
    }
    auto values = domain.persistentDomain();
    // A missing key is checked first, so it is reported as an error instead of passing silently.
    if (values.find(rest[0]) == values.end()) {
        err << "Domain (" << domain.domain() << ") not found or key " << rest[0] << " missing.\n";
        return kFailure;
    }
    if (auto written = domain.remove(rest[0]); !written) {
        err << "defaults: " << written.error().toString() << "\n";
        return kFailure;
    }
    return 0;
}

int rename(UserDefaults& domain, std::span<const std::string> rest, std::ostream& err) {
    if (rest.size() != 2) {
        return usage(err);
    }
    auto values = domain.persistentDomain();
    auto found = values.find(rest[0]);
    if (found == values.end()) {
        err << "Key " << rest[0] << " does not exist in domain " << domain.domain() << "\n";
        return kFailure;
    }
    // Renaming a key to itself succeeds here; without this check, the set followed by remove would
    // delete the key.
    if (rest[0] == rest[1]) {
        return 0;
    }
    // The new key is written before the old one is removed, so a failure at either step leaves the
    // value under at least one key.
    auto written = domain.set(rest[1], found->second);
    if (written) {
        written = domain.remove(rest[0]);
    }
    if (!written) {
        err << "defaults: " << written.error().toString() << "\n";
        return kFailure;
    }
    return 0;
}

} // namespace

int defaultsCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // Every verb needs a non-empty domain as its second argument.
    if (args.size() < 2 || args[1].empty()) {
        return usage(err);
    }
    // The domain is constructed before the verb is checked, so an unknown verb still gets here and
    // ends in the usage message.
    UserDefaults domain(args[1]);
    auto rest = args.subspan(2);
    if (args[0] == "read") {
        return read(domain, rest, out, err);
    }
    if (args[0] == "write") {
        return write(domain, rest, err);
    }
    if (args[0] == "delete") {
        return remove(domain, rest, err);
    }
    if (args[0] == "rename") {
        return rename(domain, rest, err);
    }
    return usage(err);
}

} // namespace tarvo::commands
