/*
 * Passes host messages on through CBaseBank and reworks the bank's XML answer, adding the content
 * of a detail file when the answer names one. Request diverts e-bill downloads to
 * RequestEleReceipt, which fetches the file, has ResponseXml build the answer and hands it out
 * through the base class. Both paths fetch into NJPATH, but only the detail file is removed after
 * reading.
 */
#include "banks/socket/CNjbBank.h"

#include <cstdio>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// A file that cannot be read gives the same empty string as an empty file, so callers cannot tell
// the two apart.
std::string ReadLocalFile(const std::string& path) {
    std::string content;
    if (!ReadWholeFile(path, content, "rb")) content.clear();
    return content;
}

// The answer without its two-byte head, with the detail file it names put in as serial_record.
bool AnswerWithSerialRecords(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::string text;
    // A reply of two bytes or fewer has no document behind its head; it skips the parsing and
    // gives an empty answer with a true result.
    if (reply.size() > 2) {
        QVXmlDocument doc;
        if (!doc.LoadXmlFile(reply.substr(2), nullptr, 0)) {
            return Fail(errBuf, errLen, "返回XML报文格式有误!");
        }
        if (doc.GetElementText(nullptr, "/ap/head/file_flag", 0) == "1") {
            const std::string name = doc.GetElementText(nullptr, "/ap/body/file_name", 0);
            if (name.empty()) {
                return Fail(errBuf, errLen, "返回报文中文件名为空!");
            }
            std::string local;
            const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("NJPATH");
            if (!FetchBankFileAsNamed(name, folder, &local, errBuf, errLen)) return false;
            if (!FileExists(local)) {
                return Fail(errBuf, errLen, "明细文件" + local + "不存在!");
            }
            const std::string content = ReadLocalFile(local);
            // The file is removed only once its content is in memory. Empty content may mean a
            // failed read, so in that case the file is kept.
            if (!content.empty()) std::remove(local.c_str());
            char nodeError[256] = {0};
            if (!doc.CreateNodeElement(nodeError, "serial_record", content, "/ap/body", sizeof nodeError)) {
                return Fail(errBuf, errLen, nodeError);
            }
        }
        // The answer is written anew from the parsed document, with or without a detail file, so
        // its layout need not match the bank's bytes.
        text = doc.GetXml(nullptr, 0);
    }
    WriteLog(LogLine("[PostRev Response]: \r\n", MaskElementContents(text, {"serial_record"})));
    *out = CopyToHostBuffer(text);
    return true;
}

}  // namespace

CNjbBank::CNjbBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] { return TenDigitHeadRev(false); });
}

int CNjbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const QVString trsCode = QVProperty(header ? header : "").Get("TRSCOD");
    // Matches the text anywhere in TRSCOD, so a code with a prefix or suffix is taken too.
    if (trsCode.find("DOWNLOADELEBILLFILE") != std::string::npos) {
        SetTrsCode(trsCode);
        return RequestEleReceipt(message ? message : "", out, errBuf, errLen);
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

// The message is escaped here but content goes in as it is, so callers must pass Base64 or an
// empty string.
std::string CNjbBank::ResponseXml(const std::string& result, const std::string& message, const std::string& content) {
    const std::string answer = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n\t<RETCOD>" + result +
                               "</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(message) + "</ERRMSG>\r\n\t<FILCOT>" +
                               content + "</FILCOT>\r\n</KPXDATA>";
    WriteLog("ResponseXml\r\n" + MaskElementContents(answer, {"FILCOT"}));
    return answer;
}

int CNjbBank::RequestEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    WriteLog("RequestEleReceipt\r\n" + message);
    const std::string fileUrl = GetStringBetween(message, "<FILURL>", "</FILURL>", false);
    std::string answer;
    // Stays 1 unless the receipt was fetched and found. A failure still gives the host an XML
    // answer with RETCOD 1 besides this return code.
    int result = 1;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("NJPATH");
    std::string local;
    if (!FetchBankFileAsNamed(fileUrl, folder, &local, errBuf, errLen)) {
        answer = ResponseXml("1", errBuf ? errBuf : "", std::string());
    } else if (!FileExists(local)) {
        SetErrorText(errBuf, errLen, "回单文件不存在!");
        answer = ResponseXml("1", "回单文件不存在!", std::string());
    } else {
        answer = ResponseXml("0", errBuf ? errBuf : "", Base64Encode(ReadLocalFile(local)));
        result = 0;  // the copy stays in NJPATH
    }
    // A buffer of its own keeps the download's reason in errBuf from being overwritten; errBuf
    // changes only if handing out the answer fails.
    char copyError[256] = {0};
    // The base version is named on purpose: this class's override would cut two bytes off the
    // finished answer and parse it as a bank reply.
    if (!CBaseBank::PostRequestRevDataHandle(answer, out, copyError, sizeof copyError)) {
        return FailCode(errBuf, errLen, copyError);
    }
    return result;
}

bool CNjbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理返回报文错误 ",
                                  [&]() -> bool { return AnswerWithSerialRecords(reply, out, errBuf, errLen); });
}
