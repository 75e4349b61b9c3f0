// HandleBankFile of one 16 MiB bank file (read, Base64, notice answer) beside a plain read of the
// same file and EVP_EncodeBlock of the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "banks/files/sftp/CHscBank.h"

namespace {

// The one size behind the generated file, the encoder's input and all three rates, so the results
// stay comparable.
constexpr std::size_t kSize = 16 * 1024 * 1024;

// Holds the host, an initialised bank and the bytes of the test file. The file's folder lies below
// the LocalFile.RootDir given to the host, so the two paths must change together.
class Bench {
public:
    Bench() : m_host("filebankbench", {{"LocalFile.RootDir", "/root"}}) {
        const std::string& dir = m_host.Dir();
        // The log key is read at Init, so it has to be cleared before the call below.
        benchhost::UseLogKey(false);
        m_bank = std::make_unique<Norvabank::CHscBank>(5);
        char err[256] = {0};
        m_ready = m_host.Sc() && m_bank->Init("BNKTYP=HSC ;BNKVER=A ;SERVIP=127.0.0.1 ;MAXFIL=0x7fffffff ;MAXXML=0x7fffffff",
                                              m_host.Sc()->Handle(), 0, 0, err, sizeof err) == 0;
        if (!m_ready) std::fprintf(stderr, "Init: %s %s\n", err, m_host.Error().c_str());
        m_file = dir + "/root/Data/HSC/bank.dat";
        CreateDirectories((dir + "/root/Data/HSC").c_str());
        m_bytes.resize(kSize);
        // The product is shifted before the cast, so each byte is bits 24 to 31 of the product:
        // index 0 gives 0x00, index 1 gives 0x9E.
        for (std::size_t i = 0; i < kSize; ++i) m_bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    ~Bench() {
        // The bank is released and destroyed here, while the host and its service library still
        // exist.
        m_bank->Release();
        m_bank.reset();
    }
    void PutFile() { WriteWholeFile(m_file, m_bytes, "wb"); }

    // Declared first, so it is built before the other members and destroyed after them.
    benchhost::HostProcess m_host;
    std::string m_file, m_bytes;
    std::unique_ptr<Norvabank::CHscBank> m_bank;
    bool m_ready = false;
};

void BM_HandleBankFile16MiB(benchmark::State& state) {
    Bench bench;
    if (!bench.m_ready) return state.SkipWithError("no host");
    for (auto _ : state) {
        state.PauseTiming();
        // Written anew outside the timing, so each pass starts from the same file whatever the
        // last one did with it.
        bench.PutFile();
        state.ResumeTiming();
        char* out = nullptr;
        char err[256] = {0};
        if (bench.m_bank->HandleBankFile({bench.m_file}, &out, err, sizeof err) != 1) state.SkipWithError("not handed");
        benchmark::DoNotOptimize(out);
        // The answer belongs to the caller and is an array; deleting null is harmless when none
        // was set.
        delete[] out;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_HandleBankFile16MiB)->Unit(benchmark::kMillisecond);

void BM_PlainRead16MiB(benchmark::State& state) {
    Bench bench;
    bench.PutFile();
    for (auto _ : state) {
        // A new string in each pass, so allocating its memory counts as part of the read.
        std::string data;
        ReadWholeFile(bench.m_file, data, "rb");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_PlainRead16MiB)->Unit(benchmark::kMillisecond);

void BM_EvpEncodeBlock16MiB(benchmark::State& state) {
    std::string bytes(kSize, 'x');
    // 16,777,216 / 3 * 4 is 22,369,620 after rounding down; the last started group needs 4 more
    // and the NUL 1, which the extra 8 cover.
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<int>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_EvpEncodeBlock16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
