#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code HAN, version N over a TCP socket: a ten-character head of blanks and
// digits (right-aligned) in front of the GBK text; the answer's file flag and name are found by
// text, the fetched file goes in without line feeds.
class CHanBank : public ApReplyFamily {
public:
    explicit CHanBank(int connectType);

protected:
    std::string AnswerContent(const std::string& content, QVXmlDocument* doc) override;
};

}  // namespace Norvabank
