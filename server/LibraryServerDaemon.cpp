/*
 * Runs the library server process. run() installs the signal handlers, starts file logging, raises
 * the descriptor limit, builds the HTTP server with ShareConnection as its connection class and
 * the port from listeningPort(), then registers it with DNS-SD. The handlers only set two
 * process-wide atomic flags and wake the run loop held in mainRunLoop. The main loop acts on those
 * flags between runOnce() calls. mainRunLoop is set before the handlers are installed, so an early
 * signal can wake the loop, and it is cleared before the RunLoop on run()'s stack is destroyed.
 */
#include "server/LibraryServerDaemon.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/resource.h>

#include "http/HTTPConnection.h"
#include "http/HTTPServer.h"
#include "logging/DDFileLogger.h"
#include "logging/DDLog.h"
#include "logging/DDLogFileManagerDefault.h"
#include "logging/DDLogMacros.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SystemRoot.h"
#include "server/DNSServiceRegistration.h"
#include "server/ShareConnection.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_INFO;

// Process-wide, as signal handlers need them.
std::atomic<bool> caughtSIGHUP{false};
std::atomic<bool> caughtTermination{false};
RunLoop* mainRunLoop = nullptr;

// Any signal other than SIGHUP counts as termination, and SIGTERM and SIGINT are the only others
// installed. The handler only records the signal and wakes the loop; the reload or shutdown itself
// happens in run()'s loop.
extern "C" void handle_signal(int signalNumber) {
    if (signalNumber == SIGHUP) {
        caughtSIGHUP.store(true);
    } else {
        caughtTermination.store(true);
    }
    if (mainRunLoop != nullptr) {
        mainRunLoop->wakeUp();
    }
}

// SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
// The empty mask blocks no extra signals while the handler runs. A failing sigaction is not
// reported.
void installHandler(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = handle_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

// Every accepted connection holds a descriptor; the default soft limit of
// 1024 is far below what the hard limit allows.
constexpr unsigned kMaximumNumberOfLogFiles = 7;

// Log files go to a folder resolved under the system root, at most kMaximumNumberOfLogFiles (7) of
// them. The file logger is added beside any loggers already registered.
void startFileLogging() {
    auto manager = logging::DDLogFileManagerDefault::create(
        SystemRoot::resolve("/Library/Logs/TarvoLibraryServer").string());
    manager->setMaximumNumberOfLogFiles(kMaximumNumberOfLogFiles);
    logging::DDLog::addLogger(logging::DDFileLogger::create(manager));
}

// Lifts the soft open-file limit to the hard limit. Nothing changes when getrlimit fails or the
// soft limit already equals the hard one, and a failing setrlimit leaves the old limit in place.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// Example: TARVO_PORT=8080 gives 8080, while "80x", "", "-1" or "70000" log a warning and give
// kDefaultPort. from_chars must consume the whole text, so trailing characters are refused; "0"
// passes the check.
std::uint16_t LibraryServerDaemon::listeningPort() {
    const char* value = std::getenv("TARVO_PORT");
    if (value == nullptr) {
        return kDefaultPort;
    }
    const std::string_view text(value);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc{} || end != text.data() + text.size() || port > 65535) {
        DDLogWarn(kLogLevel, "Ignoring TARVO_PORT \"{}\": not a port number", text);
        return kDefaultPort;
    }
    return static_cast<std::uint16_t>(port);
}

int LibraryServerDaemon::run() {
    RunLoop runLoop;
    mainRunLoop = &runLoop;
    installHandler(SIGHUP);
    // Not part of the daemon's contract with its supervisor, which may end
    // it by any signal; a polite end only lets queued log lines reach disk.
    installHandler(SIGTERM);
    installHandler(SIGINT);
    startFileLogging();
    raiseDescriptorLimit();

    auto server = HTTPServer::create();
    server->setPort(listeningPort());
    server->setConnectionClass(HTTPConnection::connectionClass<ShareConnection>());
    server->loadShares();

    Error startError;
    const bool started = server->start(&startError);
    // A failed start is only logged. The loop below is then skipped, and run() still returns 0.
    if (!started) {
        DDLogError(kLogLevel, "Error starting HTTP server: {}", startError.toString());
    }

    // Serving goes on without the registration when no DNS-SD service answers.
    auto registration =
        DNSServiceRegistration::create(started ? server->listeningPort() : listeningPort());
    // The registration uses the port actually bound when the server started, else the configured
    // one. Its failure is only logged with the error code, and serving continues.
    if (!registration) {
        DDLogError(kLogLevel, "Error registering service: {}", registration.error().code);
    }

    if (started) {
        // The loop ends when the server stops, a termination signal is caught, or runOnce()
        // returns false. exchange(false) reads and clears the flag in one step: two SIGHUPs
        // between iterations cause one reload, and a SIGHUP that arrives during a reload causes
        // another.
        while (server->isRunning() && !caughtTermination.load()) {
            if (!runLoop.runOnce()) {
                break;
            }
            if (caughtSIGHUP.exchange(false)) {
                DDLogInfo(kLogLevel, "Caught SIGHUP: reload shares");
                server->loadShares();
            }
        }
    }

    // Cleared before runLoop goes out of scope, so a late signal cannot wake a destroyed loop.
    // flushLog then writes queued lines to disk.
    mainRunLoop = nullptr;
    logging::DDLog::flushLog();
    return 0;
}

} // namespace tarvo
