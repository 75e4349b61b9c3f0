#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code UOB, version N; the bank is reached over SFTP file exchange.
class CUobBank : public SftpFileFamily {
public:
    explicit CUobBank(int connectType);
};

}  // namespace Norvabank
