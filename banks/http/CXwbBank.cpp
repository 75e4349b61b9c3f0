/*
 * Serves detail files in two stages that meet in the HFLPTH folder. When a bank reply names a
 * file, HandBackReply has DownloadDetailFile fetch it, split it if it is too large, and put the
 * first piece into the reply with the name of the next. The host then sends that name as FILENAME,
 * and Request answers from disk through AnswerFromPartFile without contacting the bank. Pieces are
 * removed as they are handed out, and FindNextPart relies on this: it returns the first name left,
 * not the one after a given part.
 */
#include "banks/http/CXwbBank.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <json/value.h>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/StagedFile.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr std::int64_t kMegabyte = 1048576;
// One line longer than this is no detail file the host could take.
constexpr std::int64_t kLongestLine = 256 * kMegabyte;
constexpr std::size_t kReadBlock = 1 << 20;

std::string Missing(const std::string& path) { return "读取文件[" + path + "]失败，原因：文件不存在"; }

// The quoted JSON text of value (escaped, GBK bytes kept).
std::string Quoted(const std::string& value) {
    std::string text = JsonWriteCompact(Json::Value(value));
    // A line feed at the end of the writer's output would land inside the JSON text being put
    // together, so it is dropped.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Where the text value of the member name starts in reply and its length, read as the bank's
// older clients do: from just after "name":" to the next double quote (so a blank after the
// colon gives the empty text). False when the name or the closing quote is missing.
bool FindTextMember(const std::string& reply, const std::string& name, std::size_t& start, std::size_t& length) {
    const std::size_t at = reply.find("\"" + name + "\"");
    if (at == std::string::npos) return false;
    // The 4 stands for the two quotes around the name, the colon and the opening quote of the
    // value. In {"FILENAME":"a.txt"} the name is found at 1, so start is 1 + 8 + 4 = 13, the "a",
    // and length is 5. The first occurrence of the quoted name is the one used.
    start = at + name.size() + 4;
    if (start > reply.size()) return false;
    const std::size_t end = reply.find('"', start);
    if (end == std::string::npos) return false;
    length = end - start;
    return true;
}

// Stands in for the file content in log lines, so that the log shows its size and not the data.
std::string ContentMarker(const std::string& content) {
    return "文件内容不显示(" + std::to_string(content.size()) + "字节)";
}

// fileContent goes in without escaping, so it must be text that needs none, such as Base64 or
// ContentMarker. The two names are escaped by Quoted.
std::string PartAnswer(const std::string& fileContent, const std::string& next, const std::string& partName) {
    return "{\"returnCode\":\"000000\",\"returnMsg\":\"文件下载成功\",\"FILENAME\":" + Quoted(partName) +
           ",\"FILECONT\":\"" + fileContent + "\",\"SPLITFILNAM\":" + Quoted(next) + "}";
}

// The size in bytes above which a file is split: without MAXFIL it is 2 * 1048576 = 2097152.
std::int64_t Limit() {
    const QVString maxfil = ThreadContextMap::ParametersOrEmpty().Get("MAXFIL");
    return (maxfil.empty() ? 2 : static_cast<std::int64_t>(maxfil.ToLong())) * kMegabyte;
}

// Lets unique_ptr close the source file on every return path of SplitDetailFile.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

CXwbBank::CXwbBank(int connectType) : CBaseBank(connectType) {}

bool CXwbBank::IsDownloadCode() const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), GetTrsCode());
}

int CXwbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    // A FILENAME in the host's message marks a request for a part kept on disk; without one the
    // message takes the normal way to the bank.
    const std::string partName = KpxField(msg, "FILENAME");
    if (partName.empty()) return CBaseBank::Request(header, message, out, errBuf, errLen);
    // The conversion for the log works on a copy, as the base call and the part lookup use the
    // text as it came.
    std::string shown = msg;
    Utf8ToAnsi(shown);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", shown));
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), 1, [&]() -> int {
        return AnswerFromPartFile(partName, out, errBuf, errLen);
    });
}

int CXwbBank::AnswerFromPartFile(const std::string& partName, char** out, char* errBuf, int errLen) {
    // The name comes from the message, so it is checked to be a plain file name before it is
    // joined to the folder and the file is read and deleted.
    if (!CheckPlainFileName(partName, errBuf, errLen)) return 1;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("HFLPTH");
    const std::string path = JoinLocalPath(folder, partName);
    if (!FileExists(path)) {
        return FailCode(errBuf, errLen, Missing(path));
    }
    std::string content;
    ReadRegularFile(path, content);
    // The part must be gone before FindNextPart runs, or the scan could return this same name and
    // the host would ask for it again. If it cannot be deleted, the request fails and the content
    // is not handed out.
    if (std::remove(path.c_str()) != 0) {
        return FailCode(errBuf, errLen, "删除文件[" + path + "]失败，原因：" + GetErrorText(errno));
    }
    const std::string next = FindNextPart(folder, partName);
    std::string answer = PartAnswer(Base64Encode(content), next, partName);
    AnsiToUtf8(answer);
    // Built a second time with the size marker in place of the Base64 text, and left in the local
    // encoding, while answer was turned into UTF-8.
    WriteLog("[Response]:\r\n" + PartAnswer(ContentMarker(content), next, partName));
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

// Drops the three-digit number and returns the first name in sorted order that starts with the
// rest. For "d.txt002" the prefix is "d.txt"; if "d.txt003" and "d.txt004" are left, the result is
// "d.txt003". Names shorter than three characters give the empty text.
std::string CXwbBank::FindNextPart(const std::string& folder, const std::string& partName) {
    if (partName.size() < 3) return "";
    const std::string prefix = partName.substr(0, partName.size() - 3);
    std::vector<std::string> files;
    ListRegularFiles(folder, files, true);
    std::vector<std::string> names;
    for (const std::string& file : files) names.push_back(GetFileNameFromPath(file));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The name must be longer than the prefix, which leaves out the unsplit source file:
        // SplitDetailFile does not delete it, so it lies in the same folder.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) return name;
    }
    return "";
}

// With limit 5, "abc\ndefg\nhi" gives two parts: five bytes are skipped, the next line feed is at
// offset 8, so part 001 takes the first nine bytes and part 002 takes "hi". A part can therefore
// be longer than limit by up to the rest of a line, and no line is torn across two parts.
bool CXwbBank::SplitDetailFile(const std::string& folder, const std::string& name, std::int64_t limit,
                               std::string& firstPart, char* errBuf, int errLen) {
    const std::string source = JoinLocalPath(folder, name);
    std::string reason;
    std::unique_ptr<std::FILE, FileCloser> in(OpenRegularStream(source, &reason));
    if (!in) {
        return Fail(errBuf, errLen, "打开文件[" + source + "]失败！");
    }
    // A negative limit counts as 0, which puts each line into a part of its own.
    if (limit < 0) limit = 0;
    int counter = 1;
    std::string partPath;
    // Each part is written under a name of its own and put in place when complete.
    std::unique_ptr<StagedFile> part;
    std::int64_t partBytes = 0;
    std::int64_t lineLength = 0;
    auto failed = [&]() {
        return Fail(errBuf, errLen, "写文件[" + partPath + "]失败！");
    };
    // Parts are written as the bytes come: each ends after the first line feed past limit.
    auto name3 = [&]() {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", counter);
        return source + number;
    };
    // A part is opened with its first bytes, not when the one before it closes. A source that ends
    // exactly at a cut therefore leaves no empty last part.
    auto write = [&](const char* data, std::size_t n) {
        if (!part) {
            partPath = name3();
            part = std::make_unique<StagedFile>();
            if (!part->Open(partPath, &reason)) return false;
            partBytes = 0;
        }
        if (!part->Write(data, n, &reason)) return false;
        partBytes += static_cast<std::int64_t>(n);
        return true;
    };
    // Needs an open part: the loop calls it just after a write, and the end of the method tests
    // part first. Resetting part makes the next write open a new file under the raised counter.
    auto close = [&]() {
        const bool closed = part->Commit(true, &reason);
        part.reset();
        if (closed) WriteLog("大明细文件[" + source + "]拆分成文件[" + partPath + "]成功！");
        ++counter;
        return closed;
    };
    std::vector<char> block(kReadBlock);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
        std::size_t pos = 0;
        while (pos < got) {
            const char* start = block.data() + pos;
            const std::size_t left = got - pos;
            // The part passes limit with the byte at skip; the first line feed from there ends it.
            const std::int64_t room = limit - (part ? partBytes : 0);
            const std::size_t skip = room <= 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(room, left));
            // When the limit lies beyond this block there is nothing to search, and the whole rest
            // of the block goes into the current part.
            const void* cut = skip < left ? std::memchr(start + skip, '\n', left - skip) : nullptr;
            const std::size_t take = cut ? static_cast<const char*>(cut) - start + 1 : left;
            // Tracks the length of the unfinished line across blocks: after a line feed in this
            // piece it is the count of bytes behind the last one, otherwise the piece is added to
            // the earlier length.
            const void* lastLf = memrchr(start, '\n', take);
            lineLength = lastLf ? static_cast<std::int64_t>(start + take - static_cast<const char*>(lastLf) - 1)
                                : lineLength + static_cast<std::int64_t>(take);
            if (lineLength > kLongestLine) {
                // The length check comes before the write, so there may be no part yet; the path
                // is set here because the error text names it.
                if (!part) partPath = name3();
                return failed();
            }
            if (!write(start, take)) return failed();
            if (cut && !close()) return failed();
            pos += take;
        }
    }
    if (part && !close()) return failed();
    // Must agree with the "%03d" numbering, which starts at 1.
    firstPart = name + "001";
    return true;
}

// {"a":"1"} becomes {"a":"1","FILECONT":"..","SPLITFILNAM":".."}. The leading comma expects at
// least one member in reply, which holds for HandBackReply because it has already found
// returnCode. fileContent is not escaped; a reply without "}" comes back unchanged.
std::string CXwbBank::InsertMembers(const std::string& reply, const std::string& fileContent,
                                    const std::string& nextName) {
    const std::size_t brace = reply.rfind('}');
    if (brace == std::string::npos) return reply;
    return reply.substr(0, brace) + ",\"FILECONT\":\"" + fileContent + "\",\"SPLITFILNAM\":" + Quoted(nextName) +
           reply.substr(brace);
}

// On success content holds the whole file or its first part, and next the name of the part to ask
// for afterwards, empty if there is none. After a split, reply names the first part instead of the
// file.
bool CXwbBank::DownloadDetailFile(std::string& reply, std::string& content, std::string& next, char* errBuf,
                                  int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = params.Get("HFLPTH");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    std::size_t start = 0;
    std::size_t length = 0;
    if (!FindTextMember(reply, "FILENAME", start, length)) {
        return Fail(errBuf, errLen, "银行返回报文无FILENAME节点，无法下载明细文件");
    }
    const std::string fileName = reply.substr(start, length);
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "FILENAME节点内容为空，无法下载明细文件");
    }
    // The bank chose this name, so it is checked before it becomes part of a local path.
    if (!CheckPlainFileName(fileName, errBuf, errLen)) return false;
    const std::string local = JoinLocalPath(folder, fileName);
    // params is a local copy, so the fallback from DLPATH to FLPATH is written to the thread's own
    // parameters, before the transfer object is set up.
    if (IsLocalTransType(params.Get("TRSTYP")) && params.Get("DLPATH").empty()) {
        if (CThreadContext* context = ThreadContextMap::FindCurrent()) {
            context->parameters.Set("DLPATH", params.Get("FLPATH"));
        }
    }
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    if (!trans.DownLoadFile(errBuf, fileName, local, errLen)) return false;
    // A transfer that reports success is still checked for a file on disk before anything is read.
    if (!FileExists(local)) {
        return Fail(errBuf, errLen, Missing(local));
    }
    long long size = 0;
    // A file of exactly the limit is not split and goes back whole.
    if (GetEntryType(local, &size) == EntryType::kFile && size > Limit()) {
        std::string first;
        if (!SplitDetailFile(folder, fileName, Limit(), first, errBuf, errLen)) return false;
        const std::string firstPath = JoinLocalPath(folder, first);
        ReadRegularFile(firstPath, content);
        // As in AnswerFromPartFile, the first part is removed before the search, so that next
        // names the second part and not the one going out with this reply.
        if (!content.empty()) std::remove(firstPath.c_str());
        next = FindNextPart(folder, first);
        // Only the member's own value: the name may stand elsewhere in the reply too.
        reply.replace(start, length, first);
    } else {
        ReadWholeFile(local, content, "rb");
        if (!content.empty()) std::remove(local.c_str());
    }
    return true;
}

// A returnCode member is required of every reply, also for codes that download nothing. The file
// is fetched when the code is listed and the bank reported "000000"; other replies pass through
// with their text unchanged.
bool CXwbBank::HandBackReply(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (reply.empty()) {
        return Fail(errBuf, errLen, "响应报文为空");
    }
    std::size_t start = 0;
    std::size_t length = 0;
    if (!FindTextMember(reply, "returnCode", start, length)) {
        return Fail(errBuf, errLen, "银行返回报文无returnCode节点");
    }
    std::string answer = reply;
    std::string logged = reply;
    if (IsDownloadCode() && reply.substr(start, length) == "000000") {
        std::string content;
        std::string next;
        if (!DownloadDetailFile(answer, content, next, errBuf, errLen)) return false;
        // logged is made first, while answer still lacks the content. Both start from the reply
        // that DownloadDetailFile may have changed, so they show the same FILENAME.
        logged = InsertMembers(answer, ContentMarker(content), next);
        answer = InsertMembers(answer, Base64Encode(content), next);
    }
    Utf8ToAnsi(logged);
    WriteLog(LogLine("[PostRequest]: \r\n", logged));
    if (out) *out = CopyToHostBuffer(answer);
    return true;
}

// Turns an exception from the download or the file work into a failed step with this prefix in
// errBuf.
bool CXwbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理返回报文错误 ",
                                  [&] { return HandBackReply(reply, out, errBuf, errLen); });
}

}  // namespace Norvabank
