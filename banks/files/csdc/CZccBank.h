#pragma once

#include <string>

#include "banks/files/csdc/CsdcFamily.h"

namespace Norvabank {

// Adapter for bank code ZCC, version N: no set-up; the down table's lengths are the
// parameters HEDLEN and CONLEN, its group field the 8 bytes at offset 14, and the read index
// lives only in the state file.
class CZccBank : public CsdcFamily {
public:
    explicit CZccBank(int connectType);

    // The notice answer of one group of records: 1 with *out set, 0 when data passes MAXFIL.
    int BuildNoticeAnswer(const std::string& data, char** out, bool last, char* errBuf, int errLen);

protected:
    int Setup(char* /*errBuf*/, int /*errLen*/) override { return 0; }
    std::string AppendRecords(const std::string& message) override;
    std::string ReadBackByte(const std::string& message, int offset) override;
    void Poll(char** out) override;
};

}  // namespace Norvabank
