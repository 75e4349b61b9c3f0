// One POST of 1 KiB and one of 1 MiB over the HTTP connector, beside a plain libcurl POST of the
// same bytes to the same loopback server. Both open a new connection for every request, as the
// connector does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <cstddef>
#include <memory>
#include <string>

#include "BenchHost.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/QVProperty.h"
#include "peers/LoopbackHttpServer.h"

namespace {

// Each reply is compared with this whole text, so a short or different reply ends the run instead
// of being timed as a success.
const char kAnswer[] = "<rsp><code>0000</code></rsp>";

// Each benchmark function builds its own server, which lives until that function returns. Check
// Started() before using Port(), as both callers do.
class Bank {
public:
    Bank() {
        benchhost::NoProxies();
        m_server.KeepRequests(false);
        m_server.Script({LoopbackHttpServer::Reply(200, kAnswer, "application/xml")});
    }
    bool Started() const { return m_server.Started(); }
    int Port() const { return m_server.Port(); }

private:
    LoopbackHttpServer m_server;
};

// libcurl may hand over one response in several pieces, so each call appends. Returning a count
// other than size * count would make libcurl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_HttpConnectEx(benchmark::State& state) {
    Bank bank;
    if (!bank.Started()) {
        state.SkipWithError("loopback server did not start");
        return;
    }
    // One connector serves the whole loop, with parameters and body set once before timing, so
    // only Send is measured.
    CHttpConnectEx connector;
    char err[512] = {0};
    if (!connector.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port()) + " ;CMDSTR=/bank"),
                            err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    const std::string body(static_cast<std::size_t>(state.range(0)), 'q');
    connector.SetSendData(body);
    for (auto _ : state) {
        std::string reply;
        if (connector.Send(reply, err, sizeof err) != 0 || reply != kAnswer) {
            state.SkipWithError(err);
            break;
        }
    }
    // Only the request body is counted, not the short answer: 100 iterations at 1024 bytes report
    // 102,400 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_PlainLibcurlPost(benchmark::State& state) {
    Bank bank;
    if (!bank.Started()) {
        state.SkipWithError("loopback server did not start");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(bank.Port()) + "/bank";
    const std::string body(static_cast<std::size_t>(state.range(0)), 'q');
    curl_slist* headers = nullptr;
    // A name with nothing after its colon tells libcurl to leave that header out. Without
    // "Expect:", libcurl could ask for a 100-continue before a large body, and the wait would
    // distort the 1 MiB figure.
    for (const char* line : {"Content-Type: application/xml", "Connection: close", "Accept:", "Expect:"}) {
        headers = curl_slist_append(headers, line);
    }
    for (auto _ : state) {
        // A new handle has an empty connection cache, which forces a new connection in each
        // iteration. Its setup and cleanup are part of the measured time.
        CURL* curl = curl_easy_init();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "QLN KPX/1.0");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps this pointer without copying the bytes, so body must outlive the perform
        // call. The explicit size above spares libcurl a search for a terminating zero.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK || reply != kAnswer) {
            state.SkipWithError(curl_easy_strerror(rc));
            break;
        }
    }
    // The handles only borrow the list, so it is freed after the last one is cleaned up. A break
    // out of the loop also comes through here.
    curl_slist_free_all(headers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// Wall-clock time is used because much of an exchange is spent waiting on the socket, which CPU
// time would hardly show.
BENCHMARK(BM_HttpConnectEx)->Arg(1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_PlainLibcurlPost)->Arg(1024)->Arg(1 << 20)->UseRealTime();

}  // namespace
