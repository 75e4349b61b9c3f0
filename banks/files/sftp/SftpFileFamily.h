#pragma once
// The banks that exchange files instead of messages over SFTP: a request's files are written
// into FLPATH for the connector to upload, the upload report becomes the BNKFTPPGK answer, and
// the bank's files are polled into "Data/<BNKTYP>" and handed over as the notice file answer.
// The members differ only in their row (SftpMemberVariant).
#include <cstddef>
#include <string>
#include <vector>

#include "banks/common/FileExchange.h"
#include "core/CBaseBank.h"

namespace Norvabank {

enum class SftpLoginRule {
    kKeysThenSave,       // key download, then the back end's SAVE login
    kKeysOnly,           // key download alone
    kCheckThenSave,      // login check, then the SAVE login
    kCheckKeysSftpTest,  // login check, key download, then a trial SFTP login
};
enum class RemoteDownload { kKeep, kDelete, kByNameParts };

// The declarations the members put in front of their answers.
inline constexpr char kIsoDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
inline constexpr char kGbkDeclaration[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

// Files the transfer-file connector collects carry a key of this many characters in front of
// their remote name.
inline constexpr std::size_t kCollectionKeyLength = 17;

// How a member moves, deletes and logs the files it handles (a row of HandOverFiles' table).
enum class FileHandling {
    kModel,           // the model's steps and log lines
    kByName,          // through MoveFileByName and DeleteFileByName, whose own lines tell a failure
    kDetailedLines,   // own log lines, each naming the file and the folder, with the error code
    kCollectedFiles,  // the model's steps for collected files: a bare FILNAM leaves out the collection
                      // key, the FileContent line comes before the MAXXML stop, a failed save is
                      // logged as a failed delete
};

struct SftpMemberVariant {      // the family's defaults are the members' common case
    bool ownRequestSlots = true;  // false: the host sends the connector's request document itself
    FileContentRule content = FileContentRule::kToUtf8;  // FILECONT before it is written
    bool rewriteEachBlock = false;  // every block rewrites its file ("wb")
    const char* declaration = kIsoDeclaration;  // XML declaration of the BNKFTPPGK answer
    SftpLoginRule login = SftpLoginRule::kKeysThenSave;
    RemoteDownload download = RemoteDownload::kDelete;
    bool strictLimits = false;    // FCHCNT, MAXFIL, MAXXML only when all digits; MAXXML also stops the first file
    bool failingPoll = false;     // GetNewNotice returns 1 when the folder, parameters or download fail
    bool limitLocalFiles = false;  // FCHCNT is the number of local files handled per call
    bool errorFolderPerType = false;  // "Data/error/<BNKTYP>" instead of "Data/error"
    const char* saveFolder = "Data/Save/%s";  // under the root; "%s" stands for BNKTYP
    bool doubleBase64 = false;    // FILCNT is the Base64 of the Base64 text
    bool bareFileName = false;    // FILNAM is the bare name, not the local path
    const char* logTag = "[GetNewNotice]";  // tag of the file-handling log lines
    bool foldersFirst = false;  // the error and Save folders are made before any file is touched
    FileHandling handling = FileHandling::kModel;
    bool errorCodeLogged = false;  // kByName: a failed move or delete is logged with the system's error code
};

// CIT and DBS: the key download alone, GBK answers, files moved and deleted by name.
constexpr SftpMemberVariant ByNameMember() {
    SftpMemberVariant v;
    v.declaration = kGbkDeclaration;
    v.login = SftpLoginRule::kKeysOnly;
    v.logTag = "[HandleBankFile]";
    v.handling = FileHandling::kByName;
    return v;
}

class SftpFileFamily : public CBaseBank {
public:
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    int Login(const char* loginText, char* errBuf, int errLen) override;

    // Hands over files (the local paths, in order): the number handed over; *out gets the
    // notice file answer only when that is not 0. At most maxFiles when maxFiles > 0.
    int HandleBankFile(const std::vector<std::string>& files, char** out, char* errBuf, int errLen,
                       int maxFiles = 0);
    // HandleBankFile for the hand-over steps of variant; also the transfer-file adapter's.
    static int HandOverFiles(const SftpMemberVariant& variant, const std::vector<std::string>& files, char** out,
                             int maxFiles);
    // The whole file, or empty text when it cannot be read.
    static std::string ReadBankFile(const std::string& path);
    static void SplitFilePath(const std::string& path, std::string& name, std::string& folder);
    // Moves file into folder under name (a taken name gets ".1", ".2", ...); true when moved.
    // A failure is logged, with the system's error code when withErrorCode.
    static bool MoveFileByName(const std::string& file, const std::string& folder, const std::string& name,
                               bool withErrorCode);
    static bool DeleteFileByName(const std::string& file, bool withErrorCode);

protected:
    SftpFileFamily(int connectType, const SftpMemberVariant& variant);

    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;

    const SftpMemberVariant& m_variant;  // static storage

private:
    // Login's work: the back end's check, the key files and the test login as the variant asks.
    int CheckAndSaveLogin(const char* loginText, char* errBuf, int errLen);
    // GetNewNotice's work: waiting files handed over, else the server's fetched first.
    int PollBankFiles(char** out, char* errBuf, int errLen);
    // The server's files into folder as the variant downloads them; 1 where a failing poll stops.
    int DownloadServerFiles(const QVProperty& params, const std::string& folder, int& limit, char* errBuf,
                            int errLen);
};

}  // namespace Norvabank
