/*
 * Carries the host's XML to the bank and the XML answer back, moving attached files over a
 * separate transfer on the way. BuildWireText reads the KPXDATA fields, uploads a file the message
 * contains and only then drops that block from the text to send. PostRequestRevDataHandle passes
 * the reply to BuildAnswer, which fetches the file the reply names. The thread's parameters link
 * the steps, with CMDSTR, CHGDIR and SUBDIR set here for later ones. m_lastLimitedAnswer links one
 * request to the next: the reply hook stamps it and the send hook waits on it.
 */
#include "banks/http/CCebBank.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

#include "banks/common/FileContentMask.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpFrameFamily.h"
#include "banks/http/common/SaveLogin.h"
#include "channels/CTransFile.h"
#include "foundation/LogLine.h"
#include "foundation/StagedFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "platform/ScriptEngine.h"

namespace {

constexpr const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n";
// The script must carry both markers bare, since ScriptLiteral brings the surrounding quotes.
constexpr const char kSrcMarker[] = "$$SRCFILE";
constexpr const char kDesMarker[] = "$$DESFILE";

// A VBScript string literal of text: a quote inside is doubled, so the path cannot end it.
std::string ScriptLiteral(const std::string& text) { return "\"" + ReplaceAll(text, "\"", "\"\"") + "\""; }

std::string Today() {
    // The clock gives milliseconds, localtime_r wants seconds. The date follows the machine's time
    // zone, and tm_mon counts from 0, so month 0 prints as 01.
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string JoinFilePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Works with any root element, but only while KPXDATA is still in the document.
std::string Element(QVXmlDocument& doc, const std::string& name) {
    return doc.GetElementText(nullptr, "/*/KPXDATA/" + name, 0);
}

}  // namespace

// Starting at the present time makes the first time-limited request wait as well: with DLDINV 10
// and an object 4 seconds old it pauses 6 seconds.
CCebBank::CCebBank(int connectType)
    : HttpFrameFamily(connectType), m_lastLimitedAnswer(platform::Clock::Default().NowMillis()) {}

CCebBank::CCebBank() : m_lastLimitedAnswer(platform::Clock::Default().NowMillis()) {}

CCebBank::~CCebBank() = default;

int CCebBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

void CCebBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILCOT"});
}

// An empty message gives an empty path, while "ERROR" tells PreRequestParmHandle to leave CMDSTR
// as it was.
std::string CCebBank::GetUrlParam() const {
    const std::string message = GetRequestMessage();
    if (message.empty()) return "";
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(message, nullptr, 0)) return "ERROR";
    return Element(doc, "URLPAM");
}

bool CCebBank::InCodeList(const std::string& key) const {
    return IsListedCode(ThreadContextMap::RequiredParameters().Get(key), GetTrsCode());
}

bool CCebBank::IsDownloadCode() const { return InCodeList("DWLCOD"); }

bool CCebBank::IsTimeLimitedCode() const { return InCodeList("TIMCOD"); }

// Cuts from the first " xmlns" up to the next '>', so a tag reading a xmlns="u" b="1" shrinks to
// a; without a '>' the text is unchanged. In XPath a plain name does not match an element in a
// default namespace, so the lookup of success in BuildAnswer depends on this.
std::string CCebBank::StripXmlns(const std::string& text) {
    const int at = FindMultiByte(text, " xmlns");
    if (at < 0) return text;
    const std::string before = text.substr(0, static_cast<std::size_t>(at));
    const std::string rest = text.substr(static_cast<std::size_t>(at));
    const std::size_t close = rest.find('>');
    return before + (close == std::string::npos ? rest : rest.substr(close));
}

QVProperty CCebBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // Kept in the thread's own parameters: the transfer and later steps read them there.
    const std::string urlParam = GetUrlParam();
    if (urlParam != "ERROR") context->parameters.Set("CMDSTR", urlParam);
    context->parameters.Set("CTNTYP", "application/x-www-form-urlencoded");
    return context->parameters;
}

bool CCebBank::ConvertToUnixFile(const std::string& source, const std::string& destination, char* errBuf, int errLen) {
    const std::string scriptPath = JoinFilePath(QVScClient::GetConfig("LocalFile.RootDir"), "script/convertFile.vbs");
    std::string script;
    if (!ReadConfigFile(scriptPath, script)) {
        return Fail(errBuf, errLen, "转化unix文本VB脚本丢失");
    }
    script = ReplaceAll(script, kSrcMarker, ScriptLiteral(source));
    script = ReplaceAll(script, kDesMarker, ScriptLiteral(destination));
    // The script reads the source and writes the destination, nothing else.
    const platform::ScriptOutcome outcome =
        platform::RunScript(script, {{source, platform::kScriptRead}, {destination, platform::kScriptWrite}});
    if (!outcome.completed) {
        return Fail(errBuf, errLen, "执行VB脚本发布错误，原因:", outcome.Describe().c_str());
    }
    return true;
}

bool CCebBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    QVXmlDocument doc;
    if (!message.empty() && !doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    const std::string busType = Element(doc, "BUSTYP");
    const std::string content = Element(doc, "FILCOT");
    const std::string name = Element(doc, "FILNAM");
    // Both conditions are needed for an upload; any other message goes straight to the removal of
    // KPXDATA below.
    if (busType == "UPLOADFILE" && !content.empty()) {
        std::string why;
        // Tested before the name enters three paths: the temporary file, the converted file and
        // the remote one. With UPLPTH /data and a.txt these lie in /data/temp, at /data/a.txt and
        // at /uploads/a.txt.
        if (!IsPlainFileName(name, &why)) {
            return Fail(errBuf, errLen, "上传文件名不合法：" + why);
        }
        CThreadContext* context = ThreadContextMap::FindCurrent();
        if (!context) throw TException(kNoContextText);
        const std::string upload = context->parameters.Get("UPLPTH");
        if (!CreateDirectories(upload.c_str())) {
            return Fail(errBuf, errLen, "无法建立文件上传目录，请查看文件目录配置的驱动器是否存在");
        }
        const std::string temp = JoinFilePath(upload, "temp");
        if (!CreateDirectories(temp.c_str())) {
            return Fail(errBuf, errLen, "无法临时目录，请查看文件目录配置的驱动器是否存在");
        }
        const std::string converted = JoinFilePath(upload, name);
        // A temporary file of this request's own, created exclusively (no link followed) and
        // removed on every path; a file left by an earlier run is never written into.
        StagedFile tempFile;
        std::string reason;
        if (!tempFile.Open(JoinFilePath(temp, name), &reason) ||
            !tempFile.Write(content.data(), content.size(), &reason)) {
            return Fail(errBuf, errLen, "写代发代扣文件失败!");
        }
        char convertError[256] = {0};
        // The script reads the temporary name and Commit is never called, so tempFile must outlive
        // this call. The error goes to a buffer of its own so that it can be set behind the outer
        // text.
        if (!ConvertToUnixFile(tempFile.TempPath(), converted, convertError, sizeof convertError)) {
            return Fail(errBuf, errLen, "执行转unix文件失败:", convertError);
        }
        // The transfer reads its folders from the thread's own parameters.
        context->parameters.Set("CHGDIR", "uploads");
        context->parameters.Set("SUBDIR", "");
        // The file goes out before the wire text exists: when the transfer fails, false is
        // returned and no request about an unsent file is built.
        CTransFile transfer;
        if (!transfer.InitConnectInfo(errBuf, errLen)) return false;
        if (!transfer.UpLoadFile(errBuf, "/uploads/" + name, converted, errLen)) return false;
    }
    doc.RemoveNode(nullptr, "/*/KPXDATA", 0);
    wire = kDeclaration + doc.GetXml(nullptr, 0);
    return true;
}

bool CCebBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!HttpFrameFamily::PreRequestSendDataHandle(message, errBuf, errLen)) return false;
    // The frame's hook has already run, so the pause comes last. With DLDINV 30 and the last
    // answer 12000 ms ago, wanted is 30000 and the sleep 18000 ms.
    if (IsTimeLimitedCode()) {
        const QVString interval = ThreadContextMap::RequiredParameters().Get("DLDINV");
        const long seconds = interval.empty() ? 0 : interval.ToLong();
        // Zero, negative values and anything from 31536000 seconds (365 days) up mean no pause;
        // widening before the multiplication keeps it clear of overflow.
        const std::int64_t wanted =
            seconds > 0 && seconds < 86400 * 365 ? static_cast<std::int64_t>(seconds) * 1000 : 0;
        const std::int64_t elapsed = platform::Clock::Default().NowMillis() - m_lastLimitedAnswer;
        if (elapsed < wanted) platform::Clock::Default().SleepMillis(wanted - elapsed);
    }
    return true;
}

bool CCebBank::BuildAnswer(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (Trim(reply).empty()) {
        return Fail(errBuf, errLen, "返回报文为空！");
    }
    std::string text = StripXmlns(reply);
    QVXmlDocument doc;
    if (!text.empty() && !doc.LoadXmlFile(text, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    const std::string name = doc.GetElementText(nullptr, "/*/success", 0);
    if (!name.empty()) {
        std::string why;
        if (!IsPlainFileName(name, &why)) {
            return Fail(errBuf, errLen, "下载文件名不合法：" + why);
        }
        // Taken once, so the local folder and the remote path name the same day even when midnight
        // passes in between.
        const std::string date = Today();
        const std::string folder = JoinFilePath(ThreadContextMap::RequiredParameters().Get("DOWPTH"), date);
        if (!CreateDirectories(folder.c_str())) {
            return Fail(errBuf, errLen, "无法建立文件下载目录，请查看文件目录配置的驱动器是否存在");
        }
        const std::string local = JoinFilePath(folder, name);
        CTransFile transfer;
        if (!transfer.InitConnectInfo(errBuf, errLen)) return false;
        if (!transfer.DownLoadFile(errBuf, date + "/" + name, local, errLen)) return false;
        std::string content;
        if (!ReadWholeFile(local, content, "rb")) {
            return Fail(errBuf, errLen, "下载文件" + local + "失败");
        }
        // Only codes in DWLCOD get Base64; for the others the file's bytes go into FILCOT as they
        // were read.
        if (IsDownloadCode()) content = Base64Encode(content);
        doc.CreateNodeElement(nullptr, "FILCOT", content, "/*/success", 0);
        text = doc.GetXml(nullptr, 0);
    }
    // Answers to DWLCOD codes are not logged here; for the others the blanks are dropped from the
    // log copy alone, not from the host's text.
    if (!IsDownloadCode()) {
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", MaskElementContents(RemoveChar(text, ' '), {"FILCOT"})));
    }
    if (out) *out = CopyToHostBuffer(text);
    return true;
}

bool CCebBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    // Stamped before the reply is examined, so a failed answer starts the interval too and the
    // time of the file transfer counts towards it.
    if (IsTimeLimitedCode()) m_lastLimitedAnswer = platform::Clock::Default().NowMillis();
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(httpframe::kReplyCatch), false, [&]() -> bool {
        return BuildAnswer(reply, out, errBuf, errLen);
    });
}
