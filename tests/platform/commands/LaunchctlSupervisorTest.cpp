/*
 * Runs the built launchctl as a child program against a job plist in a sandbox root and checks the
 * supervisor from outside. The job must run under the account named in the plist, be restarted
 * after a kill when KeepAlive is set, receive the sandbox root and port in its environment, and be
 * stopped and forgotten on unload. SupervisedRoot owns the sandbox, writes the job file and wraps
 * launchctl calls, and job state is read by parsing the output of "launchctl list" with
 * LaunchctlListing. JobSupervisor's back-off arithmetic is checked directly.
 */
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/commands/ChildProgram.h"
#include "platform/commands/JobRecord.h"
#include "platform/commands/JobSupervisor.h"
#include "platform/commands/LaunchctlListing.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::commands {
namespace {

using namespace std::chrono_literals;

// Matches the uid given to tarvojob in the sandbox's passwd file.
constexpr uid_t kJobUid = 4242;
constexpr const char* kLabel = "com.tarvo.test.job";

struct Listed {
    int status = -1;
    PlistValue::Dictionary job;
};

// A sandbox root with its own user database, open to the job's account.
class SupervisedRoot {
public:
    SupervisedRoot() {
        // The root gets 0711 so the job's account can pass through it to the job folder without
        // being able to list it.
        std::filesystem::permissions(root_.path(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
        root_.write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\n"
                                   "tarvojob:x:4242:4243:job:/nonexistent:/usr/sbin/nologin\n");
        // Folder names that a shell would take apart.
        jobFolder_ = root_.resolve("/Library/Ke$ha \"Live\"");
        std::filesystem::create_directories(jobFolder_);
    }
    // Unloading on destruction stops a job that a failed assertion left running; the status of
    // that unload is ignored.
    ~SupervisedRoot() { launchctl({"unload", jobFile().string()}); }

    const test::TempRoot& root() const { return root_; }
    std::filesystem::path jobFile() const { return jobFolder_ / "job.plist"; }
    const std::filesystem::path& jobFolder() const { return jobFolder_; }

    void writeJob(const std::vector<std::string>& arguments, bool keepAlive,
                  std::optional<std::string> user = "tarvojob") const {
        PlistValue::Array list;
        for (const auto& argument : arguments) {
            list.push_back(PlistValue::string(argument));
        }
        PlistValue::Dictionary job{{"Label", PlistValue::string(kLabel)},
                                   {"ProgramArguments", PlistValue::array(list)},
                                   {"KeepAlive", PlistValue::boolean(keepAlive)},
                                   {"RunAtLoad", PlistValue::boolean(true)}};
        // With no user, the UserName key is left out entirely.
        if (user) {
            job.emplace("UserName", PlistValue::string(*user));
        }
        ASSERT_TRUE(PropertyList::writeFile(jobFile(), PlistValue::dictionary(job)));
    }

    static int launchctl(std::vector<std::string> arguments) {
        // launchctl's own path goes first in the argument list; -1 stands for a run that could not
        // be started at all.
        arguments.insert(arguments.begin(), tarvo::testing::builtProgram("launchctl").string());
        auto run = ChildProgram::run(arguments);
        return run ? run->status : -1;
    }

    static Listed list() {
        auto run =
            ChildProgram::run({tarvo::testing::builtProgram("launchctl").string(), "list", kLabel});
        Listed listed;
        if (run) {
            listed.status = run->status;
            // PID and the other keys come from launchctl's printed listing, read back by the
            // parser.
            listed.job = LaunchctlListing::parse(run->output);
        }
        return listed;
    }

    // The job's PID once `accept` holds for it, polling the supervisor's
    // record for at most `limit`.
    static std::optional<pid_t> waitForPid(const std::function<bool(pid_t)>& accept,
                                           std::chrono::seconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto listed = list();
            auto pid = listed.job.find("PID");
            // A listing with no PID key, such as one taken between a kill and the restart, just
            // keeps the loop polling every 20 ms until accept holds or limit passes.
            if (pid != listed.job.end() && accept(static_cast<pid_t>(*pid->second.asInteger()))) {
                return static_cast<pid_t>(*pid->second.asInteger());
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    test::TempRoot root_;
    std::filesystem::path jobFolder_;
};

TEST(LaunchctlSupervisor, RunsTheJobAsItsAccountAndStartsItAgainAfterAKill) {
    SupervisedRoot sandbox;
    sandbox.writeJob({"/bin/sleep", "600"}, true);
    ASSERT_EQ(SupervisedRoot::launchctl({"load", sandbox.jobFile().string()}), 0);

    auto first = SupervisedRoot::waitForPid([](pid_t) { return true; });
    ASSERT_TRUE(first);
    auto process = ProcessIdentity::of(*first);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->uid(), kJobUid);
    const auto listed = SupervisedRoot::list();
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.job.at("Label"), PlistValue::string(kLabel));
    EXPECT_EQ(listed.job.at("UserName"), PlistValue::string("tarvojob"));

    // print shows the running job in launchctl's nested form.
    const std::vector<std::string> print = {tarvo::testing::builtProgram("launchctl").string(),
                                            "print", std::string("system/") + kLabel};
    const auto printed = ChildProgram::run(print);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->status, 0);
    const std::string block = std::string(kLabel) +
                              " = {\n\tstate = running\n\tpid = " + std::to_string(*first) +
                              "\n\tprogram = /bin/sleep\n";
    // rfind with position 0 matches only at the start, so the output must begin with this block.
    EXPECT_EQ(printed->output.rfind(block, 0), 0u) << printed->output;

    // Loaded twice is refused; the first stays.
    EXPECT_NE(SupervisedRoot::launchctl({"load", sandbox.jobFile().string()}), 0);

    // With KeepAlive set, SIGKILL must lead to a new process, and waiting for a PID that differs
    // from the first tells the restart apart from the old entry.
    kill(*first, SIGKILL);
    auto second = SupervisedRoot::waitForPid([&](pid_t pid) { return pid != *first; });
    ASSERT_TRUE(second) << "the job was not started again";
    EXPECT_EQ(ProcessIdentity::of(*second)->uid(), kJobUid);

    const auto running = ProcessIdentity::of(*second);
    ASSERT_EQ(SupervisedRoot::launchctl({"unload", sandbox.jobFile().string()}), 0);
    // Unload must have stopped the restarted process before it returned; afterwards list, print
    // and a second unload all answer 113 and the job record file is gone.
    EXPECT_FALSE(running->alive());
    EXPECT_EQ(SupervisedRoot::list().status, 113);
    EXPECT_EQ(SupervisedRoot::launchctl({"print", std::string("system/") + kLabel}), 113);
    EXPECT_FALSE(std::filesystem::exists(JobRecord::pathFor(kLabel)));
    EXPECT_EQ(SupervisedRoot::launchctl({"unload", sandbox.jobFile().string()}), 113);
}

TEST(LaunchctlSupervisor, PassesTheSandboxRootAndPortToTheJob) {
    SupervisedRoot sandbox;
    const auto out = sandbox.jobFolder() / "seen";
    // The job folder is opened to everyone so that the job's account can create the output file.
    std::filesystem::permissions(sandbox.jobFolder(), std::filesystem::perms::all);
    // The variable exists only around load, so the job can get it only through that launchctl run.
    setenv("TARVO_PORT", "4711", 1);
    // sh -c takes the argument after the script as $0, so the script writes root, port and user,
    // joined by |, into out before exec replaces it with sleep.
    sandbox.writeJob({"/bin/sh", "-c",
                      "printf '%s|%s|%s' \"$TARVO_ROOT\" \"$TARVO_PORT\" \"$USER\" > \"$0\"; "
                      "exec sleep 600",
                      out.string()},
                     true);
    const int loaded = SupervisedRoot::launchctl({"load", sandbox.jobFile().string()});
    unsetenv("TARVO_PORT");
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(SupervisedRoot::waitForPid([&](pid_t) {
        // Polling goes on until the user field, which is written last, is in the file.
        return tarvo::testing::readFile(out).find("tarvojob") != std::string::npos;
    }));
    EXPECT_EQ(tarvo::testing::readFile(out), sandbox.root().path().string() + "|4711|tarvojob");
}

TEST(LaunchctlSupervisor, AJobNotKeptAliveEndsAndStaysLoadedWithoutAPid) {
    SupervisedRoot sandbox;
    sandbox.writeJob({"/bin/sh", "-c", "exit 3"}, false, std::nullopt);
    ASSERT_EQ(SupervisedRoot::launchctl({"load", sandbox.jobFile().string()}), 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    Listed listed = SupervisedRoot::list();
    // operator[] inserts an empty value for a missing key, which never equals integer 3, so
    // polling goes on until the exit is recorded or 15 s pass.
    while (listed.job["LastExitStatus"] != PlistValue::integer(3) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        listed = SupervisedRoot::list();
    }
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.job["LastExitStatus"], PlistValue::integer(3));
    // The ended job stays listed with status 0, but without a PID key.
    EXPECT_FALSE(listed.job.contains("PID"));
    EXPECT_EQ(SupervisedRoot::launchctl({"unload", sandbox.jobFile().string()}), 0);
}

TEST(LaunchctlSupervisor, RefusesWhatItCannotRun) {
    SupervisedRoot sandbox;
    sandbox.writeJob({"/bin/sleep", "600"}, true, "nosuchuser");
    // A user missing from the sandbox's passwd file makes load fail with 1, and the job is not
    // listed.
    EXPECT_EQ(SupervisedRoot::launchctl({"load", sandbox.jobFile().string()}), 1);
    EXPECT_EQ(SupervisedRoot::list().status, 113);

    // A bare program name is refused, as is a missing plist; an unknown verb and list without a
    // label give 64.
    sandbox.writeJob({"sleep", "600"}, true);
    EXPECT_EQ(SupervisedRoot::launchctl({"load", sandbox.jobFile().string()}), 1);
    EXPECT_EQ(SupervisedRoot::launchctl({"load", (sandbox.jobFolder() / "none").string()}), 1);
    EXPECT_EQ(SupervisedRoot::launchctl({"frobnicate"}), 64);
    EXPECT_EQ(SupervisedRoot::launchctl({"list"}), 64);
}

TEST(JobSupervisor, BacksOffAfterQuickExitsAndForgivesALongRun) {
    int quickExits = 0;
    std::vector<long> delays;
    for (int i = 0; i < 6; ++i) {
        // Each 100 ms run counts as a quick exit, and quickExits is passed back in on every call;
        // the delays double from 1 up to a cap of 8.
        delays.push_back(JobSupervisor::backOff(100ms, quickExits).count());
    }
    EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 8, 8}));
    // A five-minute run resets the back-off, so the next delay is 1 again.
    EXPECT_EQ(JobSupervisor::backOff(std::chrono::minutes(5), quickExits).count(), 1);
}

} // namespace
} // namespace tarvo::commands
