#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HBR, version N over a TCP socket. The host hands in the whole frame (a
// 30-byte head and a triple-DES body) as Base64; its bytes go out unchanged and the answer's
// bytes come back as Base64. The bodies are deciphered only for the log, with the key the login
// check stored for the bank type. FILEFLAG "1" fetches a batch file instead, with tries and
// pauses, and answers its content in a KPXDATA block.
class CHbrBank : public CBaseBank {
public:
    explicit CHbrBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // Creates folder and its missing parents; false with the reason.
    static bool MakeDirectories(const std::string& folder, std::string& reason);

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    // A batch file's download, or the host's frame sent on to the bank unchanged.
    int RelayRequest(const std::string& headerText, const std::string& messageText, char** out, char* errBuf,
                     int errLen);
    int DownloadBatchFile(const std::string& message, char** out, char* errBuf, int errLen);
    void BuildBatchAnswer(const std::string& result, const std::string& message, const std::string& fileState,
                          const std::string& content, char** out);
    std::string MessageKey() const;
};

}  // namespace Norvabank
