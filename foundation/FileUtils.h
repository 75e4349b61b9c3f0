#pragma once
#include <sys/types.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

// Whole-file, path and folder helpers over the local file system. Paths are ANSI byte texts
// handed to the system as they are; the separator these helpers add and split folder levels at
// is '/'. The helpers that only take a path apart (file name, folder, extension) also accept
// '\', as paths built by older callers still carry it. None of them throws; failures are
// false, -1 or an empty text, and a file that cannot be read leaves the caller's data as it was.

// Outside names.

// Whether name, which came from a request, a bank's answer or a listing, is one plain path
// component: not empty, not "." or "..", no '/', '\' or NUL, no drive ("C:") prefix. On refusal
// *error (when given) receives a text naming the name and the reason.
bool IsPlainFileName(const std::string& name, std::string* error = nullptr);
// IsPlainFileName, and no '*' or '?': a name the host gives for one file that is looked up on
// disk, where the lookups would take those as wildcards.
bool IsExactFileName(const std::string& name, std::string* error = nullptr);
// A stem cut from the outside name name (the folder an archive unpacks into, a file named after
// it) is plain too: false for a stem that is "", "." or ".." or otherwise not plain, as "...zip"
// and ".zip" would give, with *error (when given) naming name and the stem.
bool IsPlainStem(const std::string& name, const std::string& stem, std::string* error = nullptr);
// The text of the plain name name before its last '.' (all of it without one) into *stem, when
// name and that stem are both plain (IsPlainFileName, IsPlainStem); false otherwise with *error.
bool GetPlainFileStem(const std::string& name, std::string* stem, std::string* error = nullptr);
// IsPlainFileName for the host value of key (BNKTYP, BNKVER, ...) that becomes a path piece;
// *error (when given) names the key: "BNKTYP不合法:文件名[...]不合法:...".
bool IsPlainPathValue(const std::string& key, const std::string& value, std::string* error = nullptr);

// Exchange folders. Every file read, copied, sent, moved or written by name through these helpers
// is taken only as itself: a symbolic link at the name is never followed (O_NOFOLLOW), a read
// takes only a regular file, and a write by name replaces the name through a file of its own
// (StagedFile), so a link planted there is replaced, never written through. A link that is
// refused is logged with LinkRefusedText and fails only that one file. A folder named in a path
// may itself be a link (a mounted share); only the file's own name is taken as it is.

// The text of a refused link: "文件[path]是符号链接,已拒绝".
std::string LinkRefusedText(const std::string& path);
// Opens the regular file path for reading without following a link at its name; a FIFO or a
// device never blocks the open. The descriptor (blocking, close-on-exec), or -1 with *reason:
// LinkRefusedText for a link (logged), otherwise an errno text. *mode (when given) receives the
// file's permission bits.
int OpenRegularFile(const std::string& path, std::string* reason, mode_t* mode = nullptr);
// The log text of a link left out of a listing: "符号链接path已跳过".
std::string LinkSkippedText(const std::string& path);
// OpenRegularFile as a stdio stream ("rb"); nullptr with *reason when refused.
std::FILE* OpenRegularStream(const std::string& path, std::string* reason);

// What the entry at path is itself (lstat): a link is kLink whatever it points to, dangling
// included. *size (when given) receives a file's length.
enum class EntryType { kMissing, kFile, kFolder, kLink, kOther };
EntryType GetEntryType(const std::string& path, long long* size = nullptr);
// Whether path itself is a symbolic link.
bool IsSymbolicLink(const std::string& path);
// Whether path names a folder, through links (a configured folder may be one).
bool IsFolderPath(const std::string& path);
// A read-only descriptor of the folder path (for flock or fsync; close-on-exec); -1 when path
// is no folder.
int OpenFolder(const std::string& path);

// Whole files; bytes are written and read as they are.

// Writes all of data to path; true only when every byte went out. A mode starting with "w"
// ("wb", "w+b", "w") replaces path through a StagedFile (an existing file's permission bits are
// kept); "wbx" creates path only when nothing (a link included) is there, errno EEXIST when
// something is, and removes what it made when the write fails; "ab" appends, opening path with
// O_NOFOLLOW, so a link at path is refused.
bool WriteWholeFile(const std::string& path, const std::string& data, const std::string& mode);
// WriteWholeFile with "w+b".
bool WriteBinaryFile(const std::string& path, const std::string& data);
// Writes data with every "\n" as "\r\n", the line ends of the host's text files.
bool WriteTextFile(const std::string& path, const std::string& data);
// Replaces or creates path with data, readable and writable by the owner only (0600); for
// files that hold keys or other secrets.
bool WritePrivateFile(const std::string& path, const std::string& data);
// Appends data to path; a file it creates is readable and writable by the owner only (0600).
// A link at path is refused. Logs nothing (the log writer appends through it).
bool AppendPrivateFile(const std::string& path, const std::string& data);

// Reads the whole regular file at path (mode must be a reading one, normally "rb"); data is
// replaced only when all of its length was read. A link at path is refused (logged).
bool ReadWholeFile(const std::string& path, std::string& data, const std::string& mode);
bool ReadWholeFile2(const std::string& path, std::string& data, const std::string& mode);
// ReadWholeFile that also writes "读取文件失败:\"path\"" into errBuf when the file cannot be
// opened (LinkRefusedText for a link) and "为文件：%s分配%d堆空间失败" when its length cannot be
// held (cut to errLen).
bool ReadWholeFileEx(const std::string& path, std::string& data, const std::string& mode, char* errBuf,
                     int errLen);
// ReadWholeFile ("rb"), for a file whose content is handed over from a folder.
bool ReadRegularFile(const std::string& path, std::string& data);
// Reads a configuration, key, certificate or script file that the deployment names by path and
// may mount as a link (key stores often are): a link is followed to a regular file. Never for a
// file in an exchange folder.
bool ReadConfigFile(const std::string& path, std::string& data);

// Path parts ('/' and '\' both separate).

// The text after the last separator; the whole path when there is none.
std::string GetFileNameFromPath(const std::string& path);
// The text before the last separator; the whole path when there is none.
std::string GetFolderFromPath(const std::string& path);
// The file name; without withExtension it ends before its last '.'.
std::string GetFileName(const std::string& path, bool withExtension);
// The text after the file name's last '.', in upper case; empty when there is none or it is
// the last character.
std::string GetFileExtension(const std::string& path);
std::string GetFileExtension2(const std::string& path);
// Moves path into folder under its own name; fails when a file of that name is already there.
// A link at path is refused; across file systems the file is copied keeping its permission bits.
bool MoveFileToFolder(const std::string& path, const std::string& folder);
// Renames from onto to (replacing to, a link at to included, which is replaced, not followed);
// a link at from is refused (logged). With !replace an existing to fails the rename.
bool RenameFile(const std::string& from, const std::string& to, bool replace = true);
// RenameFile replacing to; where the rename fails (another file system) from is copied
// (CopyLocalFile, keeping its permission bits) and removed.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Existence and size.

// Whether path names an existing file or folder.
bool FileExists(const std::string& path);
bool PathExists(const std::string& path);
// The length in bytes of a regular file; -1 when it cannot be opened, is a link or does not fit
// an int.
int GetFileLength(const std::string& path);
// True when folder holds nothing, does not exist or cannot be listed.
bool IsDirectoryEmpty(const std::string& folder);

// Folders.

// Creates one folder level; true when it was created.
bool CreateFolder(const std::string& path);
// Creates path with its missing parents; true when it exists as a folder afterwards. A
// relative path of one level that does not exist, and a null path, give false.
bool CreateDirectories(const char* path);
// CreateDirectories, each folder it makes open to the owner only (0700); folders already there
// keep their mode.
bool CreatePrivateDirectories(const char* path);
// Deletes everything in the folder path, and the folder itself with removeSelf; stops with false
// at the first entry it cannot delete. A path that is not a folder is false. Links inside are
// removed, never followed.
bool DeleteDirectory(const std::string& path, bool removeSelf);
// As DeleteDirectory, but goes on past entries it cannot delete; false only when the folder
// cannot be listed.
bool DeleteDirectory2(const std::string& path, bool removeSelf);
// DeleteDirectory2 of the folder's contents, but for the entries named in kept.
void DeleteFolderEntriesExcept(const std::string& path, const std::set<std::string>& kept);
// Appends folder + "/" + name of each regular file, descending into sub-folders when recursive;
// files is not cleared. A symbolic link (to a file or a folder) is left out, silently (the log
// writer lists its own folder through it).
void ListFiles(const std::string& folder, std::vector<std::string>& files, bool recursive);
// ListFiles for files whose contents are handed over: a link is left out and logged.
void ListRegularFiles(const std::string& folder, std::vector<std::string>& files, bool recursive);
// Clears folders, then appends folder + "/" + name of each sub-folder.
void ListSubFolders(const std::string& folder, std::vector<std::string>& folders);
// Removes the empty folders below folder, and folder itself with removeSelf when it ends empty.
void DeleteEmptyFolders(const std::string& folder, bool removeSelf);
// The paths of the files below folder whose names match pattern, each followed by separator;
// sub-folders are searched when their own names match pattern.
std::string ListFilesJoined(const std::string& folder, const std::string& pattern, const std::string& separator);
// Deletes the files below folder last modified more than days x 24 hours ago; a failed deletion
// writes "清理超期文件(%s)失败, GetLastError=%d" into errBuf and the scan goes on. Always true.
bool DeleteExpiredFiles(const std::string& folder, int days, char* errBuf, int errLen);
// Whether folder holds an entry matching name (one component; '*' and '?' allowed; letter case
// ignored); name then takes the spelling on disk, an exact match preferred.
bool FindFileName(const std::string& folder, std::string& name);
// Whether folder holds a sub-folder matching pattern; pattern then takes its name.
bool FindSubDirectory(const std::string& folder, std::string& pattern);
// The process's current folder; empty when it cannot be read.
std::string GetCurrentFolder();
std::string GetCurrentFolder2();
// The user's documents folder; empty when none is known.
std::string GetDocumentsFolder();
