// Requests per second through the exported functions with 1, 2, 4 and 8 host threads, each
// with its own Init, Login, Request loop and Release, as a host runs one thread per bank
// connection (each thread its own bank type, so its own adapter and log file). The channel is
// an in-process echo connector, or the library's HTTP connector against a loopback HTTP bank of
// the thread's own. Messages of 1 KiB and 64 KiB; runs without a log key first, then with one.
// Goal: 8 threads serve at least 6x the requests per second of one thread. On a machine without
// eight free cores the rate cannot show that, so the CPU time per request is compared as well.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchGoals.h"
#include "BenchHost.h"
#include "foundation/FileUtils.h"
#include "peers/LoopbackHttpServer.h"

namespace {

using benchhost::HostProcess;

HostProcess& Process() {
    static HostProcess* process = [] {
        benchhost::NoProxies();
        return new HostProcess("threadsbench", {benchhost::kLogFolder});
    }();
    return *process;
}

enum Channel { kEcho, kHttp };

// The connector factory is process-wide, while the threads of a run start their Init before
// the first of them could set it: it is set once for the whole program, and each thread says
// before its Init whether its channel is the echo. (Set by the first thread of each run, the
// other threads' Init could still meet the previous run's channel: an echo run with HTTP
// connectors that failed, an HTTP run with echoes.)
thread_local bool t_echoChannel = false;
CBaseConnect* EchoOnEchoThreads(int type) { return t_echoChannel ? benchhost::MakeEcho(type) : nullptr; }

// Removes the log files of host thread `index` (bank type T<index>). A run with the log key
// writes gigabytes within seconds; kept, they would leave every later run a page cache full of
// dirty pages to wait on while the disk writes them back, and the verdict would follow the
// order of the rows and the disk's load instead of the library.
void RemoveLogsOf(const HostProcess& process, int index) {
    std::vector<std::string> files;
    ListFiles(process.Dir() + "/logs/", files, true);
    const std::string prefix = "T" + std::to_string(index) + "_";
    for (const std::string& file : files) {
        if (GetFileNameFromPath(file).compare(0, prefix.size(), prefix) == 0) std::remove(file.c_str());
    }
}

void HostThreads(benchmark::State& state, Channel channel, std::size_t size) {
    HostProcess& process = Process();
    if (!process.Sc()) {
        state.SkipWithError("no service library");
        return;
    }
    t_echoChannel = channel == kEcho;
    const std::string message = benchhost::Message(size);
    std::unique_ptr<LoopbackHttpServer> bank;
    std::string init = "BNKTYP=T" + std::to_string(state.thread_index()) + " ;BNKVER=A ;SERVIP=127.0.0.1";
    if (channel == kHttp) {
        bank = std::make_unique<LoopbackHttpServer>();
        bank->KeepRequests(false);
        bank->Script({LoopbackHttpServer::Reply(200, message, "text/xml")});
        init += " ;SENDPT=" + std::to_string(bank->Port()) + " ;CMDSTR=/bank ;CTNTYP=text/xml ;HTTPOT=10";
    }
    char err[512] = {0};
    bool ready = ::Init(init.c_str(), process.Sc()->Handle(), 0, 0, err, sizeof err) == 0 &&
                 ::Login(("LGNCHK=false ;" + init).c_str(), err, sizeof err) == 0;
    for (auto _ : state) {
        if (!ready) {
            state.SkipWithError(err);
            break;
        }
        char* out = nullptr;
        if (::Request("TRSCOD=QRYBAL", message.c_str(), &out, err, sizeof err) != 0) {
            state.SkipWithError(err);
            break;
        }
        benchmark::DoNotOptimize(out);
        ::FreeBuffer(out);
    }
    ::Release();
    RemoveLogsOf(process, state.thread_index());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void Threads(benchmark::internal::Benchmark* b) { b->ThreadRange(1, 8)->UseRealTime(); }

BENCHMARK_CAPTURE(HostThreads, echo_1k, kEcho, 1024)->Apply(Threads);
BENCHMARK_CAPTURE(HostThreads, echo_64k, kEcho, 64 * 1024)->Apply(Threads);
BENCHMARK_CAPTURE(HostThreads, http_1k, kHttp, 1024)->Apply(Threads);
BENCHMARK_CAPTURE(HostThreads, http_64k, kHttp, 64 * 1024)->Apply(Threads);

}  // namespace

int main(int argc, char** argv) {
    using benchgoals::Goal;
    std::vector<Goal> goals;
    for (const char* run : {"echo_1k", "echo_64k", "http_1k", "http_64k"}) {
        for (const char* log : {"", " (log key)"}) {
            const std::string prefix = std::string(log).empty() ? "nolog/" : "log/";
            const std::string name = prefix + "HostThreads/" + run + "/real_time/threads:";
            goals.push_back({std::string(run) + log + ": 8 threads against 1", name + "8", name + "1",
                             Goal::kRateRatioAtLeast, 6.0});
            // The same goal seen in CPU time per request, which a machine without eight free
            // cores still shows: 8/6 would mean 6x on eight free cores.
            goals.push_back({std::string(run) + log + ": CPU per request, 8 threads against 1", name + "8",
                             name + "1", Goal::kCpuRatioAtMost, 8.0 / 6.0});
        }
    }
    // Five interleaved repetitions of every row: the one-thread baseline decides each goal, so
    // it must meet the same machine states as the rows against it.
    if (!benchgoals::Initialize(argc, argv, benchgoals::Interleaved(5))) return 1;
    benchgoals::Reporter reporter;
    SetConnectorFactoryForTesting(&EchoOnEchoThreads);
    // The log key is read by every thread, so it is set only between runs, never during one.
    benchhost::UseLogKey(false);
    reporter.SetPrefix("nolog/");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchhost::UseLogKey(true);
    reporter.SetPrefix("log/");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SetConnectorFactoryForTesting(nullptr);
    delete &Process();  // removes the install folder with its logs
    benchgoals::PrintGoals(reporter, goals);
    return 0;
}
