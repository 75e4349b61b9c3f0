/*
 * Selects the family's plain head framing for requests and leaves replies to CBaseBank, without
 * the family's file handling.
 */
#include "banks/socket/CXmbaBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kHead;
    v.convertsReply = false;
    return v;
}();
}  // namespace

CXmbaBank::CXmbaBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
