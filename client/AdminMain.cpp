// tarvo-admin: runs one command of the privileged tool from a terminal.

#include <cstdio>
#include <string>
#include <vector>

#include "client/AdminRequest.h"
#include "support/TMAuthorization.h"
#include "support/TRLocalizer.h"
#include "support/ToolCommands.h"

using namespace tarvo;

// The verdict line always comes first, so a script can read it without looking at the output.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Help is recognised only as the first word; anywhere else it reaches the parser as an
    // ordinary argument.
    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        std::fputs(client::adminHelp().c_str(), stdout);
        return 0;
    }
    auto request = client::parseAdminArguments(arguments);
    if (!request) {
        std::fprintf(stderr, "tarvo-admin: %s\n", request.error().description.c_str());
        return 1;
    }

    bool succeeded = false;
    std::optional<std::string> output;
    // Without an authorization instance, succeeded stays false: the tool prints the fail verdict
    // and exits 1.
    if (auto authorization = support::TMAuthorization::sharedInstance()) {
        auto prompt = support::TRLocalizer::sharedLocalizer().localizedStringForKey(
            "<EnterAdministratorAccountAndPassword>");
        succeeded = authorization->resultFromToolWithPrompt(
            prompt, request->instructions, request->wantsOutput ? &output : nullptr);
        authorization->releaseRights();
    }

    std::string verdict(succeeded ? support::ToolResults::kOk : support::ToolResults::kFail);
    std::printf("%s\n", verdict.c_str());
    if (output && !output->empty()) {
        std::fwrite(output->data(), 1, output->size(), stdout);
        // Adds a newline only when the tool's output lacks one, so the shell prompt starts on its
        // own line.
        if (output->back() != '\n') {
            std::fputc('\n', stdout);
        }
    }
    return succeeded ? 0 : 1;
}
