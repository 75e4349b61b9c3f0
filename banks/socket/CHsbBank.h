#pragma once

#include "banks/socket/common/ApReplyFamily.h"

// Adapter for bank code HSB, version A over a TCP socket: the host text carries its own head;
// a GBK ap answer may name a file, which replaces any serial_record, Base64-encoded for one
// transaction code.
class CHsbBank : public ApReplyFamily {
public:
    explicit CHsbBank(int connectType);

protected:
    std::string AnswerContent(const std::string& content, QVXmlDocument* doc) override;
};
