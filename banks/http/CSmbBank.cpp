/*
 * Uploads one file per request and polls a mailbox for incoming files, both through an HTTP
 * gateway that takes its orders from header lines. For an upload, SetConnectParam builds the
 * header and keeps the file name, PreRequestSendDataHandle sends the bare file content as the
 * body, and PostRequestRevDataHandle puts the kept name into the answer, so SetConnectParam must
 * run first on the same object. A poll goes from GetNewNotice through GetMailBox to
 * DownloadMailboxFiles, with one Exchange for the list and one for each file tried.
 */
#include "banks/http/CSmbBank.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/FileExchange.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/OwnHeader.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace Norvabank {

namespace {

// Both limits count bytes after Base64 encoding: 10,485,760 for one file and 20,971,520 for one
// answer.
constexpr std::int64_t kDefaultMaxFile = 0xA00000;
constexpr std::int64_t kDefaultMaxXml = 0x1400000;
constexpr int kDefaultFetchCount = 50;
constexpr long kDefaultSleepSeconds = 3;
constexpr long kMaxSleepSeconds = 3600;

// The values index kActions in HeaderSet, so both lists must keep the same order.
enum class Action { kUpload, kGetMailbox, kDownload };

std::string Setting(const QVProperty& params, const char* key) { return params.Get(key); }

// Only an empty setting gives the fallback; other text is converted, so a written 0 counts as 0.
std::int64_t Number(const QVProperty& params, const char* key, std::int64_t fallback) {
    const std::string text = params.Get(key);
    if (text.empty()) return fallback;
    return static_cast<std::int64_t>(QVString(text).ToLong());
}

bool HasControlByte(const std::string& text) {
    for (const char ch : text) {
        // Where char is signed, a GBK or UTF-8 byte such as 0xB0 would be negative and pass for a
        // control byte without this cast.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// The header lines of one action; throws TException when a value would break its line.
std::string HeaderSet(Action action, const QVProperty& params, const std::string& fileName) {
    const std::string party = Setting(params, action == Action::kUpload ? "DSTIID" : "DSTOID");
    const char* names[] = {"USERID", "LGNPWD", action == Action::kUpload ? "DSTIID" : "DSTOID"};
    // The values go into the header unescaped, so a CR or LF inside one would end its line and
    // start another.
    for (const char* name : names) {
        if (HasControlByte(params.Get(name))) throw TException(std::string("参数") + name + "含有非法字符");
    }
    if (HasControlByte(fileName)) throw TException("文件名" + fileName + "含有非法字符");
    static const char* const kActions[] = {"upload", "getmailbox", "download"};
    std::string lines = std::string("actionrequest: ") + kActions[static_cast<int>(action)];
    lines += "\r\nuserid: " + params.Get("USERID");
    lines += "\r\npassword: " + params.Get("LGNPWD");
    lines += "\r\nreceiverid: " + party;
    if (action != Action::kGetMailbox) lines += "\r\nfilename: " + fileName;
    if (action == Action::kUpload) lines += "\r\ndatatype: BINARY\r\naprf: PAIN";
    if (action == Action::kGetMailbox) lines += "\r\ntype: mailbox\r\nlistType: POLLABLE";
    return lines;
}

// Writes body into folder as name, or name.1, name.2, ... when taken; never replaces or appends.
bool WriteNewFile(const std::string& folder, const std::string& name, const std::string& body, std::string* path) {
    // With a.txt taken, the next tries are a.txt.1 and a.txt.2, up to a.txt.9999. *path keeps the
    // last name tried, also on failure, so that the caller can log it.
    for (int n = 0; n < 10000; ++n) {
        *path = JoinLocalPath(folder, name) + (n == 0 ? std::string() : "." + std::to_string(n));
        // Mode x refuses an existing file, so the test and the creation are one step. Only EEXIST
        // leads to the next name; another error, such as a full disk, would fail for each name and
        // ends the search.
        if (WriteWholeFile(*path, body, "wbx")) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// One exchange of a poll: the action's header lines, an empty body; the body only for status 200.
bool Exchange(CBaseConnect* base, Action action, const std::string& name, std::string& body, char* errBuf,
              int errLen) {
    // The header and the send need CHttpConnectEx, so a null connection or one of another type is
    // refused here.
    auto* connect = dynamic_cast<CHttpConnectEx*>(base);
    if (!connect) {
        return Fail(errBuf, errLen, "通讯对象为空");
    }
    QVProperty params = ThreadContextMap::RequiredParameters();
    // HeaderSet throws on a bad value. Turned into false here, it costs a download loop only this
    // one file.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        params = httpframe::WithOwnHeader(params, HeaderSet(action, params, name));
        return true;
    })) return false;
    if (!connect->SetParam(params, errBuf, errLen)) return false;
    connect->SetSendData("");
    std::string head;
    return connect->SendAndGetHead(body, head, errBuf, errLen) == 0;
}

}  // namespace

std::vector<std::string> ScanMailbox(const std::string& answer) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = answer.find("<fileName>", at);
        const std::size_t end = answer.find("</fileName>", at);
        if (start == std::string::npos || end == std::string::npos) return names;
        // With a fileName element holding a.txt at position 0, the closing tag is at 15: five
        // characters are taken from 10, and the search resumes at 26. The comparison also keeps
        // the unsigned length from wrapping when a closing tag comes before the opening one; that
        // case counts as an empty name.
        const std::string name = start + 10 < end ? answer.substr(start + 10, end - start - 10) : std::string();
        if (name.empty()) {
            WriteLog("getmailbox银行返回有误：fileName为空");
            return names;
        }
        names.push_back(name);
        at = end + 11;
    }
}

CSmbBank::CSmbBank(int connectType) : CBaseBank(connectType) {}

// Works in two steps: the guarded part turns a value refused by HeaderSet into an error text, and
// only a complete header set reaches the base class.
bool CSmbBank::SetConnectParam(const QVProperty& params, char* errBuf, int errLen) {
    QVProperty record;
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        m_fileName = KpxField(GetRequestMessage(), "FILENAME");
        record = httpframe::WithOwnHeader(params, HeaderSet(Action::kUpload, ThreadContextMap::RequiredParameters(), m_fileName));
        return true;
    })) return false;
    return CBaseBank::SetConnectParam(record, errBuf, errLen);
}

void CSmbBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool CSmbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kSendCatch,
        [&]() -> bool {
            std::string content = KpxField(message, "FILECONT");
            // An empty file cannot be uploaded: empty content is treated as a malformed request.
            if (content.empty()) {
                httpframe::SetBadMessageText(errBuf, errLen);
                return false;
            }
            WriteLog("[PreRequestSendDataHandle]: \r\n" + HiddenContentText(content.size()));
            // The base hook gets the content in place of the message, and message itself stays
            // unchanged.
            return CBaseBank::PreRequestSendDataHandle(content, errBuf, errLen);
        });
}

// Reply text and file name are escaped, so an ampersand or angle bracket in them cannot break the
// XML of the answer.
bool CSmbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed(httpframe::kReplyCatch), false, [&]() -> bool {
        // The gateway's verdict is not read: its text stands in ERRMSG.
        const std::string answer = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n\r\n<BNKFTPPGK>\r\n    <INFO>\r\n"
                                   "        <ERRMSG>" + fileexchange::EscapeText(reply) + "</ERRMSG>\r\n"
                                   "        <RETCOD>0</RETCOD>\r\n        <FILENAME>" +
                                   fileexchange::EscapeText(m_fileName) + "</FILENAME>\r\n    </INFO>\r\n</BNKFTPPGK>";
        WriteLog(LogLine("[PostRev Response]: \r\n", answer));
        if (out) *out = CopyToHostBuffer(answer);
        return true;
    });
}

// Returns 0 whether or not files came, even after an exception, which is only logged. The caller
// sees files by *out alone; it is cleared first and stays null when there is nothing to deliver.
int CSmbBank::GetNewNotice(const char* /*paramText*/, char** out, char* errBuf, int errLen) {
    WriteLog("[GetNewNotice]: Begin..");
    if (out) *out = nullptr;
    try {
        std::vector<std::string> names;
        GetMailBox(names, errBuf, errLen);
        if (!names.empty()) DownloadMailboxFiles(names, out, errBuf, errLen);
    } catch (...) {
        WriteLog("[GetNewNotice]: " + ThrownText());
    }
    WriteLog("[GetNewNotice]: End.");
    return 0;
}

void CSmbBank::GetMailBox(std::vector<std::string>& names, char* errBuf, int errLen) {
    std::string answer;
    // A failed list names nothing.
    if (!Exchange(GetConnect(), Action::kGetMailbox, "", answer, errBuf, errLen)) {
        WriteLog(std::string("GetMailBox失败:") + errBuf);
        return;
    }
    // The converted copy is for the log only. Names are scanned from the answer as received, so
    // they go back to the gateway in the same bytes.
    std::string logged = answer;
    Utf8ToAnsi(logged);
    WriteLog("GetMailBox:\r\n" + logged);
    names = ScanMailbox(answer);
}

// Fetches the files one by one and returns the number of records delivered. Failed and oversized
// files are logged and left out, yet each uses up one of the fetchCount places. Without records
// *out is left untouched.
int CSmbBank::DownloadMailboxFiles(const std::vector<std::string>& names, char** out, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::RequiredParameters();
    const std::int64_t maxFile = Number(params, "MAXFIL", kDefaultMaxFile);
    const std::int64_t maxXml = Number(params, "MAXXML", kDefaultMaxXml);
    const std::string countText = params.Get("FCHCNT");
    const int fetchCount = countText.empty() ? kDefaultFetchCount : QVString(countText).ToInt();
    long sleepSeconds = params.Get("SLPTIM").empty() ? kDefaultSleepSeconds : QVString(params.Get("SLPTIM")).ToLong();
    // Held between 0 and 3600 seconds, because this wait is repeated for each file.
    if (sleepSeconds < 0) sleepSeconds = 0;
    if (sleepSeconds > kMaxSleepSeconds) sleepSeconds = kMaxSleepSeconds;
    const bool keepCopy = params.Get("ORIFIL") == "true";
    // The copies' folder is named by BNKTYP: a refused one fails the poll before any file is fetched.
    const std::string saveFolder = keepCopy ? fileexchange::RootPath("Data/Save/" + fileexchange::PlainBankType()) : "";

    std::vector<QVProperty> records;
    std::int64_t total = 0;
    std::size_t taken = 0;
    for (const std::string& name : names) {
        // A fetchCount of 0 or less fetches nothing.
        if (static_cast<int>(taken) >= fetchCount) break;
        ++taken;
        std::string body;
        const bool fetched = Exchange(GetConnect(), Action::kDownload, name, body, errBuf, errLen);
        // The pause comes before the result is looked at, so a failed download is also followed by
        // it.
        platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(sleepSeconds) * 1000);
        if (!fetched) {
            WriteLog("[GetNewNotice]: 下载文件" + name + "失败:" + errBuf);
            continue;
        }
        // On the local disk only the last path part is used, and a name that is not plain is never
        // written; the record keeps the full name from the bank.
        const std::string localName = LastPathComponent(name);
        const bool plain = IsPlainFileName(localName);
        const auto length = static_cast<std::int64_t>(body.size());
        // Base64 turns 3 bytes into 4, so the encoded size is what counts. With the default limit
        // 7,864,320 bytes give exactly 10,485,760 and pass; one byte more is too large and the
        // file is not delivered.
        if (length * 4 / 3 > maxFile) {
            const std::string folder = fileexchange::RootPath("Data/error");
            std::string path;
            if (!plain) {
                WriteLog("[GetNewNotice]: 文件过大，文件名不合法，未保存：" + name);
            } else if (!CreateDirectories(folder.c_str())) {
                WriteLog("[GetNewNotice]:无法建立文件目录:" + folder);
            } else if (WriteNewFile(folder, localName, body, &path)) {
                WriteLog("[GetNewNotice]: 文件过大，已移到异常目录。" + path);
            } else {
                WriteLog("[GetNewNotice]: 文件过大，移动到异常目录失败！" + path + ";FileContent:" + HiddenContentText(body.size()));
            }
            continue;
        }
        // The copy is a side product: when it cannot be written, the file is still delivered.
        if (keepCopy) {
            std::string path;
            if (!plain) {
                WriteLog("[GetNewNotice]:文件名不合法，未保存:" + name);
            } else if (!CreateDirectories(saveFolder.c_str())) {
                WriteLog("[GetNewNotice]:无法建立文件目录:" + saveFolder);
            } else if (WriteNewFile(saveFolder, localName, body, &path)) {
                WriteLog("[GetNewNotice]:保存文件成功:" + name);
            } else {
                WriteLog("[GetNewNotice]:保存文件失败:" + name);
            }
        }
        WriteLog("[GetNewNotice]: FileName:\r\n" + name);
        WriteLog("[GetNewNotice]: FileContent:\r\n" + HiddenContentText(body.size()));
        QVProperty record;
        record.Set("FILNAM", name);
        const std::string encoded = Base64Encode(body);
        record.Set("FILCNT", encoded);
        records.push_back(record);
        total += static_cast<std::int64_t>(encoded.size());
        // Stops unless another file of the greatest size still fits. By default the total may
        // stand at 10,485,760 and take one more file of that size, which just fills the 20,971,520
        // of the answer.
        if (total > maxXml - maxFile) break;
    }
    if (records.empty()) return 0;
    // Compares names tried, not records: with 60 names and a fetchCount of 50, taken is 50 and
    // more is true. Stopping early on size has the same effect.
    const bool more = taken < names.size();
    if (out) *out = CopyToHostBuffer(fileexchange::BuildNoticeFileAnswer(records, more));
    return static_cast<int>(records.size());
}

}  // namespace Norvabank
