#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code SJB, version A over a TCP socket: a ten-character head of digits then
// blanks (left-aligned) in front of the GBK text; an answer with "<file_flag>1</file_flag>"
// gets the named file, found in RootDir/Data/BNKTYP or fetched there, after its field_num.
class CSjbBank : public ApReplyFamily {
public:
    explicit CSjbBank(int connectType);

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    int FetchReplyFile(const std::string& answer, char** out, char* errBuf, int errLen);
    int InsertReplyFile(const std::string& answer, const std::string& folder, const std::string& name, char** out,
                        char* errBuf, int errLen);
};

}  // namespace Norvabank
