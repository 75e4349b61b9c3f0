/*
 * Talks to the bank's front machine in XML and keeps one login alive for the business requests.
 * Request is the centre: receipt requests branch off to files, while other messages go through
 * SendToFront and back to the host, after a new login if one is due. A login is itself a message
 * sent through Request, so the method is entered a second time under the code of the login. The
 * time of the last exchange, guarded by m_lock, and m_relogin, read from the latest answer, decide
 * when that happens.
 */
#include "banks/http/CBocBank.h"

#include <cstring>

#include "banks/common/BankSteps.h"
#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/SessionFamily.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVDateTime.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace Norvabank {

namespace {

void SleepSeconds(long seconds) {
    // Zero and negative values return at once. The cast comes before the multiplication, so a
    // 32-bit long cannot overflow.
    if (seconds > 0) platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(seconds) * 1000);
}

// The login message for the log: the password element's text as "******".
std::string MaskedPassword(const std::string& text) {
    std::string masked = text;
    std::size_t from = 0;
    while ((from = masked.find("<oprpwd>", from)) != std::string::npos) {
        // 8 is the length of the opening tag: in "<oprpwd>abc</oprpwd>" the text runs from 8 to
        // 11.
        const std::size_t start = from + 8;
        const std::size_t end = masked.find("</oprpwd>", start);
        // Without a closing tag the end of the password is unknown, so everything after the
        // opening tag is hidden.
        if (end == std::string::npos) {
            masked.replace(start, std::string::npos, "******");
            break;
        }
        masked.replace(start, end - start, "******");
        from = start;
    }
    return masked;
}

}  // namespace

std::string BuildBocLoginMessage(const QVProperty& login, const std::string& stamp) {
    const std::string crlf = "\r\n";
    std::string m;
    m += "<?xml version=\"1.0\" encoding=\"GBK\"?>" + crlf;
    m += "<bocb2e version=\"110\" security=\"true\" locale=\"zh_CN\">" + crlf;
    m += "<head>" + crlf;
    m += "  <termid>" + XmlEscape(login.Get("TERMID")) + "</termid>" + crlf;
    // Drops the first two characters: stamp "20240305101500" gives "240305101500". A stamp shorter
    // than two characters would make substr throw.
    m += "  <trnid>" + stamp.substr(2) + "</trnid>" + crlf;
    m += "  <custid>" + XmlEscape(login.Get("CORPID")) + "</custid>" + crlf;
    m += "  <cusopr>" + XmlEscape(login.Get("LGNNAM")) + "</cusopr>" + crlf;
    m += "  <trncod>b2e0001</trncod>" + crlf;
    m += "</head>" + crlf;
    m += "<trans>" + crlf;
    m += "  <trn-b2e0001-rq>" + crlf;
    m += "    <b2e0001-rq>" + crlf;
    m += "      <custdt>" + stamp + "</custdt>" + crlf;
    m += "      <oprpwd>" + XmlEscape(login.Get("LGNPWD")) + "</oprpwd>" + crlf;
    m += "    </b2e0001-rq>" + crlf;
    m += "  </trn-b2e0001-rq>" + crlf;
    m += "</trans>" + crlf;
    m += "</bocb2e>" + crlf;
    return m;
}

std::string BocResponseCode(const std::string& answer) {
    std::string code = GetStringBetween(answer, "<rspcod>", "</rspcod>", false);
    // Line breaks and outer blanks are removed, so that "\r\nB001 " still compares equal to
    // "B001".
    code = ReplaceAll(code, "\r\n", "");
    return TrimRightChar(TrimLeftChar(code, ' '), ' ');
}

CBocBank::CBocBank(int connectType) : CBaseBank(connectType) {}

int CBocBank::Login(const char* loginText, char* errBuf, int errLen) {
    const QVString slp = ThreadContextMap::ParametersOrEmpty().Get("LGNSLP");
    // LGNSLP sets the least distance in seconds between an exchange and a login, 5 when empty. If
    // the last exchange was 2 seconds ago, the full 5 are slept, not the remaining 3.
    const long wait = slp.empty() ? 5 : slp.ToLong();
    {
        // Others who need m_lock wait through the sleep as well. The block ends before LoginToBank
        // because SendToFront takes the same non-recursive mutex, and holding it here would
        // deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        if (static_cast<long long>(GetCurrentSeconds()) - m_lastExchange < wait) SleepSeconds(wait);
    }
    return LoginToBank(loginText, 1, errBuf, errLen);
}

int CBocBank::LoginToBank(const char* loginText, int loginKind, char* errBuf, int errLen) {
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            FillLoginInfo(loginText, &loginKind);
            std::string message;
            if (BuildLoginMessage(loginText, message, errBuf, errLen) != 0) return 1;
            char* out = nullptr;
            // The code has to be LOGIN or LOGOUT: for any other, Request could find the session
            // expired and start a login from within the login.
            const std::string header =
                "TRSCOD=" + (GetLoginInfo() ? GetLoginInfo()->GetTransCode() : std::string("LOGIN"));
            if (Request(header.c_str(), message.c_str(), &out, errBuf, errLen) != 0) {
                FreeBuffer(out);
                return 1;
            }
            const std::string answer = out ? out : "";
            FreeBuffer(out);
            return CheckLoginReply(answer, errBuf, errLen);
        });
}

int CBocBank::BuildLoginMessage(const char* loginText, std::string& message, char* errBuf, int errLen) {
    const QVProperty login(loginText ? loginText : "");
    // These three must hold more than blanks, and the failure text names the first that does not.
    // TERMID may be empty.
    for (const char* key : {"CORPID", "LGNNAM", "LGNPWD"}) {
        if (Trim(login.Get(key)).empty()) {
            return FailCode(errBuf, errLen, std::string("组装登录报文失败，参数") + key + "不能为空。");
        }
    }
    message = BuildBocLoginMessage(login, QVDateTime().ToString());
    return 0;
}

int CBocBank::CheckLoginReply(const std::string& answer, char* errBuf, int errLen) {
    const std::string code = BocResponseCode(answer);
    // B001 is the one code that counts as success; an answer without a code fails with an empty
    // one in the text.
    if (code == "B001") return 0;
    const std::string text = GetStringBetween(answer, "<rspmsg>", "</rspmsg>", false);
    return FailCode(errBuf, errLen, "登录失败：" + code + "-" + text);
}

int CBocBank::Logout(char* errBuf, int errLen) {
    if (CLoginInfo* info = GetLoginInfo()) info->SetBnkBak(QVDateTime().ToString());
    // Kind 2 marks the logout, which takes the login's route with the thread's parameters as its
    // text.
    int kind = 2;
    return LoginViaHost(sessionbank::ThreadParametersText().c_str(), &kind, errBuf, errLen);
}

void CBocBank::NeedSleep(const std::string&, char*, int) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // Goes by the current transaction code, so Request sets that before it calls here. Business
    // requests wait SLPTIM seconds, logins and logouts BUSITV when it is given.
    const std::string& trs = GetTrsCode();
    if (trs != "LOGIN" && trs != "LOGOUT") {
        SleepSeconds(params.Get("SLPTIM").ToLong());
    } else if (!params.Get("BUSITV").empty()) {
        SleepSeconds(params.Get("BUSITV").ToLong());
    }
}

bool CBocBank::IsSessionExpired() {
    const QVString text = ThreadContextMap::ParametersOrEmpty().Get("OUTTIM");
    const long minutes = text.empty() ? 15 : text.ToLong();
    std::lock_guard<std::mutex> lock(m_lock);
    // -1 stands for no exchange yet, which counts as expired. With the default of 15 minutes, an
    // exchange at second 1000 expires at second 1900.
    if (m_lastExchange == -1) return true;
    return static_cast<long long>(GetCurrentSeconds()) - m_lastExchange >= static_cast<long long>(minutes) * 60;
}

void CBocBank::CheckReloginCode(const std::string& answer) {
    // Set anew from each answer that gets this far, so an ordinary answer, such as that of a
    // successful login, clears it. Either code makes the next business request log in first.
    m_relogin = answer.find("<rspcod>B107</rspcod>") != std::string::npos ||
                answer.find("<rspcod>1033</rspcod>") != std::string::npos;
}

bool CBocBank::IsReceiptRequest(const std::string& message) const {
    const std::string type = KpxField(message, "BUSETYPE");
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), type);
}

int CBocBank::HandleReceiptRequest(const std::string& message, char** out) {
    const ReceiptFetch fetch = [this](const std::string& local, const std::string& remote, int route, char* buf,
                                      int len) { return DownloadFromBank(local, remote, route, buf, len); };
    const auto clearOld = [this](const std::string& folder) { ClearExpiredFiles(folder, nullptr, 0); };
    // No error buffer is passed on, so the caller's errBuf stays untouched for receipts and the
    // outcome travels in out.
    return RunEleReceipt(kBocReceipts, EleReceiptRequestFrom(message), fetch, out, nullptr, 0, clearOld);
}

int CBocBank::SendToFront(const std::string& message, std::string& answer, char* errBuf, int errLen) {
    const QVProperty params = PreRequestParmHandle();
    std::string wire = message;
    SendSteps steps{[&](char* buf, int len) { return PreRequestSendDataHandle(wire, buf, len); },
                    banksteps::kFrontParamsFailed, banksteps::kFrontPrepareFailed};
    steps.onAnswer = [this](std::string& reply) {
        // A logout answer is logged by its size alone.
        WriteLog("[Response]: \r\n" + (GetTrsCode() == "LOGOUT" ? HiddenLoginText(reply.size())
                                                                 : TagBreaks(reply)));
    };
    const int result = SendWithParams(params, answer, errBuf, errLen, steps);
    // Only a successful exchange renews the session's time; after a failed send, the old time goes
    // on running towards expiry.
    if (result == 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastExchange = GetCurrentSeconds();
    }
    return result;
}

int CBocBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    if (IsReceiptRequest(msg)) {
        WriteLog(LogLine("[Request]: " + head + "\r\n", msg));
        return HandleReceiptRequest(msg, out);
    }
    std::string trsCode = QVProperty(head).Get("TRSCOD");
    // A header without TRSCOD is taken as the code itself, so a bare "LOGIN" works too.
    if (trsCode.empty()) trsCode = head;
    SetTrsCode(trsCode);
    const bool loginTraffic = trsCode == "LOGIN" || trsCode == "LOGOUT";
    WriteLog("[Request]: " + head + "\r\n" +
             (trsCode == "LOGOUT" ? HiddenLoginText(msg.size())
                                  : TagBreaks(MaskedPassword(msg))));
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            NeedSleep(msg, errBuf, errLen);
            SetRequestMessage(msg);
            // Login traffic is left out, or the login's own pass through here would ask for
            // another login.
            if (!loginTraffic && (m_relogin || IsSessionExpired())) {
                WriteLog("重登录中行前置机...");
                if (Login(sessionbank::ThreadParametersText().c_str(), errBuf, errLen) != 0) return 1;
                // The nested login has put its own code in place; SendToFront needs this request's
                // code to choose how the answer is logged.
                SetTrsCode(trsCode);
            }
            std::string answer;
            if (SendToFront(msg, answer, errBuf, errLen) != 0) return 1;
            if (banksteps::HandOverReply(
                    [&](char* reason, int size) {
                        return PostRequestRevDataHandle(answer, out, reason, size);
                    },
                    errBuf, errLen) != 0)
                return 1;
            // Looked at after the answer is handed over: this request keeps its answer, and the
            // new login waits for the next one.
            CheckReloginCode(answer);
            return 0;
        });
}

}  // namespace Norvabank
