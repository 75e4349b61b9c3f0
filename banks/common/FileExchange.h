#pragma once
// The file steps the SFTP members, CSDC, FDEP and SMB share: request files written
// for the connector, its upload report read back, and the notice file answer.
#include <mutex>
#include <string>
#include <vector>

#include "banks/common/LocalFolders.h"
#include "foundation/QVProperty.h"

namespace Norvabank {

enum class FileContentRule { kToUtf8, kAsReceived, kBase64Decoded };

namespace fileexchange {

using localfolders::RootPath;
// The thread's BNKTYP as one plain name; throws TException otherwise.
std::string PlainBankType();
// The process-wide lock of one bank type's local folders.
std::recursive_mutex& PollLock(const std::string& bankType);
// Moves path into folder as name, or name.1, name.2, ... when taken; never replaces a file,
// also against another process or bank type filling the same folder. False, with path kept,
// when no copy could be put there.
bool MoveWithoutReplacing(const std::string& path, const std::string& folder, const std::string& name);
// Whether name is a partial file a connector is still writing.
bool IsTemporaryName(const std::string& name);
// The request's files written into FLPATH, one SENDDATA record each (FilePath as well when
// withPath); the request document in *request. False with errBuf; the files written are then
// removed.
bool WriteRequestFiles(const std::string& message, FileContentRule content, bool rewriteEachBlock, bool withPath,
                       std::string* request, char* errBuf, int errLen);
// The records of the reply's RESPONSE section; false when the reply is not a whole document.
bool ReadUploadReply(const std::string& reply, std::vector<QVProperty>* records);
// & < > escaped; a NUL becomes "?".
std::string EscapeText(const std::string& text);
// The notice file answer of records (FILCNT, FILNAM), with LocalMore when more remain.
std::string BuildNoticeFileAnswer(const std::vector<QVProperty>& records, bool more);

}  // namespace fileexchange

}  // namespace Norvabank
