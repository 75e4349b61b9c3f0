/*
 * Serves two kinds of request. Ordinary ones go through the base pipeline, whose hooks have the
 * ebank element signed by a socket signing server before sending and verified after receiving.
 * Those with ELREFLAG "1" are answered from a local receipt folder, which is filled by downloading
 * and unpacking zip archives when the wanted folder is missing or empty. The receipt path works
 * under a folder lock, because it reads, deletes and moves files that other requests may want, and
 * it reports its outcome as items inside one ROOT document.
 */
#include "banks/http/CHzbBank.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "banks/common/BankSteps.h"
#include "banks/http/common/EleReceipt.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Socket.h"
#include "security/Compression.h"

namespace {

constexpr int kDefaultSignTimeoutMs = 60000;
constexpr std::size_t kReceivePiece = 10240;
// A signing answer is a signature and a status; anything near this is not one.
constexpr std::size_t kMaxSignAnswer = 16 * 1024 * 1024;
// AnswerEleReceipt appends one or more KPXDATA items to this head and closes ROOT itself.
constexpr const char kAnswerHead[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>";

int SignTimeoutMillis() {
    const int seconds = ThreadContextMap::ParametersOrEmpty().Get("SINOUT").ToInt();
    // SINOUT counts in seconds: 30 gives 30000 ms, while 0, a negative number or 86401 falls back
    // to 60000 ms. The upper bound also keeps the product at 86400000 or less, well inside an int.
    return seconds > 0 && seconds <= 86400 ? seconds * 1000 : kDefaultSignTimeoutMs;
}

std::string Ebank(const std::string& text) {
    // The element is cut from the raw text instead of being printed from a parsed document, so
    // signing and verification see exactly the characters of the message. Without such an element
    // the result is an empty pair of tags.
    return "<ebank>" + CHzbBank::GetTextBetween(text, "<ebank>", "</ebank>") + "</ebank>";
}

// Moves path into folder under name, replacing a file already there.
bool MoveReplacing(const std::string& path, const std::string& folder, const std::string& name) {
    return RenameFile(path, JoinReceiptPath(folder, name));
}

}  // namespace

namespace hzb {

// Reads "signature#status": "AB12#00" with a line end behind it gives first "AB12" and status
// "00". The line end has to go, as the callers compare the status with "00" exactly. Without a '#'
// the result is false and both outputs stay untouched.
bool SplitSignAnswer(const std::string& answer, std::string& first, std::string& status) {
    if (answer.find('#') == std::string::npos) return false;
    const std::vector<QVString> fields = Split(answer, "#", false);
    if (fields.size() < 2) return false;
    first = fields[0];
    status = Trim(ReplaceAll(fields[1], "\r\n", ""));
    return true;
}

}  // namespace hzb

CHzbBank::CHzbBank(int connectType) : CBaseBank(connectType) {}

CHzbBank::~CHzbBank() = default;

int CHzbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    if (KpxField(messageText, "ELREFLAG") == "1") {
        WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", messageText));
        return DownloadEleReceipt(header, message, out, errBuf, errLen);
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

std::string CHzbBank::GetTextBetween(const std::string& text, const std::string& startTag, const std::string& endTag) {
    if (text.empty() || startTag.empty() || endTag.empty()) return "";
    const std::size_t start = text.find(startTag);
    if (start == std::string::npos) return "";
    const std::size_t end = text.find(endTag);
    // Both searches start at the beginning of the text, so the end tag may lie before the start
    // tag or overlap it. The test turns that into an empty result and keeps the length below from
    // wrapping around.
    if (end == std::string::npos || end < start + startTag.size()) return "";
    return text.substr(start + startTag.size(), end - start - startTag.size());
}

bool CHzbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return PreRequestSendDataHandle2(message, errBuf, errLen);
}

bool CHzbBank::PreRequestSendDataHandle2(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理发送报文错误 ",
                                  [&] { return SendSignedBody(message, errBuf, errLen); });
}

bool CHzbBank::SendSignedBody(const std::string& message, char* errBuf, int errLen) {
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "PreRequestSendData:加载XML数据失败");
    }
    const std::string txCode = doc.GetElementText(nullptr, "HZBANKB2C/ebank/common/TxCode", 0);
    const int pos = FindMultiByte(message, "<HZBANKB2C>");
    if (pos < 0) {
        return Fail(errBuf, errLen, "发送格式有误。");
    }
    // What stands before the root tag, such as an XML declaration, is kept and put back in front
    // of the printed document.
    const std::string prefix = message.substr(0, static_cast<std::size_t>(pos));
    std::string signature;
    if (!SignByServer(Ebank(message), signature, errBuf, errLen)) return false;
    if (!doc.CreateNodeElement(nullptr, "signData", signature, "HZBANKB2C", 0)) {
        return Fail(errBuf, errLen, "发送报文添加签名结果失败。");
    }
    std::string body = "01" + txCode + prefix + doc.GetXml(nullptr, 0);
    // The length field counts everything behind it and not its own 8 digits: a body of 1234 bytes
    // goes out as "00001234" followed by those bytes. It must be added last, once the signature is
    // in.
    body = PadString(std::to_string(body.size()), 8, '0', false) + body;
    if (!CBaseBank::PreRequestSendDataHandle(body, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle2]:\r\n", body));
    return true;
}

bool CHzbBank::SignByServer(const std::string& ebank, std::string& signature, char* errBuf, int errLen) {
    std::string answer;
    // The suffix "#02" marks a request to sign. VerifyByServer uses "#01" and puts the signature
    // behind the data after a '|'.
    if (!AskSignServer(ebank + "#02", "[签名发送]:\r\n", "[签名返回]:\r\n", answer, errBuf, errLen)) return false;
    std::string status;
    signature.clear();
    if (!hzb::SplitSignAnswer(answer, signature, status) || status != "00") {
        return Fail(errBuf, errLen, "签名失败。");
    }
    // Status "00" alone is not enough: an empty signature with it fails too, so no empty signData
    // is sent.
    if (signature.empty()) {
        return Fail(errBuf, errLen, "签名结果为空。");
    }
    return true;
}

bool CHzbBank::VerifyByServer(const std::string& ebank, const std::string& signature, char* errBuf, int errLen) {
    std::string answer;
    if (!AskSignServer(ebank + "|" + signature + "#01", "[验签发送]:\r\n", "[验签返回]:\r\n", answer, errBuf, errLen)) {
        return false;
    }
    std::string first, status;
    if (hzb::SplitSignAnswer(answer, first, status) && status == "00") return true;
    return Fail(errBuf, errLen, "验签失败。");
}

bool CHzbBank::AskSignServer(const std::string& request, const char* sentTag, const char* answerTag,
                             std::string& answer, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    WriteLog(sentTag + request);
    // CallSignSocket reports its failures by throwing; here they become a text in errBuf and a
    // false return.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        answer = CallSignSocket(request, params.Get("SIGNIP"), params.Get("SIGNPT"), SignTimeoutMillis());
        return true;
    })) return false;
    WriteLog(answerTag + answer);
    return true;
}

std::string CHzbBank::CallSignSocket(const std::string& text, const std::string& host, const std::string& port,
                                     int timeoutMs) {
    const long portNumber = StrToLong(port);
    // Checked before the cast to unsigned short, which would wrap: 70000 would turn into port 4464
    // and reach the wrong service.
    if (portNumber <= 0 || portNumber > 65535) {
        throw TException("与签名服务器建立连接失败(connect): 端口" + port + "无效");
    }
    int code = 0;
    platform::UniqueFd fd =
        platform::ConnectTcp(host, static_cast<unsigned short>(portNumber), timeoutMs, nullptr, &code);
    if (!fd) throw TException("与签名服务器建立连接失败(connect): " + GetErrorText(code));
    // The line end marks the end of the request, as the connection is not closed for sending.
    const std::string line = text + "\r\n";
    if (!platform::SendAll(fd.Get(), line.data(), line.size(), timeoutMs, nullptr, &code)) {
        throw TException("发送数据到签名服务器失败(send): " + GetErrorText(code));
    }
    std::string answer;
    char buffer[kReceivePiece];
    // The answer carries no length, so it is complete when the server closes the connection. A
    // server that keeps it open runs into the timeout, and the call fails even if the text had
    // arrived. The timeout applies to each wait, so a slow answer in many pieces can take longer
    // in total.
    for (;;) {
        // No error texts asked for: errno stays the failure's own code.
        const int ready = platform::WaitReadable(fd.Get(), timeoutMs, nullptr);
        if (ready <= 0) {
            throw TException("从签名服务器接收数据失败(recv): " + GetErrorText(ready == 0 ? ETIMEDOUT : errno));
        }
        const long got = platform::ReceiveSome(fd.Get(), buffer, sizeof buffer, nullptr);
        if (got < 0) throw TException("从签名服务器接收数据失败(recv): " + GetErrorText(errno));
        if (got == 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > kMaxSignAnswer) throw TException("从签名服务器接收数据失败(recv): 应答过长");
    }
    return answer;
}

bool CHzbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            const std::string signature = GetTextBetween(reply, "<signData>", "</signData>");
            if (!VerifyByServer(Ebank(reply), signature, errBuf, errLen)) return false;
            // The signature is for this adapter alone: the host gets the answer without its
            // signData element, and just after verification has succeeded.
            const std::string answer = ReplaceAll(reply, "<signData>" + signature + "</signData>", "");
            WriteLog(LogLine("[PostRev Response]: \r\n", answer));
            if (out) *out = CopyToHostBuffer(answer);
            return true;
        });
}

std::string CHzbBank::BuildEleAnswer(const std::string& code, const std::string& message, const std::string& pathOrName,
                                     const std::string& content) {
    // RETCOD "0" comes with the file in FILCOT, "1" with an empty FILCOT. Any folder part is cut
    // from the name, so local paths stay out of FILNAM. The content goes in unescaped, which works
    // because callers pass Base64 or nothing.
    return "<KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(message) +
           "</ERRMSG>\r\n\t<FILNAM>" + XmlEscapeText(GetFileNameFromPath(pathOrName)) + "</FILNAM>\r\n\t<FILCOT>" +
           content + "</FILCOT>\r\n</KPXDATA>";
}

namespace {

// The text as errBuf holds it once written: what the answer's item repeats.
std::string Written(char* errBuf, int errLen, const std::string& text) {
    SetErrorText(errBuf, errLen, text);
    return errBuf && errLen > 0 ? std::string(errBuf) : text;
}

}  // namespace

std::string CHzbBank::ResponseEleFile(const std::string& fileName, const std::string& folder, char* errBuf,
                                      int errLen) {
    // Goes in as the requested name and comes back as the name found in the folder, which is the
    // one to use for paths from here on.
    std::string found = fileName;
    if (fileName.empty() || !FindFileName(folder, found)) {
        return BuildEleAnswer("1", Written(errBuf, errLen, "电子回单文件[" + fileName + "]不存在"), fileName, "");
    }
    const std::string path = JoinReceiptPath(folder, found);
    const std::string errorFolder = JoinReceiptPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data/error");
    std::string item;
    std::string data;
    if (ReadRegularFile(path, data)) {
        // errBuf receives a text on success as well, so a filled errBuf does not mean failure;
        // RETCOD tells the two apart.
        item = BuildEleAnswer("0", Written(errBuf, errLen, "电子回单(" + fileName + ")读取成功"), path,
                              Base64Encode(data));
        // The content is already in item, so the file is deleted once read, and a failed delete is
        // logged without spoiling the answer.
        if (std::remove(path.c_str()) != 0) WriteLog("电子回单-删除文件" + fileName + "失败");
    } else {
        item = BuildEleAnswer("1", Written(errBuf, errLen, "电子回单(" + fileName + ")读取失败"), path, "");
        // An unreadable file is moved to the error folder, which lets the receipt folder become
        // empty.
        if (!MoveReplacing(path, errorFolder, found)) WriteLog("电子回单-移动文件" + fileName + "到目标目录失败");
    }
    // With its last file gone the folder goes too, and the next request for this archive downloads
    // it again.
    if (IsDirectoryEmpty(folder)) DeleteDirectory(folder, true);
    return item;
}

int CHzbBank::DownloadEleReceipt(const char* /*header*/, const char* message, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return AnswerEleReceipt(message, out, errBuf, errLen); });
}

int CHzbBank::AnswerEleReceipt(const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    const std::string zipFile = KpxField(messageText, "ZIPFILE");
    const std::string fileName = KpxField(messageText, "FILENAME");
    if (zipFile.empty() && fileName.empty()) {
        return FailCode(errBuf, errLen, "Zip名和文件名均为空,请检查参数");
    }
    // Both become parts of local paths.
    std::string why;
    std::string stem;
    // The names are checked before a path is built or a folder created. For "A1.zip" the stem is
    // "A1", which is also the folder the archive unpacks into.
    if ((!zipFile.empty() && (!IsExactFileName(zipFile, &why) || !GetPlainFileStem(zipFile, &stem, &why))) ||
        (!fileName.empty() && !IsExactFileName(fileName, &why))) {
        return FailCode(errBuf, errLen, "电子回单文件名不合法：" + why);
    }
    if (!IsPlainPathValue("BNKTYP", GetBankType(), &why)) {
        return FailCode(errBuf, errLen, why);
    }
    const std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    const std::string dataFolder = JoinReceiptPath(JoinReceiptPath(root, "Data"), GetBankType());
    if (!CreateDirectories(dataFolder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    const std::string errorFolder = JoinReceiptPath(root, "Data/error");
    // Just logged: this folder takes files that failed, and a good receipt can be served without
    // it.
    if (!CreateDirectories(errorFolder.c_str())) WriteLog("电子回单--无法建立文件目录:" + errorFolder);
    const std::string trsType = ThreadContextMap::ParametersOrEmpty().Get("TRSTYP");
    if (trsType.empty()) {
        return FailCode(errBuf, errLen, "未设置文件传输方式");
    }
    const int route = DownloadConnectorOf(trsType);

    // Held until the function returns, so looking, downloading, unpacking, reading and deleting
    // act as one step towards other holders of this folder's lock. It must be taken before the
    // first look into the folder.
    ReceiptFolderLock lock(dataFolder);
    std::string answer = kAnswerHead;
    std::string present = stem;
    // A folder that still holds files is served without a download; an empty one counts as
    // missing.
    if (!stem.empty() && FindFileName(dataFolder, present) &&
        !IsDirectoryEmpty(JoinReceiptPath(dataFolder, present))) {
        answer += ResponseEleFile(fileName, JoinReceiptPath(dataFolder, present), errBuf, errLen);
    } else {
        FetchEleArchives(dataFolder, errorFolder, route, answer, errBuf, errLen);
        // FindFileName may have changed present in the first search, so the second starts from the
        // stem again.
        present = stem;
        if (!stem.empty() && FindFileName(dataFolder, present)) {
            answer += ResponseEleFile(fileName, JoinReceiptPath(dataFolder, present), errBuf, errLen);
        } else {
            const std::string text = Written(errBuf, errLen, "文件(" + zipFile + ")不存在");
            WriteLog(text);
            answer += BuildEleAnswer("1", text, zipFile, "");
        }
    }
    answer += "\r\n</ROOT>";
    if (out) *out = CopyToHostBuffer(answer);
    // A missing or unreadable receipt also returns 0, with the failure carried by RETCOD "1" in
    // the answer.
    return 0;
}

void CHzbBank::FetchEleArchives(const std::string& dataFolder, const std::string& errorFolder, int route,
                                std::string& answer, char* errBuf, int errLen) {
    char fetchError[512] = {0};
    // A failed download is logged and not returned, since archives already lying in the folder can
    // still be unpacked below. Its text goes into a buffer of its own and leaves errBuf alone.
    if (DownloadFromBank(dataFolder, "", route, fetchError, sizeof fetchError) != 0) {
        WriteLog(std::string("电子回单-下载失败，原因：") + fetchError);
    }
    std::vector<std::string> files;
    ListRegularFiles(dataFolder, files, false);
    for (const std::string& path : files) {
        if (!EndsWith(path, ".zip")) continue;
        char unzipError[512] = {0};
        // A bank's "...zip" would unpack into the data folder's parent.
        const std::string name = GetFileNameFromPath(path);
        std::string refusal;
        // The length is at least 4 here because the path ends in ".zip", so the subtraction cannot
        // wrap.
        if (!IsPlainStem(name, name.substr(0, name.size() - 4), &refusal)) {
            SetErrorText(unzipError, sizeof unzipError, refusal);
        } else if (UnzipFile(path, path.substr(0, path.size() - 4), unzipError, sizeof unzipError)) {
            // An unpacked archive is deleted so that the next run does not unpack it again. If
            // that fails, the receipts are still usable: the text is set and logged, but no
            // failure item is added.
            if (std::remove(path.c_str()) != 0) {
                const std::string text =
                    "电子回单-删除文件" + path + "失败，GetLastError=" + std::to_string(errno);
                SetErrorText(errBuf, errLen, text);
                WriteLog(text);
            }
            continue;
        }
        const std::string text = Written(errBuf, errLen, "解压(" + path + ")失败");
        WriteLog(text + ":" + unzipError);
        // Each archive that fails adds an item of its own, so the answer can hold several items
        // ahead of the one for the requested file.
        answer += BuildEleAnswer("1", text, path, "");
        // Moving the bad archive away keeps later runs from picking it up and reporting it again.
        if (!MoveReplacing(path, errorFolder, GetFileNameFromPath(path))) {
            const std::string moveText = "电子回单-移动文件" + path + "到目标目录失败";
            SetErrorText(errBuf, errLen, moveText);
            WriteLog(moveText);
        }
    }
}
