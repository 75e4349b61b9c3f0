// The scripted HTTP bank peer: routes, turns, the 404 of an unrouted target, the parsed record,
// answer framings and several connections at once, over plain HTTP and HTTPS.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/HttpBankPeer.h"
#include "platform/Socket.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;

// One exchange written by hand; the whole answer up to the close.
std::string Exchange(int port, const std::string& request) {
    // Failures to connect or send come back as text in place of an answer, so the caller's
    // comparison fails and shows the reason.
    std::string error;
    platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", static_cast<unsigned short>(port), 5000, &error);
    if (!fd) return "connect: " + error;
    if (!platform::SendAll(fd.Get(), request.data(), request.size(), 5000, &error)) return "send: " + error;
    std::string answer;
    char buffer[4096];
    // Ends when the peer closes, on an error, or after five seconds without data, and returns what
    // has arrived so far. A partial answer is therefore a normal result, which the paused answer
    // below relies on.
    while (platform::WaitReadable(fd.Get(), 5000, &error) > 0) {
        const long n = platform::ReceiveSome(fd.Get(), buffer, sizeof buffer, &error);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

// No Connection header is sent, so a quick return depends on the peer closing after its answer.
std::string Get(int port, const std::string& target) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

using testsupport::BodyOf;

TEST(HttpBankPeerTest, RoutesAnswerInTurnWithTheLastRepeatingAndExactTargetsFirst) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The route matches the path and ignores the query, so /q?y=2 takes "one". The exact target
    // answers /q?x=1 without using up a turn, which leaves "two" for the next call and for every
    // one after it.
    bank.Route("GET", "/q", {HttpBankPeer::Ok("one"), HttpBankPeer::Ok("two")});
    bank.RouteTarget("/q?x=1", {HttpBankPeer::Ok("exact")});
    EXPECT_EQ("one", BodyOf(Get(bank.Port(), "/q?y=2")));
    EXPECT_EQ("exact", BodyOf(Get(bank.Port(), "/q?x=1")));
    EXPECT_EQ("two", BodyOf(Get(bank.Port(), "/q")));
    EXPECT_EQ("two", BodyOf(Get(bank.Port(), "/q")));
    // The 404 body repeats the full target, query included.
    const std::string missing = Get(bank.Port(), "/other?a=b");
    EXPECT_EQ(0u, missing.find("HTTP/1.1 404 ")) << missing;
    EXPECT_EQ("no route for /other?a=b", BodyOf(missing));
    // POST on a GET route is unrouted
    EXPECT_EQ(0u, Exchange(bank.Port(), "POST /q HTTP/1.1\r\nContent-Length: 0\r\n\r\n").find("HTTP/1.1 404 "));
}

// The target route is added first and still comes last. The first post satisfies both tests,
// header and body, and the earlier one wins; the second satisfies only the body test; the third
// satisfies neither and falls to the target.
TEST(HttpBankPeerTest, TestRoutesComeFirstInTheOrderAdded) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    bank.RouteTarget("/q", {HttpBankPeer::Ok("exact")});
    bank.RouteWhen([](const HttpRequest& r) { return r.Header("X-Op") == "list"; }, {HttpBankPeer::Ok("by header")});
    bank.RouteWhen([](const HttpRequest& r) { return r.body.find("<b/>") != std::string::npos; },
                   {HttpBankPeer::Ok("by body")});
    // Each line in head must bring its own CRLF, as Content-Length follows directly. The length is
    // taken from the body, which tells the peer where the request ends.
    const auto post = [&](const std::string& head, const std::string& body) {
        return BodyOf(Exchange(bank.Port(), "POST /q HTTP/1.1\r\n" + head + "Content-Length: " +
                                                std::to_string(body.size()) + "\r\n\r\n" + body));
    };
    EXPECT_EQ("by header", post("x-op: list\r\n", "<b/>"));
    EXPECT_EQ("by body", post("", "<a><b/></a>"));
    EXPECT_EQ("exact", post("", "<a/>"));
}

TEST(HttpBankPeerTest, RecordsEachRequestParsedAndRaw) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The query holds an escape and a name without a value, and one header comes twice in
    // different case, to show that the record neither decodes nor merges anything.
    const std::string raw = "POST /a/b.do?p=%20&q HTTP/1.1\r\nHost: h\r\nX-One: 1\r\nx-one: 2\r\n"
                            "Content-Length: 5\r\n\r\nhello";
    // No route is set, so the answer is a 404 and is ignored; the request is recorded all the
    // same.
    Exchange(bank.Port(), raw);
    const HttpRequest request = bank.LastRequest();
    EXPECT_EQ(raw, request.raw);
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("/a/b.do?p=%20&q", request.target);
    EXPECT_EQ("/a/b.do", request.path);
    EXPECT_EQ("p=%20&q", request.query);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "h"}, {"X-One", "1"}, {"x-one", "2"}, {"Content-Length", "5"}};
    EXPECT_EQ(headers, request.headers);
    // Lookup ignores case and returns the first of the repeated headers, "1" and not "2".
    EXPECT_EQ("1", request.Header("x-ONE"));
    EXPECT_FALSE(request.HasHeader("Accept"));
    EXPECT_EQ("hello", request.body);
    bank.Clear();
    EXPECT_EQ(0u, bank.RequestCount());
}

TEST(HttpBankPeerTest, AnswersChunkedOrEndedByCloseOrNotAtAll) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // Ten bytes in chunks of four give sizes 4, 4 and 2, then the closing chunk of size 0.
    bank.Route("GET", "/c", {HttpBankPeer::Chunked("abcdefghij", 4)});
    bank.Route("GET", "/u", {HttpBankPeer::UntilClose("to the end")});
    bank.Route("GET", "/h", {HttpBankPeer::HangUp()});
    const std::string chunked = Get(bank.Port(), "/c");
    EXPECT_NE(std::string::npos, chunked.find("Transfer-Encoding: chunked\r\n"));
    EXPECT_EQ("4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n", BodyOf(chunked));
    const std::string untilClose = Get(bank.Port(), "/u");
    EXPECT_EQ(std::string::npos, untilClose.find("Content-Length"));
    EXPECT_EQ("to the end", BodyOf(untilClose));
    // An empty string, not an error text, means that connecting and sending worked and the peer
    // closed without a byte.
    EXPECT_EQ("", Get(bank.Port(), "/h"));
}

TEST(HttpBankPeerTest, ServesSeveralConnectionsAtOnce) {
    // Held by pointer so the test can destroy the peer while a client is still waiting on it.
    auto bank = std::make_unique<HttpBankPeer>();
    ASSERT_TRUE(bank->Started()) << bank->Error();
    // The slow answer stops after its first bytes until the peer goes; served one at a time,
    // the fast request would wait behind it past the client's time-out.
    bank->Route("GET", "/slow", {HttpBankPeer::Paused(HttpBankPeer::Ok("slow"), 10, 60000)});
    bank->Route("GET", "/fast", {HttpBankPeer::Ok("fast")});
    std::string slow;
    // The port is copied into the lambda, so the thread never touches the pointer that is reset
    // below. The slow string is shared by reference and may be read only after the join.
    std::thread slowClient([&, port = bank->Port()] { slow = Get(port, "/slow"); });
    while (bank->RequestCount() == 0) std::this_thread::yield();
    EXPECT_EQ("fast", BodyOf(Get(bank->Port(), "/fast")));
    bank.reset();  // ends the pause
    slowClient.join();
    // The pause comes after 10 bytes, and the first 10 of the status line "HTTP/1.1 200" are
    // "HTTP/1.1 2".
    EXPECT_EQ("HTTP/1.1 2", slow);
}

}  // namespace
