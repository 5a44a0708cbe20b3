#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/http/RawHTTPClient.h"
#include "tests/testsupport/DaemonProcess.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::test {

// One real TarvoLibraryServer under a fresh system root, with a shares list
// and a credentials file written the way the tool writes them, listening on
// a port of the kernel's choice on loopback.
class ShareServerHarness {
public:
    static constexpr std::string_view kName = "TarvoDMS";
    static constexpr std::string_view kPass = "p&ss <word> \"x\"";

    // A share as the shares list names it; a null path leaves out "Path".
    struct Share {
        std::string name;
        std::optional<std::string> path;
    };

    struct Options {
        // By default one share, "Music", on sharesFolder()/"Music".
        std::optional<std::vector<Share>> shares;
        bool writeSharesList = true;
        bool writeCredentials = true;
    };

    // A fresh root with the folders music() and homeFolder(); no daemon yet.
    ShareServerHarness();
    ~ShareServerHarness();
    ShareServerHarness(const ShareServerHarness&) = delete;
    ShareServerHarness& operator=(const ShareServerHarness&) = delete;

    // Writes the shares list and the credentials file as `options` say, then
    // starts the daemon; false when it reports no listening port.
    bool start(Options options);
    // Starts with one share, "Music", and the credentials.
    bool start();

    const TempRoot& root() const { return root_; }
    DaemonProcess& daemon() { return *daemon_; }
    // 0 when the daemon did not report a port.
    std::uint16_t port() const { return port_; }

    // Where the tests keep shared folders: <root>/shares.
    std::filesystem::path sharesFolder() const;
    // The daemon's home folder, for shares whose path begins with "~".
    std::filesystem::path homeFolder() const;
    // sharesFolder()/"Music".
    std::filesystem::path music() const { return sharesFolder() / "Music"; }

    // The share credential string a request is signed with.
    static std::string shareCreds(std::string_view name = kName, std::string_view pass = kPass);
    // "Authorization: Hash <digits>\r\n" for `uri` signed with `creds`.
    static std::string authorization(std::string_view uri, std::string_view creds = shareCreds());

    // One signed GET (or `method`) on a new connection.
    std::optional<RawHTTPClient::Response> get(std::string_view uri,
                                               std::string_view method = "GET") const;
    // One request with the given header lines and no signature of its own.
    std::optional<RawHTTPClient::Response> request(std::string_view uri,
                                                   std::string_view headers) const;

    void writeSharesList(const std::vector<Share>& shares) const;
    void writeCredentials(std::string_view name, std::string_view pass) const;
    // Sends SIGHUP and waits until the daemon has logged the reload.
    bool reload();

    // Waits until the log holds `text`.
    bool logContains(const std::string& text);

private:
    TempRoot root_;
    std::unique_ptr<DaemonProcess> daemon_;
    std::uint16_t port_ = 0;
};

// Writes `contents` to `path`, creating the folders above it.
void writeFile(const std::filesystem::path& path, std::string_view contents);

// Sets a file's (or, without following it, a link's) modification time.
void setModificationTime(const std::filesystem::path& path, std::int64_t secondsSince1970);

// The lines of a listing document between "<readdir>" and "</readdir>".
std::vector<std::string> listingEntries(const std::string& document);

struct ProgramResult {
    int exitStatus = -1;
    std::string output; // standard output and standard error together
};

// Runs a program with an argument vector (no shell), bounded by `timeoutSeconds`.
ProgramResult runProgram(const std::vector<std::string>& argv, int timeoutSeconds = 60);

// True when `program` is found on PATH.
bool programExists(const std::string& program);

} // namespace tarvo::test
