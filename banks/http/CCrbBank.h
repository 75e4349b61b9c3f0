#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// CRB: downloads over a plain HTTP GET of the bank's download service, uploads dropped into the
// local folder UPPATH before the ordinary request; other requests go without their <KPXDATA>
// block through the base pipeline. GBK throughout.
class CCrbBank : public CBaseBank {
public:
    explicit CCrbBank(int connectType);
    ~CCrbBank() override;

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // The download request: 0 with the file's answer in *out, 1 with the reason in errBuf.
    int DownloadFile(const std::string& message, char** out, char* errBuf, int errLen);
    // code "0" with the body, "1" not reached, "2" status not 200, "3" no usable Content-Length.
    static void HttpGetFile(const std::string& host, const std::string& port, const std::string& target,
                            std::string& code, std::string& reason, std::string& content);
    static int ResponseFile(const std::string& code, const std::string& reason, const std::string& content, char** out);
    // Writes the host's file into UPPATH: 0 written, 1 with the reason in errBuf.
    int UploadFile(const std::string& message, char* errBuf, int errLen);
};

}  // namespace Norvabank
