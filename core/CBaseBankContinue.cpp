// Continued queries: the host's per-bank script builds the next query from the previous request
// and answer and writes it into the continuation file, which BeContinue hands to the host.
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <vector>

#include "core/CBaseBank.h"
#include "core/ContinueScript.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/ScriptEngine.h"

namespace {

constexpr int kScriptErrorLength = 260;

// A name that goes into the continuation file's path and, through it, into a script literal.
void CheckPathPart(const char* key, const std::string& value) {
    // Throws on a bad value, which BeContinue's guard turns into -1 before any file is touched.
    std::string error;
    if (!IsPlainFileName(value, &error)) throw TException(std::string(key) + "不合法:" + error);
    for (const char c : value) {
        // Without the cast, a byte such as 0xE4 would be negative where char is signed and fail
        // the test for control characters, so non-ASCII names would be refused.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F) throw TException(std::string(key) + "不合法:含有引号或控制字符");
    }
}

// Removes the file at path; true when none is left.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Host arguments may be null, and building a std::string from a null pointer is undefined; null
// becomes empty text here.
std::string ToText(const char* text) { return text ? std::string(text) : std::string(); }

// Runs the script with path as its only file and logs the outcome; a failed run leaves no file.
void RunPreparedScript(const std::string& script, const std::string& name, const std::string& path) {
    const std::vector<platform::ScriptGrant> grants = {{path, platform::kScriptAllRights}};
    const platform::ScriptOutcome outcome = platform::RunScript(script, grants);
    if (outcome.completed) {
        WriteLog("[BeContinue]: 脚本执行成功");
        return;
    }
    // Half a next query is no query: nothing the failed run wrote may reach the host.
    if (!RemoveFile(path)) WriteLog("[BeContinue]: 续传文件删除失败:" + path);
    // The failure is only logged. RunContinueScript still returns true, and ContinueAnswer then
    // finds no file and answers -1.
    WriteLog("[BeContinue]: 脚本执行失败:" + name + " 第" + std::to_string(outcome.line) + "行:" + outcome.reason);
}

}  // namespace

// Makes the text fit a one-line script literal by putting markers in place of quotes and line
// ends. "\r\n" has to go before "\n", or each pair would leave a stray "\r" in front of the wrong
// marker. A quote between A and B gives AVbScriptKPXClientB.
std::string ContinueRequestValue(const std::string& requestText) {
    std::string value = ReplaceAll(requestText, "\"", "VbScriptKPXClient");
    value = ReplaceAll(value, "\r\n", "vbCrLfKPXClient");
    return ReplaceAll(value, "\n", "vbLfKPXClient");
}

// Unlike the request, the answer loses its quotes and line ends for good: {"a":1} reaches the
// script as {a:1}.
std::string ContinueResponseValue(const std::string& responseText) {
    std::string value = ReplaceAll(responseText, "\"", "");
    value = ReplaceAll(value, "\r\n", "");
    return ReplaceAll(value, "\n", "");
}

// Fills the placeholders in one pass from left to right. Inserted values are not scanned again, so
// a "$$QRYCNT" that happens to stand in the request text stays plain text. Each value brings its
// own quotes, so the script must use the placeholders bare; query number 3 arrives as the string
// "3".
std::string PrepareContinueScript(const std::string& script, const std::string& requestText,
                                  const std::string& responseText, const std::string& queryNumber,
                                  const std::string& path) {
    const std::string request = "\"" + ContinueRequestValue(requestText) + "\"";
    const std::string response = "\"" + ContinueResponseValue(responseText) + "\"";
    const std::string count = "\"" + queryNumber + "\"";
    const std::string file = "\"" + ReplaceAll(path, "\"", "\"\"") + "\"";
    // The entries refer to the four strings above and must not outlive them. No placeholder is the
    // beginning of another, so their order does not matter; a new one has to keep to that or stand
    // before its shorter relative.
    const struct {
        const char* placeholder;
        const std::string& value;
    } kPlaceholders[] = {{"$$REQUEST", request}, {"$$RESPONSE", response}, {"$$QRYCNT", count}, {"$$LOCALFILE", file}};
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t hit = script.find("$$", from);
        if (hit == std::string::npos) break;
        out.append(script, from, hit - from);
        from = hit;
        bool replaced = false;
        for (const auto& p : kPlaceholders) {
            if (script.compare(hit, std::char_traits<char>::length(p.placeholder), p.placeholder) == 0) {
                out += p.value;
                from = hit + std::char_traits<char>::length(p.placeholder);
                replaced = true;
                break;
            }
        }
        // Only one "$" is passed on, so that a placeholder starting at the second one is still
        // found: "$$$REQUEST" becomes "$" followed by the request value.
        if (!replaced) {
            out += '$';
            from = hit + 1;
        }
    }
    out.append(script, from, std::string::npos);
    return out;
}

int CBaseBank::BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
                          const char* requestText, const char* responseText, char** out, int queryCount, char* errBuf,
                          int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("处理续传报文错误 "), -1, [&]() -> int {
        const QVProperty head(ToText(header));
        const std::string trsCode = head.Get("TRSCOD");
        const std::string queryNumber = std::to_string(queryCount);
        const std::string path = ContinueFilePath(ToText(fileKey), queryNumber);
        std::string answer;
        const int result = ContinueAnswer(paramText, scriptKey, requestText, responseText, queryCount, queryNumber,
                                          path, trsCode, answer, errBuf, errLen);
        // *out is set only for result 1, and the host hands that buffer back through FreeBuffer.
        if (result == 1 && out) *out = CopyToHostBuffer(answer);
        return result;
    });
}

// With root "/srv/q", bank type "ABC", file key "K7" and query 2 the path is
// "/srv/q/Data/ABC/K72". Both names are checked before they are joined, since the path also ends
// up inside the script.
std::string CBaseBank::ContinueFilePath(const std::string& fileKey, const std::string& queryNumber) {
    CheckPathPart("BNKTYP", GetBankType());
    CheckPathPart("fileKey", fileKey);

    const std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    // Without a root the folder would land at the top of the file system.
    if (root.empty()) throw TException("LocalFile.RootDir为空");
    const std::string folder = root + "/Data/" + GetBankType();
    if (!PathExists(folder) && !CreateDirectories(folder.c_str())) {
        // Not fatal here: the file checks after the script run decide the result.
        WriteLog("[BeContinue]:创建文件目录失败:" + folder);
    }
    return folder + "/" + fileKey + queryNumber;
}

// Of the outcomes that give -1, only a script that could not be run puts a reason into errBuf; a
// missing, unreadable or blank file is just logged.
int CBaseBank::ContinueAnswer(const char* paramText, const char* scriptKey, const char* requestText,
                              const char* responseText, int queryCount, const std::string& queryNumber,
                              const std::string& path, const std::string& trsCode, std::string& answer, char* errBuf,
                              int errLen) {
    int result = -1;
    const int conMax = ThreadContextMap::ParametersOrEmpty().Get("CONMAX").ToInt();
    // The limit itself is still allowed: with CONMAX 3, query 3 runs and query 4 gives 2.
    if (conMax < queryCount) {
        SetErrorText(errBuf, errLen, "查询次数超过最大限制!");
        result = 2;
    } else if (!RemoveFile(path)) {
        // A file left from an earlier run must never be taken for this run's answer.
        WriteLog("[BeContinue]: 续传文件删除失败:" + path);
    } else {
        char scriptError[kScriptErrorLength] = {0};
        if (!RunContinueScript(paramText, scriptKey, responseText, requestText, queryNumber, path, trsCode,
                               scriptError, sizeof scriptError)) {
            const std::string text = std::string("执行续传失败:") + scriptError;
            SetErrorText(errBuf, errLen, text);
            WriteLog("[BeContinue]: " + text);
        } else if (!FileExists(path)) {
            WriteLog("[BeContinue]: 续传文件不存在:" + path);
        } else if (!ReadWholeFile(path, answer, "rb")) {
            WriteLog("[BeContinue]: 续传文件读取失败:" + path);
        } else {
            // A file of blanks holds no query either.
            if (Trim(answer).empty()) {
                WriteLog("[BeContinue]: 续传文件为空:" + path);
            } else {
                result = 1;
            }
            // By now the answer is in memory, so the file can go, whether it held a query or only
            // blanks.
            if (!RemoveFile(path)) WriteLog("[BeContinue]: 续传文件删除失败:" + path);
        }
    }
    return result;
}

// True means that the script was started, not that it succeeded; the continuation file shows that.
bool CBaseBank::RunContinueScript(const char* paramText, const char* scriptKey, const char* responseText,
                                  const char* requestText, const std::string& queryNumber, const std::string& path,
                                  const std::string& trsCode, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("执行VB脚本发布错误，原因:"), false, [&]() -> bool {
        const QVProperty params(ToText(paramText));
        // BNKTYP "ABCD", BNKVER "2", key "KEY" and transaction "T1" give "ABC_2_KEY_T1". The bank
        // type comes from paramText here, whereas the file path uses the one from Init.
        const std::string name = params.Get("BNKTYP").substr(0, 3) + "_" + params.Get("BNKVER") + "_" +
                                 ToText(scriptKey) + "_" + trsCode;
        std::string script;
        if (QVScClient::CheckScript(name) == 1) script = QVScClient::GetConfig(name);
        // A script that is registered but empty is treated like one that does not exist.
        if (script.empty()) {
            return Fail(errBuf, errLen, "脚本不存在");
        }
        script = PrepareContinueScript(script, ToText(requestText), ToText(responseText), queryNumber, path);
        RunPreparedScript(script, name, path);
        return true;
    });
}
