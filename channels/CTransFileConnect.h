#pragma once
#include <string>

#include "channels/CBaseConnect.h"

class QVPropertyVector;

namespace Norvabank {

// The connector of the file-exchange banks (connector type 8). Send delivers the files a
// request names (section "SENDDATA", records with "FileName" and "FilePath") from the local
// folder FLPATH: through the transfer object when TRSTYP names a remote transfer, else by
// copying them into SCBPTH/FilePath. The reply is built here: one "RESPONSE" record per file
// with "RetCod" ("0" delivered, "2" not), "ErrMsg" and "FileName". DownLoadDir fetches the
// bank's files the same two ways. Belongs to one adapter and so to one thread.
class CTransFileConnect : public CBaseConnect {
public:
    // 0 when the request was read and every file tried (per-file failures are in the reply),
    // 1 when the request cannot be read.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // A non-empty FLPATH replaces the local file folder.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override { m_sendData = request; }

    // Fetches the bank's files into localDir: remoteDir through the transfer (against DLPATH),
    // or, for the local transfer, the "|"-separated folders below SCBPTH (DownLoadLocalDir).
    // 0 unless the transfer cannot be built; what failed is logged.
    int DownLoadDir(int* maxFiles, const std::string& remoteDir, const std::string& localDir, char* errBuf, int errLen);
    // Moves at most *maxFiles entries of the folders below SCBPTH into localDir, oldest first,
    // each named after its last-write time (UTC, "YYYYMMDDhhmmss"), a three-digit sequence
    // number and its own name; the first 999 entries listed are considered. A copy never
    // replaces a file; the source goes only once its copy is in place. errBuf receives what
    // failed ("" when nothing did); true unless something unexpected happened.
    bool DownLoadLocalDir(char* errBuf, const std::string& folders, const std::string& localDir, int* maxFiles,
                          int errLen);

private:
    int SendFiles(std::string& reply, char* errBuf, int errLen);
    // Delivers one requested file and adds its "RESPONSE" record to results.
    void DeliverFile(const QVProperty& record, bool throughTransfer, QVPropertyVector& results, char* errBuf,
                     int errLen);

    std::string m_sendData;
    std::string m_localFolder;
};

}  // namespace Norvabank
