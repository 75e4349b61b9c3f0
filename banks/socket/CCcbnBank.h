#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CCB, version N over a TCP socket: the host's TX document goes out
// without its control block (after uploading FILE_DATA when FILE_FLG is "1") and is read up to
// "</TX>"; the answer's "&" are escaped and its detail entries' free-text fields made well-formed.
// For the TX_CODEs DWLCOD lists the file SOURCE is fetched into the answer, or into the receipt
// archive for ELEFLG "2". Login goes through the host's back end; AGENTFILE requests are paced.
class CCcbnBank : public CBaseBank {
public:
    explicit CCcbnBank(int connectType);
    CCcbnBank();

    int Login(const char* loginText, char* errBuf, int errLen) override;
    // R with the four free-text fields of every DETAILINFO entry of its DETAILLIST escaped.
    static std::string EscapeDetailList(const std::string& reply);

protected:
    void NeedSleep(const std::string& message, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool IsDownloadCode() const;
    std::string DownloadInto(std::string reply);
    void BuildFailAnswer(char** out, const char* failureText);
};

}  // namespace Norvabank
