/*
 * Runs the shared ap-reply flow with one setting changed: the text reported for an empty answer.
 */
#include "banks/socket/CDlbBank.h"

namespace Norvabank {
namespace {
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.emptyText = "响应报文为空";
    return v;
}();
}  // namespace

CDlbBank::CDlbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
