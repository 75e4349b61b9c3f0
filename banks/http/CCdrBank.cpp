/*
 * Signs the host's message, sends it and hands the answer back, wrapped when it is a file. Request
 * copies the thread's parameters and runs SendToBank, then HandOverAnswer, inside GuardedRequest;
 * a non-zero result of the send skips the second step. PreRequestSendDataHandle adds the signature
 * and is reached through Prepare, before the connector is touched. The recoded copy of an answer
 * serves for the log and for telling text from file, while the saved file and the host's text are
 * made from the original bytes.
 */
#include "banks/http/CCdrBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/LogLine.h"
#include "foundation/StagedFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

// CdrFileAnswer opens its own text with the first of these, so a wrapped file reads as text if it
// is tested again.
const char* const kTextMarkers[] = {"00000000", "BCDL", "EBLN", "N10", "SUCCESS"};

// The receipt lands under its final name only when written whole, from a temporary file of
// this request's own (created exclusively, so a planted link is never followed).
bool WriteReceiptFile(const std::string& path, const std::string& bytes) {
    StagedFile staged;
    std::string reason;
    return staged.Open(path, &reason) && staged.Write(bytes.data(), bytes.size(), &reason) &&
           staged.Commit(true, &reason);
}

}  // namespace

bool IsCdrFileAnswer(const std::string& logCopy) {
    for (const char* marker : kTextMarkers) {
        // An answer shorter than a marker cannot match it: "N1" counts as a file, "N101" as text
        // through "N10". An empty copy would match nothing and count as a file too, which is why
        // HandOverAnswer turns empty answers away first.
        if (logCopy.compare(0, std::string(marker).size(), marker) == 0) return false;
    }
    return true;
}

std::string CdrFileAnswer(const std::string& fileBytes) {
    return "00000000|<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILECONT>" + Base64Encode(fileBytes) +
           "</FILECONT>\r\n<ERRMSG>Download Success</ERRMSG>\r\n</KPXDATA>";
}

CCdrBank::CCdrBank(int connectType) : CBaseBank(connectType) {}

int CCdrBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        return FailCode(errBuf, errLen, kNoContextText);
    }
    // An empty FLPATH takes DLPATH once, for this and later requests.
    if (context->parameters.Get("FLPATH").empty()) {
        context->parameters.Set("FLPATH", context->parameters.Get("DLPATH"));
        context->parameters.Set("DLPATH", "");
    }
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    NeedSleep(messageText, errBuf, errLen);

    const QVProperty params = context->parameters;
    std::string requestLog = messageText;
    ConvertRequestLogText(requestLog);
    WriteLog(LogLine("[Request]: " + headerText + "\r\n", requestLog));
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));

    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed, [&]() -> int {
        std::string answer;
        const int rc = SendToBank(messageText, params, answer, errBuf, errLen);
        // After a failed send nothing is written: the connector's result and text stand.
        if (rc != 0) return rc;
        return HandOverAnswer(answer, params.Get("FLPATH"), out, errBuf, errLen);
    });
}

int CCdrBank::SendToBank(std::string& messageText, const QVProperty& params, std::string& answer, char* errBuf,
                         int errLen) {
    if (!banksteps::Prepare(
            [&](char* reason, int size) { return PreRequestSendDataHandle(messageText, reason, size); },
            errBuf, errLen))
        return 1;
    CBaseConnect* connector = GetConnect();
    if (!connector) throw TException("通讯对象为空");
    if (!connector->SetParam(params, errBuf, errLen)) return 1;
    // Send gets no request text, so the signed message must have been passed on by the hook in
    // Prepare; the steps cannot be swapped.
    return connector->Send(answer, errBuf, errLen);
}

int CCdrBank::HandOverAnswer(std::string& answer, const std::string& folder, char** out, char* errBuf, int errLen) {
    if (!CreateDirectories(folder.c_str())) WriteLog("电子回单-创建临时目录" + folder + "失败");
    std::string logCopy = answer;
    ConvertResponseLogText(logCopy);
    if (answer.empty()) {
        return FailCode(errBuf, errLen, "银行返回的报文为空");
    }
    if (IsCdrFileAnswer(logCopy)) {
        // Without a folder there is no place for the copy; the host still gets the file.
        if (folder.empty()) {
            WriteLog("电子回单-未配置FLPATH,不保存test.pdf");
        } else if (!WriteReceiptFile(folder + "/test.pdf", answer)) {
            // A failed write ends the request before *out is set, whereas a missing folder only
            // costs the saved copy.
            return FailCode(errBuf, errLen, "写pdf文件失败!");
        }
        // Logged before the wrapping, while size() is still that of the received file and not of
        // its Base64 text.
        WriteLog("[ResponseFile]: \r\n" + HiddenContentText(answer.size()));
        answer = CdrFileAnswer(answer);
    } else {
        WriteLog(LogLine("[Response]: \r\n", logCopy));
    }
    *out = CopyToHostBuffer(answer);
    return 0;
}

bool CCdrBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string signature;
    if (!HttpSign(kCdrSign, message, signature, errBuf, errLen)) return false;
    // message itself stays unsigned; only wire carries the signature at its end and goes to the
    // base hook, and the ANSI recoding touches just the log copy.
    std::string wire = message + signature;
    std::string logCopy = wire;
    Utf8ToAnsi(logCopy);
    WriteLog("[PreRequestSendDataHandle]:\r\n" + logCopy);
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

}  // namespace Norvabank
