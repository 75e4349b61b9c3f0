/*
 * Exchanges TX documents with the bank, repairs the markup of its answers and adds downloaded
 * files to them. Before sending, NeedSleep paces the requests and PreRequestSendDataHandle uploads
 * the file data, then cuts the control block. On the way back IsDownloadCode looks at the stored
 * request and picks the path: plain answers go through EscapeDetailList to the base class, the
 * others through DownloadInto. DownloadInto reports failure by throwing, which
 * PostRequestRevDataHandle turns into an answer built by BuildFailAnswer.
 */
#include "banks/socket/CCcbnBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/EndMarkerSetup.h"
#include "channels/CTransFile.h"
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
#include "platform/Clock.h"

namespace Norvabank {
namespace {

constexpr long long kAgentFileWaitMillis = 5000;
const char* const kEscapedFields[] = {"CRE_TYP", "MESSAGE", "ACC_NAME1", "DET"};


// Appends entry with its free-text fields' "<" and ">" written as entities. Each field's value is
// the text between its first start tag and the first end tag after it.
void AppendEscapedEntry(const std::string& entry, std::string& out) {
    // Works on a copy because each escaped field can grow and shift the ones behind it; positions
    // are therefore searched anew for each field.
    std::string e = entry;
    for (const char* field : kEscapedFields) {
        const std::string open = std::string("<") + field + ">";
        const std::string close = std::string("</") + field + ">";
        const std::size_t at = e.find(open);
        if (at == std::string::npos) continue;
        const std::size_t from = at + open.size();
        const std::size_t to = e.find(close, from);
        // An unclosed or empty field stays as it is.
        if (to == std::string::npos || to == from) continue;
        std::string value;
        for (std::size_t i = from; i < to; ++i) {
            // The value a<b grows from 3 to 6 characters here. Ampersands are left alone, as
            // PostRequestRevDataHandle has already escaped them.
            if (e[i] == '<') value += "&lt;";
            else if (e[i] == '>') value += "&gt;";
            else value += e[i];
        }
        e = e.substr(0, from) + value + e.substr(to);
    }
    out += e;
}

// Waits seconds × 1000 ms through the clock seam; nothing for zero or less.
void SleepSeconds(long seconds) {
    if (seconds <= 0) return;
    // Caps the pause so that the milliseconds still fit a signed 32-bit value: at most 2147483
    // seconds, which gives 2147483000.
    constexpr long kMaxSeconds = 2147483647L / 1000;
    platform::Clock::Default().SleepMillis(static_cast<long long>(seconds < kMaxSeconds ? seconds : kMaxSeconds) * 1000);
}

}  // namespace

CCcbnBank::CCcbnBank(int connectType) : CBaseBank(connectType) {
    SetEndMarkerContext(*this, 30720, "</TX>", 10, 30720);
}

CCcbnBank::CCcbnBank() : CBaseBank() {}

int CCcbnBank::Login(const char* loginText, char* errBuf, int errLen) {
    int kind = 1;
    return LoginViaHost(loginText, &kind, errBuf, errLen);
}

void CCcbnBank::NeedSleep(const std::string& /*message*/, char* /*errBuf*/, int /*errLen*/) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // Still the previous request's code: the pipeline reads the new header after this.
    if (GetTrsCode() == "AGENTFILE") {
        // An empty SLPTIM waits 5000 ms, 3 waits 3000 ms and 0 does not wait. In each case the
        // return below keeps BUSITV from adding a second pause.
        const QVString pause = params.Get("SLPTIM");
        if (pause.empty()) {
            platform::Clock::Default().SleepMillis(kAgentFileWaitMillis);
        } else {
            SleepSeconds(pause.ToLong());  // a negative pause means no wait
        }
        return;
    }
    // For other codes there is no default: an empty BUSITV means no pause.
    const QVString interval = params.Get("BUSITV");
    if (!interval.empty()) SleepSeconds(interval.ToLong());
}

void CCcbnBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILE_DATA"});
}

bool CCcbnBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    const bool built = banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            // The upload reads its fields from the message, so it must come before the cut. If it
            // fails, the hook returns false and the base hook is not reached.
            if (KpxField(message, "FILE_FLG") == "1") {
                const std::string data = KpxField(message, "FILE_DATA");
                // The name part of SEND_FILE, without its folder and its extension.
                std::string remote = LastPathComponent(TagText(message, "SEND_FILE"));
                // Cuts at the last dot: pay.01.txt becomes pay.01. A name that is only an
                // extension becomes empty and is left to the check below.
                const std::size_t dot = remote.rfind('.');
                if (dot != std::string::npos) remote.resize(dot);
                if (!CheckPlainFileName(remote, errBuf, errLen)) return false;
                CTransFile trans;
                if (!trans.InitConnectInfo(errBuf, errLen)) return false;
                if (!trans.WriteFile(errBuf, data.data(), static_cast<int>(data.size()), remote, errLen)) return false;
            }
            // The control block goes whether or not a file was uploaded.
            message = CutKpxDataBlock(message);
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
            return true;
        });
    return built && CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CCcbnBank::IsDownloadCode() const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), TagText(GetRequestMessage(), "TX_CODE"));
}

std::string CCcbnBank::EscapeDetailList(const std::string& reply) {
    const std::size_t a = reply.find("<DETAILLIST>");
    const std::size_t b = reply.find("</DETAILLIST>");
    if (a == std::string::npos || b == std::string::npos) return reply;
    // 12 is the length of the list's start tag, so start is the first character of its content.
    const std::size_t start = a + 12;
    // The end tag is searched from the beginning of the reply and may stand before the start tag;
    // such a reply is returned unchanged.
    if (b < start) return reply;
    const std::string open = "<DETAILINFO>";
    const std::string close = "</DETAILINFO>";
    // One pass over the list: each entry is copied once, so the work grows with the list.
    std::string rebuilt;
    // Everything from start up to pos is already in rebuilt, text between entries included. Each
    // round moves pos behind one whole entry.
    std::size_t pos = start;
    while (true) {
        const std::size_t s = reply.find(open, pos);
        if (s == std::string::npos || s >= b) break;
        const std::size_t e = reply.find(close, pos);
        // The end tag is searched from pos, not from s, so a stray one before the next start tag
        // also stops the loop. Entries from pos on are then left unescaped.
        if (e == std::string::npos || e >= b || e < s + open.size()) break;
        if (e == s + open.size()) break;  // an empty entry ends the loop
        rebuilt.append(reply, pos, s - pos);
        rebuilt += open;
        AppendEscapedEntry(reply.substr(s + open.size(), e - s - open.size()), rebuilt);
        rebuilt += close;
        pos = e + close.size();
    }
    // No entry was completed, so there is nothing to put together.
    if (rebuilt.empty()) return reply;
    // Joins the untouched front, the rebuilt entries and the rest from pos, which holds the list's
    // end tag.
    return reply.substr(0, start) + rebuilt + reply.substr(pos);
}

std::string CCcbnBank::DownloadInto(std::string reply) {
    const std::string request = GetRequestMessage();
    const std::string source = TagText(request, "SOURCE");
    // A refused transaction or a request without SOURCE has no file to fetch; the bank's answer
    // goes on as it is.
    if (TagText(reply, "RETURN_CODE") != "000000" || source.empty()) return reply;
    const std::string dlPath = ThreadContextMap::ParametersOrEmpty().Get("DLPATH");
    if (!CreateDirectories(dlPath.c_str())) throw TException("无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    // Step errors are collected here and thrown, since this method has no access to the caller's
    // buffer.
    char err[512] = {0};
    // The bank's file is fetched by its full SOURCE path, but only the last part names the local
    // copy under DLPATH.
    const std::string name = LastPathComponent(source);
    if (!CheckPlainFileName(name, err, sizeof err)) throw TException(err);
    const std::string local = JoinLocalPath(dlPath, name);
    CTransFile trans;
    if (!trans.InitConnectInfo(err, sizeof err)) throw TException(err);
    if (!trans.DownLoadFileByPath(err, source, local, sizeof err)) throw TException(err);
    if (!FileExists(local)) throw TException("读取文件[" + local + "]失败，原因：文件不存在，可能下载失败");
    if (KpxField(request, "ELEFLG") == "2") {
        std::string id;
        // The result of ArchiveReceipt is not tested: its id and its text both go into the receipt
        // block, so err must start empty or an old text would be reported.
        err[0] = '\0';
        ArchiveReceipt(request, local, id, err, sizeof err);
        std::string block;
        BuildReceiptAnswer(block, id, err);
        return ReplaceAll(reply, "</TX>", block + "</TX>");
    }
    std::string content;
    if (!ReadWholeFile(local, content, "rb")) throw TException("读取文件[" + local + "]失败");
    // Works in two steps: the first adds a block with the file name, the second finds the closing
    // lines just written and puts the content before them. Both literals must therefore agree,
    // line ends included. ReplaceAll acts on each match, so one closing TX tag gives one block.
    reply = ReplaceAll(reply, "</TX>", "<TX_INFO>\r\n<FILE_NAME>" + source + "</FILE_NAME>\r\n</TX_INFO>\r\n</TX>");
    return ReplaceAll(reply, "</TX_INFO>\r\n</TX>",
                      "<FILE_CONTENT>" + Base64Encode(content) + "</FILE_CONTENT>\r\n</TX_INFO>\r\n</TX>");
}

bool CCcbnBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    // Entities the bank wrote are escaped again, as the host expects.
    std::string r = ReplaceAll(reply, "&", "&amp;");
    // EscapeDetailList has to run after the ampersands were replaced; in the other order the
    // entities it writes would be escaped a second time.
    if (!IsDownloadCode()) return CBaseBank::PostRequestRevDataHandle(EscapeDetailList(r), out, errBuf, errLen);
    if (Guarded(errBuf, errLen, ThrownTexts::Prefixed("处理返回报文错误 "), false, [&] {
        r = DownloadInto(r);
        WriteLog(LogLine("[PostRequestRevDataHandle] :\r\n",
                              MaskElementContents(r, {"FILE_CONTENT"}, "电子回单内容不显示")));
        *out = CopyToHostBuffer(r);
        return true;
    })) return true;
    // A failed download still counts as a handled reply: the host gets a document with
    // CCB_DOWN_FAIL and the error text, and the hook returns true.
    BuildFailAnswer(out, errBuf);
    return true;
}

void CCcbnBank::BuildFailAnswer(char** out, const char* failureText) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\r\n<TX>\r\n"
                             "<RETURN_CODE>CCB_DOWN_FAIL</RETURN_CODE>\r\n<RETURN_MSG>" +
                             std::string(failureText ? failureText : "") + "</RETURN_MSG>\r\n</TX>";
    WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", text));
    *out = CopyToHostBuffer(text);
}

}  // namespace Norvabank
