// HandleBankFile of one 16 MiB bank file (read, Base64, notice answer) beside a plain read of the
// same file and EVP_EncodeBlock of the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "banks/files/sftp/CHscBank.h"
#include "foundation/FileUtils.h"
#include "library/LibraryLifecycle.h"
#include "platform/DynamicLibrary.h"

namespace {

constexpr std::size_t kSize = 16 * 1024 * 1024;

std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

class Bench {
public:
    Bench() {
        char pattern[] = "/tmp/filebankbench-XXXXXX";
        m_dir = mkdtemp(pattern);
        const std::string config = m_dir + "/sc.conf";
        std::ofstream(config) << "BaseInfo.AppName=Bench\nLocalFile.RootDir=" << m_dir << "/root\n"
                              << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
                              << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n";
        setenv("NORVABANK_SAMPLE_SC_CONFIG", config.c_str(), 1);
        unsetenv("NORVABANK_LOG_KEY");
        std::string error;
        m_sc = platform::DynamicLibrary::Open(HostLib("sc.so"), &error);
        LibraryStart();
        m_bank = std::make_unique<Norvabank::CHscBank>(5);
        char err[256] = {0};
        m_ready = m_sc && m_bank->Init("BNKTYP=HSC ;BNKVER=A ;SERVIP=127.0.0.1 ;MAXFIL=0x7fffffff ;MAXXML=0x7fffffff", m_sc->Handle(),
                                       0, 0, err, sizeof err) == 0;
        if (!m_ready) std::fprintf(stderr, "Init: %s %s\n", err, error.c_str());
        m_file = m_dir + "/root/Data/HSC/bank.dat";
        CreateDirectories((m_dir + "/root/Data/HSC").c_str());
        m_bytes.resize(kSize);
        for (std::size_t i = 0; i < kSize; ++i) m_bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    ~Bench() {
        m_bank->Release();
        m_bank.reset();
        LibraryTeardown();
        DeleteDirectory(m_dir, true);
    }
    void PutFile() { WriteWholeFile(m_file, m_bytes, "wb"); }

    std::string m_dir, m_file, m_bytes;
    std::unique_ptr<platform::DynamicLibrary> m_sc;
    std::unique_ptr<Norvabank::CHscBank> m_bank;
    bool m_ready = false;
};

void BM_HandleBankFile16MiB(benchmark::State& state) {
    Bench bench;
    if (!bench.m_ready) return state.SkipWithError("no host");
    for (auto _ : state) {
        state.PauseTiming();
        bench.PutFile();
        state.ResumeTiming();
        char* out = nullptr;
        char err[256] = {0};
        if (bench.m_bank->HandleBankFile({bench.m_file}, &out, err, sizeof err) != 1) state.SkipWithError("not handed");
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_HandleBankFile16MiB)->Unit(benchmark::kMillisecond);

void BM_PlainRead16MiB(benchmark::State& state) {
    Bench bench;
    bench.PutFile();
    for (auto _ : state) {
        std::string data;
        ReadWholeFile(bench.m_file, data, "rb");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_PlainRead16MiB)->Unit(benchmark::kMillisecond);

void BM_EvpEncodeBlock16MiB(benchmark::State& state) {
    std::string bytes(kSize, 'x');
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 static_cast<int>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_EvpEncodeBlock16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
