#pragma once

#include <string>
#include <vector>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SCB, version A; the bank's files travel through folders (FTP, share,
// SFTP or local copies under SCBPTH) by the transfer-file connector. Collected files carry a
// 17-character key (last-write time and number) in front of their remote name.
class CScbBank : public CBaseBank {
public:
    explicit CScbBank(int connectType);

    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    // Appends folder's collected files: sub-folders first, then the numbered names in number
    // order, then names not starting with 17 digits in name order. Names of 17 characters or
    // fewer are left alone.
    void ScanBankFiles(const std::string& folder, std::vector<std::string>& files);
    int HandleBankFile(const std::vector<std::string>& files, char** out, char* errBuf, int errLen);
    static std::string ReadBankFile(const std::string& path);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;

private:
    // Hands over the collected files, first fetching the bank's folders when none wait.
    int PollBankFiles(char** out, char* errBuf, int errLen);
};

}  // namespace Norvabank
