/*
 * Implements chmod's ACL forms on top of AclEditor and passes every other invocation to the system
 * chmod. Leading options are skipped, and only R among them matters. Next, "+a", "-a" or "+a# N"
 * chooses between adding and removing, and the entry text is parsed with AccessEntry::parse. Each
 * remaining path is then walked with walkTree, and the edit is applied to every item.
 */
#include "platform/commands/ChmodCommand.h"

#include <array>
#include <charconv>
#include <ostream>

#include "platform/commands/AclEditor.h"
#include "platform/commands/SystemProgram.h"
#include "platform/foundation/TreeWalk.h"

namespace tarvo::commands {

namespace {

constexpr int kUsage = 64;

// "-a" is excluded because it looks like an option but is the remove form; "-Rf" counts as
// options, while "-x" does not.
bool isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg != "-a" &&
           arg.find_first_not_of("RfhvHLP", 1) == std::string::npos;
}

int handToSystem(std::span<const std::string> args) {
    static constexpr std::array<const char*, 2> kChmod = {"/bin/chmod", "/usr/bin/chmod"};
    return runSystemProgram(kChmod, args);
}

} // namespace

int chmodCommand(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    std::size_t next = 0;
    bool recursive = false;
    while (next < args.size() && isOption(args[next])) {
        recursive = recursive || args[next].find('R') != std::string::npos;
        ++next;
    }
    if (next == args.size() || (args[next] != "+a" && args[next] != "-a" && args[next] != "+a#")) {
        // The full argument list, options included, is passed on unchanged.
        return handToSystem(args);
    }
    bool adding = args[next] != "-a";
    if (args[next++] == "+a#") {
        // The position is parsed only to check that it is a number; it plays no further part.
        unsigned position = 0;
        const std::string* text = next < args.size() ? &args[next] : nullptr;
        if (text == nullptr ||
            std::from_chars(text->data(), text->data() + text->size(), position).ec !=
                std::errc()) {
            err << "chmod: +a# needs a position\n";
            return kUsage;
        }
        ++next;
    }
    // At least an entry and one file must remain.
    if (args.size() - next < 2) {
        err << "usage: chmod [-R] +a|-a|+a# N \"ENTRY\" FILE...\n";
        return kUsage;
    }
    auto entry = AccessEntry::parse(args[next++]);
    if (!entry) {
        err << "chmod: " << entry.error().toString() << "\n";
        return kUsage;
    }

    bool ok = true;
    for (; next < args.size(); ++next) {
        std::error_code walkError;
        ok = walkTree(
                 args[next], recursive,
                 [&](const std::filesystem::path& item) {
                     auto result =
                         adding ? AclEditor::add(item, *entry) : AclEditor::remove(item, *entry);
                     if (!result) {
                         err << "chmod: " << result.error().toString() << "\n";
                     }
                     return static_cast<bool>(result);
                 },
                 walkError) &&
             ok;
        if (walkError) {
            err << "chmod: " << args[next] << ": " << walkError.message() << "\n";
        }
    }
    return ok ? 0 : 1;
}

} // namespace tarvo::commands
