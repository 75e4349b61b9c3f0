/*
 * Measures CMd5 over a 16 MiB buffer beside OpenSSL's one-call digest of the same buffer. The
 * buffer is generated once and shared, and the two digests are compared as hex text before CMd5 is
 * timed. Both sides report their rate over the same byte count.
 */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "security/CMd5.h"

namespace {

constexpr std::size_t kSize = 16u << 20;

// 16 MiB of bytes that look random, like the file blocks the adapters check.
const std::string& Data() {
    static const std::string data = [] {
        std::string d(kSize, '\0');
        // The fixed start value makes the data the same in every run. It must not be zero, because
        // the shifts and XORs below would then yield only zeros.
        unsigned x = 2463534242u;
        for (char& c : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return d;
    }();
    return data;
}

// Returns an empty string if OpenSSL fails. On success length is 16 for MD5, so only those bytes
// of the larger buffer are converted.
std::string EvpMd5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    return CMd5::BytesToHexString(digest, length);
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_CMd5(benchmark::State& state) {
    // Both sides must hash the same bytes to the same digest, or the comparison means nothing.
    if (CMd5(Data()).ToString() != EvpMd5Hex(Data())) {
        state.SkipWithError("CMd5 and OpenSSL disagree");
        return;
    }
    for (auto _ : state) {
        CMd5 md5(Data());
        // The digest is requested inside the loop so that any work left until then is timed too.
        benchmark::DoNotOptimize(md5.Digest());
    }
    SetBytes(state);
}
BENCHMARK(BM_CMd5)->Unit(benchmark::kMillisecond);

void BM_BaselineEvpMd5(benchmark::State& state) {
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_Digest(Data().data(), Data().size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}
BENCHMARK(BM_BaselineEvpMd5)->Unit(benchmark::kMillisecond);

}  // namespace
