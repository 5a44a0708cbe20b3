// The SMB server's processes as /proc shows them, from a /proc of our own.
#include "platform/foundation/SmbdProcesses.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"

namespace tarvo {
namespace {

namespace t = tarvo::testing;

// Builds a fake /proc of comm and cmdline files. cmdline holds NUL-separated arguments, so the
// literals use the s suffix, which keeps the embedded NULs.
TEST(SmbdProcesses, FindsSmbdByCommandNameAndConfigFile) {
    t::TempDir proc;
    auto process = [&](const char* pid, const char* comm, const std::string& cmdline) {
        std::filesystem::create_directories(proc / pid);
        t::writeFile(proc / pid / "comm", std::string(comm) + "\n");
        t::writeFile(proc / pid / "cmdline", cmdline);
    };
    using namespace std::string_literals;
    process("10", "smbd", "/usr/sbin/smbd\0--foreground\0"s);
    process("11", "smbd-notifyd", "smbd\0-s\0/r/etc/samba/smb.conf\0"s);
    process("12", "rpcd_classic", "rpcd_classic\0--configfile=/r/etc/samba/smb.conf\0"s);
    process("13", "smbd", "smbd\0--configfile=/r/etc/samba/smb.conf\0"s);
    process("14", "smbd", "smbd\0-s\0/r/etc/samba/smb.conf.old\0"s);
    process("15", "foundation_smbd", "./foundation_smbd_processes_test\0"s);
    process("16", "nmbd", "nmbd\0-s\0/r/etc/samba/smb.conf\0"s);
    process("self", "smbd", "smbd\0"s);
    // Sorting makes the comparison independent of the order in which find lists pids.
    auto sorted = [](std::vector<pid_t> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    // With no config file, pids 10, 11, 13 and 14 are expected. With /r/etc/samba/smb.conf given,
    // only 11 and 13 are expected, because 14 names smb.conf.old.
    EXPECT_EQ(sorted(SmbdProcesses::find(std::nullopt, proc.path())),
              (std::vector<pid_t>{10, 11, 13, 14}));
    EXPECT_EQ(
        sorted(SmbdProcesses::find(std::filesystem::path("/r/etc/samba/smb.conf"), proc.path())),
        (std::vector<pid_t>{11, 13}));
}

} // namespace
} // namespace tarvo
