/*
 * Fetches a zipped bill through a link the platform returns, then hands its detail file to the
 * host in pieces. A download request runs through the base pipeline: its query goes out in the
 * URL, the reply yields an address, and the archive is fetched into BILPAT, unpacked and answered
 * with the summary file and a folder name. Hand-over requests never reach the platform; they read
 * that folder from the byte offset the host sends back. The state between calls is therefore the
 * files on disk plus the FILENAME and CURBYTE the host repeats, so a download must come before its
 * hand-overs.
 */
#include "banks/http/CAlpuBank.h"

#include <json/value.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "banks/http/common/QueryValue.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/RegularFileReader.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

constexpr int kStepErrorSize = 256;
constexpr std::int64_t kMegabyte = 1048576;
// The quotes belong to the search text, so only a complete JSON key matches and not a longer name
// containing it. The reply is searched as text, which means kUrlKey also needs its colon and
// quotes without any spaces between them.
constexpr const char kMember[] = "\"alipay_data_dataservice_bill_downloadurl_query_response\"";
constexpr const char kUrlKey[] = "\"bill_download_url\":\"";
constexpr const char kNameKey[] = "downloadFileName=";
constexpr const char kNoAddress[] = "未获得对账单下载链接，所查日期范围内无交易明细或者银行返回报文格式有误";
constexpr const char kNoName[] = "银行返回报文格式有误，无法获得对账单文件名";

// Our own writer keeps GBK bytes; the host's answers end at the object's last brace.
std::string CompactJson(const Json::Value& value) {
    std::string text = JsonWriteCompact(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string KpxJson(const Json::Value& fields) {
    Json::Value root(Json::objectValue);
    root["KPXDATA"] = fields;
    return CompactJson(root);
}

std::string Param(const std::string& key) { return ThreadContextMap::RequiredParameters().Get(key); }

// Clears the archive and its unpacked folder once nothing is left to hand over. Each is deleted on
// its own, and one that cannot be deleted is moved to the error folder instead, which is why that
// folder is made first. Failures are only logged, so they do not cost the host its last piece.
void RemoveAfterLastPiece(const std::string& folder, const std::string& fileName) {
    const std::string errorFolder = folder + "/error";
    if (!PathExists(errorFolder) && !CreateDirectories(errorFolder.c_str())) {
        WriteLog("无法建立error目录，请查看文件目录配置的驱动器是否存在");
    }
    const std::string archive = folder + "/" + fileName + ".zip";
    if (std::remove(archive.c_str()) == 0) {
        WriteLog("删除对账单文件" + archive + "成功");
    } else {
        WriteLog("删除文件(" + archive + ")失败，原因:" + std::string(std::strerror(errno)));
        WriteLog("对账单文件" + archive + (MoveFileToFolder(archive, errorFolder) ? "移动成功" : "移动失败"));
    }
    const std::string unpacked = folder + "/" + fileName;
    if (DeleteDirectory(unpacked, true)) {
        WriteLog("删除对账单文件" + unpacked + "成功");
    } else {
        WriteLog("删除文件(" + unpacked + ")失败，原因:" + std::string(std::strerror(errno)));
        WriteLog("对账单文件" + unpacked + (MoveFileToFolder(unpacked, errorFolder) ? "移动成功" : "移动失败"));
    }
}

// Reads one line of in without its LF; a CR before the LF is dropped. consumed counts the raw
// bytes, LF included. False at the end of the file.
bool ReadRawLine(std::istream& in, std::string& line, std::int64_t& consumed) {
    line.clear();
    if (!std::getline(in, line)) return false;
    // The count is taken before the CR is dropped, because offsets must match the bytes on disk.
    // "ab\r\n" arrives as "ab\r" and counts 3 + 1 = 4, while a last line "ab" without LF sets eof
    // and counts 2.
    consumed = static_cast<std::int64_t>(line.size()) + (in.eof() ? 0 : 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

namespace alpu {

// Cuts the download address and the archive name out of the raw reply. On false, error holds the
// text for the host, and address may already be filled, so callers must use the outputs only after
// true.
bool FindBillAddress(const std::string& reply, std::string& address, std::string& archiveName, std::string& error) {
    const std::size_t member = reply.find(kMember);
    // The key is searched from the member onwards, so a bill_download_url standing earlier in the
    // reply is not taken. A missing member passes npos on, and one test below covers both cases.
    const std::size_t key = member == std::string::npos ? member : reply.find(kUrlKey, member);
    if (key == std::string::npos) {
        error = kNoAddress;
        return false;
    }
    const std::size_t start = key + sizeof kUrlKey - 1;
    const std::size_t end = reply.find('"', start);
    address = reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t name = address.find(kNameKey);
    const std::size_t zip = name == std::string::npos ? name : address.find(".zip", name);
    if (zip == std::string::npos) {
        error = kNoName;
        return false;
    }
    // sizeof counts the closing NUL, hence the - 1: the key is 17 characters long. With the key at
    // 40 the name starts at 57; if ".zip" is found at 60, the length is 60 + 4 - 57 = 7, as in
    // "a_1.zip".
    const std::size_t nameStart = name + sizeof kNameKey - 1;
    archiveName = address.substr(nameStart, zip + 4 - nameStart);
    // The name becomes a file in BILPAT and its folder.
    if (!IsPlainFileName(archiveName) || !EndsWith(archiveName, ".zip") || archiveName == ".zip") {
        error = kNoName;
        return false;
    }
    // JSON may write "/" as "\/", and the address was cut out without a JSON parser, so the escape
    // is undone here. Without it DownloadBillFile would not find "://".
    address = ReplaceAll(address, "\\/", "/");
    return true;
}

}  // namespace alpu

CAlpuBank::CAlpuBank(int connectType) : CBaseBank(connectType) {}

CAlpuBank::~CAlpuBank() = default;

// BUSTYP in the message is compared with the configured BILBUS here and with BLUPBS below. Both
// read the thread's parameters, so they need a thread context.
bool CAlpuBank::IsBillDownload(const std::string& message) const { return Param("BILBUS") == KpxField(message, "BUSTYP"); }

bool CAlpuBank::IsBillHandOver(const std::string& message) const { return Param("BLUPBS") == KpxField(message, "BUSTYP"); }

// Branches off hand-over requests before the base pipeline starts, since they are answered from
// local files. For these the return value is 0 even on failure; the host learns of it from RETCOD
// "1", ERRMSG and errBuf.
int CAlpuBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    bool handOver = false;
    try {
        handOver = IsBillHandOver(messageText);
    } catch (const std::exception&) {
        // No context: the base pipeline reports it.
    }
    if (!handOver) return CBaseBank::Request(header, message, out, errBuf, errLen);

    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", messageText));
    char stepError[kStepErrorSize] = {0};
    const bool done = Guarded(stepError, sizeof stepError, ThrownTexts::Unprefixed(), false, [&] {
        const std::string fileName = KpxField(messageText, "FILENAME");
        const std::string curbyte = KpxField(messageText, "CURBYTE");
        // A missing CURBYTE means the first piece, which starts at byte 0.
        const long offset = curbyte.empty() ? 0 : StrToLong(curbyte);
        return HandOverBillPiece(fileName, offset, out, stepError, sizeof stepError);
    });
    if (!done) {
        const std::string text = std::string("续传对账单失败,原因:") + stepError;
        SetErrorText(errBuf, errLen, text);
        try {
            // The failure answer carries CURBYTE "0" and an empty FILENAME, so it gives the host
            // no position to continue from.
            BuildBillPieceAnswer("1", "", "0", "", out, text);
        } catch (const std::exception&) {
            // Out of memory: the text in errBuf is all the host gets.
        }
    }
    return 0;
}

QVProperty CAlpuBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string message = GetRequestMessage();
    // A bill download carries its query in the URLPAM field, beside fields meant only for this
    // class; any other message is itself the query.
    const std::string query = IsBillDownload(message) ? KpxField(message, "URLPAM") : message;
    // The query goes as the host wrote it, so it must not break the request line.
    httpframe::CheckQueryText(IsBillDownload(message) ? "URLPAM" : "报文", query);
    params.Set("CMDSTR", params.Get("CMDSTR") + "?" + query);
    return params;
}

// The message already travels in the URL, so the base class gets an empty text in its place and
// the body stays empty.
bool CAlpuBank::PreRequestSendDataHandle(std::string& /*message*/, char* errBuf, int errLen) {
    std::string empty;
    return CBaseBank::PreRequestSendDataHandle(empty, errBuf, errLen);
}

bool CAlpuBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), false, [&]() -> bool {
        // The reply does not say which kind of request it answers, so the request message is
        // consulted again.
        if (!IsBillDownload(GetRequestMessage()))
            return CBaseBank::PostRequestRevDataHandle(reply, out, errBuf, errLen);
        return HandleBillDownload(reply, out, errBuf, errLen);
    });
}

// Runs address, download, unpacking and file search in that order, each step relying on the files
// or names of the one before. Any failure goes through fail, which builds a RETCOD "1" answer that
// still contains the platform's reply and returns true.
bool CAlpuBank::HandleBillDownload(const std::string& reply, char** out, char* errBuf, int errLen) {
    // A failure inside the platform's answer is an answer, not a failed call.
    auto fail = [&](const std::string& text) {
        SetErrorText(errBuf, errLen, text);
        BuildBillDownloadAnswer("1", "", "", reply, out, text);
        return true;
    };
    std::string address, archiveName, error;
    if (!alpu::FindBillAddress(reply, address, archiveName, error)) return fail(error);
    // The archive unpacks into a folder named after it.
    std::string baseName;
    // The stem, such as "a_1" for "a_1.zip", names the unpacked folder and is also the FILENAME
    // the host sends back for each piece. RemoveAfterLastPiece adds ".zip" to it again to find the
    // archive.
    if (!GetPlainFileStem(archiveName, &baseName, &error)) return fail(error);

    char stepError[kStepErrorSize] = {0};
    if (!DownloadBillFile(address, archiveName, stepError, sizeof stepError)) {
        return fail(std::string("下载对账单请求失败，原因：") + stepError);
    }
    const std::string folder = Param("BILPAT");
    const std::string archive = folder + "/" + archiveName;
    const std::string unpacked = folder + "/" + baseName;
    if (!UnzipFile(archive, unpacked, stepError, sizeof stepError)) {
        std::string head;
        // A platform that answers with an error text instead of an archive shows up here.
        if (ReadWholeFile(archive, head, "rb") && head.size() >= 50) {
            WriteLog("[PostRev Response]: 下载对账单\r\n解压缩银行返回失败，银行返回信息：" + head.substr(0, 50));
        }
        return fail("解压缩对账单文件(" + archiveName + ")失败，原因：" + stepError + ",请到BILPAT目录下查看");
    }
    WriteLog("解压缩文件" + archive + "成功");

    std::vector<std::string> files;
    ListRegularFiles(unpacked, files, true);
    std::string detail, summary;
    // Both files must be present before the host is told of success: the summary goes into this
    // answer, the detail file is read later by HandOverBillPiece. A path matching SMNAM1 is not
    // tested against SMNAM2.
    for (const std::string& path : files) {
        if (MatchesFileName(path, "SMNAM1")) {
            detail = path;
        } else if (MatchesFileName(path, "SMNAM2")) {
            summary = path;
        }
    }
    if (detail.empty() || summary.empty()) return fail("对账单文件缺失。");
    BuildBillDownloadAnswer("0", ReadSummaryFile(summary), baseName, reply, out, "");
    return true;
}

// Splits the address into the connection parameters, fetches it with a second connector and writes
// the body to BILPAT. The body is stored unexamined; whether it is an archive shows only when it
// is unpacked.
bool CAlpuBank::DownloadBillFile(const std::string& url, const std::string& archiveName, char* errBuf, int errLen) {
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return Fail(errBuf, errLen, "银行返回报文格式有误!");
    }
    // Only the scheme says whether the address is secure, not an "https" in its query.
    params.Set("BHTTPS", ToLower(url.substr(0, scheme)) == "https" ? "true" : "false");
    const std::string rest = url.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return Fail(errBuf, errLen, "银行返回报文格式有误：下载地址没有路径");
    }
    params.Set("CMDSTR", rest.substr(slash));
    const std::string host = rest.substr(0, slash);
    const std::size_t colon = host.find(':');
    params.Set("SERVIP", host.substr(0, colon));
    // Without a colon the port is left empty. The test is needed because npos + 1 wraps to 0 and
    // would put the whole host name into SENDPT.
    params.Set("SENDPT", colon == std::string::npos ? std::string() : host.substr(colon + 1));
    params.Set("METHOD", "1");

    CHttpConnectEx connect;
    char stepError[kStepErrorSize] = {0};
    if (!connect.SetParam(params, stepError, sizeof stepError)) {
        return Fail(errBuf, errLen, "http请求设置通讯参数异常：", stepError);
    }
    connect.SetSendData("");
    std::string body;
    if (connect.Send(body, stepError, sizeof stepError) != 0) {
        return Fail(errBuf, errLen, "发送http请求失败，原因：", stepError);
    }
    const std::string folder = Param("BILPAT");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立文件上传目录，请查看文件目录配置的驱动器是否存在");
    }
    // Binary mode keeps the archive's bytes unchanged; text mode on Windows would expand each LF
    // and damage it.
    if (!WriteWholeFile(folder + "/" + archiveName, body, "wb")) {
        return Fail(errBuf, errLen, "写文件失败!");
    }
    return true;
}

// The parameter holds alternatives separated by "|", and one of them occurring anywhere in the
// path is enough. Empty alternatives are skipped, since an empty text is found in every path.
bool CAlpuBank::MatchesFileName(const std::string& path, const std::string& key) {
    for (const QVString& piece : Split(Param(key), "|", false)) {
        if (!piece.empty() && path.find(piece) != std::string::npos) return true;
    }
    return false;
}

// An unreadable summary gives empty text, so the download is still answered as a success with an
// empty DTLSUMCONT.
std::string CAlpuBank::ReadSummaryFile(const std::string& path) {
    std::string data;
    if (!ReadRegularFile(path, data)) return "";
    return data;
}

void CAlpuBank::BuildBillDownloadAnswer(const std::string& retcod, const std::string& summary,
                                        const std::string& fileName, const std::string& reply, char** out,
                                        const std::string& errText) {
    Json::Value fields(Json::objectValue);
    fields["DTLSUMCONT"] = Base64Encode(summary);
    fields["ERRMSG"] = errText;
    fields["FILENAME"] = fileName;
    fields["ORICONTENT"] = Base64Encode(reply);
    fields["RETCOD"] = retcod;
    if (out) *out = CopyToHostBuffer(KpxJson(fields));
    // The host's copy is made first; only then is the content replaced by a note of its size,
    // which keeps the bill data out of the log.
    fields["DTLSUMCONT"] = HiddenContentText(summary.size());
    WriteLog("[PostRev Response]: 下载对账单\r\n" + KpxJson(fields));
}

// Answers one hand-over request. The host passes back FILENAME and CURBYTE from the previous
// answer until FILENAME comes back empty, which marks the last piece.
bool CAlpuBank::HandOverBillPiece(const std::string& fileName, std::int64_t offset, char** out, char* errBuf,
                                  int errLen) {
    std::string why;
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "对账单文件名为空");
    }
    // The name comes from the host and becomes part of a path, later one that is deleted, so it
    // must be a plain name without folders.
    if (!IsPlainFileName(fileName, &why)) {
        return Fail(errBuf, errLen, "对账单文件名不合法：" + why);
    }
    const std::string folder = Param("BILPAT");
    std::vector<std::string> files;
    ListRegularFiles(folder + "/" + fileName, files, true);
    std::string detail;
    for (const std::string& path : files) {
        if (MatchesFileName(path, "SMNAM1")) {
            detail = path;
            break;
        }
    }
    std::string piece;
    std::int64_t nextOffset = offset;
    bool finished = true;
    // When no file matched SMNAM1, detail is empty and ReadBillPiece reports the failed opening.
    if (!ReadBillPiece(detail, piece, offset, nextOffset, finished, errBuf, errLen)) return false;
    // The last piece is already in memory here, so its files can go before the answer is built.
    // While pieces remain, they must stay for the next request.
    if (finished) RemoveAfterLastPiece(folder, fileName);
    BuildBillPieceAnswer("0", piece, std::to_string(nextOffset), finished ? "" : fileName, out, "");
    return true;
}

// Collects whole lines from offset until the next one would pass the limit, and never splits a
// line. nextOffset is the raw byte position after the last line used or skipped; finished stays
// true when the end of the file was reached.
bool CAlpuBank::ReadBillPiece(const std::string& path, std::string& piece, std::int64_t offset,
                              std::int64_t& nextOffset, bool& finished, char* errBuf, int errLen) {
    const QVString conlen = Param("CONLEN");
    const long megabytes = conlen.empty() ? 1 : conlen.ToLong();
    // CONLEN counts megabytes; values outside 1 to 4096 fall back to 1. The product needs 64 bits,
    // since 4096 * 1048576 = 4294967296 no longer fits in 32.
    const std::int64_t limit = (megabytes > 0 && megabytes <= 4096 ? megabytes : 1) * kMegabyte;
    RegularFileReader in(path);
    if (path.empty() || !in) {
        return Fail(errBuf, errLen, "打开对账单文件：" + GetFileNameFromPath(path) + "失败");
    }
    std::string line;
    std::int64_t consumed = 0;
    piece.clear();
    finished = true;
    nextOffset = offset;
    if (offset != 0) {
        // Every later piece starts with the header line so that it reads on its own.
        while (ReadRawLine(in, line, consumed) && !line.empty() && line[0] == '#') {
        }
        // The loop stopped at the first line without "#", which is the header. The first piece
        // needs no such step because it reads the header in its normal course.
        piece = line + "\r\n";
        // The header search may have run into the end of the file, and seekg fails while the
        // stream's fail bit is set.
        in.clear();
    }
    in.seekg(offset < 0 ? 0 : offset);
    std::int64_t position = offset < 0 ? 0 : offset;
    while (ReadRawLine(in, line, consumed)) {
        // A line above the limit fits in no piece. Treating it as a full piece would return the
        // same offset again and again, so the call fails instead.
        if (static_cast<std::int64_t>(line.size()) > limit) {
            return Fail(errBuf, errLen, "对账单文件内容异常:单条明细过大");
        }
        // Lines starting with "#" are not handed over, but their bytes still count, or the next
        // offset would point too early in the file.
        if (!line.empty() && line[0] == '#') {
            position += consumed;
            nextOffset = position;
            continue;
        }
        // With a limit of 1048576, a piece of 1048500 bytes and a line of 100 make 1048600, so
        // reading stops. The offset has not moved past this line, and the next piece begins with
        // it. The CR LF added below is not part of the sum.
        if (static_cast<std::int64_t>(piece.size() + line.size()) > limit) {
            finished = false;
            break;
        }
        position += consumed;
        nextOffset = position;
        piece += line + "\r\n";
    }
    return true;
}

// CURBYTE is the offset for the next request, not the size of this piece. FILCOT is Base64, which
// lets the file's bytes pass through JSON whatever their encoding, and is replaced by its size for
// the log.
void CAlpuBank::BuildBillPieceAnswer(const std::string& retcod, const std::string& piece, const std::string& curbyte,
                                     const std::string& fileName, char** out, const std::string& errText) {
    Json::Value fields(Json::objectValue);
    fields["CURBYTE"] = curbyte;
    fields["ERRMSG"] = errText;
    fields["FILCOT"] = Base64Encode(piece);
    fields["FILENAME"] = fileName;
    fields["RETCOD"] = retcod;
    if (out) *out = CopyToHostBuffer(KpxJson(fields));
    fields["FILCOT"] = HiddenContentText(piece.size());
    WriteLog("[PostRev Response]: 上传对账单\r\n" + KpxJson(fields));
}
