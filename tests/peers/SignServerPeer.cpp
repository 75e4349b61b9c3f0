#include "peers/SignServerPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "peers/PeerSocket.h"

namespace {

constexpr int kPollMs = 20;
constexpr int kSendTimeoutMs = 30000;
constexpr auto kPiecePause = std::chrono::milliseconds(5);

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

SignServerPeer::SignServerPeer()
    : m_complete([](const std::string& received) { return EndsWith(received, "</msg>"); }) {
    m_listener = platform::ListenTcp("127.0.0.1", 0, &m_port, &m_error);
    if (!m_listener) {
        m_port = 0;
        return;
    }
    // Started last, once the listener exists. After a failed listen there is no thread, which is
    // why the destructor asks joinable first.
    m_thread = std::thread([this] { Serve(); });
}

SignServerPeer::~SignServerPeer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void SignServerPeer::Answer(Mode mode, const std::string& reply, std::size_t pieceSize) {
    Answers({Reply{mode, reply, pieceSize}});
}

void SignServerPeer::Answers(std::vector<Reply> replies) {
    // The list is never left empty, since Handle reads the entry at m_nextReply without checking.
    if (replies.empty()) replies.push_back(Reply{});
    for (Reply& r : replies) {
        // A piece size of 0 would keep the kInPieces loop at the same position forever.
        if (r.pieceSize == 0) r.pieceSize = 1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies = std::move(replies);
    m_nextReply = 0;
}

std::function<bool(const std::string&)> SignServerPeer::TextEnd(const std::string& tail) {
    // tail is captured by value, because the returned function outlives this call.
    return [tail](const std::string& received) {
        return received.size() >= tail.size() && received.compare(received.size() - tail.size(), tail.size(), tail) == 0;
    };
}

std::function<bool(const std::string&)> SignServerPeer::HttpRequestEnd() {
    return [](const std::string& received) {
        const std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos) return false;
        std::size_t length = 0;
        std::size_t pos = 0;
        while (pos < headEnd) {
            std::size_t eol = received.find("\r\n", pos);
            if (eol == std::string::npos || eol > headEnd) eol = headEnd;
            const std::string line = received.substr(pos, eol - pos);
            const std::string name = "content-length:";
            if (line.size() > name.size()) {
                std::string lower = line.substr(0, name.size());
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // The name is compared in lower case, as HTTP header names ignore case; strtoul
                // skips the blanks before the number.
                if (lower == name) length = std::strtoul(line.c_str() + name.size(), nullptr, 10);
            }
            pos = eol + 2;
        }
        // The 4 is the blank line's CR LF CR LF. With headEnd at 50 and a Content-Length of 10,
        // the request is complete at 64 bytes; without that header, at 54.
        return received.size() >= headEnd + 4 + length;
    };
}

void SignServerPeer::SetRequestEnd(std::function<bool(const std::string&)> complete) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_complete = std::move(complete);
}

std::vector<std::string> SignServerPeer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string SignServerPeer::Garble(const std::string& reply) {
    std::string out;
    out.reserve(reply.size() + 64);
    // XOR changes every byte but keeps the length: 'A' (0x41) becomes 0x1B.
    for (char c : reply) out += static_cast<char>(c ^ 0x5A);
    // The length is given because the first byte is NUL, which would end a plain C string at once.
    out.append("\0\xFF\x80", 3);
    // Closing tags come before their opening ones and the last tag is cut off, so a search for a
    // tag pair meets them in the wrong order.
    out += "</signed_data>QUJD<signed_data></error_no>9<error_no></msg_body";
    return out;
}

void SignServerPeer::Serve() {
    while (!m_stop) {
        platform::UniqueFd conn = peers::AcceptWithin(m_listener.Get(), kPollMs);
        if (conn) Handle(std::move(conn));
    }
}

void SignServerPeer::Handle(platform::UniqueFd conn) {
    std::function<bool(const std::string&)> complete;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that it runs without the mutex; a SetRequestEnd made meanwhile counts from the
        // next connection.
        complete = m_complete;
    }
    std::string received;
    bool clientLeft = false;
    char buffer[4096];
    // Asked before the first read too, so a test that accepts the empty text gets its answer sent
    // without any request. With an empty function, reading goes on until the client leaves or the
    // server stops.
    while (!m_stop && !(complete && complete(received))) {
        const int ready = peers::WaitReadable(conn.Get(), kPollMs, nullptr);
        if (ready == 0) continue;
        const long got = ready > 0 ? platform::ReceiveSome(conn.Get(), buffer, sizeof buffer, nullptr) : -1;
        if (got <= 0) {
            clientLeft = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    Mode mode;
    std::string reply;
    std::size_t pieceSize;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the answer goes out, so a client that has its reply finds its request
        // here. A request cut short by the client's leaving or by a stop is recorded as well, and
        // uses up a reply.
        m_requests.push_back(received);
        const Reply& next = m_replies[m_nextReply];
        // The index stays on the last entry: three replies are used as 0, 1, 2, 2 and so on.
        if (m_nextReply + 1 < m_replies.size()) ++m_nextReply;
        // The fields are copied out under the lock, since Answers may replace the list that next
        // refers to.
        mode = next.mode;
        reply = next.text;
        pieceSize = next.pieceSize;
    }
    switch (mode) {
        case Mode::kWhole:
            peers::SendAll(conn.Get(), reply.data(), reply.size(), kSendTimeoutMs, nullptr);
            break;
        case Mode::kInPieces: {
            // Without Nagle's delay each piece leaves as its own segment.
            const int one = 1;
            setsockopt(conn.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (std::size_t pos = 0; pos < reply.size() && !m_stop; pos += pieceSize) {
                // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
                const std::size_t n = reply.size() - pos < pieceSize ? reply.size() - pos : pieceSize;
                if (!peers::SendAll(conn.Get(), reply.data() + pos, n, kSendTimeoutMs, nullptr)) break;
                std::this_thread::sleep_for(kPiecePause);
            }
            break;
        }
        case Mode::kAnswerThenHold:
            peers::SendAll(conn.Get(), reply.data(), reply.size(), kSendTimeoutMs, nullptr);
            [[fallthrough]];
        case Mode::kStall:
            // Keeps the connection open without sending anything more. A client that left while
            // its request was being read ends this at once.
            while (!m_stop && !clientLeft) {
                const int ready = peers::WaitReadable(conn.Get(), kPollMs, nullptr);
                if (ready == 0) continue;
                // Further bytes from the client are read and dropped; only the end of the stream
                // or a failure counts as leaving.
                clientLeft = ready < 0 || platform::ReceiveSome(conn.Get(), buffer, sizeof buffer, nullptr) <= 0;
            }
            break;
        case Mode::kGarbled: {
            const std::string garbled = Garble(reply);
            peers::SendAll(conn.Get(), garbled.data(), garbled.size(), kSendTimeoutMs, nullptr);
            break;
        }
    }
}
