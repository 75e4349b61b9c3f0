/*
 * Sends normal requests through CBaseBank and, when ELREFLAG is "1", downloads receipts and
 * returns them as an XML page of KPXDATA records. Request picks by TRSCOD between a single receipt
 * and an archive that is unpacked below DLPATH; both end in BuildReceiptPage. That method fills
 * the page up to a size limit and then deletes, moves or leaves each local file, so the files on
 * disk are the state that says what is still undelivered. Failures before the page is built become
 * a single error record.
 */
#include "banks/socket/CPabBank.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The leading decimal digits of MAXPKT, 0 without any; held within long long.
long long LeadingNumber(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Stops before the value can overflow. The largest result has fourteen digits,
        // 10000000000009, so the caller can still multiply it by 7.
        if (value > 1000000000000LL) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Message and name are escaped, content is not; it must be Base64 or fixed text without markup.
std::string Record(const std::string& total, const std::string& rc, const std::string& msg, const std::string& name,
                   const std::string& content) {
    return "\r\n<KPXDATA>\r\n<TOTNUM>" + total + "</TOTNUM>\r\n<RETCOD>" + rc + "</RETCOD>\r\n<ERRMSG>" +
           XmlEscapeText(msg) + "</ERRMSG>\r\n<FILNAM>" + XmlEscapeText(name) + "</FILNAM>\r\n<FILCOT>" + content +
           "</FILCOT>\r\n</KPXDATA>";
}

// The local copy of the host's remote FILENAME: its last component, which must be plain.
bool LocalName(const std::string& fileName, std::string* name, char* errBuf, int errLen) {
    *name = LastPathComponent(fileName);
    return CheckPlainFileName(*name, errBuf, errLen);
}

}  // namespace

CPabBank::CPabBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(
        *this,
        [] {
            HeadLengthRevParam param;
            param.key = "TIMOUT";
            param.headLength = 222;
            // The length field covers offsets 30 to 39 of the 222-byte head.
            param.lengthOffset = 30;
            param.lengthWidth = 10;
            param.keepHead = true;
            return std::make_unique<CSocketHeadLengthRev>(param);
        },
        {SocketOption::Int(SOL_SOCKET, SO_RCVBUF, 4096)});
}

// Cuts at the last dot only: "a.b.zip" gives "a.b", and a name without a dot comes back whole.
std::string CPabBank::GetArchiveFolderName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

int CPabBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string text = message ? message : "";
    if (KpxField(text, "ELREFLAG") != "1") return CBaseBank::Request(header, message, out, errBuf, errLen);
    const std::string headerText = header ? header : "";
    WriteLog("[Request]: " + headerText + "\r\n" + text);
    // Must be set before the choice below, which reads it back through GetTrsCode.
    SetTrsCode(QVProperty(headerText).Get("TRSCOD"));
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), 1, [&]() -> int {
        if (GetTrsCode() == "DOWNLOADCURELEFILE") {
            // A failed single download still returns 0, with the failure shown only in the
            // answer's RETCOD; the archive path returns 1 from BuildErrorAnswer.
            if (!DownloadCurrentReceipt(text, out, errBuf, errLen)) BuildErrorAnswer(out, errBuf);
            return 0;
        }
        return DownloadReceiptArchive(text, out, errBuf, errLen);
    });
}

int CPabBank::DownloadReceiptArchive(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    std::string total = KpxField(message, "TOTNUM");
    // An empty text means that the called function has already put its reason into errBuf, which
    // is then used as it stands.
    auto fail = [&](const std::string& text) {
        if (!text.empty()) SetErrorText(errBuf, errLen, text);
        return BuildErrorAnswer(out, errBuf);
    };
    if (fileName.empty()) return fail("请求报文中FILENAME为空");
    std::string name;
    if (!LocalName(fileName, &name, errBuf, errLen)) return fail("");
    const std::string dlPath = ThreadContextMap::ParametersOrEmpty().Get("DLPATH");
    if (!CreateDirectories(dlPath.c_str())) return fail("创建下载目录" + dlPath + "失败");
    // "...zip" would make the unpack folder DLPATH's parent.
    const std::string folderName = GetArchiveFolderName(name);
    std::string refusal;
    if (!IsPlainStem(name, folderName, &refusal)) return fail(refusal);
    const std::string unpackFolder = JoinLocalPath(dlPath, folderName);
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return fail("");
    const std::string archive = JoinLocalPath(dlPath, name);
    // The remote side gets the full FILENAME from the request, while the local copy uses just its
    // checked last component.
    if (!trans.DownLoadFileByPath(errBuf, fileName, archive, errLen)) return fail("");
    if (!UnpackReceiptArchive(archive, unpackFolder, errBuf, errLen)) return fail("");
    std::vector<std::string> files;
    ListRegularFiles(unpackFolder, files, true);
    // A total that the host sends along is kept; only a missing or "0" TOTNUM is replaced by the
    // number of files found now.
    if (total.empty() || total == "0") total = std::to_string(files.size());
    if (files.empty()) return fail("无电子回单文件可以上送");
    BuildReceiptPage(total, files, out, errBuf, errLen);
    return 0;
}

bool CPabBank::DownloadCurrentReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "请求报文中FILENAME为空");
    }
    std::string name;
    if (!LocalName(fileName, &name, errBuf, errLen)) return false;
    const std::string dlPath = ThreadContextMap::ParametersOrEmpty().Get("DLPATH");
    if (!CreateDirectories(dlPath.c_str())) {
        return Fail(errBuf, errLen, "创建本地文件保存目录[DLPATH](" + dlPath + ")失败");
    }
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    const std::string local = JoinLocalPath(dlPath, name);
    if (!trans.DownLoadFileByPath(errBuf, fileName, local, errLen)) return false;
    // TOTNUM stays empty here. As the only file it has index 0, so the page limit never skips it.
    BuildReceiptPage(std::string(), {local}, out, errBuf, errLen);
    return true;
}

bool CPabBank::UnpackReceiptArchive(const std::string& zipPath, const std::string& destDir, char* errBuf,
                                    int errLen) {
    if (!FileExists(zipPath)) {
        return Fail(errBuf, errLen, "电子回单文件" + zipPath + "不存在");
    }
    // The unpacking reason needs its own buffer because it becomes the tail of the longer text
    // written to errBuf.
    char reason[512] = {0};
    if (UnzipFile(zipPath, destDir, reason, sizeof reason)) return true;
    return Fail(errBuf, errLen, "电子回单-解压文件" + zipPath + "失败,原因:" + reason);
}

void CPabBank::BuildReceiptPage(const std::string& totalNumber, const std::vector<std::string>& files, char** out,
                                char* errBuf, int errLen) {
    // Seven tenths of MAXPKT: "1000000" gives 700000. A setting without leading digits gives 0,
    // and then every file with content counts as too large.
    const long long limit = LeadingNumber(ThreadContextMap::ParametersOrEmpty().Get("MAXPKT")) * 7 / 10;
    std::string answer = std::string(kXmlHead) + "\r\n<ROOT>";
    std::string logCopy = answer;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        std::string name = LastPathComponent(path);
        std::string content;
        std::string rc = "0";
        std::string message;
        bool toErrorFolder = false;
        if (!ReadRegularFile(path, content)) {
            rc = "1";
            content.clear();
            message = "电子回单文件" + path + "读取失败";
            WriteLog(message);
            toErrorFolder = true;  // never deleted without having been delivered
        } else if (static_cast<long long>(content.size()) > limit) {
            rc = "1";
            content.clear();
            // An oversized file is reported without its name in FILNAM, while an unreadable one
            // keeps it; the message holds the path in both cases.
            name.clear();
            message = "电子回单文件" + path + "过大，移动到异常目录";
            toErrorFolder = true;
        }
        const std::string encoded = Base64Encode(content);
        const std::string record = Record(totalNumber, rc, message, name, encoded);
        // The first file is always taken, so each page carries at least one record. Base64 adds a
        // third: at a limit of 700000 a file of 600000 bytes passes the check above but encodes to
        // 800000, so it fits only as the first. Skipping goes on to the next file, which may be
        // smaller and still fit.
        if (static_cast<long long>(answer.size() + record.size()) >= limit && i != 0) continue;  // stays for later
        answer += record;
        // Each record taken overwrites errBuf, so it ends with the message of the last one, empty
        // if that file was read well.
        SetErrorText(errBuf, errLen, message);
        // Reached only for files whose record is in the page; a skipped file is neither moved nor
        // deleted.
        if (toErrorFolder) {
            std::string text;
            MoveToErrorFolder(LastPathComponent(path), path, text);
            WriteLog("移动电子回单文件到异常目录：" + text);  // a file whose move failed stays
        } else if (std::remove(path.c_str()) != 0) {
            WriteLog("删除电子回单文件" + path + "失败，原因：" + GetErrorText(errno));
        }
        // The log gets the same record with a short note in place of the encoded content; a record
        // without content is logged as it is.
        logCopy += encoded.empty() ? record : Record(totalNumber, rc, message, name, "电子回单文件内容过大不显示");
    }
    answer += "\r\n</ROOT>";
    logCopy += "\r\n</ROOT>";
    WriteLog(LogLine("[PostRev Response]: \r\n", logCopy));
    *out = CopyToHostBuffer(answer);
}

// Returns 1 so that a caller can pass the result straight on as its own failure code.
int CPabBank::BuildErrorAnswer(char** out, const char* errText) {
    const std::string answer = std::string(kXmlHead) + "\r\n<ROOT>\r\n<KPXDATA>\r\n<TOTNUM></TOTNUM>\r\n<RETCOD>1</RETCOD>" +
                               "\r\n<ERRMSG>" + XmlEscapeText(errText ? errText : "") +
                               "</ERRMSG>\r\n<FILNAM></FILNAM>\r\n<FILCOT></FILCOT>\r\n</KPXDATA>\r\n</ROOT>";
    WriteLog(LogLine("[PostRev Response]: \r\n", answer));
    *out = CopyToHostBuffer(answer);
    return 1;
}

bool CPabBank::MoveToErrorFolder(const std::string& name, const std::string& sourcePath, std::string& text) {
    // The bank type becomes the last folder of RootDir/Data/error, so it is checked before it
    // enters the path.
    if (!IsPlainPathValue("BNKTYP", GetBankType(), &text)) return false;
    const std::string folder =
        JoinLocalPath(JoinLocalPath(JoinLocalPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data"), "error"),
                      GetBankType());
    if (!CreateDirectories(folder.c_str())) {
        text = "无法建立异常目录:" + folder;
        return false;
    }
    const std::string target = JoinLocalPath(folder, name);
    // A file of the same name from an earlier move is kept; the new one then stays where it was
    // and the caller logs the reason from text.
    if (FileExists(target)) {
        text = "文件" + name + "过大，移动到异常目录失败！原因：" + GetErrorText(EEXIST);
        return false;
    }
    if (!RenameFile(sourcePath, target)) {
        text = "文件" + name + "过大，移动到异常目录失败！原因：" + GetErrorText(errno);
        return false;
    }
    text = "文件" + name + "过大，已移到异常目录。";
    return true;
}
