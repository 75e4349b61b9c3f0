/*
 * Supplies the send mode, error texts and file handling options with which ApReplyFamily serves
 * this bank; the set is fixed at compile time.
 */
#include "banks/socket/CLzbBank.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kUploadThenHead;
    v.emptyText = "响应报文为空";
    v.noApText = "银行返回报文格式有误。";
    v.deleteAfterRead = true;
    v.receiptLogText = "电子回单文件内容过大不输出到日志";
    return v;
}();
}  // namespace

CLzbBank::CLzbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

}  // namespace Norvabank
