#include "tests/testsupport/AvahiSandbox.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/testsupport/ChildProcess.h"

namespace tarvo::test {

namespace {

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

constexpr const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
)";

void writeFile(const std::filesystem::path& path, std::string text) {
    std::ofstream(path) << text;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `argv` with the private bus in its environment and its output in `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::string& busAddress,
            const std::filesystem::path& log) {
    return spawnWithLog(argv, log, {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress});
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace

AvahiSandbox::AvahiSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-avahi-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    const auto socket = folder_ / "system_bus_socket";
    std::string busConfig = kBusConfig;
    busConfig.replace(busConfig.find("@SOCKET@"), 8, socket.string());
    writeFile(folder_ / "bus.conf", busConfig);
    writeFile(folder_ / "avahi-daemon.conf", kAvahiConfig);
    busAddress_ = "unix:path=" + socket.string();

    busPid_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf").string()},
                    busAddress_, folder_ / "dbus.log");
    if (!waitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
        return;
    }
    avahiPid_ = spawn({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f",
                       (folder_ / "avahi-daemon.conf").string()},
                      busAddress_, folder_ / "avahi.log");
    ready_ =
        waitFor([&] { return avahiLog().find("Server startup complete") != std::string::npos; },
                std::chrono::seconds(15));
}

AvahiSandbox::~AvahiSandbox() {
    stopChild(avahiPid_);
    stopChild(busPid_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string AvahiSandbox::avahiLog() const {
    return readFile(folder_ / "avahi.log");
}

std::string AvahiSandbox::browse(const std::string& type) const {
    const auto out = folder_ / "browse.out";
    const pid_t pid =
        spawn({"timeout", "5", "avahi-browse", "--terminate", "--resolve", "--parsable", type},
              busAddress_, out);
    int status = 0;
    waitpid(pid, &status, 0);
    return readFile(out);
}

} // namespace tarvo::test
