#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code JPM, version N; the bank is reached over SFTP file exchange.
class CJpmBank : public SftpFileFamily {
public:
    explicit CJpmBank(int connectType);
};

}  // namespace Norvabank
