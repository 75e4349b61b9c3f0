#pragma once
// A bank that speaks HTTP(S) on 127.0.0.1, for adapter tests, built on LoopbackHttpServer.
//
// Answers are scripted per route: a route is a test on the parsed request (body text, header
// line, path...), an exact target (path with its query, as sent, any method) or a method and a
// path (the query not looked at); tests are tried first, in the order added, then exact targets.
// A route gives its answers in turn, the last one repeating. A request no route takes gets
// 404 with "no route for <target>" as its body. Every request is recorded raw and parsed
// (method, target as sent, header lines in order, body by Content-Length). Answers carry
// Content-Length, come chunked or end with the connection, and may be delayed, cut off or
// paused part way (LoopbackHttpServer::Answer). Connections are served several at once. With
// HttpsTestPeers the bank speaks HTTPS with a certificate of the trusted test authority for
// "127.0.0.1"; point NORVABANK_CA_FILE at HttpsTestPeers::CaFile.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"

namespace peers {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // target before "?"
    std::string query;   // target after "?", empty without one
    std::vector<std::pair<std::string, std::string>> headers;  // name and value, in order
    std::string body;    // Content-Length bytes after the head
    std::string raw;

    // The first header of that name (letter case ignored); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // The value of the first "name=" item of query, "%XX" and "+" decoded as a server reads a
    // form; empty when absent.
    std::string QueryValue(const std::string& name) const;
    // Splits a raw request; a text without a head gives empty fields but raw.
    static HttpRequest Parse(const std::string& raw);
};

class HttpBankPeer {
public:
    using Answer = LoopbackHttpServer::Answer;

    // Plain HTTP.
    HttpBankPeer();
    // HTTPS with a server certificate issued by the trusted authority of https.
    explicit HttpBankPeer(HttpsTestPeers& https);
    // Stops the server, and so every connection, before the routes go.
    ~HttpBankPeer();
    HttpBankPeer(const HttpBankPeer&) = delete;
    HttpBankPeer& operator=(const HttpBankPeer&) = delete;

    // False with the reason in Error() when the server could not start.
    bool Started() const { return m_server && m_server->Started(); }
    std::string Error() const;
    int Port() const { return m_server ? m_server->Port() : 0; }

    // Answers of the requests with that method and path.
    void Route(const std::string& method, const std::string& path, std::vector<Answer> answers);
    // Answers of the requests whose target is exactly target.
    void RouteTarget(const std::string& target, std::vector<Answer> answers);
    // Answers of the requests for which when is true; tried before the other routes.
    void RouteWhen(std::function<bool(const HttpRequest&)> when, std::vector<Answer> answers);
    // Drops every route and every recorded request.
    void Clear();

    std::vector<HttpRequest> Requests() const;
    // The last request; empty fields when there was none.
    HttpRequest LastRequest() const;
    std::size_t RequestCount() const;
    // Whether requests are recorded (the default); a benchmark turns it off.
    void KeepRequests(bool keep);

    // 200 (or status) with Content-Length.
    static Answer Ok(const std::string& body, const std::string& contentType = "text/xml");
    static Answer Status(int status, const std::string& body, const std::string& contentType = "text/plain");
    // Chunked transfer coding, pieces of chunkSize bytes.
    static Answer Chunked(const std::string& body, std::size_t chunkSize = 7);
    // No length: the body ends when the connection closes.
    static Answer UntilClose(const std::string& body);
    // The request is read, then the connection closed without an answer.
    static Answer HangUp();
    static Answer Delayed(Answer answer, int delayMs);
    // The first afterBytes bytes, a pause of pauseMs, then the rest.
    static Answer Paused(Answer answer, long afterBytes, int pauseMs);

private:
    struct Routed {
        std::vector<Answer> answers;
        std::size_t next = 0;
    };
    Answer Respond(const std::string& raw);
    void Attach();

    std::string m_error;
    std::unique_ptr<LoopbackHttpServer> m_server;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::function<bool(const HttpRequest&)>, Routed>> m_tests;
    std::map<std::string, Routed> m_targets;
    std::map<std::string, Routed> m_routes;  // key: method + " " + path
    std::size_t m_cleared = 0;               // requests recorded before the last Clear
};

}  // namespace peers
