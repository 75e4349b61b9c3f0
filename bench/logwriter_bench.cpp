#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/ThreadContext.h"
#include "platform/DynamicLibrary.h"

namespace {

const std::string kLine = "[Request]: <KPXDATA>\r\n<ACCNBR>6222020200112233</ACCNBR>\r\n</KPXDATA>";

// A log root whose day folder already holds `files` other files, as a busy day would.
struct LogFolder {
    explicit LogFolder(int files) {
        char pattern[] = "/tmp/logbench-XXXXXX";
        root = mkdtemp(pattern);
        SetLogRootFolder(root + "/");
        WriteLog("first");  // creates today's folder
        day = DayFolder();
        for (int i = 1; i < files; ++i) {
            std::ofstream(day + "OTHER" + std::to_string(i) + "_01.log") << "x\r\n";
        }
    }
    ~LogFolder() { DeleteDirectory(root, true); }
    std::string DayFolder() const {
        std::vector<std::string> years, days;
        ListSubFolders(root, years);
        ListSubFolders(years.at(0), days);
        return days.at(0) + "/";
    }
    std::string root, day;
};

void Setup() {
    static std::unique_ptr<platform::DynamicLibrary> crypt;
    if (crypt) return;
    std::string error;
    crypt = platform::DynamicLibrary::Open(std::string(NORVABANK_HOST_LIB_DIR) + "/QVCrypt.so", &error);
    if (!crypt) {
        std::fprintf(stderr, "cannot load the sample enciphering library: %s\n", error.c_str());
        std::abort();
    }
    QVCrypt::CreateInstance(crypt->Handle(), "bench");
    setenv("NORVABANK_LOG_KEY", "12345678", 1);
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse("BNKTYP=ICB ;BNKVER=A");
}

void BM_WriteLog(benchmark::State& state) {
    Setup();
    LogFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) WriteLog(kLine);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WriteLog)->Arg(1)->Arg(20)->Arg(200);

// Baseline: the same bytes appended to one file that stays open.
void BM_BaselineAppendOpenFile(benchmark::State& state) {
    char pattern[] = "/tmp/logbench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    std::FILE* f = std::fopen((root + "/one.log").c_str(), "ab");
    const std::string bytes = "2026-12-21 10:00:00.123 [ICB]" + kLine + "\r\n";
    for (auto _ : state) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
    DeleteDirectory(root, true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BaselineAppendOpenFile);

}  // namespace
