#include "banks/socket/CLzbBank.h"

#include <vector>

#include "banks/socket/common/FileContentMask.h"
#include "foundation/Base64.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kUploadThenHead;
    v.emptyText = "响应报文为空";
    v.noApText = "银行返回报文格式有误。";
    v.deleteAfterRead = true;
    return v;
}();
}  // namespace

CLzbBank::CLzbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

bool CLzbBank::IsEleCodeRequest() const {
    return IsListedCode(ThreadContextMap::CurrentParameters().Get("ELECOD"), GetTrsCode());
}

std::string CLzbBank::AnswerContent(const std::string& content, QVXmlDocument* /*doc*/) {
    return IsEleCodeRequest() ? Base64Encode(content) : content;
}

std::string CLzbBank::AnswerLogText(const std::string& result) {
    if (!IsEleCodeRequest()) return ApReplyFamily::AnswerLogText(result);
    // A receipt answer without its file is not handed over.
    if (result.find("<serial_record>") == std::string::npos) throw TException(" 银行返回报文XML格式有误!");
    return MaskElementContents(result, {"serial_record"}, "电子回单文件内容过大不输出到日志");
}

}  // namespace Norvabank
