/*
 * Gives the HTTP channel tests their fixture plumbing and their canned peer answers. The sample
 * back-end library is opened once, on first use, and its exported hooks are looked up by name on
 * each call, so counters and last arguments are read from that one instance. Set-up and tear-down
 * both reset those hooks, which keeps one test's calls out of the next. The free functions at the
 * end build answers for the loopback server that misbehave in one chosen way.
 */
#include "HttpTestSupport.h"

#include <fstream>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace httptest {

namespace {

platform::DynamicLibrary& BackEnd() {
    static std::unique_ptr<platform::DynamicLibrary> lib = [] {
        std::string error;
        auto opened = platform::DynamicLibrary::Open(testsupport::HostLibraryPath("QVCom.so"), &error);
        if (!opened) ADD_FAILURE() << error;
        return opened;
    }();
    return *lib;
}

template <class Fn>
Fn Hook(const char* name) {
    return reinterpret_cast<Fn>(BackEnd().Symbol(name));
}

// Asks twice: a null buffer yields the length, then a buffer one byte longer receives the text
// with its terminator. A length of 5 gives a 6-byte buffer and a 5-character result. A negative
// length becomes "(not called)", which differs from a call with empty text.
std::string ReadHook(const char* name, int entry) {
    auto hook = Hook<int (*)(int, char*, int)>(name);
    const int length = hook(entry, nullptr, 0);
    if (length < 0) return "(not called)";
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    hook(entry, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

void HttpChannelTest::SetUp() {
    CoreHostTest::SetUp();
    // The adapters get the real connectors here.
    SetConnectorFactoryForTesting(nullptr);
    ResetBackEnd();
}

void HttpChannelTest::TearDown() {
    ResetBackEnd();
    CoreHostTest::TearDown();
}

int HttpChannelTest::InitBank(CBaseBank& bank, const std::string& initText) {
    m_err[0] = '\0';
    return bank.Init(initText.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
}

int HttpChannelTest::Ask(CBaseBank& bank, const std::string& message, std::string* answer) {
    char* out = nullptr;
    m_err[0] = '\0';
    const int rc = bank.Request("TRSCOD=T01", message.c_str(), &out, m_err, sizeof m_err);
    *answer = out ? out : "(null)";
    bank.FreeBuffer(out);
    return rc;
}

void HttpChannelTest::ResetBackEnd() { Hook<void (*)()>("sample_qvcom_reset")(); }

int HttpChannelTest::BackEndCalls(int entry) { return Hook<int (*)(int)>("sample_qvcom_calls")(entry); }

std::string HttpChannelTest::BackEndLastArgs(int entry) { return ReadHook("sample_qvcom_last_args", entry); }

std::string HttpChannelTest::BackEndLastDocument(int entry) { return ReadHook("sample_qvcom_last_document", entry); }

void HttpChannelTest::ScriptBackEnd(const std::string& script) {
    const std::string path = m_dir + "/qvcom.script";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the reset that follows.
    std::ofstream(path, std::ios::binary) << script;
    setenv("NORVABANK_SAMPLE_QVCOM_SCRIPT", path.c_str(), 1);
    ResetBackEnd();
}

LoopbackHttpServer::Answer RawAnswer(const std::string& raw) {
    LoopbackHttpServer::Answer answer;
    answer.raw = raw;
    return answer;
}

LoopbackHttpServer::Answer HangUp() {
    LoopbackHttpServer::Answer answer;
    answer.closeWithoutAnswer = true;
    return answer;
}

LoopbackHttpServer::Answer DelayedAnswer(int delayMs) {
    LoopbackHttpServer::Answer answer = LoopbackHttpServer::Reply(200, "late");
    answer.delayMs = delayMs;
    return answer;
}

LoopbackHttpServer::Answer BodyPausing(int pauseMs) {
    LoopbackHttpServer::Answer answer = RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcdefghij");
    // Counts from the end: the 10-byte body less 7 leaves the head and "abc" before the pause,
    // "defghij" after it.
    answer.pauseAfterBytes = static_cast<long>(answer.raw.size()) - 7;
    answer.pauseMs = pauseMs;
    return answer;
}

}  // namespace httptest
