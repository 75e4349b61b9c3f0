/*
 * Turns a loopback server into a scripted bank: raw requests are parsed, matched against routes
 * and answered from each route's list. Attach hooks Respond into the server, which calls it on its
 * connection threads, so the routes and their positions are guarded by one mutex. The server keeps
 * the raw record of requests, and the query methods parse it afresh on each call. Static helpers
 * build the answers, from plain replies to chunked, delayed or paused ones.
 */
#include "peers/HttpBankPeer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace peers {

namespace {

std::string Lower(std::string text) {
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which it does not accept.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& header : headers) {
        if (Lower(header.first) == wanted) return header.second;
    }
    return "";
}

// Tells a header sent with an empty value from one not sent at all; Header returns an empty string
// for both.
bool HttpRequest::HasHeader(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& header : headers) {
        if (Lower(header.first) == wanted) return true;
    }
    return false;
}

std::string HttpRequest::QueryValue(const std::string& name) const {
    std::size_t start = 0;
    while (start <= query.size()) {
        // Without a further "&" the item runs to the end of the query, and start then moves past
        // the size, which ends the loop.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        // The "=" is part of the comparison, so asking for "id" does not match "idx=1".
        if (item.compare(0, name.size() + 1, name + "=") == 0) {
            std::string value;
            for (std::size_t i = name.size() + 1; i < item.size(); ++i) {
                if (item[i] == '+') {
                    value += ' ';
                } else if (item[i] == '%' && i + 2 < item.size()) {
                    // Two hex digits become one byte, so "%41" gives 65, the letter A. A "%" with
                    // fewer than two characters after it is kept as it stands.
                    value += static_cast<char>(std::stoi(item.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += item[i];
                }
            }
            return value;
        }
        start = end + 1;
    }
    return "";
}

HttpRequest HttpRequest::Parse(const std::string& raw) {
    HttpRequest request;
    request.raw = raw;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return request;
    const std::size_t lineEnd = raw.find("\r\n");
    const std::string requestLine = raw.substr(0, lineEnd);
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t lastBlank = requestLine.rfind(' ');
    // The target is what lies between the first and the last blank. In "GET /a?x=1 HTTP/1.1" these
    // are at 3 and 10, which leaves the 6 characters "/a?x=1".
    if (firstBlank != std::string::npos && lastBlank > firstBlank) {
        request.method = requestLine.substr(0, firstBlank);
        request.target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    }
    const std::size_t question = request.target.find('?');
    // Without a "?" the position is npos, and substr then takes the whole target as the path.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    // The last header line ends with the line break at headEnd, so the position after it is
    // headEnd + 2 and the loop stops. A request without headers starts at that value and skips the
    // loop.
    for (std::size_t at = lineEnd + 2; at < headEnd + 2;) {
        const std::size_t end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
    }
    const std::size_t bodyStart = headEnd + 4;
    const std::size_t length = static_cast<std::size_t>(std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10));
    // A missing Content-Length counts as 0, so a chunked request has an empty body here and its
    // data only in raw. A length larger than what arrived is cut to the bytes present.
    request.body = raw.substr(bodyStart, std::min(length, raw.size() - bodyStart));
    return request;
}

HttpBankPeer::HttpBankPeer() : m_server(new LoopbackHttpServer) { Attach(); }

HttpBankPeer::HttpBankPeer(HttpsTestPeers& https) {
    m_server = https.Server({"127.0.0.1"});
    // Without a server the object stays usable: the members that touch m_server test it for null,
    // and Error gives the reason kept here.
    if (!m_server) {
        m_error = https.Error();
        return;
    }
    Attach();
}

// Members are destroyed in reverse order of declaration, so without this reset the routes and the
// mutex would go while connection threads could still be in Respond.
HttpBankPeer::~HttpBankPeer() { m_server.reset(); }

void HttpBankPeer::Attach() {
    m_server->ServeConcurrently(true);
    // The responder holds this object's address, which stays valid because the class cannot be
    // copied and the destructor ends the server first.
    m_server->SetResponder([this](const std::string& raw) { return Respond(raw); });
}

std::string HttpBankPeer::Error() const {
    if (!m_error.empty()) return m_error;
    return m_server ? m_server->StartError() : "no server";
}

void HttpBankPeer::Route(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the same method and path again replaces the old answers and starts from the first
    // new one.
    m_routes[method + " " + path] = Routed{std::move(answers), 0};
}

void HttpBankPeer::RouteTarget(const std::string& target, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targets[target] = Routed{std::move(answers), 0};
}

void HttpBankPeer::RouteWhen(std::function<bool(const HttpRequest&)> when, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tests are added and not replaced, so an older test that also matches keeps winning until
    // Clear.
    m_tests.emplace_back(std::move(when), Routed{std::move(answers), 0});
}

void HttpBankPeer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes.clear();
    m_targets.clear();
    m_tests.clear();
    // The server's own list is not emptied; only its length is noted. After 5 recorded requests,
    // Requests starts at index 5.
    m_cleared = m_server ? m_server->Requests().size() : 0;
}

HttpBankPeer::Answer HttpBankPeer::Respond(const std::string& raw) {
    const HttpRequest request = HttpRequest::Parse(raw);
    std::lock_guard<std::mutex> lock(m_mutex);
    Routed* found = nullptr;
    for (auto& test : m_tests) {
        // The test runs with the mutex held, so it must not call back into this object's routing
        // or request methods, which would lock the same mutex again.
        if (test.first(request)) {
            found = &test.second;
            break;
        }
    }
    if (!found) {
        auto it = m_targets.find(request.target);
        if (it == m_targets.end()) {
            it = m_routes.find(request.method + " " + request.path);
            if (it == m_routes.end()) return Status(404, "no route for " + request.target);
        }
        found = &it->second;
    }
    Routed& routed = *found;
    // An empty answer list is treated like a missing route, and this return also keeps the size
    // minus 1 below from wrapping around.
    if (routed.answers.empty()) return Status(404, "no route for " + request.target);
    // With two answers, successive requests get index 0, 1, 1 and so on. Choosing and advancing
    // under one lock gives requests that arrive together separate turns.
    const Answer answer = routed.answers[std::min(routed.next, routed.answers.size() - 1)];
    ++routed.next;
    return answer;
}

std::vector<HttpRequest> HttpBankPeer::Requests() const {
    std::vector<HttpRequest> out;
    if (!m_server) return out;
    const std::vector<std::string> raw = m_server->Requests();
    std::size_t from;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        from = m_cleared;
    }
    // If Clear runs after the raw list was copied, from may exceed its size; the loop then adds
    // nothing.
    for (std::size_t i = from; i < raw.size(); ++i) out.push_back(HttpRequest::Parse(raw[i]));
    return out;
}

HttpRequest HttpBankPeer::LastRequest() const {
    const std::vector<HttpRequest> all = Requests();
    return all.empty() ? HttpRequest() : all.back();
}

std::size_t HttpBankPeer::RequestCount() const { return Requests().size(); }

void HttpBankPeer::KeepRequests(bool keep) {
    if (m_server) m_server->KeepRequests(keep);
}

HttpBankPeer::Answer HttpBankPeer::Ok(const std::string& body, const std::string& contentType) {
    return LoopbackHttpServer::Reply(200, body, contentType);
}

HttpBankPeer::Answer HttpBankPeer::Status(int status, const std::string& body, const std::string& contentType) {
    return LoopbackHttpServer::Reply(status, body, contentType);
}

HttpBankPeer::Answer HttpBankPeer::Chunked(const std::string& body, std::size_t chunkSize) {
    static const char kHex[] = "0123456789abcdef";
    // A size of 0 would never advance the loop below.
    if (chunkSize == 0) chunkSize = 1;
    Answer answer;
    answer.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::size_t n = std::min(chunkSize, body.size() - at);
        std::string size;
        // Builds the hex length from its lowest digit upwards: 26 gives "a", then "1" in front, so
        // "1a". The piece is never empty here, so there is at least one digit.
        for (std::size_t v = n; v; v >>= 4) size.insert(size.begin(), kHex[v & 15]);
        answer.raw += size + "\r\n" + body.substr(at, n) + "\r\n";
    }
    // The zero-length chunk ends the body; for an empty body it is the only chunk.
    answer.raw += "0\r\n\r\n";
    return answer;
}

HttpBankPeer::Answer HttpBankPeer::UntilClose(const std::string& body) {
    Answer answer;
    answer.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body;
    return answer;
}

HttpBankPeer::Answer HttpBankPeer::HangUp() {
    Answer answer;
    answer.closeWithoutAnswer = true;
    return answer;
}

HttpBankPeer::Answer HttpBankPeer::Delayed(Answer answer, int delayMs) {
    // The answer is taken by value and returned, so Delayed and Paused can be wrapped around each
    // other or any other helper's result.
    answer.delayMs = delayMs;
    return answer;
}

HttpBankPeer::Answer HttpBankPeer::Paused(Answer answer, long afterBytes, int pauseMs) {
    // The count covers the whole raw answer, status line and headers included, so a pause within
    // the body needs the head's length added.
    answer.pauseAfterBytes = afterBytes;
    answer.pauseMs = pauseMs;
    return answer;
}

}  // namespace peers
