// The whole chain a user runs: share a folder with tarvo-admin, the tool
// installs the daemon under the supervisor as the share login account, a
// player plays from it, a second share appears after the signal, the daemon
// comes back after a kill, and "uninstall server" stops it and frees the port.

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/commands/ChildProgram.h"
#include "platform/commands/LaunchctlListing.h"
#include "platform/commands/ProcessIdentity.h"
#include "platform/directory/UserDatabase.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/LoopbackPort.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

namespace t = tarvo::testing;
using namespace std::chrono_literals;

constexpr const char* kLabel = "com.tarvo.TarvoLibraryServer";

// True when every folder above `path` lets other users through and the
// file itself may be read by them: the installed daemon, running as the
// share login account, loads the logging library from the build folder.
bool openToOtherUsers(std::filesystem::path path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) {
        return false;
    }
    for (path = path.parent_path(); path != path.root_path(); path = path.parent_path()) {
        if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
    }
    return true;
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class ServerChain : public ::testing::Test {
protected:
    void SetUp() override {
        if (!openToOtherUsers(std::filesystem::path(TARVO_BINARY_DIR) / "lib" /
                              "libTarvoLogging.so")) {
            GTEST_SKIP() << "the build folder is not open to other users";
        }
        std::filesystem::permissions(root_.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
        std::filesystem::create_directories(root_.resolve("/Users/Shared"));
        std::filesystem::create_directories(root_.resolve("/srv/Music"));
        std::filesystem::create_directories(root_.resolve("/srv/Ke$ha \"Live\""));
        root_.write("/srv/Music/song.mp3", "the first song");
        root_.write("/srv/Ke$ha \"Live\"/Tik Tok.mp3", "the second song");
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(root_.resolve("/srv"))) {
            std::filesystem::permissions(entry.path(),
                                         std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add);
        }
    }

    void TearDown() override {
        // Whatever the test left running is stopped through the stand-in.
        (void)commands::ChildProgram::run(
            {t::builtProgram("launchctl").string(), "unload",
             root_.resolve("/Library/LaunchDaemons/" + std::string(kLabel) + ".plist")});
    }

    Ran program(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.begin(), t::builtProgram(name).string());
        t::ProcessOptions options;
        options.socketStdio = false;
        options.stdoutPath = home_ / "out";
        options.stderrPath = home_ / "err";
        options.environment = {"HOME=" + home_.path().string(),
                               "TARVO_PORT=" + std::to_string(port_)};
        auto process = t::TestProcess::start(args, options);
        const auto status = process->wait(60s);
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1,
                t::readFile(home_ / "out"), t::readFile(home_ / "err")};
    }

    Ran admin(std::vector<std::string> args) const {
        return program("tarvo-admin", std::move(args));
    }

    std::optional<pid_t> daemonPid() const {
        auto listed =
            commands::ChildProgram::run({t::builtProgram("launchctl").string(), "list", kLabel});
        if (!listed || listed->status != 0) {
            return std::nullopt;
        }
        auto job = commands::LaunchctlListing::parse(listed->output);
        auto pid = job.find("PID");
        return pid == job.end() ? std::nullopt : std::optional<pid_t>(*pid->second.asInteger());
    }

    // The daemon's PID once it serves on the port, and is not `other`.
    std::optional<pid_t> waitForServing(std::optional<pid_t> other = std::nullopt) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto pid = daemonPid();
            if (pid && pid != other && test::loopbackPortAccepts(port_)) {
                return pid;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::optional<uid_t> accountUid(const std::string& name) const {
        for (const auto& entry :
             directory::UserDatabase::parsePasswd(t::readFile(root_.resolve("/etc/passwd")))) {
            if (entry.name == name) {
                return entry.uid;
            }
        }
        return std::nullopt;
    }

    Ran play(const std::string& target, const std::string& creds) const {
        return program("tarvo-player", {"get", "http://127.0.0.1:" + std::to_string(port_) + target,
                                        "--creds", creds, "-o", (home_ / "played").string()});
    }

    test::TempRoot root_;
    t::TempDir home_;
    std::uint16_t port_ = test::freeLoopbackPort();
};

TEST_F(ServerChain, SharesAFolderServesItAsTheHiddenAccountAndUninstallsCleanly) {
    const Ran added = admin({"add server share", "share name=Music",
                             "file path=" + root_.resolve("/srv/Music").string()});
    ASSERT_EQ(added.out, "tool result ok\n") << added.err;

    const auto pid = waitForServing();
    ASSERT_TRUE(pid) << added.err;
    const std::string serverInfo = root_.resolve("/Library/Application Support/Tarvo/serverInfo");
    const Ran read = program("tarvo-player", {"credentials", "--read", serverInfo});
    ASSERT_EQ(read.status, 0) << read.err;
    const auto nameEnd = read.out.find('\n');
    const std::string name = read.out.substr(6, nameEnd - 6);
    const std::string pass = read.out.substr(nameEnd + 7, read.out.size() - nameEnd - 8);
    EXPECT_EQ(name, "TarvoDMS");

    // The daemon runs as the hidden account, not as root.
    const auto uid = accountUid(name);
    ASSERT_TRUE(uid);
    EXPECT_NE(*uid, 0U);
    EXPECT_EQ(commands::ProcessIdentity::of(*pid)->uid(), *uid);

    const std::string creds = (home_ / "creds").string();
    ASSERT_EQ(
        program("tarvo-player", {"credentials", "--name", name, "--pass", pass, "--write", creds})
            .status,
        0);
    const Ran played = play("/Music/song.mp3", creds);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(t::readFile(home_ / "played"), "the first song");

    // A second share is served after the signal, without a restart.
    const Ran second = admin({"add server share", "share name=Ke$ha \"Live\"",
                              "file path=" + root_.resolve("/srv/Ke$ha \"Live\"").string()});
    EXPECT_EQ(second.out, "tool result ok\n") << second.err;
    // The reload is seen from outside only by its effect: poll until it shows.
    Ran playedSecond;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        playedSecond = play("/Ke$ha%20%22Live%22/Tik%20Tok.mp3", creds);
    } while (playedSecond.status != 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(playedSecond.status, 0) << playedSecond.err;
    EXPECT_EQ(t::readFile(home_ / "played"), "the second song");
    EXPECT_EQ(daemonPid(), pid);

    // Killed, the daemon is started again and serves as before.
    kill(*pid, SIGKILL);
    const auto restarted = waitForServing(pid);
    ASSERT_TRUE(restarted) << "the daemon was not started again";
    EXPECT_EQ(commands::ProcessIdentity::of(*restarted)->uid(), *uid);
    EXPECT_EQ(play("/Music/song.mp3", creds).status, 0);

    const auto running = commands::ProcessIdentity::of(*restarted);
    const Ran uninstalled = admin({"uninstall server"});
    EXPECT_EQ(uninstalled.out, "tool result ok\n") << uninstalled.err;
    EXPECT_FALSE(running->alive());
    EXPECT_FALSE(daemonPid());
    EXPECT_FALSE(test::loopbackPortAccepts(port_));
    EXPECT_FALSE(std::filesystem::exists(serverInfo));
    EXPECT_TRUE(std::filesystem::is_directory(root_.resolve("/Library/Logs/TarvoLibraryServer")));
}

} // namespace
} // namespace tarvo
