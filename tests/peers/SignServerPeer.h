#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

// A loopback server for client tests: listens on 127.0.0.1 at a port the system picks, serves
// one connection at a time on its own thread until destroyed, reads each request until it is
// complete, records it and answers as told. Made for the signing server's exchange; any
// request-answer client over TCP can use it by setting its own request end. With
// SetRequestEnd(HttpRequestEnd()) it is the INFOSEC signing front: a request ends after its
// head and Content-Length body bytes.
//
//   SignServerPeer front;
//   front.SetRequestEnd(SignServerPeer::HttpRequestEnd());
//   front.Answers({{Mode::kWhole, "<result>0</result><sign>S</sign>"}, {Mode::kAnswerThenHold, "..."}});
class SignServerPeer {
public:
    enum class Mode {
        kWhole,     // the reply in one send, then close
        kInPieces,  // the reply in pieces of pieceSize bytes with pauses between, then close
        kStall,     // no answer; the connection stays open until the client leaves
        kGarbled,   // Garble(reply), then close
        kAnswerThenHold,  // the reply in one send; the connection stays open until the client leaves
    };

    // One connection's answer.
    struct Reply {
        Mode mode = Mode::kWhole;
        std::string text;
        std::size_t pieceSize = 5;
    };

    SignServerPeer();
    ~SignServerPeer();
    SignServerPeer(const SignServerPeer&) = delete;
    SignServerPeer& operator=(const SignServerPeer&) = delete;

    // 0 when the peer could not listen (Error() says why).
    unsigned short Port() const { return m_port; }
    const std::string& Error() const { return m_error; }

    // What every later connection gets.
    void Answer(Mode mode, const std::string& reply = std::string(), std::size_t pieceSize = 5);
    // Answers in turn, one per connection from now on, the last repeating.
    void Answers(std::vector<Reply> replies);
    // When the bytes received so far make a whole request. The default: they end in "</msg>".
    // A client that half-closes or leaves also ends its request.
    void SetRequestEnd(std::function<bool(const std::string&)> complete);

    // The request end of an HTTP request: the head up to the empty line, then as many bytes as
    // its Content-Length says (none without one).
    static std::function<bool(const std::string&)> HttpRequestEnd();
    // A request that ends in tail, such as the ncsign server's "</ncsign>".
    static std::function<bool(const std::string&)> TextEnd(const std::string& tail);

    // The bytes of each connection's request, oldest first.
    std::vector<std::string> Requests() const;

    // The reply made unreadable: every byte changed, then noise with zero bytes and element
    // tags in the wrong order.
    static std::string Garble(const std::string& reply);

private:
    void Serve();
    void Handle(platform::UniqueFd conn);

    platform::UniqueFd m_listener;
    unsigned short m_port = 0;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Reply> m_replies{Reply{}};
    std::size_t m_nextReply = 0;
    std::function<bool(const std::string&)> m_complete;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
