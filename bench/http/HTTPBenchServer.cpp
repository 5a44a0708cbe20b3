// Serves a folder through the base connection (a document root) for the HTTP
// benchmark, which measures it beside other servers on the same files.
//
//     http_bench_server ROOT [PORT]
//
// Prints the listening port on its first line and serves until SIGTERM or
// SIGINT. It logs nothing, so that only the request cycle is measured.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include "http/HTTPServer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [PORT]\n", argv[0]);
        return 2;
    }
    // Blocked before any thread exists, so that every thread inherits the
    // mask and sigwait() below is the one place the signals arrive.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = tarvo::HTTPServer::create();
    server->setDocumentRoot(std::string(argv[1]));
    server->setInterface(std::string("127.0.0.1"));
    server->setPort(argc > 2 ? static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)) : 0);
    tarvo::Error error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", error.toString().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server->listeningPort()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server->stop();
    return 0;
}
