/*
 * Frames messages with a length head, uploads batch files ahead of their request and puts
 * downloaded detail files into answers. Request sets the transaction code that later steps branch
 * on, then either answers a stored piece locally or enters the base flow, which leads to the send
 * and reply handlers. A big file is split inside FLPATH: the answer carries the first piece and
 * the next one's name, and the host sends that name back to get the following piece. The pieces on
 * disk are what links those requests.
 */
#include "banks/socket/CGrbaBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/PieceSplit.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CTransFile.h"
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

constexpr std::size_t kHeadWidth = 6;
constexpr long long kMiB = 1048576;
// What the log shows of a batch or detail file's text.
constexpr const char kHiddenContent[] = "文件内容日志中不显示";

// MAXFIL or SIGSIZ in bytes: its number of MiB, or 2 MiB when empty.
long long MiBSetting(const QVProperty& params, const char* key) {
    // An empty setting gives 2 * 1048576 = 2097152 bytes, and "5" gives 5242880.
    const QVString value = params.Get(key);
    return (value.empty() ? 2 : value.ToLong()) * kMiB;
}

std::string ReadFileContent(const std::string& path) {
    std::string content;
    // A failed read yields empty text, so callers cannot tell it from an empty file.
    if (!ReadWholeFile(path, content, "rb")) content.clear();
    return content;
}

}  // namespace

CGrbaBank::CGrbaBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] {
        // The received head mirrors the one UploadBatchAndFrame writes: "000126" announces 126
        // bytes with the head included, so 120 bytes of body follow.
        HeadLengthRevParam param;
        param.headLength = 6;
        param.lengthWidth = 6;
        param.lengthCountsHead = true;
        return std::make_unique<CSocketHeadLengthRev>(param);
    });
}

int CGrbaBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string text = message ? message : "";
    // Old files in FLPATH are cleared at the start of each request, because the local piece
    // download leaves its files behind. The null buffer means that no error text is collected
    // here.
    ClearExpiredFiles(ThreadContextMap::ParametersOrEmpty().Get("FLPATH"), nullptr, 0);
    SetTrsCode(QVProperty(header ? header : "").Get("TRSCOD"));
    // Both conditions must hold for the local path; a FILENAME alone also occurs in batch uploads,
    // which have to reach the bank.
    if (!KpxField(text, "FILENAME").empty() && KpxField(text, "BUSETYPE") == "GETLOCALDTLFILE") {
        WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", text));
        return GetLocalDetailFile(text, out, errBuf, errLen);
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

void CGrbaBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"}, kHiddenContent);
}

void CGrbaBank::FormatResponseLog(std::string& logText, const std::string& reply) {
    logText = MaskElementContents(reply, {"FILEDATA"}, kHiddenContent);
}

bool CGrbaBank::IsDownloadRequest() const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), GetTrsCode());
}

bool CGrbaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // The base step runs only after upload and framing have succeeded, and it receives the message
    // with its head already in front.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false,
                 [&] { return UploadBatchAndFrame(message, errBuf, errLen); })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CGrbaBank::UploadBatchAndFrame(std::string& message, char* errBuf, int errLen) {
    if (GetTrsCode() == "AGENTPAY" || GetTrsCode() == "AGENTDEDUCT") {
        const std::string name = KpxField(message, "FILENAME");
        const std::string content = KpxField(message, "FILECONT");
        // Name and content are checked before a transfer connection is set up, so an incomplete
        // request costs no connection.
        if (name.empty()) {
            return Fail(errBuf, errLen, "请求报文FILENAME为空！");
        }
        if (content.empty()) {
            return Fail(errBuf, errLen, "请求报文FILECONT为空！");
        }
        if (!CheckPlainFileName(name, errBuf, errLen)) return false;
        CTransFile trans;
        if (!trans.InitConnectInfo(errBuf, errLen)) return false;
        if (!trans.WriteFile(errBuf, content.data(), static_cast<int>(content.size()), name, errLen)) return false;
        // The block is cut only after the upload, since the file name and content were read from
        // it. The head below must be computed after this cut, or it would count bytes that are no
        // longer sent.
        message = CutKpxDataBlock(message);
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
    }
    // The length includes the head itself: a 120-byte message gives 120 + 6 = 126 and goes out
    // behind "000126".
    message = LengthHead(message.size() + kHeadWidth, static_cast<int>(kHeadWidth), HeadFill::kZeroLeft) + message;
    return true;
}

bool CGrbaBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (Trim(reply).empty()) return false;  // the pipeline reports an empty reason
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = params.Get("FLPATH");
    // The folder is needed only for downloads but is created for each non-blank answer, so a
    // folder that cannot be created also fails transactions without a file.
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立文件下载目录:[" + folder + "]，请查看文件目录配置的驱动器是否存在");
    }
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("返回银行报文失败:"), false,
                   [&]() -> bool { return AnswerWithDetailFile(reply, params, folder, out, errBuf, errLen); });
}

bool CGrbaBank::AnswerWithDetailFile(const std::string& reply, const QVProperty& params, const std::string& folder,
                                     char** out, char* errBuf, int errLen) {
    std::string answer = reply;
    // For codes outside DWLCOD the reply is copied to the host as it came.
    if (IsDownloadRequest()) {
        // FILENM takes precedence, and HPANWJ is read only when it is missing or empty. If both
        // are empty, nothing is fetched and the answer still gets an empty FILEDATA element.
        std::string name = GetStringBetween(reply, "<FILENM>", "</FILENM>", false);
        if (name.empty()) name = GetStringBetween(reply, "<HPANWJ>", "</HPANWJ>", false);
        std::string content;
        std::string next;
        bool split = false;
        if (!name.empty()) {
            std::string local;
            if (!FetchBankFile(name, folder, &local, errBuf, errLen)) return false;
            if (!FileExists(local)) {
                return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在");
            }
            const std::string localName = LastPathComponent(name);
            // The comparison is strict: with the default limit a file of 2097152 bytes goes in
            // whole and one of 2097153 bytes is split.
            if (GetFileLength(local) > MiBSetting(params, "MAXFIL")) {
                const long long pieceSize = MiBSetting(params, "SIGSIZ");
                // A negative size becomes 0 before the cast, which would otherwise turn it into a
                // huge unsigned number.
                if (!SplitBigFile(folder, localName, static_cast<std::size_t>(pieceSize > 0 ? pieceSize : 0),
                                  errBuf, errLen)) {
                    return false;
                }
                // Pieces are named by a number behind the file name, so "detail.txt" starts with
                // "detail.txt001".
                const std::string first = localName + "001";
                content = ReadFileContent(JoinLocalPath(folder, first));
                next = NextPieceName(folder, first);
                split = true;
            } else {
                content = ReadFileContent(local);
            }
        }
        // The file's text and a piece's name are text in their elements, whatever the bank put in them.
        answer = ReplaceAll(answer, "</main_data></msg>",
                            "</main_data><FILEDATA>" + XmlEscapeText(content) + "</FILEDATA></msg>");
        if (split) {
            // This runs after the file text went in, yet matches only real closing tags, because
            // escaping has removed every "<" from the content.
            answer = ReplaceAll(answer, "</msg>",
                                "<KPXDATA>\r\n<FILENAME>" + XmlEscapeText(next) + "</FILENAME>\r\n</KPXDATA>\r\n</msg>");
        }
        std::string logText;
        // The log gets the masked copy, while the host gets the full answer.
        FormatResponseLog(logText, answer);
        WriteLog(LogLine("PostRequestRevDataHandle", logText));
    }
    *out = CopyToHostBuffer(answer);
    return true;
}

std::string CGrbaBank::BuildLocalReply(const std::string& content, const std::string& next) {
    // The reply imitates a bank answer, so the host can read a local piece like the first one. An
    // empty next leaves FILENAME empty.
    return "YQ264000000000000000BBBB#<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<msg>\r\n<FILEDATA>" +
           XmlEscapeText(content) + "</FILEDATA>\r\n<KPXDATA>\r\n<FILENAME>" + XmlEscapeText(next) +
           "</FILENAME>\r\n</KPXDATA>\r\n</msg>";
}

int CGrbaBank::GetLocalDetailFile(const std::string& message, char** out, char* errBuf, int errLen) {
    // The host names the piece as the last answer carried it: as element text, escaped.
    const std::string name = XmlUnescape(KpxField(message, "FILENAME"));
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    // The name comes from the host and becomes part of a path, so it is checked before it is
    // joined to the folder.
    if (!IsPieceName(name)) {
        return FailCode(errBuf, errLen, "请求报文中FILENAME不合法");
    }
    const std::string path = JoinLocalPath(folder, name);
    if (!FileExists(path)) {
        return FailCode(errBuf, errLen, "读取文件[" + path + "]失败，原因：文件不存在");
    }
    // The answer names the following piece, so fetching "detail.txt002" tells the host about
    // "detail.txt003" if that piece exists.
    const std::string answer = BuildLocalReply(ReadFileContent(path), NextPieceName(folder, name));
    std::string logText;
    FormatResponseLog(logText, answer);
    WriteLog(LogLine("[Response]:\r\n", logText));
    *out = CopyToHostBuffer(answer);
    return 0;  // the piece stays for a later request
}
