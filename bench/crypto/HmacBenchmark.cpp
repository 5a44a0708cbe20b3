// The cost of one request signature: HMAC-SHA-256 of a 60-byte message under
// the prepared key, and plain SHA-256 over a few message sizes.
//
//     cmake --preset release && cmake --build --preset release --target crypto_bench
//     build/release/bin/crypto_bench
//
// Instructions per digest (this machine has no hardware counters). valgrind
// does not emulate the SHA instructions, so under callgrind the portable
// compression runs:
//
//     valgrind --tool=callgrind --toggle-collect='tarvo::PreparedHmacSha256::digest*'
//         build/release/bin/crypto_bench --benchmark_filter=PreparedHmac --benchmark_min_time=0.01
//     callgrind_annotate --tree=caller callgrind.out.<pid>   (Ir of digest / its calls)
//
// With the SHA instructions, count the steps of one digest under gdb: break
// on tarvo::PreparedHmacSha256::digest, continue once (so lazy binding is
// done), then stepi until it returns.

#include <array>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "crypto/PreparedHmacSha256.h"
#include "crypto/Sha256.h"

namespace {

// About the size of a signed request's path and share credentials.
void BM_PreparedHmacDigest60Bytes(benchmark::State& state) {
    const std::array<std::uint8_t, 32> key{1, 2, 3, 4, 5, 6, 7, 8};
    const tarvo::PreparedHmacSha256 hmac(key);
    const std::string uri = "/Bench/Music/Artist/Album/01 Track.m4a";
    const std::string credentials = "user:0123456789abcdef1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(hmac.digest({uri, credentials}));
    }
}
BENCHMARK(BM_PreparedHmacDigest60Bytes);

template <tarvo::Sha256::Compression compression> void BM_Sha256(benchmark::State& state) {
    const std::string message(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        tarvo::Sha256 sha(compression);
        sha.update(message);
        benchmark::DoNotOptimize(sha.finish());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256<tarvo::Sha256::Compression::Fastest>)->Arg(60)->Arg(4096);
BENCHMARK(BM_Sha256<tarvo::Sha256::Compression::Portable>)->Arg(60)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
