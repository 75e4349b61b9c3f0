#include "banks/socket/CHanBank.h"

#include "foundation/StringUtils.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
// send, fill, keep head, converts, empty text, no-<ap> text, by text, name check, delete copy,
// missing copy (before, after), unreadable fails, replace old record, log as received, log prefix
constexpr ApReplyVariant kVariant{Send::kHead, HeadFill::kBlankLeft, false, true, "响应报文为空",
                                 "银行返回报文格式有误。", true, NameCheck::kFolderThenName, true,
                                 kApMissingBefore, kApMissingAfter, false, false, false, "[PostRequest]: \r\n"};
}  // namespace

CHanBank::CHanBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

std::string CHanBank::AnswerContent(const std::string& content, QVXmlDocument* /*doc*/) {
    return RemoveChar(content, '\n');
}

}  // namespace Norvabank
