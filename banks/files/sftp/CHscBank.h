#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code HSC, version A; the bank is reached over SFTP file exchange.
class CHscBank : public SftpFileFamily {
public:
    explicit CHscBank(int connectType);
};

}  // namespace Norvabank
