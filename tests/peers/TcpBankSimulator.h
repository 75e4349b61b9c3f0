#pragma once
// An in-process TCP bank for tests and benchmarks of socket channels and socket adapters.
//
// The simulator listens on 127.0.0.1 at a port the system picks (Port()) and serves the
// connections it is given scripts for, one after another, each on its own: a script is a list
// of steps (Expect the client's bytes, Send bytes, send in chunks, Delay, Close early, wait for
// the client to close). What the bank sends is built from a framing description (a length head,
// an end marker, head-and-flag packet chains, the file-mode packets with their 111-character
// head and acknowledgements), so a test states bodies and lets the framing add the rest:
//
//   peers::TcpBankSimulator bank(peers::Framing::LengthHead(8, 0, 8));
//   bank.Script({peers::Expect(request), bank.Reply("<rsp/>")});
//   ... the client under test connects to bank.Port() ...
//   EXPECT_EQ("", bank.Mismatch());             // the bank got exactly the expected bytes
//
// A length head may also end its body with a marker (LengthHeadEndMarker); the length then
// counts the marker too.
//
// Length heads: the length field is written right-aligned (the default) or left-aligned in its
// width and filled with lengthFill ('0' or ' '), independently of the head's other bytes. Those
// come from headTemplate when it is set (the head's fixed bytes; shorter templates are filled
// with headFill up to headLength) and are headFill otherwise. A head-and-flag head gets its flag
// written into the same template. So "       123", "123       ", "1532   " (flag "1" before a
// left-aligned six-character length in a seven-byte head) and "0053200000" are all framings:
//
//   peers::Framing f = peers::Framing::LengthHead(10, 0, 10);
//   f.lengthFill = ' ';                                 // "       123"
//   f.lengthAlign = peers::Framing::Align::kLeft;       // "123       "
//
// Every byte the client sends is recorded per connection (Received()). A step that does not
// get what it expects records the first mismatch and ends that connection. When its steps are
// done the bank shuts down its sending side and keeps reading until the client closes; bytes
// that arrive then are a mismatch too, so a client that sends more than it should is caught.
// The simulator's own waits are real time (they never use platform::Clock), so a test may fake
// the client's clock without slowing or speeding the bank.
//
// Thread use: Script, ScriptEvery and the accessors are called from the test's thread; the
// bank serves on a thread of its own, started by the constructor and stopped by the destructor.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace peers {

// How the bank frames one answer.
struct Framing {
    enum class Kind { kRaw, kLengthHead, kEndMarker, kHeadFlag, kFileMode };
    enum class Align { kRight, kLeft };
    Kind kind = Kind::kRaw;
    int headLength = 0;
    int lengthOffset = 0;
    int lengthWidth = 0;
    bool lengthCountsHead = false;
    char headFill = '0';     // the head's bytes outside the length field, where no template gives them
    char lengthFill = '0';   // pads the length inside its field
    Align lengthAlign = Align::kRight;
    std::string headTemplate;  // the head's fixed bytes; the length field and the flag are written into it
    int flagOffset = 0;      // head-and-flag packets
    int flagWidth = 0;
    std::string moreFlag;    // flag of every packet but the last
    std::string lastFlag;
    std::string endMarker;

    // The body as it is.
    static Framing Raw();
    // A head of headLength bytes with the decimal length of the body (plus the head when
    // countsHead) right-aligned in width bytes at offset, zero-filled.
    static Framing LengthHead(int headLength, int offset, int width, bool countsHead = false);
    // The body followed by the marker.
    static Framing EndMarker(const std::string& marker);
    // A zero-filled decimal length head of width bytes, then the body followed by the marker;
    // the length counts body and marker: "0000000013<edes></edes>" for "<edes>" and "</edes>".
    static Framing LengthHeadEndMarker(int width, const std::string& marker);
    // Packets of a head with a length field and a flag field; Frame gives one last packet.
    static Framing HeadFlag(int headLength, int lengthOffset, int lengthWidth, int flagOffset, int flagWidth,
                            const std::string& moreFlag, const std::string& lastFlag);
    // One file-mode packet of kind "M" (see FileHead).
    static Framing FileMode();

    // Copies with the length field's fill and alignment, or a head template, changed.
    Framing WithLengthField(char fill, Align align) const;
    Framing WithHeadTemplate(const std::string& fixedBytes) const;
    // The head of a packet whose body is length bytes long, with flag written (head-and-flag).
    std::string Head(long long length, const std::string& flag) const;

    // One whole answer around body.
    std::string Frame(const std::string& body) const;
    // The same with announced in the length field instead of the body's length (heads only).
    std::string FrameWithLength(const std::string& body, long long announced) const;
    // Head-and-flag: one packet per body, every one but the last flagged moreFlag.
    std::string FrameChain(const std::vector<std::string>& bodies) const;
};

// A file-mode packet head as a bank writes it: eleven fields, each left-aligned and filled with
// blanks to its width (9, 2, 5, 4, 2, 9, 9, 9, 9, 2, 51 = 111 bytes); longer texts are cut.
struct FileHead {
    std::string code;
    std::string second;
    std::string third;
    std::string result;
    std::string kind = "M";
    std::string count = "0";
    std::string number2 = "0";
    std::string length = "0";
    std::string number4 = "0";
    std::string flag = "N";
    std::string text;

    std::string Build() const;
    // The head as a client reads it back (the leading part of each field) and writes it again
    // (numbers as their decimal value): what a client echoes.
    FileHead Reread() const;
};

// A packet: head with its length field set to the body's length, then the body.
std::string FilePacket(FileHead head, const std::string& body);
// The answer a file-mode client sends for each received packet: the received head with code
// and second field blank, result "000" and length 0.
std::string FileModeAnswer(const FileHead& received);
// Its closing answer after the last file packet: the last head with the first head's third
// field, result "000", kind "M", flag "N" and the body "M0032", a blank and "文件已收到"
// right-aligned in 256 columns.
std::string FileModeClosingAnswer(const FileHead& last, const std::string& firstThird);
// The echo a file-flag client sends for each packet and once more at the end.
std::string FileFlagEcho(const FileHead& received);

struct Step {
    enum class Kind { kExpect, kSend, kSendChunks, kDelay, kClose, kExpectClose };
    Kind kind = Kind::kSend;
    std::string bytes;
    std::vector<std::size_t> chunks;
    int millis = 0;
};

// The client's next bytes must be exactly these.
Step Expect(const std::string& bytes);
Step Send(const std::string& bytes);
// bytes in pieces of the given sizes (what is left goes as one more piece), pauseMillis apart,
// so the client sees separate receives.
Step SendChunks(const std::string& bytes, const std::vector<std::size_t>& sizes, int pauseMillis = 30);
Step Delay(int millis);
// Ends the connection here, whatever the client still waits for.
Step Close();
// The client must close without sending anything more.
Step ExpectClose();

// The steps of a file transfer as a file-mode bank runs it: the first packet, then for each
// file packet the client's answer before it, the closing answer at the end. flagStyle: the
// client echoes heads (CSocketFileFlagRev) instead of answering (CSocketFileModRev); a
// flag-style client sends nothing when the first packet announces no file.
std::vector<Step> FileTransferSteps(const FileHead& first, const std::string& firstBody,
                                    const std::vector<std::pair<FileHead, std::string>>& files, bool flagStyle);

class TcpBankSimulator {
public:
    explicit TcpBankSimulator(Framing framing = Framing::Raw());
    ~TcpBankSimulator();
    TcpBankSimulator(const TcpBankSimulator&) = delete;
    TcpBankSimulator& operator=(const TcpBankSimulator&) = delete;

    unsigned short Port() const { return m_port; }
    const Framing& GetFraming() const { return m_framing; }

    // The steps of the next connection not yet scripted.
    void Script(std::vector<Step> steps);
    // The steps of every connection once the scripted ones are served (benchmarks).
    void ScriptEvery(std::vector<Step> steps);

    // Steps that send through the framing.
    Step Reply(const std::string& body) const { return Send(m_framing.Frame(body)); }
    Step ReplyWithLength(const std::string& body, long long announced) const {
        return Send(m_framing.FrameWithLength(body, announced));
    }
    Step ReplyChain(const std::vector<std::string>& bodies) const { return Send(m_framing.FrameChain(bodies)); }
    Step ReplyInChunks(const std::string& body, const std::vector<std::size_t>& sizes) const {
        return SendChunks(m_framing.Frame(body), sizes);
    }

    // Waits until every scripted connection has been served (at most WaitMillis), then the first
    // mismatch, or "" when each got exactly what its script expected.
    std::string Mismatch();
    // The bytes each connection received, in order of connection.
    std::vector<std::string> Received();
    // Connections accepted so far.
    int Accepted();
    // Longest wait for a client's bytes or close, and of Mismatch() for the scripts (30 s).
    void SetWaitMillis(int millis) { m_waitMillis = millis; }

private:
    void Serve();
    void RunConnection(int fd, const std::vector<Step>& steps, std::size_t index);
    // Reads at most want bytes (0: any) into *out until the deadline: 1 bytes, 0 closed,
    // -1 timed out or failed (the reason in *why).
    int ReadSome(int fd, std::size_t want, std::int64_t deadline, std::string* out, std::string* why);
    void Finish(int fd, std::size_t index);
    void Pause(int millis);
    void Record(std::size_t index, const std::string& bytes);
    void Fail(std::size_t index, const std::string& where, const std::string& what);

    Framing m_framing;
    platform::UniqueFd m_listener;
    unsigned short m_port = 0;
    int m_waitMillis = 30000;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<Step>> m_scripts;
    std::vector<Step> m_every;
    bool m_hasEvery = false;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    int m_accepted = 0;
    std::vector<std::string> m_received;
    std::string m_mismatch;
    std::thread m_thread;
};

}  // namespace peers
