/*
 * Passes ordinary messages to CBaseBank and answers receipt requests itself from a local folder.
 * Request chooses by BUSTYP; on the receipt path DownloadReceipt settles the folder in the
 * thread's parameters, checks the requested name and calls FetchReceiptFiles only when the receipt
 * is not in the folder yet. BuildReceiptFileAnswer then reads the file and wraps it in the XML
 * answer. On this path *out is set only on success, while a failure is told through errBuf and the
 * return code.
 */
#include "banks/socket/CHxbBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/socket/common/EndMarkerSetup.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

CHxbBank::CHxbBank(int connectType) : CBaseBank(connectType) { SetEndMarkerContext(*this, 10240, "@@@@", 10, 10240); }

int CHxbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string text = message ? message : "";
    if (GetStringBetween(text, "<BUSTYP>", "</BUSTYP>", false) == "DOWNLOADFILE") {
        return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), 1, [&]() -> int {
            return DownloadReceipt(text, out, errBuf, errLen);
        });
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

int CHxbBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    // Once FLPATH is filled, later requests on the thread skip this move. With FLPATH empty and
    // DLPATH "/r", FLPATH becomes "/r" and DLPATH ends empty; the copy must come before the
    // clearing, and both before folder is read below.
    if (context && context->parameters.Get("FLPATH").empty()) {
        // Kept for the thread's later requests.
        context->parameters.Set("FLPATH", context->parameters.Get("DLPATH"));
        context->parameters.Set("DLPATH", "");
    }
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    std::string name = GetStringBetween(message, "<FILNAM>", "</FILNAM>", false);
    if (name.empty()) {
        SetErrorText(errBuf, errLen, "请求报文中FILNAM为空");
        WriteLog("电子回单-请求报文中FILNAM为空");
        return 1;
    }
    // The name comes from the request and is joined to folder later, so it is checked before any
    // lookup or path is built from it.
    if (!CheckPlainFileName(name, errBuf, errLen)) return 1;
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    if (!FindNameIgnoringCase(folder, name)) {
        if (FetchReceiptFiles(folder, errBuf, errLen) != 0) {
            WriteLog(std::string("电子回单-") + errBuf);
            return 1;
        }
        // A fetch can return 0 without bringing this file, for example when the route is 0, so the
        // folder is searched again.
        if (!FindNameIgnoringCase(folder, name)) {
            WriteLog("电子回单-" + name + "不存在");
            return FailCode(errBuf, errLen, "电子回单-" + name + "不存在");
        }
    }
    return BuildReceiptFileAnswer(folder, name, out, errBuf, errLen);
}

int CHxbBank::FetchReceiptFiles(const std::string& folder, char* errBuf, int errLen) {
    const std::string transType = ThreadContextMap::ParametersOrEmpty().Get("TRSTYP");
    if (transType.empty()) {
        return FailCode(errBuf, errLen, "未设置文件传输方式");
    }
    const int route = DownloadConnectorOf(transType);
    if (route == 0) return 0;  // nothing to fetch
    // The empty remote folder is where the transfer starts.
    return DownloadFromBank(folder, std::string(), route, errBuf, errLen) == 0 ? 0 : 1;
}

int CHxbBank::BuildReceiptFileAnswer(const std::string& folder, const std::string& fileName, char** out,
                                     char* errBuf, int errLen) {
    const std::string path = JoinLocalPath(folder, fileName);
    std::string content;
    if (!ReadRegularFile(path, content)) {
        // Tells a file that is there but cannot be read from one that is gone, since
        // ReadRegularFile gives the same false for both.
        const std::string text = FileExists(path) ? "电子回单(" + fileName + ")文件存在但读取失败 "
                                                  : "电子回单(" + fileName + ")文件不存在";
        WriteLog("[Response]: " + text);
        return FailCode(errBuf, errLen, text);
    }
    WriteLog("[Response]: 电子回单(" + fileName + ")读取成功");
    *out = CopyToHostBuffer("<?xml version=\"1.0\" encoding=\"GBK\"?><root>\r\n\t<KPXDATA>\r\n\t\t<RETCOD>0</RETCOD>\r\n"
                            "\t\t<ERRMSG></ERRMSG>\r\n\t\t<FILNAM>" +
                            XmlEscapeText(fileName) + "</FILNAM>\r\n\t\t<FILCOT>" + Base64Encode(content) +
                            "</FILCOT>\r\n\t</KPXDATA>\r\n</root>");
    return 0;
}
