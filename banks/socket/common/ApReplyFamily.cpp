/*
 * Runs requests and replies for a group of bank adapters whose differences are held in an
 * ApReplyVariant. On the way out FrameForVariant uploads a file and adds the length head as the
 * variant says, then CBaseBank takes over. On the way back ConvertApReply finds the ap element,
 * and ConvertWithNamedFile fetches the file it names and puts the content into serial_record;
 * HostAnswer has the last word on the text. Variants without reply conversion go straight to
 * CBaseBank.
 */
#include "banks/socket/common/ApReplyFamily.h"

#include <cstdio>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/SocketSetup.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr int kHeadWidth = 10;
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const char* const kNoFolderText = "无法建立文件目录，请查看文件目录配置的驱动器是否存在";
const char* const kCutText = "银行返回报文格式有误。";
const std::string kRecordOpen = "<serial_record>";
const std::string kRecordClose = "</serial_record>";


// xml from its "<ap>" on (GetXml writes no declaration; an element with attributes starts "<ap ").
std::string FromApElement(const std::string& xml) {
    const std::size_t at = xml.find("<ap");
    return at == std::string::npos ? xml : xml.substr(at);
}

// The document's text under its path, or what a text search finds.
std::string Field(bool byText, QVXmlDocument& doc, const std::string& answer, const char* tag, const char* path) {
    // The text search takes the first element of that name wherever it stands; the document looks
    // only under path.
    if (byText) return GetStringBetween(answer, std::string("<") + tag + ">", std::string("</") + tag + ">", false);
    return doc.GetElementText(nullptr, path, 0);
}

}  // namespace

// Replaces the first record in text, whether written as an empty element or as an open and close
// pair; if both forms occur, the earlier one counts. Returns false and leaves text alone when
// there is neither, which tells ConvertWithNamedFile to add a node instead.
bool ReplaceSerialRecord(std::string& text, const std::string& content) {
    // The file is text in its element: an "&" or a "</serial_record>" in it must not change the answer.
    const std::string record = kRecordOpen + XmlEscapeText(content) + kRecordClose;
    const std::size_t open = text.find(kRecordOpen);
    const std::size_t empty = text.find("<serial_record/>");
    if (empty != std::string::npos && (open == std::string::npos || empty < open)) {
        // 16 is the length of the empty element's tag.
        text.replace(empty, 16, record);
        return true;
    }
    if (open == std::string::npos) return false;
    const std::size_t close = text.find(kRecordClose, open);
    // Without a closing tag the record is taken to run to the end of the text, and the replacement
    // covers all of that.
    const std::size_t end = close == std::string::npos ? text.size() : close + kRecordClose.size();
    text.replace(open, end - open, record);
    return true;
}

ApReplyFamily::ApReplyFamily(int connectType, const ApReplyVariant& variant) : CBaseBank(connectType), m_variant(variant) {
    // variant is captured by reference, so it has to live as long as the factory may be called;
    // CSjbBank and CXmbaBank pass constants of their files.
    SetSocketContext(*this, [&variant] { return TenDigitHeadRev(variant.keepHead); });
}

// File content can come in two shapes: as a FILECONT element, or after "file_content=" up to the
// next empty line. The second mask runs on the result of the first.
void ApReplyFamily::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
    if (logText.find("file_content=") != std::string::npos) logText = MaskMarkedContent(logText, "file_content=", "\r\n\r\n");
}

// Name and content are both required, so an empty file is refused. The content goes to
// WriteHostFile as it stands in the message, without the Base64 decoding CZjrBank does.
bool ApReplyFamily::UploadRequestFile(const std::string& message, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    const std::string content = KpxField(message, "FILECONT");
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "请求报文FILENAME为空！");
    }
    if (content.empty()) {
        return Fail(errBuf, errLen, "请求报文FILECONT为空！");
    }
    return WriteHostFile(fileName, content, errBuf, errLen);
}

bool ApReplyFamily::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // A failed upload or framing ends the request here, before CBaseBank sees the message.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false,
                 [&] { return FrameForVariant(message, errBuf, errLen); })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

// kHead frames every message, whatever its FILEFLAG. The two upload variants act only on FILEFLAG
// "1" and otherwise leave the message without a head. With zeros on the left, 345 bytes get
// "0000000345".
bool ApReplyFamily::FrameForVariant(std::string& message, char* errBuf, int errLen) {
    using Send = ApReplyVariant::Send;
    const bool withFile = KpxField(message, "FILEFLAG") == "1";
    switch (m_variant.send) {
        case Send::kUnchanged:
            break;
        case Send::kHead:
            message = FrameWithLengthHead(message, kHeadWidth, m_variant.fill);
            break;
        case Send::kUploadThenHead:
            if (!withFile) break;
            // The upload reads FILENAME and FILECONT from the message, so it has to come before
            // the cut that removes them.
            if (!UploadRequestFile(message, errBuf, errLen)) return false;
            message = FrameWithLengthHead(CutKpxDataBlock(message), kHeadWidth, m_variant.fill);
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", MaskElementContents(message, {"FILECONT"})));
            break;
        case Send::kUploadUnchanged:
            if (!withFile) break;
            if (!UploadRequestFile(message, errBuf, errLen)) return false;
            LengthHead(message.size(), kHeadWidth, m_variant.fill);  // only the check
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", MaskElementContents(message, {"FILECONT"})));
            break;
    }
    return true;
}

// Works in two stages, conversion into result and then the copy for the host, so out is written
// only when both have succeeded.
bool ApReplyFamily::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (!m_variant.convertsReply) return CBaseBank::PostRequestRevDataHandle(reply, out, errBuf, errLen);
    std::string result;
    if (!ConvertApReply(reply, result, errBuf, errLen)) return false;
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), false, [&]() -> bool {
        *out = CopyToHostBuffer(HostAnswer(result));
        return true;
    });
}

// receiptLogText is also the switch: a variant without it has no receipt requests, and ELECOD is
// not consulted.
bool ApReplyFamily::IsEleCodeRequest() const {
    return m_variant.receiptLogText &&
           IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("ELECOD"), GetTrsCode());
}

// The content goes to the host in Base64 for receipt requests and unchanged for others. The
// document pointer is null when the reply's fields were read by text search.
std::string ApReplyFamily::AnswerContent(const std::string& content, QVXmlDocument* /*doc*/) {
    return IsEleCodeRequest() ? Base64Encode(content) : content;
}

std::string ApReplyFamily::HostAnswer(const std::string& result) { return result; }

// More than a log helper: the exception below is thrown inside the conversion's guard and makes
// the whole reply fail. Variants with logsUnchangedAnswer do not call this, so the check does not
// apply to them.
std::string ApReplyFamily::AnswerLogText(const std::string& result) {
    if (!IsEleCodeRequest()) return MaskElementContents(result, {"serial_record"});
    // A receipt answer without its file is not handed over.
    if (result.find(kRecordOpen) == std::string::npos) throw TException(" 银行返回报文XML格式有误!");
    return MaskElementContents(result, {"serial_record"}, m_variant.receiptLogText);
}

bool ApReplyFamily::ConvertApReply(const std::string& reply, std::string& result, char* errBuf, int errLen) {
    const ApReplyVariant& v = m_variant;
    if (v.emptyText && reply.empty()) {
        return Fail(errBuf, errLen, v.emptyText);
    }
    const std::size_t apAt = reply.find("<ap>");
    if (apAt == std::string::npos) {
        // Without a text of its own the variant reports this by exception, thrown outside the
        // guard below, so it passes through PostRequestRevDataHandle to the caller.
        if (!v.noApText) throw TException(kCutText);
        return Fail(errBuf, errLen, v.noApText);
    }
    return banksteps::GuardedHook(errBuf, errLen, "处理返回报文错误 ",
                                  [&]() -> bool { return ConvertWithNamedFile(reply, apAt, result, errBuf, errLen); });
}

// result starts as the reply itself, so an answer that names no file is handed on unchanged.
bool ApReplyFamily::ConvertWithNamedFile(const std::string& reply, std::size_t apAt, std::string& result, char* errBuf,
                                         int errLen) {
    using NameCheck = ApReplyVariant::NameCheck;
    const ApReplyVariant& v = m_variant;
    result = reply;
    // The document is parsed from the ap element on, behind a fixed declaration; anything in front
    // of it, such as a kept length head, would not be valid XML.
    const std::string docText = kDeclaration + reply.substr(apAt);
    QVXmlDocument doc;
    bool loaded = false;
    // Reading by path needs the document now. Variants that search the text parse only if the
    // record cannot be replaced as text, so their other replies need not be well-formed.
    if (!v.flagByText) {
        if (!doc.LoadXmlFile(docText, nullptr, 0)) return Fail(errBuf, errLen, "返回XML报文格式有误!");
        loaded = true;
    }
    const std::string flag = Field(v.flagByText, doc, reply, "file_flag", "/ap/head/file_flag");
    const std::string name = Field(v.flagByText, doc, reply, "file_name", "/ap/body/file_name");
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    bool fetch = flag == "1";
    if (fetch) {
        // The variant decides which fault is reported first when name and folder are both bad.
        // With kNoFolder no folder is created, and an empty name means there is no file to fetch,
        // not an error.
        if (v.nameCheck == NameCheck::kNameThenFolder && name.empty()) return Fail(errBuf, errLen, "返回报文中文件名为空!");
        if (v.nameCheck != NameCheck::kNoFolder && !CreateDirectories(folder.c_str())) return Fail(errBuf, errLen, kNoFolderText);
        if (v.nameCheck == NameCheck::kFolderThenName && name.empty()) return Fail(errBuf, errLen, "文件名为空");
        if (v.nameCheck == NameCheck::kNoFolder && name.empty()) fetch = false;
    }
    if (fetch) {
        std::string local;
        const bool fetched = FetchBankFile(name, folder, &local, errBuf, errLen);
        // The local transfer fails silently on a missing source: that is the missing copy.
        if (!fetched && errBuf && errBuf[0] != '\0') return false;
        // Covers a fetch that failed without a text as well as one that reported success but left
        // no file.
        if (!fetched || !FileExists(local)) return Fail(errBuf, errLen, v.missingBefore + local + v.missingAfter);
        std::string content;
        const bool read = ReadWholeFile(local, content, "rb");
        if (!read && v.unreadableFails) return false;
        // Deleted only after a successful read, so an unreadable file stays in place.
        if (read && v.deleteAfterRead) std::remove(local.c_str());
        content = AnswerContent(content, loaded ? &doc : nullptr);

        // Only the part from ap on is searched, so text in front of it is never taken for the
        // record.
        std::string tail = reply.substr(apAt);
        if (v.flagByText && ReplaceSerialRecord(tail, content)) {
            result = reply.substr(0, apAt) + tail;
        } else {
            if (!loaded && !doc.LoadXmlFile(docText, nullptr, 0)) return Fail(errBuf, errLen, "返回XML报文格式有误!");
            // CreateNodeElement adds a node, so an old record is removed first or the body would
            // hold both.
            if (v.replaceOldRecord && doc.HasSelectNode(nullptr, "/ap/body/serial_record", 0)) {
                doc.RemoveNode(nullptr, "/ap/body/serial_record", 0);
            }
            char nodeError[256] = {0};
            if (!doc.CreateNodeElement(nodeError, "serial_record", content, "/ap/body", sizeof nodeError)) {
                if (v.nameCheck == NameCheck::kNameThenFolder) return Fail(errBuf, errLen, "向XML应答中添加节点serial_record失败");
                return Fail(errBuf, errLen, nodeError);
            }
            // Whatever stood in front of ap is kept from the reply: with apAt 36, characters 0 to
            // 35 come from there and the rest from the document.
            result = reply.substr(0, apAt) + FromApElement(doc.GetXml(nullptr, 0));
        }
    }
    // Building the log text can throw for a receipt answer without its record, so this line can
    // still fail the conversion.
    WriteLog(LogLine(v.logPrefix, v.logsUnchangedAnswer ? reply : AnswerLogText(result)));
    return true;
}
