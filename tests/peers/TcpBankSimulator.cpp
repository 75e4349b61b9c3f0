/*
 * Plays the bank's side of a TCP exchange from a script and reports where the client strayed from
 * it. The Framing and FileHead functions build message bytes, the step functions wrap them, and
 * FileTransferSteps() joins them into a whole file exchange. One thread accepts connections in
 * turn and runs a script on each. It shares the scripts, the received bytes and the first mismatch
 * with the test under m_mutex. A test queues its scripts before the client connects, then calls
 * Mismatch(), which waits for them to be used up.
 */
#include "peers/TcpBankSimulator.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "peers/PeerSocket.h"

namespace peers {
namespace {

// The longest single wait of the server thread's accept, read and pause loops, so that each looks
// at m_stop again soon after the destructor sets it.
constexpr int kSliceMillis = 50;
// Widths and read lengths follow the field order in Build() and Reread(). Each read length is one
// less than its width, so the last byte of a field is sent but not read.
const int kFileWidths[] = {9, 2, 5, 4, 2, 9, 9, 9, 9, 2, 51};
const int kFileReads[] = {8, 1, 4, 3, 1, 8, 8, 8, 8, 1, 50};

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Left-aligned: with width 4 and blanks, "12" becomes "12" and two blanks, and "12345" becomes
// "1234".
std::string Fit(const std::string& text, std::size_t width, char fill) {
    std::string out = text.substr(0, width);
    out.resize(width, fill);
    return out;
}

// Right-aligned in width, filled on the left; a longer number keeps its leading digits.
std::string RightAligned(const std::string& text, int width, char fill) {
    // A negative width would turn into a huge size in the cast below, so it ends here.
    if (width <= 0) return std::string();
    const std::size_t w = static_cast<std::size_t>(width);
    if (text.size() >= w) return text.substr(0, w);
    return std::string(w - text.size(), fill) + text;
}

// Overwrites bytes and never changes the head's length. A negative offset, or one at or past the
// end, writes nothing, and a field that sticks out is cut: "0057" at offset 4 of a 6-byte head
// writes "00".
void Place(std::string& head, int offset, const std::string& field) {
    if (offset < 0) return;
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at >= head.size()) return;
    head.replace(at, std::min(field.size(), head.size() - at), field.substr(0, head.size() - at));
}

// Printable preview of bytes for mismatch texts.
std::string Preview(const std::string& bytes) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 80);
    for (std::size_t i = 0; i < shown; ++i) {
        // Without the unsigned step a byte such as 0xCE could be negative and print as \xFFFFFFCE.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (shown < bytes.size()) out += "...";
    return "\"" + out + "\"";
}

// Skips leading blanks, then reads digits up to the first other character: "00000042" gives "42",
// "12a" gives "12", and a field without digits gives "0". Reread() passes at most 8 bytes, so the
// value cannot overflow.
std::string NumberAsRead(const std::string& field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
    return std::to_string(value);
}

// Works on a copy, and whatever length the caller had set is replaced.
FileHead WithBodyLength(FileHead head, const std::string& body) {
    head.length = std::to_string(body.size());
    return head;
}

const char* StepName(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::kExpect: return "expect";
        case Step::Kind::kSend: return "send";
        case Step::Kind::kSendChunks: return "send chunks";
        case Step::Kind::kDelay: return "delay";
        case Step::Kind::kClose: return "close";
        case Step::Kind::kExpectClose: return "expect close";
    }
    return "?";
}

}  // namespace

Framing Framing::Raw() { return Framing(); }

Framing Framing::LengthHead(int headLength, int offset, int width, bool countsHead) {
    Framing f;
    f.kind = Kind::kLengthHead;
    f.headLength = headLength;
    f.lengthOffset = offset;
    f.lengthWidth = width;
    f.lengthCountsHead = countsHead;
    return f;
}

Framing Framing::EndMarker(const std::string& marker) {
    Framing f;
    f.kind = Kind::kEndMarker;
    f.endMarker = marker;
    return f;
}

// The head is nothing but the length field. The kind stays kLengthHead, so Frame() counts the
// marker in the length: a 2-byte body with a 4-byte marker announces 6.
Framing Framing::LengthHeadEndMarker(int width, const std::string& marker) {
    Framing f = LengthHead(width, 0, width);
    f.endMarker = marker;
    return f;
}

Framing Framing::HeadFlag(int headLength, int lengthOffset, int lengthWidth, int flagOffset, int flagWidth,
                          const std::string& moreFlag, const std::string& lastFlag) {
    Framing f = LengthHead(headLength, lengthOffset, lengthWidth);
    // LengthHead() has set its own kind, so this must come after it.
    f.kind = Kind::kHeadFlag;
    f.flagOffset = flagOffset;
    f.flagWidth = flagWidth;
    f.moreFlag = moreFlag;
    f.lastFlag = lastFlag;
    return f;
}

Framing Framing::FileMode() {
    Framing f;
    f.kind = Kind::kFileMode;
    return f;
}

std::string Framing::Frame(const std::string& body) const {
    switch (kind) {
        case Kind::kRaw: return body;
        case Kind::kEndMarker: return body + endMarker;
        case Kind::kLengthHead:
        case Kind::kHeadFlag:
        case Kind::kFileMode: {
            // A 10-byte body with a 6-byte marker announces 16, or 24 when an 8-byte head counts
            // as well. Only kLengthHead adds the marker.
            const long long length = static_cast<long long>(body.size() + (kind == Kind::kLengthHead ? endMarker.size() : 0)) +
                                     (lengthCountsHead ? headLength : 0);
            return FrameWithLength(body, length);
        }
    }
    return body;
}

// The announced number is written as given and not compared with the body, so a script can send a
// length that does not match. Kinds without a length field ignore it and go back to Frame(), which
// does not call here for them.
std::string Framing::FrameWithLength(const std::string& body, long long announced) const {
    if (kind == Kind::kFileMode) {
        FileHead head;
        head.length = std::to_string(announced);
        return head.Build() + body;
    }
    if (kind != Kind::kLengthHead && kind != Kind::kHeadFlag) return Frame(body);
    return Head(announced, lastFlag) + body + (kind == Kind::kLengthHead ? endMarker : std::string());
}

// Changes a copy, so one framing can serve as the base of several.
Framing Framing::WithLengthField(char fill, Align align) const {
    Framing f = *this;
    f.lengthFill = fill;
    f.lengthAlign = align;
    return f;
}

Framing Framing::WithHeadTemplate(const std::string& fixedBytes) const {
    Framing f = *this;
    f.headTemplate = fixedBytes;
    return f;
}

// Lays the head down in layers: the template cut or filled to the head's length, then the length
// field, then the flag. Where two overlap, the later one wins.
std::string Framing::Head(long long length, const std::string& flag) const {
    const std::size_t size = static_cast<std::size_t>(std::max(headLength, 0));
    std::string head = headTemplate.substr(0, size);
    head.resize(size, headFill);
    const std::string digits = std::to_string(length);
    Place(head, lengthOffset,
          lengthAlign == Align::kLeft ? Fit(digits, static_cast<std::size_t>(std::max(lengthWidth, 0)), lengthFill)
                                      : RightAligned(digits, lengthWidth, lengthFill));
    if (kind == Kind::kHeadFlag) Place(head, flagOffset, Fit(flag, static_cast<std::size_t>(std::max(flagWidth, 0)), ' '));
    return head;
}

// Each body gets a head of its own. Three bodies carry moreFlag, moreFlag and lastFlag; a single
// one carries lastFlag, and an empty list gives an empty string.
std::string Framing::FrameChain(const std::vector<std::string>& bodies) const {
    std::string out;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string& flag = i + 1 < bodies.size() ? moreFlag : lastFlag;
        out += Head(static_cast<long long>(bodies[i].size()), flag) + bodies[i];
    }
    return out;
}

// The head is 111 bytes, the sum of the widths, whatever the fields hold: short ones are filled
// with blanks and long ones cut.
std::string FileHead::Build() const {
    const std::string* fields[] = {&code, &second, &third, &result, &kind, &count,
                                   &number2, &length, &number4, &flag, &text};
    std::string head;
    for (std::size_t i = 0; i < 11; ++i) head += Fit(*fields[i], static_cast<std::size_t>(kFileWidths[i]), ' ');
    return head;
}

// Gives the head as a reader sees it who drops each field's last byte. A length of "123456789"
// comes back as "12345678". Text fields keep their blanks, so code that compares them must expect
// the full read length.
FileHead FileHead::Reread() const {
    FileHead out = *this;
    std::string* fields[] = {&out.code, &out.second, &out.third, &out.result, &out.kind, &out.count,
                             &out.number2, &out.length, &out.number4, &out.flag, &out.text};
    for (std::size_t i = 0; i < 11; ++i) {
        std::string read = Fit(*fields[i], static_cast<std::size_t>(kFileWidths[i]), ' ');
        read.resize(static_cast<std::size_t>(kFileReads[i]));
        // Indexes 5 to 8 are count, number2, length and number4. They come back as plain numbers,
        // so an empty one becomes "0".
        const bool number = i >= 5 && i <= 8;
        *fields[i] = number ? NumberAsRead(read) : read;
    }
    return out;
}

std::string FilePacket(FileHead head, const std::string& body) { return WithBodyLength(std::move(head), body).Build() + body; }

// The answer is a head alone: the received fields as reread, code and second blank, and a length
// of 0 because no body follows.
std::string FileModeAnswer(const FileHead& received) {
    FileHead answer = received.Reread();
    answer.code.clear();
    answer.second.clear();
    answer.result = "000";
    answer.length = "0";
    return answer.Build();
}

// Built from the last head received, but third comes from the first head of the exchange, which
// the caller has to pass in.
std::string FileModeClosingAnswer(const FileHead& last, const std::string& firstThird) {
    FileHead answer = last.Reread();
    answer.third = firstThird;
    answer.result = "000";
    answer.kind = "M";
    answer.flag = "N";
    const std::string received = "文件已收到";
    // The text is padded to 256 bytes, not characters. With the 6 bytes in front the body is 262
    // bytes, and that is the length announced.
    const std::string body = "M0032 " + RightAligned(received, 256, ' ');
    answer.length = std::to_string(body.size());
    return answer.Build() + body;
}

// Not a plain copy of the received bytes: numbers are written anew and each field's last byte
// becomes a blank.
std::string FileFlagEcho(const FileHead& received) { return received.Reread().Build(); }

// The simulator sends first. Each packet sent is followed by the answer expected for it, and one
// more answer closes the exchange. In flag style that last one repeats the echo of the last head.
std::vector<Step> FileTransferSteps(const FileHead& first, const std::string& firstBody,
                                    const std::vector<std::pair<FileHead, std::string>>& files, bool flagStyle) {
    std::vector<Step> steps{Send(FilePacket(first, firstBody))};
    // FilePacket() fills in the length on its own copy, so the same is done here; otherwise the
    // expected answer would be worked out from a different head than the client got.
    const FileHead firstSent = WithBodyLength(first, firstBody);
    const FileHead asRead = firstSent.Reread();
    const bool announcesFiles = asRead.kind == "F";
    // Decided on the values as reread, where an empty count has become "0". Without files to
    // follow, the script is the first packet alone.
    if (!announcesFiles || (flagStyle && asRead.count == "0")) return steps;
    auto answer = [&](const FileHead& head) { return flagStyle ? FileFlagEcho(head) : FileModeAnswer(head); };
    steps.push_back(Expect(answer(firstSent)));
    FileHead last = firstSent;
    for (const auto& file : files) {
        steps.push_back(Send(FilePacket(file.first, file.second)));
        last = WithBodyLength(file.first, file.second);
        steps.push_back(Expect(answer(last)));
    }
    steps.push_back(Expect(flagStyle ? FileFlagEcho(last) : FileModeClosingAnswer(last, asRead.third)));
    return steps;
}

Step Expect(const std::string& bytes) {
    Step s;
    s.kind = Step::Kind::kExpect;
    s.bytes = bytes;
    return s;
}

Step Send(const std::string& bytes) {
    Step s;
    s.kind = Step::Kind::kSend;
    s.bytes = bytes;
    return s;
}

Step SendChunks(const std::string& bytes, const std::vector<std::size_t>& sizes, int pauseMillis) {
    Step s;
    s.kind = Step::Kind::kSendChunks;
    s.bytes = bytes;
    s.chunks = sizes;
    s.millis = pauseMillis;
    return s;
}

Step Delay(int millis) {
    Step s;
    s.kind = Step::Kind::kDelay;
    s.millis = millis;
    return s;
}

Step Close() {
    Step s;
    s.kind = Step::Kind::kClose;
    return s;
}

Step ExpectClose() {
    Step s;
    s.kind = Step::Kind::kExpectClose;
    return s;
}

TcpBankSimulator::TcpBankSimulator(Framing framing) : m_framing(std::move(framing)) {
    std::string error;
    // Port 0 lets the system choose. When listening fails no thread is started, and Mismatch()
    // gives the reason.
    m_listener = platform::ListenTcp("127.0.0.1", 0, &m_port, &error);
    if (!m_listener) {
        m_mismatch = "cannot listen on 127.0.0.1: " + error;
        return;
    }
    m_thread = std::thread([this] { Serve(); });
}

TcpBankSimulator::~TcpBankSimulator() {
    // The flag must be set before the join, since the thread's loop ends only when it sees it.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TcpBankSimulator::Script(std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.push_back(std::move(steps));
}

// Used for connections that come when the queue of Script() is empty. Mismatch() does not wait for
// such connections to arrive.
void TcpBankSimulator::ScriptEvery(std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_every = std::move(steps);
    m_hasEvery = true;
}

// Waits until no script is queued and no connection is running, for at most m_waitMillis. A
// recorded mismatch takes precedence over the timeout texts, and an empty string means the scripts
// ran as written.
std::string TcpBankSimulator::Mismatch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done = m_changed.wait_for(lock, std::chrono::milliseconds(m_waitMillis),
                                         [this] { return m_scripts.empty() && !m_busy; });
    if (!m_mismatch.empty()) return m_mismatch;
    if (!done) {
        return m_busy ? "connection " + std::to_string(m_accepted) + " still running after the wait"
                      : std::to_string(m_scripts.size()) + " scripted connection(s) never came";
    }
    return std::string();
}

std::vector<std::string> TcpBankSimulator::Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int TcpBankSimulator::Accepted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

void TcpBankSimulator::Serve() {
    while (!m_stop) {
        platform::UniqueFd conn = peers::AcceptWithin(m_listener.Get(), kSliceMillis);
        if (!conn) continue;
        std::vector<Step> steps;
        bool scripted = true;
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_scripts.empty()) {
                steps = std::move(m_scripts.front());
                m_scripts.pop_front();
            } else if (m_hasEvery) {
                // Copied, not moved, because later connections need it again.
                steps = m_every;
            } else {
                scripted = false;
            }
            // Taking the script and setting m_busy happen under one lock. Otherwise Mismatch()
            // could see an empty queue and no running connection just before the last script
            // starts.
            index = m_received.size();
            m_received.emplace_back();
            ++m_accepted;
            m_busy = true;
        }
        // Fail() locks m_mutex itself, so the block above must have released it. With no steps,
        // RunConnection() goes straight to its closing part.
        if (!scripted) Fail(index, "accept", "no script was given for this connection");
        RunConnection(conn.Get(), steps, index);
        // Closed before m_busy is cleared, so the connection is gone by the time a waiting test
        // goes on.
        conn.Reset();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

// Returns 1 after adding some bytes to out, 0 when the client has closed, and -1 with a reason on
// an error, the deadline or a stop. One call may bring fewer bytes than wanted, so callers loop.
int TcpBankSimulator::ReadSome(int fd, std::size_t want, std::int64_t deadline, std::string* out, std::string* why) {
    while (!m_stop) {
        const std::int64_t left = deadline - NowMillis();
        if (left <= 0) break;
        std::string error;
        const int ready = peers::WaitReadable(fd, static_cast<int>(std::min<std::int64_t>(left, kSliceMillis)), &error);
        if (ready < 0) {
            *why = "wait failed: " + error;
            return -1;
        }
        if (ready == 0) continue;
        char buffer[65536];
        // Never asks for more than want, so bytes beyond an expected message stay in the socket
        // for the next step. Zero means whatever is there.
        const std::size_t ask = want == 0 ? sizeof buffer : std::min(want, sizeof buffer);
        const ssize_t got = ::recv(fd, buffer, ask, 0);
        if (got < 0 && errno == EINTR) continue;
        // A client that closes with bytes of ours unread resets the connection: it has closed.
        if (got < 0 && errno == ECONNRESET) return 0;
        if (got < 0) {
            *why = "receive failed: " + platform::ErrnoText(errno);
            return -1;
        }
        if (got == 0) return 0;
        out->append(buffer, static_cast<std::size_t>(got));
        return 1;
    }
    *why = "timed out";
    return -1;
}

// Sleeps in slices, so a long pause in a script does not hold up the destructor.
void TcpBankSimulator::Pause(int millis) {
    const std::int64_t end = NowMillis() + millis;
    while (!m_stop && NowMillis() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(end - NowMillis(), kSliceMillis)));
    }
}

// Runs the steps in order, each with a fresh deadline. The first step that fails ends the script,
// and the caller then closes the connection.
void TcpBankSimulator::RunConnection(int fd, const std::vector<Step>& steps, std::size_t index) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::int64_t deadline = NowMillis() + m_waitMillis;
        const std::string label = "step " + std::to_string(i + 1) + " (" + StepName(step.kind) + ")";
        std::string why;
        switch (step.kind) {
            case Step::Kind::kExpect: {
                std::string got;
                int rc = 1;
                while (got.size() < step.bytes.size() && rc > 0) {
                    rc = ReadSome(fd, step.bytes.size() - got.size(), deadline, &got, &why);
                }
                // Recorded before the checks, so Received() also shows what came in a step that
                // failed.
                Record(index, got);
                if (got.size() < step.bytes.size()) {
                    Fail(index, label, "expected " + std::to_string(step.bytes.size()) + " bytes " + Preview(step.bytes) +
                                       ", got " + std::to_string(got.size()) + " " + Preview(got) + " then " +
                                       (rc == 0 ? std::string("the client closed") : why));
                    return;
                }
                if (got != step.bytes) {
                    // Both strings have the same length here and differ, so the search stops
                    // inside them. Expected "ABCD" and received "ABXD" give offset 2.
                    std::size_t at = 0;
                    while (got[at] == step.bytes[at]) ++at;
                    Fail(index, label, "bytes differ at offset " + std::to_string(at) + ": expected " +
                                       Preview(step.bytes.substr(at)) + ", got " + Preview(got.substr(at)));
                    return;
                }
                break;
            }
            case Step::Kind::kSend:
                if (!peers::SendAll(fd, step.bytes.data(), step.bytes.size(), m_waitMillis, &why)) {
                    Fail(index, label, "send failed: " + why);
                    return;
                }
                break;
            case Step::Kind::kSendChunks: {
                std::size_t at = 0;
                std::vector<std::size_t> sizes = step.chunks;
                // The total size added at the end serves as "all that is left", cut to fit by the
                // min below. Ten bytes with sizes 3 and 4 go out as 3, 4 and 3.
                sizes.push_back(step.bytes.size());
                for (std::size_t n = 0; n < sizes.size() && at < step.bytes.size(); ++n) {
                    const std::size_t piece = std::min(sizes[n], step.bytes.size() - at);
                    if (n > 0) Pause(step.millis);
                    if (!peers::SendAll(fd, step.bytes.data() + at, piece, m_waitMillis, &why)) {
                        Fail(index, label, "send failed: " + why);
                        return;
                    }
                    at += piece;
                }
                break;
            }
            case Step::Kind::kDelay:
                Pause(step.millis);
                break;
            case Step::Kind::kClose:
                Finish(fd, index);  // the rest of the script is given up
                return;
            // Reads until the client closes and only then judges, so the message shows everything
            // that came. It ends the script; steps after it are not run.
            case Step::Kind::kExpectClose: {
                std::string got;
                int rc = 1;
                while (rc > 0) rc = ReadSome(fd, 0, deadline, &got, &why);
                Record(index, got);
                if (!got.empty()) Fail(index, label, "expected the client to close, got " + Preview(got));
                else if (rc < 0) Fail(index, label, "the client did not close: " + why);
                return;
            }
        }
    }
    Finish(fd, index);
}

// Only the sending side is shut, because closing with unread bytes could reset the connection and
// cost the client our last answer. The client then has m_waitMillis to close, and a byte sent in
// that time is a mismatch.
void TcpBankSimulator::Finish(int fd, std::size_t index) {
    // Let the client see the end of the stream, and catch whatever it still sends.
    ::shutdown(fd, SHUT_WR);
    std::string got;
    std::string why;
    int rc = 1;
    const std::int64_t deadline = NowMillis() + m_waitMillis;
    while (rc > 0) rc = ReadSome(fd, 0, deadline, &got, &why);
    Record(index, got);
    if (!got.empty()) Fail(index, "after the script", std::to_string(got.size()) + " bytes after the script: " + Preview(got));
    else if (rc < 0) Fail(index, "after the script", "the client did not close after the script: " + why);
}

// Adds to the connection's entry, so the steps of one script end up as one string. The index was
// fixed when the connection was accepted.
void TcpBankSimulator::Record(std::size_t index, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received[index] += bytes;
}

// Keeps the first mismatch only, since later ones may just follow from it. Connections count from
// 1 in the text. It must not be called with m_mutex held, which would lock it twice.
void TcpBankSimulator::Fail(std::size_t index, const std::string& where, const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mismatch.empty()) m_mismatch = "connection " + std::to_string(index + 1) + ", " + where + ": " + what;
}

}  // namespace peers
