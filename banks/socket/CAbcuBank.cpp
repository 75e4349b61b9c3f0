/*
 * Sends requests to a socket bank and gives the host its answers, with detail files too big for
 * one answer handed over in pieces. A converted answer carries either the whole file or its first
 * piece along with the name of the next; the host then asks for further pieces through
 * GetLocalDetailFile, which reads them from FLPATH without contacting the bank. Requests can carry
 * a file of their own, which is written out before the message is stripped and framed.
 */
#include "banks/socket/CAbcuBank.h"

#include <exception>
#include <system_error>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/EncodeFlagHead.h"
#include "banks/socket/common/PieceSplit.h"
#include "banks/socket/common/SocketSetup.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr std::size_t kMegabyte = 1048576;

// The bank's batch-result labels and the names the host knows them by, replaced in this order.
const char* const kLabels[][2] = {
    {"成功金额", "BATCH_SUCCAMT"}, {"处理状态", "BATCH_STATE"}, {"主机返回状态", "BATCH_MAINMACSTATE"},
    {"成功笔数", "BATCH_SUCCCOUNT"}, {"主机返回码", "BATCH_CODE"}, {"描述信息", "BATCH_DESC"},
    {"<批处理>", ""}, {"</批处理>", ""},
};

// An empty setting means 2 MB; "5" gives 5 * 1048576 = 5242880 bytes.
std::size_t Megabytes(const std::string& setting) {
    return setting.empty() ? 2 * kMegabyte : static_cast<std::size_t>(StrToInt(setting)) * kMegabyte;
}

// The text must be strictly longer than the suffix: "a.zip" matches, ".zip" alone does not.
bool LongerAndEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CAbcuBank::CAbcuBank(int connectType) : CBaseBank(connectType) { SetSocketContext(*this, EncodeFlagHeadRev); }

// Serves one stored piece and returns 0, or a non-zero code with the reason in errBuf; *out is set
// only on success.
int CAbcuBank::GetLocalDetailFile(const std::string& message, char** out, char* errBuf, int errLen) {
    // The host names the piece as the last answer carried it: as element text, escaped.
    const std::string piece = XmlUnescape(KpxField(message, "FILENAME"));
    // The name comes from the request and is joined to FLPATH below, so it must be a plain file
    // name and have the form of a piece name before any path is built from it.
    if (!CheckPlainFileName(piece, errBuf, errLen)) return 1;
    if (!IsPieceName(piece)) {
        return FailCode(errBuf, errLen, "文件名[" + piece + "]不合法:不是明细文件分段名");
    }
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    const std::string path = JoinLocalPath(folder, piece);
    if (!FileExists(path)) {
        return FailCode(errBuf, errLen, "读取文件[" + path + "]失败，原因：文件不存在");
    }
    std::string content;
    if (!TakePiece(folder, piece, content, errBuf, errLen)) return 1;
    // FILENAME in the answer names the piece after this one; it is what the host sends back to
    // continue.
    const std::string answer = "<ap><Cmp><RespPrvData1>" + content + "</RespPrvData1></Cmp><KPXDATA><FILENAME>" +
                               XmlEscapeText(NextPieceName(folder, piece)) + "</FILENAME></KPXDATA></ap>";
    WriteLog(LogLine("[Response]:\r\n", MaskElementContents(answer, {"RespPrvData1"})));
    *out = CopyToHostBuffer(answer);
    return 0;
}

// Builds the host's answer from the bank's reply. A reply that announces no file, or one ending in
// ".zip", skips the download and has only its labels replaced.
bool CAbcuBank::ConvertReply(const std::string& reply, std::string& answer, char* errBuf, int errLen) {
    answer = reply;
    const std::string name = TagText(reply, "BatchFileName");
    if (TagText(reply, "FileFlag") == "1" && !name.empty() && !LongerAndEndsWith(name, ".zip")) {
        const QVProperty params = ThreadContextMap::ParametersOrEmpty();
        const std::string folder = params.Get("FLPATH");
        if (!CreateDirectories(folder.c_str())) return Fail(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
        std::string local;
        // Cleared first so that a non-empty buffer after a failed fetch is the fetch's own reason,
        // which is then kept instead of the general text below.
        SetErrorText(errBuf, errLen, "");
        const bool fetched = FetchBankFile(name, folder, &local, errBuf, errLen);
        if (!fetched && errBuf && errBuf[0] != '\0') return false;
        if (!fetched || !FileExists(local)) return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：可能下载文件失败");
        const std::string copy = LastPathComponent(name);
        std::string text;
        long long size = 0;
        // The limit itself still goes whole: with MAXFIL "2" a file of 2097152 bytes is read in
        // one go and one of 2097153 is split.
        if (GetEntryType(local, &size) == EntryType::kFile &&
            static_cast<std::size_t>(size) > Megabytes(params.Get("MAXFIL"))) {
            if (!SplitBigFile(folder, copy, Megabytes(params.Get("SIGSIZ")), errBuf, errLen)) return false;
            // Pieces are numbered behind the file's name, so for "r.txt" the first is "r.txt001".
            const std::string first = copy + "001";
            if (!TakePiece(folder, first, text, errBuf, errLen)) return false;
            // Added before the file text goes in, so a "</ap>" inside the file cannot attract this
            // block.
            answer = ReplaceAll(answer, "</ap>",
                                "<KPXDATA>\r\n<FILENAME>" + XmlEscapeText(NextPieceName(folder, first)) +
                                    "</FILENAME>\r\n</KPXDATA>\r\n</ap>");
        } else {
            ReadWholeFile(local, text, "rb");
        }
        answer = ReplaceAll(answer, "</Cmp>", "<RespPrvData1>" + text + "</RespPrvData1></Cmp>");
    }
    // Runs last so that labels in the inserted file text are renamed along with those in the
    // bank's own reply.
    for (const auto& label : kLabels) answer = ReplaceAll(answer, label[0], label[1]);
    return true;
}

bool CAbcuBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            std::string answer;
            if (!ConvertReply(reply, answer, errBuf, errLen)) return false;
            // The masked copy goes to the log; the host buffer is made from the full answer.
            WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", MaskElementContents(answer, {"RespPrvData1"})));
            *out = CopyToHostBuffer(answer);
            return true;
        });
}

void CAbcuBank::FormatRequestLog(std::string& logText, const std::string& message) {
    // Keeps an uploaded file's content out of the request log.
    logText = MaskElementContents(message, {"FILECONT"});
}

bool CAbcuBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        // The upload fields are read while message is still whole, since the block is cut below; a
        // failed write stops the request before anything is sent.
        if (KpxField(message, "FILEFLAG") == "1") {
            const std::string name = KpxField(message, "FILENAME");
            const std::string content = KpxField(message, "FILECONT");
            if (!WriteHostFile(name, content, errBuf, errLen)) return false;
        }
        std::string body = CutKpxDataBlock(message);
        // These are exact matches: a declaration with other quoting, spacing or letter case stays
        // in the body.
        body = ReplaceAll(body, "<?xml version=\"1.0\" encoding=\"GBK\"?>", "");
        body = ReplaceAll(body, "<?xml version=\"1.0\" encoding=\"GB2312\"?>", "");
        // Assigned only once the frame is complete, so if framing throws, message still holds the
        // host's text.
        message = EncodeFlagFrame(body);
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
    } catch (const TException& e) {
        // A body too long for the head is refused with the text the A version gives.
        if (e.GetMsg() == "报文长度过长") {
            SetErrorText(errBuf, errLen, e.GetMsg());
        } else {
            SetErrorText(errBuf, errLen, "处理发送报文错误 ", e.GetMsg().c_str());
        }
        return false;
    } catch (const std::exception& e) {
        return Fail(errBuf, errLen, "处理发送报文错误 ", e.what());
    }
    // Outside the try block, so an exception from the base step reaches the caller without this
    // method's prefix.
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}
