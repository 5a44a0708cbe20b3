/*
 * Stands in for pwpolicy, turning one password hash type on or off for one account in the local
 * directory.
 */
#include "platform/commands/PwpolicyCommand.h"

#include "platform/directory/HashList.h"
#include "platform/directory/LocalDirectory.h"

namespace tarvo::commands {

namespace {

constexpr int kUsage = 64;
constexpr int kFailure = 1;

int usage(std::ostream& err) {
    err << "usage: pwpolicy -u NAME -sethashtypes TYPE on|off\n";
    return kUsage;
}

} // namespace

int pwpolicyMain(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    // Needs exactly five arguments in fixed order, with a non-empty name and a hash type HashList
    // knows. Anything else gives the usage status without opening the directory.
    if (args.size() != 5 || args[0] != "-u" || args[1].empty() || args[2] != "-sethashtypes" ||
        !directory::HashList::isKnownType(args[3]) || (args[4] != "on" && args[4] != "off")) {
        return usage(err);
    }
    auto directory = directory::LocalDirectory::open();
    if (!directory) {
        err << "pwpolicy: " << directory.error().toString() << "\n";
        return kFailure;
    }
    // Errors from opening the directory or from the change are printed and answer status 1.
    if (auto set = directory->setHashType(args[1], args[3], args[4] == "on"); !set) {
        err << "pwpolicy: " << set.error().toString() << "\n";
        return kFailure;
    }
    return 0;
}

} // namespace tarvo::commands
