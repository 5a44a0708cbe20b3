/*
 * Implements the tarvo-player command line: run splits the arguments into positional words and
 * flag/value pairs, then dispatches to the credentials, sign or get command. A request is signed
 * by reading a credentials file, taking its shareCreds and putting a "Hash" digest of the request
 * target in the Authorization header. get streams one response through PlayerHttpClient and
 * chooses from its head whether the body goes to a file, to standard output or to a
 * ListingDocument. A listing is then printed and, if it broke off, resumed over new connections.
 * Failures print one line on standard error and return 1; usage errors also print the usage text
 * and return 2.
 */
#include "client/PlayerCommands.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <unistd.h>

#include <fmt/format.h>

#include "client/ListingDocument.h"
#include "client/PlayerHttpClient.h"
#include "client/PlayerUrl.h"
#include "crypto/CredentialsRecord.h"
#include "crypto/RequestSignature.h"
#include "platform/foundation/Files.h"

namespace tarvo::player {

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
constexpr std::size_t kMaxCredentialsFile = 64 * 1024;
// More rounds than any sane folder needs: each resumes after the last name.
constexpr int kMaxListingRounds = 10000;

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

// Every argument that begins with '-' (other than a lone "-") takes the following argument as its
// value, so "-o out.wav" becomes named["-o"] = "out.wav". A repeated flag keeps its last value,
// and a trailing flag with no value is a usage error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::size_t from) {
    Options options;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with("-") && arg.size() > 1) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tarvo-player: %s needs a value\n", arg.c_str());
                return std::nullopt;
            }
            options.named[arg] = args[++i];
        } else {
            options.positional.push_back(arg);
        }
    }
    return options;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tarvo-player: %s\n", message.c_str());
    return kFailure;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarvo-player: %s\n\n%s", message.c_str(),
                 PlayerCommands::usage().c_str());
    return kUsageError;
}

// Passes kMaxCredentialsFile as the size limit to Files::readAll, then decodes the bytes. On
// failure it returns nullopt with the reason in problem, which callers print through fail.
std::optional<CredentialsRecord> readRecord(const std::string& path, std::string& problem) {
    auto bytes = Files::readAll(path, kMaxCredentialsFile);
    if (!bytes) {
        problem = "cannot read the credentials file: " + bytes.error().toString();
        return std::nullopt;
    }
    auto record = CredentialsRecord::decode(*bytes);
    if (!record) {
        problem = path + " is not a credentials file: " + record.error().toString();
        return std::nullopt;
    }
    return *record;
}

std::optional<std::string> readShareCreds(const std::string& path, std::string& problem) {
    auto record = readRecord(path, problem);
    return record ? std::optional(record->shareCreds()) : std::nullopt;
}

// The digest covers only the request target (path and query). The header must therefore be
// computed afresh for each URL actually requested, including resumed listings.
std::string authorization(const std::string& target, const std::string& creds) {
    return "Hash " + RequestSignature::hexDigest(target, creds);
}

std::string statusProblem(const ResponseHead& head) {
    switch (head.status) {
    case 401:
        return "the server refused the request (401): the credentials do not match the server's";
    case 404:
        return "not found (404): no such file or folder in a share, or not a music file";
    case 416:
        return "the range lies outside the file (416)";
    default:
        return fmt::format("the server answered {} {}", head.status, head.reason);
    }
}

// Divides by 1024 until the value is below 1024 or the unit is TiB. Plain bytes show no decimals
// and larger units show one: 705644 gives 689.1 KiB, and 1023 gives 1023 B.
std::string readableSize(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return unit == 0 ? fmt::format("{:.0f} {}", bytes, units[unit])
                     : fmt::format("{:.1f} {}", bytes, units[unit]);
}

// Progress on standard error, when it is a terminal, for long downloads.
class Progress {
public:
    // Drawing is enabled only when standard error is a terminal, so redirected output gets no
    // carriage-return lines. total comes from Content-Length and may be absent.
    explicit Progress(std::optional<std::uint64_t> total)
        : total_(total), show_(isatty(STDERR_FILENO) != 0),
          started_(std::chrono::steady_clock::now()) {}

    void add(std::size_t bytes) {
        done_ += bytes;
        const auto now = std::chrono::steady_clock::now();
        // Bytes are always counted, but the line is redrawn at most once every 200 ms.
        if (!show_ || now - lastShown_ < std::chrono::milliseconds(200)) {
            return;
        }
        lastShown_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        const std::string rate = readableSize(seconds > 0 ? done_ / seconds : 0) + "/s";
        // The percentage needs a nonzero total; otherwise only the amount received and the rate
        // are shown.
        if (total_ && *total_ > 0) {
            std::fprintf(stderr, "\r  %s of %s (%3.0f%%)  %s   ", readableSize(done_).c_str(),
                         readableSize(static_cast<double>(*total_)).c_str(),
                         100.0 * done_ / static_cast<double>(*total_), rate.c_str());
        } else {
            std::fprintf(stderr, "\r  %s  %s   ", readableSize(done_).c_str(), rate.c_str());
        }
        shown_ = true;
    }

    // Blanks the progress line with 60 spaces, so later messages on standard error start on a
    // clean line.
    ~Progress() {
        if (shown_) {
            std::fprintf(stderr, "\r%60s\r", "");
        }
    }

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    std::optional<std::uint64_t> total_;
    bool show_;
    bool shown_ = false;
    double done_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastShown_{};
};

void printEntry(const ListingDocument::Entry& entry) {
    const std::time_t modified = static_cast<std::time_t>(entry.modified);
    char date[32] = "";
    // If localtime fails for an out-of-range time, the date column is left blank.
    if (const std::tm* local = std::localtime(&modified)) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", local);
    }
    // Folders get an empty size column and a trailing slash.
    if (entry.isFolder) {
        std::printf("%-16s  %10s  %s/\n", date, "", entry.name.c_str());
    } else {
        std::printf("%-16s  %10s  %s\n", date,
                    readableSize(static_cast<double>(entry.size)).c_str(), entry.name.c_str());
    }
}

// Prints the name and password a credentials file holds, one per line.
int readCredentials(const std::string& path) {
    std::string problem;
    auto record = readRecord(path, problem);
    if (!record) {
        return fail(problem);
    }
    std::printf("name: %s\npass: %s\n", record->name.c_str(), record->pass.c_str());
    return 0;
}

int commandCredentials(const Options& options) {
    // --read must be the only flag. Writing a file instead needs --name, --pass and --write
    // together.
    if (const auto read = options.named.find("--read"); read != options.named.end()) {
        if (options.named.size() != 1) {
            return usageError("credentials --read FILE takes nothing else");
        }
        return readCredentials(read->second);
    }
    const auto name = options.named.find("--name");
    const auto pass = options.named.find("--pass");
    const auto file = options.named.find("--write");
    if (name == options.named.end() || pass == options.named.end() || file == options.named.end()) {
        return usageError("credentials needs --name, --pass and --write");
    }
    const std::string text = CredentialsRecord::encode(name->second, pass->second);
    // Written atomically with mode 0600, which allows read and write by the owner only.
    const auto written = Files::writeAtomically(
        file->second, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        0600);
    if (!written) {
        return fail("cannot write " + file->second + ": " + written.error().toString());
    }
    return 0;
}

int commandSign(const Options& options) {
    const auto file = options.named.find("--creds");
    if (options.positional.size() != 1 || file == options.named.end()) {
        return usageError("sign needs a URI and --creds FILE");
    }
    std::string problem;
    const auto creds = readShareCreds(file->second, problem);
    if (!creds) {
        return fail(problem);
    }
    std::string uri = options.positional.front();
    if (uri.starts_with("http://")) {
        auto url = PlayerUrl::parse(uri);
        if (!url) {
            return usageError(url.error().toString());
        }
        uri = url->target;
    }
    std::printf("Authorization: %s\n", authorization(uri, *creds).c_str());
    return 0;
}

// Prints the entries not yet printed and, while the listing is incomplete, asks again with ?after=
// set to the last name received. Each round uses a new connection and a fresh document. printed
// restarts at 0 because the new document holds only the names after the resume point.
int getListing(PlayerUrl url, const std::string& creds, ListingDocument first) {
    ListingDocument document = std::move(first);
    std::size_t printed = 0;
    for (int round = 0;; ++round) {
        for (; printed < document.entries().size(); ++printed) {
            printEntry(document.entries()[printed]);
        }
        if (document.complete()) {
            return 0;
        }
        // kMaxListingRounds bounds the loop in case the server keeps breaking off while still
        // making progress.
        if (round >= kMaxListingRounds) {
            return fail("the listing never completed");
        }
        // The listing broke off: ask again after the last name received.
        if (!document.entries().empty()) {
            url = url.resumedAfter(document.entries().back().name);
        }
        ListingDocument next;
        auto head = PlayerHttpClient::get(
            url, {{"Authorization", authorization(url.target, creds)}}, [&](const ResponseHead&) {
                return [&](std::span<const char> bytes) {
                    next.append(std::string_view(bytes.data(), bytes.size()));
                    return true;
                };
            });
        if (!head) {
            return fail(head.error().toString());
        }
        if (head->status != 200) {
            return fail(statusProblem(*head));
        }
        // A round that brings neither entries nor the end would repeat the same request forever,
        // so the command stops here instead.
        if (next.entries().empty() && !next.complete()) {
            return fail("the listing broke off again without progress");
        }
        document = std::move(next);
        printed = 0;
    }
}

// Streams one GET. The head handler picks where the body goes, and the file is closed and the
// outcome checked only after get returns.
int commandGet(const Options& options) {
    const auto file = options.named.find("--creds");
    if (options.positional.size() != 1 || file == options.named.end()) {
        return usageError("get needs a URL and --creds FILE");
    }
    auto url = PlayerUrl::parse(options.positional.front());
    if (!url) {
        return usageError(url.error().toString());
    }
    std::string problem;
    const auto creds = readShareCreds(file->second, problem);
    if (!creds) {
        return fail(problem);
    }

    PlayerHttpClient::Headers headers{{"Authorization", authorization(url->target, *creds)}};
    if (const auto range = options.named.find("--range"); range != options.named.end()) {
        headers.emplace_back("Range", "bytes=" + range->second);
    }
    const auto output = options.named.find("-o");
    std::FILE* sink = nullptr;
    bool isListing = false;
    ListingDocument listing;
    std::optional<Progress> progress;
    std::string writeProblem;

    auto head = PlayerHttpClient::get(
        *url, headers, [&](const ResponseHead& h) -> PlayerHttpClient::BodySink {
            // An error status gets a sink that refuses the first piece, so the body is not read;
            // the status itself is reported after get returns.
            if (h.status != 200 && h.status != 206) {
                return [](std::span<const char>) { return false; };
            }
            // An XML content type marks a folder listing, which is parsed instead of written.
            // Anything else is treated as file data.
            isListing = h.header("content-type").value_or("").starts_with("application/xml");
            if (isListing) {
                return [&](std::span<const char> bytes) {
                    listing.append(std::string_view(bytes.data(), bytes.size()));
                    return true;
                };
            }
            // Without -o the data goes to standard output, which is never closed below.
            sink =
                output != options.named.end() ? std::fopen(output->second.c_str(), "wb") : stdout;
            if (sink == nullptr) {
                writeProblem = "cannot write " + output->second;
                return [](std::span<const char>) { return false; };
            }
            // The Progress object is created only for file data, so a listing shows no progress
            // line.
            progress.emplace(h.contentLength());
            return [&](std::span<const char> bytes) {
                progress->add(bytes.size());
                if (std::fwrite(bytes.data(), 1, bytes.size(), sink) != bytes.size()) {
                    writeProblem = "writing the file failed";
                    return false;
                }
                return true;
            };
        });
    // Resetting the progress first erases its line before any failure message is printed. The file
    // is closed whatever the outcome.
    progress.reset();
    if (sink != nullptr && sink != stdout) {
        std::fclose(sink);
    }
    if (!head) {
        return fail(head.error().toString());
    }
    // The checks run in order: transport error, HTTP status, local write error, then listing. A
    // transport error can still arrive after part of the file was written.
    if (head->status != 200 && head->status != 206) {
        return fail(statusProblem(*head));
    }
    if (!writeProblem.empty()) {
        return fail(writeProblem);
    }
    // The first response's listing is handed over whole; getListing prints it and resumes it if it
    // broke off.
    if (isListing) {
        return getListing(*url, *creds, std::move(listing));
    }
    return 0;
}

} // namespace

std::string PlayerCommands::usage() {
    return "usage:\n"
           "  tarvo-player credentials --name NAME --pass PASSWORD --write FILE\n"
           "      write a credentials file, encrypted as the server's own\n"
           "  tarvo-player credentials --read FILE\n"
           "      print the name and password of a credentials file (such as the server's\n"
           "      serverInfo, which only root and the share login account may read)\n"
           "  tarvo-player sign URI --creds FILE\n"
           "      print the Authorization header for a request URI (path and query)\n"
           "  tarvo-player get URL --creds FILE [-o FILE] [--range FIRST-LAST]\n"
           "      fetch a file (to standard output or FILE) or list a folder\n";
}

// args[0] is the program name and args[1] the command. With no command at all, the usage goes to
// standard output with status 2; an explicit help request returns 0.
int PlayerCommands::run(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1] == "-h" || args[1] == "--help" || args[1] == "help") {
        std::printf("%s", usage().c_str());
        return args.size() < 2 ? kUsageError : 0;
    }
    const auto options = parseOptions(args, 2);
    // parseOptions has already printed the reason on standard error.
    if (!options) {
        return kUsageError;
    }
    if (args[1] == "credentials") {
        return commandCredentials(*options);
    }
    if (args[1] == "sign") {
        return commandSign(*options);
    }
    if (args[1] == "get") {
        return commandGet(*options);
    }
    return usageError("unknown command " + args[1]);
}

} // namespace tarvo::player
