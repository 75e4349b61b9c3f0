/*
 * Answers listed receipt requests by downloading an archive, unpacking it and returning the PDF in
 * it; other requests go to the base class. Request chooses the way, and DownloadReceipt runs the
 * steps in order and stops at the first failure. Both outcomes end in one of the two answer
 * builders, which fill out and write the log, so a failed receipt shows in RETCOD and not in the
 * return value.
 */
#include "banks/http/CTlcBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

bool LogInUtf8() { return ThreadContextMap::ParametersOrEmptyRef().Get("LOGCOD") == "UTF8"; }

}  // namespace

CTlcBank::CTlcBank(int connectType) : CBaseBank(connectType) {}

int CTlcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    // The base class call sits inside this try as well, so an exception leaving it also becomes an
    // answer with RETCOD 1 and a return of 0.
    try {
        const std::string busetype = KpxField(messageText, "BUSETYPE");
        const QVProperty params = ThreadContextMap::RequiredParameters();
        const std::string codes = params.Get("DWLCOD");
        if (!IsListedCode(codes, busetype)) {
            return CBaseBank::Request(header, message, out, errBuf, errLen);
        }
        // Only this copy is converted for the log; FILEPATH is still read from the message as it
        // came.
        std::string logged = messageText;
        if (LogInUtf8()) Utf8ToAnsi(logged);
        WriteLog(LogLine(std::string("[Request]: ") + (header ? header : "") + "\r\n", logged));
        DownloadReceipt(KpxField(messageText, "FILEPATH"), params, out, errBuf, errLen);
    } catch (...) {
        BuildErrorAnswer(out, ThrownText());
    }
    return 0;
}

void CTlcBank::DownloadReceipt(const std::string& filePath, const QVProperty& params, char** out, char* errBuf,
                               int errLen) {
    // For a FILEPATH of in/R01.zip the name is R01.zip, the stem R01 and the PDF looked for
    // R01.pdf. The same name is requested from the bank and given to the local archive.
    const std::string name = LastPathComponent(filePath);
    std::string refusal;
    std::string stem;  // the receipt is the archive's namesake
    if (!GetPlainFileStem(name, &stem, &refusal)) return BuildErrorAnswer(out, refusal);
    const std::string folder = params.Get("ELEPAT");
    const std::string archive = JoinLocalPath(folder, name);
    if (!CreateDirectories(folder.c_str())) {
        return BuildErrorAnswer(out, "无法建立文件目录[" + folder + "]，请查看文件目录配置的驱动器是否存在");
    }
    CTransFile transfer;
    // The failure text is read back from errBuf here and below, so the caller must pass a real
    // buffer.
    if (!transfer.InitConnectInfo(errBuf, errLen)) return BuildErrorAnswer(out, std::string("初始化连接失败：") + errBuf);
    if (!transfer.DownLoadFile(errBuf, name, archive, errLen)) {
        return BuildErrorAnswer(out, std::string("下载文件失败：") + errBuf);
    }
    // Entries whose names would leave the folder are not written.
    if (!UnzipFile(archive, folder, errBuf, errLen)) return BuildErrorAnswer(out, std::string("解压文件失败：") + errBuf);
    const std::string pdfName = stem + ".pdf";
    const std::string pdfPath = JoinLocalPath(folder, pdfName);
    // A successful unpack does not prove that the archive held an entry with this name.
    if (!FileExists(pdfPath)) return BuildErrorAnswer(out, "电子回单文件不存在");
    std::string data;
    if (!ReadRegularFile(pdfPath, data)) return BuildErrorAnswer(out, "读取电子回单文件失败");
    BuildFileAnswer(out, pdfName, Base64Encode(data));
}

void CTlcBank::BuildErrorAnswer(char** out, const std::string& message) {
    std::string text = message;
    AnsiToUtf8(text);
    // The elements are those of the success answer, with the two file fields empty, so the host
    // can read both alike.
    const std::string answer = "<KPXDATA>\r\n\t<RETCOD>1</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(text) +
                               "</ERRMSG>\r\n\t<FILENAME></FILENAME>\r\n\t<FILECONT></FILECONT>\r\n</KPXDATA>";
    if (out) *out = CopyToHostBuffer(answer);
    std::string logged = answer;
    if (LogInUtf8()) Utf8ToAnsi(logged);
    WriteLog("[Response]: \r\n" + logged);
}

void CTlcBank::BuildFileAnswer(char** out, const std::string& pdfName, const std::string& content) {
    const std::string answer = "<KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>\r\n\t<FILENAME>" +
                               XmlEscapeText(pdfName) + "</FILENAME>\r\n\t<FILECONT>" + content +
                               "</FILECONT>\r\n</KPXDATA>";
    if (out) *out = CopyToHostBuffer(answer);
    WriteLog("[Response]: 电子回单(" + pdfName + ")读取成功");
}
