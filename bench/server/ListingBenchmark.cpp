// Folder listings through the real daemon: time to the last byte and the
// daemon's peak memory for a folder of 1,000 and one of 100,000 entries,
// fetched with curl and a signed request over loopback. Memory must not grow
// with the folder's size: the listing is produced one entry at a time.
//
//     cmake --preset release
//     cmake --build --preset release --target server_listing_bench
//     build/release/bin/server_listing_bench [entries ...]
//
// Each size gets a fresh system root and a fresh daemon, so that the peak
// resident size (VmHWM) belongs to that listing alone. A warm-up request
// for a small folder comes first; its peak is the baseline.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "crypto/CredentialsRecord.h"
#include "crypto/RequestSignature.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Big-folder fetches per size; the middle of the three sorted times is reported.
constexpr int kRounds = 3;
// The same name and password go into the credentials record and into each request signature, so
// the two must match.
constexpr const char* kName = "TarvoDMS";
constexpr const char* kPass = "bench password";

// The daemon binary is expected in the same folder as this program's own executable.
fs::path daemonBinary() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "TarvoLibraryServer";
}

// A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A kibibyte figure from /proc/<pid>/status ("VmHWM", "VmRSS").
long statusKiB(pid_t pid, const std::string& field) {
    // Lines look like "VmHWM:    12345 kB": strtol skips the spaces and stops at " kB". -1 means
    // the field was not found.
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Runs a program without a shell and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
    // If the pipe cannot be created, the result is empty output, which the caller treats as a
    // failed fetch.
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe; both original descriptors are closed so
        // that only the redirected one stays open.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execvp searches PATH for the program. If it fails, exit code 127 leaves the pipe empty.
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copy of the write end, so read sees end of file once the child exits.
    close(fds[1]);
    std::string output;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return output;
}

class Daemon {
public:
    // Starts the daemon with its root and port 0 in the environment. It then rereads every log
    // file under the root every 10 ms, for up to 10 s, until the start line appears. port() stays
    // 0 if it never does.
    explicit Daemon(const fs::path& root) : root_(root) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TARVO_ROOT", root.c_str(), 1);
            setenv("TARVO_PORT", "0", 1);
            const std::string binary = daemonBinary().string();
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string marker = "HTTPServer: Started HTTP server on port ";
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (port_ == 0 && Clock::now() < deadline) {
            std::string log;
            std::error_code ec;
            for (const auto& file :
                 fs::directory_iterator(root / "Library/Logs/TarvoLibraryServer", ec)) {
                log += readFile(file.path());
            }
            if (const auto at = log.find(marker); at != std::string::npos) {
                // atoi reads the digits after the marker and stops at the first character that is
                // not a digit.
                port_ = std::atoi(log.c_str() + at + marker.size());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // Stops the daemon with SIGTERM and waits for it, so that no daemon outlives its round.
    ~Daemon() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const { return pid_; }
    int port() const { return port_; }

private:
    fs::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Fetch {
    double seconds = 0;
    long bytes = 0;
};

Fetch fetchListing(int port, const std::string& uri) {
    // The signature covers the URI and the name joined directly to the password.
    const std::string header = "Authorization: Hash " +
                               tarvo::RequestSignature::hexDigest(uri, std::string(kName) + kPass);
    // curl drops the body into /dev/null and prints only the total time, the byte count and the
    // status code, which sscanf reads back.
    const std::string output = run({"curl", "-s", "--max-time", "120", "-o", "/dev/null", "-H",
                                    header, "-w", "%{time_total} %{size_download} %{http_code}",
                                    "http://127.0.0.1:" + std::to_string(port) + uri});
    Fetch fetch;
    int status = 0;
    // Missing fields or any status but 200 end the whole run with curl's output shown.
    if (std::sscanf(output.c_str(), "%lf %ld %d", &fetch.seconds, &fetch.bytes, &status) != 3 ||
        status != 200) {
        std::fprintf(stderr, "listing %s failed: %s\n", uri.c_str(), output.c_str());
        std::exit(1);
    }
    return fetch;
}

// Creates empty files whose names pad the number to six digits, e.g. "Track 000042 - A Song
// Title.mp3", so the names sort in number order.
void makeEntries(const fs::path& folder, long count) {
    fs::create_directories(folder);
    char name[64];
    for (long i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "Track %06ld - A Song Title.mp3", i);
        const int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        close(fd);
    }
}

void benchmark(long entries) {
    std::string pattern = (fs::temp_directory_path() / "tarvo-listing-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const fs::path root = pattern;
    const fs::path music = root / "shares/Music";
    makeEntries(music / "big", entries);
    // The small folder serves only the warm-up request.
    makeEntries(music / "small", 10);

    // The shares list maps the share name Music to a dictionary holding its Path, so "/Music/big"
    // addresses the big folder.
    tarvo::PlistValue::Dictionary share;
    share.emplace("Path", tarvo::PlistValue::string(music.string()));
    tarvo::PlistValue::Dictionary shares;
    shares.emplace("Music", tarvo::PlistValue::dictionary(std::move(share)));
    fs::create_directories(root / "Users/Shared/Tarvo");
    if (!tarvo::PropertyList::writeFile(root / "Users/Shared/Tarvo/Shares.plist",
                                        tarvo::PlistValue::dictionary(std::move(shares)))) {
        std::fprintf(stderr, "cannot write the shares list\n");
        std::exit(1);
    }
    writeFile(root / "Library/Application Support/Tarvo/serverInfo",
              tarvo::CredentialsRecord::encode(kName, kPass));

    {
        // Inside its own block, so the destructor stops the daemon before remove_all deletes its
        // root.
        Daemon daemon(root);
        if (daemon.port() == 0) {
            std::fprintf(stderr, "the daemon did not start\n");
            std::exit(1);
        }
        fetchListing(daemon.port(), "/Music/small");
        // VmHWM is the process's high-water mark, so this baseline already includes the warm-up's
        // peak.
        const long baseline = statusKiB(daemon.pid(), "VmHWM");
        std::vector<double> times;
        long bytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Fetch fetch = fetchListing(daemon.port(), "/Music/big");
            times.push_back(fetch.seconds);
            bytes = fetch.bytes;
        }
        // Sorting puts the median at index 1 of 3.
        std::sort(times.begin(), times.end());
        // The high-water mark never falls, so peak minus baseline is what the big listings added
        // above the warm-up.
        const long peak = statusKiB(daemon.pid(), "VmHWM");
        std::printf("%9ld entries  %10ld bytes  last byte after %8.3f s (median of %d)  "
                    "%9.0f entries/s  peak RSS %6ld KiB (after warm-up %6ld KiB, +%ld KiB)\n",
                    entries, bytes, times[times.size() / 2], kRounds,
                    static_cast<double>(entries) / times[times.size() / 2], peak, baseline,
                    peak - baseline);
        std::fflush(stdout);
    }
    fs::remove_all(root);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::strtol(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {1000, 100000};
    }
    for (const long entries : sizes) {
        // Every size is checked just before its own run, so a bad size stops the program only
        // after the earlier sizes have run.
        if (entries <= 0 || entries > 1000000) {
            std::fprintf(stderr, "entries must be between 1 and 1000000\n");
            return 2;
        }
        benchmark(entries);
    }
    return 0;
}
