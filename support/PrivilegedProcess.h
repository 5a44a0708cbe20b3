#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::support {

// A started program whose standard input and standard output are both one
// end of a stream socket pair; the other end is the communications pipe held
// here. Standard error is inherited. Destruction closes the pipe and reaps
// the process.
class PrivilegedProcess {
public:
    // Starts argv[0] (a path) with the arguments that follow, without a shell.
    static Result<std::unique_ptr<PrivilegedProcess>> start(const std::vector<std::string>& argv);

    ~PrivilegedProcess();
    PrivilegedProcess(const PrivilegedProcess&) = delete;
    PrivilegedProcess& operator=(const PrivilegedProcess&) = delete;

    // The client's end of the pipe, or -1 once closed.
    int pipe() const { return fd_; }
    void closePipe();

    // Closes the pipe, waits for the process to end and returns its wait status.
    int wait();

private:
    PrivilegedProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
    bool reaped_ = false;
    int status_ = 0;
};

} // namespace tarvo::support
