#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code DBS, version N; the bank is reached over SFTP file exchange; always over the non-blocking connector.
class CDbsBank : public SftpFileFamily {
public:
    explicit CDbsBank(int connectType);
};

}  // namespace Norvabank
