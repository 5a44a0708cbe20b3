/*
 * Passes the whole command line, program name included, to PlayerCommands::run.
 */
#include <string>
#include <vector>

#include "client/PlayerCommands.h"

int main(int argc, char** argv) {
    return tarvo::player::PlayerCommands::run(std::vector<std::string>(argv, argv + argc));
}
