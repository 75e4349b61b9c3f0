/*
 * Puts a ten-digit length head in front of each request and merges a file named by the bank's
 * answer into that answer. On the way out a payroll file is written and, for a remote transfer,
 * uploaded before the control block that carries it is cut. On the way back
 * PostRequestRevDataHandle checks the shape of the reply and ConvertReply fetches the file and
 * rebuilds the XML. Both directions keep their files under FLPATH, and a failing step ends the
 * request with a text in errBuf.
 */
#include "banks/socket/CBsrBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/ApReplyFamily.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {

constexpr int kHeadWidth = 10;


// These codes make ConvertReply read the flag and the file name from other elements and add the
// file as Base64.
bool IsReceiptCode(const std::string& code) { return code == "DOWNLOADELEFILE" || code == "DOWNLOADELEFILESUB"; }

// Drops what the serialiser puts before the root, such as the XML declaration, because
// ConvertReply sets the reply's own leading text there. Text without the element comes back whole.
std::string FromApElement(const std::string& xml) {
    const std::size_t at = xml.find("<ap");
    return at == std::string::npos ? xml : xml.substr(at);
}

}  // namespace

CBsrBank::CBsrBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] { return TenDigitHeadRev(false); });
}

void CBsrBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool CBsrBank::WritePayrollFile(const std::string& message, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    const std::string content = KpxField(message, "FILECONT");
    if (fileName.empty()) return Fail(errBuf, errLen, "请求报文FILENAME为空！");
    if (content.empty()) return Fail(errBuf, errLen, "请求报文FILECONT为空！");
    // The name comes from the request and is used both for the local path and for the upload, so
    // it is checked before either.
    if (!CheckPlainFileName(fileName, errBuf, errLen)) return false;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立文件上传目录:[" + folder + "]，请查看文件目录配置的驱动器是否存在");
    }
    const std::string local = JoinLocalPath(folder, fileName);
    // Binary mode keeps the bytes as the host sent them, with no line-end translation.
    if (!WriteWholeFile(local, content, "wb")) return Fail(errBuf, errLen, "生成代发文件失败！");
    CTransFile trans;
    // With a local transfer the file written above is already the delivery; other types go on to
    // upload it under the same name.
    if (IsLocalTransType(trans.GetTransType())) return true;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    return trans.UpLoadFile(errBuf, fileName, local, errLen);
}

bool CBsrBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        // Without FILEFLAG 1 the message is framed as it came, with nothing cut from it.
        if (KpxField(message, "FILEFLAG") == "1") {
            if (!WritePayrollFile(message, errBuf, errLen)) return false;
            // The head built here is thrown away; the call is made for its check of the uncut
            // size, so it has to stand before the cut.
            LengthHead(message.size(), kHeadWidth, HeadFill::kZeroLeft);  // the whole message must fit too
            message = CutKpxDataBlock(message);
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
        }
        message = FrameWithLengthHead(message, kHeadWidth, HeadFill::kZeroLeft);
        return true;
    })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CBsrBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (reply.empty()) {
        return Fail(errBuf, errLen, "响应报文为空");
    }
    // ConvertReply takes this position without testing it again, and substr would throw if the
    // element were absent.
    if (reply.find("<ap>") == std::string::npos) {
        return Fail(errBuf, errLen, "银行返回报文格式有误。");
    }
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            std::string result;
            if (!ConvertReply(reply, result, errBuf, errLen)) return false;
            WriteLog(LogLine("[PostRequest]: \r\n", MaskElementContents(result, {"serial_record", "filcot"})));
            *out = CopyToHostBuffer(result);
            return true;
        });
}

bool CBsrBank::ConvertReply(const std::string& reply, std::string& result, char* errBuf, int errLen) {
    const std::size_t apAt = reply.find("<ap>");
    result = reply;
    QVXmlDocument doc;
    // The parser gets the text from the root element on, so the declaration naming GBK is supplied
    // here. Whatever stood before the root is added back at the end.
    if (!doc.LoadXmlFile("<?xml version=\"1.0\" encoding=\"GBK\"?>" + reply.substr(apAt), nullptr, 0)) {
        return Fail(errBuf, errLen, "返回XML报文格式有误!");
    }
    const bool receipt = IsReceiptCode(GetTrsCode());
    const std::string flag = doc.GetElementText(nullptr, receipt ? "/ap/body/ReportFileFlag" : "/ap/head/file_flag", 0);
    // result already holds the reply, so an answer without a file passes through byte for byte.
    if (flag != "1") return true;

    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) return Fail(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    const std::string name = doc.GetElementText(nullptr, receipt ? "/ap/body/ReportFileName" : "/ap/body/file_name", 0);
    if (name.empty()) return Fail(errBuf, errLen, "文件名为空");
    std::string local;
    // Three outcomes: false with a text keeps that text, false without one means the source is
    // missing, and true still has to show a file on disk. The test relies on errBuf being empty on
    // entry.
    const bool fetched = FetchBankFile(name, folder, &local, errBuf, errLen);
    // The local transfer fails silently on a missing source: that is the missing copy.
    if (!fetched && errBuf && errBuf[0] != '\0') return false;
    if (!fetched || !FileExists(local)) return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在");
    std::string content;
    ReadWholeFile(local, content, "rb");  // an unreadable file gives an empty element

    char nodeError[256] = {0};
    std::string xml;
    // An empty receipt takes the other branch and ends up as an empty serial_record instead of a
    // filcot element.
    if (receipt && !content.empty()) {
        if (!doc.CreateNodeElement(nodeError, "filcot", Base64Encode(content), "/ap/body", sizeof nodeError)) {
            return Fail(errBuf, errLen, nodeError);
        }
        xml = doc.GetXml(nullptr, 0);
    } else {
        xml = doc.GetXml(nullptr, 0);
        // Only line feeds go: the two lines a and b become ab, while a carriage return would stay.
        content = RemoveChar(content, '\n');
        // The element is first replaced in the serialised text. When that does not succeed, a new
        // node is added and the text has to be produced again to contain it.
        if (!ReplaceSerialRecord(xml, content)) {
            if (!doc.CreateNodeElement(nodeError, "serial_record", content, "/ap/body", sizeof nodeError)) {
                return Fail(errBuf, errLen, nodeError);
            }
            xml = doc.GetXml(nullptr, 0);
        }
    }
    // With the root at position 10, the first 10 characters are copied as received and the rebuilt
    // element follows them.
    result = reply.substr(0, apAt) + FromApElement(xml);
    return true;
}

}  // namespace Norvabank
