/*
 * Sends the JSON held in BNKDATASRC, signing it first when the message asks for it. Request guards
 * SendJsonRequest, which has BuildSendData sign and extract the JSON, MakeConnectParam append it
 * to the URL, and the base class send it and take over the reply. The signature is put into the
 * whole message before BNKDATASRC is cut out, so both the body and the query are built from signed
 * text.
 */
#include "banks/http/CZzrBank.h"

#include <exception>

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "banks/http/common/SocketSignRows.h"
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

// A missing or empty signature fails the request: nothing goes out unsigned.
SocketSignSettings Settings() {
    SocketSignSettings settings = ZzrSocketSign();
    settings.missingWritten = true;
    settings.emptyText = kEmptySignatureText;
    return settings;
}

// Takes its text by value, so converting for the log leaves the caller's UTF-8 string as it is.
std::string FromUtf8(std::string text) {
    Utf8ToAnsi(text);
    return text;
}
}  // namespace

// Matches the member as literal text, quotes and colon included. With source ab and signature XY,
// "SIGNATUREDATA":"ab" becomes "SIGNATUREDATA":"XY". out stays untouched when nothing matches, and
// it may be the same string as text, as in PutSignature, because the replacement is complete
// before it is assigned.
bool ReplaceSignatureMember(const std::string& text, const std::string& source, const std::string& signature,
                            std::string& out) {
    const std::string member = "\"SIGNATUREDATA\":\"" + source + "\"";
    if (text.find(member) == std::string::npos) return false;
    out = ReplaceAll(text, member, "\"SIGNATUREDATA\":\"" + signature + "\"");
    return true;
}

CZzrBank::CZzrBank(int connectType) : CBaseBank(connectType) {}

bool CZzrBank::CallSignServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return SignAtSocketServer(data, signature, ThreadContextMap::RequiredParameters(), errBuf, errLen, Settings());
}

bool CZzrBank::PutSignature(std::string& text, char* errBuf, int errLen) {
    const std::string source = KpxField(text, "SIGNDATASRC");
    if (KpxField(text, "SIGNFLAG") == "1" && !source.empty()) {
        // Checked before asking: a JSON without the member would go out unsigned.
        std::string probe;
        if (!ReplaceSignatureMember(text, source, "", probe)) {
            return Fail(errBuf, errLen, MissingSignPlaceText("SIGNATUREDATA"));
        }
        std::string signature;
        if (!CallSignServer(source, signature, errBuf, errLen)) return false;
        // The result needs no check: the probe found the member in this same text, which has not
        // changed since.
        ReplaceSignatureMember(text, source, signature, text);
    } else {
        WriteLog("无需签名或签名数据为空 \r\n");
    }
    return true;
}

bool CZzrBank::BuildSendData(const std::string& message, std::string& sendText, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(httpframe::kSendCatch), false, [&]() -> bool {
        std::string text = message;
        // SIGNFLAG and SIGNDATASRC are fields of the whole message, so signing has to come before
        // text is narrowed to the JSON.
        if (!PutSignature(text, errBuf, errLen)) return false;
        text = KpxField(text, "BNKDATASRC");
        // Kept before the base hook gets text by reference, so the URL query is built from the
        // JSON as it stands here.
        sendText = text;
        if (!CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen)) return false;
        WriteLog("[PreRequestSendDataHandle]: \r\n" + FromUtf8(text) + "\r\n");
        return true;
    });
}

QVProperty CZzrBank::MakeConnectParam(const std::string& sendText) {
    QVProperty params = ThreadContextMap::RequiredParameters();
    params.Set("CMDSTR", params.Get("CMDSTR") + "?" + httpframe::EncodeQueryValue(sendText));
    return params;
}

int CZzrBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendJsonRequest(messageText, headerText, out, errBuf, errLen); });
}

int CZzrBank::SendJsonRequest(std::string& messageText, const std::string& headerText, char** out, char* errBuf,
                              int errLen) {
    NeedSleep(messageText, errBuf, errLen);
    SetRequestMessage(messageText);
    WriteLog(LogLine("[Request]:" + headerText + "\r\n", FromUtf8(messageText)));
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));

    std::string sendText;
    if (!banksteps::Prepare(
            [&](char* reason, int size) { return BuildSendData(messageText, sendText, reason, size); }, errBuf,
            errLen))
        return 1;
    std::string reply;
    SendSteps steps;
    steps.onAnswer = [](std::string& answer) {
        Utf8ToAnsi(answer);
        WriteLog("[Response]:\r\n" + answer);
    };
    const int sendResult = SendWithParams(MakeConnectParam(sendText), reply, errBuf, errLen, steps);
    // A failed send returns its own code and skips the reply hook, whereas a failed preparation
    // returns 1.
    if (sendResult != 0) return sendResult;
    return banksteps::HandOverReply(
        [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
        errLen);
}

}  // namespace Norvabank
