/*
 * Runs the real server as a child process under a temporary root for end-to-end tests. The
 * constructor creates the folders; start writes the shares list and credentials into the root,
 * launches the daemon with port 0 and a private HOME, and takes the chosen port from its log. get
 * and request each open a new raw HTTP connection, get signing with a hash of the URI and a
 * credential string. reload and logContains use the daemon, so start must run before them. Free
 * helpers write files, set times, split listing documents and run external programs under a
 * timeout.
 */
#include "tests/server/ShareServerHarness.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/CredentialsRecord.h"
#include "crypto/RequestSignature.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/PropertyList.h"

namespace tarvo::test {

namespace {

// These absolute paths go through root_.resolve and root_.write, which place them inside the
// temporary root the daemon is started on.
constexpr std::string_view kSharesList = "/Users/Shared/Tarvo/Shares.plist";
constexpr std::string_view kServerInfo = "/Library/Application Support/Tarvo/serverInfo";
// The port's digits follow this text directly in the log, which is how start reads the port.
constexpr std::string_view kStartedMarker = "HTTPServer: Started HTTP server on port ";

} // namespace

ShareServerHarness::ShareServerHarness() {
    std::filesystem::create_directories(music());
    std::filesystem::create_directories(homeFolder());
}

bool ShareServerHarness::start() {
    return start(Options{});
}

bool ShareServerHarness::start(Options options) {
    if (options.writeSharesList) {
        // Without explicit shares the list holds one share, "Music", pointing at music().
        writeSharesList(options.shares.value_or(std::vector<Share>{{"Music", music().string()}}));
    }
    if (options.writeCredentials) {
        writeCredentials(kName, kPass);
    }
    // TARVO_PORT "0" lets the kernel pick a free port; HOME points at homeFolder() so a share path
    // beginning with "~" resolves inside the root.
    daemon_ = std::make_unique<DaemonProcess>(
        root_.path(),
        std::map<std::string, std::string>{{"TARVO_PORT", "0"}, {"HOME", homeFolder().string()}});
    // The predicate answers true only once the marker has appeared and parsed to a nonzero port,
    // storing that port in port_, so start's result is whether a usable port was found.
    return daemon_->waitForLog([this](const std::string& log) {
        const std::size_t at = log.find(kStartedMarker);
        if (at == std::string::npos) {
            return false;
        }
        // stoul reads the leading digits and stops at the first non-digit, so "...port 54321\n"
        // gives 54321.
        port_ = static_cast<std::uint16_t>(std::stoul(log.substr(at + kStartedMarker.size())));
        return port_ != 0;
    });
}

ShareServerHarness::~ShareServerHarness() = default;

std::filesystem::path ShareServerHarness::sharesFolder() const {
    return root_.path() / "shares";
}

std::filesystem::path ShareServerHarness::homeFolder() const {
    return root_.path() / "home";
}

std::string ShareServerHarness::shareCreds(std::string_view name, std::string_view pass) {
    // The credential string is the name and password joined with no separator.
    return std::string(name) + std::string(pass);
}

std::string ShareServerHarness::authorization(std::string_view uri, std::string_view creds) {
    // The digest covers both the URI and the credentials, so the same credentials sign each URI
    // differently.
    return "Authorization: Hash " + RequestSignature::hexDigest(uri, creds) + "\r\n";
}

std::optional<RawHTTPClient::Response> ShareServerHarness::get(std::string_view uri,
                                                               std::string_view method) const {
    RawHTTPClient client(port_);
    if (!client.send(requestHead(uri, authorization(uri), method))) {
        return std::nullopt;
    }
    // HEAD is passed on to readResponse because a HEAD response carries headers but no body to
    // wait for.
    return client.readResponse(method == "HEAD");
}

std::optional<RawHTTPClient::Response> ShareServerHarness::request(std::string_view uri,
                                                                   std::string_view headers) const {
    RawHTTPClient client(port_);
    if (!client.send(requestHead(uri, headers))) {
        return std::nullopt;
    }
    return client.readResponse();
}

void ShareServerHarness::writeSharesList(const std::vector<Share>& shares) const {
    PlistValue::Dictionary list;
    for (const Share& share : shares) {
        PlistValue::Dictionary entry;
        if (share.path) {
            entry.emplace("Path", PlistValue::string(*share.path));
        }
        // emplace keeps the first of two shares with the same name; the later one is dropped.
        list.emplace(share.name, PlistValue::dictionary(std::move(entry)));
    }
    const auto path = root_.resolve(kSharesList);
    // The folders above the list are created because the temporary root starts empty.
    std::filesystem::create_directories(path.parent_path());
    if (!PropertyList::writeFile(path, PlistValue::dictionary(std::move(list)))) {
        throw std::runtime_error("cannot write the shares list");
    }
}

void ShareServerHarness::writeCredentials(std::string_view name, std::string_view pass) const {
    // Overwrites the credentials file; a daemon already running keeps its old credentials until
    // reload().
    root_.write(kServerInfo, CredentialsRecord::encode(name, pass));
}

bool ShareServerHarness::reload() {
    // The marker is counted before the signal so that a line left by an earlier reload cannot
    // satisfy this wait; only a new occurrence can.
    const std::string marker = "Caught SIGHUP: reload shares";
    const std::size_t before = daemon_->countInLog(marker);
    daemon_->signal(SIGHUP);
    return daemon_->waitForLog(
        [&](const std::string&) { return daemon_->countInLog(marker) > before; });
}

bool ShareServerHarness::logContains(const std::string& text) {
    // The search covers the whole log, including lines written before this call.
    return daemon_->waitForLog(
        [&](const std::string& log) { return log.find(text) != std::string::npos; });
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode with truncation writes the bytes unchanged, NULs included, and replaces any
    // existing file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void setModificationTime(const std::filesystem::path& path, std::int64_t secondsSince1970) {
    // Both the access and the modification time get the same value; AT_SYMLINK_NOFOLLOW changes a
    // link itself instead of its target.
    const timespec times[2] = {{static_cast<time_t>(secondsSince1970), 0},
                               {static_cast<time_t>(secondsSince1970), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
}

// Lines after "<readdir>\n" are collected until a line equal to "</readdir>"; with no opening tag
// the result is empty, and without a closing tag it runs to the last newline, dropping any
// unterminated final line.
std::vector<std::string> listingEntries(const std::string& document) {
    std::vector<std::string> entries;
    const std::string open = "<readdir>\n";
    std::size_t at = document.find(open);
    if (at == std::string::npos) {
        return entries;
    }
    at += open.size();
    while (at < document.size()) {
        const std::size_t end = document.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        std::string line = document.substr(at, end - at);
        if (line == "</readdir>") {
            break;
        }
        entries.push_back(std::move(line));
        at = end + 1;
    }
    return entries;
}

ProgramResult runProgram(const std::vector<std::string>& argv, int timeoutSeconds) {
    int pipeFds[2];
    // O_CLOEXEC keeps the raw pipe descriptors out of the executed program; only the stdout and
    // stderr copies made by dup2, which clears that flag, stay open there. A failed pipe or fork
    // returns the default result, exit status -1 and no output.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return {};
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // 127 is reported when execvp fails, for instance when the program is not on PATH.
        _exit(127);
    }
    // The parent must close its write end, or read would never return 0 at end of output and the
    // loop would run until the deadline.
    close(pipeFds[1]);
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        // A poll that times out or is interrupted loops back, so the deadline check decides when
        // to give up and SIGKILL the child.
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the deadline, or ended by any other signal, reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool programExists(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to "/usr/bin:/bin"; an empty entry, as in "a::b", tests the name
    // relative to the current folder.
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(rest.substr(0, colon)) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace tarvo::test
