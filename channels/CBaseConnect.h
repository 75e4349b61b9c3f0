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

// The connector of an adapter's connector type: 1 HTTP through the host library, 2 socket,
// 3 NVCP, 4 HTTP over WinHTTP, 5 blocking SFTP, 6 message queue, 7 FDEP, 8 transfer file,
// 9 non-blocking SFTP, 10 CSDC, 11 HTTP over WinHTTP with the answer's headers; any other
// number HTTP through the host library. Never null.
std::unique_ptr<CBaseConnect> CreateConnector(int connectType);

// Tests of the static libraries only (the shared library has no way in): while set,
// CreateConnector asks factory first and uses what it returns unless null. nullptr restores
// the table.
using ConnectorFactoryForTesting = CBaseConnect* (*)(int connectType);
void SetConnectorFactoryForTesting(ConnectorFactoryForTesting factory);
