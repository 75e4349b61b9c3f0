/*
 * Frames outgoing requests for a socket bank and turns its answers into a document for the host.
 * An answer gets an XML declaration, has configured texts replaced and is parsed; if it announces
 * a batch file, that file is fetched, cleaned and inserted as a node before the document is
 * written out again. The replacement words come from the thread's parameters at each call, so they
 * may differ between requests.
 */
#include "banks/socket/CAbcaBank.h"

#include <exception>
#include <vector>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/EncodeFlagHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// Cuts plain spaces at both ends and leaves tabs and inner spaces alone: "  a b " has begin 2 and
// last 4, which gives "a b". Text made up of spaces gives an empty string.
std::string TrimSpaces(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

CAbcaBank::CAbcaBank(int connectType) : CBaseBank(connectType) { SetSocketContext(*this, EncodeFlagHeadRev); }

bool CAbcaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // The frame is put on first because the base step must receive the complete wire text; an
    // over-long body, reported by exception, ends here as an error text.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        message = EncodeFlagFrame(message);
        return true;
    })) return false;
    if (!CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
    return true;
}

// Pairs OLDSTR and NEWSTR by position. With OLDSTR "#|~" and NEWSTR "blank|empty", "a#b~" becomes
// "a b". The pairs run in order, so a later one also sees what earlier ones produced.
std::string CAbcaBank::ReplaceConfiguredWords(const std::string& text) const {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::vector<QVString> olds = QVString(params.Get("OLDSTR")).Split("|", false);
    const std::vector<QVString> news = QVString(params.Get("NEWSTR")).Split("|", false);
    // Lists of different length cannot be paired, so nothing is replaced.
    if (olds.size() != news.size()) return text;
    std::string result = text;
    for (std::size_t i = 0; i < olds.size(); ++i) {
        const auto word = m_words.find(news[i]);
        // A NEWSTR word that is not in m_words deletes the old text, just as "empty" does.
        result = ReplaceAll(result, olds[i], word == m_words.end() ? std::string() : word->second);
    }
    return result;
}

bool CAbcaBank::ConvertReply(const std::string& reply, std::string& result, char* errBuf, int errLen) {
    // The replacement runs before parsing and covers the declaration too, so an OLDSTR entry that
    // matches markup changes what the parser sees.
    result = ReplaceConfiguredWords("<?xml version=\"1.0\" encoding=\"GBK\"?>" + reply);
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(result, nullptr, 0)) return Fail(errBuf, errLen, "返回XML报文格式有误!");
    const std::string flag = doc.GetElementText(nullptr, "/ap/FileFlag", 0);
    const std::string name = doc.GetElementText(nullptr, "/ap/Cmp/BatchFileName", 0);
    if (flag == "1" && !name.empty()) {
        const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
        std::string local;
        // Cleared so that text found after a failed fetch is known to come from that fetch; if it
        // is still empty, the general file message is used.
        SetErrorText(errBuf, errLen, "");
        if (!FetchBankFile(name, folder, &local, errBuf, errLen)) {
            if (errBuf && errBuf[0] != '\0') return false;
            return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在");
        }
        std::string content;
        ReadWholeFile(local, content, "rb");
        // The order counts: line breaks go first, so "a \r\n;b" becomes "a ;b" and then loses " ;"
        // to give "ab".
        for (const char* gone : {"\r", "\n", " ;", "　"}) content = ReplaceAll(content, gone, "");
        // Trimming comes before the replacement, so a blank that a configured word produces at
        // either end is kept.
        content = ReplaceConfiguredWords(TrimSpaces(content));
        // A node the bank already sent is removed first, so that the file's content takes its
        // place.
        if (doc.HasSelectNode(nullptr, "/ap/Cmp/RespPrvData", 0)) doc.RemoveNode(nullptr, "/ap/Cmp/RespPrvData", 0);
        char nodeError[256] = {0};
        if (!doc.CreateNodeElement(nodeError, "RespPrvData", content, "/ap/Cmp", sizeof nodeError)) {
            return Fail(errBuf, errLen, nodeError);
        }
    }
    result = doc.GetXml(nullptr, 0);
    return true;
}

bool CAbcaBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (reply.empty()) {
        return Fail(errBuf, errLen, "银行返回的报文为空");
    }
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            std::string result;
            if (!ConvertReply(reply, result, errBuf, errLen)) return false;
            // The file content is masked in the log alone; the host receives result in full.
            WriteLog(LogLine("[PostRev Response]: \r\n", MaskElementContents(result, {"RespPrvData"})));
            *out = CopyToHostBuffer(result);
            return true;
        });
}
