/*
 * Relays ready-made encrypted frames between host and bank, and serves batch file downloads as a
 * separate path. Request goes to RelayRequest, which either runs DownloadBatchFile or decodes the
 * frame and exchanges it with the bank; the reply returns through PostRequestRevDataHandle. Login
 * has to come first to store the key that MessageKey reads, though a missing key spoils only the
 * plain text in the log. Downloads report their outcome inside the answer block rather than by the
 * return code.
 */
#include "banks/socket/CHbrBank.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/LoginCheck.h"
#include "banks/common/MessageKeyStore.h"
#include "banks/common/BankSteps.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "security/SymmetricCipher.h"

namespace Norvabank {
namespace {
constexpr logincheck::Variant kLoginCheck = [] {
    logincheck::Variant v;
    v.exchangeFailure = "发送登录校验请求失败：";
    v.catchesEveryStep = false;
    v.refusalLog = "[Login]:\r\n获取密钥失败，原因:";
    v.key = logincheck::KeyHandling::kStoreText;
    return v;
}();

// This must equal the headLength given to the receiver in the constructor, because both directions
// cut the body at this offset.
constexpr std::size_t kHeadLength = 30;
constexpr int kStepErrorSize = 260;
constexpr std::size_t kMaxTryLogLength = 2047;

// Digits as a count, held below INT_MAX so that later products cannot overflow.
long long DigitsValue(const std::string& digits) {
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return value;
}

void SetThreadParameter(const std::string& key, const std::string& value) {
    // Without a context for the current thread the value is dropped silently.
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) context->parameters.Set(key, value);
}

}  // namespace

CHbrBank::CHbrBank(int connectType) : CBaseBank(connectType) {
    // With another kind of connection the constructor only logs and returns, so the object exists
    // without the receive setup below.
    if (!dynamic_cast<CSocketConnect*>(GetConnect())) {
        WriteLog("[CHbrBank]: SOCKET创建失败");
        std::fprintf(stderr, "[CHbrBank]: SOCKET创建失败\n");
        return;
    }
    SetSocketContext(*this, [] {
        HeadLengthRevParam param;
        // The length field fills the last six bytes of the head, 24 to 29. The head is kept
        // because the host expects the whole frame back.
        param.headLength = 30;
        param.lengthOffset = 24;
        param.lengthWidth = 6;
        param.keepHead = true;
        return std::make_unique<CSocketHeadLengthRev>(param);
    });
}

int CHbrBank::Login(const char* loginText, char* errBuf, int errLen) {
    // The key is stored before the base login runs and stays when that login fails.
    return logincheck::Run(*this, kLoginCheck, loginText, errBuf, errLen,
                           [this](const char* text, char* buf, int len) { return CBaseBank::Login(text, buf, len); });
}

// The store holds the key as Base64 text, so it is decoded on each use to get the cipher's raw
// bytes.
std::string CHbrBank::MessageKey() const { return Base64Decode(ReadMessageKey(GetBankType())); }

int CHbrBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string headerText = header ? header : "";
    const std::string messageText = message ? message : "";
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed, [&]() -> int {
        return RelayRequest(headerText, messageText, out, errBuf, errLen);
    });
}

int CHbrBank::RelayRequest(const std::string& headerText, const std::string& messageText, char** out, char* errBuf,
                           int errLen) {
    // The flag is looked up in the undecoded text: a Base64 frame cannot contain "<", so it never
    // looks like a download request.
    if (KpxField(messageText, "FILEFLAG") == "1") {
        WriteLog(LogLine("[Request]: " + headerText + "\r\n", messageText));
        return DownloadBatchFile(messageText, out, errBuf, errLen);
    }
    WriteLog("[Request]: " + headerText + ":\r\n" + messageText);
    std::string data = Base64Decode(messageText);
    // A frame of exactly 30 bytes is refused too, as it would have a head and no body.
    if (data.size() <= kHeadLength) {
        return FailCode(errBuf, errLen, "请求报文长度小于" + std::to_string(kHeadLength));
    }
    // Decryption errors go to a buffer of their own, so a failure that matters only to the log
    // does not reach the host's error text.
    char stepError[kStepErrorSize] = {0};
    std::string plain;
    if (TripleDesDecrypt(MessageKey(), data.substr(kHeadLength), plain, stepError, sizeof stepError)) {
        WriteLog("[Request]: 请求报文明文:\r\n" + plain);
    } else {
        WriteLog(std::string("[Request]: 请求报文解密失败,原因:") + stepError);
    }
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));
    SetRequestMessage(data);
    const QVProperty params = PreRequestParmHandle();
    // The exchange gets the decoded frame, still encrypted; plain is used for the log alone.
    return ExchangeWithBank(params, data, out, errBuf, errLen, nullptr);
}

bool CHbrBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (reply.size() <= kHeadLength) {
        return Fail(errBuf, errLen, "响应报文长度小于" + std::to_string(kHeadLength));
    }
    std::string plain;
    // A failed decryption is logged and the reply still goes on to the host.
    if (TripleDesDecrypt(MessageKey(), reply.substr(kHeadLength), plain, errBuf, errLen)) {
        WriteLog("[PostRequestRevDataHandle]:响应报文明文:\r\n" + plain);
    } else {
        WriteLog(std::string("[PostRequestRevDataHandle]: 响应报文解密失败,原因:") + errBuf);
    }
    // Head and body are encoded together. Raw cipher bytes can include zeros, which would end a
    // char* answer early.
    const std::string text = Base64Encode(reply);
    WriteLog("[PostRequestRevDataHandle]:\r\n" + text);
    return CBaseBank::PostRequestRevDataHandle(text, out, errBuf, errLen);
}

void CHbrBank::BuildBatchAnswer(const std::string& result, const std::string& message, const std::string& fileState,
                                const std::string& content, char** out) {
    // The message is escaped because it can hold any text; Base64 content needs no escaping.
    const std::string answer = "<KPXDATA>\r\n\t<RETCOD>" + result + "</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(message) +
                               "</ERRMSG>\r\n\t<FILEEXIST>" + fileState + "</FILEEXIST>\r\n\t<FILECONT>" +
                               Base64Encode(content) + "</FILECONT>\r\n</KPXDATA>";
    WriteLog("[Response]:\r\n" + MaskElementContents(answer, {"FILECONT"}));
    *out = CopyToHostBuffer(answer);
}

int CHbrBank::DownloadBatchFile(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string name = KpxField(message, "FILENAME");
    const std::string path = KpxField(message, "FILEPATH");
    const std::string total = KpxField(message, "TOTALCOUNT");
    const std::string sleep = KpxField(message, "SLEEPTM");
    // Failures return 0 as well: the host reads RETCOD "1" and the text from the block. State "2"
    // means that the download was not tried, "0" that no file was there afterwards, and "1" that
    // the file exists.
    auto fail = [&](const std::string& text, const char* state) {
        SetErrorText(errBuf, errLen, text);
        BuildBatchAnswer("1", text, state, std::string(), out);
        return 0;
    };
    if (name.empty()) return fail("请求报文中FILENAME为空", "2");
    if (!IsDigits(total) || !IsDigits(sleep)) return fail("请求报文中TOTALCOUNT或SLEEPTM格式不正确", "2");
    char check[kStepErrorSize] = {0};
    if (!CheckPlainFileName(name, check, sizeof check)) return fail(check, "2");
    const long long tries = DigitsValue(total);
    // SLEEPTM is in seconds, so "5" gives 5000.
    const long long pauseMillis = DigitsValue(sleep) * 1000;

    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // This fallback must come before DLPATH is cleared below. Both the thread's value and the
    // local copy are set, since the rest of this method reads the copy.
    if (params.Get("FLPATH").empty()) {
        SetThreadParameter("FLPATH", params.Get("DLPATH"));
        params.Set("FLPATH", params.Get("DLPATH"));
    }
    const std::string dlPath = params.Get("DLPATH");
    // A drive path means nothing to a remote server; the thread keeps the cleared value.
    if (!IsLocalTransType(Trim(params.Get("TRSTYP"))) && dlPath.size() > 2 && dlPath[1] == ':') {
        SetThreadParameter("DLPATH", "");
    }
    const std::string folder = params.Get("FLPATH");
    std::string reason;
    if (!MakeDirectories(folder, reason)) {
        WriteLog("无法建立文件下载目录,原因:" + reason);
        return fail("无法建立文件下载目录", "2");
    }
    const std::string local = JoinLocalPath(folder, name);
    // A FILEPATH of "/out" and the name "a.txt" give "/out/a.txt"; an empty path gives "/a.txt".
    const std::string remote = path + "/" + name;
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return fail(errBuf, "2");
    // The first success ends the loop, and a pause follows each failure, the last included: 3
    // tries with SLEEPTM 5 can wait 15 seconds. With 0 tries nothing is downloaded.
    for (long long i = 1; i <= tries; ++i) {
        if (trans.DownLoadFile(errBuf, remote, local, errLen)) break;
        std::string entry = "第" + std::to_string(i) + "次尝试，文件(" + name + ")下载失败，原因:" + errBuf;
        if (entry.size() > kMaxTryLogLength) entry.resize(kMaxTryLogLength);
        WriteLog(entry);
        // The failed try's text is cleared so that it does not outlast a later success.
        SetErrorText(errBuf, errLen, "");
        if (pauseMillis > 0) platform::Clock::Default().SleepMillis(pauseMillis);
    }
    // The outcome is judged by the file on disk, not by the last try's result.
    if (!FileExists(local)) return fail("文件(" + name + ")不存在", "0");
    std::string content;
    if (!ReadWholeFile(local, content, "rb")) return fail("读取文件(" + name + ")失败", "1");
    WriteLog("读取文件" + local + "成功，文件内容:\r\n" + HiddenContentText(content.size()));
    // The local copy is removed only after a successful read.
    std::remove(local.c_str());
    BuildBatchAnswer("0", std::string(), "1", content, out);
    return 0;
}

bool CHbrBank::MakeDirectories(const std::string& folder, std::string& reason) {
    reason.clear();
    // An empty folder fails without a reason text.
    if (folder.empty()) return false;
    if (FileExists(folder)) {
        if (IsFolderPath(folder)) return true;
        reason = "路径" + folder + "创建失败，原因：同名文件已存在";
        return false;
    }
    const std::size_t cut = folder.find_last_of("\\/");
    // Parents are created first: "/a/b/c" recurses to "/a/b" and "/a" until one exists. The cut >
    // 0 test ends the recursion at the root.
    if (cut != std::string::npos && cut > 0 && !MakeDirectories(folder.substr(0, cut), reason)) return false;
    // EEXIST counts as success, since another request may create the folder between the check
    // above and this call.
    if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) return true;
    reason = "路径" + folder + "创建失败，错误码：" + std::to_string(errno);
    return false;
}

}  // namespace Norvabank
