/*
 * Turns a JSON description into one HTTP call and its outcome into a JSON answer. Request is a
 * guard around Call, which logs the description, checks it, lays its members over a copy of the
 * thread's parameters and sends. Refusals before sending and results of the call both leave
 * through answerHost and BuildAnswer, so the host gets the same JSON form for either. The
 * Authorization value is replaced by a mask where the parsed description and the outgoing header
 * are logged.
 */
#include "banks/http/CWxpBank.h"

#include <exception>
#include <map>

#include <json/value.h>

#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace {

const char kMasked[] = "******";

bool HasControl(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, the bytes of Chinese text are negative and would count as below
        // 0x20 without the cast. 0x7F is the delete character.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The text members of the description; false with why when one of them is no text.
struct CallDescription {
    std::map<std::string, std::string> texts;  // present members, entities undone
    bool hasBody = false;
    Json::Value body;
};

bool ReadDescription(const Json::Value& value, CallDescription& call, std::string& failure) {
    // No object means no members to read, which is not an error: the call then runs on the
    // thread's parameters alone. Call relies on this for a message that is not JSON.
    if (!value.isObject()) return true;
    for (const char* name : {"Accept", "Method", "UrlParam", "Authorization"}) {
        if (!value.isMember(name)) continue;
        const Json::Value& member = value[name];
        if (!member.isString()) {
            failure = std::string("请求描述中") + name + "不是文本";
            return false;
        }
        call.texts[name] = XmlUnescape(member.asString());
    }
    // Presence is kept apart from the value, so a Body of null is still written out as JSON, while
    // a missing Body leaves the request body empty.
    if (value.isMember("Body")) {
        call.hasBody = true;
        call.body = value["Body"];
    }
    return true;
}

// Styled when the text is JSON, else as it is; converted for the log first.
std::string LogForm(const CBaseBank& bank, const std::string& text) {
    std::string shown = text;
    bank.ConvertResponseLogText(shown);
    Json::Value parsed;
    if (!shown.empty() && JsonParse(shown, &parsed)) return JsonWriteStyled(parsed);
    return shown;
}

}  // namespace

CWxpBank::CWxpBank(int connectType) : CBaseBank(connectType) {}

// Succeeds without any exchange; a call that needs credentials carries them in its own
// Authorization member.
int CWxpBank::Login(const char* /*loginText*/, char* /*errBuf*/, int /*errLen*/) { return 0; }

// A body that parses as JSON is nested under Body; anything else goes Base64-encoded into
// Body_String. So {"a":1} stays an object, while the plain text OK becomes "T0s=". An empty body
// takes the second way.
std::string CWxpBank::BuildAnswer(int result, const std::string& failure, const std::string& head,
                                  const std::string& body, bool failureInUtf8) {
    Json::Value answer(Json::objectValue);
    answer["Result"]["RetCod"] = std::to_string(result);
    if (result != 0) {
        std::string text = failure;
        if (failureInUtf8) AnsiToUtf8(text);
        answer["Result"]["ErrMsg"] = text;
    }
    if (!head.empty()) {
        // The map holds one value for a name, so a header that occurs several times in the head
        // appears once in the answer.
        std::map<std::string, std::string> fields;
        ParseHttpHeader(head, fields);
        for (const auto& field : fields) answer["Header"][field.first] = field.second;
    }
    Json::Value parsed;
    if (!body.empty() && JsonParse(body, &parsed)) {
        answer["Body"] = parsed;
    } else {
        answer["Body_String"] = Base64Encode(body);
    }
    return JsonWriteCompact(answer);
}

int CWxpBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    // The 1 is the result when Call throws; the text then goes to errBuf with this prefix, and
    // BuildAnswer has no part in it.
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("发送到对方银行失败,原因:"), 1, [&]() -> int {
        return Call(header, message, out, errBuf, errLen);
    });
}

int CWxpBank::Call(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string head = header ? header : "";
    const std::string msg = message ? message : "";
    // The members of the description are set on this object for the one call, not on the thread's
    // own parameters.
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const bool utf8Failure = params.Get("RESCOD") == "UTF8";

    Json::Value description;
    const bool parsed = JsonParse(msg, &description);
    if (parsed) {
        // The mask goes into a copy, because the real value is still needed for the header.
        Json::Value shown = description;
        if (shown.isObject() && shown.isMember("Authorization")) shown["Authorization"] = kMasked;
        WriteLog("[Request]: " + head + "\r\n" + JsonWriteStyled(shown));
    } else {
        // Not read at all, so nothing in it is known to be harmless to show.
        WriteLog("[Request]: " + head + "\r\n" + (msg.find("Authorization") == std::string::npos
                                                        ? msg
                                                        : "请求描述不是JSON(" + std::to_string(msg.size()) + "字节)"));
    }

    // The result is passed through unchanged, so the return value and RetCod in the JSON agree.
    auto answerHost = [&](int result, const std::string& failure, const std::string& answerHead,
                          const std::string& body) {
        const std::string answer = BuildAnswer(result, failure, answerHead, body, utf8Failure);
        WriteLog("[PostRequestRevDataHandle]: \r\n" + LogForm(*this, answer));
        if (out) *out = CopyToHostBuffer(answer);
        return result;
    };
    auto refuse = [&](const std::string& failure) {
        SetErrorText(errBuf, errLen, failure);
        return answerHost(1, failure, "", "");
    };

    CallDescription call;
    std::string failure;
    if (!ReadDescription(parsed ? description : Json::Value(), call, failure)) return refuse(failure);
    if (call.texts.count("Accept")) params.Set("ACCEPT", call.texts["Accept"]);
    if (call.texts.count("Method")) params.Set("METHOD", call.texts["Method"]);
    // UrlParam extends the configured CMDSTR and does not replace it: /api and ?id=7 give
    // /api?id=7.
    if (call.texts.count("UrlParam")) params.Set("CMDSTR", params.Get("CMDSTR") + call.texts["UrlParam"]);
    std::string extraHeader;
    if (call.texts.count("Authorization")) {
        const std::string& value = call.texts["Authorization"];
        // A line end would start a header line of the host's choosing.
        if (HasControl(value)) return refuse("请求描述中Authorization含有回车、换行或控制字符");
        extraHeader = "Authorization: " + value;
    }
    const std::string body = call.hasBody ? JsonWriteCompact(call.body) : std::string();

    CHttpConnectEx connector;
    // SetParam reports into its own buffer; refuse then carries the text to errBuf and into the
    // JSON answer.
    char paramText[260] = {};
    if (!connector.SetParam(params, paramText, sizeof paramText)) return refuse(paramText);
    connector.SetHeader(extraHeader);
    connector.SetSendData(body);
    std::string headerText;
    connector.GetHeaderText(headerText);
    // The whole header line is searched for, not the bare value, so a short value cannot match
    // elsewhere in the header by chance. Without an Authorization there is nothing to replace.
    if (!extraHeader.empty()) headerText = ReplaceAll(headerText, extraHeader, std::string("Authorization: ") + kMasked);
    WriteLog("Http Header: \r\n" + headerText);

    std::string answerBody;
    std::string answerHead;
    const int result = connector.SendAndGetHead(answerBody, answerHead, errBuf, errLen);
    WriteLog("[Response]: \r\n" + answerHead + (answerBody.empty() ? std::string() : LogForm(*this, answerBody)));
    // errBuf is read only after a failed call; a null buffer gives an empty ErrMsg.
    return answerHost(result, result == 0 ? std::string() : std::string(errBuf ? errBuf : ""), answerHead,
                      answerBody);
}
