// One log entry through WriteLog with 20 and 200 other files in the day folder, beside its
// baseline: the same enciphering call and Base64 of the same entry, appended to a file that
// stays open. The runs are repeated 15 times, interleaved, and the medians compared, so that a
// busy machine weighs on both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "BenchGoals.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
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
    // As Init leaves the thread: its parameters and the host settings it read.
    CThreadContext* context = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    context->parameters.Parse("BNKTYP=ICB ;BNKVER=A");
    LoadThreadHostSettings(*context);
}

// Arguments: files in the day folder, NORVABANK_LOG_CHECK_MS (-1: unset, the default; 0: the
// open file is looked at before every entry).
void BM_WriteLog(benchmark::State& state) {
    Setup();
    if (state.range(1) >= 0) setenv("NORVABANK_LOG_CHECK_MS", std::to_string(state.range(1)).c_str(), 1);
    {
        LogFolder folder(static_cast<int>(state.range(0)));
        for (auto _ : state) WriteLog(kLine);
    }
    unsetenv("NORVABANK_LOG_CHECK_MS");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WriteLog)
    ->Args({20, -1})
    ->Args({200, -1})
    ->Args({20, 0})
    ->Args({200, 0})
    ->Args({20, 100})
    ->Args({200, 100});

// Baseline: the same entry (time stamp, name and text) enciphered with the same key, Base64
// and CR LF, appended to one file that stays open.
void BM_BaselineEncipherAppend(benchmark::State& state) {
    Setup();
    char pattern[] = "/tmp/logbench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const int fd = ::open((root + "/ICB_01.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string key = GetLogLineKey();
    for (auto _ : state) {
        std::string entry = "2026-12-21 10:00:00.123 [ICB]" + kLine + "\r\n";
        QVCrypt::EncryptWithKey(entry, entry, key);
        std::string line = Base64Encode(entry);
        line += "\r\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    DeleteDirectory(root, true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BaselineEncipherAppend);

}  // namespace

int main(int argc, char** argv) {
    using benchgoals::Goal;
    return benchgoals::Main(argc, argv,
                            {{"log entry, 20 files in the day folder", "BM_WriteLog/20/-1", "BM_BaselineEncipherAppend",
                              Goal::kTimeRatioAtMost, 1.5},
                             {"log entry, 200 files in the day folder", "BM_WriteLog/200/-1",
                              "BM_BaselineEncipherAppend", Goal::kTimeRatioAtMost, 1.5},
                             {"the same, 20 files, open file looked at every 100 ms", "BM_WriteLog/20/100",
                              "BM_BaselineEncipherAppend", Goal::kTimeRatioAtMost, 1.5},
                             {"the same, 200 files, open file looked at every 100 ms", "BM_WriteLog/200/100",
                              "BM_BaselineEncipherAppend", Goal::kTimeRatioAtMost, 1.5}},
                            [] {
                                auto args = benchgoals::Interleaved(15);
                                args.push_back("--benchmark_min_time=0.1");
                                return args;
                            }());
}
