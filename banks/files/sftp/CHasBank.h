#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

// Adapter for bank code HAS, version N; the bank is reached over SFTP file exchange.
class CHasBank : public Norvabank::SftpFileFamily {
public:
    explicit CHasBank(int connectType);
};
