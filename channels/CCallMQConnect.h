#pragma once
#include <memory>
#include <string>

#include "channels/CBaseConnect.h"
#include "foundation/QVProperty.h"
#include "security/CPluginDll.h"

// Connector of connection type 6: the host's message-queue plug-in "MQCom.dll". Sending is
// one SendToMQ call; answers never come back through Send but through GetFromMQ, whose
// callback the plug-in calls once per message while the call runs. One thread at a time.
class CCallMQConnect : public CBaseConnect {
public:
    CCallMQConnect();
    ~CCallMQConnect() override;

    // The plug-in's result unchanged (0 success); reply is left as it was.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // Copies the whole record; no key is required.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    // The first character is the queue flag, the rest the body. Throws TException
    // "发送报文为空" for an empty text.
    void SetSendData(const std::string& request) override;
    // Creates the holder when there is none and loads the plug-in (once per holder).
    bool Init(int reserved, char* errBuf, int errLen) override;
    // Deletes the holder, which frees the library.
    void Release() override;

    // Listens with the given parameters (not the connector's own); the plug-in's result.
    int GetFromMQ(const QVProperty& params, MqNoticeCallback callback, void* context, char* errBuf, int errLen);

private:
    std::string m_body;
    std::string m_flag;
    QVProperty m_params;
    std::unique_ptr<CPluginDll> m_plugin;
};
