#pragma once
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <cstdint>
#include <string>

// The one SSH session layer under the SFTP helpers and both SFTP transfers: resolve, connect,
// handshake, host-key check, login calls, SFTP start and an orderly close, in blocking or
// non-blocking mode. The forms above it word their own texts from what a step reports.

// libssh2's start count is not safe to change from two threads: the library is started once,
// on first use or at library start, and stopped only at teardown. 0, or libssh2_init's code.
int SshLibraryStart();
void SshLibraryStop();

// The longest a blocking session waits for its connect and for each library call; the first
// call that waits this long ends the session (SshSession::Abandoned), so an operation on a
// stalled server waits for it once.
constexpr int kSshBlockingBoundMs = 120000;
// Each socket wait of the login-check and password-change helpers in non-blocking mode.
constexpr int kSshHelperWaitMs = 30000;
int SshBlockingBoundMs();
int SshHelperWaitMs();
// Tests only: replaces both bounds; 0 restores a bound's default.
void SetSshBoundsForTesting(int blockingBoundMs, int helperWaitMs);

// The public and private key files of a bank type: <LocalFile.RootDir>/SSH2/<bankType>/
// authorized_keys and privatekey.ppk. False, with the check's text, when bankType is not one
// plain name.
bool BuildSshKeyFiles(const std::string& bankType, std::string* publicKeyFile, std::string* privateKeyFile,
                      std::string* error);

// A time-out in seconds as milliseconds: 0 (keep the default) when not positive, capped at
// INT_MAX.
int SecondsToMillis(long long seconds);

// Whether a libssh2 result is a blocking call's time-out.
inline bool IsSshTimeout(int rc) { return rc == LIBSSH2_ERROR_TIMEOUT || rc == LIBSSH2_ERROR_SOCKET_TIMEOUT; }

// The steps of opening a session, in order.
enum class SshStep { Resolve, Socket, Connect, Init, Session, Handshake, HostKey };

struct SshOpenFailure {
    SshStep step = SshStep::Resolve;
    int code = 0;             // the failed call's return code
    std::string reason;       // socket error, the library's last error, a wait's or the host-key text
    bool waitFailed = false;  // reason is the text of a failed wait
    std::string address;      // the address connected to (the host, or its resolved form)
};

// What the close steps met; codes are 0 when a step succeeded or did not run.
struct SshCloseReport {
    int disconnectCode = 0;
    std::string disconnectWait;  // not empty: a wait failed during the disconnect
    int freeCode = 0;
    std::string freeWait;
    int closeCode = 0;
    std::string closeError;
};

// Waits until socket is ready in the directions session is blocked in: false with "select 超时"
// after timeoutMs, or "select 失败, 错误:%s" when the wait itself fails. The wait every
// non-blocking SSH call goes through.
bool WaitSshSocket(int socket, LIBSSH2_SESSION* session, long long timeoutMs, std::string* error);

// One connection. Used by one thread at a time; closed at the latest by the destructor.
class SshSession {
public:
    // blocking: libssh2 waits itself, each call bounded by SshBlockingBoundMs(); otherwise every
    // call that would block is called again after a wait of waitMs (times a factor) on the socket.
    SshSession(bool blocking, int waitMs);
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // Resolves a host that starts with a letter (the last address is used; anything else must be
    // a dotted IPv4 address), connects within the bound, starts the session (abstract becomes
    // its abstract pointer), shakes hands and checks the server's key against
    // NORVABANK_SSH_KNOWN_HOSTS for the host as given and the port. False with the failed step.
    bool Open(const std::string& host, const std::string& port, void* abstract, SshOpenFailure* failure);

    // The would-block rule: call again while it answers LIBSSH2_ERROR_EAGAIN, after a wait of
    // factor times the wait time-out; a failed wait ends it with EAGAIN and the wait's text.
    // Blocking: one call; a call that timed out abandons the session.
    template <class Call>
    int Run(Call call, int factor, std::string* waitError) {
        while (true) {
            const int rc = static_cast<int>(call());
            if (m_blocking) {
                if (IsSshTimeout(rc)) Abandon();
                return rc;
            }
            if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
            if (!WaitSocket(factor, waitError)) return rc;
        }
    }
    // The same for calls that answer a handle, which is null while the last error is EAGAIN.
    template <class Call>
    auto RunForHandle(Call call, int factor, std::string* waitError) -> decltype(call()) {
        while (true) {
            auto handle = call();
            if (m_blocking) {
                if (!handle && IsSshTimeout(LastErrno())) Abandon();
                return handle;
            }
            if (handle || LastErrno() != LIBSSH2_ERROR_EAGAIN) return handle;
            if (!WaitSocket(factor, waitError)) return handle;
        }
    }

    // Blocking: a call timed out, so the server is not waited for again: the socket is shut,
    // every later call ends at once (what it sends is dropped, it reads the end of the stream)
    // and Close frees the session without a disconnect. Until Close.
    bool Abandoned() const { return m_abandoned; }

    // Waits until the socket is ready in the directions the session is blocked in: false with
    // "select 超时" after factor times the wait time-out, or "select 失败, 错误:%s". A server
    // that let one wait fail is not waited for again: later waits fail at once with that text.
    bool WaitSocket(int factor, std::string* error);

    // libssh2_sftp_init under the rule; the handle is kept for Close.
    LIBSSH2_SFTP* StartSftp(std::string* waitError);

    // SFTP shutdown, disconnect (reason 11), free and socket close, each under the rule.
    void Close(SshCloseReport* report = nullptr);

    LIBSSH2_SESSION* Handle() const { return m_session; }
    LIBSSH2_SFTP* Sftp() const { return m_sftp; }
    int Socket() const { return m_socket; }
    bool Blocking() const { return m_blocking; }
    int WaitMillis() const { return m_waitMs; }
    // libssh2_session_last_error's text (empty when none) and number.
    std::string LastError() const;
    int LastErrno() const;

private:
    void Abandon();
    bool CheckHostKey(LIBSSH2_KNOWNHOSTS* known, const std::string& host, int port, SshOpenFailure* failure);

    const bool m_blocking;
    const int m_waitMs;
    std::string m_failedWait;  // the text of the wait that failed, if one did
    bool m_abandoned = false;
    int m_socket = -1;
    LIBSSH2_SESSION* m_session = nullptr;
    LIBSSH2_SFTP* m_sftp = nullptr;
};

// The reason a log line gives for a step that ended with the session's time-out.
extern const char kSshTimeoutReason[];
// Logs a failed transfer step: text, "，原因：" and the reason (an errno text, the time-out...).
void LogSftpFailure(const std::string& text, const std::string& reason);

// Opens a remote file under the session's would-block rule (wait factor as given): for reading,
// or for writing, created or emptied with mode 0644. Null on failure.
LIBSSH2_SFTP_HANDLE* SftpOpenFile(SshSession& session, const std::string& path, bool forWriting, int factor,
                                  std::string* wait);
// Opens a remote folder for listing under the session's would-block rule. Null on failure.
LIBSSH2_SFTP_HANDLE* SftpOpenFolder(SshSession& session, const std::string& path, std::string* wait);

// After a failed upload: removes the partly written remote file unless the session was
// abandoned, and logs the outcome under tag. A file cut off with its connection stays.
void RemovePartialUpload(SshSession& session, const std::string& remote, const std::string& tag);

// libssh2_session_last_error's text (not owned by the caller); empty when there is none.
std::string SshLastError(LIBSSH2_SESSION* session);

// "SHA256:" fingerprint text of a key as ssh-keygen -l prints it, without the prefix.
std::string SshKeyFingerprint(const char* key, std::size_t length);

// Renames a remote file, replacing a file already at to: OpenSSH's server refuses a plain
// rename onto an existing file and libssh2 offers no other, so a refused rename onto an
// existing file removes that file and renames again. Under the session's would-block rule.
int SftpRenameReplacing(SshSession& session, const std::string& from, const std::string& to, std::string* wait);
