/*
 * Opens, checks and closes SSH sessions over libssh2 and adds the SFTP steps that run on them.
 * Open resolves the address, connects, starts the library, creates the session, reads the known
 * hosts, shakes hands and checks the host key, in that order, and a failing step closes what the
 * earlier ones made. StartSftp comes after a successful Open, and the Sftp functions need the
 * handle it stores. Steps that may have to wait go through Run or RunForHandle; WaitSocket
 * remembers a failed wait until Close clears it. The library's started flag is shared by all
 * sessions under one lock.
 */
#include "channels/SshSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include <openssl/sha.h>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "platform/Socket.h"

namespace {

// Covers the flag together with libssh2_init and libssh2_exit, because libssh2's global
// initialisation is not thread-safe.
std::mutex s_libraryLock;
bool s_libraryStarted = false;
// In both overrides 0 means none: the getters below then answer their constants.
std::atomic<int> s_blockingBoundMs{0};
std::atomic<int> s_helperWaitMs{0};

const char kDisconnectText[] = "Normal Shutdown, Thank you for playing";

// The transport of an abandoned session: sends are dropped and reads meet the end of the
// stream, so the library frees its handles and channels without waiting.
ssize_t DroppedSend(libssh2_socket_t, const void*, size_t length, int, void**) {
    // Claiming the full length makes libssh2 count the packet as sent; a smaller number would
    // leave it a remainder to send again.
    return static_cast<ssize_t>(length);
}
ssize_t EndOfStream(libssh2_socket_t, void*, size_t, int, void**) { return 0; }

// Decimal 1 to 65535, digits only.
bool ParsePort(const std::string& text, int* port) {
    // At most five digits keep value at 99999 or below, so the int cannot overflow. "00022" is
    // read as 22, while "+22" and " 22" are refused.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Catches what the digit loop lets through, such as "0" and "65536". *port is written only on
    // success.
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

// The key type of the session's host key as the known-hosts file names it, and the host-key
// methods that offer it.
struct KeyKind {
    int hostKeyType;
    int knownHostMask;
    const char* methods;
};
// The order matters: Open lists the methods in this order, and libssh2 takes the list as an order
// of preference. RSA has three methods because one RSA key can sign with different hashes. Open
// uses the mask to look for entries, and CheckHostKey finds the mask from the key type.
const KeyKind kKeyKinds[] = {
    {LIBSSH2_HOSTKEY_TYPE_ED25519, LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384"},
    {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521"},
    {LIBSSH2_HOSTKEY_TYPE_RSA, LIBSSH2_KNOWNHOST_KEY_SSHRSA, "rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
    {LIBSSH2_HOSTKEY_TYPE_DSS, LIBSSH2_KNOWNHOST_KEY_SSHDSS, "ssh-dss"},
};

// The name a known-hosts file records a server under: the host for port 22, else "[host]:port".
std::string KnownHostName(const std::string& host, int port) {
    // Host "bank1" with port 2222 becomes "[bank1]:2222". Open's probe and CheckHostKey must both
    // look under this name, or the key types asked for would not fit the entry that is checked.
    return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

SshOpenFailure Failure(SshStep step, int code, const std::string& reason, bool waitFailed = false,
                       const std::string& address = std::string()) {
    SshOpenFailure f;
    f.step = step;
    f.code = code;
    f.reason = reason;
    f.waitFailed = waitFailed;
    f.address = address;
    return f;
}

}  // namespace

const char kSshTimeoutReason[] = "超时";

void LogSftpFailure(const std::string& text, const std::string& reason) { WriteLog(text + "，原因：" + reason); }

int SshLibraryStart() {
    std::lock_guard<std::mutex> lock(s_libraryLock);
    if (s_libraryStarted) return 0;
    // A failed start leaves the flag false, so the next session tries again.
    const int rc = libssh2_init(0);
    if (rc == 0) s_libraryStarted = true;
    return rc;
}

// Call it only when no session is in use, since libssh2_exit frees the library's global state. A
// later SshLibraryStart initialises it again.
void SshLibraryStop() {
    std::lock_guard<std::mutex> lock(s_libraryLock);
    if (!s_libraryStarted) return;
    libssh2_exit();
    s_libraryStarted = false;
}

int SshBlockingBoundMs() {
    const int ms = s_blockingBoundMs.load();
    return ms > 0 ? ms : kSshBlockingBoundMs;
}

int SshHelperWaitMs() {
    const int ms = s_helperWaitMs.load();
    return ms > 0 ? ms : kSshHelperWaitMs;
}

void SetSshBoundsForTesting(int blockingBoundMs, int helperWaitMs) {
    s_blockingBoundMs.store(blockingBoundMs);
    s_helperWaitMs.store(helperWaitMs);
}

bool BuildSshKeyFiles(const std::string& bankType, std::string* publicKeyFile, std::string* privateKeyFile,
                      std::string* error) {
    std::string check;
    // The bank type becomes a folder name, so it is checked before it enters a path. On refusal
    // neither file name is written.
    if (!IsPlainPathValue("BNKTYP", bankType, &check)) {
        if (error) *error = check;
        return false;
    }
    std::string folder = QVScClient::GetConfig("LocalFile.RootDir");
    // Root "/data" and bank type "ABC" give "/data/SSH2/ABC/privatekey.ppk"; an empty root gives
    // the relative "SSH2/ABC/privatekey.ppk".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    folder += "SSH2/" + bankType + "/";
    if (publicKeyFile) *publicKeyFile = folder + "authorized_keys";
    if (privateKeyFile) *privateKeyFile = folder + "privatekey.ppk";
    return true;
}

int SecondsToMillis(long long seconds) {
    if (seconds <= 0) return 0;
    // Compared before multiplying, so the product cannot overflow: 2147483 seconds become
    // 2147483000, while 2147484 seconds become INT_MAX.
    return seconds > INT_MAX / 1000 ? INT_MAX : static_cast<int>(seconds * 1000);
}

std::string SshKeyFingerprint(const char* key, std::size_t length) {
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(key), length, digest);
    // The 32 digest bytes make 44 Base64 characters ending in one "="; without it the text has the
    // 43-character form that OpenSSH prints, so the two can be compared directly.
    std::string text = Base64Encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

SshSession::SshSession(bool blocking, int waitMs) : m_blocking(blocking), m_waitMs(waitMs) {}

SshSession::~SshSession() { Close(nullptr); }

std::string SshLastError(LIBSSH2_SESSION* session) {
    if (!session) return std::string();
    char* message = nullptr;
    int length = 0;
    // With the last argument 0 the message stays in the session's own buffer, so it is copied here
    // and must not be freed.
    libssh2_session_last_error(session, &message, &length, 0);
    return message && length > 0 ? std::string(message, static_cast<std::size_t>(length)) : std::string();
}

std::string SshSession::LastError() const { return SshLastError(m_session); }

int SshSession::LastErrno() const { return m_session ? libssh2_session_last_errno(m_session) : 0; }

// Closes any earlier connection first, so one object can be opened repeatedly. Success means that
// the handshake is done and the host key matched; login and StartSftp are still to come. failure
// may be null. abstract becomes the session's user pointer, which libssh2 passes to its callbacks.
bool SshSession::Open(const std::string& host, const std::string& port, void* abstract, SshOpenFailure* failure) {
    SshOpenFailure local;
    SshOpenFailure& f = failure ? *failure : local;
    Close(nullptr);

    std::string address = host;
    // Only a leading letter leads to a name lookup. Anything else, even a name such as "1bank",
    // goes straight to the dotted-address check.
    if (!host.empty() && std::isalpha(static_cast<unsigned char>(host[0]))) {
        addrinfo hints{};
        // IPv4 only: the loop below casts each address to sockaddr_in, and the later check accepts
        // dotted IPv4 text.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0 || !list) {
            // EAI_SYSTEM says that the real cause is in errno, which is read before another call
            // can change it.
            f = Failure(SshStep::Resolve, rc, rc == EAI_SYSTEM ? platform::ErrnoText(errno) : gai_strerror(rc), false);
            return false;
        }
        // The last address of the list is the one used.
        for (addrinfo* item = list; item; item = item->ai_next) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(item->ai_addr)->sin_addr, text, sizeof text);
            address = text;
        }
        freeaddrinfo(list);
    }
    in_addr parsed{};
    int portNumber = 0;
    // INADDR_NONE is also the value of the broadcast address, so that one is refused although it
    // is well formed. Address and port are both checked before a socket is made.
    if (!platform::ParseDottedIpv4(address, &parsed) || parsed.s_addr == INADDR_NONE || !ParsePort(port, &portNumber)) {
        f = Failure(SshStep::Connect, -1, "地址或端口无效", false, address);
        return false;
    }
    std::string error;
    platform::UniqueFd fd = platform::ConnectTcp(address, static_cast<unsigned short>(portNumber),
                                                 m_blocking ? SshBlockingBoundMs() : m_waitMs, &error);
    if (!fd) {
        f = Failure(SshStep::Connect, -1, error, false, address);
        return false;
    }
    // From here the raw descriptor belongs to this object, so each later failure has to go through
    // Close.
    m_socket = fd.Release();

    const int initRc = SshLibraryStart();
    if (initRc != 0) {
        f = Failure(SshStep::Init, initRc, std::string(), false);
        Close(nullptr);
        return false;
    }
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, abstract);
    if (!m_session) {
        f = Failure(SshStep::Session, 0, std::string(), false);
        Close(nullptr);
        return false;
    }
    libssh2_session_set_blocking(m_session, m_blocking ? 1 : 0);
    // Blocking libssh2 calls have no time limit unless one is set, so a silent server could
    // otherwise hold the thread indefinitely.
    if (m_blocking) libssh2_session_set_timeout(m_session, SshBlockingBoundMs());

    // The known hosts are read before the handshake, so that the server is asked for the key
    // types the file records for it.
    const std::string file = platform::GetSetting("NORVABANK_SSH_KNOWN_HOSTS");
    // Without a known-hosts file there is no connection; the key check is never skipped.
    if (file.empty()) {
        f = Failure(SshStep::HostKey, 0, "未设置SSH已知主机文件NORVABANK_SSH_KNOWN_HOSTS", false);
        Close(nullptr);
        return false;
    }
    LIBSSH2_KNOWNHOSTS* known = libssh2_knownhost_init(m_session);
    // The read answers the number of entries, so only a negative value is an error. An empty file
    // passes here, and CheckHostKey later refuses the server as not registered.
    if (!known || libssh2_knownhost_readfile(known, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
        if (known) libssh2_knownhost_free(known);
        char text[1024];
        std::snprintf(text, sizeof text, "读取SSH已知主机文件(%s)失败", file.c_str());
        f = Failure(SshStep::HostKey, 0, text, false);
        Close(nullptr);
        return false;
    }
    // Entries are looked up under the host as the caller gave it, not under the address it
    // resolved to.
    const std::string name = KnownHostName(host, portNumber);
    std::string methods;
    for (const KeyKind& kind : kKeyKinds) {
        // A key that cannot match tells whether the file holds an entry of this type for the host.
        const char probe[] = "\0\0\0\0";
        const int rc = libssh2_knownhost_check(known, name.c_str(), probe, 4,
                                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW |
                                                   kind.knownHostMask,
                                               nullptr);
        // A mismatch is the useful answer here: the host is listed with a key of this type.
        // Entries for Ed25519 and RSA give "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa".
        if (rc == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) methods += (methods.empty() ? "" : ",") + std::string(kind.methods);
    }
    // Without this a server holding several keys might present one the file does not list and be
    // refused despite a valid entry. For an unlisted host the library's own preference stays, and
    // the handshake still runs so that CheckHostKey can report the fingerprint.
    if (!methods.empty()) libssh2_session_method_pref(m_session, LIBSSH2_METHOD_HOSTKEY, methods.c_str());

    std::string waitError;
    const int rc = Run([&] { return libssh2_session_handshake(m_session, m_socket); }, 1, &waitError);
    if (rc != 0) {
        // EAGAIN together with a wait text means that the socket wait failed, so that text is the
        // reason; otherwise libssh2's message is. LastError must be read before Close frees the
        // session.
        const bool waited = rc == LIBSSH2_ERROR_EAGAIN && !waitError.empty();
        f = Failure(SshStep::Handshake, rc, waited ? waitError : LastError(), waited);
        libssh2_knownhost_free(known);
        Close(nullptr);
        return false;
    }
    const bool trusted = CheckHostKey(known, host, portNumber, &f);
    // Freed before any Close, because the collection was made from the session and uses its
    // allocator.
    libssh2_knownhost_free(known);
    if (!trusted) {
        Close(nullptr);
        return false;
    }
    return true;
}

// Only an exact match is accepted. The key pointer belongs to the session and is not freed here.
bool SshSession::CheckHostKey(LIBSSH2_KNOWNHOSTS* known, const std::string& host, int port,
                              SshOpenFailure* failure) {
    std::size_t length = 0;
    int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
    const char* key = libssh2_session_hostkey(m_session, &length, &type);
    int mask = LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    for (const KeyKind& kind : kKeyKinds) {
        if (kind.hostKeyType == type) mask = kind.knownHostMask;
    }
    const std::string fingerprint = key ? SshKeyFingerprint(key, length) : std::string();
    // Starting from "not found" refuses a server that gave no key or one of a type missing from
    // kKeyKinds, without asking the library.
    int rc = LIBSSH2_KNOWNHOST_CHECK_NOTFOUND;
    if (key && mask != LIBSSH2_KNOWNHOST_KEY_UNKNOWN) {
        rc = libssh2_knownhost_check(known, KnownHostName(host, port).c_str(), key, length,
                                     LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | mask, nullptr);
    }
    if (rc == LIBSSH2_KNOWNHOST_CHECK_MATCH) return true;
    // Only a mismatch gets the text about a changed key; each other outcome is reported as not
    // registered.
    const char* format = rc == LIBSSH2_KNOWNHOST_CHECK_MISMATCH
                             ? "SFTP服务器%s:%d的主机密钥与登记的不符(SHA256:%s)，拒绝连接"
                             : "SFTP服务器%s:%d的主机密钥未登记(SHA256:%s)";
    char text[1024];
    std::snprintf(text, sizeof text, format, host.c_str(), port, fingerprint.c_str());
    *failure = Failure(SshStep::HostKey, 0, text, false);
    return false;
}

bool WaitSshSocket(int socket, LIBSSH2_SESSION* session, long long timeoutMs, std::string* error) {
    // Polls only for what libssh2 is waiting for. A socket is nearly always writable, so asking
    // for that while input is awaited would end each wait at once and make the caller spin. With
    // no session or no direction, either readiness ends the wait.
    const int directions = session ? libssh2_session_block_directions(session) : 0;
    short events = 0;
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
    if (events == 0) events = POLLIN | POLLOUT;
    if (timeoutMs < 0) timeoutMs = 0;
    if (timeoutMs > INT_MAX) timeoutMs = INT_MAX;
    // A fixed deadline keeps signals from restarting the full time: of 5000 ms, an interruption
    // after 2000 ms leaves 3000.
    const std::int64_t deadline = platform::Clock::Default().NowMillis() + timeoutMs;
    while (true) {
        long long left = deadline - platform::Clock::Default().NowMillis();
        if (left < 0) left = 0;
        // The clock seam may be a test clock that stands still; never wait past the total.
        if (left > timeoutMs) left = timeoutMs;
        pollfd p{socket, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        // Also true for a hang-up or socket error, which poll reports as an event; the next
        // libssh2 call then meets it.
        if (rc > 0) return true;
        if (rc == 0) {
            if (error) *error = "select 超时";
            return false;
        }
        if (errno == EINTR) continue;
        if (error) *error = "select 失败, 错误:" + platform::ErrnoText(errno);
        return false;
    }
}

// The first failed wait is kept, so later waits fail at once with the same text instead of each
// spending the full time again. A factor below 1 counts as 1. The product is formed as long long:
// factor 3 with a wait of 5000 ms gives 15000.
bool SshSession::WaitSocket(int factor, std::string* error) {
    if (m_failedWait.empty() &&
        WaitSshSocket(m_socket, m_session, static_cast<long long>(factor < 1 ? 1 : factor) * m_waitMs, &m_failedWait)) {
        return true;
    }
    if (error) *error = m_failedWait;
    return false;
}

// The login must be done first, since libssh2_sftp_init opens a channel. The handle belongs to
// this object and Close shuts it down. Without a session the result is null and waitError stays as
// it was.
LIBSSH2_SFTP* SshSession::StartSftp(std::string* waitError) {
    if (!m_session) return nullptr;
    m_sftp = RunForHandle([&] { return libssh2_sftp_init(m_session); }, 1, waitError);
    return m_sftp;
}

// Frees nothing: open handles still have to be closed, and Close is still needed. The socket is
// shut down but not closed, so its number cannot be given to another connection while this session
// holds it. A second call does nothing.
void SshSession::Abandon() {
    if (m_abandoned || !m_session) return;
    m_abandoned = true;
    if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_SEND, reinterpret_cast<void*>(&DroppedSend));
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_RECV, reinterpret_cast<void*>(&EndOfStream));
}

// Takes things down in the reverse order of their making: SFTP lives in the session, and the
// session talks through the socket. Each member is reset, so closing again is harmless; Open and
// the destructor rely on that. report may be null.
void SshSession::Close(SshCloseReport* report) {
    // A step whose wait failed is ended: the socket is shut so that the library stops waiting
    // for the peer and frees what it holds.
    auto finish = [this](auto call, std::string* wait) {
        int rc = Run(call, 1, wait);
        if (rc == LIBSSH2_ERROR_EAGAIN) {
            if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
            // On a shut socket the library should finish within a few calls; the limit of 100
            // keeps one that still answers EAGAIN from looping forever.
            for (int i = 0; i < 100 && rc == LIBSSH2_ERROR_EAGAIN; ++i) rc = static_cast<int>(call());
            if (rc != LIBSSH2_ERROR_EAGAIN) rc = LIBSSH2_ERROR_EAGAIN;  // reported as the wait's failure
        }
        return rc;
    };
    std::string wait;
    if (m_sftp) {
        LIBSSH2_SFTP* sftp = m_sftp;
        finish([sftp] { return libssh2_sftp_shutdown(sftp); }, &wait);
        m_sftp = nullptr;
    }
    if (m_session) {
        LIBSSH2_SESSION* session = m_session;
        // Cleared before each step, so that one step's wait text is not reported for the next.
        wait.clear();
        // An abandoned session has no peer left to say goodbye to.
        int rc = m_abandoned ? 0
                             : finish([session] { return libssh2_session_disconnect_ex(
                                                      session, SSH_DISCONNECT_BY_APPLICATION, kDisconnectText, ""); },
                                      &wait);
        if (report) {
            report->disconnectCode = rc;
            if (rc == LIBSSH2_ERROR_EAGAIN) report->disconnectWait = wait;
        }
        wait.clear();
        // Runs even when the disconnect failed: that step only tells the peer, while this one
        // releases the session.
        rc = finish([session] { return libssh2_session_free(session); }, &wait);
        if (report) {
            report->freeCode = rc;
            if (rc == LIBSSH2_ERROR_EAGAIN) report->freeWait = wait;
        }
        m_session = nullptr;
    }
    // Lets the same object be opened again without the old failure ending its first wait.
    m_failedWait.clear();
    m_abandoned = false;
    if (m_socket >= 0) {
        if (::close(m_socket) != 0 && report) {
            report->closeCode = -1;
            report->closeError = platform::ErrnoText(errno);
        }
        // Given up even when close failed: on Linux the descriptor is released anyway, and a
        // second close could hit a number already reused.
        m_socket = -1;
    }
}

// Opening for writing creates the file or empties an existing one, so the old content is gone
// before the first byte is sent. The mode 0644 matters only for a newly created file. The caller
// closes the handle.
LIBSSH2_SFTP_HANDLE* SftpOpenFile(SshSession& session, const std::string& path, bool forWriting, int factor,
                                  std::string* wait) {
    const unsigned long flags = forWriting ? LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC : LIBSSH2_FXF_READ;
    return session.RunForHandle([&] {
        return libssh2_sftp_open_ex(session.Sftp(), path.c_str(), static_cast<unsigned>(path.size()), flags,
                                    forWriting ? 0644 : 0, LIBSSH2_SFTP_OPENFILE);
    }, factor, wait);
}

LIBSSH2_SFTP_HANDLE* SftpOpenFolder(SshSession& session, const std::string& path, std::string* wait) {
    return session.RunForHandle([&] {
        return libssh2_sftp_open_ex(session.Sftp(), path.c_str(), static_cast<unsigned>(path.size()), 0, 0,
                                    LIBSSH2_SFTP_OPENDIR);
    }, 1, wait);
}

// Reports only to the log, so the failure that broke the upload remains the one the caller
// returns. On an abandoned session the request could not reach the server, as its sends are
// dropped, so only the failure is logged.
void RemovePartialUpload(SshSession& session, const std::string& remote, const std::string& tag) {
    const std::string text = tag + "删除未传完的远程文件(" + remote + ")";
    if (session.Abandoned()) {
        LogSftpFailure(text + "失败", kSshTimeoutReason);
        return;
    }
    std::string wait;
    const int rc = session.Run([&] {
        return libssh2_sftp_unlink_ex(session.Sftp(), remote.c_str(), static_cast<unsigned>(remote.size()));
    }, 1, &wait);
    if (rc == 0) {
        WriteLog(text + "成功");
        return;
    }
    // Abandonment is looked at again because it may have come about during the unlink. After it
    // the wait's text is preferred, then libssh2's message; if that is empty, the return code
    // stands alone.
    std::string reason = session.Abandoned() ? std::string(kSshTimeoutReason)
                         : rc == LIBSSH2_ERROR_EAGAIN && !wait.empty() ? wait
                                                                      : session.LastError();
    LogSftpFailure(text + "失败", reason + (reason.empty() ? "" : ", ") + "返回码:" + std::to_string(rc));
}

// Tries a rename that overwrites, and only if the server refuses it with the general failure code
// removes the target and renames again. In that second way nothing bears the name to between the
// two requests, so the replacement is not atomic.
int SftpRenameReplacing(SshSession& session, const std::string& from, const std::string& to, std::string* wait) {
    LIBSSH2_SFTP* sftp = session.Sftp();
    const long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
    auto rename = [&] {
        return libssh2_sftp_rename_ex(sftp, from.c_str(), static_cast<unsigned>(from.size()), to.c_str(),
                                      static_cast<unsigned>(to.size()), flags);
    };
    int rc = session.Run(rename, 1, wait);
    // The SFTP status has a meaning only after a protocol error. Specific refusals, such as a
    // missing file or denied permission, are returned at once, as removing the target would not
    // cure them.
    if (rc != LIBSSH2_ERROR_SFTP_PROTOCOL || libssh2_sftp_last_error(sftp) != LIBSSH2_FX_FAILURE) return rc;
    LIBSSH2_SFTP_ATTRIBUTES source{};
    LIBSSH2_SFTP_ATTRIBUTES target{};
    auto stat = [&](const std::string& path, LIBSSH2_SFTP_ATTRIBUTES* attributes) {
        return session.Run([&] {
            return libssh2_sftp_stat_ex(sftp, path.c_str(), static_cast<unsigned>(path.size()), LIBSSH2_SFTP_LSTAT,
                                        attributes);
        }, 1, wait);
    };
    // The source is looked up too, so that the target is not removed when there is nothing to put
    // in its place. LSTAT describes a link itself, not what it points to.
    if (stat(from, &source) != 0 || stat(to, &target) != 0) return rc;
    // The permissions hold a value only when their flag is set. A folder, a link or a target of
    // unknown type is left alone, and the first rename's code is returned.
    const bool regular = (target.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
                         LIBSSH2_SFTP_S_ISREG(target.permissions);
    if (!regular) return rc;
    const int removed = session.Run([&] {
        return libssh2_sftp_unlink_ex(sftp, to.c_str(), static_cast<unsigned>(to.size()));
    }, 1, wait);
    if (removed != 0) return removed;
    return session.Run(rename, 1, wait);
}
