/*
 * Chooses settings for the shared ap-reply flow, with a blank-filled head on sending, and adjusts
 * the file text before it enters the answer.
 */
#include "banks/socket/CHanBank.h"

#include "foundation/StringUtils.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kHead;
    v.fill = HeadFill::kBlankLeft;
    v.keepHead = false;
    v.emptyText = "响应报文为空";
    v.noApText = "银行返回报文格式有误。";
    v.flagByText = true;
    v.deleteAfterRead = true;
    return v;
}();
}  // namespace

CHanBank::CHanBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

std::string CHanBank::AnswerContent(const std::string& content, QVXmlDocument* /*doc*/) {
    // Carriage returns stay: "a\r\nb" becomes "a\rb".
    return RemoveChar(content, '\n');
}

}  // namespace Norvabank
