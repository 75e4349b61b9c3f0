/*
 * Gives every transfer operation a default body that fails with a fixed text and the operation's
 * name. A derived transfer overrides what it offers, and a call to anything else ends here. All
 * bodies go through one helper and leave their parameters unnamed, so no output but the error text
 * is written.
 */
#include "channels/CBaseTransFileImpl.h"

#include "foundation/ErrorText.h"

namespace {

// The name is a literal passed by each caller, so a new or renamed operation must bring its own;
// nothing ties the text to the method.
bool NotImplemented(char* errBuf, int errLen, const char* operation) {
    return Fail(errBuf, errLen, "未实现", operation);
}

}  // namespace

bool CBaseTransFileImpl::DownLoadFile(char* errBuf, const std::string&, const std::string&, int errLen) {
    return NotImplemented(errBuf, errLen, "DownLoadFile");
}
bool CBaseTransFileImpl::UpLoadFile(char* errBuf, const std::string&, const std::string&, int errLen) {
    return NotImplemented(errBuf, errLen, "UpLoadFile");
}
bool CBaseTransFileImpl::WriteFile(char* errBuf, const char*, int, const std::string&, int errLen) {
    return NotImplemented(errBuf, errLen, "WriteFile");
}
bool CBaseTransFileImpl::DownLoadDir(char* errBuf, const std::string&, const std::string&, int*, int errLen) {
    return NotImplemented(errBuf, errLen, "DownLoadDir");
}
// The list is neither cleared nor filled, so a caller that ignores the result still sees its old
// entries.
bool CBaseTransFileImpl::ListDirectory(std::vector<std::string>&, const std::string&, int, char* errBuf,
                                       int errLen) {
    return NotImplemented(errBuf, errLen, "ListDirectory");
}
bool CBaseTransFileImpl::IsDirectoryExist(const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "IsDirectoryExist");
}
bool CBaseTransFileImpl::IsFileExist(const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "IsFileExist");
}
bool CBaseTransFileImpl::DeleteFile(const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "DeleteFile");
}
bool CBaseTransFileImpl::Rename(const std::string&, const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "Rename");
}
bool CBaseTransFileImpl::CreateDirectory(const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "CreateDirectory");
}
bool CBaseTransFileImpl::MoveDir(const std::string&, const std::string&, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "MoveDir");
}
// Neither the data nor the length output is set. A caller must look at the result before it reads
// either of them.
bool CBaseTransFileImpl::ReadFromDbfFile(const std::string&, std::string&, int, int, int*, char* errBuf,
                                         int errLen) {
    return NotImplemented(errBuf, errLen, "ReadFromDbfFile");
}
// The records stay as they were and both length pointers are left unwritten.
bool CBaseTransFileImpl::WriteToDbfFile(const std::string&, std::string&, int*, int*, char* errBuf, int errLen) {
    return NotImplemented(errBuf, errLen, "WriteToDbfFile");
}
