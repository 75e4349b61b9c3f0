#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZJR, version N over a TCP socket: the message goes out without its
// control block behind an eight-digit zero-filled head; FILEFLAG "1" uploads a file first,
// FILEFLAG "2" fetches the file an answer with FileFlg "2" offers and puts it, Base64, in front
// of "</service>". Login is the back-end login check.
class CZjrBank : public CBaseBank {
public:
    explicit CZjrBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    // The file block put into the answer; result in decimal, content Base64-encoded.
    static std::string BuildFileAnswer(int result, const std::string& content, const char* message);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool AddDownloadedFile(const std::string& name, std::string& answer, char* errBuf, int errLen);

    std::string m_downloadName;  // set by a send step with FILEFLAG "2", used by its reply step
};

}  // namespace Norvabank
