/*
 * Turns the words typed after tarvo-admin into the instruction dictionary for the privileged tool,
 * and builds the help text from the same command table. parseAdminArguments looks up the first
 * word among the tool commands and stores the command's name under the command key. It then reads
 * each remaining KEY=VALUE, checks the key against that command's keys, and converts the value by
 * the key's kind in valueFor. A repeated key replaces the earlier value, except for string lists,
 * which grow. Every failure comes back as an Error in the "TarvoAdmin" domain with code 1 and a
 * readable description.
 */
#include "client/AdminRequest.h"

#include <charconv>
#include <optional>

#include "support/ToolCommands.h"

namespace tarvo::client {

namespace {

using support::ToolKeyKind;

// All usage errors share this domain and code; only the description tells them apart.
Error usageError(std::string description) {
    return Error{"TarvoAdmin", 1, std::move(description), {}};
}

// Matching is exact and case-sensitive, so "Yes" or "TRUE" give nullopt and the caller reports a
// usage error.
std::optional<bool> parseBoolean(const std::string& text) {
    if (text == "yes" || text == "true" || text == "1") {
        return true;
    }
    if (text == "no" || text == "false" || text == "0") {
        return false;
    }
    return std::nullopt;
}

// Integer keys fall back to a string instead of failing: "42" and "-5" become integers, while "",
// "12abc" or a number beyond 64 bits stays the text as typed. For a StringList, `previous` is the
// value already stored under this key, so "k=a k=b" yields the array [a, b].
Result<PlistValue> valueFor(const support::ToolKeySpec& key, const std::string& text,
                            const PlistValue* previous) {
    switch (key.kind) {
    case ToolKeyKind::Boolean:
        if (auto flag = parseBoolean(text)) {
            return PlistValue::boolean(*flag);
        }
        return usageError("\"" + std::string(key.name) + "\" takes yes or no, not \"" + text +
                          "\"");
    case ToolKeyKind::Integer: {
        std::int64_t number = 0;
        auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && rest == text.data() + text.size() && !text.empty()) {
            return PlistValue::integer(number);
        }
        return PlistValue::string(text);
    }
    case ToolKeyKind::StringList: {
        PlistValue::Array list;
        // A previous value that is not an array is dropped, and the list starts with this one
        // entry.
        if (previous != nullptr && previous->asArray() != nullptr) {
            list = *previous->asArray();
        }
        list.push_back(PlistValue::string(text));
        return PlistValue::array(std::move(list));
    }
    case ToolKeyKind::String:
        break;
    }
    return PlistValue::string(text);
}

} // namespace

Result<AdminRequest> parseAdminArguments(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return usageError("no command given; see --help");
    }
    const auto* command = support::findToolCommand(arguments.front());
    if (command == nullptr) {
        return usageError("unknown command \"" + arguments.front() + "\"; see --help");
    }
    AdminRequest request;
    request.instructions.emplace(support::ToolKeys::kCommand,
                                 PlistValue::string(std::string(command->name)));
    // Only this command asks the tool for output; main passes an output slot just when this is
    // set.
    request.wantsOutput = command->name == "get login info";
    for (const auto& argument : arguments.subspan(1)) {
        auto equals = argument.find('=');
        if (equals == std::string::npos) {
            return usageError("expected KEY=VALUE, not \"" + argument + "\"");
        }
        std::string name = argument.substr(0, equals);
        const support::ToolKeySpec* key = nullptr;
        // The loop does not stop at a match, so if two keys shared a name the last one would be
        // used.
        for (const auto& candidate : command->keys) {
            if (candidate.name == name) {
                key = &candidate;
            }
        }
        if (key == nullptr) {
            return usageError("\"" + std::string(command->name) + "\" does not read \"" + name +
                              "\"");
        }
        // Looked up before the insert below, so valueFor sees the value from an earlier occurrence
        // of the same key.
        auto previous = request.instructions.find(name);
        auto value = valueFor(*key, argument.substr(equals + 1),
                              previous == request.instructions.end() ? nullptr : &previous->second);
        if (!value) {
            return value.error();
        }
        // For non-list kinds a repeated key replaces the earlier value, so the last KEY=VALUE
        // wins.
        request.instructions.insert_or_assign(name, std::move(value).value());
    }
    return request;
}

// Lists every command with its keys on one line, naming each key's expected value by its kind,
// e.g. a Boolean key prints as "name"=yes|no.
std::string adminHelp() {
    std::string text = "usage: tarvo-admin COMMAND [KEY=VALUE ...]\n"
                       "Runs one command of the privileged tool and prints its verdict.\n"
                       "Exit status 0 when the tool reports \"tool result ok\", else 1.\n\n"
                       "Commands and their keys:\n";
    for (const auto& command : support::toolCommands()) {
        text += "  \"" + std::string(command.name) + "\"";
        for (const auto& key : command.keys) {
            text += " \"" + std::string(key.name) + "\"=";
            switch (key.kind) {
            case ToolKeyKind::Boolean:
                text += "yes|no";
                break;
            case ToolKeyKind::Integer:
                text += "NUMBER";
                break;
            case ToolKeyKind::StringList:
                text += "VALUE (repeat for more)";
                break;
            case ToolKeyKind::String:
                text += "VALUE";
                break;
            }
        }
        text += "\n";
    }
    return text;
}

} // namespace tarvo::client
