#include "banks/socket/CXmbaBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
constexpr ApReplyVariant kVariant{Send::kHead, HeadFill::kZeroLeft, true, false, nullptr, nullptr, false, NameCheck::kFolderThenName, false,
                                 kApMissingBefore, kApMissingAfter, false, false, false, "[PostRequest]: \r\n"};
}  // namespace

CXmbaBank::CXmbaBank(int connectType) : ApReplyBank(connectType, kVariant) {}

}  // namespace Norvabank
