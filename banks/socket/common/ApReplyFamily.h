#pragma once
#include <string>

#include "banks/socket/common/LengthHead.h"
#include "core/CBaseBank.h"

class QVXmlDocument;

// What one member of the ten-digit-head family with the GBK "ap" answer document does
// differently; each member is one constant row of static storage.
struct ApReplyVariant {
    // The frame.
    enum class Send {
        kUnchanged,        // the host text as it is
        kHead,             // a ten-character length head over the whole host text
        kUploadThenHead,   // FILEFLAG "1": upload FILECONT, cut the KPXDATA block, zero-filled head; else as it is
        kUploadUnchanged,  // FILEFLAG "1": upload FILECONT and check the length; the text as it is
    };
    // The checks before a named file is fetched.
    enum class NameCheck {
        kNameThenFolder,   // empty name "返回报文中文件名为空!", then FLPATH is created
        kFolderThenName,   // FLPATH is created, then an empty name "文件名为空"
        kNoFolder,         // no folder; an empty name leaves the answer as it is
    };
    // The defaults are the members' common case.
    Send send = Send::kUnchanged;
    HeadFill fill = HeadFill::kZeroLeft;
    bool keepHead = true;              // the answer handed over begins with the head
    bool convertsReply = true;         // false: the base answer handling
    const char* emptyText = nullptr;   // the failure for an empty answer; null: the missing "<ap>" rule
    const char* noApText = nullptr;    // the failure for an answer without "<ap>"; null: the pipeline's text
    bool flagByText = false;           // file_flag and file_name found by text search, not in the document
    NameCheck nameCheck = NameCheck::kFolderThenName;
    bool deleteAfterRead = false;      // the local copy goes once it was read
    // The failure for a copy missing after the fetch: before and after its path.
    const char* missingBefore = "读取文件[";
    const char* missingAfter = "]失败，原因：文件不存在";
    bool unreadableFails = false;      // a copy that cannot be read fails (with no text of its own)
    bool replaceOldRecord = false;     // an existing serial_record gives way to the file's
    bool logsUnchangedAnswer = false;  // the log shows the answer as received, for every answer
    const char* logPrefix = "[PostRequest]: \r\n";
    // For the transaction codes ELECOD lists the file is a receipt: it goes to the host in Base64,
    // the log shows this text in its place, and an answer without serial_record is refused.
    // Null: ELECOD means nothing.
    const char* receiptLogText = nullptr;
};

// In text, the first serial_record element ("<serial_record>" through the next
// "</serial_record>", or an empty "<serial_record/>") becomes <serial_record>content</serial_record>
// with content's "&", "<" and ">" as entities; false when text holds none.
bool ReplaceSerialRecord(std::string& text, const std::string& content);

// The family base: the frame on the way out, and on the way back the answer document whose
// ap/head/file_flag "1" names a file (ap/body/file_name) that is fetched into FLPATH and put
// into the answer as ap/body/serial_record. The text before "<ap>" (the head, when kept) stays
// in front; its digits are not recomputed.
class ApReplyFamily : public CBaseBank {
protected:
    ApReplyFamily(int connectType, const ApReplyVariant& variant);

    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    // Hides uploaded file contents from the request log line.
    void FormatRequestLog(std::string& logText, const std::string& message) override;

    // The answer conversion alone: true with the host's text in result. A TException escapes
    // for an answer that cannot be cut at "<ap>" (the pipeline answers it).
    bool ConvertApReply(const std::string& reply, std::string& result, char* errBuf, int errLen);
    // The file's content as it goes into the answer; doc is null where no document was loaded.
    virtual std::string AnswerContent(const std::string& content, QVXmlDocument* doc);
    // The converted answer as it is logged; file contents hidden.
    virtual std::string AnswerLogText(const std::string& result);
    // The converted answer as the host gets it.
    virtual std::string HostAnswer(const std::string& result);
    // Whether the variant has receipts and ELECOD lists the current TRSCOD.
    bool IsEleCodeRequest() const;
    // FILEFLAG "1": FILENAME and FILECONT of the control block written through the transfer.
    bool UploadRequestFile(const std::string& message, char* errBuf, int errLen);

    const ApReplyVariant& m_variant;  // static storage; never copied

private:
    // The frame the variant sends, its file uploaded first where it has one.
    bool FrameForVariant(std::string& message, char* errBuf, int errLen);
    // ConvertApReply past the "<ap>" cut at apAt: the named file fetched and put into result.
    bool ConvertWithNamedFile(const std::string& reply, std::size_t apAt, std::string& result, char* errBuf,
                              int errLen);
};
