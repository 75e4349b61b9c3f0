#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One FTP session over libcurl's easy interface: every call reuses the session's one control
// connection, which ends with the object, so no connection outlives an operation. Passive
// mode, binary transfers, no proxy whatever the environment says, user and password given as
// options and never put into a URL. Paths are sent exactly as given, rooted at "/" ("RETR
// /down/a.txt", never "CWD"s of libcurl's own); a path or command with a control character
// is refused before anything is sent. Bounds: 60 s to connect and log in, and 60 s in which
// no byte moves end any transfer or wait for a reply.
//
// Every call answers false with Error() filled when it fails: the server's last reply line
// when the server refused something, else the reason of libcurl or of this layer. One object
// belongs to one thread; distinct objects may run at once.
class FtpSession {
public:
    FtpSession();
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Whether libcurl could be set up for this session.
    bool Usable() const;
    // Connects and logs in; port 0 is 21. Must succeed before the calls below.
    bool Connect(const std::string& host, unsigned short port, const std::string& user,
                 const std::string& password);
    // RETR path into the open file descriptor fd (left open).
    bool Download(const std::string& path, int fd);
    // Whether path can be opened for reading in binary mode: RETR path, its bytes dropped and the
    // transfer ended after the first 64 KiB. Refused() when the server would not open it, or when
    // path names no file (empty, or ending in "/").
    bool OpenForReading(const std::string& path);
    // STOR path with the bytes of fd from its start, or with data.
    bool UploadFd(int fd, const std::string& path);
    bool UploadData(const char* data, std::size_t size, const std::string& path);
    // LIST after "CWD folder" (folder empty: the current folder); the listing as the server sent it.
    // A listing longer than maxBytes is cut off there and fails (OverBound()).
    bool List(const std::string& folder, std::string* listing, std::size_t maxBytes);
    // Sends each command (a whole command line such as "DELE /a.txt") in order; stops at the
    // first one the server refuses.
    bool Commands(const std::vector<std::string>& commands);
    // The folder the server reported after login (PWD); empty when it reported none.
    std::string EntryPath() const;

    const std::string& Error() const { return m_error; }
    // Whether the last failure was a refusal by a server that answered (Error() is its reply).
    bool Refused() const { return m_refused; }
    // Whether the last failure was a listing longer than its bound.
    bool OverBound() const { return m_overBound; }

private:
    struct Handle;
    bool Perform(const std::string& path, bool list);
    bool Fail(const std::string& text, bool refused);
    std::unique_ptr<Handle> m_handle;
    std::string m_error;
    std::string m_entryPath;
    bool m_refused = false;
    bool m_overBound = false;
};

// Tests only: the connect and idle bounds in milliseconds (0 restores 60000 each).
void SetFtpTimeoutsForTesting(int connectMs, int idleMs);

}  // namespace platform
