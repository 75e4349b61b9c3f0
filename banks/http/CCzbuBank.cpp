/*
 * Posts JSON documents over HTTPS to a path that ends in the document's own orgtracetype, after a
 * login that fetches a token. Request sends the transaction code DOWNLOADDTL to the file path and
 * everything else to PostDocument; both meet in PostTrace, which builds the path, runs the base
 * pre-send step and sends. Login registers the granted tokens with the log mask, and request
 * documents are logged with their token members starred out.
 */
#include "banks/http/CCzbuBank.h"

#include <json/value.h>

#include <exception>
#include <functional>

#include "banks/common/BankSteps.h"
#include "banks/http/common/QueryValue.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr const char* kTokenPath = "/api/openapiv2/token";
constexpr const char* kNoTraceType = "报文中不含有orgtracetype字段";

// A null message counts as empty text.
std::string RequestDocument(const char* message) {
    return GetStringBetween(message ? message : "", "<REQENCRYPT>", "</REQENCRYPT>", false);
}

// The parsed document when it is an object with a string orgtracetype; throws otherwise.
Json::Value TraceDocument(const std::string& document, bool needsBody) {
    Json::Value value;
    // The order of the tests matters: isMember needs an object, and operator[] on a non-const
    // value would insert a missing member as null. A missing body gives the same error text as a
    // missing type.
    if (!JsonParse(document, &value) || !value.isObject() || !value.isMember("orgtracetype") ||
        !value["orgtracetype"].isString() || (needsBody && !value.isMember("body"))) {
        throw TException(kNoTraceType);
    }
    // The type becomes part of the URL path: it must not change the URL's shape.
    httpframe::CheckPathPiece("orgtracetype", value["orgtracetype"].asString());
    return value;
}

// The file request's type as jsoncpp reads it ("" for none); value is the document to post: not
// JSON counts as null, an object or null without the member gets it as null, and any other
// document goes as it is with no type. Throws when the type would change the URL's shape.
std::string FileTraceType(const std::string& document, Json::Value& value) {
    if (!JsonParse(document, &value)) value = Json::Value();
    if (!value.isNull() && !value.isObject()) return "";
    // On a null or object value, operator[] inserts the missing member, and a null reads as "". A
    // text that is not JSON is therefore posted as an object whose orgtracetype is null.
    const std::string type = value["orgtracetype"].asString();
    httpframe::CheckPathPiece("orgtracetype", type);
    return type;
}

// Calls take with every member whose name holds "token", at any depth.
void ForEachToken(Json::Value& value, const std::function<void(Json::Value&)>& take) {
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            // Matching ignores case, so "accessToken" counts. A matching member is handed over
            // whole and not searched further: an object under "tokenInfo" is taken as one value.
            if (ToLower(name).find("token") != std::string::npos) {
                take(value[name]);
            } else {
                ForEachToken(value[name], take);
            }
        }
    } else if (value.isArray()) {
        for (Json::Value& item : value) ForEachToken(item, take);
    }
}

void MaskTokens(Json::Value& value) {
    // Replaces a value of any type, so a token object or number is hidden as well as a string.
    ForEachToken(value, [](Json::Value& token) { token = "******"; });
}

// The tokens a bank granted are credentials: no log line shows them, wherever an answer
// echoes them.
void KeepTokensOutOfTheLog(const std::string& answer) {
    Json::Value value;
    if (!JsonParse(answer, &value)) return;
    ForEachToken(value, [](Json::Value& token) {
        // Only strings are registered; a matching member that holds an object or array is not
        // searched for strings inside it.
        if (token.isString()) AddLogSecret(token.asString());
    });
}

}  // namespace

namespace czbu {

std::string MaskedDocument(const std::string& document) {
    Json::Value value;
    // A text that is no JSON has no member to mask, but it may still hold a token: its size only.
    if (!JsonParse(document, &value)) return "报文不是JSON(" + std::to_string(document.size()) + "字节)";
    // Works on a parsed copy, so the document that gets posted keeps its tokens.
    MaskTokens(value);
    std::string text = JsonWriteCompact(value);
    // Drops a line end left by the writer, so that the caller decides how the log line ends.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Turns the throw of TraceDocument into false plus a text. Both out pointers may be null, and type
// is written on success only.
bool ReadTraceType(const std::string& document, bool needsBody, std::string* type, std::string* error) {
    try {
        const Json::Value value = TraceDocument(document, needsBody);
        if (type) *type = value["orgtracetype"].asString();
        return true;
    } catch (const TException& e) {
        if (error) *error = e.GetMsg();
    }
    return false;
}

}  // namespace czbu

CCzbuBank::CCzbuBank(int connectType) : CBaseBank(connectType) {}

CCzbuBank::~CCzbuBank() = default;

// An exception from FetchToken ends as return value 1 with the prefixed reason in errBuf.
int CCzbuBank::Login(const char* loginText, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("登录失败,原因:"), 1,
                   [&] { return FetchToken(loginText, errBuf, errLen); });
}

int CCzbuBank::FetchToken(const char* loginText, char* errBuf, int errLen) {
    // Taken before the login text is merged into the thread's parameters.
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    CLoginInfo* info = GetLoginInfo();
    if (!info) throw TException("登录信息对象为空");
    int loginKind = 1;
    FillLoginInfo(loginText, &loginKind);
    QVIniPlus answer;
    if (!info->AssembleLoginMessage(answer, errBuf, errLen)) return 1;
    // The login object delivers the token request as Base64 in MSGDAT, so it is decoded before it
    // is sent as the HTTP body.
    const std::string tokenRequest = Base64Decode(answer.GetValue("DCLGNPCKZ", "MSGDAT", 0));

    // These overrides go into the local copy and give the token call its own path, content type
    // and HTTPS.
    params.Set("CTNTYP", "application/json");
    params.Set("CMDSTR", kTokenPath);
    params.Set("BHTTPS", "true");
    CHttpConnectEx connect;
    if (!connect.SetParam(params, errBuf, errLen)) return 1;
    connect.SetSendData(tokenRequest);
    std::string reply;
    if (connect.Send(reply, errBuf, errLen) != 0) {
        return FailCode(errBuf, errLen, "获取token失败");
    }
    // Must come before the reply is passed on, so that its tokens are already registered when
    // later steps write to the log.
    KeepTokensOutOfTheLog(reply);
    // ParseLoginMessage has no argument for the reply, so it has to be stored in the login object
    // first, in Base64 like the request.
    info->SetMessageData(Base64Encode(reply));
    if (!info->ParseLoginMessage(answer, errBuf, errLen)) return 1;
    return 0;
}

// Repeats the login with the given text; out is never written, so the caller must not expect an
// answer there.
int CCzbuBank::GetNewNotice(const char* paramText, char** /*out*/, char* errBuf, int errLen) {
    return Login(paramText, errBuf, errLen);
}

int CCzbuBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string headerText = header ? header : "";
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return PostDocument(header, headerText, message, out, errBuf, errLen); });
}

int CCzbuBank::PostDocument(const char* header, const std::string& headerText, const char* message, char** out,
                            char* errBuf, int errLen) {
    // Set before the branch below, which reads it back. The code comes from the header, not from
    // the document.
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));
    if (GetTrsCode() == "DOWNLOADDTL") return DownloadDetailFile(header, message, out, errBuf, errLen);

    const std::string document = RequestDocument(message);
    NeedSleep(document, errBuf, errLen);
    if (LogEnabled()) {
        // The log conversion changes its argument, so it gets a copy and the document to be sent
        // stays as it is.
        std::string logged = document;
        ConvertRequestLogText(logged);
        WriteLog(LogLine("[Request]: " + headerText + "\r\n", czbu::MaskedDocument(logged)));
    }
    SetRequestMessage(document);

    QVProperty params = PreRequestParmHandle();
    Json::Value value;
    // A missing type or body ends the request here with 1, before anything is sent.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        value = TraceDocument(document, true);
        return true;
    })) return 1;
    const std::string traceType = value["orgtracetype"].asString();
    std::string reply;
    // Counts as failed until PostTrace has really sent something.
    int sent = 1;
    // The parsed value is written out again, so the bank receives compact JSON and not the host's
    // original spacing.
    if (!PostTrace(params, "CMDSTR", traceType, JsonWriteCompact(value), reply, sent, errBuf, errLen)) return 1;
    // A failed send returns its own code, and the reply is not handed over.
    if (sent != 0) return sent;
    return banksteps::HandOverReply(
        [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
        errLen);
}

int CCzbuBank::DownloadDetailFile(const char* /*header*/, const char* message, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return PostFileRequest(message, out, errBuf, errLen); });
}

int CCzbuBank::PostFileRequest(const char* message, char** out, char* errBuf, int errLen) {
    Json::Value value;
    std::string traceType;
    // Looser than the ordinary request: neither a body nor a type is required, and with an empty
    // type the path simply ends in "/".
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        traceType = FileTraceType(RequestDocument(message), value);
        return true;
    })) return 1;
    QVProperty params = PreRequestParmHandle();
    std::string reply;
    int sent = 1;
    if (!PostTrace(params, "FILSTR", traceType, JsonWriteCompact(value), reply, sent, errBuf, errLen)) return 1;
    // Built after a failed send too, so the host still gets an answer with RETCOD "1" and the
    // reason. A false from PostTrace, by contrast, returns before this with no answer.
    Json::Value answer(Json::objectValue);
    // Read from errBuf before HandOverReply is given the same buffer.
    answer["ERRMSG"] = sent == 0 ? std::string() : std::string(errBuf ? errBuf : "");
    answer["FileData"] = reply;
    answer["RETCOD"] = sent == 0 ? "0" : "1";
    if (banksteps::HandOverReply(
            [&](char* reason, int size) {
                return PostRequestRevDataHandle(JsonWriteCompact(answer), out, reason, size);
            },
            errBuf, errLen) != 0)
        return 1;
    // Handing the answer over does not hide a failed send: its code is still the return value.
    return sent;
}

// False means the pre-send step refused and nothing was sent; true means a send was tried, with
// its result in sent. Callers must check both. params and body are taken by value, so the changes
// here do not reach the caller.
bool CCzbuBank::PostTrace(QVProperty params, const char* pathKey, const std::string& traceType, std::string body,
                          std::string& reply, int& sent, char* errBuf, int errLen) {
    // The base path is read before CMDSTR is overwritten, which matters when pathKey is CMDSTR
    // itself: "/api/x" with type "T1" becomes "/api/x/T1".
    params.Set("CMDSTR", params.Get(pathKey) + "/" + traceType);
    params.Set("BHTTPS", "true");
    params.Set("CTNTYP", "application/json");

    if (LogEnabled()) WriteLog("requestbody:\r\n" + czbu::MaskedDocument(body));
    // SendWithParams gets no body, so this step has to take it over first. The qualified call goes
    // straight to the base version of the hook.
    if (!banksteps::Prepare(
            [&](char* reason, int size) { return CBaseBank::PreRequestSendDataHandle(body, reason, size); },
            errBuf, errLen))
        return false;
    sent = SendWithParams(params, reply, errBuf, errLen);
    if (LogEnabled()) {
        // Converted as a copy, so the caller receives the reply as it arrived.
        std::string logged = reply;
        ConvertResponseLogText(logged);
        WriteLog(LogLine("[Response]: \r\n", logged));
    }
    return true;
}

}  // namespace Norvabank
