// One request and its answer over the socket connector with the head-length strategy, and
// through the exported functions with the XMB adapter, beside a plain socket client that sends
// and reads the same bytes from the same loopback bank. Both the connector and the plain client
// copy the request once before sending it (the connector keeps its own copy), and the runs are
// repeated 15 times, interleaved, so that the medians meet the same machine state.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>

#include "BenchGoals.h"
#include "BenchHost.h"
#include "channels/CSocketConnect.h"
#include "channels/CSocketHeadLengthRev.h"
#include "foundation/QVProperty.h"
#include "peers/TcpBankSimulator.h"
#include "platform/Socket.h"

namespace {

constexpr int kHeadLength = 10;
constexpr int kTimeoutMillis = 10000;

// The bank expects the request and answers with a body of the same size, both framed with a
// ten-digit length head.
struct Bank {
    explicit Bank(std::size_t bodyBytes)
        : framing(peers::Framing::LengthHead(kHeadLength, 0, kHeadLength)),
          request(framing.Frame(std::string(bodyBytes, 'q'))),
          answer(std::string(bodyBytes, 'a')),
          simulator(framing) {
        simulator.ScriptEvery({peers::Expect(request), simulator.Reply(answer)});
    }
    peers::Framing framing;
    std::string request;
    std::string answer;
    peers::TcpBankSimulator simulator;
};

void BM_SocketConnect(benchmark::State& state) {
    Bank bank(static_cast<std::size_t>(state.range(0)));
    CSocketConnect connector;
    connector.SetSocketRev(std::make_unique<CSocketHeadLengthRev>(
        HeadLengthRevParam{"TIMOUT", kHeadLength, 0, kHeadLength, 5, false, false}));
    QVProperty params;
    params.Set("SERVIP", "127.0.0.1");
    params.Set("SENDPT", std::to_string(bank.simulator.Port()));
    params.Set("TIMOUT", std::to_string(kTimeoutMillis));
    char err[512] = {};
    if (!connector.SetParam(params, err, sizeof err)) state.SkipWithError(err);
    for (auto _ : state) {
        std::string reply;
        connector.SetSendData(bank.request);
        if (connector.Send(reply, err, sizeof err) != 0 || reply != bank.answer) {
            state.SkipWithError(err[0] ? err : "wrong reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bank.request.size() + bank.answer.size()));
}

bool ReadExactly(int fd, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t got = 0;
    while (got < length) {
        if (platform::WaitReadable(fd, kTimeoutMillis, nullptr) <= 0) return false;
        const long n = platform::ReceiveSome(fd, &out[got], length - got, nullptr);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The same exchange with nothing but the platform's socket calls.
void BM_PlainSocket(benchmark::State& state) {
    Bank bank(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string error;
        const std::string request = bank.request;  // as the connector's SetSendData keeps it
        platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", bank.simulator.Port(), kTimeoutMillis, &error);
        std::string head;
        std::string body;
        if (!fd || !platform::SendAll(fd.Get(), request.data(), request.size(), kTimeoutMillis, &error) ||
            !ReadExactly(fd.Get(), kHeadLength, head) || !ReadExactly(fd.Get(), std::stoul(head), body) ||
            body != bank.answer) {
            state.SkipWithError(error.empty() ? "wrong reply" : error.c_str());
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bank.request.size() + bank.answer.size()));
}

// Request to answer through the adapter: it frames the body with the same ten-digit head the
// plain client sends, and hands the answer back with its head.
void BM_XmbaBankRequest(benchmark::State& state) {
    Bank bank(static_cast<std::size_t>(state.range(0)));
    // No log key, so no log.
    benchhost::UseLogKey(false);
    benchhost::Host host("socketbench", "BNKTYP=XMB ;BNKVER=A ;SERVIP=127.0.0.1 ;SENDPT=" +
                                            std::to_string(bank.simulator.Port()) +
                                            " ;TIMOUT=" + std::to_string(kTimeoutMillis) + " ;WAITIM=20",
                         {});
    if (!host.Ready()) {
        state.SkipWithError("no host");
        return;
    }
    const std::string body(static_cast<std::size_t>(state.range(0)), 'q');
    const std::string expected = bank.framing.Frame(bank.answer);
    char err[512] = {0};
    for (auto _ : state) {
        char* out = nullptr;
        if (::Request("TRSCOD=Q01", body.c_str(), &out, err, sizeof err) != 0 || !out || expected != out) {
            state.SkipWithError(err[0] ? err : "wrong reply");
            ::FreeBuffer(out);
            break;
        }
        benchmark::DoNotOptimize(out);
        ::FreeBuffer(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bank.request.size() + bank.answer.size()));
}

constexpr int kRepetitions = 15;
BENCHMARK(BM_SocketConnect)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_PlainSocket)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_XmbaBankRequest)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime()->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
    using benchgoals::Goal;
    return benchgoals::Main(
        argc, argv,
        {{"1 MiB answer, connector against the plain client", "BM_SocketConnect/1048576/repeats:15/real_time",
          "BM_PlainSocket/1048576/repeats:15/real_time", Goal::kTimeRatioAtMost, 1.1},
         {"1 KiB answer, connector against the plain client", "BM_SocketConnect/1024/repeats:15/real_time",
          "BM_PlainSocket/1024/repeats:15/real_time", Goal::kTimeRatioAtMost, 1.5}},
        {"--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"});
}
