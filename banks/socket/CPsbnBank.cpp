/*
 * Turns one host request into either a file operation or a framed socket exchange. Request stores
 * TRSCOD and runs ExchangeMessage under a guard; BuildSendData then does the file work or the
 * framing, and the kind it reports decides the way back. With a kind set, ConvertFileReply writes
 * the answer and nothing is sent; without one, the framed message goes out and the bank's reply is
 * returned as it came. TRSCOD has to be stored before the exchange, because it decides how a
 * downloaded file is encoded.
 */
#include "banks/socket/CPsbnBank.h"

#include <memory>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketHeadFlagRev.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace {

// A text of nothing but blanks, tabs and line breaks gives an empty string; that case is left
// early because the length sum needs a real start position. " a b\r\n" gives "a b".
std::string TrimBlanks(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

CPsbnBank::CPsbnBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] {
        HeadFlagRevParam param;
        param.key = "TIMOUT";
        param.continuation = "1";
        // head 10, length at 0 with 5 digits, flag at 5 with 1, 100 empty reads
        param.numbers = {10, 0, 5, 5, 1, 100};
        return std::make_unique<CSocketHeadFlagRev>(param);
    });
}

bool CPsbnBank::IsDownloadRequest() const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), m_currentTrsCode);
}

int CPsbnBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string text = message ? message : "";
    const std::string head = header ? header : "";
    NeedSleep(text, errBuf, errLen);
    WriteLog(LogLine("[Request]: " + head + "\r\n", MaskElementContents(text, {"FILCOT"})));
    m_currentTrsCode = QVProperty(head).Get("TRSCOD");
    SetRequestMessage(text);
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&]() -> int { return ExchangeMessage(text, out, errBuf, errLen); });
}

int CPsbnBank::ExchangeMessage(const std::string& text, char** out, char* errBuf, int errLen) {
    const QVProperty params = PreRequestParmHandle();
    char buffer[260] = {0};
    std::string kind;
    std::string fileName;
    const bool built = BuildSendData(text, buffer, sizeof buffer, kind, fileName);
    // A failed file operation ends here too: Request returns 0 and the host learns of the failure
    // from RETCOD "1" and the text in buffer.
    if (kind == "1" || kind == "2") {
        ConvertFileReply(built ? "0" : "1", fileName, built ? "成功" : buffer, kind, out);
        return 0;
    }
    if (!built) {
        return FailCode(errBuf, errLen, "预处理业务报文失败:", buffer);
    }
    std::string reply;
    const int sent = SendWithParams(params, reply, errBuf, errLen);
    WriteLog(LogLine("[Response]: \r\n", reply));
    if (sent != 0) return sent;
    // A reply of blanks and line breaks counts as no reply. Only the test uses the trimmed copy;
    // the host gets the reply untrimmed.
    if (TrimBlanks(reply).empty()) {
        return FailCode(errBuf, errLen, "返回业务报文处理失败,原因： ");
    }
    *out = CopyToHostBuffer(reply);
    return 0;
}

bool CPsbnBank::BuildSendData(const std::string& message, char* errBuf, int errLen, std::string& kind,
                              std::string& fileName) {
    return banksteps::GuardedHook(errBuf, errLen, "处理发送报文错误 ", [&]() -> bool {
        return HandleFileOrFrameMessage(message, errBuf, errLen, kind, fileName);
    });
}

// kind is set before any step that can fail, because ExchangeMessage chooses the form of the
// answer by it even when this returns false. Any other BUSTYP leaves kind empty and the message is
// framed for the socket.
bool CPsbnBank::HandleFileOrFrameMessage(const std::string& message, char* errBuf, int errLen, std::string& kind,
                                         std::string& fileName) {
    const std::string busType = TagText(message, "BUSTYP");
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    if (busType == "UPLOADFILE") {
        kind = "1";
        fileName = TagText(message, "FILNAM");
        return WriteHostFile(fileName, TagText(message, "FILCOT"), errBuf, errLen);
    }
    if (busType == "DOWNLOADFILE") {
        kind = "2";
        fileName = TagText(message, "FILNAM");
        const std::string folder = params.Get("FLPATH");
        if (!CreateDirectories(folder.c_str())) {
            return Fail(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
        }
        const std::string dlPath = params.Get("DLPATH");
        // "D:\in" counts as a drive path, "D:" alone and "/in" do not. params is a copy, so the
        // value is cleared in the thread's own context, and that has to happen before
        // FetchBankFile runs.
        if (!IsLocalTransType(TrimBlanks(params.Get("TRSTYP"))) && dlPath.size() > 2 && dlPath[1] == ':') {
            // A drive path means nothing to a remote server; the thread keeps it cleared.
            if (CThreadContext* context = ThreadContextMap::FindCurrent()) {
                context->parameters.Set("DLPATH", "");
            }
        }
        if (!CheckPlainFileName(fileName, errBuf, errLen)) return false;
        std::string local;
        return FetchBankFile(fileName, folder, &local, errBuf, errLen);
    }
    // Five digits hold at most 99999. The limit also keeps 5 - length.size() below from wrapping
    // round to a huge unsigned count.
    if (message.size() > 99999) {
        return Fail(errBuf, errLen, "报文长度过长");
    }
    std::string length = std::to_string(message.size());
    length.insert(0, 5 - length.size(), '0');
    // Length, flag and four filler characters make up the head, and the length counts the message
    // alone: 123 bytes give "001230" and four blanks, or "0012300000" when NEWPAD is "true".
    std::string framed = length + "0" + (params.Get("NEWPAD") == "true" ? "0000" : "    ") + message;
    if (!CBaseBank::PreRequestSendDataHandle(framed, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", framed));
    return true;
}

bool CPsbnBank::ConvertFileReply(const std::string& retcod, const std::string& fileName, const std::string& errmsg,
                                 const std::string& kind, char** out) {
    std::string code = retcod;
    std::string message = errmsg;
    std::string content;
    if (kind == "2") {
        if (code == "0") {
            const std::string local =
                JoinLocalPath(ThreadContextMap::ParametersOrEmpty().Get("FLPATH"), LastPathComponent(fileName));
            // A download reported as done is still checked on disk: a missing file turns RETCOD
            // into "1" and leaves FILCOT empty.
            if (!FileExists(local)) {
                message = "读取文件[" + local + "]失败，原因：文件不存在";
                code = "1";
            } else {
                ReadWholeFile(local, content, "rb");
            }
        }
        // Base64 text needs no escaping; file content answered as plain text does, since an
        // ampersand or a less-than sign in it would break the XML.
        content = IsDownloadRequest() ? Base64Encode(content) : XmlEscapeText(content);
    }
    std::string answer = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<root>\r\n<KPXDATA>\r\n<RETCOD>" + code +
                         "</RETCOD>\r\n<FILNAM>" + XmlEscapeText(fileName) + "</FILNAM>\r\n<ERRMSG>" +
                         XmlEscapeText(message) + "</ERRMSG>\r\n";
    if (kind == "2") answer += "<FILCOT>" + content + "</FILCOT>\r\n";
    answer += "</KPXDATA>\r\n</root>";
    WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", MaskElementContents(answer, {"FILCOT"})));
    *out = CopyToHostBuffer(answer);
    return true;
}
