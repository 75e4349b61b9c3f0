/*
 * Runs each request with a socket reading strategy chosen for its kind. Request stores the
 * message, because the later steps ask IsEleReceiptRequest, which reads it back.
 * PreRequestParmHandle then installs the strategy and, for receipts, the port; the send step keeps
 * the receipt name that the reply step fetches. Business replies reach the host as they came,
 * while a receipt's status is replaced by an XML answer built around the file. The stored message
 * and name make the order of these steps binding.
 */
#include "banks/socket/CBhbBank.h"

#include <ctime>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/EndMarkerSetup.h"
#include "channels/CSocketConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace Norvabank {
namespace {

// The local calendar day as eight digits, such as 20240105, which names the day's download folder.
// The clock gives milliseconds, hence the division by 1000.
std::string TodayText() {
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {0};
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

}  // namespace

CBhbBank::CBhbBank(int connectType) : CBaseBank(connectType) {}

bool CBhbBank::IsEleReceiptRequest() const {
    return KpxField(GetRequestMessage(), "ELREFLAG") == "1";
}

void CBhbBank::InstallRev(bool receipt) {
    auto* socket = dynamic_cast<CSocketConnect*>(GetConnect());
    // The throw ends in Request's catch, so a connection that is not a socket fails the request
    // before anything is sent.
    if (!socket) throw TException("SOCKET创建失败");
    // The previous request's strategy, if one was left, goes with the replacement.
    socket->SetSocketRev(receipt ? EndMarkerRev(12, std::string(), 5) : EndMarkerRev(10240, "</CBHB>", 100));
}

QVProperty CBhbBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // With no stored message the kind is unknown, so no strategy is installed and the parameters
    // stay as they are.
    if (GetRequestMessage().empty()) return params;
    if (IsEleReceiptRequest()) {
        if (params.Get("FILEPT").empty()) throw TException("参数FILEPT为空,请检查");
        InstallRev(true);
        params.Set("SENDPT", params.Get("FILEPT"));  // the thread's own SENDPT stays
    } else {
        InstallRev(false);
    }
    return params;
}

int CBhbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string headerText = header ? header : "";
    std::string messageText = message ? message : "";
    WriteLog(LogLine("[Request]: " + headerText + "\r\n", messageText));
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));
    // Must come before PreRequestParmHandle, which tells the kind of request from the stored
    // message.
    SetRequestMessage(messageText);
    auto* socket = dynamic_cast<CSocketConnect*>(GetConnect());
    try {
        const QVProperty params = PreRequestParmHandle();
        return ExchangeWithBank(params, messageText, out, errBuf, errLen, [&](std::string& reply) {
            if (socket) socket->GetSocketRev().reset();
            WriteLog(LogLine("[Response]: \r\n", reply));
        });
    } catch (...) {
        SetErrorText(errBuf, errLen, "发送到对方银行失败,原因:", ThrownText().c_str());
    }
    // After a throw the reply callback may not have run, so the strategy is freed here as well;
    // resetting an empty pointer does nothing.
    if (socket) socket->GetSocketRev().reset();
    return 1;
}

bool CBhbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string text = message;
    if (IsEleReceiptRequest()) {
        const std::string block = KpxDataBlock(message);
        if (block.empty()) {
            return Fail(errBuf, errLen, "KPX后台请求报文XML格式有误！");
        }
        m_receiptName = KpxField(block, "FILENAME");
        if (m_receiptName.empty()) {
            return Fail(errBuf, errLen, "电子回单下载请求文件名不能为空！");
        }
        // The name is checked before anything is sent, because FetchReceipt later uses it to fetch
        // and store the file.
        if (!CheckPlainFileName(m_receiptName, errBuf, errLen)) return false;
        text = KpxField(block, "REQDATA");
    }
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", text));
    return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
}

bool CBhbBank::FetchReceipt(const std::string& reply, std::string& content, char* errBuf, int errLen) {
    // A status too short to hold its code has none: the answer fails with an empty ERRMSG.
    const std::string code = reply.size() >= 12 ? reply.substr(6, 6) : std::string();
    if (code != "000000") {
        return Fail(errBuf, errLen, code);
    }
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = JoinLocalPath(JoinLocalPath(params.Get("DOWPTH"), TodayText()), "download");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "创建下载文件保存路径失败");
    }
    std::string local;
    if (!FetchBankFile(m_receiptName, folder, &local, errBuf, errLen)) return false;
    if (!FileExists(local)) {
        return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在");
    }
    // Binary mode keeps the receipt's bytes unchanged for the Base64 encoding.
    if (!ReadWholeFile(local, content, "rb")) {
        return Fail(errBuf, errLen, "读取文件[" + m_receiptName + "]失败");
    }
    return true;
}

bool CBhbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            // A reply of nothing but white space counts as empty, for business and receipt
            // requests alike.
            if (Trim(reply).empty()) {
                return Fail(errBuf, errLen, "响应报文为空");
            }
            if (!IsEleReceiptRequest()) {
                *out = CopyToHostBuffer(reply);
                return true;
            }
            std::string content;
            const bool fetched = FetchReceipt(reply, content, errBuf, errLen);
            // FetchReceipt leaves its reason in errBuf, which becomes ERRMSG; a failed fetch
            // passes no content, so the answer then has no FILECONT.
            BuildReceiptReply(fetched ? 0 : 1, out, fetched ? content : std::string(), errBuf);
            return true;  // the outcome travels in RETCOD
        });
}

int CBhbBank::BuildReceiptReply(int resultCode, char** out, const std::string& content, const char* errText) {
    std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n<RETCOD>" + std::to_string(resultCode) +
                       "</RETCOD>\r\n<ERRMSG>" + XmlEscapeText(errText ? errText : "") + "</ERRMSG>\r\n<FILENAME>" +
                       XmlEscapeText(m_receiptName) + "</FILENAME>";
    // An empty receipt file also leaves FILECONT out, though RETCOD is "0" in that case.
    if (!content.empty()) text += "\r\n<FILECONT>" + Base64Encode(content) + "</FILECONT>";
    text += "\r\n</KPXDATA>";
    WriteLog(LogLine("[PostRev Response]: \r\n", MaskElementContents(text, {"FILECONT"}, "文件内容过大不显示")));
    *out = CopyToHostBuffer(text);
    return resultCode;
}

}  // namespace Norvabank
