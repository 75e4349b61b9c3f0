#pragma once
#include <memory>
#include <string>

class QVProperty;

// The channel through which one adapter reaches its bank. Every operation here succeeds
// without effect; a connector overrides what it needs. A connector belongs to one adapter and
// so to one thread at a time. Failure texts go into errBuf, never beyond errLen bytes.
class CBaseConnect {
public:
    virtual ~CBaseConnect() {}
    // 0: reply holds the bank's answer; non-zero: failure, the reason in errBuf.
    virtual int Send(std::string& reply, char* errBuf, int errLen) {
        (void)reply, (void)errBuf, (void)errLen;
        return 0;
    }
    // The communication parameters of one request or login check; false ends it with errBuf.
    virtual bool SetParam(const QVProperty& params, char* errBuf, int errLen) {
        (void)params, (void)errBuf, (void)errLen;
        return true;
    }
    // The wire text of the next Send.
    virtual void SetSendData(const std::string& request) { (void)request; }
    // Loads an outside client library; callers pass 0.
    virtual bool Init(int reserved, char* errBuf, int errLen) {
        (void)reserved, (void)errBuf, (void)errLen;
        return true;
    }
    virtual void Release() {}
    // Whether the bank's front end can be reached with the parameters last set.
    virtual bool HasConnection(char* errBuf, int errLen) {
        (void)errBuf, (void)errLen;
        return true;
    }
};

// Connector types: the numbers an adapter is built with.
namespace connecttype {
inline constexpr int kHostHttp = 1;            // HTTP through the host's back-end library
inline constexpr int kSocket = 2;
inline constexpr int kNvcp = 3;                // the NVCP client plug-in
inline constexpr int kDirectHttp = 4;          // HTTP the library carries out itself
inline constexpr int kBlockingSftp = 5;
inline constexpr int kMessageQueue = 6;        // the message-queue plug-in
inline constexpr int kFdepRouter = 7;          // the FDEP message router library
inline constexpr int kTransferFile = 8;        // files over the thread's TRSTYP transfer
inline constexpr int kNonBlockingSftp = 9;
inline constexpr int kCsdc = 10;
inline constexpr int kDirectHttpWithHead = 11; // kDirectHttp answered with the response head too
}  // namespace connecttype

// The connector of an adapter's connector type (connecttype); any other number gives HTTP
// through the host library. Never null.
std::unique_ptr<CBaseConnect> CreateConnector(int connectType);

// Tests of the static libraries only (the shared library has no way in): while set,
// CreateConnector asks factory first and uses what it returns unless null. nullptr restores
// the table.
using ConnectorFactoryForTesting = CBaseConnect* (*)(int connectType);
void SetConnectorFactoryForTesting(ConnectorFactoryForTesting factory);
