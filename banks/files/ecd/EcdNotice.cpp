// One notice of the draft system: its signatures checked by type through the signing service,
// then forwarded to the back end (DCBNKMSG, answered in DCRTNINSZ). Access-point answers and
// ECDSMSG053's verdict are handed over through the process-wide texts.
#include <algorithm>
#include <cstring>
#include <exception>

#include "banks/files/ecd/CEcdBank.h"
#include "banks/files/ecd/EcdTexts.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/TQVCom.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

constexpr int kBackEndTimeout = 6;
constexpr int kVerifyTextLength = 200;
// One more than this is passed as the buffer size, so a check's failure text is limited to 198
// bytes and its terminator.
constexpr int kCheckTextLimit = 198;
// The copy of ERRMSG leaves this much of the caller's buffer free.
constexpr int kErrMsgReserve = 50;
constexpr std::int64_t kRefusedPauseMillis = 5000;

enum class Content {
    kElement,      // the element with its tags, from the whole notice
    kReqInfInner,  // ReqInf without its tags
    kTailDraft,    // ComrclDrft with its tags, from the tail
    kTailContract  // "<Ctrct>" .. "</BizCtrlInf>" of the tail
};

// ContentOf builds the opening tag from element for each kind of content, not just for kElement,
// so it must be filled in for each check.
struct Check {
    const char* signature;
    Content content;
    const char* element;  // for kElement
};

// count says how many entries of checks are in use. An unused entry holds null pointers, so a
// count set too high would make ContentOf build a string from null.
struct Rule {
    const char* type;
    Check checks[2];
    int count;
};

constexpr Check Ptcpt(const char* element) { return {"PtcptSgntr", Content::kElement, element}; }
constexpr Check CntrlBk(const char* element) { return {"CntrlBkSgntr", Content::kElement, element}; }
constexpr Check kReqInf{"PtcptSgntr", Content::kReqInfInner, "ReqInf"};
constexpr Check kTailDraft{"CntrlBkSgntr", Content::kTailDraft, "ComrclDrft"};
constexpr Check kTailContract{"CntrlBkSgntr", Content::kTailContract, "Ctrct"};

// CheckNoticeSignatures searches this table by exact type. A type with no row is forwarded without
// a signature check, so a new signed type needs its row here.
const Rule kRules[] = {
    {"ECDSMSG005", {CntrlBk("CommercialDraftRegisterConfirmation")}, 1},
    {"ECDSMSG023", {Ptcpt("CommercialDraftRecourseAgreementRequest")}, 1},
    {"ECDSMSG031", {Ptcpt("CommercialDraftCommonSignUp")}, 1},
    {"ECDSMSG032", {Ptcpt("CommercialDraftCancellationRequest")}, 1},
    {"ECDSMSG034", {kReqInf, kTailDraft}, 2},
    {"ECDSMSG035", {Ptcpt("CommercialDraftExceptionNotification")}, 1},
    {"ECDSMSG036", {CntrlBk("CommercialDraftSettlementResultNotification")}, 1},
    {"ECDSMSG040", {CntrlBk("CommercialDraftStatusChangingNotification")}, 1},
    {"ECDSMSG041", {CntrlBk("CommercialDraftBusinessNotification")}, 1},
    {"ECDSMSG043", {CntrlBk("CommercialDraftSettledOrDestructedNotification")}, 1},
    {"ECDSMSG044", {kReqInf, kTailDraft}, 2},
    {"ECDSMSG066", {CntrlBk("CommercialDraftCertificateBindingNotification")}, 1},
    {"ECDSMSG079", {CntrlBk("CommercialDraftInformation")}, 1},
    {"ECDSMSG122", {CntrlBk("CommercialDraftRegisterInformationResponse")}, 1},
    {"ECDSMSG202", {CntrlBk("ContractOfferConfirm")}, 1},
    {"ECDSMSG203", {kReqInf, kTailContract}, 2},
    {"ECDSMSG204", {Ptcpt("ContractOfferExceptionNotification")}, 1},
    {"ECDSMSG205", {Ptcpt("ContractCommonResponse")}, 1},
    {"ECDSMSG206", {Ptcpt("ContractCommonCancellation")}, 1},
    {"ECDSMSG207", {Ptcpt("ContractRescissionRequest")}, 1},
};

// Counts occurrences that do not overlap. part must not be empty: the search position would then
// never advance and the loop would not end.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The signed content of a check, and whether its element occurs more than once where it is
// taken from (then it is ambiguous which one was signed).
std::string ContentOf(const std::string& notice, const Check& check, bool* repeated) {
    std::string tail;
    const std::size_t reqEnd = notice.find("</ReqInf>");
    // The tail begins at the first closing ReqInf tag, so a ComrclDrft inside ReqInf is neither
    // taken nor counted as a repeat. Without that tag the tail stays empty and the check fails for
    // lack of content.
    if (reqEnd != std::string::npos) tail = notice.substr(reqEnd);
    const std::string open = std::string("<") + check.element + ">";
    const std::string close = std::string("</") + check.element + ">";
    switch (check.content) {
        case Content::kElement:
            *repeated = CountOf(notice, open) > 1;
            return GetStringBetween(notice, open, close, true);
        case Content::kReqInfInner:
            *repeated = CountOf(notice, open) > 1;
            return GetStringBetween(notice, open, close, false);
        case Content::kTailDraft:
            *repeated = CountOf(tail, open) > 1;
            return GetStringBetween(tail, open, close, true);
        case Content::kTailContract:
            *repeated = CountOf(tail, open) > 1;
            // The signed range runs past the contract element to the end of BizCtrlInf, so the
            // closing tag built above is not used here.
            return GetStringBetween(tail, "<Ctrct>", "</BizCtrlInf>", true);
    }
    return std::string();
}

TQVCom& BackEnd(CThreadContext* context) {
    if (!context || !context->backEnd) throw TException("后台通讯对象为空");
    return *context->backEnd;
}

// Adapts the member function to the Verifier callback. The cast is unchecked, so context must be
// the CEcdBank that HandleNotice passes.
bool VerifyThroughService(void* context, const std::string& data, const std::string& signature, char* errBuf,
                          int errLen) {
    return static_cast<CEcdBank*>(context)->VerifyBySignService(data, signature, errBuf, errLen);
}

// The notice to the back end (DCBNKMSG); its verdict handed over, or as the result.
int ForwardNotice(const std::string& notice, const std::string& msgType, char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    // Has to run before context is used below, because it throws when the context is null.
    TQVCom& backEnd = BackEnd(context);
    const int mainThread = QVScClient::GetConfigInt("BaseInfo.MainThread");
    backEnd.InitThreadGlobalData(static_cast<unsigned long>(mainThread));
    QVProperty fields;
    fields.Set("PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"));
    fields.Set("BANKID", context->parameters.Get("BNKTYP"));
    fields.Set("MSGTYP", msgType);
    fields.Set("MSGDAT", Base64Encode(notice));
    fields.Set("RETCOD", "0");
    QVIniPlus request;
    request.SetRecord("DCBNKMSGX", fields, 0);
    const QVIniPlus answer = backEnd.CommString("DCBNKMSG", request, kBackEndTimeout);
    QVProperty verdict;
    if (!answer.GetRecord(verdict, "DCRTNINSZ", 0) || !verdict.Has("RETCOD")) {
        // No verdict is no success: the listener retries or journals it.
        return FailCode(errBuf, errLen, "发送银行通知结果请求失败:应答缺少DCRTNINSZ.RETCOD");
    }
    const std::string retCod = verdict.Get("RETCOD");
    const std::string errMsg = verdict.Get("ERRMSG");
    if (errBuf && errLen > 0) {
        const int room = errLen - kErrMsgReserve;
        // With errLen 256 at most 206 bytes of ERRMSG are copied; with errLen 50 or less the text
        // is just emptied.
        const int n = room > 0 ? SafeCutLength(errMsg, std::min<int>(room, static_cast<int>(errMsg.size()))) : 0;
        std::memcpy(errBuf, errMsg.data(), static_cast<std::size_t>(n));
        errBuf[n] = '\0';
    }
    if (msgType == "ECDSMSG052" || FindMultiByte(errMsg, "DWECD17") >= 0) {
        // Status and message change under one lock, so a login waiting for the verdict cannot see
        // the new status with the old message.
        std::lock_guard<std::mutex> lock(EcdTexts().lock);
        EcdHandOver& texts = EcdTexts();
        texts.EcdAccessPointStatus = retCod;
        const int n = SafeCutLength(errMsg, static_cast<int>(std::min(errMsg.size(), kEcdAccessPointMessageLimit)));
        // Zeroing the whole array first removes the rest of a longer earlier message and leaves
        // the new one terminated, as long as the limit stays below the array size.
        std::memset(texts.EcdAccessPointMessage, 0, sizeof texts.EcdAccessPointMessage);
        std::memcpy(texts.EcdAccessPointMessage, errMsg.data(), static_cast<std::size_t>(n));
        return 0;
    }
    if (msgType == "ECDSMSG053") {
        std::lock_guard<std::mutex> lock(EcdTexts().lock);
        // MQNotice picks this up right after HandleNotice returns 0 and turns it into result 4 or
        // 5.
        EcdTexts().EcdMsg053Status = retCod;
        return 0;
    }
    if (retCod == "0") return 0;
    // A refusal holds the listener's thread for five seconds, and MQNotice adds its own pause
    // before any retry.
    platform::Clock::Default().SleepMillis(kRefusedPauseMillis);
    return 1;
}

}  // namespace

// Each check of the type's rule must pass, and the first failure ends the run. For ECDSMSG034 the
// participant's signature over ReqInf is tried first, then CntrlBkSgntr over the draft in the
// tail. The verifier comes in as a callback, so the rules do not depend on the signing service.
bool CEcdBank::CheckNoticeSignatures(const std::string& notice, const std::string& msgType, Verifier verify,
                                     void* context, char* errBuf, int errLen) {
    const Rule* rule = nullptr;
    for (const Rule& r : kRules) {
        if (msgType == r.type) {
            rule = &r;
            break;
        }
    }
    if (!rule) return true;
    for (int i = 0; i < rule->count; ++i) {
        const Check& check = rule->checks[i];
        const std::string head = "[验签 " + msgType + " - " + check.signature + " 失败]: ";
        const std::string signature = TagText(notice, check.signature);
        bool repeated = false;
        const std::string content = ContentOf(notice, check, &repeated);
        char text[kVerifyTextLength] = {0};
        // Fails closed: nothing signed, or two candidates, is never taken as verified.
        if (signature.empty() || content.empty()) {
            SetErrorText(text, sizeof text, "签名或验签内容为空");
        } else if (repeated) {
            SetErrorText(text, sizeof text, "验签内容元素重复");
        } else if (verify(context, content, signature, text, sizeof text)) {
            // This is the only way on to the next check; each other branch leaves its reason in
            // text and reaches the failure return.
            continue;
        }
        return Fail(errBuf, std::min(errLen, kCheckTextLimit + 1), head + text);
    }
    return true;
}

// Signatures are checked before anything is forwarded, so a notice that fails them never reaches
// the back end. A result of 1 makes MQNotice decide between retry and RollBack.
int CEcdBank::HandleNotice(const std::string& notice, const std::string& msgType, char* errBuf, int errLen) {
    // Type names such as ECDSMSG034 are ten characters long.
    if (msgType.size() < 10) {
        return FailCode(errBuf, errLen, "人行返回报文格式非法");
    }
    if (!CheckNoticeSignatures(notice, msgType, VerifyThroughService, this, errBuf, errLen)) return 1;
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送银行通知结果请求失败:"), 1,
                   [&]() -> int { return ForwardNotice(notice, msgType, errBuf, errLen); });
}
