/*
 * Runs share operations through one process-wide libsmbclient context, one thread at a time. A
 * session takes the recursive lock, places its credentials in two file-level strings where the
 * login callback picks them up, and builds the URL prefix that later paths are appended to.
 * Operations fetch the matching function from the context, and their failures go through Fail,
 * which records an errno and its text. The destructor closes leftover files, drops cached
 * connections and restores an enclosing session's credentials before the lock is released.
 */
#include "platform/SmbClient.h"

#include <libsmbclient.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/CodePage.h"

namespace platform {
namespace {

// Recursive: one thread may hold a session while an operation of its own opens another.
std::recursive_mutex& SmbLock() {
    // Allocated and not deleted, so the mutex still exists for a session that ends during static
    // destruction.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// The credentials of the session that holds the lock; read by the callback below.
std::string s_user;
std::string s_password;

// libsmbclient calls this when it needs a login. snprintf cuts each credential to the buffer
// length it is given and terminates it.
void Authenticate(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* user,
                  int userLength, char* password, int passwordLength) {
    if (workgroupLength > 0) workgroup[0] = '\0';
    std::snprintf(user, static_cast<std::size_t>(userLength), "%s", s_user.c_str());
    std::snprintf(password, static_cast<std::size_t>(passwordLength), "%s", s_password.c_str());
}

// The one context of the process (each new context costs memory libsmbclient never gives
// back); created under the lock on first use and never freed.
SMBCCTX* Context() {
    // The initialiser runs once, so a failed creation is remembered as null and not retried;
    // operations then report ENOSYS.
    static SMBCCTX* context = [] {
        SMBCCTX* c = smbc_new_context();
        if (!c) return c;
        smbc_setFunctionAuthDataWithContext(c, &Authenticate);
        smbc_setOptionNoAutoAnonymousLogin(c, 1);
        smbc_setOptionUseKerberos(c, 0);
        smbc_setOptionFallbackAfterKerberos(c, 0);
        smbc_setOptionUseCCache(c, 0);
        smbc_setOptionDebugToStderr(c, 1);
        smbc_setDebug(c, 0);
        // After a failed initialisation the context is still allocated, so it is freed before null
        // is returned.
        if (!smbc_init_context(c)) {
            smbc_free_context(c, 1);
            return static_cast<SMBCCTX*>(nullptr);
        }
        return c;
    }();
    return context;
}

// Works byte by byte on UTF-8 text: "a b" becomes "a%20b". A slash would become "%2F", which is
// why Url splits the path into pieces before encoding them.
std::string Encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string ToUtf8(const std::string& ansi) {
    return ConvertCodePage(ansi.data(), ansi.size(), kCodePageAnsi, kCodePageUtf8);
}

std::string FromUtf8(const std::string& utf8) {
    return ConvertCodePage(utf8.data(), utf8.size(), kCodePageUtf8, kCodePageAnsi);
}

}  // namespace

// Member order matters. The lock comes first, so it is held before the initialisers below copy the
// shared credentials, and it is destroyed last.
struct SmbSession::State {
    std::unique_lock<std::recursive_mutex> lock{SmbLock()};
    SMBCCTX* context = nullptr;
    std::vector<SMBCFILE*> files;
    // The credentials of an enclosing session on this thread, given back at the end.
    std::string outerUser = s_user;
    std::string outerPassword = s_password;
};

// Does not contact the server. A refused host or an empty share leaves m_base empty, which Connect
// reports as EINVAL.
SmbSession::SmbSession(const std::string& host, unsigned short port, const std::string& share,
                       const std::string& user, const std::string& password, int timeoutMs)
    : m_state(std::make_unique<State>()) {
    m_state->context = Context();
    if (!m_state->context) return;
    s_user = user;
    s_password = password;
    smbc_setTimeout(m_state->context, timeoutMs > 0 ? timeoutMs : 30000);
    // A host name or address of the ordinary characters only; anything else is no server.
    for (unsigned char ch : host) {
        if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != '_' && ch != ':') return;
    }
    if (host.empty() || share.empty()) return;
    const std::string urlHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    m_base = "smb://" + urlHost + ":" + std::to_string(port == 0 ? 445 : port) + "/" + Encode(ToUtf8(share));
}

// Files are closed before the purge, because a server connection that still has open files is not
// dropped by it.
SmbSession::~SmbSession() {
    if (SMBCCTX* c = m_state->context) {
        for (SMBCFILE*& file : m_state->files) {
            if (file) smbc_getFunctionClose(c)(c, file);
        }
        // No server connection outlives the session: the next one logs in with its own user.
        smbc_getFunctionPurgeCachedServers(c)(c);
    }
    // Blanked in place first, since a shorter outer password could otherwise leave the tail of
    // this one in the buffer.
    s_password.assign(s_password.size(), '\0');
    s_user = m_state->outerUser;
    s_password = m_state->outerPassword;
    m_state->outerPassword.assign(m_state->outerPassword.size(), '\0');
}

// Returns false so that callers can write "return Fail(errno)"; those that answer a number use the
// comma operator to give -1 instead. A zero errno is stored as EIO, so a failure does not carry
// the code for success.
bool SmbSession::Fail(int error) {
    m_errno = error ? error : EIO;
    m_error = std::strerror(m_errno);
    return false;
}

// Empty pieces are skipped, so "a//b/" and "/a/b" both give m_base + "/a/b", and "" gives m_base
// itself.
std::string SmbSession::Url(const std::string& path) const {
    std::string url = m_base;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (end > begin) url += "/" + Encode(ToUtf8(path.substr(begin, end - begin)));
        // After the last piece end equals path.size(), so begin moves one past it and the loop
        // stops.
        begin = end + 1;
    }
    return url;
}

// Opening the root folder makes the library connect and log in; the handle is closed at once
// because just the outcome counts.
bool SmbSession::Connect() {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    if (m_base.empty()) return Fail(EINVAL);
    SMBCFILE* root = smbc_getFunctionOpendir(c)(c, m_base.c_str());
    if (!root) return Fail(errno);
    smbc_getFunctionClosedir(c)(c, root);
    return true;
}

// Either output may be null, and neither is written on failure.
bool SmbSession::Stat(const std::string& path, bool* folder, long long* size) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    struct stat st {};
    if (smbc_getFunctionStat(c)(c, Url(path).c_str(), &st) != 0) return Fail(errno);
    if (folder) *folder = S_ISDIR(st.st_mode);
    if (size) *size = static_cast<long long>(st.st_size);
    return true;
}

// The id is an index into State::files. Close leaves a null in its slot, so other ids keep their
// meaning and a closed id is not handed out again.
int SmbSession::Open(const std::string& path, int flags) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS), -1;
    SMBCFILE* file = smbc_getFunctionOpen(c)(c, Url(path).c_str(), flags, 0644);
    if (!file) return Fail(errno), -1;
    m_state->files.push_back(file);
    return static_cast<int>(m_state->files.size() - 1);
}

long long SmbSession::Read(int file, char* buffer, std::size_t size) {
    SMBCCTX* c = m_state->context;
    // Covers a missing context too: Open has then stored no file, so no id gets past this test.
    if (file < 0 || static_cast<std::size_t>(file) >= m_state->files.size() || !m_state->files[file]) {
        return Fail(EBADF), -1;
    }
    const ssize_t n = smbc_getFunctionRead(c)(c, m_state->files[file], buffer, size);
    if (n < 0) return Fail(errno), -1;
    return n;
}

// One call may accept part of the data: if 60 of 100 bytes are taken, the next turn sends the
// other 40. Bytes written before a failure stay in the file.
bool SmbSession::Write(int file, const char* data, std::size_t size) {
    SMBCCTX* c = m_state->context;
    if (file < 0 || static_cast<std::size_t>(file) >= m_state->files.size() || !m_state->files[file]) {
        return Fail(EBADF);
    }
    while (size > 0) {
        const ssize_t n = smbc_getFunctionWrite(c)(c, m_state->files[file], data, size);
        // A result of zero sets no errno and could repeat without end, so it is reported as a full
        // disk.
        if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SmbSession::Seek(int file, long long offset) {
    SMBCCTX* c = m_state->context;
    if (file < 0 || static_cast<std::size_t>(file) >= m_state->files.size() || !m_state->files[file]) {
        return Fail(EBADF);
    }
    if (smbc_getFunctionLseek(c)(c, m_state->files[file], static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(errno);
    return true;
}

// The null makes later use of the id fail with EBADF and keeps the destructor from closing the
// file twice. An unknown id is ignored.
void SmbSession::Close(int file) {
    SMBCCTX* c = m_state->context;
    if (file < 0 || static_cast<std::size_t>(file) >= m_state->files.size() || !m_state->files[file]) return;
    smbc_getFunctionClose(c)(c, m_state->files[file]);
    m_state->files[file] = nullptr;
}

// The caller's vector is cleared once the folder is open, so a failed open leaves its old content.
bool SmbSession::List(const std::string& folder, std::vector<SmbEntry>* entries) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, Url(folder).c_str());
    if (!dir) return Fail(errno);
    entries->clear();
    while (struct smbc_dirent* entry = smbc_getFunctionReaddir(c)(c, dir)) {
        // Entries such as printers and servers are passed over; a link is listed, but not as a
        // folder.
        if (entry->smbc_type != SMBC_DIR && entry->smbc_type != SMBC_FILE && entry->smbc_type != SMBC_LINK) continue;
        entries->push_back({FromUtf8(entry->name), entry->smbc_type == SMBC_DIR});
    }
    smbc_getFunctionClosedir(c)(c, dir);
    return true;
}

bool SmbSession::Unlink(const std::string& path) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    // Fail returns false, so the right side both records the error and makes the result false.
    return smbc_getFunctionUnlink(c)(c, Url(path).c_str()) == 0 || Fail(errno);
}

bool SmbSession::Rename(const std::string& from, const std::string& to) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    // Source and target use the same context and the same base, so a rename stays within the
    // share.
    return smbc_getFunctionRename(c)(c, Url(from).c_str(), c, Url(to).c_str()) == 0 || Fail(errno);
}

bool SmbSession::Mkdir(const std::string& path) {
    SMBCCTX* c = m_state->context;
    if (!c) return Fail(ENOSYS);
    return smbc_getFunctionMkdir(c)(c, Url(path).c_str(), 0755) == 0 || Fail(errno);
}

}  // namespace platform
