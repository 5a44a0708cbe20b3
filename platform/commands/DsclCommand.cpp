/*
 * Runs the directory tool's two forms against the local directory: dsclMain checks the command
 * line, takes the user name from the "/Users/NAME" path and opens LocalDirectory. It then either
 * prints the user's attributes through readUser or sets the password through setPassword.
 * Directory failures go through directoryError and share one status; malformed command lines get
 * the usage text and their own status.
 */
#include "platform/commands/DsclCommand.h"

#include <array>

#include "platform/directory/DirectoryAttributes.h"
#include "platform/directory/LocalDirectory.h"

namespace tarvo::commands {

namespace {

namespace a = directory::attributes;

constexpr int kUsage = 64;
constexpr int kDirectoryError = 56;
constexpr std::string_view kUsersPrefix = "/Users/";

// Attributes printed, in this order, when the command names none.
constexpr std::array<std::string_view, 10> kShownAttributes = {
    a::kAuthenticationAuthority, a::kComment,  a::kGeneratedUID, a::kHomeDirectory, a::kPassword,
    a::kPrimaryGroupID,          a::kRealName, a::kRecordName,   a::kUniqueID,      a::kUserShell};

int usage(std::ostream& err) {
    err << "usage: dscl . -read /Users/NAME [ATTRIBUTE ...]\n"
           "       dscl . passwd /Users/NAME PASSWORD\n";
    return kUsage;
}

int directoryError(std::ostream& err, const Error& error) {
    err << "dscl: DS Error: " << error.code << " (" << error.toString() << ")\n";
    return kDirectoryError;
}

int readUser(const directory::LocalDirectory& directory, const std::string& name,
             std::span<const std::string> wanted, std::ostream& out, std::ostream& err) {
    // Two failures are kept apart here: the lookup itself failing, and a lookup that works but
    // finds no such user.
    auto user = directory.user(name);
    if (!user) {
        return directoryError(err, user.error());
    }
    // An absent user is reported as eDSRecordNotFound, with the name in the error, through the
    // same path as other directory errors.
    if (!*user) {
        return directoryError(err, Error{directory::LocalDirectory::kErrorDomain,
                                         directory::LocalDirectory::kRecordNotFound,
                                         "eDSRecordNotFound", name});
    }
    std::vector<std::string_view> attributes;
    for (const auto& key : wanted) {
        // standardName maps a name given on the command line to the directory's attribute; empty
        // means unknown. One unknown name fails the whole command before anything is printed.
        std::string_view attribute = a::standardName(key);
        if (attribute.empty()) {
            err << "dscl: no attribute named " << key << "\n";
            return kDirectoryError;
        }
        attributes.push_back(attribute);
    }
    if (wanted.empty()) {
        attributes.assign(kShownAttributes.begin(), kShownAttributes.end());
    }
    for (std::string_view attribute : attributes) {
        auto values = (*user)->values(attribute);
        // A requested attribute the user lacks is reported on err, and the status stays 0.
        // Attributes from the default list that are absent are skipped silently.
        if (values.empty() && !wanted.empty()) {
            err << "No such key: " << a::shortName(attribute) << "\n";
            continue;
        }
        if (values.empty()) {
            continue;
        }
        out << a::shortName(attribute) << ":";
        for (const auto& value : values) {
            out << " " << value;
        }
        out << "\n";
    }
    return 0;
}

} // namespace

int dsclMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // The name must not be empty: "dscl . -read /Users/" is a usage error.
    if (args.size() < 3 || args[0] != "." || !args[2].starts_with(kUsersPrefix) ||
        args[2].size() == kUsersPrefix.size()) {
        return usage(err);
    }
    const std::string name = args[2].substr(kUsersPrefix.size());
    const bool read = args[1] == "-read";
    // passwd needs exactly the password after the path, while -read takes any number of trailing
    // attribute names.
    const bool passwd = args[1] == "passwd" && args.size() == 4;
    if (!read && !passwd) {
        return usage(err);
    }
    auto directory = directory::LocalDirectory::open();
    if (!directory) {
        return directoryError(err, directory.error());
    }
    if (read) {
        return readUser(*directory, name, args.subspan(3), out, err);
    }
    if (auto set = directory->setPassword(name, args[3]); !set) {
        return directoryError(err, set.error());
    }
    return 0;
}

} // namespace tarvo::commands
