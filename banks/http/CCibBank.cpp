/*
 * Sorts each request into one of four paths: fetch a receipt archive over the file channel, read a
 * receipt from disk, upload a payoff file and then send the request that refers to it, or run the
 * base pipeline. The file protocol is a dialogue of frames on m_fileChannel, in which steps leave
 * their results in members for the next: id, NCID and MD5 for an upload, size, MD5 and bytes for a
 * download. Both flows clear those members first. Failed receipt steps reach the host inside the
 * answer with result 0, failed payoff steps as result 1.
 */
#include "banks/http/CCibBank.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "banks/common/FileContentMask.h"
#include "banks/http/CibFileChannel.h"
#include "banks/http/common/SaveLogin.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Threads.h"
#include "security/Compression.h"

namespace Norvabank {

namespace {

// Starts with the ?> it replaces in PreRequestSendDataHandle, so the XML declaration keeps its end
// and the FOX line follows it.
constexpr const char kFoxLine[] = "?>\r\n<?FOX FOXHEADER=\"100\" VERSION=\"100\" SECURITY=\"NONE\" LANG=\"CHS\"?>\r\n";
constexpr const char kControlBlock[] = "FOX/KPXDATA";
constexpr const char kPayoffBody[] = "FOX/SECURITIES_MSGSRQV1/ASYNPAYOFFTRNRQ/RQBODY";
constexpr const char kAnswerHead[] = "<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n";
using cibfile::kLongHead;
using cibfile::kShortHead;
// The MD5 at offset 111 is the last field: 111 + 32 = 143.
constexpr std::size_t kStatisticsBody = 143;
// EleSendReadyUploadRequest announces the same number as " 8192"; change both together.
constexpr std::size_t kUploadBlock = 8192;
// 268435456 bytes; a larger announced size is refused before the ready frame is sent.
constexpr std::int64_t kMaxFileSize = 256LL * 1024 * 1024;
constexpr int kFixedEmptyLimit = 100;
const std::string kOk = std::string(10, ' ') + "ok";

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Narrows the text block by block, so a TRNUID elsewhere in the message is not taken for the
// payoff's.
std::string TrnUid(const std::string& message) {
    const std::string msgs = GetStringBetween(message, "<SECURITIES_MSGSRQV1>", "</SECURITIES_MSGSRQV1>", false);
    const std::string payoff = GetStringBetween(msgs, "<ASYNPAYOFFTRNRQ>", "</ASYNPAYOFFTRNRQ>", false);
    return GetStringBetween(payoff, "<TRNUID>", "</TRNUID>", false);
}

// Values outside 1 to 100000 fall back to 100: "250" gives 250, while "0", "-5", "200000" and a
// missing FAILCT give 100.
int FailCount() {
    const QVString text = ThreadContextMap::ParametersOrEmpty().Get("FAILCT");
    const long count = text.empty() ? 0 : text.ToLong();
    return count > 0 && count <= 100000 ? static_cast<int>(count) : 100;
}

// A null content leaves FILECONT out, an empty string writes it empty. Only message is escaped, so
// code and content must already be fit for XML, as digits and Base64 are.
std::string Answer(const std::string& code, const std::string& message, const std::string* content) {
    std::string answer = kAnswerHead + std::string("\t<RETCOD>") + code + "</RETCOD>\r\n\t<ERRMSG>" +
                         XmlEscapeText(message) + "</ERRMSG>\r\n";
    if (content) answer += "\t<FILECONT>" + *content + "</FILECONT>\r\n";
    return answer + "</KPXDATA>";
}

}  // namespace

CCibBank::CCibBank(int connectType) : CBaseBank(connectType) {}

// The file channel closes its own socket.
CCibBank::~CCibBank() = default;

int CCibBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

void CCibBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILCON"});
}

bool CCibBank::IsDownloadRequest(const std::string& message) const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), KpxField(message, "BUSETYPE"));
}

bool CCibBank::IsLocalReceiptRequest(const std::string& message) const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("POSCOD"), KpxField(message, "BUSETYPE"));
}

// A payoff is a non-empty ASYNPAYOFFTRNRQ inside SECURITIES_MSGSRQV1; with the element absent or
// empty the request goes to the base pipeline.
bool CCibBank::IsAsynPayoff(const std::string& message) const {
    WriteLog(LogLine("sCommData:  ", MaskElementContents(message, {"FILCON"})));
    const std::string msgs = GetStringBetween(message, "<SECURITIES_MSGSRQV1>", "</SECURITIES_MSGSRQV1>", false);
    WriteLog(LogLine("sMsgSeqV1:  ", msgs));
    const std::string payoff = GetStringBetween(msgs, "<ASYNPAYOFFTRNRQ>", "</ASYNPAYOFFTRNRQ>", false);
    WriteLog(LogLine("sAsynPayOff:  ", payoff));
    if (payoff.empty()) return false;
    WriteLog("IsAsynPayoff");
    return true;
}

int CCibBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string headerText = header ? header : "";
    const std::string messageText = message ? message : "";
    try {
        CThreadContext* context = ThreadContextMap::FindCurrent();
        // Caught by the handler below, so a missing context comes back as a failure code carrying
        // this text.
        if (!context) throw TException(kNoContextText);
        // For the thread's life: its receipts and payoff files live in the download folder.
        if (context->parameters.Get("FLPATH").empty()) {
            context->parameters.Set("FLPATH", context->parameters.Get("DLPATH"));
            context->parameters.Set("DLPATH", "");
        }
        const std::string requestLog =
            LogLine("[Request]: " + headerText + "\r\n", MaskElementContents(messageText, {"FILCON"}));
        // Tested first, so a BUSETYPE listed in both DWLCOD and POSCOD is downloaded.
        if (IsDownloadRequest(messageText)) {
            WriteLog(requestLog);
            return DownloadReceipt(messageText, out, errBuf, errLen);
        }
        if (IsLocalReceiptRequest(messageText)) {
            WriteLog(requestLog);
            return ReadLocalReceipt(messageText, out, errBuf, errLen);
        }
        if (IsAsynPayoff(messageText)) {
            WriteLog(requestLog);
            return AsynPayoffRequest(header, messageText, out, errBuf, errLen);
        }
    } catch (...) {
        // DownloadReceipt and UploadPayoffFile close the channel at their normal ends; a throw
        // skips that, so it is closed here.
        CloseFileSocket();
        return FailCode(errBuf, errLen, "发送到对方银行失败,原因:", ThrownText().c_str());
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

bool CCibBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string wire = ReplaceAll(message, "?>", kFoxLine);
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", MaskElementContents(wire, {"FILCON"})));
    CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
    return true;
}

// Returns 0 even on failure: a bad name, a missing file or a failed read is told by RETCOD 1 with
// the note as ERRMSG. FILECONT is present in either case, empty when nothing was read.
int CCibBank::ReadLocalReceipt(const std::string& message, char** out, char* /*errBuf*/, int /*errLen*/) {
    const std::string fileName = KpxField(message, "FILENAME");
    std::string why;
    std::string note;
    std::string data;
    bool read = false;
    if (!IsPlainFileName(fileName, &why)) {
        note = "[Response]: 电子回单(" + fileName + ")文件名不合法:" + why;
    } else {
        const std::string path = Join(ThreadContextMap::ParametersOrEmpty().Get("FLPATH"), fileName);
        if (FileExists(path)) {
            read = ReadRegularFile(path, data);
            note = "[Response]: 电子回单(" + fileName + (read ? ")读取成功" : ") 本地存在，但读取失败");
        } else {
            note = "[Response]: 电子回单(" + fileName + ")本地不存在";
        }
    }
    WriteLog(note);
    const std::string content = read ? Base64Encode(data) : std::string();
    if (out) *out = CopyToHostBuffer(Answer(read ? "0" : "1", read ? "" : note, &content));
    return 0;
}

// kind 1 takes the port in UPFLPT, any other value the one in DWLDPT; the server is SERVIP for
// both.
bool CCibBank::ConnectFileServer(int kind, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    std::string error;
    if (!m_fileChannel.Connect(params.Get("SERVIP"), params.Get(kind == 1 ? "UPFLPT" : "DWLDPT"), &error)) {
        return Fail(errBuf, errLen, "与服务器建立连接失败(connect): " + error);
    }
    return true;
}

void CCibBank::CloseFileSocket() { m_fileChannel.Close(); }

bool CCibBank::SendFrame(const std::string& frame, char* errBuf, int errLen) {
    std::string error;
    if (!m_fileChannel.Send(frame, &error)) {
        return Fail(errBuf, errLen, "向服务器发送数据失败(send): " + error);
    }
    return true;
}

bool CCibBank::CheckStatistics(const std::string& frame, const char* step, char* errBuf, int errLen) {
    const std::string body = frame.size() > kLongHead ? frame.substr(kLongHead) : std::string();
    // The fill test has to come before the reads below: on a frame under 5 bytes substr(5, 32)
    // would throw. The 32 characters from offset 5 are the upper-case MD5 of the body.
    if (cibfile::LongFrameFill(frame) != cibfile::FrameFill::kWhole) {
        return Fail(errBuf, errLen, std::string(step) + " 接收统计信息报文失败");
    }
    if (cibfile::UpperMd5(body) != frame.substr(5, 32)) {
        return Fail(errBuf, errLen, std::string(step) + " MD5校验失败");
    }
    // A first byte of 20 marks an error reply, whose body is the message text. The MD5 has been
    // matched by now, so a garbled text is reported as an MD5 failure instead.
    if (static_cast<unsigned char>(frame[0]) == 20) {
        return Fail(errBuf, errLen, body);
    }
    return true;
}

// Returns 0 whether or not the receipt came; the host learns the outcome from RETCOD. The members
// are cleared up front so that a step cannot use the name, size or MD5 of the previous receipt.
int CCibBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    m_downloadFileName.clear();
    m_downloadFileId.clear();
    m_expectedMd5.clear();
    m_receivedFile.clear();
    m_expectedSize = 0;
    CloseFileSocket();
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!FileExists(folder) && !CreateDirectories(folder.c_str())) WriteLog("创建下载文件保存路径失败");
    m_downloadFileName = KpxField(message, "FILENAME");
    m_downloadFileId = KpxField(message, "FILEID");
    std::string why;
    bool done = false;
    if (!IsPlainFileName(m_downloadFileName, &why)) {
        SetErrorText(errBuf, errLen, why);
    } else {
        // Each step feeds the next: the download request stores size and MD5, the ready request
        // collects and checks the bytes, EleDecompress unpacks them. The first failure ends the
        // chain with its reason in errBuf, from where the text below takes it.
        done = ConnectFileServer(2, errBuf, errLen) && EleSendDownloadRequest(errBuf, errLen) &&
               EleSendReadyRequest(errBuf, errLen) && EleDecompress(errBuf, errLen);
    }
    CloseFileSocket();
    m_receivedFile.clear();
    std::string answer;
    if (done) {
        answer = Answer("0", "", nullptr);
    } else {
        const std::string reason =
            "下载ZIP文件(" + m_downloadFileName + ")失败,原因：" + std::string(errBuf && errLen > 0 ? errBuf : "");
        WriteLog(reason);
        answer = Answer("1", reason, nullptr);
    }
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

bool CCibBank::EleSendDownloadRequest(char* errBuf, int errLen) {
    const std::string body =
        std::string(10, ' ') + m_downloadFileId + PadString(m_downloadFileName, 64, ' ', true) + " 8192" + "    1";
    const std::string frame = cibfile::LongFrame(18, 3, body);
    WriteLog("[EleSendDownloadRequest]请求报文（下载）:" + Base64Encode(frame));
    if (!SendFrame(frame, errBuf, errLen)) return false;
    static const CibFileChannel::ReceiveLog kLog{
        "[EleSendDownloadRequest]: Error at recv(), GetLastError()=", "[EleSendDownloadRequest]: recv() return ",
        "[EleSendDownloadRequest]: 接收完成", nullptr};
    std::string collected;
    // The result is not needed here: CheckStatistics tests the collected frame for completeness
    // itself.
    m_fileChannel.Receive(cibfile::LongFrameFill, FailCount(), kLog, collected);
    WriteLog("[EleSendDownloadRequest]响应报文（统计信息）:" + Base64Encode(collected));
    if (!CheckStatistics(collected, "EleSendDownloadRequest", errBuf, errLen)) return false;
    const std::string statistics = collected.substr(kLongHead);
    // The exact length makes the fixed offsets below valid; substr starting past the end would
    // throw.
    if (statistics.size() != kStatisticsBody) {
        return Fail(errBuf, errLen, "EleSendDownloadRequest 报文体长度有误");
    }
    // The size takes bytes 90 to 99 and the MD5 bytes 111 to 142, the same places
    // EleSendReadyUploadRequest gives them in its own body.
    m_expectedSize = QVString(statistics.substr(90, 10)).ToInt();
    m_expectedMd5 = statistics.substr(111, 32);
    return true;
}

// Collects the file block by block, acknowledging each, until exactly the announced size is there.
// With 20000 bytes announced and blocks of 8192, the size runs 8192, 16384, 20000 and the fourth
// test of the loop ends it.
bool CCibBank::EleSendReadyRequest(char* errBuf, int errLen) {
    // Nothing to wait for when the size cannot be a file's.
    if (m_expectedSize < 1 || m_expectedSize > kMaxFileSize) {
        return Fail(errBuf, errLen, "EleSendReadyRequest 接收文件块失败");
    }
    if (!SendFrame(cibfile::LongFrame(19, 4, kOk), errBuf, errLen)) return false;
    WriteLog("[EleSendReadyRequest]请求报文（就绪）发送成功");
    static const CibFileChannel::ReceiveLog kLog{
        "[EleSendReadyRequest]: Error at recv(), GetLastError()=", "[EleSendReadyRequest]: recv() return ",
        "[EleSendReadyRequest]: 当前文件块接收完成", "[EleSendReadyRequest]: 本次接收字节数"};
    std::string file;
    bool whole = false;
    const int emptyLimit = FailCount();
    for (;;) {
        if (static_cast<std::int64_t>(file.size()) == m_expectedSize) {
            WriteLog("[EleSendReadyRequest]: 文件块接收完成");
            whole = true;
            break;
        }
        if (static_cast<std::int64_t>(file.size()) > m_expectedSize) break;
        std::string block;
        if (!m_fileChannel.Receive(cibfile::ShortFrameFill, emptyLimit, kLog, block)) {
            WriteLog("[EleSendReadyRequest] 当前文件块接收失败，响应报文为:" + HiddenContentText(block.size()));
            break;
        }
        // Only the payload is kept; the short head must not count towards the announced size or
        // the MD5.
        file += block.substr(kShortHead);
        std::string error;
        const std::string ack = cibfile::ShortFrame(22, kOk);
        if (!m_fileChannel.Send(ack, &error)) {
            WriteLog("[EleSendReadyRequest]: Error at send(), GetLastError()=" + std::to_string(errno));
            // A lost acknowledgement matters only before the last block: with 20000 of 20000 bytes
            // in hand the file still counts as whole, with 16384 it does not.
            whole = static_cast<std::int64_t>(file.size()) == m_expectedSize;
            break;
        }
        WriteLog("[EleSendReadyRequest]请求报文（确认接收）发送成功");
    }
    if (whole && !file.empty()) {
        if (cibfile::UpperMd5(file) != m_expectedMd5) {
            return Fail(errBuf, errLen, "EleSendReadyRequest MD5校验失败");
        }
        m_receivedFile = file;
        return true;
    }
    WriteLog("[EleSendReadyRequest] 文件接收失败，文件内容为:" + HiddenContentText(file.size()));
    return Fail(errBuf, errLen, "EleSendReadyRequest 接收文件块失败");
}

// The received bytes are wrapped twice: the gzip layer is undone in memory, and the zip archive
// inside is saved in FLPATH under the requested name for UnzipReceiptArchive to open.
bool CCibBank::EleDecompress(char* errBuf, int errLen) {
    std::string archive;
    if (GzipDecompress(m_receivedFile, archive) != 0) {
        return Fail(errBuf, errLen, "EleDecompress 解压gzip失败");
    }
    WriteLog("[EleDecompress] gzip解压缩成功");
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!WriteWholeFile(Join(folder, m_downloadFileName), archive, "w+b")) {
        return Fail(errBuf, errLen, "EleDecompress 保存zip文件失败");
    }
    WriteLog("[EleDecompress] zip文件保存成功");
    if (!UnzipReceiptArchive(m_downloadFileName)) {
        return Fail(errBuf, errLen, "EleDecompress 解压zip文件失败");
    }
    WriteLog("[EleDecompress] zip解压缩成功");
    return true;
}

// Unpacks in a private folder and then moves the files flat into FLPATH: a/1.pdf in the archive
// ends as 1.pdf, replacing a file already there under that name.
bool CCibBank::UnzipReceiptArchive(const std::string& fileName) {
    const std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    const std::string errorFolder = Join(root, "Data/error");
    if (!CreateDirectories(errorFolder.c_str())) WriteLog("电子回单--无法建立error目录:" + errorFolder);
    // A folder of this unpacking's own: other threads unpack beside it, never into it.
    static std::atomic<unsigned> s_unpackings{0};
    const std::string parent = Join(root, "cibTemp");
    const std::string temp =
        Join(parent, "CIBN_" + std::to_string(platform::CurrentThreadId()) + "_" + std::to_string(++s_unpackings));
    // The counter restarts with the process, so an earlier run may have left a folder of this
    // name, and its files would be moved along as receipts.
    if (PathExists(temp) && !DeleteDirectory(temp, true)) WriteLog("电子回单-删除临时目录" + temp + "失败");
    if (!CreateDirectories(temp.c_str())) WriteLog("电子回单-创建临时目录" + temp + "失败");
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    const std::string archive = Join(folder, fileName);
    char unzipError[512] = {0};
    bool unpacked = UnzipFile(archive, temp, unzipError, sizeof unzipError);
    if (unpacked) {
        // Removed before the moves: a receipt bearing the archive's own name would otherwise be
        // deleted after landing in FLPATH.
        if (std::remove(archive.c_str()) != 0) {
            WriteLog("电子回单-删除文件" + archive + "失败，GetLastError=" + std::to_string(errno));
        }
        std::vector<std::string> files;
        ListRegularFiles(temp, files, true);
        for (const std::string& path : files) {
            if (!MoveFileReplacing(path, Join(folder, GetFileNameFromPath(path)))) {
                WriteLog("电子回单-移动文件" + path + "到目标目录失败, GetLastError=" + std::to_string(errno));
            }
        }
    } else {
        WriteLog("电子回单-解压文文件" + archive + "失败，原因：" + unzipError);
        const std::string target = Join(errorFolder, fileName);
        // An archive already set aside under this name is kept; the new one then stays in FLPATH
        // and the second text is logged.
        const bool moved = !PathExists(target) && RenameFile(archive, target);
        WriteLog(moved ? "电子回单-移动错误文件到异常目录成功" : "电子回单-移动错误文件到异常目录失败");
    }
    if (PathExists(temp) && !DeleteDirectory(temp, true)) WriteLog("电子回单-删除临时目录" + temp + "失败");
    ::rmdir(parent.c_str());  // only when no other unpacking is under way
    return unpacked;
}

// The file goes first, because the request sent to the bank must contain the id and MD5 that the
// upload yields. If either preparing step fails, 1 is returned and the base pipeline is not
// started.
int CCibBank::AsynPayoffRequest(const char* header, const std::string& message, char** out, char* errBuf, int errLen) {
    // Cleared first: a payoff must never refer to an earlier upload.
    m_uploadFileName.clear();
    m_uploadFileId.clear();
    m_uploadNcid.clear();
    m_uploadFileMd5.clear();
    if (!CreatePayoffFile(message, errBuf, errLen)) {
        WriteLog("CreatePayoffFile false");
        return 1;
    }
    std::string newRequest;
    if (!modifyUploadReq(message, newRequest, errBuf, errLen)) {
        WriteLog("modifyUploadReq false");
        return 1;
    }
    return CBaseBank::Request(header, newRequest.c_str(), out, errBuf, errLen);
}

void CCibBank::FreePayoffContent() { m_pPayoffContent.reset(); }

bool CCibBank::CreatePayoffFile(const std::string& message, char* errBuf, int errLen) {
    // Frees the decoded content on each way out, a throw included. It runs after the return
    // expression, so UploadPayoffFile still finds the content in m_pPayoffContent.
    struct Release {
        CCibBank* bank;
        ~Release() { bank->FreePayoffContent(); }
    } release{this};
    m_pPayoffContent = std::make_unique<std::string>(Base64Decode(KpxField(message, "FILCON")));
    // TRNUID 123 gives 123.txt. The value comes from the message, so it is checked before it
    // becomes part of a path.
    const std::string name = TrnUid(message) + ".txt";
    std::string why;
    if (!IsPlainFileName(name, &why)) {
        return Fail(errBuf, errLen, "上传文件名不合法：" + why);
    }
    m_uploadFileName = name;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    const std::string path = Join(folder, name);
    WriteLog("sUpdFile:" + path);
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立文件上传目录:[" + folder + "]，请查看文件目录配置的驱动器是否存在");
    }
    if (!WriteWholeFile(path, *m_pPayoffContent, "wb")) {
        return Fail(errBuf, errLen, "生成文件失败!");
    }
    return UploadPayoffFile(name, errBuf, errLen);
}

bool CCibBank::modifyUploadReq(const std::string& message, std::string& newRequest, char* errBuf, int errLen) {
    if (message.empty()) return false;
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    if (doc.HasSelectNode(nullptr, kControlBlock, 0)) {
        doc.RemoveNode(nullptr, kControlBlock, 0);
        WriteLog("RemoveNode success");
    }
    const struct {
        const char* element;
        const std::string& value;
        const char* log;
    } rows[] = {
        {"FILEID", m_uploadFileId, "add fileid success"},
        {"FILENAME", m_uploadFileName, "add filename success"},
        {"FILE_MD5", m_uploadFileMd5, "add filemd5 success"},
    };
    for (const auto& row : rows) {
        const std::string node = std::string(kPayoffBody) + "/" + row.element;
        // Only elements the host sent are replaced; one it left out is not added.
        if (!doc.HasSelectNode(nullptr, node, 0)) continue;
        doc.RemoveNode(nullptr, node, 0);
        if (!doc.CreateNodeElement(errBuf, row.element, row.value, kPayoffBody, errLen)) {
            // Keeps a reason CreateNodeElement has written and fills in the general text only for
            // an empty buffer.
            if (!errBuf || !*errBuf) SetErrorText(errBuf, errLen, "加载XML报文失败");
            return false;
        }
        WriteLog(row.log);
    }
    newRequest = doc.GetXml(nullptr, 0);
    WriteLog("strNewReq:" + newRequest);
    return true;
}

bool CCibBank::UploadPayoffFile(const std::string& /*fileName*/, char* errBuf, int errLen) {
    if (!ConnectFileServer(1, errBuf, errLen)) {
        WriteLog(std::string("sUpdFile err:") + (errBuf && errLen > 0 ? errBuf : ""));
        return false;
    }
    // The order is fixed: the first step obtains the id and NCID that the second puts into its
    // frame, and the blocks follow once the ready frame is answered.
    const bool done = EleSendUploadRequest(errBuf, errLen) && EleSendReadyUploadRequest(errBuf, errLen) &&
                      EleSendUploadFile(errBuf, errLen);
    CloseFileSocket();
    return done;
}

bool CCibBank::EleSendUploadRequest(char* errBuf, int errLen) {
    const std::string frame = cibfile::LongFrame(18, 2, std::string(10, ' ') + "101" + m_uploadFileName);
    WriteLog("[EleSendUploadRequest]请求报文（上传）HEX:" + HexEncode(frame));
    if (!SendFrame(frame, errBuf, errLen)) return false;
    static const CibFileChannel::ReceiveLog kLog{
        "[EleSendUploadRequest]: Error at recv(), GetLastError()=", "[EleSendUploadRequest]: recv() return ",
        "[EleSendUploadRequest]: 接收完成", nullptr};
    std::string collected;
    m_fileChannel.Receive(cibfile::LongFrameFill, FailCount(), kLog, collected);
    WriteLog("[EleSendUploadRequest]响应报文（统计信息）HEX:" + HexEncode(collected));
    if (!CheckStatistics(collected, "EleSendUploadRequest", errBuf, errLen)) return false;
    const std::string body = collected.substr(kLongHead);
    // The id and the NCID lie at fixed places up to byte 25.
    if (body.size() < 25) {
        return Fail(errBuf, errLen, "EleSendUploadRequest 接收统计信息报文失败");
    }
    // 3 + 12 + 10 makes the 25 bytes tested above. From a body of 101ABCDEFGHIJKL0123456789 the id
    // is ABCDEFGHIJKL, stored as 101ABCDEFGHIJKL, and the NCID 0123456789.
    const std::string fileId = body.substr(3, 12);
    WriteLog("strFileId:" + fileId);
    m_uploadFileId = "101" + fileId;
    m_uploadNcid = body.substr(15, 10);
    WriteLog("strNCID:" + m_uploadNcid);
    return true;
}

bool CCibBank::EleSendReadyUploadRequest(char* errBuf, int errLen) {
    const std::string content = m_pPayoffContent ? *m_pPayoffContent : std::string();
    m_uploadFileMd5 = PadString(cibfile::UpperMd5(content), 32, ' ', false);
    // Widths: NCID 10, id 15, name 64, U 1, size 10, then 5, 5 and 1, MD5 32, together 143 for a
    // name of up to 64 bytes. That puts the size at offset 90 and the MD5 at 111, as in the
    // download statistics.
    const std::string body = m_uploadNcid + m_uploadFileId + PadString(m_uploadFileName, 64, ' ', true) + "U" +
                             PadString(std::to_string(content.size()), 10, ' ', false) + " 8192" + "    1" + "1" +
                             m_uploadFileMd5;
    const std::string frame = cibfile::LongFrame(18, 4, body);
    WriteLog("[EleSendReadyUploadRequest]请求报文（就绪）HEX:" + HexEncode(frame));
    if (!SendFrame(frame, errBuf, errLen)) return false;
    WriteLog("[EleSendReadyUploadRequest]请求报文（就绪）发送成功");
    static const CibFileChannel::ReceiveLog kLog{
        "[EleSendReadyUploadRequest]: Error at recv(), GetLastError()=", "[EleSendReadyUploadRequest]: recv() return ",
        "[EleSendReadyUploadRequest]: 接收完成", nullptr};
    std::string collected;
    const bool whole = m_fileChannel.Receive(cibfile::LongFrameFill, kFixedEmptyLimit, kLog, collected);
    WriteLog("[EleSendReadyUploadRequest]请求报文（就绪回包）HEX:" + HexEncode(collected));
    if (!whole) {
        return Fail(errBuf, errLen, "EleSendReadyUploadRequest 接收就绪应答失败");
    }
    return true;
}

// Sends one block at a time and waits for its acknowledgement: 20000 bytes go as 8192, 8192 and
// 3616. Empty content sends nothing and succeeds.
bool CCibBank::EleSendUploadFile(char* errBuf, int errLen) {
    const std::string content = m_pPayoffContent ? *m_pPayoffContent : std::string();
    static const CibFileChannel::ReceiveLog kLog{
        "[EleSendUploadFile]: Error at recv(), GetLastError()=", "[EleSendUploadFile]: recv() return ",
        "[EleSendUploadFile]: 当前文件块接收完成", "[EleSendUploadFile]: 本次接收字节数"};
    std::size_t sent = 0;
    while (sent < content.size()) {
        const std::size_t n = std::min(kUploadBlock, content.size() - sent);
        const std::string block = cibfile::ShortFrame(21, content.substr(sent, n));
        WriteLog("[EleSendUploadFile]请求报文（上传）HEX:" + HiddenContentText(n));
        if (!SendFrame(block, errBuf, errLen)) return false;
        WriteLog("[EleSendUploadFile]请求报文（传送文件）发送成功");
        std::string collected;
        const bool whole = m_fileChannel.Receive(cibfile::ShortFrameFill, kFixedEmptyLimit, kLog, collected);
        WriteLog("[EleSendUploadFile]请求报文（上传回包）HEX:" + HexEncode(collected));
        // The length test keeps size() - 2 from wrapping on a short reply and stops the last bytes
        // of a bare head from passing as the ok, which must end the payload.
        if (!whole || collected.size() < kShortHead + 2 || collected.compare(collected.size() - 2, 2, "ok") != 0) {
            WriteLog("[EleSendUploadFile] 当前文件块接收失败，响应报文为:" + Base64Encode(collected));
            return Fail(errBuf, errLen, "EleSendUploadFile 对端确认接收失败");
        }
        WriteLog("[EleSendUploadFile]请求报文（对端确认接收）成功");
        sent += n;
        WriteLog("[EleSendUploadFile]已发送长度" + std::to_string(sent));
        if (sent == content.size()) WriteLog("[EleSendUploadFile] 报文发送完毕");
    }
    return true;
}

}  // namespace Norvabank
