#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "channels/Hessian.h"

// One Hessian 1.0 call over the project's HTTP layer: POST of the call text with the header
// "Content-Type:application/x-hessian", no redirects, TLS always verified, connect time-out
// 10 s and each wait for answer bytes 180 s. The status code is not examined: whatever body
// arrives is read as the reply. One client per call and thread; nothing is shared but the
// call counter.
class CHessianHttpClient {
public:
    explicit CHessianHttpClient(std::string url);
    ~CHessianHttpClient();
    CHessianHttpClient(const CHessianHttpClient&) = delete;
    CHessianHttpClient& operator=(const CHessianHttpClient&) = delete;

    // The result (owned by the client until the next call), or null with Failure() set: the
    // transfer failed or the body is no complete reply. A fault is a result; its reply ends
    // at the fault.
    const hessian::wrappers::Object* Call(const std::string& method,
                                          const std::vector<const hessian::wrappers::Object*>& args);

    bool Completed() const { return m_completed; }
    bool ParseFailed() const { return m_parseFailed; }
    // Why the last call has no result; empty after one that has.
    const std::string& Failure() const { return m_failure; }
    // "Complete perform!" after a reply that parsed, else the reason.
    std::string StatusText() const;
    static long CallCount() { return s_calls.load(); }

    // Tests only: the wait for answer bytes in milliseconds; 0 restores 180 s.
    static void SetReceiveTimeoutForTesting(int ms);

private:
    std::string m_url;
    bool m_completed = false;
    bool m_parseFailed = false;
    std::string m_failure;
    std::string m_body;
    std::unique_ptr<hessian::wrappers::Object> m_result;
    static std::atomic<long> s_calls;
};

// The string result of method(argument) at url, UTF-8 in and out; the empty text when the call
// failed or gave no string (a null, a number, a fault).
std::string HessianCall(std::string argument, std::string url, std::string method);
// The same, saying why: false with the reason in error for a transport failure, a body that
// is no complete reply, or a fault ("code: message"). True with result empty for a result
// that is no string (Null included).
bool HessianCall(const std::string& argument, const std::string& url, const std::string& method,
                 std::string& result, std::string& error);
