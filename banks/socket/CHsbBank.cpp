#include "banks/socket/CHsbBank.h"

#include "foundation/Base64.h"
#include "foundation/QVXmlDocument.h"

namespace {
using Send = ApReplyVariant::Send;
using NameCheck = ApReplyVariant::NameCheck;
// send, fill, keep head, converts, empty text, no-<ap> text, by text, name check, delete copy,
// missing copy (before, after), unreadable fails, replace old record, log as received, log prefix
constexpr ApReplyVariant kVariant{Send::kUnchanged, HeadFill::kZeroLeft, true, true, nullptr, nullptr, false,
                                 NameCheck::kNoFolder, false, "文件[", "]不存在！", true, true, true,
                                 "[PostRev Response]: \r\n"};
// The transaction whose file the host gets in Base64.
const char* const kBase64TrCode = "03020104A0262";
}  // namespace

CHsbBank::CHsbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

std::string CHsbBank::AnswerContent(const std::string& content, QVXmlDocument* doc) {
    if (doc && doc->GetElementText(nullptr, "/ap/head/tr_code", 0) == kBase64TrCode) return Base64Encode(content);
    return content;
}
