/*
 * Starts avahi-daemon on a private system bus with a configuration limited to IPv4 on the loopback
 * interface, without wide-area lookups, a reflector or host records. ready_ turns true only when
 * the daemon's log reports start-up complete within 15 seconds. browse runs a single avahi-browse
 * against the same bus.
 */
#include "tests/testsupport/AvahiSandbox.h"

#include <fstream>

namespace tarvo::test {

namespace {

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

} // namespace

AvahiSandbox::AvahiSandbox() {
    // Without a bus nothing is started and ready_ stays false.
    if (!bus_.ready()) {
        return;
    }
    const auto config = bus_.folder() / "avahi-daemon.conf";
    std::ofstream(config) << kAvahiConfig;
    bus_.start(
        {"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", config.string()},
        "avahi.log");
    // Polls the log text rather than the bus, because the log line marks the point where the
    // daemon is serving.
    ready_ = PrivateSystemBus::waitFor(
        [&] { return avahiLog().find("Server startup complete") != std::string::npos; },
        std::chrono::seconds(15));
}

std::string AvahiSandbox::avahiLog() const {
    return bus_.log("avahi.log");
}

std::string AvahiSandbox::browse(const std::string& type) const {
    return bus_.run({"avahi-browse", "--terminate", "--resolve", "--parsable", type}, "browse.out",
                    std::chrono::seconds(5));
}

} // namespace tarvo::test
