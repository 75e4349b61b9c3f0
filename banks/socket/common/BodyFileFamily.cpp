/*
 * Turns a bank answer that names a file into one that carries the file's content, and frames
 * requests with a ten-digit length head. An answer runs from PostRequestRevDataHandle through the
 * guard in AddNamedFile to FetchAndAddFile, which finds its tags by text search, downloads into
 * FLPATH and appends an element to the body. On the way out, SendWithZeroHead uploads a file if
 * asked, cuts the control block and only then counts the length.
 */
#include "banks/socket/common/BodyFileFamily.h"

#include <exception>
#include <new>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/SocketSetup.h"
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

BodyFileFamily::BodyFileFamily(int connectType, const BodyFileVariant& variant)
    : CBaseBank(connectType), m_variant(variant) {
    // The received head is not kept, so lengthening the body later leaves no outdated count in
    // front of the answer.
    SetSocketContext(*this, [] { return TenDigitHeadRev(false); });
}

void BodyFileFamily::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool BodyFileFamily::AddNamedFile(const std::string& reply, std::string& result, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理返回报文错误 ",
                                  [&]() -> bool { return FetchAndAddFile(reply, result, errBuf, errLen); });
}

bool BodyFileFamily::FetchAndAddFile(const std::string& reply, std::string& result, char* errBuf, int errLen) {
    result = reply;
    const bool textFile = TagText(reply, "file_flag") == "1";
    // file_flag "1" takes precedence over a receipt. With file_flag "0" and ReportFileFlag "1", a
    // variant that does not read the report flag gets "" here and the answer passes unchanged.
    const std::string flag = textFile ? "1" : m_variant.readsReportFlag ? TagText(reply, "ReportFileFlag") : "";
    const std::string name = TagText(reply, textFile ? "file_name" : "ReportFileName");
    if (flag != "1" || name.empty()) return true;

    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立FLPATH配置的本地文件目录，请查看文件目录配置的驱动器是否存在");
    }
    std::string local;
    // Emptied first, so that a text found after the fetch can only come from the fetch; the test
    // below tells a reported failure from a silent one by it.
    SetErrorText(errBuf, errLen, "");
    const bool fetched = FetchBankFile(name, folder, &local, errBuf, errLen);
    // The local transfer fails silently on a missing source: that is the missing copy below.
    if (!fetched && errBuf && errBuf[0] != '\0') return false;
    if (!fetched || !FileExists(local)) return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在，可能未下载成功");
    std::string content;
    if (!ReadWholeFile(local, content, "rb")) return Fail(errBuf, errLen, "读取文件[" + local + "]失败，可能没有读权限");

    const std::string record = m_variant.recordInBase64 ? Base64Encode(content) : XmlEscape(content);
    const std::string element = textFile ? "<serial_record>" + record + "</serial_record>"
                                          : "<ele_content>" + Base64Encode(content) + "</ele_content>";
    const std::string body = TagText(reply, "body");
    // The body's own text is the anchor for the insertion; without it the answer goes on as
    // received.
    if (body.empty()) return true;
    result = ReplaceAll(reply, body, body + element);
    const std::string hidden = textFile ? "<serial_record>日志中不显示文件内容</serial_record>"
                                        : "<ele_content>日志中不显示回单内容</ele_content>";
    // Only the logged copy is masked; result keeps the real content for the host.
    WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", ReplaceAll(result, element, hidden)));
    return true;
}

bool BodyFileFamily::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::string result;
    if (!AddNamedFile(reply, result, errBuf, errLen)) return false;
    // The copy runs outside AddNamedFile's guard and so needs its own; out is assigned only after
    // the conversion succeeded.
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), false, [&]() -> bool {
        *out = CopyToHostBuffer(result);
        return true;
    });
}

bool BodyFileFamily::SendWithZeroHead(std::string& message, char* errBuf, int errLen) {
    // The file fields are read before the cut below removes the block they stand in.
    if (KpxField(message, "FILEFLAG") == "1") {
        const std::string name = KpxField(message, "FILENAME");
        const std::string content = KpxField(message, "FILECONT");
        if (name.empty() || content.empty()) {
            return Fail(errBuf, errLen, "请求报文文件名或者文件内容为空！");
        }
        if (!WriteHostFile(name, content, errBuf, errLen)) return false;
    }
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        // Cutting comes before counting, so the head covers just what is sent: 123 remaining bytes
        // give "0000000123".
        message = FrameWithLengthHead(CutKpxDataBlock(message), 10, HeadFill::kZeroLeft);
        return true;
    })) return false;
    // A copy, because the log conversion must not alter the frame being sent.
    std::string logged = message;
    if (m_variant.convertsLog) ConvertRequestLogText(logged);
    WriteLog(LogLine("[PreRequestSendDataHandle]:\r\n", logged));
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}
