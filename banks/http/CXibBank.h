#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code XIB, version A, over HTTP: the bank gets only the HTTP signing server's signature of the whole
// message; receipt requests (BUSTYP listed in DWLCOD) fetch FILURL and answer it in Base64.
class CXibBank : public CBaseBank {
public:
    explicit CXibBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    bool SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen);
    bool IsDownloadRequest(const std::string& message) const;
    int DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
