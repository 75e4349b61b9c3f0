// The request pipeline's own cost: Request through the exported functions with a connector
// that answers at once, beside calling that connector directly in the same run; 9 interleaved
// repetitions of each row, medians compared.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchGoals.h"
#include "BenchHost.h"

namespace {

using benchhost::EchoConnector;
using benchhost::Message;

void RunPipeline(benchmark::State& state, bool withLog) {
    // Logs go to the host's folder, or nowhere without a key.
    benchhost::UseLogKey(withLog);
    benchhost::EchoChannel echo;
    // A bank code without an adapter of its own: the base pipeline alone.
    benchhost::Host host("pipelinebench", "BNKTYP=TST ;BNKVER=A ;SERVIP=127.0.0.1");
    if (!host.Ready()) {
        state.SkipWithError("no host");
        return;
    }
    const std::string message = Message(static_cast<std::size_t>(state.range(0)));
    char err[256];
    for (auto _ : state) {
        char* out = nullptr;
        if (::Request("TRSCOD=QRYBAL", message.c_str(), &out, err, sizeof err) != 0) {
            state.SkipWithError(err);
            break;
        }
        benchmark::DoNotOptimize(out);
        ::FreeBuffer(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RequestThroughExports(benchmark::State& state) { RunPipeline(state, true); }
void BM_RequestThroughExportsWithoutLog(benchmark::State& state) { RunPipeline(state, false); }

// Baseline: what the connector itself costs for the same message, and the host's buffer.
void BM_ConnectorDirect(benchmark::State& state) {
    const std::string message = Message(static_cast<std::size_t>(state.range(0)));
    EchoConnector connector;
    char err[256];
    for (auto _ : state) {
        connector.SetSendData(message);
        std::string reply;
        connector.Send(reply, err, sizeof err);
        char* out = new char[reply.size() + 1];
        reply.copy(out, reply.size());
        out[reply.size()] = '\0';
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_ConnectorDirect)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_RequestThroughExportsWithoutLog)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_RequestThroughExports)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    using benchgoals::Goal;
    return benchgoals::Main(argc, argv,
                            {{"1 MiB request without a log key, against the connector", "BM_RequestThroughExportsWithoutLog/1048576",
                              "BM_ConnectorDirect/1048576", Goal::kTimeRatioAtMost, 2.0},
                             {"1 KiB request without a log key, more than the connector", "BM_RequestThroughExportsWithoutLog/1024",
                              "BM_ConnectorDirect/1024", Goal::kTimeDifferenceAtMostNs, 2000}},
                            [] {
                                auto args = benchgoals::Interleaved(9);
                                args.push_back("--benchmark_min_time=0.2");
                                return args;
                            }());
}
