/*
 * Runs a private smbd under a given root folder for tests. The constructor creates the folders
 * smbd needs, with the modes it demands. start() then tries up to five times: it takes a free
 * loopback port, writes smb.conf for that port, spawns smbd, and polls until the port accepts and
 * an smbclient listing shows IPC$. listShares and log read back what smbd serves and prints. The
 * destructor stops smbd and any helper process whose command line names this smb.conf.
 */
#include "tests/tool/sharing/SambaSandbox.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/testsupport/ChildProcess.h"
#include "tests/testsupport/LoopbackPort.h"

namespace tarvo::test {

namespace {

constexpr const char* kSmbd = "/usr/sbin/smbd";

// A file that cannot be opened reads as an empty string.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv with its output in `log`; its exit status.
int run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    const pid_t pid = spawnWithLog(argv, log);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// /proc cmdline separates arguments with NUL bytes. A process matches when one argument is the
// file itself, as after "-s", or "--configfile=" followed by the file.
bool namesFile(const std::string& commandLine, const std::string& file) {
    std::istringstream arguments(commandLine);
    std::string argument;
    while (std::getline(arguments, argument, '\0')) {
        if (argument == file || argument == "--configfile=" + file) {
            return true;
        }
    }
    return false;
}

} // namespace

// The loop gives every folder 0755; var/private is narrowed to 0700 only after it, so that order
// must stay.
SambaSandbox::SambaSandbox(const std::filesystem::path& root)
    : root_(root), config_(root / "etc/samba/smb.conf"),
      usershares_(root / "var/lib/samba/usershares") {
    namespace fs = std::filesystem;
    // smbd reads the usershare folder only when every folder above it can
    // be searched and the folder itself is root's with mode 1770.
    chmod(root.c_str(), 0755);
    for (const char* folder : {"etc/samba", "var/lock", "var/state", "var/cache", "var/run",
                               "var/private", "var/ncalrpc", "var/log", "var/lib/samba"}) {
        fs::create_directories(root / folder);
        chmod((root / folder).c_str(), 0755);
    }
    fs::create_directories(usershares_);
    chmod(usershares_.c_str(), 01770);
    chmod((root / "var/private").c_str(), 0700);
}

// port_ must already hold the chosen port. Every state, lock, cache, pid and log folder lies under
// the root, and smbd binds only to lo.
void SambaSandbox::writeConfig() const {
    const std::string r = root_.string();
    std::ofstream(config_) << "[global]\n"
                              "   workgroup = TARVOTEST\n"
                              "   server role = standalone server\n"
                              "   interfaces = lo\n"
                              "   bind interfaces only = yes\n"
                              "   smb ports = "
                           << port_
                           << "\n"
                              "   disable netbios = yes\n"
                              "   lock directory = "
                           << r << "/var/lock\n   state directory = " << r
                           << "/var/state\n   cache directory = " << r
                           << "/var/cache\n   pid directory = " << r
                           << "/var/run\n   private dir = " << r
                           << "/var/private\n   ncalrpc dir = " << r
                           << "/var/ncalrpc\n   log file = " << r
                           << "/var/log/log.%m\n"
                              "   map to guest = bad user\n"
                              "   usershare path = "
                           << usershares_.string()
                           << "\n"
                              "   usershare max shares = 100\n"
                              "   usershare allow guests = yes\n"
                              "   usershare owner only = no\n"
                              "   load printers = no\n"
                              "   printing = bsd\n"
                              "   printcap name = /dev/null\n"
                              "   disable spoolss = yes\n";
}

SambaSandbox::~SambaSandbox() {
    stopOurProcesses();
}

// Gives a reason to skip when smbd is missing or the test is not root, and nullopt when it can
// run.
std::optional<std::string> SambaSandbox::unavailableReason() {
    if (access(kSmbd, X_OK) != 0) {
        return std::string(kSmbd) + " is not installed (scripts/bootstrap installs samba)";
    }
    if (geteuid() != 0) {
        return std::string("smbd needs root to serve; the test runs as uid ") +
               std::to_string(geteuid());
    }
    return std::nullopt;
}

// Ended means smbd exited, for example because the port was lost, so a fresh port is tried.
// TimedOut stops at once. Five Ended results in a row also give false.
bool SambaSandbox::start() {
    // A free port may be taken by somebody else before smbd binds it; smbd
    // then ends at once, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        writeConfig();
        switch (startOnce()) {
        case Start::Ready:
            return true;
        case Start::Ended:
            continue;
        case Start::TimedOut:
            return false;
        }
    }
    return false;
}

// Polls every 50 ms for up to 30 s. A failed spawn, or a child that waitpid reports as exited,
// counts as Ended. Readiness needs both the port to accept connections and a listing that includes
// IPC$.
SambaSandbox::Start SambaSandbox::startOnce() {
    const std::string log = (root_ / "var/log/smbd.out").string();
    pid_ = spawnWithLog({kSmbd, "--foreground", "--no-process-group", "--debug-stdout", "-d", "1",
                         "-s", config_.string()},
                        log, {}, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return Start::Ended;
        }
        if (port_ != 0 && loopbackPortAccepts(port_) &&
            listShares().find("IPC$") != std::string::npos) {
            return Start::Ready;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Start::TimedOut;
}

// Each call overwrites smbclient.out. The listing is anonymous (-N) and uses the sandbox config.
std::string SambaSandbox::listShares() const {
    const auto out = root_ / "smbclient.out";
    run({"smbclient", "-N", "-L", "127.0.0.1", "-p", std::to_string(port_), "-s", config_.string()},
        out);
    return readWhole(out);
}

std::string SambaSandbox::log() const {
    return readWhole(root_ / "var/log/smbd.out");
}

// Each round rescans /proc and signals every process still naming the config. Rounds 0 to 39 send
// SIGTERM, later ones SIGKILL. The method returns once none is left, or after 50 rounds of 50 ms.
void SambaSandbox::stopOurProcesses() {
    stopChild(pid_);
    pid_ = -1;
    // smbd's helpers (notifyd, cleanupd, the RPC daemon and its workers) may
    // outlive it in process groups of their own; each names our smb.conf.
    for (int round = 0; round < 50; ++round) {
        std::vector<pid_t> ours;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Only numeric entries in /proc are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            if (namesFile(readWhole(entry.path() / "cmdline"), config_.string())) {
                ours.push_back(static_cast<pid_t>(std::stol(name)));
            }
        }
        if (ours.empty()) {
            return;
        }
        for (pid_t pid : ours) {
            kill(pid, round < 40 ? SIGTERM : SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace tarvo::test
