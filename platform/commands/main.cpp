// platformCommand: the stand-ins for the command-line programs the tool runs,
// as one program installed under each of their names. Called by its own name,
// it takes the command's name as its first argument.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/commands/PlatformCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string name =
        args.empty() ? std::string() : std::filesystem::path(args.front()).filename().string();
    std::size_t first = 1;
    if (name == "platformCommand") {
        if (args.size() < 2) {
            std::cerr << "usage: platformCommand NAME [ARGUMENT ...]\n";
            return 64;
        }
        name = args[1];
        first = 2;
    }
    std::span<const std::string> rest(args.data() + std::min(first, args.size()),
                                      args.size() - std::min(first, args.size()));
    int status = tarvo::commands::runPlatformCommand(name, rest, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
