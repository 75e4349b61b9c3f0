#pragma once
// The electronic-receipt download: the receipt's archives are fetched into a local folder over
// the thread's file transfer, unpacked there, and the one receipt named is answered in Base64 in
// a KPXDATA envelope. Adapters differ only in the values of one EleReceiptProcedure row and in
// the request they fill in; a receipt folder is worked on by one request at a time.
#include <functional>
#include <string>

#include "banks/common/ReceiptFolderLock.h"

// What one adapter's form of the download says.
struct EleReceiptProcedure {  // the defaults are HBB's
    bool presenceTest = true;         // the receipt directly in the folder: no fetch
    bool emptyTrsTypeFails = true;    // an empty TRSTYP fails ("未设置文件传输方式"), else fetches nothing
    bool fileZipIsSwitch = false;     // FILEZIP only allows the fetch; the receipt lies in the folder itself
    const char* emptyFileNameText = nullptr;  // an empty FILENAME fails with it; null: not checked
    bool nameInMessage = false;       // ERRMSG names the receipt, else its path
    bool alwaysZero = false;          // result 0 and errBuf untouched: the outcome is only in RETCOD
    // The <FILECONT> element of the logged answer.
    const char* hideText = "<FILECONT>电子回单内容不显示</FILECONT>";
};

extern const EleReceiptProcedure kHbbReceipts;
extern const EleReceiptProcedure kBocReceipts;

// One request's values.
struct EleReceiptRequest {
    std::string folder;     // FLPATH
    std::string remoteDir;  // DLPATH
    std::string trsType;    // TRSTYP
    std::string fileName;   // FILENAME
    std::string fileZip;    // FILEZIP
};

// The request's values from the thread's parameters and the message's KPXDATA fields.
EleReceiptRequest EleReceiptRequestFrom(const std::string& message);

// The adapter's DownloadFromBank: (local folder, remote folder, route, errBuf, errLen) -> 0/1.
using ReceiptFetch = std::function<int(const std::string&, const std::string&, int, char*, int)>;

// The envelope: declaration, <KPXDATA> with tab-led RETCOD, ERRMSG, FILENAME and FILECONT lines.
std::string EleReceiptEnvelope(const std::string& retcod, const std::string& errmsg, const std::string& fileName,
                               const std::string& content);
// The envelope for the log: a non-empty FILECONT element becomes hideText.
std::string EleReceiptLogCopy(const std::string& envelope, const char* hideText);
// a + "/" + b with one separator; an empty b adds nothing.
std::string JoinReceiptPath(const std::string& a, const std::string& b);

// The download for request: 0 with the receipt, 1 otherwise (the reason in errBuf); *out holds
// the envelope in both cases (the host frees it through FreeBuffer).
// clearOld, when given, runs on the folder before the presence test.
int RunEleReceipt(const EleReceiptProcedure& procedure, const EleReceiptRequest& request, const ReceiptFetch& fetch,
                  char** out, char* errBuf, int errLen,
                  const std::function<void(const std::string&)>& clearOld = nullptr);
