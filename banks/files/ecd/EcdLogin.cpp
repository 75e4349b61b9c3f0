// The access point's login and logout through the back end and the queue, with the wait for
// the draft system's verdict, and the report of the signing certificate to the back end.
#include <cstring>
#include <exception>

#include "banks/files/ecd/CEcdBank.h"
#include "banks/files/ecd/EcdTexts.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/TQVCom.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

constexpr int kBackEndTimeout = 6;
// 600000 ms is the ten minutes named in the timeout text; change both together.
constexpr std::int64_t kVerdictLimitMillis = 600 * 1000;
constexpr std::int64_t kVerdictPollMillis = 5000;

// One access-point login or logout at a time in the process: the verdict names no request.
std::mutex& AccessPointLock() {
    // Allocated once and never destroyed, so a thread still running at process exit does not meet
    // a destroyed mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Throws instead of returning null, so Exchange and its callers need no check of their own; they
// run inside Guarded, which is given the text prefix and the failure value.
TQVCom& BackEnd() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context || !context->backEnd) throw TException("后台通讯对象为空");
    return *context->backEnd;
}

// A request record is named by the code plus X, and callers read the answer from the code plus Z:
// DCECDBRD goes out as DCECDBRDX and comes back as DCECDBRDZ.
QVIniPlus Exchange(const std::string& code, const QVProperty& fields) {
    QVIniPlus request;
    request.SetRecord(code + "X", fields, 0);
    return BackEnd().CommString(code, request, kBackEndTimeout);
}

// Skips empty pieces, so ";A;B" gives A; a list with no usable piece gives an empty string.
std::string FirstParticipant(const std::string& list) {
    for (const QVString& piece : Split(list, ";", false)) {
        if (!piece.empty()) return piece;
    }
    return std::string();
}

// The draft system's verdict on the access point, as the notice listener hands it over.
int AwaitAccessPointVerdict(char* errBuf, int errLen) {
    platform::Clock& clock = platform::Clock::Default();
    const std::int64_t start = clock.NowMillis();
    for (;;) {
        if (clock.NowMillis() - start > kVerdictLimitMillis) {
            std::lock_guard<std::mutex> lock(EcdTexts().lock);
            // A verdict arriving later must not end the next login's wait.
            EcdTexts().EcdAccessPointStatus.clear();
            return FailCode(errBuf, errLen, "等待10分钟人行无响应，请与人行确认登录状态！");
        }
        {
            // The lock covers one look at the texts and is released before the sleep; holding it
            // longer would keep the listener from storing the very verdict awaited here.
            std::lock_guard<std::mutex> lock(EcdTexts().lock);
            EcdHandOver& texts = EcdTexts();
            if (texts.EcdAccessPointStatus == "1") {
                SetErrorText(errBuf, errLen, texts.EcdAccessPointMessage);
                // The message is wiped once it has been copied to the caller, so it cannot be
                // reported again for a later login.
                std::memset(texts.EcdAccessPointMessage, 0, sizeof texts.EcdAccessPointMessage);
                return 1;
            }
            if (texts.EcdAccessPointStatus == "0") return 0;
        }
        clock.SleepMillis(kVerdictPollMillis);
    }
    return 1;
}

}  // namespace

EcdHandOver& EcdTexts() {
    static EcdHandOver* texts = new EcdHandOver;
    return *texts;
}

// The certificate is reported only after the access point is logged in, which includes the case
// where it already was. A failed report does not undo the login: the result stays 0 and only the
// error text tells of it.
int CEcdBank::Login(const char* loginText, char* errBuf, int errLen) {
    int mode = 1;
    const int result = AccessPointLogin(loginText, &mode, errBuf, errLen);
    if (result != 0) return result;
    std::string cert;
    if (!UploadCertInfo(cert, errBuf, errLen)) {
        // The detailed reason is logged first because the next call overwrites errBuf with a
        // general text.
        WriteLog("上送证书信息失败！" + std::string(errBuf ? errBuf : ""));
        SetErrorText(errBuf, errLen, "上送证书信息失败");
    }
    return 0;
}

int CEcdBank::Logout(char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // For any other OUTFRM the logout counts as done without asking the back end.
    if (params.Get("OUTFRM") != "ECDSMGN") return 0;
    int mode = 2;
    // SwitchAccessPoint parses login text, so the thread's parameters are written out as such text
    // and must hold the same keys, such as CROPID and BRDNBR.
    return AccessPointLogin(params.ToString(" ;", false, true).c_str(), &mode, errBuf, errLen);
}

int CEcdBank::AccessPointLogin(const char* loginText, int* mode, char* errBuf, int errLen) {
    // A null mode means login; any value other than 1 means logout.
    const bool login = !mode || *mode == 1;
    // Held from the state query to the verdict, so a second caller may wait for the full time
    // limit, and then queries the state afresh.
    std::unique_lock<std::mutex> serial(AccessPointLock());
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("登录/登出失败,原因:"), 1,
                   [&]() -> int { return SwitchAccessPoint(loginText, login, errBuf, errLen); });
}

// Finds the access point of the first participant, compares its state with the wish, has the back
// end pack the message, sends it through the queue and waits for the verdict. Returns 0 at once
// when the wanted state already holds.
int CEcdBank::SwitchAccessPoint(const char* loginText, bool login, char* errBuf, int errLen) {
    const QVProperty text(loginText ? loginText : "");
    const std::string corp = text.Get("CROPID");

    QVProperty point;
    point.Set("PRJCOD", corp);
    point.Set("PTCPCD", FirstParticipant(text.Get("BRDNBR")));
    point.Set("RECTYP", "CUR");
    const std::string accessPoint = Exchange("DCECDBRD", point).GetValue("DCECDBRDZ", "ACPTCD", 0);
    if (accessPoint.empty()) {
        return FailCode(errBuf, errLen, "查询不到接入点，不允许登录登出！");
    }

    QVProperty state;
    state.Set("ACPCOD", accessPoint);
    state.Set("RECTYP", "CUR");
    state.Set("PRJCOD", corp);
    const QVIniPlus stateAnswer = Exchange("DCECDEAP", state);
    if (stateAnswer.GetRecordCount("DCECDEAPZ") <= 0) {
        return FailCode(errBuf, errLen, "查询不到接入点登录状态，不允许登录登出！");
    }
    const std::string status = stateAnswer.GetValue("DCECDEAPZ", "LGNSTS", 0);
    if (login && status == "N") return 0;
    if (!login && (status == "F" || status == "D")) return 0;
    // Only login from F and logout from N go on. Login at D, for instance, matches neither early
    // return and is refused here.
    if (!(login && status == "F") && !(!login && status == "N")) {
        return FailCode(errBuf, errLen, "接入点登录状态异常，请联系运维维护！");
    }

    {
        // Must come before the send: the answer can arrive before the wait begins, and clearing
        // later would lose it, while not clearing would let an old verdict end this wait.
        std::lock_guard<std::mutex> lock(EcdTexts().lock);
        EcdTexts().EcdAccessPointStatus.clear();
    }

    QVProperty pack;
    pack.Set("BNKTYP", text.Get("BNKTYP"));
    pack.Set("BNKVER", text.Get("BNKVER"));
    pack.Set("TRSCOD", login ? "LOGIN" : "LOGOUT");
    pack.Set("USRPWD", Base64Encode(text.Get("LGNPWD")));
    pack.Set("LGNNAM", Base64Encode(text.Get("LGNNAM")));
    pack.Set("CRDPWD", Base64Encode(text.Get("ICCPWD")));
    pack.Set("CROPID", corp);
    const QVIniPlus packed = Exchange("DCLGNPCK", pack);
    if (packed.GetRecordCount("DCLGNPCKZ") <= 0) {
        return FailCode(errBuf, errLen, "组登录/登出报文为空！");
    }
    const std::string message = Base64Decode(packed.GetValue("DCLGNPCKZ", "MSGDAT", 0));
    // The packed message carries the login's credentials: the log shows its size only.
    WriteLog(std::string(login ? "[Request]:LOGIN\r\n" : "[Request]:LOGOUT\r\n") + HiddenLoginText(message.size()));
    std::string reply;
    // The first character of the packed message is left out and the flag is passed separately. The
    // test for empty is needed because substr(1) on an empty string throws.
    if (SendMQMessage("1", message.empty() ? message : message.substr(1), reply, errBuf, errLen) != 0) return 1;
    return AwaitAccessPointVerdict(errBuf, errLen);
}

// The signing service's text starts with a four-character code: 1111 is followed by the
// certificate properties, 0000 by a reason. On success certText is left holding the properties
// without the code.
bool CEcdBank::UploadCertInfo(std::string& certText, char* errBuf, int errLen) {
    const int mainThread = QVScClient::GetConfigInt("BaseInfo.MainThread");
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("查询证书信息失败："), false, [&] {
        CallSignService(certText, "type=ECDNCert", errBuf, errLen);
        return true;
    })) return false;
    Utf8ToAnsi(certText);
    const std::string code = certText.substr(0, 4);
    if (code == "0000") {
        return Fail(errBuf, errLen, "查询证书信息失败，" + certText.substr(4));
    }
    if (code != "1111") {
        return Fail(errBuf, errLen, "查询证书结果未知，" + certText);
    }
    // Cutting at 4 cannot throw here, since the code has just been found equal to a four-character
    // string.
    certText = certText.substr(4);
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("上送证书信息请求失败:"), false, [&]() -> bool {
        BackEnd().InitThreadGlobalData(static_cast<unsigned long>(mainThread));
        const QVProperty cert(certText);
        QVProperty fields;
        fields.Set("PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"));
        fields.Set("BNKTYP", ThreadContextMap::ParametersOrEmptyRef().Get("BNKTYP"));
        for (const char* key : {"SUBJCT", "ISSUER", "SERNUM", "DATBGN", "DATEND"}) fields.Set(key, cert.Get(key));
        const QVIniPlus answer = Exchange("DCECDCRT", fields);
        // Only "S" counts as accepted; an answer without RESCOD falls through to the failure text.
        if (answer.GetValue("DCECDCRTZ", "RESCOD", 0) == "S") return true;
        const std::string reason = answer.GetValue("DCECDCRTZ", "MSGINF", 0);
        SetErrorText(errBuf, errLen, "交换中心处理失败：" + reason);
        WriteLog("交换中心处理证书信息失败:" + reason);
        return false;
    });
}
