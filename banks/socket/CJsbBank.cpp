/*
 * Sets the options that make ApReplyFamily behave as this bank needs; being constexpr, they are
 * ready before any constructor runs.
 */
#include "banks/socket/CJsbBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kUploadUnchanged;
    v.emptyText = "响应报文为空";
    v.noApText = "银行返回报文格式有误。";
    v.deleteAfterRead = true;
    return v;
}();
}  // namespace

CJsbBank::CJsbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
