#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code BNP, version N; the bank is reached over SFTP file exchange; the host sends the connector's request document itself.
class CBnpBank : public SftpFileFamily {
public:
    explicit CBnpBank(int connectType);
};

}  // namespace Norvabank
