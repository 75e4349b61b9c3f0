// A request of 1 KiB and one of 1 MiB through the URL-password adapter of bank FJN, from the
// exported Request to the host's answer, against the HTTP bank peer; beside a plain libcurl
// POST of the same body to the same peer. Both open a new connection for every request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "BenchHost.h"
#include "peers/HttpBankPeer.h"

namespace {

// Both benchmarks compare the reply with this text, so a wrong answer is not timed as a success.
const char kAnswer[] = "<rsp><code>0000</code></rsp>";

// The business XML the bank gets: size bytes in all.
std::string Body(std::size_t size) {
    // The tags take 14 bytes, so size 1024 gets 1010 filler characters; a size of 14 or less gives
    // the bare tags.
    const std::string head = "<R><M>", tail = "</M></R>";
    return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail;
}

std::string Message(const std::string& body) {
    // substr(3) drops the body's own "<R>", which the new opening replaces, so the body must begin
    // with exactly those three characters. The body's closing "</R>" then ends the whole message.
    return "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA>" + body.substr(3);
}

// The peer with its single route, shared by both benchmarks. The path has to match CMDSTR plus the
// BUSETYPE in Message, and also the URL of the plain POST.
class Bank {
public:
    Bank() {
        benchhost::NoProxies();
        m_peer.KeepRequests(false);
        m_peer.Route("POST", "/corp/balQry.do", {peers::HttpBankPeer::Ok(kAnswer)});
    }
    bool Started() const { return m_peer.Started(); }
    int Port() const { return m_peer.Port(); }

private:
    peers::HttpBankPeer m_peer;
};

void BM_FjnRequest(benchmark::State& state) {
    Bank bank;
    if (!bank.Started()) {
        state.SkipWithError("HTTP bank peer did not start");
        return;
    }
    // No log key, so nothing is written.
    benchhost::UseLogKey(false);
    // The peer must be running first, because its port goes into the Init text. Declared after
    // bank, the host is also released before the peer goes away.
    benchhost::Host host("fjnbench", "BNKTYP=FJN ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port()) +
                                         " ;CMDSTR=/corp/ ;LGNPWD=pw1 ;CTNTYP=application/xml");
    if (!host.Ready()) {
        state.SkipWithError("Init failed");
        return;
    }
    const std::string body = Body(static_cast<std::size_t>(state.range(0)));
    const std::string message = Message(body);
    for (auto _ : state) {
        char* out = nullptr;
        char err[512] = {0};
        // The null test comes before the comparison, since a std::string must not be built from
        // null.
        if (::Request("TRSCOD=Q01", message.c_str(), &out, err, sizeof err) != 0 || !out ||
            std::string(out) != kAnswer) {
            ::FreeBuffer(out);
            state.SkipWithError(err);
            break;
        }
        ::FreeBuffer(out);
    }
    // Counts the business body, not the longer host message, so both benchmarks divide the same
    // number of bytes by their time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// libcurl may deliver one reply in several pieces, so each is appended. Returning any other count
// than the one received would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_PlainLibcurlPostToFjnPeer(benchmark::State& state) {
    Bank bank;
    if (!bank.Started()) {
        state.SkipWithError("HTTP bank peer did not start");
        return;
    }
    const std::string url =
        "http://127.0.0.1:" + std::to_string(bank.Port()) + "/corp/balQry.do?userPassword=pw1&SIGDATA=1";
    const std::string body = Body(static_cast<std::size_t>(state.range(0)));
    curl_slist* headers = nullptr;
    // A header name with nothing after the colon removes the one libcurl would add itself. Without
    // "Expect:" a large POST could first wait for a 100 Continue answer.
    for (const char* line : {"Content-Type: application/xml", "Connection: close", "Accept:", "Expect:"}) {
        headers = curl_slist_append(headers, line);
    }
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // An empty proxy string turns proxies off for this handle, including those from the
        // environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        // libcurl keeps only the pointer to the body, which must outlive the transfer; the
        // explicit size saves it a strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || reply != kAnswer) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
    }
    // The handles only refer to this list, so it is freed after the last transfer.
    curl_slist_free_all(headers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// Wall time is used because much of a request is spent waiting for the peer, which this thread's
// CPU time would leave out.
BENCHMARK(BM_FjnRequest)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_PlainLibcurlPostToFjnPeer)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
