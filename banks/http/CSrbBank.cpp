/*
 * Carries a bank session across requests. Request logs in again when the stored session has
 * expired, BuildSessionMessage writes the session id into the outgoing document, and
 * PostRequestRevDataHandle stores an id found in the reply. The id is kept in the CBankSharedInfo
 * of the bank type, so adapters of the same type share it and a login through one serves the
 * others.
 */
#include "banks/http/CSrbBank.h"

#include <exception>

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/SessionFamily.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr SessionMessageVariant kSrb = [] {
    SessionMessageVariant v;
    v.idle.defaultMinutes = 30;
    v.answerCode = SessionMessageVariant::AnswerCode::kLoggedOnly;
    return v;
}();

}  // namespace

CSrbBank::CSrbBank(int connectType) : SessionMessageFamily(connectType, kSrb) {}

int CSrbBank::Logout(char* errBuf, int errLen) {
    int kind = 2;
    return LoginViaHost(sessionbank::ThreadParametersText().c_str(), &kind, errBuf, errLen);
}

int CSrbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    const std::string trsCode = StartRequest(head, msg, errBuf, errLen);
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
            std::string sessionId;
            // A LOGIN has no session yet and goes out with an empty id. A LOGOUT skips the expiry
            // check, which would only open a session in order to close it, but still carries the
            // stored id.
            if (trsCode != "LOGIN") {
                if (trsCode != "LOGOUT" && IsSessionExpired() &&
                    !LoginAgain("重登录上海农商银行前置机...", trsCode, msg, errBuf, errLen)) {
                    return 1;
                }
                // Read after LoginAgain, because a new login replaces the stored id.
                sessionId = shared.GetSessionText();
            }
            std::string reply;
            if (SendSessionMessage(sessionId, msg, reply, errBuf, errLen) != 0) return 1;
            return banksteps::HandOverReply(
                [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
                errLen);
        });
}

bool CSrbBank::BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                                   int errLen) {
    QVXmlDocument doc;
    // The document is sent only when the id could be put in place.
    return PutSessionId(doc, message, "request/head", "session_id", sessionId, errBuf, errLen) &&
           SendUtf8Document("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", doc, errBuf, errLen);
}

bool CSrbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kReplyCatch,
        [&]() -> bool {
            const std::string id = GetStringBetween(reply, "<session_id>", "</session_id>", false);
            // A reply without an id leaves the stored one in force; storing the empty text would
            // lose the session.
            if (!id.empty()) BankSharedInfoMap::FindOrCreate(GetBankType())->SetSessionText(id);
            if (out) *out = CopyToHostBuffer(reply);
            return true;
        });
}

}  // namespace Norvabank
