/*
 * Strips the host's control block from a request, does the file work it asks for, and frames the
 * rest for the socket. An upload is finished before anything is sent; a download only leaves its
 * name in m_downloadName, and the reply step fetches the file once the bank's answer offers it.
 * The two steps therefore have to run in pairs on the same object, send before reply. Both clear
 * the name early, so that it serves one exchange at most.
 */
#include "banks/socket/CZjrBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/common/LoginCheck.h"
#include "banks/socket/common/EightDigitHead.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

CZjrBank::CZjrBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] { return EightDigitHeadRev(10, false); });
}

int CZjrBank::Login(const char* loginText, char* errBuf, int errLen) {
    return logincheck::Run(*this, logincheck::kZjr, loginText, errBuf, errLen,
                           [this](const char* text, char* buf, int len) { return CBaseBank::Login(text, buf, len); });
}

// The block starts with a line break because it is inserted into the middle of an answer. A null
// message gives an empty ERRMSG, and the Base64 content needs no XML escaping.
std::string CZjrBank::BuildFileAnswer(int result, const std::string& content, const char* message) {
    return "\r\n<KPXDATA>\r\n<RETCOD>" + std::to_string(result) + "</RETCOD>\r\n<ERRMSG>" +
           XmlEscapeText(message ? message : "") + "</ERRMSG>\r\n<FILECONT>" + Base64Encode(content) +
           "</FILECONT>\r\n</KPXDATA>";
}

bool CZjrBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    m_downloadName.clear();  // a request that fails later must not hand its name to the next one
    try {
        const std::string block = KpxDataBlock(message);
        if (block.empty()) {
            return Fail(errBuf, errLen, "[PreRequestSendDataHandle]: 请求报文格式不对!");
        }
        // Flag and name are read before the block is cut from the message below. A flag other than
        // "1" or "2" involves no file: the message is just cut and framed.
        const std::string flag = KpxField(block, "FILEFLAG");
        const std::string name = KpxField(block, "FILENAME");
        if (flag == "1") {
            const std::string data = Base64Decode(KpxField(block, "FILECONT"));
            if (!WriteHostFile(name, data, errBuf, errLen)) return false;
        } else if (flag == "2") {
            if (!CheckPlainFileName(name, errBuf, errLen)) return false;
            m_downloadName = name;
        }
        const std::string body = CutKpxDataBlock(message);
        // The head counts the body left after the cut: 120 bytes give "00000120" in front of them.
        message = LengthHead(body.size(), 8, HeadFill::kZeroLeft) + body;
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
    } catch (const TException& e) {
        m_downloadName.clear();
        // The text for an overlong message reaches the host as it is; other exceptions get the
        // step's prefix.
        if (e.GetMsg() == "发送报文过长！") {
            SetErrorText(errBuf, errLen, e.GetMsg());
        } else {
            SetErrorText(errBuf, errLen, "处理发送报文错误 ", e.GetMsg().c_str());
        }
        return false;
    } catch (const std::exception& e) {
        // The name may already be set when the cut or the framing throws, so it is dropped again
        // here.
        m_downloadName.clear();
        return Fail(errBuf, errLen, "处理发送报文错误 ", e.what());
    }
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

// Changes answer only after the file has been fetched and read, so on a failure the caller's text
// is still the bank's own.
bool CZjrBank::AddDownloadedFile(const std::string& name, std::string& answer, char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = params.Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen,
                    "无法建立文件下载目录[" + folder + "]，请查看文件目录配置的驱动器是否存在");
    }
    const std::string dlPath = params.Get("DLPATH");
    // A drive path means nothing to a remote server; the thread keeps the cleared value.
    if (!IsLocalTransType(params.Get("TRSTYP")) && dlPath.size() > 2 && dlPath[1] == ':' && context) {
        // params is a copy; only a change in the thread's context can be seen by FetchBankFile,
        // which is not given the path.
        context->parameters.Set("DLPATH", "");
    }
    std::string local;
    if (!FetchBankFile(name, folder, &local, errBuf, errLen)) return false;
    // A fetch reported as successful does not settle it: the file has to be on disk, and a missing
    // one gets a different text from an unreadable one.
    if (!FileExists(local)) {
        return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在");
    }
    std::string data;
    if (!ReadWholeFile(local, data, "rb")) {
        return Fail(errBuf, errLen, "读取文件[" + local + "]失败");
    }
    // errBuf serves as the message, so ERRMSG carries any text it holds at this point although the
    // result is 0.
    const std::string block = BuildFileAnswer(0, data, errBuf);
    // The closing tag is put back behind the block, so the file block becomes the last child of
    // service.
    answer = ReplaceAll(answer, "</service>", block + "\r\n</service>");
    std::string logText = answer;
    // Only the copy for the log is converted; answer keeps the bank's encoding.
    if (params.Get("RESCOD") == "UTF8") Utf8ToAnsi(logText);
    WriteLog(LogLine("[PostRev Response]: \r\n", MaskElementContents(logText, {"FILECONT"})));
    return true;
}

bool CZjrBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    // The name is taken over and cleared before anything can fail, so a bad reply does not leave
    // it for the next exchange.
    const std::string name = m_downloadName;
    m_downloadName.clear();
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            if (QVString(reply).Trim().empty()) {
                return Fail(errBuf, errLen, "响应报文为空");
            }
            std::string answer = reply;
            const std::string fileFlag = GetStringBetween(reply, "<FileFlg>", "</FileFlg>", false);
            // Both sides have to agree: the request asked with FILEFLAG "2" and the answer offers
            // with FileFlg "2". Otherwise the answer goes to the host without a file.
            if (fileFlag == "2" && !name.empty() && !AddDownloadedFile(name, answer, errBuf, errLen)) return false;
            *out = CopyToHostBuffer(answer);
            return true;
        });
}

}  // namespace Norvabank
