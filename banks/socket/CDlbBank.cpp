#include "banks/socket/CDlbBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
// send, fill, keep head, converts, empty text, no-<ap> text, by text, name check, delete copy,
// missing copy (before, after), unreadable fails, replace old record, log as received, log prefix
constexpr ApReplyVariant kVariant{Send::kUnchanged, HeadFill::kZeroLeft, true, true, "响应报文为空", nullptr, false, NameCheck::kFolderThenName,
                                 false, kApMissingBefore, kApMissingAfter, false, false, false, "[PostRequest]: \r\n"};
}  // namespace

CDlbBank::CDlbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
