/*
 * Signs XML payment messages with an RSA key and keeps a bank token that each business request
 * carries. Login fetches the key files, lets the back end build the login message, gets a token
 * through RequestToken and stores it once the back end has accepted the answer.
 * PreRequestSendDataHandle renews an expired token by calling Login, fills in date and token, and
 * signs last. Token and expiry sit in the CBankSharedInfo of the bank type and are renewed under
 * ClassLock; the private key stays on disk, enciphered with the login password, and is read for
 * each signature.
 */
#include "banks/http/CSzrBank.h"

#include <climits>
#include <exception>
#include <mutex>

#include "banks/common/BackEndLogin.h"
#include "banks/common/LocalFolders.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/SessionFamily.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/NamedMutex.h"
#include "security/RsaSha.h"
#include "security/SymmetricCipher.h"

namespace Norvabank {

namespace {

const char kEnvelopeStart[] = "<Envelope id=\"Envelope\">";
const char kEnvelopeEnd[] = "</Envelope>";
// The signature goes between these two closing tags, so a message must have them side by side with
// no white space.
const char kSignPlace[] = "</Envelope></BHpay>";
const char kDigestFailed[] = "计算SHA1值失败！";
const char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
const char kMasked[] = "******";
constexpr std::size_t kFileKeyLength = 32;

// Held across a whole re-login: one thread renews the token, the others wait and find it.
std::recursive_mutex& ClassLock() {
    // Recursive because PreRequestSendDataHandle holds it while calling Login, and LoginLocked
    // takes it again on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

// Used for the signed text and for the block that is sent, so both agree byte for byte; a
// difference would make the signature fail at the bank. Empty elements are written with separate
// end tags, as canonical XML has them.
std::string ReferencePart(const std::string& digest) {
    return std::string("<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\">"
                       "</CanonicalizationMethod>\n"
                       "<SignatureMethod Algorithm=\"") +
           kDsig + "rsa-sha1\"></SignatureMethod>\n<Reference URI=\"#Envelope\">\n<Transforms>\n<Transform Algorithm=\"" +
           kDsig + "enveloped-signature\"></Transform>\n</Transforms>\n<DigestMethod Algorithm=\"" + kDsig +
           "sha1\"></DigestMethod>\n<DigestValue>" + digest + "</DigestValue>\n</Reference>";
}

// The login password as the key of the key file: right-filled with blanks to 32 bytes.
std::string FileKey(const std::string& password) {
    // A password of 8 bytes gets 24 blanks; one of 32 bytes or more is used unchanged.
    return password.size() >= kFileKeyLength ? password
                                             : password + std::string(kFileKeyLength - password.size(), ' ');
}

}  // namespace

CSzrBank::CSzrBank(int connectType) : CBaseBank(connectType) {}

bool CSzrBank::EnvelopeDigest(const std::string& message, std::string& digest, std::string& reason) {
    // Set before the first check and cleared at the end, so each early return already carries its
    // failure text.
    reason = kDigestFailed;
    if (GetStringBetween(message, kEnvelopeStart, kEnvelopeEnd, true).empty()) return false;
    std::string canonical;
    if (!QVXmlDocument::CanonicalElement(message, "Envelope", "id", "Envelope", canonical)) return false;
    std::string raw;
    if (!Sha1Digest(canonical, raw, false)) return false;
    // XML signatures carry the binary digest in Base64: the 20 bytes of SHA-1 become 28
    // characters.
    digest = Base64Encode(raw);
    reason.clear();
    return true;
}

// This is the text the RSA signature is computed over. In canonical form SignedInfo shows the
// namespace it inherits, so xmlns stands here, while in the sent block it stands on the Signature
// element alone.
std::string CSzrBank::SignedInfoText(const std::string& digest) {
    return std::string("<SignedInfo xmlns=\"") + kDsig + "\">\n" + ReferencePart(digest) + "\n</SignedInfo>";
}

// Skips leading blanks and reads digits up to the first other character: "7200" and " 7200s" both
// give 7200, while "-1" and an empty text are refused. seconds is written only on success.
bool CSzrBank::ReadExpiredIn(const std::string& text, std::int64_t& seconds) {
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos || text[pos] < '0' || text[pos] > '9') return false;
    std::int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Checked after each digit, so value stays far below the 64-bit limit however long the
        // text is; 2147483648 is already refused.
        if (value > INT_MAX) return false;
    }
    seconds = value;
    return true;
}

std::string CSzrBank::KeyFolder() const { return localfolders::BankFolder("JKS", GetBankType()); }

// A file that does not decipher cleanly is reported as a wrong login password, because the key is
// made from the LGNPWD of the current thread. pem changes only on success.
bool CSzrBank::ReadPrivateKey(std::string& pem, std::string& reason) const {
    std::string file;
    if (!ReadConfigFile(KeyFolder() + "/private.pem", file)) {
        reason = "读取私钥文件失败！";
        return false;
    }
    const std::string key = FileKey(ThreadContextMap::ParametersOrEmpty().Get("LGNPWD"));
    std::string plain;
    std::string again;
    // The whole padding must be right: enciphering the text again gives the file back.
    if (!AesDecryptEcb(file, plain, key) || !AesEncryptEcb(plain, again, key) || again != file) {
        reason = "登录密码错误！";
        return false;
    }
    pem.swap(plain);
    return true;
}

// Takes the digest first, then reads the key, signs and inserts the block. message is changed only
// when all steps have succeeded.
bool CSzrBank::SignEnvelope(std::string& message, std::string& reason) const {
    std::string digest;
    if (!EnvelopeDigest(message, digest, reason)) return false;
    if (message.find(kSignPlace) == std::string::npos) {
        reason = MissingSignPlaceText(kSignPlace);
        return false;
    }
    std::string pem;
    if (!ReadPrivateKey(pem, reason)) return false;
    std::string signature;
    if (!RsaSignSha1Pem(pem, "", SignedInfoText(digest), signature, reason)) return false;
    const std::string block = std::string("<Signature xmlns=\"") + kDsig + "\">\n<SignedInfo>\n" +
                              ReferencePart(digest) + "\n</SignedInfo>\n<SignatureValue>\n" + signature +
                              "\n</SignatureValue>\n</Signature>";
    // The block lands behind the closing Envelope tag, outside the element that was digested, so
    // inserting it leaves the digest valid.
    message = ReplaceAll(message, kSignPlace, std::string(kEnvelopeEnd) + block + "</BHpay>");
    reason.clear();
    return true;
}

// Signs and sends one login message over a connector of its own, not the connection of the
// adapter. A result counts only with ResultStatus S, a token and a readable lifetime. Nothing is
// stored here: token and expiry go back to the caller, which may still reject them.
bool CSzrBank::RequestToken(const std::string& name, const std::string& message, std::string& answer,
                            std::string& token, std::int64_t& expiry, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    WriteLog("[" + name + "]待签名数据：\r\n" + HiddenLoginText(message.size()));
    std::string signedText = message;
    std::string reason;
    if (!SignEnvelope(signedText, reason)) {
        return Fail(errBuf, errLen, "对[" + name + "]请求报文签名失败！错误原因：" + reason);
    }
    WriteLog("[" + name + "]待发送数据：\r\n" + HiddenLoginText(signedText.size()));
    CHttpConnectEx connector;
    if (!connector.SetParam(params, errBuf, errLen)) return false;
    connector.SetSendData(signedText);
    char sendError[512] = {};
    if (connector.Send(answer, sendError, sizeof sendError) != 0) {
        return Fail(errBuf, errLen, "发送[" + name + "]请求数据失败！错误信息：" + sendError);
    }
    // The converted copy serves for reading fields and error texts; answer keeps the bytes as
    // received, and the back end verifies those.
    std::string shown = answer;
    Utf8ToAnsi(shown);
    WriteLog("[" + name + "]请求返回：\r\n" + HiddenLoginText(answer.size()));
    const std::string expiredIn = TagText(shown, "ExpiredIn");
    token = TagText(shown, "Token");
    if (TagText(shown, "ResultStatus") != "S" || expiredIn.empty() || token.empty()) {
        return Fail(errBuf, errLen, "[" + name + "]失败！错误码:[" + TagText(shown, "ResultCode") + "]，错误信息：" +
                                         TagText(shown, "ResultMessage"));
    }
    // A lifetime of 7200 seconds sets the expiry 6480 seconds from now.
    std::int64_t seconds = 0;
    if (!ReadExpiredIn(expiredIn, seconds)) {
        return Fail(errBuf, errLen, "银行返回有效时长格式不合法：" + expiredIn);
    }
    // Renewed after nine tenths of its lifetime.
    expiry = GetCurrentSeconds64() + seconds * 9 / 10;
    return true;
}

// Failures end in two ways: a returned 1 leaves the key files in place, while an exception from
// LoginLocked also has the key folder deleted.
int CSzrBank::Login(const char* loginText, char* errBuf, int errLen) {
    if (QVScClient::GetConfig("LocalFile.RootDir").empty()) {
        return FailCode(errBuf, errLen, "本地根目录LocalFile.RootDir未配置");
    }
    // Stays empty when KeyFolder itself throws, so the deletion below is then skipped.
    std::string folder;
    try {
        folder = KeyFolder();
        return LoginLocked(loginText, errBuf, errLen);
    } catch (...) {
        SetErrorText(errBuf, errLen, "发送登录校验失败：", ThrownText().c_str());
    }
    // The next login fetches the keys afresh.
    if (!folder.empty()) DeleteDirectory2(folder, false);
    return 1;
}

int CSzrBank::LoginLocked(const char* loginText, char* errBuf, int errLen) {
    const std::string password = ThreadContextMap::ParametersOrEmpty().Get("LGNPWD");
    char checkText[512] = {};
    if (!BackEndLoginCheck(GetBankType(), checkText, sizeof checkText)) {
        const std::string prefix = "登录校验失败：";
        std::string reason = checkText;
        // The catch in Login puts its own wording in front, so the prefix is taken off here to
        // keep it from showing twice.
        if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
        throw TException(reason);
    }
    const std::string folder = KeyFolder();
    {
        // One mutex per bank type covers both the download and the check that follows, so another
        // login of that type cannot swap the files in between. Other bank types are not held up.
        std::lock_guard<std::recursive_mutex> keys(platform::NamedMutex("NorvabankSzrKeys." + GetBankType()));
        KeyDownloadOptions options;
        options.fields.emplace_back("PASSWD", password);
        options.writeFailureThrows = true;
        // The delivered key is turned into PEM and enciphered before it is written, with the same
        // FileKey rule that ReadPrivateKey uses to open it.
        options.privateFile = [&password](const std::string& delivered, std::string& file, std::string& failure) {
            if (AesEncryptEcb(MakePrivateKeyPem(delivered), file, FileKey(password))) return true;
            failure = "登录校验失败：私钥AES加密失败！";
            return false;
        };
        if (!DownloadKeyFiles("JKS", GetBankType(), folder, "public.cer", "private.pem", options, errBuf, errLen)) {
            return 1;
        }
        std::string pem;
        std::string reason;
        // Reading the key back at once makes an unusable file fail the login instead of the first
        // signature.
        if (!ReadPrivateKey(pem, reason)) {
            return FailCode(errBuf, errLen, "登录校验失败：" + reason);
        }
    }
    if (!CheckFrontConnection(loginText, errBuf, errLen)) {
        return FailCode(errBuf, errLen,
                        "[" + GetBankType() + "]检测与银行的连接异常，请检查通讯参数和银行前置机状态。");
    }
    int kind = 1;
    FillLoginInfo(loginText, &kind);
    CLoginInfo* info = GetLoginInfo();
    if (!info) throw TException("登录信息对象为空");
    QVIniPlus reply;
    if (!info->AssembleLoginMessage(reply, errBuf, errLen)) return 1;
    const std::string decoded = Base64Decode(reply.GetValue("DCLGNPCKZ", "MSGDAT", 0));
    // Cuts the text at the first zero byte; without one, find returns npos and the whole text is
    // kept.
    const std::string message = decoded.substr(0, decoded.find('\0'));

    // The key mutex is already released here and must stay so. PreRequestSendDataHandle enters
    // with ClassLock held and takes the key mutex afterwards, so holding them in the opposite
    // order could deadlock.
    std::lock_guard<std::recursive_mutex> lock(ClassLock());
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    std::string answer;
    std::string token;
    std::int64_t expiry = -1;
    if (!RequestToken("登录", message, answer, token, expiry, errBuf, errLen)) return 1;
    info->SetMessageData(Base64Encode(answer));
    // The token counts only once the back end has verified the bank's answer.
    if (!info->ParseLoginMessage(reply, errBuf, errLen)) {
        // With the token cleared, the next business request has to log in again.
        shared.SetSessionText("");
        return 1;
    }
    if (reply.GetValue("DCLGNPARZ", "RETCOD", 0) != "0") {
        shared.SetSessionText("");
        return FailCode(errBuf, errLen, "登录银行失败:", reply.GetValue("DCLGNPARZ", "ERRMSG", 0).c_str());
    }
    shared.SetSessionText(token);
    // For this bank the field holds the moment the token expires, not the time of an exchange;
    // PreRequestSendDataHandle compares the clock with it.
    shared.SetLastExchangeTime(expiry);
    WriteLog("登录返回报文验签通过，登录成功！");
    return 0;
}

// Works on a copy of the message, so a failed login or signature leaves message as it was.
bool CSzrBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    std::string token;
    {
        std::lock_guard<std::recursive_mutex> lock(ClassLock());
        token = shared.GetSessionText();
        if (token.empty() || GetCurrentSeconds64() > shared.GetLastExchangeTime()) {
            WriteLog("令牌过期，重登录...");
            if (Login(sessionbank::ThreadParametersText().c_str(), errBuf, errLen) != 0) return false;
            // Login has stored a new token, so the one read before is out of date.
            token = shared.GetSessionText();
        }
    }
    std::string text = message;
    const std::string date = GetStringBetween(text, "<Date>", "</Date>", true);
    // Date and token have to be filled in before SignEnvelope, since a later change inside the
    // envelope would no longer match its digest. A message without one of these elements is left
    // without it.
    if (!date.empty()) text = ReplaceAll(text, date, "<Date>" + FormatSystemTime(GetLocalSystemTime()) + "</Date>");
    const std::string tokenElement = GetStringBetween(text, "<Token>", "</Token>", true);
    if (!tokenElement.empty()) text = ReplaceAll(text, tokenElement, "<Token>" + token + "</Token>");
    std::string reason;
    if (!SignEnvelope(text, reason)) {
        return Fail(errBuf, errLen, "对业务请求报文签名失败！错误原因：" + reason);
    }
    // The token is masked in this copy for the log only; the text that is sent keeps it.
    std::string shown = token.empty() ? text : ReplaceAll(text, "<Token>" + token + "</Token>",
                                                          std::string("<Token>") + kMasked + "</Token>");
    Utf8ToAnsi(shown);
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", shown));
    return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
}

}  // namespace Norvabank
