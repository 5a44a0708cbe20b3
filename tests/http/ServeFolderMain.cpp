// Serves a folder through the base connection for tests that need the
// server in a process of its own: it prints the port, optionally drops to
// an unprivileged user once listening, and stops when its input closes.
//
//     http_serve_folder ROOT [UID]

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

#include "http/HTTPServer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [UID]\n", argv[0]);
        return 2;
    }
    auto server = tarvo::HTTPServer::create();
    server->setDocumentRoot(std::string(argv[1]));
    tarvo::Error error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.toString().c_str());
        return 1;
    }
    if (argc > 2) {
        const auto id = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
            std::perror("cannot drop privileges");
            return 1;
        }
    }
    std::printf("%u\n", static_cast<unsigned>(server->listeningPort()));
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    server->stop();
    return 0;
}
