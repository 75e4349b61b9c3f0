#pragma once
// Receipt batches: the receipts of one account and day are fetched over the thread's file
// transfer into a work folder and handed to the host in pages, a <ROOT> document with a head
// and a <LIST> of <KPXDATA> items that stays within MAXPKT x 0.7 characters. Each page deletes
// the receipts it carried; the host asks again with the total it was told until the folder is
// empty. Adapters differ in one ReceiptBatchVariant row and in how they fetch.
#include <functional>
#include <string>
#include <vector>

class CTransFile;
class QVProperty;

struct ReceiptBatchVariant {  // the defaults are GDBA's
    const char* declaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";  // the document's first line
    bool flowAndListFile = false;  // INSFLW and LSLCOT in the head; a list file and MD5 files in the batch
    bool utf8Answer = false;       // the whole answer goes to the host in UTF-8
    // Reason of a missing or unreadable receipt: text + path + "不存在" / "读取失败".
    const char* missingText = "电子回单文件";
    const char* deleteText = "删除电子回单文件";  // log of a receipt that cannot be deleted: text + path + "失败"
    bool logItemThatNoLongerFits = true;
};

struct ReceiptBatchRequest {
    std::string customer;   // CUSTNO or CORPID
    std::string account;    // ACTNBR
    std::string date;       // ELEDAT as the adapter uses it
    std::string flow;       // INSFLW
    std::string total;      // TOTNUM
    std::string fileName;   // FILENAME
    std::string root;       // ELREPT
    std::string bankType;   // BNKTYP
    std::string maxPacket;  // MAXPKT
};

// The request of message (ACTNBR, ELEDAT as it stands, INSFLW, TOTNUM, FILENAME) and of the
// thread's params (CORPID, ELREPT, BNKTYP, MAXPKT).
ReceiptBatchRequest ReadReceiptBatchRequest(const std::string& message, const QVProperty& params);

// The folders of one batch.
struct ReceiptBatchFolders {
    std::string work;          // root/bankType/date/customer/account
    std::string archiveError;  // root/bankType/error
    std::string receiptError;  // root/../error/bankType
};

// The adapter's fetch into folders.work, which is empty and whose transfer is set up:
// 0 fetched, 1 nothing to deliver, -1 failure with the reason in errBuf.
using ReceiptBatchFetch =
    std::function<int(CTransFile& transfer, const ReceiptBatchFolders& folders, char* errBuf, int errLen)>;

// The page for request: 0 with the <ROOT> answer in *out (freed by the host through FreeBuffer),
// 1 with the reason in errBuf and, when the failure came after the checks, a <ROOT> answer with
// RETCOD "1". The work folder's lock is held for the whole request.
int RunReceiptBatch(const ReceiptBatchVariant& variant, const ReceiptBatchRequest& request,
                    const ReceiptBatchFetch& fetch, char** out, char* errBuf, int errLen);

// The one item of the list for a receipt (answer form), as the host reads it.
std::string ReceiptBatchItem(const std::string& retcod, const std::string& errmsg, const std::string& fileName,
                             const std::string& content);

// Moves file into folder under its own name, replacing a file of that name; logs the outcome.
void MoveToErrorFolder(const std::string& file, const std::string& folder);
// The last component of a remote listing's name; empty when that is no plain file name.
std::string ListedName(const std::string& name);
