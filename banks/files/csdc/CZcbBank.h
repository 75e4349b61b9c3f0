#pragma once

#include <string>

#include "banks/files/csdc/CsdcFamily.h"

namespace Norvabank {

// Adapter for bank code ZCB, version N: the up and down tables' lengths come from their
// headers; the group field of a down record is its 8 bytes at offset 15.
class CZcbBank : public CsdcFamily {
public:
    explicit CZcbBank(int connectType);

    // 0 set up, 1 not (the reason logged).
    int InitHeadInfo(char* errBuf, int errLen);
    // The notice answer of one group of records: 1 with *out set, 0 when data passes MAXFIL.
    int BuildNoticeAnswer(const std::string& data, char** out, bool last, char* errBuf, int errLen);

protected:
    int Setup(char* errBuf, int errLen) override { return InitHeadInfo(errBuf, errLen); }
    std::string AppendRecords(const std::string& message) override;
    std::string ReadBackByte(const std::string& message, int offset) override;
    void Poll(char** out) override;

private:
    std::string m_upFolder;
    std::string m_downFolder;
    std::string m_upFile;
    std::string m_downFile;
    int m_upHeaderLength = 0;
    int m_upRecordLength = 0;
    int m_downHeaderLength = 0;
    int m_downRecordLength = 0;
    bool m_initialised = false;
};

// The notice answer of one group of down records (FILCNT), with LocalMore unless last.
std::string CsdcGroupAnswer(const std::string& data, bool last);

}  // namespace Norvabank
