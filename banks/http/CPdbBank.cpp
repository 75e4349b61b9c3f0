/*
 * Exchanges signed packets with the bank and answers receipt requests from files on disk. The send
 * hook drops the packet tags and SignPacket signs the body and prepends the length; the receive
 * hook removes that length and, when a signature is present, lets VerifyPacket query the front and
 * RebuildVerified restore a plain packet. Receipt requests, recognised by their BUSETYPE, leave
 * Request before the base pipeline and end in an envelope that tells success or failure. The
 * signer wait is one atomic value shared by all threads.
 */
#include "banks/http/CPdbBank.h"

#include <atomic>

#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/ParsedAnswer.h"
#include "banks/http/common/WtpDownload.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

constexpr int kSignerWaitSeconds = 240;
constexpr std::size_t kPrefixLength = 6;
// The largest number that six digits can hold, so a longer packet could not state its own length.
constexpr std::size_t kMaxPacket = 999999;
const char* const kDeclaration = "<?xml version='1.0' encoding='GB2312'?>";

// Atomic because SetSignerWaitForTesting may change it while other threads read it in PdbSettings.
std::atomic<int> s_signerWaitSeconds{kSignerWaitSeconds};

std::string Trimmed(const std::string& text, const char* tag) {
    return Trim(TagText(text, tag));
}

// A relative folder of plain components; empty is allowed.
bool IsPlainFolder(const std::string& path, std::string* error) {
    if (path.empty()) return true;
    // Backslashes become slashes first, so "2024\05" and "2024/05" are both checked as the two
    // names "2024" and "05". The first bad component ends the check with its reason in error.
    for (const QVString& part : Split(ReplaceAll(path, "\\", "/"), "/", true)) {
        if (!IsPlainFileName(part, error)) return false;
    }
    return true;
}

// The archive that would not unpack goes to the error folder, never over an earlier one.
void MoveToErrorFolder(const std::string& archive, const std::string& name) {
    const std::string folder = JoinReceiptPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data/error");
    if (!CreateDirectories(folder.c_str())) {
        WriteLog("电子回单--无法建立error目录:" + folder);
        return;
    }
    const std::string target = JoinReceiptPath(folder, name);
    // The existence test comes first and stops the rename when the name is already taken; the
    // archive then stays where it was and the failure text is logged.
    const bool moved = !FileExists(target) && RenameFile(archive, target);
    WriteLog(moved ? "电子回单-移动错误文件到异常目录成功" : "电子回单-移动错误文件到异常目录失败");
}

}  // namespace

CPdbBank::CPdbBank(int connectType) : CBaseBank(connectType) {}

void CPdbBank::SetSignerWaitForTesting(int seconds) {
    // Zero or a negative number restores the 240 seconds, which lets a test undo its own change.
    s_signerWaitSeconds = seconds > 0 ? seconds : kSignerWaitSeconds;
}

namespace {

InfosecSettings PdbSettings(bool signing) {
    InfosecSettings settings =
        InfosecRow(signing ? InfosecMember::kPdbSign : InfosecMember::kPdbVerify, ThreadContextMap::RequiredParameters());
    // Read at each call, so a changed wait takes effect with the next signer exchange.
    settings.readableSeconds = s_signerWaitSeconds;
    return settings;
}

// Only the fields are read here; the exchange ran before.
InfosecSettings VerifyFields() { return InfosecRow(InfosecMember::kPdbVerify, QVProperty()); }

}  // namespace

std::string CPdbBank::PostToSigner(const std::string& body, bool signing) {
    return InfosecSign(body, PdbSettings(signing));
}

// Joins the verified content with the answer's own head. The content stands directly after the
// head, with no body tags added here, so it must bring its own.
std::string CPdbBank::RebuildVerified(const std::string& answer, const std::string& frontAnswer) {
    const std::size_t packetAt = answer.find("<packet>");
    // Whatever precedes the packet tag is kept as the declaration; the fixed GB2312 one steps in
    // when the answer has no such tag.
    const std::string declaration = packetAt == std::string::npos ? kDeclaration : answer.substr(0, packetAt);
    const std::string head = "<head>" + Trimmed(answer, "head") + "</head>";
    try {
        // The front's reply is read with the verify fields alone; no connection settings are
        // needed, since VerifyPacket has already made the exchange.
        const std::string content = ReadInfosecAnswer(frontAnswer, VerifyFields());
        return declaration + "<packet>\r\n" + head + content + "\r\n</packet>";
    } catch (const TException& e) {
        throw TException("数据解签名出错:" + e.GetMsg());
    }
}

std::string CPdbBank::SignPacket(const std::string& message) {
    // Only the exact element is signed: anything else would go out unsigned.
    const std::size_t open = message.find("<body>");
    const std::size_t close = message.find("</body>");
    if (open == std::string::npos || close == std::string::npos || close < open) {
        throw TException("报文缺少<body>节点");
    }
    std::string packet;
    try {
        const std::string head = "<head>" + Trimmed(message, "head") + "</head>";
        // The signed text is this rebuilt element, tags included and content trimmed, not the
        // bytes as they stood in the message. The trimmed text itself is not sent, since the
        // packet carries the signature in its place.
        const std::string body = "<body>" + Trimmed(message, "body") + "</body>";
        const std::string signature = PostToSigner(body, true);
        // Thrown inside the try block so that an empty signature gets the same prefix as the other
        // signing failures.
        if (signature.empty()) throw TException(kEmptySignatureText);
        packet = std::string(kDeclaration) + "\r\n<packet>\r\n" + head + "\r\n<body>\r\n  <signature>\r\n" +
                 signature + "\r\n  </signature>\r\n</body>\r\n</packet>";
    } catch (const TException& e) {
        throw TException("签名结果失败:" + e.GetMsg());
    }
    // The length counts its own six digits: a packet of 1234 bytes gives 1240 and goes out behind
    // "001240". A total of 999999 still passes, 1000000 is refused.
    const std::size_t total = packet.size() + kPrefixLength;
    if (total > kMaxPacket) throw TException("交易待签名字段超长");
    return PadString(std::to_string(total), 6, '0', false) + packet;
}

// Sends the answer's signature to the front and gives the reply to RebuildVerified. Both steps
// report failure under the same prefix, each from its own catch, so the prefix is not added twice.
std::string CPdbBank::VerifyPacket(const std::string& answer) {
    std::string front;
    try {
        front = InfosecExchange(Trimmed(answer, "signature"), PdbSettings(false));
    } catch (const TException& e) {
        throw TException("数据解签名出错:" + e.GetMsg());
    }
    return RebuildVerified(answer, front);
}

QVProperty CPdbBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // Written to the thread's own parameters and not to a copy, so the content type stays set
    // there after this call.
    context->parameters.Set("CTNTYP", "text/plain");
    return context->parameters;
}

bool CPdbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("签名失败 "), false, [&]() -> bool {
        // SignPacket builds a new packet element around head and body, so the old tags are taken
        // off first.
        const std::string text = ReplaceAll(ReplaceAll(message, "<packet>", ""), "</packet>", "");
        std::string packet = SignPacket(text);
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", packet));
        CBaseBank::PreRequestSendDataHandle(packet, errBuf, errLen);
        return true;
    });
}

bool CPdbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return httpframe::HandBackParsedAnswer(
        [&] {
            if (reply.size() < kPrefixLength) throw TException("银行返回报文不足六个字节");
            // A reply of exactly six bytes passes the check above and leaves an empty text, which
            // holds no signature and is handed on as it is.
            std::string text = reply.substr(kPrefixLength);
            if (!Trimmed(text, "signature").empty()) return VerifyPacket(text);
            WriteLog("银行返回报文无签名，未验签");
            return text;
        },
        out, errBuf, errLen);
}

bool CPdbBank::IsEReceiptRequest(const std::string& message) const {
    const std::string type = KpxField(message, "BUSETYPE");
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), type);
}

int CPdbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    // Other requests take the base pipeline with the caller's original pointers. A receipt request
    // skips that pipeline, so its request line is logged here.
    if (!IsEReceiptRequest(msg)) return CBaseBank::Request(header, message, out, errBuf, errLen);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    return DownloadEleReceipt(msg, out);
}

// Works in two stages: the chain of conditions makes the file available or sets errText, then the
// envelope is built from what is on disk. The result is 0 in either case, so a caller must read
// the outcome from the envelope.
int CPdbBank::DownloadEleReceipt(const std::string& message, char** out) {
    const std::string fileName = KpxField(message, "FILENAME");
    const std::string archiveName = KpxField(message, "FILEZIP");
    const std::string subFolder = KpxField(message, "FILEPATH");
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("ELREPT");
    std::string errText;
    std::string downloadText;  // the library's reason when its download failed
    std::string refusal;
    if (fileName.empty()) {
        // Tested before the name checks so that a missing FILENAME gets its own text.
        errText = "请求报文中FILENAME为空";
    } else if (!IsPlainFileName(fileName, &refusal) || (!archiveName.empty() && !IsPlainFileName(archiveName, &refusal)) ||
               !IsPlainFolder(subFolder, &refusal)) {
        errText = refusal;  // a name from the request must not leave the receipt folder
    } else if (FileExists(JoinReceiptPath(folder, fileName))) {
        // present: read from its receipt path
    } else if (!FileExists(folder) && !CreateDirectories(folder.c_str())) {
        errText = "创建下载目录" + folder + "失败";
    } else if (!archiveName.empty()) {
        // A failed download does not set errText. The file is still looked for below, and the
        // library's reason is reported just when it turns out to be missing.
        if (DownloadFileByWtp(archiveName, folder, downloadText) != 0) {
            WriteLog(downloadText);
        } else {
            // Text left behind by a successful download must not appear later as the reason for a
            // missing file.
            downloadText.clear();
            const std::string archive = JoinReceiptPath(folder, archiveName);
            char reason[512] = {};
            if (!FileExists(archive)) {
                WriteLog("电子回单-压缩文件" + archive + "不存在");
                errText = "解压缩文件(" + archiveName + ")失败";
            } else if (!UnzipFile(archive, folder, reason, sizeof reason)) {
                WriteLog("电子回单-解压缩文件" + archive + "失败，原因：" + reason);
                // Moving the broken archive away keeps it for inspection and clears its name in
                // the receipt folder for another download.
                MoveToErrorFolder(archive, archiveName);
                errText = "解压缩文件(" + archiveName + ")失败";
            }
        }
    }

    std::string envelope;
    if (!errText.empty()) {
        envelope = EleReceiptEnvelope("1", errText, fileName, "");
    } else {
        const std::string path = JoinReceiptPath(JoinReceiptPath(folder, subFolder), fileName);
        std::string data;
        if (ReadRegularFile(path, data)) {
            envelope = EleReceiptEnvelope("0", "电子回单(" + fileName + ")读取成功", fileName, Base64Encode(data));
        } else if (FileExists(path)) {
            // Tells a file that exists but cannot be read from one that is absent, since the two
            // need different action from the user.
            envelope = EleReceiptEnvelope("1", "电子回单(" + fileName + ")文件存在但读取失败 ", fileName, "");
        } else {
            std::string missing = "电子回单(" + fileName + ")文件不存在";
            if (!downloadText.empty()) missing += "，回单下载失败：" + downloadText;
            envelope = EleReceiptEnvelope("1", missing, fileName, "");
        }
    }
    // The log gets a copy with the FILECONT content replaced, because the Base64 of a whole file
    // would swamp it.
    WriteLog("[Response]:\r\n" + EleReceiptLogCopy(envelope, "<FILECONT>文件内容过大不显示</FILECONT>"));
    if (out) *out = CopyToHostBuffer(envelope);
    return 0;
}
