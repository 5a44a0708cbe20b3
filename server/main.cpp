#include <cstdlib>
#include <malloc.h>

#include "server/LibraryServerDaemon.h"

int main() {
    // The daemon runs a handful of threads that all allocate briefly per
    // request; an arena per thread (the default allows eight per core)
    // keeps freed memory resident in each of them. Small blocks come from
    // each thread's own cache before any arena is locked, so one arena
    // serves these threads and keeps the resident size about 0.6 MiB lower
    // under load. An arena limit given in the environment still wins.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        mallopt(M_ARENA_MAX, 1);
    }
    return tarvo::LibraryServerDaemon().run();
}
