/*
 * Runs a private dbus-daemon from a generated config in a fresh temporary folder, and starts or
 * runs further programs with DBUS_SYSTEM_BUS_ADDRESS pointing at it and their output in log files
 * in that folder. The constructor starts the bus first, so it heads started_. The destructor walks
 * started_ backwards so services stop before the bus, then removes the folder with its socket,
 * config and logs.
 */
#include "tests/testsupport/PrivateSystemBus.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/testsupport/ChildProcess.h"

namespace tarvo::test {

namespace {

// A system-type bus on one Unix socket that lets any user own any name and send or receive every
// message type; @SOCKET@ is replaced by the real socket path before the file is written.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSystemBus::PrivateSystemBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bus-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why pattern is a mutable std::string.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    const auto socket = folder_ / "system_bus_socket";
    std::string config = kBusConfig;
    config.replace(config.find("@SOCKET@"), 8, socket.string());
    std::ofstream(folder_ / "bus.conf") << config;
    address_ = "unix:path=" + socket.string();
    // --nofork keeps the daemon in the foreground, so the recorded PID is the bus itself and the
    // destructor can stop it.
    start({"dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf").string()},
          "dbus.log");
    // The socket file appearing is taken as the bus listening; if it does not appear within ten
    // seconds, ready_ stays false instead of throwing, so tests check ready().
    ready_ = waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10));
}

PrivateSystemBus::~PrivateSystemBus() {
    for (auto pid = started_.rbegin(); pid != started_.rend(); ++pid) {
        stopChild(*pid);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

pid_t PrivateSystemBus::spawn(const std::vector<std::string>& argv,
                              const std::string& logName) const {
    return spawnWithLog(argv, folder_ / logName, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
}

pid_t PrivateSystemBus::start(const std::vector<std::string>& argv, const std::string& logName) {
    const pid_t pid = spawn(argv, logName);
    // Only a positive PID is recorded, so a failed spawn is never passed to stopChild.
    if (pid > 0) {
        started_.push_back(pid);
    }
    return pid;
}

std::string PrivateSystemBus::run(const std::vector<std::string>& argv, const std::string& logName,
                                  std::chrono::seconds limit) const {
    // Prefixing timeout bounds the run: with a limit of 10 the line becomes timeout 10 followed by
    // argv. The exit status is collected but only the log text is returned.
    std::vector<std::string> bounded = {"timeout", std::to_string(limit.count())};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    const pid_t pid = spawn(bounded, logName);
    int status = 0;
    if (pid > 0) {
        waitpid(pid, &status, 0);
    }
    return log(logName);
}

std::string PrivateSystemBus::log(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivateSystemBus::waitFor(const std::function<bool()>& condition,
                               std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last check after the deadline lets a condition that came true during the final sleep still
    // count, and a zero timeout still checks once.
    return condition();
}

} // namespace tarvo::test
