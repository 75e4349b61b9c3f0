/*
 * Signs each request twice and checks the signature of the answer. Login makes the RSA key pair
 * that the later steps read from KeyFolder, so it has to come before the first request unless the
 * files are already there. PreRequestSendDataHandle gets a sign code for sign_content from the
 * signing server, puts it into biz_content, and signs all members with the private key.
 * PostRequestRevDataHandle verifies the reply, fetches a file it may name, and returns the result
 * to the host as JSON.
 */
#include "banks/http/CZgcBank.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/LocalFolders.h"
#include "banks/http/common/OwnHeader.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "security/RsaSha.h"

namespace {

const char kPrivateKey[] = "private.pem";
const char kPublicKey[] = "public.cer";
const char kStepOneFailed[] = "签名步骤1返回失败";
const char kStepTwoFailed[] = "签名步骤2返回失败";
const char kBankHeader[] =
    "accept: */*\r\nconnection: Keep-Alive\r\nuser-agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1;SV1)\r\n";
const char kStepOneHeader[] = "Accept: text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2\r\n";

std::string WithoutChars(const std::string& text, const char* drop) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // strchr also finds the terminating zero of drop, so zero bytes in text are dropped along
        // with the listed characters.
        if (!std::strchr(drop, c)) out += c;
    }
    return out;
}

// The quoted JSON form of a text (GBK bytes kept; quotes, backslashes and control bytes escaped).
std::string Quoted(const std::string& text) {
    std::string quoted = JsonWriteCompact(Json::Value(text));
    if (!quoted.empty() && quoted.back() == '\n') quoted.pop_back();
    return quoted;
}

// Text that is not JSON becomes a null value, so callers test the type of the result and have no
// parse error to handle.
Json::Value ParsedOrNull(const std::string& text) {
    Json::Value value;
    if (!JsonParse(text, &value)) return Json::Value();
    return value;
}

std::string LocalTimestamp() {
    // The division drops the milliseconds: 1999 gives second 1.
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

CZgcBank::CZgcBank(int connectType) : CBaseBank(connectType) {}

// Blanks inside values go too: {"a":"b c"} becomes {"a":"bc"}. sign_content takes this form both
// when the signing server gets it and inside biz_content, so the two texts agree.
std::string CZgcBank::CompactWithoutBlanks(const Json::Value& value) {
    return WithoutChars(JsonWriteCompact(value), " \n");
}

// Rebuilds the text that the bank's signature covers. With empty bizContent it is
// "error_code=0&error_msg=ok"; otherwise "biz_content=..&" stands in front. The values must be
// passed as received, before any change of encoding.
std::string CZgcBank::VerificationText(const std::string& bizContent, const std::string& errorCode,
                                       const std::string& errorMessage) {
    return (bizContent.empty() ? std::string() : "biz_content=" + bizContent + "&") + "error_code=" + errorCode +
           "&error_msg=" + errorMessage;
}

// A missing or null member reads as empty and a bool as "true" or "false". Numbers, arrays and
// objects throw, so an error_code sent as a bare 0 ends the request through the guard in Request.
std::string CZgcBank::MemberText(const Json::Value& object, const char* name) {
    if (!object.isObject() || !object.isMember(name)) return "";
    const Json::Value& member = object[name];
    if (member.isNull()) return "";
    if (member.isBool()) return member.asBool() ? "true" : "false";
    if (!member.isString()) throw TException(std::string("银行返回报文") + name + "不是文本");
    return member.asString();
}

std::string CZgcBank::KeyFolder() const { return localfolders::BankFolder("JKS", GetBankType()); }

// Sends nothing to the bank: a login here means that the key files exist. The login text is not
// used.
int CZgcBank::Login(const char* /*loginText*/, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("登录校验失败："), 1,
                   [&] { return EnsureKeyPair(errBuf, errLen); });
}

int CZgcBank::EnsureKeyPair(char* errBuf, int errLen) {
    const std::string folder = KeyFolder();
    const std::string privatePath = JoinLocalPath(folder, kPrivateKey);
    const std::string publicPath = JoinLocalPath(folder, kPublicKey);
    // One check-and-make per bank type, so the two files always belong together.
    std::lock_guard<std::recursive_mutex> lock(platform::NamedMutex("NorvabankZgcKeys." + GetBankType()));
    // Checked under the lock, so a thread that waited finds the pair just made and keeps it. If
    // either file is missing, both are made anew, since a single new key would not match the
    // other.
    if (FileExists(privatePath) && FileExists(publicPath)) return 0;
    if (!CreateDirectories(folder.c_str())) {
        WriteLog("创建密钥目录失败！");
        return FailCode(errBuf, errLen, "登录校验失败：创建密钥目录失败！");
    }
    const std::string newPrivate = JoinLocalPath(folder, ".private.pem.new");
    const std::string newPublic = JoinLocalPath(folder, ".public.cer.new");
    // The keys are written under temporary names and renamed once both are complete, so a reader
    // does not meet a half-written file. The chain stops at the first failure, and the branch
    // below removes what is left under the temporary names.
    const bool made = GenerateRsaKeyFiles(newPrivate, newPublic) && chmod(newPublic.c_str(), 0600) == 0 &&
                      RenameFile(newPrivate, privatePath) && RenameFile(newPublic, publicPath);
    if (!made) {
        std::remove(newPrivate.c_str());
        std::remove(newPublic.c_str());
        WriteLog("生成密钥失败！");
        return FailCode(errBuf, errLen, "登录校验失败：生成密钥失败！");
    }
    return 0;
}

// text is input and output: it is turned into UTF-8, signed, and on success replaced by the
// signature. Callers that still need the plain text must pass a copy.
bool CZgcBank::SignText(std::string& text) const {
    std::string key;
    if (!ReadConfigFile(JoinLocalPath(KeyFolder(), kPrivateKey), key)) {
        WriteLog("解密私钥文件失败");
        return false;
    }
    AnsiToUtf8(text);
    std::string signature;
    std::string message;
    if (!RsaSignSha256(key, "", text, signature, message)) {
        WriteLog("加密失败\r\n" + message);
        return false;
    }
    text = signature;
    return true;
}

bool CZgcBank::VerifyText(const std::string& text, const std::string& signature) const {
    std::string key;
    if (!ReadConfigFile(JoinLocalPath(KeyFolder(), kPublicKey), key)) return false;
    // Only a result of 1 counts as verified; a key file that cannot be read has already given
    // false above.
    return RsaVerifySha256(key, text, signature) == 1;
}

int CZgcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string head = header ? header : "";
    std::string msg = message ? message : "";
    // Set before the exchange because PostRequestRevDataHandle looks at the code to recognise
    // GETSIGN.
    SetTrsCode(QVProperty(head).Get("TRSCOD"));
    NeedSleep(msg, errBuf, errLen);
    std::string logged;
    FormatRequestLog(logged, msg);
    WriteLog(LogLine("[Request]: " + head + "\r\n", logged));
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送到对方银行失败,原因:"), 1, [&]() -> int {
        SetRequestMessage(msg);
        const QVProperty params = PreRequestParmHandle();
        // The bank's own header lines; the sign step has a connector of its own.
        return ExchangeWithBank(httpframe::WithOwnHeader(params, kBankHeader), msg, out, errBuf, errLen,
                                [](std::string& reply) { WriteLog(LogLine("[Response]: \r\n", reply)); });
    });
}

bool CZgcBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    const std::string signContent = TagText(message, "sign_content");
    const Json::Value signValue = ParsedOrNull(signContent);

    QVProperty params = PreRequestParmHandle();
    // Changed in a local set of parameters for the signing connector; Request holds its own set
    // for the bank.
    params.Set("CTNTYP", "CFCA_SIGN/1.0");
    CHttpConnectEx signer;
    if (!signer.SetParam(params, errBuf, errLen)) return false;
    signer.SetHeader(kStepOneHeader);
    std::string toSign = CompactWithoutBlanks(signValue);
    WriteLog("待签名数据：" + toSign);
    AnsiToUtf8(toSign);
    signer.SetSendData(toSign);
    std::string signReply;
    // The signing connector writes its error here, so errBuf gets the fixed step-one text and no
    // details from the server.
    char signError[256] = {};
    if (signer.Send(signReply, signError, sizeof signError) != 0) {
        return Fail(errBuf, errLen, kStepOneFailed);
    }
    const std::string signCode = GetStringBetween(signReply, "<sign>", "</sign>", false);
    // Never sent unsigned.
    if (signCode.empty()) {
        return Fail(errBuf, errLen, kStepOneFailed);
    }

    Json::Value biz(Json::objectValue);
    biz["cert_no"] = TagText(message, "cert_no");
    biz["ebank_cif_no"] = TagText(message, "ebank_cif_no");
    biz["sign_code"] = signCode;
    biz["sign_content"] = signValue;
    const std::string bizContent = CompactWithoutBlanks(biz);

    // One list feeds both the signed text and the JSON sent, so the values, the timestamp among
    // them, are the same in both. The names stand in alphabetical order; moving an entry changes
    // the bytes that are signed.
    const std::pair<const char*, std::string> members[] = {
        {"biz_content", bizContent},      {"charset", "utf-8"},
        {"content_type", "JSON"},         {"partner_id", TagText(message, "partner_id")},
        {"sign_type", "RSA2"},            {"third_trade_no", TagText(message, "third_trade_no")},
        {"timestamp", LocalTimestamp()},  {"trade_code", TagText(message, "trade_code")},
        {"version", "1.0"},
    };
    std::string signing;
    for (const auto& member : members) {
        // Gives "biz_content={..}&charset=utf-8&..&version=1.0", with no "&" before the first
        // member.
        signing += (signing.empty() ? "" : "&") + std::string(member.first) + "=" + member.second;
    }
    signing = WithoutChars(signing, "\n");
    WriteLog("signData:\r\n" + signing);
    // SignText overwrites its argument, so it works on a copy of the signing text.
    std::string signature = signing;
    if (!SignText(signature)) {
        return Fail(errBuf, errLen, kStepTwoFailed);
    }
    std::string text = "{";
    for (const auto& member : members) {
        // Line feeds are removed here as well, because the signed text lost them too; a value that
        // kept one would not match its signature. Quoted then escapes the quotes inside
        // biz_content, which travels as a string and not as a nested object.
        text += "\"" + std::string(member.first) + "\":" + Quoted(WithoutChars(member.second, "\n")) + ",";
    }
    text += "\"sign\":" + Quoted(signature) + "}";
    // Converted after the JSON is complete. SignText converted its own copy in the same way, so
    // the signature covers the UTF-8 form of the values.
    AnsiToUtf8(text);
    WriteLog("PresendData:\r\n" + text);
    return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
}

bool CZgcBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (GetTrsCode() == "GETSIGN") {
        // The host asked for the signature alone.
        const std::string sign = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<SIGN>" +
                                 GetStringBetween(reply, "<sign>", "</sign>", false) + "</SIGN>\r\n";
        return CBaseBank::PostRequestRevDataHandle(sign, out, errBuf, errLen);
    }
    Json::Value answer = ParsedOrNull(reply);
    // A reply that is no JSON object is treated as an empty one: its members read as empty, and
    // the host still gets an answer in the usual form.
    if (!answer.isObject()) answer = Json::Value(Json::objectValue);
    std::string bizContent = MemberText(answer, "biz_content");
    std::string errorMessage = MemberText(answer, "error_msg");
    const std::string sign = MemberText(answer, "sign");
    const std::string errorCode = MemberText(answer, "error_code");
    // Has to run before the two conversions below, as the signature belongs to the bytes the bank
    // sent.
    const bool verified = VerifyText(VerificationText(bizContent, errorCode, errorMessage), sign);
    Utf8ToAnsi(bizContent);
    Utf8ToAnsi(errorMessage);
    Json::Value bizValue = ParsedOrNull(bizContent);
    if (bizValue.isObject() && bizValue.isMember("content_rst") && bizValue["content_rst"].isString()) {
        // content_rst carries JSON as a string. Without its backslashes, {\"a\":1} parses as an
        // object and is nested in the answer; text that still does not parse becomes null.
        bizValue["content_rst"] = ParsedOrNull(WithoutChars(bizValue["content_rst"].asString(), "\\"));
    }
    // Only a checked answer names a file worth fetching.
    if (verified && bizValue.isObject() && bizValue.isMember("file_url") && bizValue["file_url"].isString()) {
        std::string url = bizValue["file_url"].asString();
        if (!url.empty()) url.pop_back();
        char* data = nullptr;
        int length = 0;
        if (!HttpDownload(url, "", &data, &length, errBuf, errLen)) return false;
        // The downloaded buffer belongs to this method. It is copied with its length, so zero
        // bytes survive, and is then freed with delete[]; a null buffer gives an empty file.
        const std::string bytes(data ? data : "", data ? static_cast<std::size_t>(length) : 0);
        delete[] data;
        bizValue["file_url"] = Base64Encode(bytes);
    }
    answer["biz_content"] = bizValue;
    answer["error_msg"] = errorMessage;
    // An unverified reply is not a failed request: the host receives its content, with the bank's
    // error_code replaced by "-1" and no file fetched.
    if (!verified) answer["error_code"] = "-1";
    // Gives the host a sign member, null if need be, even when the bank sent none.
    if (!answer.isMember("sign")) answer["sign"] = Json::Value();
    const std::string text = JsonWriteCompact(answer);
    WriteLog("PostRequestRevDataHandle:\r\n" + text);
    return CBaseBank::PostRequestRevDataHandle(text, out, errBuf, errLen);
}
