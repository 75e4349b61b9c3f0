#pragma once

#include <string>

#include "banks/files/csdc/CsdcFamily.h"

namespace Norvabank {

// Adapter for bank code ZCS, version N: requests are records of the request control table,
// each with its optional main and extension data files; answers are records of the response
// control table, one per poll, which may name data files to read and then delete.
class CZcsBank : public CsdcFamily {
public:
    explicit CZcsBank(int connectType);

    // 0 set up, 1 not (the reason logged).
    int InitHeadInfo(char* errBuf, int errLen);
    // The nested notice answer of one response record and its data: 1 with *out set.
    int BuildNoticeAnswer(const std::string& record, const std::string& mainData, const std::string& extensionData,
                          bool last, char** out, char* errBuf, int errLen);

protected:
    int Setup(char* errBuf, int errLen) override { return InitHeadInfo(errBuf, errLen); }
    std::string AppendRecords(const std::string& message) override;
    std::string ReadBackByte(const std::string& message, int offset) override;
    void Poll(char** out) override;

private:
    int m_responseHeaderLength = 0;
    int m_responseRecordLength = 0;
    int m_requestRecordLength = 0;
    std::string m_requestFile;
    std::string m_responseFile;
    std::string m_requestFolder;
    std::string m_responseFolder;
    std::string m_requestDataFolder;
    std::string m_responseDataFolder;
    bool m_initialised = false;
};

}  // namespace Norvabank
