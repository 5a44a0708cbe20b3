// Throughput and latency of the file logger against plain fprintf+fflush, and
// the memory held when callers log faster than the logger can write.
//
//     cmake --preset release && cmake --build --preset release --target logging_bench
//     build/release/bin/logging_bench

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "logging/DDFileLogger.h"
#include "logging/DDLog.h"
#include "logging/DDLogFileManagerDefault.h"
#include "logging/DDLogMacros.h"

namespace {

using namespace tarvo::logging;
namespace fs = std::filesystem;

// Messages per timed iteration in both throughput benchmarks. Items processed are iterations times
// this number, so the logger and the baseline report per-message rates on the same scale.
constexpr int kBatch = 1000;

// Set by main to a fresh temporary folder before any benchmark runs; every log folder and baseline
// file lives under it, and main deletes it at the end.
fs::path gDirectory;

// Registers a file logger that writes into a subfolder of gDirectory and keeps at most seven log
// files. From here on the logging macros reach it, so each benchmark must pass it to removeLogger
// before the next one adds its own.
std::shared_ptr<DDFileLogger> addFileLogger(const std::string& folder) {
    auto manager = DDLogFileManagerDefault::create((gDirectory / folder).string());
    manager->setMaximumNumberOfLogFiles(7);
    auto logger = DDFileLogger::create(manager);
    DDLog::addLogger(logger);
    return logger;
}

void removeLogger(const std::shared_ptr<DDLogger>& logger) {
    DDLog::removeLogger(logger);
    // The flush after removal waits out anything still queued, so no backlog spills into the next
    // benchmark's timing.
    DDLog::flushLog();
}

// One batch: asynchronous messages closed by a synchronous one, which returns
// when everything before it is in the file.
void BM_FileLoggerAsyncMessages(benchmark::State& state) {
    auto logger = addFileLogger("async");
    int n = 0;
    for (auto _ : state) {
        // kBatch - 1 asynchronous messages plus the closing synchronous one make a batch of
        // exactly kBatch, the same count the baseline writes.
        for (int i = 0; i < kBatch - 1; ++i) {
            DDLogInfo(LOG_LEVEL_INFO, "HTTPConnection[{}]: Request {} served from share Music",
                      static_cast<void*>(&n), ++n);
        }
        // The error level makes this message the synchronous one, so each iteration's time covers
        // writing the whole batch and not only handing it over.
        DDLogError(LOG_LEVEL_ERROR, "HTTPConnection[{}]: batch done", static_cast<void*>(&n));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    removeLogger(logger);
}
BENCHMARK(BM_FileLoggerAsyncMessages)->UseRealTime()->Unit(benchmark::kMillisecond);

// The baseline: each line formatted, written and flushed by the caller.
class BaselineFile {
public:
    // Opens the file under gDirectory for appending. The destructor closes it, and copying is
    // deleted so that it is closed only once.
    explicit BaselineFile(const char* name) : file_(std::fopen((gDirectory / name).c_str(), "a")) {}
    ~BaselineFile() { std::fclose(file_); }
    BaselineFile(const BaselineFile&) = delete;
    BaselineFile& operator=(const BaselineFile&) = delete;

    void writeLine(const std::string& text) {
        std::fprintf(file_, "%s\n", text.c_str());
        // Flushing every line makes the caller pay for each write itself, the cost the file logger
        // aims to take off the calling thread.
        std::fflush(file_);
    }

private:
    FILE* file_;
};

void BM_FprintfFflushMessages(benchmark::State& state) {
    BaselineFile file("baseline-async.txt");
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            file.writeLine(fmt::format("HTTPConnection[{}]: Request {} served from share Music",
                                       static_cast<void*>(&n), ++n));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FprintfFflushMessages)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each iteration is a single error-level message, which the logger writes before returning, so the
// time per iteration is the latency of one synchronous line.
void BM_FileLoggerSyncErrorLatency(benchmark::State& state) {
    auto logger = addFileLogger("sync");
    int n = 0;
    for (auto _ : state) {
        DDLogError(LOG_LEVEL_ERROR, "HTTPServer: Shares.plist file read error: {}", ++n);
    }
    removeLogger(logger);
}
BENCHMARK(BM_FileLoggerSyncErrorLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FprintfFflushLatency(benchmark::State& state) {
    BaselineFile file("baseline-sync.txt");
    int n = 0;
    for (auto _ : state) {
        file.writeLine(fmt::format("HTTPServer: Shares.plist file read error: {}", ++n));
    }
}
BENCHMARK(BM_FprintfFflushLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The second field of /proc/self/statm is the resident size in pages, converted here to kilobytes:
// 3000 pages of 4096 bytes give 3000 * 4 = 12000 kB. If the file cannot be read, both values stay
// 0.
long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The logger writes through a formatter that takes 20 µs a message, far
// slower than four callers produce them. Counts the messages that callers
// had handed over but the logger had not yet written, and the resident
// memory above the start, at their peaks.
class SlowDiskFormatter : public DDLogFormatter {
public:
    std::optional<std::string> formatLogMessage(const DDLogMessage& message) override {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // The count rises before the logger writes the returned line, so `written` can run one
        // message ahead of the file.
        ++written;
        return message.logMsg();
    }
    // Incremented on the logger's thread and read by the monitor thread, hence atomic.
    std::atomic<long> written{0};
};

void BM_CallersOutrunTheDisk(benchmark::State& state) {
    constexpr int kCallers = 4;
    // Messages per caller thread; with Arg(5000) and four callers, 20,000 in total.
    const int perCaller = static_cast<int>(state.range(0));
    const std::string payload(200, 'p');
    long peakPending = 0;
    long peakGrowthKilobytes = 0;
    for (auto _ : state) {
        // A new logger and formatter each iteration, so `written` starts from zero together with
        // handedOver.
        auto logger = addFileLogger("slow");
        auto formatter = std::make_shared<SlowDiskFormatter>();
        logger->setLogFormatter(formatter);
        std::atomic<long> handedOver{0};
        std::atomic<bool> done{false};
        const long startKilobytes = residentKilobytes();
        // Samples once a millisecond until done. Only this thread writes the two peaks, and they
        // are read after the join, so they need no atomics.
        std::thread monitor([&] {
            while (!done.load()) {
                // Pending is what callers have passed to DDLog minus what the formatter has taken.
                // handedOver rises only after the logging call returns, so a message still inside
                // the call is not yet counted.
                peakPending = std::max(peakPending, handedOver.load() - formatter->written.load());
                peakGrowthKilobytes =
                    std::max(peakGrowthKilobytes, residentKilobytes() - startKilobytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&] {
                for (int i = 0; i < perCaller; ++i) {
                    DDLogInfo(LOG_LEVEL_INFO, "{} {}", i, payload);
                    ++handedOver;
                }
            });
        }
        for (auto& caller : callers) {
            caller.join();
        }
        // The flush comes before `done`, so the monitor keeps sampling while the backlog drains.
        DDLog::flushLog();
        done = true;
        monitor.join();
        removeLogger(logger);
    }
    state.counters["peak_pending_messages"] = static_cast<double>(peakPending);
    // Reported beside the measured peak, so the two can be compared in one table.
    state.counters["bound"] = static_cast<double>(DDLog::kMaximumQueuedMessages);
    state.counters["peak_rss_growth_kB"] = static_cast<double>(peakGrowthKilobytes);
    state.counters["messages"] = static_cast<double>(kCallers) * perCaller;
}
// A single iteration, because one run already logs 20,000 slow messages through four threads.
BENCHMARK(BM_CallersOutrunTheDisk)
    ->Arg(5000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "tarvo-logging-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so afterwards the string holds the created
    // folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gDirectory = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Flushes once more before the folder is removed, so no logger is still writing into it.
    DDLog::flushLog();
    std::error_code ignored;
    fs::remove_all(gDirectory, ignored);
    return 0;
}
