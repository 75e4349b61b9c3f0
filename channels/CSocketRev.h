#pragma once
#include <string>

// How a bank's answer on a socket ends. The socket connector connects, sends the whole request
// and hands the connected socket to its strategy, which reads one whole answer. A strategy
// holds only the framing values and time-out key it was built with, so one instance serves
// every request of its connector.
class CSocketRev {
public:
    virtual ~CSocketRev() = default;
    // Reads one whole answer from the connected socket sock into reply: 0, or 1 with the reason
    // in errBuf (cut to errLen). Closes sock before it returns on every path; the caller never
    // closes it again. The base reads nothing and answers 0 with reply untouched.
    virtual int RevData(int sock, std::string& reply, char* errBuf, int errLen);

    // Seconds to wait for data, from the calling thread's parameter named key: its value
    // ("0x" prefix read as hexadecimal), 180 when the thread has no context or the value is
    // empty, 0 or no number.
    static int GetTimeout(const std::string& key);
    // The wait in milliseconds that a strategy with this key applies before every receive.
    // TIMOUT is the connector's socket time-out in milliseconds, so a strategy keyed to it waits
    // exactly that long (120000 when it is not a positive number) and never longer than the
    // connector's own time-outs; any other key waits GetTimeout seconds, at least 15.
    static int WaitMillis(const std::string& key);
    // Receives until length bytes are in buffer or the bank stops early (closed, failed, or
    // silent for the socket's own receive time-out, 180 s when it has none); the count received.
    static int ReceiveBytes(int sock, char* buffer, int length, int flags);
};

// Writes text into errBuf and answers 1, the failing result of RevData.
int RevFailure(char* errBuf, int errLen, const std::string& text);
