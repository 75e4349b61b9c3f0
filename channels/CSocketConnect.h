#pragma once
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "channels/CSocketRev.h"
#include "platform/Socket.h"

// One extra option set on every new connection before it opens, in list order.
struct SocketOption {
    int level = SOL_SOCKET;
    int optionName = 0;
    char value[64] = {};
    int valueLength = 0;  // bytes of value used, at most sizeof value

    SocketOption() = default;
    // An option with a 4-byte integer value, such as SO_RCVBUF.
    static SocketOption Int(int level, int optionName, int value);
};

// The connector of connection type 2: a TCP client that opens one new connection for every
// request, sends the request text and leaves the reading of the answer to its receive strategy,
// which knows where the bank's answer ends. Used by one thread at a time.
class CSocketConnect : public CBaseConnect {
public:
    // Decides whether the bytes received so far are a whole answer: 0 whole, 1 more to come,
    // anything else a broken answer. Used only while no strategy is installed.
    using CompletenessCheck = std::function<int(const std::string& received)>;

    CSocketConnect() = default;
    ~CSocketConnect() override = default;

    // Connects to SERVIP (a dotted IPv4 address; names are not resolved), sends the request and
    // returns the strategy's result with the answer in reply; 1 with the reason in errBuf on
    // every failure before that.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // SERVIP and SENDPT required, TIMOUT optional (milliseconds, 120000 when it is no positive
    // number). A SERVIP read stays stored when SENDPT then fails.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override { m_request = request; }
    // Whether a TCP connection to the server opens; unlike Send this also accepts a host name.
    bool HasConnection(char* errBuf, int errLen) override;

    // The strategy serves every later request; the one held before is deleted.
    void SetSocketRev(std::unique_ptr<CSocketRev> rev) { m_rev = std::move(rev); }
    // The held strategy, which a caller may reset.
    std::unique_ptr<CSocketRev>& GetSocketRev() { return m_rev; }
    // Replaces the whole option list.
    void SetSocketOptions(std::vector<SocketOption> options) { m_options = std::move(options); }
    const std::vector<SocketOption>& GetSocketOptions() const { return m_options; }
    void SetCompletenessCheck(CompletenessCheck check) { m_check = std::move(check); }

    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    int GetTimeoutMillis() const { return m_timeoutMs; }

private:
    bool ApplyOptions(int fd, std::string* error) const;
    // A connected socket with the options applied, or none with the reason in errBuf.
    platform::UniqueFd ConnectToBank(char* errBuf, int errLen);
    int ReceiveByCheck(int fd, std::string& reply, char* errBuf, int errLen);

    std::string m_host;
    int m_port = 0;
    std::string m_request;
    int m_timeoutMs = 120000;
    std::vector<SocketOption> m_options;
    std::unique_ptr<CSocketRev> m_rev;
    CompletenessCheck m_check;
};
