#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo {

// The SMB server's processes, found through /proc: every process whose
// command name begins with "smbd" (the server and its helpers, such as
// "smbd-notifyd"; not a program that merely has it inside its name). With
// `configFile`, only those whose command line names that smb.conf, so that
// a server started for a private system root is told apart from the
// machine's own.
class SmbdProcesses {
public:
    static std::vector<pid_t> find(const std::optional<std::filesystem::path>& configFile,
                                   const std::filesystem::path& proc = "/proc");

    // The smb.conf whose servers count under the current system root: the
    // root's own "etc/samba/smb.conf" under a private root; nothing under "/",
    // where every smbd is the machine's.
    static std::optional<std::filesystem::path> configForSystemRoot();

    // The SMB server's processes that count under the current system root.
    static std::vector<pid_t> findForSystemRoot(const std::filesystem::path& proc = "/proc");

    // The one of `processes` the others were forked from: the lowest whose
    // parent is not among them. `processes` must not be empty.
    static pid_t mainProcess(std::vector<pid_t> processes,
                             const std::filesystem::path& proc = "/proc");

    // The program file the process runs, or the first word of its command
    // line when its executable link cannot be read.
    static std::string programOf(pid_t pid, const std::filesystem::path& proc = "/proc");

    // Sends SIGHUP to each; answers how many took it.
    static int hangUp(const std::vector<pid_t>& processes);
};

} // namespace tarvo
