// XWB's cut of a 64 MiB detail file into parts of 2 MiB (MAXFIL 2) beside a plain read and
// write of the same file in 2 MiB pieces.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "banks/http/CXwbBank.h"
#include "foundation/FileUtils.h"

namespace {

constexpr std::size_t kSize = 64 * 1024 * 1024;
constexpr std::size_t kPiece = 2 * 1024 * 1024;

// Owns a temporary folder with d.txt of 64 MiB, and removes it with whatever parts a run left
// inside. Each benchmark builds its own before the timed loop, so filling the file is not
// measured.
class Folder {
public:
    Folder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/xwbbench-XXXXXX";
        m_dir = mkdtemp(pattern);
        std::string text;
        text.reserve(kSize);
        // Detail lines of about 120 bytes.
        for (std::size_t i = 0; text.size() < kSize; ++i) {
            text += std::to_string(i) + "|6222020200112233445|" + std::string(80, static_cast<char>('a' + i % 26)) + "\n";
        }
        // The last line overshoots; cutting it back makes the file exactly 32 pieces of 2 MiB, so
        // its end may lack a newline.
        text.resize(kSize);
        WriteWholeFile(m_dir + "/d.txt", text, "wb");
    }
    ~Folder() { DeleteDirectory(m_dir, true); }
    std::string m_dir;
};

void BM_XwbSplit64MiB(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        std::string first;
        char err[256] = {0};
        if (!Norvabank::CXwbBank::SplitDetailFile(folder.m_dir, "d.txt", 2 * 1048576, first, err, sizeof err)) {
            state.SkipWithError(err);
        }
        benchmark::DoNotOptimize(first);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_XwbSplit64MiB)->Unit(benchmark::kMillisecond);

void BM_PlainReadWrite64MiBIn2MiBPieces(benchmark::State& state) {
    Folder folder;
    std::vector<char> piece(kPiece);
    for (auto _ : state) {
        std::FILE* in = std::fopen((folder.m_dir + "/d.txt").c_str(), "rb");
        if (!in) return state.SkipWithError("open");
        int counter = 1;
        std::size_t got;
        // 32 full reads succeed and the next one returns 0, which ends the loop. The pieces become
        // d.txt001 to d.txt032, and the next iteration overwrites them.
        while ((got = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", counter++);
            std::FILE* out = std::fopen((folder.m_dir + "/d.txt" + number).c_str(), "wb");
            if (!out) break;
            std::fwrite(piece.data(), 1, got, out);
            std::fclose(out);
        }
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_PlainReadWrite64MiBIn2MiBPieces)->Unit(benchmark::kMillisecond);

}  // namespace
