// The request pipeline's own cost: Request through the exported functions with a connector
// that answers at once, beside calling that connector directly in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "BenchGoals.h"
#include "channels/CBaseConnect.h"
#include "foundation/FileUtils.h"
#include "library/LibraryLifecycle.h"
#include "norvabank.h"
#include "platform/DynamicLibrary.h"

namespace {

// Answers with what it was given, at once.
class EchoConnector : public CBaseConnect {
public:
    void SetSendData(const std::string& request) override { m_sent = request; }
    int Send(std::string& reply, char*, int) override {
        reply = m_sent;
        return 0;
    }

private:
    std::string m_sent;
};

CBaseConnect* MakeEcho(int) { return new EchoConnector; }

std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

std::string Message(std::size_t size) {
    const std::string head = "<REQ><KPXDATA><ACCNBR>6222020200112233</ACCNBR><MEMO>";
    const std::string tail = "</MEMO></KPXDATA></REQ>";
    return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail;
}

// A host thread with its Init done; logs go to a temporary folder (or nowhere without a key).
class Host {
public:
    explicit Host(bool withLog) {
        char pattern[] = "/tmp/pipelinebench-XXXXXX";
        m_dir = mkdtemp(pattern);
        const std::string config = m_dir + "/sc.conf";
        std::ofstream(config) << "BaseInfo.AppName=Bench\n"
                              << "ExtInfo.logPath=" << m_dir << "/logs/\n"
                              << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
                              << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n";
        setenv("NORVABANK_SAMPLE_SC_CONFIG", config.c_str(), 1);
        if (withLog) {
            setenv("NORVABANK_LOG_KEY", "20261221", 1);
        } else {
            unsetenv("NORVABANK_LOG_KEY");
        }
        std::string error;
        m_sc = platform::DynamicLibrary::Open(HostLib("sc.so"), &error);
        if (!m_sc) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        SetConnectorFactoryForTesting(&MakeEcho);
        LibraryStart();
        char err[256] = {0};
        m_ready = ::Init("BNKTYP=ICB ;BNKVER=A ;SERVIP=127.0.0.1", m_sc->Handle(), 0, 0, err, sizeof err) == 0;
        if (!m_ready) std::fprintf(stderr, "Init: %s\n", err);
    }
    ~Host() {
        ::Release();
        LibraryTeardown();
        SetConnectorFactoryForTesting(nullptr);
        DeleteDirectory(m_dir, true);
    }
    bool Ready() const { return m_ready; }

private:
    std::string m_dir;
    std::unique_ptr<platform::DynamicLibrary> m_sc;
    bool m_ready = false;
};

void RunPipeline(benchmark::State& state, bool withLog) {
    Host host(withLog);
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
                              "BM_ConnectorDirect/1024", Goal::kTimeDifferenceAtMostNs, 2000}});
}
