/*
 * Carries files between local folders and the bank through CTransFile, and checks outside names
 * before they become part of a local path. WriteHostFile and the shared Fetch first check the
 * local name, then let InitConnectInfo set up the transfer, and only then choose the remote name,
 * because that choice depends on the transfer type. The two public fetch functions differ only in
 * the flag they pass to Fetch. Failures are reported as false with a text in the caller's buffer.
 */
#include "banks/common/BankFileTransfer.h"

#include <dirent.h>
#include <strings.h>

#include <climits>

#include "channels/CTransFile.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"

std::string JoinLocalPath(const std::string& folder, const std::string& name) {
    // Without a folder the bare name is returned; a "/" in front would turn it into a path from
    // the file system's root.
    if (folder.empty()) return name;
    const char last = folder.back();
    // A trailing separator of either kind is swapped for "/": "in\" with "a.txt" gives "in/a.txt",
    // and "/" gives "/a.txt".
    return (last == '/' || last == '\\') ? folder.substr(0, folder.size() - 1) + "/" + name : folder + "/" + name;
}

std::string LastPathComponent(const std::string& name) {
    // The second byte of a double-byte character may be 0x5C, which is no separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A byte from 0x81 up is taken as the first half of a pair and its partner is skipped. For
        // the bytes 0x81 0x5C 'a' '/' 'b' only the "/" at index 3 counts, so the result is "b".
        // Such a byte at the very end has no partner and is passed over alone.
        if (c >= 0x81 && i + 1 < name.size()) {
            ++i;
        } else if (c == '/' || c == '\\') {
            start = i + 1;
        }
    }
    // A name that ends in a separator gives an empty result, as start then equals its size.
    return name.substr(start);
}

bool IsLocalTransType(const std::string& transType) { return transType.empty() || transType == TRANS_TYPE_LOCAL; }

bool CheckPlainFileName(const std::string& name, char* errBuf, int errLen) {
    std::string why;
    if (IsPlainFileName(name, &why)) return true;
    return Fail(errBuf, errLen, why);
}

bool CheckPlainPathValue(const std::string& key, const std::string& value, char* errBuf, int errLen) {
    std::string why;
    if (IsPlainPathValue(key, value, &why)) return true;
    return Fail(errBuf, errLen, why);
}

bool FindNameIgnoringCase(const std::string& folder, std::string& name) {
    if (name.empty()) return false;
    // An empty folder means the current directory, in line with JoinLocalPath.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        // An exact match ends the scan at once and displaces a looser match found earlier.
        if (candidate == name) {
            found = candidate;
            break;
        }
        // The first match that differs only in case is kept while the scan goes on. With several
        // such entries the directory's own order decides, which readdir does not sort.
        if (found.empty() && ::strcasecmp(candidate.c_str(), name.c_str()) == 0) found = candidate;
    }
    ::closedir(dir);
    if (found.empty()) return false;
    name = found;
    return true;
}

bool WriteHostFile(const std::string& fileName, const std::string& content, char* errBuf, int errLen) {
    if (!CheckPlainFileName(fileName, errBuf, errLen)) return false;
    // WriteFile takes the length as an int, so the cast below relies on this limit.
    if (content.size() > static_cast<std::size_t>(INT_MAX)) {
        return Fail(errBuf, errLen, "文件内容过长");
    }
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    std::string remote = fileName;
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // Only here does the remote name become a path: a local transfer with FLPATH "out" and no
    // UPPATH writes "out/a.txt". In the other cases the transfer gets the plain name.
    if (IsLocalTransType(trans.GetTransType()) && params.Get("UPPATH").empty()) {
        remote = JoinLocalPath(params.Get("FLPATH"), fileName);
    }
    return trans.WriteFile(errBuf, content.data(), static_cast<int>(content.size()), remote, errLen);
}

namespace {

// Whether every piece of name between separators is one plain component; else false with the
// reason in errBuf.
bool CheckPlainPieces(const std::string& name, char* errBuf, int errLen) {
    const std::string refused = "文件名[" + name + "]的路径不合法:";
    // A leading separator is caught here so that the text can say the path is absolute, instead of
    // complaining about an empty first piece.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return Fail(errBuf, errLen, refused + "不能是绝对路径");
    std::string piece;
    // The loop goes one step past the end and reads a "/" there, so the last piece is checked like
    // the others: "a/b" tests "a" at index 1 and "b" at index 3.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '/';
        if (c >= 0x81 && i + 1 < name.size()) {
            piece += name[i];
            piece += name[++i];
        } else if (c == '/' || c == '\\') {
            std::string why;
            if (!IsPlainFileName(piece, &why)) return Fail(errBuf, errLen, refused + why);
            piece.clear();
        } else {
            piece += static_cast<char>(c);
        }
    }
    return true;
}

// For "x/a.txt" the local copy is folder/a.txt in each case. A remote transfer asks for "x/a.txt";
// a local one asks for "a.txt", or for "x/a.txt" when localAsNamed is set and the pieces pass.
// *localPath is set before the download, so it can be filled although the result is false.
bool Fetch(const std::string& remoteName, bool localAsNamed, const std::string& folder, std::string* localPath,
           char* errBuf, int errLen) {
    const std::string local = LastPathComponent(remoteName);
    if (!CheckPlainFileName(local, errBuf, errLen)) return false;
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    *localPath = JoinLocalPath(folder, local);
    std::string remote = remoteName;
    if (IsLocalTransType(trans.GetTransType())) {
        if (!localAsNamed) {
            remote = local;
        } else if (!CheckPlainPieces(remoteName, errBuf, errLen)) {
            return false;
        }
    }
    return trans.DownLoadFile(errBuf, remote, *localPath, errLen);
}

}  // namespace

bool FetchBankFile(const std::string& remoteName, const std::string& folder, std::string* localPath, char* errBuf,
                   int errLen) {
    return Fetch(remoteName, false, folder, localPath, errBuf, errLen);
}

bool FetchBankFileAsNamed(const std::string& remoteName, const std::string& folder, std::string* localPath,
                          char* errBuf, int errLen) {
    return Fetch(remoteName, true, folder, localPath, errBuf, errLen);
}
