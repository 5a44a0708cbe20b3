/*
 * Supervises one job in a process of its own. launch forks twice to detach a supervisor and waits
 * on a pipe until it reports that the first record is written. runAndExit then loops on a
 * signalfd. SIGCHLD reaps the job's process and, for kept-alive jobs, schedules a restart through
 * backOff. SIGTERM or SIGINT stops the job, with SIGKILL after kStopGrace. Every change is written
 * to the JobRecord. stop, called from another process, signals the supervisor, waits for it,
 * cleans up any process it left and removes the record.
 */
#include "platform/commands/JobSupervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::commands {

namespace {

using Clock = std::chrono::steady_clock;

// The supervisor's own messages go to a log file beside the job records.
void note(const std::string& label, const std::string& message) {
    // The stamp stays empty when gmtime fails.
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* utc = std::gmtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", utc);
    }
    std::fprintf(stderr, "%s %s[%d]: %s\n", stamp, label.c_str(), getpid(), message.c_str());
    std::fflush(stderr);
}

void closeDescriptorsExcept(int keep) {
    // An empty range counts as success: with keep 3 the first range is 3..2 and is skipped.
    const auto closeRange = [](unsigned first, unsigned last) {
        return first > last || syscall(SYS_close_range, first, last, 0) == 0;
    };
    // Together the two ranges cover every descriptor from 3 upward except keep; ~0U reaches the
    // highest possible number.
    if (closeRange(3, static_cast<unsigned>(keep) - 1) &&
        closeRange(static_cast<unsigned>(keep) + 1, ~0U)) {
        return;
    }
    // Kernels before 5.9: close what is open, as /proc lists it.
    std::vector<int> open;
    // Numbers are collected first and closed afterwards, so closing does not disturb the directory
    // being listed.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        open.push_back(std::atoi(entry.path().filename().c_str()));
    }
    for (const int fd : open) {
        if (fd > STDERR_FILENO && fd != keep) {
            close(fd);
        }
    }
}

void redirectStandardStreams(const std::filesystem::path& logPath) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // dup2 does not carry O_CLOEXEC to the copy, so the standard streams stay open across exec,
    // while the originals do not.
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    // When the log cannot be opened, stderr goes to /dev/null and the supervisor's notes are lost.
    dup2(log >= 0 ? log : null, STDERR_FILENO);
    // The originals are closed only when open did not hand back one of the standard descriptors
    // themselves.
    if (null > STDERR_FILENO) {
        close(null);
    }
    if (log > STDERR_FILENO) {
        close(log);
    }
}

// The job gets a fixed PATH and the account's HOME, USER and LOGNAME, followed by the pairs from
// LaunchdJob::passedEnvironment.
std::vector<std::string> jobEnvironment(const JobAccount& account) {
    std::vector<std::string> environment = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + account.home,
        "USER=" + account.name, "LOGNAME=" + account.name};
    for (const auto& [name, value] : LaunchdJob::passedEnvironment()) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// Starts the job's program as the account; -1 when fork failed.
pid_t spawn(const LaunchdJob& job, const JobAccount& account) {
    std::vector<std::string> environment = jobEnvironment(account);
    // argv and envp are built before fork, so the child need not allocate; their pointers stay
    // valid until exec.
    std::vector<char*> argv;
    for (const auto& argument : job.programArguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork failed.
    if (pid != 0) {
        return pid;
    }
    // Only async-signal-safe calls from here to exec.
    sigset_t none;
    // The child inherits the supervisor's blocked signals and ignored SIGPIPE; both are reset so
    // the program starts with default handling.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // The job runs in a process group of its own.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    // Groups and gid are set before uid, because once uid is no longer root they cannot be
    // changed. Status 126 means the switch or chdir failed; 127 means execve failed. argv[0] is
    // used as a path, without a PATH search.
    if (setgroups(1, &account.gid) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0 ||
        chdir("/") != 0) {
        _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    }
    return "ended";
}

int launchdStatus(int status) {
    // A signal is stored as its negative number, for example SIGTERM as -15.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

JobSupervisor::JobSupervisor(LaunchdJob job, std::filesystem::path jobFile, JobAccount account)
    : job_(std::move(job)), jobFile_(std::move(jobFile)), account_(std::move(account)) {
}

std::chrono::seconds JobSupervisor::backOff(Clock::duration ran, int& quickExits) {
    // A run of at least 10 s resets the count. Delays then go 1, 2, 4, 8, 8 s for successive quick
    // exits.
    if (ran >= std::chrono::seconds(10)) {
        quickExits = 0;
    }
    const std::chrono::seconds delay(1 << std::min(quickExits, 3));
    ++quickExits;
    return delay;
}

Result<void> JobSupervisor::launch(const LaunchdJob& job, const std::filesystem::path& jobFile) {
    auto account = JobAccount::lookUp(job.userName);
    if (!account) {
        return account.error();
    }
    std::error_code error;
    std::filesystem::create_directories(JobRecord::folder(), error);
    // The pipe carries the supervisor's one-byte readiness answer back to the caller.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return Error::posix(errno, "pipe");
    }
    const pid_t child = fork();
    if (child < 0) {
        close(ready[0]);
        close(ready[1]);
        return Error::posix(errno, "fork");
    }
    if (child == 0) {
        close(ready[0]);
        // The new session detaches the supervisor from the caller's terminal. The second fork
        // leaves the intermediate child to exit at once, so waitpid below reaps it, and the
        // grandchild is not a session leader.
        setsid();
        if (fork() != 0) {
            _exit(0);
        }
        JobSupervisor(job, jobFile, *account).runAndExit(ready[1]);
    }
    // Once the write end is closed here, a supervisor that exits without answering gives EOF, and
    // read returns 0 instead of 1.
    close(ready[1]);
    waitpid(child, nullptr, 0);
    pollfd fd{ready[0], POLLIN, 0};
    char answer = 0;
    // The caller waits at most 10 s for the byte '1'.
    const bool answered = poll(&fd, 1, 10000) == 1 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!answered || answer != '1') {
        return Error::posix(ECHILD, "the supervisor of " + job.label + " did not start");
    }
    return {};
}

void JobSupervisor::runAndExit(int readyFd) {
    // Closes every descriptor inherited from the caller except the readiness pipe.
    closeDescriptorsExcept(readyFd);
    redirectStandardStreams(JobRecord::folder() / (job_.label + ".log"));
    // With SIGPIPE ignored, a write to a closed pipe fails instead of ending the supervisor.
    signal(SIGPIPE, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (int number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&handled, number);
    }
    // The signals are blocked before the signalfd is made, so they queue for the descriptor
    // instead of taking their default action.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);

    JobRecord record;
    record.job = job_;
    record.jobFile = jobFile_;
    // When the supervisor's own identity cannot be read, a start time of 0 stands in.
    record.supervisor = ProcessIdentity::of(getpid()).value_or(ProcessIdentity{getpid(), 0});
    auto write = [&] {
        if (auto written = record.write(); !written) {
            note(job_.label, "cannot write the job record: " + written.error().toString());
        }
    };

    pid_t running = -1;
    Clock::time_point startedAt;
    // Each start replaces the recorded process, with none when fork failed, and rewrites the
    // record.
    auto start = [&] {
        running = spawn(job_, account_);
        startedAt = Clock::now();
        record.process.reset();
        if (running > 0) {
            record.process = ProcessIdentity::of(running, true);
            note(job_.label, "started " + job_.programArguments.front() + " as " + account_.name +
                                 " with pid " + std::to_string(running));
        } else {
            note(job_.label, std::string("cannot start the job: ") + std::strerror(errno));
        }
        write();
    };

    // Exiting here without the byte '1' makes launch report that the supervisor did not start.
    if (signals < 0) {
        note(job_.label, "no signal descriptor; the supervisor does not start");
        _exit(1);
    }
    // A kept-alive job starts at load even when RunAtLoad is false; otherwise only the record is
    // written.
    if (job_.runAtLoad || job_.keepAlive) {
        start();
    } else {
        write();
    }
    // Readiness is sent only after the first record write, which is what launch waits for.
    const char ok = '1';
    (void)!::write(readyFd, &ok, 1);
    close(readyFd);

    bool stopping = false;
    int quickExits = 0;
    std::optional<Clock::time_point> nextStart;
    std::optional<Clock::time_point> killAt;
    // The loop ends only once stopping and no process runs; a stop with no process ends it on the
    // next pass.
    while (!(stopping && running <= 0)) {
        int timeout = -1;
        const auto now = Clock::now();
        // While stopping, the deadline is the kill time. While idle it is the next start, and
        // while the job runs there is none, so poll waits for a signal. The extra millisecond
        // rounds up: with 1.5 ms left, poll waits 2 ms instead of waking early.
        const auto deadline = stopping ? killAt : (running <= 0 ? nextStart : std::nullopt);
        if (deadline) {
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() +
                       1));
        }
        pollfd fd{signals, POLLIN, 0};
        const int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            note(job_.label, std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // A timeout means the grace has run out, or a restart is due.
        if (ready == 0) {
            if (stopping && running > 0) {
                note(job_.label, "the job did not end in time; killing it");
                kill(running, SIGKILL);
                // After SIGKILL there is no deadline left; the loop waits for the SIGCHLD.
                killAt.reset();
            } else if (!stopping && running <= 0 && nextStart) {
                nextStart.reset();
                start();
            }
            continue;
        }
        signalfd_siginfo info{};
        if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            continue;
        }
        // SIGHUP is read from the descriptor but takes no branch, so it is ignored.
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
            stopping = true;
            nextStart.reset();
            // Without a running process there is nothing to wait for, and the loop ends on the
            // next pass.
            if (running > 0) {
                kill(running, SIGTERM);
                killAt = Clock::now() + kStopGrace;
            }
        } else if (info.ssi_signo == SIGCHLD) {
            int status = 0;
            pid_t ended;
            // Every ended child is reaped, since several exits can arrive as one SIGCHLD; only the
            // job's current process changes the record.
            while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
                if (ended != running) {
                    continue;
                }
                running = -1;
                record.process.reset();
                record.lastExitStatus = launchdStatus(status);
                note(job_.label,
                     "the job's process " + std::to_string(ended) + " " + describeStatus(status));
                // Without KeepAlive, or while stopping, the job is not started again.
                if (!stopping && job_.keepAlive) {
                    const auto delay = backOff(Clock::now() - startedAt, quickExits);
                    nextStart = Clock::now() + delay;
                    note(job_.label,
                         "starting it again in " + std::to_string(delay.count()) + " s");
                }
                write();
            }
        }
    }
    // The record is removed on the way out, so a stopped job reads as not loaded.
    JobRecord::remove(job_.label);
    note(job_.label, "unloaded");
    _exit(0);
}

bool JobSupervisor::waitForEnd(const ProcessIdentity& process, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // The pidfd becomes readable when the process ends. Each poll is capped at 1 s, so alive() and
    // the deadline are checked again.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, process.pid, 0));
    while (process.alive()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        } else {
            // Kernels before 5.3 cannot hand out a descriptor for a process.
            usleep(20000);
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return !process.alive();
}

Result<void> JobSupervisor::stop(const JobRecord& record) {
    // The wait is kStopGrace plus 5 s, which leaves the supervisor its own grace and its SIGKILL
    // before it ends.
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace) + std::chrono::seconds(5);
    // A supervisor that no longer runs is not signalled.
    if (record.supervisor.alive()) {
        kill(record.supervisor.pid, SIGTERM);
        if (!waitForEnd(record.supervisor, limit)) {
            return Error::posix(ETIMEDOUT,
                                "the supervisor of " + record.job.label + " did not end");
        }
    }
    // A supervisor that was killed leaves its job's process behind.
    if (auto process = record.runningProcess()) {
        // The process comes from the record as the caller read it; runningProcess returns it only
        // if it still runs.
        kill(process->pid, SIGTERM);
        if (!waitForEnd(*process,
                        std::chrono::duration_cast<std::chrono::milliseconds>(kStopGrace))) {
            kill(process->pid, SIGKILL);
            waitForEnd(*process, std::chrono::seconds(5));
        }
    }
    // The record is removed even when the leftover process survived SIGKILL.
    JobRecord::remove(record.job.label);
    return {};
}

} // namespace tarvo::commands
