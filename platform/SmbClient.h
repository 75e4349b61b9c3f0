#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One entry of a share folder.
struct SmbEntry {
    std::string name;  // ANSI
    bool folder = false;
};

// One session with a Windows share (smb://host:port/share) over libsmbclient, for the length
// of one operation. libsmbclient is not safe from two threads even with a context each, so
// every session holds one process-wide lock from construction to destruction: share work is
// serialised (a thread may open a second session inside its first). The session logs in with its own user and password (no anonymous fall-back, no
// Kerberos, no credential cache) and the server connections it opened are dropped when it
// ends, so the next session authenticates anew.
//
// Paths are ANSI texts below the share, pieces separated by '/' ("" is the share's root);
// they go to the server in UTF-8, each piece percent-encoded in the URL. Failures answer
// false (or -1) with Error() the system's text of the errno libsmbclient set.
class SmbSession {
public:
    // port 0 is 445; timeoutMs bounds each exchange with the server.
    SmbSession(const std::string& host, unsigned short port, const std::string& share, const std::string& user,
               const std::string& password, int timeoutMs = 30000);
    ~SmbSession();
    SmbSession(const SmbSession&) = delete;
    SmbSession& operator=(const SmbSession&) = delete;

    // Logs in and opens the share's root folder.
    bool Connect();
    // False when the path cannot be read (Error() says why, ENOENT when it does not exist).
    bool Stat(const std::string& path, bool* folder, long long* size);
    int ErrorCode() const { return m_errno; }
    const std::string& Error() const { return m_error; }

    // Files: an id from 0, or -1. flags as open(2) (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR).
    int Open(const std::string& path, int flags);
    long long Read(int file, char* buffer, std::size_t size);
    // Writes all size bytes; false on a short write.
    bool Write(int file, const char* data, std::size_t size);
    bool Seek(int file, long long offset);
    void Close(int file);

    // Every entry of the folder, "." and ".." included, in the server's order.
    bool List(const std::string& folder, std::vector<SmbEntry>* entries);
    bool Unlink(const std::string& path);
    // Replaces an existing target.
    bool Rename(const std::string& from, const std::string& to);
    bool Mkdir(const std::string& path);

    struct State;

private:
    std::string Url(const std::string& path) const;
    bool Fail(int error);
    std::unique_ptr<State> m_state;
    std::string m_base;  // smb://host:port/share
    std::string m_error;
    int m_errno = 0;
};

}  // namespace platform
