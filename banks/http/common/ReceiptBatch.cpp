/*
 * Answers a host's request for electronic receipts in pages no larger than MAXPKT allows.
 * RunReceiptBatch checks the request, fetches the files into a work folder when needed, lists them
 * and packs as many as fit into one XML page. The work folder is the state between requests:
 * receipts handed out are deleted, so the next request finds the rest. Body and log text are built
 * side by side, the log with a placeholder for file contents. Files that cannot be sent are copied
 * to an error folder, and stay in the work folder if that copy fails.
 */
#include "banks/http/common/ReceiptBatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "banks/http/common/EleReceipt.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/StagedFile.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"

namespace {

constexpr const char* kHiddenContent = "电子回单文件内容不显示";
constexpr const char* kBadMaxPacket = "银行接口个性化参数MAXPKT为空或不合法";
constexpr const char* kMaxPacketTooSmall = "银行接口个性化参数MAXPKT过小";

// MAXPKT x 0.7 truncated; a negative MAXPKT sets no limit. False when it is empty or no number,
// since an empty or zero limit would answer the same empty page for ever.
bool PageLimit(const std::string& text, std::size_t* limit) {
    const std::string value = QVString(text).Trim();
    // A leading minus is not counted, so "-" alone has no digits and is refused; up to 18 digits
    // fit a 64-bit number.
    const std::size_t digits = value.size() - (!value.empty() && value[0] == '-' ? 1 : 0);
    if (digits == 0 || digits > 18) return false;
    if (!std::all_of(value.end() - static_cast<std::ptrdiff_t>(digits), value.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // 1001 gives 700, as 700.7 is cut. "0" passes here with a limit of 0, and the caller then
    // reports MAXPKT as too small as soon as there is a receipt to send.
    const long number = StrToLong(value);
    if (number < 0) {
        *limit = std::numeric_limits<std::size_t>::max();
    } else {
        *limit = static_cast<std::size_t>(static_cast<double>(number) * 0.7);
    }
    return true;
}

// Copies file into folder under its own name, keeping its permission bits; readable tells
// whether the file could be read (a second read would fail the same way). A copy that cannot
// be made is logged with its reason and answers false: the file then stays where it is.
bool CopyToFolder(const std::string& file, bool readable, const std::string& folder) {
    const std::string target = JoinReceiptPath(folder, GetFileNameFromPath(file));
    std::string reason;
    if (!readable) {
        reason = "文件不可读";
    } else if (!CreateDirectories(folder.c_str())) {
        reason = "无法建立目录" + folder;
    } else {
        // Cleared so that an error left over from an earlier call is not reported as this copy's
        // reason; if it is still 0 after a failure, the copy's own text is used.
        errno = 0;
        std::string copyError;
        if (!CopyLocalFile(file, target, true, &copyError)) {
            reason = errno != 0 ? GetErrorText(errno) : (copyError.empty() ? "写文件失败" : copyError);
        }
    }
    if (reason.empty()) return true;
    WriteLog("电子回单文件" + file + "复制到" + target + "失败，原因：" + reason + "，文件保留在工作目录");
    return false;
}

// Empties the work folder but for the receipts named in kept.
void EmptyWorkFolder(const std::string& work, const std::set<std::string>& kept) {
    if (kept.empty()) {
        DeleteDirectory(work, false);
        return;
    }
    DeleteFolderEntriesExcept(work, kept);
}

// Leaves <LIST> open; BuildEleReceiptList adds the items and closes it. listContent goes in as it
// stands, since it is Base64, the log's fixed text or empty.
std::string Head(const ReceiptBatchVariant& variant, const std::string& retcod, const std::string& errmsg,
                 const std::string& total, const std::string& flow, const std::string& listContent) {
    std::string head = "\r\n\t<RETCOD>" + retcod + "</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(errmsg) + "</ERRMSG>";
    if (variant.flowAndListFile) head += "\r\n\t<INSFLW>" + flow + "</INSFLW>";
    head += "\r\n\t<TOTNUM>" + total + "</TOTNUM>";
    if (variant.flowAndListFile) head += "\r\n\t<LSLCOT>" + listContent + "</LSLCOT>";
    return head + "\r\n\t<LIST>";
}

// The list: as many receipts as fit into limit; the count put in.
int BuildEleReceiptList(const ReceiptBatchVariant& variant, const std::string& retcod, const std::string& errmsg,
                        const std::string& total, const std::string& flow, const std::string& listContent,
                        const std::vector<std::string>& receipts, std::size_t limit, const std::string& errorFolder,
                        std::string& logBody, std::string& body, std::set<std::string>* kept = nullptr) {
    // The head counts towards the limit too, so a long list file leaves less room for receipts.
    body = Head(variant, retcod, errmsg, total, flow, listContent);
    // The list file is a file's content too: the log shows only that there was one.
    logBody = Head(variant, retcod, errmsg, total, flow, listContent.empty() ? "" : kHiddenContent);
    int count = 0;
    for (const std::string& path : receipts) {
        std::string reason;
        std::string content;
        std::string data;
        bool copied = true;
        // A missing file leaves copied true: there is nothing to rescue, so its name must not get
        // into kept.
        if (!FileExists(path)) {
            reason = variant.missingText + path + "不存在";
        } else if (!ReadRegularFile(path, data)) {
            reason = variant.missingText + path + "读取失败";
            copied = CopyToFolder(path, false, errorFolder);
        } else {
            content = Base64Encode(data);
            // The limit is held against the encoded size, which is a third larger than the file:
            // with a limit of 700, a file of 525 bytes gives at least 700 characters and is too
            // large. Its item still goes out with RETCOD 1 and no content, so one large file does
            // not stop the paging.
            if (content.size() >= limit) {
                reason = "电子回单文件" + path + "过大";
                content.clear();
                copied = CopyToFolder(path, true, errorFolder);
            } else {
                WriteLog("电子回单文件" + path + "读取成功");
            }
        }
        if (!reason.empty()) WriteLog(reason);
        const std::string name = GetFileNameFromPath(path);
        const std::string retcodItem = reason.empty() ? "0" : "1";
        const std::string item = ReceiptBatchItem(retcodItem, reason, name, content);
        // With 600 characters in body and a limit of 700, an item of 200 ends the page. The loop
        // stops instead of trying smaller files further on, so the receipts sent are always the
        // first count entries, which the caller's deletion relies on.
        if (body.size() + item.size() > limit) {
            if (variant.logItemThatNoLongerFits) {
                WriteLog("电子回单文件" + path + "加入上送报文后超过上送阈值，该文件由下次续传再上送。");
            }
            break;
        }
        body += item;
        logBody += ReceiptBatchItem(retcodItem, reason, name, kHiddenContent);
        // Recorded only for items that are in the page, since the caller deletes no others one by
        // one.
        if (!copied && kept) kept->insert(name);
        ++count;
    }
    body += "\r\n\t</LIST>";
    logBody += "\r\n\t</LIST>";
    return count;
}

int HandOut(const ReceiptBatchVariant& variant, const std::string& head, const std::string& body,
            const std::string& logBody, char** out) {
    // The log text is written before the conversion, so it keeps the program's own encoding when
    // the host's answer becomes UTF-8.
    WriteLog("[Response]:\r\n" + head + logBody + "\r\n</ROOT>");
    std::string answer = head + body + "\r\n</ROOT>";
    if (variant.utf8Answer) AnsiToUtf8(answer);
    *out = CopyToHostBuffer(answer);
    return 0;
}

// A page without receipts: the fetch found nothing, or it failed with errmsg.
int ShortAnswer(const ReceiptBatchVariant& variant, const ReceiptBatchRequest& request, const std::string& head,
                const std::string& retcod, const std::string& errmsg, const std::string& total, char** out) {
    std::string body;
    std::string logBody;
    // The limit of 0 and the empty error folder have no effect here, because the receipt list is
    // empty.
    BuildEleReceiptList(variant, retcod, errmsg, total, request.flow, "", {}, 0, "", logBody, body);
    HandOut(variant, head, body, logBody, out);
    return retcod == "0" ? 0 : 1;
}

// Returns 0 when files were fetched, 1 when there were none and another value on failure with the
// reason in errBuf; RunReceiptBatch turns these into different pages.
int Fetch(const ReceiptBatchFolders& folders, const ReceiptBatchFetch& fetch, char* errBuf, int errLen) {
    if (!CreateDirectories(folders.work.c_str())) {
        SetErrorText(errBuf, errLen, "创建目录(" + folders.work + ")失败");
        return -1;
    }
    if (!CreateDirectories(folders.archiveError.c_str())) {
        SetErrorText(errBuf, errLen, "创建error目录失败");
        return -1;
    }
    // Files left from an earlier fetch would otherwise be listed and counted along with the new
    // ones.
    DeleteDirectory(folders.work, false);
    CTransFile transfer;
    if (!transfer.InitConnectInfo(errBuf, errLen)) return -1;
    const int result = fetch(transfer, folders, errBuf, errLen);
    // Drops what a failed fetch had already stored, so that a later request without a fetch does
    // not hand out half a batch.
    if (result != 0) DeleteDirectory(folders.work, false);
    return result;
}

void RemoveLogged(const std::string& path, const std::string& failText) {
    if (std::remove(path.c_str()) != 0) WriteLog(failText);
}

}  // namespace

// Name and error text are escaped but content is not, so it must be Base64 or other text free of
// markup.
std::string ReceiptBatchItem(const std::string& retcod, const std::string& errmsg, const std::string& fileName,
                             const std::string& content) {
    return "\r\n\t\t<KPXDATA>\r\n\t\t\t<RETCOD>" + retcod + "</RETCOD>\r\n\t\t\t<ERRMSG>" + XmlEscapeText(errmsg) +
           "</ERRMSG>\r\n\t\t\t<FILNAM>" + XmlEscapeText(fileName) + "</FILNAM>\r\n\t\t\t<FILCOT>" + content +
           "</FILCOT>\r\n\t\t</KPXDATA>";
}

// The outcome is only logged; a caller that must know whether the file has moved has to look for
// itself.
void MoveToErrorFolder(const std::string& file, const std::string& folder) {
    const std::string target = JoinReceiptPath(folder, GetFileNameFromPath(file));
    std::remove(target.c_str());
    const bool moved = MoveFileReplacing(file, target);
    WriteLog("电子回单文件" + file + (moved ? "移动到error目录成功" : "移动到error目录失败"));
}

// Cuts a listed path down to its last part, so "dir/b.pdf" gives "b.pdf". An empty result means
// the name cannot be used, and the caller has to test for it.
std::string ListedName(const std::string& name) {
    const std::string last = GetFileNameFromPath(name);
    return IsPlainFileName(last) ? last : std::string();
}

// Only collects the values; RunReceiptBatch decides which may be empty and which names are
// acceptable.
ReceiptBatchRequest ReadReceiptBatchRequest(const std::string& message, const QVProperty& params) {
    ReceiptBatchRequest request;
    request.customer = params.Get("CORPID");
    request.account = KpxField(message, "ACTNBR");
    request.date = KpxField(message, "ELEDAT");
    request.flow = KpxField(message, "INSFLW");
    request.total = KpxField(message, "TOTNUM");
    request.fileName = KpxField(message, "FILENAME");
    request.root = params.Get("ELREPT");
    request.bankType = params.Get("BNKTYP");
    request.maxPacket = params.Get("MAXPKT");
    return request;
}

// A request refused by the first checks ends in FailCode without a page in *out. From the fetch
// on, the host gets a page in every case: the return is 0 with RETCOD 0, or 1 with RETCOD 1 and
// the reason in ERRMSG.
int RunReceiptBatch(const ReceiptBatchVariant& variant, const ReceiptBatchRequest& request,
                    const ReceiptBatchFetch& fetch, char** out, char* errBuf, int errLen) {
    // Checked in this order; the first empty one is reported.
    const std::pair<bool, const char*> required[] = {
        {request.customer.empty(), "企业号CORPID为空"},
        {request.account.empty(), "请求报文ACTNBR为空"},
        {request.date.empty(), "请求报文ELEDAT为空"},
        {variant.flowAndListFile && request.flow.empty(), "请求报文INSFLW为空"},
        {request.root.empty(), "银行接口个性化参数ELREPT为空"},
    };
    const char* missing = nullptr;
    for (const auto& check : required) {
        if (check.first && !missing) missing = check.second;
    }
    if (missing) {
        return FailCode(errBuf, errLen, missing);
    }
    // The host's names become folder levels and a file name below ELREPT.
    std::string refusal;
    // Tested before any folder is made, because the work folder built from these values is emptied
    // later. FILENAME may be absent and is tested only when given.
    if (!IsPlainFileName(request.customer, &refusal) || !IsPlainFileName(request.account, &refusal) ||
        !IsPlainFileName(request.date, &refusal) ||
        (!request.fileName.empty() && !IsPlainFileName(request.fileName, &refusal)) ||
        !IsPlainPathValue("BNKTYP", request.bankType, &refusal)) {
        return FailCode(errBuf, errLen, refusal);
    }
    std::size_t limit = 0;
    if (!PageLimit(request.maxPacket, &limit)) {
        return FailCode(errBuf, errLen, kBadMaxPacket);
    }

    ReceiptBatchFolders folders;
    const std::string typeFolder = JoinReceiptPath(request.root, request.bankType);
    // With ELREPT "/r", BNKTYP "T", date "D", customer "C" and account "A", work is "/r/T/D/C/A",
    // archiveError is "/r/T/error" and receiptError is "/r/../error/T", which lies beside the root
    // and not below it.
    folders.work =
        JoinReceiptPath(JoinReceiptPath(JoinReceiptPath(typeFolder, request.date), request.customer), request.account);
    folders.archiveError = JoinReceiptPath(typeFolder, "error");
    folders.receiptError = JoinReceiptPath(JoinReceiptPath(request.root, "../error"), request.bankType);
    const std::string head = std::string(variant.declaration) + "\r\n<ROOT>";

    // An empty TOTNUM marks the first page, and a FILENAME asks for one receipt afresh; both
    // fetch. A request with TOTNUM and no FILENAME continues a batch and must not fetch, as that
    // would empty the folder of the receipts still to be sent.
    const bool fetching = request.total.empty() || !request.fileName.empty();
    // The lock between processes is taken on the folder, so a fetch makes it first.
    if (fetching) CreateDirectories(folders.work.c_str());
    // Held until the function returns, so fetching, listing and deleting for one account's folder
    // run as one step against other requests.
    ReceiptFolderLock lock(folders.work);
    if (fetching) {
        const int fetched = Fetch(folders, fetch, errBuf, errLen);
        // Finding nothing is a success, with RETCOD 0 and TOTNUM 0; any other non-zero result
        // gives RETCOD 1 with the text Fetch left in errBuf.
        if (fetched == 1) return ShortAnswer(variant, request, head, "0", "", "0", out);
        if (fetched != 0) return ShortAnswer(variant, request, head, "1", errBuf ? errBuf : "", "", out);
    }

    std::vector<std::string> files;
    ListRegularFiles(folders.work, files, false);
    std::sort(files.begin(), files.end());  // the listing order of the bank's own system
    std::vector<std::string> receipts;
    std::vector<std::string> listFiles;
    std::vector<std::string> md5Files;
    std::string listContent;
    std::string total = request.total;
    if (!request.fileName.empty()) {
        // Not looked up in the listing: if the fetch did not bring the file, BuildEleReceiptList
        // reports it as missing in its item.
        receipts.push_back(JoinReceiptPath(folders.work, request.fileName));
    } else {
        const std::string listMark = request.account + "_" + request.date;
        for (const std::string& file : files) {
            const std::string name = GetFileNameFromPath(file);
            if (EndsWith(name, ".pdf")) {
                receipts.push_back(file);
            } else if (variant.flowAndListFile && name.find(listMark) != std::string::npos &&
                       name.find("md5") == std::string::npos && EndsWith(name, ".txt")) {
                std::string data;
                if (ReadRegularFile(file, data)) {
                    listContent = Base64Encode(data);
                } else {
                    const std::string text = "清单文件(" + file + ")读取失败";
                    WriteLog(text);
                    // The failure text takes the place of the file's content, encoded alike, so
                    // the host can decode LSLCOT in either case.
                    listContent = Base64Encode(text);
                }
                listFiles.push_back(file);
            } else if (variant.flowAndListFile && name.find("md5") != std::string::npos) {
                md5Files.push_back(file);
            }
        }
        // Counted before the page is cut. With 5 receipts of which 2 fit, the first page says 5;
        // the next request brings that 5 back, and it is repeated although only 3 files are left.
        if (total.empty()) total = std::to_string(receipts.size());
    }

    std::string body;
    std::string logBody;
    std::set<std::string> kept;  // receipts whose copy to the receipt error folder failed
    const int count = BuildEleReceiptList(variant, "0", "", total, request.flow, listContent, receipts, limit,
                                          folders.receiptError, logBody, body, &kept);
    if (count == 0 && !receipts.empty()) {
        // Nothing is deleted: the page would otherwise be asked for again and again.
        SetErrorText(errBuf, errLen, kMaxPacketTooSmall);
        return ShortAnswer(variant, request, head, "1", kMaxPacketTooSmall, "", out);
    }
    // List and md5 files go with the first page that succeeds, so the pages after it carry an
    // empty LSLCOT.
    for (const std::string& file : listFiles) RemoveLogged(file, "清单文件" + file + "删除失败");
    for (const std::string& file : md5Files) RemoveLogged(file, "md5文件" + file + "删除失败");
    if (!request.fileName.empty()) {
        // A request for a single file fetched the folder afresh, so no later page depends on what
        // else is in it.
        EmptyWorkFolder(folders.work, kept);
    } else {
        // Only receipts in this page are deleted; the others wait for the next request, and those
        // in kept stay because no copy of them exists elsewhere.
        for (int i = 0; i < count; ++i) {
            if (kept.count(GetFileNameFromPath(receipts[i])) != 0) continue;
            RemoveLogged(receipts[i], variant.deleteText + receipts[i] + "失败");
        }
        // After the last receipt nothing more is to be sent, so other leftovers go as well.
        if (static_cast<std::size_t>(count) == receipts.size()) EmptyWorkFolder(folders.work, kept);
    }
    return HandOut(variant, head, body, logBody, out);
}
