#pragma once

#include <map>
#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version A over a TCP socket: the host text goes whole behind the
// ENCODE-flag head; the answer is an ap document in which configured texts (OLDSTR) become a
// blank or nothing (NEWSTR) and whose announced batch file (FileFlag, Cmp/BatchFileName) is
// fetched into FLPATH and put in as Cmp/RespPrvData.
class CAbcaBank : public CBaseBank {
public:
    explicit CAbcaBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    std::string ReplaceConfiguredWords(const std::string& text) const;
    bool ConvertReply(const std::string& reply, std::string& result, char* errBuf, int errLen);

    const std::map<std::string, std::string> m_words{{"blank", " "}, {"empty", ""}};
};
