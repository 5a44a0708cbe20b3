#!/usr/bin/env python3
"""Where a server's CPU per request goes, from a perf record with call graphs.

    bench/server/split_profile.py PERF_FILE CPU_US_PER_REQUEST

Every sample is put to the system call it was taken in (found as the frame
just above the kernel's system-call entry; a read is split into a read of a
socket and a read of inotify change notices) or to user space, and each
share is turned into microseconds per request with the CPU time per request
measured over the same load. The user-space samples are then grouped by
what the function does, from its name; the groups are printed only when
some of the daemon's own functions are in the profile, so the first table
also serves for another server.
"""

import collections
import re
import subprocess
import sys

# The first pattern a function name matches decides its group.
USER_GROUPS = [
    ("signature: SHA-256 and HMAC", r"Sha256|compress|Hmac|hexDigits"),
    ("allocation", r"malloc|_int_free|\bfree\b|cfree|operator new|operator delete|tcache"),
    ("locks, cancellation points", r"pthread_mutex|mutex|__lll|asynccancel"),
    ("queues, worker pool, reactor",
     r"dispatch::|asio::|InlineBlock|WorkerPool|DispatchQueue|DispatchSource|Reactor"),
    ("socket layer: read and write packets", r"net::|GCDAsync|findTerm|SocketData"),
    ("request parsing",
     r"RequestHeadParser|parseHeader|parseRequest|sanitized|trimmed|equalsIgnoringCase|"
     r"HTTPMessage::(append|header|urlText|createEmpty|method|version)|findField|tolower"),
    ("routing, paths, signature check",
     r"DocumentRootPath|ShareConnection|ShareRouting|QueryParameters|uriUnescape|"
     r"HTTPAuthentication|RequestSignature|isValidFile|filePathFor|OpenFileCache|CachedFile|"
     r"PlistValue|Utf8"),
    ("response head, file read behind it",
     r"HTTPFileResponse|HTTPDate|messageData|setHeaderField|createResponse|fmt::|sendResponse|"
     r"readFileBehindHead|RecyclingBuffer|HTTPConnection|HTTPResponse"),
    ("libc copies and searches, standard library",
     r"memcpy|memchr|memset|memmove|strlen|memcmp|std::|strto"),
]
OUR_CODE = re.compile(r"tarvo::")
USAGE = "usage: bench/server/split_profile.py PERF_FILE CPU_US_PER_REQUEST"


def syscall_of(stack):
    """The system call a sample (leaf first) was taken in, or None."""
    for i, frame in enumerate(stack):
        if frame == "entry_SYSCALL_64_after_hwframe" and i + 1 < len(stack):
            name = stack[i + 1]
            for prefix in ("__GI___", "__libc_", "__"):
                if name.startswith(prefix):
                    name = name[len(prefix):]
            if name == "read":
                return "read (inotify)" if any("inotify" in f for f in stack) else "read (socket)"
            return name
    return None


def split_by_syscall(perf_file):
    script = subprocess.run(["perf", "script", "-i", perf_file, "-F", "ip,sym"],
                            capture_output=True, text=True, check=True).stdout
    counts = collections.Counter()
    for block in script.split("\n\n"):
        # Each line is "address symbol", leaf first.
        stack = [(line.split(None, 1) + ["?"])[1] for line in block.strip().splitlines()]
        if not stack:
            continue
        call = syscall_of(stack)
        if call:
            counts["system call " + call] += 1
        elif any(f.startswith("asm_") for f in stack):
            counts["interrupts, page faults"] += 1
        elif any(f in ("do_syscall_64", "entry_SYSCALL_64") for f in stack):
            counts["system call entry and exit"] += 1
        else:
            counts["user space"] += 1
    return counts


def user_functions(perf_file):
    report = subprocess.run(["perf", "report", "-i", perf_file, "--no-children", "--sort",
                             "symbol", "--stdio", "-g", "none"],
                            capture_output=True, text=True, check=True).stdout
    for line in report.splitlines():
        match = re.match(r"\s*([\d.]+)%\s+\[\.\]\s+(.*)", line)
        if match:
            yield match.group(2).strip(), float(match.group(1))


def main():
    if len(sys.argv) != 3:
        sys.exit(USAGE)
    perf_file, cpu = sys.argv[1], float(sys.argv[2])

    counts = split_by_syscall(perf_file)
    total = sum(counts.values())
    if total == 0:
        sys.exit(f"{perf_file}: no samples")
    print("| where | share | µs/request |")
    print("|---|---|---|")
    for name, n in counts.most_common():
        print(f"| {name} | {100 * n / total:.1f} % | {cpu * n / total:.2f} |")

    groups = collections.Counter()
    ours = 0.0
    for name, percent in user_functions(perf_file):
        ours += percent if OUR_CODE.search(name) else 0
        for group, pattern in USER_GROUPS:
            if re.search(pattern, name):
                groups[group] += percent
                break
        else:
            groups["other"] += percent
    if ours == 0:
        return
    print()
    print("| user space, by what it does | µs/request |")
    print("|---|---|")
    for group, _ in USER_GROUPS + [("other", None)]:
        print(f"| {group} | {cpu * groups[group] / 100:.2f} |")


if __name__ == "__main__":
    main()
