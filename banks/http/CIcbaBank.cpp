/*
 * Sends business requests as a signed or unsigned form to the bank's servlet and serves electronic
 * receipts from a local folder filled by file transfer. Request chooses the way: a BUSTYP listed
 * in DWLCOD goes to DownloadEleReceipt, the rest runs through the base class, which works with the
 * overridden pre and post handlers. BuildRequestBody assembles and signs the form, and ParseAnswer
 * decodes the reply. The receipt side looks in DLPATH first and fetches archives only when the
 * file is not there. Settings come from the current thread's parameters.
 */
#include "banks/http/CIcbaBank.h"

#include <exception>

#include "banks/common/FileContentMask.h"
#include "banks/http/CIcbBank.h"
#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/ParsedAnswer.h"
#include "banks/http/common/QueryValue.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVDateTime.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

// Codes that are signed even when the message does not ask for it; BuildRequestBody also signs on
// "needsign=1" or SINGFLAG 1.
constexpr char kSignedCodes[] = "DCAGTINS|PAY|GROUPPAY|AGENTPAY|AGENTDEDUCT|AGENTDEDUCTCORP";
constexpr char kNewVersionCodes[] =
    "AGENTEXCHANGE|GETAGENTEXCHANGERESULT|FOREXREMIT|EXFOREXREMIT|GETFOREXREMIT|GETEXFOREXREMIT";

}  // namespace

CIcbaBank::CIcbaBank(int connectType) : CBaseBank(connectType) {}

// The found element, tags included, serves as the search text, so other SignTime elements change
// only if they hold the same value. Without such an element the message stays as it is. The 14
// digits of the local time plus "000" make the 17 digits.
void CIcbaBank::StampSignTime(std::string& message) {
    const std::string element = GetStringBetween(message, "<SignTime>", "</SignTime>", true);
    if (element.empty()) return;
    message = ReplaceAll(message, element, "<SignTime>" + QVDateTime().ToString() + "000</SignTime>");
}

std::string CIcbaBank::BuildFormHead(const std::string& message, const std::string& trsCode) {
    // A head given by the host replaces the built one entirely. Nothing is added to it and
    // BuildRequestBody appends the data directly, so it must bring its own "reqData=" at the end.
    const std::string given = KpxField(message, "REQHEAD");
    if (!given.empty()) return XmlUnescape(given);
    const bool newVersion = IsListedCode(kNewVersionCodes, trsCode);
    return std::string(newVersion ? "Version=0.0.1.0" : "Version=0.0.0.1") +
           "&TransCode=" + TagText(message, "TransCode") + "&BankCode=" + TagText(message, "BankCode") +
           "&GroupCIS=" + TagText(message, "CIS") + "&ID=" + TagText(message, "ID") +
           "&PackageID=" + TagText(message, "fSeqno") + "&Cert=" + "&reqData=";
}

std::string CIcbaBank::ParseAnswer(const std::string& reply) {
    // The error codes and the missing reqData read as ICB's.
    const std::string encoded = CIcbBank::ParseAnswer(reply);
    // An empty reqData and one that decodes to nothing end in the same exception, so callers get a
    // non-empty answer or a throw.
    const std::string answer = Base64DecodeLenient(encoded);
    if (answer.empty()) throw TException("数据无效(reqData无法解码)");
    return answer;
}

// Sets signature only on success; after a failure it still holds what the caller put there, so the
// return value must be checked before using it.
bool CIcbaBank::InfosecSign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("签名失败："), false, [&]() -> bool {
        const QVProperty params = ThreadContextMap::RequiredParameters();
        WriteLog("发送签名服务...");
        const std::string answer = InfosecExchange(data, InfosecRow(InfosecMember::kIcba, params));
        // Only a result of "0", blanks trimmed, counts as signed; for others the TITLE text of the
        // answer becomes the reason.
        if (Trim(GetStringBetween(answer, "<result>", "</result>", false)) != "0") {
            const std::string text = "签名结果错误：" + Trim(GetStringBetween(answer, "<TITLE>", "</TITLE>", false));
            WriteLog(text);
            return Fail(errBuf, errLen, text);
        }
        WriteLog("签名正常");
        const std::string found = Trim(GetStringBetween(answer, "<sign>", "</sign>", false));
        if (found.empty()) {
            return Fail(errBuf, errLen, kEmptySignatureText);
        }
        signature = found;
        return true;
    });
}

QVProperty CIcbaBank::PreRequestParmHandle() {
    QVProperty record = ThreadContextMap::RequiredParameters();
    const std::string message = GetRequestMessage();
    std::string path = "servlet/ICBTGCMPAPIReqServlet?userID=" + httpframe::EncodeQueryValue(TagText(message, "ID")) +
                       "&PackageID=" + httpframe::EncodeQueryValue(TagText(message, "fSeqno")) +
                       "&SendTime=" + QVDateTime().ToString();
    // The flag is added for the exact value "1"; otherwise the parameter is left out rather than
    // sent as 0.
    if (KpxField(message, "ZIPFLG") == "1") path += "&zipFlag=1";
    record.Set("CMDSTR", path);
    return record;
}

// Order matters here: the time is stamped first so that it is part of the signed data, then the
// control prefixes are taken off, then the head is built, and signing comes last.
std::string CIcbaBank::BuildRequestBody(const std::string& message) {
    std::string text = message;
    StampSignTime(text);
    if (StartsWith(text, "KpxControl=1")) {
        // The prefix has 12 characters and one separator follows it, so "KpxControl=1|abc" sends
        // "abc". This path adds no head and no signature.
        return text.substr(13);  // a lone prefix is out of range
    }
    bool sign = false;
    if (StartsWith(text, "needsign=1")) {
        sign = true;
        // Removes just the 10 characters of "needsign=1"; unlike the prefix above, no separator is
        // skipped.
        text.erase(0, 10);
    }
    // The head and SINGFLAG are read while the KPXDATA block is still in text; it is cut out only
    // below.
    const std::string head = BuildFormHead(text, GetTrsCode());
    sign = sign || KpxField(text, "SINGFLAG") == "1" ||
           IsListedCode(kSignedCodes, GetTrsCode());
    // The block with its tags is removed from what is signed and sent. When there is none, text is
    // used unchanged, which also avoids replacing an empty search string.
    const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", true);
    const std::string data = block.empty() ? text : ReplaceAll(text, block, "");
    std::string reqData = data;
    if (sign) {
        char reason[512] = {};
        // reqData still holds the plain data if signing fails, so the throw is what keeps a
        // request that needs a signature from leaving without one.
        if (!InfosecSign(data, reqData, reason, sizeof reason)) throw TException(reason);
    }
    return head + reqData;
}

bool CIcbaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string body;
    if (!Guarded(errBuf, errLen, ThrownTexts::Prefixed("报文预处理失败："), false, [&] {
        body = BuildRequestBody(message);
        return true;
    })) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", body));
    // The base class gets the local body; the caller's message is left unchanged.
    return CBaseBank::PreRequestSendDataHandle(body, errBuf, errLen);
}

bool CIcbaBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return httpframe::HandBackParsedAnswer([&] { return ParseAnswer(reply); }, out, errBuf, errLen);
}

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

// Builds the answer for a receipt that cannot be read. Text and name are escaped because both may
// contain characters that would break the XML.
std::string ReceiptFailure(const std::string& text, const std::string& name) {
    return std::string(kDeclaration) + "<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>" + XmlEscapeText(text) +
           "</ERRMSG>\r\n<FILNAM>" + XmlEscapeText(name) + "</FILNAM>\r\n</KPXDATA>";
}

// An archive that does not unpack is logged; the others still unpack.
void UnzipEleArchives(const std::vector<std::string>& archives, const std::string& localDir) {
    for (const std::string& archive : archives) {
        char reason[512] = {};
        if (!UnzipFile(archive, localDir, reason, sizeof reason)) {
            WriteLog("电子回单-解压文文件" + archive + "失败，原因：" + reason);
        }
    }
}

}  // namespace

bool CIcbaBank::IsZipFile(const std::string& name) {
    // The comparison is case-sensitive: "a.zip" matches, "a.ZIP" does not, and neither does a name
    // shorter than four characters.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
}

bool CIcbaBank::IsEReceiptRequest(const std::string& message) const {
    const std::string type = KpxField(message, "BUSTYP");
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), type);
}

int CIcbaBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    // The base class receives the original pointers, including a null message; msg is only for the
    // check and the receipt path.
    if (!IsEReceiptRequest(msg)) return CBaseBank::Request(header, message, out, errBuf, errLen);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    return DownloadEleReceipt(msg, out, errBuf, errLen);
}

// Works through DLPATH, SVPATH and SVRDLD in a fixed order: clear expired local files, connect,
// list, download and move each archive, then unpack. Connection, directory and listing errors end
// it with false; errors on a single archive are logged and the rest goes on.
bool CIcbaBank::FetchEleArchives(char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string localDir = params.Get("DLPATH");
    const std::string remoteDir = params.Get("SVPATH");
    const std::string doneDir = params.Get("SVRDLD");
    ClearExpiredFiles(localDir, nullptr, 0);
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    // The target folder has to exist before the loop, which moves each archive there right after
    // its download.
    if (!trans.CreateDirectory(doneDir, errBuf, errLen)) return false;
    std::vector<std::string> names;
    if (!trans.ListDirectory(names, remoteDir, 1, errBuf, errLen)) return false;
    const std::string type = trans.GetTransType();
    // Types "1", "3", "4" and an empty type join the move target with a slash, others with a
    // backslash. The source path uses a slash for every type.
    const char* separator = type == "1" || type == "4" || type == "3" || type.empty() ? "/" : "\\";
    std::vector<std::string> fetched;
    for (const std::string& name : names) {
        // A listed name that is not one plain component could write outside DLPATH.
        if (!IsZipFile(name) || !IsPlainFileName(name)) continue;
        const std::string remote = remoteDir + "/" + name;
        const std::string local = JoinReceiptPath(localDir, name);
        char reason[512] = {};
        if (!trans.DownLoadFileByPath(reason, remote, local, sizeof reason)) {
            WriteLog("电子回单-下载文件" + remote + "失败：" + reason);
            // The archive is not moved, so it remains in SVPATH for a later call.
            continue;
        }
        // Recorded before the move, so an archive that could not be moved is still unpacked now;
        // it stays in SVPATH and can be fetched again.
        fetched.push_back(local);
        if (!trans.Rename(remote, doneDir + separator + name, reason, sizeof reason)) {
            WriteLog("电子回单-移动文件" + remote + "失败：" + reason);
        }
    }
    UnzipEleArchives(fetched, localDir);
    // True means the listing was worked through, not that a receipt arrived; DownloadEleReceipt
    // finds that out when it reads the file.
    return true;
}

bool CIcbaBank::DownloadEleFiles(char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("下载电子回单失败。原因:"), false,
                   [&] { return FetchEleArchives(errBuf, errLen); });
}

int CIcbaBank::DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    std::string name = KpxField(message, "FILNAM");
    if (name.empty()) {
        return FailCode(errBuf, errLen, "请求报文中FILNAM为空");
    }
    std::string refusal;
    // The name becomes part of a local path below, so it is checked before any folder or file is
    // touched.
    if (!IsExactFileName(name, &refusal)) {
        return FailCode(errBuf, errLen, refusal);
    }
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("DLPATH");
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    // A receipt already in the folder is served without a connection. When a fetch fails, the call
    // ends with 1 and the reason in errBuf, and out is not set.
    if (!FindFileName(folder, name) && !DownloadEleFiles(errBuf, errLen)) {
        WriteLog("电子回单-" + std::string(errBuf && errLen > 0 ? errBuf : ""));
        return 1;
    }
    const std::string path = JoinReceiptPath(folder, name);
    std::string answer;
    int result = 0;
    // With ELEFLG 2 the receipt is archived and the answer carries its id instead of the content.
    // The result stays 0 here; without an id the text in errBuf goes into the answer.
    if (KpxField(message, "ELEFLG") == "2") {
        std::string receiptId;
        ArchiveReceipt(message, path, receiptId, errBuf, errLen);
        std::string fragment;
        BuildReceiptAnswer(fragment, receiptId, receiptId.empty() && errBuf && errLen > 0 ? errBuf : "");
        answer = kDeclaration + fragment;
    } else {
        std::string data;
        if (ReadRegularFile(path, data)) {
            answer = std::string(kDeclaration) + "<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILNAM>" + XmlEscapeText(name) +
                     "</FILNAM>\r\n<FILCOT>" + Base64Encode(data) + "</FILCOT>\r\n</KPXDATA>";
        } else {
            // The text tells a file that exists but cannot be read from one that is absent. Unlike
            // the earlier refusals, this failure returns 1 and also fills out.
            answer = ReceiptFailure("电子回单(" + name + (FileExists(path) ? ")文件存在但读取失败 " : ")文件不存在"), name);
            result = 1;
        }
    }
    // The log gets a copy with FILCOT masked, while the host receives the full content.
    WriteLog(LogLine("[Response] :\r\n", MaskElementContents(answer, {"FILCOT"}, "电子回单内容不显示")));
    if (out) *out = CopyToHostBuffer(answer);
    return result;
}
