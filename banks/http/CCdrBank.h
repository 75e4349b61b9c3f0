#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// CDR: the host's message with the HTTP signing server's signature appended, sent as it is;
// an answer that is a file (a PDF receipt) comes back to the host in Base64.
class CCdrBank : public CBaseBank {
public:
    explicit CCdrBank(int connectType);

    // The pipeline of its own: log copies recoded by LOGCOD, REQCOD and RESCOD, the parameters
    // a plain copy of the thread's, and the file answer.
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    // The signed message out and the bank's answer back: 0, or the failing step's result.
    int SendToBank(std::string& messageText, const QVProperty& params, std::string& answer, char* errBuf,
                   int errLen);
    // A file answer saved under folder and wrapped for the host, any other answer as it came.
    int HandOverAnswer(std::string& answer, const std::string& folder, char** out, char* errBuf, int errLen);
};

// Whether an answer (its log copy) is a file: it starts with none of the bank's text markers.
bool IsCdrFileAnswer(const std::string& logCopy);
// The host's answer for a received file.
std::string CdrFileAnswer(const std::string& fileBytes);

}  // namespace Norvabank
