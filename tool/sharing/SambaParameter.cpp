/*
 * Reads one Samba parameter by running testparm through the CommandRunner: commandLine builds the
 * arguments, read runs them and checks the exit status, and parse takes the last non-blank line of
 * the output as the value.
 */
#include "tool/sharing/SambaParameter.h"

#include "tool/CommandRunner.h"

namespace tarvo::tool {

namespace {

// "\r" is included so that output with CRLF line ends trims cleanly.
constexpr std::string_view kSpace = " \t\r";

std::string_view trimmed(std::string_view text) {
    auto start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos) {
        return {};
    }
    auto end = text.find_last_not_of(kSpace);
    return text.substr(start, end - start + 1);
}

} // namespace

std::vector<std::string> SambaParameter::commandLine(std::string_view name,
                                                     const std::string& configPath) {
    // The name and its flag form one argument, so "netbios name" stays together, space included,
    // as "--parameter-name=netbios name".
    return {"testparm", "-s", "--parameter-name=" + std::string(name), configPath};
}

std::optional<std::string> SambaParameter::parse(std::string_view output) {
    while (!output.empty()) {
        // Lines are taken from the end: for "Loaded\nBOX\n", the first cut gives an empty line,
        // the next gives "BOX", and "BOX" is returned.
        auto cut = output.find_last_of('\n');
        std::string_view line = cut == std::string_view::npos ? output : output.substr(cut + 1);
        output = cut == std::string_view::npos ? std::string_view() : output.substr(0, cut);
        // Blank or whitespace-only lines are skipped, and the search goes on toward the start.
        if (auto value = trimmed(line); !value.empty()) {
            return std::string(value);
        }
    }
    return std::nullopt;
}

Result<std::optional<std::string>>
SambaParameter::read(CommandRunner& runner, std::string_view name, const std::string& configPath) {
    auto outcome = runner.run(commandLine(name, configPath));
    // When the runner fails, its error passes through unchanged.
    if (!outcome) {
        return outcome.error();
    }
    // A non-zero exit becomes an error in kErrorDomain, with the status as its code.
    if (outcome->status != 0) {
        return Error{kErrorDomain,
                     outcome->status,
                     "testparm could not read " + configPath + " (status " +
                         std::to_string(outcome->status) + ")",
                     {}};
    }
    // A run that exits with 0 but prints no value gives a successful result holding nothing.
    return parse(outcome->output);
}

} // namespace tarvo::tool
