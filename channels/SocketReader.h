#pragma once
#include <cstddef>
#include <string>

// The largest answer a receive strategy accepts, and so the largest length a head may
// announce: a broken or hostile length field never sizes a buffer beyond it.
constexpr std::size_t kMaxAnswerBytes = 256u * 1024 * 1024;

// The socket time-out in milliseconds that TIMOUT gives the connector: its value when it is a
// positive number, else 120000.
int SocketTimeoutMillis(const std::string& timoutText);

// Reads from one connected socket for the receive strategies, so that each strategy says only
// where its answer ends. Every receive is preceded by a poll of at most the wait given at
// construction, so a silent bank ends a read after that wait and never later. A receive of
// 0 bytes means the bank closed its side. The reader never closes the socket.
class SocketReader {
public:
    enum Status { kOk, kTimedOut, kWaitFailed, kClosed, kFailed };

    SocketReader(int fd, int waitMillis);

    // Waits until data or the end of the stream is there.
    Status Wait();
    // Wait, then one receive of at most length bytes, appended to out; kClosed when the bank
    // closed. LastCount() gives the number received.
    Status ReceiveSome(std::size_t length, std::string& out);
    // Appends exactly length bytes to out. Each receive of 0 bytes is an empty read, followed by
    // a pause of emptyPauseMillis on the clock seam; at maxEmptyReads of them (at least one)
    // the read ends kClosed with the bytes that did arrive still appended. A length above
    // kMaxAnswerBytes is kFailed at once.
    Status ReceiveExactly(std::size_t length, std::string& out, int maxEmptyReads = 1, int emptyPauseMillis = 0);
    // Sends every byte of data, waiting at most the reader's wait for room each time.
    bool SendAll(const std::string& data);

    std::size_t LastCount() const { return m_lastCount; }
    // What went wrong with the last call that did not answer kOk or true.
    const std::string& Reason() const { return m_reason; }
    int WaitMillis() const { return m_waitMillis; }

private:
    int m_fd;
    int m_waitMillis;
    std::size_t m_lastCount = 0;
    std::string m_reason;
};

// text with its first "%s" replaced by reason. The reason is copied as plain text, never used
// as a format.
std::string WithReason(const std::string& text, const std::string& reason);

// Every NUL byte of text from position from on becomes a blank.
void BlankNuls(std::string& text, std::size_t from = 0);

// The decimal number in the field of text at offset, width bytes long (cut where text ends;
// a negative offset or width gives an empty field). Blanks around the digits are allowed and
// an empty field is 0; anything but digits, or a number above kMaxAnswerBytes, is false with
// the reason, naming the field by what, in *why.
bool ReadLengthField(const std::string& text, int offset, int width, std::size_t* value, std::string* why,
                     const std::string& what = "报文长度");
