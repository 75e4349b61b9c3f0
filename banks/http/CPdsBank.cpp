/*
 * Posts messages to a URL completed from their URLPARAM field and signs the marked text on
 * request. PreRequestParmHandle builds the URL from the stored request message, so that message
 * must be set before the hook runs. The send hook then signs, cuts the KPXDATA block and passes
 * the result to the base class. Receipt queries follow their own route through QueryReceipt, which
 * repeats the pipeline's steps but logs the reply through PdsReceiptLogCopy.
 */
#include "banks/http/CPdsBank.h"

#include "banks/common/BankSteps.h"
#include "banks/common/KpxDataCut.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/NcSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {
const char* const kHiddenReceipt = "<receipt>电子回单内容过大，日志不显示</receipt>";

void ConvertLogged(const QVProperty& params, const char* codeKey, std::string& text) {
    if (params.Get("LOGCOD") == "UTF8" || params.Get(codeKey) == "UTF8") Utf8ToAnsi(text);
}
}  // namespace

std::string PdsReceiptLogCopy(const std::string& reply) {
    // Every element, also those after an empty one.
    std::string out;
    // Holds the position after the last element handled, so text between elements is copied once
    // and in order.
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = reply.find("<receipt>", at);
        const std::size_t end = start == std::string::npos ? start : reply.find("</receipt>", start);
        // With no complete element left, the rest is copied unchanged and the loop ends.
        if (end == std::string::npos) return out + reply.substr(at);
        out += reply.substr(at, start - at);
        // The opening tag has 9 characters and the closing tag 10. In "a<receipt>XY</receipt>b"
        // start is 1 and end is 12, so the content is hidden and copying resumes at 22, the "b".
        // An end of 10 would mean an empty element, which is kept as empty.
        out += end == start + 9 ? std::string("<receipt></receipt>") : std::string(kHiddenReceipt);
        at = end + 10;
    }
}

CPdsBank::CPdsBank(int connectType) : CBaseBank(connectType) {}

QVProperty CPdsBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string message = GetRequestMessage();
    if (message.empty()) throw TException("无KPX后台发来的请求报文");
    const std::string urlParam = KpxField(message, "URLPARAM");
    if (urlParam.empty()) throw TException("请求报文中缺失字段URLPARAM");
    httpframe::CheckPathPiece("URLPARAM", urlParam);
    // A URLPARAM of "digitalReceiptQuery" adds "digitalReceiptQuery.do?type=X" to the configured
    // CMDSTR. The piece is checked first because it comes from the request and becomes part of the
    // path.
    params.Set("CMDSTR", params.Get("CMDSTR") + urlParam + ".do?type=X");
    WriteLog("请求URL:" + params.Get("CMDSTR"));
    return params;
}

bool CPdsBank::NcSign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    // The leading "::" selects the free function; without it the name would mean this method.
    return ::NcSign(ThreadContextMap::RequiredParameters(), data, signature, errBuf, errLen);
}

bool CPdsBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kSendCatch,
        [&]() -> bool {
            // Signing and cutting change this copy, so the caller's message stays as it was.
            std::string wire = message;
            if (KpxField(wire, "SIGNFLAG") == "1") {
                const std::string data = GetStringBetween(wire, "<signStr>", "</signStr>", false);
                // A message that asks for a signature but has no text to sign is stopped here
                // instead of going out unsigned.
                if (data.empty()) {
                    return Fail(errBuf, errLen, "没有携带需要签名的字段！");
                }
                std::string signature;
                if (!NcSign(data, signature, errBuf, errLen)) return false;
                wire = ReplaceAll(wire, "<signStr>" + data + "</signStr>", "<signStr>" + signature + "</signStr>");
            }
            const std::string block = KpxDataBlock(wire);
            // Cut after signing, because SIGNFLAG has to be read while the block is still in
            // place.
            if (!block.empty()) wire = ReplaceAll(wire, block, "");
            std::string logged = wire;
            Utf8ToAnsi(logged);
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", logged));
            return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
        });
}

int CPdsBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    // This one query is diverted because its reply holds whole receipts, which the log must not
    // show.
    if (KpxField(messageText, "URLPARAM") == "digitalReceiptQuery") {
        return QueryReceipt(header, message, out, errBuf, errLen);
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

int CPdsBank::QueryReceipt(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            NeedSleep(messageText, errBuf, errLen);
            std::string logged = messageText;
            ConvertLogged(ThreadContextMap::RequiredParameters(), "REQCOD", logged);
            WriteLog(LogLine("[Request]: " + headerText + "\r\n", logged));
            // Must come before PreRequestParmHandle, which reads the stored message and throws
            // when it is empty.
            SetRequestMessage(messageText);
            SetTrsCode(QVProperty(headerText).Get("TRSCOD"));

            const QVProperty params = PreRequestParmHandle();
            return ExchangeWithBank(params, messageText, out, errBuf, errLen, [&](std::string& reply) {
                std::string replyLog = reply;
                ConvertLogged(params, "RESCOD", replyLog);
                // The receipts are hidden in the log copy alone; reply itself keeps them for the
                // host.
                WriteLog(LogLine("[Response]: \r\n", PdsReceiptLogCopy(replyLog)));
            });
        });
}

}  // namespace Norvabank
