#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvo::test {

// A private smbd for one test: an smb.conf at "etc/samba/smb.conf" under
// `root` that binds to loopback only, on a port of its own, with every state,
// lock, pid, cache and private folder and the usershare folder under `root`.
// smbd runs in a session of its own (on shut-down it signals its whole
// process group). Only processes whose command line names this smb.conf are
// ever stopped, by their PIDs.
class SambaSandbox {
public:
    explicit SambaSandbox(const std::filesystem::path& root);
    ~SambaSandbox();
    SambaSandbox(const SambaSandbox&) = delete;
    SambaSandbox& operator=(const SambaSandbox&) = delete;

    // Why smbd cannot run on this machine, or nothing when it can.
    static std::optional<std::string> unavailableReason();

    // Starts smbd and waits (bounded) until it lists its shares.
    bool start();

    // The shares that an anonymous `smbclient -L` sees.
    std::string listShares() const;

    const std::filesystem::path& configFile() const { return config_; }
    const std::filesystem::path& usershareFolder() const { return usershares_; }
    int port() const { return port_; }
    // What smbd logged, for failure messages.
    std::string log() const;

private:
    enum class Start { Ready, Ended, TimedOut };
    Start startOnce();
    void writeConfig() const;
    void stopOurProcesses();

    std::filesystem::path root_;
    std::filesystem::path config_;
    std::filesystem::path usershares_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace tarvo::test
