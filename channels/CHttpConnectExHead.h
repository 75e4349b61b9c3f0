#pragma once
#include <string>

#include "channels/CHttpConnectEx.h"

// Connector of connection type 11: the exchange of CHttpConnectEx answered with the response
// head and body together, each Base64-encoded, in a KPXDATA wrapper.
class CHttpConnectExHead : public CHttpConnectEx {
public:
    CHttpConnectExHead();
    ~CHttpConnectExHead() override;

    // 0 with reply replaced by "<KPXDATA>\r\n\t<HEAD>..</HEAD>\r\n\t<BODY>..</BODY>\r\n</KPXDATA>";
    // 1 with the failing step's text in errBuf.
    int Send(std::string& reply, char* errBuf, int errLen) override;
};
