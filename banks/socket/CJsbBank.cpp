#include "banks/socket/CJsbBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
// send, fill, keep head, converts, empty text, no-<ap> text, by text, name check, delete copy,
// missing copy (before, after), unreadable fails, replace old record, log as received, log prefix
constexpr ApReplyVariant kVariant{Send::kUploadUnchanged, HeadFill::kZeroLeft, true, true, "响应报文为空", "银行返回报文格式有误。", false,
                                 NameCheck::kFolderThenName, true, kApMissingBefore, kApMissingAfter, false, false, false,
                                 "[PostRequest]: \r\n"};
}  // namespace

CJsbBank::CJsbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
