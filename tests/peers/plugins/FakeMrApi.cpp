// Fake FDEP router mrapi.so. Records what it is given and is steered through extra exports
// (a test reaches them by opening the same file):
//   Mr2Init: a new handle for the server, port and app id of the call, or null while
//     FakeMrSetInitFails(1); FakeMrHoldInit(n) makes each call wait (at most 60 s) until n
//     calls are inside at once.
//   Mr2Send: writes "PKG<n>" (n counting from 1) at offset 128 and answers the code set by
//     FakeMrSetSendResult (0 unless set).
//   Mr2Receive1: hands out the first queued answer (FakeMrQueueAnswer) whose correlation id
//     equals the text at offset 192, never waiting; 1 when there is none.
//   Mr2IsLinkOK, Mr2GetPeerUserStat: the states set by FakeMrSetLink / FakeMrSetPeer;
//     FakeMrHoldProbe(1) makes Mr2IsLinkOK wait (at most 60 s) for FakeMrHoldProbe(0).
//   Frees and destroys are counted; any call with a destroyed handle counts as a bad use, and
//   sends or receives running at the same time as overlaps.
// Built again with FAKE_MR_WITHOUT_MULTI into a variant folder, lacking Mr2MultiDestSend.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "channels/MrApi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Handle {
    std::string appId;
    bool destroyed = false;
};

struct Queued {
    std::string correlation;
    std::string data;
    int length = 0;
    int mode = 0;  // 0 the data, 1 a null buffer, 2 a buffer with a negative length
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Handle>> handles;  // kept to the end, so a late use is seen
    std::deque<Queued> answers;
    int initFails = 0;
    int initCalls = 0;
    int holdInit = 0;
    int insideInit = 0;
    std::string lastInit;
    int sendResult = 0;
    int sends = 0;
    int packages = 0;
    std::string lastData;
    unsigned char lastBlock[FDEP::kPropertySize] = {};
    int lastSendWait = -1;
    int lastReceiveWait = -1;
    int receives = 0;
    int frees = 0;
    std::map<std::string, int> destroys;
    int badUses = 0;
    int link = 1;
    int peer = 0;
    int probes = 0;
    bool holdProbe = false;
    bool probeEntered = false;
    int busy = 0;
    int overlaps = 0;
};

State& S() {
    static State* state = new State;
    return *state;
}

Handle* Checked(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    if (!h || h->destroyed) ++S().badUses;
    return h;
}

void Copy(char* out, int n, const std::string& text) {
    if (!out || n <= 0) return;
    const std::size_t count = text.size() < static_cast<std::size_t>(n) ? text.size() : n - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

// Marks a send or receive running; a second one at the same time is an overlap.
struct Busy {
    Busy() {
        std::lock_guard<std::mutex> g(S().lock);
        if (++S().busy > 1) ++S().overlaps;
    }
    ~Busy() {
        std::lock_guard<std::mutex> g(S().lock);
        --S().busy;
    }
};

constexpr auto kHoldLimit = std::chrono::seconds(60);

}  // namespace

FAKE_EXPORT void* Mr2Init(const char* appId, const char* password, void* reserved, const unsigned char* connection,
                          int connectionCount, void* reserved2) {
    State& s = S();
    std::unique_lock<std::mutex> g(s.lock);
    ++s.initCalls;
    char server[FDEP::kConnectionPortOffset + 1] = {};
    std::memcpy(server, connection, FDEP::kConnectionPortOffset);
    std::uint16_t port = 0;
    std::memcpy(&port, connection + FDEP::kConnectionPortOffset, sizeof port);
    s.lastInit = std::string(appId ? appId : "(null)") + "|" + (password ? password : "(null)") + "|" + server + "|" +
                 std::to_string(port) + "|" + std::to_string(connectionCount) + "|" +
                 (reserved || reserved2 ? "reserved" : "null");
    if (s.holdInit > 0) {
        ++s.insideInit;
        s.changed.notify_all();
        s.changed.wait_for(g, kHoldLimit, [&] { return s.insideInit >= s.holdInit; });
    }
    if (s.initFails) return nullptr;
    s.handles.push_back(std::make_unique<Handle>());
    s.handles.back()->appId = appId ? appId : "";
    return s.handles.back().get();
}

FAKE_EXPORT int Mr2Send(void* handle, const char* data, int length, unsigned char* properties, int timeoutMs) {
    Busy busy;
    std::lock_guard<std::mutex> g(S().lock);
    State& s = S();
    Checked(handle);
    ++s.sends;
    s.lastData.assign(data, static_cast<std::size_t>(length));
    std::memcpy(s.lastBlock, properties, FDEP::kPropertySize);
    s.lastSendWait = timeoutMs;
    if (s.sendResult != 0) return s.sendResult;
    const std::string id = "PKG" + std::to_string(++s.packages);
    std::memset(properties + FDEP::kPackageIdOffset, 0, FDEP::kPackageIdSize);
    std::memcpy(properties + FDEP::kPackageIdOffset, id.data(), id.size());
    return 0;
}

FAKE_EXPORT int Mr2Receive1(void* handle, char** buffer, int* length, unsigned char* properties, int timeoutMs) {
    Busy busy;
    std::lock_guard<std::mutex> g(S().lock);
    State& s = S();
    Checked(handle);
    ++s.receives;
    s.lastReceiveWait = timeoutMs;
    std::memcpy(s.lastBlock, properties, FDEP::kPropertySize);
    const char* corr = reinterpret_cast<const char*>(properties + FDEP::kCorrelationOffset);
    const std::string correlation(corr, strnlen(corr, FDEP::kKindOffset - FDEP::kCorrelationOffset));
    for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
        if (it->correlation != correlation) continue;
        if (it->mode == 1) {
            *buffer = nullptr;
            *length = it->length;
        } else {
            const std::size_t size = it->data.size();
            *buffer = static_cast<char*>(std::malloc(size + 1));
            std::memcpy(*buffer, it->data.data(), size);
            (*buffer)[size] = '\0';
            *length = it->mode == 2 ? -1 : it->length;
        }
        s.answers.erase(it);
        return 0;
    }
    return 1;
}

FAKE_EXPORT void Mr2Receive1_FreeBuf(char* buffer) {
    std::lock_guard<std::mutex> g(S().lock);
    ++S().frees;
    std::free(buffer);
}

FAKE_EXPORT int Mr2IsLinkOK(void* handle) {
    State& s = S();
    std::unique_lock<std::mutex> g(s.lock);
    Checked(handle);
    ++s.probes;
    if (s.holdProbe) {
        s.probeEntered = true;
        s.changed.notify_all();
        s.changed.wait_for(g, kHoldLimit, [&] { return !s.holdProbe; });
        Checked(handle);  // the handle must still be open after the wait
    }
    return s.link;
}

FAKE_EXPORT int Mr2GetPeerUserStat(void* handle, const char* userId, int* status) {
    std::lock_guard<std::mutex> g(S().lock);
    Checked(handle);
    if (!userId || !status || *status != 0) ++S().badUses;
    *status = 7;
    return S().peer;
}

FAKE_EXPORT void Mr2Destroy(void* handle) {
    std::lock_guard<std::mutex> g(S().lock);
    Handle* h = Checked(handle);
    if (!h) return;
    h->destroyed = true;
    ++S().destroys[h->appId];
}

// Present, never called.
FAKE_EXPORT int Mr2Init2() { return -1; }
FAKE_EXPORT int Mr2CreatePkgID() { return -1; }
FAKE_EXPORT int Mr2Receive2() { return -1; }
FAKE_EXPORT int Mr2Receive3() { return -1; }
FAKE_EXPORT int Mr2GetVersion() { return -1; }
FAKE_EXPORT int Mr2RegRecvCondition() { return -1; }
#ifndef FAKE_MR_WITHOUT_MULTI
FAKE_EXPORT int Mr2MultiDestSend() { return -1; }
#endif

// ---- the test's side

FAKE_EXPORT void FakeMrReset() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.answers.clear();
    s.initFails = s.initCalls = s.holdInit = s.insideInit = 0;
    s.lastInit.clear();
    s.sendResult = s.sends = s.packages = s.receives = s.frees = s.badUses = s.probes = s.overlaps = 0;
    s.lastData.clear();
    std::memset(s.lastBlock, 0, sizeof s.lastBlock);
    s.lastSendWait = s.lastReceiveWait = -1;
    s.destroys.clear();
    s.link = 1;
    s.peer = 0;
    s.holdProbe = s.probeEntered = false;
}

FAKE_EXPORT void FakeMrSetInitFails(int fails) {
    std::lock_guard<std::mutex> g(S().lock);
    S().initFails = fails;
}
FAKE_EXPORT void FakeMrHoldInit(int callers) {
    std::lock_guard<std::mutex> g(S().lock);
    S().holdInit = callers;
    S().insideInit = 0;
}
FAKE_EXPORT int FakeMrInitCalls() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().initCalls;
}
// "appId|password|server|port|count|null" of the last Mr2Init.
FAKE_EXPORT void FakeMrLastInit(char* out, int n) {
    std::lock_guard<std::mutex> g(S().lock);
    Copy(out, n, S().lastInit);
}
FAKE_EXPORT void FakeMrSetSendResult(int code) {
    std::lock_guard<std::mutex> g(S().lock);
    S().sendResult = code;
}
FAKE_EXPORT int FakeMrSends() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().sends;
}
FAKE_EXPORT void FakeMrLastData(char* out, int n) {
    std::lock_guard<std::mutex> g(S().lock);
    Copy(out, n, S().lastData);
}
// The block of the last Mr2Send or Mr2Receive1 call, as it came in.
FAKE_EXPORT void FakeMrLastBlock(unsigned char* out) {
    std::lock_guard<std::mutex> g(S().lock);
    std::memcpy(out, S().lastBlock, FDEP::kPropertySize);
}
FAKE_EXPORT void FakeMrLastWaits(int* send, int* receive) {
    std::lock_guard<std::mutex> g(S().lock);
    *send = S().lastSendWait;
    *receive = S().lastReceiveWait;
}
// An answer for correlation: length bytes of data (data null: that many 'A'); mode as above.
FAKE_EXPORT void FakeMrQueueAnswer(const char* correlation, const char* data, int length, int mode) {
    Queued q;
    q.correlation = correlation;
    q.length = length;
    q.mode = mode;
    if (mode != 1) q.data = data ? std::string(data, static_cast<std::size_t>(length)) : std::string(length, 'A');
    std::lock_guard<std::mutex> g(S().lock);
    S().answers.push_back(std::move(q));
}
FAKE_EXPORT int FakeMrReceives() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().receives;
}
FAKE_EXPORT int FakeMrFrees() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().frees;
}
FAKE_EXPORT int FakeMrDestroys(const char* appId) {
    std::lock_guard<std::mutex> g(S().lock);
    const auto it = S().destroys.find(appId);
    return it == S().destroys.end() ? 0 : it->second;
}
FAKE_EXPORT int FakeMrLiveHandles() {
    std::lock_guard<std::mutex> g(S().lock);
    int live = 0;
    for (const auto& h : S().handles) live += h->destroyed ? 0 : 1;
    return live;
}
FAKE_EXPORT int FakeMrBadUses() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().badUses;
}
FAKE_EXPORT int FakeMrOverlaps() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().overlaps;
}
FAKE_EXPORT void FakeMrSetLink(int link) {
    std::lock_guard<std::mutex> g(S().lock);
    S().link = link;
}
FAKE_EXPORT void FakeMrSetPeer(int peer) {
    std::lock_guard<std::mutex> g(S().lock);
    S().peer = peer;
}
FAKE_EXPORT int FakeMrProbes() {
    std::lock_guard<std::mutex> g(S().lock);
    return S().probes;
}
FAKE_EXPORT void FakeMrHoldProbe(int hold) {
    std::lock_guard<std::mutex> g(S().lock);
    S().holdProbe = hold != 0;
    if (hold) S().probeEntered = false;
    S().changed.notify_all();
}
// 1 once a held probe is inside Mr2IsLinkOK; waits at most 60 s.
FAKE_EXPORT int FakeMrWaitProbeEntered() {
    std::unique_lock<std::mutex> g(S().lock);
    return S().changed.wait_for(g, kHoldLimit, [] { return S().probeEntered; }) ? 1 : 0;
}

static_assert(std::is_same<decltype(&Mr2Init), MrInitFunc>::value, "Mr2Init shape");
static_assert(std::is_same<decltype(&Mr2Send), MrSendFunc>::value, "Mr2Send shape");
static_assert(std::is_same<decltype(&Mr2Receive1), MrReceive1Func>::value, "Mr2Receive1 shape");
static_assert(std::is_same<decltype(&Mr2Receive1_FreeBuf), MrReceive1FreeBufFunc>::value, "FreeBuf shape");
static_assert(std::is_same<decltype(&Mr2IsLinkOK), MrIsLinkOKFunc>::value, "Mr2IsLinkOK shape");
static_assert(std::is_same<decltype(&Mr2GetPeerUserStat), MrGetPeerUserStatFunc>::value, "PeerUserStat shape");
static_assert(std::is_same<decltype(&Mr2Destroy), MrDestroyFunc>::value, "Mr2Destroy shape");
