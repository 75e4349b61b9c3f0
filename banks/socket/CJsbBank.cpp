#include "banks/socket/CJsbBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
constexpr ApReplyVariant kVariant{Send::kUploadUnchanged, HeadFill::kZeroLeft, true, true, "响应报文为空", "银行返回报文格式有误。", false,
                                 NameCheck::kFolderThenName, true, kApMissingBefore, kApMissingAfter, false, false, false,
                                 "[PostRequest]: \r\n"};
}  // namespace

CJsbBank::CJsbBank(int connectType) : ApReplyBank(connectType, kVariant) {}

}  // namespace Norvabank
