/*
 * Sends a Hessian call as an HTTP POST and turns the reply into a value or an error text. Call
 * encodes the arguments, splits the URL, runs the request and parses the body, keeping the result
 * and the failure state in the client. The HessianCall functions wrap this for one string argument
 * and a string answer.
 */
#include "channels/HessianCall.h"

#include <exception>

#include "platform/HttpClient.h"

namespace {

constexpr int kResolveMs = 30000;
constexpr int kConnectMs = 10000;
constexpr int kSendMs = 30000;
constexpr int kReceiveMs = 180000;
const char kHeader[] = "Content-Type:application/x-hessian";

// Shared by all clients; zero or less means that kReceiveMs applies.
std::atomic<int> s_receiveMsForTesting{0};

}  // namespace

std::atomic<long> CHessianHttpClient::s_calls{0};

void CHessianHttpClient::SetReceiveTimeoutForTesting(int ms) { s_receiveMsForTesting = ms; }

CHessianHttpClient::CHessianHttpClient(std::string url) : m_url(std::move(url)) {}

CHessianHttpClient::~CHessianHttpClient() = default;

// Judged by the failure text alone, which Call clears at its start.
std::string CHessianHttpClient::StatusText() const { return m_failure.empty() ? "Complete perform!" : m_failure; }

const hessian::wrappers::Object* CHessianHttpClient::Call(const std::string& method,
                                                          const std::vector<const hessian::wrappers::Object*>& args) {
    // Invalidates the pointer returned by the previous Call.
    m_result.reset();
    m_completed = m_parseFailed = false;
    m_failure.clear();
    m_body.clear();
    try {
        std::string call = hessian::hessian_output::open_call(method);
        for (const hessian::wrappers::Object* arg : args) {
            if (arg) hessian::hessian_output::add_argument(call, *arg);
            else call += 'N';
        }
        hessian::hessian_output::close_call(call);
        // Counted once the call is encoded, so calls that then fail on the URL or the connection
        // are included.
        ++s_calls;

        platform::HttpUrl url;
        std::string error;
        if (!platform::SplitHttpUrl(m_url, &url, &error)) {
            m_failure = error;
            return nullptr;
        }
        platform::HttpClient http;
        const int receiveMs = s_receiveMsForTesting.load() > 0 ? s_receiveMsForTesting.load() : kReceiveMs;
        // The chain stops at the first step that fails, and the later ones are not tried.
        const bool sent = http.Open("", platform::HttpProxyMode::kSystem) &&
                          http.SetTimeouts(kResolveMs, kConnectMs, kSendMs, receiveMs) &&
                          http.Connect(url.host, url.port) && http.OpenRequest("POST", url.pathAndQuery, url.secure) &&
                          http.SendRequest(kHeader, call) && http.ReceiveResponse() && http.ReadData(m_body);
        if (!sent) {
            m_failure = http.Error().text;
            m_body.clear();
            return nullptr;
        }
        // Set before parsing: a body beginning with "<" leaves this true, with m_parseFailed set
        // and the text "expected hessian reply at <".
        m_completed = true;
        hessian::hessian_input in(std::make_unique<hessian::string_input_stream>(std::move(m_body)));
        // A moved-from string has an unspecified value, so it is emptied explicitly.
        m_body.clear();
        in.open_reply();
        std::unique_ptr<hessian::wrappers::Object> result = in.read_result();
        // A fault's reading takes the "z" that ends the reply.
        if (result->ClassName() != "Fault") in.close_reply();
        // Stored only after the end of the reply was checked, so a truncated reply yields no
        // result. The client keeps ownership.
        m_result = std::move(result);
        return m_result.get();
    } catch (const hessian::exceptions::io_exception& e) {
        // This handler must precede the general one, which would catch io_exception as well.
        m_parseFailed = true;
        m_failure = e.what();
    } catch (const std::exception& e) {
        m_failure = e.what();
    }
    m_result.reset();
    m_body.clear();
    return nullptr;
}

bool HessianCall(const std::string& argument, const std::string& url, const std::string& method,
                 std::string& result, std::string& error) {
    // Cleared first so that no old text survives a failure; error is written only on failure.
    result.clear();
    try {
        CHessianHttpClient client(url);
        const hessian::wrappers::String text(argument);
        const hessian::wrappers::Object* answer = client.Call(method, {&text});
        if (!answer) {
            error = client.Failure();
            return false;
        }
        if (answer->ClassName() == "Fault") {
            const auto* fault = static_cast<const hessian::wrappers::Fault*>(answer);
            error = hessian::UnitsToUtf8(fault->code()) + ": " + hessian::UnitsToUtf8(fault->message());
            return false;
        }
        // Xml derives from String, so the cast fits both. Other kinds of answer count as success
        // with an empty result.
        if (answer->ClassName() == "String" || answer->ClassName() == "Xml")
            result = static_cast<const hessian::wrappers::String*>(answer)->value();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string HessianCall(std::string argument, std::string url, std::string method) {
    std::string result;
    std::string error;
    // Five arguments select the overload above. Its error text is dropped, so a failure and an
    // empty answer look the same to the caller.
    HessianCall(argument, url, method, result, error);
    return result;
}
