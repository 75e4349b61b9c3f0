#pragma once
#include <string>

#include "channels/CBaseConnect.h"

// Connector of the configurable adapter's COMTYP HESSIAN: the request text is the one string
// argument of the remote method HESCAL at "http(s)://" SERVIP ":" SENDPT CMDSTR, sent as
// UTF-8; the string result, back in the system code page, is the bank's answer. One thread at
// a time.
class CHessianConnect : public CBaseConnect {
public:
    CHessianConnect();
    ~CHessianConnect() override;

    // 0 with the answer (empty for a result that is no string); 1 with
    // "发送业务到对方银行失败：..." for a transport failure, a reply that is not whole, or a fault.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // SERVIP, SENDPT, HESCAL required, in this order (values read before a failure stay);
    // CMDSTR kept from earlier requests when empty; BHTTPS "true" sets HTTPS for good. A piece
    // of the URL with a blank or a control character is refused naming its key.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override;

    // "https://" or "http://", server, ":", port and path, joined as they are.
    std::string ServiceAddress() const;

private:
    std::string m_server;
    std::string m_port;
    std::string m_path;
    std::string m_request;
    std::string m_method;
    bool m_https = false;
};
