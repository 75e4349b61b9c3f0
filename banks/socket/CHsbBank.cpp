/*
 * Runs the shared ap-reply flow with its own file name check and missing-file texts, and chooses
 * the form in which a fetched file enters the answer.
 */
#include "banks/socket/CHsbBank.h"

#include "foundation/Base64.h"
#include "foundation/QVXmlDocument.h"

namespace {
using NameCheck = ApReplyVariant::NameCheck;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.nameCheck = NameCheck::kNoFolder;
    v.missingBefore = "文件[";
    v.missingAfter = "]不存在！";
    v.unreadableFails = true;
    v.replaceOldRecord = true;
    v.logsUnchangedAnswer = true;
    v.logPrefix = "[PostRev Response]: \r\n";
    return v;
}();
// The transaction whose file the host gets in Base64.
const char* const kBase64TrCode = "03020104A0262";
}  // namespace

CHsbBank::CHsbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

std::string CHsbBank::AnswerContent(const std::string& content, QVXmlDocument* doc) {
    // Without a document the code cannot be read, so the content goes in unencoded.
    if (doc && doc->GetElementText(nullptr, "/ap/head/tr_code", 0) == kBase64TrCode) return Base64Encode(content);
    return content;
}
