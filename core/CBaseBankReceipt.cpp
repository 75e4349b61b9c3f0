// Filing an electronic receipt with its JSON summary in the receipt centre's folder tree, and
// the answer fragment that tells the host the receipt's id.
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include <json/value.h>

#include "foundation/StagedFile.h"
#include "core/CBaseBank.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "security/RsaSha.h"

namespace {

// One member of the JSON summary and the message field it is copied from. ArchiveReceipt passes
// each tag to KpxField without a null test, so an entry in the table needs a tag.
struct SummaryMember {
    const char* name;
    const char* tag;  // request tag; null for the members filled otherwise
};

// ISTNBR fills both ins_bnr and receipt_no. bank_code comes from the message, while bank_type, set
// after the loop, comes from the thread's parameters.
const SummaryMember kSummaryTags[] = {
    {"bank_code", "BNKTYP"}, {"dc_flag", "ITMDIR"}, {"ele_typ", "INSTYP"}, {"ins_bnr", "ISTNBR"},
    {"ins_flw", "INSFLW"}, {"nar_txt", "NARTXT"}, {"pay_account_bank_name", "SNDEAB"},
    {"pay_account_name", "ACTNAM"}, {"pay_account_nbr", "ACTNBR"}, {"psb_nbr", "PSBNBR"},
    {"psb_typ", "PSBTYP"}, {"pst_srt", "PSTSRT"}, {"receipt_no", "ISTNBR"},
    {"receive_account_bank_name", "RCVEAB"}, {"receive_account_name", "RCVEAN"},
    {"receive_account_nbr", "RCVEAC"}, {"rpt_typ", "RPTTYP"}, {"trade_amount", "BUZAMT"},
    {"trade_date", "BUZDAT"}, {"trade_no", "BUZNBR"}, {"use_for", "USEFOR"},
};

// Values that become folder or file names must each be one plain name.
void RequirePlainName(const std::string& what, const std::string& name) {
    std::string why;
    if (!IsPlainFileName(name, &why)) throw TException(what + "(" + name + ")不能用作文件名:" + why);
}

// The local date, not UTC, from the clock's milliseconds cut to seconds. tm_year counts from 1900
// and tm_mon from 0, so 124, 2 and 5 give "2024-03-05".
std::string Today() {
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string CollapseSeparators(std::string path) {
    for (const char* doubled : {"//", "\\\\"}) {
        // One character is erased and the search resumes at the same place, so longer runs shrink
        // fully: "///" becomes "//" and then "/".
        for (std::size_t pos = path.find(doubled); pos != std::string::npos; pos = path.find(doubled, pos)) {
            path.erase(pos, 1);
        }
    }
    return path;
}

// Writes data under a temporary name of its own beside target, created exclusively (a planted
// link is never followed), so two filings of one receipt never write into one file.
bool Stage(StagedFile& staged, const std::string& target, const std::string& data) {
    // The reason is dropped here; the caller throws a message that names the path. Nothing is
    // written when the open fails.
    std::string reason;
    return staged.Open(target, &reason) && staged.Write(data.data(), data.size(), &reason);
}

// Replaces target by the staged file in one step; the earlier file's line stays in the log.
void MoveIntoPlace(StagedFile& staged, const std::string& target) {
    if (FileExists(target)) WriteLog("重复文件，删除" + target);
    std::string reason;
    if (!staged.Commit(true, &reason)) throw TException("重命名文件(" + target + ")失败");
}

}  // namespace

// Checks the names, creates the folder, derives the id, stages both files and then moves them into
// place. receiptId is set only after both moves and is cleared on any failure. The file at
// receiptFile is only read and stays where it is.
bool CBaseBank::ArchiveReceipt(const std::string& requestMessage, const std::string& receiptFile,
                               std::string& receiptId, char* errBuf, int errLen) {
    try {
        const QVProperty params = ThreadContextMap::ParametersOrEmpty();
        const std::string bankType = params.Get("BNKTYP");
        const std::string bankVersion = params.Get("BNKVER");
        std::string date = KpxField(requestMessage, "BUZDAT");
        // The current date only replaces a blank one in the folder name; trade_date in the summary
        // keeps what the message holds.
        if (QVString(date).Trim().empty()) {
            WriteLog("摘要中交易日期为空，取当前日期");
            date = Today();
        }
        const std::string account = KpxField(requestMessage, "ACTNBR");
        const std::string fileName = GetFileNameFromPath(receiptFile);
        // These five values make up the folder and file path below, so they are checked before
        // anything is created: a separator in one would change the tree.
        RequirePlainName("BNKTYP", bankType);
        RequirePlainName("BNKVER", bankVersion);
        RequirePlainName("BUZDAT", date);
        RequirePlainName("ACTNBR", account);
        RequirePlainName("回单文件名", fileName);

        const std::string root = QVScClient::GetConfig("ExtInfo.elePath");
        if (root.empty()) throw TException("回单中心的文件保存路径没有配置");
        // A root that ends in a slash is allowed: "/data/" with date "2024-03-05", type "AB",
        // version "1" and account "622" gives "/data/Ele/2024-03-05/AB_1/622".
        const std::string folder =
            CollapseSeparators(root + "/Ele/" + date + "/" + bankType + "_" + bankVersion + "/" + account);
        if (!CreateDirectories(folder.c_str())) throw TException("创建目录(" + folder + ")失败");

        std::string id;
        // The id depends only on these four message fields, so filing the same receipt again gives
        // the same id. An empty id counts as a failure, because BuildReceiptAnswer takes it for
        // one.
        if (!Sha256Hex(KpxField(requestMessage, "PRJCOD") + account + KpxField(requestMessage, "BNKTYP") +
                           KpxField(requestMessage, "ISTNBR"),
                       id) ||
            id.empty()) {
            throw TException("生成回单ID失败");
        }

        Json::Value summary(Json::objectValue);
        for (const SummaryMember& member : kSummaryTags) summary[member.name] = KpxField(requestMessage, member.tag);
        summary["bank_type"] = bankType;
        summary["bank_ver"] = bankVersion;
        summary["id"] = id;

        const std::string target = folder + "/" + fileName;
        const std::string summaryPath = target + ".summary";
        StagedFile summaryCopy;
        // Both files are staged before either is moved, so a failure to read or write here leaves
        // an earlier filing untouched.
        if (!Stage(summaryCopy, summaryPath, JsonWriteStyled(summary))) {
            throw TException("生成摘要(" + summaryPath + ".temp)文件失败");
        }
        StagedFile receiptCopy;
        std::string content;
        if (!ReadWholeFile(receiptFile, content, "rb") || !Stage(receiptCopy, target, content)) {
            throw TException("拷贝文件(" + receiptFile + ")到(" + target + ".temp)失败");
        }
        // The receipt goes first, so a new summary does not appear before the receipt it
        // describes.
        MoveIntoPlace(receiptCopy, target);
        MoveIntoPlace(summaryCopy, summaryPath);
        receiptId = id;
        return true;
    } catch (...) {
        const std::string reason = ThrownText();
        SetErrorText(errBuf, errLen, "上送文件到回单中心失败：", reason.c_str());
        WriteLog("上送文件到回单中心失败：" + reason);
    }
    receiptId.clear();
    return false;
}

// receiptId alone selects the form: RETCOD 0 with the id, or RETCOD 1 with the error text when it
// is empty. errorText is ignored when there is an id.
void CBaseBank::BuildReceiptAnswer(std::string& out, const std::string& receiptId, const std::string& errorText) {
    if (!receiptId.empty()) {
        out = "<KPXDATA><RETCOD>0</RETCOD>\r\n<RCPTID>" + receiptId + "</RCPTID>\r\n</KPXDATA>";
    } else {
        // The error text is free text, so it is escaped; a "<" in it would otherwise break the
        // fragment.
        out = "<KPXDATA><RETCOD>1</RETCOD>\r\n<ERRMSG>" + XmlEscapeText(errorText) + "</ERRMSG>\r\n</KPXDATA>";
    }
}
