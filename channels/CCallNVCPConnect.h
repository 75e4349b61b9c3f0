#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "channels/CBaseConnect.h"
#include "security/CPluginDll.h"

// Connector of connection type 3: each request goes to the NVCP client plug-in "NVCP.dll"
// (CallNVCPApi with the transaction code TXCODE, the request and a request id), whose text is
// the bank's answer; the exact text "ERROR" is a failure. One thread at a time.
class CCallNVCPConnect : public CBaseConnect {
public:
    CCallNVCPConnect();
    ~CCallNVCPConnect() override;

    // 0 with the plug-in's answer; 1 with its text, or ours when it could not be called or
    // threw (the holder is then deleted: the next Init loads again).
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // TXCODE is required.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override;
    // Loads the plug-in whenever none is held; at once true when it is.
    bool Init(int reserved, char* errBuf, int errLen) override;
    void Release() override;

    // "%d%02d%02d%02d%02d%02d%06d" of the local time with its millisecond; unique in the
    // process: when the clock has not passed the last id's millisecond the next one is used.
    static std::string MakeRequestId();

private:
    std::string m_request;
    std::string m_txCode;
    std::unique_ptr<CPluginDll> m_plugin;
};
