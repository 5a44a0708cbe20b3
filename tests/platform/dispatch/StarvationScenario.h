#pragma once

namespace tarvo::dispatch::test {

enum class WaitKind { Group, Semaphore, Sync };

// Runs many more queues than the pool has threads, whose blocks wait on
// work of other queues which waits in turn on a third set of queues (the way
// the logging dispatcher waits on its loggers). True when every block ran
// within the test's patience.
bool runStarvationScenario(WaitKind kind);

} // namespace tarvo::dispatch::test
