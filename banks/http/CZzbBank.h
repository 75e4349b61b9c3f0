#pragma once

#include <string>

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code ZZB, version N: BUSETYPE and the host's own query text URLPARAM, both required.
// A TRSCOD listed in DWLCOD asks the front end for a receipt, then picks the file up from
// DLPATH/FILEPATH, answers it in Base64 and deletes it.
class CZzbBank : public UrlPasswordFamily {
public:
    explicit CZzbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    int FetchReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    int ReadReceiptFile(const std::string& folder, const std::string& name, char** out, char* errBuf, int errLen);
};

}  // namespace Norvabank
